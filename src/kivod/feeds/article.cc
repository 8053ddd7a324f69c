/*
 * Pulls the readable article out of a web page's HTML. ExtractArticle refuses pages whose
 * estimated nesting is too deep, makes the bytes valid UTF-8 and parses them through Parsed, which
 * owns the gumbo tree that every node pointer here borrows. elements flattens the tree without the
 * dropped subtrees, mainElement chooses the element holding the article, and Renderer writes that
 * subtree as simple HTML with links and images resolved against the page URL. The summary comes
 * from the page's meta descriptions, or else from the first non-empty paragraph of the chosen
 * element.
 */
#include "kivod/feeds/article.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/feeds/url.h"

namespace kivod::feeds {
namespace {

// The HTML parser spends time quadratic in the nesting depth (every start tag looks through
// the stack of open elements), so a page nested deeper than this is refused before parsing.
constexpr int kMaxNesting = 2000;
// Rendering stops descending below this depth.
constexpr int kMaxRenderDepth = 256;

// An upper bound of how deep the page nests: open tags less closing ones, leaving out the
// elements that never nest (void elements, and those whose next start closes them).
int estimatedDepth(std::string_view html) {
  // Tag names are compared ignoring case. The tags from "p" onward are closed by the next start of
  // their kind, so counting them as open would overstate the depth.
  static constexpr std::string_view kFlat[] = {
      "area",   "base",  "br",  "col", "embed", "hr", "img", "input",  "link", "meta", "param",
      "source", "track", "wbr", "p",   "li",    "dt", "dd",  "option", "tr",   "td",   "th"};
  int depth = 0;
  int deepest = 0;
  // Stops one short of the end because html[i + 1] is read.
  for (size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') {
      continue;
    }
    const bool closing = html[i + 1] == '/';
    size_t start = closing ? i + 2 : i + 1;
    size_t end = start;
    while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end]))) {
      ++end;
    }
    // A name is a run of letters and digits that starts with a letter, so "<!DOCTYPE", "<!--", "<
    // b" and "<3" are not counted.
    if (end == start || !std::isalpha(static_cast<unsigned char>(html[start]))) {
      continue;
    }
    std::string_view name = html.substr(start, end - start);
    // Example: "<div><span></span><br></div>" counts div as 1 and span as 2, skips br, then falls
    // back to 1 and 0, so the result is 2.
    if (std::any_of(std::begin(kFlat), std::end(kFlat),
                    [name](std::string_view f) { return base::ASCIIEqualFold(f, name); })) {
      continue;
    }
    if (closing) {
      // Clamped at zero, so stray closing tags cannot let later open tags go uncounted.
      depth = std::max(0, depth - 1);
    } else {
      size_t close = html.find('>', end);
      // A start tag is taken as self-closed when the first '>' after its name is preceded by '/',
      // as in "<div/>".
      const bool self_closed = close != html.npos && close > 0 && html[close - 1] == '/';
      if (!self_closed) {
        deepest = std::max(deepest, ++depth);
      }
    }
  }
  return deepest;
}

class Parsed {
 public:
  // The tree is freed once, in the destructor; copying is deleted so no second owner can free it
  // again.
  explicit Parsed(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are not read, and recording them costs
    out_ = gumbo_parse_with_options(&options, html.data(), html.size());
  }
  ~Parsed() { gumbo_destroy_output(&kGumboDefaultOptions, out_); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  GumboNode* Root() const { return out_->root; }

 private:
  GumboOutput* out_;
};

bool isElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

GumboTag tagOf(const GumboNode* n) {
  return isElement(n) ? n->v.element.tag : GUMBO_TAG_UNKNOWN;
}

std::string_view attribute(const GumboNode* n, const char* name) {
  if (!isElement(n)) {
    return {};
  }
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a == nullptr ? std::string_view() : std::string_view(a->value);
}

// Text and comment nodes get an empty list, so callers can walk every node the same way.
const GumboVector& children(const GumboNode* n) {
  static const GumboVector kNone = {nullptr, 0, 0};
  return isElement(n)                     ? n->v.element.children
         : n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children
                                          : kNone;
}

// Elements that hold no part of the article's text.
bool dropped(const GumboNode* n) {
  switch (tagOf(n)) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_HEAD:
      return true;
    default:
      // Comments are dropped too. Because head is dropped, elements never reaches meta tags, and
      // metas walks the tree on its own.
      return n->type == GUMBO_NODE_COMMENT;
  }
}

// Every element under root in document order, without the dropped ones and what they hold.
std::vector<const GumboNode*> elements(const GumboNode* root) {
  std::vector<const GumboNode*> out;
  // Walks with an explicit stack rather than recursion, so a deeply nested page cannot exhaust the
  // call stack. Children are pushed in reverse so they are popped in document order.
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (dropped(n)) {
      continue;
    }
    if (isElement(n)) {
      out.push_back(n);
    }
    const GumboVector& kids = children(n);
    for (unsigned i = kids.length; i > 0; --i) {
      stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
    }
  }
  return out;
}

// The text under n with runs of white space made one space, trimmed.
std::string textOf(const GumboNode* n) {
  std::string raw;
  std::vector<const GumboNode*> stack{n};
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (dropped(c)) {
      continue;
    }
    if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE ||
        c->type == GUMBO_NODE_CDATA) {
      // Text nodes are joined with nothing between them, so "<b>x</b>y" gives "xy".
      raw += c->v.text.text;
      continue;
    }
    const GumboVector& kids = children(c);
    for (unsigned i = kids.length; i > 0; --i) {
      stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
    }
  }
  // Example: " a\n  b " splits into "a" and "b", which are joined as "a b".
  std::vector<std::string_view> words = base::Fields(raw);
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out += w;
  }
  return out;
}

// The element that holds the article.
const GumboNode* mainElement(const std::vector<const GumboNode*>& all) {
  const GumboNode* best_article = nullptr;
  size_t best_article_text = 0;
  const GumboNode* main = nullptr;
  const GumboNode* body = nullptr;
  std::map<const GumboNode*, size_t> paragraph_text;  // by the paragraphs' parent
  for (const GumboNode* n : all) {
    GumboTag tag = tagOf(n);
    if (tag == GUMBO_TAG_ARTICLE) {
      size_t length = textOf(n).size();
      // The first article is taken even when it holds no text, and a later one replaces it only
      // when strictly longer. An empty best article is then passed over.
      if (best_article == nullptr || length > best_article_text) {
        best_article = n;
        best_article_text = length;
      }
    } else if (main == nullptr && (tag == GUMBO_TAG_MAIN || attribute(n, "role") == "main")) {
      main = n;
    } else if (tag == GUMBO_TAG_BODY && body == nullptr) {
      body = n;
    } else if (tag == GUMBO_TAG_P && n->parent != nullptr) {
      // Sums the text lengths of the paragraphs under each parent. Example: a div holding
      // paragraphs of 40 and 60 characters scores 100.
      paragraph_text[n->parent] += textOf(n).size();
    }
  }
  if (best_article != nullptr && best_article_text > 0) {
    return best_article;
  }
  if (main != nullptr) {
    return main;
  }
  const GumboNode* best = nullptr;
  size_t most = 0;
  // Walks the element list rather than the map, whose order is that of pointer values.
  for (const GumboNode* n : all) {  // document order: the first of equals wins
    auto it = paragraph_text.find(n);
    if (it != paragraph_text.end() && it->second > most) {
      best = n;
      most = it->second;
    }
  }
  // Falls back to the first body, and gives nullptr when no candidate was found at all.
  return best != nullptr ? best : body;
}

// Writes the kept parts of an element tree as simple HTML.
class Renderer {
 public:
  explicit Renderer(std::string_view page_url) : page_url_(page_url) {}

  void Node(const GumboNode* n, int depth, bool pre) {
    // Anything deeper than kMaxRenderDepth is left out along with everything beneath it.
    if (depth > kMaxRenderDepth || dropped(n)) {
      return;
    }
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
        n->type == GUMBO_NODE_CDATA) {
      text(n->v.text.text, pre);
      return;
    }
    if (!isElement(n)) {
      return;
    }
    const GumboTag tag = tagOf(n);
    switch (tag) {
      case GUMBO_TAG_P:
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
      case GUMBO_TAG_BLOCKQUOTE:
      case GUMBO_TAG_PRE:
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
      case GUMBO_TAG_LI:
      case GUMBO_TAG_FIGCAPTION:
        // Once inside a pre, the flag stays set for everything beneath it, so white space there is
        // kept as it is.
        block(n, depth, pre || tag == GUMBO_TAG_PRE);
        return;
      case GUMBO_TAG_A: {
        std::string href = ResolveURL(page_url_, attribute(n, "href"));
        // A link whose resolved href fails HasWebScheme and does not start with "mailto:" keeps
        // its text but loses the anchor.
        if (!HasWebScheme(href) && !base::ASCIIStartsWithFold(href, "mailto:")) {
          kids(n, depth, pre);
          return;
        }
        out_ += "<a href=\"";
        base::AppendHTMLEscaped(out_, href, true);
        out_ += "\">";
        kids(n, depth, pre);
        out_ += "</a>";
        return;
      }
      case GUMBO_TAG_IMG: {
        std::string src = ResolveURL(page_url_, attribute(n, "src"));
        // An image whose resolved source fails HasWebScheme is left out entirely, alt text
        // included.
        if (!HasWebScheme(src)) {
          return;
        }
        out_ += "<img src=\"";
        base::AppendHTMLEscaped(out_, src, true);
        out_ += "\" alt=\"";
        base::AppendHTMLEscaped(out_, attribute(n, "alt"), true);
        out_ += "\" />";
        return;
      }
      case GUMBO_TAG_BR:
        out_ += "<br />\n";
        return;
      case GUMBO_TAG_EM:
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B:
      case GUMBO_TAG_I:
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_SUB:
      case GUMBO_TAG_SUP: {
        const char* name = gumbo_normalized_tagname(tag);
        out_ += tagText(name, false);
        kids(n, depth, pre);
        out_ += tagText(name, true);
        return;
      }
      case GUMBO_TAG_DIV:
      case GUMBO_TAG_SECTION:
      case GUMBO_TAG_ARTICLE:
      case GUMBO_TAG_MAIN:
      case GUMBO_TAG_FIGURE:
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TR:
      case GUMBO_TAG_DT:
      case GUMBO_TAG_DD:
        // Containers are left out but keep their content apart from what surrounds them.
        breakBlock();
        kids(n, depth, pre);
        breakBlock();
        return;
      default:
        // Any other element, such as span or a table cell, is replaced by its content alone.
        kids(n, depth, pre);
    }
  }

  // Example: "a\n\n\n\nb" becomes "a\n\nb". out_ itself is left unchanged.
  std::string Take() {
    // Blank lines between blocks, never more than one in a row.
    std::string out;
    size_t newlines = 0;
    for (char c : base::TrimSpace(out_)) {
      if (c == '\n') {
        if (++newlines > 2) {
          continue;
        }
      } else {
        newlines = 0;
      }
      out += c;
    }
    return out;
  }

 private:
  static std::string tagText(const char* name, bool closing) {
    return std::string(closing ? "</" : "<") + name + ">";
  }

  void kids(const GumboNode* n, int depth, bool pre) {
    const GumboVector& list = children(n);
    for (unsigned i = 0; i < list.length; ++i) {
      Node(static_cast<const GumboNode*>(list.data[i]), depth + 1, pre);
    }
  }

  void block(const GumboNode* n, int depth, bool pre) {
    // The children are rendered into a fresh buffer so that a block with no content, such as "<p>
    // </p>", can be dropped without leaving a trace. The outer text is restored before anything is
    // written.
    std::string outer = std::move(out_);
    out_.clear();
    kids(n, depth, pre);
    std::string inner = std::move(out_);
    out_ = std::move(outer);
    std::string_view content = pre ? std::string_view(inner) : base::TrimSpace(inner);
    if (base::TrimSpace(content).empty()) {
      return;
    }
    const GumboTag tag = tagOf(n);
    const char* name = gumbo_normalized_tagname(tag);
    const bool list = tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL;
    // A list item is preceded only by a newline, while other blocks get a blank line. Example:
    // "<ul><li>a</li></ul>" renders as "<ul>\n<li>a</li>\n</ul>\n\n".
    if (tag != GUMBO_TAG_LI) {
      breakBlock();
    } else if (!out_.empty() && out_.back() != '\n') {
      out_ += '\n';
    }
    out_ += tagText(name, false);
    if (list) {
      out_ += '\n';
    }
    out_ += content;
    if (list && out_.back() != '\n') {
      out_ += '\n';
    }
    out_ += tagText(name, true);
    out_ += tag == GUMBO_TAG_LI ? "\n" : "\n\n";
  }

  void breakBlock() {
    // Nothing is added at the start of the output or after a newline, so consecutive blocks never
    // stack extra blank lines.
    if (!out_.empty() && out_.back() != '\n') {
      out_ += "\n\n";
    }
  }

  void text(std::string_view t, bool pre) {
    if (pre) {
      base::AppendHTMLEscaped(out_, t, false);
      return;
    }
    // Outside pre, every run of white space becomes one space. None is written at the start of the
    // output or right after a space or newline.
    for (char c : t) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!out_.empty() && out_.back() != ' ' && out_.back() != '\n') {
          out_ += ' ';
        }
      } else {
        base::AppendHTMLEscaped(out_, std::string_view(&c, 1), false);
      }
    }
  }

  // A view, so the caller's URL string must outlive the renderer.
  std::string_view page_url_;
  std::string out_;
};

std::string description(const std::vector<const GumboNode*>& head) {
  static constexpr std::string_view kNames[] = {"description", "og:description",
                                                "twitter:description"};
  // The names are tried in this order of preference, and within each name the first meta in the
  // page wins. A match on the name or property attribute ignores case. When the content is empty
  // or only white space, the search moves on.
  for (std::string_view want : kNames) {
    for (const GumboNode* n : head) {
      if (tagOf(n) != GUMBO_TAG_META) {
        continue;
      }
      if (base::ASCIIEqualFold(attribute(n, "name"), want) ||
          base::ASCIIEqualFold(attribute(n, "property"), want)) {
        std::vector<std::string_view> words = base::Fields(attribute(n, "content"));
        std::string out;
        for (std::string_view w : words) {
          // Runs of white space in the content become single spaces.
          out += out.empty() ? "" : " ";
          out += w;
        }
        if (!out.empty()) {
          return out;
        }
      }
    }
  }
  return {};
}

// The meta elements of the page, wherever they stand.
std::vector<const GumboNode*> metas(const GumboNode* root) {
  // Walks the whole tree, head and dropped elements included, because elements skips them.
  std::vector<const GumboNode*> out;
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (tagOf(n) == GUMBO_TAG_META) {
      out.push_back(n);
    }
    const GumboVector& kids = children(n);
    for (unsigned i = kids.length; i > 0; --i) {
      stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
    }
  }
  return out;
}

}  // namespace

base::Result<ArticleText> ExtractArticle(std::string_view html, std::string_view page_url) {
  // The depth check runs on the raw bytes, before any parsing is paid for.
  if (estimatedDepth(html) > kMaxNesting) {
    return base::Error("the page is nested too deeply to read");
  }
  // valid is declared before parsed, so the buffer handed to the parser lives as long as the tree
  // built from it.
  const std::string valid = base::ToValidUTF8(html);
  Parsed parsed(valid);
  ArticleText result;
  const std::vector<const GumboNode*> all = elements(parsed.Root());
  const GumboNode* main = mainElement(all);
  // When no element is found, the content stays empty and the summary can only come from the meta
  // tags.
  if (main != nullptr) {
    Renderer renderer(page_url);
    renderer.Node(main, 0, false);
    result.content = renderer.Take();
  }
  result.summary = description(metas(parsed.Root()));
  if (result.summary.empty() && main != nullptr) {
    // The fallback summary is the first paragraph in document order under the chosen element,
    // leaving out dropped elements, whose collapsed text is not empty.
    for (const GumboNode* n : elements(main)) {
      if (tagOf(n) == GUMBO_TAG_P) {
        if (std::string text = textOf(n); !text.empty()) {
          result.summary = std::move(text);
          break;
        }
      }
    }
  }
  return result;
}

}  // namespace kivod::feeds

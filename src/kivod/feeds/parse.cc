#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/feeds/dates.h"
#include "kivod/feeds/encoding.h"
#include "kivod/feeds/feeds.h"
#include "kivod/feeds/url.h"

namespace kivod::feeds {
namespace {

constexpr std::string_view kAtomNS = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03NS = "http://purl.org/atom/ns#";
constexpr std::string_view kRSS1NS = "http://purl.org/rss/1.0/";
constexpr std::string_view kRSS090NS = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kRDFNS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kContentNS = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kDCNS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kMediaNS = "http://search.yahoo.com/mrss/";
constexpr std::string_view kXHTMLNS = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kXMLNS = "http://www.w3.org/XML/1998/namespace";

// Markup deeper than this inside one field is dropped rather than walked.
constexpr int kMaxMarkupDepth = 64;

// Namespace names compared as feeds write them: Media RSS is declared with and without its
// final slash.
bool sameNamespace(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
  };
  return trim(a) == trim(b);
}

std::string_view prefixOf(std::string_view qname) {
  size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view localOf(std::string_view qname) {
  size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The namespace bound to prefix in the scope of node ("" for none).
std::string_view namespaceOf(pugi::xml_node node, std::string_view prefix) {
  if (prefix == "xml") {
    return kXMLNS;
  }
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) {
      return a.value();
    }
  }
  return {};
}

std::string_view elementNamespace(pugi::xml_node n) {
  return namespaceOf(n, prefixOf(n.name()));
}

bool is(pugi::xml_node n, std::string_view ns, std::string_view local) {
  return n.type() == pugi::node_element && localOf(n.name()) == local &&
         sameNamespace(elementNamespace(n), ns);
}

// An attribute by namespace and local name; an unprefixed name means no namespace.
std::string_view attrNS(pugi::xml_node n, std::string_view ns, std::string_view local) {
  for (pugi::xml_attribute a : n.attributes()) {
    std::string_view name = a.name();
    std::string_view prefix = prefixOf(name);
    if (!prefix.empty() && localOf(name) == local && sameNamespace(namespaceOf(n, prefix), ns)) {
      return a.value();
    }
  }
  return {};
}

std::string_view attr(pugi::xml_node n, const char* name) {
  return n.attribute(name).value();
}

pugi::xml_node child(pugi::xml_node parent, std::string_view ns, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (is(c, ns, local)) {
      return c;
    }
  }
  return {};
}

// node written back as markup, element names without their prefixes and namespace
// declarations left out, so that embedded XHTML reads as HTML.
void appendMarkup(std::string& out, pugi::xml_node node, int depth) {
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
      base::AppendHTMLEscaped(out, node.value(), false);
      return;
    case pugi::node_element:
      break;
    default:
      return;
  }
  if (depth > kMaxMarkupDepth) {
    return;
  }
  const std::string_view name = localOf(node.name());
  out += '<';
  out += name;
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view an = a.name();
    if (an == "xmlns" || an.substr(0, 6) == "xmlns:") {
      continue;
    }
    out += ' ';
    out += an;
    out += "=\"";
    base::AppendHTMLEscaped(out, a.value(), true);
    out += '"';
  }
  if (!node.first_child()) {
    out += " />";
    return;
  }
  out += '>';
  for (pugi::xml_node c : node.children()) {
    appendMarkup(out, c, depth + 1);
  }
  out += "</";
  out += name;
  out += '>';
}

// The text of a field as the feed gave it: character data as is (escaped or CDATA HTML stays
// HTML), and elements a careless feed put inside unescaped written back as markup.
std::string textOf(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      appendMarkup(out, c, 1);
    }
  }
  return std::string(base::TrimSpace(out));
}

// An Atom text construct: type "text" and "html" hold their text, "xhtml" one div whose
// content is the markup.
std::string textConstruct(pugi::xml_node node) {
  if (!node) {
    return {};
  }
  std::string_view type = attr(node, "type");
  if (type != "xhtml" && type != "application/xhtml+xml") {
    return textOf(node);
  }
  pugi::xml_node div = child(node, kXHTMLNS, "div");
  pugi::xml_node holder = div ? div : node;
  std::string out;
  for (pugi::xml_node c : holder.children()) {
    appendMarkup(out, c, 1);
  }
  return std::string(base::TrimSpace(out));
}

// The base address in force at node: the document's address with every xml:base from the
// root down to node applied in turn.
std::string baseOf(pugi::xml_node node, std::string_view document_url) {
  std::vector<std::string_view> bases;
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute("xml:base")) {
      bases.push_back(a.value());
    }
  }
  std::string base(document_url);
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    base = ResolveURL(base, *it);
  }
  return base;
}

std::string resolveAt(pugi::xml_node node, std::string_view ref, std::string_view document_url) {
  std::string_view trimmed = base::TrimSpace(ref);
  if (trimmed.empty()) {
    return {};
  }
  return ResolveURL(baseOf(node, document_url), trimmed);
}

bool isImageType(std::string_view type) {
  return type.substr(0, 6) == "image/";
}

// A picture from Media RSS (thumbnail, or content that is an image, also inside a group).
std::string mediaImage(pugi::xml_node item, std::string_view document_url, int depth = 0) {
  for (pugi::xml_node c : item.children()) {
    if (is(c, kMediaNS, "thumbnail") && !attr(c, "url").empty()) {
      return resolveAt(c, attr(c, "url"), document_url);
    }
  }
  for (pugi::xml_node c : item.children()) {
    if (is(c, kMediaNS, "content") && !attr(c, "url").empty() &&
        (attr(c, "medium") == "image" || isImageType(attr(c, "type")))) {
      return resolveAt(c, attr(c, "url"), document_url);
    }
  }
  if (depth == 0) {
    for (pugi::xml_node c : item.children()) {
      if (is(c, kMediaNS, "group")) {
        if (std::string url = mediaImage(c, document_url, 1); !url.empty()) {
          return url;
        }
      }
    }
  }
  return {};
}

// The address of an Atom link list: rel "alternate" (or none), an HTML one first.
std::string alternateLink(pugi::xml_node parent, std::string_view ns,
                          std::string_view document_url) {
  pugi::xml_node best;
  for (pugi::xml_node c : parent.children()) {
    if (!is(c, ns, "link") || attr(c, "href").empty()) {
      continue;
    }
    std::string_view rel = attr(c, "rel");
    if (!rel.empty() && rel != "alternate") {
      continue;
    }
    std::string_view type = attr(c, "type");
    if (!best || type == "text/html") {
      best = c;
      if (type == "text/html") {
        break;
      }
    }
  }
  return best ? resolveAt(best, attr(best, "href"), document_url) : std::string();
}

std::optional<base::Time> dateOf(pugi::xml_node node) {
  return node ? ParseFeedDate(node.text().get()) : std::nullopt;
}

// "jo@example.com (Jo Doe)", as RSS writes authors, gives "Jo Doe".
std::string authorName(std::string text) {
  std::string_view t = base::TrimSpace(text);
  size_t open = t.find('(');
  if (open != std::string_view::npos && t.back() == ')' && t.substr(0, open).find('@') != t.npos) {
    return std::string(base::TrimSpace(t.substr(open + 1, t.size() - open - 2)));
  }
  return std::string(t);
}

// The element names of RSS itself: none in RSS 2.0, one namespace in RSS 1.0 and 0.90.
bool isRSS(pugi::xml_node n, std::string_view local) {
  if (n.type() != pugi::node_element || localOf(n.name()) != local) {
    return false;
  }
  std::string_view ns = elementNamespace(n);
  return ns.empty() || ns == kRSS1NS || ns == kRSS090NS;
}

pugi::xml_node rssChild(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (isRSS(c, local)) {
      return c;
    }
  }
  return {};
}

Article rssItem(pugi::xml_node item, std::string_view url) {
  Article a;
  a.title = textOf(rssChild(item, "title"));
  if (pugi::xml_node link = rssChild(item, "link")) {
    a.url = resolveAt(link, textOf(link), url);
  }
  if (a.url.empty()) {
    a.url = alternateLink(item, kAtomNS, url);
  }
  pugi::xml_node guid = rssChild(item, "guid");
  if (guid) {
    a.guid = textOf(guid);
    if (a.url.empty() && attr(guid, "isPermaLink") != "false" && HasWebScheme(a.guid)) {
      a.url = a.guid;
    }
  } else {
    a.guid = std::string(base::TrimSpace(attrNS(item, kRDFNS, "about")));
    if (a.url.empty() && HasWebScheme(a.guid)) {
      a.url = a.guid;
    }
  }
  a.summary = textOf(rssChild(item, "description"));
  if (a.summary.empty()) {
    a.summary = textOf(child(item, kDCNS, "description"));
  }
  a.content = textOf(child(item, kContentNS, "encoded"));
  a.author = authorName(textOf(rssChild(item, "author")));
  if (a.author.empty()) {
    a.author = textOf(child(item, kDCNS, "creator"));
  }
  a.published_at = dateOf(rssChild(item, "pubDate"));
  if (!a.published_at) {
    a.published_at = dateOf(child(item, kDCNS, "date"));
  }
  if (!a.published_at) {
    a.published_at = dateOf(child(item, kAtomNS, "updated"));
  }
  a.image_url = mediaImage(item, url);
  if (a.image_url.empty()) {
    for (pugi::xml_node c : item.children()) {
      if (isRSS(c, "enclosure") && isImageType(attr(c, "type")) && !attr(c, "url").empty()) {
        a.image_url = resolveAt(c, attr(c, "url"), url);
        break;
      }
    }
  }
  return a;
}

// Keeps the articles read so far within twice max: the newest max of all articles are the
// newest max of the newest max so far and those that follow.
void boundItems(std::vector<Article>& items, size_t max) {
  if (max <= SIZE_MAX / 2 && items.size() >= 2 * max) {
    KeepNewest(items, max);
  }
}

// Held while a large document is read.
std::mutex largeDocument;
constexpr size_t kLargeDocument = 1 << 20;

base::Result<Feed> readRSS(pugi::xml_node root, std::string_view url, size_t max_items) {
  pugi::xml_node channel = rssChild(root, "channel");
  if (!channel) {
    return base::Error("not a feed: the RSS document has no channel");
  }
  Feed feed;
  feed.title = textOf(rssChild(channel, "title"));
  if (pugi::xml_node link = rssChild(channel, "link")) {
    feed.site_url = resolveAt(link, textOf(link), url);
  }
  if (feed.site_url.empty()) {
    feed.site_url = alternateLink(channel, kAtomNS, url);
  }
  // Items are the channel's children in RSS 2.0 and its siblings in RSS 1.0.
  for (pugi::xml_node holder : {channel, root}) {
    for (pugi::xml_node c : holder.children()) {
      if (isRSS(c, "item")) {
        feed.items.push_back(rssItem(c, url));
        boundItems(feed.items, max_items);
      }
    }
  }
  KeepNewest(feed.items, max_items);
  return feed;
}

std::string atomAuthor(pugi::xml_node parent, std::string_view ns) {
  pugi::xml_node author = child(parent, ns, "author");
  if (!author) {
    return {};
  }
  std::string name = textOf(child(author, ns, "name"));
  return name.empty() ? textOf(child(author, ns, "email")) : name;
}

Article atomEntry(pugi::xml_node entry, std::string_view ns, std::string_view feed_author,
                  std::string_view url) {
  Article a;
  a.guid = textOf(child(entry, ns, "id"));
  a.title = textConstruct(child(entry, ns, "title"));
  a.url = alternateLink(entry, ns, url);
  a.summary = textConstruct(child(entry, ns, "summary"));
  pugi::xml_node content = child(entry, ns, "content");
  if (content && attr(content, "src").empty()) {
    a.content = textConstruct(content);
  } else if (content && a.url.empty()) {
    a.url = resolveAt(content, attr(content, "src"), url);
  }
  a.author = atomAuthor(entry, ns);
  if (a.author.empty()) {
    if (pugi::xml_node source = child(entry, ns, "source")) {
      a.author = atomAuthor(source, ns);
    }
  }
  if (a.author.empty()) {
    a.author = feed_author;
  }
  a.published_at = dateOf(child(entry, ns, "published"));
  if (!a.published_at) {
    a.published_at = dateOf(child(entry, ns, "issued"));  // Atom 0.3
  }
  if (!a.published_at) {
    a.published_at = dateOf(child(entry, ns, "updated"));
  }
  if (!a.published_at) {
    a.published_at = dateOf(child(entry, ns, "modified"));  // Atom 0.3
  }
  a.image_url = mediaImage(entry, url);
  if (a.image_url.empty()) {
    for (pugi::xml_node c : entry.children()) {
      if (is(c, ns, "link") && attr(c, "rel") == "enclosure" && isImageType(attr(c, "type")) &&
          !attr(c, "href").empty()) {
        a.image_url = resolveAt(c, attr(c, "href"), url);
        break;
      }
    }
  }
  return a;
}

Feed readAtom(pugi::xml_node root, std::string_view url, size_t max_items) {
  const std::string ns(elementNamespace(root));
  Feed feed;
  feed.title = textConstruct(child(root, ns, "title"));
  feed.site_url = alternateLink(root, ns, url);
  const std::string author = atomAuthor(root, ns);
  for (pugi::xml_node c : root.children()) {
    if (is(c, ns, "entry")) {
      feed.items.push_back(atomEntry(c, ns, author, url));
      boundItems(feed.items, max_items);
    }
  }
  KeepNewest(feed.items, max_items);
  return feed;
}

// The start of body without a byte-order mark, white space, comments and processing
// instructions: where the first element or doctype begins.
std::string_view firstMarkup(std::string_view body) {
  for (;;) {
    size_t i = 0;
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) {
      ++i;
    }
    body.remove_prefix(i);
    if (body.substr(0, 4) == "<!--") {
      size_t end = body.find("-->");
      body.remove_prefix(end == body.npos ? body.size() : end + 3);
    } else if (body.substr(0, 2) == "<?") {
      size_t end = body.find("?>");
      body.remove_prefix(end == body.npos ? body.size() : end + 2);
    } else {
      return body;
    }
  }
}

bool looksLikeHTML(std::string_view body) {
  std::string_view start = firstMarkup(body);
  return base::ASCIIStartsWithFold(start, "<!doctype html") ||
         base::ASCIIStartsWithFold(start, "<html");
}

// The encoding named by the XML declaration, empty when there is none.
std::string declaredEncoding(std::string_view body) {
  if (body.substr(0, 5) != "<?xml") {
    return {};
  }
  std::string_view decl = body.substr(0, body.find("?>"));
  size_t at = decl.find("encoding");
  if (at == decl.npos) {
    return {};
  }
  size_t quote = decl.find_first_of("\"'", at);
  if (quote == decl.npos) {
    return {};
  }
  size_t end = decl.find(decl[quote], quote + 1);
  if (end == decl.npos) {
    return {};
  }
  return std::string(decl.substr(quote + 1, end - quote - 1));
}

// Where the first byte that is not UTF-8 sits, as "line N".
std::string badByteAt(std::string_view body) {
  size_t pos = 0;
  int line = 1;
  while (pos < body.size()) {
    size_t before = pos;
    if (base::DecodeRune(body, pos) == base::kReplacementChar &&
        body.substr(before, 3) != "\xEF\xBF\xBD") {
      return fmt::format("byte 0x{:02X} on line {}", static_cast<unsigned char>(body[before]),
                         line);
    }
    if (body[before] == '\n') {
      ++line;
    }
  }
  return "somewhere";
}

std::string lineAndColumn(std::string_view text, ptrdiff_t offset) {
  int line = 1;
  int column = 1;
  for (ptrdiff_t i = 0; i < offset && static_cast<size_t>(i) < text.size(); ++i) {
    if (text[static_cast<size_t>(i)] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

}  // namespace

void KeepNewest(std::vector<Article>& items, size_t max) {
  if (items.size() <= max) {
    return;
  }
  // The places of the articles, newest first; a stable sort keeps the feed's order among equal
  // times and among the undated ones at the end.
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  auto newer = [](const base::Time& a, const base::Time& b) {
    return std::pair(a.Unix(), a.Nanos()) > std::pair(b.Unix(), b.Nanos());
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& ta = items[a].published_at;
    const auto& tb = items[b].published_at;
    return ta && (!tb || newer(*ta, *tb));
  });
  std::vector<bool> keep(items.size(), false);
  for (size_t i = 0; i < max; ++i) {
    keep[order[i]] = true;
  }
  size_t out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (keep[i]) {
      if (out != i) {
        items[out] = std::move(items[i]);
      }
      ++out;
    }
  }
  items.resize(out);
  items.shrink_to_fit();
}

base::Result<Feed> ParseFeed(std::string body, std::string_view base_url, size_t max_items) {
  if (base::TrimSpace(body).empty()) {
    return base::Error("not a feed: the body is empty");
  }
  const bool utf16or32 = body.starts_with("\xFE\xFF") || body.starts_with("\xFF\xFE") ||
                         body.starts_with(std::string_view("\0\0\xFE\xFF", 4));
  // The text the parser reads: the body itself unless it has to be converted.
  std::string text;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  if (utf16or32) {
    text = std::move(body);
    encoding = pugi::encoding_auto;
  } else {
    if (body.starts_with("\xEF\xBB\xBF")) {
      body.erase(0, 3);
    }
    if (looksLikeHTML(body)) {
      return base::Error("not a feed: an HTML page");
    }
    std::string declared = declaredEncoding(body);
    if (IsUTF8Charset(declared)) {
      // The parser takes the bytes as they are: a feed that says UTF-8 (or nothing) and is
      // not would come out as mojibake in every reader, so it is refused instead.
      if (!base::ValidUTF8(body)) {
        return base::Error(fmt::format("invalid XML: the text is not UTF-8 as {} ({})",
                                       declared.empty() ? "XML assumes" : "declared",
                                       badByteAt(body)));
      }
      text = std::move(body);
    } else {
      auto converted = ConvertToUTF8(body, declared);
      if (!converted) {
        return base::Error(fmt::format("invalid XML: {}", converted.error().Message()));
      }
      text = std::move(*converted);
      body = std::string();
    }
  }

  // Its tree takes some five times the document's size: several large documents read at
  // once would add up to more than the server should hold.
  std::unique_lock<std::mutex> gate(largeDocument, std::defer_lock);
  if (text.size() >= kLargeDocument) {
    gate.lock();
  }
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, encoding);
  if (!parsed) {
    std::string what = parsed.description();
    if (!what.empty()) {
      what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    std::string where = encoding == pugi::encoding_utf8
                            ? " at " + lineAndColumn(text, parsed.offset)
                            : std::string();
    return base::Error(fmt::format("invalid XML: {}{}", what, where));
  }
  pugi::xml_node root = doc.document_element();
  if (!root) {
    return base::Error("not a feed: the document has no element");
  }
  const std::string_view local = localOf(root.name());
  const std::string_view ns = elementNamespace(root);
  if (local == "rss" || (local == "RDF" && ns == kRDFNS)) {
    return readRSS(root, base_url, max_items);
  }
  if (local == "feed" && (ns == kAtomNS || ns == kAtom03NS || ns.empty())) {
    return readAtom(root, base_url, max_items);
  }
  if (local == "html" || ns == kXHTMLNS) {
    return base::Error("not a feed: an HTML page");
  }
  return base::Error(fmt::format("not a feed: the document is <{}>, not RSS or Atom",
                                 base::Visible(base::Truncate(root.name(), 40))));
}

}  // namespace kivod::feeds

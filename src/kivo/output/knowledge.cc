/*
 * Renders knowledge pages as a list, search hits with wrapped excerpts, and one page in full, each
 * as Styled text built from Format, the colour helpers and wrapText. tagList and bodyFirstLine
 * supply the tag summary and the one-line preview used by the list view, and tagList also the tag
 * line of the full view.
 */
#include "output/knowledge.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "output/output.h"

namespace output {
namespace {

// Preview limit, in code points, for bodyFirstLine.
constexpr size_t kFirstLineChars = 76;
constexpr std::string_view kIndent = "     ";

// "#a #b" of the page's tags; empty without tags.
std::string tagList(const domain::KnowledgeDoc& page) {
  std::vector<std::string> slugs;
  if (page.tags) {
    for (const auto& t : *page.tags) {
      slugs.push_back("#" + t.slug);
    }
  }
  return base::Join(slugs, " ");
}

}  // namespace

std::string bodyFirstLine(std::string_view body) {
  // Trimming first drops leading blank lines, so the preview is the first line with text: "\n
  // Hello\nworld" gives "Hello".
  std::string_view text = base::TrimSpace(body);
  if (const size_t nl = text.find('\n'); nl != std::string_view::npos) {
    text = text.substr(0, nl);
  }
  text = base::TrimSpace(text);
  if (base::RuneCount(text) > kFirstLineChars) {
    // Truncate keeps 76 code points and the ellipsis comes after, so a cut preview shows 77.
    return base::Truncate(text, kFirstLineChars) + "…";
  }
  return std::string(text);
}

Styled KnowledgeList(const std::vector<domain::KnowledgeDoc>& pages) {
  Styled out;
  for (const auto& page : pages) {
    out += Format("{}  {}\n", Dim(fmt::format("#{}", page.id)), Bold(page.title));
    const std::string tags = tagList(page);
    // A page without tags is reached only through search, and the line says so in place of the
    // arrow.
    const std::string where = tags.empty() ? "unattached (searchable only)" : "→ " + tags;
    // body.size() counts bytes, so a body with multibyte characters reports more chars than it
    // shows.
    out += Styled(kIndent) + Dim(fmt::format("{} chars  ·  {}", page.body.size(), where)) + "\n";
    if (const std::string first = bodyFirstLine(page.body); !first.empty()) {
      out += Styled(kIndent) + Dim(first) + "\n";
    }
    out += "\n";
  }
  return out;
}

Styled KnowledgeMatches(const std::vector<domain::KnowledgeHit>& hits, int width) {
  Styled out;
  for (const auto& hit : hits) {
    out += Format("{}  {}", Dim(fmt::format("#{}", hit.id)), Bold(hit.title));
    if (!hit.tags.empty()) {
      out += "  " + Cyan("#" + base::Join(hit.tags, " #"));
    }
    out += "\n";
    // Made visible before it is wrapped, so that the lines are measured as they are shown.
    for (const auto& line : wrapText(base::Visible(hit.excerpt), width - 6)) {
      out += Styled(kIndent) + line + "\n";
    }
    out += "\n";
  }
  return out;
}

Styled KnowledgeShow(const domain::KnowledgeDoc& page, int width) {
  Styled out = Format("{}  {}\n", Bold(page.title), Dim(fmt::format("#{}", page.id)));
  if (const std::string tags = tagList(page); !tags.empty()) {
    out += Format("{} {}\n", Dim("feeds"), Cyan(tags));
  } else {
    out += Dim("not attached to a tag — reachable through search only") + "\n";
  }
  out += "\n";
  // The body is not indented, so it wraps to the full width.
  for (const auto& line : wrapText(base::Visible(page.body), width)) {
    out += line + "\n";
  }
  return out;
}

}  // namespace output

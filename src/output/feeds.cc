/*
 * Formats feed items, saved favourites and feed sources as multi-line text for static output. Each
 * item or favourite gets a title line followed by indented meta and address lines from the shared
 * helpers. Text taken from a feed passes through base::Visible before it is styled.
 */
#include "output/feeds.h"

#include <array>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "output/output.h"
#include "output/text.h"

namespace output {
namespace {

// Indexed by calendar month minus one, so month 1 gives "Jan".
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Summaries longer than this are cut to one character less and an ellipsis.
constexpr size_t kSummaryRoom = 96;

constexpr std::string_view kIndent = "     ";

// A title from a feed: one line, no markup, no control characters.
std::string titleText(const std::string& title) {
  return base::Visible(oneLineText(title));
}

std::string metaLine(const std::string& sourceTitle, const std::optional<base::Time>& published,
                     const std::optional<std::vector<std::string>>& tags) {
  // Visible is applied to the whole meta text, so feed-supplied source titles and tags are
  // filtered too.
  return std::string(kIndent) + Dim(base::Visible(feedMeta(sourceTitle, published, tags))) + "\n";
}

std::string addressLine(const std::string& url) {
  return std::string(kIndent) + Blue(base::Visible(url)) + "\n\n";
}

}  // namespace

// Joins the present parts with "  ·  ": with source "News", a time on day 3 of month 6 at 07:05
// and tags {"a","b"} it gives "News  ·  3 Jun 07:05  ·  #a #b". The day is not zero-padded, null
// or empty tags add no part, and with nothing present the result is empty.
std::string feedMeta(const std::string& sourceTitle, const std::optional<base::Time>& published,
                     const std::optional<std::vector<std::string>>& tags) {
  std::vector<std::string> parts;
  if (!sourceTitle.empty()) {
    parts.push_back(sourceTitle);
  }
  if (published) {
    const base::Calendar at = published->Local().Calendar();
    parts.push_back(
        fmt::format("{} {} {:02}:{:02}", at.day, kMonths[at.month - 1], at.hour, at.minute));
  }
  if (tags && !tags->empty()) {
    parts.push_back("#" + base::Join(*tags, " #"));
  }
  return base::Join(parts, "  ·  ");
}

std::string FeedItems(const std::vector<domain::FeedItem>& items) {
  std::string out;
  for (const auto& a : items) {
    // Non-favourites get a space where the star would be.
    out += fmt::format("{}  {}\n", a.is_favorite ? Yell("★") : " ", Bold(titleText(a.title)));
    out += metaLine(a.source_title, a.published_at, a.tags);
    std::string summary = oneLineText(a.summary);
    if (!summary.empty()) {
      // Length is counted in code points: a 100-character summary becomes its first 95 characters
      // plus "…", 96 in all, while one of exactly 96 is kept whole.
      if (base::RuneCount(summary) > kSummaryRoom) {
        summary = base::Truncate(summary, kSummaryRoom - 1) + "…";
      }
      out += std::string(kIndent) + Dim(base::Visible(summary)) + "\n";
    }
    out += addressLine(a.url);
  }
  return out;
}

std::string FeedFavorites(const std::vector<domain::FeedFavorite>& saved) {
  std::string out;
  for (const auto& f : saved) {
    out += fmt::format("{}  {}  {}\n", Yell("★"), Dim(fmt::format("#{}", f.id)),
                       Bold(titleText(f.title)));
    out += metaLine(f.source_title, f.published_at, f.tags);
    out += addressLine(f.url);
  }
  return out;
}

std::string FeedSources(const std::vector<domain::FeedSource>& sources) {
  std::string out;
  for (const auto& s : sources) {
    std::string tags;
    if (s.tags && !s.tags->empty()) {
      tags = "  " + Cyan(base::Visible("#" + base::Join(*s.tags, " #")));
    }
    out += fmt::format("{}  {}{}\n", Dim(fmt::format("#{}", s.id)), Bold(base::Visible(s.title)),
                       tags);
    out += std::string(kIndent) + Dim(base::Visible(s.url)) + "\n";
  }
  return out;
}

}  // namespace output

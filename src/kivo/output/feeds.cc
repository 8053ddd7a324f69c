/*
 * Formats the news inbox, saved articles and subscriptions as styled text for the static output.
 * Each entry is a bold header line followed by lines indented five spaces; feedMeta builds the
 * shared source, time and tags line that metaLine dims, and addressLine closes each article with
 * its blue URL and an empty line.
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

// Indexed by the calendar month minus one, so feedMeta relies on months running 1 to 12.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Summaries longer than this are cut to one character less and an ellipsis.
constexpr size_t kSummaryRoom = 96;

// Indent for every line under an entry's header line.
constexpr std::string_view kIndent = "     ";

Styled metaLine(const std::string& sourceTitle, const std::optional<base::Time>& published,
                const std::optional<std::vector<std::string>>& tags) {
  return Styled(kIndent) + Dim(feedMeta(sourceTitle, published, tags)) + "\n";
}

Styled addressLine(const std::string& url) {
  return Styled(kIndent) + Blue(url) + "\n\n";
}

}  // namespace

std::string feedMeta(const std::string& sourceTitle, const std::optional<base::Time>& published,
                     const std::optional<std::vector<std::string>>& tags) {
  std::vector<std::string> parts;
  if (!sourceTitle.empty()) {
    parts.push_back(sourceTitle);
  }
  if (published) {
    // Converted to local time before it is split, so the hour shown is the user's own.
    const base::Calendar at = published->Local().Calendar();
    parts.push_back(
        fmt::format("{} {} {:02}:{:02}", at.day, kMonths[at.month - 1], at.hour, at.minute));
  }
  if (tags && !tags->empty()) {
    // Join with " #" after a leading "#" turns {a, b} into "#a #b"; the empty-list check keeps a
    // lone "#" out.
    parts.push_back("#" + base::Join(*tags, " #"));
  }
  return base::Join(parts, "  ·  ");
}

Styled FeedItems(const std::vector<domain::FeedItem>& items) {
  Styled out;
  for (const auto& a : items) {
    // A space stands in for the star, so titles keep the same column whether saved or not.
    out += Format("{}  {}\n", a.is_favorite ? Yell("★") : " ", Bold(oneLineText(a.title)));
    out += metaLine(a.source_title, a.published_at, a.tags);
    std::string summary = oneLineText(a.summary);
    if (!summary.empty()) {
      // Counted in code points, not bytes: a 97-character summary becomes 95 characters plus "…",
      // 96 in all.
      if (base::RuneCount(summary) > kSummaryRoom) {
        summary = base::Truncate(summary, kSummaryRoom - 1) + "…";
      }
      out += Styled(kIndent) + Dim(summary) + "\n";
    }
    out += addressLine(a.url);
  }
  return out;
}

Styled FeedFavorites(const std::vector<domain::FeedFavorite>& saved) {
  Styled out;
  for (const auto& f : saved) {
    out += Format("{}  {}  {}\n", Yell("★"), Dim(fmt::format("#{}", f.id)),
                  Bold(oneLineText(f.title)));
    out += metaLine(f.source_title, f.published_at, f.tags);
    out += addressLine(f.url);
  }
  return out;
}

Styled FeedSources(const std::vector<domain::FeedSource>& sources) {
  Styled out;
  for (const auto& s : sources) {
    Styled tags;
    if (s.tags && !s.tags->empty()) {
      // Built only for a non-empty list, so a source without tags ends right after its title.
      tags = "  " + Cyan("#" + base::Join(*s.tags, " #"));
    }
    out += Format("{}  {}{}\n", Dim(fmt::format("#{}", s.id)), Bold(s.title), tags);
    out += Styled(kIndent) + Dim(s.url) + "\n";
  }
  return out;
}

}  // namespace output

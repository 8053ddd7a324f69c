/*
 * Builds the shared text pieces of entry output, from kind badges and entry headers to local date
 * forms, and groups entries under a caller-supplied key; nothing here writes output itself.
 */
#include "output/render.h"

#include <unordered_map>

#include <fmt/format.h>

#include "base/strings.h"
#include "output/output.h"

namespace output {
namespace {

// Space-separated "#slug" words in tag order; empty when there are no tags.
std::string slugs(const std::vector<domain::EntryTag>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) {
      out += ' ';
    }
    out += '#';
    out += t.slug;
  }
  return out;
}

}  // namespace

std::string kindBadge(std::string_view kind) {
  if (kind == domain::kKindNote) {
    return Blue("note ");
  }
  if (kind == domain::kKindTodo) {
    return Green("todo ");
  }
  if (kind == domain::kKindWord) {
    return Mag("word ");
  }
  if (kind == domain::kKindGrammar) {
    return Yell("gram ");
  }
  // Unknown kinds come back as given, neither padded to five characters nor styled.
  return std::string(kind);
}

std::string tagSuffix(const std::vector<domain::EntryTag>& tags) {
  if (tags.empty()) {
    return "";
  }
  return "  " + Dim(slugs(tags));
}

std::string EntryHeader(const domain::Entry& e) {
  const std::string mark = e.is_favorite ? Yell("★ ") : "  ";
  std::string out = fmt::format("{}{}  {}\n", mark, Bold(e.title), Dim(fmt::format("#{}", e.id)));
  if (!e.tags.empty()) {
    out += "  " + Dim(slugs(e.tags)) + "\n";
  }
  // Dim wraps the two leading spaces too, so the indent sits inside the escape sequence.
  out += Dim("  " + localDateTime(e.created_at)) + "\n";
  return out;
}

std::string section(std::string_view heading, std::string_view text) {
  return fmt::format("\n{}\n  {}\n", Dim(base::ToUpper(heading)), text);
}

std::string localDateTime(const base::Time& t) {
  // Each time form converts to local time before splitting into calendar fields.
  const base::Calendar c = t.Local().Calendar();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string localDate(const base::Time& t) {
  const base::Calendar c = t.Local().Calendar();
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string localClock(const base::Time& t) {
  const base::Calendar c = t.Local().Calendar();
  return fmt::format("{:02}:{:02}", c.hour, c.minute);
}

std::vector<group> groupBy(const std::vector<domain::Entry>& entries,
                           const std::function<std::string(const domain::Entry&)>& key) {
  std::vector<group> groups;
  // Maps each key to its group's position, so each entry finds its group in one lookup; emplace
  // leaves an existing mapping untouched.
  std::unordered_map<std::string, size_t> index;
  for (const auto& e : entries) {
    std::string k = key(e);
    // For keys "a", "b", "a" on entries 1, 2, 3 this yields the groups a:[1,3] and b:[2].
    auto [it, added] = index.emplace(k, groups.size());
    if (added) {
      groups.push_back({std::move(k), {}});
    }
    groups[it->second].items.push_back(e);
  }
  return groups;
}

}  // namespace output

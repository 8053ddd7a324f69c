#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/entry.h"

// Text forms of entries shared by the static outputs of the entry commands. Each returns the
// text, styled with the colour functions of output.h (no escape at all when colour is off);
// the caller writes it.
namespace output {

// The five-character badge of an entry kind ("note ", "todo ", "word ", "gram "), coloured;
// any other kind unchanged and unstyled.
std::string kindBadge(std::string_view kind);

// Two spaces and the dimmed "#slug #slug" of the tags in order; empty without tags.
std::string tagSuffix(const std::vector<domain::EntryTag>& tags);

// The title line (favourite star, bold title, dim "#id"), the tag line when there are tags,
// and the dim creation date and time; each line ends with a newline.
std::string EntryHeader(const domain::Entry& e);

// An empty line, the heading in dim capitals, then two spaces and the text; three lines.
std::string section(std::string_view heading, std::string_view text);

// Local time forms: "2024-06-03 07:15", "2024-06-03" and "07:15".
std::string localDateTime(const base::Time& t);
std::string localDate(const base::Time& t);
std::string localClock(const base::Time& t);

// Entries under one heading, in the order they were met.
struct group {
  std::string key;
  std::vector<domain::Entry> items;
};

// The entries grouped by key: groups in the order of their first entries, entries in input
// order within each group.
std::vector<group> groupBy(const std::vector<domain::Entry>& entries,
                           const std::function<std::string(const domain::Entry&)>& key);

}  // namespace output

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/time.h"
#include "domain/entry.h"
#include "output/styled.h"

// Text forms of entries shared by the static outputs of the entry commands. Each returns the
// text, styled with the colour functions of output.h (no escape at all when colour is off) and
// with the service's text made visible; the caller writes it.
namespace output {

// The five-character badge of an entry kind ("note ", "todo ", "word ", "gram "), coloured;
// any other kind unchanged and unstyled.
Styled kindBadge(std::string_view kind);

// Two spaces and the dimmed "#slug #slug" of the tags in order; empty without tags.
Styled tagSuffix(const std::vector<domain::EntryTag>& tags);

// The title line (favourite star, bold title, dim "#id"), the tag line when there are tags,
// and the dim creation date and time; each line ends with a newline.
Styled EntryHeader(const domain::Entry& e);

// An empty line, the heading in dim capitals, then two spaces and the text; three lines.
Styled section(std::string_view heading, const Styled& text);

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

// A word entry's payload as far as it could be read; keys it lacks stay empty.
struct WordPayload {
  struct Meaning {
    std::string part_of_speech;
    std::string definition;
    std::vector<std::string> synonyms;  // in this meaning; services that give none leave it out
  };
  std::string pronunciation;
  std::vector<Meaning> meanings;
  std::string example;
  std::vector<std::string> collocations;
  std::vector<std::string> synonyms;
  std::vector<std::string> antonyms;
};

// A grammar entry's payload as far as it could be read; keys it lacks stay empty.
struct GrammarPayload {
  std::string sentence;
  std::string structure_name;
  std::string explanation;
  std::vector<std::string> examples;
};

// The members of the payload that have the expected types; never fails (an unreadable
// payload gives an empty record).
WordPayload readWordPayload(const base::RawJSON& payload);
GrammarPayload readGrammarPayload(const base::RawJSON& payload);

// One to-do line: "[x]" or "[ ]", dim "#id", the title and its tag suffix; a done to-do's line
// is dimmed as a whole. Ends with a newline.
Styled Todo(const domain::Entry& e);

// The to-dos grouped under the bold "#slug" of their first tag ("(untagged)" without tags),
// groups separated by an empty line.
Styled Todos(const std::vector<domain::Entry>& entries);

// One line per word: favourite star, dim "#id", bold headword, tag suffix, and the dim first
// meaning cut to 80 code points.
Styled WordList(const std::vector<domain::Entry>& entries);

// The entry header, then the pronunciation, meanings, example, collocations, synonyms and
// antonyms that the payload holds. Synonyms given by meaning are shown under their meanings,
// and then the word's list (the first meaning's) is not repeated.
Styled WordShow(const domain::Entry& e);

// Per grammar entry: the line of WordList without the gist, and the quoted sentence cut to
// 100 code points on a second line when there is one.
Styled GrammarList(const std::vector<domain::Entry>& entries);

// The entry header, then the quoted sentence, the explanation and the examples that the
// payload holds.
Styled GrammarShow(const domain::Entry& e);

}  // namespace output

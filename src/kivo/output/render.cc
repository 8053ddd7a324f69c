/*
 * Turns word, grammar and to-do entries into the styled text of the entry commands' list and show
 * outputs. Payloads are read from raw JSON into WordPayload and GrammarPayload field by field,
 * taking only members of the expected type and leaving the rest empty. The renderers join those
 * records with the entry's id, title, favourite flag and tags through shared pieces: the tag
 * suffix, the kind badge, the header, sections and local date forms. Pieces are combined through
 * Format and Styled concatenation, so outside text is made visible as it joins. Nothing is written
 * here; each function returns its text.
 */
#include "output/render.h"

#include <unordered_map>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "output/output.h"

namespace output {
namespace {

// Puts '#' before each slug and one space between them; tags "a" and "b" give "#a #b", and no tags
// give an empty string.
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

// Limits handed to base::Truncate: the word gist in WordList and the quoted sentence in
// GrammarList.
constexpr size_t kGistChars = 80;
constexpr size_t kSentenceChars = 100;

// Sets out from obj[key] when that member is a string.
void readString(const base::Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) {
    out = it->get<std::string>();
  }
}

// Sets out from the string items of obj[key] when that member is a list.
void readStrings(const base::Json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) {
    return;
  }
  for (const auto& item : *it) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
    }
  }
}

// The favourite mark of the list lines: a star, or one space to keep the columns.
Styled listMark(const domain::Entry& e) {
  return e.is_favorite ? Yell("★") : " ";
}

// "(part of speech) definition" of the first meaning, the bare definition without a part of
// speech, empty without meanings.
std::string firstMeaning(const WordPayload& w) {
  if (w.meanings.empty()) {
    return "";
  }
  const auto& m = w.meanings.front();
  return m.part_of_speech.empty() ? m.definition : "(" + m.part_of_speech + ") " + m.definition;
}

}  // namespace

WordPayload readWordPayload(const base::RawJSON& payload) {
  WordPayload w;
  const base::Json obj = base::ToJson(payload);
  // Any JSON value other than an object, such as a list or a string, yields the all-empty record.
  if (!obj.is_object()) {
    return w;
  }
  readString(obj, "pronunciation", w.pronunciation);
  if (auto it = obj.find("meanings"); it != obj.end() && it->is_array()) {
    for (const auto& m : *it) {
      // Items of "meanings" that are not objects are skipped, so a position in w.meanings need not
      // match the item's position in the payload.
      if (!m.is_object()) {
        continue;
      }
      WordPayload::Meaning meaning;
      readString(m, "part_of_speech", meaning.part_of_speech);
      readString(m, "definition", meaning.definition);
      readStrings(m, "synonyms", meaning.synonyms);
      w.meanings.push_back(std::move(meaning));
    }
  }
  readString(obj, "example", w.example);
  readStrings(obj, "collocations", w.collocations);
  readStrings(obj, "synonyms", w.synonyms);
  readStrings(obj, "antonyms", w.antonyms);
  return w;
}

GrammarPayload readGrammarPayload(const base::RawJSON& payload) {
  GrammarPayload g;
  const base::Json obj = base::ToJson(payload);
  if (!obj.is_object()) {
    return g;
  }
  readString(obj, "sentence", g.sentence);
  readString(obj, "structure_name", g.structure_name);
  readString(obj, "explanation", g.explanation);
  readStrings(obj, "examples", g.examples);
  return g;
}

Styled kindBadge(std::string_view kind) {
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
  // An unknown kind goes through Styled's implicit constructor: it is made visible but gets no
  // colour and no padding to five characters.
  return Styled(kind);
}

Styled tagSuffix(const std::vector<domain::EntryTag>& tags) {
  if (tags.empty()) {
    return "";
  }
  return "  " + Dim(slugs(tags));
}

Styled EntryHeader(const domain::Entry& e) {
  // The star and its space take two columns, as the two spaces do, so titles line up whether or
  // not the entry is a favourite.
  const Styled mark = e.is_favorite ? Yell("★ ") : "  ";
  Styled out = Format("{}{}  {}\n", mark, Bold(e.title), Dim(fmt::format("#{}", e.id)));
  if (!e.tags.empty()) {
    out += "  " + Dim(slugs(e.tags)) + "\n";
  }
  out += Dim("  " + localDateTime(e.created_at)) + "\n";
  return out;
}

Styled section(std::string_view heading, const Styled& text) {
  // Heading "Example" with text "x" gives "\nEXAMPLE\n  x\n".
  return Format("\n{}\n  {}\n", Dim(base::ToUpper(heading)), text);
}

std::string localDateTime(const base::Time& t) {
  // Converts to local time before reading the calendar; fields are zero-padded, so year 2024,
  // month 6, day 3, 7:05 gives "2024-06-03 07:05".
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
  std::unordered_map<std::string, size_t> index;
  for (const auto& e : entries) {
    std::string k = key(e);
    // emplace inserts only a new key and records the index its group is about to take; for a
    // repeated key it returns the existing index. With keys "#b", "#a", "#a" the third entry lands
    // in group 1.
    auto [it, added] = index.emplace(k, groups.size());
    if (added) {
      groups.push_back({std::move(k), {}});
    }
    // Entries are copied into their group, so the groups do not depend on the input vector's
    // lifetime.
    groups[it->second].items.push_back(e);
  }
  return groups;
}

Styled Todo(const domain::Entry& e) {
  Styled line = Format("{}  {}  {}{}", e.is_done ? "[x]" : "[ ]", Dim(fmt::format("#{}", e.id)),
                       e.title, tagSuffix(e.tags));
  // Dimming the finished line covers the checkbox, id, title and the already dim tag suffix alike.
  if (e.is_done) {
    line = Dim(line);
  }
  return line + "\n";
}

Styled Todos(const std::vector<domain::Entry>& entries) {
  const auto groups = groupBy(entries, [](const domain::Entry& e) {
    // Only the first tag is the key, so an entry with several tags appears once, under its first
    // tag.
    return e.tags.empty() ? std::string("(untagged)") : "#" + e.tags.front().slug;
  });
  Styled out;
  for (size_t i = 0; i < groups.size(); ++i) {
    // The blank line goes before every group but the first, so the output neither starts nor ends
    // with an empty line.
    if (i > 0) {
      out += "\n";
    }
    out += Bold(groups[i].key) + "\n";
    for (const auto& e : groups[i].items) {
      out += Todo(e);
    }
  }
  return out;
}

Styled WordList(const std::vector<domain::Entry>& entries) {
  Styled out;
  for (const auto& e : entries) {
    // The payload is parsed again for each entry; with no meanings the gist is empty, but the line
    // still ends in two spaces and an empty dim piece.
    const std::string gist = base::Truncate(firstMeaning(readWordPayload(e.payload)), kGistChars);
    out += Format("{}  {}  {}{}  {}\n", listMark(e), Dim(fmt::format("#{}", e.id)), Bold(e.title),
                  tagSuffix(e.tags), Dim(gist));
  }
  return out;
}

Styled WordShow(const domain::Entry& e) {
  const WordPayload w = readWordPayload(e.payload);
  Styled out = EntryHeader(e);
  if (!w.pronunciation.empty()) {
    out += section("Pronunciation", w.pronunciation);
  }
  // Set when any meaning carries its own synonyms; the word-level Synonyms section below is then
  // skipped.
  bool synonymsByMeaning = false;
  if (!w.meanings.empty()) {
    out += "\n" + Dim("MEANINGS") + "\n";
    for (const auto& m : w.meanings) {
      // An em dash stands in for a missing part of speech so the definition still follows a bold
      // first column.
      out += Format("  {}  {}\n", Bold(m.part_of_speech.empty() ? "—" : m.part_of_speech),
                    m.definition);
      if (!m.synonyms.empty()) {
        out += Format("    {}{}\n", Dim("synonyms: "), base::Join(m.synonyms, ", "));
        synonymsByMeaning = true;
      }
    }
  }
  if (!w.example.empty()) {
    out += section("Example", "\"" + w.example + "\"");
  }
  // Headings are paired with pointers to the lists so the loop can single out the synonyms list by
  // address rather than by comparing contents.
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"Collocations", &w.collocations}, {"Synonyms", &w.synonyms}, {"Antonyms", &w.antonyms}};
  for (const auto& [heading, items] : lists) {
    if (items == &w.synonyms && synonymsByMeaning) {
      continue;
    }
    if (!items->empty()) {
      out += section(heading, base::Join(*items, ", "));
    }
  }
  return out;
}

Styled GrammarList(const std::vector<domain::Entry>& entries) {
  Styled out;
  for (const auto& e : entries) {
    out += Format("{}  {}  {}{}\n", listMark(e), Dim(fmt::format("#{}", e.id)), Bold(e.title),
                  tagSuffix(e.tags));
    const GrammarPayload g = readGrammarPayload(e.payload);
    if (!g.sentence.empty()) {
      // The truncated sentence is quoted and indented six spaces, under the title rather than the
      // star and id columns.
      out += Format("      {}\n", Dim("\"" + base::Truncate(g.sentence, kSentenceChars) + "\""));
    }
  }
  return out;
}

Styled GrammarShow(const domain::Entry& e) {
  const GrammarPayload g = readGrammarPayload(e.payload);
  Styled out = EntryHeader(e);
  if (!g.sentence.empty()) {
    out += section("Sentence", "\"" + g.sentence + "\"");
  }
  if (!g.explanation.empty()) {
    out += section("Explanation", g.explanation);
  }
  if (!g.examples.empty()) {
    out += "\n" + Dim("EXAMPLES") + "\n";
    // Each example gets its own bullet line, in payload order.
    for (const auto& ex : g.examples) {
      out += "  • " + ex + "\n";
    }
  }
  return out;
}

}  // namespace output

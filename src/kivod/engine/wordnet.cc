/*
 * Loads a WordNet directory (data.*, index.*, optional *.exc and cntlist.rev) into memory and
 * answers word lookups from it. Database::Open reads each part of speech's data and index text
 * whole, parses index lines into IndexEntry ranges over the shared offsets_ vector, and fills the
 * exception lists, the tag counts and phrases_ (each word of a multiword lemma to the lemmas
 * holding it). Find normalizes the query, derives base forms for each part of speech, reads every
 * synset by its byte offset in the data text, builds and ranks Senses, then adds collocations.
 * Shared keeps one Open result per directory. After Open returns, the lookup methods only read
 * these members.
 */
#include "kivod/engine/wordnet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "base/strings.h"

namespace kivod::wordnet {
namespace {

// The file name part of each part of speech, in PartOfSpeech order.
constexpr std::array<const char*, 4> kFileNames = {"noun", "verb", "adj", "adv"};
// The synset type character of each part of speech, in PartOfSpeech order.
constexpr std::array<char, 4> kTypeChars = {'n', 'v', 'a', 'r'};

// Bounds that no real line comes near; they keep a corrupt count from meaning much work.
constexpr uint32_t kMaxSenses = 1000;
// Bounds the pointer count of both index and data lines.
constexpr uint32_t kMaxPointers = 2000;
// forEachLine skips longer lines, and readSynset cuts a data line to this length.
constexpr size_t kMaxLine = 64 * 1024;
// The most lemmas Collocations returns.
constexpr size_t kMaxCollocations = 20;
// The largest file read; the real ones are below 16 MiB.
constexpr off_t kMaxFileBytes = 256 << 20;

// The array slot of pos in kFileNames, kTypeChars and the per-part members; PartOfSpeech values
// serve directly as indexes.
size_t idx(PartOfSpeech pos) {
  return static_cast<size_t>(pos);
}

// The data file (as a PartOfSpeech) that a pointer's or synset's type character names.
bool posOfChar(char c, PartOfSpeech& out) {
  // 's' (adjective satellite) synsets live in data.adj, so they map to kAdjective like 'a'.
  switch (c) {
    case 'n':
      out = PartOfSpeech::kNoun;
      return true;
    case 'v':
      out = PartOfSpeech::kVerb;
      return true;
    case 'a':
    case 's':
      out = PartOfSpeech::kAdjective;
      return true;
    case 'r':
      out = PartOfSpeech::kAdverb;
      return true;
    default:
      return false;
  }
}

// The fields of s separated by runs of spaces.
std::vector<std::string_view> fields(std::string_view s) {
  // Only spaces separate fields, so tabs stay inside a field; runs and leading or trailing spaces
  // give no empty field, e.g. "a  b " -> {"a", "b"}.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') {
      ++i;
    }
    size_t start = i;
    while (i < s.size() && s[i] != ' ') {
      ++i;
    }
    if (i > start) {
      out.push_back(s.substr(start, i - start));
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// A whole field as a number in base; false for anything else (signs, spaces, overflow).
bool parseNumber(std::string_view s, uint32_t& out, int base = 10) {
  // std::from_chars takes no sign, prefix or whitespace, and requiring ptr == end rejects trailing
  // bytes, e.g. "12x" fails; in base 16 both letter cases pass.
  if (s.empty()) {
    return false;
  }
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out, base);
  return ec == std::errc() && ptr == end;
}

std::string spaced(std::string_view lemma) {
  std::string out(lemma);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// A word of data.adj without its syntactic marker: "beautiful(a)" -> "beautiful".
std::string_view stripMarker(std::string_view word) {
  // open > 0 keeps a word made only of "(...)" whole instead of returning an empty view.
  if (!word.empty() && word.back() == ')') {
    if (auto open = word.rfind('('); open != std::string_view::npos && open > 0) {
      return word.substr(0, open);
    }
  }
  return word;
}

// Calls fn with every line of text that does not begin with a space (the licence header's
// lines do).
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  // A final line without '\n' is still passed; a trailing '\n' adds no empty call; empty and
  // over-long lines are skipped; '\r' stays in the line, so callers trim.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      nl = text.size();
    }
    std::string_view line = text.substr(pos, nl - pos);
    if (!line.empty() && line.front() != ' ' && line.size() <= kMaxLine) {
      fn(line);
    }
    pos = nl + 1;
  }
}

// The gloss split into its definition (before the first quotation mark, without the
// separating ";") and its quoted examples.
void splitGloss(std::string_view gloss, std::string& definition,
                std::vector<std::string>& examples) {
  // With no quote at all, quote is npos and the whole gloss is the definition, e.g. `a tree; "the
  // oak grew"` gives "a tree" and {"the oak grew"}. Text after an unmatched quote goes to neither
  // part.
  size_t quote = gloss.find('"');
  std::string_view def = trim(gloss.substr(0, quote));
  while (!def.empty() && (def.back() == ';' || def.back() == ' ')) {
    def.remove_suffix(1);
  }
  definition = std::string(def);
  while (quote != std::string_view::npos) {
    size_t close = gloss.find('"', quote + 1);
    if (close == std::string_view::npos) {
      break;
    }
    std::string_view ex = trim(gloss.substr(quote + 1, close - quote - 1));
    if (!ex.empty()) {
      examples.emplace_back(ex);
    }
    quote = gloss.find('"', close + 1);
  }
}

// A detachment rule: when a word ends with suffix, the suffix is replaced by ending.
struct Rule {
  std::string_view suffix;
  std::string_view ending;
};

// The detachment rules of each part of speech.
const std::array<std::vector<Rule>, 4>& rules() {
  // Noun, verb, adjective and adverb rules in that order; every rule is tried, so order only sets
  // the order of results, and forms missing from the index are dropped later. Adverbs have none
  // and depend on exceptions.
  static const std::array<std::vector<Rule>, 4> kRules = {
      std::vector<Rule>{{"s", ""},
                        {"ses", "s"},
                        {"xes", "x"},
                        {"zes", "z"},
                        {"ches", "ch"},
                        {"shes", "sh"},
                        {"men", "man"},
                        {"ies", "y"}},
      std::vector<Rule>{{"s", ""},
                        {"ies", "y"},
                        {"es", "e"},
                        {"es", ""},
                        {"ed", "e"},
                        {"ed", ""},
                        {"ing", "e"},
                        {"ing", ""}},
      std::vector<Rule>{{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
      std::vector<Rule>{},
  };
  return kRules;
}

bool isConsonant(char c) {
  // Only lower-case ASCII letters other than a, e, i, o and u count, so 'y' is a consonant and any
  // other byte is not.
  return c >= 'a' && c <= 'z' && std::string_view("aeiou").find(c) == std::string_view::npos;
}

// The words of a lemma split at underscores.
std::vector<std::string_view> components(std::string_view lemma) {
  // Empty parts from doubled, leading or trailing underscores are skipped: "a__b_" -> {"a", "b"}.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t us = lemma.find('_', start);
    std::string_view part = lemma.substr(start, us == std::string_view::npos ? us : us - start);
    if (!part.empty()) {
      out.push_back(part);
    }
    if (us == std::string_view::npos) {
      break;
    }
    start = us + 1;
  }
  return out;
}

// True when needle occurs in hay as a contiguous run.
bool containsRun(const std::vector<std::string_view>& hay,
                 const std::vector<std::string_view>& needle) {
  if (needle.empty() || needle.size() > hay.size()) {
    return false;
  }
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The key of a sense's tag count: lemma, part of speech and sense number.
std::string countKey(std::string_view lemma, PartOfSpeech pos, uint32_t sense) {
  // Keys are internal to this file: "dog", noun, sense 2 gives "dog%", the digit of kNoun's enum
  // value, ":2". Open writes them and tagCount and Find read them, so adjective and satellite
  // counts for one sense number share a key.
  std::string key(lemma);
  key += '%';
  key += static_cast<char>('0' + static_cast<int>(pos));
  key += ':';
  key += std::to_string(sense);
  return key;
}

// The part of speech of a sense key's synset type digit: 1 noun, 2 verb, 3 adjective, 4 adverb,
// 5 adjective satellite.
bool posOfSenseType(char c, PartOfSpeech& out) {
  switch (c) {
    case '1':
      out = PartOfSpeech::kNoun;
      return true;
    case '2':
      out = PartOfSpeech::kVerb;
      return true;
    case '3':
    case '5':
      out = PartOfSpeech::kAdjective;
      return true;
    case '4':
      out = PartOfSpeech::kAdverb;
      return true;
    default:
      return false;
  }
}

// The whole regular file at path, read at once into a buffer of its size.
base::Result<std::string> readWhole(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from passing into programs run by exec.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return base::ErrnoError("open " + path, errno);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return base::ErrnoError("stat " + path, e);
  }
  // Checked before allocating the buffer; for a non-regular file st_size gives no usable length.
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    close(fd);
    return base::Error("read " + path + ": not a regular file of at most 256 MiB");
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // read may return fewer bytes or fail with EINTR, so the loop goes on until the buffer is full
  // or the file ends.
  while (got < data.size()) {
    ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      int e = errno;
      close(fd);
      return base::ErrnoError("read " + path, e);
    }
    if (n == 0) {
      break;  // the file shrank meanwhile
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A file that shrank yields what was read; one that grew after fstat is read only up to its old
  // size.
  data.resize(got);
  return data;
}

}  // namespace

bool IsSpellingVariant(std::string_view a, std::string_view b) {
  // Equal words, words under 4 bytes and words whose first two bytes differ are never variants.
  if (a == b || a.size() < 4 || b.size() < 4 || a.substr(0, 2) != b.substr(0, 2)) {
    return false;
  }
  // Edit distance with transpositions, at most 2.
  size_t n = a.size();
  size_t m = b.size();
  // A length difference above 2 already means a distance above 2, so this returns before
  // allocating the table.
  if ((n > m ? n - m : m - n) > 2) {
    return false;
  }
  // d[i][j] is the distance between the first i bytes of a and the first j bytes of b.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) {
    d[i][0] = i;
  }
  for (size_t j = 0; j <= m; ++j) {
    d[0][j] = j;
  }
  // "colour"/"color" ends at distance 1 and passes; "programme"/"program" ends at 2 with lengths 9
  // and 7, so it passes as two dropped letters.
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapping two adjacent bytes counts as one edit.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  // Two changes only as two letters dropped ("programme"); "glaze" is no "glass".
  return d[n][m] <= 1 || (d[n][m] == 2 && (n > m ? n - m : m - n) == 2);
}

// A value outside the four enumerators falls through to "noun".
const char* PartOfSpeechName(PartOfSpeech pos) {
  switch (pos) {
    case PartOfSpeech::kNoun:
      return "noun";
    case PartOfSpeech::kVerb:
      return "verb";
    case PartOfSpeech::kAdjective:
      return "adjective";
    case PartOfSpeech::kAdverb:
      return "adverb";
  }
  return "noun";
}

// Runs of whitespace or underscores become one '_', leading and trailing ones vanish, and only
// ASCII letters are lowered: "  Take  Off " -> "take_off".
std::string NormalizeLemma(std::string_view word) {
  std::string out;
  bool pendingSpace = false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    // U+2019, the typographic apostrophe, is WordNet's "'".
    if (word.substr(i, 3) == "\xE2\x80\x99") {
      c = '\'';
      i += 2;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '_') {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) {
      out += '_';
      pendingSpace = false;
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

base::Result<std::shared_ptr<const Database>> Database::Open(const std::string& dir) {
  // Each Database gets a distinct id_, from 1 up; the atomic increment keeps ids distinct across
  // concurrent calls.
  static std::atomic<uint64_t> opened{0};
  std::shared_ptr<Database> db(new Database());
  db->id_ = ++opened;
  for (PartOfSpeech pos : kPartsOfSpeech) {
    std::string name = kFileNames[idx(pos)];
    // Data and index files are required; any failure returns an error and drops the partly filled
    // database.
    auto data = readWhole(dir + "/data." + name);
    if (!data) {
      return base::Error::Wrap("wordnet: " + data.error().Message(), data.error());
    }
    db->data_[idx(pos)] = std::move(*data);
    auto index = readWhole(dir + "/index." + name);
    if (!index) {
      return base::Error::Wrap("wordnet: " + index.error().Message(), index.error());
    }
    db->index_text_[idx(pos)] = std::move(*index);
    auto& map = db->index_[idx(pos)];
    // The newline count is an upper bound on the number of entries.
    map.reserve(static_cast<size_t>(
        std::count(db->index_text_[idx(pos)].begin(), db->index_text_[idx(pos)].end(), '\n')));
    // offsets_ is shared by all parts of speech; each IndexEntry names a range of it by first and
    // count.
    auto& offsets = db->offsets_;
    forEachLine(db->index_text_[idx(pos)], [&](std::string_view line) {
      // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt offset...
      auto f = fields(line);
      uint32_t synsets = 0;
      uint32_t pointers = 0;
      uint32_t tagged = 0;
      // Fields are lemma, pos, synset_cnt, p_cnt, p_cnt symbols, sense_cnt, tagsense_cnt, offsets.
      // "dog n 7 5 @ ~ #m #p %p 7 1 ..." gives at = 9, tagged from f[10], offsets f[11..17],
      // needing 18 fields. sense_cnt itself is not parsed.
      if (f.size() < 6 || !parseNumber(f[2], synsets) || !parseNumber(f[3], pointers) ||
          synsets > kMaxSenses || pointers > kMaxPointers) {
        return;
      }
      size_t at = 4 + pointers;  // sense_cnt
      if (at + 2 + synsets > f.size() || !parseNumber(f[at + 1], tagged)) {
        return;
      }
      IndexEntry entry;
      entry.first = static_cast<uint32_t>(offsets.size());
      entry.count = synsets;
      entry.tagged = std::min(tagged, synsets);
      for (size_t i = at + 2; i < at + 2 + synsets; ++i) {
        uint32_t offset = 0;
        if (f[i].size() != 8 || !parseNumber(f[i], offset)) {
          // A malformed offset removes this line's offsets already pushed, so offsets_ holds only
          // offsets of stored entries.
          offsets.resize(entry.first);
          return;
        }
        offsets.push_back(offset);
      }
      // Index lemmas are lower case; one that is not can never match a query, which is.
      map.emplace(f[0], entry);
    });
    // The exception lists are optional: without one, only the rules apply.
    if (auto exc = readWhole(dir + "/" + name + ".exc")) {
      auto& excMap = db->exceptions_[idx(pos)];
      forEachLine(*exc, [&](std::string_view line) {
        auto f = fields(trim(line));
        if (f.size() < 2) {
          return;
        }
        auto& bases = excMap[base::ASCIILower(f[0])];
        for (size_t i = 1; i < f.size(); ++i) {
          bases.push_back(base::ASCIILower(f[i]));
        }
      });
    }
  }
  // The tag counts are optional too: without them every sense counts as untagged.
  if (auto counts = readWhole(dir + "/cntlist.rev")) {
    forEachLine(*counts, [&](std::string_view line) {
      // sense_key sense_number tag_cnt, the key "lemma%type:lexfile:lexid:head:headid"
      auto f = fields(trim(line));
      uint32_t sense = 0;
      uint32_t count = 0;
      // Only lines of exactly three fields pass; any other size yields npos and the line is
      // dropped.
      size_t percent = f.size() == 3 ? f[0].find('%') : std::string_view::npos;
      PartOfSpeech pos;
      if (percent == std::string_view::npos || percent == 0 || percent + 1 >= f[0].size() ||
          !posOfSenseType(f[0][percent + 1], pos) || !parseNumber(f[1], sense) ||
          !parseNumber(f[2], count) || sense == 0 || sense > kMaxSenses) {
        return;
      }
      db->counts_[countKey(base::ASCIILower(f[0].substr(0, percent)), pos, sense)] += count;
    });
  }
  // For every multiword lemma, each distinct component word is mapped to it. A lemma indexed under
  // several parts of speech is added once for each; Collocations merges these duplicates.
  for (const auto& map : db->index_) {
    for (const auto& [lemma, entry] : map) {
      if (lemma.find('_') == std::string_view::npos) {
        continue;
      }
      auto words = components(lemma);
      for (size_t i = 0; i < words.size(); ++i) {
        // The search over earlier components adds a word repeated in one lemma ("by_and_by") only
        // once.
        if (std::find(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i), words[i]) ==
            words.begin() + static_cast<std::ptrdiff_t>(i)) {
          db->phrases_[words[i]].push_back(lemma);
        }
      }
    }
  }
  return std::shared_ptr<const Database>(std::move(db));
}

base::Result<std::shared_ptr<const Database>> Database::Shared(const std::string& dir) {
  static std::mutex mu;
  // Errors are cached too, so a directory that failed to open is not retried. The lock is held
  // during Open, so concurrent first requests wait for each other.
  static std::map<std::string, base::Result<std::shared_ptr<const Database>>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(dir);
  if (it == cache.end()) {
    it = cache.emplace(dir, Open(dir)).first;
  }
  return it->second;
}

const Database::IndexEntry* Database::indexEntry(PartOfSpeech pos, std::string_view lemma) const {
  // The pointer refers into index_, which stays unchanged after Open, so it is valid for the
  // database's lifetime.
  const auto& map = index_[idx(pos)];
  auto it = map.find(lemma);
  return it == map.end() ? nullptr : &it->second;
}

bool Database::readSynset(char type, uint32_t offset, Synset& out) const {
  PartOfSpeech pos;
  if (!posOfChar(type, pos)) {
    return false;
  }
  const std::string& data = data_[idx(pos)];
  // The offset must start a line, and that line must name the same offset.
  if (offset >= data.size() || (offset > 0 && data[offset - 1] != '\n')) {
    return false;
  }
  size_t end = data.find('\n', offset);
  if (end == std::string::npos) {
    end = data.size();
  }
  std::string_view line(data.data() + offset, std::min<size_t>(end - offset, kMaxLine));
  size_t bar = line.find('|');
  if (bar == std::string_view::npos) {
    return false;
  }
  auto f = fields(line.substr(0, bar));
  uint32_t self = 0;
  uint32_t lexfile = 0;
  uint32_t words = 0;
  // A data line starts with offset, lex_filenum, ss_type and w_cnt; w_cnt is in hex, so "0a" means
  // 10 words.
  if (f.size() < 4 || f[0].size() != 8 || !parseNumber(f[0], self) || self != offset ||
      !parseNumber(f[1], lexfile) || f[2].size() != 1 || !parseNumber(f[3], words, 16)) {
    return false;
  }
  PartOfSpeech declared;
  if (!posOfChar(f[2][0], declared) || declared != pos) {
    return false;
  }
  out = Synset();
  out.type = f[2][0];
  out.lexfile = lexfile;
  size_t at = 4;
  // Each word has a lex_id field after it; the fields must also hold p_cnt.
  if (at + 2 * static_cast<size_t>(words) + 1 > f.size()) {
    return false;
  }
  // at += 2 skips each word's lex_id.
  for (uint32_t i = 0; i < words; ++i, at += 2) {
    out.words.emplace_back(stripMarker(f[at]));
  }
  uint32_t pointers = 0;
  if (!parseNumber(f[at], pointers) || pointers > kMaxPointers ||
      at + 1 + 4 * static_cast<size_t>(pointers) > f.size()) {
    return false;
  }
  ++at;
  for (uint32_t i = 0; i < pointers; ++i, at += 4) {
    Synset::Pointer p;
    p.symbol = std::string(f[at]);
    uint32_t st = 0;
    // The last field holds four hex digits: the high byte is the source word number, the low byte
    // the target word number, e.g. "0302" -> source 3, target 2; 0 stands for the whole synset.
    if (f[at + 1].size() != 8 || !parseNumber(f[at + 1], p.offset) || f[at + 2].size() != 1 ||
        f[at + 3].size() != 4 || !parseNumber(f[at + 3], st, 16)) {
      return false;
    }
    p.pos = f[at + 2][0];
    p.source = st >> 8;
    p.target = st & 0xff;
    out.pointers.push_back(std::move(p));
  }
  out.gloss = std::string(trim(line.substr(bar + 1)));
  return true;
}

// Only forms indexed for pos are kept, without repeats, the word itself first when it is a lemma.
// A word in the exception list takes only those bases; otherwise every matching rule is tried,
// e.g. verb "stopped" yields "stoppe" and "stopp", both kept only if indexed, then "stop".
std::vector<std::string> Database::BaseForms(std::string_view word, PartOfSpeech pos) const {
  std::vector<std::string> out;
  auto add = [&](std::string form) {
    if (!form.empty() && indexEntry(pos, form) != nullptr &&
        std::find(out.begin(), out.end(), form) == out.end()) {
      out.push_back(std::move(form));
    }
  };
  std::string w(word);
  add(w);
  const auto& exc = exceptions_[idx(pos)];
  if (auto it = exc.find(w); it != exc.end()) {
    for (const auto& base : it->second) {
      add(base);
    }
  } else {
    for (const auto& rule : rules()[idx(pos)]) {
      // Requiring a longer word keeps the stem nonempty.
      if (w.size() <= rule.suffix.size() || !w.ends_with(rule.suffix)) {
        continue;
      }
      std::string stem = w.substr(0, w.size() - rule.suffix.size());
      add(stem + std::string(rule.ending));
      // "stopped" -> "stopp" -> "stop"; "bigger" -> "bigg" -> "big".
      if (rule.ending.empty() && stem.size() >= 3 && stem.back() == stem[stem.size() - 2] &&
          isConsonant(stem.back())) {
        add(stem.substr(0, stem.size() - 1));
      }
    }
  }
  // A verb phrase inflects its first word: "taking off" -> "take off".
  if (pos == PartOfSpeech::kVerb) {
    // first has no underscore, so the nested call never recurses again: "taking_off" -> "take" ->
    // "take_off", kept only when indexed.
    if (size_t us = w.find('_'); us != std::string::npos && us > 0) {
      std::string first = w.substr(0, us);
      for (const auto& base : BaseForms(first, pos)) {
        add(base + w.substr(us));
      }
    }
  }
  return out;
}

// cntlist keys go by sense number, not offset, so the offset's position k in lemma's entry gives
// sense k + 1. 0 when lemma is not indexed, the offset is not among its senses, or no count
// exists.
uint32_t Database::tagCount(PartOfSpeech pos, std::string_view lemma, uint32_t offset) const {
  const IndexEntry* entry = indexEntry(pos, lemma);
  if (entry == nullptr || counts_.empty()) {
    return 0;
  }
  for (uint32_t k = 0; k < entry->count; ++k) {
    if (offsets_[entry->first + k] == offset) {
      auto it = counts_.find(countKey(lemma, pos, k + 1));
      return it == counts_.end() ? 0 : it->second;
    }
  }
  return 0;
}

// An exact lookup; word must already be lower case, as the stored keys are.
std::vector<std::string> Database::Exceptions(std::string_view word, PartOfSpeech pos) const {
  const auto& exc = exceptions_[idx(pos)];
  auto it = exc.find(std::string(word));
  return it == exc.end() ? std::vector<std::string>{} : it->second;
}

// Each sense of lemma in each part of speech as (pos, offset); after each noun sense come its
// direct hypernym (@) and instance hypernym (@i) synsets, without going further up.
std::vector<std::pair<PartOfSpeech, uint32_t>> Database::Kinds(std::string_view lemma) const {
  std::vector<std::pair<PartOfSpeech, uint32_t>> out;
  for (PartOfSpeech pos : kPartsOfSpeech) {
    const IndexEntry* entry = indexEntry(pos, lemma);
    if (entry == nullptr) {
      continue;
    }
    for (uint32_t k = entry->first; k < entry->first + entry->count; ++k) {
      out.emplace_back(pos, offsets_[k]);
      Synset synset;
      if (pos != PartOfSpeech::kNoun || !readSynset(kTypeChars[idx(pos)], offsets_[k], synset)) {
        continue;
      }
      for (const auto& p : synset.pointers) {
        PartOfSpeech target;
        if ((p.symbol == "@" || p.symbol == "@i") && posOfChar(p.pos, target)) {
          out.emplace_back(target, p.offset);
        }
      }
    }
  }
  return out;
}

// Candidates come from phrases_ of the lemma's first word and must hold all its words as a
// contiguous run: "ice_cream" finds "ice_cream_cone" but not "cream_ice"; a one-word lemma gets
// every phrase holding that word.
std::vector<std::string> Database::collocations(const std::string& lemma) const {
  auto parts = components(lemma);
  if (parts.empty()) {
    return {};
  }
  auto it = phrases_.find(parts.front());
  if (it == phrases_.end()) {
    return {};
  }
  std::vector<std::string> out;
  for (const auto& candidate : it->second) {
    if (candidate != lemma && containsRun(components(candidate), parts)) {
      out.emplace_back(candidate);
    }
  }
  return out;
}

Lookup Database::Find(std::string_view word) const {
  Lookup out;
  std::string query = NormalizeLemma(word);
  if (query.empty()) {
    return out;
  }
  struct Ranked {
    Sense sense;
    size_t base = 0;  // which base form it came from, the word itself (when a lemma) first
  };
  struct Group {
    PartOfSpeech pos;
    uint32_t tagged = 0;
    std::vector<Ranked> senses;
  };
  std::vector<Group> groups;
  std::vector<std::string> sources = {query};  // words whose collocations are wanted
  for (PartOfSpeech pos : kPartsOfSpeech) {
    // seen is per part of speech, so a synset reached from two base forms is listed once, under
    // the earlier base.
    Group group{pos, 0, {}};
    std::set<uint32_t> seen;
    auto bases = BaseForms(query, pos);
    for (size_t b = 0; b < bases.size(); ++b) {
      const std::string& base = bases[b];
      if (std::find(sources.begin(), sources.end(), base) == sources.end()) {
        sources.push_back(base);
      }
      const IndexEntry* entry = indexEntry(pos, base);
      if (entry == nullptr) {
        continue;
      }
      // Summed over all base forms, this breaks ties when groups are ordered below.
      group.tagged += entry->tagged;
      bool baseTagged = false;
      // When no sense of base has a count, frequency falls back to the counts of spelling variants
      // in the same synset, so untagged "colour" can take "color"'s.
      for (uint32_t k = 1; k <= entry->count && !baseTagged; ++k) {
        baseTagged = counts_.count(countKey(base, pos, k)) > 0;
      }
      for (uint32_t k = entry->first; k < entry->first + entry->count; ++k) {
        uint32_t offset = offsets_[k];
        Synset synset;
        if (!seen.insert(offset).second || !readSynset(kTypeChars[idx(pos)], offset, synset)) {
          continue;
        }
        Sense sense;
        sense.pos = pos;
        sense.lemma = spaced(base);
        sense.offset = offset;
        sense.lexfile = synset.lexfile;
        splitGloss(synset.gloss, sense.definition, sense.examples);
        unsigned self = 0;  // the base form's word number in the synset
        uint32_t variantCount = 0;
        // With words {"Bass", "bass"} and base "bass": i = 0 sets written "Bass" and self 1; i = 1
        // matches exactly and replaces written with "bass". IsSpellingVariant is false for w ==
        // base.
        for (size_t i = 0; i < synset.words.size(); ++i) {
          std::string w = base::ASCIILower(synset.words[i]);
          if (IsSpellingVariant(w, base)) {
            variantCount += tagCount(pos, w, offset);
          }
          if (w == base) {
            if (self == 0 || synset.words[i] == w) {
              sense.written = spaced(synset.words[i]);
            }
            if (self == 0) {
              self = static_cast<unsigned>(i + 1);
            }
          } else {
            sense.synonyms.push_back(spaced(synset.words[i]));
          }
        }
        sense.frequency = baseTagged ? tagCount(pos, base, offset) : variantCount;
        for (const auto& p : synset.pointers) {
          bool antonym = p.symbol == "!";
          bool usage = p.symbol == ";u";
          // Source 0 marks a pointer of the whole synset; a lexical pointer applies only when it
          // leaves base's own word.
          if ((!antonym && !usage) || (p.source != 0 && p.source != self)) {
            continue;
          }
          Synset target;
          if (!readSynset(p.pos, p.offset, target) || target.words.empty()) {
            continue;
          }
          // A usage domain is given as its synset's first word, lowered.
          if (usage) {
            sense.usage.push_back(base::ASCIILower(spaced(target.words.front())));
            continue;
          }
          // Target 0 (a whole-synset pointer) takes the target's first word; an out-of-range
          // number is skipped.
          size_t n = p.target == 0 ? 1 : p.target;
          if (n <= target.words.size()) {
            sense.antonyms.push_back(spaced(target.words[n - 1]));
          }
        }
        group.senses.push_back(Ranked{std::move(sense), b});
      }
    }
    // Tagged senses first, the word's own before its base forms', the more frequent first;
    // WordNet's order otherwise.
    std::stable_sort(group.senses.begin(), group.senses.end(),
                     [](const Ranked& a, const Ranked& b) {
                       // Frequencies {0, 5, 9}, all from base 0, sort to {9, 5, 0}; a tagged sense
                       // of base 1 still follows every tagged sense of base 0.
                       bool ua = a.sense.frequency == 0;
                       bool ub = b.sense.frequency == 0;
                       if (ua != ub) {
                         return ub;
                       }
                       if (a.base != b.base) {
                         return a.base < b.base;
                       }
                       return a.sense.frequency > b.sense.frequency;
                     });
    if (!group.senses.empty()) {
      groups.push_back(std::move(group));
    }
  }
  // Groups are never empty here, so front() is valid; it is the group's first sense after the sort
  // above.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    uint32_t fa = a.senses.front().sense.frequency;
    uint32_t fb = b.senses.front().sense.frequency;
    if (fa != fb) {
      return fa > fb;
    }
    return a.tagged > b.tagged;
  });
  for (auto& g : groups) {
    for (auto& r : g.senses) {
      out.senses.push_back(std::move(r.sense));
    }
  }

  // sources hold the query and every base form found in any part of speech.
  out.collocations = Collocations(sources);
  return out;
}

// Each candidate is ranked by (begins with the source word ? 0 : 1, minus its tagged senses over
// all parts of speech, length), smaller first, keeping its best key over all sources; ties fall to
// lemma order. For source "ice", "ice_cream" precedes "dry_ice" whatever their counts.
std::vector<std::string> Database::Collocations(const std::vector<std::string>& sources) const {
  std::vector<std::string> out;
  std::map<std::string, std::tuple<int, int64_t, size_t>> ranked;
  for (const auto& source : sources) {
    for (auto& c : collocations(source)) {
      if (std::find(sources.begin(), sources.end(), c) != sources.end()) {
        continue;
      }
      // Adding "_" requires the candidate to begin with the whole source word, so
      // "iceberg_lettuce" does not count as beginning with "ice".
      int begins = c.starts_with(source + "_") ? 0 : 1;
      int64_t tagged = 0;
      for (PartOfSpeech pos : kPartsOfSpeech) {
        if (const IndexEntry* e = indexEntry(pos, c)) {
          tagged += e->tagged;
        }
      }
      auto key = std::make_tuple(begins, -tagged, c.size());
      auto [it, inserted] = ranked.emplace(c, key);
      if (!inserted) {
        it->second = std::min(it->second, key);
      }
    }
  }
  std::vector<std::pair<std::tuple<int, int64_t, size_t>, std::string>> order;
  order.reserve(ranked.size());
  for (auto& [lemma, key] : ranked) {
    order.emplace_back(key, lemma);
  }
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size() && i < kMaxCollocations; ++i) {
    out.push_back(spaced(order[i].second));
  }
  return out;
}

}  // namespace kivod::wordnet

#include "kivod/engine/parser.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <link-grammar/dict-api.h>
#include <link-grammar/link-includes.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kivod::parser {
namespace {

// Longest sentence, in bytes, that is handed to the library: its tokenizer and word guessing
// are slow on very long tokens.
constexpr size_t kMaxBytes = 400;
constexpr int kMaxParseSeconds = 1;
// Threads that parse, for the whole process (see Parser::State).
constexpr size_t kParseThreads = 2;

// The library reports through a handler of each thread (its default one writes to stderr).
void dropMessage(lg_errinfo* /*info*/, void* /*data*/) {}

void silenceThisThread() {
  thread_local bool silenced = false;
  if (!silenced) {
    lg_error_set_handler(dropMessage, nullptr);
    silenced = true;
  }
}

}  // namespace

std::string Ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
      continue;
    }
    if (c != 0xE2 || i + 2 >= s.size() || s[i + 1] != '\x80') {
      return "";
    }
    switch (static_cast<unsigned char>(s[i + 2])) {
      case 0x98:  // U+2018
      case 0x99:  // U+2019
        out += '\'';
        break;
      case 0x9C:  // U+201C
      case 0x9D:  // U+201D
        out += '"';
        break;
      case 0x93:  // U+2013
      case 0x94:  // U+2014
        out += " - ";
        break;
      default:
        return "";
    }
    i += 2;
  }
  return out;
}

namespace {

int countWords(std::string_view s) {
  int n = 0;
  bool in_word = false;
  for (char c : s) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!space && !in_word) {
      ++n;
    }
    in_word = !space;
  }
  return n;
}

// Words that open a clause after a comma and a coordinating conjunction ("..., but most of them
// stayed"), as opposed to the last item of a list ("apples, pears, and bananas").
bool opensClause(std::string_view word) {
  static constexpr std::string_view kOpeners[] = {
      "I",        "you",  "he",    "she",    "it",      "we",       "they",      "there",
      "this",     "that", "these", "those",  "the",     "a",        "an",        "my",
      "your",     "his",  "her",   "its",    "our",     "their",    "some",      "most",
      "many",     "all",  "no",    "nobody", "nothing", "everyone", "everybody", "someone",
      "somebody", "then", "one",   "each",   "both",    "neither",  "none",      "few"};
  return std::find(std::begin(kOpeners), std::end(kOpeners), word) != std::end(kOpeners) ||
         (!word.empty() && word.front() >= 'A' && word.front() <= 'Z');
}

// The word of s that begins at i (up to the next space or punctuation mark).
std::string_view wordAt(std::string_view s, size_t i) {
  size_t end = i;
  while (end < s.size() &&
         (std::isalnum(static_cast<unsigned char>(s[end])) != 0 || s[end] == '\'')) {
    ++end;
  }
  return s.substr(i, end - i);
}

// text with the pronoun "i" written as the dictionary knows it, "I" (i was, i'm): learners
// often write it small. The text keeps its length, so offsets into it still hold.
std::string capitalI(std::string text) {
  auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 'i' && (i == 0 || (!letter(text[i - 1]) && text[i - 1] != '\'')) &&
        (i + 1 == text.size() || !letter(text[i + 1]))) {
      text[i] = 'I';
    }
  }
  return text;
}

}  // namespace

std::vector<Clause> Clauses(std::string_view text) {
  static constexpr std::string_view kJoiners[] = {"and", "but", "so", "or", "yet"};
  constexpr int kLeast = 3;  // fewest words a clause split off must have
  std::vector<Clause> out;
  size_t begin = 0;
  auto split = [&](size_t end, size_t next) {
    if (countWords(text.substr(begin, end - begin)) >= kLeast &&
        countWords(text.substr(next)) >= kLeast) {
      out.push_back(Clause{begin, end});
      begin = next;
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',' && text[i] != ';') {
      continue;
    }
    size_t next = i + 1;
    while (next < text.size() && text[next] == ' ') {
      ++next;
    }
    if (next == i + 1 || next >= text.size()) {
      continue;
    }
    if (text[i] == ';') {
      split(i, next);
      continue;
    }
    std::string_view joiner = wordAt(text, next);
    if (std::find(std::begin(kJoiners), std::end(kJoiners), joiner) == std::end(kJoiners)) {
      continue;
    }
    size_t after = next + joiner.size();
    if (after >= text.size() || text[after] != ' ') {
      continue;
    }
    while (after < text.size() && text[after] == ' ') {
      ++after;
    }
    if (opensClause(wordAt(text, after))) {
      split(i, next);
    }
  }
  out.push_back(Clause{begin, text.size()});
  return out;
}

namespace {

bool isWall(const char* word) {
  std::string_view w = word == nullptr ? "" : word;
  return w == "LEFT-WALL" || w == "RIGHT-WALL";
}

// The dictionary's subscript of word as the linkage shows it ("like.v" -> "v"), when the word
// without it is the written text.
std::string subscript(std::string_view shown, std::string_view text) {
  if (shown.size() > text.size() + 1 && shown.substr(0, text.size()) == text &&
      shown[text.size()] == '.') {
    return std::string(shown.substr(text.size() + 1));
  }
  return "";
}

struct Options {
  Parse_Options opts;
  Options() : opts(parse_options_create()) {}
  ~Options() { parse_options_delete(opts); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
};

struct SentenceHandle {
  Sentence sent;
  SentenceHandle(const char* text, Dictionary dict) : sent(sentence_create(text, dict)) {}
  ~SentenceHandle() {
    if (sent != nullptr) {
      sentence_delete(sent);
    }
  }
  SentenceHandle(const SentenceHandle&) = delete;
  SentenceHandle& operator=(const SentenceHandle&) = delete;
};

struct LinkageHandle {
  Linkage linkage;
  LinkageHandle(Sentence sent, Parse_Options opts) : linkage(linkage_create(0, sent, opts)) {}
  ~LinkageHandle() {
    if (linkage != nullptr) {
      linkage_delete(linkage);
    }
  }
  LinkageHandle(const LinkageHandle&) = delete;
  LinkageHandle& operator=(const LinkageHandle&) = delete;
};

}  // namespace

bool Parse::Complete() const {
  for (const auto& w : words) {
    if (!w.linked) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Parse::Unlinked() const {
  std::vector<std::string> out;
  for (const auto& w : words) {
    if (!w.linked) {
      out.push_back(w.text);
    }
  }
  return out;
}

struct Parser::State {
  std::string dir;
  std::once_flag once;
  Dictionary dict = nullptr;

  // The threads that parse. The library keeps memory for each thread that has parsed (pools it
  // reuses, as large as the largest sentence has needed), so parses run on these few, whichever
  // thread asks for one: a server's many request threads would each keep their own.
  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;  // guarded by mu
  bool stopping = false;                    // guarded by mu
  std::vector<std::thread> workers;         // guarded by mu; started by the first parse

  ~State() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    wake.notify_all();
    for (auto& w : workers) {
      w.join();
    }
    if (dict != nullptr) {
      dictionary_delete(dict);
    }
  }

  // Runs task on a parsing thread, later.
  void Submit(std::function<void()> task) {
    std::lock_guard lock(mu);
    while (workers.size() < kParseThreads) {
      workers.emplace_back([this] { work(); });
    }
    tasks.push_back(std::move(task));
    wake.notify_one();
  }

  void work() {
    silenceThisThread();
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu);
        wake.wait(lock, [this] { return stopping || !tasks.empty(); });
        if (tasks.empty()) {
          return;
        }
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  // The dictionary, read on the first call. Reading it sets the program's character locale to a
  // UTF-8 one; the locale is put back so the rest of the process is not changed under it (the
  // parser is only given ASCII).
  Dictionary Get() {
    std::call_once(once, [this] {
      silenceThisThread();
      const char* current = std::setlocale(LC_CTYPE, nullptr);
      std::string saved = current != nullptr ? current : "C";
      dict = dictionary_create_lang(dir.c_str());
      std::setlocale(LC_CTYPE, saved.c_str());
    });
    return dict;
  }
};

Parser::Parser(std::string dictionary_dir) : state_(std::make_unique<State>()) {
  state_->dir = std::move(dictionary_dir);
}

Parser::~Parser() = default;

bool Parser::Available() const {
  return state_->Get() != nullptr;
}

base::Result<Parse> Parser::Run(std::string_view sentence) const {
  return Run(sentence, kMaxWords + 2);
}

std::vector<std::string> Parser::Tags(std::string_view word) const {
  Dictionary dict = state_->Get();
  std::string w(word);
  if (dict == nullptr || w.empty() || w.find('\0') != std::string::npos) {
    return {};
  }
  silenceThisThread();
  std::vector<std::string> out;
  Dict_node* list = dictionary_lookup_list(dict, w.c_str());
  for (Dict_node* n = list; n != nullptr; n = n->right) {
    std::string_view entry = n->string != nullptr ? n->string : "";
    // The subscript follows the word after the dictionary's subscript mark (or a dot).
    size_t mark = entry.find_first_of("\x03.", w.size());
    out.emplace_back(mark == std::string_view::npos ? "" : entry.substr(mark + 1));
  }
  free_lookup_list(dict, list);
  return out;
}

base::Result<Parse> Parser::Run(std::string_view sentence, int max_unlinked) const {
  std::string text = capitalI(Ascii(sentence));
  std::vector<Clause> clauses = Clauses(text);
  if (clauses.size() == 1 || text.size() > kMaxBytes || countWords(text) > kMaxWords) {
    return onWorker(text, max_unlinked);
  }
  // Each clause is parsed as a sentence of its own, all at once: a parse costs the more the
  // longer the sentence, much more than linearly.
  std::vector<std::future<base::Result<Parse>>> results;
  for (const auto& c : clauses) {
    std::string part = text.substr(c.begin, c.end - c.begin);
    size_t last = part.find_last_not_of(" \"')");
    if (last == std::string::npos ||
        std::string_view(".!?").find(part[last]) == std::string::npos) {
      part += '.';
    }
    results.push_back(later(std::move(part), max_unlinked));
  }
  Parse merged;
  bool torn = false;  // a clause leaves its first or last word unlinked: the split was wrong
  for (size_t k = 0; k < clauses.size(); ++k) {
    base::Result<Parse> part = results[k].get();
    if (!part) {
      // Wait for the others, so that no parse outlives the call (nor the parser).
      for (size_t rest = k + 1; rest < clauses.size(); ++rest) {
        results[rest].wait();
      }
      return part.error();
    }
    size_t length = clauses[k].end - clauses[k].begin;
    std::vector<size_t> index(part->words.size(), SIZE_MAX);
    size_t first = merged.words.size();
    for (size_t i = 0; i < part->words.size(); ++i) {
      parser::Word w = std::move(part->words[i]);
      if (w.start >= length) {
        continue;  // the full stop added to the clause
      }
      w.start += clauses[k].begin;
      index[i] = merged.words.size();
      merged.words.push_back(std::move(w));
    }
    if (merged.words.size() > first &&
        (!merged.words[first].linked || !merged.words.back().linked)) {
      torn = true;
    }
    for (const auto& l : part->links) {
      if (index[l.left] != SIZE_MAX && index[l.right] != SIZE_MAX) {
        merged.links.push_back(Link{l.label, index[l.left], index[l.right]});
      }
    }
    merged.null_count += part->null_count;
    merged.cost += part->cost;
  }
  if (merged.null_count > max_unlinked) {
    return base::Error("no parse");
  }
  if (torn) {
    // Perhaps no clauses after all ("apples, pears, and the bananas"): the whole sentence may
    // read better.
    if (auto whole = onWorker(text, merged.null_count - 1)) {
      return whole;
    }
  }
  return merged;
}

base::Result<Parse> Parser::onWorker(std::string_view sentence, int max_unlinked) const {
  return later(std::string(sentence), max_unlinked).get();
}

std::future<base::Result<Parse>> Parser::later(std::string sentence, int max_unlinked) const {
  auto task = std::make_shared<std::packaged_task<base::Result<Parse>()>>(
      [this, sentence = std::move(sentence), max_unlinked] {
        return runHere(sentence, max_unlinked);
      });
  auto done = task->get_future();
  state_->Submit([task] { (*task)(); });
  return done;
}

base::Result<Parse> Parser::runHere(std::string_view sentence, int max_unlinked) const {
  Dictionary dict = state_->Get();
  if (dict == nullptr) {
    return base::Error("no link-grammar dictionary in " + state_->dir);
  }
  std::string text = Ascii(sentence);
  int words = countWords(text);
  if (words == 0) {
    return base::Error("nothing to parse");
  }
  if (text.size() > kMaxBytes || words > kMaxWords) {
    return base::Error("sentence too long to parse");
  }
  silenceThisThread();

  Options o;
  parse_options_set_verbosity(o.opts, 0);
  parse_options_set_max_parse_time(o.opts, kMaxParseSeconds);
  parse_options_set_linkage_limit(o.opts, 10);
  parse_options_set_spell_guess(o.opts, 0);
  parse_options_set_islands_ok(o.opts, false);
  parse_options_set_display_morphology(o.opts, 0);

  SentenceHandle s(text.c_str(), dict);
  if (s.sent == nullptr || sentence_split(s.sent, o.opts) < 0) {
    return base::Error("sentence could not be split into words");
  }
  int length = sentence_length(s.sent);
  if (length > kMaxWords + 2) {  // the two walls
    return base::Error("sentence too long to parse");
  }
  // The fewest unlinked words first: a sentence that parses whole has none.
  parse_options_set_min_null_count(o.opts, 0);
  parse_options_set_max_null_count(o.opts, std::min(length, std::max(max_unlinked, 0)));
  int found = sentence_parse(s.sent, o.opts);
  if (parse_options_timer_expired(o.opts) || parse_options_resources_exhausted(o.opts)) {
    return base::Error("parse ran out of time");
  }
  if (found <= 0) {
    return base::Error("no parse");
  }
  LinkageHandle l(s.sent, o.opts);
  if (l.linkage == nullptr) {
    return base::Error("no parse");
  }

  size_t n = linkage_get_num_words(l.linkage);
  std::vector<bool> linked(n, false);
  for (size_t i = 0; i < linkage_get_num_links(l.linkage); ++i) {
    linked[linkage_get_link_lword(l.linkage, i)] = true;
    linked[linkage_get_link_rword(l.linkage, i)] = true;
  }
  Parse out;
  out.null_count = sentence_null_count(s.sent);
  out.cost = linkage_disjunct_cost(l.linkage);
  std::vector<size_t> index(n, SIZE_MAX);  // linkage word -> out.words
  for (size_t i = 0; i < n; ++i) {
    const char* shown = linkage_get_word(l.linkage, i);
    if (isWall(shown)) {
      continue;
    }
    size_t start = linkage_get_word_byte_start(l.linkage, i);
    size_t end = linkage_get_word_byte_end(l.linkage, i);
    Word w;
    if (start < end && end <= text.size()) {
      w.text = text.substr(start, end - start);
    } else {
      w.text = shown != nullptr ? shown : "";
    }
    w.tag = subscript(shown != nullptr ? shown : "", w.text);
    w.start = start;
    w.linked = linked[i];
    index[i] = out.words.size();
    out.words.push_back(std::move(w));
  }
  for (size_t i = 0; i < linkage_get_num_links(l.linkage); ++i) {
    size_t a = index[linkage_get_link_lword(l.linkage, i)];
    size_t b = index[linkage_get_link_rword(l.linkage, i)];
    if (a == SIZE_MAX || b == SIZE_MAX) {
      continue;
    }
    const char* label = linkage_get_link_label(l.linkage, i);
    out.links.push_back(Link{label != nullptr ? label : "", a, b});
  }
  return out;
}

const Parser& English() {
  static const Parser kEnglish("/usr/share/link-grammar/en");
  return kEnglish;
}

}  // namespace kivod::parser

#include "tui/entries.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "cache/cache.h"
#include "client/client.h"
#include "client/service.h"
#include "domain/entry.h"
#include "tui/rowcache.h"
#include "tui/styles.h"

namespace tui {
namespace {

// At most this many rows are handed to SaveRows when the source saves.
constexpr size_t kCacheRows = 100;

// Indexed directly by Calendar::weekday, so the weekday must count from 0 for Sunday.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by month - 1, so Calendar::month must run from 1 to 12.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The entry's payload when it is an object; an empty object otherwise.
base::Json payloadOf(const domain::Entry& e) {
  base::Json v = base::ToJson(e.payload);
  // An array, string or null payload becomes an empty object, so every later lookup simply finds
  // nothing.
  return v.is_object() ? v : base::Json::object();
}

// The string member key of object, or "" when it is missing or not a string.
std::string textOf(const base::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The list of strings under key; empty when it is missing or not a list of strings only.
std::vector<std::string> textsOf(const base::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) {
    return {};
  }
  std::vector<std::string> out;
  // One non-string element discards the whole list rather than being skipped: ["a", 2] gives an
  // empty result.
  for (const auto& item : *it) {
    if (!item.is_string()) {
      return {};
    }
    out.push_back(visible(item.get<std::string>()));
  }
  return out;
}

struct meaning {
  std::string partOfSpeech;
  std::string definition;
  std::vector<std::string> synonyms;  // in this meaning, when the service gives them
};

// The word's meanings; empty when the list does not decode.
std::vector<meaning> meaningsOf(const base::Json& word) {
  auto it = word.find("meanings");
  if (it == word.end() || !it->is_array()) {
    return {};
  }
  std::vector<meaning> out;
  // As with textsOf, one element that is not an object drops every meaning.
  for (const auto& m : *it) {
    if (!m.is_object()) {
      return {};
    }
    // A missing part of speech or definition becomes "" instead of rejecting the meaning.
    out.push_back({visible(textOf(m, "part_of_speech")), visible(textOf(m, "definition")),
                   textsOf(m, "synonyms")});
  }
  return out;
}

// The row parts every entry kind shares.
Item baseRow(const domain::Entry& e) {
  Item item;
  item.ID = e.id;
  // Entry 42 gets the Ref "#42".
  item.Ref = fmt::format("#{}", e.id);
  item.Title = visible(e.title);
  for (const auto& tag : e.tags) {
    item.Tags.push_back(visible(tag.slug));
  }
  item.Fav = e.is_favorite;
  return item;
}

std::string quoted(const std::string& text) {
  return kSubStyle.Render("“" + text + "”");
}

// The "From your tag" part: the answer of the entry's tag behaviors.
void writeTagAnswer(std::string& text, const base::Json& payload) {
  // Empty or missing "ai_response" adds no section at all.
  const std::string answer = visible(textOf(payload, "ai_response"));
  if (!answer.empty()) {
    text += "\n" + kLabelStyle.Render("From your tag") + "\n" + answer + "\n";
  }
}

// One source for any entry kind; its capabilities come from the Deleter and Favoriter bases, which
// the browser finds on the source.
class entrySource : public Source, public Deleter, public Favoriter {
 public:
  entrySource(client::Client& c, std::string name, std::string kind, base::QueryValues query,
              RowFormatter row, DetailFormatter detail)
      : c_(&c),
        name_(std::move(name)),
        kind_(std::move(kind)),
        query_(std::move(query)),
        row_(std::move(row)),
        detail_(std::move(detail)) {
    // Kind "word" with an empty query gives "list-word"; a non-empty query appends "-" and its
    // hash, so differently filtered lists of one kind keep separate cached rows.
    cacheKey_ = "list-" + kind_;
    if (const std::string encoded = base::EncodeQuery(query_); !encoded.empty()) {
      cacheKey_ += "-" + shortHash(encoded);
    }
  }

  std::string Name() const override { return name_; }

  std::vector<Item> Cached() override { return CachedRows(*c_, cacheKey_); }

  void Save(const std::vector<Item>& items) override {
    SaveRows(*c_, cacheKey_, items, kCacheRows);
  }

  base::Result<Page> Fetch(const base::Context& ctx, int offset, int limit) override {
    client::EntryQuery q;
    q.extra = query_;
    // Set after copying query_, so it replaces any "brief" the caller's query carried.
    q.extra["brief"] = {"1"};
    q.kind = kind_;
    q.limit = limit;
    q.offset = offset;
    // On failure the error is returned and no rows are built.
    KIVO_ASSIGN_OR_RETURN(auto list, client::ListEntries(ctx, *c_, q));
    Page page;
    // Total is the service's count for the whole query, not the size of this page.
    page.Total = list.total;
    page.Items.reserve(list.items.size());
    for (const auto& e : list.items) {
      page.Items.push_back(row_(e));
    }
    return page;
  }

  base::Result<std::string> Detail(const base::Context& ctx, int64_t id) override {
    {
      // The lock lives only in this block, so it is released before the network request.
      std::lock_guard lock(detailsMu_);
      if (auto it = details_.find(id); it != details_.end()) {
        return it->second;
      }
    }
    // Not held during the request: another row's detail may load meanwhile.
    KIVO_ASSIGN_OR_RETURN(auto e, client::GetEntry(ctx, *c_, id));
    // Formatting happens outside the lock; only the map access is guarded.
    std::string text = detail_(e);
    std::lock_guard lock(detailsMu_);
    // When two loads of one ID overlap, both finish and the later one's text stays in the map.
    details_.insert_or_assign(id, text);
    return text;
  }

  base::Result<Item> Favorite(const base::Context& ctx, const Item& item) override {
    // Sends the negation of the row's current flag; the caller gets the row rebuilt from the
    // service's reply, not a locally flipped copy.
    return patch(ctx, item, "is_favorite", !item.Fav);
  }

  base::Status Delete(const base::Context& ctx, const Item& item) override {
    return client::DeleteEntry(ctx, *c_, item.ID);
  }

 protected:
  // Sets one flag of the row's entry; the row as the service now has it.
  base::Result<Item> patch(const base::Context& ctx, const Item& item, const char* key,
                           bool value) {
    // For Favorite on a row with Fav false the body is {"is_favorite": true}.
    base::Json body = base::Json::object();
    body[key] = value;
    KIVO_ASSIGN_OR_RETURN(auto e, client::PatchEntry(ctx, *c_, item.ID, body));
    // Formatting the returned entry with row_ keeps the row's layout the same as the rows from
    // Fetch.
    return row_(e);
  }

 private:
  // Not owned; the client passed to the factory must outlive the source.
  client::Client* c_;
  std::string name_;
  std::string kind_;
  base::QueryValues query_;
  std::string cacheKey_;
  RowFormatter row_;
  DetailFormatter detail_;
  std::mutex detailsMu_;  // guards details_: detail loads overlap
  std::map<int64_t, std::string> details_;
};

// Adds Toggle on top of entrySource; it reuses the base constructor and patch path.
class todoSource final : public entrySource, public Toggler {
 public:
  using entrySource::entrySource;

  base::Result<Item> Toggle(const base::Context& ctx, const Item& item) override {
    // Flips is_done the same way Favorite flips is_favorite.
    return patch(ctx, item, "is_done", !item.Done);
  }
};

}  // namespace

std::unique_ptr<Source> NewEntrySource(client::Client& c, std::string name, std::string kind,
                                       base::QueryValues query, RowFormatter row,
                                       DetailFormatter detail) {
  return std::make_unique<entrySource>(c, std::move(name), std::move(kind), std::move(query),
                                       std::move(row), std::move(detail));
}

std::unique_ptr<Source> NewTodoSource(client::Client& c, base::QueryValues query) {
  // Built directly because NewEntrySource only ever makes a plain entrySource, which has no
  // Toggle.
  return std::make_unique<todoSource>(c, "Todos", std::string(domain::kKindTodo), std::move(query),
                                      todoRow, todoDetail);
}

std::unique_ptr<Source> NewWordSource(client::Client& c, base::QueryValues query) {
  return NewEntrySource(c, "Words", std::string(domain::kKindWord), std::move(query), wordRow,
                        wordDetail);
}

std::unique_ptr<Source> NewGrammarSource(client::Client& c, base::QueryValues query) {
  return NewEntrySource(c, "Grammar", std::string(domain::kKindGrammar), std::move(query),
                        grammarRow, grammarDetail);
}

Item wordRow(const domain::Entry& e) {
  Item item = baseRow(e);
  const base::Json word = payloadOf(e);
  const auto meanings = meaningsOf(word);
  const std::string pronunciation = visible(textOf(word, "pronunciation"));
  if (!meanings.empty()) {
    // Only the first meaning appears in the row; the rest are shown in the detail.
    item.Sub = meanings[0].definition;
    item.Meta = meanings[0].partOfSpeech;
  }
  if (!pronunciation.empty()) {
    // Part of speech "noun" and pronunciation "/x/" give "noun  /x/"; with no meanings Meta is
    // just "/x/".
    if (!item.Meta.empty()) {
      item.Meta += "  ";
    }
    item.Meta += pronunciation;
  }
  return item;
}

Item grammarRow(const domain::Entry& e) {
  Item item = baseRow(e);
  const base::Json grammar = payloadOf(e);
  item.Sub = visible(textOf(grammar, "sentence"));
  // Falls back to the explanation only when the sentence is missing or empty after visible.
  if (item.Sub.empty()) {
    item.Sub = visible(textOf(grammar, "explanation"));
  }
  return item;
}

Item todoRow(const domain::Entry& e) {
  Item item = baseRow(e);
  // Age is computed at formatting time, so a row's Meta does not change until the row is rebuilt.
  item.Meta = age(e.created_at);
  item.Done = e.is_done;
  return item;
}

std::string wordDetail(const domain::Entry& e) {
  const base::Json word = payloadOf(e);
  std::string text;
  if (const std::string p = visible(textOf(word, "pronunciation")); !p.empty()) {
    text += kSubStyle.Render(p) + "\n\n";
  }
  // Synonyms given by meaning stand under their meanings; the word's list is the first
  // meaning's then, and is not repeated.
  bool synonymsByMeaning = false;
  for (const auto& m : meaningsOf(word)) {
    // A meaning without a part of speech is labelled with a dash, so each definition line keeps a
    // label.
    text += kLabelStyle.Render(m.partOfSpeech.empty() ? "—" : m.partOfSpeech) + "  " +
            m.definition + "\n";
    if (!m.synonyms.empty()) {
      text += "    " + kSubStyle.Render("synonyms: " + base::Join(m.synonyms, ", ")) + "\n";
      synonymsByMeaning = true;
    }
  }
  if (const std::string example = visible(textOf(word, "example")); !example.empty()) {
    text += "\n" + quoted(example) + "\n";
  }
  writeList(text, "Collocations", textsOf(word, "collocations"));
  // The word-level synonyms are shown only when no meaning had its own.
  if (!synonymsByMeaning) {
    writeList(text, "Synonyms", textsOf(word, "synonyms"));
  }
  writeList(text, "Antonyms", textsOf(word, "antonyms"));
  writeTagAnswer(text, word);
  return text;
}

std::string grammarDetail(const domain::Entry& e) {
  const base::Json grammar = payloadOf(e);
  std::string text;
  if (const std::string sentence = visible(textOf(grammar, "sentence")); !sentence.empty()) {
    text += quoted(sentence) + "\n\n";
  }
  if (const std::string explanation = visible(textOf(grammar, "explanation"));
      !explanation.empty()) {
    text += explanation + "\n";
  }
  if (const auto examples = textsOf(grammar, "examples"); !examples.empty()) {
    text += "\n" + kLabelStyle.Render("Examples") + "\n";
    for (const auto& example : examples) {
      text += "  • " + example + "\n";
    }
  }
  writeTagAnswer(text, grammar);
  return text;
}

std::string todoDetail(const domain::Entry& e) {
  const base::Json todo = payloadOf(e);
  std::string text;
  if (const std::string body = visible(textOf(todo, "text")); !body.empty()) {
    text += body + "\n";
  }
  // Converted to local time before being split into calendar fields.
  const base::Calendar at = e.created_at.Local().Calendar();
  text +=
      "\n" +
      kMetaStyle.Render(fmt::format("created {} {} {} {}, {:02}:{:02}", kWeekdays[at.weekday],
                                    at.day, kMonths[at.month - 1], at.year, at.hour, at.minute)) +
      "\n";
  if (e.is_done) {
    text += kOkStyle.Render("done") + "\n";
  }
  writeTagAnswer(text, todo);
  return text;
}

void writeList(std::string& text, std::string_view label, const std::vector<std::string>& items) {
  // No blank line or label is written for an empty list.
  if (items.empty()) {
    return;
  }
  text += "\n" + kLabelStyle.Render(label) + "\n  " + base::Join(items, ", ") + "\n";
}

std::string age(const base::Time& t) {
  using std::chrono::duration_cast;
  // A t in the future makes d negative, which falls under one minute and reads "just now".
  const auto d = base::Now() - t.ToSystem();
  if (d < std::chrono::minutes(1)) {
    return "just now";
  }
  if (d < std::chrono::hours(1)) {
    // Truncated toward zero: 59 minutes 59 seconds prints "59m".
    return fmt::format("{}m", duration_cast<std::chrono::minutes>(d).count());
  }
  // 90 minutes truncates to 1 hour and gives "1h".
  const auto hours = duration_cast<std::chrono::hours>(d).count();
  if (hours < 24) {
    return fmt::format("{}h", hours);
  }
  // Under 720 hours the day count is whole days: 50 hours gives "2d".
  if (hours < 24 * 30) {
    return fmt::format("{}d", hours / 24);
  }
  const base::Calendar at = t.Local().Calendar();
  return fmt::format("{} {}", at.day, kMonths[at.month - 1]);
}

std::string shortHash(std::string_view text) {
  // FNV-1a 32-bit offset basis and prime; the unsigned arithmetic wraps modulo 2^32 by design.
  uint32_t h = 2166136261u;
  for (unsigned char b : text) {
    h ^= b;
    h *= 16777619u;
  }
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Digits are inserted at the front, so the most significant one comes first. The do-while makes
  // a hash of 0 yield "0", and a 32-bit value never needs more than 7 digits.
  do {
    out.insert(out.begin(), kDigits[h % 36]);
    h /= 36;
  } while (h != 0);
  return out;
}

}  // namespace tui

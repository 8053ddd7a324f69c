/*
 * Implements "words" and "grammar" through one shared dispatcher, entryFeature, which takes a
 * display name, an entry kind and two renderers and sends list, show, fav, unfav, rm and tag to
 * their handlers. "words backfill" adds a pipeline of its own. fetchStaleWords pages through every
 * word entry and keeps those that needsBackfill selects. LookupWord fetches each title's meanings,
 * mergeWordPayload folds them into the stored payload, and PatchEntry saves the result.
 */
#include <map>

#include <fmt/format.h>

#include "base/codec.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/quote.h"
#include "base/strings.h"
#include "cmd/cmd.h"
#include "cmd/entryops.h"
#include "cmd/helpers.h"
#include "output/output.h"
#include "output/render.h"
#include "tui/entries.h"

namespace cmd {

// Scanning always covers every word entry; --limit caps only how many are then reported or
// updated.
const base::FlagSetDecl kWordsBackfillFlags = {
    "words backfill",
    {{"dry-run", false, "list entries that would be updated without calling the LLM"},
     {"limit", 0, "max entries to update (0 = all)"}}};

namespace {

using ListRenderer = output::Styled (*)(const std::vector<domain::Entry>&);
using ShowRenderer = output::Styled (*)(const domain::Entry&);

// This is the page size of fetchStaleWords and also its stop test: a page shorter than this is the
// last one.
constexpr int64_t kScanPage = 200;

// The words after the first; none without words.
std::vector<std::string> tail(const std::vector<std::string>& words) {
  // An empty list stays empty, so begin() + 1 is never taken past the end.
  if (words.empty()) {
    return {};
  }
  return {words.begin() + 1, words.end()};
}

base::Status listEntries(const base::Context& ctx, std::unique_ptr<client::Client>& owner,
                         const std::vector<std::string>& words, const std::string& name,
                         ListRenderer render, const std::string& kind) {
  client::Client& c = *owner;
  // The grammar kind gets kGrammarFlags; every other kind gets kWordsFlags.
  base::FlagSet fs(kind == domain::kKindGrammar ? kGrammarFlags : kWordsFlags);
  KIVO_ASSIGN_OR_RETURN(auto q, entryListQuery(ctx, c, fs, words, kind));
  if (output::Interactive()) {
    // The owner moves into browse, which then picks the grammar or word source by kind.
    return browse(ctx, std::move(owner), [&](client::Client& cl) {
      return kind == domain::kKindGrammar ? tui::NewGrammarSource(cl, q.Values())
                                          : tui::NewWordSource(cl, q.Values());
    });
  }
  KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, c, q));
  if (output::JSONMode) {
    return output::JSONOut(base::EncodeFields(page));
  }
  if (page.items.empty()) {
    output::Out(output::Dim("(no " + name + ")") + "\n");
    return base::Ok();
  }
  output::Out(render(page.items));
  output::Out(moreRowsNote(page.items.size(), page.total, "--offset/--limit"));
  return base::Ok();
}

base::Status showEntry(const base::Context& ctx, client::Client& c,
                       const std::vector<std::string>& words, const std::string& name,
                       ShowRenderer render) {
  KIVO_ASSIGN_OR_RETURN(auto id, parseEntryID(words, "kivo " + name + " show <id>"));
  // parseEntryID returns the id in first and the remaining words in second.
  KIVO_ASSIGN_OR_RETURN(auto e, client::GetEntry(ctx, c, id.first));
  if (output::JSONMode) {
    return output::JSONOut(e.ToJSON());
  }
  output::Out(render(e));
  return base::Ok();
}

// The patch body carries only is_favorite; after the change only the entry header is printed.
base::Status setFav(const base::Context& ctx, client::Client& c,
                    const std::vector<std::string>& words, const std::string& name, bool fav) {
  KIVO_ASSIGN_OR_RETURN(auto id,
                        parseEntryID(words, "kivo " + name + (fav ? " fav" : " unfav") + " <id>"));
  base::Json body = base::Json::object();
  body["is_favorite"] = fav;
  KIVO_ASSIGN_OR_RETURN(auto e, client::PatchEntry(ctx, c, id.first, body));
  if (output::JSONMode) {
    return output::JSONOut(e.ToJSON());
  }
  output::Out(output::EntryHeader(e));
  return base::Ok();
}

base::Status removeEntry(const base::Context& ctx, client::Client& c,
                         const std::vector<std::string>& words, const std::string& name) {
  KIVO_ASSIGN_OR_RETURN(auto id, parseEntryID(words, "kivo " + name + " rm <id>"));
  KIVO_TRY(client::DeleteEntry(ctx, c, id.first));
  // The same line under --json: a deletion has no record to show.
  output::Out(output::Dim(fmt::format("deleted #{}", id.first)) + "\n");
  return base::Ok();
}

base::Status tagEntry(const base::Context& ctx, client::Client& c,
                      const std::vector<std::string>& words, const std::string& name) {
  // The result is checked by hand here because its second member, the slug words, is needed below
  // as well as the id.
  auto id = parseEntryID(words, "kivo " + name + " tag <id> <slug,...>");
  if (!id) {
    return id.error();
  }
  if (id->second.empty()) {
    return base::Error(fmt::format("usage: kivo {} tag <id> <slug,...>", name));
  }
  // "a,b c" and "a b,c" both name a, b and c.
  const std::string joined = base::Join(id->second, ",");
  std::vector<std::string> refs;
  // Pieces are passed on without trimming or filtering, so "a,,b" also yields an empty piece.
  for (std::string_view piece : base::Split(joined, ",")) {
    refs.emplace_back(piece);
  }
  auto tags = setEntryTags(ctx, c, id->first, refs);
  if (!tags) {
    return tags.error();
  }
  if (output::JSONMode) {
    return output::JSONOut(base::FieldJSON(*tags));
  }
  // The printed line lists the tags the call returns, each as #slug.
  std::vector<std::string> slugs;
  for (const auto& t : *tags) {
    slugs.push_back("#" + t.slug);
  }
  output::Out(fmt::format("tags for #{}: {}\n", id->first, base::Join(slugs, " ")));
  return base::Ok();
}

// The shared surface of "words" and "grammar": list, show, fav, unfav, rm and tag.
base::Status entryFeature(const base::Context& ctx, const std::vector<std::string>& words,
                          const std::string& name, const std::string& kind, ListRenderer list,
                          ShowRenderer show) {
  // The client is created before any dispatch, so a configuration error shows even for a bad
  // subcommand.
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());
  // With no words, or a flag first, every word is parsed as a list flag.
  if (words.empty() || words[0].starts_with("-")) {
    return listEntries(ctx, c, words, name, list, kind);
  }
  const std::string& sub = words[0];
  if (sub == "list") {
    return listEntries(ctx, c, tail(words), name, list, kind);
  }
  if (sub == "show") {
    return showEntry(ctx, *c, tail(words), name, show);
  }
  if (sub == "fav" || sub == "unfav") {
    return setFav(ctx, *c, tail(words), name, sub == "fav");
  }
  if (sub == "rm") {
    return removeEntry(ctx, *c, tail(words), name);
  }
  if (sub == "tag") {
    return tagEntry(ctx, *c, tail(words), name);
  }
  return base::Error(fmt::format(
      "usage: kivo {} [list|show <id>|fav <id>|unfav <id>|rm <id>|tag <id> <slug,...>]", name));
}

// Every stale entry is found first and only then cut to --limit. For example, 350 stale entries
// with --limit 100 report and process 100. A dry run prints those ids and titles without any
// lookup.
base::Status wordsBackfill(const base::Context& ctx, const std::vector<std::string>& words) {
  base::FlagSet fs(kWordsBackfillFlags);
  bool* dryRun = fs.Var<bool>("dry-run");
  int* limit = fs.Var<int>("limit");
  KIVO_TRY(fs.Parse(words));
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());
  KIVO_ASSIGN_OR_RETURN(auto stale, fetchStaleWords(ctx, *c));
  if (stale.empty()) {
    output::Out(output::Dim("(no word entries need backfill)") + "\n");
    return base::Ok();
  }
  size_t n = stale.size();
  // A zero or negative limit leaves n as the full count.
  if (*limit > 0 && static_cast<size_t>(*limit) < n) {
    n = static_cast<size_t>(*limit);
  }
  output::Out(fmt::format("Found {} word(s) needing backfill.\n", n));
  if (*dryRun) {
    for (size_t i = 0; i < n; ++i) {
      output::Out(fmt::format("  #{}  {}\n", stale[i].id, stale[i].title));
    }
    return base::Ok();
  }
  int updated = 0;
  int failed = 0;
  for (size_t i = 0; i < n; ++i) {
    const domain::Entry& e = stale[i];
    // A failed lookup or a failed patch is reported and counted, and the loop goes on. The command
    // still returns Ok when some entries failed.
    auto found = client::LookupWord(ctx, *c, e.title);
    if (!found) {
      output::Errf("#{} {}: lookup failed: {}", e.id, base::Quote(e.title),
                   found.error().Message());
      ++failed;
      continue;
    }
    apitypes::UpdateEntryRequest req;
    // The stored payload is merged with the lookup, so members the lookup does not cover survive.
    req.payload = mergeWordPayload(e.payload, *found);
    auto saved = client::PatchEntry(ctx, *c, e.id, req);
    if (!saved) {
      output::Errf("#{} {}: update failed: {}", e.id, base::Quote(e.title),
                   saved.error().Message());
      ++failed;
      continue;
    }
    output::Out(fmt::format("  ✓ #{} {} — {} meaning(s)\n", e.id, e.title,
                            found->meanings ? found->meanings->size() : 0));
    ++updated;
  }
  output::Out(fmt::format("\nDone. Updated {}, failed {}.\n", updated, failed));
  return base::Ok();
}

}  // namespace

// {"meanings":[]}, {"meanings":"x"} and a top-level [] all need backfill; {"meanings":[{}]} does
// not.
bool needsBackfill(const base::RawJSON& payload) {
  auto v = base::Decode(payload.text);
  if (!v || !v->is_object()) {
    return true;
  }
  auto it = v->find("meanings");
  if (it == v->end() || it->is_null()) {
    return true;
  }
  return !it->is_array() || it->empty();
}

base::RawJSON mergeWordPayload(const base::RawJSON& payload, const domain::WordResult& word) {
  // The std::map sorts the members by their name bytes whatever order the old payload had.
  std::map<std::string, base::Json> members;
  if (auto old = base::Decode(payload.text); old && old->is_object()) {
    for (auto& [key, value] : old->items()) {
      members[key] = value;
    }
  }
  // Any old "definition" is dropped even when the lookup brings nothing to replace it.
  members.erase("definition");
  base::Json looked = word.ToJSON();
  // Only these six members are taken from the lookup's JSON. One the lookup lacks becomes null and
  // overwrites any old value, so {"note":1} gains six members and keeps note.
  for (const char* key :
       {"pronunciation", "meanings", "example", "collocations", "synonyms", "antonyms"}) {
    members[key] = looked.contains(key) ? looked[key] : base::Json(nullptr);
  }
  base::Json out = base::Json::object();
  for (auto& [key, value] : members) {
    out[key] = std::move(value);
  }
  return base::FromJson(out);
}

// Any failing page returns its error, and the entries gathered so far are discarded.
base::Result<std::vector<domain::Entry>> fetchStaleWords(const base::Context& ctx,
                                                         client::Client& c) {
  std::vector<domain::Entry> stale;
  client::EntryQuery q;
  q.kind = domain::kKindWord;
  q.limit = kScanPage;
  for (int64_t offset = 0;; offset += kScanPage) {
    q.offset = offset;
    KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, c, q));
    for (auto& e : page.items) {
      if (needsBackfill(e.payload)) {
        stale.push_back(std::move(e));
      }
    }
    // With a total of 450, pages at offsets 0, 200 and 400 are read, and the short third page
    // stops the loop. With a total of 400, the second page stops it, because 200 + 200 >= 400, and
    // no empty third request is made.
    if (static_cast<int64_t>(page.items.size()) < kScanPage || offset + kScanPage >= page.total) {
      return stale;
    }
  }
}

base::Status Words(const base::Context& ctx, const std::vector<std::string>& words) {
  // Backfill exists only for words; Grammar has no such branch.
  if (!words.empty() && words[0] == "backfill") {
    return wordsBackfill(ctx, tail(words));
  }
  return entryFeature(ctx, words, "words", std::string(domain::kKindWord), output::WordList,
                      output::WordShow);
}

base::Status Grammar(const base::Context& ctx, const std::vector<std::string>& words) {
  return entryFeature(ctx, words, "grammar", std::string(domain::kKindGrammar), output::GrammarList,
                      output::GrammarShow);
}

}  // namespace cmd

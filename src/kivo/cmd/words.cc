/*
 * Serves the entry sub-commands that "words" and "grammar" share, plus the word backfill. kindOf
 * maps the command word to a Kind record holding the entry kind, flag set, browser source and
 * renderers, so EntriesList, EntryShow, EntryFavorite, EntryRemove and EntryTag run one code path
 * for both commands. WordsBackfill uses fetchStaleWords to collect every word entry that
 * needsBackfill flags. It looks each word up again, and mergeWordPayload builds the payload that
 * is patched back.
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

// A --limit of zero or below keeps every stale entry, because WordsBackfill truncates only for a
// positive limit.
const base::FlagSetDecl kWordsBackfillFlags = {
    "words backfill",
    {{"dry-run", false, "list entries that would be updated without calling the LLM"},
     {"limit", 0, "max entries to update (0 = all)"}}};

namespace {

using ListRenderer = output::Styled (*)(const std::vector<domain::Entry>&);
using ShowRenderer = output::Styled (*)(const domain::Entry&);

// Page size fetchStaleWords requests while scanning all word entries.
constexpr int64_t kScanPage = 200;

using SourceMaker = std::unique_ptr<tui::Source> (*)(client::Client&, base::QueryValues);

// What "words" and "grammar" list and show of their entries.
struct Kind {
  std::string kind;  // the entries' kind
  const base::FlagSetDecl* flags;
  SourceMaker source;
  ListRenderer list;
  ShowRenderer show;
};

// Any command word other than "grammar" gets the word setup, so "words" is the fallback.
Kind kindOf(const Call& call) {
  if (call.command == "grammar") {
    return {std::string(domain::kKindGrammar), &kGrammarFlags, tui::NewGrammarSource,
            output::GrammarList, output::GrammarShow};
  }
  return {std::string(domain::kKindWord), &kWordsFlags, tui::NewWordSource, output::WordList,
          output::WordShow};
}

// The entry's record, or its text by render.
Reply entryReply(const domain::Entry& e, output::Styled (*render)(const domain::Entry&)) {
  return Reply{.records = [e] { return e.ToJSON(); },
               .text = [e, render] { output::Out(render(e)); }};
}

}  // namespace

base::Result<Reply> EntriesList(const Call& call) {
  const Kind k = kindOf(call);
  KIVO_ASSIGN_OR_RETURN(std::shared_ptr<client::Client> c, call.Client());
  base::FlagSet fs(*k.flags);
  // The query is built once and copied into both closures below, so the browser and the static
  // listing use the same filters.
  KIVO_ASSIGN_OR_RETURN(auto q, entryListQuery(call.ctx, *c, fs, call.words, k.kind));
  const base::Context& ctx = call.ctx;
  return Reply{
      .browse =
          [&ctx, c, q, make = k.source] {
            // Inside, [&] refers to this closure's own copies of make and q.
            return browse(ctx, c, [&](client::Client& cl) { return make(cl, q.Values()); });
          },
      .fetch = [&ctx, c, q, k, name = call.command]() -> base::Result<Reply> {
        KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, *c, q));
        return Reply{
            .records = [page] { return base::EncodeFields(page); },
            .text =
                [page, name, render = k.list] {
                  if (page.items.empty()) {
                    output::Out(output::Dim("(no " + name + ")") + "\n");
                    return;
                  }
                  output::Out(render(page.items));
                  output::Out(moreRowsNote(page.items.size(), page.total, "--offset/--limit"));
                }};
      }};
}

base::Result<Reply> EntryShow(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // The client is made before the id is parsed, so a configuration error is reported ahead of a
  // bad id.
  KIVO_ASSIGN_OR_RETURN(auto id, parseEntryID(call.words, "kivo " + call.command + " show <id>"));
  KIVO_ASSIGN_OR_RETURN(auto e, client::GetEntry(call.ctx, *c, id.first));
  return entryReply(e, kindOf(call).show);
}

base::Result<Reply> EntryFavorite(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_ASSIGN_OR_RETURN(
      auto id, parseEntryID(call.words, "kivo " + call.command + " " + call.word + " <id>"));
  base::Json body = base::Json::object();
  // "fav" sets is_favorite true and "unfav" (or any other word) sets it false; the reply shows
  // only the entry header.
  body["is_favorite"] = call.word == "fav";
  KIVO_ASSIGN_OR_RETURN(auto e, client::PatchEntry(call.ctx, *c, id.first, body));
  return entryReply(e, output::EntryHeader);
}

base::Result<Reply> EntryRemove(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_ASSIGN_OR_RETURN(auto id, parseEntryID(call.words, "kivo " + call.command + " rm <id>"));
  // The text reply is built only after the delete succeeded; a delete error is returned as is.
  KIVO_TRY(client::DeleteEntry(call.ctx, *c, id.first));
  // The same line under --json: a deletion has no record to show.
  return TextReply(
      [id = id.first] { output::Out(output::Dim(fmt::format("deleted #{}", id)) + "\n"); });
}

base::Result<Reply> EntryTag(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_ASSIGN_OR_RETURN(auto id,
                        parseEntryID(call.words, "kivo " + call.command + " tag <id> <slug,...>"));
  // id.second holds the words after the id; without any there is nothing to tag.
  if (id.second.empty()) {
    return base::Error(fmt::format("usage: kivo {} tag <id> <slug,...>", call.command));
  }
  // "a,b c" and "a b,c" both name a, b and c.
  const std::string joined = base::Join(id.second, ",");
  std::vector<std::string> refs;
  // Joining first and splitting after: the words "a,b" and "c" join to "a,b,c" and split into a, b
  // and c.
  for (std::string_view piece : base::Split(joined, ",")) {
    refs.emplace_back(piece);
  }
  // The resulting tags are printed as "#slug" words, or as JSON fields under --json.
  KIVO_ASSIGN_OR_RETURN(auto tags, setEntryTags(call.ctx, *c, id.first, refs));
  return Reply{.records = [tags] { return base::FieldJSON(tags); },
               .text =
                   [tags, entry = id.first] {
                     std::vector<std::string> slugs;
                     for (const auto& t : tags) {
                       slugs.push_back("#" + t.slug);
                     }
                     output::Out(fmt::format("tags for #{}: {}\n", entry, base::Join(slugs, " ")));
                   }};
}

base::Result<Reply> WordsBackfill(const Call& call) {
  base::FlagSet fs(kWordsBackfillFlags);
  const bool* dryRun = fs.Var<bool>("dry-run");
  const int* limit = fs.Var<int>("limit");
  KIVO_TRY(fs.Parse(call.words));
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // Every page is scanned before any entry is updated.
  KIVO_ASSIGN_OR_RETURN(auto stale, fetchStaleWords(call.ctx, *c));
  if (stale.empty()) {
    return TextReply([] { output::Out(output::Dim("(no word entries need backfill)") + "\n"); });
  }
  size_t n = stale.size();
  // Worked example: with 30 stale entries, --limit 10 keeps 10, while --limit 50 or 0 keeps all
  // 30.
  if (*limit > 0 && static_cast<size_t>(*limit) < n) {
    n = static_cast<size_t>(*limit);
  }
  stale.resize(n);
  // A dry run lists the first n entries and makes no lookup or patch.
  if (*dryRun) {
    return TextReply([stale] {
      output::Out(fmt::format("Found {} word(s) needing backfill.\n", stale.size()));
      for (const auto& e : stale) {
        output::Out(fmt::format("  #{}  {}\n", e.id, e.title));
      }
    });
  }
  // Each word's line is written as its lookup ends: the whole run can take minutes.
  output::Out(fmt::format("Found {} word(s) needing backfill.\n", n));
  int updated = 0;
  int failed = 0;
  for (const domain::Entry& e : stale) {
    // Each entry is handled on its own: a failed lookup or patch is reported, counted in failed,
    // and the loop moves on.
    auto found = client::LookupWord(call.ctx, *c, e.title);
    if (!found) {
      output::Errf("#{} {}: lookup failed: {}", e.id, base::Quote(e.title),
                   found.error().Message());
      ++failed;
      continue;
    }
    apitypes::UpdateEntryRequest req;
    // Only the payload is set on the request, so PatchEntry changes nothing else on e.id.
    req.payload = mergeWordPayload(e.payload, *found);
    auto saved = client::PatchEntry(call.ctx, *c, e.id, req);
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
  // The summary is the reply text, so it prints after the per-word lines that were already
  // written.
  return TextReply([updated, failed] {
    output::Out(fmt::format("\nDone. Updated {}, failed {}.\n", updated, failed));
  });
}

// A payload needs backfill when it is not a JSON object or its "meanings" is missing, null, not an
// array, or empty: {"meanings":[]} gives true, while a non-empty meanings array gives false.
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
  // Members are keyed by name, so a later assignment to the same key replaces the old payload's
  // value.
  std::map<std::string, base::Json> members;
  // An old payload that does not decode, or is not an object, contributes nothing, so the result
  // holds only the looked-up fields.
  if (auto old = base::Decode(payload.text); old && old->is_object()) {
    for (auto& [key, value] : old->items()) {
      members[key] = value;
    }
  }
  // The old "definition" member is dropped, while all other old members are kept.
  members.erase("definition");
  base::Json looked = word.ToJSON();
  for (const char* key :
       {"pronunciation", "meanings", "example", "collocations", "synonyms", "antonyms"}) {
    // Each of the six looked-up fields is written, as null when the result lacks it, so no old
    // value survives under these keys.
    members[key] = looked.contains(key) ? looked[key] : base::Json(nullptr);
  }
  base::Json out = base::Json::object();
  for (auto& [key, value] : members) {
    out[key] = std::move(value);
  }
  return base::FromJson(out);
}

base::Result<std::vector<domain::Entry>> fetchStaleWords(const base::Context& ctx,
                                                         client::Client& c) {
  std::vector<domain::Entry> stale;
  client::EntryQuery q;
  q.kind = domain::kKindWord;
  q.limit = kScanPage;
  // Offsets run 0, 200, 400 and so on; matching entries are moved out of each page.
  for (int64_t offset = 0;; offset += kScanPage) {
    q.offset = offset;
    KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, c, q));
    for (auto& e : page.items) {
      if (needsBackfill(e.payload)) {
        stale.push_back(std::move(e));
      }
    }
    // Scanning stops on a short page or once offset plus page size reaches the total: with a total
    // of 450 the pages start at 0, 200 and 400, and with a total of 400 the scan stops after the
    // page at 200 without asking for a third.
    if (static_cast<int64_t>(page.items.size()) < kScanPage || offset + kScanPage >= page.total) {
      return stale;
    }
  }
}

}  // namespace cmd

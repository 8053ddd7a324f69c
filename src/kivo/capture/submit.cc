#include "capture/submit.h"

#include "apitypes/requests.h"
#include "base/json.h"
#include "base/strings.h"
#include "capture/behavior.h"
#include "capture/parse.h"
#include "capture/tags.h"
#include "domain/payload.h"

namespace capture {

base::Json Outcome::ToJSON() const {
  base::Json j = base::Json::object();
  j["Entry"] = Entry.ToJSON();
  j["Behavior"] = Behavior ? Behavior->ToJSON() : base::Json(nullptr);
  return j;
}

std::string wordPlainText(const std::string& word, const domain::WordResult& w) {
  std::string text = word + ":";
  auto add = [&text](const std::string& part) { text += " " + part; };
  for (const auto& m : w.meanings.value_or(std::vector<domain::WordMeaning>{})) {
    if (!m.part_of_speech.empty()) {
      add("(" + m.part_of_speech + ")");
    }
    if (!m.definition.empty()) {
      add(m.definition);
    }
  }
  if (!w.example.empty()) {
    add(w.example);
  }
  return text;
}

namespace {

// A reporter that ignores every stage.
class nopReporter : public Reporter {
 public:
  void Stage(const std::string&) override {}
};

// The request that saves body as an entry of kind, after the kind's lookup.
base::Result<apitypes::CreateEntryRequest> buildEntry(const base::Context& ctx, client::Client& c,
                                                      Reporter& reporter, const std::string& kind,
                                                      const std::string& body,
                                                      const std::vector<int64_t>& tagIDs,
                                                      const std::string& tagSource) {
  apitypes::CreateEntryRequest req;
  req.tag_ids = tagIDs;
  req.tag_source = tagSource;
  if (kind == "todo") {
    req.kind = "todo";
    req.title = base::Truncate(body, 200);
    if (req.title.empty()) {
      req.title = "Untitled";
    }
    req.payload = domain::TodoPayload(body);
    req.plain_text = body;
    req.tag_source = "manual";
  } else if (kind == "word") {
    reporter.Stage("Looking up “" + body + "”");
    KIVO_ASSIGN_OR_RETURN(auto word, client::LookupWord(ctx, c, body));
    req.kind = "word";
    req.title = body;
    req.payload = domain::WordPayload(word);
    req.plain_text = wordPlainText(body, word);
  } else if (kind == "grammar") {
    reporter.Stage("Analyzing grammar");
    KIVO_ASSIGN_OR_RETURN(auto g, client::LookupGrammar(ctx, c, body));
    req.kind = "grammar";
    req.title = g.structure_name;
    req.payload = domain::GrammarPayload(body, g);
    req.plain_text = body + " " + g.explanation;
  } else {
    req.kind = "note";
    req.title = base::Truncate(body.substr(0, body.find('\n')), 80);
    req.payload = domain::NotePayload(body);
    req.plain_text = body;
  }
  return req;
}

// Whether the service refused a request for naming a tag that it does not know: one deleted
// elsewhere since the tag list was cached.
bool unknownTag(const base::Error& err) {
  const auto* http = err.As<client::HTTPError>();
  return http != nullptr && http->Status == 422 &&
         (http->Message.starts_with("unknown tag id ") || http->Message == "unknown parent tag");
}

// The ids of tags, in order.
std::vector<int64_t> idsOf(const std::vector<domain::Tag>& tags) {
  std::vector<int64_t> ids;
  for (const auto& t : tags) {
    ids.push_back(t.id);
  }
  return ids;
}

// The tags an entry carries: those its hashtags named, then those the service chose, each once.
std::vector<int64_t> entryTagIDs(const std::vector<int64_t>& manual,
                                 const std::vector<int64_t>& classified) {
  std::vector<int64_t> ids = manual;
  ids.insert(ids.end(), classified.begin(), classified.end());
  return base::Dedupe(ids);
}

// Whether the service refused to create a tag because one with its slug exists: made
// elsewhere since the tag list was cached.
bool tagExists(const base::Error& err) {
  const auto* http = err.As<client::HTTPError>();
  return http != nullptr && http->Status == 409;
}

// ensureTagPaths, asked once more with a fresh tag list when the cached one was out of date: the
// service refused a tag id that came from it, or a tag it did not know already exists.
base::Result<ResolvedTags> resolvePaths(const base::Context& ctx, client::Client& c,
                                        const std::vector<TagPath>& paths) {
  auto resolved = ensureTagPaths(ctx, c, paths);
  if (!resolved && (unknownTag(resolved.error()) || tagExists(resolved.error()))) {
    c.DropTagCache();
    resolved = ensureTagPaths(ctx, c, paths);
  }
  return resolved;
}

}  // namespace

base::Result<Outcome> Submit(const base::Context& ctx, client::Client& c, const std::string& text,
                             Reporter* reporter) {
  nopReporter nop;
  Reporter& report = reporter != nullptr ? *reporter : nop;

  const Parsed parsed = ParseCapture(text);
  if (parsed.body.empty() && parsed.kind != "todo") {
    return base::Error("nothing to save");
  }
  std::vector<int64_t> manual;
  std::vector<domain::Tag> list;
  if (!parsed.paths.empty()) {
    report.Stage("Resolving tags");
    KIVO_ASSIGN_OR_RETURN(auto resolved, resolvePaths(ctx, c, parsed.paths));
    manual = idsOf(resolved.tags);
    list = std::move(resolved.list);
  }
  const std::string kind = parsed.kind.empty() ? GuessKind(parsed.body) : parsed.kind;

  std::vector<int64_t> classified;
  if (parsed.kind.empty() && kind == "note" && manual.empty()) {
    report.Stage("Choosing tags");
    if (auto chosen = client::Classify(ctx, c, parsed.body)) {
      classified = chosen->tag_ids.value_or(std::vector<int64_t>{});
    }
  }
  std::vector<int64_t> ids = entryTagIDs(manual, classified);
  const std::string source = manual.empty() && !classified.empty() ? "llm" : "manual";

  KIVO_ASSIGN_OR_RETURN(auto req, buildEntry(ctx, c, report, kind, parsed.body, ids, source));
  report.Stage("Saving");
  auto entry = client::CreateEntry(ctx, c, req);
  if (!entry && !parsed.paths.empty() && unknownTag(entry.error())) {
    // A tag of the cached list was deleted elsewhere: resolve the paths once more against the
    // service's list and save again, so that the text is not lost.
    c.DropTagCache();
    KIVO_ASSIGN_OR_RETURN(auto resolved, ensureTagPaths(ctx, c, parsed.paths));
    manual = idsOf(resolved.tags);
    list = std::move(resolved.list);
    ids = entryTagIDs(manual, classified);
    req.tag_ids = ids;
    entry = client::CreateEntry(ctx, c, req);
  }
  if (!entry) {
    return entry.error();
  }
  Outcome result{std::move(*entry), std::nullopt};

  if (!parsed.body.empty() && hasBehavior(list, ids)) {
    report.Stage(behaviorLabel(list, ids));
    if (auto answer = client::Explain(ctx, c, {ids, parsed.body, result.Entry.id})) {
      result.Behavior = std::move(*answer);
    }
  }
  return result;
}

}  // namespace capture

/*
 * Turns captured text into a saved entry by calling the service in a fixed order. It parses the
 * kind, tag paths and body, resolves the tag paths, and guesses the kind when none was typed. For
 * untagged notes it asks the service to choose tags, then builds the request for the kind, posts
 * it, and finally runs tag behaviors. Each step is announced through the Reporter before it
 * starts. Any failure up to and including the save ends Submit with that error, while a failed
 * classification or behavior is ignored.
 */
#include "capture/submit.h"

#include <set>

#include "base/utf8.h"
#include "capture/parse.h"
#include "capture/tags.h"
#include "domain/payload.h"

namespace capture {

base::Json Result::ToJSON() const {
  base::Json j = base::Json::object();
  j["Entry"] = Entry.ToJSON();
  j["Behavior"] = Behavior ? Behavior->ToJSON() : base::Json(nullptr);
  return j;
}

// The first occurrence of each id is kept, in order: {3,1,3,2} becomes {3,1,2}.
std::vector<int64_t> dedupe(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::set<int64_t> seen;
  for (int64_t id : ids) {
    if (seen.insert(id).second) {
      out.push_back(id);
    }
  }
  return out;
}

// The cut comes after n characters rather than n bytes, since each DecodeRune call moves pos past
// one character; truncate("héllo", 2) gives "hé", which is 3 bytes.
std::string truncate(const std::string& text, size_t n) {
  size_t pos = 0;
  for (size_t count = 0; count < n && pos < text.size(); ++count) {
    base::DecodeRune(text, pos);
  }
  return text.substr(0, pos);
}

// Builds "word: (part) definition ... example"; one meaning (verb, "move fast") gives "run: (verb)
// move fast".
std::string wordPlainText(const std::string& word, const domain::WordResult& w) {
  std::string text = word + ":";
  auto add = [&text](const std::string& part) { text += " " + part; };
  // Absent meanings are treated as an empty list, leaving just "word:" plus any example.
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

base::Result<std::vector<int64_t>> ClassifySync(const base::Context& ctx, client::Client& c,
                                                const std::string& text) {
  const base::Json body = apitypes::ClassifyRequest{text}.ToJSON();
  domain::ClassifyResult out;
  KIVO_TRY(c.DoJSON(ctx, "POST", "/v1/llm/classify?sync=1", &body, &out, true));
  // An answer without tag_ids gives an empty list, not an error.
  return out.tag_ids.value_or(std::vector<int64_t>{});
}

base::Result<domain::WordResult> LookupWordSync(const base::Context& ctx, client::Client& c,
                                                const std::string& word) {
  const base::Json body = apitypes::WordLookupRequest{word}.ToJSON();
  domain::WordResult out;
  KIVO_TRY(c.DoJSON(ctx, "POST", "/v1/llm/lookup/word?sync=1", &body, &out, true));
  return out;
}

base::Result<domain::GrammarResult> LookupGrammarSync(const base::Context& ctx, client::Client& c,
                                                      const std::string& sentence) {
  const base::Json body = apitypes::GrammarLookupRequest{sentence}.ToJSON();
  domain::GrammarResult out;
  KIVO_TRY(c.DoJSON(ctx, "POST", "/v1/llm/lookup/grammar?sync=1", &body, &out, true));
  return out;
}

base::Result<domain::Entry> submitEntry(const base::Context& ctx, client::Client& c,
                                        const apitypes::CreateEntryRequest& req) {
  const base::Json body = req.ToJSON();
  domain::Entry out;
  KIVO_TRY(c.DoJSON(ctx, "POST", "/v1/entries", &body, &out, true));
  return out;
}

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
    req.title = truncate(body, 200);
    if (req.title.empty()) {
      req.title = "Untitled";
    }
    req.payload = domain::TodoPayload(body);
    req.plain_text = body;
    req.tag_source = "manual";
  } else if (kind == "word") {
    // A word needs a lookup before the request can be built, and a failed lookup ends the
    // submission.
    reporter.Stage("Looking up “" + body + "”");
    auto word = LookupWordSync(ctx, c, body);
    if (!word) {
      return word.error();
    }
    req.kind = "word";
    req.title = body;
    req.payload = domain::WordPayload(*word);
    req.plain_text = wordPlainText(body, *word);
  } else if (kind == "grammar") {
    reporter.Stage("Analyzing grammar");
    auto g = LookupGrammarSync(ctx, c, body);
    if (!g) {
      return g.error();
    }
    req.kind = "grammar";
    // The grammar title is the service's structure name, and the plain text joins the sentence
    // with the explanation.
    req.title = g->structure_name;
    req.payload = domain::GrammarPayload(body, *g);
    req.plain_text = body + " " + g->explanation;
  } else {
    req.kind = "note";
    // The note title is the first line cut to 80 characters; with no newline, find gives npos and
    // substr takes the whole body.
    req.title = truncate(body.substr(0, body.find('\n')), 80);
    req.payload = domain::NotePayload(body);
    req.plain_text = body;
  }
  return req;
}

base::Result<Result> Submit(const base::Context& ctx, client::Client& c, const std::string& text,
                            Reporter* reporter) {
  nopReporter nop;
  // A null reporter is replaced by a local no-op, so the Stage calls below need no checks.
  Reporter& report = reporter != nullptr ? *reporter : nop;

  const Parsed parsed = ParseCapture(text);
  if (parsed.body.empty() && parsed.kind != "todo") {
    return base::Error("nothing to save");
  }
  std::vector<int64_t> manual;
  std::vector<domain::Tag> list;
  if (!parsed.paths.empty()) {
    report.Stage("Resolving tags");
    auto resolved = ensureTagPaths(ctx, c, parsed.paths);
    if (!resolved) {
      return resolved.error();
    }
    for (const auto& t : resolved->tags) {
      manual.push_back(t.id);
    }
    list = std::move(resolved->list);
  }
  // A typed kind wins; otherwise the body's guessed kind is used.
  const std::string kind = parsed.kind.empty() ? GuessKind(parsed.body) : parsed.kind;

  std::vector<int64_t> classified;
  // Classification runs only when no kind was typed, the kind is note, and no path tags were
  // given. A classification error leaves the entry without tags.
  if (parsed.kind.empty() && kind == "note" && manual.empty()) {
    report.Stage("Choosing tags");
    if (auto ids = ClassifySync(ctx, c, parsed.body)) {
      classified = std::move(*ids);
    }
  }
  std::vector<int64_t> ids = manual;
  ids.insert(ids.end(), classified.begin(), classified.end());
  ids = dedupe(ids);
  // The source is "llm" only when every tag came from the classifier; manual {} with classified
  // {5} gives "llm", and no tags at all gives "manual".
  const std::string source = manual.empty() && !classified.empty() ? "llm" : "manual";

  auto req = buildEntry(ctx, c, report, kind, parsed.body, ids, source);
  if (!req) {
    return req.error();
  }
  report.Stage("Saving");
  auto entry = submitEntry(ctx, c, *req);
  if (!entry) {
    return entry.error();
  }
  Result result{std::move(*entry), std::nullopt};

  // Behaviors run only after the entry is saved and only for a non-empty body. A behavior error
  // leaves Behavior empty while the saved entry is still returned.
  if (!parsed.body.empty() && hasBehavior(list, ids)) {
    report.Stage(behaviorLabel(list, ids));
    if (auto answer = RunBehavior(ctx, c, ids, parsed.body, result.Entry.id)) {
      result.Behavior = std::move(*answer);
    }
  }
  return result;
}

}  // namespace capture

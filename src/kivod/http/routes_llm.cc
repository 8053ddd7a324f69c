#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apitypes/lookup.h"
#include "base/json.h"
#include "base/utf8.h"
#include "domain/codec.h"
#include "kivod/app/behavior_tools.h"
#include "kivod/engine/explain.h"
#include "kivod/engine/llm.h"
#include "kivod/http/records.h"
#include "kivod/http/routes.h"
#include "kivod/store/entries.h"
#include "kivod/store/tags.h"

namespace kivod {
namespace {

// Longest behavior input, in code points.
constexpr size_t kMaxExplainInputLen = 20000;

// A model's failure as it is answered: 503 with its message when a resource is missing, else
// an internal error, whatever details the model's error carries.
base::Error modelError(const base::Error& err) {
  if (err.Is(ErrModelUnavailable)) {
    return Fail(503, err.Message());
  }
  return base::Error(err.Message());
}

// The body decoded as T and checked with its Validate: 400 for a body that does not decode,
// 422 with Validate's message for one that breaks a limit.
template <typename T>
base::Result<T> decodeValid(const httplib::Request& req) {
  KIVO_ASSIGN_OR_RETURN(auto body, DecodeBody<T>(req));
  if (auto st = body.Validate(); !st) {
    return Fail(422, st.error().Message());
  }
  return body;
}

// The whole of a lookup route: authenticates the caller, decodes the body as decodeValid<Request>,
// asks ask(model, body) and answers 200 with the ToJSON() of the model's answer.
template <typename Request, typename Ask>
base::Result<Reply> lookupRoute(Call& c, Ask&& ask) {
  KIVO_ASSIGN_OR_RETURN(auto user_id, c.api.Authenticate(c.req));
  KIVO_ASSIGN_OR_RETURN(auto body, decodeValid<Request>(c.req));
  auto answer = ask(c.api.GetJobs().ModelFor(user_id).model, body);
  if (!answer) {
    return modelError(answer.error());
  }
  return JSONReply(200, answer->ToJSON());
}

}  // namespace

base::Result<Reply> ClassifyRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto user_id, c.api.Authenticate(c.req));
  KIVO_ASSIGN_OR_RETURN(auto body, decodeValid<apitypes::ClassifyRequest>(c.req));
  KIVO_ASSIGN_OR_RETURN(auto tags,
                        RunStore(c, [&](Database& db) { return ListTags(db, user_id); }));
  auto ids = c.api.GetJobs().ModelFor(user_id).model.Classify(body.text, tags);
  if (!ids) {
    return modelError(ids.error());
  }
  // Only the user's own tags, whatever a model answers.
  std::set<int64_t> own;
  for (const auto& t : tags) {
    own.insert(t.id);
  }
  std::vector<int64_t> chosen;
  for (int64_t id : *ids) {
    if (own.erase(id) > 0 && chosen.size() < kMaxClassifiedTags) {
      chosen.push_back(id);
    }
  }
  base::Json out = base::Json::object();
  out["tag_ids"] = domain::ArrayJSON(chosen);
  return JSONReply(200, out);
}

base::Result<Reply> LookupWordRoute(Call& c) {
  return lookupRoute<apitypes::WordLookupRequest>(
      c, [](LanguageModel& model, const auto& body) { return model.LookupWord(body.word); });
}

base::Result<Reply> LookupGrammarRoute(Call& c) {
  return lookupRoute<apitypes::GrammarLookupRequest>(c, [](LanguageModel& model, const auto& body) {
    return model.AnalyzeGrammar(body.sentence);
  });
}

base::Result<Reply> ExplainRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall<apitypes::ExplainRequest>(c));
  const apitypes::ExplainRequest& body = rc.body;
  if (base::RuneCount(body.input) > kMaxExplainInputLen) {
    return Fail(422,
                "input must be at most " + std::to_string(kMaxExplainInputLen) + " characters");
  }
  // FindTags refuses ids that are not the user's (422 "unknown tag id N"); the whole list is
  // needed as well, for the ancestors.
  auto readTags = [&](Database& db) -> base::Result<std::vector<domain::Tag>> {
    KIVO_TRY(FindTags(db, rc.user_id, body.tag_ids));
    if (body.entry_id) {
      if (auto entry = GetEntry(db, rc.user_id, *body.entry_id); !entry) {
        if (RefusalOf(entry.error()) == Refusal::kNotFound) {
          return Refuse(Refusal::kInvalid, "unknown entry id " + std::to_string(*body.entry_id));
        }
        return entry.error();
      }
    }
    return ListTags(db, rc.user_id);
  };
  KIVO_ASSIGN_OR_RETURN(auto tags, RunStore(c, readTags));
  auto choice = explain::ChooseBehavior(tags, body.tag_ids);
  if (!choice) {
    return Fail(422, "no behavior applies");
  }
  BehaviorTask task{choice->tag_slug, choice->instructions, body.input, body.entry_id};
  StoreBehaviorTools tools(c.api.GetStore(), rc.user_id, choice->scope, body.entry_id);
  auto result = c.api.GetJobs().ModelFor(rc.user_id).model.Explain(task, tools);
  if (!result) {
    return modelError(result.error());
  }
  return JSONReply(200, result->ToJSON());
}

}  // namespace kivod

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apitypes/lookup.h"
#include "base/utf8.h"
#include "domain/codec.h"
#include "kivod/explain.h"
#include "kivod/llm.h"
#include "kivod/llm_data.h"
#include "kivod/routes.h"
#include "kivod/routes_records.h"
#include "kivod/store_entries.h"
#include "kivod/store_tags.h"

namespace kivod {
namespace {

// Longest behavior input, in code points.
constexpr size_t kMaxExplainInputLen = 20000;

// Answers a model's failure: 503 with its message when a resource is missing, else 500.
void sendModelError(Api& api, const httplib::Request& req, httplib::Response& res,
                    const base::Error& err) {
  if (err.Is(ErrModelUnavailable)) {
    SendError(res, 503, err.Message());
    return;
  }
  api.InternalError(req, res, err);
}

// The body decoded as T and checked with its Validate: 400 for a body that does not decode,
// 422 with Validate's message for one that breaks a limit.
template <typename T>
std::optional<T> readValid(const httplib::Request& req, httplib::Response& res) {
  auto body = ReadRequest<T>(req, res);
  if (!body) {
    return std::nullopt;
  }
  if (auto st = body->Validate(); !st) {
    SendError(res, 422, st.error().Message());
    return std::nullopt;
  }
  return body;
}

void classifyText(Api& api, LanguageModel& model, const httplib::Request& req,
                  httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto body = readValid<apitypes::ClassifyRequest>(req, res);
  if (!body) {
    return;
  }
  auto tags = api.GetStore().WithDatabase([&](Database& db) { return ListTags(db, *user_id); });
  if (!tags) {
    SendStoreError(api, req, res, tags.error());
    return;
  }
  auto ids = model.Classify(body->text, *tags);
  if (!ids) {
    sendModelError(api, req, res, ids.error());
    return;
  }
  // Only the user's own tags, whatever a model answers.
  std::set<int64_t> own;
  for (const auto& t : *tags) {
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
  SendRecord(res, 200, out);
}

void lookupWord(Api& api, LanguageModel& model, const httplib::Request& req,
                httplib::Response& res) {
  if (!api.Authenticate(req, res)) {
    return;
  }
  auto body = readValid<apitypes::WordLookupRequest>(req, res);
  if (!body) {
    return;
  }
  auto word = model.LookupWord(body->word);
  if (!word) {
    sendModelError(api, req, res, word.error());
    return;
  }
  SendRecord(res, 200, word->ToJSON());
}

void lookupGrammar(Api& api, LanguageModel& model, const httplib::Request& req,
                   httplib::Response& res) {
  if (!api.Authenticate(req, res)) {
    return;
  }
  auto body = readValid<apitypes::GrammarLookupRequest>(req, res);
  if (!body) {
    return;
  }
  auto analysis = model.AnalyzeGrammar(body->sentence);
  if (!analysis) {
    sendModelError(api, req, res, analysis.error());
    return;
  }
  SendRecord(res, 200, analysis->ToJSON());
}

// The body of POST /v1/llm/explain.
struct ExplainRequest {
  std::vector<int64_t> tag_ids;
  std::string input;
  std::optional<int64_t> entry_id;
};

// Reads the explain body; answers 400 for members of the wrong type.
std::optional<ExplainRequest> readExplain(const httplib::Request& req, httplib::Response& res) {
  auto body = ReadOrderedObject(req, res);
  if (!body) {
    return std::nullopt;
  }
  ExplainRequest out;
  base::Reader r(*body, "explain request");
  r.Int64s("tag_ids", out.tag_ids);
  r.String("input", out.input);
  r.OptInt64("entry_id", out.entry_id);
  if (auto st = r.Finish(); !st) {
    SendError(res, 400, st.error().Message());
    return std::nullopt;
  }
  return out;
}

void explainEntry(Api& api, LanguageModel& model, const httplib::Request& req,
                  httplib::Response& res) {
  auto user_id = api.Authenticate(req, res);
  if (!user_id) {
    return;
  }
  auto body = readExplain(req, res);
  if (!body) {
    return;
  }
  if (base::RuneCount(body->input) > kMaxExplainInputLen) {
    SendError(res, 422,
              "input must be at most " + std::to_string(kMaxExplainInputLen) + " characters");
    return;
  }
  // FindTags refuses ids that are not the user's (422 "unknown tag id N"); the whole list is
  // needed as well, for the ancestors.
  auto tags =
      api.GetStore().WithDatabase([&](Database& db) -> base::Result<std::vector<domain::Tag>> {
        if (auto found = FindTags(db, *user_id, body->tag_ids); !found) {
          return found.error();
        }
        if (body->entry_id) {
          if (auto entry = GetEntry(db, *user_id, *body->entry_id); !entry) {
            if (RefusalOf(entry.error()) == Refusal::kNotFound) {
              return Refuse(Refusal::kInvalid,
                            "unknown entry id " + std::to_string(*body->entry_id));
            }
            return entry.error();
          }
        }
        return ListTags(db, *user_id);
      });
  if (!tags) {
    SendStoreError(api, req, res, tags.error());
    return;
  }
  auto choice = explain::ChooseBehavior(*tags, body->tag_ids);
  if (!choice) {
    SendError(res, 422, "no behavior applies");
    return;
  }
  BehaviorTask task{choice->tag_slug, choice->instructions, body->input, body->entry_id};
  StoreBehaviorTools tools(api.GetStore(), *user_id, choice->scope, body->entry_id);
  auto result = model.Explain(task, tools);
  if (!result) {
    sendModelError(api, req, res, result.error());
    return;
  }
  SendRecord(res, 200, result->ToJSON());
}

}  // namespace

void RegisterLLMRoutes(Api& api, std::shared_ptr<LanguageModel> model) {
  Api* a = &api;
  auto route = [a, model](void (*handler)(Api&, LanguageModel&, const httplib::Request&,
                                          httplib::Response&)) {
    return [a, model, handler](const httplib::Request& req, httplib::Response& res) {
      handler(*a, *model, req, res);
    };
  };
  // "?sync=1" asks for the answer in the response; these answer that way with or without it.
  api.Handle(Method::kPost, "/v1/llm/classify", route(classifyText));
  api.Handle(Method::kPost, "/v1/llm/lookup/word", route(lookupWord));
  api.Handle(Method::kPost, "/v1/llm/lookup/grammar", route(lookupGrammar));
  api.Handle(Method::kPost, "/v1/llm/explain", route(explainEntry));
}

}  // namespace kivod

/*
 * Turns each service operation into one authenticated Client call: builds its path under "/v1/",
 * its query and its JSON body, and decodes the answer into domain records. The private helpers in
 * the anonymous namespace differ mainly in what an empty or null answer yields: a default record
 * (call), a decode of null (callDecoded), an empty list (callList, getNamedList) or nothing read
 * at all (callIgnoring). Every call except Login sends the access token, and each one passes a
 * wait-indicator label to the Client's observer. No state is kept here; each function stands alone
 * and needs only a Client.
 */
#include "client/service.h"

#include <fmt/format.h>

#include "base/codec.h"
#include "base/json.h"

namespace client {
namespace {

// Every path begins "/v1/", as Client::Do requires; record paths append "/ID" to these, so
// entryPath(42) gives "/v1/entries/42".
constexpr const char* kEntries = "/v1/entries";
constexpr const char* kTags = "/v1/tags";
constexpr const char* kKnowledge = "/v1/knowledge";
constexpr const char* kFeeds = "/v1/feeds";
constexpr const char* kFeedFavorites = "/v1/feeds/favorites";
constexpr const char* kFeedReads = "/v1/feeds/reads";

// An empty query gives the bare path with no trailing "?"; otherwise the encoded query follows a
// single "?".
std::string withQuery(const std::string& path, const base::QueryValues& q) {
  return q.empty() ? path : path + "?" + base::EncodeQuery(q);
}

std::string entryPath(int64_t id) {
  return fmt::format("{}/{}", kEntries, id);
}

std::string tagPath(int64_t id) {
  return fmt::format("{}/{}", kTags, id);
}

std::string knowledgePath(int64_t id) {
  return fmt::format("{}/{}", kKnowledge, id);
}

// One authenticated call whose answer is a record; an empty answer gives the zero record.
template <typename T>
base::Result<T> call(const base::Context& ctx, Client& c, const char* label, const char* method,
                     const std::string& path, const base::Json* body) {
  // DoJSON leaves out untouched when the answer is empty, so a default-constructed T is returned
  // in that case.
  T out;
  KIVO_TRY(c.DoJSON(ctx, method, path, body, &out, true, label));
  return out;
}

// One authenticated call whose answer is decoded as a record even when empty, as null.
template <typename T>
base::Result<T> callDecoded(const base::Context& ctx, Client& c, const char* label,
                            const char* method, const std::string& path, const base::Json* body) {
  // FromJSON runs even when the answer was empty, so a record type that rejects null fails here
  // instead of yielding a default record.
  base::Json answer;
  KIVO_TRY(c.DoJSON(ctx, method, path, body, &answer, true, label));
  return T::FromJSON(answer);
}

// One authenticated call whose answer is a list of records; an empty or null answer is an
// empty list.
template <typename T>
base::Result<std::vector<T>> callList(const base::Context& ctx, Client& c, const char* label,
                                      const char* method, const std::string& path,
                                      const base::Json* body) {
  base::Json answer;
  KIVO_TRY(c.DoJSON(ctx, method, path, body, &answer, true, label));
  // This check also covers an empty answer, because DoJSON then leaves answer in its default
  // state; any other non-list answer is left to DecodeList to reject.
  if (answer.is_null()) {
    return std::vector<T>{};
  }
  return base::DecodeList<T>(answer);
}

// A GET whose answer is a list of records, as callList, with decoding errors beginning
// "decode WHAT: ".
template <typename T>
base::Result<std::vector<T>> getNamedList(const base::Context& ctx, Client& c, const char* label,
                                          const std::string& path, const char* what) {
  base::Json answer;
  KIVO_TRY(c.DoJSON(ctx, "GET", path, nullptr, &answer, true, label));
  if (answer.is_null()) {
    return std::vector<T>{};
  }
  // The decode error is wrapped rather than replaced, so the prefixed message still carries the
  // original error for callers that match it by identity.
  auto list = base::DecodeList<T>(answer);
  if (!list) {
    return base::Error::Wrap(fmt::format("decode {}: {}", what, list.error().Message()),
                             list.error());
  }
  return list;
}

// One authenticated call with a request body whose answer is a record.
template <typename T, typename Body>
base::Result<T> send(const base::Context& ctx, Client& c, const char* label, const char* method,
                     const std::string& path, const Body& req) {
  // The JSON is kept in a local because DoJSON takes a pointer to the body and reads it during the
  // call.
  const base::Json body = req.ToJSON();
  return call<T>(ctx, c, label, method, path, &body);
}

// One authenticated call without a body whose answer is not read.
base::Status callIgnoring(const base::Context& ctx, Client& c, const char* method,
                          const std::string& path) {
  // The answer body is discarded, and the label is always kSaving, for DELETE and for the refresh
  // POST alike.
  KIVO_TRY(c.Do(ctx, method, path, nullptr, true, kSaving));
  return base::Ok();
}

base::Status callDelete(const base::Context& ctx, Client& c, const std::string& path) {
  return callIgnoring(ctx, c, "DELETE", path);
}

// The "items" and "total" of a list answer; what names the list in decoding errors.
template <typename T>
base::Result<Page<T>> decodePage(const base::Json& answer, const char* what) {
  // what names the list in decode errors, e.g. "entry list" or "knowledge list".
  return base::DecodeFields<Page<T>>(answer, what);
}

// An absent value adds no key, and a present one replaces any earlier value under that key; limit
// 20 gives q["limit"] = {"20"}.
void setNumber(base::QueryValues& q, const char* key, std::optional<int64_t> v) {
  if (v) {
    q[key] = {std::to_string(*v)};
  }
}

// The member key of object when it is a string, else "".
std::string stringMember(const base::Json& object, const char* key) {
  // A missing member and a non-string member both give "", so the caller cannot tell either one
  // apart from an empty string.
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

base::QueryValues EntryQuery::Values() const {
  // extra is copied first, so each named field set below overwrites the same key in extra; a key
  // in extra whose field is unset is sent as it stands.
  base::QueryValues q = extra;
  if (!kind.empty()) {
    q["kind"] = {kind};
  }
  setNumber(q, "limit", limit);
  setNumber(q, "offset", offset);
  // Only true is sent; false sends nothing, so the service applies no favourite filter rather than
  // asking for non-favourites.
  if (favorite) {
    q["favorite"] = {"1"};
  }
  setNumber(q, "tag_id", tag_id);
  // done has three states: unset is omitted, true sends "1", false sends "0".
  if (done) {
    q["done"] = {*done ? "1" : "0"};
  }
  if (created_after) {
    q["created_after"] = {created_after->Format()};
  }
  if (created_before) {
    q["created_before"] = {created_before->Format()};
  }
  if (!order_by.empty()) {
    q["order_by"] = {order_by};
  }
  return q;
}

// Decoding errors name hits as the service's search answer does, not by the type.
base::Result<AuthTokens> Login(const base::Context& ctx, Client& c, const std::string& username,
                               const std::string& password) {
  // Login is the only call made without the access token (auth false), since none exists yet; the
  // password travels only in this body.
  const base::Json body = {{"username", username}, {"password", password}};
  AuthTokens tokens;
  KIVO_TRY(c.DoJSON(ctx, "POST", "/v1/auth/login", &body, &tokens, false, kSaving));
  return tokens;
}

base::Result<domain::User> Me(const base::Context& ctx, Client& c) {
  return call<domain::User>(ctx, c, kLoadingAuth, "GET", "/v1/auth/me", nullptr);
}

base::Result<Page<domain::Entry>> ListEntries(const base::Context& ctx, Client& c,
                                              const EntryQuery& q) {
  // An empty answer leaves answer in its default state, and DecodeFields decides whether that is a
  // valid page.
  base::Json answer;
  KIVO_TRY(c.DoJSON(ctx, "GET", withQuery(kEntries, q.Values()), nullptr, &answer, true,
                    kLoadingEntries));
  return decodePage<domain::Entry>(answer, "entry list");
}

base::Result<domain::Entry> GetEntry(const base::Context& ctx, Client& c, int64_t id) {
  return call<domain::Entry>(ctx, c, kLoadingEntries, "GET", entryPath(id), nullptr);
}

base::Result<domain::Entry> CreateEntry(const base::Context& ctx, Client& c,
                                        const apitypes::CreateEntryRequest& req) {
  return send<domain::Entry>(ctx, c, kSaving, "POST", kEntries, req);
}

base::Result<domain::Entry> PatchEntry(const base::Context& ctx, Client& c, int64_t id,
                                       const apitypes::UpdateEntryRequest& req) {
  return send<domain::Entry>(ctx, c, kSaving, "PATCH", entryPath(id), req);
}

base::Result<domain::Entry> PatchEntry(const base::Context& ctx, Client& c, int64_t id,
                                       const base::Json& body) {
  return call<domain::Entry>(ctx, c, kSaving, "PATCH", entryPath(id), &body);
}

base::Status DeleteEntry(const base::Context& ctx, Client& c, int64_t id) {
  return callDelete(ctx, c, entryPath(id));
}

base::Result<std::vector<domain::EntryTag>> SetEntryTags(const base::Context& ctx, Client& c,
                                                         int64_t id,
                                                         const std::vector<int64_t>& tagIDs) {
  base::Json body = base::Json::object();
  body["source"] = "manual";
  body["tag_ids"] = tagIDs;  // an empty list, never null: it removes every tag
  return callList<domain::EntryTag>(ctx, c, kSaving, "PUT", entryPath(id) + "/tags", &body);
}

base::Result<std::vector<EntryHit>> SearchEntries(const base::Context& ctx, Client& c,
                                                  const std::string& query, int64_t limit) {
  // limit is sent as given, with no check on its range, and q is sent even when empty.
  const base::QueryValues q = {{"limit", {std::to_string(limit)}}, {"q", {query}}};
  base::Json answer;
  KIVO_TRY(c.DoJSON(ctx, "GET", withQuery(std::string(kEntries) + "/search", q), nullptr, &answer,
                    true, kLoadingEntries));
  // Unlike callList, an empty or null answer here is an error rather than an empty list.
  if (!answer.is_array()) {
    return base::Error("decode search hits: expected a list");
  }
  return base::DecodeList<EntryHit>(answer);
}

base::Result<std::vector<domain::Tag>> ListTags(const base::Context& ctx, Client& c) {
  return callList<domain::Tag>(ctx, c, kLoadingTags, "GET", kTags, nullptr);
}

base::Result<domain::Tag> CreateTag(const base::Context& ctx, Client& c,
                                    const apitypes::CreateTagRequest& req) {
  return send<domain::Tag>(ctx, c, kSaving, "POST", kTags, req);
}

base::Result<domain::Tag> UpdateTag(const base::Context& ctx, Client& c, int64_t id,
                                    const apitypes::UpdateTagRequest& req) {
  return send<domain::Tag>(ctx, c, kSaving, "PATCH", tagPath(id), req);
}

base::Status DeleteTag(const base::Context& ctx, Client& c, int64_t id) {
  return callDelete(ctx, c, tagPath(id));
}

base::Result<Page<domain::KnowledgeDoc>> ListKnowledge(const base::Context& ctx, Client& c,
                                                       std::optional<int64_t> limit,
                                                       std::optional<int64_t> offset) {
  base::QueryValues q;
  setNumber(q, "limit", limit);
  setNumber(q, "offset", offset);
  base::Json answer;
  KIVO_TRY(
      c.DoJSON(ctx, "GET", withQuery(kKnowledge, q), nullptr, &answer, true, kLoadingKnowledge));
  return decodePage<domain::KnowledgeDoc>(answer, "knowledge list");
}

base::Result<base::Json> SearchKnowledge(const base::Context& ctx, Client& c,
                                         const std::string& query, std::optional<int64_t> limit) {
  // q is always sent, even as an empty string; limit only when given.
  base::QueryValues q = {{"q", {query}}};
  setNumber(q, "limit", limit);
  base::Json answer;
  KIVO_TRY(
      c.DoJSON(ctx, "GET", withQuery(kKnowledge, q), nullptr, &answer, true, kLoadingKnowledge));
  // The Reader collects field errors until Finish; an items member that is neither null nor a list
  // fails the call there.
  base::Reader r(answer, "knowledge list");
  const base::Json* items = r.Member("items");
  if (items != nullptr && !items->is_null() && !items->is_array()) {
    r.Fail("items", "expected a list");
  }
  KIVO_TRY(r.Finish());
  // A missing or null items gives JSON null; otherwise the items are returned undecoded, as raw
  // JSON.
  if (items == nullptr || items->is_null()) {
    return base::Json(nullptr);
  }
  return *items;
}

base::Result<domain::KnowledgeDoc> GetKnowledge(const base::Context& ctx, Client& c, int64_t id) {
  return call<domain::KnowledgeDoc>(ctx, c, kLoadingKnowledge, "GET", knowledgePath(id), nullptr);
}

base::Result<domain::KnowledgeDoc> CreateKnowledge(const base::Context& ctx, Client& c,
                                                   const apitypes::CreateKnowledgeRequest& req) {
  return send<domain::KnowledgeDoc>(ctx, c, kSaving, "POST", kKnowledge, req);
}

base::Result<domain::KnowledgeDoc> UpdateKnowledge(const base::Context& ctx, Client& c, int64_t id,
                                                   const apitypes::UpdateKnowledgeRequest& req) {
  return send<domain::KnowledgeDoc>(ctx, c, kSaving, "PATCH", knowledgePath(id), req);
}

base::Status DeleteKnowledge(const base::Context& ctx, Client& c, int64_t id) {
  return callDelete(ctx, c, knowledgePath(id));
}

base::Result<domain::ClassifyResult> Classify(const base::Context& ctx, Client& c,
                                              const std::string& text) {
  // The query "sync=1" is part of the literal path, so it goes out with every classify call.
  return send<domain::ClassifyResult>(ctx, c, "Choosing tags", "POST", "/v1/llm/classify?sync=1",
                                      apitypes::ClassifyRequest{text});
}

base::Result<domain::WordResult> LookupWord(const base::Context& ctx, Client& c,
                                            const std::string& word) {
  return send<domain::WordResult>(ctx, c, "Looking up word", "POST", "/v1/llm/lookup/word?sync=1",
                                  apitypes::WordLookupRequest{word});
}

base::Result<domain::GrammarResult> LookupGrammar(const base::Context& ctx, Client& c,
                                                  const std::string& sentence) {
  return send<domain::GrammarResult>(ctx, c, "Analyzing grammar", "POST",
                                     "/v1/llm/lookup/grammar?sync=1",
                                     apitypes::GrammarLookupRequest{sentence});
}

base::Result<BehaviorResult> Explain(const base::Context& ctx, Client& c,
                                     const ExplainRequest& req) {
  // Unlike the lookups above, this path carries no "sync=1".
  return send<BehaviorResult>(ctx, c, "Running tag behavior", "POST", "/v1/llm/explain", req);
}

base::Result<std::vector<domain::FeedSource>> ListFeedSources(const base::Context& ctx, Client& c) {
  return getNamedList<domain::FeedSource>(ctx, c, kLoadingFeeds, kFeeds, "feed sources");
}

base::Result<domain::FeedSource> CreateFeedSource(const base::Context& ctx, Client& c,
                                                  const apitypes::CreateFeedSourceRequest& req) {
  return send<domain::FeedSource>(ctx, c, kSaving, "POST", kFeeds, req);
}

base::Status DeleteFeedSource(const base::Context& ctx, Client& c, int64_t id) {
  // Feed sources have no path helper, so the record path is formatted inline the same way.
  return callDelete(ctx, c, fmt::format("{}/{}", kFeeds, id));
}

base::Status RefreshFeeds(const base::Context& ctx, Client& c) {
  // No body is given, so the transport sends an empty body with its length for this POST.
  return callIgnoring(ctx, c, "POST", std::string(kFeeds) + "/refresh");
}

base::Result<domain::FeedStream> ListFeedItems(const base::Context& ctx, Client& c,
                                               const FeedQuery& q) {
  // limit is always present, so values is never empty and the "?" below always has a query after
  // it.
  base::QueryValues values = {{"limit", {std::to_string(q.limit)}}};
  if (!q.tag.empty()) {
    values["tag"] = {q.tag};
  }
  if (!q.cursor.empty()) {
    values["cursor"] = {q.cursor};
  }
  return call<domain::FeedStream>(ctx, c, kLoadingFeeds, "GET",
                                  std::string(kFeeds) + "/items?" + base::EncodeQuery(values),
                                  nullptr);
}

base::Result<std::vector<domain::FeedFavorite>> ListFeedFavorites(const base::Context& ctx,
                                                                  Client& c,
                                                                  const std::string& tag) {
  // The "?" goes out even without a query.
  std::string path = std::string(kFeedFavorites) + "?";
  // An empty tag sends no tag key, leaving the path ending in "?".
  if (!tag.empty()) {
    path += base::EncodeQuery({{"tag", {tag}}});
  }
  return getNamedList<domain::FeedFavorite>(ctx, c, kLoadingFeeds, path, "saved articles");
}

base::Result<domain::FeedFavorite> CreateFeedFavorite(const base::Context& ctx, Client& c,
                                                      const base::Json& article) {
  // The article JSON is sent exactly as given, and the answer goes through callDecoded, so an
  // empty answer is decoded as null.
  return callDecoded<domain::FeedFavorite>(ctx, c, kSaving, "POST", kFeedFavorites, &article);
}

base::Status DeleteFeedFavorite(const base::Context& ctx, Client& c, int64_t id) {
  return callDelete(ctx, c, fmt::format("{}/{}", kFeedFavorites, id));
}

base::Result<domain::FeedRead> CreateFeedRead(const base::Context& ctx, Client& c,
                                              const base::Json& article) {
  // Same shape as CreateFeedFavorite, but against the reads collection.
  return callDecoded<domain::FeedRead>(ctx, c, kSaving, "POST", kFeedReads, &article);
}

base::Status DeleteFeedRead(const base::Context& ctx, Client& c, int64_t id) {
  return callDelete(ctx, c, fmt::format("{}/{}", kFeedReads, id));
}

base::Result<ArticleText> EnrichFeedArticle(const base::Context& ctx, Client& c,
                                            const std::string& url) {
  base::Json answer;
  // The URL is passed as an encoded query value, so characters in it such as "&" or "?" do not
  // break the path.
  KIVO_TRY(c.DoJSON(ctx, "GET",
                    std::string(kFeeds) + "/enrich?" + base::EncodeQuery({{"url", {url}}}), nullptr,
                    &answer, true, kLoadingFeeds));
  ArticleText text;
  // Any answer that is not an object, an empty one included, gives empty content and summary
  // without an error.
  if (answer.is_object()) {
    text.content = stringMember(answer, "content");
    text.summary = stringMember(answer, "summary");
  }
  return text;
}

}  // namespace client

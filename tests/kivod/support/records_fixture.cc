/*
 * Implements the RecordsTest fixture and URL query escaping for tests of the record endpoints.
 * SetUp registers alice and bob with one shared password and keeps their access tokens. Call turns
 * a JSON body into text for CallRaw, which picks the httplib call for the method, sends it over a
 * fresh client with the bearer token, and packs status, raw body and parsed JSON into an Answer.
 * The Create helpers post to one collection as alice unless given another token, and expect 201.
 */
#include "records_fixture.h"

#include <cctype>
#include <stdexcept>

namespace kivodtest {
namespace {

constexpr const char* kPassword = "s3cret-passw0rd";

}  // namespace

// Escapes byte by byte with uppercase hex, so a space becomes "%20" and a multi-byte UTF-8 letter
// becomes one %XX per byte.
std::string QueryEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void RecordsTest::SetUp() {
  svc_.AddUser("alice", kPassword);
  svc_.AddUser("bob", kPassword);
  alice_ = svc_.Login("alice", kPassword)["access_token"];
  bob_ = svc_.Login("bob", kPassword)["access_token"];
}

Answer RecordsTest::Call(const std::string& token, const std::string& method,
                         const std::string& path, const nlohmann::json& body) {
  // A null body goes out as an empty string; GET and DELETE send no body in any case.
  return CallRaw(token, method, path, body.is_null() ? "" : body.dump());
}

Answer RecordsTest::CallRaw(const std::string& token, const std::string& method,
                            const std::string& path, const std::string& body) {
  auto client = svc_.Client();
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  // Any method other than these five throws invalid_argument, which fails the test.
  auto send = [&]() -> httplib::Result {
    if (method == "GET") {
      return client->Get(path, headers);
    }
    if (method == "DELETE") {
      return client->Delete(path, headers);
    }
    if (method == "POST") {
      return client->Post(path, headers, body, "application/json");
    }
    if (method == "PATCH") {
      return client->Patch(path, headers, body, "application/json");
    }
    if (method == "PUT") {
      return client->Put(path, headers, body, "application/json");
    }
    throw std::invalid_argument("unknown method " + method);
  };
  httplib::Result res = send();
  // With no HTTP answer at all, the test is marked failed but goes on with a default Answer whose
  // status is 0.
  if (!res) {
    ADD_FAILURE() << method << " " << path << ": no answer";
    return {};
  }
  Answer a;
  a.status = res->status;
  a.raw = res->body;
  // A body that is not JSON becomes null here, while raw still holds it for failure messages.
  a.body = BodyJSON(res);
  return a;
}

nlohmann::json RecordsTest::CreateTag(const std::string& name, std::optional<int64_t> parent,
                                      const std::string& token) {
  // parent_tag_id is always sent, as null for a top-level tag.
  nlohmann::json body = {{"name", name}, {"parent_tag_id", nullptr}};
  if (parent) {
    body["parent_tag_id"] = *parent;
  }
  Answer a = Call(token.empty() ? alice_ : token, "POST", "/v1/tags", body);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body;
}

nlohmann::json RecordsTest::CreateEntry(const nlohmann::json& body, const std::string& token) {
  Answer a = Call(token.empty() ? alice_ : token, "POST", "/v1/entries", body);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body;
}

nlohmann::json RecordsTest::CreateKnowledge(const nlohmann::json& body, const std::string& token) {
  Answer a = Call(token.empty() ? alice_ : token, "POST", "/v1/knowledge", body);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body;
}

}  // namespace kivodtest

/*
 * Helpers shared by the record routes. parseInt turns path ids and the limit and offset query
 * parameters into integers. DecodeBody maps a decoder's failure to a 400, and BeginListCall checks
 * a listing's caller before its paging parameters. PageJSON is defined for three page types.
 */
#include "kivod/http/records.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "base/codec.h"
#include "base/json.h"
#include "domain/codec.h"
#include "kivod/store/entries.h"
#include "kivod/store/knowledge.h"

namespace kivod {
namespace {

// A whole decimal integer, optional leading "-" included; nullopt on anything else or
// overflow.
std::optional<int64_t> parseInt(std::string_view s) {
  int64_t v = 0;
  // from_chars accepts a leading "-" but no "+" or spaces, and it sets an error code on overflow,
  // as for "9223372036854775808".
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects trailing text such as "12a".
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

base::Status DecodeBody(const httplib::Request& req,
                        const std::function<base::Status(const base::Json&)>& decode) {
  // A failure of ReadObject is returned as it is; only decode's failure becomes a 400.
  KIVO_ASSIGN_OR_RETURN(auto body, ReadObject(req, base::kMaxJSONDepth));
  if (auto st = decode(body); !st) {
    return Fail(400, st.error().Message());
  }
  return base::Ok();
}

template <typename Page>
base::Json PageJSON(const Page& page) {
  return base::FieldJSON(page);
}

// Only these three page types are instantiated here, so PageJSON of any other type fails to link.
template base::Json PageJSON(const EntryPage& page);
template base::Json PageJSON(const KnowledgePage& page);
template base::Json PageJSON(const KnowledgeHitPage& page);

base::Result<int64_t> PathID(const Call& call, const std::string& not_found) {
  // "007" gives 7, and a value too large for 64 bits gives the 404.
  auto id = call.path_values.empty() ? std::nullopt : parseInt(call.path_values[0]);
  if (!id) {
    return Fail(404, not_found);
  }
  return *id;
}

base::Result<int64_t> QueryLimit(const httplib::Request& req, int64_t def, int64_t max) {
  std::string text = req.get_param_value("limit");
  if (text.empty()) {
    return def;
  }
  auto v = parseInt(text);
  if (!v) {
    return Fail(400, "limit must be an integer");
  }
  // With def 20 and max 100, "0" or "-3" gives 20, "500" gives 100 and "abc" fails.
  if (*v < 1) {
    return def;
  }
  return *v > max ? max : *v;
}

base::Result<int64_t> QueryOffset(const httplib::Request& req) {
  std::string text = req.get_param_value("offset");
  if (text.empty()) {
    return int64_t{0};
  }
  auto v = parseInt(text);
  // "-1" fails, and so does "+5", since parseInt takes no plus sign.
  if (!v || *v < 0) {
    return Fail(400, "offset must be a non-negative integer");
  }
  return *v;
}

base::Result<ListCall> BeginListCall(Call& call, int64_t def, int64_t max) {
  // Authentication comes first, so an unauthenticated caller gets that failure even when limit is
  // malformed.
  KIVO_ASSIGN_OR_RETURN(auto user_id, call.api.Authenticate(call.req));
  KIVO_ASSIGN_OR_RETURN(auto limit, QueryLimit(call.req, def, max));
  KIVO_ASSIGN_OR_RETURN(auto offset, QueryOffset(call.req));
  return ListCall{user_id, limit, offset};
}

}  // namespace kivod

/*
 * Tests OptInt64's three states (missing key, explicit null, and a set integer) through
 * ReadOptInt64 on a base::Reader, WriteOptInt64 on a JSON object, and a full UpdateEntryRequest
 * round trip. ReadOptInt64 returns nothing itself. A wrongly typed value surfaces from
 * Reader::Finish, with the reader's type name and the member key as the message prefix.
 */
#include "apitypes/optint64.h"

#include <string>

#include <gtest/gtest.h>

#include "apitypes/entry.h"
#include "base/json.h"
#include "common/domain/roundtrip.h"

namespace apitypes {
namespace {

using testing_records::RoundTrip;

TEST(OptInt64, ReadsTheThreeFormsAndRefusesAnythingElse) {
  struct Case {
    std::string member;  // the "folder_id" member's text; empty: missing
    bool ok;
    OptInt64 want;
    std::string err;
  };
  // The first case leaves the key out, so it tests the missing state rather than null. INT64_MIN
  // checks that the most negative value parses without overflow.
  const Case cases[] = {
      {"", true, OptInt64{}, ""},
      {"null", true, OptInt64::Null(), ""},
      {"7", true, OptInt64::Of(7), ""},
      {"-9223372036854775808", true, OptInt64::Of(INT64_MIN), ""},
      {"\"x\"", false, {}, "decode T.folder_id: expected an integer, got string"},
      {"7.5", false, {}, "decode T.folder_id: expected an integer, got number"},
      {"true", false, {}, "decode T.folder_id: expected an integer, got boolean"},
      {"[7]", false, {}, "decode T.folder_id: expected an integer, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The member text is spliced into an object literal: "7" gives {"folder_id":7}, while an empty
    // text yields "{}" instead.
    auto j = base::Decode(c.member.empty() ? "{}" : R"({"folder_id":)" + c.member + "}");
    ASSERT_TRUE(j);
    OptInt64 got;
    base::Reader r(*j, "T");
    ReadOptInt64(r, "folder_id", got);
    // Errors gather in the reader and are only seen through Finish. The "T" given to the reader
    // becomes the prefix in "decode T.folder_id".
    auto st = r.Finish();
    ASSERT_EQ(static_cast<bool>(st), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    } else {
      EXPECT_EQ(st.error().Message(), c.err);
    }
  }
}

TEST(OptInt64, WritesTheSameThreeForms) {
  struct Case {
    OptInt64 v;
    std::string want;
  };
  // A missing value writes no key at all, while Null writes an explicit null. The last value is
  // above 2^53 and must come out as its exact digits.
  const Case cases[] = {
      {OptInt64{}, "{}"},
      {OptInt64::Null(), R"({"folder_id":null})"},
      {OptInt64::Of(7), R"({"folder_id":7})"},
      {OptInt64::Of(9007199254740993), R"({"folder_id":9007199254740993})"},
  };
  for (const auto& c : cases) {
    base::Json j = base::Json::object();
    WriteOptInt64(j, "folder_id", c.v);
    EXPECT_EQ(base::EncodeCompact(j), c.want);
  }
}

TEST(OptInt64, UpdateBodiesComeBackAsTheyWere) {
  const std::string rest = R"("is_favorite":null,"is_done":null})";
  const std::string head = R"({"title":null,"payload":null,"plain_text":null,"kind":null,)";
  // Each variant puts folder_id between kind and is_favorite. Round tripping must keep a left-out
  // key absent and an explicit null as null, at the same position.
  for (const std::string folder : {"", R"("folder_id":null,)", R"("folder_id":7,)"}) {
    SCOPED_TRACE(folder);
    const std::string body = head + folder + rest;
    EXPECT_EQ(RoundTrip<UpdateEntryRequest>(body), body);
  }
  // A wrongly typed folder_id makes RoundTrip return the decode error text, prefixed with the
  // request's type name instead of "T".
  EXPECT_EQ(RoundTrip<UpdateEntryRequest>(R"({"folder_id":"x"})"),
            "error: decode UpdateEntryRequest.folder_id: expected an integer, got string");
  EXPECT_EQ(RoundTrip<UpdateEntryRequest>(R"({"folder_id":7.5})"),
            "error: decode UpdateEntryRequest.folder_id: expected an integer, got number");
}

}  // namespace
}  // namespace apitypes

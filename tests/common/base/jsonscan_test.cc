#include "base/jsonscan.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(JSONScan, ScanObjectGivesRawMembersOfWellFormedObjects) {
  // The id value is longer than any 64-bit integer, so getting it back digit for digit shows that
  // values come back as their source text, not as parsed numbers.
  auto m = ScanObject(
      R"( {"id" : 12345678901234567890123, "method":"ping", "params":{"a":[1,{"b":null}]},)"
      R"( "s":"x\"y", "\u0069d":"again"} )");
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_EQ(m->size(), 5u);
  EXPECT_EQ((*m)[0].first, "id");
  EXPECT_EQ((*m)[0].second, "12345678901234567890123");
  EXPECT_EQ((*m)[2].second, R"({"a":[1,{"b":null}]})");
  EXPECT_EQ((*m)[3].second, R"("x\"y")");
  EXPECT_EQ((*m)[4].first, "id");  // escaped key decoded
  EXPECT_TRUE(ScanObject("{}")->empty());
}

TEST(JSONScan, ScanObjectRejectsAnythingElse) {
  for (const char* text :
       {"", "[]", "null", "\"s\"", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{\"a\":1} x",
        "{\"a\":01}", "{\"a\":1.}", "{\"a\":-}", "{\"a\":tru}", "{\"a\":\"\\x\"}",
        "{\"a\":\"\x01\"}", "{\"a\":[1 2]}", "{\"a\":{\"b\" 1}}", "{'a':1}", "{\"a\":\"\\u12\"}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ScanObject(text));
  }
  // With 100000 nested brackets the scan fails, but 100 pass, so nesting depth has a limit
  // somewhere between the two.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(ScanObject(deep));
  EXPECT_TRUE(ScanObject("{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"));
}

TEST(JSONScan, CompactRawDropsSpaceOutsideStringsAndEscapesHTML) {
  EXPECT_EQ(CompactRaw(" [ 1 , \"a b<>&\\\" \" , { \"k\" : null } ] "),
            R"([1,"a b\u003c\u003e\u0026\" ",{"k":null}])");
  EXPECT_EQ(CompactRaw("1.50e+3"), "1.50e+3");
  EXPECT_EQ(CompactRaw(R"("\u00e9")"), R"("\u00e9")");
}

}  // namespace
}  // namespace base

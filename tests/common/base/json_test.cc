/*
 * Tests the base JSON layer, time parsing and the UTF-8 helpers. Encoding keeps insertion order,
 * escapes HTML characters and control characters, and replaces invalid UTF-8. Decode rejects
 * malformed text, trailing text and deep nesting. Reader reads typed members into existing
 * variables, leaving them untouched on null or missing and reporting type errors through Finish.
 * RawJSON carries a member's value as compact text. Time keeps the offset and fraction of the text
 * it parses, and RuneCount counts each invalid byte as one character.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "base/utf8.h"

namespace base {
namespace {

TEST(JSON, EncodeIndentWritesMembersInInsertionOrderWithTwoSpaces) {
  // Keys come out in the order they were assigned, not sorted, so "zeta" comes first. An empty
  // object stays "{}" even when indented.
  Json j = Json::object();
  j["zeta"] = 1;
  j["alpha"] = Json::array({1, 2});
  j["mid"] = Json::object();
  EXPECT_EQ(EncodeIndent(j),
            "{\n  \"zeta\": 1,\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"mid\": {}\n}");
}

TEST(JSON, EncodeEscapesHTMLCharactersAndReplacesInvalidUTF8) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // valid UTF-8 stays as is
      {"bad\xff"
       "byte",
       "\"bad\xef\xbf\xbd"
       "byte\""},  // each invalid byte becomes U+FFFD
      {"tab\tnl\n", R"("tab\tnl\n")"},
      {"\x01", R"("\u0001")"},
      {"del\x7f", R"("del\u007f")"},
      // C1 controls are escaped too: U+009B is a control sequence introducer to a terminal.
      {"csi\xc2\x9b"
       "31m",
       R"("csi\u009b31m")"},
      {"\xc2\x80nbsp\xc2\xa0", "\"\\u0080nbsp\xc2\xa0\""},  // U+00A0 is no control
      // So are the bidirectional controls, which would reorder the text on a terminal.
      {"a\u202Eb\u2066c\u2069\u202A", R"("a\u202eb\u2066c\u2069\u202a")"},
      {"\u2029\u202F\u2065", "\"\u2029\u202F\u2065\""},  // the neighbours are kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Both encoders must escape strings the same way; indentation only affects containers.
    EXPECT_EQ(EncodeCompact(Json(c.in)), c.want);
    EXPECT_EQ(EncodeIndent(Json(c.in)), c.want);
  }
  const Json c1(
      "\xc2\x9b"
      "2J");
  // Decoding the escaped text gives back the original characters, so escaping changes only the
  // written form.
  EXPECT_EQ(*Decode(EncodeIndent(c1)), c1);  // the escape reads back as the same text
  const Json bidi("x\u202Ey\u2069");
  EXPECT_EQ(*Decode(EncodeIndent(bidi)), bidi);
  Json keyed = Json::object();
  keyed["<k>"] = "v";
  // Object keys are escaped just like string values.
  EXPECT_EQ(EncodeCompact(keyed), R"({"\u003ck\u003e":"v"})");
}

TEST(JSON, IntegersStayExactOver53Bits) {
  // 9007199254740993 is above 2^53, beyond which a double cannot hold every integer, so exact
  // reading and re-encoding prove integers are never stored as doubles.
  auto j = Decode(R"({"id": 9007199254740993, "neg": -9223372036854775808})");
  ASSERT_TRUE(j) << j.error().Message();
  int64_t id = 0, neg = 0;
  Reader r(*j, "T");
  r.Int64("id", id);
  r.Int64("neg", neg);
  ASSERT_TRUE(r.Finish());
  EXPECT_EQ(id, 9007199254740993);
  EXPECT_EQ(neg, INT64_MIN);
  EXPECT_EQ(EncodeCompact(*j), R"({"id":9007199254740993,"neg":-9223372036854775808})");
}

TEST(JSON, ReaderRejectsWrongTypesAndKeepsFieldsOnNullOrMissing) {
  struct Case {
    std::string text;
    bool ok;
    std::string err;  // part of the message
  };
  // 5.0 is rejected as an integer because of its written form. A value past the int64 maximum
  // reports out of range, unknown keys are ignored, and a top level that is not an object fails.
  const Case cases[] = {
      {R"({"n": 5})", true, ""},
      {R"({"n": null})", true, ""},
      {R"({})", true, ""},
      {R"({"unknown": [1]})", true, ""},
      {R"({"n": 5.5})", false, "T.n: expected an integer, got number"},
      {R"({"n": 5.0})", false, "expected an integer"},
      {R"({"n": "5"})", false, "expected an integer, got string"},
      {R"({"n": 18446744073709551615})", false, "out of range"},
      {R"({"s": 3})", false, "T.s: expected a string"},
      {R"({"b": "true"})", false, "expected a boolean"},
      {R"([1])", false, "expected an object, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto j = Decode(c.text);
    ASSERT_TRUE(j);
    // The preset values show that a null or missing member leaves the variable as it was.
    int64_t n = 7;
    std::string s = "keep";
    bool b = true;
    Reader r(*j, "T");
    r.Int64("n", n);
    r.String("s", s);
    r.Bool("b", b);
    auto st = r.Finish();
    EXPECT_EQ(static_cast<bool>(st), c.ok);
    if (!c.ok) {
      EXPECT_NE(st.error().Message().find(c.err), std::string::npos) << st.error().Message();
    } else if (c.text.find("\"n\": 5") != std::string::npos) {
      EXPECT_EQ(n, 5);
    } else {
      EXPECT_EQ(n, 7);
    }
  }
}

TEST(JSON, DecodeFailsOnBadTextAndOnDeepNesting) {
  EXPECT_FALSE(Decode("{"));
  EXPECT_FALSE(Decode("{} extra"));
  EXPECT_FALSE(Decode(""));
  auto bad = Decode("nope");
  ASSERT_FALSE(bad);
  // Decode's message must not carry the "[json.exception" tag of the library's exception text.
  EXPECT_EQ(bad.error().Message().find("[json.exception"), std::string::npos);

  // 100000 levels of nesting must be refused with a message mentioning "nested", while 10 levels
  // decode.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = Decode(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("nested"), std::string::npos);
  EXPECT_TRUE(Decode(std::string(10, '[') + std::string(10, ']')));
  // Even with 3 as the second argument this decodes: the brackets inside the string do not count
  // toward nesting.
  EXPECT_TRUE(
      Decode(R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", 3));  // brackets in strings don't count
}

TEST(JSON, DecodeAcceptsInvalidUTF8AsReplacementCharacters) {
  // Decode accepts invalid UTF-8 and stores U+FFFD in place of the bad byte, matching what the
  // encoder writes.
  auto j = Decode("{\"s\": \"a\xffz\"}");
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_EQ((*j)["s"].get<std::string>(), "a\xef\xbf\xbdz");
}

TEST(JSON, RawValuesPassThroughWithTheirMemberOrder) {
  auto j = Decode(R"({"payload": {"z": 1, "a": [true, null, "x"]}, "missing_is_empty": 1})");
  ASSERT_TRUE(j);
  // A missing raw member leaves RawJSON empty. A present one is stored compacted with its member
  // order, and ToJson encodes it back to the same text.
  RawJSON raw, absent;
  Reader r(*j, "E");
  r.Raw("payload", raw);
  r.Raw("nothing", absent);
  ASSERT_TRUE(r.Finish());
  EXPECT_EQ(raw.text, R"({"z":1,"a":[true,null,"x"]})");
  EXPECT_TRUE(absent.Empty());
  EXPECT_EQ(EncodeCompact(ToJson(raw)), raw.text);
}

TEST(Time, ParseAndFormatKeepOffsetAndTrimFractions) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Trailing zeros of a fraction are dropped and an all-zero fraction vanishes. Offsets are kept
  // as given rather than converted to Z, and times before 1970 and in year 1 work.
  const Case cases[] = {
      {"2026-08-13T12:11:49Z", "2026-08-13T12:11:49Z"},
      {"2026-08-13T12:11:49.500Z", "2026-08-13T12:11:49.5Z"},
      {"2026-08-13T12:11:49.000000000Z", "2026-08-13T12:11:49Z"},
      {"2026-08-13T12:11:49.123456789+02:00", "2026-08-13T12:11:49.123456789+02:00"},
      {"2024-02-29T23:59:59-05:30", "2024-02-29T23:59:59-05:30"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.25Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = Time::Parse(c.in);
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ(t->Format(), c.out);
  }
  // A default Time is zero and formats as the first instant of year 1 in UTC.
  EXPECT_TRUE(Time().IsZero());
  EXPECT_EQ(Time().Format(), "0001-01-01T00:00:00Z");
  auto a = Time::Parse("2026-08-13T14:11:49+02:00");
  auto b = Time::Parse("2026-08-13T12:11:49Z");
  // Two texts naming the same instant with different offsets give equal Unix values.
  EXPECT_EQ(a->Unix(), b->Unix());
}

TEST(Time, ParseRejectsMalformedTexts) {
  // Rejected: a date only, a space separator, 30 February, no zone, an empty fraction, hour 25, an
  // offset without a colon, and trailing text.
  for (const char* in : {"", "2026-08-13", "2026-08-13 12:11:49Z", "2026-02-30T00:00:00Z",
                         "2026-08-13T12:11:49", "2026-08-13T12:11:49.Z", "2026-08-13T25:00:00Z",
                         "2026-08-13T12:11:49+0200", "2026-08-13T12:11:49Zjunk"}) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(Time::Parse(in));
  }
}

TEST(UTF8, CountsEachInvalidByteAsOneCharacter) {
  // "é" is two bytes but counts as one character.
  EXPECT_EQ(RuneCount("héllo"), 5u);
  EXPECT_EQ(RuneCount("\xff\xfe"), 2u);
  EXPECT_EQ(RuneCount("\xe2\x82"), 2u);      // truncated sequence
  EXPECT_EQ(RuneCount("\xc0\xaf"), 2u);      // overlong form
  EXPECT_EQ(RuneCount("\xed\xa0\x80"), 3u);  // surrogate
  // ToValidUTF8 swaps each invalid byte for the three-byte encoding of U+FFFD.
  EXPECT_EQ(ToValidUTF8("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_TRUE(ValidUTF8("\xef\xbf\xbd"));  // a real U+FFFD is valid
}

}  // namespace
}  // namespace base

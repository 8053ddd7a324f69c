/*
 * Exercises the request bodies of the apitypes headers. Decoding and then re-encoding must
 * reproduce the input exactly, including member order, explicit nulls, empty arrays and left-out
 * keys. Each request's Validate must report a broken limit with a fixed message. RoundTrip and
 * Decoded come from the shared round-trip helpers; RoundTrip returns either the re-encoded text or
 * "error: " plus the decode message. Character limits use two-byte letters, so counting bytes
 * instead of code points would fail the boundary cases.
 */
#include <string>

#include <gtest/gtest.h>

#include "apitypes/entry.h"
#include "apitypes/feed.h"
#include "apitypes/knowledge.h"
#include "apitypes/limits.h"
#include "apitypes/lookup.h"
#include "apitypes/tag.h"
#include "base/json.h"
#include "common/domain/roundtrip.h"
#include "domain/payload.h"

namespace apitypes {
namespace {

using testing_records::Decoded;
using testing_records::RoundTrip;

// Concatenates n copies of s. With "é", repeat(s, 100) is 200 bytes but 100 code points.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

// Compact-encodes a request through its own ToJSON, with no decode step, to check the text a
// caller would send.
template <typename T>
std::string encode(const T& v) {
  return base::EncodeCompact(v.ToJSON());
}

TEST(ApitypesRequest, BodiesRoundTripWithNullsArraysAndLeftOutKeysKept) {
  struct Case {
    const char* name;
    std::string (*roundTrip)(std::string_view);
    std::string in;
  };
  // Each input is already compact and in the encoder's key order, so equality proves keys are
  // neither reordered nor dropped. The payload {"b":1,"a":2} must keep b first, and "tag_ids":[]
  // stays distinct from "tag_ids":null.
  const Case cases[] = {
      {"create entry", RoundTrip<CreateEntryRequest>,
       R"({"folder_id":null,"kind":"todo","title":"t","payload":{"text":"t"},"plain_text":"t",)"
       R"("blocks":null,"tag_ids":[],"tag_source":"manual"})"},
      {"create entry with blocks", RoundTrip<CreateEntryRequest>,
       R"({"folder_id":3,"kind":"note","title":"","payload":null,"plain_text":"",)"
       R"("blocks":[{"block_type":"image","payload":{"src":"x"}}],"tag_ids":null,)"
       R"("tag_source":""})"},
      {"update entry", RoundTrip<UpdateEntryRequest>,
       R"({"title":"t","payload":{"b":1,"a":2},"plain_text":"","kind":"word","folder_id":null,)"
       R"("is_favorite":false,"is_done":true})"},
      {"create tag", RoundTrip<CreateTagRequest>,
       R"({"name":"proj","parent_tag_id":4,"color":null,"instructions":null})"},
      {"update tag clearing parent", RoundTrip<UpdateTagRequest>,
       R"({"name":null,"parent_tag_id":null,"clear_parent":true,"color":"","instructions":"x"})"},
      {"update tag", RoundTrip<UpdateTagRequest>,
       R"({"name":"n","parent_tag_id":9,"color":null,"instructions":null})"},
      {"create knowledge", RoundTrip<CreateKnowledgeRequest>,
       R"({"title":"T","body":"","tag_ids":null})"},
      {"update knowledge detaching", RoundTrip<UpdateKnowledgeRequest>,
       R"({"title":null,"body":null,"tag_ids":[]})"},
      {"update knowledge leaving tags", RoundTrip<UpdateKnowledgeRequest>,
       R"({"title":"T","body":"b","tag_ids":null})"},
      {"create feed source", RoundTrip<CreateFeedSourceRequest>,
       R"({"url":"https://x/rss","title":"","tags":null})"},
      {"classify", RoundTrip<ClassifyRequest>, R"({"text":"a note"})"},
      {"word lookup", RoundTrip<WordLookupRequest>, R"({"word":"serendipity"})"},
      {"grammar lookup", RoundTrip<GrammarLookupRequest>, R"({"sentence":"She has gone."})"},
      {"behavior run", RoundTrip<ExplainRequest>, R"({"tag_ids":[3,4],"input":"x","entry_id":9})"},
      {"behavior run without tags or entry", RoundTrip<ExplainRequest>,
       R"({"tag_ids":[],"input":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.roundTrip(c.in), c.in);
  }
}

TEST(ApitypesRequest, NullPayloadOfAnUpdateIsAbsent) {
  const auto u = Decoded<UpdateEntryRequest>(R"({"payload":null})");
  EXPECT_TRUE(u.payload.Empty());
  // A non-null payload is kept as raw text, so the inner null and the z-before-a order survive
  // unchanged.
  const auto set = Decoded<UpdateEntryRequest>(R"({"payload":{"z":1,"a":null}})");
  EXPECT_EQ(set.payload.text, R"({"z":1,"a":null})");
}

TEST(ApitypesRequest, CaptureShapedBodiesAreWrittenAsTheServiceExpects) {
  CreateEntryRequest todo;
  todo.kind = "todo";
  todo.title = "call Anna";
  todo.payload = domain::TodoPayload("call Anna");
  todo.plain_text = "call Anna";
  // An empty vector encodes as [], while a field left unset, such as blocks here, encodes as null.
  todo.tag_ids = std::vector<int64_t>{};
  todo.tag_source = std::string(kTagSourceManual);
  EXPECT_EQ(encode(todo),
            R"({"folder_id":null,"kind":"todo","title":"call Anna","payload":{"text":"call Anna"},)"
            R"("plain_text":"call Anna","blocks":null,"tag_ids":[],"tag_source":"manual"})");

  CreateTagRequest tag{"home", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(encode(tag),
            R"({"name":"home","parent_tag_id":null,"color":null,"instructions":null})");

  // Unlike the other unset fields, which write null, folder_id is left out entirely because its
  // OptInt64 stays in the missing state.
  UpdateEntryRequest payloadOnly;
  payloadOnly.payload = base::RawJSON{R"({"pronunciation":"x"})"};
  EXPECT_EQ(encode(payloadOnly),
            R"({"title":null,"payload":{"pronunciation":"x"},)"
            R"("plain_text":null,"kind":null,"is_favorite":null,"is_done":null})");

  // A default UpdateTagRequest writes no clear_parent key; the round-trip cases show that key
  // appearing only when it was given.
  UpdateTagRequest keep;
  EXPECT_EQ(encode(keep), R"({"name":null,"parent_tag_id":null,"color":null,"instructions":null})");
}

TEST(ApitypesValidate, LimitsAreCheckedInCodePoints) {
  struct Case {
    const char* name;
    base::Status status;
    std::string err;  // empty: valid
  };
  // "é" and "ж" are two bytes each, so e100 is 200 bytes yet passes the 100-character limit, and
  // e101 fails it.
  const std::string e100 = repeat("é", 100);
  const std::string e101 = repeat("é", 101);
  // Thirteen tags exceed the limit of 12. In longTag the second tag has 61 characters, so the
  // message names tags[1].
  CreateFeedSourceRequest tooManyTags{"https://x", "", std::vector<std::string>(13, "t")};
  CreateFeedSourceRequest longTag{"https://x", "", std::vector<std::string>{"a", repeat("x", 61)}};
  CreateEntryRequest badBlock;
  badBlock.kind = "note";
  // The first block type is accepted and the second is not, which puts index 1 in the message.
  badBlock.blocks = std::vector<BlockInput>{{"text", {}}, {"video", {}}};
  CreateEntryRequest badSource;
  badSource.kind = "todo";
  badSource.tag_source = "user";
  UpdateEntryRequest badKind;
  badKind.kind = "snippet";
  // Each Validate runs while the table is built, and an empty err means the status must be OK.
  // Cases pair a boundary with one past it, e.g. 200 and 201 for a knowledge title. An update with
  // no name passes, but an explicitly empty name fails.
  const Case cases[] = {
      {"tag name 100", CreateTagRequest{e100, {}, {}, {}}.Validate(), ""},
      {"tag name 101", CreateTagRequest{e101, {}, {}, {}}.Validate(),
       "name must be 1 to 100 characters"},
      {"tag name empty", CreateTagRequest{}.Validate(), "name must be 1 to 100 characters"},
      {"update tag without name", UpdateTagRequest{}.Validate(), ""},
      {"update tag empty name", UpdateTagRequest{std::string(), {}, false, {}, {}}.Validate(),
       "name must be 1 to 100 characters"},
      {"knowledge title 200", CreateKnowledgeRequest{repeat("ж", 200), "", {}}.Validate(), ""},
      {"knowledge title 201", CreateKnowledgeRequest{repeat("ж", 201), "", {}}.Validate(),
       "title must be 1 to 200 characters"},
      {"update knowledge empty title", UpdateKnowledgeRequest{std::string(), {}, {}}.Validate(),
       "title must be 1 to 200 characters"},
      {"feed", CreateFeedSourceRequest{"https://x/rss", repeat("é", 200), {}}.Validate(), ""},
      {"feed without url", CreateFeedSourceRequest{}.Validate(), "url is required"},
      {"feed bad url", CreateFeedSourceRequest{"not a url", "", {}}.Validate(),
       "url must be a URL"},
      {"feed long title", CreateFeedSourceRequest{"https://x", e101 + e100, {}}.Validate(),
       "title must be at most 200 characters"},
      {"feed 13 tags", tooManyTags.Validate(), "tags must hold at most 12 tags"},
      {"feed long tag", longTag.Validate(), "tags[1] must be at most 60 characters"},
      {"entry kind empty", CreateEntryRequest{}.Validate(),
       "kind must be one of note, word, grammar, todo"},
      {"entry block type", badBlock.Validate(),
       "blocks[1].block_type must be one of text, drawing, image"},
      {"entry tag source", badSource.Validate(), "tag_source must be empty or one of manual, llm"},
      {"update entry kind", badKind.Validate(), "kind must be one of note, word, grammar, todo"},
      {"update entry nothing", UpdateEntryRequest{}.Validate(), ""},
      {"classify empty", ClassifyRequest{}.Validate(), "text must be at least 1 character"},
      {"classify one", ClassifyRequest{"é"}.Validate(), ""},
      {"word 101", WordLookupRequest{e101}.Validate(), "word must be 1 to 100 characters"},
      {"sentence 2000", GrammarLookupRequest{repeat("é", 2000)}.Validate(), ""},
      {"sentence 2001", GrammarLookupRequest{repeat("é", 2001)}.Validate(),
       "sentence must be 1 to 2000 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.err.empty()) {
      // If an expected success fails, the error message is streamed into the assertion output.
      EXPECT_TRUE(c.status) << c.status.error().Message();
    } else {
      ASSERT_FALSE(c.status);
      EXPECT_EQ(c.status.error().Message(), c.err);
    }
  }
}

TEST(ApitypesValidate, URLsNeedASchemeAndAHostOrOpaquePart) {
  // IsURL needs a scheme that starts with a letter and may hold "+" or capitals. The scheme must
  // be followed by either "//" and a non-empty host, or an opaque part as with mailto.
  for (const char* ok : {"https://example.com/feed.xml", "http://user@host:8080", "HTTP://X",
                         "mailto:a@b.c", "feed+https://x"}) {
    EXPECT_TRUE(IsURL(ok)) << ok;
  }
  // Rejected cases: no scheme, an empty host, a leading digit, a space in the host, nothing after
  // the colon, and an empty scheme.
  for (const char* bad : {"", "example.com/feed", "/rss", "https://", "https:///path", "1http://x",
                          "http://exa mple.com", "https:", ":x"}) {
    EXPECT_FALSE(IsURL(bad)) << bad;
  }
}

// Integers given as strings or fractions are not coerced. A bad array element is reported under
// the array's key without an index, and a boolean field rejects 1.
TEST(ApitypesRequest, IntegerKeysGivenAsTextAreErrorsNamingTheBody) {
  EXPECT_EQ(RoundTrip<CreateTagRequest>(R"({"parent_tag_id":"4"})"),
            "error: decode CreateTagRequest.parent_tag_id: expected an integer, got string");
  EXPECT_EQ(RoundTrip<CreateEntryRequest>(R"({"tag_ids":[1,"2"]})"),
            "error: decode CreateEntryRequest.tag_ids: expected an integer, got string");
  EXPECT_EQ(RoundTrip<UpdateKnowledgeRequest>(R"({"tag_ids":[0.5]})"),
            "error: decode UpdateKnowledgeRequest.tag_ids: expected an integer, got number");
  EXPECT_EQ(RoundTrip<UpdateTagRequest>(R"({"clear_parent":1})"),
            "error: decode UpdateTagRequest.clear_parent: expected a boolean, got integer");
}

}  // namespace
}  // namespace apitypes

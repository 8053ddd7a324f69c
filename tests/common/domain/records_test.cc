/*
 * Passes each domain record through FromJSON and ToJSON to check key order, null versus missing
 * keys, 64-bit ids, time formatting and decode errors. RoundTrip gives either the compact output
 * or "error: " with the message, so a single string comparison covers both success and failure.
 * Decoded gives the record itself for tests of its fields and helpers. Also covers
 * Tag::IsTopLevel, Tag::HasBehavior, FeedStream::HasMore, IsEntryKind, OrEmpty and the generic
 * Page codec.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/codec.h"
#include "base/json.h"
#include "common/domain/roundtrip.h"
#include "domain/codec.h"
#include "domain/entry.h"
#include "domain/feed.h"
#include "domain/knowledge.h"
#include "domain/lookup.h"
#include "domain/tag.h"

namespace domain {
namespace {

using testing_records::Decoded;
using testing_records::RoundTrip;

// The text written for an unset timestamp; records decoded from {} show it for every time field
// that is not nullable.
constexpr const char* kZero = "0001-01-01T00:00:00Z";

// The function pointer holds one RoundTrip<T> instance, so rows for different record types fit in
// one table.
struct Case {
  const char* name;
  std::string (*roundTrip)(std::string_view);
  std::string in;
  std::string want;  // empty: the same as in
};

TEST(DomainRecord, CompleteRecordsRoundTripKeyForKey) {
  const Case cases[] = {
      {"tag", RoundTrip<Tag>,
       R"({"id":3,"parent_tag_id":1,"name":"Proj","slug":"work/proj","color":"#ff0000",)"
       R"("instructions":"summarise","created_at":"2026-08-13T12:11:49.5+02:00"})",
       ""},
      {"entry tag", RoundTrip<EntryTag>,
       R"({"id":3,"parent_tag_id":null,"name":"Home","slug":"home","color":null,)"
       R"("instructions":"","created_at":"2026-01-02T03:04:05Z","source":"llm"})",
       ""},
      {"block", RoundTrip<Block>,
       R"({"id":9,"entry_id":4,"position":2,"block_type":"drawing","payload":{"z":1,"a":[]},)"
       R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:06Z"})",
       ""},
      {"entry", RoundTrip<Entry>,
       R"({"id":4,"folder_id":2,"kind":"note","title":"t","payload":{"type":"doc","content":[]},)"
       R"("plain_text":"p","is_favorite":true,"is_done":false,)"
       R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05.25Z",)"
       R"("tags":[{"id":1,"parent_tag_id":null,"name":"a","slug":"a","color":null,)"
       R"("instructions":"","created_at":"2026-01-02T03:04:05Z","source":"manual"}],)"
       R"("blocks":[{"id":1,"entry_id":4,"position":0,"block_type":"text","payload":"hi",)"
       R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"}]})",
       ""},
      {"knowledge", RoundTrip<KnowledgeDoc>,
       R"({"id":5,"title":"T","body":"B","source":"web","tags":[],)"
       R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"})",
       ""},
      {"feed source", RoundTrip<FeedSource>,
       R"({"id":5,"title":"T","url":"https://x/feed","site_url":"https://x","tags":["a","b"],)"
       R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"})",
       ""},
      {"feed item with marks", RoundTrip<FeedItem>,
       R"({"guid":"g","title":"T","url":"u","summary":"\u003cp\u003es\u003c/p\u003e","content":"c","author":"a",)"
       R"("image_url":"i","tags":null,"source_id":7,"source_title":"S",)"
       R"("published_at":"2026-01-02T03:04:05-07:00","is_favorite":true,"favorite_id":11,)"
       R"("is_read":true,"read_id":12})",
       ""},
      {"feed item without marks", RoundTrip<FeedItem>,
       R"({"guid":"g","title":"","url":"","summary":"","content":"","author":"","image_url":"",)"
       R"("tags":[],"source_id":7,"source_title":"","published_at":null,"is_favorite":false,)"
       R"("is_read":false})",
       ""},
      {"feed favorite", RoundTrip<FeedFavorite>,
       R"({"id":1,"source_id":null,"source_title":"S","tags":["x"],"guid":"g","title":"T",)"
       R"("url":"u","summary":"s","content":"c","image_url":"i","author":"a",)"
       R"("published_at":null,"created_at":"2026-01-02T03:04:05Z"})",
       ""},
      {"search hit", RoundTrip<EntryHit>,
       R"({"id":4,"kind":"note","title":"t","lead":"l","occurrences":[{"snippet":"…a b…"}]})", ""},
      {"search hit on its title", RoundTrip<EntryHit>,
       R"({"id":4,"kind":"note","title":"t","lead":"l","occurrences":[]})", ""},
      {"behavior answer", RoundTrip<BehaviorResult>,
       R"({"result":"r","tag_slug":"w/en","tool_calls":["search_entries"],"saved":false})", ""},
      {"behavior answer without tools", RoundTrip<BehaviorResult>,
       R"({"result":"r","tag_slug":"","tool_calls":null,"saved":true})", ""},
      {"feed read", RoundTrip<FeedRead>,
       R"({"id":1,"source_id":4,"source_title":"S","tags":null,"guid":"g","title":"T",)"
       R"("url":"u","summary":"s","content":"c","image_url":"i","author":"a",)"
       R"("published_at":"2026-01-02T03:04:05Z","read_at":"2026-01-03T03:04:05Z"})",
       ""},
      {"feed stream", RoundTrip<FeedStream>,
       R"({"items":[],"errors":[{"source_id":3,"title":"S","error":"timeout"}],"total":40,)"
       R"("next_cursor":"abc"})",
       ""},
      {"word result", RoundTrip<WordResult>,
       R"({"pronunciation":"/x/","meanings":[{"part_of_speech":"noun","definition":"d"}],)"
       R"("example":"e","collocations":[],"synonyms":["s"],"antonyms":null})",
       ""},
      {"word result with synonyms by meaning", RoundTrip<WordResult>,
       R"({"pronunciation":"/x/","meanings":[{"part_of_speech":"noun","definition":"d",)"
       R"("synonyms":["s"]},{"part_of_speech":"verb","definition":"v","synonyms":[]},)"
       R"({"part_of_speech":"verb","definition":"w"}],)"
       R"("example":"e","collocations":[],"synonyms":["s"],"antonyms":null})",
       ""},
      {"grammar result", RoundTrip<GrammarResult>,
       R"({"structure_name":"n","explanation":"e","examples":["a","b"]})", ""},
      {"classify result", RoundTrip<ClassifyResult>, R"({"tag_ids":[3,5]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty want means the output must equal the input byte for byte.
    EXPECT_EQ(c.roundTrip(c.in), c.want.empty() ? c.in : c.want);
  }
}

TEST(DomainRecord, MissingKeysDecodeAsZeroAndAreWrittenByTheirRule) {
  const std::string z = kZero;
  // Missing keys decode to zero values. Integers become 0, strings "", nullable ids, colours and
  // lists null, and plain times kZero. Optional keys such as Entry's tags and blocks and
  // FeedStream's next_cursor do not appear at all.
  const Case cases[] = {
      {"entry", RoundTrip<Entry>, "{}",
       R"({"id":0,"folder_id":null,"kind":"","title":"","payload":null,"plain_text":"",)"
       R"("is_favorite":false,"is_done":false,"created_at":")" +
           z + R"(","updated_at":")" + z + R"("})"},
      {"tag", RoundTrip<Tag>, "{}",
       R"({"id":0,"parent_tag_id":null,"name":"","slug":"","color":null,"instructions":"",)"
       R"("created_at":")" +
           z + R"("})"},
      {"knowledge", RoundTrip<KnowledgeDoc>, "{}",
       R"({"id":0,"title":"","body":"","source":"","tags":null,"created_at":")" + z +
           R"(","updated_at":")" + z + R"("})"},
      {"feed stream", RoundTrip<FeedStream>, "{}", R"({"items":null,"errors":null,"total":0})"},
      {"word result", RoundTrip<WordResult>, "{}",
       R"({"pronunciation":"","meanings":null,"example":"","collocations":null,)"
       R"("synonyms":null,"antonyms":null})"},
      {"grammar result", RoundTrip<GrammarResult>, R"({"examples":null})",
       R"({"structure_name":"","explanation":"","examples":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.roundTrip(c.in), c.want);
  }
}

TEST(DomainEntry, WithoutTagsDecodesEmptyAndIsWrittenWithoutTagsOrBlocks) {
  // A missing tags key and an explicit [] or null both decode to empty vectors and are written
  // without the keys. So after decoding, the two forms cannot be told apart.
  for (const char* in :
       {R"({"id":1,"kind":"todo","payload":{"text":"x"}})",
        R"({"id":1,"kind":"todo","payload":{"text":"x"},"tags":[],"blocks":null})"}) {
    SCOPED_TRACE(in);
    const Entry e = Decoded<Entry>(in);
    EXPECT_TRUE(e.tags.empty());
    EXPECT_TRUE(e.blocks.empty());
    const base::Json out = e.ToJSON();
    EXPECT_FALSE(out.contains("tags"));
    EXPECT_FALSE(out.contains("blocks"));
    EXPECT_EQ(base::EncodeCompact(out["payload"]), R"({"text":"x"})");
  }
}

TEST(DomainEntry, PayloadPassesThroughWithItsMemberOrder) {
  // The payload is kept as compact raw text in its own member order, and the unknown "extra" key
  // is ignored.
  const Entry e = Decoded<Entry>(
      R"({"payload": {"zeta": {"b": 1, "a": [1.5, null, "<x>"]}, "alpha": true}, "extra": 1})");
  EXPECT_EQ(e.payload.text, R"({"zeta":{"b":1,"a":[1.5,null,"<x>"]},"alpha":true})");
  EXPECT_EQ(base::EncodeCompact(e.ToJSON()["payload"]),
            R"({"zeta":{"b":1,"a":[1.5,null,"\u003cx\u003e"]},"alpha":true})");
}

TEST(DomainEntry, IdsKeepAll64Bits) {
  // The ids include INT64_MAX, INT64_MIN and odd values above 2^53, which a double would round.
  // Exact equality therefore shows all 64 bits survive both decoding and encoding.
  const Entry e =
      Decoded<Entry>(R"({"id":9223372036854775807,"folder_id":9007199254740993,)"
                     R"("tags":[{"id":9007199254740995,"parent_tag_id":-9223372036854775808}]})");
  EXPECT_EQ(e.id, INT64_MAX);
  EXPECT_EQ(e.folder_id, 9007199254740993);
  ASSERT_EQ(e.tags.size(), 1u);
  EXPECT_EQ(e.tags[0].id, 9007199254740995);
  EXPECT_EQ(e.tags[0].parent_tag_id, INT64_MIN);
  // Searching the written text checks the digits themselves, not a value parsed back from them.
  const std::string out = base::EncodeCompact(e.ToJSON());
  EXPECT_NE(out.find(R"("id":9223372036854775807,"folder_id":9007199254740993)"),
            std::string::npos);
  EXPECT_NE(out.find(R"("id":9007199254740995,"parent_tag_id":-9223372036854775808)"),
            std::string::npos);
}

TEST(DomainRecord, TimesKeepTheirOffsetAndDropZeroFractions) {
  struct TimeCase {
    std::string in, want;
  };
  // A fraction is kept as given unless it is all zeros, in which case it is dropped. The offset is
  // kept rather than converted, and nine fraction digits survive.
  const TimeCase cases[] = {
      {"2026-08-13T12:11:49.5+02:00", "2026-08-13T12:11:49.5+02:00"},
      {"2026-08-13T12:11:49.000-05:30", "2026-08-13T12:11:49-05:30"},
      {"2026-08-13T12:11:49.123456789Z", "2026-08-13T12:11:49.123456789Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The same times go through a nullable FeedItem time and a plain Tag time, to show both are
    // formatted alike.
    const FeedItem it = Decoded<FeedItem>(R"({"published_at":")" + c.in + R"("})");
    ASSERT_TRUE(it.published_at);
    EXPECT_EQ(it.ToJSON()["published_at"], c.want);
    const Tag t = Decoded<Tag>(R"({"created_at":")" + c.in + R"("})");
    EXPECT_EQ(t.ToJSON()["created_at"], c.want);
  }
}

TEST(DomainTag, NullParentIsTopLevelAndNullColorIsWrittenBackAsNull) {
  // A null parent makes the tag top-level, and a null colour stays null on output instead of
  // turning into "".
  const Tag t = Decoded<Tag>(R"({"id":2,"parent_tag_id":null,"slug":"home","color":null})");
  EXPECT_TRUE(t.IsTopLevel());
  EXPECT_FALSE(t.color.has_value());
  EXPECT_TRUE(t.ToJSON().at("color").is_null());
  EXPECT_TRUE(t.ToJSON().at("parent_tag_id").is_null());

  const Tag child = Decoded<Tag>(R"({"id":3,"parent_tag_id":2,"color":""})");
  EXPECT_FALSE(child.IsTopLevel());
  EXPECT_EQ(child.color, "");  // an empty colour is a colour, not a null
  EXPECT_EQ(child.ToJSON().at("color"), "");
}

TEST(DomainTag, BehaviorNeedsInstructionsBeyondWhiteSpace) {
  struct BehaviorCase {
    std::string instructions;
    bool want;
  };
  // Only non-white content counts as instructions, and U+00A0 counts as white space here as well
  // as ASCII spaces and tabs.
  const BehaviorCase cases[] = {{"", false}, {" \t\n", false}, {"\u00a0", false}, {"x", true}};
  for (const auto& c : cases) {
    Tag t;
    t.instructions = c.instructions;
    EXPECT_EQ(t.HasBehavior(), c.want) << c.instructions;
  }
}

TEST(DomainRecord, WrongTypesAreErrorsNamingTheRecordAndKey) {
  struct ErrCase {
    const char* name;
    std::string (*roundTrip)(std::string_view);
    const char* in;
    const char* want;
  };
  // Messages follow "decode <Record>.<key>: <reason>", and a nested record adds its own prefix
  // after the outer key. Both 5.5 and 1.0 are refused as integers, and 4294967296 is out of range
  // for the 32-bit position.
  const ErrCase cases[] = {
      {"id as string", RoundTrip<Entry>, R"({"id":"5"})",
       "error: decode Entry.id: expected an integer, got string"},
      {"id as fraction", RoundTrip<Tag>, R"({"id":5.5})",
       "error: decode Tag.id: expected an integer, got number"},
      {"nullable id as fraction", RoundTrip<Tag>, R"({"parent_tag_id":1.0})",
       "error: decode Tag.parent_tag_id: expected an integer, got number"},
      {"left-out id as string", RoundTrip<FeedItem>, R"({"favorite_id":"7"})",
       "error: decode FeedItem.favorite_id: expected an integer, got string"},
      {"32-bit position too large", RoundTrip<Block>, R"({"position":4294967296})",
       "error: decode Block.position: integer out of range"},
      {"total as string", RoundTrip<FeedStream>, R"({"total":"3"})",
       "error: decode FeedStream.total: expected an integer, got string"},
      {"nested tag id", RoundTrip<Entry>, R"({"tags":[{"id":"x"}]})",
       "error: decode Entry.tags: decode EntryTag.id: expected an integer, got string"},
      {"list item", RoundTrip<ClassifyResult>, R"({"tag_ids":[1,2.5]})",
       "error: decode ClassifyResult.tag_ids: expected an integer, got number"},
      {"list not a list", RoundTrip<KnowledgeDoc>, R"({"tags":{}})",
       "error: decode KnowledgeDoc.tags: expected a list"},
      {"bad time", RoundTrip<FeedRead>, R"({"read_at":"yesterday"})",
       "error: decode FeedRead.read_at: "},
      {"not an object", RoundTrip<FeedSource>, "[]",
       "error: decode FeedSource: expected an object, got array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This is a prefix check because the bad-time message goes on with the time parser's own text.
    // On failure the row runs again to print the actual output.
    EXPECT_TRUE(c.roundTrip(c.in).starts_with(c.want)) << c.roundTrip(c.in);
  }
}

TEST(DomainFeed, StreamWithoutNextCursorHasNoFurtherPage) {
  // With no next_cursor, HasMore is false and the key is left out on output. OrEmpty reads a
  // missing list, such as errors here, as empty.
  const FeedStream last = Decoded<FeedStream>(R"({"items":[{"guid":"a"}],"total":1})");
  EXPECT_FALSE(last.HasMore());
  EXPECT_FALSE(last.ToJSON().contains("next_cursor"));
  ASSERT_EQ(OrEmpty(last.items).size(), 1u);
  EXPECT_EQ(OrEmpty(last.items)[0].guid, "a");
  EXPECT_TRUE(OrEmpty(last.errors).empty());

  const FeedStream more = Decoded<FeedStream>(R"({"next_cursor":"c2"})");
  EXPECT_TRUE(more.HasMore());
  EXPECT_EQ(more.ToJSON().at("next_cursor"), "c2");
}

TEST(DomainFeed, MarkIdsAreLeftOutOnlyWhenAbsent) {
  // A present 0 is kept and written back as 0, while an explicit null is treated like a missing
  // key and left out. So what decides it is presence, not zero.
  const FeedItem zero = Decoded<FeedItem>(R"({"favorite_id":0,"read_id":null})");
  EXPECT_EQ(zero.favorite_id, 0);
  EXPECT_FALSE(zero.read_id);
  const base::Json out = zero.ToJSON();
  EXPECT_EQ(out.at("favorite_id"), 0);
  EXPECT_FALSE(out.contains("read_id"));
}

TEST(DomainEntry, KindsAreTheFourNames) {
  // The match is exact: a change of case or a plural is refused.
  for (const char* k : {"note", "word", "grammar", "todo"}) {
    EXPECT_TRUE(IsEntryKind(k)) << k;
  }
  for (const char* k : {"", "Note", "snippet", "todos"}) {
    EXPECT_FALSE(IsEntryKind(k)) << k;
  }
}

TEST(DomainPage, ItemsAreAlwaysAListAndWrongItemsNameTheList) {
  // Page writes items as [] even when empty, unlike the nullable lists of the records above.
  EXPECT_EQ(base::EncodeCompact(base::EncodeFields(Page<Tag>{})), R"({"items":[],"total":0})");

  auto j = base::Decode(R"({"items":[{"id":7,"name":"a"}],"total":31})");
  ASSERT_TRUE(j);
  // The label given to DecodeFields takes the place of a record name in error messages, as "tag
  // list.items" below shows.
  auto page = base::DecodeFields<Page<Tag>>(*j, "tag list");
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].id, 7);
  EXPECT_EQ(page->total, 31);

  j = base::Decode(R"({"items":[{"id":"7"}]})");
  ASSERT_TRUE(j);
  page = base::DecodeFields<Page<Tag>>(*j, "tag list");
  ASSERT_FALSE(page);
  // There is no "error: " prefix here, because only RoundTrip adds it.
  EXPECT_EQ(page.error().Message(),
            "decode tag list.items: decode Tag.id: expected an integer, got string");
}

}  // namespace
}  // namespace domain

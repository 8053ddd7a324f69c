#include "tui/entries.h"

#include <time.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "domain/entry.h"
#include "support/env.h"
#include "tui/styles.h"

namespace tui {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Local time is the named zone for the life of the guard.
class Zone {
 public:
  // Setting TZ is not enough on its own: tzset makes the C library read it again, so later
  // local-time conversions use the named zone.
  explicit Zone(const char* tz) : env_("TZ", tz) { ::tzset(); }
  ~Zone() { ::tzset(); }

 private:
  testsupport::EnvGuard env_;
};

// An entry from its JSON answer; the test fails when it does not decode.
domain::Entry entry(const std::string& json) {
  auto v = base::Decode(json);
  EXPECT_TRUE(v) << json;
  // On a decode failure an empty Json is passed on and a default Entry is returned, so the test
  // records the failure and keeps running instead of dereferencing an empty result.
  auto e = domain::Entry::FromJSON(v ? *v : base::Json());
  EXPECT_TRUE(e) << (e ? "" : e.error().Message());
  return e ? *e : domain::Entry{};
}

// A word entry with the given payload.
domain::Entry word(const std::string& payload) {
  // The payload is spliced in raw, so callers pass JSON text: an object, null, or a string for
  // payloads of the wrong shape.
  return entry(R"({"id":12,"kind":"word","title":"serendipity","payload":)" + payload + "}");
}

// A grammar entry with the given payload, built like word but with its own id and title.
domain::Entry grammar(const std::string& payload) {
  return entry(R"({"id":13,"kind":"grammar","title":"if only","payload":)" + payload + "}");
}

TEST(EntryFormat, ShortHashIsFNV1aInBase36) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The query-string case is the same form the cache tests hash into file names, and the non-ASCII
  // case covers multibyte input.
  const Case cases[] = {
      {"abc", "7aigaz"},
      {"", "ztntfp"},  // the offset basis alone
      {"done=0&tag_id=3", "1e412q6"},
      {"ü", "4vyslm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortHash(c.text), c.want) << c.text;
  }
}

TEST(EntryFormat, AgeSaysHowLongAgo) {
  Zone zone("Europe/Berlin");
  // The clock is pinned at 12:00 UTC on 5 March 2024, which is 13:00 in Berlin, so each case reads
  // as now minus ago.
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + hours(12);
  base::SetClockForTest([now] { return now; });
  struct Case {
    std::chrono::system_clock::duration ago;
    const char* want;
  };
  // Units are floored. Anything under a minute, and any time in the future, reads just now. After
  // that come whole minutes, hours, and days up to 29. From 30 days on the text is the local day
  // and month with no year, so 400 days back is 30 Jan.
  const Case cases[] = {
      {seconds(0), "just now"},
      {seconds(59), "just now"},
      {-hours(3), "just now"},  // ahead of the clock
      {seconds(60), "1m"},
      {minutes(59) + seconds(59), "59m"},
      {hours(1), "1h"},
      {hours(23) + minutes(59), "23h"},
      {hours(24), "1d"},
      {days(29) + hours(23), "29d"},
      {days(30), "4 Feb"},
      // 23:30 UTC is already the next day in Berlin.
      {days(30) + hours(12) + minutes(30), "4 Feb"},
      {days(30) + hours(14), "3 Feb"},
      {days(400), "30 Jan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // age reads the pinned clock, so its result depends only on ago.
    EXPECT_EQ(age(base::Time::FromSystem(now - c.ago)), c.want);
  }
  // EXPECT never returns early, so this reset always runs and later tests see real time again.
  base::SetClockForTest(nullptr);
}

TEST(EntryFormat, RowsByKind) {
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
  base::SetClockForTest([now] { return now; });
  struct Case {
    const char* name;
    Item got;
    Item want;
  };
  // A word row takes only the first meaning's definition as its subtitle. Its fifth field joins
  // part of speech and pronunciation with two spaces. A payload that is null or has the wrong
  // shape leaves both empty. A grammar row uses the sentence, or the explanation when there is
  // none.
  const Case cases[] = {
      {"word with part of speech and pronunciation",
       wordRow(word(R"({"pronunciation":"/ˌser.ənˈdɪp.ə.ti/","meanings":[)"
                    R"({"part_of_speech":"noun","definition":"luck in finding things"},)"
                    R"({"part_of_speech":"verb","definition":"second"}]})")),
       {12, "#12", "serendipity", "luck in finding things", "noun  /ˌser.ənˈdɪp.ə.ti/", {}}},
      {"word with a pronunciation only",
       wordRow(word(R"({"pronunciation":"/x/"})")),
       {12, "#12", "serendipity", "", "/x/", {}}},
      {"word meaning without part of speech",
       wordRow(word(R"({"meanings":[{"definition":"d"}]})")),
       {12, "#12", "serendipity", "d", "", {}}},
      {"word payload that does not decode",
       wordRow(word(R"({"meanings":"many"})")),
       {12, "#12", "serendipity", "", "", {}}},
      {"word without payload", wordRow(word("null")), {12, "#12", "serendipity", "", "", {}}},
      {"grammar with sentence",
       grammarRow(grammar(R"({"sentence":"If only I knew.","explanation":"a wish"})")),
       {13, "#13", "if only", "If only I knew.", "", {}}},
      {"grammar without sentence",
       grammarRow(grammar(R"({"explanation":"a wish"})")),
       {13, "#13", "if only", "a wish", "", {}}},
      {"done favourite todo with tags",
       todoRow(entry(R"({"id":4,"kind":"todo","title":"milk","is_done":true,)"
                     R"("is_favorite":true,"created_at":"2024-03-02T00:00:00Z",)"
                     R"("tags":[{"id":1,"slug":"home"},{"id":2,"slug":"shop/food"}]})")),
       {4, "#4", "milk", "", "3d", {"home", "shop/food"}, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  base::SetClockForTest(nullptr);
}

TEST(EntryFormat, WordDetailLeavesOutEmptyParts) {
  // headword and more_meanings appear nowhere in the output, and the null antonyms are dropped
  // along with their heading.
  const std::string full = wordDetail(
      word(R"({"headword":"serendipity","pronunciation":"/p/","meanings":[)"
           R"({"part_of_speech":"noun","definition":"luck"},{"definition":"chance"}],)"
           R"("more_meanings":3,"example":"By serendipity.","collocations":["pure serendipity"],)"
           R"("synonyms":["luck","fluke"],"antonyms":null,"ai_response":"Tag says hi."})"));
  // One blank line separates the sections. A meaning without a part of speech gets a dash label,
  // and the example is wrapped in curly quotes in the sub style.
  EXPECT_EQ(full, kSubStyle.Render("/p/") + "\n\n" +                         //
                      kLabelStyle.Render("noun") + "  luck\n" +              //
                      kLabelStyle.Render("—") + "  chance\n" +               //
                      "\n" + kSubStyle.Render("“By serendipity.”") + "\n" +  //
                      "\n" + kLabelStyle.Render("Collocations") + "\n  pure serendipity\n" + "\n" +
                      kLabelStyle.Render("Synonyms") + "\n  luck, fluke\n" +  //
                      "\n" + kLabelStyle.Render("From your tag") + "\nTag says hi.\n");

  // With only a meaning present, the text starts with it directly: there is no leading blank line
  // for the absent pronunciation.
  EXPECT_EQ(wordDetail(word(R"({"meanings":[{"part_of_speech":"adj","definition":"x"}]})")),
            kLabelStyle.Render("adj") + "  x\n");
  // Synonyms given by meaning stand under their meanings, and the word's are not repeated.
  EXPECT_EQ(wordDetail(word(R"({"meanings":[{"part_of_speech":"noun","definition":"lies",)"
                            R"("synonyms":["fabrication","fib"]},{"definition":"rest"}],)"
                            R"("synonyms":["fabrication","fib"]})")),
            kLabelStyle.Render("noun") + "  lies\n" + "    " +
                kSubStyle.Render("synonyms: fabrication, fib") + "\n" + kLabelStyle.Render("—") +
                "  rest\n");
  // A payload that is not an object gives empty text rather than an error.
  EXPECT_EQ(wordDetail(word(R"("not an object")")), "");
}

TEST(EntryFormat, GrammarDetail) {
  // structure_name is not shown. The quoted sentence comes first, then the explanation, the
  // bulleted examples, and the tag's ai_response.
  EXPECT_EQ(grammarDetail(grammar(R"({"sentence":"If only.","structure_name":"wish",)"
                                  R"("explanation":"A wish.","examples":["If only it rained.",)"
                                  R"("If only I could."],"ai_response":"ok"})")),
            kSubStyle.Render("“If only.”") + "\n\n" + "A wish.\n" + "\n" +
                kLabelStyle.Render("Examples") +
                "\n  • If only it rained.\n  • If only I could.\n" + "\n" +
                kLabelStyle.Render("From your tag") + "\nok\n");
  // An empty examples array drops its heading too, so only the explanation remains.
  EXPECT_EQ(grammarDetail(grammar(R"({"explanation":"Only this.","examples":[]})")),
            "Only this.\n");
}

TEST(EntryFormat, TodoDetailAlwaysSaysWhenItWasCreated) {
  // UTC makes the printed clock time equal the stored one, so 09:07:30Z prints as 09:07 with the
  // seconds dropped.
  Zone zone("UTC");
  const char* open =
      R"({"id":4,"kind":"todo","title":"milk","payload":{"text":"buy milk\nand eggs"},)"
      R"("created_at":"2024-03-05T09:07:30Z"})";
  EXPECT_EQ(todoDetail(entry(open)),
            "buy milk\nand eggs\n\n" + kMetaStyle.Render("created Tue 5 Mar 2024, 09:07") + "\n");

  const char* done = R"({"id":4,"kind":"todo","title":"milk","is_done":true,)"
                     R"("payload":{"ai_response":"Got it."},"created_at":"2024-12-25T23:59:00Z"})";
  EXPECT_EQ(todoDetail(entry(done)), "\n" + kMetaStyle.Render("created Wed 25 Dec 2024, 23:59") +
                                         "\n" + kOkStyle.Render("done") + "\n\n" +
                                         kLabelStyle.Render("From your tag") + "\nGot it.\n");
}

TEST(EntryFormat, WriteListIsLeftOutWhenEmpty) {
  std::string text = "x\n";
  writeList(text, "Antonyms", {});
  EXPECT_EQ(text, "x\n");
  writeList(text, "Antonyms", {"a", "b"});
  // A non-empty list appends a blank line and the label, then the items joined by comma and space
  // on one line indented two spaces.
  EXPECT_EQ(text, "x\n\n" + kLabelStyle.Render("Antonyms") + "\n  a, b\n");
}

// Text from the service is shown, never obeyed: a title that clears the screen or sets the
// window title arrives as visible characters, while the program's own styling stays intact.
TEST(EntryFormat, ServiceTextCannotDriveTheTerminal) {
  // These are JSON escapes, so the service's strings decode to ESC, BEL and the C1 control U+009B.
  const std::string clear = R"(\u001b[2J)";
  const std::string osc = R"(\u001b]0;pwned\u0007)";
  const std::string csi = R"(\u009b31m)";
  struct Case {
    const char* name;
    Item got;
    Item want;
  };
  // The expected text uses caret notation: ESC shows as ^[, BEL as ^G, NUL as ^@, carriage return
  // as ^M, and U+009B as M-^[.
  const Case rows[] = {
      {"title and tags",
       grammarRow(entry(R"({"id":1,"kind":"grammar","title":"a)" + clear +
                        R"(b","tags":[{"id":1,"slug":"x)" + osc + R"("}]})")),
       {1, "#1", "a^[[2Jb", "", "", {"x^[]0;pwned^G"}}},
      {"word sub and meta",
       wordRow(word(R"({"pronunciation":"p)" + csi + R"(","meanings":[{"part_of_speech":")" +
                    clear + R"(","definition":"d\r)" + csi + R"("}]})")),
       {12, "#12", "serendipity", "d^MM-^[31m", "^[[2J  pM-^[31m", {}}},
      {"grammar sub",
       grammarRow(grammar(R"({"explanation":"e\u0000)" + osc + R"("})")),
       {13, "#13", "if only", "e^@^[]0;pwned^G", "", {}}},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }

  const std::string detail =
      wordDetail(word(R"({"pronunciation":")" + clear + R"(","example":")" + osc +
                      R"(","synonyms":["s)" + csi + R"("],"ai_response":"a\u007f"})"));
  // The escaped text stays inside the styled spans, so the styles' own sequences around it are
  // intact. DEL shows as ^?.
  EXPECT_EQ(detail, kSubStyle.Render("^[[2J") + "\n\n" + "\n" + kSubStyle.Render("“^[]0;pwned^G”") +
                        "\n" + "\n" + kLabelStyle.Render("Synonyms") + "\n  sM-^[31m\n" + "\n" +
                        kLabelStyle.Render("From your tag") + "\na^?\n");
  EXPECT_EQ(todoDetail(entry(R"({"id":1,"kind":"todo","title":"t","payload":{"text":"line)" +
                             clear + R"(\nnext\ttab"}})"))
                .substr(0, 20),
            "line^[[2J\nnext\ttab\n\n");
}

}  // namespace
}  // namespace tui

/*
 * Tests the renderers for entries: kind badges, tag suffixes, headers, local time forms, sections,
 * grouping, to-do lines and lists, and list and detail views built from JSON payloads of word and
 * grammar entries. Each rendering is compared as exact plain text with ColorOn off and, in
 * selected cases, as escape-wrapped text with it on. Time-dependent tests set TZ for the guard's
 * life and reload it. entry() stamps every entry with the same UTC instant, so every header shows
 * the same local time. Payload cases cover missing fields, wrong types, invalid JSON and over-long
 * text to show what each view leaves out or cuts.
 */
#include "output/render.h"

#include <time.h>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/env.h"

namespace output {
namespace {

// Colour on or off for the life of the guard.
class ColorGuard {
 public:
  explicit ColorGuard(bool on) : saved_(ColorOn) { ColorOn = on; }
  ~ColorGuard() { ColorOn = saved_; }

 private:
  bool saved_;
};

// Local time is UTC+2 in June (Europe/Berlin) for the life of the guard.
class BerlinTime {
 public:
  // env_ is a member initialized before this body runs, so TZ is already set when tzset reloads
  // the zone.
  BerlinTime() { ::tzset(); }
  ~BerlinTime() {
    // The environment guard is reset before tzset, so the zone is reloaded from the restored TZ,
    // not the test one.
    env_.reset();
    ::tzset();
  }

 private:
  std::unique_ptr<testsupport::EnvGuard> env_ =
      std::make_unique<testsupport::EnvGuard>("TZ", "Europe/Berlin");
};

domain::EntryTag tag(const std::string& slug) {
  domain::EntryTag t;
  t.slug = slug;
  return t;
}

domain::Entry entry(int64_t id, const std::string& title, std::vector<std::string> slugs = {},
                    const std::string& payload = "") {
  domain::Entry e;
  e.id = id;
  e.title = title;
  for (const auto& s : slugs) {
    e.tags.push_back(tag(s));
  }
  e.payload.text = payload;
  // 05:15 UTC is 07:15 local in the test zone in summer, the time every header below shows.
  e.created_at = *base::Time::Parse("2024-06-03T05:15:00Z");
  return e;
}

TEST(Render, KindBadge) {
  struct Case {
    std::string kind, plain, colored;
  };
  // The four known kinds map to five-column labels ("grammar" becomes "gram "), each coloured. Any
  // other kind, including a different capitalisation or the empty string, is returned unchanged
  // and uncoloured.
  const Case cases[] = {
      {"note", "note ", "\x1b[34mnote \x1b[0m"},
      {"todo", "todo ", "\x1b[32mtodo \x1b[0m"},
      {"word", "word ", "\x1b[35mword \x1b[0m"},
      {"grammar", "gram ", "\x1b[33mgram \x1b[0m"},
      {"Note", "Note", "Note"},
      {"", "", ""},
      {"feed", "feed", "feed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    {
      ColorGuard off(false);
      EXPECT_EQ(kindBadge(c.kind), c.plain);
    }
    ColorGuard on(true);
    EXPECT_EQ(kindBadge(c.kind), c.colored);
  }
}

TEST(Render, TagSuffix) {
  ColorGuard off(false);
  EXPECT_EQ(tagSuffix({}), "");
  EXPECT_EQ(tagSuffix({tag("health"), tag("sport")}), "  #health #sport");
  ColorGuard on(true);
  EXPECT_EQ(tagSuffix({}), "");
  EXPECT_EQ(tagSuffix({tag("a/b")}), "  \x1b[2m#a/b\x1b[0m");  // the two spaces stay unstyled
}

TEST(Render, EntryHeader) {
  BerlinTime tz;
  domain::Entry fav = entry(42, "run 5k", {"health", "sport"});
  fav.is_favorite = true;
  const domain::Entry bare = entry(7, "plain");
  {
    ColorGuard off(false);
    // A favourite is marked with a star and a space and others with two spaces, so titles line up.
    // The tag line appears only when there are tags.
    EXPECT_EQ(EntryHeader(fav), "★ run 5k  #42\n  #health #sport\n  2024-06-03 07:15\n");
    EXPECT_EQ(EntryHeader(bare), "  plain  #7\n  2024-06-03 07:15\n");
  }
  ColorGuard on(true);
  EXPECT_EQ(EntryHeader(fav),
            "\x1b[33m★ \x1b[0m\x1b[1mrun 5k\x1b[0m  \x1b[2m#42\x1b[0m\n"
            "  \x1b[2m#health #sport\x1b[0m\n"
            "\x1b[2m  2024-06-03 07:15\x1b[0m\n");
}

TEST(Render, LocalTimeForms) {
  BerlinTime tz;
  struct Case {
    std::string utc, dateTime, date, clock;
  };
  // Input offsets are honoured: 23:59:59 at +05:00 is 18:59:59 UTC, shown as 20:59 local with the
  // seconds dropped. The December case crosses into the next year at the winter offset.
  const Case cases[] = {
      {"2024-06-03T05:15:00Z", "2024-06-03 07:15", "2024-06-03", "07:15"},
      {"2024-12-31T23:30:00Z", "2025-01-01 00:30", "2025-01-01", "00:30"},  // winter: +1
      {"2024-06-03T23:59:59+05:00", "2024-06-03 20:59", "2024-06-03", "20:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    const base::Time t = *base::Time::Parse(c.utc);
    EXPECT_EQ(localDateTime(t), c.dateTime);
    EXPECT_EQ(localDate(t), c.date);
    EXPECT_EQ(localClock(t), c.clock);
  }
}

TEST(Render, Section) {
  ColorGuard off(false);
  // A leading blank line comes first, then the title uppercased, non-ASCII letters included, then
  // the body indented two spaces.
  EXPECT_EQ(section("Pronunciation", "/ˌsɛɹənˈdɪpɪti/"), "\nPRONUNCIATION\n  /ˌsɛɹənˈdɪpɪti/\n");
  EXPECT_EQ(section("Über", "x"), "\nÜBER\n  x\n");
  ColorGuard on(true);
  EXPECT_EQ(section("Example", "\"hi\""), "\n\x1b[2mEXAMPLE\x1b[0m\n  \"hi\"\n");
}

TEST(Render, GroupByKeepsFirstSeenOrder) {
  EXPECT_TRUE(groupBy({}, [](const domain::Entry&) { return std::string("x"); }).empty());
  const std::vector<domain::Entry> in = {entry(1, "A"), entry(2, "B"), entry(3, "A"),
                                         entry(4, "a")};
  // Groups appear in the order their keys are first seen, and items keep input order within a
  // group: ids 1 and 3 share "A".
  const auto groups = groupBy(in, [](const domain::Entry& e) { return e.title; });
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].key, "A");
  ASSERT_EQ(groups[0].items.size(), 2u);
  EXPECT_EQ(groups[0].items[0].id, 1);
  EXPECT_EQ(groups[0].items[1].id, 3);
  EXPECT_EQ(groups[1].key, "B");
  EXPECT_EQ(groups[2].key, "a");  // keys are exact strings
}

TEST(Render, TodoLine) {
  domain::Entry open = entry(12, "buy milk", {"home", "errands"});
  domain::Entry done = entry(13, "pay rent");
  done.is_done = true;
  {
    ColorGuard off(false);
    // Tags follow the title after two spaces; an entry without tags has no suffix.
    EXPECT_EQ(Todo(open), "[ ]  #12  buy milk  #home #errands\n");
    EXPECT_EQ(Todo(done), "[x]  #13  pay rent\n");
  }
  ColorGuard on(true);
  EXPECT_EQ(Todo(open), "[ ]  \x1b[2m#12\x1b[0m  buy milk  \x1b[2m#home #errands\x1b[0m\n");
  // A done line is dimmed as a whole; the inner reset ends that early.
  EXPECT_EQ(Todo(done), "\x1b[2m[x]  \x1b[2m#13\x1b[0m  pay rent\x1b[0m\n");
}

TEST(Render, TodosGroupUnderTheFirstTag) {
  ColorGuard off(false);
  const std::vector<domain::Entry> todos = {entry(1, "milk", {"home", "errands"}),
                                            entry(2, "call Anna"), entry(3, "bread", {"home"}),
                                            entry(4, "stamps", {"errands", "home"})};
  // Each to-do goes only under its first tag, so entry 4 lands under #errands though it also has
  // home. Untagged entries form a "(untagged)" group placed where the first one was seen. Groups
  // are separated by one blank line, with none after the last.
  EXPECT_EQ(Todos(todos),
            "#home\n"
            "[ ]  #1  milk  #home #errands\n"
            "[ ]  #3  bread  #home\n"
            "\n"
            "(untagged)\n"
            "[ ]  #2  call Anna\n"
            "\n"
            "#errands\n"
            "[ ]  #4  stamps  #errands #home\n");
  ColorGuard on(true);
  // With colour on, the group heading is bold and the id dimmed.
  EXPECT_EQ(Todos({entry(2, "x")}), "\x1b[1m(untagged)\x1b[0m\n[ ]  \x1b[2m#2\x1b[0m  x\n");
}

TEST(Render, WordListLines) {
  const std::string eighty(80, 'd');
  struct Case {
    std::string name, payload, line;
    bool fav = false;
  };
  // The gist is the first meaning's definition, led by its part of speech in parentheses when one
  // is given. A payload with no usable meanings gives an empty gist but keeps the two separator
  // spaces. Gists are cut to 80 code points with no ellipsis, so 80 d plus é loses the é, while 79
  // d plus é is exactly 80 and kept.
  const Case cases[] = {
      {"first meaning with its part of speech",
       R"({"meanings":[{"part_of_speech":"noun","definition":"a happy accident"},)"
       R"({"part_of_speech":"verb","definition":"later"}]})",
       "★  #7  serendipity  #english  (noun) a happy accident\n", true},
      {"bare definition", R"({"meanings":[{"definition":"a happy accident"}]})",
       "   #7  serendipity  #english  a happy accident\n"},
      {"no meanings: empty gist", R"({"pronunciation":"x"})", "   #7  serendipity  #english  \n"},
      {"payload not an object", R"([1,2])", "   #7  serendipity  #english  \n"},
      {"payload not JSON", "{nope", "   #7  serendipity  #english  \n"},
      {"meanings of the wrong type", R"({"meanings":"many"})", "   #7  serendipity  #english  \n"},
      {"gist cut to 80 code points, nothing added",
       R"({"meanings":[{"definition":")" + eighty + "é" + R"("}]})",
       "   #7  serendipity  #english  " + eighty + "\n"},
      {"80 code points kept whole",
       R"({"meanings":[{"definition":")" + std::string(79, 'd') + "é" + R"("}]})",
       "   #7  serendipity  #english  " + std::string(79, 'd') + "é\n"},
  };
  ColorGuard off(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Entry e = entry(7, "serendipity", {"english"}, c.payload);
    e.is_favorite = c.fav;
    EXPECT_EQ(WordList({e}), c.line);
  }
  ColorGuard on(true);
  domain::Entry e = entry(7, "serendipity", {}, R"({"meanings":[{"definition":"luck"}]})");
  e.is_favorite = true;
  EXPECT_EQ(WordList({e}),
            "\x1b[33m★\x1b[0m  \x1b[2m#7\x1b[0m  \x1b[1mserendipity\x1b[0m  \x1b[2mluck\x1b[0m\n");
}

TEST(Render, WordShowSections) {
  BerlinTime tz;
  ColorGuard off(false);
  const domain::Entry full = entry(9, "bright", {},
                                   R"({"pronunciation":"/braɪt/","meanings":[)"
                                   R"({"part_of_speech":"adjective","definition":"full of light"},)"
                                   R"({"part_of_speech":"","definition":"clever"}],)"
                                   R"("example":"a bright day","collocations":["bright light"],)"
                                   R"("synonyms":["shining","vivid"],"antonyms":["dim"]})");
  // Sections follow the header in a fixed order. A meaning with an empty part of speech is shown
  // with a dash, and list sections join their items with commas.
  EXPECT_EQ(WordShow(full),
            "  bright  #9\n"
            "  2024-06-03 07:15\n"
            "\nPRONUNCIATION\n  /braɪt/\n"
            "\nMEANINGS\n  adjective  full of light\n  —  clever\n"
            "\nEXAMPLE\n  \"a bright day\"\n"
            "\nCOLLOCATIONS\n  bright light\n"
            "\nSYNONYMS\n  shining, vivid\n"
            "\nANTONYMS\n  dim\n");
  // Synonyms given by meaning stand under their meanings, and the word's are not repeated.
  EXPECT_EQ(WordShow(entry(9, "lying", {},
                           R"({"meanings":[{"part_of_speech":"noun","definition":"telling lies",)"
                           R"("synonyms":["prevarication","fabrication"]},)"
                           R"({"part_of_speech":"verb","definition":"be at rest"}],)"
                           R"("synonyms":["prevarication","fabrication"],"antonyms":[]})")),
            "  lying  #9\n"
            "  2024-06-03 07:15\n"
            "\nMEANINGS\n  noun  telling lies\n    synonyms: prevarication, fabrication\n"
            "  verb  be at rest\n");
  // Empty parts are left out entirely.
  EXPECT_EQ(WordShow(entry(9, "bare", {}, R"({"meanings":[],"synonyms":null,"example":""})")),
            "  bare  #9\n  2024-06-03 07:15\n");
  ColorGuard on(true);
  const std::string shown =
      WordShow(entry(9, "w", {}, R"({"meanings":[{"part_of_speech":"","definition":"d"}]})"))
          .Bytes();
  // With colour on, the dash standing in for an empty part of speech is bold.
  EXPECT_NE(shown.find("\n\x1b[2mMEANINGS\x1b[0m\n  \x1b[1m—\x1b[0m  d\n"), std::string::npos)
      << shown;
}

TEST(Render, GrammarListAndShow) {
  BerlinTime tz;
  ColorGuard off(false);
  const std::string hundred(100, 's');
  // The sentence row is quoted and indented six spaces. It is left out when the payload has no
  // sentence or is null. A 101-character sentence is cut to 100 with no ellipsis.
  const std::vector<domain::Entry> list = {
      entry(3, "present perfect", {"en"}, R"({"sentence":"I have eaten."})"),
      entry(4, "no sentence", {}, R"({"explanation":"x"})"),
      entry(5, "long", {}, R"({"sentence":")" + hundred + "t" + R"("})"),
      entry(6, "broken", {}, "null"),
  };
  EXPECT_EQ(GrammarList(list),
            "   #3  present perfect  #en\n"
            "      \"I have eaten.\"\n"
            "   #4  no sentence\n"
            "   #5  long\n"
            "      \"" +
                hundred +
                "\"\n"
                "   #6  broken\n");

  const domain::Entry g =
      entry(3, "present perfect", {"en"},
            R"({"sentence":"I have eaten.","structure_name":"hidden",)"
            R"("explanation":"A finished action.","examples":["She has gone."]})");
  // structure_name is not shown, and each example is listed after a bullet.
  EXPECT_EQ(GrammarShow(g),
            "  present perfect  #3\n"
            "  #en\n"
            "  2024-06-03 07:15\n"
            "\nSENTENCE\n  \"I have eaten.\"\n"
            "\nEXPLANATION\n  A finished action.\n"
            "\nEXAMPLES\n  • She has gone.\n");
  // An empty payload object leaves only the header.
  EXPECT_EQ(GrammarShow(entry(3, "t", {}, "{}")), "  t  #3\n  2024-06-03 07:15\n");

  ColorGuard on(true);
  domain::Entry fav = entry(3, "t", {}, R"({"sentence":"s"})");
  fav.is_favorite = true;
  EXPECT_EQ(GrammarList({fav}),
            "\x1b[33m★\x1b[0m  \x1b[2m#3\x1b[0m  \x1b[1mt\x1b[0m\n      \x1b[2m\"s\"\x1b[0m\n");
}

TEST(Render, NoEscapesWithColourOff) {
  BerlinTime tz;
  ColorGuard off(false);
  domain::Entry e = entry(1, "t", {"a"},
                          R"({"pronunciation":"p","meanings":[{"definition":"d"}],)"
                          R"("sentence":"s","examples":["e"]})");
  e.is_favorite = true;
  e.is_done = true;
  // With colour off, no renderer emits an escape byte, even for a favourite, done entry with every
  // payload field set.
  for (const Styled& text :
       {Todo(e), Todos({e}), WordList({e}), WordShow(e), GrammarList({e}), GrammarShow(e)}) {
    EXPECT_EQ(text.Bytes().find('\x1b'), std::string::npos) << text.Bytes();
  }
}

}  // namespace
}  // namespace output

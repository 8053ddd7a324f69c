/*
 * Tests FlagSet parsing of string, bool, int and int64 flags. Values land in pointers handed out
 * when each flag is defined, and parsing stops at the first positional word or "--"; the remaining
 * words are kept in Args. A parse error writes the error line, a "Usage of <name>:" header and the
 * Defaults listing to the set's output. -h, -help and --help write only the header and listing and
 * return ErrHelp, unless help is itself defined. Output goes to the SetOutput callback, or to
 * standard error when none is set.
 */
#include "base/flags.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace base {
namespace {

using Words = std::vector<std::string>;

// A flag set of every kind with its values and everything it wrote.
struct Fixture {
  // The set is declared first because the members below are initialized, in declaration order, by
  // calls into it.
  std::unique_ptr<FlagSet> set = std::make_unique<FlagSet>("kb add");
  std::string* title = set->String("title", "", "the page's title");
  std::string* color = set->String("color", "#fff", "colour as hex");
  bool* done = set->Bool("done", false, "show done ones");
  bool* quiet = set->Bool("quiet", true, "less output");
  int* limit = set->Int("limit", 20, "how many");
  int64_t* id = set->Int64("id", 0, "entry id");
  std::string out;

  Fixture() {
    // Everything the set writes is appended to out, so a clean parse can be checked by out staying
    // empty.
    set->SetOutput([this](std::string_view s) { out += s; });
  }
};

TEST(FlagSet, ParsesFlagsUntilTheFirstPositionalWord) {
  struct Case {
    Words words;
    std::string title;
    bool done;
    int limit;
    int64_t id;
    Words args;
  };
  // A value flag takes the next word even if it begins with a dash, and the value splits only at
  // the first "=". A bool takes a value only after "=". A plain word, a lone "-" or an empty word
  // stops parsing and stays positional. The first "--" is dropped, but a second one is kept.
  const Case cases[] = {
      {{}, "", false, 20, 0, {}},
      {{"-title", "x"}, "x", false, 20, 0, {}},
      {{"--title=x y", "rest"}, "x y", false, 20, 0, {"rest"}},
      {{"--title", "-done"}, "-done", false, 20, 0, {}},  // a value may begin with a dash
      {{"-title=", "-title=a=b"}, "a=b", false, 20, 0, {}},
      {{"-done"}, "", true, 20, 0, {}},
      {{"--done=true", "-done=false"}, "", false, 20, 0, {}},
      {{"-done=1"}, "", true, 20, 0, {}},
      {{"-done=T"}, "", true, 20, 0, {}},
      {{"-done=FALSE"}, "", false, 20, 0, {}},
      {{"-done", "false"}, "", true, 20, 0, {"false"}},     // a boolean never takes the next word
      {{"-limit", "5", "--limit=7"}, "", false, 7, 0, {}},  // the last value wins
      {{"-limit=-3"}, "", false, -3, 0, {}},
      {{"-limit=+4"}, "", false, 4, 0, {}},
      {{"-limit=2147483647"}, "", false, std::numeric_limits<int>::max(), 0, {}},
      {{"-limit=-2147483648"}, "", false, std::numeric_limits<int>::min(), 0, {}},
      {{"-id", "9223372036854775807"}, "", false, 20, std::numeric_limits<int64_t>::max(), {}},
      {{"-id=-9223372036854775808"}, "", false, 20, std::numeric_limits<int64_t>::min(), {}},
      {{"Title", "-done"}, "", false, 20, 0, {"Title", "-done"}},
      {{"-", "-done"}, "", false, 20, 0, {"-", "-done"}},  // a lone dash is positional
      {{"", "-done"}, "", false, 20, 0, {"", "-done"}},
      {{"-done", "--", "-limit=1"}, "", true, 20, 0, {"-limit=1"}},  // "--" is dropped
      {{"--", "--", "x"}, "", false, 20, 0, {"--", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Fixture f;
    auto st = f.set->Parse(c.words);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(*f.title, c.title);
    EXPECT_EQ(*f.done, c.done);
    EXPECT_EQ(*f.limit, c.limit);
    EXPECT_EQ(*f.id, c.id);
    EXPECT_EQ(f.set->Args(), c.args);
    EXPECT_EQ(f.out, "");
  }
}

TEST(FlagSet, ReportsErrorsWithTheListing) {
  struct Case {
    Words words;
    std::string err;
  };
  // Integers must be plain decimal with an optional single sign, so hex, fractions, spaces and
  // empty text are parse errors. Values beyond the int or int64 range report "value out of range".
  // "--nope=1" is reported under its one-dash name.
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-title"}, "flag needs an argument: -title"},
      {{"-done", "-limit"}, "flag needs an argument: -limit"},
      {{"-limit", "x"}, R"(invalid value "x" for flag -limit: parse error)"},
      {{"-limit="}, R"(invalid value "" for flag -limit: parse error)"},
      {{"-limit=1.5"}, R"(invalid value "1.5" for flag -limit: parse error)"},
      {{"-limit=0x10"}, R"(invalid value "0x10" for flag -limit: parse error)"},
      {{"-limit= 1"}, R"(invalid value " 1" for flag -limit: parse error)"},
      {{"-limit=--1"}, R"(invalid value "--1" for flag -limit: parse error)"},
      {{"-limit=2147483648"}, R"(invalid value "2147483648" for flag -limit: value out of range)"},
      {{"-limit=-2147483649"},
       R"(invalid value "-2147483649" for flag -limit: value out of range)"},
      {{"-id=9223372036854775808"},
       R"(invalid value "9223372036854775808" for flag -id: value out of range)"},
      {{"-id=99999999999999999999999"},
       R"(invalid value "99999999999999999999999" for flag -id: value out of range)"},
      {{"-done=yes"}, R"(invalid value "yes" for flag -done: parse error)"},
      {{"-done="}, R"(invalid value "" for flag -done: parse error)"},
      {{"---done"}, "bad flag syntax: ---done"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Fixture f;
    auto st = f.set->Parse(c.words);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.err);
    EXPECT_FALSE(st.error().Is(ErrHelp));
    // The output is the error line, then the usage header naming the set, then exactly the text
    // Defaults returns.
    EXPECT_EQ(f.out, c.err + "\nUsage of kb add:\n" + f.set->Defaults());
  }
}

TEST(FlagSet, HelpWordsWriteTheListingAndReturnErrHelp) {
  // The last list shows that "-h" after another flag still asks for help.
  for (const Words& words : {Words{"-h"}, Words{"-help"}, Words{"--help"}, Words{"-done", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    Fixture f;
    auto st = f.set->Parse(words);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrHelp));
    EXPECT_EQ(st.error().Message(), "flag: help requested");
    EXPECT_EQ(f.out, "Usage of kb add:\n" + f.set->Defaults());
  }
}

// Once "help" is defined, --help just sets it and parsing succeeds instead of returning ErrHelp.
TEST(FlagSet, HelpDefinedAsAFlagIsAnOrdinaryFlag) {
  FlagSet set("mcp");
  bool* help = set.Bool("help", false, "show the tools");
  auto st = set.Parse({"--help"});
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(*help);
}

TEST(FlagSet, IsSetTellsGivenFlagsFromDefaults) {
  Fixture f;
  auto st = f.set->Parse({"-limit=20", "-done=false"});
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(f.set->IsSet("limit"));  // given, though equal to the default
  EXPECT_TRUE(f.set->IsSet("done"));
  EXPECT_FALSE(f.set->IsSet("title"));
  // An undefined name is simply reported as not set, without error.
  EXPECT_FALSE(f.set->IsSet("nope"));
}

TEST(FlagSet, LaterParsesKeepEarlierValues) {
  Fixture f;
  // Parsing stops at "word", so the trailing -limit is positional and limit is untouched until the
  // second call.
  ASSERT_TRUE(f.set->Parse({"-title", "T", "word", "-limit", "3"}));
  EXPECT_EQ(f.set->Args(), (Words{"word", "-limit", "3"}));
  // The second Parse sees only its own words: title keeps its earlier value, and Args is replaced,
  // here by an empty list.
  ASSERT_TRUE(f.set->Parse({"-limit", "3"}));
  EXPECT_EQ(*f.title, "T");
  EXPECT_EQ(*f.limit, 3);
  EXPECT_TRUE(f.set->Args().empty());
}

TEST(FlagSet, DefaultsListsFlagsInNameOrder) {
  FlagSet set("tags edit");
  set.Int64("parent", -5, "parent tag id");
  set.String("name", "", "new name");
  set.String("color", "say \"hi\"\n", "colour");
  set.Bool("dry-run", false, "only show\nwhat would change");
  set.Bool("all", true, "everything");
  set.Int("limit", 0, "how many");
  // Defaults sorts flags by name and puts a type word after non-bool names, with int used for both
  // Int and Int64. Each usage line is written on its own tab-indented line. A default is added
  // only when it is not the zero value; string defaults are quoted and escaped, while false bools
  // and zero ints get none.
  EXPECT_EQ(set.Defaults(),
            "  -all\n"
            "    \teverything (default true)\n"
            "  -color string\n"
            "    \tcolour (default \"say \\\"hi\\\"\\n\")\n"
            "  -dry-run\n"
            "    \tonly show\n"
            "    \twhat would change\n"
            "  -limit int\n"
            "    \thow many\n"
            "  -name string\n"
            "    \tnew name\n"
            "  -parent int\n"
            "    \tparent tag id (default -5)\n");
}

TEST(FlagSet, WritesToStandardErrorByDefault) {
  testsupport::TempDir dir;
  std::string path = dir.Join("stderr");
  // File descriptor 2 is pointed at a temporary file while the set is built and parsed, then
  // restored from the duplicate, so the default writer's output can be read back.
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  ::dup2(file, 2);
  FlagSet set("todos");
  set.Bool("done", false, "done ones");
  auto st = set.Parse({"-x"});
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  ASSERT_FALSE(st);
  // The listing holds only -done, the one flag this set defines.
  EXPECT_EQ(testsupport::ReadFile(path),
            "flag provided but not defined: -x\nUsage of todos:\n  -done\n    \tdone ones\n");
}

}  // namespace
}  // namespace base

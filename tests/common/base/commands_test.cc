#include "base/commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

using Words = std::vector<std::string>;
using Run = void (*)();
using Cmd = Command<Run>;

const FlagSetDecl kAddFlags = {"user add", {{"db", std::string(), ""}, {"yes", false, ""}}};

// A command whose flags may come first and which runs only with a sub-word, and one that
// falls back to its list form.
const Cmd kUser = {.words = {"user"},
                   .forms = {{.words = {"add"}, .flags = &kAddFlags}, {.words = {"list"}}},
                   .flagsFirst = true,
                   .needsWord = true};
const Cmd kTags = {.words = {"tags"}, .forms = {{.words = {"add"}}, {.words = {"list", "ls"}}}};

TEST(ChooseForm, FindsTheSubWordAmongFlagsAndFallsBackOnlyWhereAllowed) {
  struct Case {
    const Cmd* command;
    Words words;
    std::string word;  // the sub-word that chose a form; "-" for none chosen
    Words operands;
  } cases[] = {
      {&kUser, {"user", "add", "bob"}, "add", {"bob"}},
      {&kUser, {"user", "--db", "x.db", "add", "bob"}, "add", {"--db", "x.db", "bob"}},
      // --db takes a value, which is no sub-word; --yes takes none.
      {&kUser, {"user", "--db", "list", "add"}, "add", {"--db", "list"}},
      {&kUser, {"user", "--yes", "list"}, "list", {"--yes"}},
      {&kUser, {"user", "--db=list", "list"}, "list", {"--db=list"}},
      {&kUser, {"user", "--", "list"}, "list", {"--"}},
      {&kUser, {"user"}, "-", {}},
      {&kUser, {"user", "--db", "x.db"}, "-", {"--db", "x.db"}},
      {&kUser, {"user", "frob", "add"}, "-", {"frob", "add"}},
      {&kTags, {"tags"}, "", {}},
      {&kTags, {"tags", "ls", "-n"}, "ls", {"-n"}},
      {&kTags, {"tags", "frob"}, "-", {"frob"}},
      // Without flagsFirst a flag before the sub-word is an operand of the default form.
      {&kTags, {"tags", "-n", "add"}, "", {"-n", "add"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const auto got = ChooseForm(*c.command, c.words);
    EXPECT_EQ(got.form == nullptr ? "-" : got.word, c.word);
    EXPECT_EQ(got.operands, c.operands);
    if (got.form != nullptr && !got.word.empty()) {
      EXPECT_EQ(got.form->words.front(), c.word == "ls" ? "list" : c.word);
    }
  }
}

TEST(RoffEscape, KeepsEveryLineStartLiteral) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"--db PATH", "\\-\\-db PATH"},
      {"a\\b", "a\\eb"},
      {".hidden", "\\&.hidden"},
      {"one\n'two\n.three. four", "one\n\\&'two\n\\&.three. four"},
      {"end.", "end."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoffEscape(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace base

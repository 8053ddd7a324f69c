/*
 * Tests the command helpers: flag parsing that lets flags sit among positional words, line prompts
 * read from standard input, the usage error and itoa. StdinFrom swaps standard input for a
 * temporary file for the life of the guard, so prompts can be fed without a terminal.
 */
#include "cmd/helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace cmd {
namespace {

// Feeds text to standard input for the life of the guard.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    const std::string path = dir_.Join("in");
    testsupport::WriteFile(path, text);
    // dup keeps the real standard input. dup2 then points descriptor 0 at the file, and the extra
    // descriptor is closed because descriptor 0 now refers to the file.
    saved_ = ::dup(STDIN_FILENO);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // Puts the saved descriptor back on standard input and closes the copy; dir_ is destroyed only
  // after this body has run.
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  testsupport::TempDir dir_;
  int saved_;
};

// parseFlags keeps parsing past positional words, and a repeated flag keeps its last value. After
// -- the next word is positional even if it looks like a flag, and flags after it parse again.
TEST(Helpers, ParseFlagsAcceptsFlagsAnywhere) {
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    Words positional;
    std::string body, tag;
  };
  const Case cases[] = {
      {{"Title", "--body", "x", "y", "--tag", "a"}, {"Title", "y"}, "x", "a"},
      {{"Title", "--tag", "a,b"}, {"Title"}, "", "a,b"},
      {{"--tag", "a,b", "Title"}, {"Title"}, "", "a,b"},
      {{"--tag", "a", "x", "--tag=b"}, {"x"}, "", "b"},                 // the later value wins
      {{"--", "--body", "x", "--tag", "t"}, {"--body", "x"}, "", "t"},  // "--" frees one word
      {{}, {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    base::FlagSet fs("kb add");
    fs.SetOutput([](std::string_view) {});
    std::string* body = fs.String("body", "", "text");
    std::string* tag = fs.String("tag", "", "tags");
    auto got = parseFlags(fs, c.words);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.positional);
    EXPECT_EQ(*body, c.body);
    EXPECT_EQ(*tag, c.tag);
  }
  base::FlagSet fs("kb add");
  std::string written;
  fs.SetOutput([&](std::string_view s) { written += s; });
  // An undefined flag fails with its name written with a single dash, and the usage goes to the
  // flag set's output.
  auto bad = parseFlags(fs, {"Title", "--nope"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "flag provided but not defined: -nope");
  EXPECT_NE(written.find("Usage of kb add:"), std::string::npos);
}

// prompt reads exactly one line and trims it, so a second call gets the next line. End of input,
// or a last line without a newline, gives ErrEOF.
TEST(Helpers, PromptReadsOneTrimmedLine) {
  base::Context ctx;
  {
    StdinFrom in("  alice  \nrest\n");
    EXPECT_EQ(*prompt(ctx, ""), "alice");
    EXPECT_EQ(*prompt(ctx, ""), "rest");  // nothing beyond the first line was taken
    auto eof = prompt(ctx, "");
    ASSERT_FALSE(eof);
    EXPECT_TRUE(eof.error().Is(base::ErrEOF));
  }
  {
    StdinFrom in("partial");
    auto r = prompt(ctx, "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(base::ErrEOF));
  }
  {
    StdinFrom in("  s3cret \n");
    EXPECT_EQ(*promptSecret(ctx, ""), "s3cret");  // not a terminal: trimmed
  }
}

TEST(Helpers, UsageAndItoa) {
  EXPECT_EQ(usage("auth", "login | logout | whoami").Message(),
            "usage: kivo auth login | logout | whoami");
  EXPECT_EQ(itoa(-42), "-42");
}

}  // namespace
}  // namespace cmd

/*
 * Tests ParseFlags and ParseHostPort. ParseFlags sets the values registered on a base::FlagSet
 * from an argument list and returns the leftover positional words and whether help was asked for.
 * ParseHostPort splits host:port text. Each case builds its own FlagSet, so values set in one case
 * cannot carry into the next.
 */
#include "kivod/cli/flags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivod {
namespace {

// Flags may come before, between or after positional words, in the separate-value or = spelling.
// Positional words keep their order, and everything after -- is positional even when it looks like
// a flag.
TEST(ParseFlagsTest, TakesFlagsAnywhereInBothSpellings) {
  base::FlagSet fs("test");
  const std::string* db = fs.String("db", "", "");
  const std::string* email = fs.String("email", "", "");
  auto got = ParseFlags(fs, {"add", "--db", "x.db", "alice", "--email=a@b.c", "--", "--db"}, "syn");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->positional, (std::vector<std::string>{"add", "alice", "--db"}));
  EXPECT_EQ(*db, "x.db");
  EXPECT_EQ(*email, "a@b.c");
  EXPECT_FALSE(got->help);
}

// In {--db, --, a} the first -- is taken as the value of --db and does not end the flags; in the
// fourth case it is the second -- that ends them. -h and --help set help without stopping the
// parse, and a lone - is positional.
TEST(ParseFlagsTest, DoubleDashEndsTheFlagsUnlessItIsAValue) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::string db;
    bool help;
  } cases[] = {
      {{"--", "a", "--db", "x"}, {"a", "--db", "x"}, "", false},
      {{"a", "--", "b", "-h"}, {"a", "b", "-h"}, "", false},
      {{"--db", "--", "a"}, {"a"}, "--", false},
      {{"--db", "--", "--", "--db"}, {"--db"}, "--", false},
      {{"a", "-h", "b", "--db=x"}, {"a", "b"}, "x", true},
      {{"--help", "-"}, {"-"}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    base::FlagSet fs("test");
    const std::string* db = fs.String("db", "", "");
    auto got = ParseFlags(fs, c.args, "syn");
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->positional, c.positional);
    EXPECT_EQ(*db, c.db);
    EXPECT_EQ(got->help, c.help);
  }
}

// Every failure carries a UsageDetail that holds the synopsis passed in, so the caller can print
// usage. Asking for help does not hide a later unknown flag, and the message names only the text
// before =. Three dashes are not read as a flag named -db.
TEST(ParseFlagsTest, UsageErrorsCarryTheSynopsis) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--nope"}, "unknown flag --nope"},   {{"-x"}, "unknown flag -x"},
      {{"--db"}, "flag --db needs a value"}, {{"-h", "a", "--nope=1"}, "unknown flag --nope"},
      {{"---db"}, "unknown flag ---db"},
  };
  for (const auto& c : cases) {
    base::FlagSet fs("test");
    fs.String("db", "", "");
    auto got = ParseFlags(fs, c.args, "kivod thing");
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().Message(), c.message);
    const auto* usage = got.error().As<UsageDetail>();
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->Synopsis(), "kivod thing");
  }
}

// Brackets let an IPv6 host contain colons, and they are removed from the returned host. Ports 0
// and 65535 are both in range.
TEST(ParseHostPortTest, SplitsHostAndPort) {
  struct Case {
    std::string text;
    std::string host;
    int port;
  } cases[] = {
      {"127.0.0.1:8787", "127.0.0.1", 8787},
      {"localhost:0", "localhost", 0},
      {"0.0.0.0:65535", "0.0.0.0", 65535},
      {"[::1]:443", "::1", 443},
  };
  for (const auto& c : cases) {
    auto got = ParseHostPort(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

// Rejected shapes: a missing host or port, a port above 65535, a negative port, a port with
// trailing characters, an unbracketed host with several colons, and empty or unclosed brackets.
TEST(ParseHostPortTest, RejectsOtherShapes) {
  for (std::string text : {"", "8787", ":8787", "host:", "host:65536", "host:-1", "host:80x",
                           "::1:80", "[::1]", "[]:80", "[::1:80", "host:123456"}) {
    EXPECT_FALSE(ParseHostPort(text)) << text;
  }
}

}  // namespace
}  // namespace kivod

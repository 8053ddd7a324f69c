/*
 * Tests two command-line helpers. ParseFlags splits arguments into positionals and named flags,
 * and reports usage errors that carry the command's synopsis. ParseHostPort splits a listen
 * address into its host and port.
 */
#include "kivod/flags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivod {
namespace {

TEST(ParseFlagsTest, TakesFlagsAnywhereInBothSpellings) {
  auto got = ParseFlags({"add", "--db", "x.db", "alice", "--email=a@b.c", "--", "--db"},
                        {"db", "email"}, "syn");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->positional, (std::vector<std::string>{"add", "alice", "--db"}));
  EXPECT_EQ(got->Get("db"), "x.db");
  EXPECT_EQ(got->Get("email"), "a@b.c");
  EXPECT_FALSE(got->help);
}

TEST(ParseFlagsTest, UsageErrorsCarryTheSynopsis) {
  // A single dash is no short form: "-x" is as unknown as "--nope". A trailing "--db" has no value
  // to take.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--nope"}, "unknown flag --nope"},
      {{"-x"}, "unknown flag -x"},
      {{"--db"}, "flag --db needs a value"},
  };
  for (const auto& c : cases) {
    auto got = ParseFlags(c.args, {"db"}, "kivod thing");
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().Message(), c.message);
    // The error carries a UsageDetail whose synopsis is the third argument given to ParseFlags, so
    // the caller can print it beside the message.
    const auto* usage = got.error().As<UsageDetail>();
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->Synopsis(), "kivod thing");
  }
}

TEST(ParseHostPortTest, SplitsHostAndPort) {
  // Port 0 and port 65535 are both accepted. An IPv6 host must be bracketed, and it comes back
  // without the brackets.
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

TEST(ParseHostPortTest, RejectsOtherShapes) {
  // Rejected shapes: a missing host or port; a port above 65535, negative, or with trailing text;
  // an unbracketed IPv6 address; and an empty, unclosed or portless bracket.
  for (std::string text : {"", "8787", ":8787", "host:", "host:65536", "host:-1", "host:80x",
                           "::1:80", "[::1]", "[]:80", "[::1:80", "host:123456"}) {
    EXPECT_FALSE(ParseHostPort(text)) << text;
  }
}

}  // namespace
}  // namespace kivod

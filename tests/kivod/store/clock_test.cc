#include "kivod/store/clock.h"

#include <string>

#include <gtest/gtest.h>

namespace kivod {
namespace {

TEST(FormatTimeTest, WritesUTCWithFractionOnlyAsFarAsNonZero) {
  struct Case {
    int64_t unix_ms;
    std::string want;
  } cases[] = {
      {1'797'406'167'000, "2026-12-16T07:29:27Z"},
      {1'797'406'167'500, "2026-12-16T07:29:27.5Z"},
      {1'797'406'167'120, "2026-12-16T07:29:27.12Z"},
      {1'797'406'167'007, "2026-12-16T07:29:27.007Z"},
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTime(FromUnixMillis(c.unix_ms)), c.want) << c.unix_ms;
  }
}

TEST(FormatTimeTest, DropsSubMillisecondParts) {
  Time t = FromUnixMillis(1'797'406'167'000) + std::chrono::microseconds(999);
  EXPECT_EQ(FormatTime(t), "2026-12-16T07:29:27Z");
  EXPECT_EQ(UnixMillis(t), 1'797'406'167'000);
}

}  // namespace
}  // namespace kivod

/*
 * Checks RenderFrame, which compares the Frame kept from the last draw with a new view string at a
 * given width and height, and returns the bytes to write plus the Frame to keep for next time. A
 * first or resized frame clears and redraws every line. An unchanged one writes nothing. Otherwise
 * only changed, added or removed lines are written. The kept frame is always marked drawn and
 * takes the new width. Its lines are the view's lines split on newlines, with a trailing newline
 * ignored and lines past the height dropped, but not cut to the width.
 */
#include "screen/frame.h"

#include <string>

#include <gtest/gtest.h>

namespace screen {
namespace {

// kStart and kEnd wrap every non-empty update in the expected bytes; an update that changes
// nothing writes neither of them.
const std::string kStart = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";

// A Frame as it would be right after drawing these lines at this size, so RenderFrame diffs
// against it; a default Frame{} is not drawn and forces a full clear.
Frame drawn(std::vector<std::string> lines, int width = 80, int height = 24) {
  Frame f;
  f.lines = std::move(lines);
  f.width = width;
  f.height = height;
  f.drawn = true;
  return f;
}

TEST(RenderFrame, WritesOnlyWhatChanged) {
  struct Case {
    std::string name;
    Frame prev;
    std::string view;
    int width, height;
    std::string want;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"first frame clears and draws all",
       Frame{},
       "a\nb",
       80,
       24,
       kStart + "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[K\x1b[2;1Hb\x1b[K" + kEnd,
       {"a", "b"}},
      {"same frame writes nothing", drawn({"a", "b"}), "a\nb\n", 80, 24, "", {"a", "b"}},
      {"one line changed",
       drawn({"head ⠋", "row", "foot"}),
       "head ⠙\nrow\nfoot",
       80,
       24,
       kStart + "\x1b[1;1Hhead ⠙\x1b[K" + kEnd,
       {"head ⠙", "row", "foot"}},
      {"shorter frame clears the rest",
       drawn({"a", "b", "c"}),
       "a",
       80,
       24,
       kStart + "\x1b[2;1H\x1b[J" + kEnd,
       {"a"}},
      {"empty view clears everything",
       drawn({"a"}),
       "",
       80,
       24,
       kStart + "\x1b[1;1H\x1b[J" + kEnd,
       {}},
      {"longer frame adds lines",
       drawn({"a"}),
       "a\nb",
       80,
       24,
       kStart + "\x1b[2;1Hb\x1b[K" + kEnd,
       {"a", "b"}},
      {"resize redraws all",
       drawn({"a", "b"}),
       "a\nb",
       100,
       24,
       kStart + "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[K\x1b[2;1Hb\x1b[K" + kEnd,
       {"a", "b"}},
      {"a line wider than the screen is cut; a full one is not erased",
       Frame{},
       "abcdefgh\nabcde\n日本語",
       5,
       24,
       kStart + "\x1b[H\x1b[2J\x1b[1;1Habcde\x1b[2;1Habcde\x1b[3;1H日本\x1b[K" + kEnd,
       {"abcdefgh", "abcde", "日本語"}},
      {"lines past the height are cut",
       Frame{},
       "a\r\nb\nc",
       80,
       2,
       kStart + "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[K\x1b[2;1Hb\x1b[K" + kEnd,
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    const FrameUpdate up = RenderFrame(c.prev, c.view, c.width, c.height);
    EXPECT_EQ(up.bytes, c.want) << c.name;
    EXPECT_EQ(up.next.lines, c.lines) << c.name;
    EXPECT_TRUE(up.next.drawn) << c.name;
    // Only the kept width is compared, not the height.
    EXPECT_EQ(up.next.width, c.width) << c.name;
  }
}

}  // namespace
}  // namespace screen

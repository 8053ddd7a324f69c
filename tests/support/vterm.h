#pragma once

// A terminal emulator for the tests: what a screen shows after the bytes a program wrote.
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ScreenShot {
  std::vector<std::string> lines;  // one per row, blanks at the end of a row dropped
  bool alternate = false;          // the alternate screen is on
  bool cursorVisible = true;

  // The rows joined by line feeds, empty rows at the end dropped.
  std::string Text() const;
  // Whether some row holds text.
  bool Shows(std::string_view text) const;
};

// Plays bytes on a fresh cols x rows terminal (UTF-8, alternate screen available).
ScreenShot ReadScreen(std::string_view bytes, int cols = 80, int rows = 24);

}  // namespace testsupport

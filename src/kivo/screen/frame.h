#pragma once

#include <string>
#include <string_view>
#include <vector>

// Drawing a view onto the terminal by changed lines.
namespace screen {

// What is on the screen: the lines drawn and the size they were drawn for. A default Frame
// stands for an unknown screen, which the next render redraws whole.
struct Frame {
  std::vector<std::string> lines;
  int width = 0;
  int height = 0;
  bool drawn = false;
};

// The bytes that bring the screen from prev to view, and the screen after them.
struct FrameUpdate {
  std::string bytes;  // empty when nothing changed
  Frame next;
};

// Splits view into lines (a "\r" before "\n" is dropped; at most height lines are kept) and
// writes only the lines that differ from prev, each as cursor position + text (cut to width
// columns) + erase to end of line (left out when the text fills the row); lines prev had below the
// new last line are erased. A size different from prev's, or a prev never drawn, clears the screen
// and draws every line. The bytes are wrapped in synchronized-output markers so that the terminal
// shows the frame at once.
FrameUpdate RenderFrame(const Frame& prev, std::string_view view, int width, int height);

}  // namespace screen

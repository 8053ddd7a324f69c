// Figures for the full-screen layer: bytes written per spinner tick against a full redraw of
// the same 80x24 screen, and the time to style 1,000 rows (Style::Render, Width, Truncate) and
// render the frame from them, against copying the same text.
// Usage: screen_bench [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "screen/frame.h"
#include "screen/style.h"

namespace {

constexpr const char* kSpinner[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧"};

std::string screenText(int frame) {
  std::string view = fmt::format("Todos  {} loading\n", kSpinner[frame % 8]);
  view += std::string(78, '-') + "\n";
  for (int i = 0; i < 20; ++i) {
    view += fmt::format("  row {:3} title of a to-do with some words  #home #work\n", i);
  }
  view += "j/k move  enter open  / filter  q quit";
  return view;
}

std::string rows(int n, const screen::Style& title, const screen::Style& tag, int width) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string line = "▌ " + title.Render(fmt::format("row {} with a title of some length", i)) +
                       "  " + tag.Render("#home") + " " + tag.Render("#日本語");
    if (screen::Width(line) > width) {
      line = screen::Truncate(line, width);
    }
    out += line;
    out += '\n';
  }
  return out;
}

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  screen::SetProfile(screen::Profile::TrueColor);
  screen::SetDarkBackground(true);

  // Bytes per tick: the spinner moves, nothing else changes.
  screen::Frame on = screen::RenderFrame({}, screenText(0), 80, 24).next;
  const size_t full = screen::RenderFrame({}, screenText(1), 80, 24).bytes.size();
  size_t tickBytes = 0;
  for (int f = 1; f <= 8; ++f) {
    auto up = screen::RenderFrame(on, screenText(f), 80, 24);
    tickBytes += up.bytes.size();
    on = up.next;
  }
  tickBytes /= 8;
  std::printf("bytes per spinner tick: %zu (full redraw %zu, ratio %.3f)\n", tickBytes, full,
              static_cast<double>(tickBytes) / static_cast<double>(full));

  // 1,000 styled rows and a frame of them.
  const screen::Style title = screen::Style().Foreground({"#2563eb", "#7aa2f7"}).Bold();
  const screen::Style tag = screen::Style().Foreground({"#2563eb", "#7aa2f7"});
  std::string text;
  auto start = std::chrono::steady_clock::now();
  screen::Frame prev;
  for (int r = 0; r < rounds; ++r) {
    text = rows(1000, title, tag, 80);
    prev = screen::RenderFrame(r % 2 == 0 ? screen::Frame{} : prev, text, 80, 1000).next;
  }
  const double styled = millisSince(start) / rounds;
  start = std::chrono::steady_clock::now();
  size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    std::string copy = text;
    sink += copy.size();
  }
  const double copied = millisSince(start) / rounds;
  std::printf(
      "1,000 styled rows and their frame: %.3f ms (copying the text: %.4f ms, ratio %.0f)\n",
      styled, copied, copied > 0 ? styled / copied : 0.0);
  return sink == 0 ? 1 : 0;
}

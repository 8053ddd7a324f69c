#include "screen/frame.h"

#include <fmt/format.h>

#include "screen/style.h"

namespace screen {
namespace {

constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

std::vector<std::string> splitLines(std::string_view view, int height) {
  std::vector<std::string> lines;
  if (view.empty()) {
    return lines;
  }
  size_t start = 0;
  for (;;) {
    if (height > 0 && lines.size() >= static_cast<size_t>(height)) {
      break;
    }
    const size_t nl = view.find('\n', start);
    std::string_view line = view.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    if (nl == std::string_view::npos) {
      break;
    }
    start = nl + 1;
    if (start == view.size()) {
      break;  // a final line feed ends the last line; it opens no new one
    }
  }
  return lines;
}

}  // namespace

FrameUpdate RenderFrame(const Frame& prev, std::string_view view, int width, int height) {
  FrameUpdate up;
  up.next.lines = splitLines(view, height);
  up.next.width = width;
  up.next.height = height;
  up.next.drawn = true;
  const auto& lines = up.next.lines;

  const bool full = !prev.drawn || prev.width != width || prev.height != height;
  std::string body;
  if (full) {
    body += "\x1b[H\x1b[2J";
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!full && i < prev.lines.size() && prev.lines[i] == lines[i]) {
      continue;
    }
    body += fmt::format("\x1b[{};1H", i + 1);
    if (width <= 0) {
      body += lines[i];
      body += "\x1b[K";
      continue;
    }
    // A line wider than the screen would wrap and push the frame out of place. A line that
    // fills the row needs no erase, and one there would wipe its last column.
    std::string fit = Truncate(lines[i], width);
    const bool fills = Width(fit) >= width;
    body += fit;
    if (!fills) {
      body += "\x1b[K";
    }
  }
  if (!full && prev.lines.size() > lines.size()) {
    body += fmt::format("\x1b[{};1H\x1b[J", lines.size() + 1);
  }
  if (body.empty()) {
    return up;
  }
  up.bytes.reserve(body.size() + kSyncStart.size() + kSyncEnd.size());
  up.bytes += kSyncStart;
  up.bytes += body;
  up.bytes += kSyncEnd;
  return up;
}

}  // namespace screen

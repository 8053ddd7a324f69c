#include "screen/style.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/utf8.h"

namespace screen {

// A first cut: true colour on a dark background, always. The terminal's abilities and
// background decide this once they are detected.
std::string Style::Render(std::string_view text) const {
  std::string codes;
  auto add = [&](const std::string& code) {
    if (!codes.empty()) {
      codes += ';';
    }
    codes += code;
  };
  if (bold_) {
    add("1");
  }
  if (strike_) {
    add("9");
  }
  if (hasFg_ && fg_.dark.size() == 7 && fg_.dark[0] == '#') {
    const unsigned long rgb = std::stoul(fg_.dark.substr(1), nullptr, 16);
    add(fmt::format("38;2;{};{};{}", (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
  }
  if (codes.empty() || text.empty()) {
    return std::string(text);
  }
  return fmt::format("\x1b[{}m{}\x1b[0m", codes, text);
}

int Width(std::string_view text) {
  int width = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\x1b') {
      // CSI sequences: ESC [ parameters final byte.
      ++pos;
      if (pos < text.size() && text[pos] == '[') {
        ++pos;
        while (pos < text.size() && (text[pos] < 0x40 || text[pos] > 0x7e)) {
          ++pos;
        }
        ++pos;
      }
      continue;
    }
    const char32_t c = base::DecodeRune(text, pos);
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    width += w > 0 ? w : 0;
  }
  return width;
}

}  // namespace screen

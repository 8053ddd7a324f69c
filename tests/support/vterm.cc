/*
 * Plays program output through libvterm and captures the resulting screen as text plus two flags.
 * ReadScreen builds a terminal of the given size and routes property changes into the ScreenShot
 * through setTermProp. It then feeds the bytes and reads every cell back, row by row, as UTF-8.
 */
#include "support/vterm.h"

#include <vterm.h>

#include <memory>

namespace testsupport {
namespace {

// user is the ScreenShot that ReadScreen registers, and every other property is ignored.
int setTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* shot = static_cast<ScreenShot*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) {
    shot->alternate = val->boolean != 0;
  } else if (prop == VTERM_PROP_CURSORVISIBLE) {
    shot->cursorVisible = val->boolean != 0;
  }
  return 1;
}

// For example, 0xE9 takes the two-byte branch and becomes 0xC3 0xA9.
void appendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

}  // namespace

std::string ScreenShot::Text() const {
  size_t end = lines.size();
  // Empty rows at the bottom are skipped, so text only on row 0 yields a single line with no line
  // feed.
  while (end > 0 && lines[end - 1].empty()) {
    --end;
  }
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    out += lines[i];
    if (i + 1 < end) {
      out += '\n';
    }
  }
  return out;
}

bool ScreenShot::Shows(std::string_view text) const {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

ScreenShot ReadScreen(std::string_view bytes, int cols, int rows) {
  std::unique_ptr<VTerm, decltype(&vterm_free)> vt(vterm_new(rows, cols), &vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  ScreenShot shot;
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = &setTermProp;
  // Callbacks are set before the reset and the write, so mode changes made by the bytes reach
  // shot.
  vterm_screen_set_callbacks(screen, &callbacks, &shot);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt.get(), bytes.data(), bytes.size());

  for (int row = 0; row < rows; ++row) {
    std::string line;
    for (int col = 0; col < cols;) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      if (cell.chars[0] == 0) {
        line += ' ';
      } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
          appendUTF8(line, cell.chars[i]);
        }
      }
      // A wide glyph spans cell.width cells, and skipping past them keeps its trailing cell from
      // adding a space; a width of 0 still advances.
      col += cell.width > 0 ? cell.width : 1;
    }
    // On an all-blank row, npos + 1 wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    shot.lines.push_back(std::move(line));
  }
  return shot;
}

}  // namespace testsupport

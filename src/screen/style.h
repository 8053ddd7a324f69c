#pragma once

#include <string>
#include <string_view>

// Styling of full-screen text: colours chosen per terminal background, bold and strikethrough,
// and display widths.
namespace screen {

// A colour as "#rrggbb" for terminals with a light background and for dark ones.
struct AdaptiveColor {
  std::string light;
  std::string dark;
};

// A foreground colour (none: the terminal's default) and attributes. Render wraps a text in
// the escape sequences the terminal understands, or returns it unchanged when the terminal
// shows no colour.
class Style {
 public:
  Style& Foreground(AdaptiveColor c) {
    fg_ = std::move(c);
    hasFg_ = true;
    return *this;
  }
  Style& Bold(bool on = true) {
    bold_ = on;
    return *this;
  }
  Style& Strikethrough(bool on = true) {
    strike_ = on;
    return *this;
  }

  std::string Render(std::string_view text) const;

 private:
  AdaptiveColor fg_;
  bool hasFg_ = false;
  bool bold_ = false;
  bool strike_ = false;
};

// The columns text takes on a terminal: escape sequences count 0, wide characters 2,
// combining marks 0.
int Width(std::string_view text);

}  // namespace screen

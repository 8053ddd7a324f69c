#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Styling of full-screen text: colours chosen per terminal background, bold and strikethrough,
// and display widths.
namespace screen {

// How many colours the terminal shows.
enum class Profile { None, Ansi16, Ansi256, TrueColor };

// Reads an environment variable; empty when unset.
using EnvLookup = std::function<std::string(const char*)>;

// The profile the environment asks for: none under a non-empty NO_COLOR or TERM=dumb, true
// colour when COLORTERM is "truecolor" or "24bit", 256 colours when TERM contains "256color",
// else 16 colours.
Profile DetectProfile(const EnvLookup& env);

// Whether the background is dark, from COLORFGBG ("fg;bg", the last field counts); nullopt
// when it is unset or unreadable.
std::optional<bool> DarkFromColorFGBG(std::string_view value);

// The profile and background every Style renders with. Until set they come from the process
// environment on first use (dark when COLORFGBG says nothing). Safe from any thread.
void SetProfile(Profile p);
Profile CurrentProfile();
void SetDarkBackground(bool dark);
bool DarkBackground();
// True when the background is known: set, or read from COLORFGBG; false while DarkBackground
// only assumes dark.
bool BackgroundDecided();

// What a terminal answered to a background query followed by a cursor-position request:
// whether its background is dark (nullopt: no colour answer), whether the position answer has
// come (no later answer will), and the other bytes, which are typed keys.
struct BackgroundReply {
  std::optional<bool> dark;
  bool done = false;
  std::string rest;
};
// Reads the answers out of bytes: OSC 11 "rgb:R/G/B" (1 to 4 hex digits each, ended by BEL or
// ESC \) is dark when its luminance is below one half; ESC [ row ; col R is the position.
BackgroundReply ParseBackgroundReply(std::string_view bytes);
// The query: background colour, then cursor position.
inline constexpr std::string_view kBackgroundQuery = "\x1b]11;?\x07\x1b[6n";

// The SGR parameters that select "#rrggbb" as foreground under profile p ("38;2;r;g;b",
// "38;5;n" with the nearest of the 256 colours, "30".."37"/"90".."97" with the nearest of the
// 16); empty for no colour or a text that is no such colour.
std::string ForegroundCode(std::string_view hex, Profile p);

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

// The columns text takes on a terminal: escape sequences (CSI, OSC and two-byte ones) and
// control characters count 0, wide East Asian characters and emoji 2, combining marks and
// zero-width characters 0. Invalid UTF-8 counts 1 per byte, as shown.
int Width(std::string_view text);

// text cut to at most width columns as Width counts them; escape sequences are all kept, so
// that a style ended after the cut still ends. A wide character that would cross the edge is
// left out whole.
std::string Truncate(std::string_view text, int width);

}  // namespace screen

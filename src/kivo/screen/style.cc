/*
 * Turns "#rrggbb" colours into SGR codes for the terminal's colour profile, and measures or cuts
 * styled text by display columns. The profile and the dark-or-light background live in two
 * process-wide atomics that start unset. The first reader fills each one from the environment with
 * a compare-exchange, so a value stored earlier by SetProfile or SetDarkBackground wins and racing
 * readers agree. Style::Render reads both settings on each call, picks the light or dark hex, maps
 * it through ForegroundCode and wraps the text in one SGR sequence ended by a reset. Width and
 * Truncate step over escape sequences with escapeLength, so styling takes no columns.
 */
#include "screen/style.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/env.h"
#include "base/utf8.h"

namespace screen {
namespace {

struct RGB {
  int r, g, b;
};

// Accepts exactly "#" followed by six hex digits of either case; "#fff" or a missing "#" gives
// nullopt, which ForegroundCode turns into no code. Each pair of digits is one channel: "#1a2B3c"
// gives 26, 43, 60.
std::optional<RGB> parseHex(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') {
    return std::nullopt;
  }
  int v[6];
  for (size_t i = 0; i < 6; ++i) {
    const char c = hex[i + 1];
    if (c >= '0' && c <= '9') {
      v[i] = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v[i] = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v[i] = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
  }
  return RGB{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

// Squared distance with no square root, since it is only compared. The largest value, 3 * 255 *
// 255 = 195075, fits in an int.
int distance(RGB a, RGB b) {
  const int dr = a.r - b.r;
  const int dg = a.g - b.g;
  const int db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The xterm colour cube's levels and the 16 basic colours as xterm shows them.
constexpr std::array<int, 6> kCube = {0, 95, 135, 175, 215, 255};
constexpr std::array<RGB, 16> kBasic = {{{0, 0, 0},
                                         {205, 0, 0},
                                         {0, 205, 0},
                                         {205, 205, 0},
                                         {0, 0, 238},
                                         {205, 0, 205},
                                         {0, 205, 205},
                                         {229, 229, 229},
                                         {127, 127, 127},
                                         {255, 0, 0},
                                         {0, 255, 0},
                                         {255, 255, 0},
                                         {92, 92, 255},
                                         {255, 0, 255},
                                         {0, 255, 255},
                                         {255, 255, 255}}};

// On a tie the lower level stays, because only a strictly smaller gap replaces best: 115 is 20
// from 95 and 20 from 135, so the result is index 1.
int nearestLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCube[i] - v) < std::abs(kCube[best] - v)) {
      best = i;
    }
  }
  return best;
}

int nearest256(RGB c) {
  const int r = nearestLevel(c.r);
  const int g = nearestLevel(c.g);
  const int b = nearestLevel(c.b);
  // The cube starts at colour 16 with red changing slowest: (255, 0, 95) gives levels 5, 0, 1 and
  // colour 16 + 180 + 0 + 1 = 197.
  const int cube = 16 + 36 * r + 6 * g + b;
  const int cubeDist = distance(c, RGB{kCube[r], kCube[g], kCube[b]});
  // The grey ramp 232..255 runs 8, 18, ..., 238.
  const int avg = (c.r + c.g + c.b) / 3;
  // This is the nearest ramp step to the average, clamped to 0..23. An average of 128 gives 125 /
  // 10 = 12, which is level 128 and colour 244, and an average below 3 truncates toward zero to
  // step 0.
  int grey = (avg - 3) / 10;
  grey = grey < 0 ? 0 : (grey > 23 ? 23 : grey);
  const int level = 8 + 10 * grey;
  const int greyDist = distance(c, RGB{level, level, level});
  // The grey wins only when it is strictly closer, so a tie keeps the cube colour.
  return greyDist < cubeDist ? 232 + grey : cube;
}

// The first of equally near colours is kept. The result is an index 0..15, which ForegroundCode
// maps to 30..37 or 90..97.
int nearest16(RGB c) {
  int best = 0;
  int bestDist = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    const int d = distance(c, kBasic[i]);
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

// States of the two settings below. kAssumedDark marks a background nobody decided, so
// DarkBackground answers dark while BackgroundDecided answers false.
constexpr int kUnset = -1;
constexpr int kLight = 0;
constexpr int kDark = 1;
constexpr int kAssumedDark = 2;
std::atomic<int> profileSetting{kUnset};
std::atomic<int> darkSetting{kUnset};

// Adapts base::Getenv to the EnvLookup that DetectProfile takes.
std::string processEnv(const char* name) {
  return base::Getenv(name);
}

// Length of the escape sequence at text[pos] (text[pos] is ESC): CSI up to its final byte,
// OSC/DCS/APC up to BEL or ESC \, else ESC and one byte.
size_t escapeLength(std::string_view text, size_t pos) {
  size_t i = pos + 1;
  // A lone ESC at the end of text counts as one byte.
  if (i >= text.size()) {
    return 1;
  }
  const char kind = text[i];
  if (kind == '[') {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x40 ||
                               static_cast<unsigned char>(text[i]) > 0x7e)) {
      ++i;
    }
    // A CSI with no final byte runs to the end of text; otherwise the final byte is counted too,
    // so "\x1b[1m" has length 4.
    return (i < text.size() ? i + 1 : i) - pos;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    ++i;
    while (i < text.size()) {
      if (text[i] == '\a') {
        return i + 1 - pos;
      }
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') {
        return i + 2 - pos;
      }
      ++i;
    }
    // With no terminator, the rest of text is taken as the sequence.
    return i - pos;
  }
  // Any other byte after ESC makes a two-byte sequence.
  return 2;
}

}  // namespace

// NO_COLOR and TERM=dumb are checked before COLORTERM, so they win even over "truecolor".
Profile DetectProfile(const EnvLookup& env) {
  const std::string term = env("TERM");
  if (!env("NO_COLOR").empty() || term == "dumb") {
    return Profile::None;
  }
  const std::string colorterm = env("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") {
    return Profile::TrueColor;
  }
  if (term.find("256color") != std::string::npos) {
    return Profile::Ansi256;
  }
  return Profile::Ansi16;
}

// Only the field after the last ';' is read, so "15;default;0" reads 0 and is dark. Anything but
// one or two digits there gives nullopt.
std::optional<bool> DarkFromColorFGBG(std::string_view value) {
  const size_t semi = value.rfind(';');
  if (semi == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view bg = value.substr(semi + 1);
  if (bg.empty() || bg.size() > 2) {
    return std::nullopt;
  }
  int n = 0;
  for (char c : bg) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + (c - '0');
  }
  // 7 (light grey) and the bright colours but 8 (dark grey) are light backgrounds.
  const bool light = n == 7 || (n >= 9 && n <= 15);
  return !light;
}

// Overwrites the stored value, even one that was already detected.
void SetProfile(Profile p) {
  profileSetting = static_cast<int>(p);
}

// The compare-exchange keeps any value that SetProfile or another thread stored in the meantime,
// and the reload returns whichever value won.
Profile CurrentProfile() {
  int p = profileSetting.load();
  if (p == kUnset) {
    p = static_cast<int>(DetectProfile(processEnv));
    int expected = kUnset;
    profileSetting.compare_exchange_strong(expected, p);
    p = profileSetting.load();
  }
  return static_cast<Profile>(p);
}

void SetDarkBackground(bool dark) {
  darkSetting = dark ? kDark : kLight;
}

namespace {

// The setting, read from COLORFGBG on first use.
int backgroundSetting() {
  int d = darkSetting.load();
  if (d == kUnset) {
    const auto fromEnv = DarkFromColorFGBG(base::Getenv("COLORFGBG"));
    // When COLORFGBG is missing or unreadable the state becomes kAssumedDark, so dark colours are
    // used while BackgroundDecided reports false.
    const int want = fromEnv ? (*fromEnv ? kDark : kLight) : kAssumedDark;
    int expected = kUnset;
    darkSetting.compare_exchange_strong(expected, want);
    d = darkSetting.load();
  }
  return d;
}

// A hex field of 1 to 4 digits as a fraction of its largest value.
std::optional<double> hexFraction(std::string_view field) {
  // Scales by the largest value for the digit count, so "f", "ff" and "ffff" all give 1.0 and "8"
  // gives 8/15.
  if (field.empty() || field.size() > 4) {
    return std::nullopt;
  }
  unsigned v = 0;
  for (char c : field) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  // For two digits max is 255, so "80" gives 128/255, about 0.502.
  const unsigned max = (1u << (4 * field.size())) - 1;
  return static_cast<double>(v) / max;
}

// Expects "rgb:R/G/B". The first two fields end at a slash and the third takes the rest, so
// "rgb:1/2/3/4" fails on the slash inside "3/4".
std::optional<bool> darkFromRGB(std::string_view colour) {
  if (colour.substr(0, 4) != "rgb:") {
    return std::nullopt;
  }
  colour.remove_prefix(4);
  double c[3];
  for (int i = 0; i < 3; ++i) {
    const size_t slash = colour.find('/');
    const std::string_view field = i < 2 ? colour.substr(0, slash) : colour;
    if (i < 2 && slash == std::string_view::npos) {
      return std::nullopt;
    }
    const auto f = hexFraction(field);
    if (!f) {
      return std::nullopt;
    }
    c[i] = *f;
    colour.remove_prefix(i < 2 ? slash + 1 : colour.size());
  }
  // Rec. 709 luma weights applied to the channel fractions with no gamma step:
  // "rgb:ffff/ffff/ffff" gives 1.0 (light) and all zeros gives 0 (dark).
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2] < 0.5;
}

}  // namespace

bool DarkBackground() {
  return backgroundSetting() != kLight;
}

bool BackgroundDecided() {
  return backgroundSetting() != kAssumedDark;
}

// Scans left to right. A background answer or a complete position answer is consumed, and every
// other byte is appended to rest in order. A later colour answer overwrites dark from an earlier
// one.
BackgroundReply ParseBackgroundReply(std::string_view bytes) {
  BackgroundReply reply;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.substr(pos, 5) == "\x1b]11;") {
      const size_t bel = bytes.find('\a', pos);
      // The ST search starts one byte past pos so that the ESC opening this answer is not taken as
      // its end; the nearer of BEL and ST ends the answer.
      const size_t st = bytes.find("\x1b\\", pos + 1);
      const size_t end = std::min(bel, st);
      if (end == std::string_view::npos) {
        reply.rest.append(bytes.substr(pos));  // unfinished: the key decoder drops it
        break;
      }
      // dark may come out nullopt for a colour in another format, but the answer is consumed
      // either way.
      reply.dark = darkFromRGB(bytes.substr(pos + 5, end - pos - 5));
      pos = end + (end == bel ? 1 : 2);
      continue;
    }
    if (bytes.substr(pos, 2) == "\x1b[") {
      // ESC [ digits ; digits R
      size_t i = pos + 2;
      bool digits = false;
      bool semi = false;
      while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
        semi = semi || bytes[i] == ';';
        digits = digits || bytes[i] != ';';
        ++i;
      }
      // Needs at least one digit, a ';' and the final R. "\x1b[5R" fails the ';' test, so its ESC
      // goes to rest and the bytes after it are scanned one by one.
      if (i < bytes.size() && bytes[i] == 'R' && digits && semi) {
        reply.done = true;
        pos = i + 1;
        continue;
      }
    }
    reply.rest += bytes[pos];
    ++pos;
  }
  return reply;
}

// A None profile or an unparsable hex gives an empty string, which Render's add skips.
std::string ForegroundCode(std::string_view hex, Profile p) {
  const auto c = parseHex(hex);
  if (!c || p == Profile::None) {
    return {};
  }
  switch (p) {
    case Profile::TrueColor:
      return fmt::format("38;2;{};{};{}", c->r, c->g, c->b);
    case Profile::Ansi256:
      return fmt::format("38;5;{}", nearest256(*c));
    case Profile::Ansi16: {
      const int n = nearest16(*c);
      // Indexes 0..7 map to 30..37 and 8..15 to 90..97; "#ff0000" is index 9 exactly and gives 91.
      return fmt::format("{}", n < 8 ? 30 + n : 90 + n - 8);
    }
    case Profile::None:
      break;
  }
  return {};
}

// Profile and background are read on each call, so a later SetProfile or SetDarkBackground affects
// text rendered afterwards.
std::string Style::Render(std::string_view text) const {
  const Profile profile = CurrentProfile();
  if (profile == Profile::None || text.empty()) {
    return std::string(text);
  }
  std::string codes;
  auto add = [&](const std::string& code) {
    if (code.empty()) {
      return;
    }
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
  if (hasFg_) {
    // The chosen hex may be empty or invalid; then no colour code is added.
    add(ForegroundCode(DarkBackground() ? fg_.dark : fg_.light, profile));
  }
  // With no attribute and no usable colour, the text comes back bare instead of wrapped in an
  // empty SGR.
  if (codes.empty()) {
    return std::string(text);
  }
  // One combined SGR: bold "#ff0000" under Ansi16 gives "\x1b[1;91m…\x1b[0m". The closing reset
  // ends every attribute, so an outer style does not survive an inner Render.
  return fmt::format("\x1b[{}m{}\x1b[0m", codes, text);
}

int Width(std::string_view text) {
  int width = 0;
  for (size_t pos = 0; pos < text.size();) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b == 0x1b) {
      pos += escapeLength(text, pos);
      continue;
    }
    // C0 controls and DEL take no column and are skipped one byte at a time.
    if (b < 0x20 || b == 0x7f) {
      ++pos;
      continue;
    }
    const char32_t c = base::DecodeRune(text, pos);
    // The loop does not advance pos after DecodeRune, so the call itself moves past what it read;
    // a replacement result counts one column without asking utf8proc.
    if (c == base::kReplacementChar) {
      ++width;
      continue;
    }
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    // A negative width from utf8proc is counted as 0.
    width += w > 0 ? w : 0;
  }
  return width;
}

std::string Truncate(std::string_view text, int width) {
  std::string out;
  out.reserve(text.size());
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b == 0x1b) {
      const size_t n = escapeLength(text, pos);
      out.append(text.substr(pos, n));
      pos += n;
      continue;
    }
    const size_t start = pos;
    int w = 0;
    if (b < 0x20 || b == 0x7f) {
      ++pos;
    } else {
      const char32_t c = base::DecodeRune(text, pos);
      w = c == base::kReplacementChar ? 1 : utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
      w = w > 0 ? w : 0;
    }
    // With width 3, "ab" followed by a two-column character keeps "ab"; scanning goes on so that
    // later escape sequences are still appended.
    if (used + w > width) {
      // Past the edge only escape sequences are kept.
      continue;
    }
    used += w;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace screen

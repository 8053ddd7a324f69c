#include "screen/keys.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"

namespace screen {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// An escape sequence longer than this is never finished: it is dropped as unknown rather
// than held while more input piles up behind it.
constexpr size_t kMaxSequence = 64;

Key make(KeyType type, std::string text = {}) {
  Key k;
  k.type = type;
  k.text = std::move(text);
  return k;
}

// The key of one C0 control byte or DEL.
Key controlKey(unsigned char c) {
  switch (c) {
    case '\r':
    case '\n':
      return make(KeyType::Enter);
    case '\t':
      return make(KeyType::Tab);
    case 0x7f:
    case 0x08:
      return make(KeyType::Backspace);
    case 0x1b:
      return make(KeyType::Esc);
    case 0x00:
      return make(KeyType::Ctrl, "@");
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1a) {
    return make(KeyType::Ctrl, std::string(1, static_cast<char>('a' + c - 1)));
  }
  static constexpr std::string_view kSigns = "\\]^_";
  return make(KeyType::Ctrl, std::string(1, kSigns[c - 0x1c]));
}

// Applies an xterm modifier parameter (1 + bits: 1 shift, 2 alt, 4 ctrl) to k.
void applyModifier(Key& k, int mod) {
  if (mod < 2) {
    return;
  }
  const int bits = mod - 1;
  k.shift = k.shift || (bits & 1) != 0;
  k.alt = k.alt || (bits & 2) != 0;
  k.ctrl = k.ctrl || (bits & 4) != 0;
}

// The key a final byte names in CSI and SS3 forms (cursor keys, home, end, F1-F4).
std::optional<Key> letterKey(char final) {
  switch (final) {
    case 'A':
      return make(KeyType::Up);
    case 'B':
      return make(KeyType::Down);
    case 'C':
      return make(KeyType::Right);
    case 'D':
      return make(KeyType::Left);
    case 'H':
      return make(KeyType::Home);
    case 'F':
      return make(KeyType::End);
    case 'P':
      return make(KeyType::F, "1");
    case 'Q':
      return make(KeyType::F, "2");
    case 'R':
      return make(KeyType::F, "3");
    case 'S':
      return make(KeyType::F, "4");
    default:
      return std::nullopt;
  }
}

// The key of "ESC [ n ~".
Key tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return make(KeyType::Home);
    case 4:
    case 8:
      return make(KeyType::End);
    case 2:
      return make(KeyType::Insert);
    case 3:
      return make(KeyType::Delete);
    case 5:
      return make(KeyType::PgUp);
    case 6:
      return make(KeyType::PgDown);
    default:
      break;
  }
  static constexpr int kFKeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (kFKeys[i] == n) {
      return make(KeyType::F, std::to_string(i + 1));
    }
  }
  return make(KeyType::Unknown);
}

// Parses "n;m" parameters; missing ones are 0. Only the first two matter for keys.
void parseParams(std::string_view params, int& first, int& second) {
  first = 0;
  second = 0;
  int* cur = &first;
  for (char c : params) {
    if (c == ';') {
      if (cur == &second) {
        return;
      }
      cur = &second;
    } else if (c >= '0' && c <= '9') {
      if (*cur < 100000) {
        *cur = *cur * 10 + (c - '0');
      }
    } else {
      return;
    }
  }
}

// in starts with "ESC [".
Decoded decodeCSI(std::string_view in, bool atEnd) {
  // The scan stops at the same place however the bytes were split across reads.
  const size_t limit = std::min(in.size(), kMaxSequence);
  size_t i = 2;
  while (i < limit && static_cast<unsigned char>(in[i]) >= 0x20 &&
         static_cast<unsigned char>(in[i]) <= 0x3f) {
    ++i;
  }
  if (i >= limit) {
    if (!atEnd && in.size() < kMaxSequence) {
      return {};
    }
    if (in.size() == 2) {
      Key k = make(KeyType::Runes, "[");
      k.alt = true;
      return {k, 2};
    }
    return {make(KeyType::Unknown), i};
  }
  const char final = in[i];
  if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7e) {
    // Not a sequence after all: drop what was read of it, keep the stray byte.
    return {make(KeyType::Unknown), i};
  }
  const size_t used = i + 1;
  int first = 0;
  int second = 0;
  const std::string_view params = in.substr(2, i - 2);
  parseParams(params, first, second);
  Key k;
  if (final == '~') {
    if (first == 200) {
      const size_t end = in.find(kPasteEnd, used);
      if (end == std::string_view::npos) {
        if (!atEnd) {
          return {};
        }
        Key p = make(KeyType::Runes, std::string(in.substr(used)));
        p.paste = true;
        return {p, in.size()};
      }
      Key p = make(KeyType::Runes, std::string(in.substr(used, end - used)));
      p.paste = true;
      return {p, end + kPasteEnd.size()};
    }
    k = tildeKey(first);
  } else if (final == 'R' && params.find(';') != std::string_view::npos &&
             !(first == 1 && second >= 2)) {
    // A cursor position report (row;col), not F3 with a modifier: an answer, never a key.
    return {make(KeyType::Unknown), used};
  } else if (final == 'Z') {
    k = make(KeyType::Tab);
    k.shift = true;
  } else if (auto lk = letterKey(final)) {
    k = *lk;
  } else {
    return {make(KeyType::Unknown), used};
  }
  if (k.type != KeyType::Unknown) {
    applyModifier(k, second);
  }
  return {k, used};
}

// in starts with "ESC O".
Decoded decodeSS3(std::string_view in, bool atEnd) {
  if (in.size() < 3) {
    if (!atEnd) {
      return {};
    }
    Key k = make(KeyType::Runes, "O");
    k.alt = true;
    return {k, 2};
  }
  if (auto lk = letterKey(in[2])) {
    return {*lk, 3};
  }
  return {make(KeyType::Unknown), 3};
}

// in starts with "ESC ]": an operating-system command (a terminal's answer to a query, such as
// its background colour) running to BEL or ESC \. It is no key: dropped whole, so that a late
// answer never turns into keys. Alone when input ends, it is alt+].
Decoded decodeOSC(std::string_view in, bool atEnd) {
  constexpr size_t kMaxString = 1024;
  // The scan stops at the same place however the bytes were split across reads.
  const size_t limit = std::min(in.size(), kMaxString);
  for (size_t i = 2; i < limit; ++i) {
    if (in[i] == '\a') {
      return {make(KeyType::Unknown), i + 1};
    }
    if (in[i] == kEsc) {
      if (i + 1 >= limit) {
        break;
      }
      return {make(KeyType::Unknown), in[i + 1] == '\\' ? i + 2 : i};
    }
  }
  if (!atEnd && in.size() < kMaxString) {
    return {};
  }
  if (in.size() == 2) {
    Key k = make(KeyType::Runes, "]");
    k.alt = true;
    return {k, 2};
  }
  return {make(KeyType::Unknown), limit};
}

// One key that does not start with ESC.
Decoded decodePlain(std::string_view in, bool atEnd) {
  const auto c = static_cast<unsigned char>(in[0]);
  if (c == ' ') {
    return {make(KeyType::Space, " "), 1};
  }
  if (c < 0x20 || c == 0x7f) {
    return {controlKey(c), 1};
  }
  if (c < 0x80) {
    return {make(KeyType::Runes, std::string(1, static_cast<char>(c))), 1};
  }
  // A UTF-8 character: wait for the rest of it unless input has ended.
  size_t need = 1;
  if ((c & 0xe0) == 0xc0) {
    need = 2;
  } else if ((c & 0xf0) == 0xe0) {
    need = 3;
  } else if ((c & 0xf8) == 0xf0) {
    need = 4;
  }
  if (in.size() < need && !atEnd) {
    bool continuation = true;
    for (size_t i = 1; i < in.size(); ++i) {
      continuation = continuation && (static_cast<unsigned char>(in[i]) & 0xc0) == 0x80;
    }
    if (continuation) {
      return {};
    }
  }
  size_t pos = 0;
  const char32_t r = base::DecodeRune(in, pos);
  std::string text;
  base::AppendRune(text, r);
  if (r == 0x9b || (r >= 0x80 && r < 0xa0)) {
    // A C1 control never reaches the application as text.
    return {make(KeyType::Unknown), pos};
  }
  return {make(KeyType::Runes, std::move(text)), pos};
}

}  // namespace

std::string Key::Name() const {
  std::string prefix;
  if (ctrl) {
    prefix += "ctrl+";
  }
  if (alt) {
    prefix += "alt+";
  }
  if (shift) {
    prefix += "shift+";
  }
  switch (type) {
    case KeyType::Runes:
      return paste ? text : prefix + text;
    case KeyType::Space:
      return prefix + " ";
    case KeyType::Enter:
      return prefix + "enter";
    case KeyType::Tab:
      return prefix + "tab";
    case KeyType::Backspace:
      return prefix + "backspace";
    case KeyType::Esc:
      return prefix + "esc";
    case KeyType::Ctrl:
      return (ctrl ? prefix : "ctrl+" + prefix) + text;
    case KeyType::Up:
      return prefix + "up";
    case KeyType::Down:
      return prefix + "down";
    case KeyType::Left:
      return prefix + "left";
    case KeyType::Right:
      return prefix + "right";
    case KeyType::Home:
      return prefix + "home";
    case KeyType::End:
      return prefix + "end";
    case KeyType::PgUp:
      return prefix + "pgup";
    case KeyType::PgDown:
      return prefix + "pgdown";
    case KeyType::Insert:
      return prefix + "insert";
    case KeyType::Delete:
      return prefix + "delete";
    case KeyType::F:
      return prefix + "f" + text;
    case KeyType::Unknown:
      break;
  }
  return "unknown";
}

Decoded DecodeKey(std::string_view in, bool atEnd) {
  if (in.empty()) {
    return {};
  }
  if (in[0] != kEsc) {
    return decodePlain(in, atEnd);
  }
  if (in.size() == 1) {
    if (!atEnd) {
      return {};
    }
    return {make(KeyType::Esc), 1};
  }
  if (in[1] == '[') {
    return decodeCSI(in, atEnd);
  }
  if (in[1] == 'O') {
    return decodeSS3(in, atEnd);
  }
  if (in[1] == ']') {
    return decodeOSC(in, atEnd);
  }
  if (in[1] == kEsc) {
    // ESC ESC: alt+esc, or alt with an escape sequence after it.
    if (in.size() == 2 && !atEnd) {
      return {};
    }
    Decoded rest{make(KeyType::Esc), 1};
    if (in.size() > 2 && in[2] == '[') {
      rest = decodeCSI(in.substr(1), atEnd);
    } else if (in.size() > 2 && in[2] == 'O') {
      rest = decodeSS3(in.substr(1), atEnd);
    }
    if (!rest.key) {
      return rest;
    }
    rest.key->alt = true;
    rest.used += 1;
    return rest;
  }
  // ESC and a key: that key with alt.
  Decoded rest = decodePlain(in.substr(1), atEnd);
  if (!rest.key) {
    return rest;
  }
  rest.key->alt = true;
  rest.used += 1;
  return rest;
}

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  buf_.append(bytes);
  return drain(false);
}

std::vector<Key> KeyDecoder::Flush() {
  return drain(true);
}

std::vector<Key> KeyDecoder::drain(bool atEnd) {
  std::vector<Key> keys;
  size_t pos = 0;
  while (pos < buf_.size()) {
    const Decoded d = DecodeKey(std::string_view(buf_).substr(pos), atEnd);
    if (d.used == 0) {
      break;
    }
    pos += d.used;
    if (d.key && d.key->type != KeyType::Unknown) {
      keys.push_back(*d.key);
    }
  }
  buf_.erase(0, pos);
  return keys;
}

}  // namespace screen

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Key presses decoded from the bytes a terminal sends.
namespace screen {

// What kind of key was pressed. Runes carries typed text (one character, or a whole paste);
// Ctrl carries the letter or sign pressed with the control key.
enum class KeyType {
  Runes,
  Space,
  Enter,
  Tab,
  Backspace,
  Esc,
  Ctrl,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDown,
  Insert,
  Delete,
  F,  // a function key; text holds its number
  Unknown,
};

// One key press. Name() gives the name the browser matches: "ctrl+c", "pgup", "enter", "j",
// " " for the space bar, "alt+x", "shift+up"; a paste is named by its text.
struct Key {
  KeyType type = KeyType::Unknown;
  std::string text;  // Runes: the text; Ctrl: the key ("c"); F: the number ("5")
  bool alt = false;
  bool ctrl = false;  // a modifier reported with a cursor or function key
  bool shift = false;
  bool paste = false;  // text arrived between bracketed-paste markers

  std::string Name() const;
  bool operator==(const Key&) const = default;
};

// The result of decoding the front of a byte string: a key and the bytes it used, or, when
// used is 0, a sign that the bytes may be the start of a longer sequence.
struct Decoded {
  std::optional<Key> key;
  size_t used = 0;
};

// Decodes one key from the front of in. With atEnd false, a prefix that could still grow (a
// lone ESC, half a UTF-8 character, an unfinished escape sequence or paste) gives used 0;
// with atEnd true (no more bytes came in time) it is decoded as it stands. Never reads past
// in; consumes at least one byte whenever it returns a key.
Decoded DecodeKey(std::string_view in, bool atEnd);

// Collects bytes across reads and hands out the keys they complete.
class KeyDecoder {
 public:
  // Adds bytes and returns every key they complete; an unfinished tail is kept.
  std::vector<Key> Feed(std::string_view bytes);
  // True when bytes are kept that wait for more input or a timeout.
  bool Pending() const { return !buf_.empty(); }
  // Decodes what is kept as it stands: called when no more bytes came in time.
  std::vector<Key> Flush();

 private:
  std::vector<Key> drain(bool atEnd);
  std::string buf_;
};

}  // namespace screen

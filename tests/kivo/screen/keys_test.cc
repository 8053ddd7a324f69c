/*
 * Tests the key decoder. DecodeKey takes at most one Key from the front of a byte string and
 * reports how many bytes it used, and its second argument says whether input has ended. KeyDecoder
 * keeps undecided bytes between Feed calls, and Flush settles them as if input had stopped. The
 * tables check the names keys get, that incomplete sequences wait, and that a read may split a
 * sequence anywhere. They also check that answers to terminal queries and unknown sequences never
 * become keys.
 */
#include "screen/keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace screen {
namespace {

// Key::Name of each key in order, so whole results compare as lists of strings.
std::vector<std::string> names(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    out.push_back(k.Name());
  }
  return out;
}

// All bytes in one read, then the timeout.
std::vector<std::string> decodeAll(std::string_view bytes) {
  KeyDecoder d;
  auto keys = d.Feed(bytes);
  // Flush stands in for the read timeout; without it a trailing lone ESC or half a character would
  // stay pending, so "\x1b[" would give nothing instead of alt+[.
  auto rest = d.Flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  return names(keys);
}

TEST(DecodeKey, NamesKeys) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  // ESC before a byte that starts no sequence gives alt plus that key: \x1bx is alt+x and \x1b\x03
  // is ctrl+alt+c. The number after the semicolon adds modifiers: 2 shift, 3 alt, 5 ctrl, 6
  // ctrl+shift. A paste comes back as one key holding everything between its markers, escapes
  // included. A control byte inside an unfinished sequence drops the partial sequence and is
  // decoded on its own, giving ctrl+g then j. A position-report shape with 1;1R is dropped, while
  // 1;2R is read as shift+f3.
  const std::vector<Case> cases = {
      {"j", {"j"}},
      {"jk", {"j", "k"}},
      {"G/", {"G", "/"}},
      {" ", {" "}},
      {"\r", {"enter"}},
      {"\n", {"enter"}},
      {"\t", {"tab"}},
      {"\x7f", {"backspace"}},
      {"\x08", {"backspace"}},
      {"\x03", {"ctrl+c"}},
      {"\x04\x15", {"ctrl+d", "ctrl+u"}},
      {"\x1a", {"ctrl+z"}},
      {std::string(1, '\0'), {"ctrl+@"}},
      {"\x1b", {"esc"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {"up", "down", "right", "left"}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {"home", "end", "home", "end"}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {"home", "end", "home", "end"}},
      {"\x1b[5~\x1b[6~", {"pgup", "pgdown"}},
      {"\x1b[2~\x1b[3~", {"insert", "delete"}},
      {"\x1bOP\x1b[15~\x1b[24~", {"f1", "f5", "f12"}},
      {"\x1b[1;2A", {"shift+up"}},
      {"\x1b[1;3B", {"alt+down"}},
      {"\x1b[1;5C", {"ctrl+right"}},
      {"\x1b[1;6D", {"ctrl+shift+left"}},
      {"\x1b[5;5~", {"ctrl+pgup"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1bx", {"alt+x"}},
      {"\x1b\x03", {"ctrl+alt+c"}},
      {"\x1b\r", {"alt+enter"}},
      {"\x1b\x1b", {"alt+esc"}},
      {"\x1b\x1b[A", {"alt+up"}},
      {"\x1b[", {"alt+["}},
      {"é日", {"é", "日"}},
      {"\xff", {"\xEF\xBF\xBD"}},
      {"\xc2\x9b", {}},  // C1 CSI as text is dropped
      {"\x1b[200~hello world\x1b[201~", {"hello world"}},
      {"\x1b[200~a\x1b[Ab\x1b[201~q", {"a\x1b[Ab", "q"}},
      {"\x1b[200~\x1b[201~", {""}},
      {"\x1b[999X", {}},  // unknown sequences are dropped whole
      {"\x1b[1;5\x07j", {"ctrl+g", "j"}},
      // Answers to terminal queries are never keys.
      {"\x1b]11;rgb:0000/0000/0000\x07j", {"j"}},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\k", {"k"}},
      {"\x1b]", {"alt+]"}},
      {"\x1b[1;1R\x1b[12;40Rj", {"j"}},
      {"\x1b[1;2R\x1bOR", {"shift+f3", "f3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes), c.want) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

// Typed characters are Runes with paste false, a space has its own Space type, and the whole paste
// is one Runes key with paste set and the pasted text, spaces kept.
TEST(DecodeKey, KindOfTypedTextAndPastes) {
  KeyDecoder d;
  auto keys = d.Feed("a \x1b[200~x y\x1b[201~");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].type, KeyType::Runes);
  EXPECT_FALSE(keys[0].paste);
  EXPECT_EQ(keys[1].type, KeyType::Space);
  EXPECT_EQ(keys[2].type, KeyType::Runes);
  EXPECT_TRUE(keys[2].paste);
  EXPECT_EQ(keys[2].text, "x y");
}

// While more input may follow, each prefix must use no bytes and give no key. Once input has ended
// it must use at least one byte, so no prefix can be held forever.
TEST(DecodeKey, PrefixesWaitForMoreBytes) {
  const std::vector<std::string> prefixes = {
      "\x1b",
      "\x1b[",
      "\x1b[1;",
      "\x1b[5",
      "\x1bO",
      "\x1b\x1b",
      "\x1b\x1b[1",
      "\xc3",
      "\xe6\x97",
      "\xf0\x9f\x98",
      "\x1b[200~partial paste",
      "\x1b[200~x\x1b[201",
      "\x1b]11;rgb:00",
      "\x1b]11;x\x1b",
  };
  for (const auto& p : prefixes) {
    const Decoded d = DecodeKey(p, false);
    EXPECT_EQ(d.used, 0u) << testing::PrintToString(p);
    EXPECT_FALSE(d.key.has_value()) << testing::PrintToString(p);
    const Decoded end = DecodeKey(p, true);
    EXPECT_GT(end.used, 0u) << testing::PrintToString(p);
  }
}

// Feeding the pieces one at a time must give the same keys as a single read and leave nothing
// pending. So KeyDecoder has to carry an unfinished escape sequence, a split UTF-8 character or an
// open paste across Feed calls.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"\x1b", "[A"}, {"up"}},
      {{"\x1b[", "1;5", "C"}, {"ctrl+right"}},
      {{"\xe6", "\x97", "\xa5"}, {"日"}},
      {{"\xf0\x9f", "\x98\x80j"}, {"😀", "j"}},
      {{"\x1b[200~ab", "cd\x1b[2", "01~x"}, {"abcd", "x"}},
      {{"\x1bO", "B"}, {"down"}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    std::vector<Key> keys;
    for (const auto& r : c.reads) {
      auto got = d.Feed(r);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(names(keys), c.want) << testing::PrintToString(c.reads);
  }
}

TEST(KeyDecoder, LoneEscIsDecidedByTheTimeout) {
  KeyDecoder d;
  // j is returned at once, but the trailing ESC is held because later bytes could make it alt+ or
  // the start of a sequence; only Flush turns it into esc.
  EXPECT_TRUE(d.Feed("j\x1b").size() == 1);
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(names(d.Flush()), std::vector<std::string>{"esc"});
  EXPECT_FALSE(d.Pending());
  // A half character left when input stops is one replacement character.
  d.Feed("\xc3");
  EXPECT_EQ(names(d.Flush()), std::vector<std::string>{"\xEF\xBF\xBD"});
}

// Two hundred digits after ESC [ never finish a sequence. The decoder must give up on it instead
// of holding it: nothing is left pending and a later j decodes normally. Any keys it gives for the
// digits must be plain 1s.
TEST(KeyDecoder, RunawaySequenceIsDropped) {
  KeyDecoder d;
  for (const auto& k : d.Feed("\x1b[" + std::string(200, '1'))) {
    EXPECT_EQ(k.Name(), "1");
  }
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(names(d.Feed("j")), std::vector<std::string>{"j"});
  EXPECT_FALSE(d.Pending());
}

}  // namespace
}  // namespace screen

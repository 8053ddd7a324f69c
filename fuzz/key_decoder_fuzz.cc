// Key decoding of arbitrary terminal input: the pure decoder must always make progress once
// input has ended, never read past its input, and the stateful decoder must give the same keys
// whether the bytes come in one read or split at any point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "screen/keys.h"

namespace {

std::vector<screen::Key> whole(std::string_view in) {
  screen::KeyDecoder d;
  auto keys = d.Feed(in);
  auto rest = d.Flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  if (d.Pending()) {
    abort();
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks where the input is split into two reads.
  const size_t split = data[0] % size;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  for (size_t pos = 0; pos < in.size();) {
    const screen::Decoded d = screen::DecodeKey(in.substr(pos), true);
    if (d.used == 0 || d.used > in.size() - pos) {
      abort();
    }
    if (d.key) {
      (void)d.key->Name();
    }
    pos += d.used;
  }

  const auto once = whole(in);
  screen::KeyDecoder d;
  auto keys = d.Feed(in.substr(0, split < in.size() ? split : in.size()));
  auto more = d.Feed(in.substr(split < in.size() ? split : in.size()));
  keys.insert(keys.end(), more.begin(), more.end());
  auto rest = d.Flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  // A split can only turn a lone ESC (decided at the split) into a different key when the
  // first read ended on a prefix; without the timeout in between the keys must agree.
  if (keys != once) {
    abort();
  }
  return 0;
}

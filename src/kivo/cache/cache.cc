#include "cache/cache.h"

#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/time.h"

namespace cache {
namespace {

// KIVO_NO_CACHE is non-empty. The program never changes its environment, so this is the
// value it started with.
bool disabled() {
  return base::EnvSet("KIVO_NO_CACHE");
}

// SHA-256 (FIPS 180-4) of a short text. Written out here because the digest of one server
// address per run is all the program needs of a crypto library, and loading libcrypto and
// fetching its provider cost more than the whole rest of a cached read.
std::array<uint8_t, 32> sha256(std::string_view text) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

  // The message, a 1 bit, zeros up to 56 bytes modulo 64, and the length in bits (big-endian).
  std::string msg(text);
  const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) {
    msg.push_back('\0');
  }
  for (int i = 7; i >= 0; --i) {
    msg.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }

  for (size_t block = 0; block < msg.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const unsigned char*>(msg.data() + block + 4 * i);
      w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      const uint32_t ch = (e & f) ^ (~e & g);
      const uint32_t t1 = hh + s1 + ch + k[i] + w[i];
      const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      const uint32_t t2 = s0 + maj;
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < 32; ++i) {
    out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return out;
}

// The first six bytes of the SHA-256 digest of text, as 12 lower-case hex digits.
std::string shortHash(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto digest = sha256(text);
  std::string out;
  for (size_t i = 0; i < 6; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::string fileOf(const std::string& dir, const std::string& key) {
  return dir + "/" + key + ".json";
}

}  // namespace

base::Result<std::string> Dir(const std::string& server, int64_t userID) {
  std::string base;
  if (base::EnvSet("XDG_CACHE_HOME")) {
    base = base::Getenv("XDG_CACHE_HOME");
  } else {
    KIVO_ASSIGN_OR_RETURN(auto home, base::HomeDir());
    base = home + "/.cache";
  }
  const std::string dir = fmt::format("{}/kivo/{}-{}", base, shortHash(server), userID);
  KIVO_TRY(base::MkdirAll(dir));
  return dir;
}

std::optional<base::Json> Get(const std::string& server, int64_t userID, const std::string& key,
                              std::chrono::seconds maxAge) {
  if (disabled()) {
    return std::nullopt;
  }
  auto dir = Dir(server, userID);
  if (!dir) {
    return std::nullopt;
  }
  auto text = base::ReadFile(fileOf(*dir, key));
  if (!text) {
    return std::nullopt;
  }
  auto j = base::Decode(*text);
  if (!j || !j->is_object()) {
    return std::nullopt;
  }
  base::Time at;
  base::Reader r(*j, "cache entry");
  r.Time("at", at);
  const base::Json* value = r.Member("value");
  if (!r.Finish() || at.IsZero() || value == nullptr) {
    return std::nullopt;
  }
  if (base::Now() - at.ToSystem() > maxAge) {
    return std::nullopt;
  }
  return *value;
}

void Put(const std::string& server, int64_t userID, const std::string& key,
         const base::Json& value) {
  if (disabled()) {
    return;
  }
  auto dir = Dir(server, userID);
  if (!dir) {
    return;
  }
  base::Json entry = base::Json::object();
  entry["at"] = base::Time::FromSystem(base::Now()).Local().Format();
  entry["value"] = value;
  std::string text;
  try {
    text = base::EncodeCompact(entry);
  } catch (const base::Json::exception&) {
    return;
  }
  // A lost cache write costs a request later, so no flush to the disk.
  (void)base::WriteFileAtomic(fileOf(*dir, key), text, /*durable=*/false);
}

void Drop(const std::string& server, int64_t userID, const std::string& key) {
  if (auto dir = Dir(server, userID)) {
    ::unlink(fileOf(*dir, key).c_str());
  }
}

}  // namespace cache

/*
 * A file cache of JSON values, kept per server and user in a directory named from a hash of the
 * server and the user id. Put stores each value together with the local time it was written, Get
 * returns it only while it is no older than maxAge, and Drop unlinks it. Get and Put do nothing
 * when KIVO_NO_CACHE is set, and they treat every failure as a miss or a skipped write rather than
 * an error.
 */
#include "cache/cache.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>
#include <openssl/evp.h>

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

// The first six bytes of the SHA-256 digest of text, as 12 lower-case hex digits.
std::string shortHash(const std::string& text) {
  // The buffer is sized for any digest, but only the first six bytes are formatted.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += fmt::format("{:02x}", digest[i]);
  }
  return out;
}

std::string fileOf(const std::string& dir, const std::string& key) {
  return dir + "/" + key + ".json";
}

}  // namespace

base::Result<std::string> Dir(const std::string& server, int64_t userID) {
  std::string base;
  // XDG_CACHE_HOME is used when set; otherwise the cache goes under ~/.cache, and a missing home
  // directory is returned as an error.
  if (base::EnvSet("XDG_CACHE_HOME")) {
    base = base::Getenv("XDG_CACHE_HOME");
  } else {
    auto home = base::HomeDir();
    if (!home) {
      return home.error();
    }
    base = *home + "/.cache";
  }
  // For example, with XDG_CACHE_HOME=/c and user 42 the path is /c/kivo/ followed by 12 hex
  // digits, then -42, so one user on two servers gets two directories.
  const std::string dir = fmt::format("{}/kivo/{}-{}", base, shortHash(server), userID);
  KIVO_TRY(base::MkdirAll(dir));
  return dir;
}

std::optional<base::Json> Get(const std::string& server, int64_t userID, const std::string& key,
                              std::chrono::seconds maxAge) {
  if (disabled()) {
    return std::nullopt;
  }
  // Dir also creates the directory, so even a read that misses leaves the folder in place.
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
  // An entry with no readable "at", a zero time, or no "value" is treated as a miss, not as an
  // error.
  if (!r.Finish() || at.IsZero() || value == nullptr) {
    return std::nullopt;
  }
  // The age is now minus the stored time; with a maxAge of 60s, an entry written 90s ago misses.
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
  // A value that fails to encode drops the write silently.
  try {
    text = base::EncodeCompact(entry);
  } catch (const base::Json::exception&) {
    return;
  }
  // A lost cache write costs a request later, so no flush to the disk.
  (void)base::WriteFileAtomic(fileOf(*dir, key), text, /*durable=*/false);
}

void Drop(const std::string& server, int64_t userID, const std::string& key) {
  // Unlike Get and Put, Drop runs even when KIVO_NO_CACHE is set, and it ignores an unlink failure
  // such as a missing file.
  if (auto dir = Dir(server, userID)) {
    ::unlink(fileOf(*dir, key).c_str());
  }
}

}  // namespace cache

#include "kivod/auth/crypto.h"

#include <semaphore>

#include <sodium.h>

namespace kivod {
namespace {

// Each Argon2id run holds its memory limit (64 MiB at the interactive cost) for its whole
// duration; a burst of logins must not multiply that by the server's thread count.
std::counting_semaphore<> hashSlots(2);

class HashSlot {
 public:
  HashSlot() { hashSlots.acquire(); }
  ~HashSlot() { hashSlots.release(); }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;
};

}  // namespace

base::Status InitCrypto() {
  if (sodium_init() < 0) {
    return base::Error("cannot initialise libsodium");
  }
  return base::Ok();
}

PasswordCost InteractiveCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost MinimumCost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

base::Result<std::string> HashPassword(std::string_view password, PasswordCost cost) {
  KIVO_TRY(InitCrypto());
  char out[crypto_pwhash_STRBYTES];
  HashSlot slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), cost.ops, cost.mem) != 0) {
    return base::Error("cannot hash password: out of memory");
  }
  return std::string(out);
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  if (!InitCrypto()) {
    return false;
  }
  HashSlot slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string NewToken() {
  // Startup already failed if libsodium could not initialise; this only makes sure it ran.
  (void)InitCrypto();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char text[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  return std::string(text);
}

TokenHash HashToken(std::string_view token) {
  TokenHash out;
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return out;
}

}  // namespace kivod

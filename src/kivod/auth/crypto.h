#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kivod/store/store.h"

namespace kivod {

// Initialises libsodium once per process; fails when the library cannot start (no entropy).
base::Status InitCrypto();

// Argon2id work factors.
struct PasswordCost {
  unsigned long long ops;
  size_t mem;
};

// The cost of every stored password: libsodium's interactive limits.
PasswordCost InteractiveCost();
// The cheapest cost libsodium accepts; for tests, which hash many passwords.
PasswordCost MinimumCost();

// An Argon2id hash string ("$argon2id$...") of the password; fails when memory runs out.
base::Result<std::string> HashPassword(std::string_view password, PasswordCost cost);

// True when the password matches the hash; false for a wrong password or a malformed hash.
bool VerifyPassword(const std::string& hash, std::string_view password);

// Length in characters of every token NewToken makes.
inline constexpr size_t kTokenLength = 43;

// A fresh bearer token: 32 random bytes, base64url without padding. Never fails.
std::string NewToken();

// The SHA-256 digest of a token: what the database keeps in place of the token.
TokenHash HashToken(std::string_view token);

}  // namespace kivod

/*
 * Wraps getenv so that callers get strings instead of null pointers.
 */
#include "base/env.h"

#include <cstdlib>

namespace base {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v != nullptr && *v != '\0';
}

}  // namespace base

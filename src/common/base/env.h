#pragma once

#include <string>

namespace base {

// The value of the environment variable name; empty when it is not set.
std::string Getenv(const char* name);

// True when the environment variable name is set to a non-empty value.
bool EnvSet(const char* name);

}  // namespace base

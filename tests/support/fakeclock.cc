/*
 * Finds the faketime preload library and builds the environment that runs a program under it, with
 * ASan's link-order check turned off.
 */
#include "support/fakeclock.h"

#include <unistd.h>

#include <cstdlib>

namespace testsupport {

std::string LibFaketime() {
  for (const char* dir :
       {"/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/aarch64-linux-gnu/faketime",
        "/usr/lib/faketime", "/usr/local/lib/faketime"}) {
    const std::string path = std::string(dir) + "/libfaketime.so.1";
    // The directories are tried in order, and the first readable library wins.
    if (::access(path.c_str(), R_OK) == 0) {
      return path;
    }
  }
  return "";
}

std::string FakeClockASanOptions() {
  const char* own = std::getenv("ASAN_OPTIONS");
  // Existing options come first, joined by ':', so "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0"; an empty or unset variable gives only the new
  // option.
  return std::string(own != nullptr && *own != '\0' ? std::string(own) + ":" : "") +
         "verify_asan_link_order=0";
}

std::map<std::string, std::optional<std::string>> FakeClockEnv(const std::string& lib) {
  return {{"LD_PRELOAD", lib},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"ASAN_OPTIONS", FakeClockASanOptions()}};
}

}  // namespace testsupport

#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// The preloaded library of the Debian package faketime, or "" when it is not installed.
std::string LibFaketime();

// The message of a test that needs LibFaketime and did not find it.
inline constexpr const char* kNoFaketime =
    "libfaketime.so.1 not found: install the Debian package faketime (scripts/setup does)";

// The environment that runs a program with its wall clock read from FAKETIME or from the
// file FAKETIME_TIMESTAMP_FILE; monotonic clocks stay real so that time-outs still work.
// Under AddressSanitizer the preloaded library comes before the ASan runtime, which ASan
// refuses unless told not to check the order.
std::map<std::string, std::optional<std::string>> FakeClockEnv(const std::string& lib);

// The test's own ASan options with the library order check turned off.
std::string FakeClockASanOptions();

}  // namespace testsupport

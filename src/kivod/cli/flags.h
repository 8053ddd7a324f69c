#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/flags.h"

namespace kivod {

// Marks an error as a wrong invocation (exit status 2); carries the synopsis to show.
class UsageDetail : public base::ErrorDetail {
 public:
  explicit UsageDetail(std::string synopsis) : synopsis_(std::move(synopsis)) {}
  const std::string& Synopsis() const { return synopsis_; }

 private:
  std::string synopsis_;
};

// An error with message and a UsageDetail holding synopsis.
base::Error UsageError(const std::string& message, const std::string& synopsis);

// What ParseFlags leaves besides the flag values.
struct ParsedArgs {
  std::vector<std::string> positional;  // the words that are no flags, in order
  bool help = false;                    // -h or --help was given
};

// Sets the flags of fs from args, with flags anywhere among the other words and "--" making
// every word after it positional. Defines the flags -h and -help on fs (so call it once per
// set) and silences the set's own complaints. Fails with a UsageError(synopsis) on an
// unknown flag or a missing value.
base::Result<ParsedArgs> ParseFlags(base::FlagSet& fs, const std::vector<std::string>& args,
                                    const std::string& synopsis);

// A listening address.
struct HostPort {
  std::string host;
  int port = 0;
};

// Parses "HOST:PORT" or "[IPV6]:PORT", the port 0 to 65535; fails on anything else.
base::Result<HostPort> ParseHostPort(std::string_view text);

}  // namespace kivod

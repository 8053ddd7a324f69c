#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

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

// A command's words split into positional words and flag values.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;  // name without dashes -> value; last one wins
  bool help = false;                         // -h or --help was given

  // The flag's value, or fallback when it was not given.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  bool Has(const std::string& name) const { return flags.count(name) != 0; }
};

// Splits args, with flags anywhere: "--name VALUE" or "--name=VALUE" for each name in
// known (all take a value), "-h"/"--help", and "--" ending the flags. Fails with a
// UsageError(synopsis) on an unknown flag or a missing value.
base::Result<ParsedArgs> ParseFlags(const std::vector<std::string>& args,
                                    std::initializer_list<std::string_view> known,
                                    const std::string& synopsis);

// A listening address.
struct HostPort {
  std::string host;
  int port = 0;
};

// Parses "HOST:PORT" or "[IPV6]:PORT", the port 0 to 65535; fails on anything else.
base::Result<HostPort> ParseHostPort(std::string_view text);

}  // namespace kivod

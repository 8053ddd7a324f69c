/*
 * Parses command-line words into positional words and named flag values, and parses listening
 * addresses. ParseFlags walks the words once. A word that does not look like a flag is positional,
 * "--" makes every later word positional, and each long flag must be in the known list. A flag
 * takes its value after "=" or from the next word. Failures come back as usage errors carrying the
 * synopsis, so the caller can show it.
 */
#include "kivod/flags.h"

#include <memory>
#include <optional>

namespace kivod {

base::Error UsageError(const std::string& message, const std::string& synopsis) {
  return base::Error(message, std::make_shared<UsageDetail>(synopsis));
}

std::string ParsedArgs::Get(const std::string& name, const std::string& fallback) const {
  auto it = flags.find(name);
  return it == flags.end() ? fallback : it->second;
}

base::Result<ParsedArgs> ParseFlags(const std::vector<std::string>& args,
                                    std::initializer_list<std::string_view> known,
                                    const std::string& synopsis) {
  ParsedArgs out;
  bool flags_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and the empty word are shorter than two characters, so they count as positional.
    if (flags_done || arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      flags_done = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    // Single-dash words other than -h, such as "-v", are refused rather than taken as positional.
    if (!arg.starts_with("--")) {
      return UsageError("unknown flag " + arg, synopsis);
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    bool is_known = false;
    for (std::string_view k : known) {
      is_known = is_known || k == name;
    }
    if (!is_known) {
      return UsageError("unknown flag --" + name, synopsis);
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return UsageError("flag --" + name + " needs a value", synopsis);
      }
      // Takes the next word even when it starts with "--", so "--name --other" sets name to
      // "--other".
      value = args[++i];
    }
    out.flags[name] = *value;
  }
  return out;
}

base::Result<HostPort> ParseHostPort(std::string_view text) {
  auto bad = [&] {
    return base::Error("invalid address \"" + std::string(text) +
                       "\" (expected HOST:PORT, such as 127.0.0.1:8787 or [::1]:8787)");
  };
  // rfind takes the last colon, so "[::1]:8787" splits into "[::1]" and "8787" before the brackets
  // are removed.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return bad();
  }
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']') || host.size() < 3) {
      return bad();
    }
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return bad();  // a bare IPv6 address: the port cannot be told apart
  }
  // At most five digits keeps value well inside int before the range check; "99999" passes here
  // and is refused below.
  if (host.empty() || port.empty() || port.size() > 5) {
    return bad();
  }
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') {
      return bad();
    }
    value = value * 10 + (c - '0');
  }
  if (value > 65535) {
    return bad();
  }
  return HostPort{std::string(host), value};
}

}  // namespace kivod

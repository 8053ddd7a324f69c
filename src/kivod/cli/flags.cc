#include "kivod/cli/flags.h"

#include <memory>

namespace kivod {
namespace {

// How the flag called name is spelled in words ("-x" or "--x", without any "=VALUE"), as far
// as the first word naming it tells.
std::string spelling(const std::vector<std::string>& words, std::string_view name) {
  for (const std::string& word : words) {
    for (std::string_view dashes : {"--", "-"}) {
      std::string flag = std::string(dashes) + std::string(name);
      if (word == flag || word.starts_with(flag + "=")) {
        return flag;
      }
    }
  }
  return "--" + std::string(name);
}

// base::FlagSet's complaint about words, in kivod's words and as a usage error.
base::Error usageError(const base::Error& err, const std::vector<std::string>& words,
                       const std::string& synopsis) {
  const auto* flag = err.As<base::FlagError>();
  if (flag == nullptr) {
    return UsageError(err.Message(), synopsis);
  }
  switch (flag->GetKind()) {
    case base::FlagError::Kind::kUndefined:
      return UsageError("unknown flag " + spelling(words, flag->Flag()), synopsis);
    case base::FlagError::Kind::kNoValue:
      if (!words.empty()) {
        // Only the last word can lack the value that should follow it.
        return UsageError("flag " + words.back() + " needs a value", synopsis);
      }
      break;
    case base::FlagError::Kind::kSyntax:
      return UsageError("unknown flag " + flag->Flag(), synopsis);
    case base::FlagError::Kind::kBadValue:
      break;
  }
  return UsageError(err.Message(), synopsis);
}

// Whether the Parse of words that left the last `left` of them stopped after a "--" ending the
// flags rather than at a word that is no flag. Such a "--" can also be the value of the flag
// before it; parsing the words before it again tells the two apart, as those fail to parse
// only when their last flag lacks its value.
bool endedAtDashDash(base::FlagSet& fs, const std::vector<std::string>& words, size_t left) {
  const size_t used = words.size() - left;
  if (used == 0 || words[used - 1] != "--") {
    return false;
  }
  std::vector<std::string> before(words.begin(),
                                  words.begin() + static_cast<std::ptrdiff_t>(used - 1));
  return static_cast<bool>(fs.Parse(before));
}

}  // namespace

base::Error UsageError(const std::string& message, const std::string& synopsis) {
  return base::Error(message, std::make_shared<UsageDetail>(synopsis));
}

base::Result<ParsedArgs> ParseFlags(base::FlagSet& fs, const std::vector<std::string>& args,
                                    const std::string& synopsis) {
  // Switches rather than the set's own help handling, which stops at them: a bad flag after
  // -h is still a usage error.
  const bool* h = fs.Bool("h", false, "show the usage");
  const bool* help = fs.Bool("help", false, "show the usage");
  fs.SetOutput([](std::string_view) {});

  // The set stops at the first word that is no flag: take it and go on after it.
  ParsedArgs out;
  std::vector<std::string> words = args;
  while (true) {
    if (auto st = fs.Parse(words); !st) {
      return usageError(st.error(), words, synopsis);
    }
    std::vector<std::string> left = fs.Args();
    if (left.empty()) {
      break;
    }
    if (endedAtDashDash(fs, words, left.size())) {
      out.positional.insert(out.positional.end(), left.begin(), left.end());
      break;
    }
    out.positional.push_back(left[0]);
    words.assign(left.begin() + 1, left.end());
  }
  out.help = *h || *help;
  return out;
}

base::Result<HostPort> ParseHostPort(std::string_view text) {
  auto bad = [&] {
    return base::Error("invalid address \"" + std::string(text) +
                       "\" (expected HOST:PORT, such as 127.0.0.1:8787 or [::1]:8787)");
  };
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

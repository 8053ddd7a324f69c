/*
 * Parses command-line words into typed flags held in map nodes, each with its current value, its
 * default and its help, and the definers hand out pointers into those nodes. Parse walks the words
 * left to right, stores each value in place, records the names given in set_, and keeps the
 * remaining words as Args. Input errors go to the output function as a complaint followed by the
 * listing from Defaults, and come back with a FlagError detail. A redefinition or a lookup of the
 * wrong type writes to standard error and aborts.
 */
#include "base/flags.h"

#include <errno.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "base/quote.h"

namespace base {

const Error ErrHelp("flag: help requested");

namespace {

// Writes straight to descriptor 2, retrying EINTR and short writes; any other failure or a
// zero-byte write drops the rest.
void writeStderr(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(2, s.data(), s.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Accepts exactly the spellings of a truth value that the flag syntax allows.
bool parseBool(std::string_view s, bool* out) {
  // Matching is exact, so "yes", "on" and " true" are all rejected.
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (auto t : kTrue) {
    if (s == t) {
      *out = true;
      return true;
    }
  }
  for (auto f : kFalse) {
    if (s == f) {
      *out = false;
      return true;
    }
  }
  return false;
}

enum class IntError { kNone, kSyntax, kRange };

// A whole decimal number with an optional sign; from_chars alone would stop at the first
// non-digit and reject "+".
template <typename T>
IntError parseInt(std::string_view s, T* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A lone sign or an empty word is a syntax error, as is any non-digit after the sign.
  if (s.empty()) {
    return IntError::kSyntax;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return IntError::kSyntax;
    }
  }
  // Parsed as an unsigned magnitude so that the most negative value stays representable.
  uint64_t magnitude = 0;
  // The digits are already checked, so a failure here can only mean the number does not fit in 64
  // bits.
  if (std::from_chars(s.data(), s.data() + s.size(), magnitude).ec != std::errc()) {
    return IntError::kRange;
  }
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (negative) {
    // For int, kMax is 2147483647: "-2147483648" has magnitude kMax + 1 and is stored as the
    // minimum directly, while "-2147483649" is out of range.
    if (magnitude > kMax + 1) {
      return IntError::kRange;
    }
    *out = magnitude == kMax + 1 ? std::numeric_limits<T>::min()
                                 : static_cast<T>(-static_cast<T>(magnitude));
  } else {
    if (magnitude > kMax) {
      return IntError::kRange;
    }
    *out = static_cast<T>(magnitude);
  }
  return IntError::kNone;
}

}  // namespace

bool TakesValue(const FlagDecl& f) {
  return !std::holds_alternative<bool>(f.def);
}

std::string TypeName(const FlagDecl& f) {
  if (std::holds_alternative<std::string>(f.def)) {
    return "string";
  }
  return TakesValue(f) ? "int" : "";
}

// Zero defaults give "", so false, 0 and an empty string show no "(default ...)" in the listing.
std::string DefaultText(const FlagDecl& f) {
  if (auto* s = std::get_if<std::string>(&f.def)) {
    return s->empty() ? "" : Quote(*s);
  }
  if (auto* b = std::get_if<bool>(&f.def)) {
    return *b ? "true" : "";
  }
  if (auto* n = std::get_if<int>(&f.def)) {
    return *n != 0 ? std::to_string(*n) : "";
  }
  const int64_t n64 = std::get<int64_t>(f.def);
  return n64 != 0 ? std::to_string(n64) : "";
}

FlagSet::FlagSet(std::string name) : name_(std::move(name)), output_(writeStderr) {}

FlagSet::FlagSet(const FlagSetDecl& decl) : FlagSet(decl.name) {
  for (const auto& f : decl.flags) {
    define(f.name, f.def, f.help);
  }
}

// Bypasses output_ and writes to standard error before aborting.
void FlagSet::missing(std::string_view name) const {
  writeStderr(name_ + " flag not defined with that type: " + std::string(name) + "\n");
  std::abort();
}

FlagSet::Flag& FlagSet::define(const std::string& name, Value def, std::string help) {
  // value and def both start as the default; Parse changes only value, and Defaults reads def.
  auto [it, inserted] = flags_.try_emplace(name, Flag{def, def, std::move(help)});
  if (!inserted) {
    // Two definitions of one name are a programming error that every run would hit.
    writeStderr(name_ + " flag redefined: " + name + "\n");
    std::abort();
  }
  return it->second;
}

std::string* FlagSet::String(const std::string& name, std::string def, std::string help) {
  return &std::get<std::string>(define(name, std::move(def), std::move(help)).value);
}

bool* FlagSet::Bool(const std::string& name, bool def, std::string help) {
  return &std::get<bool>(define(name, def, std::move(help)).value);
}

int* FlagSet::Int(const std::string& name, int def, std::string help) {
  return &std::get<int>(define(name, def, std::move(help)).value);
}

int64_t* FlagSet::Int64(const std::string& name, int64_t def, std::string help) {
  return &std::get<int64_t>(define(name, def, std::move(help)).value);
}

Status FlagSet::Parse(const std::vector<std::string>& words) {
  size_t i = 0;
  while (i < words.size()) {
    const std::string& word = words[i];
    // A word that does not start with "-", or a lone "-", ends the flags and stays positional.
    if (word.size() < 2 || word[0] != '-') {
      break;
    }
    size_t dashes = word[1] == '-' ? 2 : 1;
    // "--" ends the flags and is consumed, so it is not part of Args.
    if (dashes == 2 && word.size() == 2) {
      ++i;
      break;
    }
    std::string_view name = std::string_view(word).substr(dashes);
    // One and two dashes are equivalent; a third dash or a leading "=" is bad syntax, as in "---x"
    // or "-=1".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + word, FlagError::Kind::kSyntax, word);
    }
    ++i;

    std::string_view value;
    bool has_value = false;
    // The value follows the first "=": "-name=a=b" gives "a=b", and "-name=" gives an empty value.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // help and h are recognised only when no flag of that name is defined, and ErrHelp carries
      // no FlagError.
      if (name == "help" || name == "h") {
        usage();
        return ErrHelp;
      }
      return fail("flag provided but not defined: -" + std::string(name),
                  FlagError::Kind::kUndefined, name);
    }
    Flag& flag = it->second;

    if (auto* b = std::get_if<bool>(&flag.value)) {
      // A boolean never takes the next word, so "-x false" leaves "false" positional.
      if (has_value && !parseBool(value, b)) {
        return fail(
            "invalid value " + Quote(value) + " for flag -" + std::string(name) + ": parse error",
            FlagError::Kind::kBadValue, name);
      }
      if (!has_value) {
        *b = true;
      }
    } else {
      // Without "=", a non-boolean takes the next word whatever it looks like, so "-n -5" reads
      // "-5" as the value.
      if (!has_value) {
        if (i == words.size()) {
          return fail("flag needs an argument: -" + std::string(name), FlagError::Kind::kNoValue,
                      name);
        }
        value = words[i++];
      }
      IntError err = IntError::kNone;
      if (auto* s = std::get_if<std::string>(&flag.value)) {
        *s = std::string(value);
      } else if (auto* n = std::get_if<int>(&flag.value)) {
        err = parseInt(value, n);
      } else if (auto* n64 = std::get_if<int64_t>(&flag.value)) {
        err = parseInt(value, n64);
      }
      if (err != IntError::kNone) {
        return fail("invalid value " + Quote(value) + " for flag -" + std::string(name) + ": " +
                        (err == IntError::kRange ? "value out of range" : "parse error"),
                    FlagError::Kind::kBadValue, name);
      }
    }
    // Recorded only once the value is accepted; set_ keeps its own copy of the name, which
    // otherwise points into words.
    set_.emplace(name);
  }
  // An error returns before this point, so Args then keeps what the previous successful Parse
  // left.
  args_.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  return Ok();
}

Error FlagSet::fail(const std::string& text, FlagError::Kind kind, std::string_view flag) {
  output_(text + "\n");
  usage();
  // The FlagError names the flag, so callers can tell the failures apart with
  // Error::As<FlagError>.
  return Error(text, std::make_shared<FlagError>(kind, std::string(flag)));
}

void FlagSet::usage() {
  output_(name_.empty() ? "Usage:\n" : "Usage of " + name_ + ":\n");
  output_(Defaults());
}

std::string FlagSet::Defaults() const {
  std::string out;
  // flags_ is ordered by name, so the listing is too; an Int "n" with default 3 and help "count"
  // gives "  -n int", then "    \tcount (default 3)".
  for (const auto& [name, flag] : flags_) {
    const FlagDecl decl{name, flag.def, flag.help};
    out += "  -" + name;
    if (const std::string type = TypeName(decl); !type.empty()) {
      out += " " + type;
    }
    const std::string def = DefaultText(decl);
    out += "\n    \t";
    // Continuation lines of a long help text keep the same indentation.
    for (char c : flag.help) {
      out += c;
      if (c == '\n') {
        out += "    \t";
      }
    }
    if (!def.empty()) {
      out += " (default " + def + ")";
    }
    out += '\n';
  }
  return out;
}

}  // namespace base

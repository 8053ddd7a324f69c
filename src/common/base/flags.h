#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace base {

// Returned by FlagSet::Parse for "-h", "-help" or "--help" when no such flag is defined.
extern const Error ErrHelp;

// What a failed FlagSet::Parse found wrong, and in which flag: its name without dashes, or the
// whole word for bad syntax.
class FlagError : public ErrorDetail {
 public:
  enum class Kind { kSyntax, kUndefined, kNoValue, kBadValue };
  FlagError(Kind kind, std::string flag) : kind_(kind), flag_(std::move(flag)) {}
  Kind GetKind() const { return kind_; }
  const std::string& Flag() const { return flag_; }

 private:
  Kind kind_;
  std::string flag_;
};

// A flag's value; the default's alternative is the flag's type.
using FlagValue = std::variant<std::string, bool, int, int64_t>;

// One flag as a command declares it.
struct FlagDecl {
  std::string name;  // without dashes
  FlagValue def;
  std::string help;
};

// A command's flags, declared once: the command builds its FlagSet from the declaration, and
// help, completion and manual pages read the same declaration.
struct FlagSetDecl {
  std::string name;  // the command words, as in "Usage of NAME:"
  std::vector<FlagDecl> flags;
};

// Whether the flag takes a value: every flag but a boolean does.
bool TakesValue(const FlagDecl& f);
// The flag's type as the listing names it ("string", "int"), or "" for a boolean.
std::string TypeName(const FlagDecl& f);
// The default as the listing shows it (strings quoted), or "" for a zero default.
std::string DefaultText(const FlagDecl& f);

// A named set of command-line flags. Parse reports problems as errors instead of ending the
// process. The pointers handed out by the definers stay valid for the set's lifetime.
class FlagSet {
 public:
  explicit FlagSet(std::string name);
  // A set named and defined as declared; aborts if the declaration names a flag twice.
  explicit FlagSet(const FlagSetDecl& decl);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  FlagSet(FlagSet&&) = default;
  FlagSet& operator=(FlagSet&&) = default;

  // Defines a flag holding text; aborts the process if name is already defined.
  std::string* String(const std::string& name, std::string def, std::string help);
  // Defines a flag that is set alone or with "=true"/"=false"; aborts if already defined.
  bool* Bool(const std::string& name, bool def, std::string help);
  // Defines a flag holding a decimal int; aborts if name is already defined.
  int* Int(const std::string& name, int def, std::string help);
  // Defines a flag holding a decimal 64-bit integer; aborts if name is already defined.
  int64_t* Int64(const std::string& name, int64_t def, std::string help);

  // The value of a defined flag of type T; aborts when name is not defined with that type,
  // which is a programming error that every run of the command would hit.
  template <typename T>
  T* Var(std::string_view name) {
    auto it = flags_.find(name);
    T* v = it == flags_.end() ? nullptr : std::get_if<T>(&it->second.value);
    if (v == nullptr) {
      missing(name);
    }
    return v;
  }

  // Sets flags from words until the first non-flag word or "--"; an undefined flag, a missing
  // or bad value, or bad syntax writes the complaint and the listing to the output and returns
  // its error; "-h"/"-help" writes the listing and returns ErrHelp.
  Status Parse(const std::vector<std::string>& words);
  // The words left after the last Parse stopped ("--" not included).
  const std::vector<std::string>& Args() const { return args_; }
  // The name given at construction, shown as "Usage of NAME:".
  const std::string& Name() const { return name_; }
  // True when the flag was given in a word of any Parse so far.
  bool IsSet(const std::string& name) const { return set_.count(name) > 0; }
  // Where Parse writes complaints and the listing; standard error unless replaced.
  void SetOutput(std::function<void(std::string_view)> w) { output_ = std::move(w); }
  // The listing: every flag in name order with its type, help and any non-zero default.
  std::string Defaults() const;

 private:
  using Value = FlagValue;
  struct Flag {
    Value value;
    Value def;
    std::string help;
  };

  // Adds a flag; aborts on a second definition of name.
  Flag& define(const std::string& name, Value def, std::string help);
  // Writes text, a newline and the usage to the output; returns text as the error, with a
  // FlagError of kind about flag.
  Error fail(const std::string& text, FlagError::Kind kind, std::string_view flag);
  [[noreturn]] void missing(std::string_view name) const;
  // Writes "Usage of NAME:" and the listing to the output.
  void usage();

  std::string name_;
  // std::map keeps each node in place, so pointers to values survive later definitions.
  std::map<std::string, Flag, std::less<>> flags_;
  std::set<std::string, std::less<>> set_;
  std::vector<std::string> args_;
  std::function<void(std::string_view)> output_;
};

}  // namespace base

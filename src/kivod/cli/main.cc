// kivod: a self-hostable stand-in for the kivocloud service.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/build_info.h"
#include "base/commands.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/flags.h"

namespace {

using kivod::Command;
using kivod::Form;

// Printed after the synopses by usage(). Its account of where the database lives follows the order
// DatabasePath uses: --db, then KIVOD_DB, then XDG_DATA_HOME, then HOME.
constexpr const char* kAbout =
    "serve runs the service, on 127.0.0.1:8787 unless told otherwise; user manages the\n"
    "accounts that may sign in; backup copies the database, also while serve runs. The\n"
    "database is --db, else $KIVOD_DB, else $XDG_DATA_HOME/kivod/kivod.db, else\n"
    "~/.local/share/kivod/kivod.db. \"kivod COMMAND --help\" tells more about each command.\n";

// "kivod " and each synopsis, the lines after the first indented as under "usage: ".
std::string synopses(const std::vector<const Form*>& forms, bool brief) {
  std::string out;
  for (const Form* form : forms) {
    // The first synopsis follows "usage: " on the same line. Each later one starts a new line
    // indented seven spaces, the width of "usage: ", so that two forms print as "kivod A" and then
    // "       kivod B" beneath it.
    out += out.empty() ? "kivod " : "\n       kivod ";
    // The brief synopsis is used only when asked for and the form has one; otherwise the full one
    // is used.
    out += brief && !form->brief.empty() ? form->brief : form->synopsis;
  }
  return out;
}

// The pointers point into c.forms, so the vector must not outlive c.
std::vector<const Form*> formsOf(const Command& c) {
  std::vector<const Form*> out;
  for (const Form& form : c.forms) {
    out.push_back(&form);
  }
  return out;
}

std::string usage() {
  std::vector<const Form*> forms;
  for (const Command& c : kivod::Commands()) {
    for (const Form& form : c.forms) {
      // Unlisted forms are left out of the top-level usage, but they still run and appear in their
      // own command's synopsis through formsOf.
      if (form.listed) {
        forms.push_back(&form);
      }
    }
  }
  return "usage: " + synopses(forms, true) + "\n\n" + kAbout;
}

std::string versionString() {
  return fmt::format("kivod {} (commit {}, built {}, {}/{}, {})\n", base::build::kVersion,
                     base::build::kRevision, base::build::kBuildTime, base::build::kOS,
                     base::build::kArch, base::build::kToolchain);
}

// Every flag of c's forms, each once: whichever form runs knows them all, so that one given
// to the wrong form is named as such rather than as unknown.
base::FlagSetDecl allFlags(const Command& c) {
  // The set is named after the command's first word. When two forms declare the same name, the
  // first declaration is kept.
  base::FlagSetDecl out{std::string(c.words.front()), {}};
  for (const Form& form : c.forms) {
    if (form.flags == nullptr) {
      continue;
    }
    for (const base::FlagDecl& f : form.flags->flags) {
      if (std::none_of(out.flags.begin(), out.flags.end(),
                       [&](const base::FlagDecl& g) { return g.name == f.name; })) {
        out.flags.push_back(f);
      }
    }
  }
  return out;
}

bool declares(const Form& form, const std::string& name) {
  return form.flags != nullptr &&
         std::any_of(form.flags->flags.begin(), form.flags->flags.end(),
                     [&](const base::FlagDecl& f) { return f.name == name; });
}

// "add, list, remove or passwd".
std::string subWords(const Command& c) {
  std::string out;
  for (size_t i = 0; i < c.forms.size(); ++i) {
    // No separator goes before the first word, " or " before the last and ", " between the others;
    // a single form yields just its word.
    out += i == 0 ? "" : i + 1 == c.forms.size() ? " or " : ", ";
    out += c.forms[i].words.front();
  }
  return out;
}

// Runs the form of c that words (the command word first) name, or prints its help.
base::Status runCommand(const Command& c, const std::vector<std::string>& words) {
  const auto chosen = base::ChooseForm(c, words);
  // When no form was chosen, the synopsis lists every form of the command, so the error shows the
  // choices.
  const std::string synopsis =
      chosen.form != nullptr ? synopses({chosen.form}, false) : synopses(formsOf(c), false);
  const base::FlagSetDecl decl = allFlags(c);
  // Every flag of the command parses here, even one belonging to another form; the loop below then
  // rejects it by name.
  base::FlagSet fs(decl);
  KIVO_ASSIGN_OR_RETURN(auto args, kivod::ParseFlags(fs, chosen.operands, synopsis));
  // With ownHelp and a chosen form, help is not printed here but passed to the form's run as
  // Invocation::help, as ServeCommand expects.
  if (args.help && !(c.ownHelp && chosen.form != nullptr)) {
    const std::string_view about = chosen.form != nullptr ? chosen.form->about : c.about;
    std::fputs(("usage: " + synopsis + "\n\n" + std::string(about) + "\n").c_str(), stdout);
    return base::Ok();
  }
  if (chosen.form == nullptr) {
    const std::string cmd(c.words.front());
    // chosen.at is where choosing stopped in words. If it is past the end, no sub-command word was
    // given at all; otherwise words[chosen.at] is the word that named nothing.
    if (chosen.at >= words.size()) {
      return kivod::UsageError(cmd + " needs a sub-command: " + subWords(c), synopsis);
    }
    return kivod::UsageError(std::string(c.unknown) + " \"" + words[chosen.at] + "\"", synopsis);
  }
  for (const base::FlagDecl& f : decl.flags) {
    // A flag that was set but that the chosen form does not declare is traced to a form that does,
    // so the message can name where it belongs.
    if (!fs.IsSet(f.name) || declares(*chosen.form, f.name)) {
      continue;
    }
    for (const Form& owner : c.forms) {
      if (declares(owner, f.name)) {
        return kivod::UsageError(base::FlagSpelling(f.name) + " goes only with " +
                                     std::string(c.words.front()) + " " +
                                     std::string(owner.words.front()),
                                 synopsis);
      }
    }
  }
  // fs is lent by reference, which holds because run is called and returns before fs goes out of
  // scope.
  return chosen.form->run(kivod::Invocation{.form = *chosen.form,
                                            .synopsis = synopsis,
                                            .positional = args.positional,
                                            .flags = fs,
                                            .help = args.help});
}

int run(std::vector<std::string> args) {
  if (args.empty()) {
    std::fputs(usage().c_str(), stderr);
    // A bare "kivod" is a wrong invocation: usage goes to stderr with status 2.
    return 2;
  }
  std::string word = args[0];
  if (word == "-h" || word == "--help" || word == "help") {
    // "-h" or "--help" prints the general usage even with more words after it. Only "help WORD" is
    // rewritten, and any words after WORD are dropped.
    if (word != "help" || args.size() == 1) {
      std::fputs(usage().c_str(), stdout);
      return 0;
    }
    // "kivod help serve" is "kivod serve --help".
    word = args[1];
    args = {word, "--help"};
  }
  const Command* c = base::FindCommand(kivod::Commands(), word);
  if (c == nullptr) {
    std::fprintf(stderr, "error: unknown command \"%s\"\n%s", word.c_str(), usage().c_str());
    return 2;
  }
  // Only the first form's run is checked to decide this.
  if (c->forms.front().run == nullptr) {
    // The one row main answers itself.
    std::fputs(versionString().c_str(), stdout);
    return 0;
  }
  const base::Status st = runCommand(*c, args);
  if (st) {
    return 0;
  }
  std::fprintf(stderr, "error: %s\n", st.error().Message().c_str());
  // Exit statuses: 0 on success, 2 with a usage line for a UsageError, 1 for any other failure.
  if (const auto* detail = st.error().As<kivod::UsageDetail>()) {
    std::fprintf(stderr, "usage: %s\n", detail->Synopsis().c_str());
    return 2;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The one place where an exception that escaped a command ends: reported, never a crash.
  try {
    // argv[0], the program's own name, is skipped.
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error: unknown exception\n");
  }
  return 1;
}

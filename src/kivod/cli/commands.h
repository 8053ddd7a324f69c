#pragma once

#include <string>
#include <vector>

#include "base/commands.h"
#include "base/error.h"
#include "base/flags.h"

namespace kivod {

struct Invocation;

// What a form of a command runs: it reads the words and flags main found for it.
using Run = base::Status (*)(const Invocation&);
using Command = base::Command<Run>;
using Form = Command::FormType;

// One run of a form, its flags parsed.
struct Invocation {
  const Form& form;
  std::string synopsis;                 // "kivod " and the form's synopsis, for usage errors
  std::vector<std::string> positional;  // the words that are no flags, in order
  base::FlagSet& flags;                 // every flag of the command, set as given
  bool help = false;                    // -h or --help was given (to a command with ownHelp)
};

// kivod's commands, in the order its usage and manual list them. A form without a run is
// answered by main itself.
const std::vector<Command>& Commands();

// kivod's manual page in roff, built from Commands().
std::string ManPage();

// serve's flags: every setting, with the default it has when neither the flag nor its
// environment variable is given.
const base::FlagSetDecl& ServeFlags();

// "kivod serve": runs the service until SIGINT or SIGTERM; with help set prints its settings
// and their variables instead. Fails with a usage error for bad flags, otherwise when a
// setting from the environment is bad or the address, database or TLS files cannot be used.
base::Status ServeCommand(const Invocation& in);

// "kivod user add|list|remove|passwd": manage accounts in the database. Each fails with a
// usage error for bad words, otherwise with the reason (name taken, no such user, no database,
// a refused confirmation, database error).
base::Status UserAdd(const Invocation& in);
base::Status UserList(const Invocation& in);
base::Status UserRemove(const Invocation& in);
base::Status UserPasswd(const Invocation& in);

// "kivod backup FILE": copies the database to FILE while it may be in use. Fails with a usage
// error for bad words, otherwise when there is no database, FILE exists (without --force) or
// the copy cannot be written.
base::Status BackupCommand(const Invocation& in);

}  // namespace kivod

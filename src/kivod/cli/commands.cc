/*
 * Defines the kivod command line: the flag sets and help texts of each command, the table tying
 * command words to forms and run functions, and the man page built from that table. Commands()
 * builds the table once and every caller shares it. The forms hold the flag sets by address, so
 * those sets must live as long as the table, which the namespace-scope sets here do. ManPage reads
 * the same table for its synopsis section and hands it on to base::ManPage.
 */
#include "kivod/cli/commands.h"

namespace kivod {
namespace {

// Shared by every flag set below, so --db is declared once with one type, default and help;
// BackupCommand reads it as a string.
const base::FlagDecl kDbFlag = {"db", std::string(), "database file"};

const base::FlagSetDecl kUserAddFlags = {
    "user add", {{"email", std::string(), "the new user's email address"}, kDbFlag}};
const base::FlagSetDecl kUserListFlags = {"user list", {kDbFlag}};
const base::FlagSetDecl kUserRemoveFlags = {"user remove",
                                            {{"yes", false, "remove without asking"}, kDbFlag}};
const base::FlagSetDecl kUserPasswdFlags = {"user passwd", {kDbFlag}};
// BackupCommand reads force: without it an existing FILE is refused and the copy is hard-linked
// into place, so a file appearing meanwhile is not replaced either; with it the copy is renamed
// over FILE.
const base::FlagSetDecl kBackupFlags = {"backup",
                                        {{"force", false, "replace FILE when it exists"}, kDbFlag}};

// The synopsis of serve, its lines after the first indented under "usage: kivod serve".
constexpr const char* kServeSynopsis =
    "serve [--addr HOST:PORT] [--db PATH] [--tls-cert FILE --tls-key FILE]\n"
    "                   [--access-ttl DUR] [--refresh-ttl DUR] [--refresh-grace DUR]\n"
    "                   [--port-file FILE] [--feed-refresh DUR] [--allow-private-feeds]\n"
    "                   [--threads N] [--max-connections N]\n"
    "                   [--max-connections-per-address N] [--request-timeout DUR]\n"
    "                   [--idle-timeout DUR]\n"
    "                   [--login-attempts N] [--login-refill DUR] [--address-attempts N]\n"
    "                   [--address-refill DUR] [--hash-limit N]";

// What each --help says under the synopsis, broken into lines as it prints.
constexpr const char* kServeAbout =
    "Runs the service until SIGINT or SIGTERM. Every setting can also come from the\n"
    "environment variable shown beside it; a flag on the command line wins over it, and an\n"
    "empty variable counts as unset. DUR is a duration such as 500ms, 15m or 720h; N a whole\n"
    "number of at least 1.";
constexpr const char* kUserAbout =
    "add creates an account that may sign in, list shows them all, remove deletes one with\n"
    "everything it keeps, passwd changes one's password. \"kivod user SUB-COMMAND --help\"\n"
    "tells more. The database is --db, else $KIVOD_DB, else the default place (see\n"
    "\"kivod --help\"); only add creates it when it is missing.";
constexpr const char* kUserAddAbout =
    "Adds an account, creating the database when it is missing. On a terminal the password\n"
    "is asked for twice, without echo; otherwise it is the first line of standard input.\n"
    "Names hold letters, digits, '.', '_' and '-' and compare without regard to case;\n"
    "passwords have at least 8 characters.";
constexpr const char* kUserRemoveAbout =
    "Deletes the account with its entries, tags, knowledge pages, feeds and sessions, after\n"
    "showing how many there are. On a terminal it asks first; otherwise --yes must be given.";
constexpr const char* kUserPasswdAbout =
    "Changes the account's password, asked for as by add, and ends all its sessions: every\n"
    "client must sign in again.";
// Each promise here is kept in BackupCommand: the temporary file is FILE plus a mkostemp suffix,
// so it lies in FILE's directory, and it is renamed or linked to FILE only after copyDatabase
// succeeds.
constexpr const char* kBackupAbout =
    "Copies the database to FILE, consistent even while kivod serve writes to it. The copy\n"
    "is made beside FILE under a temporary name and renamed to FILE when complete, so FILE\n"
    "is never half written; an existing FILE is kept unless --force is given. FILE is a\n"
    "database of its own: serve it with --db FILE to restore it.";

// Each Command has the words that select it and one or more forms; user lists four forms picked by
// a second word, while serve, backup and the version words each have one. The version form carries
// only a synopsis and an about text, with no flags or run function.
std::vector<Command> table() {
  return {
      {.words = {"serve"},
       .forms = {{.synopsis = kServeSynopsis,
                  .brief =
                      "serve [--addr HOST:PORT] [--db PATH] [more settings: kivod serve --help]",
                  .about = kServeAbout,
                  .flags = &ServeFlags(),
                  .run = ServeCommand}},
       .ownHelp = true},
      {.words = {"user"},
       .forms = {{.words = {"add"},
                  .synopsis = "user add NAME [--email EMAIL] [--db PATH]",
                  .about = kUserAddAbout,
                  .flags = &kUserAddFlags,
                  .run = UserAdd},
                 {.words = {"list"},
                  .synopsis = "user list [--db PATH]",
                  .about = "Lists the accounts with their ids and email addresses.",
                  .flags = &kUserListFlags,
                  .run = UserList},
                 {.words = {"remove"},
                  .synopsis = "user remove NAME [--yes] [--db PATH]",
                  .about = kUserRemoveAbout,
                  .flags = &kUserRemoveFlags,
                  .run = UserRemove},
                 {.words = {"passwd"},
                  .synopsis = "user passwd NAME [--db PATH]",
                  .about = kUserPasswdAbout,
                  .flags = &kUserPasswdFlags,
                  .run = UserPasswd}},
       .about = kUserAbout,
       .unknown = "unknown user sub-command",
       .flagsFirst = true,
       .needsWord = true},
      {.words = {"backup"},
       .forms = {{.synopsis = "backup FILE [--force] [--db PATH]",
                  .about = kBackupAbout,
                  .flags = &kBackupFlags,
                  .run = BackupCommand}}},
      {.words = {"--version", "-V", "version"},
       .forms = {{.synopsis = "--version",
                  .about = "Prints the version, the commit and time it was built from, and the "
                           "platform."}}},
  };
}

}  // namespace

// A function-local static: table() runs on the first call only, once even if several threads call
// at the same time, and later calls return the same vector.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = table();
  return commands;
}

std::string ManPage() {
  base::ManPageText text;
  text.program = "kivod";
  text.title = "kivod";
  text.name = "self-hostable kivocloud service";
  for (const Command& c : Commands()) {
    for (const Form& form : c.forms) {
      // One .PP paragraph per form of every command, in table order; for backup the text is "kivod
      // backup FILE [--force] [--db PATH]" passed through OneLine and then RoffEscape.
      text.synopsis += ".PP\n" + base::RoffEscape("kivod " + base::OneLine(form.synopsis)) + "\n";
    }
  }
  // This roff goes in as written, unescaped, so the hyphens of the flag names are spelled \- by
  // hand.
  text.after =
      ".SH DESCRIPTION\n"
      "kivod serves the kivocloud API for the kivo client. Run "
      "\\fBkivod serve \\-\\-help\\fR, \\fBkivod user \\-\\-help\\fR or \\fBkivod backup "
      "\\-\\-help\\fR "
      "for the flags.\n"
      ".SH SEE ALSO\n.BR kivo (1)\n";
  return base::ManPage(text, Commands());
}

}  // namespace kivod

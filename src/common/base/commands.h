#pragma once

// A program's command table: one row per command word, holding the forms of the command. A
// form names the sub-words that choose it, its synopsis, what its help says, the flags it
// reads and the function that runs it. The same rows drive dispatch, usage, help, completion
// and the manual page; each program defines its Run (what a form's function is) and its
// Extra (what else it keeps of a form).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/flags.h"
#include "base/strings.h"

namespace base {

struct NoExtra {};

// One form of a command.
template <typename Run, typename Extra = NoExtra>
struct Form {
  std::vector<std::string_view> words = {};  // the sub-words that choose it; none: the command
  std::string_view synopsis = {};            // after the program's name
  std::string_view brief = {};               // the synopsis in the program's usage, if shorter
  std::string_view summary = {};             // beside the synopsis in the program's command list
  std::vector<std::string_view> more = {};   // lines under the summary
  std::string_view about = {};  // what it does, in its usage and manual when not the summary
  const FlagSetDecl* flags = nullptr;
  Run run = nullptr;   // null only in a row the program's entry answers itself
  bool listed = true;  // a line of the program's command list
  Extra extra = {};
};

// A command word with its forms. Unless the command needs a sub-word, the first form without
// sub-words, or the first holding "list" when no sub-word is given, runs when no form's
// sub-word is named.
template <typename Run, typename Extra = NoExtra>
struct Command {
  using FormType = Form<Run, Extra>;
  // Asking this here has GCC 12 read the forms' member defaults before a table's nested
  // braces need them; without it, it crashes on such a table.
  static_assert(std::is_default_constructible_v<FormType>);
  std::vector<std::string_view> words = {};  // the command word, then its aliases
  std::vector<FormType> forms = {};
  std::string_view about = {};    // what the command does, in its usage when no form is named
  std::string_view unknown = {};  // the complaint about a sub-word that names no form
  bool sameGroup = false;         // listed right under the previous command
  bool ownHelp = false;           // the command answers -h and --help itself
  bool flagsFirst = false;        // flags of its forms may stand before the sub-word
  bool needsWord = false;         // only a form's sub-word runs it: none runs by default
  bool settingsFirst = false;     // the program's settings are read before the words are checked
};

// A flag as written on the command line: "-u" for a one-letter name, else "--name".
std::string FlagSpelling(std::string_view name);

// The flags of decl, one a line: spelling and type, then the help and any default.
std::string FlagListing(const FlagSetDecl& decl);

// text escaped for roff: backslashes and dashes, and a "." or "'" that starts a line kept
// literal.
std::string RoffEscape(std::string_view text);

// A synopsis continued on indented lines as one line, each line break and the indent after it
// one space.
std::string OneLine(std::string_view synopsis);

// A form's description: its about, else its summary and the lines under it joined.
std::string AboutText(std::string_view about, std::string_view summary,
                      const std::vector<std::string_view>& more);

// Where the sub-word stands in words (the command word first): at 1, or when flags may come
// first, at the first word that is neither a flag nor the value of a flag of decl before it.
// words.size() when there is none.
size_t SubWordAt(const std::vector<std::string>& words, const FlagSetDecl* decl, bool flagsFirst);

// The row whose words hold word, or null.
template <typename C>
const C* FindCommand(const std::vector<C>& table, std::string_view word) {
  for (const auto& c : table) {
    if (std::find(c.words.begin(), c.words.end(), word) != c.words.end()) {
      return &c;
    }
  }
  return nullptr;
}

// A form of a command and the words it runs on.
template <typename C>
struct Chosen {
  const typename C::FormType* form = nullptr;  // null when the words name none
  std::string word;                            // the sub-word that chose it; "" for none
  std::vector<std::string> operands;           // the words after the command and sub-word
  size_t at = 0;  // where the sub-word stands in the words (SubWordAt); their size for none
};

// The form that words (the command word first) name: the one whose sub-word they give, else
// the command's default form.
template <typename C>
Chosen<C> ChooseForm(const C& c, const std::vector<std::string>& words) {
  const FlagSetDecl* decl = c.forms.empty() ? nullptr : c.forms.front().flags;
  Chosen<C> out;
  out.at = SubWordAt(words, decl, c.flagsFirst);
  const bool named = out.at < words.size() && !words[out.at].starts_with("-");
  const auto names = [](const typename C::FormType& form, std::string_view w) {
    return std::find(form.words.begin(), form.words.end(), w) != form.words.end();
  };
  for (const auto& form : c.forms) {
    if (named && names(form, words[out.at])) {
      out.form = &form;
      out.word = words[out.at];
      break;
    }
  }
  if (out.form == nullptr && !c.needsWord) {
    for (const auto& form : c.forms) {
      if (form.words.empty() || (!named && names(form, "list"))) {
        out.form = &form;
        break;
      }
    }
  }
  for (size_t i = words.empty() ? 0 : 1; i < words.size(); ++i) {
    if (i != out.at || out.word.empty()) {
      out.operands.push_back(words[i]);
    }
  }
  return out;
}

// A manual page's parts besides the commands.
struct ManPageText {
  std::string program;   // "kivo"
  std::string title;     // the .TH line's fourth field, such as "kivo 1.2.0"
  std::string name;      // what the program is, after its name in NAME
  std::string synopsis;  // the SYNOPSIS section's roff
  std::string after;     // the sections after COMMANDS, in roff
};

// One form's entry in a manual page: its synopsis, what it does and its flags.
std::string ManPageForm(const std::string& program, std::string_view synopsis,
                        const std::string& about, const FlagSetDecl* flags);

// The manual page (section 1) in roff of a program's table.
template <typename C>
std::string ManPage(const ManPageText& text, const std::vector<C>& table) {
  std::string out =
      ".TH " + ToUpper(text.program) + " 1 \"\" \"" + text.title + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + text.program + " \\- " + text.name + "\n";
  out += ".SH SYNOPSIS\n" + text.synopsis;
  out += ".SH COMMANDS\n";
  for (const auto& c : table) {
    for (const auto& form : c.forms) {
      out += ManPageForm(text.program, form.synopsis,
                         AboutText(form.about, form.summary, form.more), form.flags);
    }
  }
  return out + text.after;
}

}  // namespace base

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_fwd.h"
#include "client/client.h"
#include "output/progress.h"
#include "output/styled.h"

namespace cmd {

// What a command produced. The entry shows it once, in the one way the flags and the terminal
// pick: a list in the full-screen browser, records as JSON under --json, else the text,
// through the pager where the command's row asks for it.
struct Reply {
  // Builds what --json prints; null when the command has no records, and --json shows the
  // text as well.
  std::function<base::Json()> records = nullptr;
  // Writes the text through output::Out; null when there is nothing to show.
  std::function<void()> text = nullptr;
  // A list's: opens the full-screen browser over its rows.
  std::function<base::Status()> browse = nullptr;
  // A list's: fetches its rows, to be shown instead of browsed.
  std::function<base::Result<Reply>()> fetch = nullptr;
};

// What the entry hands a command: the context, the words that chose the command's form and
// the words after them, and the ways to show work in progress, which the entry turns off
// when records are wanted.
class Call {
 public:
  Call(const base::Context& context, std::string commandWord, std::string subWord,
       std::vector<std::string> operands, bool records)
      : ctx(context),
        command(std::move(commandWord)),
        word(std::move(subWord)),
        words(std::move(operands)),
        records_(records) {}

  const base::Context& ctx;
  const std::string command;             // the command word as its row names it first
  const std::string word;                // the sub-word that chose the form; "" for none
  const std::vector<std::string> words;  // the words after those

  // A client over the stored configuration whose calls show their wait labels on standard
  // error; a load error is returned unchanged.
  base::Result<std::unique_ptr<client::Client>> Client() const;
  // A progress indicator for a long operation; null when records are wanted.
  std::unique_ptr<output::Progress> Progress() const;
  // Writes line and a newline as the work begins; nothing when records are wanted.
  void Tell(const output::Styled& line) const;

 private:
  bool records_;
};

// The function of a form of a command.
using Run = base::Result<Reply> (*)(const Call&);

// A Reply of text alone.
Reply TextReply(std::function<void()> text);

}  // namespace cmd

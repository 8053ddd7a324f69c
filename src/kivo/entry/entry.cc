#include "entry/entry.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "base/build_info.h"
#include "base/env.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/term.h"
#include "client/errors.h"
#include "config/config.h"
#include "entry/completion.h"
#include "output/output.h"
#include "pager/pager.h"

namespace kivo {
namespace {

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Makes the command context. SIGINT and SIGTERM are blocked in every thread (the mask is
// set before any thread starts and threads inherit it); one watcher takes them with
// sigwait and cancels the context on the first. Later signals are taken and ignored, so a
// second interrupt neither ends the process nor does anything else.
std::stop_source signalCtx() {
  std::stop_source source;
  std::thread([source]() mutable {
    const sigset_t set = interruptSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) {
        source.request_stop();
      }
    }
  }).detach();
  return source;
}

// Shows what a command produced, in the one way shown and the terminal pick. paged: the form
// pages its text.
base::Status render(cmd::Reply reply, const Shown& shown, bool paged) {
  if (reply.browse && browsable(shown)) {
    return reply.browse();
  }
  if (reply.fetch) {
    KIVO_ASSIGN_OR_RETURN(auto rows, reply.fetch());
    reply = std::move(rows);
  }
  if (shown.json && reply.records) {
    return output::JSONOut(reply.records());
  }
  if (!reply.text) {
    return base::Ok();
  }
  // The pager ends before any error line is written: an error printed while the pager still
  // holds the terminal would be hidden under its screen, and exiting with the pager alive
  // would hand the terminal back to the shell while the pager still reads it.
  pager::StopFunc stopPager = [] {};
  if (paged && !shown.json) {
    stopPager = pager::Start();
  }
  reply.text();
  stopPager();
  return base::Ok();
}

}  // namespace

bool browsable(const Shown& shown) {
  if (shown.json || shown.plain || base::EnvSet("KIVO_PLAIN")) {
    return false;
  }
  return base::IsTerminal(STDOUT_FILENO) && base::IsTerminal(STDIN_FILENO);
}

std::vector<std::string> consumeGlobalFlags(const std::vector<std::string>& args, Shown& shown) {
  std::vector<std::string> words;
  for (const auto& a : args) {
    if (a == "--json") {
      shown.json = true;
    } else if (a == "--plain") {
      shown.plain = true;
    } else if (a == "--no-color") {
      output::DisableColor();
    } else if (a == "--no-pager") {
      pager::Disable();
    } else {
      words.push_back(a);
    }
  }
  return words;
}

std::string versionString() {
  return fmt::format("kivo {} (commit {}, built {}, {}/{}, {})", base::build::kVersion,
                     base::build::kRevision, base::build::kBuildTime, base::build::kOS,
                     base::build::kArch, base::build::kToolchain);
}

int Main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  const sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  Shown shown;
  const std::vector<std::string> words =
      consumeGlobalFlags(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), shown);
  if (words.empty()) {
    output::Out(usageText());
    return 2;
  }
  const std::string& first = words[0];
  if (first == "-h" || first == "help" || first == "--help") {
    output::Out(usageText());
    return 0;
  }
  if (first == "-v" || first == "version" || first == "--version") {
    output::Out(versionString() + "\n");
    return 0;
  }

  // The shells' completion functions call back here; candidates one a line.
  if (first == "__complete") {
    for (const auto& c : Complete({words.begin() + 1, words.end()})) {
      output::Out(c + "\n");
    }
    return 0;
  }

  const Command* command = findCommand(first);
  if (command == nullptr) {
    output::Errf("unknown command: {}", first);
    output::Out(usageText());
    return 2;
  }
  // A help request runs nothing: no configuration is read and nothing is sent.
  if (helpRequested(words)) {
    output::Out(subUsage(words));
    return 0;
  }

  std::stop_source cancel = signalCtx();
  const base::Context ctx(cancel.get_token());
  const auto chosen = base::ChooseForm(*command, words);
  base::Status st = [&]() -> base::Status {
    if (chosen.form == nullptr) {
      // Such a command's forms all start by reading the configuration: its errors come first.
      if (command->settingsFirst) {
        KIVO_TRY(config::Load());
      }
      return base::Error(std::string(command->unknown));
    }
    const cmd::Call call(ctx, std::string(command->words.front()), chosen.word, chosen.operands,
                         shown.json);
    KIVO_ASSIGN_OR_RETURN(auto reply, chosen.form->run(call));
    return render(std::move(reply), shown, shouldPage(words, shown.plain));
  }();
  if (!st && st.error().Is(base::ErrHelp)) {
    output::Out(subUsage(words));
    return 0;
  }
  if (!st) {
    if (st.error().Is(client::ErrNotLoggedIn)) {
      output::Errf("{}", st.error().Message());
    } else {
      output::Errf("error: {}", st.error().Message());
    }
    return 1;
  }
  cancel.request_stop();
  return 0;
}

}  // namespace kivo

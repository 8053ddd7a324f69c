// Writes the documents that are built from the command tables: the manual pages of kivo and
// kivod and the shell completion scripts, installed beside the programs.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/commands.h"
#include "kivo/completion.h"
#include "kivo/manpage.h"
#include "kivod/cli/commands.h"

namespace {

// Builds kivod's roff manual page: a title header, the name line, one .PP paragraph for each entry
// of kivod::kSynopses, then fixed description and see-also sections.
std::string kivodManPage() {
  std::string out = ".TH KIVOD 1 \"\" \"kivod\" \"User Commands\"\n";
  out += ".SH NAME\nkivod \\- self-hostable kivocloud service\n";
  out += ".SH SYNOPSIS\n";
  for (const char* synopsis : kivod::kSynopses) {
    // A synopsis continues on indented lines; they are joined into one.
    std::string joined;
    // Records that one or more spaces or newlines were skipped. A single space is written only
    // before the next visible character, and never at the start, so "serve\n    --addr A" becomes
    // "serve --addr A" and trailing whitespace is dropped.
    bool space = false;
    for (char c : std::string_view(synopsis)) {
      if (c == '\n' || c == ' ') {
        space = true;
        continue;
      }
      if (space && !joined.empty()) {
        joined += ' ';
      }
      space = false;
      joined += c;
    }
    out += ".PP\n" + base::RoffEscape(joined) + "\n";
  }
  out +=
      ".SH DESCRIPTION\n"
      "kivod serves the kivocloud API for the kivo client. Run "
      "\\fBkivod serve \\-\\-help\\fR, \\fBkivod user \\-\\-help\\fR or \\fBkivod backup "
      "\\-\\-help\\fR "
      "for the flags.\n";
  out += ".SH SEE ALSO\n.BR kivo (1)\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Missing arguments become empty strings; these match no branch and end at the usage message
  // with status 2.
  const std::string what = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  const char* path = argc > 3 ? argv[3] : nullptr;
  std::string out;
  if (what == "man" && arg == "kivo") {
    out = kivo::ManPage();
  } else if (what == "man" && arg == "kivod") {
    out = kivodManPage();
  } else if (auto script = what == "completion" ? kivo::CompletionScript(arg) : std::nullopt) {
    out = *script;
  } else {
    std::fputs("usage: kivo_docs man kivo|kivod FILE | completion bash|zsh|fish FILE\n", stderr);
    return 2;
  }
  // With no third argument the text goes to stdout, which is written but never closed.
  std::FILE* f = path != nullptr ? std::fopen(path, "w") : stdout;
  // A failed open, write or close is reported by perror under the path and gives status 1, keeping
  // 2 for bad usage.
  if (f == nullptr || std::fputs(out.c_str(), f) < 0 || (f != stdout && std::fclose(f) != 0)) {
    std::perror(path != nullptr ? path : "stdout");
    return 1;
  }
  return 0;
}

// Writes the documents that are built from the command tables: the manual pages of kivo and
// kivod and the shell completion scripts, installed beside the programs.
#include <cstdio>
#include <string>

#include "base/commands.h"
#include "entry/completion.h"
#include "entry/manpage.h"
#include "kivod/cli/commands.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  const char* path = argc > 3 ? argv[3] : nullptr;
  std::string out;
  if (what == "man" && arg == "kivo") {
    out = kivo::ManPage();
  } else if (what == "man" && arg == "kivod") {
    out = kivod::ManPage();
  } else if (auto script = what == "completion" ? kivo::CompletionScript(arg) : std::nullopt) {
    out = *script;
  } else {
    std::fputs("usage: kivo_docs man kivo|kivod FILE | completion bash|zsh|fish FILE\n", stderr);
    return 2;
  }
  std::FILE* f = path != nullptr ? std::fopen(path, "w") : stdout;
  if (f == nullptr || std::fputs(out.c_str(), f) < 0 || (f != stdout && std::fclose(f) != 0)) {
    std::perror(path != nullptr ? path : "stdout");
    return 1;
  }
  return 0;
}

// Feeds arbitrary bytes to the capture parser and checks what its output always satisfies.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/utf8.h"
#include "capture/parse.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
  }
}

bool isKind(std::string_view k) {
  return k == "note" || k == "word" || k == "grammar" || k == "todo";
}

// Short kind words never survive into a path: the parser replaces them by the kind's name.
bool isShortKindWord(std::string_view w) {
  for (const std::string_view s :
       {"w", "words", "n", "notes", "s", "snippet", "snippets", "g", "t", "todos"}) {
    if (w == s) {
      return true;
    }
  }
  return false;
}

bool isPathChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const capture::Parsed parsed = capture::ParseCapture(text);

  check(parsed.kind.empty() || isKind(parsed.kind), "kind empty or one of the four");

  size_t hashes = 0;
  for (const char c : text) {
    hashes += c == '#' ? 1 : 0;
  }
  check(parsed.paths.size() <= hashes, "at most one path per '#'");
  for (const auto& path : parsed.paths) {
    check(!path.empty(), "paths are not empty");
    for (const auto& part : path) {
      check(!part.empty(), "path words are not empty");
      for (const char c : part) {
        check(isPathChar(c), "path words are lower-case ASCII letters, digits and _/-");
      }
    }
    const std::string& first = path.front();
    check(first[0] >= 'a' && first[0] <= 'z', "a path starts with a letter");
    check(!isShortKindWord(first), "a kind word in front of a path is the kind's name");
    check(!isKind(first) || !parsed.kind.empty(), "a path led by a kind name sets a kind");
  }

  const std::string& body = parsed.body;
  check(body.size() <= text.size(), "the body is no longer than the text");
  check(base::TrimSpace(body) == body, "no white space at the ends of the body");
  check(body.find_first_of("\t\r\f") == std::string::npos, "tabs, CRs and form feeds collapsed");
  check(body.find("  ") == std::string::npos, "no run of spaces");
  for (const std::string_view line : base::Split(body, "\n")) {
    check(base::TrimSpace(line) == line, "no white space at the ends of a line");
  }
  if (base::ValidUTF8(text)) {
    check(base::ValidUTF8(body), "valid UTF-8 stays valid");
  }

  const capture::Kind guessed = capture::GuessKind(body);
  check(guessed == "word" || guessed == "note", "a guess is word or note");
  if (guessed == "word") {
    const size_t words = base::Fields(body).size();
    check(words >= 1 && words <= 3, "a word guess has one to three words");
  }
  const capture::Kind raw = capture::GuessKind(text);
  check(raw == "word" || raw == "note", "a guess on raw bytes is word or note");
  return 0;
}

/*
 * Holds the process-wide output plumbing: the colour switch, writes to standard output and error,
 * JSON output, terminal width, word wrapping, SGR colour wrappers, and the mutex-guarded flags
 * that let a progress indicator and the full-screen browser share the terminal. Plain text enters
 * as Styled and is passed through base::Visible in its constructor; only Styled::Control stores
 * raw bytes, which sgr uses for the colour sequences.
 */
#include "output/output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <ostream>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/term.h"
#include "base/utf8.h"

namespace output {

// Set during static initialisation, before main runs, so NO_COLOR and the terminal check see the
// starting environment; --no-color clears it later through DisableColor.
bool ColorOn = decideColor();

namespace {

std::mutex lineMu;
// lineBusy means an indicator owns the status line, screenTaken that the browser owns the whole
// screen; both are read and written only under lineMu.
bool lineBusy = false;
bool screenTaken = false;

Styled sgr(std::string_view code, const Styled& s) {
  if (!ColorOn) {
    return s;
  }
  // The escape sequences go in as Control so they stay raw, while s was already made visible, so
  // only these two sequences act on the terminal.
  return Styled::Control(fmt::format("\x1b[{}m", code)) + s + Styled::Control("\x1b[0m");
}

}  // namespace

// Control below is the only way to store bytes without this filtering.
Styled::Styled(std::string_view text) : bytes_(base::Visible(text)) {}

// Quoted bytes, in the form GoogleTest's PrintTo hook uses to print a value.
void PrintTo(const Styled& s, std::ostream* os) {
  *os << '"' << s.Bytes() << '"';
}

Styled Styled::Control(std::string_view sequence) {
  Styled s;
  s.bytes_ = sequence;
  return s;
}

bool decideColor() {
  if (base::EnvSet("NO_COLOR")) {
    return false;
  }
  return base::IsTerminal(STDOUT_FILENO);
}

void DisableColor() {
  ColorOn = false;
}

void Out(const Styled& text) {
  (void)base::WriteAll(STDOUT_FILENO, text.Bytes());
}

void ErrOut(const Styled& text) {
  (void)base::WriteAll(STDERR_FILENO, text.Bytes());
}

base::Status JSONOut(const base::Json& value) {
  std::string text;
  try {
    // Encoding failures arrive as exceptions and are turned into an error Status with the
    // library's message.
    text = base::EncodeIndent(value);
  } catch (const base::Json::exception& e) {
    return base::Error(e.what());
  }
  text += '\n';
  return base::WriteAll(STDOUT_FILENO, text);
}

int TerminalWidth() {
  struct winsize ws {};
  // The ioctl fails when standard output is not a terminal, such as a pipe, which gives the
  // 80-column default.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col < 1) {
    return 80;
  }
  return ws.ws_col > 100 ? 100 : ws.ws_col;
}

std::vector<std::string> wrapText(std::string_view text, int width) {
  std::vector<std::string> out;
  // Trimming the whole text first drops leading and trailing blank lines, while blank lines inside
  // become empty entries.
  text = base::TrimSpace(text);
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const auto words = base::Fields(line);
    // A line with no words yields an empty entry, so paragraph breaks survive wrapping.
    if (words.empty()) {
      out.emplace_back();
    } else {
      std::string cur(words[0]);
      size_t curLen = base::RuneCount(cur);
      for (size_t i = 1; i < words.size(); ++i) {
        const size_t wordLen = base::RuneCount(words[i]);
        // Signed comparison, so a width of zero or below puts every word on its own line. With
        // width 10, "hello world" needs 5+5+1 = 11, so "world" starts a new line.
        if (static_cast<long>(width) < static_cast<long>(curLen + wordLen + 1)) {
          out.push_back(std::move(cur));
          cur = std::string(words[i]);
          curLen = wordLen;
        } else {
          cur += ' ';
          cur += words[i];
          curLen += wordLen + 1;
        }
      }
      out.push_back(std::move(cur));
    }
    if (nl == std::string_view::npos) {
      break;
    }
    start = nl + 1;
  }
  return out;
}

Styled Bold(const Styled& s) {
  return sgr("1", s);
}
Styled Dim(const Styled& s) {
  return sgr("2", s);
}
Styled Green(const Styled& s) {
  return sgr("32", s);
}
Styled Yell(const Styled& s) {
  return sgr("33", s);
}
Styled Blue(const Styled& s) {
  return sgr("34", s);
}
Styled Mag(const Styled& s) {
  return sgr("35", s);
}
Styled Cyan(const Styled& s) {
  return sgr("36", s);
}

bool claimLine() {
  std::lock_guard<std::mutex> lock(lineMu);
  // Refused while the browser holds the screen, so no indicator draws over it.
  if (lineBusy || screenTaken) {
    return false;
  }
  lineBusy = true;
  return true;
}

void releaseLine() {
  std::lock_guard<std::mutex> lock(lineMu);
  lineBusy = false;
}

std::function<void()> TakeScreen() {
  {
    std::lock_guard<std::mutex> lock(lineMu);
    screenTaken = true;
  }
  // The returned function only clears screenTaken, so calling it more than once changes nothing
  // further.
  return [] {
    std::lock_guard<std::mutex> lock(lineMu);
    screenTaken = false;
  };
}

}  // namespace output

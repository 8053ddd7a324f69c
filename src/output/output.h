#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json_fwd.h"

namespace output {

// Process-wide settings, written by the entry before a command runs and only read after.
extern bool JSONMode;   // --json: commands print the service's records as JSON
extern bool PlainMode;  // --plain: static output instead of the browser
extern bool ColorOn;    // ANSI colour escapes are written; first value from decideColor()

// False when NO_COLOR is non-empty; otherwise whether standard output is a terminal.
bool decideColor();
void DisableColor();
// Whether a command may open the full-screen browser.
bool Interactive();

// Writes to the current standard output / standard error, whatever they are now (the
// pager may have replaced standard output). Every write of the program goes through these.
void Out(std::string_view text);
void ErrOut(std::string_view text);

// The value as indented JSON with one newline after it, on standard output.
base::Status JSONOut(const base::Json& value);

// Writes the formatted text to standard error, adding a newline unless the format itself
// ends with one.
template <typename... Args>
void Errf(fmt::format_string<Args...> format, Args&&... args) {
  std::string text = fmt::format(format, std::forward<Args>(args)...);
  const fmt::string_view fv = format;
  const std::string_view f(fv.data(), fv.size());
  if (f.empty() || f.back() != '\n') {
    text += '\n';
  }
  ErrOut(text);
}

// Writes the values separated by single spaces, then a newline, on standard output.
template <typename... Args>
void Println(const Args&... values) {
  std::string line;
  ((line += (line.empty() ? "" : " "), line += fmt::format("{}", values)), ...);
  line += '\n';
  Out(line);
}

// Columns of the terminal behind standard output: 80 when unknown or below 1, at most 100.
int TerminalWidth();

// Word-wraps text to width code points; blank lines are kept, over-long words stand alone.
std::vector<std::string> wrapText(std::string_view text, int width);

// The text wrapped in its SGR sequence and SGR 0 when ColorOn, else unchanged.
std::string Bold(std::string_view s);
std::string Dim(std::string_view s);
std::string Green(std::string_view s);
std::string Yell(std::string_view s);
std::string Blue(std::string_view s);
std::string Mag(std::string_view s);
std::string Cyan(std::string_view s);

// Ownership of the status line on standard error. claimLine fails while an indicator holds
// the line or the full-screen browser holds the screen.
bool claimLine();
void releaseLine();
// Marks the screen as taken until the returned function is called.
std::function<void()> TakeScreen();

}  // namespace output

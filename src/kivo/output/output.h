#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json_fwd.h"
#include "output/styled.h"

namespace output {

// Process-wide settings, written by the entry before a command runs and only read after.
extern bool ColorOn;  // ANSI colour escapes are written; first value from decideColor()

// False when NO_COLOR is non-empty; otherwise whether standard output is a terminal.
bool decideColor();
void DisableColor();

// Writes to the current standard output / standard error, whatever they are now (the
// pager may have replaced standard output). Every write of the program goes through these;
// plain text given to them is made visible on the way (Styled).
void Out(const Styled& text);
void ErrOut(const Styled& text);

// The value as indented JSON with one newline after it, on standard output.
base::Status JSONOut(const base::Json& value);

// Writes the formatted text (Format) to standard error, adding a newline unless the format
// itself ends with one.
template <typename... Args>
void Errf(fmt::format_string<detail::PieceOf<Args>...> format, const Args&... args) {
  Styled text = Format(format, args...);
  const fmt::string_view fv = format;
  const std::string_view f(fv.data(), fv.size());
  if (f.empty() || f.back() != '\n') {
    text += "\n";
  }
  ErrOut(text);
}

// Writes the values (Format's "{}" of each) separated by single spaces, then a newline, on
// standard output.
template <typename... Args>
void Println(const Args&... values) {
  Styled line;
  bool first = true;
  ((line += first ? Styled() : Styled(" "), line += Format("{}", values), first = false), ...);
  line += "\n";
  Out(line);
}

// Columns of the terminal behind standard output: 80 when unknown or below 1, at most 100.
int TerminalWidth();

// Word-wraps text to width code points; blank lines are kept, over-long words stand alone.
std::vector<std::string> wrapText(std::string_view text, int width);

// The text wrapped in its SGR sequence and SGR 0 when ColorOn, else unchanged.
Styled Bold(const Styled& s);
Styled Dim(const Styled& s);
Styled Green(const Styled& s);
Styled Yell(const Styled& s);
Styled Blue(const Styled& s);
Styled Mag(const Styled& s);
Styled Cyan(const Styled& s);

// Ownership of the status line on standard error. claimLine fails while an indicator holds
// the line or the full-screen browser holds the screen.
bool claimLine();
void releaseLine();
// Marks the screen as taken until the returned function is called.
std::function<void()> TakeScreen();

}  // namespace output

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// text escaped for roff: backslashes and dashes, and a leading "." or "'" kept literal.
std::string roffEscape(std::string_view text);

// kivo's manual page (section 1) in roff, from the command table that the help text shows.
std::string ManPage();

}  // namespace kivo

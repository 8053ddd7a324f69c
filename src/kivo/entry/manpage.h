#pragma once

#include <string>

namespace kivo {

// kivo's manual page (section 1) in roff, from the command table that the help text shows.
std::string ManPage();

}  // namespace kivo

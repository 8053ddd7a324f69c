#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pager {

// Ends paging: restores standard output and waits for the pager to end. Runs once; later
// calls return at once.
using StopFunc = std::function<void()>;

// Sends standard output through the pager when paging is enabled, KIVO_NO_PAGER is empty
// and standard output is a character device. Any failure to set it up leaves standard output
// alone and returns a stop function that does nothing.
StopFunc Start();

// Turns paging off for the rest of the run (--no-pager).
void Disable();

// The words of PAGER (default "less -R -F -X -i"); nullopt when there is no word or the
// program is not found on the search path (or at its path, when the word holds a "/").
std::optional<std::vector<std::string>> pagerCommand();

}  // namespace pager

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

// The members of a JSON object as raw text, in the order they stand; the value of a key
// given twice appears twice. Checks that text is one well-formed JSON object (numbers by
// their syntax only, so any size is accepted) nested at most maxDepth deep, without building
// any value. Fails with a short description of the first problem.
Result<std::vector<std::pair<std::string, std::string_view>>> ScanObject(std::string_view text,
                                                                         int maxDepth = 512);

// A raw JSON value without the white space between its tokens, and with "<", ">" and "&"
// inside strings written as \u003c, \u003e and \u0026; everything else is kept byte for byte.
std::string CompactRaw(std::string_view raw);

}  // namespace base

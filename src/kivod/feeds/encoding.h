#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivod::feeds {

// True when charset names UTF-8 (or is empty, which documents default to).
bool IsUTF8Charset(std::string_view charset);

// bytes in the named character set converted to UTF-8. Fails with "unsupported encoding X"
// for a set the system does not know and "the bytes are not valid X" for bytes that do not
// belong to it.
base::Result<std::string> ConvertToUTF8(std::string_view bytes, std::string_view charset);

}  // namespace kivod::feeds

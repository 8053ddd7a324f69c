#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// s as a double-quoted string: quotes, backslashes and control characters escaped, printable
// Unicode kept, every byte of invalid UTF-8 written as \xNN; never fails.
std::string Quote(std::string_view s);

// s for a URL query: space as "+", letters, digits and "-_.~" kept, every other byte as %XX.
std::string QueryEscape(std::string_view s);

// Query parameters: each key with its values in the order they are to be sent.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// "k=v&k=v2&k2=w": keys in byte order, each key's values in the given order, every part
// escaped with QueryEscape; "" for no values.
std::string EncodeQuery(const QueryValues& v);

}  // namespace base

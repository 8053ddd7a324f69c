#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace kivod {

// True when an Accept-Encoding header value accepts gzip (by name or "*", with a q-value
// above zero).
bool AcceptsGzip(std::string_view accept_encoding);

// data in the gzip format; nullopt when zlib fails.
std::optional<std::string> Gzip(std::string_view data);

// Sets a JSON answer body. Bodies of a kilobyte or more are compressed here, with gzip at a
// fast level when the client takes it, and otherwise sent as they are: left to the HTTP
// library they would be compressed with brotli at its slowest quality, some 60 ms for a
// 20 kB list. Smaller ones are left to the library, which costs little at that size.
void SetJSONBody(const httplib::Request& req, httplib::Response& res, std::string body);

}  // namespace kivod

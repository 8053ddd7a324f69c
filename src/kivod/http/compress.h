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

// Where HideAcceptEncoding keeps the client's Accept-Encoding values.
inline constexpr char kAcceptEncodingKept[] = "X-Kivod-Accept-Encoding";

// Moves the request's Accept-Encoding values to kAcceptEncodingKept (dropping any the client
// sent under that name), so that the HTTP library compresses nothing itself: it would pick
// brotli at its default quality for any client that takes it, many times the work of
// producing a small answer and some 60 ms for a 20 kB list. Called before routing.
void HideAcceptEncoding(httplib::Request& req);

// Sets a JSON answer body. Bodies of a kilobyte or more are compressed with gzip at a fast
// level when the client takes it (as kept by HideAcceptEncoding); smaller ones, and all
// bodies for clients without gzip, are sent as they are.
void SetJSONBody(const httplib::Request& req, httplib::Response& res, std::string body);

}  // namespace kivod

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kivod/http/api.h"

// One request's way through the handlers, apart from the connection that read it: the
// connection hands over a request whose framing it has checked and whose body it has read
// whole, and gets back the bytes of the answer.
namespace kivod {

// A request as its connection read it.
struct WireRequest {
  std::string method;
  std::string target;      // as sent: path and query, percent-encoded
  int version = 11;        // 10 or 11
  bool keep_alive = true;  // the client would go on with another request
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // as sent, Content-Encoding not yet undone
  std::string remote_addr;
  int remote_port = 0;
};

// An answer ready to be written.
struct WireAnswer {
  std::string head;  // status line and headers, through the empty line
  std::string body;
  bool close = false;  // the connection ends after it
  // Much memory was freed in making it: the allocator should be asked to give it back once
  // the answer is written.
  bool left_freed_memory = false;
};

// How the request says where its body ends, when it says so soundly.
struct Framing {
  int status = 0;  // 0 when sound, else the answer's status (and the connection is closed)
  std::string message;
  bool chunked = false;
  uint64_t length = 0;  // with Content-Length
};

// The framing RFC 9112 (section 6) reads from the values of the request's Transfer-Encoding
// and Content-Length fields, refusing what a proxy in front of the server could read another
// way, so that no request can hide inside another: a Transfer-Encoding other than one final
// "chunked" (501 when it names codings before it), Transfer-Encoding beside Content-Length,
// and any Content-Length but one of plain digits.
Framing FramingOf(const std::vector<std::string_view>& transfer_encodings,
                  const std::vector<std::string_view>& content_lengths);

// The short message of a status, as the error bodies give it ("bad request").
std::string StatusMessage(int status);

// An answer of status with {"message": message} that closes the connection, for requests
// refused before they reach the handlers.
WireAnswer RefusalAnswer(int status, const std::string& message);

// Serves req through api: undoes its Content-Encoding within max_body bytes, runs the route,
// gives failures without a body the {"message": ...} shape, writes the log line and builds
// the answer (the body left out for HEAD).
WireAnswer Exchange(Api& api, const LogSink& log, size_t max_body, WireRequest req,
                    std::chrono::steady_clock::time_point start);

}  // namespace kivod

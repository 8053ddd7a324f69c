#include "kivod/http/exchange.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "kivod/http/compress.h"

namespace kivod {
namespace {

// Requests whose bodies the handlers read; a body on any other method is read and dropped.
bool takesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// data inflated from gzip or zlib's format, at most limit bytes of it; nullopt when it is
// not either, and over set when it would inflate past limit.
std::optional<std::string> inflate(std::string_view data, size_t limit, bool& over) {
  over = false;
  z_stream zs{};
  // 15 window bits, plus 32 to take either header.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) {
    return std::nullopt;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = ::inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return std::nullopt;
    }
    const size_t n = sizeof buf - zs.avail_out;
    if (n > limit - out.size()) {
      over = true;
      inflateEnd(&zs);
      return std::nullopt;
    }
    out.append(buf, n);
    if (rc == Z_OK && n == 0 && zs.avail_in == 0) {
      // The data ended before the stream did.
      inflateEnd(&zs);
      return std::nullopt;
    }
  }
  inflateEnd(&zs);
  return out;
}

// Whether a request left much freed memory behind: a large body either way, or a feed fetched
// (subscribe, refresh, enrich). glibc keeps freed memory in its arenas until asked to give it
// back, so a server that served one of these would stay large while idle.
bool leftFreedMemory(const httplib::Request& req, const httplib::Response& res) {
  constexpr size_t kLarge = 1 << 20;
  return req.body.size() >= kLarge || res.body.size() >= kLarge ||
         (req.method == "POST" && req.path.starts_with("/v1/feeds"));
}

std::string joinMethods(const std::vector<std::string>& methods) {
  std::string out;
  for (const auto& m : methods) {
    out += (out.empty() ? "" : ", ") + m;
  }
  return out;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 507:
      return "Insufficient Storage";
    default:
      return "Unknown";
  }
}

// A header line may carry no line break of its own.
bool fitForHead(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

// The answer's bytes: its status line, its headers, Content-Length (the length of body even
// when the body is left out, as for HEAD) and the connection's fate.
WireAnswer serialize(httplib::Response& res, int version, bool close, bool send_body) {
  WireAnswer out;
  out.close = close;
  std::string& head = out.head;
  head.reserve(256);
  fmt::format_to(std::back_inserter(head), "HTTP/1.1 {} {}\r\n", res.status,
                 reasonPhrase(res.status));
  for (const auto& [name, value] : res.headers) {
    // The framing and the connection's fate are the server's to say.
    const std::string lowered = base::ASCIILower(name);
    if (!fitForHead(name) || !fitForHead(value) || lowered == "content-length" ||
        lowered == "connection") {
      continue;
    }
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
  if (!bodiless) {
    fmt::format_to(std::back_inserter(head), "Content-Length: {}\r\n", res.body.size());
  }
  if (close) {
    head += "Connection: close\r\n";
  } else if (version == 10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  if (send_body && !bodiless) {
    out.body = std::move(res.body);
  }
  return out;
}

}  // namespace

Framing FramingOf(const std::vector<std::string_view>& transfer_encodings,
                  const std::vector<std::string_view>& content_lengths) {
  Framing f;
  auto refuse = [&](int status, std::string message) {
    f.status = status;
    f.message = std::move(message);
    return f;
  };
  if (!transfer_encodings.empty()) {
    if (!content_lengths.empty()) {
      return refuse(400, "Transfer-Encoding and Content-Length may not come together");
    }
    std::vector<std::string> list;
    for (std::string_view value : transfer_encodings) {
      for (std::string_view c : base::Split(value, ",")) {
        list.push_back(base::ASCIILower(base::TrimSpace(c)));
      }
    }
    if (list.back() != "chunked" ||
        std::count(list.begin(), list.end(), std::string("chunked")) != 1) {
      return refuse(400, "Transfer-Encoding must end in chunked, once");
    }
    if (list.size() > 1) {
      return refuse(501, "transfer codings other than chunked are not supported");
    }
    f.chunked = true;
    return f;
  }
  if (content_lengths.size() > 1) {
    return refuse(400, "a request may carry one Content-Length");
  }
  if (content_lengths.size() == 1) {
    const std::string_view v = content_lengths.front();
    if (v.empty() || v.size() > 18 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400, "Content-Length must be a number of digits alone");
    }
    f.length = std::stoull(std::string(v));
  }
  return f;
}

std::string StatusMessage(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 408:
      return "request timeout";
    case 413:
      return "request body too large";
    case 414:
      return "request URI too long";
    case 415:
      return "unsupported content encoding";
    case 416:
      return "range not satisfiable";
    case 500:
      return "internal error";
    case 503:
      return "service unavailable";
    default:
      return fmt::format("http status {}", status);
  }
}

WireAnswer RefusalAnswer(int status, const std::string& message) {
  httplib::Response res;
  SendError(res, status, message);
  return serialize(res, 11, true, true);
}

WireAnswer Exchange(Api& api, const LogSink& log, size_t max_body, WireRequest wire,
                    std::chrono::steady_clock::time_point start) {
  httplib::Request req;
  httplib::Response res;
  req.method = std::move(wire.method);
  req.version = wire.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
  req.remote_addr = std::move(wire.remote_addr);
  req.remote_port = wire.remote_port;
  for (auto& [name, value] : wire.headers) {
    req.headers.emplace(std::move(name), std::move(value));
  }
  req.target = std::move(wire.target);
  const size_t query = req.target.find('?');
  req.path = httplib::detail::decode_url(req.target.substr(0, query), false);
  if (query != std::string::npos) {
    httplib::detail::parse_query_text(req.target.substr(query + 1), req.params);
  }
  ClearRequestUser();
  HideAcceptEncoding(req);
  bool close = false;
  auto refuse = [&](int status, const std::string& message) {
    SendError(res, status, message);
    close = true;
  };

  const std::string coding =
      base::ASCIILower(base::TrimSpace(req.get_header_value("Content-Encoding")));
  if (!takesBody(req.method)) {
    // Read with the request so that it cannot be taken for the next one; nothing uses it.
    wire.body.clear();
  } else if (req.is_multipart_form_data()) {
    refuse(400, "request body must be JSON (Content-Type: application/json)");
  } else if (coding.empty() || coding == "identity") {
    req.body = std::move(wire.body);
  } else if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
    bool over = false;
    if (auto body = inflate(wire.body, max_body, over)) {
      req.body = std::move(*body);
    } else if (over) {
      refuse(413, StatusMessage(413));
    } else {
      refuse(400, "cannot read the request body: it is not in its Content-Encoding");
    }
  } else {
    refuse(415, StatusMessage(415));
  }

  if (res.status == -1) {
    api.Serve(req, res);
  }
  // Failures that a handler left without a body (unknown paths) get the same
  // {"message": ...} shape as the handlers' errors.
  if (res.status >= 400 && res.body.empty()) {
    if (res.status == 404) {
      if (auto methods = api.MethodsFor(req.path); !methods.empty()) {
        res.set_header("Allow", joinMethods(methods));
        res.status = 405;
      }
    }
    SendError(res, res.status, StatusMessage(res.status));
  }

  // Only the method, the path without its query, the status, the time taken and the user id:
  // bodies and headers carry passwords and tokens.
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const std::optional<int64_t> user = RequestUser();
  ClearRequestUser();
  log(fmt::format("{} {} {} {:.1f}ms {}", LogSafe(req.method), LogSafe(req.path), res.status,
                  took.count(), user ? fmt::format("user={}", *user) : "-"));

  close =
      close || !wire.keep_alive || base::ASCIILower(res.get_header_value("Connection")) == "close";
  const bool freed = leftFreedMemory(req, res);
  WireAnswer answer = serialize(res, wire.version, close, req.method != "HEAD");
  answer.left_freed_memory = freed;
  return answer;
}

}  // namespace kivod

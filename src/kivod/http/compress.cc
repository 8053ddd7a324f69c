/*
 * Decides whether a client accepts gzip and compresses JSON replies with zlib when it does.
 * SetJSONBody compresses bodies of 1024 bytes or more, but only when the Accept-Encoding values
 * that HideAcceptEncoding moved under kAcceptEncodingKept allow gzip. If zlib fails, the plain
 * body is sent instead.
 */
#include "kivod/http/compress.h"

#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/strings.h"

namespace kivod {
namespace {

constexpr size_t kCompressFrom = 1024;
// Level 6 costs well under a millisecond for a page of entries and keeps most of the gain.
constexpr int kGzipLevel = 6;

// The q-value of the parameters after a coding's name (";q=0.5"); 1 when none is given.
double qValue(std::string_view params) {
  for (std::string_view p : base::Split(params, ";")) {
    p = base::TrimSpace(p);
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      const std::string value(p.substr(2));
      char* end = nullptr;
      const double q = std::strtod(value.c_str(), &end);
      // A q with no number, such as "q=abc", counts as 0 and so refuses the coding.
      return end != value.c_str() ? q : 0;
    }
  }
  return 1;
}

}  // namespace

bool AcceptsGzip(std::string_view accept_encoding) {
  std::optional<double> gzip, any;
  for (std::string_view coding : base::Split(accept_encoding, ",")) {
    const size_t semi = coding.find(';');
    const std::string_view name = base::TrimSpace(coding.substr(0, semi));
    // A coding without parameters has q 1.
    const double q = semi == std::string_view::npos ? 1 : qValue(coding.substr(semi + 1));
    if (base::ASCIIEqualFold(name, "gzip") || base::ASCIIEqualFold(name, "x-gzip")) {
      gzip = q;
    } else if (name == "*") {
      any = q;
    }
  }
  // An explicit gzip entry overrides "*", and a later entry replaces an earlier one. "gzip;q=0, *"
  // refuses gzip, "br, *;q=0.5" accepts it, and an empty header accepts nothing.
  return gzip ? *gzip > 0 : any.value_or(0) > 0;
}

std::optional<std::string> Gzip(std::string_view data) {
  z_stream zs{};
  // 15 window bits, plus 16 for the gzip wrapper.
  if (deflateInit2(&zs, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // Sized so that one Z_FINISH call has room for the whole output; total_out then trims the string
  // to what was written.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  // deflate only reads through next_in, so casting away const serves its signature alone.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // Any other code, such as Z_OK when output space ran out, means an unfinished stream, and the
  // caller sends the body uncompressed.
  if (rc != Z_STREAM_END) {
    return std::nullopt;
  }
  return out;
}

void HideAcceptEncoding(httplib::Request& req) {
  auto range = req.headers.equal_range("Accept-Encoding");
  std::vector<std::string> values;
  // The values are copied out before the range is erased, since erasing invalidates the iterators.
  for (auto it = range.first; it != range.second; ++it) {
    values.push_back(it->second);
  }
  req.headers.erase(range.first, range.second);
  // Drops any values a client sent under the kept name itself, so only the moved ones remain.
  req.headers.erase(kAcceptEncodingKept);
  for (auto& v : values) {
    req.headers.emplace(kAcceptEncodingKept, std::move(v));
  }
}

void SetJSONBody(const httplib::Request& req, httplib::Response& res, std::string body) {
  if (body.size() >= kCompressFrom) {
    // Vary is set for every large body, compressed or not, because its encoding depends on
    // Accept-Encoding.
    res.set_header("Vary", "Accept-Encoding");
    if (AcceptsGzip(req.get_header_value(kAcceptEncodingKept))) {
      if (auto packed = Gzip(body)) {
        body = std::move(*packed);
        res.set_header("Content-Encoding", "gzip");
      }
    }
  }
  res.set_content(std::move(body), "application/json");
}

}  // namespace kivod

#include "kivod/feeds/encoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/strings.h"

namespace kivod::feeds {
namespace {}  // namespace

bool IsUTF8Charset(std::string_view charset) {
  std::string name = base::ASCIILower(base::TrimSpace(charset));
  return name.empty() || name == "utf-8" || name == "utf8";
}

base::Result<std::string> ConvertToUTF8(std::string_view bytes, std::string_view charset) {
  std::string name = base::ASCIILower(base::TrimSpace(charset));
  // Pages labelled Latin-1 or ASCII are written in Windows-1252 nearly always (browsers read
  // them so), but 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned there: keep plain Latin-1
  // for text that holds them.
  const bool latin = name == "iso-8859-1" || name == "latin1" || name == "us-ascii" ||
                     name == "ascii" || name == "iso8859-1" || name == "latin-1";
  if (latin) {
    const bool unassigned = std::any_of(bytes.begin(), bytes.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    });
    name = unassigned ? "iso-8859-1" : "windows-1252";
  }
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return base::Error(fmt::format("unsupported encoding {}", charset));
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::string in(bytes);
  char* inp = in.data();
  size_t inleft = in.size();
  char buf[4096];
  bool bad = false;
  while (inleft > 0) {
    char* outp = buf;
    size_t outleft = sizeof buf;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    out.append(buf, static_cast<size_t>(outp - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      bad = true;  // EILSEQ, or EINVAL for a sequence cut off at the end
      break;
    }
  }
  iconv_close(cd);
  if (bad) {
    return base::Error(fmt::format("the bytes are not valid {}", charset));
  }
  return out;
}

}  // namespace kivod::feeds

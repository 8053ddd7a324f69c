/*
 * Reads a raw JSON member only when present and not null; otherwise the output is left untouched.
 */
#include "domain/codec.h"

namespace domain {

void ReadNullableRaw(base::Reader& r, const char* key, base::RawJSON& out) {
  const base::Json* m = r.Member(key);
  if (m == nullptr || m->is_null()) {
    return;
  }
  r.Raw(key, out);
}

}  // namespace domain

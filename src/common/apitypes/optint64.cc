/*
 * Reads and writes OptInt64 in three forms, keeping missing, null and number apart.
 */
#include "apitypes/optint64.h"

#include "base/json.h"

namespace apitypes {

void ReadOptInt64(base::Reader& r, const char* key, OptInt64& out) {
  const base::Json* m = r.Member(key);
  if (m == nullptr) {
    out = OptInt64{};
    return;
  }
  if (m->is_null()) {
    out = OptInt64::Null();
    return;
  }
  auto v = base::AsInt64(*m);
  if (!v) {
    // The error is recorded on the reader, and out keeps its earlier value.
    r.Fail(key, v.error().Message());
    return;
  }
  out = OptInt64::Of(*v);
}

void WriteOptInt64(base::Json& j, const char* key, const OptInt64& v) {
  if (!v.set) {
    return;
  }
  j[key] = v.value ? base::Json(*v.value) : base::Json(nullptr);
}

}  // namespace apitypes

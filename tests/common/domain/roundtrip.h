#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json.h"

namespace testing_records {

// Decodes text as T and writes it back compactly; a decoding failure gives "error: <msg>".
template <typename T>
std::string RoundTrip(std::string_view text) {
  auto j = base::Decode(text);
  if (!j) {
    return "bad test JSON: " + j.error().Message();
  }
  auto r = T::FromJSON(*j);
  if (!r) {
    return "error: " + r.error().Message();
  }
  return base::EncodeCompact(r->ToJSON());
}

// Decodes text as T, failing the test when it does not decode.
template <typename T>
T Decoded(std::string_view text) {
  auto j = base::Decode(text);
  EXPECT_TRUE(j) << text;
  if (!j) {
    return T{};
  }
  auto r = T::FromJSON(*j);
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : T{};
}

}  // namespace testing_records

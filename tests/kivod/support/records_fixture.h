#pragma once

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service.h"

namespace kivodtest {

// An answer of the service: status, the body as JSON (null when it is none) and as sent.
struct Answer {
  int status = 0;
  nlohmann::json body;
  std::string raw;
};

// s escaped for a URL query value: every byte but letters, digits and "-._~" as %XX.
std::string QueryEscape(const std::string& s);

// The in-process service with two signed-in users, alice and bob, and calls of any method as
// either of them.
class RecordsTest : public ::testing::Test {
 protected:
  explicit RecordsTest(ServiceOptions options = {}) : svc_(std::move(options)) {}

  void SetUp() override;

  // Sends method path (with body as JSON unless it is null) with the bearer token; fails the
  // test when no answer arrives.
  Answer Call(const std::string& token, const std::string& method, const std::string& path,
              const nlohmann::json& body = nullptr);
  // Sends a raw JSON text as the body.
  Answer CallRaw(const std::string& token, const std::string& method, const std::string& path,
                 const std::string& body);

  // POST /v1/tags as alice (or token); the new tag, asserting 201.
  nlohmann::json CreateTag(const std::string& name, std::optional<int64_t> parent = std::nullopt,
                           const std::string& token = "");
  // POST /v1/entries as alice (or token); the new entry, asserting 201.
  nlohmann::json CreateEntry(const nlohmann::json& body, const std::string& token = "");
  // POST /v1/knowledge as alice (or token); the new page, asserting 201.
  nlohmann::json CreateKnowledge(const nlohmann::json& body, const std::string& token = "");

  TestService svc_;
  std::string alice_;  // access tokens
  std::string bob_;
};

}  // namespace kivodtest

#pragma once

// One real kivod for a test suite and, for every test, an account of its own signed in
// through kivo, so that each test sees only what it made.
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace kivotest {

class SignedInE2E : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    server_ = new testsupport::Kivod(dir_->Path());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  // Signs the test's own account in; its access token is kept for calls of the API.
  void SetUp() override {
    user_ = testing::UnitTest::GetInstance()->current_test_info()->name();
    server_->AddUser(user_, "correct horse");
    testsupport::ProcOptions opts;
    opts.args = {testsupport::KivoBinary(), "auth", "login", "-u", user_, "-p", "correct horse"};
    opts.env = {{"HOME", dir_->Path()},
                {"KIVO_CONFIG", config()},
                {"KIVO_SERVER", server_->URL()},
                {"XDG_CACHE_HOME", dir_->Join("cache")}};
    const testsupport::ProcResult r = testsupport::Run(opts);
    ASSERT_EQ(r.status, 0) << r.err;
    token_ = (*base::Decode(testsupport::ReadFile(config())))["access_token"].get<std::string>();
  }

  // The test's own configuration file.
  std::string config() const { return dir_->Join(user_ + ".json"); }

  static inline testsupport::TempDir* dir_ = nullptr;
  static inline testsupport::Kivod* server_ = nullptr;
  std::string user_;
  std::string token_;
};

}  // namespace kivotest

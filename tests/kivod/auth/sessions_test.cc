// Token rotation: what a refresh leaves working, the grace of a retired refresh token, and
// the end of a session whose retired token comes back.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kivod/auth/auth.h"
#include "kivod/auth/crypto.h"
#include "kivod/store/database.h"
#include "kivod/store/schema.h"
#include "kivod/store/store.h"
#include "service.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Access tokens live 15 minutes from issue. In the expiry case the first token is issued at t=0
// and the rotation comes one minute later. A wait of 14 minutes puts the first token at 15
// minutes, so it expires. The rotated token is then only 14 minutes old and is still accepted.
constexpr milliseconds kAccessTTL = minutes(15);
// With a 5 second grace, a retired refresh token used 4999 ms after rotation returns the same
// pair. At exactly 5000 ms it is refused, and the expectations then show the whole session ended.
constexpr milliseconds kGrace = seconds(5);

class SessionsTest : public testing::Test {
 protected:
  // Each test gets a fresh database in its own temp directory, with one user, alice, created at
  // the manual clock's current time.
  void SetUp() override {
    auto store = kivod::Store::Open(dir_.Join("k.db"));
    ASSERT_TRUE(store) << store.error().Message();
    store_ = std::move(*store);
    auto hash = kivod::HashPassword("password-1", kivod::MinimumCost());
    ASSERT_TRUE(hash);
    ASSERT_TRUE(store_->CreateUser("alice", std::nullopt, *hash, clock_.Now()));
    restart();
  }

  // A new Auth over the same database, as after a restart of the service.
  void restart() {
    // Auth is given the manual clock, so every expiry and grace check follows clock_.Advance
    // rather than real time.
    kivod::AuthOptions options;
    options.access_ttl = kAccessTTL;
    options.refresh_grace = kGrace;
    options.clock = clock_.AsClock();
    options.password_cost = kivod::MinimumCost();
    auto auth = kivod::Auth::Create(*store_, options);
    ASSERT_TRUE(auth) << auth.error().Message();
    auth_ = std::move(*auth);
  }

  // This uses EXPECT instead of ASSERT because gtest's ASSERT macros only work in functions
  // returning void. On failure it returns an empty Session so the test can go on and report more.
  kivod::Session login() {
    auto s = auth_->Login("alice", "password-1");
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : kivod::Session{};
  }

  // Any error other than ErrInvalidToken fails the test. That way a store fault is never counted
  // as an ordinary rejection.
  bool accepted(const std::string& access_token) {
    auto user = auth_->Authenticate(access_token);
    EXPECT_TRUE(user || user.error().Is(kivod::ErrInvalidToken)) << user.error().Message();
    return static_cast<bool>(user);
  }

  testsupport::TempDir dir_;
  ManualClock clock_;
  std::unique_ptr<kivod::Store> store_;
  std::unique_ptr<kivod::Auth> auth_;
};

TEST_F(SessionsTest, RotationRules) {
  enum class Act { kNothing, kRefreshRetired, kRestartThenRefreshRetired, kLogout, kLogoutRetired };
  enum class Answer { kNone, kSamePair, kRefused };
  struct Case {
    const char* name;
    milliseconds wait;  // from the rotation to the act
    Act act;
    Answer answer;
    // Still accepted afterwards: the access token from before the rotation, the pair from
    // the rotation.
    bool old_access, new_access, new_refresh;
  };
  // The three booleans at the end of each row are checked after the act, in order: the
  // pre-rotation access token, the rotated access token, and a refresh with the rotated refresh
  // token.
  const Case cases[] = {
      {"rotation keeps the earlier access token", milliseconds(0), Act::kNothing, Answer::kNone,
       true, true, true},
      {"the earlier access token ends at its own expiry", kAccessTTL - minutes(1), Act::kNothing,
       Answer::kNone, false, true, true},
      {"retired refresh token inside the grace", kGrace - milliseconds(1), Act::kRefreshRetired,
       Answer::kSamePair, true, true, true},
      {"retired refresh token at the end of the grace", kGrace, Act::kRefreshRetired,
       Answer::kRefused, false, false, false},
      {"retired refresh token long after", minutes(10), Act::kRefreshRetired, Answer::kRefused,
       false, false, false},
      {"a restart loses the grace but is no reuse", seconds(1), Act::kRestartThenRefreshRetired,
       Answer::kRefused, true, true, true},
      {"logout", seconds(1), Act::kLogout, Answer::kNone, false, false, false},
      {"logout with the retired refresh token", minutes(1), Act::kLogoutRetired, Answer::kNone,
       false, false, false},
  };
  // Every case runs on a new Auth over the same database, so sessions left by earlier cases stay
  // stored but are never touched again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // This session is opened before the one under test. The checks at the end show that ending one
    // session leaves another session of the same user working.
    const kivod::Session other = login();  // another device of the same user
    const kivod::Session first = login();
    // This minute separates the issue times of the two access tokens, which is what the expiry
    // case relies on.
    clock_.Advance(minutes(1));
    auto second = auth_->Refresh(first.refresh_token);
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_NE(second->access_token, first.access_token);
    EXPECT_NE(second->refresh_token, first.refresh_token);
    EXPECT_EQ(second->user.username, "alice");

    clock_.Advance(c.wait);
    // This starts out refused. Acts that do not refresh leave it that way, and it is only
    // inspected when the case expects an answer.
    base::Result<kivod::Session> answer = kivod::ErrInvalidToken;
    switch (c.act) {
      case Act::kNothing:
        break;
      // Falls through so the same retired-token refresh runs on the restarted Auth. The
      // expectations show it is refused, yet the session stays fully usable.
      case Act::kRestartThenRefreshRetired:
        restart();
        [[fallthrough]];
      case Act::kRefreshRetired:
        answer = auth_->Refresh(first.refresh_token);
        break;
      case Act::kLogout:
        ASSERT_TRUE(auth_->Logout(second->refresh_token));
        break;
      case Act::kLogoutRetired:
        ASSERT_TRUE(auth_->Logout(first.refresh_token));
        break;
    }
    switch (c.answer) {
      case Answer::kNone:
        break;
      case Answer::kSamePair:
        ASSERT_TRUE(answer) << answer.error().Message();
        EXPECT_EQ(answer->access_token, second->access_token);
        EXPECT_EQ(answer->refresh_token, second->refresh_token);
        EXPECT_EQ(answer->user.id, second->user.id);
        break;
      case Answer::kRefused:
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().Is(kivod::ErrInvalidToken)) << answer.error().Message();
        break;
    }
    // The access checks run before the third refresh because that refresh rotates the second pair.
    // Running it first would change what is being checked.
    EXPECT_EQ(accepted(first.access_token), c.old_access);
    EXPECT_EQ(accepted(second->access_token), c.new_access);
    auto third = auth_->Refresh(second->refresh_token);
    EXPECT_EQ(static_cast<bool>(third), c.new_refresh);
    // Whatever happened to this session, the other one is untouched.
    auto other_again = auth_->Refresh(other.refresh_token);
    ASSERT_TRUE(other_again) << other_again.error().Message();
    EXPECT_TRUE(accepted(other_again->access_token));
  }
}

// No time passes, so all six refreshes fall inside the grace. Each must get the identical pair,
// and none may count as reuse.
TEST_F(SessionsTest, ConcurrentRefreshesOfOneTokenAllGetTheSamePair) {
  const kivod::Session first = login();
  std::vector<base::Result<kivod::Session>> got(6, kivod::ErrInvalidToken);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // Each thread writes only its own slot i, and all are joined before any slot is read.
    threads.emplace_back([&, i] { got[i] = auth_->Refresh(first.refresh_token); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& g : got) {
    ASSERT_TRUE(g) << g.error().Message();
    EXPECT_EQ(g->access_token, got[0]->access_token);
    EXPECT_EQ(g->refresh_token, got[0]->refresh_token);
  }
  EXPECT_TRUE(accepted(got[0]->access_token));
  // The shared pair must still refresh, which shows that none of the concurrent calls ended the
  // session.
  EXPECT_TRUE(auth_->Refresh(got[0]->refresh_token));
}

TEST_F(SessionsTest, RetiredRefreshTokensAreKeptOnlyAsHashes) {
  const kivod::Session first = login();
  ASSERT_TRUE(auth_->Refresh(first.refresh_token));
  // Auth and store are released before the files are read. The main file and its -wal companion
  // are read together so content not yet written back to the main file is covered.
  auth_.reset();
  store_.reset();
  std::string bytes =
      testsupport::ReadFile(dir_.Join("k.db")) + testsupport::ReadFile(dir_.Join("k.db-wal"));
  ASSERT_FALSE(bytes.empty());
  // The raw retired refresh token must not appear anywhere in the stored bytes.
  EXPECT_EQ(bytes.find(first.refresh_token), std::string::npos);
}

TEST_F(SessionsTest, UpgradesAFileOfTheVersionBeforeRetiredTokensKeepingItsSessions) {
  const kivod::Session first = login();
  auth_.reset();
  store_.reset();
  {
    // The file as the version before wrote it.
    auto db = kivod::Database::Open(dir_.Join("k.db"));
    ASSERT_TRUE(db);
    // Dropping the table and lowering user_version by one makes Store::Open treat the file as the
    // earlier schema. The reopened store must keep first's session.
    ASSERT_TRUE(db->Exec("DROP TABLE rotated_refresh_tokens"));
    ASSERT_TRUE(db->Exec("PRAGMA user_version = " + std::to_string(kivod::SchemaVersion() - 1)));
  }
  auto store = kivod::Store::Open(dir_.Join("k.db"));
  ASSERT_TRUE(store) << store.error().Message();
  store_ = std::move(*store);
  restart();
  auto second = auth_->Refresh(first.refresh_token);
  ASSERT_TRUE(second) << second.error().Message();
  // After the full grace, the migrated database handles a reuse just like a fresh one: it refuses
  // the token and ends the session.
  clock_.Advance(kGrace);
  EXPECT_FALSE(auth_->Refresh(first.refresh_token));
  EXPECT_FALSE(accepted(second->access_token));  // the reuse ended the session
}

}  // namespace
}  // namespace kivodtest

#include <sys/stat.h>
#include <unistd.h>

#include <libpq-fe.h>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/postgres.h"

// The private PostgreSQL server that the store's tests run on: it must come up wherever
// PostgreSQL is installed (also as root, as in CI), keep its databases apart, survive a kill
// like a real server, and leave nothing behind.
namespace kivodtest {
namespace {

using testsupport::Postgres;

// The first column of the first row of sql run on url; "" (and a test failure) on an error.
std::string scalar(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  PGresult* res = PQexec(conn, sql.c_str());
  std::string out;
  ExecStatusType status = PQresultStatus(res);
  if (status == PGRES_TUPLES_OK && PQntuples(res) > 0) {
    out = PQgetvalue(res, 0, 0);
  } else {
    EXPECT_EQ(status, PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(conn);
  }
  PQclear(res);
  PQfinish(conn);
  return out;
}

TEST(PostgresServerTest, StartsKeepsDatabasesApartSurvivesAKillAndCleansUp) {
  std::string why;
  std::string data;
  {
    auto pg = Postgres::Start(&why);
    ASSERT_NE(pg, nullptr) << why;
    data = scalar(pg->Url(), "SHOW data_directory");
    ASSERT_FALSE(data.empty());
    struct stat st {};
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0U) << "the server's files belong to root";

    std::string one = pg->CreateDatabase("one");
    std::string two = pg->CreateDatabase("two");
    scalar(one, "CREATE TABLE t (v integer); INSERT INTO t VALUES (42)");
    EXPECT_EQ(scalar(one, "SELECT v FROM t"), "42");
    EXPECT_EQ(scalar(two, "SELECT count(*) FROM pg_tables WHERE tablename = 't'"), "0");

    // A committed row outlives a crash of the server.
    pg->Kill();
    EXPECT_NE(PQping(("host=127.0.0.1 port=" + std::to_string(pg->Port())).c_str()), PQPING_OK);
    ASSERT_TRUE(pg->Restart());
    EXPECT_EQ(scalar(one, "SELECT v FROM t"), "42");
  }
  EXPECT_NE(access(data.c_str(), F_OK), 0) << "left behind: " << data;
}

}  // namespace
}  // namespace kivodtest

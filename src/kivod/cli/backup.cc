#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "base/files.h"
#include "base/flags.h"
#include "kivod/cli/commands.h"
#include "kivod/cli/flags.h"
#include "kivod/cli/paths.h"

namespace kivod {
namespace {

constexpr int kBusyTimeoutMillis = 5000;
// Every page in one step: a write by another connection between steps would make the copy
// start over, forever under a steady stream of writes. One step holds a read transaction
// throughout, which in write-ahead-log mode keeps no writer waiting.
constexpr int kPagesPerStep = -1;

// A SQLite connection, closed on destruction.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
};

base::Error sqliteError(sqlite3* db, const std::string& what) {
  return base::Error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// Opens path, which must exist, with a busy time-out.
base::Status open(Connection& c, const std::string& path, int flags, const std::string& what) {
  if (sqlite3_open_v2(path.c_str(), &c.db, flags, nullptr) != SQLITE_OK) {
    return sqliteError(c.db, what);
  }
  sqlite3_extended_result_codes(c.db, 1);
  sqlite3_busy_timeout(c.db, kBusyTimeoutMillis);
  return base::Ok();
}

// Copies the database at from into the empty file at to, page by page through SQLite's
// online backup, which sees one consistent state of the source even while others write it.
base::Status copyDatabase(const std::string& from, const std::string& to) {
  Connection src;
  KIVO_TRY(open(src, from, SQLITE_OPEN_READWRITE, "open database " + from));
  // The first read is where a file that is no database shows up.
  if (sqlite3_exec(src.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return sqliteError(src.db, "read database " + from);
  }
  Connection dst;
  KIVO_TRY(open(dst, to, SQLITE_OPEN_READWRITE, "write backup " + to));
  sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
  if (b == nullptr) {
    return sqliteError(dst.db, "back up " + from);
  }
  int rc = SQLITE_OK;
  while (true) {
    rc = sqlite3_backup_step(b, kPagesPerStep);
    if (rc == SQLITE_OK) {
      continue;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    return base::Error("back up " + from + ": " + sqlite3_errstr(rc));
  }
  // The copy is one file that stands alone: no write-ahead log beside it until it is opened
  // to serve.
  if (sqlite3_exec(dst.db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return sqliteError(dst.db, "write backup " + to);
  }
  return base::Ok();
}

// Makes the rename of a file in dir durable.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

base::Status BackupCommand(const Invocation& in) {
  if (in.positional.size() != 1) {
    return UsageError("backup takes one FILE", in.synopsis);
  }
  const bool force = *in.flags.Var<bool>("force");
  const std::string& file = in.positional[0];
  KIVO_ASSIGN_OR_RETURN(auto from, ExistingDatabasePath(*in.flags.Var<std::string>("db")));
  if (sameFile(from, file)) {
    // Renaming over the file a server has open would leave it writing to a deleted file.
    return base::Error("the backup " + file + " is the database itself");
  }
  if (!force && exists(file)) {
    return base::Error(file + " exists already (add --force to replace it)");
  }

  std::string tmp = file + ".tmp-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    return base::ErrnoError("write backup " + file, errno);
  }
  close(fd);
  auto copied = copyDatabase(from, tmp);
  if (copied && force) {
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
      copied = base::ErrnoError("write backup " + file, errno);
    }
  } else if (copied) {
    // link fails rather than replace a file that appeared meanwhile.
    if (::link(tmp.c_str(), file.c_str()) != 0) {
      copied = errno == EEXIST ? base::Error(file + " exists already (add --force to replace it)")
                               : base::ErrnoError("write backup " + file, errno);
    }
  }
  if (!copied || !force) {
    ::unlink(tmp.c_str());
  }
  if (!copied) {
    return copied.error();
  }
  syncDirectory(base::DirName(file));
  struct stat st {};
  stat(file.c_str(), &st);
  std::printf("backed up %s to %s (%lld bytes)\n", from.c_str(), file.c_str(),
              static_cast<long long>(st.st_size));
  return base::Ok();
}

}  // namespace kivod

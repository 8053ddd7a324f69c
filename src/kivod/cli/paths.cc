#include "kivod/cli/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"

namespace kivod {
namespace {

// The name of the account this process runs as, for messages; the number when it has none.
std::string whoAmI() {
  uid_t uid = geteuid();
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[1024];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

// Fails with what to do when the database at path, or the directory it lives in, cannot be
// written: SQLite would only say "attempt to write a readonly database", and only at the first
// write. The directory matters as much as the file, because the write-ahead log and its index
// are files beside it.
base::Status checkWritable(const std::string& path) {
  const std::string dir = base::DirName(path);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES) {
    return base::Error("the database folder " + dir + " is not writable by " + whoAmI() +
                       ": give that user write access to it (chown or chmod), or choose "
                       "another database with --db or KIVOD_DB");
  }
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    return base::Error("the database " + path + " is not writable by " + whoAmI() +
                       ": give that user read and write access to it (chown or chmod), or "
                       "choose another database with --db or KIVOD_DB");
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> DefaultDatabasePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data != '\0') {
    return std::string(data) + "/kivod/kivod.db";
  }
  // $HOME alone, not the password database: without it the user is asked to choose (--db).
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return base::Error(
        "cannot find a place for the database: neither XDG_DATA_HOME nor HOME is "
        "set (use --db)");
  }
  return std::string(home) + "/.local/share/kivod/kivod.db";
}

base::Result<std::string> DatabasePath(const std::string& db) {
  if (!db.empty()) {
    return db;
  }
  const char* env = std::getenv("KIVOD_DB");
  if (env != nullptr && *env != '\0') {
    return std::string(env);
  }
  return DefaultDatabasePath();
}

base::Result<std::string> PrepareDatabasePath(const std::string& db) {
  KIVO_ASSIGN_OR_RETURN(auto path, DatabasePath(db));
  if (auto st = base::MkdirAll(base::DirName(path)); !st) {
    if (base::IsErrno(st.error(), EACCES)) {
      return base::Error("cannot make the database folder " + base::DirName(path) + " as " +
                         whoAmI() +
                         ": make it yourself with write access for that user, or "
                         "choose another database with --db or KIVOD_DB");
    }
    return st.error();
  }
  KIVO_TRY(checkWritable(path));
  return path;
}

base::Result<std::string> ExistingDatabasePath(const std::string& db) {
  KIVO_ASSIGN_OR_RETURN(auto path, DatabasePath(db));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return base::Error("no database at " + path +
                         " (kivod serve or kivod user add creates one; --db or KIVOD_DB "
                         "chooses another)");
    }
    return base::ErrnoError("database " + path, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return base::Error("the database " + path + " is not a file");
  }
  KIVO_TRY(checkWritable(path));
  return path;
}

}  // namespace kivod

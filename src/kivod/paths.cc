/*
 * Finds and prepares the places kivod keeps on disk: a default database path taken from the
 * environment, the chain of directories that will hold a file, and replacing a file's whole
 * content through a sibling. parentOf feeds makeDirectories, which climbs to the first ancestor
 * that exists and then creates the missing directories on the way back down. Nothing here keeps
 * state between calls.
 */
#include "kivod/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kivod {
namespace {

std::string parentOf(const std::string& path) {
  // Only the last slash counts: "a/b/c" gives "a/b", "name" gives ".", and both "/x" and "/" give
  // "/".
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

base::Status makeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      return base::ErrnoError("create directory " + dir, ENOTDIR);
    }
    return base::Ok();
  }
  if (errno != ENOENT) {
    return base::ErrnoError("create directory " + dir, errno);
  }
  std::string parent = parentOf(dir);
  // "." and "/" are their own parents, which ends the climb.
  if (parent != dir) {
    KIVO_TRY(makeDirectories(parent));
  }
  // EEXIST is accepted because another process may create the directory between stat and mkdir.
  // The umask further narrows 0700.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::ErrnoError("create directory " + dir, errno);
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> DefaultDatabasePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An XDG_DATA_HOME that is set but empty counts as unset.
  if (data != nullptr && *data != '\0') {
    return std::string(data) + "/kivod/kivod.db";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return base::Error(
        "cannot find a place for the database: neither XDG_DATA_HOME nor HOME is "
        "set (use --db)");
  }
  return std::string(home) + "/.local/share/kivod/kivod.db";
}

base::Status MakeParentDirectory(const std::string& path) {
  return makeDirectories(parentOf(path));
}

base::Status WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  // O_TRUNC reuses a .tmp left over from an earlier failed run.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::ErrnoError("write " + tmp, errno);
  }
  size_t done = 0;
  while (done < data.size()) {
    // write may store fewer bytes than asked, so the loop resumes at done. After EINTR it retries
    // the same chunk.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      // errno is saved first because close and unlink may overwrite it.
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return base::ErrnoError("write " + tmp, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::ErrnoError("write " + tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::ErrnoError("rename " + tmp + " to " + path, err);
  }
  return base::Ok();
}

}  // namespace kivod

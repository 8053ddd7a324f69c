/*
 * Reads, writes and creates files and directories through POSIX calls, turning each failed call
 * into an ErrnoError that names the operation and the path. WriteFileAtomic writes through
 * WriteAll into a temporary file that is then renamed over the target, and MkdirAll recurses
 * through DirName so that parents are created first.
 */
#include "base/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace base {

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return ErrnoError("open " + path, errno);
  }
  std::string data;
  char buf[65536];
  // An EINTR retries the same read; any other read error closes the descriptor and returns.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // errno is saved before close can change it.
      int e = errno;
      ::close(fd);
      return ErrnoError("read " + path, e);
    }
    if (n == 0) {
      break;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status MkdirAll(const std::string& dir) {
  struct stat st {};
  // An empty dir or an existing directory needs nothing; an existing entry that is not a directory
  // gives ENOTDIR.
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) {
    if (!dir.empty() && !S_ISDIR(st.st_mode)) {
      return ErrnoError("mkdir " + dir, ENOTDIR);
    }
    return base::Ok();
  }
  std::string parent = DirName(dir);
  // For "a/b/c" this creates "a", then "a/b", then "a/b/c"; the recursion stops at "." and "/".
  if (parent != dir && parent != "." && parent != "/") {
    KIVO_TRY(MkdirAll(parent));
  }
  // EEXIST is accepted, so a directory that appeared after the stat is not an error.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return ErrnoError("mkdir " + dir, errno);
  }
  return base::Ok();
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return ErrnoError("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, bool durable) {
  // A name of its own, made by mkostemp with O_EXCL and mode 0600: two writers never share
  // one temporary file, and a file or link left at a predictable name is never written
  // through.
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    return ErrnoError("create " + path + ".tmp", errno);
  }
  auto fail = [&](const std::string& what, int e) {
    ::unlink(tmp.c_str());
    return ErrnoError(what, e);
  };
  if (auto st = WriteAll(fd, data); !st) {
    // WriteAll fails only through ErrnoError, so the SystemError detail is present and its number
    // is reported under the temporary file's name.
    const int e = st.error().As<SystemError>()->Errnum();
    ::close(fd);
    return fail("write " + tmp, e);
  }
  if (durable && ::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail("write " + tmp, e);
  }
  if (::close(fd) != 0) {
    return fail("write " + tmp, errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail("rename " + tmp + " " + path, errno);
  }
  return base::Ok();
}

std::string DirName(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) {
    return ".";
  }
  // Repeated slashes are skipped: "a//b" gives "a", and "//a" gives "/".
  while (pos > 0 && path[pos - 1] == '/') {
    --pos;
  }
  return pos == 0 ? "/" : path.substr(0, pos);
}

Result<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home);
  }
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A failed lookup, a missing entry or an empty directory falls through to the error.
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return Error("$HOME is not defined");
}

}  // namespace base

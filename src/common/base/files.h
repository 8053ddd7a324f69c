#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The whole file; "open PATH: ..." or "read PATH: ..." errors carry the system error number.
Result<std::string> ReadFile(const std::string& path);

// Creates dir and every missing parent with mode 0700; existing directories keep their mode.
Status MkdirAll(const std::string& dir);

// Writes data to a new file beside path (path + ".tmp." and a unique suffix, created with
// O_EXCL and mode 0600), then renames it over path, so a reader sees the old file or the new
// one, never a half-written one, and concurrent writers never mix their bytes. On failure the
// temporary file is removed. durable also flushes the data to the disk first, so that a
// crash cannot leave an empty file behind the new name.
Status WriteFileAtomic(const std::string& path, std::string_view data, bool durable = true);

// The directory part of path ("." when there is none).
std::string DirName(const std::string& path);

// The user's home directory: $HOME, else the password database.
Result<std::string> HomeDir();

// Writes all of data to the descriptor, retrying short writes and interrupted calls.
Status WriteAll(int fd, std::string_view data);

}  // namespace base

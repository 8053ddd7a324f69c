#pragma once

#include <string>

#include "base/error.h"

namespace kivod {

// $XDG_DATA_HOME/kivod/kivod.db, or ~/.local/share/kivod/kivod.db when XDG_DATA_HOME is empty;
// fails when neither XDG_DATA_HOME nor HOME is set.
base::Result<std::string> DefaultDatabasePath();

// Creates the directory that will hold path, with any missing parents, each new one with
// permission bits 0700; fails with the system's error.
base::Status MakeParentDirectory(const std::string& path);

// Writes data to path through a ".tmp" sibling (bits 0600) renamed over it, so a reader sees
// the old file or the whole new one; fails with the system's error.
base::Status WriteFileAtomic(const std::string& path, const std::string& data);

}  // namespace kivod

#pragma once

#include <string>

#include "base/error.h"

namespace kivod {

// $XDG_DATA_HOME/kivod/kivod.db, or ~/.local/share/kivod/kivod.db when XDG_DATA_HOME is empty;
// fails when neither XDG_DATA_HOME nor HOME is set.
base::Result<std::string> DefaultDatabasePath();

// The database file to open: db (the --db flag) unless it is empty, else
// DefaultDatabasePath(); first creates the directory that will hold it, with any missing
// parents, each new one with permission bits 0700.
base::Result<std::string> PrepareDatabasePath(const std::string& db);

}  // namespace kivod

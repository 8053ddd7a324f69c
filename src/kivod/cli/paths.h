#pragma once

#include <string>

#include "base/error.h"

namespace kivod {

// $XDG_DATA_HOME/kivod/kivod.db, or ~/.local/share/kivod/kivod.db when XDG_DATA_HOME is empty;
// fails when neither XDG_DATA_HOME nor HOME is set.
base::Result<std::string> DefaultDatabasePath();

// The database file meant by db (the --db flag): db unless it is empty, else $KIVOD_DB unless
// that is empty, else DefaultDatabasePath().
base::Result<std::string> DatabasePath(const std::string& db);

// The database file to open or create (DatabasePath(db)); first creates the directory that
// will hold it, with any missing parents, each new one with permission bits 0700. Fails when
// the directory cannot be made, or it or an existing file cannot be written by this process.
base::Result<std::string> PrepareDatabasePath(const std::string& db);

// The database file to open (DatabasePath(db)), which must exist already: creates nothing.
// Fails when the file is missing, or it or its directory cannot be written by this process.
base::Result<std::string> ExistingDatabasePath(const std::string& db);

}  // namespace kivod

#include "kivod/cli/paths.h"

#include <cstdlib>

#include "base/files.h"

namespace kivod {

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

base::Result<std::string> PrepareDatabasePath(const std::string& db) {
  std::string path = db;
  if (path.empty()) {
    auto def = DefaultDatabasePath();
    if (!def) {
      return def.error();
    }
    path = *def;
  }
  KIVO_TRY(base::MkdirAll(base::DirName(path)));
  return path;
}

}  // namespace kivod

#pragma once

#include "base/error.h"
#include "kivod/store/database.h"

namespace kivod {

// The schema version this build creates and understands (SQLite's user_version).
int SchemaVersion();

// Brings the database up to SchemaVersion(), one migration per transaction, each raising
// user_version by one. Fails when a migration fails (leaving the last complete version) or
// when the file comes from a newer kivod.
base::Status Migrate(Database& db);

}  // namespace kivod

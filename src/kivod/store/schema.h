#pragma once

#include "base/error.h"
#include "kivod/store/database.h"

namespace kivod {

// The schema version this build creates and understands (SQLite's user_version; on
// PostgreSQL the table schema_version), the same number for the same tables on both.
int SchemaVersion();

// Brings the database up to SchemaVersion(): on SQLite one migration per transaction, each
// raising user_version by one; on PostgreSQL all of them in one transaction under an advisory
// lock, so that several kivod starting at once migrate once. Fails when a migration fails
// (leaving the last complete version) or when the database comes from a newer kivod.
base::Status Migrate(Database& db);

// The number of PostgreSQL migration steps, which must equal SchemaVersion().
int PostgresSchemaSteps();

}  // namespace kivod

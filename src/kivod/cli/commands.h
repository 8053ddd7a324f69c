#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/error.h"

namespace kivod {

inline constexpr const char* kServeSynopsis =
    "kivod serve [--addr HOST:PORT] [--db PATH] [--tls-cert FILE --tls-key FILE]\n"
    "                   [--access-ttl DUR] [--refresh-ttl DUR] [--refresh-grace DUR]\n"
    "                   [--port-file FILE] [--feed-refresh DUR] [--allow-private-feeds]\n"
    "                   [--threads N] [--max-connections N]\n"
    "                   [--max-connections-per-address N] [--request-timeout DUR]\n"
    "                   [--idle-timeout DUR]\n"
    "                   [--login-attempts N] [--login-refill DUR] [--address-attempts N]\n"
    "                   [--address-refill DUR] [--hash-limit N]";
inline constexpr const char* kUserAddSynopsis = "kivod user add NAME [--email EMAIL] [--db PATH]";
inline constexpr const char* kUserListSynopsis = "kivod user list [--db PATH]";
inline constexpr const char* kUserRemoveSynopsis = "kivod user remove NAME [--yes] [--db PATH]";
inline constexpr const char* kUserPasswdSynopsis = "kivod user passwd NAME [--db PATH]";
inline constexpr const char* kBackupSynopsis = "kivod backup FILE [--force] [--db PATH]";
// Every command's, in the order the manual lists them.
inline constexpr std::array<const char*, 6> kSynopses = {kServeSynopsis,      kUserAddSynopsis,
                                                         kUserListSynopsis,   kUserRemoveSynopsis,
                                                         kUserPasswdSynopsis, kBackupSynopsis};

// "kivod serve": runs the service until SIGINT or SIGTERM. Fails with a usage error for bad
// flags, otherwise when a setting from the environment is bad or the address, database or
// TLS files cannot be used.
base::Status ServeCommand(const std::vector<std::string>& args);

// "kivod user add|list|remove|passwd": manages accounts in the database. Fails with a usage
// error for bad words or flags, otherwise with the reason (name taken, no such user, no
// database, a refused confirmation, database error).
base::Status UserCommand(const std::vector<std::string>& args);

// "kivod backup FILE": copies the database to FILE while it may be in use. Fails with a usage
// error for bad words or flags, otherwise when there is no database, FILE exists (without
// --force) or the copy cannot be written.
base::Status BackupCommand(const std::vector<std::string>& args);

}  // namespace kivod

#pragma once

#include <string>

#include "base/error.h"
#include "domain/user.h"

namespace config {

// The state kept between runs: which service to talk to and who is signed in.
struct File {
  std::string Server;
  std::string AccessToken;
  std::string RefreshToken;
  domain::User User;

  // Writes the record to Path(): parent directories 0700, file 0600, replaced atomically.
  base::Status Save() const;
  // Forgets the tokens and the user; the server stays. Does not save.
  void ClearTokens();
};

// The file's path: $KIVO_CONFIG, else $XDG_CONFIG_HOME (or ~/.config) + "/kivo/config.json".
base::Result<std::string> Path();

// The stored configuration; a fresh one with the default server when no file exists.
// Fails on an unreadable file, or with "parse PATH: ..." on invalid content.
base::Result<File> Load();

// $KIVO_SERVER when non-empty, else the built-in default server.
std::string serverDefault();

// The record as the file's JSON text: indented, keys in a fixed order, no final newline.
std::string Encode(const File& f);

}  // namespace config

#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/tempdir.h"

namespace testsupport {

// A PostgreSQL server of the test's own: a fresh cluster in a temporary folder, listening on a
// free loopback port and on a socket in that folder, with one superuser ("kivo") that signs in
// without a password. Stopped, and its folder removed, on destruction. PostgreSQL refuses to
// run as root, so under root (as in CI) the cluster belongs to, and the server runs as, the
// unprivileged user "nobody".
class Postgres {
 public:
  // Starts a server; nullptr, with the reason in *why, when PostgreSQL's programs are not
  // installed or the server does not come up within a few seconds.
  static std::unique_ptr<Postgres> Start(std::string* why);

  ~Postgres();
  Postgres(const Postgres&) = delete;
  Postgres& operator=(const Postgres&) = delete;

  // A libpq URL of database on this server: postgresql://kivo@127.0.0.1:PORT/DATABASE.
  std::string Url(const std::string& database = "postgres") const;
  int Port() const { return port_; }

  // Creates an empty database (name: letters, digits and underscores) and returns its URL;
  // aborts the test when it cannot.
  std::string CreateDatabase(const std::string& name);

  // Kills the server at once (SIGKILL), as a crash would; Url stays valid for Restart.
  void Kill();
  // Starts the server again on the same cluster and port; false when it does not come up.
  bool Restart();

 private:
  Postgres() = default;
  bool launch(std::string* why);
  void stop();

  TempDir dir_;
  std::string bin_;  // the folder of initdb and postgres
  std::string data_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport

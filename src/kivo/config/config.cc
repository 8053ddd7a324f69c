/*
 * Finds, reads and writes the client's JSON configuration: the server, the two tokens and the
 * signed-in user. Path picks the file location from the environment. Load decodes the file into a
 * File and fills in the default server. File::Save creates the directory and writes Encode's text
 * to the file atomically.
 */
#include "config/config.h"

#include <cerrno>

#include "base/build_info.h"
#include "base/env.h"
#include "base/files.h"
#include "base/json.h"

namespace config {
namespace {

base::Result<File> decode(const std::string& text) {
  KIVO_ASSIGN_OR_RETURN(auto j, base::Decode(text));
  File f;
  // Each named member is read into the File's field, and an error from Finish makes decode fail.
  base::Reader r(j, "config");
  r.String("server", f.Server);
  r.String("access_token", f.AccessToken);
  r.String("refresh_token", f.RefreshToken);
  r.Object("user", f.User);
  KIVO_TRY(r.Finish());
  return f;
}

}  // namespace

std::string serverDefault() {
  std::string s = base::Getenv("KIVO_SERVER");
  // A non-empty KIVO_SERVER overrides the built-in default server.
  return s.empty() ? base::build::kDefaultServer : s;
}

base::Result<std::string> Path() {
  // KIVO_CONFIG wins; otherwise the path is $XDG_CONFIG_HOME/kivo/config.json, falling back to
  // ~/.config/kivo/config.json.
  if (std::string p = base::Getenv("KIVO_CONFIG"); !p.empty()) {
    return p;
  }
  std::string base = base::Getenv("XDG_CONFIG_HOME");
  if (base.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto home, base::HomeDir());
    base = home + "/.config";
  }
  return base + "/kivo/config.json";
}

base::Result<File> Load() {
  KIVO_ASSIGN_OR_RETURN(auto path, Path());
  auto text = base::ReadFile(path);
  if (!text) {
    // A missing file is not an error: Load returns an empty File with the default server, while
    // other read errors are passed up.
    if (base::IsErrno(text.error(), ENOENT)) {
      File fresh;
      fresh.Server = serverDefault();
      return fresh;
    }
    return text.error();
  }
  auto f = decode(*text);
  if (!f) {
    // The file stands in the way of every command, signing in again included.
    return base::Error::Wrap("parse " + path + ": " + f.error().Message() +
                                 "; fix the file or remove it and sign in again",
                             f.error());
  }
  // A file that names no server gets the default, the same as a missing file.
  if (f->Server.empty()) {
    f->Server = serverDefault();
  }
  return f;
}

std::string Encode(const File& f) {
  base::Json j = base::Json::object();
  j["server"] = f.Server;
  // Empty tokens and a zero user are left out, so Save after ClearTokens writes only the server.
  if (!f.AccessToken.empty()) {
    j["access_token"] = f.AccessToken;
  }
  if (!f.RefreshToken.empty()) {
    j["refresh_token"] = f.RefreshToken;
  }
  if (!f.User.IsZero()) {
    j["user"] = f.User.ToJSON();
  }
  return base::EncodeIndent(j);
}

base::Status File::Save() const {
  KIVO_ASSIGN_OR_RETURN(auto path, Path());
  KIVO_TRY(base::MkdirAll(base::DirName(path)));
  return base::WriteFileAtomic(path, Encode(*this));
}

void File::ClearTokens() {
  AccessToken.clear();
  RefreshToken.clear();
  User = domain::User{};
}

}  // namespace config

#pragma once

// Values stamped when the program is built.
namespace base::build {

extern const char* const kVersion;
extern const char* const kRevision;
extern const char* const kBuildTime;  // RFC 3339, UTC
extern const char* const kOS;
extern const char* const kArch;
extern const char* const kToolchain;
extern const char* const kDefaultServer;

}  // namespace base::build

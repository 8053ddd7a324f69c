#pragma once

#include <string>

namespace testsupport {

// Writes a fresh self-signed certificate for the address 127.0.0.1 (valid from an hour ago to
// an hour from now) and its private key as PEM files; throws std::runtime_error on failure.
// The certificate is its own CA: a client trusts it by trusting the certificate file.
void WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath);

}  // namespace testsupport

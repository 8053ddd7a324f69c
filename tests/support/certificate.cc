#include "support/certificate.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testsupport {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("self-signed certificate: ") + what);
  }
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  // Issuer and subject are both this certificate, so "hash" derives the key identifier from its
  // own public key, which has to be set before this call.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, value);
  const int added = X509_add_ext(cert, ext, -1);
  // X509_add_ext keeps its own copy, so the extension is freed whether or not adding it worked.
  X509_EXTENSION_free(ext);
  check(added == 1, value);
}

void writePEM(const std::string& path, const std::function<int(FILE*)>& write) {
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "w"), std::fclose);
  check(f != nullptr, path.c_str());
  check(write(f.get()) == 1, path.c_str());
}

}  // namespace

void WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  check(key != nullptr, "key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  check(cert != nullptr, "certificate");
  // The version field is zero-based: 2 means X.509 v3, which is needed to carry extensions.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Setting the issuer name equal to the subject makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  // Signing comes last because the signature covers every field and extension set above.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

  writePEM(certPath, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  writePEM(keyPath, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

}  // namespace testsupport

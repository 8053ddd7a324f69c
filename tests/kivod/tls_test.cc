#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "service.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

// Writes a fresh self-signed certificate for 127.0.0.1 and its key as PEM files.
void writeSelfSignedCertificate(const std::string& cert_path, const std::string& key_path) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  ASSERT_NE(key, nullptr);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  ASSERT_NE(cert, nullptr);
  ASSERT_EQ(X509_set_version(cert.get(), 2), 1);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

  FILE* f = std::fopen(cert_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_X509(f, cert.get());
  std::fclose(f);
  f = std::fopen(key_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

TEST(TLSTest, ServesTheAPIOverHTTPS) {
  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(writeSelfSignedCertificate(dir.Join("cert.pem"), dir.Join("key.pem")));
  TestService svc({dir.Join("cert.pem"), dir.Join("key.pem")});
  svc.AddUser("alice", "password-1");
  {
    auto tokens = svc.Login("alice", "password-1");
    auto res = svc.Get("/v1/auth/me", tokens["access_token"].get<std::string>());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(BodyJSON(res)["username"], "alice");
  }
  // Plain HTTP to the TLS port gets no answer.
  httplib::Client plain("http://127.0.0.1:" + std::to_string(svc.Port()));
  auto res = plain.Get("/v1/auth/me");
  EXPECT_TRUE(!res || res->status != 200);
}

TEST(TLSTest, UnusableCertificateFilesFailAtStart) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Join("cert.pem"), "not a certificate\n");
  testsupport::WriteFile(dir.Join("key.pem"), "not a key\n");
  try {
    TestService svc({dir.Join("cert.pem"), dir.Join("key.pem")});
    ADD_FAILURE() << "the server started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load TLS certificate"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kivodtest

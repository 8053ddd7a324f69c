/*
 * Checks that the service serves its API over HTTPS with a self-signed certificate, that a plain
 * HTTP request to the TLS port gets no successful answer, and that certificate files it cannot use
 * make the service fail to start with a clear error.
 */
#include <string>

#include <gtest/gtest.h>

#include "service.h"
#include "support/certificate.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

TEST(TLSTest, ServesTheAPIOverHTTPS) {
  testsupport::TempDir dir;
  testsupport::WriteSelfSignedCertificate(dir.Join("cert.pem"), dir.Join("key.pem"));
  // Passing cert and key paths makes TestService serve over TLS and build HTTPS clients.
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
  // Either no answer or any status other than 200 passes, since the test does not fix how the TLS
  // server turns away plain text.
  EXPECT_TRUE(!res || res->status != 200);
}

TEST(TLSTest, UnusableCertificateFilesFailAtStart) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Join("cert.pem"), "not a certificate\n");
  testsupport::WriteFile(dir.Join("key.pem"), "not a key\n");
  try {
    // Construction must throw while the server is created; reaching the next line means the server
    // started.
    TestService svc({dir.Join("cert.pem"), dir.Join("key.pem")});
    ADD_FAILURE() << "the server started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load TLS certificate"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kivodtest

// kivo against a kivod that serves TLS with a certificate of its own.
#include <gtest/gtest.h>

#include "support/certificate.h"
#include "support/fake_server.h"
#include "support/kivod.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

// Each test makes its own self-signed certificate and key. It then starts a server that serves TLS
// with them and has a user "alice" to log in as.
class TLS : public testing::Test {
 protected:
  void SetUp() override {
    // The test stops here if the certificate cannot be written, before a server is started on
    // missing files.
    ASSERT_NO_THROW(testsupport::WriteSelfSignedCertificate(cert(), dir_.Join("key.pem")));
    server_ = std::make_unique<testsupport::Kivod>(
        dir_.Path(),
        std::vector<std::string>{"--tls-cert", cert(), "--tls-key", dir_.Join("key.pem")});
    server_->AddUser("alice", "correct horse");
  }

  // kivo with SSL_CERT_FILE set to certFile (unset when empty) and no SSL_CERT_DIR.
  ProcResult kivo(std::vector<std::string> args, const std::string& certFile) {
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary()};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    // KIVO_SERVER is unset, so the address comes from --server on login and from the saved
    // configuration afterwards. SSL_CERT_DIR is unset, which leaves SSL_CERT_FILE as the trust
    // setting the test controls.
    opts.env = {
        {"HOME", dir_.Path()},
        {"KIVO_CONFIG", dir_.Join("config.json")},
        {"KIVO_SERVER", std::nullopt},
        {"XDG_CACHE_HOME", dir_.Join("cache")},
        {"NO_COLOR", std::nullopt},
        {"SSL_CERT_DIR", std::nullopt},
        {"SSL_CERT_FILE", certFile.empty() ? std::nullopt : std::optional<std::string>(certFile)}};
    return testsupport::Run(opts);
  }

  ProcResult login(const std::string& server, const std::string& certFile) {
    return kivo({"auth", "login", "--server", server, "-u", "alice", "-p", "correct horse"},
                certFile);
  }

  std::string cert() const { return dir_.Join("cert.pem"); }
  std::string https() const { return "https://127.0.0.1:" + std::to_string(server_->Port()); }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::Kivod> server_;
};

TEST_F(TLS, SelfSignedCertificateIsTrustedThroughSSLCertFile) {
  // Without a CA file the handshake fails: status 1, an error naming the certificate with the
  // SSL_CERT_FILE hint, and no configuration written.
  ProcResult r = login(https(), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("set SSL_CERT_FILE to that certificate"), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::ReadFile(dir_.Join("config.json")), "");

  // With the certificate trusted, login succeeds. whoami, given no --server, then reaches the same
  // address through the saved configuration.
  r = login(https(), cert());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as alice — " + https() + "\n");
  r = kivo({"auth", "whoami"}, cert());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alice (id 1)\n" + https() + "\n");
}

TEST_F(TLS, WrongCertificateSettingsOrSchemeSayWhatToChange) {
  struct Case {
    std::string server;
    std::string certFile;
    std::string hint;
  };
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_->Port());
  testsupport::FakeServer plainServer;
  const Case cases[] = {
      {https(), dir_.Join("missing.pem"),
       "check the CA file or directory that SSL_CERT_FILE or SSL_CERT_DIR names\n"},
      {plain, cert(), "if the server speaks TLS, use https:// in its address\n"},
      {"https://" + plainServer.URL().substr(std::string("http://").size()), cert(),
       "if the server speaks plain HTTP, use http:// in its address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.certFile);
    const ProcResult r = login(c.server, c.certFile);
    EXPECT_EQ(r.status, 1);
    // Each error must end in "; " followed by the hint for that mistake.
    EXPECT_TRUE(r.err.ends_with("; " + c.hint)) << r.err;
  }
}

}  // namespace

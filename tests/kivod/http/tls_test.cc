/*
 * Starts TestService with a self-signed certificate and key and runs four checks. The API answers
 * over HTTPS, and plain HTTP to the same port gets no successful answer. Only certain TLS 1.2
 * cipher suites can complete a handshake. PEM files that cannot be loaded stop the service from
 * starting. handshakeTLS12 opens a raw socket to the port and runs an OpenSSL client handshake
 * limited to one cipher list.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "service.h"
#include "support/certificate.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

TEST(TLSTest, ServesTheAPIOverHTTPS) {
  testsupport::TempDir dir;
  testsupport::WriteSelfSignedCertificate(dir.Join("cert.pem"), dir.Join("key.pem"));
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
  // Either no answer or any non-200 status passes.
  EXPECT_TRUE(!res || res->status != 200);
}

// Whether a TLS 1.2 handshake offering only ciphers (an OpenSSL cipher list) succeeds.
bool handshakeTLS12(int port, const char* ciphers) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Capping at TLS 1.2 lets the cipher list decide the outcome, since SSL_CTX_set_cipher_list does
  // not govern TLS 1.3 suites.
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, ciphers), 1) << ciphers;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  // The client sets no peer verification, so the self-signed certificate does not fail the
  // handshake; a refused connection also returns false.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ok = SSL_connect(ssl) == 1;
    SSL_free(ssl);
  }
  ::close(fd);
  SSL_CTX_free(ctx);
  return ok;
}

TEST(TLSTest, TLS12OffersAuthenticatedEncryptionOnly) {
  testsupport::TempDir dir;
  testsupport::WriteSelfSignedCertificate(dir.Join("cert.pem"), dir.Join("key.pem"));
  TestService svc({dir.Join("cert.pem"), dir.Join("key.pem")});
  for (const char* cbc :
       {"ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA",
        "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256", "AES128-SHA", "AES128-GCM-SHA256"}) {
    // Refused: CBC suites with SHA-1 or SHA-256 MACs, and plain RSA key exchange even with
    // AES-GCM.
    EXPECT_FALSE(handshakeTLS12(svc.Port(), cbc)) << cbc;
  }
  // Accepted: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305.
  EXPECT_TRUE(
      handshakeTLS12(svc.Port(), "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256"));
  EXPECT_TRUE(
      handshakeTLS12(svc.Port(), "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305"));
}

TEST(TLSTest, UnusableCertificateFilesFailAtStart) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.Join("cert.pem"), "not a certificate\n");
  testsupport::WriteFile(dir.Join("key.pem"), "not a key\n");
  try {
    TestService svc({dir.Join("cert.pem"), dir.Join("key.pem")});
    // This line is reached only if the constructor returned.
    ADD_FAILURE() << "the server started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load TLS certificate"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kivodtest

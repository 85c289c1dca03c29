/*
 * Makes certificates with the platform's crypto code, parses their PEM text back and lets OpenSSL
 * judge them. A server certificate must chain to the CA that signed it, match just the names and
 * addresses asked for and not be a CA itself. Input that cannot give such a certificate must give
 * none.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/crypto/Certificates.h"
#include "platform/net/NetTestSupport.h"

namespace lumo::testing {
namespace {

using platform::crypto::makeCertificateAuthority;
using platform::crypto::makeServerCertificate;

// The BIO reads the string in place, so it is freed before the string can go. Unreadable PEM gives
// a pointer that tests false, and X509_free accepts that null.
std::shared_ptr<X509> parse(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return std::shared_ptr<X509>(cert, X509_free);
}

// Verifies `leaf` against `ca` for TLS server use.
bool verifies(X509* leaf, X509* ca) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  // No intermediate certificates are handed over, so the leaf has to be issued by the CA directly.
  X509_STORE_CTX_init(ctx, store, leaf, nullptr);
  X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
  bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return ok;
}

TEST(CertificatesTest, CaIsASelfSignedAuthority) {
  const auto& ca = sharedTestCa();
  auto cert = parse(ca.certPem);
  ASSERT_TRUE(cert);
  EXPECT_EQ(X509_check_ca(cert.get()), 1);
  EXPECT_EQ(X509_check_issued(cert.get(), cert.get()), X509_V_OK);
  // The issuer check above compares names and identifiers; this one proves the signature with the
  // certificate's own key.
  EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
  EXPECT_NE(ca.keyPem.find("PRIVATE KEY"), std::string::npos);
}

TEST(CertificatesTest, ServerCertificateCarriesItsNamesAndChainsToTheCa) {
  auto server =
      makeServerCertificate(sharedTestCa(), "server", {"localhost", "lumo.test"}, {"127.0.0.1", "::1"});
  ASSERT_TRUE(server);
  auto cert = parse(server->certPem);
  auto ca = parse(sharedTestCa().certPem);
  ASSERT_TRUE(cert && ca);
  EXPECT_TRUE(verifies(cert.get(), ca.get()));
  EXPECT_EQ(X509_check_ca(cert.get()), 0);

  struct Name {
    const char* text;
    bool ip;
    bool matches;
  };
  for (const Name& n :
       {Name{"localhost", false, true}, Name{"lumo.test", false, true}, Name{"127.0.0.1", true, true},
        Name{"::1", true, true}, Name{"other.test", false, false}, Name{"127.0.0.2", true, false}}) {
    int rc =
        n.ip ? X509_check_ip_asc(cert.get(), n.text, 0) : X509_check_host(cert.get(), n.text, 0, 0, nullptr);
    // The checks return 1 for a match, 0 for none and a negative number on error, so a plain truth
    // test would count an error as a match.
    EXPECT_EQ(rc == 1, n.matches) << n.text;
  }

  auto stranger = makeCertificateAuthority("Stranger CA");
  ASSERT_TRUE(stranger);
  EXPECT_FALSE(verifies(cert.get(), parse(stranger->certPem).get()));
}

TEST(CertificatesTest, BadInputGivesNoCertificate) {
  auto ca = sharedTestCa();
  auto stranger = makeCertificateAuthority("Stranger CA");
  ASSERT_TRUE(stranger);
  platform::crypto::CertificateAuthority mixed{ca.certPem, stranger->keyPem};
  struct Case {
    const char* what;
    platform::crypto::CertificateAuthority ca;
    std::vector<std::string> dns, ips;
  };
  // The third row hides a second entry behind a comma: it must fail as an address, not be read as
  // two entries.
  for (const Case& c : std::vector<Case>{
           {"no names", ca, {}, {}},
           {"bad address", ca, {"localhost"}, {"127.0.0.300"}},
           {"address with extra entry", ca, {}, {"127.0.0.1,DNS:evil.test"}},
           {"empty name", ca, {""}, {}},
           {"key of another CA", mixed, {"localhost"}, {}},
           {"no CA", {}, {"localhost"}, {}},
       }) {
    EXPECT_FALSE(makeServerCertificate(c.ca, "server", c.dns, c.ips)) << c.what;
  }
  EXPECT_FALSE(makeCertificateAuthority("CA", 0));
}

}  // namespace
}  // namespace lumo::testing

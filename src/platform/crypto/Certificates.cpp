/*
 * Creates X.509 certificates with OpenSSL: a self-signed authority, and server certificates that
 * it signs. Both kinds start from a fresh RSA key and a common base (serial, validity, subject,
 * public key), then get issuer and extensions, and are signed last, since the signature covers all
 * that came before. Keys and certificates pass between the two steps as PEM text, so the server
 * step first parses the authority back. Failure at any step gives nullopt.
 */
#include "platform/crypto/Certificates.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace lumo::platform::crypto {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

constexpr int kKeyBits = 2048;
// Issued a little in the past, so that a peer whose clock is slightly behind accepts it.
constexpr long kBackdateSeconds = 60 * 60;

// On failure key is set back to null, so the returned pointer is empty and callers need only one
// test.
PKeyPtr makeKey() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  if (!ctx) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, kKeyBits) <= 0 ||
      EVP_PKEY_keygen(ctx, &key) <= 0)
    key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  return PKeyPtr(key);
}

// Runs write on a memory BIO and copies the text out before the BIO frees its buffer. A failed
// write gives an empty string, which the two makers below test as the error sign.
std::string toPem(const std::function<int(BIO*)>& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string certPem(X509* cert) {
  return toPem([cert](BIO* b) { return PEM_write_bio_X509(b, cert); });
}

std::string keyPem(EVP_PKEY* key) {
  return toPem(
      [key](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

// The BIO reads straight from pem's memory without a copy, so pem must outlive it. Text that
// doesn't parse gives a null pointer.
X509Ptr readCert(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

PKeyPtr readKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return PKeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Makes a 16-byte big-endian serial. The two masks force the first byte into 0x01 to 0x7F: 0x80
// becomes 0x01 and 0xFF becomes 0x7F, so the DER form stays at 16 bytes.
bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  bytes[0] |= 0x01;  // and not zero
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (!bn) return false;
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

// Builds an extension from OpenSSL's configuration syntax. The context gives it both certificates,
// as the subject key identifier is hashed from cert's public key and the authority one is taken
// from issuer. X509_add_ext stores a copy, so ext is freed either way.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate with subject CN, key, validity and serial set; issuer and extensions come later.
X509Ptr baseCertificate(const std::string& commonName, EVP_PKEY* key, int days) {
  // Zero days would make a certificate that has expired as soon as it is issued.
  if (days <= 0) return nullptr;
  X509Ptr cert(X509_new());
  // Version numbers count from 0, so 2 means X.509 v3, which extensions require.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 24 * 60 * 60))
    return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) != 1)
    return nullptr;
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

// Takes ownership of value whatever the outcome, so callers don't free it after a failure.
bool addName(GENERAL_NAMES* names, int type, ASN1_STRING* value) {
  GENERAL_NAME* name = GENERAL_NAME_new();
  if (!name) {
    ASN1_STRING_free(value);
    return false;
  }
  // From here name owns value, and freeing name frees both.
  GENERAL_NAME_set0_value(name, type, value);
  if (sk_GENERAL_NAME_push(names, name) == 0) {
    GENERAL_NAME_free(name);
    return false;
  }
  return true;
}

// subjectAltName built entry by entry, so a name can never add entries of its own.
bool addSubjectAltNames(X509* cert, const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses) {
  NamesPtr names(sk_GENERAL_NAME_new_null());
  if (!names) return false;
  for (const auto& dns : dnsNames) {
    // One bad entry refuses the whole list instead of being skipped, so a certificate never lacks
    // a name the caller asked for.
    if (dns.empty()) return false;
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (!text || ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) != 1) {
      ASN1_STRING_free(text);
      return false;
    }
    if (!addName(names.get(), GEN_DNS, text)) return false;
  }
  for (const auto& ip : ipAddresses) {
    unsigned char bytes[16];
    int length = 0;
    // The entry holds raw network-order bytes, not text: 4 for IPv4, 16 for IPv6. The buffer is
    // sized for the longer.
    if (inet_pton(AF_INET, ip.c_str(), bytes) == 1)
      length = 4;
    else if (inet_pton(AF_INET6, ip.c_str(), bytes) == 1)
      length = 16;
    else
      return false;
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    if (!octets || ASN1_OCTET_STRING_set(octets, bytes, length) != 1) {
      ASN1_OCTET_STRING_free(octets);
      return false;
    }
    if (!addName(names.get(), GEN_IPADD, octets)) return false;
  }
  // At least one name is required, so two empty lists fail.
  if (sk_GENERAL_NAME_num(names.get()) == 0) return false;
  return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

}  // namespace

std::optional<CertificateAuthority> makeCertificateAuthority(const std::string& commonName, int days) {
  PKeyPtr key = makeKey();
  if (!key) return std::nullopt;
  X509Ptr cert = baseCertificate(commonName, key.get(), days);
  if (!cert) return std::nullopt;
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1) return std::nullopt;
  // The subject key identifier must go in before the authority one, which here is read back from
  // this same certificate.
  if (!addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), cert.get(), NID_authority_key_identifier, "keyid:always"))
    return std::nullopt;
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return std::nullopt;
  CertificateAuthority ca{certPem(cert.get()), keyPem(key.get())};
  ERR_clear_error();
  if (ca.certPem.empty() || ca.keyPem.empty()) return std::nullopt;
  return ca;
}

std::optional<ServerCertificate> makeServerCertificate(const CertificateAuthority& ca,
                                                       const std::string& commonName,
                                                       const std::vector<std::string>& dnsNames,
                                                       const std::vector<std::string>& ipAddresses,
                                                       int days) {
  X509Ptr caCert = readCert(ca.certPem);
  PKeyPtr caKey = readKey(ca.keyPem);
  ERR_clear_error();
  // The key must match the certificate, or peers trusting the CA would reject the signature made
  // with it.
  if (!caCert || !caKey || X509_check_private_key(caCert.get(), caKey.get()) != 1) return std::nullopt;
  PKeyPtr key = makeKey();
  if (!key) return std::nullopt;
  X509Ptr cert = baseCertificate(commonName, key.get(), days);
  if (!cert) return std::nullopt;
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get())) != 1) return std::nullopt;
  // The issuer is now the CA certificate, so the authority key identifier comes from there.
  // CA:FALSE keeps this certificate from issuing others.
  if (!addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") ||
      !addSubjectAltNames(cert.get(), dnsNames, ipAddresses))
    return std::nullopt;
  if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) return std::nullopt;
  ServerCertificate server{certPem(cert.get()), keyPem(key.get())};
  ERR_clear_error();
  if (server.certPem.empty() || server.keyPem.empty()) return std::nullopt;
  return server;
}

}  // namespace lumo::platform::crypto

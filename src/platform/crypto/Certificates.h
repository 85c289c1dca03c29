#pragma once
// Certificate authority and server certificates for loopback peers (sandbox, test servers).
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform::crypto {

struct CertificateAuthority {
  std::string certPem;
  std::string keyPem;
};

struct ServerCertificate {
  std::string certPem;  // signed by the CA
  std::string keyPem;
};

// A self-signed CA (RSA 2048, SHA-256, valid `days`).
std::optional<CertificateAuthority> makeCertificateAuthority(const std::string& commonName, int days = 3650);
// A server certificate for the given DNS names and IP addresses (subjectAltName), signed by `ca`.
std::optional<ServerCertificate> makeServerCertificate(const CertificateAuthority& ca, const std::string& commonName,
                                                       const std::vector<std::string>& dnsNames,
                                                       const std::vector<std::string>& ipAddresses, int days = 825);

}  // namespace lumo::platform::crypto

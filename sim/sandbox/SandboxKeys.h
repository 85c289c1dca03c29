#pragma once
// The sandbox's keys and certificates, made on first start in its data folder (files 0600,
// folder 0700) and read back on later starts: the CA and the server certificate for 127.0.0.1
// and localhost, the request sign key, the mall sign constant, the RSA key pairs of the password
// blocks, the PIN blocks and the card-not-present form, the admin key, the key that seals
// identity numbers and the partner sites' own secret. Also writes the client's deployment
// settings file.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sandbox {

struct SandboxKeys {
  std::string dataDir;
  std::string caFile;          // CA certificate PEM (handed to the client)
  std::string serverCertFile;  // server certificate PEM
  std::string serverKeyFile;   // server private key PEM

  std::string signKey;           // 32 lower-case hexadecimal characters
  std::string mallSignConstant;  // four digits and four upper-case letters
  std::string userPasswordPrivate, userPasswordPublic;
  std::string cardPinPrivate, cardPinPublic;
  std::string noCardPayPrivate, noCardPayPublic;
  std::string adminKey;  // required by the admin interface
  std::string identityKey;  // 64 hexadecimal characters: seals identity numbers in the database
  // The partner sites' own secret (64 hexadecimal characters): what they sign for themselves.
  // Never in the deployment settings.
  std::string partnerSecret;

  static std::optional<SandboxKeys> loadOrCreate(const std::string& dataDir, std::string* error = nullptr);
};

struct DeploymentSettings {
  std::vector<std::string> endpoints;  // three unified action addresses
  std::string contentServer;
  std::vector<std::string> partnerHosts;
  std::string readerFile;  // absolute path of the reader file
  std::map<std::string, std::string> partnerSites;  // partner kind -> base address
  std::string partnerSalt;
  std::map<std::string, std::string> extraPayTypes;  // pay-type code -> label
  std::string paymentHost;  // host of our own payment links
  std::string billSite;     // base address of the wallet company's bill site
};

// The deployment settings JSON the client reads.
std::string deploymentJson(const SandboxKeys& keys, const DeploymentSettings& settings);

namespace files {
std::optional<std::string> read(const std::string& path);
// Temporary file, flush, rename; mode 0600.
bool writeAtomic(const std::string& path, const std::string& content);
// Creates the folder and its parents (new folders 0700).
bool ensureDir(const std::string& path);
std::string join(const std::string& a, const std::string& b);
}  // namespace files

}  // namespace lumo::sandbox

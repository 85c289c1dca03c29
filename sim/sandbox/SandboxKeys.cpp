/*
 * Builds the sandbox's identity on disk and hands the client its share of it. loadOrCreate
 * prepares the folder, then the certificate authority, the server certificate signed by it, the
 * single-text secrets and the RSA pairs, reusing what is present and making what is missing or
 * empty. deploymentJson then turns the loaded keys and the caller's settings into the client's
 * file. The files helpers underneath do the reading, the atomic writing and the folder creation.
 */
#include "sim/sandbox/SandboxKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/crypto/Certificates.h"
#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

namespace files {

std::optional<std::string> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool writeAtomic(const std::string& path, const std::string& content) {
  // The temporary file sits beside its target because rename replaces a file atomically only
  // within one file system; the process id keeps two processes from sharing it.
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    // write may accept fewer bytes than offered or be interrupted by a signal, so the loop
    // continues from the count already written.
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The mode given to open is applied only to a new file, so fchmod also corrects a leftover
  // temporary file. fsync comes before the rename so that the new name does not appear ahead of
  // its content.
  bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  // close stands on the left of && so that it runs even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool ensureDir(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  // Parents are made first: "/a/b/c" asks for "/a/b", which asks for "/a". The slash > 0 test ends
  // the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !ensureDir(path.substr(0, slash))) return false;
  // EEXIST counts as success because another process may have made the folder since the stat, and
  // because "/a/b/" has just created "/a/b" as its own parent.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

}  // namespace files

namespace {

namespace pc = lumo::platform::crypto;

// Reads a text file, or makes and writes it when missing.
template <class Make>
bool loadOrMake(const std::string& path, std::string& out, Make make) {
  // The text is used exactly as stored, without trimming, so a newline added to the file by hand
  // becomes part of the key.
  if (auto text = files::read(path); text && !text->empty()) {
    out = *text;
    return true;
  }
  out = make();
  return !out.empty() && files::writeAtomic(path, out);
}

bool loadOrMakePair(const std::string& dir, const std::string& base, std::string& privatePem,
                    std::string& publicPem) {
  std::string privPath = files::join(dir, base + ".key");
  std::string pubPath = files::join(dir, base + ".pub");
  auto priv = files::read(privPath);
  auto pub = files::read(pubPath);
  // Both halves must be there. If either is missing or empty the pair is made anew, and clients
  // then need settings with the new public key.
  if (priv && pub && !priv->empty() && !pub->empty()) {
    privatePem = *priv;
    publicPem = *pub;
    return true;
  }
  // A 1024-bit key gives 128-byte blocks, of which PKCS#1 v1.5 padding takes at least 11, leaving
  // 117 for text. A password block spends 8 + 2 + 82 + 11 of them on zeros, length, longest
  // password and mobile number, so kMaxPasswordLength depends on this size.
  auto pair = pc::rsaGenerate(1024);
  if (!pair) return false;
  privatePem = pair->privatePem;
  publicPem = pair->publicPem;
  return files::writeAtomic(privPath, privatePem) && files::writeAtomic(pubPath, publicPem);
}

}  // namespace

std::optional<SandboxKeys> SandboxKeys::loadOrCreate(const std::string& dataDir, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<SandboxKeys> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!files::ensureDir(dataDir)) return fail("cannot create data folder " + dataDir);
  ::chmod(dataDir.c_str(), 0700);
  SandboxKeys k;
  k.dataDir = dataDir;
  k.caFile = files::join(dataDir, "ca.pem");
  k.serverCertFile = files::join(dataDir, "server.pem");
  k.serverKeyFile = files::join(dataDir, "server.key");
  const std::string caKeyFile = files::join(dataDir, "ca.key");

  auto caCert = files::read(k.caFile);
  auto caKey = files::read(caKeyFile);
  auto serverCert = files::read(k.serverCertFile);
  auto serverKey = files::read(k.serverKeyFile);
  // Certificate and key are useful only together: without the key no server certificate can be
  // signed, so losing either one replaces both. Clients that hold the earlier ca.pem must then be
  // given the new one.
  if (!caCert || !caKey || caCert->empty() || caKey->empty()) {
    auto ca = pc::makeCertificateAuthority("Lumo Sandbox CA");
    if (!ca) return fail("cannot make the certificate authority");
    if (!files::writeAtomic(caKeyFile, ca->keyPem) || !files::writeAtomic(k.caFile, ca->certPem))
      return fail("cannot write the certificate authority");
    caCert = ca->certPem;
    caKey = ca->keyPem;
    serverCert.reset();  // a new CA needs a new server certificate
  }
  if (!serverCert || !serverKey || serverCert->empty() || serverKey->empty()) {
    pc::CertificateAuthority ca{*caCert, *caKey};
    auto server = pc::makeServerCertificate(ca, "127.0.0.1", {"localhost"}, {"127.0.0.1"});
    if (!server) return fail("cannot make the server certificate");
    if (!files::writeAtomic(k.serverKeyFile, server->keyPem) ||
        !files::writeAtomic(k.serverCertFile, server->certPem))
      return fail("cannot write the server certificate");
  }

  // The chain stops at the first file that cannot be read or written. Each file is made on its
  // own, so deleting one renews that secret alone. Renewing identity.key means that numbers sealed
  // under the earlier key no longer open.
  if (!loadOrMake(files::join(dataDir, "sign.key"), k.signKey, [] { return randomHex(16, false); }) ||
      !loadOrMake(files::join(dataDir, "mall-sign.constant"), k.mallSignConstant,
                  [] { return randomDigits(4) + randomUpperLetters(4); }) ||
      !loadOrMake(files::join(dataDir, "admin.key"), k.adminKey, [] { return randomHex(16, false); }) ||
      !loadOrMake(files::join(dataDir, "identity.key"), k.identityKey, [] { return randomHex(32, false); }) ||
      !loadOrMake(files::join(dataDir, "partner.key"), k.partnerSecret, [] { return randomHex(32, false); }))
    return fail("cannot write the sign key, mall constant, admin key, identity key or partner key");
  if (!loadOrMakePair(dataDir, "user-password", k.userPasswordPrivate, k.userPasswordPublic) ||
      !loadOrMakePair(dataDir, "card-pin", k.cardPinPrivate, k.cardPinPublic) ||
      !loadOrMakePair(dataDir, "no-card-pay", k.noCardPayPrivate, k.noCardPayPublic))
    return fail("cannot make or read the RSA key pairs");
  return k;
}

// Only the public halves of the RSA pairs go in; the admin key, identity key and partner secret
// stay out. caFile is written as a path, not as the certificate text.
std::string deploymentJson(const SandboxKeys& keys, const DeploymentSettings& settings) {
  nlohmann::json j;
  j["endpoints"] = settings.endpoints;
  j["contentServer"] = settings.contentServer;
  j["caFile"] = keys.caFile;
  j["signKey"] = keys.signKey;
  j["mallSignConstant"] = keys.mallSignConstant;
  j["userPasswordKey"] = keys.userPasswordPublic;
  j["cardPinKey"] = keys.cardPinPublic;
  j["noCardPayKey"] = keys.noCardPayPublic;
  j["partnerHosts"] = settings.partnerHosts;
  j["readerFile"] = settings.readerFile;
  // From here on an empty setting is left out altogether, so the client sees an absent key and not
  // an empty value.
  if (!settings.partnerSites.empty()) j["partnerSites"] = settings.partnerSites;
  if (!settings.partnerSalt.empty()) j["partnerSalt"] = settings.partnerSalt;
  if (!settings.extraPayTypes.empty()) j["extraPayTypes"] = settings.extraPayTypes;
  if (!settings.paymentHost.empty()) j["paymentHost"] = settings.paymentHost;
  if (!settings.billSite.empty()) j["billSite"] = settings.billSite;
  return j.dump(2) + "\n";
}

}  // namespace lumo::sandbox

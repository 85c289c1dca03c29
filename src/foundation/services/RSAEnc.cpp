#include "foundation/services/RSAEnc.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "platform/sys/KeyChain.h"

namespace lumo {

namespace {

using platform::Bytes;
using platform::Value;

constexpr std::string_view kBeginMarker = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEndMarker = "-----END PUBLIC KEY-----";

// The rsaEncryption algorithm identifier with its NULL parameters.
constexpr uint8_t kRsaAlgorithmId[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                       0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

std::optional<Bytes> pemBody(std::string_view pem) {
  const auto begin = pem.find(kBeginMarker);
  const auto end = pem.find(kEndMarker);
  // An end marker before the begin marker encloses nothing: cutting there would read out of range.
  if (begin != std::string_view::npos && end != std::string_view::npos && end >= begin + kBeginMarker.size())
    pem = pem.substr(begin + kBeginMarker.size(), end - begin - kBeginMarker.size());
  std::string b64;
  for (char c : pem) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '+' || c == '/' || c == '=';
    if (alphabet) b64.push_back(c);  // white space and stray characters are ignored
  }
  return platform::crypto::base64Decode(b64);
}

Value keyQuery() {
  Value q = Value::dict();
  q[platform::kKeyChainAttrClass] = platform::kKeyChainClassKey;
  q[platform::kKeyChainAttrKeyType] = platform::kKeyChainKeyTypeRSA;
  const std::string_view tag = RSAEnc::kPublicKeyTag;
  q[platform::kKeyChainAttrApplicationTag] = Bytes(tag.begin(), tag.end());
  return q;
}

std::string pkcs1Pem(const Bytes& rsaPublicKey) {
  std::string b64 = platform::crypto::base64Encode(rsaPublicKey);
  std::string pem = "-----BEGIN RSA PUBLIC KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
  pem += "-----END RSA PUBLIC KEY-----\n";
  return pem;
}

}  // namespace

std::optional<Bytes> RSAEnc::stripPublicKeyHeader(const Bytes& der) {
  if (der.empty() || der[0] != 0x30) return std::nullopt;
  size_t idx = 1;
  if (idx >= der.size()) return std::nullopt;  // truncated input: reading on would run past its end
  const uint8_t seqLen = der[idx];
  idx += seqLen <= 0x80 ? 1 : 1 + (seqLen - 0x80);
  if (idx + sizeof kRsaAlgorithmId + 1 > der.size()) return std::nullopt;  // truncated: past its end
  if (!std::equal(std::begin(kRsaAlgorithmId), std::end(kRsaAlgorithmId), der.begin() + idx))
    return std::nullopt;
  idx += sizeof kRsaAlgorithmId;
  if (der[idx] != 0x03) return std::nullopt;
  ++idx;
  if (idx >= der.size()) return std::nullopt;  // truncated input: reading on would run past its end
  const uint8_t bitLen = der[idx];
  idx += bitLen <= 0x80 ? 1 : 1 + (bitLen - 0x80);
  if (idx >= der.size() || der[idx] != 0x00) return std::nullopt;  // the size check: truncated input
  ++idx;
  return Bytes(der.begin() + idx, der.end());
}

std::optional<RSAPublicKeyRef> RSAEnc::addPublicKey(std::string_view publicKeyPem) {
  const auto der = pemBody(publicKeyPem);
  if (!der) return std::nullopt;
  const auto key = stripPublicKeyHeader(*der);
  if (!key) return std::nullopt;

  auto& chain = platform::KeyChain::shared();
  chain.remove(keyQuery());
  Value item = keyQuery();
  item[platform::kKeyChainValueData] = *key;
  item[platform::kKeyChainAttrKeyClass] = platform::kKeyChainKeyClassPublic;
  int64_t persistentRef = 0;
  const int status = chain.add(item, &persistentRef);
  if (status != platform::kKeyChainSuccess && status != platform::kKeyChainDuplicateItem) return std::nullopt;

  Value query = keyQuery();
  query[platform::kKeyChainAttrKeyClass] = platform::kKeyChainKeyClassPublic;
  Value found;
  if (chain.copyMatching(query, &found) != platform::kKeyChainSuccess) return std::nullopt;
  RSAPublicKeyRef ref;
  ref.rsaPublicKey = found[platform::kKeyChainValueData].asBytes();
  const auto components = platform::crypto::rsaPublicComponents(pkcs1Pem(ref.rsaPublicKey));
  if (!components) return std::nullopt;  // bytes that are no RSA key give no key reference: a failed look-up
  const Bytes& modulus = components->first;
  const auto firstNonZero = std::find_if(modulus.begin(), modulus.end(), [](uint8_t b) { return b != 0; });
  ref.blockSize = static_cast<size_t>(modulus.end() - firstNonZero);
  if (ref.blockSize == 0) return std::nullopt;  // a zero modulus is no usable key: a failed look-up
  return ref;
}

std::optional<std::string> RSAEnc::encryptData(const Bytes& data, std::string_view publicKeyPem) {
  if (publicKeyPem.empty()) return std::nullopt;
  const auto key = addPublicKey(publicKeyPem);
  if (!key) return std::nullopt;
  // A block under 11 bytes holds no data at all (and block size minus 11 would wrap round).
  if (key->blockSize < 11 || data.size() > key->blockSize - 11) return std::nullopt;
  const auto cipher = platform::crypto::rsaPublicEncrypt(pkcs1Pem(key->rsaPublicKey), data);
  if (!cipher) return std::nullopt;
  return platform::crypto::base64Encode(*cipher);
}

std::optional<std::string> RSAEnc::encryptString(std::string_view text, std::string_view publicKeyPem) {
  return encryptData(Bytes(text.begin(), text.end()), publicKeyPem);
}

}  // namespace lumo

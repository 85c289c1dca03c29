// Digests, ciphers and encodings over OpenSSL 3.
//
// Single DES lives in OpenSSL 3's legacy provider. It is fetched from a private library
// context (so the process-wide default provider set stays untouched); when the legacy provider
// cannot be loaded, the low-level DES_* routines are used instead.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <memory>
#include <mutex>

namespace lumo::platform::crypto {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* d) const { OSSL_DECODER_CTX_free(d); }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// ---- digests ----

Bytes digest(const EVP_MD* md, const uint8_t* data, size_t len) {
  // An empty result means that OpenSSL refused or failed the digest, as a real digest is never
  // empty. The buffer holds the longest digest OpenSSL has, and outLen cuts it to the real one,
  // such as 16 bytes for MD5 and 32 for SHA-256.
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data, len) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1) {
    return {};
  }
  return Bytes(out, out + outLen);
}

const uint8_t* ptr(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// ---- block ciphers ----

// A private library context holding the legacy provider (for single DES) and the default one.
class LegacyCiphers {
 public:
  static LegacyCiphers& instance() {
    static LegacyCiphers self;
    return self;
  }
  const EVP_CIPHER* desEcb() const { return desEcb_; }
  const EVP_CIPHER* desCbc() const { return desCbc_; }

 private:
  // The ciphers stay null when the context or the legacy provider is missing, and des takes that
  // as the sign to use desLowLevel.
  LegacyCiphers() {
    libctx_ = OSSL_LIB_CTX_new();
    if (!libctx_) return;
    legacy_ = OSSL_PROVIDER_load(libctx_, "legacy");
    // Once a provider is loaded explicitly, a context no longer brings in the default one by
    // itself, so it is loaded too.
    default_ = OSSL_PROVIDER_load(libctx_, "default");
    if (legacy_) {
      desEcb_ = EVP_CIPHER_fetch(libctx_, "DES-ECB", nullptr);
      desCbc_ = EVP_CIPHER_fetch(libctx_, "DES-CBC", nullptr);
    }
  }
  // Lives for the whole process (function-local static); freeing at exit would race other
  // static destructors that may still encrypt.
  OSSL_LIB_CTX* libctx_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* desEcb_ = nullptr;
  EVP_CIPHER* desCbc_ = nullptr;
};

// Shared by all the EVP ciphers here. Checks the sizes of data and key, then runs init, update and
// final in one go. It does not see the length of iv, so callers must pass a full block or, for
// ECB, null. A wrong size, an OpenSSL failure or bad padding gives nullopt, never partial output.
std::optional<Bytes> runCipher(const EVP_CIPHER* cipher, const Bytes& key, const uint8_t* iv,
                               const Bytes& data, bool encrypt, bool padding) {
  if (!cipher) return std::nullopt;
  const int block = EVP_CIPHER_get_block_size(cipher);
  if (!padding && block > 1 && data.size() % static_cast<size_t>(block) != 0) return std::nullopt;
  // Padding adds at least one byte, so padded ciphertext is at least one full block: empty
  // plaintext encrypts to 16 bytes with AES.
  if (!encrypt && padding && (data.empty() || data.size() % static_cast<size_t>(block) != 0))
    return std::nullopt;
  if (key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher))) return std::nullopt;
  // EVP takes lengths as int; the margin of 64 leaves room for the padding block, so n1 + n2 can't
  // overflow.
  if (data.size() > static_cast<size_t>(INT32_MAX) - 64) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv, encrypt ? 1 : 0, nullptr) != 1)
    return std::nullopt;
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1) return std::nullopt;
  Bytes out(data.size() + static_cast<size_t>(block) + 1);
  int n1 = 0;
  int n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1) {
    return std::nullopt;
  }
  // Final writes after the n1 bytes of the update; with padding it adds the last block when
  // encrypting, or checks and strips it when decrypting.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// Low-level single DES, used only when the legacy provider is not available. The protocol needs
// DES, which OpenSSL 3 marks deprecated: the calls are known and kept.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::optional<Bytes> desLowLevel(const Bytes& key, const Bytes* iv, const Bytes& data, bool encrypt) {
  // Keeps the same size rules as des, which has already made sure that a given iv is 8 bytes long:
  // the copy into ivec relies on that.
  if (key.size() != 8 || data.size() % 8 != 0) return std::nullopt;
  DES_cblock k;
  std::copy(key.begin(), key.end(), k);
  DES_key_schedule ks;
  // The unchecked form accepts a key with any parity and weak keys, where the checked one would
  // refuse them.
  DES_set_key_unchecked(&k, &ks);
  Bytes out(data.size());
  if (!iv) {
    for (size_t i = 0; i < data.size(); i += 8) {
      DES_cblock in;
      DES_cblock res;
      std::copy(data.begin() + static_cast<std::ptrdiff_t>(i),
                data.begin() + static_cast<std::ptrdiff_t>(i + 8), in);
      DES_ecb_encrypt(&in, &res, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
      std::copy(res, res + 8, out.begin() + static_cast<std::ptrdiff_t>(i));
    }
  } else {
    // DES_ncbc_encrypt writes the next chaining value back into its IV argument, so it gets a copy
    // and the caller's stays unchanged.
    DES_cblock ivec;
    std::copy(iv->begin(), iv->end(), ivec);
    DES_ncbc_encrypt(data.data(), out.data(), static_cast<long>(data.size()), &ks, &ivec,
                     encrypt ? DES_ENCRYPT : DES_DECRYPT);
  }
  return out;
}
#pragma GCC diagnostic pop

// A null iv selects ECB, any other CBC. No padding is added or removed, so data must be a multiple
// of 8 bytes and the output has the same length.
std::optional<Bytes> des(const Bytes& key, const Bytes* iv, const Bytes& data, bool encrypt) {
  if (key.size() != 8 || data.size() % 8 != 0) return std::nullopt;
  if (iv && iv->size() != 8) return std::nullopt;
  const auto& legacy = LegacyCiphers::instance();
  const EVP_CIPHER* c = iv ? legacy.desCbc() : legacy.desEcb();
  if (!c) return desLowLevel(key, iv, data, encrypt);
  return runCipher(c, key, iv ? iv->data() : nullptr, data, encrypt, false);
}

// Two-key 3DES is run as three-key K1 K2 K1.
std::optional<Bytes> tdes(const Bytes& key, const Bytes* iv, const Bytes& data, bool encrypt) {
  if (key.size() != 16 && key.size() != 24) return std::nullopt;
  if (data.size() % 8 != 0) return std::nullopt;
  if (iv && iv->size() != 8) return std::nullopt;
  Bytes k3 = key;
  // Copies bytes 0 to 7 behind bytes 8 to 15, making 24. The source is key, not k3, as insert must
  // not read from the vector it is growing.
  if (k3.size() == 16) k3.insert(k3.end(), key.begin(), key.begin() + 8);
  const EVP_CIPHER* c = iv ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
  return runCipher(c, k3, iv ? iv->data() : nullptr, data, encrypt, false);
}

// ---- RSA ----

Pkey readPublicKey(const std::string& pem) {
  // The decoder stores its result in key while OSSL_DECODER_from_data runs, so key is read only
  // after that. With no structure named, it takes both "PUBLIC KEY" and "RSA PUBLIC KEY" blocks.
  EVP_PKEY* key = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> dctx(
      OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!dctx) return nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  size_t len = pem.size();
  if (OSSL_DECODER_from_data(dctx.get(), &data, &len) != 1) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return Pkey(key);
}

Pkey readPrivateKey(const std::string& pem) {
  if (pem.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::optional<std::string> bioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  if (len <= 0 || !data) return std::nullopt;
  return std::string(data, static_cast<size_t>(len));
}

// Gives a key number as big-endian bytes without leading zeros: a public exponent of 65537 comes
// out as 01 00 01. The raw pointer starts null so that OpenSSL allocates the number, which bn then
// frees.
std::optional<Bytes> bnBytes(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1 || !raw) return std::nullopt;
  Bn bn(raw);
  Bytes out(static_cast<size_t>(BN_num_bytes(bn.get())));
  if (BN_bn2bin(bn.get(), out.data()) != static_cast<int>(out.size())) return std::nullopt;
  return out;
}

// ---- Base64 ----

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string b64(const uint8_t* p, size_t n) {
  std::string out;
  // Each started group of 3 bytes gives 4 characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One byte left fills two characters and two '=': "M" (0x4D) gives "TQ==". Two bytes left fill
  // three, so "Ma" gives "TWE=".
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The digests are thrown away: the calls are there for the one-time setup OpenSSL does at first
// use, so that it is done by the time warmUp returns.
void warmUp() {
  md5(std::string_view());
  sha1(std::string_view());
}

// Stops OpenSSL from registering its cleanup at process exit, so code in late static destructors
// can still use it. Takes effect only when no earlier call has initialised OpenSSL, so it must
// come before warmUp or any digest.
void keepUntilExit() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Bytes md5(const Bytes& data) {
  return digest(EVP_md5(), data.data(), data.size());
}
Bytes md5(std::string_view text) {
  return digest(EVP_md5(), ptr(text), text.size());
}
Bytes sha1(const Bytes& data) {
  return digest(EVP_sha1(), data.data(), data.size());
}
Bytes sha1(std::string_view text) {
  return digest(EVP_sha1(), ptr(text), text.size());
}
Bytes sha256(const Bytes& data) {
  return digest(EVP_sha256(), data.data(), data.size());
}
Bytes sha256(std::string_view text) {
  return digest(EVP_sha256(), ptr(text), text.size());
}

std::optional<Bytes> desEcbEncrypt(const Bytes& key, const Bytes& data) {
  return des(key, nullptr, data, true);
}
std::optional<Bytes> desEcbDecrypt(const Bytes& key, const Bytes& data) {
  return des(key, nullptr, data, false);
}
std::optional<Bytes> desCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data) {
  return des(key, &iv, data, true);
}
std::optional<Bytes> desCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& data) {
  return des(key, &iv, data, false);
}
std::optional<Bytes> tdesEcbEncrypt(const Bytes& key, const Bytes& data) {
  return tdes(key, nullptr, data, true);
}
std::optional<Bytes> tdesEcbDecrypt(const Bytes& key, const Bytes& data) {
  return tdes(key, nullptr, data, false);
}
std::optional<Bytes> tdesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data) {
  return tdes(key, &iv, data, true);
}
std::optional<Bytes> tdesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& data) {
  return tdes(key, &iv, data, false);
}

std::optional<Bytes> aes256CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7) {
  if (key.size() != 32 || iv.size() != 16) return std::nullopt;
  return runCipher(EVP_aes_256_cbc(), key, iv.data(), data, true, pkcs7);
}
std::optional<Bytes> aes256CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7) {
  // With pkcs7 the padding is checked and removed, and a wrong key usually shows up as nullopt;
  // without it, a wrong key gives garbage of the same length.
  if (key.size() != 32 || iv.size() != 16) return std::nullopt;
  return runCipher(EVP_aes_256_cbc(), key, iv.data(), data, false, pkcs7);
}

// PKCS #1 v1.5 padding takes 11 bytes or more, so a 2048-bit key (256 bytes) takes at most 245
// bytes of plain; more gives nullopt. The padding is random, so equal input gives different output
// each time.
std::optional<Bytes> rsaPublicEncrypt(const std::string& publicKeyPem, const Bytes& plain) {
  Pkey key = readPublicKey(publicKeyPem);
  if (!key) return std::nullopt;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return std::nullopt;
  }
  size_t outLen = 0;
  // With a null output this only asks for the size needed; the second call encrypts and sets
  // outLen to the length written.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, plain.data(), plain.size()) != 1) return std::nullopt;
  Bytes out(outLen);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, plain.data(), plain.size()) != 1) return std::nullopt;
  out.resize(outLen);
  return out;
}

// Owns the OpenSSL key and frees it once. Copying is deleted, since two owners would free it
// twice; sharing goes through the shared_ptr made in parse.
struct RsaPrivateKey::Key {
  explicit Key(EVP_PKEY* k) : pkey(k) {}
  ~Key() { EVP_PKEY_free(pkey); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  EVP_PKEY* pkey;
};

std::optional<RsaPrivateKey> RsaPrivateKey::parse(const std::string& privateKeyPem) {
  Pkey pkey = readPrivateKey(privateKeyPem);
  if (!pkey) return std::nullopt;
  RsaPrivateKey key;
  key.key_ = std::make_shared<const Key>(pkey.release());
  return key;
}

std::optional<Bytes> RsaPrivateKey::decrypt(const Bytes& cipher) const {
  EVP_PKEY* pkey = key_->pkey;
  // A block is exactly as long as the modulus; a shorter one is refused, not read as zero-filled.
  if (cipher.size() != static_cast<size_t>(EVP_PKEY_get_size(pkey))) return std::nullopt;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return std::nullopt;
  }
  size_t outLen = 0;
  // The size query gives an upper bound; the real length is known only once the padding is
  // removed, so out is cut at the end.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, cipher.data(), cipher.size()) != 1) return std::nullopt;
  Bytes out(outLen);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, cipher.data(), cipher.size()) != 1)
    return std::nullopt;
  out.resize(outLen);
  return out;
}

std::optional<Bytes> rsaPrivateDecrypt(const std::string& privateKeyPem, const Bytes& cipher) {
  // Parses the PEM on every call; for many blocks, keep an RsaPrivateKey and call its decrypt.
  auto key = RsaPrivateKey::parse(privateKeyPem);
  if (!key) return std::nullopt;
  return key->decrypt(cipher);
}

std::optional<RsaKeyPair> rsaGenerate(int bits) {
  // Guards the cast to unsigned as well: a negative size would turn into a huge one.
  if (bits < 512 || bits > 16384) return std::nullopt;
  Pkey key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!key) return std::nullopt;
  Bio priv(BIO_new(BIO_s_mem()));
  Bio pub(BIO_new(BIO_s_mem()));
  if (!priv || !pub) return std::nullopt;
  if (PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  if (PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1) return std::nullopt;
  auto privText = bioText(priv.get());
  auto pubText = bioText(pub.get());
  if (!privText || !pubText) return std::nullopt;
  return RsaKeyPair{std::move(*privText), std::move(*pubText)};
}

std::optional<std::pair<Bytes, Bytes>> rsaPublicComponents(const std::string& publicKeyPem) {
  Pkey key = readPublicKey(publicKeyPem);
  if (!key) return std::nullopt;
  auto n = bnBytes(key.get(), OSSL_PKEY_PARAM_RSA_N);
  auto e = bnBytes(key.get(), OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) return std::nullopt;
  return std::make_pair(std::move(*n), std::move(*e));
}

std::string base64Encode(const Bytes& data) {
  return b64(data.data(), data.size());
}
std::string base64Encode(std::string_view data) {
  return b64(ptr(data), data.size());
}

std::optional<Bytes> base64Decode(std::string_view text) {
  // Strict form: no whitespace or missing padding is accepted. Empty text gives empty bytes, not
  // nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + static_cast<size_t>(j)];
      if (c == '=') {
        // Padding only at the end of the last quantum, and at most two.
        if (!last || j < 2) return std::nullopt;
        ++pad;
        v[j] = 0;
      } else {
        // After '=' only another '=' may follow, so "TQ=A" is refused.
        if (pad) return std::nullopt;
        v[j] = b64Value(c);
        if (v[j] < 0) return std::nullopt;
      }
    }
    // The four 6-bit values make 24 bits, and each '=' drops one byte: "TQ==" gives q = 0x4D0000,
    // and only 0x4D is kept.
    uint32_t q = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(static_cast<uint8_t>(q >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(q >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(q));
  }
  return out;
}

std::string hexEncode(const Bytes& data, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<Bytes> hexDecode(std::string_view text) {
  // An odd length can't be whole bytes. Empty text gives empty bytes.
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexValue(text[i]);
    int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4a" gives 4 and 10, joined as 0x4A. Upper and lower case may be mixed.
    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  return out;
}

void wipe(std::string& secret) {
  // Overwriting comes first, as clear alone would leave the old bytes in the buffer.
  // OPENSSL_cleanse is used because a compiler may drop a plain memset whose result is never read.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void wipe(Bytes& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace lumo::platform::crypto

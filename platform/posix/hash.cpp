// Digests and signature checks over OpenSSL's libcrypto.
#include "platform/hash.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <vector>

#include "platform/file_io.h"
#include "platform/signature.h"

namespace platform {

namespace {

// Writes each byte as two lower-case hex digits, high nibble first, so byte 0xA5 gives "a5" and a
// length of 0 gives an empty string.
std::string HexText(const unsigned char* bytes, unsigned int length) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

}  // namespace

// ok turns false after any failed step and after a finished digest, so later Update calls do
// nothing and FinishHex returns an empty string.
struct Hasher::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
  ~State() { EVP_MD_CTX_free(context); }
};

// Any kind other than Md5 selects SHA-256; ok stays false if the context cannot be allocated or
// initialised.
Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  const EVP_MD* md = kind == HashKind::Md5 ? EVP_md5() : EVP_sha256();
  state_->ok = state_->context != nullptr && EVP_DigestInit_ex(state_->context, md, nullptr) == 1;
}

Hasher::~Hasher() = default;

bool Hasher::Ok() const { return state_->ok; }

void Hasher::Update(const char* data, std::size_t size) {
  // Empty chunks are skipped, and once a step has failed, no later chunk reaches the context.
  if (state_->ok && size > 0) state_->ok = EVP_DigestUpdate(state_->context, data, size) == 1;
}

// An empty string means failure, and a second call always returns an empty string because ok is
// cleared after the first digest.
std::string Hasher::FinishHex() {
  if (!state_->ok) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  state_->ok = EVP_DigestFinal_ex(state_->context, digest, &length) == 1;
  if (!state_->ok) return {};
  state_->ok = false;  // used up
  return HexText(digest, length);
}

std::string HashHex(HashKind kind, std::string_view bytes) {
  Hasher hasher(kind);
  hasher.Update(bytes);
  return hasher.FinishHex();
}

// Reads in 64 KiB chunks. A file that cannot be opened or a negative read result gives an empty
// string, the same as a hashing failure, while an empty file gives the digest of no bytes.
std::string FileHashHex(HashKind kind, const std::filesystem::path& path) {
  File file = File::OpenForReading(path);
  if (!file.IsOpen()) return {};
  Hasher hasher(kind);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::int64_t got = file.Read(buffer.data(), buffer.size());
    if (got < 0) return {};
    if (got == 0) break;
    hasher.Update(buffer.data(), static_cast<std::size_t>(got));
  }
  return hasher.FinishHex();
}

// True only when the PEM text parses as an EC public key on prime256v1 and the signature verifies
// over the SHA-256 of the message; an empty key or signature is rejected before any parsing.
bool VerifyEcdsaP256Sha256(std::string_view publicKeyPem, std::string_view message,
                           std::string_view signature) {
  if (publicKeyPem.empty() || signature.empty()) return false;
  BIO* bio = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
  if (bio == nullptr) return false;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  // The parsed key does not use the BIO's buffer, so the BIO can be freed at once.
  BIO_free(bio);
  if (key == nullptr) return false;
  bool valid = false;
  // Only a P-256 key counts.
  char curve[64] = {};
  std::size_t curveLength = 0;
  if (EVP_PKEY_base_id(key) == EVP_PKEY_EC &&
      EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &curveLength) == 1 &&
      std::string_view(curve, curveLength) == "prime256v1") {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context != nullptr &&
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1) {
      valid =
          EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                           signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) == 1;
    }
    EVP_MD_CTX_free(context);
  }
  EVP_PKEY_free(key);
  return valid;
}

}  // namespace platform

// ECDSA P-256 / SHA-256 signature checks over CNG. The PEM text is decoded by crypt32, the key
// taken from its SubjectPublicKeyInfo, and the DER signature turned into the r and s side by side
// that BCryptVerifySignature wants.
#include "platform/signature.h"

// <windows.h> comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <cstring>
#include <string>
#include <vector>

#include "platform/hash.h"

namespace platform {

namespace {

constexpr std::size_t kCoordinate = 32;  // bytes of a P-256 coordinate, of r and of s

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The DER bytes of the first PEM block of the text.
std::vector<unsigned char> PemBytes(std::string_view pem) {
  const std::string text(pem);
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<unsigned char> bytes(size);
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                            CRYPT_STRING_BASE64HEADER, bytes.data(), &size, nullptr, nullptr)) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

// The X and Y of an uncompressed P-256 key in SubjectPublicKeyInfo form. DER has one encoding
// for it: the algorithm id-ecPublicKey with the curve prime256v1, then the point 04 || X || Y.
bool P256Point(const std::vector<unsigned char>& spki, std::vector<unsigned char>& xy) {
  static constexpr unsigned char kPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                              0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                              0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
  if (spki.size() != sizeof kPrefix + 2 * kCoordinate) return false;
  if (std::memcmp(spki.data(), kPrefix, sizeof kPrefix) != 0) return false;
  xy.assign(spki.begin() + sizeof kPrefix, spki.end());
  return true;
}

// One DER INTEGER at `pos` as a 32-byte big-endian number.
bool ReadInteger(std::string_view der, std::size_t& pos, unsigned char* out) {
  if (pos + 2 > der.size() || der[pos] != 0x02) return false;
  std::size_t length = static_cast<unsigned char>(der[pos + 1]);
  pos += 2;
  if (length == 0 || length > kCoordinate + 1 || pos + length > der.size()) return false;
  std::string_view value = der.substr(pos, length);
  pos += length;
  if (static_cast<unsigned char>(value[0]) & 0x80) return false;  // negative
  if (value.size() > 1 && value[0] == 0 && !(static_cast<unsigned char>(value[1]) & 0x80)) {
    return false;  // not the shortest form
  }
  if (value[0] == 0) value.remove_prefix(1);
  if (value.size() > kCoordinate) return false;
  std::memset(out, 0, kCoordinate);
  std::memcpy(out + kCoordinate - value.size(), value.data(), value.size());
  return true;
}

// ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER } to r || s.
bool RawSignature(std::string_view der, unsigned char* rs) {
  if (der.size() < 8 || der[0] != 0x30) return false;
  const std::size_t length = static_cast<unsigned char>(der[1]);
  if (length >= 0x80 || length + 2 != der.size()) return false;  // short form only, nothing after
  std::size_t pos = 2;
  return ReadInteger(der, pos, rs) && ReadInteger(der, pos, rs + kCoordinate) && pos == der.size();
}

}  // namespace

bool VerifyEcdsaP256Sha256(std::string_view publicKeyPem, std::string_view message,
                           std::string_view signature) {
  std::vector<unsigned char> xy;
  if (!P256Point(PemBytes(publicKeyPem), xy)) return false;
  unsigned char rs[2 * kCoordinate];
  if (!RawSignature(signature, rs)) return false;

  // The digest, as the bytes of its hexadecimal text.
  const std::string hex = HashHex(HashKind::Sha256, message);
  if (hex.size() != 64) return false;
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  unsigned char digest[32];
  for (std::size_t i = 0; i < sizeof digest; ++i) {
    digest[i] = static_cast<unsigned char>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  }

  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + xy.size());
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kCoordinate)};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, xy.data(), xy.size());

  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool valid = false;
  if (Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
      Succeeded(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                                    static_cast<ULONG>(blob.size()), 0))) {
    valid = Succeeded(BCryptVerifySignature(key, nullptr, digest, sizeof digest, rs, sizeof rs, 0));
  }
  if (key != nullptr) BCryptDestroyKey(key);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  return valid;
}

}  // namespace platform

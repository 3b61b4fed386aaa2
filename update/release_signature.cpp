/*
 * Converts between DER signature bytes and the hexadecimal text of a release page, builds the
 * signed message from an archive digest and a version, and verifies it. CheckReleaseSignature
 * drives the path: whitespace-only text is missing, the hex is decoded, the archive file is
 * hashed, and the assembled message goes to the platform ECDSA check.
 */
#include "update/release_signature.h"

#include <filesystem>

#include "platform/hash.h"
#include "platform/signature.h"

namespace update {

using namespace common::literals;

namespace {

constexpr std::string_view kMessagePrefix = "Velmora release 1\n";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Text ReleaseSignatureValue(std::string_view page) {
  static const Text kStart = "签名前"_gbk;
  static const Text kEnd = "签名后"_gbk;
  return common::TextBetween(common::AsText(page), kStart, kEnd);
}

std::string ReleaseSignedMessage(std::string_view archiveSha256Hex, std::string_view version) {
  std::string message(kMessagePrefix);
  for (char c : archiveSha256Hex) {
    // Only A-F is lowered, so "AB12" and "ab12" give the same message; any other byte passes
    // through unchanged.
    message += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  message += '\n';
  message += version;
  return message;
}

std::string SignatureText(std::string_view derSignature) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(derSignature.size() * 2);
  for (unsigned char byte : derSignature) {
    // Each byte gives two digits, high nibble first: 0xA7 gives "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string SignatureBytes(std::string_view text) {
  std::string bytes;
  // Holds the first digit of a pair until its partner arrives; -1 when no digit is pending.
  int high = -1;
  for (char c : text) {
    if (IsAsciiSpace(c)) continue;
    const int value = HexValue(c);
    // One stray character rejects the whole text, not just that pair.
    if (value < 0) return {};
    if (high < 0) {
      high = value;
    } else {
      bytes += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  // An odd digit count, such as "abc", leaves 'c' pending and yields empty.
  if (high >= 0) return {};
  return bytes;
}

SignatureCheck CheckReleaseSignature(std::string_view publicKeyPem,
                                     const std::string& archiveNativePath, std::string_view version,
                                     std::string_view signatureText) {
  bool onlySpace = true;
  // Empty text also counts as only space, so it is reported as Missing.
  for (char c : signatureText) onlySpace = onlySpace && IsAsciiSpace(c);
  if (onlySpace) return SignatureCheck::Missing;
  const std::string der = SignatureBytes(signatureText);
  // Whitespace-only text has already returned, so an empty result here means a bad character or an
  // odd digit count.
  if (der.empty()) return SignatureCheck::Malformed;
  const std::string digest =
      platform::FileHashHex(platform::HashKind::Sha256, std::filesystem::path(archiveNativePath));
  // Any digest other than 64 hexadecimal digits is treated as an unreadable archive.
  if (digest.size() != 64) return SignatureCheck::Unreadable;
  const std::string message = ReleaseSignedMessage(digest, version);
  return platform::VerifyEcdsaP256Sha256(publicKeyPem, message, der) ? SignatureCheck::Valid
                                                                     : SignatureCheck::Wrong;
}

}  // namespace update

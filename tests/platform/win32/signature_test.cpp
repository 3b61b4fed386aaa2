// ECDSA P-256 / SHA-256 checks over CNG, against a key and a signature made by OpenSSL's
// command-line tool (openssl dgst -sha256 -sign).
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEFcatwrvc74BE2JI0s66j0LVaq20V\n"
    "KpABGZitpiVgytNvW1Cmi2yCjwSp7tWw2TuPLjZXTlE8LzdltBOY/8PcRg==\n"
    "-----END PUBLIC KEY-----\n";
const std::string kP384Key =
    "-----BEGIN PUBLIC KEY-----\n"
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEPpLhLM/6GGYdpTX+V+ZqunAx3Efz9XSe\n"
    "JIc68TrGLRHY5bMa/OxYSLHa3tgOtaZCMI01cMKY97PC7vELI2qKdTH/MldMyBGt\n"
    "hlY7K72YYwQH8DzmHWCvGrIfAzEnOHtf\n"
    "-----END PUBLIC KEY-----\n";
const std::string kRsaKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCf5Fv+nyI/FThR4tpNNnWO63XY\n"
    "kvHS58sAGlBw68y6+wVtsmP98B2ALFz6We5oFNSBCpS56mvLJTGtGyHqLDX+T45U\n"
    "8qyQfb4+cEGoahoMVYg1KRY2vio4l4rREpnVhUQP0PHaHc2ro8WwvewGXoYLsYl9\n"
    "PVXG8AzMkuiTCy2U3wIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
const std::string kMessage = "Velmora 1.1 release\n";

// Turns pairs of hex digits into bytes, so "0aff" gives the two bytes 10 and 255. A last unpaired
// digit is dropped, and std::stoi throws on a pair it cannot read as hex.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Built during static initialisation through FromHex, so the cases below hold raw bytes, not hex
// text.
const std::string kSignature = FromHex(
    "3045022026627f9df34877280f18a6e0f2fc4270ab19d5f6778874ae5d240276e7d33038022100ff777432b6f26af0"
    "ca2de60a1f7f8238d222195dfa25076bffb87c14a50f9b53");

TEST(SignatureTest, ChecksAgainstThePublicKey) {
  std::string flipped = kSignature;
  // Flips the lowest bit of the eleventh byte, leaving length and layout unchanged.
  flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
  std::string longer = kSignature;
  // Raises the second byte by one and appends one zero byte; this is the input of the case
  // labelled "a longer sequence than its integers".
  longer[1] = static_cast<char>(longer[1] + 1);
  longer.push_back('\0');
  struct Case {
    const char* what;
    std::string key;
    std::string message;
    std::string signature;
    bool valid;
  };
  // Only the first case may pass. Each other case changes exactly one of key, message or
  // signature, including empty ones, and must be rejected.
  const std::vector<Case> cases = {
      {"the signed message", kPublicKey, kMessage, kSignature, true},
      {"another message", kPublicKey, "Velmora 1.2 release\n", kSignature, false},
      {"a changed bit of the signature", kPublicKey, kMessage, flipped, false},
      {"bytes after the signature", kPublicKey, kMessage, kSignature + "x", false},
      {"a longer sequence than its integers", kPublicKey, kMessage, longer, false},
      {"a truncated signature", kPublicKey, kMessage, kSignature.substr(0, 40), false},
      {"no signature", kPublicKey, kMessage, "", false},
      {"a key on another curve", kP384Key, kMessage, kSignature, false},
      {"an RSA key", kRsaKey, kMessage, kSignature, false},
      {"no key", "", kMessage, kSignature, false},
      {"a broken key", kPublicKey.substr(0, 60) + "\n-----END PUBLIC KEY-----\n", kMessage,
       kSignature, false},
  };
  // EXPECT_EQ goes on after a mismatch, and the streamed label names the case that failed.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::VerifyEcdsaP256Sha256(c.key, c.message, c.signature), c.valid) << c.what;
  }
}

}  // namespace

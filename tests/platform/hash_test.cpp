// Digests against published test vectors, and the signature check against keys and signatures
// made by the openssl tool.
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/signature.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using platform::HashKind;

// Each case is checked three ways against the same expected hex digest: in one call, through a
// Hasher fed in pieces, and from a file holding the same bytes.
TEST(HashTest, KnownDigests) {
  struct Case {
    HashKind kind;
    std::string bytes;
    const char* digest;
  };
  const std::string million(1000000, 'a');
  const Case cases[] = {
      {HashKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {HashKind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HashKind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {HashKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashKind::Sha256, million,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // One folder serves every case; the file "f" is rewritten for each case before it is hashed.
  support::TempDir dir("velmora-hash");
  for (const Case& c : cases) {
    // The expected digest labels any failure, so it shows which of the five cases broke.
    SCOPED_TRACE(c.digest);
    EXPECT_EQ(platform::HashHex(c.kind, c.bytes), c.digest);
    // Piece by piece, in uneven pieces, gives the same digest.
    platform::Hasher hasher(c.kind);
    // With empty input the loop never runs, so FinishHex must still give the empty-input digest
    // with no Update at all. For "abc", substr clamps the single piece to 3 bytes.
    for (std::size_t at = 0; at < c.bytes.size(); at += 4099)
      hasher.Update(std::string_view(c.bytes).substr(at, 4099));
    EXPECT_EQ(hasher.FinishHex(), c.digest);
    EXPECT_EQ(hasher.FinishHex(), "") << "a used-up hasher gives nothing";
    support::WriteFile(dir.path() / "f", c.bytes);
    EXPECT_EQ(platform::FileHashHex(c.kind, dir.path() / "f"), c.digest);
  }
  // A missing file and a folder both give an empty text rather than a digest.
  EXPECT_EQ(platform::FileHashHex(HashKind::Md5, dir.path() / "missing"), "");
  EXPECT_EQ(platform::FileHashHex(HashKind::Md5, dir.path()), "") << "a folder is no file";
}

class SignatureTest : public ::testing::Test {
 protected:
  // Runs the openssl tool in the test's folder; false when it fails.
  bool OpenSsl(const std::string& arguments) {
    // The whole command runs in the fixture folder, so the key, signature and message file names
    // below are relative to it. The tool's output is discarded, and only its exit status counts.
    const std::string command =
        "cd '" + dir_.path().string() + "' && openssl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  std::string Read(const std::string& name) {
    // A file the tool failed to write reads as an empty text, not as an error.
    return support::ReadFile(dir_.path() / name).value_or("");
  }
  // Each test gets its own temporary folder, so keys made by one test are never seen by another.
  support::TempDir dir_{"velmora-signature"};
};

TEST_F(SignatureTest, VerifiesP256SignaturesOnly) {
  support::WriteFile(dir_.path() / "message", "version 2.0 archive digest");
  // Keys are made fresh on every run, so the verifier is tested against signatures it has never
  // seen before.
  ASSERT_TRUE(OpenSsl("ecparam -name prime256v1 -genkey -noout -out key.pem"));
  ASSERT_TRUE(OpenSsl("ec -in key.pem -pubout -out public.pem"));
  ASSERT_TRUE(OpenSsl("dgst -sha256 -sign key.pem -out signature message"));
  ASSERT_TRUE(OpenSsl("ecparam -name prime256v1 -genkey -noout -out other.pem"));
  ASSERT_TRUE(OpenSsl("ec -in other.pem -pubout -out other-public.pem"));
  // This P-384 key signs with SHA-256 too. Its own valid signature must still be refused, because
  // the verifier accepts only P-256.
  ASSERT_TRUE(OpenSsl("ecparam -name secp384r1 -genkey -noout -out p384.pem"));
  ASSERT_TRUE(OpenSsl("ec -in p384.pem -pubout -out p384-public.pem"));
  ASSERT_TRUE(OpenSsl("dgst -sha256 -sign p384.pem -out p384-signature message"));

  const std::string message = Read("message");
  const std::string key = Read("public.pem");
  const std::string signature = Read("signature");
  std::string flipped = signature;
  // This flips the lowest bit of the middle byte. For a 70-byte signature that is byte 35; every
  // other byte stays as it was.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
  struct Case {
    const char* name;
    std::string key;
    std::string message;
    std::string signature;
    bool valid;
  };
  const Case cases[] = {
      {"the signature of the message", key, message, signature, true},
      {"another message", key, message + ".", signature, false},
      {"a damaged signature", key, message, flipped, false},
      {"another key", Read("other-public.pem"), message, signature, false},
      {"a P-384 key and its own signature", Read("p384-public.pem"), message,
       Read("p384-signature"), false},
      {"no key", "", message, signature, false},
      {"not a key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", message,
       signature, false},
      {"no signature", key, message, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All eight cases use the same verifier call, and only the first one may return true.
    EXPECT_EQ(platform::VerifyEcdsaP256Sha256(c.key, c.message, c.signature), c.valid);
  }
}

}  // namespace

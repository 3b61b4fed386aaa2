// velmora-cli sign: the built binary signs archives so that UpDate's check accepts them, for
// exactly the version given.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/support.h"
#include "update/release_signature.h"

namespace {

using namespace common::literals;

// Runs the built binary named by VELMORA_CLI with no shell, so the printed signature is compared
// byte for byte.
support::ProgramRun RunCli(const std::vector<std::string>& args) {
  return support::RunProgram(VELMORA_CLI, args);
}

// Only trailing LF characters are stripped, so a CR printed before the newline would stay and make
// the signature check fail.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class CliSign : public ::testing::Test {
 protected:
  void SetUp() override {
    // 22 bytes: the four-byte end-of-central-directory signature and 18 zero bytes, the smallest
    // ZIP archive.
    support::WriteFile(Archive(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    publicKey_ = support::ReadFile(VELMORA_TEST_PUBLIC_KEY).value_or("");
    // An unreadable key file becomes an empty string through value_or. This assertion then ends
    // SetUp and fails the test.
    ASSERT_FALSE(publicKey_.empty());
  }
  std::filesystem::path Archive() const { return dir_.path() / "update.zip"; }
  update::SignatureCheck Check(const std::string& signature, const std::string& version) const {
    // Verifies through the library, not the binary, so a signature the CLI prints is judged by the
    // same check as the update path.
    return update::CheckReleaseSignature(publicKey_, Archive().string(), version, signature);
  }

  support::TempDir dir_{"velmora-cli-sign"};
  std::string publicKey_;
};

TEST_F(CliSign, SignsTheArchiveForTheVersionGivenOrReadFromAFile) {
  // The version argument is UTF-8 on the command line and signed as the page's GBK bytes.
  const support::ProgramRun run =
      RunCli({"sign", "--key", VELMORA_TEST_PRIVATE_KEY, Archive().string(), "2.1测试版"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string signature = Trimmed(run.out);
  EXPECT_EQ(Check(signature, "2.1测试版"_gbk), update::SignatureCheck::Valid);
  // The signature binds the exact version bytes: a prefix of the version does not verify.
  EXPECT_EQ(Check(signature, "2.1"), update::SignatureCheck::Wrong);

  // A version file: its bytes up to the first zero byte, a line break included.
  support::WriteFile(dir_.path() / "version.txt", std::string("2.2\r\n\0junk", 10));
  const support::ProgramRun fromFile =
      RunCli({"sign", "--key", VELMORA_TEST_PRIVATE_KEY, "--version-file",
              (dir_.path() / "version.txt").string(), Archive().string()});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(Check(Trimmed(fromFile.out), "2.2\r\n"), update::SignatureCheck::Valid);
  EXPECT_EQ(Check(Trimmed(fromFile.out), "2.2"), update::SignatureCheck::Wrong);

  // The archive changed after signing.
  support::WriteFile(Archive(), "changed");
  // Any change to the archive's bytes invalidates an earlier signature.
  EXPECT_EQ(Check(signature, "2.1测试版"_gbk), update::SignatureCheck::Wrong);
}

// Usage errors exit 2. Well-formed calls that cannot sign exit 1: a public key, a missing key
// file, a missing archive. None prints anything on stdout.
TEST_F(CliSign, RefusesWrongUsageAndKeysThatCannotSign) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {"no key", {"sign", Archive().string(), "2.0"}, 2},
      {"no version", {"sign", "--key", VELMORA_TEST_PRIVATE_KEY, Archive().string()}, 2},
      {"unknown option", {"sign", "--key", VELMORA_TEST_PRIVATE_KEY, "-x", "a", "b"}, 2},
      {"a public key", {"sign", "--key", VELMORA_TEST_PUBLIC_KEY, Archive().string(), "2.0"}, 1},
      {"no key file",
       {"sign", "--key", (dir_.path() / "none.pem").string(), Archive().string(), "2.0"},
       1},
      {"no archive",
       {"sign", "--key", VELMORA_TEST_PRIVATE_KEY, (dir_.path() / "none.zip").string(), "2.0"},
       1},
  };
  for (const Case& c : cases) {
    const support::ProgramRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

}  // namespace

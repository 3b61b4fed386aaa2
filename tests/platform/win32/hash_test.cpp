// md5 and SHA-256 over CNG: known digests, piecewise hashing, and files on paths with Chinese
// names.
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/win32/win32_support.h"

namespace {

using platform::HashKind;
using namespace common::literals;

TEST(HashTest, KnownDigests) {
  struct Case {
    HashKind kind;
    std::string bytes;
    std::string digest;
  };
  // Each case checks the hex digest of a one-shot HashHex call, including empty input, which still
  // has a digest of its own.
  const std::vector<Case> cases = {
      {HashKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {HashKind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HashKind::Md5, "The quick brown fox jumps over the lazy dog",
       "9e107d9d372bb6826bd81d3542a419d6"},
      {HashKind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {HashKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::HashHex(c.kind, c.bytes), c.digest) << c.bytes;
  }
}

TEST(HashTest, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes;
  // The input has 3 * 1048576 + 17 = 3145745 bytes; 65537-byte pieces give 47 full pieces and a
  // last one of 65506 bytes, which substr clamps to the end.
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes.push_back(static_cast<char>((i * 131) >> 3));
  for (const auto kind : {HashKind::Md5, HashKind::Sha256}) {
    platform::Hasher hasher(kind);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 65537) {
      hasher.Update(std::string_view(bytes).substr(offset, 65537));
    }
    ASSERT_TRUE(hasher.Ok());
    EXPECT_EQ(hasher.FinishHex(), platform::HashHex(kind, bytes));
    // FinishHex uses the hasher up: Ok turns false and a second FinishHex gives an empty string.
    EXPECT_FALSE(hasher.Ok()) << "a hasher is used up by FinishHex";
    EXPECT_EQ(hasher.FinishHex(), "");
  }
}

TEST(HashTest, FileDigests) {
  win32_test::TempDir dir(L"velmora-哈希");
  win32_test::WriteFile(dir / L"包.zip", "abc");
  const std::filesystem::path file = dir / L"包.zip";
  EXPECT_EQ(platform::FileHashHex(HashKind::Md5, file), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(platform::FileHashHex(HashKind::Sha256, file),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing file and a folder both give "", unlike an empty file, whose MD5 digest would be the
  // one for empty input above.
  EXPECT_EQ(platform::FileHashHex(HashKind::Md5, dir / L"none.zip"), "");
  EXPECT_EQ(platform::FileHashHex(HashKind::Md5, dir.path()), "");
}

}  // namespace

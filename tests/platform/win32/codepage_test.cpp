// The code-page converter over code page 936: what it converts, and where it stops. The
// replacement rules above it are the text layer's (tests/common/text_test.cpp).
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct GbkCase {
  const char* what;
  std::string gbk;
  std::size_t used;  // bytes converted before the stop
  std::string utf8;  // their conversion
};

const std::vector<GbkCase> kGbkCases = {
    {"Chinese and ASCII", "\xB5\xD8\xCF\xC2\xB3\xC7 ok", 9, "地下城 ok"},
    {"euro sign",
     "\x80"
     "5",
     2,
     "\xE2\x82\xAC"
     "5"},
    {"zero byte converts", std::string("a\0b", 3), 3, std::string("a\0b", 3)},
    {"0xFF starts nothing",
     "ab\xFF"
     "c",
     2, "ab"},
    {"lead byte without a proper second byte", "a\x81\x20", 1, "a"},
    {"lead byte at the end", "\xD6\xD0\xB0", 2, "中"},
    {"empty", "", 0, ""},
};

TEST(CodePageTest, GbkToUtf8AndUtf16StopAtTheFirstBadCharacter) {
  for (const auto& c : kGbkCases) {
    std::string utf8 = ">";
    EXPECT_EQ(platform::codepage::GbkToUtf8(c.gbk, utf8), c.used) << c.what;
    EXPECT_EQ(utf8, ">" + c.utf8) << c.what << " (appended)";
    std::u16string utf16;
    EXPECT_EQ(platform::codepage::GbkToUtf16(c.gbk, utf16), c.used) << c.what;
    std::string back;
    EXPECT_EQ(platform::codepage::Utf16ToGbk(utf16, back), utf16.size()) << c.what;
    EXPECT_EQ(back, c.gbk.substr(0, c.used)) << c.what;
  }
}

TEST(CodePageTest, ToGbkStopsAtACharacterGbkCannotHold) {
  struct Case {
    const char* what;
    std::string utf8;
    std::size_t used;
    std::string gbk;
  };
  const std::vector<Case> cases = {
      {"all convert", "皮肤图片\\0.png", 18, "\xC6\xA4\xB7\xF4\xCD\xBC\xC6\xAC\\0.png"},
      {"Korean", "a한b", 1, "a"},
      {"no best fit for an accented capital", "x\u0100y", 1, "x"},
      {"pinyin letter GBK holds", "\u01CE", 2, "\xA8\xA3"},
      {"combining mark alone", "e\u0301", 1, "e"},
  };
  for (const auto& c : cases) {
    std::string gbk;
    EXPECT_EQ(platform::codepage::Utf8ToGbk(c.utf8, gbk), c.used) << c.what;
    EXPECT_EQ(gbk, c.gbk) << c.what;
  }
  // UTF-16: a surrogate pair is a character GBK cannot hold.
  std::string gbk;
  EXPECT_EQ(platform::codepage::Utf16ToGbk(u"ab\U0001F600c", gbk), 2u);
  EXPECT_EQ(gbk, "ab");
}

// Every double-byte code either converts to one UTF-16 unit and back to itself, or stops the
// conversion at its first byte.
TEST(CodePageTest, EveryDoubleByteCodeConvertsBackOrStops) {
  int assigned = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string utf16;
      const std::size_t used = platform::codepage::GbkToUtf16(gbk, utf16);
      if (used == 0) {
        EXPECT_TRUE(utf16.empty());
        continue;
      }
      ASSERT_EQ(used, 2u) << lead << ' ' << trail;
      ASSERT_EQ(utf16.size(), 1u) << lead << ' ' << trail;
      std::string back;
      ASSERT_EQ(platform::codepage::Utf16ToGbk(utf16, back), 1u) << lead << ' ' << trail;
      ASSERT_EQ(back, gbk) << lead << ' ' << trail;
      ++assigned;
    }
  }
  // GBK holds 21,886 characters beside the user-defined areas; a converter that refused them
  // would fail here.
  EXPECT_GT(assigned, 21000);
}

}  // namespace

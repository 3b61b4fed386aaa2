// The system's code page converter: what it converts, and where it stops for the text layer's
// replacement rules to take over.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

namespace codepage = platform::codepage;

// "更新" in GBK and in UTF-8; 0x80 is the euro sign in code page 936.
const std::string kGbk = "\xB8\xFC\xD0\xC2";
const std::string kUtf8 = "\xE6\x9B\xB4\xE6\x96\xB0";
const std::string kEuroUtf8 = "\xE2\x82\xAC";

TEST(CodePageTest, ConvertsWholeTextsBothWays) {
  struct Case {
    const char* name;
    std::string gbk;
    std::string utf8;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII", "abc 123", "abc 123"},
      {"Chinese", kGbk, kUtf8},
      {"euro sign", "\x80", kEuroUtf8},
      {"mixed", "a" + kGbk + "\x80z", "a" + kUtf8 + kEuroUtf8 + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string utf8 = "<";
    EXPECT_EQ(codepage::GbkToUtf8(c.gbk, utf8), c.gbk.size());
    EXPECT_EQ(utf8, "<" + c.utf8) << "appended to what was there";
    std::string gbk;
    EXPECT_EQ(codepage::Utf8ToGbk(c.utf8, gbk), c.utf8.size());
    EXPECT_EQ(gbk, c.gbk);

    std::u16string utf16;
    EXPECT_EQ(codepage::GbkToUtf16(c.gbk, utf16), c.gbk.size());
    std::string back;
    EXPECT_EQ(codepage::Utf16ToGbk(utf16, back), utf16.size());
    EXPECT_EQ(back, c.gbk);
  }
  std::u16string utf16;
  codepage::GbkToUtf16(kGbk + "\x80", utf16);
  EXPECT_EQ(utf16, u"更新€");
}

TEST(CodePageTest, StopsAtTheFirstSequenceItCannotConvert) {
  struct Case {
    const char* name;
    std::string gbk;
    std::size_t converted;  // bytes converted before the stop
    std::string utf8;       // what they gave
  };
  const Case cases[] = {
      {"a byte that starts nothing",
       "ab\xFF"
       "cd",
       2, "ab"},
      {"a lead byte at the end", "ab" + kGbk + "\x81", 6, "ab" + kUtf8},
      {"a lead byte with a bad second byte", "a\x81\x20z", 1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(codepage::GbkToUtf8(c.gbk, out), c.converted);
    EXPECT_EQ(out, c.utf8);
  }
  // "한" (U+D55C) has no GBK form.
  std::string gbk;
  EXPECT_EQ(codepage::Utf8ToGbk("ab\xED\x95\x9C"
                                "cd",
                                gbk),
            2u);
  EXPECT_EQ(gbk, "ab");
  gbk.clear();
  EXPECT_EQ(codepage::Utf16ToGbk(u"x한", gbk), 1u);
  EXPECT_EQ(gbk, "x");
}

}  // namespace

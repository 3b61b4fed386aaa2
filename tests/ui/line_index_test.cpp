// The line index that the text views of every back end read their lines from.
#include "ui/line_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LineIndexTest, LinesAndTheirBreaks) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> breaks;
    int longest;
  };
  const Case cases[] = {
      {"empty", "", {""}, {""}, 0},
      {"no break", "abc", {"abc"}, {""}, 0},
      {"LF", "a\nbcd", {"a", "bcd"}, {"\n", ""}, 1},
      {"CRLF, final break", "ab\r\nc\r\n", {"ab", "c", ""}, {"\r\n", "\r\n", ""}, 0},
      {"a lone CR stays in its line", "a\rb\nc\r", {"a\rb", "c\r"}, {"\n", ""}, 0},
      // The longest line is measured in raw bytes, the "\r" of a line break included.
      {"empty lines", "\n\r\n\n", {"", "", "", ""}, {"\n", "\r\n", "\n", ""}, 1},
      {"GBK bytes", "\xd6\xd0\xce\xc4\r\nx", {"\xd6\xd0\xce\xc4", "x"}, {"\r\n", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::LineIndex index;
    index.SetText(c.text);
    EXPECT_EQ(index.GetText(), c.text);
    ASSERT_EQ(index.LineCount(), static_cast<int>(c.lines.size()));
    for (int line = 0; line < index.LineCount(); ++line) {
      EXPECT_EQ(index.Line(line), c.lines[static_cast<std::size_t>(line)]) << line;
      EXPECT_EQ(index.Break(line), c.breaks[static_cast<std::size_t>(line)]) << line;
    }
    EXPECT_EQ(index.LongestLine(), c.longest);
  }
}

TEST(LineIndexTest, ANewTextReplacesTheOld) {
  ui::LineIndex index;
  index.SetText("one\ntwo\nthree");
  index.SetText("x");
  EXPECT_EQ(index.LineCount(), 1);
  EXPECT_EQ(index.Line(0), "x");
  EXPECT_EQ(index.LongestBytes(), 1u);
}

}  // namespace

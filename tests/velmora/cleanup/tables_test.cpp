// The enciphered name tables: cipher, marker test, loading rules and the two lookups, on table
// files written into a temporary folder.
#include "velmora/cleanup/tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace velmora {
namespace {

using namespace common::literals;
using common::Text;

// Lower-case hex, two digits per byte, high half first. It compares cipher text and shows plain
// text in failure messages.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// RC4 under some other key: a table that a different tool enciphered.
std::string Rc4OtherKey(const std::string& input, const std::string& key) {
  // Key setup: s starts as the identity. Each position is then swapped with one chosen by the
  // running sum of s and the repeated key bytes, with j wrapping at 256. The key must not be
  // empty, since i % key.size() divides by its length.
  std::array<std::uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
    std::swap(s[i], s[j]);
  }
  std::string out = input;
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  // Each byte is XORed with the next keystream byte and none is skipped at the start, so applying
  // the function again with the same key restores the input.
  for (char& c : out) {
    x = static_cast<std::uint8_t>(x + 1);
    y = static_cast<std::uint8_t>(y + s[x]);
    std::swap(s[x], s[y]);
    c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[static_cast<std::uint8_t>(s[x] + s[y])]);
  }
  return out;
}

// Each test writes its table files into its own temporary folder and passes the loaders program
// paths with a backslash separator.
class TablesTest : public ::testing::Test {
 protected:
  // Writes the bytes as a file of the temporary folder and returns its program path.
  Text File(const std::string& name, const std::string& bytes) {
    support::WriteFile(dir_ / name, bytes);
    return dir_.Text() + "\\" + name;
  }
  Text Table(const std::string& name, const std::string& plain) {
    // Enciphers with the program's own cipher. The loaders accept the result only when plain
    // starts with an accepted marker line.
    return File(name, EncipherTable(plain));
  }
  // Never written, so it names a file that does not exist.
  Text Missing() const { return dir_.Text() + "\\absent.sjk"; }

  support::TempDir dir_{"velmora-tables"};
};

TEST_F(TablesTest, CipherIsPlainRc4UnderThePassPhraseWithNoByteDiscarded) {
  // Reference cipher text made with an independent RC4 (checked against openssl's rc4).
  EXPECT_EQ(Hex(EncipherTable("-597088775\r\nABC.NPK\r\n")),
            "38525dcad370ade1fb87225270e71af6be408180f3");
  // Enciphering is its own inverse, as the keystream depends only on the key.
  EXPECT_EQ(EncipherTable(EncipherTable("round trip")), "round trip");
}

// The line is read as a number. Leading spaces or tabs are skipped, a decimal point or exponent
// form is allowed and text after the number is ignored. The value must equal the marker exactly:
// any other value, the marker without its minus sign, an empty line or a non-numeric line is
// refused.
TEST_F(TablesTest, MarkerLine) {
  const struct {
    const char* line;
    bool accepted;
  } cases[] = {
      {"-597088775", true},
      {"-597088775.0", true},
      {" -597088775", true},
      {"\t-597088775", true},
      {"-5.97088775e8", true},
      {"-597088775 trailing", true},
      {"3697878521", false},
      {"-597088774", false},
      {"-597088775.01", false},
      {"597088775", false},
      {"", false},
      {"marker", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkerAccepted(c.line), c.accepted) << '"' << c.line << '"';
  }
}

// Lines end only at CRLF. Reading stops at the first zero byte, a final CRLF adds no empty line,
// and an empty file gives no lines.
TEST_F(TablesTest, LinesSplitOnCrLfUpToTheFirstZeroByte) {
  const struct {
    std::string plain;
    std::vector<Text> lines;
  } cases[] = {
      {"m\r\na.npk\r\n", {"m", "a.npk"}},                        // final CRLF adds no line
      {"m\r\na.npk\r\n\r\nb.npk", {"m", "a.npk", "", "b.npk"}},  // inner empty line stays
      {"m\r\na\nb\r\n", {"m", "a\nb"}},                          // a bare LF is no line end
      {std::string("m\r\na.npk\0\r\nb.npk", 16), {"m", "a.npk"}},
      {"", {}},
  };
  // The length 16 in the fourth case keeps the zero byte, and the bytes after it, in the plain
  // text.
  for (const auto& c : cases) {
    // Each case rewrites the same file.
    EXPECT_EQ(ReadTableLines(Table("lines.sjk", c.plain)), c.lines) << Hex(c.plain);
  }
  EXPECT_TRUE(ReadTableLines(Missing()).empty());
}

// The marker line is not an entry. A name is official only when it equals a whole line, with ASCII
// letters compared regardless of case; a trailing space or a longer name does not match.
TEST_F(TablesTest, OfficialNameListMatchesWholeNamesIgnoringAsciiCase) {
  NameTables tables;
  tables.LoadOfficialNameList(Table(
      "list.sjk",
      "-597088775\r\nABC.NPK\r\n\r\nsprite_中文.npk\r\nabc(1).npk\r\n"_gbk + "\x81\x41.npk\r\n"));
  EXPECT_FALSE(tables.OfficialListEmpty());
  const struct {
    Text name;
    bool official;
  } cases[] = {
      {"abc.npk", true},
      {"ABC.npk", true},
      {"sprite_中文.npk"_gbk, true},
      {"SPRITE_中文.NPK"_gbk, true},
      {"abc(1).npk", true},
      {"abc", false},
      {"abc.npk ", false},
      {"xabc.npk", false},
      {"abc(2).npk", false},
      // 81 41 is one character: its second byte is no letter "A" to fold.
      {"\x81\x41.NPK", true},
      {"\x81\x61.npk", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tables.IsOfficialName(c.name), c.official) << common::GbkToUtf8(c.name);
  }
}

// Every case loads the same file into both tables. A wrong marker, a different key, an
// unenciphered file, an empty or missing file and a table with no entry line each leave both
// tables empty.
TEST_F(TablesTest, RefusedOrMissingTablesStayEmpty) {
  const std::string good = "-597088775\r\nabc.npk\r\n";
  const struct {
    const char* what;
    Text path;
  } cases[] = {
      {"unsigned marker", Table("wrap.sjk", "3697878521\r\nabc.npk\r\n")},
      {"other key", File("key.sjk", Rc4OtherKey(good, "another-pass-phrase!"))},
      {"not enciphered", File("plain.sjk", good)},
      {"empty file", File("empty.sjk", "")},
      {"marker only", Table("marker.sjk", "-597088775\r\n")},
      {"marker without a line end", Table("bare.sjk", "-597088775")},
      {"missing file", Missing()},
  };
  for (const auto& c : cases) {
    NameTables tables;
    tables.LoadOfficialNameList(c.path);
    tables.LoadNameCheckTable(c.path);
    EXPECT_TRUE(tables.OfficialListEmpty()) << c.what;
    EXPECT_FALSE(tables.IsOfficialName("abc.npk")) << c.what;
    // CheckLabel gives an optional, which is empty when the key is not found.
    EXPECT_FALSE(tables.CheckLabel("abc.npk")) << c.what;
  }
}

// Each load of the official list replaces what it held, and a load that fails leaves the list
// empty.
TEST_F(TablesTest, LoadingTheListAgainReplacesIt) {
  NameTables tables;
  tables.LoadOfficialNameList(Table("one.sjk", "-597088775\r\none.npk\r\n"));
  tables.LoadOfficialNameList(Table("two.sjk", "-597088775\r\ntwo.npk\r\n"));
  EXPECT_FALSE(tables.IsOfficialName("one.npk"));
  EXPECT_TRUE(tables.IsOfficialName("two.npk"));
  tables.LoadOfficialNameList(Missing());
  EXPECT_TRUE(tables.OfficialListEmpty());
}

// The key is the part before the first @@@, lower-cased, and the label runs to the next @@@. Lines
// without @@@ are skipped and an empty key is kept. The search for @@@ does not start inside a
// double-byte character.
TEST_F(TablesTest, CheckLabelsByLowerCaseKeyLastRowWins) {
  NameTables tables;
  tables.LoadNameCheckTable(Table("check.sjk",
                                  "-597088775\r\n"
                                  "ABC.NPK@@@First Label\r\n"
                                  "three.npk@@@Shown@@@ignored\r\n"
                                  "\r\n"
                                  "lonely.npk\r\n"
                                  "abc.npk@@@Later 标签\r\n"
                                  "Mixed.Npk@@@KeepS CaSe\r\n"
                                  "@@@no name\r\n"_gbk +
                                      "\x81@@@@after a wide character\r\n"));
  const struct {
    Text baseName;
    std::optional<Text> label;
  } cases[] = {
      {"abc.npk", "Later 标签"_gbk},  // duplicate key: the later row
      {"three.npk", "Shown"},         // a third field is ignored
      {"mixed.npk", "KeepS CaSe"},    // key lower-cased, label as stored
      {"Mixed.Npk", std::nullopt},    // lookups compare bytes
      {"lonely.npk", std::nullopt},   // a line without @@@ is skipped
      {"", "no name"},
      {"\x81@", "after a wide character"},  // 81 40 is one character, "@@@" only follows it
      {"\x81", std::nullopt},
      {"absent.npk", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tables.CheckLabel(c.baseName), c.label) << c.baseName;
  }
}

// Unlike the official list, each check table load adds to the labels already held, and a later key
// overrides an earlier one. A refused table changes nothing, so a.npk keeps A.
TEST_F(TablesTest, NameCheckTableAddsToWhatIsLoaded) {
  NameTables tables;
  tables.LoadNameCheckTable(Table("a.sjk", "-597088775\r\na.npk@@@A\r\nb.npk@@@B\r\n"));
  tables.LoadNameCheckTable(Table("b.sjk", "-597088775\r\nb.npk@@@B2\r\n"));
  tables.LoadNameCheckTable(Table("bad.sjk", "0\r\na.npk@@@refused\r\n"));
  EXPECT_EQ(tables.CheckLabel("a.npk"), Text("A"));
  EXPECT_EQ(tables.CheckLabel("b.npk"), Text("B2"));
}

// 2000 entries per table. The test asks only that the callback be called at least once per load,
// not how often.
TEST_F(TablesTest, LongLoadsLetTheWindowHandleItsMessages) {
  std::string list = "-597088775\r\n";
  std::string check = "-597088775\r\n";
  for (int i = 0; i < 2000; ++i) {
    list += "name" + std::to_string(i) + ".npk\r\n";
    check += "name" + std::to_string(i) + ".npk@@@label\r\n";
  }
  NameTables tables;
  int pumps = 0;
  tables.LoadOfficialNameList(Table("list.sjk", list), [&] { ++pumps; });
  EXPECT_GT(pumps, 0);
  pumps = 0;
  tables.LoadNameCheckTable(Table("check.sjk", check), [&] { ++pumps; });
  EXPECT_GT(pumps, 0);
  // The callback does not stop the loading: the last list entry and the first check entry are both
  // found.
  EXPECT_TRUE(tables.IsOfficialName("name1999.npk"));
  EXPECT_EQ(tables.CheckLabel("name0.npk"), Text("label"));
}

// The optional lets the test destroy the original before the lookups, so the copy and the moved-to
// object must each hold their own data.
TEST_F(TablesTest, CopiesOutliveTheTablesTheyWereMadeFrom) {
  std::optional<NameTables> original(std::in_place);
  original->LoadOfficialNameList(Table("list.sjk", "-597088775\r\nShort.npk\r\n"));
  original->LoadNameCheckTable(Table("check.sjk", "-597088775\r\nk@@@v\r\n"));
  const NameTables copy = *original;
  const NameTables moved = std::move(*original);
  original.reset();
  for (const NameTables* tables : {&copy, &moved}) {
    // The list lookup ignores ASCII case, so an entry of Short.npk matches short.npk.
    EXPECT_TRUE(tables->IsOfficialName("short.npk"));
    EXPECT_EQ(tables->CheckLabel("k"), Text("v"));
  }
}

// Both default paths are relative, backslash-separated and in GBK.
TEST_F(TablesTest, DefaultPlacesInTheDataFolder) {
  EXPECT_EQ(NameCheckTablePath(), "皮肤图片\\数据核对.sjk"_gbk);
  EXPECT_EQ(OfficialNameListPath(), "皮肤图片\\数据列表.sjk"_gbk);
}

// TablePlainText puts an accepted marker line first and the entries after it in order, empty
// entries included, so they read back unchanged.
TEST_F(TablesTest, PlainTextOfATableReadsBack) {
  const std::vector<Text> entries = {"a.npk@@@标签"_gbk, "", "B.NPK"};
  const std::vector<Text> lines = ReadTableLines(Table("made.sjk", TablePlainText(entries)));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(MarkerAccepted(lines.front()));
  EXPECT_EQ(std::vector<Text>(lines.begin() + 1, lines.end()), entries);
}

}  // namespace
}  // namespace velmora

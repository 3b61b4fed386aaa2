// The package scan and the cross-server scan on real folders, with tables enciphered here.
#include "velmora/cleanup/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/support.h"

namespace velmora {
namespace {

using namespace common::literals;
using common::Text;
namespace fs = std::filesystem;

// Keeps the rows' order, so any comparison against its result also checks the order in which a
// scan returned the rows.
std::vector<Text> Names(const std::vector<PackageRow>& rows) {
  std::vector<Text> names;
  for (const PackageRow& row : rows) names.push_back(row.name);
  return names;
}

// Takes its argument by value and sorts the copy, for comparisons where the order of the folder
// listing is not fixed.
std::vector<Text> Sorted(std::vector<Text> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Orders rows by name only, so a scan's rows can be compared as a set when their order follows the
// folder listing.
std::vector<PackageRow> SortedRows(std::vector<PackageRow> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const PackageRow& a, const PackageRow& b) { return a.name < b.name; });
  return rows;
}

// Names in GBK from UTF-8 literals, for readable expectations.
std::vector<Text> Gbk(std::initializer_list<const char*> utf8) {
  // Converted one by one, so the expected names hold the same GBK bytes that the scans return.
  std::vector<Text> names;
  for (const char* name : utf8) names.push_back(common::Utf8ToGbkText(name));
  return names;
}

// Each test gets a fresh temporary folder with a game subfolder for packages. The table files go
// beside it, so no scan lists them, and tables_ stays empty until Tables loads it.
class ScanTest : public ::testing::Test {
 protected:
  // Made up front so that every scan of Folder() finds an existing folder, even in tests that
  // write no package.
  ScanTest() { fs::create_directories(game()); }

  fs::path game() const { return dir_ / "game"; }
  // The path box text of the game folder.
  Text Folder() const { return dir_.Text() + "\\game"; }

  // A package in the game folder (UTF-8 name) changed on the given day.
  void Package(const std::string& name, int year = 2020, int month = 1, int day = 2) {
    // The content does not matter; the modified time set next is what a row's date shows, for
    // example 2020年1月2日 with the defaults.
    support::WriteFile(game() / name, "NPK");
    support::SetModifiedTime(game() / name, year, month, day);
  }

  // Loads tables whose entries are UTF-8 lines.
  void Tables(const std::vector<std::string>& official, const std::vector<std::string>& check) {
    // Each entry is converted to GBK, given the marker line by TablePlainText, enciphered and
    // written. The returned text is the program path with a backslash separator, as the loaders
    // take it.
    auto write = [&](const std::string& file, const std::vector<std::string>& entries) {
      std::vector<Text> gbk;
      for (const std::string& entry : entries) gbk.push_back(common::Utf8ToGbkText(entry));
      support::WriteFile(dir_ / file, EncipherTable(TablePlainText(gbk)));
      return dir_.Text() + "\\" + file;
    };
    // The official list feeds IsOfficialName, and the check table feeds the labels looked up by
    // base name.
    tables_.LoadOfficialNameList(write("list.sjk", official));
    tables_.LoadNameCheckTable(write("check.sjk", check));
  }

  support::TempDir dir_{"velmora-scan"};
  NameTables tables_;
};

// ABC.NPK and Other.Npk drop out because the official test lower-cases the name and ignores ASCII
// case. abc(1).npk stays because the whole name is compared, yet it takes its label from its base
// name abc.npk. Rows hold lower-cased names, and x.npknpk, _a_, readme.txt and the folder
// folder.npk yield no row.
TEST_F(ScanTest, PackageScanListsWhatTheOfficialListLacks) {
  Package("ABC.NPK");                  // official as abc.npk
  Package("abc(1).npk", 2013, 3, 15);  // the official test uses the whole name
  Package("Mod(2).NPK", 2020, 12, 1);
  Package("中文.npk", 1999, 1, 31);
  Package("Other.Npk");
  Package("x.npknpk");
  Package("_a_");
  Package("readme.txt");
  fs::create_directories(game() / "folder.npk");
  Tables({"abc.npk", "OTHER.NPK"}, {"abc.npk@@@ABC 标签", "mod.npk@@@Mod label"});

  const ScanResult result = RunPackageScan(Folder(), tables_);
  EXPECT_FALSE(result.officialListMissing);
  const std::vector<PackageRow> expected = {
      {"abc(1).npk", "ABC 标签"_gbk, "2013年3月15日"_gbk},
      {"mod(2).npk", "Mod label", "2020年12月1日"_gbk},
      {"中文.npk"_gbk, " 未能分析文件"_gbk, "1999年1月31日"_gbk},
  };
  // Sorted because the package scan keeps the order of the folder listing, which the file system
  // decides.
  EXPECT_EQ(SortedRows(result.rows), expected);
}

// The listing order is taken from ListFolderPackages itself, and the scan's rows must match it
// exactly, minus the official c.npk.
TEST_F(ScanTest, RowsFollowTheOrderOfTheFolderListing) {
  for (const char* name : {"d.npk", "B.NPK", "a.npk", "c.Npk", "e.npk", "f(1).npk"}) {
    Package(name);
  }
  Tables({"c.npk"}, {});
  const std::vector<Text> listing = ListFolderPackages(Folder());
  // The listing returns lower-cased names: B.NPK comes back as b.npk and c.Npk as c.npk.
  EXPECT_EQ(Sorted(listing), Gbk({"a.npk", "b.npk", "c.npk", "d.npk", "e.npk", "f(1).npk"}));
  std::vector<Text> unofficial;
  // Filtering keeps the listing's order, which is the order the scan must give.
  std::copy_if(listing.begin(), listing.end(), std::back_inserter(unofficial),
               [](const Text& name) { return name != "c.npk"; });
  EXPECT_EQ(Names(RunPackageScan(Folder(), tables_).rows), unofficial);
}

// Tables({}, ...) writes a table holding only the marker line, which loads as empty. The package
// scan then reports the missing list and lists nothing rather than every package. The cross-server
// scan does not depend on the official list, so it still picks 中文.npk and labels it.
TEST_F(ScanTest, EmptyOfficialListListsNothingButTheCrossServerScanStillWorks) {
  Package("sprite_a.npk");
  Package("中文.npk");
  Tables({}, {"中文.npk@@@标签"});
  ASSERT_TRUE(tables_.OfficialListEmpty());

  const ScanResult package = RunPackageScan(Folder(), tables_);
  EXPECT_TRUE(package.officialListMissing);
  EXPECT_TRUE(package.rows.empty());

  const ScanResult cross = RunCrossServerScan(Folder(), tables_);
  EXPECT_FALSE(cross.officialListMissing);
  EXPECT_EQ(Names(cross.rows), Gbk({"中文.npk"}));
  EXPECT_EQ(cross.rows.front().label, "标签"_gbk);
}

// The scan picks names with a non-ASCII character or a "(", every *.npknpk file and the file named
// exactly _a_. official(1).npk is picked although it is official, and tab\there.npk is picked
// though it has neither a wide character nor "(". plain.npk, _a_.npk, notes.txt and the folder
// sub(1).npk are not picked.
TEST_F(ScanTest, CrossServerScanPicksByNameAlone) {
  for (const char* name :
       {"中文.npk", "abc(1).npk", "plain.npk", "中文(2).npk", "x.npknpk", "Y.NPKNPK", "_a_",
        "official(1).npk", "tab\there.npk", "_a_.npk", "notes.txt"}) {
    Package(name);
  }
  fs::create_directories(game() / "sub(1).npk");
  Tables({"official(1).npk", "plain.npk"}, {"中文.npk@@@中文标签", "abc.npk@@@ABC"});

  const ScanResult result = RunCrossServerScan(Folder(), tables_);
  const std::vector<Text> names = Names(result.rows);
  // "中文(2).npk" is picked twice (wide characters and "(") and listed once.
  EXPECT_EQ(Sorted(names), Sorted(Gbk({"中文.npk", "abc(1).npk", "中文(2).npk", "official(1).npk",
                                       "tab\there.npk", "x.npknpk", "y.npknpk", "_a_"})));
  // The folder listing's picks come first, then the *.npknpk files, then _a_.
  ASSERT_EQ(names.size(), 8u);
  // The two *.npknpk files come from one listing whose order is not fixed, so only positions 5 and
  // 6 are checked, not which file comes first.
  EXPECT_EQ(Sorted({names[5], names[6]}), Gbk({"x.npknpk", "y.npknpk"}));
  EXPECT_EQ(names[7], "_a_");

  // Labels come from the base name: 中文(2).npk shares the label of 中文.npk and abc(1).npk takes that
  // of abc.npk; the other rows have none.
  for (const PackageRow& row : result.rows) {
    if (row.name == "中文(2).npk"_gbk || row.name == "中文.npk"_gbk) {
      EXPECT_EQ(row.label, "中文标签"_gbk) << common::GbkToUtf8(row.name);
    } else if (row.name == "abc(1).npk") {
      EXPECT_EQ(row.label, "ABC");
    } else {
      EXPECT_EQ(row.label, NoLabelText()) << common::GbkToUtf8(row.name);
    }
    // Every file was written with the default date of Package.
    EXPECT_EQ(row.date, "2020年1月2日"_gbk) << common::GbkToUtf8(row.name);
  }
}

// Each scan runs again for each spelling of the folder. Equal rows show that a trailing backslash
// or slash changes nothing, and that an earlier scan does not change a later one's result.
TEST_F(ScanTest, ScansAreRepeatableAndIgnoreATrailingSeparator) {
  for (const char* name : {"中文.npk", "a(1).npk", "中(1).npk", "b.npk", "x.npknpk", "_a_"}) {
    Package(name);
  }
  Tables({"b.npk"}, {"a.npk@@@A"});
  const ScanResult firstCross = RunCrossServerScan(Folder(), tables_);
  const ScanResult firstPackage = RunPackageScan(Folder(), tables_);
  ASSERT_FALSE(firstCross.rows.empty());
  ASSERT_FALSE(firstPackage.rows.empty());
  for (const Text& folder : {Folder(), Folder() + "\\", Folder() + "/"}) {
    EXPECT_EQ(RunCrossServerScan(folder, tables_).rows, firstCross.rows) << folder;
    EXPECT_EQ(RunPackageScan(folder, tables_).rows, firstPackage.rows) << folder;
  }
}

// The three folders are an empty path box, a folder that does not exist and a path naming a file.
// None of them may yield rows, progress calls or a listing.
TEST_F(ScanTest, EmptyOrMissingFolderGivesNoRows) {
  Package("中文.npk");
  Tables({"other.npk"}, {});
  // Saved so the working directory can be restored. The EXPECTs below do not return early, so the
  // restore at the end always runs.
  const fs::path keep = fs::current_path();
  fs::current_path(game());  // an empty path box must not scan the current directory
  for (const Text& folder :
       {Text(), dir_.Text() + "\\absent", dir_.Text() + "\\game\\中文.npk"_gbk}) {
    std::vector<double> progress;
    EXPECT_TRUE(RunPackageScan(folder, tables_).rows.empty()) << folder;
    EXPECT_TRUE(
        RunCrossServerScan(folder, tables_, [&](double p) { progress.push_back(p); }).rows.empty())
        << folder;
    // There is no progress report at all, not even 0 or 100, when there is nothing to scan.
    EXPECT_TRUE(progress.empty()) << folder;
    EXPECT_TRUE(ListFolderPackages(folder).empty()) << folder;
  }
  fs::current_path(keep);
}

// The official b.npk still counts among the listed names for progress, since the listing holds
// four entries.
TEST_F(ScanTest, ProgressInPercentPerListedNameThenPerCandidate) {
  for (const char* name : {"a(1).npk", "b.npk", "c.npk", "d.npk", "x.npknpk"}) Package(name);
  Tables({"b.npk"}, {});
  std::vector<double> progress;
  RunCrossServerScan(Folder(), tables_, [&](double p) { progress.push_back(p); });
  // Four names in the folder listing, then two candidates: a(1).npk and x.npknpk.
  EXPECT_EQ(progress, (std::vector<double>{25, 50, 75, 100, 50, 100}));
}

// The callback is the third argument of the package scan and the fourth of the cross-server scan.
// A file removed before its row is made shows the fallback date 100年1月1日.
TEST_F(ScanTest, FileThatVanishesBeforeItsRowIsMadeIsDatedYear100) {
  for (const char* name : {"one(1).npk", "two(1).npk", "three(1).npk"}) Package(name, 2011, 5, 6);
  Tables({"other.npk"}, {});
  const auto removeAll = [&] {
    for (const char* name : {"one(1).npk", "two(1).npk", "three(1).npk"}) {
      fs::remove(game() / name);
    }
  };
  // The package scan makes each row before it hands over to the window, which removes the files.
  const ScanResult package = RunPackageScan(Folder(), tables_, removeAll);
  // Only the first row was made before the callback removed the files, so only it keeps the real
  // date. All three files share that date, so the listing order does not matter.
  ASSERT_EQ(package.rows.size(), 3u);
  EXPECT_EQ(package.rows[0].date, "2011年5月6日"_gbk);
  EXPECT_EQ(package.rows[1].date, "100年1月1日"_gbk);
  EXPECT_EQ(package.rows[2].date, "100年1月1日"_gbk);

  // The first scan's callback deleted the files, so they are written again.
  for (const char* name : {"one(1).npk", "two(1).npk", "three(1).npk"}) Package(name, 2011, 5, 6);
  // The cross-server scan makes its rows after the whole listing was looked at.
  const ScanResult cross = RunCrossServerScan(Folder(), tables_, {}, removeAll);
  ASSERT_EQ(cross.rows.size(), 3u);
  for (const PackageRow& row : cross.rows) EXPECT_EQ(row.date, "100年1月1日"_gbk) << row.name;
}

// Besides dropping the first "(...)" group, the expectations show its inner text removed where it
// recurs: ab(b).npk gives a.npk, x(1)1.npk gives x.npk, and a(B)b.npk gives a.npk regardless of
// ASCII case. Only the first group goes, so a(1)(2).npk gives a(2).npk. A "(" without a later ")"
// leaves the name whole.
TEST_F(ScanTest, BaseNames) {
  const struct {
    const char* name;
    const char* base;
  } cases[] = {
      {"a(1)(2).npk", "a(2).npk"}, {"abc().npk", "abc.npk"},  {"abc.npk", "abc.npk"},
      {"ab(b).npk", "a.npk"},      {"abc(1).npk", "abc.npk"}, {"x(1)1.npk", "x.npk"},
      {"a(B)b.npk", "a.npk"},      {"a(1.npk", "a(1.npk"},    {"a)1(.npk", "a)1(.npk"},
      {"中文(2).npk", "中文.npk"}, {"(x).npk", ".npk"},       {"", ""},
  };
  for (const auto& c : cases) {
    // Names go in as GBK, as they do from the scans.
    EXPECT_EQ(BaseName(common::Utf8ToGbkText(c.name)), common::Utf8ToGbkText(c.base)) << c.name;
  }
}

// The duplicate pass exactly as the list control runs it: for i from 2 to the first row count,
// take column 1 of row i - 1 and delete the first row at i or later with the same text.
std::vector<Text> StepwisePass(std::vector<Text> rows) {
  // The bound is the starting count and never shrinks, so later steps can point past the rows left
  // after deletions; the skip below passes over them.
  const std::size_t count = rows.size();
  // Example {a,a,a}: step 2 takes a and deletes the second row, leaving {a,a}. Step 3 searches
  // from row 3, which no longer exists, so two copies stay.
  for (std::size_t i = 2; i <= count; ++i) {
    if (i - 1 > rows.size()) continue;
    const Text wanted = rows[i - 2];
    for (std::size_t j = i; j <= rows.size(); ++j) {
      if (rows[j - 1] == wanted) {
        // At most one row goes per step: the first match found.
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(j - 1));
        break;
      }
    }
  }
  return rows;
}

// Labels are built from the names, so the check after RemoveRepeatedRows shows that whole rows are
// removed and no name is parted from its label.
std::vector<Text> FastPass(const std::vector<Text>& names) {
  std::vector<PackageRow> rows;
  for (const Text& name : names) rows.push_back({name, "label " + name, "date"});
  RemoveRepeatedRows(rows);
  for (const PackageRow& row : rows) EXPECT_EQ(row.label, "label " + row.name);
  return Names(rows);
}

// Each case must come out the same from RemoveRepeatedRows and from the stepwise model. For
// {b,a,a,b,a}: step 2 deletes the fourth row b, step 3 deletes the next a, step 4 finds nothing
// after row 3 and step 5 is past the end, giving {b,a,a}.
TEST_F(ScanTest, DuplicatePass) {
  const struct {
    std::vector<Text> rows;
    std::vector<Text> kept;
  } cases[] = {
      {{}, {}},
      {{"a"}, {"a"}},
      {{"a", "a"}, {"a"}},
      {{"a", "a", "a"}, {"a", "a"}},  // one copy per step
      {{"a", "a", "a", "a"}, {"a", "a"}},
      {{"a", "b", "a"}, {"a", "b"}},  // the later copy need not be adjacent
      {{"a", "b", "b", "a"}, {"a", "b"}},
      {{"b", "a", "a", "b", "a"}, {"b", "a", "a"}},
      {{"a", "A"}, {"a", "A"}},  // byte equality
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FastPass(c.rows), c.kept);
    EXPECT_EQ(StepwisePass(c.rows), c.kept);
  }
  // A fixed seed repeats the same 2000 inputs on every run.
  std::mt19937 random(20260611);
  for (int round = 0; round < 2000; ++round) {
    // Up to 13 rows drawn from four letters, so repeats are common.
    std::vector<Text> rows(random() % 14);
    for (Text& row : rows) row = Text(1, static_cast<char>('a' + random() % 4));
    // ASSERT stops at the first mismatch and prints the input that caused it.
    ASSERT_EQ(FastPass(rows), StepwisePass(rows)) << ::testing::PrintToString(rows);
  }
}

// Both scans read the folder once and answer every date from that listing. They must give the
// rows that looking each package up on its own gives.
TEST_F(ScanTest, ScansAgreeWithLookingUpEachPackage) {
  // A distinct day per file lets a row's date show which file it was taken from.
  int day = 1;
  for (const char* name :
       {"Dup.npk", "dup.NPK", "UPPER.NPK", "中文(1).NPK", "中文.npk", "a(b)(c).Npk", "plain.npk",
        "Mixed.NpkNpk", "_a_", "x(1)y(1).npk", "其他 文件.npk"}) {
    Package(name, 2015, 6, day++);
  }
  Tables({"plain.npk"}, {"dup.npk@@@D", "中文.npk@@@中", "ay(1).npk@@@ay", "a(c).npk@@@ac"});
  const Text folder = Folder();

  std::vector<PackageRow> package;
  // Reference package scan: every entry of the *.npk listing whose lower-cased name is not
  // official, in listing order.
  for (const Text& name : platform::FindEntries(folder + "\\*.npk")) {
    if (!tables_.IsOfficialName(common::ToLower(name))) {
      package.push_back(MakePackageRow(folder, name, tables_));
      // Each row dates its own file: Dup.npk and dup.NPK show one name and two dates.
      package.back().date = platform::ModifiedDateText(folder + "\\" + name);
    }
  }
  EXPECT_EQ(RunPackageScan(folder, tables_).rows, package);

  std::vector<Text> picked;
  // Reference cross-server scan: a name is pushed once for a non-ASCII character and again for a
  // "(". The *.npknpk and _a_ entries follow, and StepwisePass removes repeats before the rows are
  // made.
  for (const Text& name : platform::FindEntries(folder + "\\*.npk")) {
    const Text lower = common::ToLower(name);
    if (!common::NonAsciiChars(lower).empty()) picked.push_back(lower);
    if (common::Contains(lower, "(")) picked.push_back(lower);
  }
  for (const char* pattern : {"\\*.npknpk", "\\_a_"}) {
    for (const Text& name : platform::FindEntries(folder + pattern)) picked.push_back(name);
  }
  std::vector<PackageRow> cross;
  // These rows keep the dates that MakePackageRow looks up, without the override used above.
  for (const Text& name : StepwisePass(picked)) {
    cross.push_back(MakePackageRow(folder, name, tables_));
  }
  EXPECT_EQ(RunCrossServerScan(folder, tables_).rows, cross);
}

// A row holds the lower-cased name, the label of its base name mod.npk and the file's date. A name
// with no file gets no label and the fallback date 100年1月1日.
TEST_F(ScanTest, RowOfOnePackage) {
  Package("Mod(3).NPK", 2014, 2, 28);
  Tables({}, {"mod.npk@@@模型"});
  EXPECT_EQ(MakePackageRow(Folder(), "Mod(3).NPK", tables_),
            (PackageRow{"mod(3).npk", "模型"_gbk, "2014年2月28日"_gbk}));
  EXPECT_EQ(MakePackageRow(Folder(), "gone.npk", tables_),
            (PackageRow{"gone.npk", NoLabelText(), "100年1月1日"_gbk}));
}

// The count goes in decimal into a fixed report; the other texts are constants.
TEST_F(ScanTest, TextsAroundTheScan) {
  EXPECT_EQ(ScanReportText(12),
            "                 成功搜索到：12个非官方文件\r\n"
            "       现已支持模型文件逐个清理、清理全部模型文件更省事！"_gbk);
  EXPECT_EQ(ScanReportText(0),
            "                 成功搜索到：0个非官方文件\r\n"
            "       现已支持模型文件逐个清理、清理全部模型文件更省事！"_gbk);
  EXPECT_EQ(OfficialListFailedText(), "官方文件列表加载失败,无法分析非官方文件！"_gbk);
  EXPECT_EQ(ReportTitle(), "Nivra提示："_gbk);
  EXPECT_EQ(NoLabelText(), " 未能分析文件"_gbk);
}

}  // namespace
}  // namespace velmora

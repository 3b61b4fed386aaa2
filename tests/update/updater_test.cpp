// The updater window's decisions without the window: the version decision, the size and
// progress texts, the notes lines, the release check's steps against a loopback release page,
// and what becomes of the archive when a download task ends.
#include "update/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/paths.h"
#include "tests/support/support.h"
#include "tests/update/updater_fixture.h"
#include "update/download.h"

namespace updater_test {
namespace {

// The run directory is joined to the fixed names 1.txt, 1.zip and Velmora.exe with a backslash,
// whatever the host system.
TEST(UpdaterFiles, LiveInTheRunDirectory) {
  EXPECT_EQ(update::NotesPath("\\opt\\v"), "\\opt\\v\\1.txt");
  EXPECT_EQ(update::ArchivePath("\\opt\\v"), "\\opt\\v\\1.zip");
  EXPECT_EQ(update::VelmoraCommandLine("\\opt\\v"), "\\opt\\v\\Velmora.exe");
}

struct VersionCase {
  const char* local;
  const char* remote;
  update::ReleaseState state;
  bool buttonEnabled;
};

// Versions are compared as exact text: a trailing CRLF, a change of letter case, a leading space,
// an empty local version or an older remote version all count as a new release. Only an empty
// remote version gives Unknown, and the button is disabled in the UpToDate case alone.
TEST(UpdaterVersions, OnlyTheSameVersionDisablesTheButton) {
  const VersionCase cases[] = {
      {"2.0", "2.0", update::ReleaseState::UpToDate, false},
      {"2.0\r\n", "2.0", update::ReleaseState::NewRelease, true},
      {"2.0", "2.1", update::ReleaseState::NewRelease, true},
      {"2.0", "1.9", update::ReleaseState::NewRelease, true},
      {"v2.0", "V2.0", update::ReleaseState::NewRelease, true},
      {" 2.0", "2.0", update::ReleaseState::NewRelease, true},
      {"", "2.0", update::ReleaseState::NewRelease, true},
      // No page version: nothing is known, and the player may try again.
      {"2.0", "", update::ReleaseState::Unknown, true},
      {"", "", update::ReleaseState::Unknown, true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::string("local '") + c.local + "' remote '" + c.remote + "'");
    EXPECT_EQ(update::CompareVersions(c.local, c.remote), c.state);
    EXPECT_EQ(update::UpdateButtonEnabled(c.local, c.remote), c.buttonEnabled);
  }
}

struct ProgressCase {
  double total;
  std::int64_t done;
  const char* sizeLabel;      // UTF-8
  const char* progressLabel;  // UTF-8
  double position;
};

// The size is total/1024 KB with at most two decimals and no trailing zeros: 1536 gives 1.5KB,
// 1000 gives 0.9765625 shown as 0.98KB, and 1 gives 0KB. The percentage is cut down, not rounded:
// 999 of 1000 is 99.9 % but reads 99%. The position keeps the exact value, as with 1 byte of
// 2097152. A total of 0 gives 0 % and position 0, whatever the done count.
TEST(UpdaterProgress, SizeAndProgressTexts) {
  const ProgressCase cases[] = {
      {1048576, 262144, "文件大小：1024KB", "下载进度：25%", 25.0},
      {1048576, 1048576, "文件大小：1024KB", "下载进度：100%", 100.0},
      {1536, 0, "文件大小：1.5KB", "下载进度：0%", 0.0},
      {2097152, 1, "文件大小：2048KB", "下载进度：0%", 100.0 / 2097152},
      {1000, 999, "文件大小：0.98KB", "下载进度：99%", 99.9},
      // Halves away from zero: 5.125 KiB is 5.13, 5.115234375 is 5.12.
      {5248, 0, "文件大小：5.13KB", "下载进度：0%", 0.0},
      {5238, 0, "文件大小：5.12KB", "下载进度：0%", 0.0},
      {1, 1, "文件大小：0KB", "下载进度：100%", 100.0},
      {10, 1, "文件大小：0.01KB", "下载进度：10%", 10.0},
      {1024 * 1024 * 1024.0 * 3, 0, "文件大小：3145728KB", "下载进度：0%", 0.0},
      // Before the size is known the download stands at 0 %.
      {0, 0, "文件大小：0KB", "下载进度：0%", 0.0},
      {0, 5000, "文件大小：0KB", "下载进度：0%", 0.0},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE("total " + std::to_string(c.total) + " done " + std::to_string(c.done));
    EXPECT_EQ(common::GbkToUtf8(update::SizeLabelText(c.total)), c.sizeLabel);
    const update::ProgressView view = update::ProgressOf(c.done, c.total);
    EXPECT_EQ(common::GbkToUtf8(view.label), c.progressLabel);
    EXPECT_DOUBLE_EQ(view.position, c.position);
  }
}

// Whenever a whole percentage of the total is a whole byte count, done*100/total must land back on
// that percentage, so cutting down never shows one less. Percentages that are not a whole byte
// count are skipped because no download can stand at them; for total 7 only 0 and 100 are checked.
TEST(UpdaterProgress, WholePercentagesAreNeverRoundedBelowThemselves) {
  // done * 100 / total is exact for every whole percentage of a total in bytes.
  for (double total : {3.0, 7.0, 1000.0, 123457.0, 1048577.0, 209715200.0}) {
    for (int percent = 0; percent <= 100; ++percent) {
      const double doneExact = total * percent / 100.0;
      if (doneExact != static_cast<double>(static_cast<std::int64_t>(doneExact))) continue;
      const update::ProgressView view =
          update::ProgressOf(static_cast<std::int64_t>(doneExact), total);
      EXPECT_EQ(common::GbkToUtf8(view.label), "下载进度：" + std::to_string(percent) + "%")
          << "total " << total;
    }
  }
}

// Lines are split only at CRLF, and a lone LF stays inside its line. A final CRLF ends the last
// line without adding an empty item: empty input gives no items, and "\r\n" gives a single empty
// one. Nothing after an embedded NUL is read, so the 9-byte case gives only a and b. GBK bytes
// pass through unchanged.
TEST(UpdaterNotes, LinesOfTheNotesFile) {
  struct NotesCase {
    std::string bytes;
    std::vector<std::string> items;
  };
  const NotesCase cases[] = {
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"one line without a break", {"one line without a break"}},
      {"", {}},
      {"\r\n", {""}},
      {"a\nb\r\nc", {"a\nb", "c"}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {"更新：\r\n修复\r\n"_gbk, {"更新："_gbk, "修复"_gbk}},
  };
  for (const NotesCase& c : cases) {
    EXPECT_EQ(update::NotesItems(c.bytes), c.items) << "notes '" << c.bytes << "'";
  }
}

// The value between the two markers keeps the page's character for "&" as it is written. A start
// marker without an end marker gives an empty value.
TEST(UpdaterPackage, ShareValueBetweenItsMarkers) {
  EXPECT_EQ(update::PackageShareValue("x发表前pan.example/s/1我pwd=2发表后y"_gbk),
            "pan.example/s/1我pwd=2"_gbk);
  EXPECT_EQ(update::PackageShareValue("发表前no end"_gbk), "");
}

// The release check, step by step, against a release page on loopback.
class ReleaseCheck : public ::testing::Test {
 protected:
  // The check finds the local version through a path relative to the working directory, so the
  // working directory is moved into work_ and set back in TearDown.
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());
    ASSERT_TRUE(server_.Running());
    releaseUrl_.emplace("VELMORA_RELEASE_URL", server_.Url("/release"));
    // Every delay is recorded. The wait answers false, meaning stop, once more waits have been
    // made than stopAfterWaits_; with 0 the very first wait stops the check, and with -1 none
    // does.
    hooks_.wait = [this](int milliseconds) {
      waits_.push_back(milliseconds);
      return stopAfterWaits_ < 0 || static_cast<int>(waits_.size()) <= stopAfterWaits_;
    };
    hooks_.appendRow = [this](const common::Text& row) { rows_.push_back(row); };
    // Stored notes are reported as written, so the check can end with NotesStored.
    hooks_.storeNotes = [this](const std::string& notes) {
      stored_ = notes;
      return true;
    };
  }
  void TearDown() override { std::filesystem::current_path(previousDir_); }

  void WriteLocalVersion(const std::string& bytes) {
    support::WriteFile(work_.path() / "皮肤图片" / "版本.txt", bytes);
  }

  support::TempDir work_{"velmora-check"};
  test_support::HttpServer server_;
  std::optional<support::ScopedEnv> releaseUrl_;
  std::filesystem::path previousDir_;
  update::ReleaseCheckHooks hooks_;
  std::vector<int> waits_;
  int stopAfterWaits_ = -1;  // the wait that answers "stop" (counted from 1); -1: never
  std::vector<common::Text> rows_;
  std::optional<std::string> stored_;
};

TEST_F(ReleaseCheck, NewReleaseFetchesTheNotesThroughTheirSharePage) {
  WriteLocalVersion("1.0");
  server_.Answer("/release",
                 PageResponse(ReleasePage(server_.Port(), "2.0", "/share-notes?a=1我b=2"_gbk)));
  server_.Answer("/share-notes?a=1&b=2",
                 PageResponse(SharePage("http://" + Loopback(server_.Port(), "/notes"), "notes.txt",
                                        "9", "")));
  server_.Answer("/notes*", PageResponse("a\r\n\r\nb\r\n"));

  // A new release makes exactly three requests: the release page, the notes' share page, and the
  // notes.
  EXPECT_EQ(update::RunReleaseCheck(hooks_), update::ReleaseCheckEnd::NotesStored);
  EXPECT_EQ(rows_, (std::vector<common::Text>{update::FetchingRow(), update::NewReleaseRow()}));
  EXPECT_EQ(waits_.front(), 1000) << "the check begins after one second";
  ASSERT_TRUE(stored_.has_value());
  EXPECT_EQ(*stored_, "a\r\n\r\nb\r\n");

  std::vector<std::string> targets;
  for (const auto& request : server_.Requests()) targets.push_back(request.Target());
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0], "/release");
  EXPECT_EQ(targets[1], "/share-notes?a=1&b=2");
  // The whole link record is the address of the notes.
  EXPECT_EQ(targets[2].substr(0, 7), "/notes|");
}

TEST_F(ReleaseCheck, SameVersionEndsUpToDate) {
  WriteLocalVersion("2.0");
  server_.Answer("/release", PageResponse(ReleasePage(server_.Port(), "2.0")));
  EXPECT_EQ(update::RunReleaseCheck(hooks_), update::ReleaseCheckEnd::UpToDate);
  EXPECT_EQ(rows_, (std::vector<common::Text>{update::FetchingRow(), update::UpToDateRow()}));
  EXPECT_FALSE(stored_.has_value());
  // With the same version, only the release page is requested and no notes are fetched or stored.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(ReleaseCheck, UnreadablePageStopsWithItsRow) {
  WriteLocalVersion("2.0");
  // emplace destroys the ScopedEnv from SetUp before setting the variable again, now to a port
  // with nothing listening, so reading the page fails.
  releaseUrl_.emplace(
      "VELMORA_RELEASE_URL",
      "http://127.0.0.1:" + std::to_string(test_support::UnusedPort()) + "/release");
  EXPECT_EQ(update::RunReleaseCheck(hooks_), update::ReleaseCheckEnd::Unknown);
  EXPECT_EQ(rows_, (std::vector<common::Text>{update::FetchingRow(), update::UnknownRow()}));
  EXPECT_FALSE(stored_.has_value());
}

TEST_F(ReleaseCheck, StopsWheneverTheWindowHasGone) {
  WriteLocalVersion("1.0");
  server_.Answer("/release", PageResponse(ReleasePage(server_.Port(), "2.0")));
  server_.Answer("/share-notes",
                 PageResponse(SharePage("http://" + Loopback(server_.Port(), "/notes"), "notes.txt",
                                        "1", "")));
  server_.Answer("/notes*", PageResponse("n"));
  // Every wait of the check is a point where it stops when the window went away; none stores.
  for (int stopAt = 1; stopAt <= 4; ++stopAt) {
    SCOPED_TRACE("stop at wait " + std::to_string(stopAt));
    waits_.clear();
    rows_.clear();
    stored_.reset();
    stopAfterWaits_ = stopAt - 1;
    EXPECT_EQ(update::RunReleaseCheck(hooks_), update::ReleaseCheckEnd::Stopped);
    EXPECT_EQ(static_cast<int>(waits_.size()), stopAt);
    EXPECT_FALSE(stored_.has_value());
    // Stopping at the first wait writes no row, so that wait comes before the fetching row.
    if (stopAt == 1) {
      EXPECT_TRUE(rows_.empty());
    }
  }
}

// What becomes of the archive once the task has ended.
class ArchiveVerdict : public ::testing::Test {
 protected:
  common::Text RunDir() const { return run_.Text(); }
  common::Text Archive() const { return update::ArchivePath(run_.Text()); }
  std::filesystem::path ArchiveNative() const { return run_.path() / "1.zip"; }

  // A record naming the package's size and md5.
  common::Text RecordFor(const std::string& bytes, const std::string& md5) const {
    // The record has the form link|name*name|size|md5, as SplitLinkRecord reads it; an empty md5
    // leaves only the size to check.
    return "http://127.0.0.1/p|p.zip*p.zip|" + std::to_string(bytes.size()) + "|" + md5;
  }

  support::TempDir run_{"velmora-verdict"};
};

TEST_F(ArchiveVerdict, LeftoverChecksFollowTheRecord) {
  const std::string zip = MakeZip(ArchiveNative(), {{"a.txt", "new"}});
  const std::string md5 = update::FileMd5(ArchiveNative().string());
  ASSERT_EQ(md5.size(), 32u);
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string size = std::to_string(zip.size());
  struct Case {
    std::string record;
    bool matches;
  };
  // The size and the md5 are checked only when given and usable, and the md5 is compared without
  // regard to letter case. Empty fields, or a size like "12KB" and a non-md5 text, are skipped, so
  // those records match. A size one byte larger, or a different md5, does not.
  const Case cases[] = {
      {"l|n*n|" + size + "|" + md5, true},
      {"l|n*n|" + size + "|" + upper, true},
      {"l|n*n|" + size + "|", true},
      {"l|n*n||" + md5, true},
      {"l|n*n||", true},
      {"l|n*n|12KB|not an md5", true},  // neither field is usable
      {"l|n*n|" + std::to_string(zip.size() + 1) + "|" + md5, false},
      {"l|n*n|" + size + "|00000000000000000000000000000000", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update::ArchiveMatchesRecord(Archive(), update::SplitLinkRecord(c.record)), c.matches)
        << c.record;
  }
  // Without the file even a record with nothing to check fails.
  std::filesystem::remove(ArchiveNative());
  EXPECT_FALSE(update::ArchiveMatchesRecord(Archive(), update::SplitLinkRecord("l|n*n||")));
}

TEST_F(ArchiveVerdict, InstallsOnlyWhatPassesAndAlwaysDeletesTheArchive) {
  struct Case {
    const char* name;
    update::DownloadResult result;
    bool damaged;        // the archive bytes are no zip
    bool recordMatches;  // the record names the archive's size and md5
    bool installed;
    update::FailedStep step;
  };
  using Step = update::FailedStep;
  // A completed archive that is no zip fails as DamagedArchive. A given-up download is installed
  // only when the leftover matches the record and is a zip, and a size mismatch fails as
  // SizeOrMd5. Failed is Network whatever the archive is. In every case the archive is gone
  // afterwards.
  const Case cases[] = {
      {"completed", update::DownloadResult::Completed, false, true, true, Step::None},
      {"completed but no zip", update::DownloadResult::Completed, true, true, false,
       Step::DamagedArchive},
      {"given up, leftover matches", update::DownloadResult::GivenUp, false, true, true,
       Step::None},
      {"given up, leftover of another size", update::DownloadResult::GivenUp, false, false, false,
       Step::SizeOrMd5},
      {"given up, damaged leftover", update::DownloadResult::GivenUp, true, true, false,
       Step::DamagedArchive},
      {"failed", update::DownloadResult::Failed, false, true, false, Step::Network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::WriteFile(run_.path() / "a.txt", "old");
    // The second entry sits in a subdirectory, so an install is also seen by sub/b.txt appearing.
    std::string bytes = MakeZip(ArchiveNative(), {{"a.txt", "new"}, {"sub/b.txt", "b"}});
    // The damaged bytes replace the zip on disk before the md5 and the signature are taken over
    // them, so only the zip check can reject them.
    if (c.damaged) {
      bytes = "<html>not found</html>";
      support::WriteFile(ArchiveNative(), bytes);
    }
    const std::string md5 = update::FileMd5(ArchiveNative().string());
    const common::Text record =
        c.recordMatches ? RecordFor(bytes, md5) : RecordFor(bytes + "x", "");
    update::DownloadOutcome outcome;
    outcome.result = c.result;

    // The signature is always valid for the bytes on disk, so the signature step never decides
    // these cases.
    const update::ReleaseClaim claim{"2.0", SignatureFor(bytes, "2.0")};
    const update::InstallVerdict verdict =
        update::InstallDownloadedArchive(outcome, update::SplitLinkRecord(record), claim,
                                         update::ReleasePublicKey(), Archive(), RunDir());

    EXPECT_EQ(verdict.installed, c.installed) << verdict.reason;
    EXPECT_EQ(verdict.failedStep, c.step);
    EXPECT_FALSE(std::filesystem::exists(ArchiveNative()));
    EXPECT_EQ(support::ReadFile(run_.path() / "a.txt").value_or(""), c.installed ? "new" : "old");
    EXPECT_EQ(std::filesystem::exists(run_.path() / "sub" / "b.txt"), c.installed);
    // The subdirectory is removed so the next case cannot find an earlier install.
    std::filesystem::remove_all(run_.path() / "sub");
  }
}

// Only an archive signed with the trusted key, for the very version the page announces, is
// installed; any other signature fails as a signature failure, and nothing is written.
TEST_F(ArchiveVerdict, OnlyAValidSignatureInstalls) {
  const std::string bytes = MakeZip(ArchiveNative(), {{"a.txt", "new"}, {"sub/b.txt", "b"}});
  const std::string valid = SignatureFor(bytes, "2.0");
  // One hex digit in the middle of the signature text is flipped between '0' and '1', so the text
  // stays well formed but the signature no longer verifies.
  std::string changedSignature = valid;
  changedSignature[changedSignature.size() / 2] =
      changedSignature[changedSignature.size() / 2] == '0' ? '1' : '0';
  std::string changedArchive = bytes;
  // The lowest bit of the middle byte is flipped, so the archive has the same length but a
  // different digest.
  changedArchive[changedArchive.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::string signature;
    std::string version;  // announced on the page
    bool installed;
  };
  // Upper case, and a CRLF after every 32 digits, still verify. An empty or malformed text, one
  // digit too few, another key, a changed archive or signature, or a version text that differs
  // even by a CRLF all fail as Signature.
  const Case cases[] = {
      {"valid", valid, "2.0", true},
      {"valid, upper case and wrapped",
       [&] {
         std::string text;
         for (std::size_t i = 0; i < valid.size(); ++i) {
           if (i > 0 && i % 32 == 0) text += "\r\n";
           text += static_cast<char>(std::toupper(static_cast<unsigned char>(valid[i])));
         }
         return text;
       }(),
       "2.0", true},
      {"missing", "", "2.0", false},
      {"malformed", "not a signature", "2.0", false},
      {"odd number of digits", valid.substr(1), "2.0", false},
      {"wrong key", SignatureFor(bytes, "2.0", VELMORA_OTHER_PRIVATE_KEY), "2.0", false},
      {"archive changed by one byte", SignatureFor(changedArchive, "2.0"), "2.0", false},
      {"signature changed", changedSignature, "2.0", false},
      {"version text changed", valid, "2.0\r\n", false},
      {"signed for another version", SignatureFor(bytes, "1.9"), "2.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::WriteFile(run_.path() / "a.txt", "old");
    support::WriteFile(ArchiveNative(), bytes);
    update::DownloadOutcome outcome;
    outcome.result = update::DownloadResult::Completed;
    const update::InstallVerdict verdict = update::InstallDownloadedArchive(
        outcome, update::SplitLinkRecord(RecordFor(bytes, "")), {c.version, c.signature},
        update::ReleasePublicKey(), Archive(), RunDir());
    EXPECT_EQ(verdict.installed, c.installed) << verdict.reason;
    EXPECT_EQ(verdict.failedStep,
              c.installed ? update::FailedStep::None : update::FailedStep::Signature);
    EXPECT_FALSE(std::filesystem::exists(ArchiveNative()));
    EXPECT_EQ(support::ReadFile(run_.path() / "a.txt").value_or(""), c.installed ? "new" : "old");
    EXPECT_EQ(std::filesystem::exists(run_.path() / "sub"), c.installed);
    // Neither a failed nor a successful install leaves the staging directory in the run directory.
    EXPECT_FALSE(std::filesystem::exists(run_.path() / ".velmora-update-staging"));
    std::filesystem::remove_all(run_.path() / "sub");
  }
}

TEST(ReleaseSignature, TheSignedMessageAndTheSignatureText) {
  // An upper-case digest comes out in lower case, and the version is kept byte for byte, its "\n"
  // included.
  const std::string digest(64, 'A');
  EXPECT_EQ(update::ReleaseSignedMessage(digest, "2.0\n"),
            "Velmora release 1\n" + std::string(64, 'a') + "\n2.0\n");
  // SignatureText writes each byte as two lower-case hex digits; SignatureBytes skips spaces, tabs
  // and CRLF and accepts upper case, but an odd number of digits or a non-hex character gives an
  // empty result.
  EXPECT_EQ(update::SignatureText(std::string("\x30\x0a\xff", 3)), "300aff");
  EXPECT_EQ(update::SignatureBytes(" 30 0A\r\nff\t"), std::string("\x30\x0a\xff", 3));
  EXPECT_EQ(update::SignatureBytes("300"), "");
  EXPECT_EQ(update::SignatureBytes("30g0"), "");
  EXPECT_EQ(update::ReleaseSignatureValue("<p>签名前"_gbk + "3045" + "签名后</p>"_gbk), "3045");
}

TEST(FailedSteps, EveryStepHasItsOwnRow) {
  using Step = update::FailedStep;
  std::set<common::Text> rows;
  // All six failing steps have different rows, each starting with the same failure prefix; None
  // has no row.
  for (Step step : {Step::Network, Step::SizeOrMd5, Step::Signature, Step::DamagedArchive,
                    Step::NoSpace, Step::Install}) {
    const common::Text row = update::FailedStepRow(step);
    EXPECT_EQ(row.rfind("更新失败："_gbk, 0), 0u) << row;
    rows.insert(row);
  }
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_EQ(update::FailedStepRow(Step::None), "");
  update::DownloadOutcome outcome;
  outcome.reason = "the md5 differs from the record's";
  // Reasons about the md5 or the size map to SizeOrMd5, and any other reason, such as an HTTP
  // status, maps to Network.
  EXPECT_EQ(update::FailedStepOfDownload(outcome), Step::SizeOrMd5);
  outcome.reason = "the size differs from the record's";
  EXPECT_EQ(update::FailedStepOfDownload(outcome), Step::SizeOrMd5);
  outcome.reason = "status 404";
  EXPECT_EQ(update::FailedStepOfDownload(outcome), Step::Network);
}

}  // namespace
}  // namespace updater_test

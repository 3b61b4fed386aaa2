// The update session without a window: the pages, the pause before the download, the progress
// by the session's clock, the file-exists question, the outcome, a second click and a stop, all
// against a release page, share pages and a package served on loopback.
#include "update/update_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "tests/support/http_server.h"
#include "tests/support/support.h"
#include "tests/update/updater_fixture.h"
#include "update/download.h"

namespace updater_test {
namespace {

using namespace std::chrono_literals;

// Waits for what the session's threads bring about; false if it never came.
template <typename Condition>
bool WaitFor(Condition condition, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Records what the session reports, from the session's threads.
class RecordingSink final : public update::UpdateSink {
 public:
  void OnStatus(update::SessionStatus status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(status);
  }
  void OnTotalSize(double totalSize) override {
    std::lock_guard<std::mutex> lock(mutex_);
    totalSize_ = totalSize;
  }
  void OnProgress(std::int64_t doneBytes, double totalSize) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.emplace_back(doneBytes, totalSize);
  }
  bool AskDownloadOverExistingArchive() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++questions_;
    return answer_;
  }
  void OnOutcome(const update::SessionOutcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back(outcome);
  }

  void SetAnswer(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
  }
  std::vector<update::SessionStatus> Statuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  double TotalSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalSize_;
  }
  std::vector<std::pair<std::int64_t, double>> Progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  int Questions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
  }
  std::vector<update::SessionOutcome> Outcomes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<update::SessionStatus> statuses_;
  double totalSize_ = 0;
  std::vector<std::pair<std::int64_t, double>> progress_;
  int questions_ = 0;
  bool answer_ = false;
  std::vector<update::SessionOutcome> outcomes_;
};

class UpdateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    releaseUrl_.emplace("VELMORA_RELEASE_URL", server_.Url("/release"));
    support::WriteFile(run_.path() / "Velmora.txt", "old");
    package_ = MakeZip(scratch_.path() / "package.zip", {{"Velmora.txt", "new"}});
    md5_ = update::FileMd5((scratch_.path() / "package.zip").string());
    ServePackage(md5_);
  }

  // The release page names version 2.0 and carries the signature of the package served.
  void ServePackage(const std::string& md5) {
    server_.Answer("/release", PageResponse(WithSignature(ReleasePage(server_.Port(), "2.0"),
                                                          SignatureFor(package_, "2.0"))));
    server_.Answer("/share-package",
                   PageResponse(SharePage("http://" + Loopback(server_.Port(), "/package"),
                                          "update.zip", std::to_string(package_.size()), md5)));
    server_.Answer("/package", test_support::HttpServer::Response(
                                   "HTTP/1.1 200 OK", {"Content-Type: application/zip"}, package_));
  }

  // The package made larger (bytes that do not compress) and served slowly in one stream, so that
  // its download takes a few seconds.
  void ServeSlowPackage(long long bytesPerSecond) {
    std::string noise(200 * 1024, '\0');
    unsigned state = 7;
    for (char& c : noise) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    const std::filesystem::path zip = scratch_.path() / "slow.zip";
    package_ = MakeZip(zip, {{"Velmora.txt", "new"}, {"noise.bin", noise}});
    ServePackage(update::FileMd5(zip.string()));
    test_support::FileAnswer slow;
    slow.ranges = false;
    slow.bytesPerSecond = bytesPerSecond;
    server_.ServeFile("/package", zip.string(), slow);
  }

  std::unique_ptr<update::UpdateSession> MakeSession() {
    update::SessionOptions options;
    options.runDirectory = run_.Text();
    options.clock = &clock_;
    return std::make_unique<update::UpdateSession>(sink_, options);
  }

  int RequestsFor(const std::string& target) const {
    int count = 0;
    for (const auto& request : server_.Requests()) {
      if (request.Target() == target) ++count;
    }
    return count;
  }
  bool OutcomeArrived() const { return !sink_.Outcomes().empty(); }
  // The session's thread waits on the clock (the pause, or the next progress period).
  bool PausedOnTheClock() const {
    return WaitFor([this] { return clock_.Waiting() > 0; });
  }
  std::filesystem::path Archive() const { return run_.path() / "1.zip"; }

  test_support::HttpServer server_;
  std::optional<support::ScopedEnv> releaseUrl_;
  support::TempDir run_{"velmora-session-run"};
  support::TempDir scratch_{"velmora-session-zip"};
  std::string package_;
  std::string md5_;
  common::ManualClock clock_;
  RecordingSink sink_;
};

// Click only starts the session's threads and returns; everything after is watched through the
// sink and the server's request log.
TEST_F(UpdateSessionTest, TheWholeUpdateOnTheSessionsClock) {
  auto session = MakeSession();
  session->Click();
  // The pause before the download is 100 ms of the session's clock, which stands still.
  ASSERT_TRUE(PausedOnTheClock());
  // The share page has already been read when the thread first waits on the clock, so the pause
  // lies between reading the pages and requesting the package.
  EXPECT_EQ(RequestsFor("/share-package"), 1);
  // Real time passes here so that a session that skipped the pause would have requested the
  // package by now; without the sleep the zero count below would pass trivially.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(RequestsFor("/package"), 0) << "the download began before the pause had passed";
  // 99 ms is one short of the 100 ms pause, so the thread must still be waiting.
  clock_.Advance(99ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(RequestsFor("/package"), 0) << "the download began before the pause had passed";
  // The hundredth millisecond ends the pause; the download and install then run on their own, and
  // the outcome is waited for up to 60 s of real time.
  clock_.Advance(1ms);
  ASSERT_TRUE(WaitFor([this] { return OutcomeArrived(); }, 60));

  const auto outcomes = sink_.Outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].installed) << outcomes[0].reason;
  EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "new");
  EXPECT_FALSE(std::filesystem::exists(Archive())) << "the archive is deleted once installed";
  // The total reported is the share page's size field, which ServePackage wrote as
  // package_.size().
  EXPECT_EQ(sink_.TotalSize(), static_cast<double>(package_.size()));
  // Exactly three statuses and in this order: a fourth status, or the release being read twice,
  // would fail the comparison.
  EXPECT_EQ(sink_.Statuses(),
            (std::vector<update::SessionStatus>{update::SessionStatus::ReadingRelease,
                                                update::SessionStatus::Downloading,
                                                update::SessionStatus::Installing}));
  // The last progress, at the end of the download, is the whole package.
  ASSERT_FALSE(sink_.Progress().empty());
  EXPECT_EQ(sink_.Progress().back(),
            (std::pair<std::int64_t, double>(static_cast<std::int64_t>(package_.size()),
                                             static_cast<double>(package_.size()))));
  EXPECT_EQ(sink_.Questions(), 0) << "no archive was there";
  // Running is checked only after the outcome, so it may still be true for a moment; hence the
  // wait instead of a plain check.
  EXPECT_TRUE(WaitFor([&] { return !session->Running(); }));
}

TEST_F(UpdateSessionTest, ProgressEveryPeriodOfTheClockWhileTheDownloadRuns) {
  // The download is still running while the clock moves.
  ServeSlowPackage(100 * 1024);

  auto session = MakeSession();
  session->Click();
  ASSERT_TRUE(PausedOnTheClock());
  // This ends the 100 ms pause before the download.
  clock_.Advance(100ms);
  // The download runs and the session waits for its end or the next period.
  ASSERT_TRUE(WaitFor([&] { return session->DoneLength() > 0; }));
  ASSERT_TRUE(PausedOnTheClock());
  EXPECT_TRUE(sink_.Progress().empty()) << "progress before a period of the clock had passed";
  // A period is 1000 ms of the session's clock, so 999 ms must still give no report even after
  // real time has passed.
  clock_.Advance(999ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(sink_.Progress().empty()) << "progress before a whole period";
  // The thousandth millisecond completes the period; the first report then falls inside the
  // download, so its byte count lies strictly between 0 and the package size.
  clock_.Advance(1ms);
  ASSERT_TRUE(WaitFor([this] { return !sink_.Progress().empty(); }));
  const auto first = sink_.Progress().front();
  EXPECT_GT(first.first, 0);
  EXPECT_LT(first.first, static_cast<std::int64_t>(package_.size()));
  ASSERT_TRUE(WaitFor([this] { return OutcomeArrived(); }, 60));
  EXPECT_TRUE(sink_.Outcomes()[0].installed) << sink_.Outcomes()[0].reason;
}

TEST_F(UpdateSessionTest, TheQuestionAboutALeftoverArchive) {
  struct Case {
    const char* name;
    bool answer;          // to the question
    bool leftoverIsGood;  // the leftover is the package the record names
    bool downloaded;
    bool installed;
  };
  // With a no, the leftover is kept: a good one is installed without a request for the package,
  // while an x-filled one is not installed. With a yes, the package is downloaded again over the
  // damaged leftover and installed. No case leaves 1.zip behind.
  const Case cases[] = {
      {"no, the leftover is the package", false, true, false, true},
      {"no, the leftover is damaged", false, false, false, false},
      {"yes, downloaded afresh", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so the installed file is set back to "old" at the start
    // of each one.
    support::WriteFile(run_.path() / "Velmora.txt", "old");
    // The damaged leftover has exactly the package's length, so its length alone cannot tell it
    // apart from the package.
    support::WriteFile(Archive(), c.leftoverIsGood ? package_ : std::string(package_.size(), 'x'));
    sink_.SetAnswer(c.answer);
    // The server keeps every request and the sink every report across cases, so each case compares
    // against the counts taken before its own click.
    const int downloadsBefore = RequestsFor("/package");
    const int sharePagesBefore = RequestsFor("/share-package");
    const std::size_t outcomesBefore = sink_.Outcomes().size();
    const int questionsBefore = sink_.Questions();
    auto session = MakeSession();
    session->Click();
    ASSERT_TRUE(WaitFor([&] { return RequestsFor("/share-package") > sharePagesBefore; }));
    ASSERT_TRUE(PausedOnTheClock());
    clock_.Advance(100ms);
    ASSERT_TRUE(WaitFor([&] { return sink_.Outcomes().size() > outcomesBefore; }, 60));
    // Exactly one question is asked per session, because a leftover is there in every case.
    EXPECT_EQ(sink_.Questions(), questionsBefore + 1);
    EXPECT_EQ(RequestsFor("/package") > downloadsBefore, c.downloaded);
    EXPECT_EQ(sink_.Outcomes().back().installed, c.installed) << sink_.Outcomes().back().reason;
    EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""),
              c.installed ? "new" : "old");
    EXPECT_FALSE(std::filesystem::exists(Archive()));
  }
}

TEST_F(UpdateSessionTest, AClickWhileTheDownloadRunsReadsThePagesButDownloadsOnce) {
  ServeSlowPackage(100 * 1024);
  auto session = MakeSession();
  session->Click();
  ASSERT_TRUE(PausedOnTheClock());
  clock_.Advance(100ms);
  // The first download is under way, and the slow package keeps it running through the second
  // click.
  ASSERT_TRUE(WaitFor([this] { return RequestsFor("/package") == 1; }));
  // The second click reads the release and share pages again and pauses again, but it makes no
  // second request for the package.
  session->Click();
  ASSERT_TRUE(WaitFor([this] { return RequestsFor("/share-package") == 2; }));
  ASSERT_TRUE(PausedOnTheClock());  // the pause after the second reading
  clock_.Advance(100ms);
  ASSERT_TRUE(WaitFor([this] { return OutcomeArrived(); }, 60));
  EXPECT_EQ(RequestsFor("/release"), 2);
  EXPECT_EQ(RequestsFor("/package"), 1);
  // Two clicks still give one outcome.
  EXPECT_EQ(sink_.Outcomes().size(), 1u);
  EXPECT_TRUE(sink_.Outcomes()[0].installed) << sink_.Outcomes()[0].reason;
}

TEST_F(UpdateSessionTest, StoppingEndsTheUpdateWithoutAnOutcome) {
  struct Case {
    const char* name;
    bool hangThePackage;  // stop while the download hangs; else during the pause before it
  };
  // In the first case the clock is never advanced, so the stop comes while the thread waits out
  // the pause; in the second, /package never answers, so the stop comes inside the download.
  for (const Case c : {Case{"during the pause", false}, Case{"during the download", true}}) {
    SCOPED_TRACE(c.name);
    // Hang is set before the click so the package request is already hanging when the session is
    // destroyed.
    if (c.hangThePackage) server_.Hang("/package");
    const int sharePagesBefore = RequestsFor("/share-package");
    auto session = MakeSession();
    session->Click();
    ASSERT_TRUE(WaitFor([&] { return RequestsFor("/share-package") > sharePagesBefore; }));
    if (c.hangThePackage) {
      ASSERT_TRUE(PausedOnTheClock());
      clock_.Advance(100ms);
      // The download task has really started, so the stop below meets a running download and not
      // the pause.
      ASSERT_TRUE(WaitFor([&] { return session->Downloads().Running(); }));
    }
    const auto started = std::chrono::steady_clock::now();
    // Destroying the session stops and joins its threads; finishing under 5 s shows the hanging
    // request is abandoned rather than left to time out.
    session.reset();  // stops and joins
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the stop waited for a time-out";
    // A stopped session reports no outcome, leaves no archive and keeps the old file.
    EXPECT_TRUE(sink_.Outcomes().empty());
    EXPECT_FALSE(std::filesystem::exists(Archive()));
    EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "old");
  }
}

}  // namespace
}  // namespace updater_test

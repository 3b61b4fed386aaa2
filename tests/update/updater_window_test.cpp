// The updater window against a release page, share pages, notes and a package served on
// loopback: the version decision, the status rows and notes, "取消" while the release check runs,
// and the update itself from the click to the end of UpDate, with its failures.
#include "update/updater_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/fetch.h"
#include "tests/support/http_server.h"
#include "tests/support/support.h"
#include "tests/update/updater_fixture.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/skin.h"
#include "ui/testing.h"
#include "update/download.h"
#include "update/install.h"
#include "update/updater.h"

namespace updater_test {
namespace {

// Lets queued work (posted routines, deferred destruction) run.
void Settle() { ui::testing::RunPending(); }

// Waits for a condition that another thread or process brings about; false if it never came.
template <typename Condition>
bool WaitFor(Condition condition, int seconds = 20) {
  // Hands the condition to ui::testing::WaitUntil with the limit in whole seconds. Callers raise
  // the limit to 60 for a whole download and install, and lower it to 5 where the test also
  // asserts that something happened promptly.
  return ui::testing::WaitUntil(condition, std::chrono::seconds(seconds));
}

// Saves the window as it is drawn now beside the build's programs, to be looked at.
void SavePicture(ui::SkinWindow& window, const char* name) {
  // The picture goes to the parent of the build's program folder, not into a temporary folder, so
  // it outlives the test. GrabPng supplies the PNG bytes of the window as currently drawn.
  support::WriteFile(std::filesystem::path(VELMORA_BIN_DIR) / ".." / name,
                     ui::testing::GrabPng(window));
}

// These three texts are compared with == against what the dialogs showed, both by the answerer and
// by MessagesWithText. Any change in the window's wording therefore shows up as a count of zero,
// or as an unanswered question.
const common::Text kQuestion = "文件已存在,继续下载吗?"_gbk;
const common::Text kInstalled = "安装完成！请使用！"_gbk;
const common::Text kFailed = "更新失败,请稍后重试！"_gbk;

// Each test gets fresh temporary folders and its own loopback server. The environment variable
// points the release check at that server. The end and start callbacks only record their
// arguments, so nothing really exits or launches. A scripted answerer replies to every dialog the
// window raises.
class UpdaterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before any window is built, including the one Load
    // creates.
    ui::testing::EnsureApplication();
    // The working directory is process-wide state, and it is changed below. It is kept here so
    // TearDown can put it back; otherwise later tests would run inside a temporary folder that has
    // already been deleted.
    previousDir_ = std::filesystem::current_path();
    // The skin of the build's data folder; the version file is the test's own.
    const std::filesystem::path built = std::filesystem::path(VELMORA_BIN_DIR) / "皮肤图片";
    // Failures to create the folder or copy the picture land in this error code and are not
    // checked. A missing build picture only shows up later, for example in HasSkinPicture.
    std::error_code error;
    std::filesystem::create_directories(work_.path() / "皮肤图片", error);
    std::filesystem::copy_file(built / "0.png", work_.path() / "皮肤图片" / "0.png", error);
    // From here on, relative paths such as 皮肤图片/版本.txt resolve inside work_. That is where
    // WriteLocalVersion puts the version file and where the copied skin picture lies.
    std::filesystem::current_path(work_.path());
    // An ASSERT in SetUp stops the test before its body runs, so no test works against a server
    // that failed to start.
    ASSERT_TRUE(server_.Running());
    // ScopedEnv sits in an optional so a test can emplace another address. emplace destroys the
    // current value before constructing the new one, so only one scope holds the variable at a
    // time.
    releaseUrl_.emplace("VELMORA_RELEASE_URL", server_.Url("/release"));
    // The run folder always starts with Velmora.txt reading "old". Install tests tell success from
    // failure by whether it reads "new" afterwards.
    support::WriteFile(run_.path() / "Velmora.txt", "old");
  }

  void TearDown() override {
    // The window's helpers end with it: nothing of this test runs on into the next one.
    updater_.reset();
    Settle();
    std::filesystem::current_path(previousDir_);
  }

  // The bytes are written exactly as given, line breaks included. The version cases rely on this
  // to show that "2.0\r\n" is not taken as equal to "2.0".
  void WriteLocalVersion(const std::string& bytes) {
    support::WriteFile(work_.path() / "皮肤图片" / "版本.txt", bytes);
  }
  int Port() const { return server_.Port(); }
  // Builds an absolute loopback address for a target on this test's server, for links that the
  // pages hand back to the window.
  std::string Http(const std::string& target) const { return "http://" + Loopback(Port(), target); }

  // The release page names version 2.0, the notes and the package.
  // It carries the signature of the package last served, for that version.
  void ServeRelease(const std::string& version = "2.0") {
    // The version is remembered so that ServePackage can serve the page again with the same
    // version and a fresh signature.
    releaseVersion_ = version;
    // The signature covers packageBytes_ together with the version. Before any ServePackage call,
    // packageBytes_ is empty, so the page signs empty bytes until a package is served.
    server_.Answer("/release", PageResponse(WithSignature(ReleasePage(Port(), version),
                                                          SignatureFor(packageBytes_, version))));
  }
  void ServeNotes(const std::string& notes) {
    // The notes' share page links to /notes, gives its size as the byte count of the notes, and
    // leaves the md5 empty.
    server_.Answer("/share-notes", PageResponse(SharePage(Http("/notes"), "notes.txt",
                                                          std::to_string(notes.size()), "")));
    // The route ends in * because the notes request carries the whole link record after /notes, as
    // the ampersand test shows. The route still does not answer /share-notes.
    server_.Answer("/notes*", PageResponse(notes, "text/plain"));
  }
  // The package's share page names this size and md5; the package route answers these bytes.
  void ServePackage(const std::string& bytes, const std::string& size, const std::string& md5,
                    const std::string& link = {}) {
    // The bytes are stored before ServeRelease runs so that the release page is re-signed for this
    // package. In the other order, the page would carry the previous package's signature.
    packageBytes_ = bytes;
    ServeRelease(releaseVersion_);
    // A non-empty link keeps the share page reachable while pointing the download somewhere else.
    // One failure case uses this to send it to an unused port.
    server_.Answer("/share-package", PageResponse(SharePage(link.empty() ? Http("/package") : link,
                                                            "update.zip", size, md5)));
    // A raw 200 answer carrying exactly these bytes. The failure cases pass HTML or mismatching
    // size and md5 through this same route.
    server_.Answer("/package*", test_support::HttpServer::Response(
                                    "HTTP/1.1 200 OK", {"Content-Type: application/zip"}, bytes));
  }
  // A package with a new Velmora.txt and a file in a new folder; its bytes, size and md5.
  struct Package {
    std::string bytes;
    std::string md5;
  };
  Package MakePackage(const std::string& velmora = "new") {
    // The old zip is removed so that MakeZip always builds the archive from scratch. This test may
    // call MakePackage more than once into the same scratch file.
    const std::filesystem::path path = scratch_.path() / "package.zip";
    std::filesystem::remove(path);
    Package package;
    package.bytes = MakeZip(path, {{"Velmora.txt", velmora}, {"皮肤图片/版本.txt", "2.0"}});
    package.md5 = update::FileMd5(path.string());
    return package;
  }

  // Without a clock argument, Options keeps its own default clock, so most tests run in real time.
  // Only the clock test passes clock_ and steps time by hand.
  void Load(common::Clock* clock = nullptr) {
    update::UpdaterWindow::Options options;
    if (clock != nullptr) options.clock = clock;
    options.runDirectory = run_.Text();
    // Neither callback ends or launches anything. They append to endCodes_ and started_, which the
    // tests inspect after UpDate has "ended".
    options.endProgram = [this](int code) { endCodes_.push_back(code); };
    options.startProgram = [this](const common::Text& commandLine) {
      started_.push_back(commandLine);
    };
    // Any earlier window is replaced here. Loops in the tests reset updater_ themselves first, so
    // that its notes file and helpers go before the next window starts.
    updater_ = std::make_unique<update::UpdaterWindow>(options);
    updater_->Load();
  }
  bool WaitForCheck() {
    return WaitFor([this] { return updater_->CheckFinished(); });
  }

  std::vector<common::Text> Rows() const {
    std::vector<common::Text> rows;
    if (ui::List* list = updater_->StatusList()) {
      // Rows and the one column are counted from 1, so the loop runs from 1 through Count()
      // inclusive.
      for (int row = 1; row <= list->Count(); ++row) rows.push_back(list->Cell(row, 1));
    }
    return rows;
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    // Targets come back in arrival order. Tests index into them, for example expecting the share
    // page third and the notes fourth.
    for (const auto& request : server_.Requests()) targets.push_back(request.Target());
    return targets;
  }
  // Counts only message boxes whose text matches exactly, among everything shown since the last
  // ClearShown. Loops call ClearShown so that each case counts its own messages.
  int MessagesWithText(const common::Text& text) const {
    int count = 0;
    for (const auto& shown : ui::testing::Shown()) {
      if (shown.kind == ui::testing::DialogKind::MessageBox && shown.text == text) ++count;
    }
    return count;
  }
  std::filesystem::path NotesFile() const { return run_.path() / "1.txt"; }
  std::filesystem::path ArchiveFile() const { return run_.path() / "1.zip"; }

  // Clicks "立即更新" and waits until the task has ended and its archive has been dealt with.
  void ClickUpdateAndWait() {
    // An ASSERT inside a void helper only returns from the helper. The calling test goes on, so a
    // disabled button also shows up as later failures.
    ASSERT_TRUE(updater_->UpdateButton()->IsEnabled());
    updater_->UpdateButton()->Click();
    // The wait ends on either outcome: UpDate ended after an install, or the failure message
    // appeared while the window stays open. Sixty seconds leaves room for a full download.
    ASSERT_TRUE(WaitFor([this] { return updater_->Ended() || MessagesWithText(kFailed) > 0; }, 60));
    // Work queued around the end, such as the window's deferred destruction, finishes before the
    // caller checks anything.
    Settle();
  }

  // This describes a failed attempt that changed nothing. There is exactly one failure message and
  // no success message, the old Velmora.txt is intact, and no 皮肤图片 folder exists in the run
  // folder, though the package would have created one. The archive is gone, nothing was started or
  // ended, and the window is open with its button enabled again.
  void ExpectNothingInstalled() {
    EXPECT_EQ(MessagesWithText(kFailed), 1);
    EXPECT_EQ(MessagesWithText(kInstalled), 0);
    EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "old");
    EXPECT_FALSE(std::filesystem::exists(run_.path() / "皮肤图片"));
    EXPECT_FALSE(std::filesystem::exists(ArchiveFile()));
    EXPECT_TRUE(started_.empty()) << "Velmora was started";
    EXPECT_TRUE(endCodes_.empty());
    // This is an ASSERT rather than an EXPECT because UpdateButton is reached through the window,
    // so a destroyed window must stop the helper here.
    ASSERT_NE(updater_->Window(), nullptr) << "UpDate stays open";
    EXPECT_TRUE(updater_->UpdateButton()->IsEnabled());
  }

  support::TempDir work_{"velmora-updater"};
  support::TempDir run_{"velmora-updater-run"};
  // Packages are built in a folder of their own, so the run folder holds only what the window
  // itself writes there, such as 1.zip and 1.txt.
  support::TempDir scratch_{"velmora-updater-zip"};
  test_support::HttpServer server_;
  std::string releaseVersion_ = "2.0";  // of the release page served
  std::string packageBytes_;            // the package the release page's signature is for
  std::optional<support::ScopedEnv> releaseUrl_;
  std::filesystem::path previousDir_;
  std::vector<int> endCodes_;
  std::vector<common::Text> started_;
  // Members are destroyed in reverse order of declaration. Declaring the clock before updater_ is
  // what keeps it alive until after the window.
  common::ManualClock clock_;  // outlives the window that may read it
  std::unique_ptr<update::UpdaterWindow> updater_;
  // Unless a test says otherwise, the question about an existing file is answered with No.
  int questionAnswer_ = ui::kAnswerNo;
  std::function<void()> onInstalledMessage_;  // runs while the final message is up
  std::function<void()> onQuestion_;          // runs while the question is up
  // The answerer runs while a dialog is up. A hook can therefore act while the window is waiting
  // on the question or the final message.
  ui::testing::ScopedAnswerer answerer_{[this](const ui::testing::ShownDialog& shown) {
    // Dialogs other than the question get a default-constructed answer.
    ui::testing::DialogAnswer answer;
    if (shown.text == kQuestion) {
      answer.button = questionAnswer_;
      if (onQuestion_) onQuestion_();
    }
    if (shown.text == kInstalled && onInstalledMessage_) onInstalledMessage_();
    return answer;
  }};
};

// ---- The window and the release check

TEST_F(UpdaterWindowTest, LayoutOfTheWindow) {
  // Equal versions keep "立即更新" disabled. This test only looks at the layout, so no update is
  // wanted.
  WriteLocalVersion("2.0");
  ServeRelease("2.0");
  Load();
  ui::SkinWindow* window = updater_->Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsVisible());
  // The height of 305 leaves out the progress area. The bar at y 305 and the labels at y 334, 20
  // high, lie below it. The update tests see the window grown to 370 once progress is shown.
  EXPECT_EQ(window->Geometry(), (ui::Rect{50, 50, 314, 305}));
  EXPECT_EQ(window->CaptionFlags(), ui::kCaptionTitle);
  EXPECT_TRUE(window->HasSkinPicture());
  EXPECT_EQ(window->Title(), "Kestrune更新"_gbk);

  ui::List* list = updater_->StatusList();
  EXPECT_EQ(list->Geometry(), (ui::Rect{9, 85, 297, 176}));
  ASSERT_EQ(list->ColumnCount(), 1);
  EXPECT_EQ(list->ColumnTitle(1), "更新状态信息："_gbk);
  EXPECT_EQ(list->ColumnWidth(1), 291);

  EXPECT_EQ(updater_->VersionLabel()->GetText(), "当前版本：2.0"_gbk);
  EXPECT_EQ(updater_->VersionLabel()->Geometry(), (ui::Rect{100, 40, 110, 24}));
  EXPECT_EQ(updater_->VersionLabel()->FontFamily(), "微软雅黑"_gbk);
  EXPECT_EQ(updater_->SizeLabel()->Geometry(), (ui::Rect{16, 334, 136, 20}));
  EXPECT_EQ(updater_->SizeLabel()->TextColour(), ui::Rgba(0, 0, 255, 254));
  EXPECT_EQ(updater_->SizeLabel()->GetText(), "");
  EXPECT_EQ(updater_->ProgressLabel()->Geometry(), (ui::Rect{161, 334, 136, 20}));
  EXPECT_EQ(updater_->ProgressLabel()->TextColour(), ui::Rgba(255, 0, 0, 254));
  EXPECT_EQ(updater_->ProgressLabel()->GetText(), "");
  EXPECT_EQ(updater_->ProgressBar()->Geometry(), (ui::Rect{16, 305, 281, 20}));
  EXPECT_EQ(updater_->ProgressBar()->Position(), 0.0);
  EXPECT_EQ(updater_->UpdateButton()->GetText(), "立即更新"_gbk);
  EXPECT_EQ(updater_->UpdateButton()->Geometry(), (ui::Rect{230, 270, 70, 24}));
  EXPECT_EQ(updater_->CancelButton()->GetText(), "取消"_gbk);
  EXPECT_EQ(updater_->CancelButton()->Geometry(), (ui::Rect{12, 270, 70, 24}));
  // Waiting for the check lets its fetch finish before TearDown destroys the window.
  ASSERT_TRUE(WaitForCheck());
}

struct VersionCase {
  const char* name;
  // std::nullopt means no version file is written.
  std::optional<std::string> local;  // nullopt: no version file
  bool pageReachable;
  std::string pageVersion;
  // Whether "立即更新" is enabled once the check has finished.
  bool enabled;
  std::vector<common::Text> rows;  // the rows once the check has finished
};

// gtest prints a case through this overload, so a failing case is named rather than dumped as
// bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

const std::vector<common::Text> kNotes = {"line 1", "line 2"};

// Runs the same body with the full fixture for every VersionCase.
class VersionCheck : public UpdaterWindowTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, ButtonAndRows) {
  const VersionCase& c = GetParam();
  if (c.local) WriteLocalVersion(*c.local);
  if (c.pageReachable) {
    ServeRelease(c.pageVersion);
    ServeNotes("line 1\r\nline 2\r\n");
  } else {
    // An unused port makes the release page unreachable. emplace replaces the address that SetUp
    // set.
    releaseUrl_.emplace(
        "VELMORA_RELEASE_URL",
        "http://127.0.0.1:" + std::to_string(test_support::UnusedPort()) + "/release");
  }
  Load();
  // The created event does not wait for the page: "立即更新" waits for its version.
  EXPECT_FALSE(updater_->UpdateButton()->IsEnabled()) << "after the created event";
  // The local version is reported as the file's bytes, so "2.0\r\n" is expected back with its line
  // break. A missing file reads as empty.
  EXPECT_EQ(updater_->LocalVersion(), c.local.value_or(""));
  EXPECT_EQ(Rows(), std::vector<common::Text>{}) << "the check waits a second before its first row";
  ASSERT_TRUE(WaitForCheck());
  // When the page cannot be reached, the remote version is expected to be empty.
  EXPECT_EQ(updater_->RemoteVersion(), c.pageReachable ? c.pageVersion : "");
  EXPECT_EQ(Rows(), c.rows);
  EXPECT_EQ(updater_->UpdateButton()->IsEnabled(), c.enabled);
  // The notes file exists exactly when the notes replaced the status rows.
  EXPECT_EQ(std::filesystem::exists(NotesFile()), c.rows == kNotes);
}

// Only identical strings count as the same version: "2.0\r\n" against "2.0", and "v2.0" against
// "V2.0", both enable the button and show notes. An unreachable page, or a page without a version,
// ends with the unknown row, yet the button is still enabled. The name generator turns each case's
// name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheck,
    ::testing::Values(VersionCase{"EqualVersions",
                                  "2.0",
                                  true,
                                  "2.0",
                                  false,
                                  {update::FetchingRow(), update::UpToDateRow()}},
                      VersionCase{"LocalVersionWithALineBreak", "2.0\r\n", true, "2.0", true,
                                  kNotes},
                      VersionCase{"OtherCase", "v2.0", true, "V2.0", true, kNotes},
                      VersionCase{"NoLocalVersion", std::nullopt, true, "2.0", true, kNotes},
                      VersionCase{"PageUnreachable",
                                  "2.0",
                                  false,
                                  "",
                                  true,
                                  {update::FetchingRow(), update::UnknownRow()}},
                      VersionCase{"PageUnreachableNoLocalVersion",
                                  std::nullopt,
                                  false,
                                  "",
                                  true,
                                  {update::FetchingRow(), update::UnknownRow()}},
                      VersionCase{"PageWithoutVersion",
                                  "2.0",
                                  true,
                                  "",
                                  true,
                                  {update::FetchingRow(), update::UnknownRow()}}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// Each case serves other notes and opens a new window. A blank line stays as an empty row, and
// text without a line break becomes one row. GBK text passes through unchanged, and empty notes
// leave no rows at all.
TEST_F(UpdaterWindowTest, NotesReplaceTheStatusRows) {
  struct NotesCase {
    std::string notes;
    std::vector<common::Text> rows;
  };
  const NotesCase cases[] = {
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"the whole text without a break", {"the whole text without a break"}},
      {"更新内容：\r\n1. 修复\r\n"_gbk, {"更新内容："_gbk, "1. 修复"_gbk}},
      {"", {}},
  };
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  // The release page is served once. Each case only replaces the notes routes and loads a new
  // window.
  for (const NotesCase& c : cases) {
    SCOPED_TRACE(c.notes);
    ServeNotes(c.notes);
    Load();
    std::vector<std::vector<common::Text>> seen;
    // A new snapshot of the rows is stored each time they differ from the last one. Because the
    // check waits a second before its first row, the first snapshot is the empty list and the
    // second is the first change.
    ASSERT_TRUE(WaitFor([&] {
      if (seen.empty() || seen.back() != Rows()) seen.push_back(Rows());
      return updater_->CheckFinished();
    }));
    EXPECT_EQ(Rows(), c.rows);
    // The status rows came first.
    ASSERT_GE(seen.size(), 2u);
    ASSERT_FALSE(seen[1].empty());
    EXPECT_EQ(seen[1].front(), update::FetchingRow());
    // The notes file holds the bytes as served, \r\n included. The "missing" fallback tells an
    // absent file apart from the empty file expected for empty notes.
    EXPECT_EQ(support::ReadFile(NotesFile()).value_or("missing"), c.notes);
    // Destroying the window is what removes the notes file, so it is reset before the check below
    // and before the next case loads.
    updater_.reset();
    EXPECT_FALSE(std::filesystem::exists(NotesFile())) << "the notes file goes with the window";
  }
}

TEST_F(UpdaterWindowTest, NotesAddressWithTheCharacterForAmpersand) {
  WriteLocalVersion("1.0");
  // The release page writes the notes address with 我 where the & belongs. The route below is
  // registered with a real &, so the notes only arrive if the window turns 我 back into &.
  server_.Answer("/release",
                 PageResponse(ReleasePage(Port(), "2.0", "/s/init?surl=x我pwd=ab12"_gbk)));
  server_.Answer("/s/init?surl=x&pwd=ab12",
                 PageResponse(SharePage(Http("/notes"), "notes.txt", "4", "")));
  server_.Answer("/notes*", PageResponse("news"));
  Load();
  ASSERT_TRUE(WaitForCheck());
  EXPECT_EQ(Rows(), std::vector<common::Text>{"news"});
  const std::vector<std::string> targets = Targets();
  // Four requests are expected in order: two reads of /release, from the created event and from
  // the check, then the share page, then the notes.
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[2], "/s/init?surl=x&pwd=ab12");
  // The notes are fetched with the whole link record as the address.
  std::string notesTarget = targets[3];
  // Only the percent-encoding of | is undone, in its uppercase form %7C. Every occurrence is
  // replaced until find returns npos.
  for (std::size_t at; (at = notesTarget.find("%7C")) != std::string::npos;) {
    notesTarget.replace(at, 3, "|");
  }
  // The notes are fetched with the whole link record as the address: link, name, name, size 4 and
  // an empty md5.
  EXPECT_EQ(notesTarget, "/notes|notes.txt*notes.txt|4|");
}

TEST_F(UpdaterWindowTest, TheReleaseCheckWaitsOnTheWindowsClock) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("a\r\nb\r\n");
  // All of the window's waits go through clock_. Waiting() above zero means some wait is blocked
  // on it, and Advance lets it go on.
  Load(&clock_);
  auto requested = [this](const std::string& prefix) {
    for (const std::string& target : Targets()) {
      if (target.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  auto waiting = [this] { return WaitFor([this] { return clock_.Waiting() > 0; }); };

  // One second of the window's clock before the check begins.
  ASSERT_TRUE(waiting());
  // 999 ms is one short of the check's second. The real 50 ms sleep and Settle give a wrongly
  // early check time to send a request. Only the created event's read of /release may be seen so
  // far.
  clock_.Advance(std::chrono::milliseconds(999));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Settle();
  EXPECT_EQ(Targets(), std::vector<std::string>{"/release"}) << "the check began too early";
  EXPECT_TRUE(Rows().empty());
  // The missing millisecond completes the second, and the check may begin.
  clock_.Advance(std::chrono::milliseconds(1));

  // The notes' share page is resolved; 100 ms before the notes are read, 100 ms before they are
  // stored.
  ASSERT_TRUE(WaitFor([&] { return requested("/share-notes"); }));
  // The second wait on the clock is the 100 ms before the notes are read. The prefix /notes does
  // not match /share-notes, so this checks that only the share page has been fetched.
  ASSERT_TRUE(waiting());
  EXPECT_FALSE(requested("/notes"));
  // While that wait is blocked, the status rows already show fetching and a new release.
  EXPECT_TRUE(WaitFor([this] { return Rows().size() == 2; }));
  EXPECT_EQ(Rows(), (std::vector<common::Text>{update::FetchingRow(), update::NewReleaseRow()}));
  clock_.Advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(WaitFor([&] { return requested("/notes"); }));
  // The third wait is the 100 ms before the notes are stored, so the file must not exist yet.
  ASSERT_TRUE(waiting());
  EXPECT_FALSE(std::filesystem::exists(NotesFile()));
  clock_.Advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(WaitForCheck());
  EXPECT_EQ(Rows(), (std::vector<common::Text>{"a", "b"}));
}

TEST_F(UpdaterWindowTest, CancelEndsUpDate) {
  WriteLocalVersion("2.0");
  ServeRelease("2.0");
  Load();
  ASSERT_TRUE(WaitForCheck());
  // Once the check has finished, "取消" is expected to end UpDate with code 0 and take the window
  // and its list away.
  updater_->CancelButton()->Click();
  Settle();
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_TRUE(updater_->Ended());
  EXPECT_EQ(updater_->Window(), nullptr);
  EXPECT_EQ(updater_->StatusList(), nullptr);
}

TEST_F(UpdaterWindowTest, CancelDuringTheFirstSecond) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  Load();
  // The click comes straight after Load, inside the check's first second.
  updater_->CancelButton()->Click();
  Settle();
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_EQ(updater_->Window(), nullptr);
  // Helpers must be zero straight after the first Settle, not eventually. The second Settle then
  // gives a wrongly surviving check a chance to act before the checks below.
  EXPECT_EQ(updater_->RunningHelpers(), 0) << "the check ended with the window";
  Settle();
  // At most the release page was read (off the UI thread, it may not have started yet).
  const std::vector<std::string> targets = Targets();
  EXPECT_TRUE(targets.empty() || targets == std::vector<std::string>{"/release"})
      << "the check went on";
  EXPECT_FALSE(std::filesystem::exists(NotesFile()));
  // The check never completed, so it must not report itself finished.
  EXPECT_FALSE(updater_->CheckFinished());
}

TEST_F(UpdaterWindowTest, CancelWhileTheCheckFetches) {
  // Each hanging fetch gives up after two seconds without data.
  common::detail::FetchSettings settings = common::detail::CurrentFetchSettings();
  // The settings are copied before the change so that the end of the test can put the global ones
  // back.
  const common::detail::FetchSettings previous = settings;
  settings.noDataSeconds = 2;
  common::detail::SetFetchSettings(settings);
  struct HangCase {
    const char* name;
    const char* target;  // the request that never gets an answer
  };
  // The hang is placed at each stage of the check in turn: the release page, the notes' share page
  // and the notes.
  const HangCase cases[] = {
      {"release page", "/release"}, {"share page", "/share-notes"}, {"notes", "/notes*"}};
  for (const HangCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLocalVersion("1.0");
    ServeRelease("2.0");
    ServeNotes("n\r\n");
    // The created event's read of the page is answered; the check's own read hangs.
    Load();
    // The hang is set only after Load, so the created event's read of /release is answered and
    // only a later read hangs.
    server_.Hang(c.target);
    // The * of a route pattern is dropped, so "/notes*" becomes the prefix "/notes" for matching
    // real targets.
    const std::string hung = std::string(c.target).substr(0, std::string(c.target).find('*'));
    // Only requests arriving from here on count, so the hung read is one made by this window's
    // check.
    const int readsBefore = static_cast<int>(server_.Requests().size());
    ASSERT_TRUE(WaitFor([&] {
      const auto requests = server_.Requests();
      for (std::size_t i = static_cast<std::size_t>(readsBefore); i < requests.size(); ++i) {
        if (requests[i].Target().rfind(hung, 0) == 0) return true;
      }
      return false;
    }));
    updater_->CancelButton()->Click();
    Settle();
    EXPECT_EQ(updater_->Window(), nullptr);
    ASSERT_EQ(endCodes_, std::vector<int>{0});
    // The fetch was ended with the window; nothing is shown or written afterwards.
    EXPECT_EQ(updater_->RunningHelpers(), 0);
    Settle();
    EXPECT_FALSE(std::filesystem::exists(NotesFile()));
    EXPECT_FALSE(updater_->CheckFinished());
    // The window is destroyed and the recorded end codes cleared, so the next case starts with
    // none.
    updater_.reset();
    endCodes_.clear();
    // /release is answered again, replacing a hang set on it. The next case's ServeNotes does the
    // same for the notes routes.
    server_.Answer("/release", PageResponse(ReleasePage(Port(), "2.0")));
  }
  common::detail::SetFetchSettings(previous);
}

TEST_F(UpdaterWindowTest, ClosingTheWindowEndsUpDateToo) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  Load();
  ASSERT_TRUE(WaitForCheck());
  ASSERT_TRUE(std::filesystem::exists(NotesFile()));
  // Unlike "取消", the system's close is only waited for, not expected to be complete after a
  // Settle.
  updater_->Window()->Close();
  ASSERT_TRUE(WaitFor([this] { return updater_->Ended(); }));
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_EQ(updater_->Window(), nullptr);
  // The notes file that existed before the close is gone with the window.
  EXPECT_FALSE(std::filesystem::exists(NotesFile()));
}

// ---- The update

TEST_F(UpdaterWindowTest, FullUpdateInstallsStartsVelmoraAndEnds) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("new things\r\n");
  // The package replaces Velmora.txt with "new" and adds 皮肤图片/版本.txt. Neither is in the run folder
  // before the update.
  const Package package = MakePackage();
  // Size and md5 are given correctly, so every check on the download passes.
  ServePackage(package.bytes, std::to_string(package.bytes.size()), package.md5);
  Load();
  ASSERT_TRUE(WaitForCheck());
  // The picture is taken before the click, with the window at its first height.
  SavePicture(*updater_->Window(), "updater_window.png");

  ui::Rect geometryAtMessage;
  common::Text sizeText, progressText;
  double barAtMessage = -1;
  bool archiveGone = false;
  std::vector<common::Text> startedAtMessage;
  // This hook records the state at the moment the success message is up, before UpDate ends and
  // the window goes. ShowProgress is called directly so the labels show the final numbers without
  // waiting for a timer tick.
  onInstalledMessage_ = [&] {
    ASSERT_NE(updater_->Window(), nullptr);
    updater_->ShowProgress();
    geometryAtMessage = updater_->Window()->Geometry();
    sizeText = updater_->SizeLabel()->GetText();
    progressText = updater_->ProgressLabel()->GetText();
    barAtMessage = updater_->ProgressBar()->Position();
    archiveGone = !std::filesystem::exists(ArchiveFile());
    startedAtMessage = started_;
    SavePicture(*updater_->Window(), "updater_window_download.png");
  };
  ClickUpdateAndWait();

  EXPECT_EQ(MessagesWithText(kInstalled), 1);
  EXPECT_EQ(MessagesWithText(kFailed), 0);
  EXPECT_EQ(MessagesWithText(kQuestion), 0) << "no archive was there, so no question";
  // At the message the window has grown from 305 to 370, making room for the bar and the labels.
  EXPECT_EQ(geometryAtMessage, (ui::Rect{50, 50, 314, 370}));
  // The expected text comes from the same SizeLabelText function, given the byte count. The test
  // therefore checks that the size came from the download, not the format of the text.
  EXPECT_EQ(sizeText, update::SizeLabelText(static_cast<double>(package.bytes.size())))
      << common::GbkToUtf8(sizeText) << " for " << package.bytes.size() << " bytes";
  EXPECT_EQ(progressText, "下载进度：100%"_gbk);
  EXPECT_EQ(barAtMessage, 100.0);
  EXPECT_TRUE(archiveGone) << "the archive is deleted before the message";
  // The new Velmora is started first; the message then stands above every window, its own
  // included.
  EXPECT_EQ(startedAtMessage, std::vector<common::Text>{run_.Text() + "\\Velmora.exe"});
  const auto& shown = ui::testing::Shown();
  const auto installedBox = std::find_if(shown.begin(), shown.end(), [](const auto& dialog) {
    return dialog.kind == ui::testing::DialogKind::MessageBox && dialog.text == kInstalled;
  });
  ASSERT_NE(installedBox, shown.end());
  EXPECT_EQ(installedBox->layer, ui::BoxLayer::AboveAll);
  // After the end, Velmora is still started only once, with the run folder followed by
  // \Velmora.exe.
  EXPECT_EQ(started_, std::vector<common::Text>{run_.Text() + "\\Velmora.exe"});

  EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "new");
  EXPECT_EQ(support::ReadFile(run_.path() / "皮肤图片" / "版本.txt").value_or(""), "2.0");
  EXPECT_FALSE(std::filesystem::exists(ArchiveFile()));
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  // A null window here means it was destroyed before the end code was recorded.
  EXPECT_EQ(updater_->Window(), nullptr) << "the window goes before UpDate ends";
  EXPECT_FALSE(std::filesystem::exists(NotesFile()));

  // The package's share page was read as a plain GET, and only the link was downloaded.
  bool sharePageRead = false, packageRead = false;
  for (const auto& request : server_.Requests()) {
    if (request.Target() == "/share-package") {
      sharePageRead = true;
      // The share page request line must be exactly a plain HTTP/1.0 GET of /share-package.
      EXPECT_EQ(request.line, "GET /share-package HTTP/1.0");
    }
    if (request.Target().rfind("/package", 0) == 0) {
      packageRead = true;
      // The package is fetched at the bare link, with nothing appended to /package.
      EXPECT_EQ(request.Target(), "/package");
    }
  }
  EXPECT_TRUE(sharePageRead);
  EXPECT_TRUE(packageRead);
}

TEST_F(UpdaterWindowTest, LeftoverArchive) {
  struct LeftoverCase {
    const char* name;
    int answer;              // to "文件已存在,继续下载吗?"
    bool leftoverIsPackage;  // the leftover is the package the record names
    bool installed;
    const char* velmora;  // Velmora.txt afterwards
  };
  // With No, the leftover is checked as it is. The right bytes are installed without a download,
  // and damaged bytes fail. Closing the question without an answer behaves like No, and only Yes
  // downloads afresh over the leftover.
  const LeftoverCase cases[] = {
      {"no, the leftover is the package", ui::kAnswerNo, true, true, "new"},
      {"no, the leftover is damaged", ui::kAnswerNo, false, false, "old"},
      {"closed without an answer, damaged leftover", ui::kAnswerCancel, false, false, "old"},
      {"yes, downloaded afresh over a damaged leftover", ui::kAnswerYes, false, true, "new"},
  };
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  const Package package = MakePackage();
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case resets the run folder, the shown dialogs, the recorded ends and starts, and the
    // scripted answer. A previous case's success is then not counted again.
    support::WriteFile(run_.path() / "Velmora.txt", "old");
    std::filesystem::remove_all(run_.path() / "皮肤图片");
    ui::testing::ClearShown();
    endCodes_.clear();
    started_.clear();
    questionAnswer_ = c.answer;
    // A leftover the size of the package but with other bytes fails the md5 check.
    support::WriteFile(ArchiveFile(), c.leftoverIsPackage ? package.bytes
                                                          : std::string(package.bytes.size(), 'x'));
    ServePackage(package.bytes, std::to_string(package.bytes.size()), package.md5);
    // Requests are counted only from this case on, so a download from an earlier case does not
    // count here.
    const std::size_t requestsBefore = server_.Requests().size();
    Load();
    // The window pointer is kept so the question's owner can be compared with it after the window
    // may be gone.
    const ui::SkinWindow* const window = updater_->Window();
    ASSERT_TRUE(WaitForCheck());
    ClickUpdateAndWait();

    EXPECT_EQ(MessagesWithText(kQuestion), 1);
    for (const auto& shown : ui::testing::Shown()) {
      if (shown.text != kQuestion) continue;
      // The question is expected with button set 4 and the title 提示：. Both are compared as given.
      EXPECT_EQ(shown.buttonSet, 4);
      EXPECT_EQ(shown.title, "提示："_gbk);
      EXPECT_EQ(shown.owner, window) << "the question belongs to the updater window";
    }
    bool downloaded = false;
    const auto requests = server_.Requests();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
      if (requests[i].Target() == "/package") downloaded = true;
    }
    // A request for /package counts as a download, and the test expects one only when the answer
    // was Yes.
    EXPECT_EQ(downloaded, c.answer == ui::kAnswerYes) << "only 是 downloads afresh";
    EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), c.velmora);
    EXPECT_FALSE(std::filesystem::exists(ArchiveFile()));
    if (c.installed) {
      EXPECT_EQ(MessagesWithText(kInstalled), 1);
      EXPECT_EQ(endCodes_, std::vector<int>{0});
      EXPECT_EQ(started_.size(), 1u);
    } else {
      ExpectNothingInstalled();
    }
    // The window goes before the next case writes a new leftover and loads again.
    updater_.reset();
  }
}

TEST_F(UpdaterWindowTest, ClosingTheWindowDuringTheQuestionGivesEverythingUp) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  const Package package = MakePackage();
  ServePackage(package.bytes, std::to_string(package.bytes.size()), package.md5);
  // The leftover is the very package: only the closed window keeps it from being installed.
  support::WriteFile(ArchiveFile(), package.bytes);
  questionAnswer_ = ui::kAnswerYes;
  // The hook ends UpDate while the question is still up. The Yes returned afterwards must then
  // start nothing.
  onQuestion_ = [this] { updater_->EndProgram(0); };
  Load();
  ASSERT_TRUE(WaitForCheck());
  updater_->UpdateButton()->Click();
  ASSERT_TRUE(WaitFor([this] { return updater_->Ended(); }));
  // The session must have stopped before the checks, so a download started late would already be
  // in the requests.
  ASSERT_TRUE(WaitFor([this] { return !updater_->Session().Running(); }));
  Settle();
  EXPECT_EQ(MessagesWithText(kQuestion), 1);
  EXPECT_EQ(MessagesWithText(kInstalled), 0);
  EXPECT_EQ(MessagesWithText(kFailed), 0);
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_TRUE(started_.empty()) << "Velmora was started";
  EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "old");
  // Every request is checked, and none may be /package.
  for (const std::string& target : Targets()) EXPECT_NE(target, "/package") << "downloaded anyway";
}

TEST_F(UpdaterWindowTest, FailuresInstallNothingAndLeaveTheButtonEnabled) {
  struct FailureCase {
    const char* name;
    std::function<void(const Package&)> serve;
    update::FailedStep step;  // named by the last status row
  };
  using Step = update::FailedStep;
  // Each case serves the routes its failure needs and names the step its last row must report. The
  // wrong md5 keeps the right size. HTML with empty size and md5 is still signed, because
  // ServePackage re-signs the page for those bytes, so it fails only as an archive. An unused port
  // and a dropped share page fail on the network. A page without a signature, or one signed with
  // another key, fails on the signature.
  const FailureCase cases[] = {
      {"wrong md5",
       [this](const Package& p) {
         // The right length with a digest that does not match makes size-or-md5 the failing step.
         ServePackage(p.bytes, std::to_string(p.bytes.size()), "0123456789abcdef0123456789abcdef");
       },
       Step::SizeOrMd5},
      {"an HTML page instead of the archive, signed",
       [this](const Package&) { ServePackage("<html><body>File not found</body></html>", "", ""); },
       Step::DamagedArchive},
      {"the archive unreachable",
       [this](const Package& p) {
         ServePackage(
             p.bytes, std::to_string(p.bytes.size()), p.md5,
             "http://127.0.0.1:" + std::to_string(test_support::UnusedPort()) + "/package");
       },
       Step::Network},
      {"the package's share page unreachable",
       [this](const Package&) { server_.Drop("/share-package"); }, Step::Network},
      {"no signature on the release page",
       [this](const Package& p) {
         ServePackage(p.bytes, std::to_string(p.bytes.size()), p.md5);
         // ServePackage re-serves /release with a signature, so this line has to come after it to
         // leave the page unsigned.
         server_.Answer("/release", PageResponse(ReleasePage(Port(), "2.0")));
       },
       Step::Signature},
      {"signed with another key",
       [this](const Package& p) {
         ServePackage(p.bytes, std::to_string(p.bytes.size()), p.md5);
         // The signature covers the right bytes and version, but is made with
         // VELMORA_OTHER_PRIVATE_KEY.
         server_.Answer("/release", PageResponse(WithSignature(
                                        ReleasePage(Port(), "2.0"),
                                        SignatureFor(p.bytes, "2.0", VELMORA_OTHER_PRIVATE_KEY))));
       },
       Step::Signature},
  };
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  const Package package = MakePackage();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::ClearShown();
    // Routes set by an earlier case remain unless this case's serve replaces them. For example,
    // the case after the dropped share page serves it again through ServePackage.
    c.serve(package);
    Load();
    ASSERT_TRUE(WaitForCheck());
    ClickUpdateAndWait();
    ExpectNothingInstalled();
    EXPECT_EQ(MessagesWithText(kQuestion), 0);
    // An honest end: the bar and labels are back at nothing, the last row names the step.
    ASSERT_FALSE(Rows().empty());
    EXPECT_EQ(Rows().back(), update::FailedStepRow(c.step)) << common::GbkToUtf8(Rows().back());
    // After a failure the bar returns to 0 and both labels to empty.
    EXPECT_EQ(updater_->ProgressBar()->Position(), 0.0);
    EXPECT_EQ(updater_->ProgressLabel()->GetText(), "");
    EXPECT_EQ(updater_->SizeLabel()->GetText(), "");
    for (const auto& shown : ui::testing::Shown()) {
      if (shown.text == kFailed) {
        EXPECT_EQ(shown.title, "提示："_gbk);
      }
    }
    // The window keeps the grown height of 370 after a failure, since it stays open for another
    // try.
    EXPECT_EQ(updater_->Window()->Geometry().height, 370);
    updater_.reset();
  }
}

TEST_F(UpdaterWindowTest, TryingAgainAfterAFailure) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  const Package package = MakePackage();
  // The first attempt is served a wrong md5, so it fails while the archive still downloads
  // normally.
  ServePackage(package.bytes, std::to_string(package.bytes.size()),
               "0123456789abcdef0123456789abcdef");
  Load();
  ASSERT_TRUE(WaitForCheck());
  ClickUpdateAndWait();
  ExpectNothingInstalled();
  // The first download has to be over before the routes change, or it could read the new md5.
  ASSERT_TRUE(WaitFor([this] { return !updater_->Downloads().Running(); }));

  // Correct size and md5 this time. The failed attempt left no archive, so no question is asked.
  ServePackage(package.bytes, std::to_string(package.bytes.size()), package.md5);
  ui::testing::ClearShown();
  ClickUpdateAndWait();
  EXPECT_EQ(MessagesWithText(kInstalled), 1);
  EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "new");
  EXPECT_EQ(endCodes_, std::vector<int>{0});
}

TEST_F(UpdaterWindowTest, ProgressWhileDownloadingAndASecondClick) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  // Bytes that do not compress, sent slowly in one stream, so the download takes a few seconds.
  std::string noise(240 * 1024, '\0');
  // Each step is a linear congruential update of state, and the top 8 bits of the 32-bit state
  // become one byte. The 240 KiB of such bytes barely compress, so at 80 KiB per second the
  // transfer takes about three seconds.
  unsigned state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::filesystem::path zip = scratch_.path() / "slow.zip";
  const std::string bytes = MakeZip(zip, {{"Velmora.txt", "new"}, {"noise.bin", noise}});
  ServePackage(bytes, std::to_string(bytes.size()), update::FileMd5(zip.string()));
  // ServeFile replaces the /package answer set by ServePackage. It sends the same zip without
  // ranges, at a limited rate, in one stream.
  test_support::FileAnswer slow;
  slow.ranges = false;
  slow.bytesPerSecond = 80 * 1024;
  server_.ServeFile("/package", zip.string(), slow);
  Load();
  ASSERT_TRUE(WaitForCheck());
  updater_->UpdateButton()->Click();

  // The size arrives with the answer's length; the timer shows what has been written so far.
  ASSERT_TRUE(WaitFor([this] { return !updater_->SizeLabel()->GetText().empty(); }));
  EXPECT_EQ(updater_->SizeLabel()->GetText(),
            update::SizeLabelText(static_cast<double>(bytes.size())));
  // The wait ends only while the transfer is partway, with the position strictly between 0 and
  // 100.
  ASSERT_TRUE(WaitFor([this] {
    const double position = updater_->ProgressBar()->Position();
    return position > 0.0 && position < 100.0;
  }));
  const double position = updater_->ProgressBar()->Position();
  const common::Text label = updater_->ProgressLabel()->GetText();
  EXPECT_TRUE(common::StartsWith(label, "下载进度："_gbk) && common::EndsWith(label, "%"))
      << common::GbkToUtf8(label);
  // The GBK prefix 下载进度： is ten bytes: four characters and a full-width colon, at two bytes each.
  // The number follows it and must equal the bar's position truncated, so 37.8 must read 37.
  EXPECT_EQ(common::ToInteger(common::Mid(label, 11)), static_cast<long long>(position))
      << common::GbkToUtf8(label) << " at " << position;
  SavePicture(*updater_->Window(), "updater_window_progress.png");

  // A second click reads the pages again but starts no second download.
  updater_->UpdateButton()->Click();
  // The second click must not disturb the first download, which still ends in a normal install.
  ASSERT_TRUE(WaitFor([this] { return updater_->Ended() || MessagesWithText(kFailed) > 0; }, 60));
  Settle();
  int sharePageReads = 0, packageReads = 0;
  for (const std::string& target : Targets()) {
    if (target == "/share-package") ++sharePageReads;
    if (target == "/package") ++packageReads;
  }
  // Each click reads the package's share page, so there are two reads for two clicks, but /package
  // is fetched only once.
  EXPECT_EQ(sharePageReads, 2);
  EXPECT_EQ(packageReads, 1);
  EXPECT_EQ(MessagesWithText(kInstalled), 1);
  // noise.bin must come out of the install byte for byte.
  EXPECT_EQ(support::ReadFile(run_.path() / "noise.bin").value_or(""), noise);
}

// The install's renames are held up here until the test lets them go.
std::atomic<bool> g_renameSeen{false};
std::atomic<bool> g_renameOnUiThread{false};
std::atomic<bool> g_renameRelease{false};
std::thread::id g_uiThread;  // the test's own thread runs the event loop
// Only the first caller finds g_renameSeen false, because exchange sets it. That call records
// whether it runs on the UI thread and blocks until released. Later calls go straight through, and
// every call returns true.
bool HoldRename(const std::string&) {
  if (!g_renameSeen.exchange(true)) {
    g_renameOnUiThread = std::this_thread::get_id() == g_uiThread;
    // The ten-second deadline bounds the hold, so the install ends even if the test never sets
    // g_renameRelease.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_renameRelease.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

TEST_F(UpdaterWindowTest, TheWindowKeepsWorkingWhileTheArchiveIsInstalled) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  const Package package = MakePackage();
  ServePackage(package.bytes, std::to_string(package.bytes.size()), package.md5);
  Load();
  ASSERT_TRUE(WaitForCheck());
  // These are namespace-scope variables, so each run of the test resets them before the hook is
  // set.
  g_renameSeen = false;
  g_renameRelease = false;
  g_uiThread = std::this_thread::get_id();
  // The hook is set only after the check, so it affects just this update's install.
  update::detail::SetRenameHook(&HoldRename);
  updater_->UpdateButton()->Click();
  ASSERT_TRUE(WaitFor([] { return g_renameSeen.load(); }));
  EXPECT_FALSE(g_renameOnUiThread.load()) << "the install runs on the UI thread";
  // While the first rename is held, the window reports that it is installing.
  EXPECT_TRUE(updater_->Installing());
  // Meanwhile the UI thread goes on handling its events.
  bool ticked = false;
  // The posted routine can only run if the UI thread is still handling events during the install.
  ui::PostToUi([&ticked] { ticked = true; });
  EXPECT_TRUE(WaitFor([&ticked] { return ticked; }, 5));
  // The hold is still in place, so the tick happened during the install and not after it.
  EXPECT_TRUE(g_renameSeen.load() && !g_renameRelease.load());
  // The install is one step: "取消" and the system's close are refused while it runs, and the
  // status list says so.
  EXPECT_EQ(Rows().back(), update::InstallingRow());
  updater_->CancelButton()->Click();
  // Close returns false when the system's close is refused.
  EXPECT_FALSE(updater_->Window()->Close());
  Settle();
  EXPECT_TRUE(endCodes_.empty());
  ASSERT_NE(updater_->Window(), nullptr);
  // Releasing the hold lets the install finish, and UpDate then ends normally with code 0.
  g_renameRelease = true;
  ASSERT_TRUE(WaitFor([this] { return updater_->Ended(); }, 60));
  // The hook is cleared so later installs rename without being held.
  update::detail::SetRenameHook(nullptr);
  EXPECT_FALSE(updater_->Installing());
  EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "new");
  EXPECT_EQ(endCodes_, std::vector<int>{0});
}

// "取消" during the download ends UpDate and leaves neither the archive nor its temporary file.
TEST_F(UpdaterWindowTest, CancelDuringTheDownloadLeavesNoPartFile) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  // 400 KiB of barely compressible bytes at 40 KiB per second takes about ten seconds, so the
  // cancel lands during the transfer.
  std::string noise(400 * 1024, '\0');
  unsigned state = 99;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::filesystem::path zip = scratch_.path() / "slow.zip";
  const std::string bytes = MakeZip(zip, {{"Velmora.txt", "new"}, {"noise.bin", noise}});
  ServePackage(bytes, std::to_string(bytes.size()), update::FileMd5(zip.string()));
  test_support::FileAnswer slow;
  slow.ranges = false;
  slow.bytesPerSecond = 40 * 1024;
  server_.ServeFile("/package", zip.string(), slow);
  Load();
  ASSERT_TRUE(WaitForCheck());
  updater_->UpdateButton()->Click();
  // The download writes 1.zip.part first. Waiting for it to exist puts the click while data is
  // being written.
  const std::filesystem::path part = run_.path() / "1.zip.part";
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(part); }));
  updater_->CancelButton()->Click();
  // Five seconds is far below the rest of the transfer, so ending means the download was stopped,
  // not finished.
  ASSERT_TRUE(WaitFor([this] { return updater_->Ended(); }, 5));
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(ArchiveFile()));
  EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "old");
}

// The release page never answers when the window opens: the window is there at once, and "取消"
// ends UpDate long before the network's time-outs.
TEST_F(UpdaterWindowTest, CancelWhileTheReleasePageHangsAtTheStart) {
  WriteLocalVersion("1.0");
  ServeNotes("n\r\n");
  // /release is hung before Load, so even the created event's read gets no answer.
  server_.Hang("/release");
  const auto loaded = std::chrono::steady_clock::now();
  Load();
  ASSERT_NE(updater_->Window(), nullptr);
  EXPECT_TRUE(updater_->Window()->IsVisible());
  // Load has to return and show the window in under five seconds, so it does not wait for the
  // release page.
  EXPECT_LT(std::chrono::steady_clock::now() - loaded, std::chrono::seconds(5));
  EXPECT_FALSE(updater_->UpdateButton()->IsEnabled()) << "no version yet";
  // The click waits until the hung read is actually outstanding.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& request : server_.Requests()) {
      if (request.Target() == "/release") return true;
    }
    return false;
  }));
  const auto clicked = std::chrono::steady_clock::now();
  updater_->CancelButton()->Click();
  ASSERT_TRUE(WaitFor([this] { return updater_->Ended(); }, 5));
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(5));
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_EQ(updater_->RunningHelpers(), 0);
  EXPECT_FALSE(updater_->CheckFinished());
}

// The release page or the package's share page never answers after the click: "取消" ends
// UpDate at once, long before the network's time-outs.
TEST_F(UpdaterWindowTest, CancelWhileAPageOfTheClickHangs) {
  // Each click reads the release page again and then the package's share page. Each of the two is
  // hung in turn.
  for (const char* target : {"/release", "/share-package"}) {
    SCOPED_TRACE(target);
    WriteLocalVersion("1.0");
    ServeRelease("2.0");
    ServeNotes("n\r\n");
    endCodes_.clear();
    Load();
    ASSERT_TRUE(WaitForCheck());
    // Requests up to this point belong to the finished check and are not counted.
    const std::size_t before = server_.Requests().size();
    // The hang is set after the check, so only the click's own read hangs.
    server_.Hang(target);
    updater_->UpdateButton()->Click();
    ASSERT_TRUE(WaitFor([&] {
      const auto requests = server_.Requests();
      for (std::size_t i = before; i < requests.size(); ++i) {
        if (requests[i].Target() == target) return true;
      }
      return false;
    }));
    const auto clicked = std::chrono::steady_clock::now();
    updater_->CancelButton()->Click();
    ASSERT_TRUE(WaitFor([this] { return updater_->Ended(); }, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_EQ(endCodes_, std::vector<int>{0});
    EXPECT_EQ(support::ReadFile(run_.path() / "Velmora.txt").value_or(""), "old");
    // The window goes before the next round serves the pages again and loads a new one.
    updater_.reset();
  }
}

TEST_F(UpdaterWindowTest, ProgressBeforeTheSizeIsKnown) {
  WriteLocalVersion("1.0");
  ServeRelease("2.0");
  ServeNotes("n\r\n");
  Load();
  ASSERT_TRUE(WaitForCheck());
  // Nothing has been downloaded, so the total size is 0. The label reads 0% and the bar stays at 0
  // instead of showing a quotient with a zero divisor.
  updater_->ShowProgress();
  EXPECT_EQ(updater_->ProgressLabel()->GetText(), "下载进度：0%"_gbk);
  EXPECT_EQ(updater_->ProgressBar()->Position(), 0.0);
  EXPECT_EQ(updater_->TotalSize(), 0.0);
}

}  // namespace
}  // namespace updater_test

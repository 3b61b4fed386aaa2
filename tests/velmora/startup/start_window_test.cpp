// Velmora's start-up against a release page on loopback: the normal start into the cleanup
// window, and the hand-over to UpDate with its message, the updater's start and the end of the
// program.
#include <cctype>
#include <ostream>

#include "common/fetch.h"
#include "tests/velmora/startup/startup_fixture.h"

namespace startup_test {
namespace {

// The message and its title, in GBK, by which the update hand-over is recognised among the dialogs
// shown.
const common::Text kUpdateText = "已发现新版本,请立即下载！"_gbk;
const common::Text kUpdateTitle = "软件更新提示："_gbk;

struct GateCase {
  const char* name;
  std::optional<std::string> localVersion;  // nullopt: no version file
  std::optional<std::string> response;      // nullopt: nothing listens at the page's address
  bool update;
};

// gtest prints a case by its name in failure output instead of dumping its bytes.
void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }

// The versions are compared byte for byte, so "2.0\r\n" differs from "2.0". The remote version is
// the text after the first start marker up to the next end marker; an end marker that comes
// earlier is ignored. No end marker, no start marker or no network all lead to a normal start. A
// missing version file reads as empty and differs from any version the page names.
std::vector<GateCase> GateCases() {
  return {
      {"equal versions", std::string("2.0"), PageResponse("<p>版本前2.0版本后</p>"_gbk), false},
      {"equal versions on a UTF-8 page", std::string("2.0"),
       PageResponse(
           "<html><head><meta charset=\"utf-8\"></head><body>版本前2.0版本后</body></html>",
           "text/html; charset=utf-8"),
       false},
      {"local version with a trailing line break", std::string("2.0\r\n"),
       PageResponse("版本前2.0版本后"_gbk), true},
      {"newer page version", std::string("2.0"), PageResponse("版本前2.1版本后"_gbk), true},
      {"older page version", std::string("2.0"), PageResponse("版本前1.9版本后"_gbk), true},
      {"page with the start marker and no end marker", std::string("2.0"),
       PageResponse("<p>版本前2.1</p>"_gbk), false},
      {"end marker before the start marker, same version", std::string("2.0"),
       PageResponse("版本后1.0版本前2.0版本后"_gbk), false},
      {"end marker before the start marker, other version", std::string("1.0"),
       PageResponse("版本后1.0版本前2.0版本后"_gbk), true},
      {"page without a version", std::string("2.0"), PageResponse("<html>moved</html>"), false},
      {"no network, local version present", std::string("2.0"), std::nullopt, false},
      {"no network, no local version", std::nullopt, std::nullopt, false},
      {"no local version, page names one", std::nullopt, PageResponse("版本前2.0版本后"_gbk), true},
  };
}

class VersionGate : public StartUpFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(VersionGate, StartsNormallyOrHandsOverToUpDate) {
  const GateCase& c = GetParam();
  // With no local version in the case, no version file is written.
  if (c.localVersion) WriteLocalVersion(*c.localVersion);
  if (c.response)
    ServePage(*c.response);
  else
    NoNetwork();
  // The updater is installed in every case, so a normal start can show that it left the updater
  // alone.
  InstallUpdater("UpDate");

  RunStartUp();

  if (c.response) {
    // The gate reads the release page once, as a plain GET.
    const auto requests = server_.Requests();
    // Exactly one request arrives, so the gate does not retry.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET /release HTTP/1.1");
  }
  ASSERT_NE(startUp_->Launcher(), nullptr) << "the launcher is loaded before the gate runs";

  // Update: the message is shown once, owned by the start window, while the start window and the
  // launcher are both on screen. Then UpDate runs, the program ends with code 0 and the cleanup
  // window is never created.
  if (c.update) {
    const auto messages = MessagesWithText(kUpdateText);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, kUpdateTitle);
    EXPECT_EQ(messages[0].buttonSet, 0);
    EXPECT_TRUE(startWindowShownAtMessage_);
    EXPECT_NE(messageOwner_, nullptr);
    EXPECT_EQ(messageOwner_, startWindowAtMessage_) << "the message belongs to the start window";
    EXPECT_TRUE(launcherShownAtMessage_) << "the launcher is loaded before the gate runs";
    EXPECT_TRUE(WaitFor([this] { return std::filesystem::exists(marker()); }))
        << "UpDate was not started";
    EXPECT_EQ(endCodes_, std::vector<int>{0});
    EXPECT_TRUE(startUp_->Ended());
    EXPECT_EQ(startUp_->Cleanup(), nullptr) << "the cleanup window was created";
    EXPECT_TRUE(ui::testing::VisibleWindows().empty())
        << "a window stayed open after the program ended";
    EXPECT_EQ(ui::testing::VisibleTopLevelCount(), 0) << "a menu or dialog stayed open";
  } else {
    EXPECT_TRUE(MessagesWithText(kUpdateText).empty());
    EXPECT_TRUE(endCodes_.empty());
    EXPECT_FALSE(startUp_->Ended());
    EXPECT_EQ(startUp_->StartWindow(), nullptr) << "the start window was not destroyed";
    velmora::CleanupWindow* cleanup = startUp_->Cleanup();
    ASSERT_NE(cleanup, nullptr);
    EXPECT_TRUE(cleanup->Window()->IsVisible());
    EXPECT_TRUE(cleanup->HidesOnClose());
    EXPECT_TRUE(startUp_->Launcher()->Window()->IsVisible());
    // UpDate stays untouched on a normal start.
    Settle();
    EXPECT_FALSE(std::filesystem::exists(marker()));
  }
  // LocalVersion holds the file's bytes unchanged, line break included, and is empty when there is
  // no file.
  EXPECT_EQ(startUp_->LocalVersion(), c.localVersion.value_or(std::string()));
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "UTF-8" becomes "UTF_8".
INSTANTIATE_TEST_SUITE_P(Cases, VersionGate, ::testing::ValuesIn(GateCases()),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(StartUpFixture, RemoteVersionIsTheTextBetweenTheMarkers) {
  WriteLocalVersion("3.0");
  // Only the text between the version markers counts; the second marker pair on the page is
  // ignored.
  ServePage(PageResponse("<p>版本前3.0版本后</p><p>文本前a我b文本后</p>"_gbk));
  RunStartUp();
  EXPECT_EQ(startUp_->RemoteVersion(), "3.0");
  EXPECT_EQ(startUp_->LocalVersion(), "3.0");
}

TEST_F(StartUpFixture, UpDateUnderItsWindowsNameIsStartedToo) {
  WriteLocalVersion("1.0");
  ServePage(PageResponse("版本前1.1版本后"_gbk));
  // The updater is found under the name with the .exe suffix as well.
  InstallUpdater("UpDate.exe");
  RunStartUp();
  EXPECT_TRUE(WaitFor([this] { return std::filesystem::exists(marker()); }));
  EXPECT_EQ(endCodes_, std::vector<int>{0});
}

// No updater is installed, yet the message, the end and the closed windows all follow as in the
// update case.
TEST_F(StartUpFixture, MissingUpDateStillShowsTheMessageAndEnds) {
  WriteLocalVersion("1.0");
  ServePage(PageResponse("版本前1.1版本后"_gbk));
  RunStartUp();
  const auto messages = MessagesWithText(kUpdateText);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, kUpdateTitle);
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_EQ(startUp_->Cleanup(), nullptr);
  EXPECT_TRUE(ui::testing::VisibleWindows().empty());
  EXPECT_EQ(ui::testing::VisibleTopLevelCount(), 0);
}

TEST_F(StartUpFixture, StartWindowIsBlackWithOnlyAClosebutton) {
  WriteLocalVersion("1.0");
  ServePage(PageResponse("版本前1.1版本后"_gbk));
  ui::Rect geometry;
  int flags = -1;
  bool hasPicture = true;
  std::string shot;
  // The start window is gone once the gate has ended the program, so its state is captured while
  // the first message box is up.
  onFirstMessage_ = [&] {
    ui::SkinWindow* window = startUp_->StartWindow();
    ASSERT_NE(window, nullptr);
    geometry = window->Geometry();
    flags = window->CaptionFlags();
    hasPicture = window->HasSkinPicture();
    shot = ui::testing::GrabPng(*window);
  };
  RunStartUp();
  EXPECT_EQ(geometry, (ui::Rect{50, 50, 291, 274}));
  EXPECT_EQ(flags, ui::kCaptionClose);
  EXPECT_FALSE(hasPicture);
  const std::optional<ui::testing::Picture> picture = ui::testing::DecodePicture(shot);
  ASSERT_TRUE(picture.has_value());
  // Away from the caption and the text, the ground is the black background colour.
  const ui::Colour ground = picture->At(20, 240);
  // The sum of the three channels stays under 40, which is near black.
  EXPECT_LT(ui::Red(ground) + ui::Green(ground) + ui::Blue(ground), 40);
  support::WriteFile(std::filesystem::path(VELMORA_BIN_DIR).parent_path() / "start_window.png",
                     shot);
}

TEST_F(StartUpFixture, AHangingReleaseHostLeavesTheStartAliveAndClosingItEndsVelmora) {
  // The host takes the request and never answers. The fetch gives up after a short silence here,
  // so that the test's own teardown does not wait long for it.
  common::detail::FetchSettings settings = common::detail::CurrentFetchSettings();
  // The fetch gives up after two seconds without data; the previous settings are kept and restored
  // at the end.
  settings.noDataSeconds = 2;
  const common::detail::FetchSettings previous = common::detail::SetFetchSettings(settings);
  WriteLocalVersion("1.0");
  ASSERT_TRUE(server_.Running());
  server_.Hang("/release");
  // The URL is set directly, because ServePage would give the hanging path an answer.
  releaseUrl_.emplace("VELMORA_RELEASE_URL", server_.Url("/release"));

  // Unlike RunStartUp, this returns without waiting for the gate to decide.
  StartStartUp();
  ASSERT_TRUE(WaitFor([this] { return server_.Requests().size() == 1; }));
  Settle();
  // The page is still being read while the start window is on screen.
  ASSERT_TRUE(startUp_->Checking());
  ui::SkinWindow* start = startUp_->StartWindow();
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->IsVisible());

  // The launcher's menu opens meanwhile.
  ASSERT_NE(startUp_->Launcher(), nullptr);
  ui::testing::RightPressAt(*startUp_->Launcher()->Window(), {20, 20});
  ui::PopupMenu* menu = ui::testing::OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu, startUp_->Launcher()->Menu());
  menu->Close();

  // Closing the start window ends Velmora at once, with the page still unread.
  EXPECT_TRUE(ui::testing::PressCaptionButton(*start, ui::kCaptionClose));
  Settle();
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_TRUE(startUp_->Ended());
  // The fetch is still running, which shows that the close did not wait for the network.
  EXPECT_TRUE(startUp_->Checking()) << "the close waited for the network";
  EXPECT_TRUE(ui::testing::VisibleWindows().empty());

  // The fetch's late failure changes nothing: no cleanup window, no message, no second end.
  EXPECT_TRUE(WaitFor([this] { return !startUp_->Checking(); }, 30));
  Settle();
  EXPECT_EQ(startUp_->Cleanup(), nullptr);
  // Shown() is empty, so neither the update message nor any other dialog appeared.
  EXPECT_TRUE(ui::testing::Shown().empty());
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  common::detail::SetFetchSettings(previous);
}

}  // namespace
}  // namespace startup_test

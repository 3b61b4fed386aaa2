#include "velmora/startup/start_window.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/fetch.h"
#include "common/release.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "velmora/cleanup/cleanup_window.h"
#include "velmora/script/script_window.h"
#include "velmora/startup/launcher_window.h"
#include "velmora/startup/version_gate.h"

namespace velmora {

using namespace common::literals;

namespace {
constexpr int kStartWidth = 291;
constexpr int kStartHeight = 274;
}  // namespace

struct StartUp::Parts {
  Options options;
  std::unique_ptr<ui::SkinWindow> startWindow;
  std::unique_ptr<ui::Label> name;  // the start window's two lines
  std::unique_ptr<ui::Label> status;
  std::unique_ptr<LauncherWindow> launcher;
  std::unique_ptr<CleanupWindow> cleanup;
  ScriptWindowSlot script;
  common::Text remoteVersion;
  common::Text localVersion;
  bool ended = false;
  int exitCode = 0;
  // The release page is read on its own thread, so that the start window stays alive (it can be
  // closed, the launcher's menu opens) while the host takes its time. The thread touches nothing
  // of the program: it hands the page to the UI thread, where the answer is dropped once the
  // start-up has gone or the program has ended.
  std::thread releaseCheck;
  bool checking = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void JoinReleaseCheck() {
    if (releaseCheck.joinable()) releaseCheck.join();
  }

  void DestroyStartWindow() {
    name.reset();
    status.reset();
    startWindow.reset();
  }
};

StartUp::StartUp() : StartUp(Options{}) {}

StartUp::StartUp(Options options) : parts_(std::make_unique<Parts>()) {
  parts_->options = std::move(options);
}

StartUp::~StartUp() {
  // An answer still on its way finds nothing to act on. The program's own end never comes here
  // (it ends the process at once, see EndProgram), so only an orderly teardown waits for a
  // hanging check, and the fetch's own time-outs bound that wait.
  parts_->alive.reset();
  parts_->JoinReleaseCheck();
  parts_->script.Close();
  parts_->cleanup.reset();
  parts_->launcher.reset();
  parts_->DestroyStartWindow();
}

void StartUp::Run() {
  if (parts_->startWindow != nullptr || parts_->ended) return;
  parts_->startWindow = std::make_unique<ui::SkinWindow>(kStartWidth, kStartHeight, 50, 50);
  parts_->startWindow->SetSystemTitle("Velmora");
  OnStartWindowCreated();
}

ui::SkinWindow* StartUp::StartWindow() const { return parts_->startWindow.get(); }
LauncherWindow* StartUp::Launcher() const { return parts_->launcher.get(); }
CleanupWindow* StartUp::Cleanup() const { return parts_->cleanup.get(); }
ScriptWindow* StartUp::Script() const { return parts_->script.Current(); }

void StartUp::ShowScriptWindow() {
  if (parts_->ended) return;
  // The script window opens beside the cleanup window when that is on screen.
  std::optional<ui::Rect> beside;
  if (parts_->cleanup && parts_->cleanup->Window()->IsVisible()) {
    beside = parts_->cleanup->Window()->Geometry();
  }
  parts_->script.Open(beside);
}

void StartUp::ShowCleanupWindow() {
  // A cleanup window that destroyed itself at creation (the game ran) stays gone.
  if (parts_->cleanup && !parts_->ended) parts_->cleanup->Window()->BringToFront();
}
bool StartUp::Checking() const { return parts_->checking; }
const common::Text& StartUp::RemoteVersion() const { return parts_->remoteVersion; }
const common::Text& StartUp::LocalVersion() const { return parts_->localVersion; }
bool StartUp::Ended() const { return parts_->ended; }
int StartUp::ExitCode() const { return parts_->exitCode; }

void StartUp::OnStartWindowCreated() {
  ui::SkinWindow* window = parts_->startWindow.get();
  window->BindSkin(std::string(), ui::Rgb(0, 0, 0), ui::kCaptionClose);
  // Closing the start window while the release page is read ends Velmora.
  window->SetCanCloseHandler([this] {
    EndProgram(0);
    return false;
  });

  // The window has no content of its own; it names the program and what it is doing while the
  // release page is read.
  parts_->name = std::make_unique<ui::Label>(window, "Velmora"_gbk, 0, 96, kStartWidth, 40);
  parts_->name->SetFont("微软雅黑"_gbk, 26);
  parts_->name->SetTextColour(ui::Rgb(236, 242, 250));
  parts_->name->SetAlignment(ui::kAlignCenter);
  parts_->status =
      std::make_unique<ui::Label>(window, "正在检查新版本…"_gbk, 0, 142, kStartWidth, 24);
  parts_->status->SetTextColour(ui::Rgb(150, 170, 196));
  parts_->status->SetAlignment(ui::kAlignCenter);
  window->Show();

  parts_->launcher = std::make_unique<LauncherWindow>(LauncherWindow::Actions{
      [this] { ShowScriptWindow(); },
      [this] { ShowCleanupWindow(); },
      [this] { EndProgram(0); },
  });
  CheckForUpdate();
}

void StartUp::CheckForUpdate() {
  if (parts_->checking || parts_->ended || parts_->releaseCheck.joinable()) return;
  parts_->checking = true;
  const common::Text url = common::ReleasePageUrl();
  parts_->releaseCheck =
      std::thread([this, url, alive = std::weak_ptr<bool>(parts_->alive)]() noexcept {
        std::string page = common::FetchPage(url);
        // `this` is touched only on the UI thread, after the alive test there.
        ui::PostToUi([this, alive, page = std::move(page)] {
          if (!alive.expired()) OnReleasePageRead(page);
        });
      });
}

void StartUp::OnReleasePageRead(const std::string& page) {
  // The thread has handed its page over and ends now.
  parts_->JoinReleaseCheck();
  parts_->checking = false;
  if (parts_->ended) return;
  parts_->remoteVersion = RemoteVersionOf(page);
  parts_->localVersion = ReadLocalVersion();

  if (DecideGate(parts_->localVersion, parts_->remoteVersion) == GateDecision::Update) {
    ui::MessageBox(parts_->startWindow.get(), "已发现新版本,请立即下载！"_gbk, 0,
                   "软件更新提示："_gbk);
    if (parts_->ended) return;  // the start window was closed meanwhile
    const common::Text runDirectory =
        parts_->options.runDirectory ? *parts_->options.runDirectory : platform::RunDirectory();
    platform::StartProgram(UpdaterCommandLine(runDirectory));
    EndProgram(0);
    return;
  }

  parts_->cleanup = CleanupWindow::Load();
  // With the launcher present, closing the cleanup window only hides it.
  if (parts_->cleanup) parts_->cleanup->SetHideOnClose(true);
  if (parts_->ended) return;  // the launcher ended the program while the tables loaded
  parts_->DestroyStartWindow();
}

void StartUp::EndProgram(int exitCode) {
  if (parts_->ended) return;
  parts_->ended = true;
  parts_->exitCode = exitCode;

  // Every window closes. None is destroyed here: the call may come from inside a handler of
  // one of them (the launcher's menu, or a menu chosen while a scan lets events through).
  parts_->script.Close();
  ui::HideAllWindows();

  if (parts_->options.endProgram) {
    parts_->options.endProgram(exitCode);
    return;
  }
  // The program ends at once, wherever it is: a scan or a file action that let the event loop
  // run does not go on behind closed windows. Nothing of the program's state is kept on disk
  // half-written (files are replaced through temporary files and renames).
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace velmora

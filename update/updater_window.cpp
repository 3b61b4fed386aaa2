#include "update/updater_window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/fetch.h"
#include "common/release.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "update/updater.h"

namespace update {

using namespace common::literals;

namespace {

// What the window shares with the threads that work for it. Everything but `owner` may be read
// on any thread; `owner` is read and written on the UI thread only.
struct Shared {
  explicit Shared(common::Clock& clock) : signal(clock) {}

  std::atomic<bool> gone{false};  // the window has been destroyed
  std::mutex mutex;               // guards the notes file against the window's destroyed event
  common::StopSignal signal;      // the helpers' waits; stopped when the window goes
  std::atomic<bool> cancelFetch{false};  // ends the helpers' page reads when the window goes
  Text runDirectory;
  UpdaterWindow* owner = nullptr;

  std::mutex helpersMutex;
  std::vector<std::thread> helpers;  // the release check and the notes, joined when it goes

  // The window goes: every wait and call of the helpers ends now.
  void MarkGone() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      gone = true;
    }
    signal.Stop();
    cancelFetch = true;
  }

  // On the UI thread: the window is there for what a helper hands over.
  bool Alive() const { return !gone.load() && owner != nullptr; }
};

// Hands work to the UI thread. It runs there only while the window still exists.
void Post(const std::shared_ptr<Shared>& shared, std::function<void(UpdaterWindow&)> work) {
  ui::PostToUi([shared, work = std::move(work)] {
    if (shared->Alive()) work(*shared->owner);
  });
}

// Starts a helper routine on a thread of the window; false when the window has gone or no
// thread could be had.
bool StartHelper(const std::shared_ptr<Shared>& shared, std::function<void()> routine) {
  std::lock_guard<std::mutex> lock(shared->helpersMutex);
  if (shared->gone.load()) return false;
  try {
    shared->helpers.emplace_back(std::move(routine));
    return true;
  } catch (...) {
    return false;
  }
}

void EndProcess(int exitCode) {
  // Threads that still fetch or download are abandoned with the process.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace

// The window as the update session's sink: everything it is told goes to the UI thread.
class UpdaterWindow::Sink final : public UpdateSink {
 public:
  explicit Sink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void OnStatus(SessionStatus status) override;
  void OnTotalSize(double totalSize) override;
  void OnProgress(std::int64_t doneBytes, double totalSize) override;
  bool AskDownloadOverExistingArchive() override;
  void OnOutcome(const SessionOutcome& outcome) override;

 private:
  std::shared_ptr<Shared> shared_;
};

struct UpdaterWindow::Parts {
  explicit Parts(Options o)
      : options(std::move(o)), shared(std::make_shared<Shared>(*options.clock)), sink(shared) {}

  Options options;
  std::shared_ptr<Shared> shared;

  ui::SkinWindow* window = nullptr;  // owned; deleted after its elements
  std::unique_ptr<ui::List> statusList;
  std::unique_ptr<ui::Label> versionLabel;
  std::unique_ptr<ui::Label> sizeLabel;
  std::unique_ptr<ui::Label> progressLabel;
  std::unique_ptr<ui::ProgressBar> progressBar;
  std::unique_ptr<ui::Button> updateButton;
  std::unique_ptr<ui::Button> cancelButton;

  Text remoteVersion;
  Text localVersion;
  bool checkFinished = false;
  std::function<void()> checkFinishedHandler;

  bool endPending = false;
  int pendingExitCode = 0;
  bool ended = false;
  int exitCode = 0;

  Sink sink;
  // Destroyed first (explicitly), while the sink and everything it reaches are intact.
  std::unique_ptr<UpdateSession> session;
};

void UpdaterWindow::Sink::OnTotalSize(double totalSize) {
  Post(shared_, [totalSize](UpdaterWindow& self) {
    if (self.parts_->sizeLabel) self.parts_->sizeLabel->SetText(SizeLabelText(totalSize));
  });
}

void UpdaterWindow::Sink::OnProgress(std::int64_t doneBytes, double totalSize) {
  Post(shared_,
       [doneBytes, totalSize](UpdaterWindow& self) { self.ShowProgressOf(doneBytes, totalSize); });
}

bool UpdaterWindow::Sink::AskDownloadOverExistingArchive() {
  // A blocking call to the UI thread; it gives up ("no") when the window goes before the question
  // is asked or while it is up.
  // The answer is shared with the routine: a window closed while the box is up releases this
  // thread before the box returns.
  std::shared_ptr<Shared> shared = shared_;
  auto yes = std::make_shared<std::atomic<bool>>(false);
  const bool asked = ui::CallOnUi(
      [shared, yes] {
        ui::SkinWindow* window = shared->owner->parts_->window;
        const ui::HandlerScope scope(window);
        const int answer = ui::MessageBox(window, "文件已存在,继续下载吗?"_gbk, 4, "提示："_gbk);
        yes->store(answer == ui::kAnswerYes && !shared->gone.load());
      },
      [shared] { return shared->Alive(); });
  return asked && yes->load() && !shared->gone.load();
}

void UpdaterWindow::Sink::OnStatus(SessionStatus status) {
  if (status != SessionStatus::Installing) return;
  Post(shared_, [](UpdaterWindow& self) { self.AppendStatusRow(InstallingRow()); });
}

void UpdaterWindow::Sink::OnOutcome(const SessionOutcome& outcome) {
  const bool installed = outcome.installed;
  const Text failedRow = FailedStepRow(outcome.failedStep);
  Post(shared_, [installed, failedRow](UpdaterWindow& self) {
    if (!installed) self.ShowFailure(failedRow);
    self.FinishInstall(installed);
  });
}

UpdaterWindow::UpdaterWindow() : UpdaterWindow(Options{}) {}

UpdaterWindow::UpdaterWindow(Options options) {
  if (options.clock == nullptr) options.clock = &common::SteadyClock();
  parts_ = std::make_unique<Parts>(std::move(options));
  Parts& p = *parts_;
  p.shared->runDirectory =
      p.options.runDirectory ? common::AsText(*p.options.runDirectory) : platform::RunDirectory();
  p.shared->owner = this;
  SessionOptions session;
  session.runDirectory = p.shared->runDirectory;
  session.clock = p.options.clock;
  p.session = std::make_unique<UpdateSession>(p.sink, session);
}

UpdaterWindow::~UpdaterWindow() {
  parts_->shared->MarkGone();
  parts_->shared->owner = nullptr;
  ui::GiveUpWaitingCalls();
  DestroyWindow();
  StopHelpers();
  // Stops a running update; a question it is waiting for is answered "give up", since the window
  // has gone.
  parts_->session.reset();
}

void UpdaterWindow::Load() {
  if (parts_->window != nullptr || parts_->ended || parts_->shared->gone) return;
  parts_->window = new ui::SkinWindow(kWidth, kHeight, 50, 50);
  parts_->window->SetSystemTitle("Kestrune更新"_gbk);
  OnUpdaterWindowCreated();
  if (parts_->window != nullptr) parts_->window->Show();
}

ui::SkinWindow* UpdaterWindow::Window() const { return parts_->window; }
ui::List* UpdaterWindow::StatusList() const { return parts_->statusList.get(); }
ui::Label* UpdaterWindow::VersionLabel() const { return parts_->versionLabel.get(); }
ui::Label* UpdaterWindow::SizeLabel() const { return parts_->sizeLabel.get(); }
ui::Label* UpdaterWindow::ProgressLabel() const { return parts_->progressLabel.get(); }
ui::ProgressBar* UpdaterWindow::ProgressBar() const { return parts_->progressBar.get(); }
ui::Button* UpdaterWindow::UpdateButton() const { return parts_->updateButton.get(); }
ui::Button* UpdaterWindow::CancelButton() const { return parts_->cancelButton.get(); }
const Text& UpdaterWindow::RunDirectory() const { return parts_->shared->runDirectory; }
const Text& UpdaterWindow::RemoteVersion() const { return parts_->remoteVersion; }
const Text& UpdaterWindow::LocalVersion() const { return parts_->localVersion; }
double UpdaterWindow::TotalSize() const { return parts_->session->TotalSize(); }
DownloadFacility& UpdaterWindow::Downloads() { return parts_->session->Downloads(); }
UpdateSession& UpdaterWindow::Session() { return *parts_->session; }
bool UpdaterWindow::CheckFinished() const { return parts_->checkFinished; }
void UpdaterWindow::SetCheckFinishedHandler(std::function<void()> handler) {
  parts_->checkFinishedHandler = std::move(handler);
}
bool UpdaterWindow::Installing() const { return parts_->session->Installing(); }
bool UpdaterWindow::Ended() const { return parts_->ended; }
int UpdaterWindow::ExitCode() const { return parts_->exitCode; }
int UpdaterWindow::RunningHelpers() const {
  std::lock_guard<std::mutex> lock(parts_->shared->helpersMutex);
  return static_cast<int>(parts_->shared->helpers.size());
}

void UpdaterWindow::OnUpdaterWindowCreated() {
  Parts& p = *parts_;
  ui::SkinWindow* window = p.window;

  const std::string skin = platform::ReadFileBytes("皮肤图片\\0.png"_gbk).value_or(std::string());
  window->BindSkin(skin, std::nullopt, ui::kCaptionTitle, /*sizingBorder=*/false);
  window->SetEventCallback(
      [this](int elementId, int eventCode) { OnUpdaterWindowEvent(elementId, eventCode); });
  // Closed by other means than "取消" (the system's close): UpDate ends the same way. The
  // window itself is destroyed after the close event has returned.
  window->SetCanCloseHandler([this] {
    if (!parts_->session->StopUnlessInstalling()) return false;  // the install is one step
    EndProgram(0);
    return true;
  });

  p.statusList = std::make_unique<ui::List>(window, 9, 85, 297, 176);
  p.statusList->SetColour(window->ThemeColour());
  p.statusList->AddColumn("更新状态信息："_gbk, 291);

  p.versionLabel = std::make_unique<ui::Label>(
      window, "当前版本："_gbk + common::ReadLocalVersion(), 100, 40, 110, 24);
  p.versionLabel->SetFont("微软雅黑"_gbk);

  p.sizeLabel = std::make_unique<ui::Label>(window, Text(), 16, 334, 136, 20);
  p.sizeLabel->SetTextColour(ui::Rgba(0, 0, 255, 254));
  p.sizeLabel->SetFont("微软雅黑"_gbk);
  p.progressLabel = std::make_unique<ui::Label>(window, Text(), 161, 334, 136, 20);
  p.progressLabel->SetTextColour(ui::Rgba(255, 0, 0, 254));
  p.progressLabel->SetFont("微软雅黑"_gbk);
  p.progressBar = std::make_unique<ui::ProgressBar>(window, 16, 305, 281, 20);
  p.progressBar->SetPosition(0);

  p.updateButton = std::make_unique<ui::Button>(window, "立即更新"_gbk, 230, 270, 70, 24);
  p.updateButton->SetFont("微软雅黑"_gbk);
  p.cancelButton = std::make_unique<ui::Button>(window, "取消"_gbk, 12, 270, 70, 24);
  p.cancelButton->SetFont("微软雅黑"_gbk);

  p.localVersion = common::ReadLocalVersion();
  // The release page is read off the user-interface thread (the window paints and "取消" works
  // while it hangs); "立即更新" waits for its version.
  p.updateButton->SetEnabled(false);

  window->SetTitle("Kestrune更新"_gbk);
  StartCheckRelease();
}

void UpdaterWindow::OnUpdaterWindowEvent(int elementId, int eventCode) {
  Parts& p = *parts_;
  if (eventCode != ui::kEventClick || p.window == nullptr || p.endPending) return;
  const ui::HandlerScope scope(p.window);
  if (p.updateButton && elementId == p.updateButton->Id()) {
    p.window->Resize({kWidth, kDownloadHeight});
    OnUpdateClicked();
  } else if (p.cancelButton && elementId == p.cancelButton->Id() &&
             p.session->StopUnlessInstalling()) {  // refused while the install runs
    // The window is destroyed once the click has been handled, not inside its own button.
    EndProgram(0);
  }
}

void UpdaterWindow::OnUpdaterWindowDestroyed() {
  Shared& shared = *parts_->shared;
  // Every helper ends with the window: the update first (so that a question given up now cannot
  // lead to an install), then waits, page reads and the question.
  parts_->session->Stop();
  shared.MarkGone();
  ui::GiveUpWaitingCalls();
  std::lock_guard<std::mutex> lock(shared.mutex);
  platform::DeleteFileAt(NotesPath(shared.runDirectory));
}

void UpdaterWindow::ApplyRemoteVersion(const Text& remote) {
  Parts& p = *parts_;
  p.remoteVersion = remote;
  if (p.updateButton) {
    p.updateButton->SetEnabled(UpdateButtonEnabled(p.localVersion, p.remoteVersion));
  }
}

void UpdaterWindow::StartCheckRelease() {
  std::shared_ptr<Shared> shared = parts_->shared;
  StartHelper(shared, [shared] {
    const common::FetchCancelScope scope(&shared->cancelFetch);
    // First the version that decides "立即更新", then the check with its rows and notes.
    const Text page = common::AsText(common::FetchPage(common::ReleasePageUrl()));
    if (shared->gone.load()) return;
    const Text remote = common::RemoteVersionOf(page);
    Post(shared, [remote](UpdaterWindow& self) { self.ApplyRemoteVersion(remote); });
    ReleaseCheckHooks hooks;
    hooks.wait = [&shared](int milliseconds) {
      return shared->signal.WaitFor(std::chrono::milliseconds(milliseconds));
    };
    hooks.appendRow = [&shared](const Text& row) {
      Post(shared, [row](UpdaterWindow& self) { self.AppendStatusRow(row); });
    };
    hooks.storeNotes = [&shared](const std::string& notes) {
      // Never written once the window has gone (its destroyed event deletes the file).
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->gone.load()) return false;
      platform::WriteFileBytes(NotesPath(shared->runDirectory), notes);
      return true;
    };
    const ReleaseCheckEnd end = RunReleaseCheck(hooks);
    if (end == ReleaseCheckEnd::Stopped) return;
    if (end != ReleaseCheckEnd::NotesStored) {
      Post(shared, [](UpdaterWindow& self) { self.FinishCheck(); });
      return;
    }
    // ShowNotes: the list is replaced by the lines of the notes file.
    const bool started = StartHelper(shared, [shared] {
      const std::string bytes =
          platform::ReadFileBytes(NotesPath(shared->runDirectory)).value_or(std::string());
      std::vector<Text> items = NotesItems(bytes);
      Post(shared, [items = std::move(items)](UpdaterWindow& self) {
        self.ShowNotesRows(items);
        self.FinishCheck();
      });
    });
    if (!started) Post(shared, [](UpdaterWindow& self) { self.FinishCheck(); });
  });
}

// Ends the helpers (their waits and page reads end once the window has gone) and joins them.
void UpdaterWindow::StopHelpers() {
  Shared& shared = *parts_->shared;
  shared.MarkGone();
  for (;;) {
    std::vector<std::thread> helpers;
    {
      std::lock_guard<std::mutex> lock(shared.helpersMutex);
      helpers.swap(shared.helpers);
    }
    if (helpers.empty()) break;
    for (std::thread& helper : helpers) {
      if (helper.joinable()) helper.join();
    }
  }
}

void UpdaterWindow::AppendStatusRow(const Text& row) {
  ui::List* list = parts_->statusList.get();
  if (list == nullptr) return;
  const int n = list->AppendRow();
  list->SetCell(n, 1, row);
}

void UpdaterWindow::ShowNotesRows(const std::vector<Text>& items) {
  ui::List* list = parts_->statusList.get();
  if (list == nullptr) return;
  list->RemoveAll();
  for (const Text& item : items) {
    list->AppendRow();
    list->SetCell(list->Count(), 1, item);
  }
}

void UpdaterWindow::FinishCheck() {
  if (parts_->checkFinished) return;
  parts_->checkFinished = true;
  if (parts_->checkFinishedHandler) {
    std::function<void()> handler = parts_->checkFinishedHandler;
    handler();
  }
}

void UpdaterWindow::OnUpdateClicked() { parts_->session->Click(); }

void UpdaterWindow::ShowProgress() {
  ShowProgressOf(parts_->session->DoneLength(), parts_->session->TotalSize());
}

void UpdaterWindow::ShowProgressOf(std::int64_t doneBytes, double totalSize) {
  Parts& p = *parts_;
  if (p.progressLabel == nullptr || p.progressBar == nullptr) return;
  const ProgressView view = ProgressOf(doneBytes, totalSize);
  p.progressLabel->SetText(view.label);
  p.progressBar->SetPosition(view.position);
}

void UpdaterWindow::FinishInstall(bool installed) {
  Parts& p = *parts_;
  const ui::HandlerScope scope(p.window);
  if (installed) {
    const Text commandLine = VelmoraCommandLine(p.shared->runDirectory);
    if (p.options.startProgram) {
      p.options.startProgram(commandLine);
    } else {
      platform::StartProgram(commandLine);
    }
    // Above every window, so that the new Velmora's windows cannot cover it.
    ui::MessageBox(p.window, "安装完成！请使用！"_gbk, 0, "提示："_gbk, ui::kFirstButton,
                   ui::BoxLayer::AboveAll);
    EndProgram(0);
  } else {
    // Nothing was installed and the archive is gone; the player may try again.
    ui::MessageBox(p.window, "更新失败,请稍后重试！"_gbk, 0, "提示："_gbk);
    if (p.updateButton) p.updateButton->SetEnabled(true);
  }
}

void UpdaterWindow::ShowFailure(const Text& failedRow) {
  Parts& p = *parts_;
  if (p.progressBar) p.progressBar->SetPosition(0);
  if (p.progressLabel) p.progressLabel->SetText(Text());
  if (p.sizeLabel) p.sizeLabel->SetText(Text());
  AppendStatusRow(failedRow);
}

void UpdaterWindow::EndProgram(int exitCode) {
  Parts& p = *parts_;
  if (p.ended || p.endPending) return;
  p.endPending = true;
  p.pendingExitCode = exitCode;
  // The window goes at once for the user and for the threads; it is deleted, and the program
  // ended, once no handler of it runs any more.
  if (p.window == nullptr) {
    CompleteEnd();
    return;
  }
  OnUpdaterWindowDestroyed();
  p.window->Hide();
  std::shared_ptr<Shared> shared = p.shared;
  ui::DestroyWhenIdle(p.window, [shared] {
    if (shared->owner != nullptr) shared->owner->CompleteEnd();
  });
}

void UpdaterWindow::CompleteEnd() {
  Parts& p = *parts_;
  if (p.ended) return;
  DestroyWindow();
  p.ended = true;
  p.exitCode = p.pendingExitCode;
  p.session->StopAndWait();  // a cancelled download leaves no temporary file behind
  if (p.options.endProgram) {
    p.options.endProgram(p.exitCode);
    return;
  }
  EndProcess(p.exitCode);
}

void UpdaterWindow::DestroyWindow() {
  Parts& p = *parts_;
  if (p.window == nullptr) return;
  OnUpdaterWindowDestroyed();
  StopHelpers();
  p.statusList.reset();
  p.versionLabel.reset();
  p.sizeLabel.reset();
  p.progressLabel.reset();
  p.progressBar.reset();
  p.updateButton.reset();
  p.cancelButton.reset();
  delete p.window;
  p.window = nullptr;
}

}  // namespace update

#include "update/update_session.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/fetch.h"
#include "common/release.h"
#include "platform/files.h"
#include "update/release_signature.h"
#include "update/share_link.h"
#include "update/updater.h"

namespace update {

struct UpdateSession::State {
  State(UpdateSink& s, SessionOptions o) : sink(s), options(std::move(o)), signal(*options.clock) {}

  UpdateSink& sink;
  SessionOptions options;
  common::StopSignal signal;             // pauses and waits of the worker; stopped by Stop()
  std::atomic<bool> cancelFetch{false};  // ends the worker's page reads
  std::atomic<bool> running{false};
  std::atomic<bool> installing{false};
  std::atomic<double> totalSize{0.0};

  // What wakes the worker's wait: changed under `mutex`, then signal.Notify().
  std::mutex mutex;
  int pendingClicks = 0;
  std::optional<DownloadOutcome> ended;  // the task's end, once it came

  std::mutex installMutex;  // the start of the install against StopUnlessInstalling
  std::mutex threadMutex;   // guards `worker` against a click and the destructor at once
  std::thread worker;

  // Destroyed before the members above: its thread calls OnDownloadEvent, which reaches them.
  std::unique_ptr<DownloadFacility> downloads = std::make_unique<DownloadFacility>();

  void Run();
  struct Pages {
    LinkRecord record;
    ReleaseClaim claim;
  };
  Pages ReadPages();
  int OnDownloadEvent(const DownloadEvent& event);
  void Finish();
  // The end of a stopped update: the download given up, its temporary file gone.
  void StopDownload();
  void RemovePartFile();
};

// The release page, the package's share page and its link record, all on this thread.
UpdateSession::State::Pages UpdateSession::State::ReadPages() {
  const Text page = common::AsText(common::FetchPage(common::ReleasePageUrl()));
  Pages pages;
  pages.claim.version = common::RemoteVersionOf(page);
  pages.claim.signature = ReleaseSignatureValue(page);
  pages.record = ResolveShareLinkFields(ShareAddress(common::PackageShareValue(page)));
  return pages;
}

int UpdateSession::State::OnDownloadEvent(const DownloadEvent& event) {
  switch (event.code) {
    case kEventTotalSize: {
      const double size = static_cast<double>(event.value);
      totalSize = size;
      sink.OnTotalSize(size);
      return 0;
    }
    case kEventTargetExists:
      // A session that is stopping asks nobody: the task is given up.
      if (signal.Stopped()) return 1;
      return sink.AskDownloadOverExistingArchive() ? 0 : 1;
    case kEventTaskEnded: {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ended = event.outcome != nullptr ? *event.outcome : DownloadOutcome{};
      }
      signal.Notify();
      return 0;
    }
    default:
      return 0;
  }
}

void UpdateSession::State::Run() {
  const common::FetchCancelScope scope(&cancelFetch);
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended.reset();
    pendingClicks = 0;
  }
  totalSize = 0.0;
  sink.OnStatus(SessionStatus::ReadingRelease);
  const Pages pages = ReadPages();
  const LinkRecord& record = pages.record;
  if (!signal.WaitFor(options.pause)) return StopDownload();

  DownloadSettings settings;
  settings.taskKind = 4096;
  settings.connections = 5;
  settings.connectTimeoutMs = 5000;
  settings.receiveTimeoutMs = 10000;
  settings.sendTimeoutMs = 5001;
  settings.stopWaitMs = 1000;
  settings.receiveBlock = 10240;
  settings.eventHandler = [this](const DownloadEvent& event) { return OnDownloadEvent(event); };
  settings.record = record;
  settings.target = ArchivePath(options.runDirectory);
  sink.OnStatus(SessionStatus::Downloading);
  if (!downloads->AddTask(settings)) {
    // The facility holds a task that is not this session's to wait for.
    SessionOutcome outcome;
    outcome.reason = "the download facility is busy";
    Finish();
    sink.OnOutcome(outcome);
    return;
  }

  // Until the task ends: the progress every period, and the pages read again for every click
  // meanwhile.
  DownloadOutcome outcome;
  for (;;) {
    bool endedNow = false;
    bool clicked = false;
    const bool going = signal.WaitFor(options.progressPeriod, [&] {
      std::lock_guard<std::mutex> lock(mutex);
      endedNow = ended.has_value();
      clicked = pendingClicks > 0;
      return endedNow || clicked;
    });
    if (!going) return StopDownload();
    if (endedNow) {
      std::lock_guard<std::mutex> lock(mutex);
      outcome = *ended;
      break;
    }
    if (clicked) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        --pendingClicks;
      }
      ReadPages();  // the facility holds this session's task: no second download
      if (!signal.WaitFor(options.pause)) return StopDownload();
      continue;
    }
    sink.OnProgress(downloads->DoneLength(), totalSize.load());
  }
  sink.OnProgress(downloads->DoneLength(), totalSize.load());
  // A session stopped meanwhile (its window went during the question) installs nothing. The
  // check and the start of the install are one step for StopUnlessInstalling.
  {
    std::lock_guard<std::mutex> lock(installMutex);
    if (signal.Stopped()) return StopDownload();
    installing = true;
  }
  sink.OnStatus(SessionStatus::Installing);
  const InstallVerdict verdict =
      InstallDownloadedArchive(outcome, record, pages.claim, ReleasePublicKey(),
                               ArchivePath(options.runDirectory), options.runDirectory);
  installing = false;
  SessionOutcome result;
  result.installed = verdict.installed;
  result.failedStep = verdict.failedStep;
  result.reason = verdict.reason;
  // The session is free for the next click before the outcome is told: a click that the outcome
  // makes possible (the button enabled again) is never lost.
  Finish();
  // Once stopped, nobody is told any more; the install itself has run to its end.
  if (!signal.Stopped()) sink.OnOutcome(result);
}

void UpdateSession::State::Finish() { running = false; }

void UpdateSession::State::StopDownload() {
  downloads->Stop();
  RemovePartFile();
  Finish();
}

void UpdateSession::State::RemovePartFile() {
  // The facility removes its temporary file when a task fails; one still running after the stop
  // wait removes it itself when it ends.
  if (downloads->Running()) return;
  Text part = ArchivePath(options.runDirectory);
  part += ".part";
  platform::DeleteFileAt(part);
}

UpdateSession::UpdateSession(UpdateSink& sink, SessionOptions options)
    : state_(std::make_unique<State>(sink, std::move(options))) {}

UpdateSession::~UpdateSession() {
  StopAndWait();
  // The facility goes before the rest of the state: its thread may still report to it.
  std::lock_guard<std::mutex> lock(state_->threadMutex);
  state_->downloads.reset();
}

void UpdateSession::StopAndWait() {
  Stop();
  std::lock_guard<std::mutex> lock(state_->threadMutex);
  if (state_->worker.joinable()) state_->worker.join();
  if (state_->downloads == nullptr) return;
  state_->downloads->Stop();  // a task that no worker waited for
  state_->RemovePartFile();
}

void UpdateSession::Click() {
  State& s = *state_;
  if (s.signal.Stopped()) return;
  std::lock_guard<std::mutex> threadLock(s.threadMutex);
  if (s.running.load()) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      ++s.pendingClicks;
    }
    s.signal.Notify();
    return;
  }
  // The worker of an earlier update has reported its outcome; it only has to be collected.
  if (s.worker.joinable()) s.worker.join();
  s.running = true;
  try {
    s.worker = std::thread([&s] { s.Run(); });
  } catch (...) {
    s.running = false;  // no thread to be had: the click does nothing
  }
}

void UpdateSession::Stop() {
  State& s = *state_;
  s.signal.Stop();
  s.cancelFetch = true;
  // The worker, woken by the stop, stops the download facility itself (waiting for it there).
}

bool UpdateSession::StopUnlessInstalling() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.installMutex);
    if (s.installing.load()) return false;
    s.signal.Stop();
  }
  Stop();
  return true;
}

bool UpdateSession::Running() const { return state_->running.load(); }
bool UpdateSession::Installing() const { return state_->installing.load(); }
std::int64_t UpdateSession::DoneLength() const { return state_->downloads->DoneLength(); }
double UpdateSession::TotalSize() const { return state_->totalSize.load(); }
DownloadFacility& UpdateSession::Downloads() { return *state_->downloads; }

}  // namespace update

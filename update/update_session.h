// UpDate's update, from the click on "立即更新" to the installed archive, without the window.
//
// One worker thread runs the whole update in order: the release page, the package's share page
// (ShareAddress, ResolveShareLink, the link record parsed once), a pause of 100 ms, the download
// into the run directory's "1.zip" with the progress reported every second, the checks of the
// archive against the record, and the install. What the window needs to know it is told through
// an UpdateSink; the session never touches a widget and never ends the program.
//
// The archive is installed only with a valid signature of the release page (see
// update/release_signature.h) under the key the program was built with; the version and the
// signature are read from the same page as the package's share page.
//
// A click while an update runs reads the release page and the share page again but starts no
// second download (the facility holds one task at a time).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/text.h"
#include "update/download.h"
#include "update/updater.h"

namespace update {

using common::Text;

// Where the session stands, for a window that wants to say so.
enum class SessionStatus {
  ReadingRelease,  // the release page and the package's share page
  Downloading,     // the download task runs
  Installing,      // the archive is checked and installed over the run directory
};

struct SessionOutcome {
  bool installed = false;  // the archive is in place: Velmora is to be started, UpDate to end
  FailedStep failedStep = FailedStep::None;  // what failed, for the window's status row
  std::string reason;  // why not, for tests and diagnostics; never shown to the user
};

// What an update session reports. Every call comes from a thread of the session (its worker, or
// the download facility's), never from the UI thread; an implementation hands what it shows to
// the UI thread. No call is made once the session has been destroyed.
class UpdateSink {
 public:
  virtual ~UpdateSink() = default;
  virtual void OnStatus(SessionStatus status) = 0;
  // The package's total size in bytes, once the download knows it.
  virtual void OnTotalSize(double totalSize) = 0;
  // Every progress period while the download runs (and once when it ends): the bytes written so
  // far and the total size (0 until known).
  virtual void OnProgress(std::int64_t doneBytes, double totalSize) = 0;
  // The archive file is already there when the download begins: true downloads afresh (the file
  // is replaced only by a complete new download), false gives the task up and keeps the file.
  // The session waits for the answer; a sink that can no longer ask (its window has gone)
  // answers false.
  virtual bool AskDownloadOverExistingArchive() = 0;
  // The end of one update: installed or not. The last call of the update.
  virtual void OnOutcome(const SessionOutcome& outcome) = 0;
};

struct SessionOptions {
  Text runDirectory;  // the folder of "1.zip" and where the update is installed
  common::Clock* clock = &common::SteadyClock();
  std::chrono::milliseconds pause{100};            // between resolving and downloading
  std::chrono::milliseconds progressPeriod{1000};  // of OnProgress while the download runs
};

class UpdateSession {
 public:
  UpdateSession(UpdateSink& sink, SessionOptions options);
  // Stops the session (see Stop) and waits for its thread: no sink call follows.
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // A click on "立即更新": starts an update on the session's thread, or, while one runs, asks it
  // to read the pages again (without a second download).
  void Click();

  // Ends the update as soon as possible: pauses and page reads end, a running download is given
  // up. An install that has begun runs to its end (it is all or nothing); none begins after the
  // stop, and no OnOutcome follows it. Any thread; returns at once, the session's thread does the
  // rest.
  void Stop();
  // Stop(), unless the install has begun: then nothing is stopped and the result is false. Once
  // this has returned true, no install begins.
  bool StopUnlessInstalling();
  // Stop(), then waits until the session's thread has ended: an install that has begun runs to
  // its end, a download is given up and its temporary file removed. A sink that the thread may be
  // waiting for must answer (or give up) meanwhile.
  void StopAndWait();

  // True from a click until the outcome is told (or the session stopped).
  bool Running() const;
  // True while the archive is checked and installed.
  bool Installing() const;
  // The bytes of the download written so far.
  std::int64_t DoneLength() const;
  // The total size the download reported, 0 until it has.
  double TotalSize() const;
  DownloadFacility& Downloads();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace update

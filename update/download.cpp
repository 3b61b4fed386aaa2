#include "update/download.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_io.h"
#include "platform/hash.h"
#include "platform/http_transfers.h"
#include "platform/paths.h"

namespace update {

namespace {

// A file smaller than this is fetched in one stream: more connections would cost more in
// set-up than they gain.
constexpr std::int64_t kSplitThreshold = 1 << 20;
constexpr int kMaxConnections = 5;
// A split file is fetched in pieces of about a quarter of a connection's share, never smaller
// than this: a connection that is done takes the next piece, so a slow connection holds up at
// most one piece at the end.
constexpr std::int64_t kMinPiece = 1 << 20;
constexpr int kPiecesPerConnection = 4;
// The transfers' receive buffer. The receive block bounds each write into the file; a buffer of
// only 10 KiB would cost one loop round per 10 KiB and slows a fast stream down.
constexpr long kReceiveBuffer = 128 * 1024;
// The md5 of the growing file is read back in blocks of this size.
constexpr std::size_t kHashBlock = 1 << 20;
// The longest the transfer loop waits for the network; a stop request wakes it at once.
constexpr int kWaitMs = 1000;
const char* const kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// A size written as a decimal number; -1 for anything else.
std::int64_t DecimalSize(const Text& text) {
  if (text.empty()) return -1;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
  return value;
}

// "bytes <first>-<last>/<total>" of a Content-Range value; false for any other form (also an
// unknown total "*", which cannot be split or checked).
bool ParseContentRange(const std::string& value, std::int64_t& first, std::int64_t& last,
                       std::int64_t& total) {
  std::size_t pos = 0;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  if (!platform::EqualsIgnoringAsciiCase(value.substr(pos, 6), "bytes ")) return false;
  pos += 6;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  const char* p = value.data() + pos;
  const char* end = value.data() + value.size();
  auto number = [&](std::int64_t& out, char after) {
    const auto [next, error] = std::from_chars(p, end, out);
    if (error != std::errc() || out < 0) return false;
    p = next;
    if (after == '\0') {
      while (p < end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
      return p == end;
    }
    if (p == end || *p != after) return false;
    ++p;
    return true;
  };
  return number(first, '-') && number(last, '/') && number(total, '\0') && first <= last &&
         last < total;
}

struct Task;

// What a task's threads and the facility's callers share.
struct SharedState {
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> silent{false};  // no more events: the facility is being destroyed
  std::atomic<std::int64_t> done{0};
};

// One connection: a request for the bytes from `start`, stored at their offsets.
struct Part final : platform::http::TransferHandler {
  Task* task = nullptr;
  bool opening = false;    // the first request, "bytes=0-": it learns the total
  std::int64_t start = 0;  // first byte asked for
  std::int64_t end = -1;   // last byte this part stores; -1 while unknown
  std::int64_t pos = 0;    // offset of the next byte
  bool checked = false;    // status and Content-Range looked at
  bool cutEarly = false;   // the answer runs on past `end`: the part ends itself there
  bool finished = false;   // every byte of the part stored
  bool active = false;     // its transfer runs

  bool OnHead(const platform::http::AnswerHead& head) override;
  bool OnBody(const char* data, std::size_t size) override;
};

}  // namespace

struct DownloadFacility::Impl {
  std::atomic<bool> running{false};
  SharedState shared;
  std::mutex transfersMutex;  // guards `transfers` against Stop() on another thread
  platform::http::HttpTransfers* transfers = nullptr;  // the running task's, to wake it
  std::atomic<long> stopWaitMs{1000};
  std::thread worker;
  std::mutex mutex;  // guards `outcome` and the end of a task for Wait() and Stop()
  std::condition_variable ended;
  DownloadOutcome outcome;

  void Run(DownloadSettings settings);
  void WakeTransfers();
};

namespace {

// How far the stored prefix of the file reaches, handed from the transfer loop to the md5
// reader, which waits on it.
class PrefixWatch {
 public:
  // The prefix now reaches `bytes` (it never shrinks).
  void Advance(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes <= bytes_) return;
    bytes_ = bytes;
    moved_.notify_all();
  }
  // No more bytes will come: a wait returns what there is.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    moved_.notify_all();
  }
  // The reading is to stop at once.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    moved_.notify_all();
  }
  bool Cancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }
  // Waits until the prefix reaches beyond `known` and returns its length; nothing once it is
  // closed and reaches no further, or once cancelled.
  std::optional<std::int64_t> WaitBeyond(std::int64_t known) {
    std::unique_lock<std::mutex> lock(mutex_);
    moved_.wait(lock, [&] { return cancelled_ || closed_ || bytes_ > known; });
    if (cancelled_ || bytes_ <= known) return std::nullopt;
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  std::int64_t bytes_ = 0;
  bool closed_ = false;
  bool cancelled_ = false;
};

struct Task {
  SharedState* shared = nullptr;
  const DownloadSettings* settings = nullptr;
  platform::File file;             // the temporary file
  std::int64_t expectedSize = -1;  // from the record; -1 when not given as a number
  std::int64_t cap = std::numeric_limits<std::int64_t>::max();  // the most a stream may bring
  std::int64_t total = -1;                                      // once known
  bool totalReported = false;
  int connections = 1;
  std::vector<std::pair<std::int64_t, std::int64_t>> pending;  // pieces not yet asked for, in order
  std::size_t nextPending = 0;
  PrefixWatch* prefix = nullptr;  // bytes from offset 0 on that are stored without a gap
  std::string failure;            // the first reason the task fails; empty while all is well
  std::vector<std::unique_ptr<Part>> parts;

  void Fail(const std::string& reason) {
    if (failure.empty()) failure = reason;
  }
  bool Stopping() const { return shared->stopRequested.load(); }
};

int Report(Task& task, int code, std::int64_t value, const DownloadOutcome* outcome = nullptr) {
  const auto& handler = task.settings->eventHandler;
  if (!handler || task.shared->silent.load()) return 0;
  DownloadEvent event;
  event.code = code;
  event.value = value;
  event.outcome = outcome;
  return handler(event);
}

// Decides, at the first bytes of an answer (or at its end when it had none), whether the answer is
// the one asked for. The opening answer also fixes the total and how the rest is split.
bool CheckAnswer(Part& part, const platform::http::AnswerHead& head) {
  part.checked = true;
  Task& task = *part.task;
  const int status = head.status;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = 0;
  const bool ranged = ParseContentRange(head.contentRange, first, last, total);

  if (!part.opening) {
    // A later range must come back exactly as asked: anything else would put bytes at the
    // wrong offsets.
    if (status != 206 || !ranged || first != part.start || last != part.end ||
        total != task.total) {
      task.Fail("range " + std::to_string(part.start) + "-" + std::to_string(part.end) +
                " answered with status " + std::to_string(status) + " and Content-Range \"" +
                head.contentRange + "\"");
      return false;
    }
    return true;
  }

  if (status == 206) {
    if (!ranged || first != 0 || last != total - 1) {
      task.Fail("the answer to bytes=0- has Content-Range \"" + head.contentRange + "\"");
      return false;
    }
    task.total = total;
  } else if (status == 200) {
    // A server that ignores Range sends the whole file: one stream.
    if (head.contentLength >= 0) task.total = head.contentLength;
  } else {
    task.Fail("status " + std::to_string(status));
    return false;
  }

  if (task.total >= 0 && task.expectedSize >= 0 && task.total != task.expectedSize) {
    task.Fail("the server's size " + std::to_string(task.total) + " differs from the record's " +
              std::to_string(task.expectedSize));
    return false;
  }
  if (task.expectedSize < 0 && task.total > task.cap) {
    task.Fail("the server's size " + std::to_string(task.total) +
              " is above the limit of a download without a size");
    return false;
  }
  // Without a length from the server, the record's size is the most the stream may bring.
  const std::int64_t limit = task.total >= 0 ? task.total : task.expectedSize;
  part.end = limit >= 0 ? limit - 1 : -1;

  if (status == 206 && task.connections > 1 && task.total >= kSplitThreshold) {
    const std::int64_t piece =
        std::max(kMinPiece, task.total / (task.connections * kPiecesPerConnection));
    part.end = std::min(piece, task.total) - 1;
    part.cutEarly = part.end < task.total - 1;
    for (std::int64_t first = part.end + 1; first < task.total; first += piece)
      task.pending.emplace_back(first, std::min(first + piece, task.total) - 1);
  }
  return true;
}

bool Part::OnHead(const platform::http::AnswerHead& head) {
  if (task->Stopping() || !task->failure.empty()) return false;
  return CheckAnswer(*this, head);
}

bool Part::OnBody(const char* data, std::size_t length) {
  if (task->Stopping() || !task->failure.empty()) return false;
  // Never more than the part holds, and never more than the file is expected to hold.
  const std::int64_t limit = end >= 0 ? end + 1 : task->cap;
  const std::size_t block = static_cast<std::size_t>(std::max(1L, task->settings->receiveBlock));
  std::size_t take = length;
  bool over = false;
  if (static_cast<std::int64_t>(take) > limit - pos) {
    take = static_cast<std::size_t>(limit - pos);
    over = true;
  }
  for (std::size_t written = 0; written < take;) {
    const std::size_t step = std::min(block, take - written);
    if (!task->file.WriteAt(pos, data + written, step)) {
      task->Fail("writing the temporary file failed");
      return false;
    }
    written += step;
    pos += static_cast<std::int64_t>(step);
    task->shared->done.fetch_add(static_cast<std::int64_t>(step));
  }
  if (cutEarly && pos == limit) {
    finished = true;  // the later parts fetch the rest
    return false;
  }
  if (over) {
    task->Fail("more bytes than expected");
    return false;
  }
  return true;
}

bool StartPart(Task& task, platform::http::HttpTransfers& transfers, const std::string& link,
               std::unique_ptr<Part> part) {
  part->task = &task;
  part->pos = part->start;
  const DownloadSettings& settings = *task.settings;
  platform::http::RangeRequest request;
  request.url = link;
  request.first = part->start;
  request.last = part->opening ? -1 : part->end;
  request.userAgent = kUserAgent;
  request.connectTimeoutMs = settings.connectTimeoutMs;
  request.receiveTimeoutMs = settings.receiveTimeoutMs;
  request.receiveBufferBytes =
      static_cast<std::size_t>(std::max(settings.receiveBlock, kReceiveBuffer));
  if (!transfers.Start(request, part.get())) {
    task.Fail("the transfer could not start");
    return false;
  }
  part->active = true;
  task.parts.push_back(std::move(part));
  return true;
}

void EndPart(Task& task, Part& part, const platform::http::TransferEnd& end) {
  part.active = false;
  if (part.finished) return;
  if (task.Stopping()) {
    task.Fail("stopped");
    return;
  }
  if (end.result == platform::http::TransferResult::Failed) {
    task.Fail(end.error);
    return;
  }
  if (end.result == platform::http::TransferResult::Ended) {
    task.Fail("the transfer was ended");  // the part's own reason is already recorded
    return;
  }
  if (!part.checked) {
    task.Fail("no answer");
    return;
  }
  if (part.end >= 0 && part.pos != part.end + 1) {
    task.Fail("fewer bytes than announced");
    return;
  }
  if (part.end < 0) part.end = part.pos - 1;  // a stream without a length ends with the file
  if (task.total < 0) task.total = part.pos;
  part.finished = true;
}

// Runs the transfers until every part is stored or one fails. The temporary file is open.
void Transfer(Task& task, platform::http::HttpTransfers& transfers, const std::string& link) {
  auto opening = std::make_unique<Part>();
  opening->opening = true;
  StartPart(task, transfers, link, std::move(opening));

  bool startNow = false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(1L, task.settings->deadlineMs));
  while (task.failure.empty()) {
    if (task.Stopping()) {
      task.Fail("stopped");
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      task.Fail("not done within the deadline of " + std::to_string(task.settings->deadlineMs) +
                " ms");
      break;
    }
    for (const platform::http::TransferEnd& end : transfers.Run(startNow ? 0 : kWaitMs)) {
      EndPart(task, *static_cast<Part*>(end.handler), end);
    }
    startNow = false;
    if (!task.failure.empty()) break;

    if (task.total >= 0 && !task.totalReported) {
      task.totalReported = true;
      Report(task, kEventTotalSize, task.total);
    }

    int active = 0;
    std::int64_t prefix = 0;
    bool gap = false;
    for (const auto& part : task.parts) {  // in the order of their offsets
      if (!gap && part->start == prefix) {
        prefix = part->pos;
        gap = !part->finished;
      } else {
        gap = true;
      }
      if (part->active) ++active;
    }
    if (task.prefix != nullptr) task.prefix->Advance(prefix);
    if (active < task.connections && task.nextPending < task.pending.size()) {
      while (active < task.connections && task.nextPending < task.pending.size()) {
        auto part = std::make_unique<Part>();
        part->start = task.pending[task.nextPending].first;
        part->end = task.pending[task.nextPending].second;
        ++task.nextPending;
        if (!StartPart(task, transfers, link, std::move(part))) break;
        ++active;
      }
      startNow = true;  // send the new requests at once
      continue;
    }
    if (active == 0) break;
  }
}

// Computes the md5 of the temporary file while the download runs: it reads the part from offset
// 0 on that is stored without a gap, as it grows, so that the digest is ready soon after the last
// byte instead of after a second pass over the whole file. The transfer loop tells it how far the
// stored prefix reaches; it sleeps on a condition between those moves.
class PrefixHasher {
 public:
  PrefixHasher(const std::filesystem::path& path, PrefixWatch& prefix)
      : file_(platform::File::OpenForReading(path)), prefix_(prefix), thread_([this] { Run(); }) {}
  ~PrefixHasher() {
    prefix_.Cancel();
    if (thread_.joinable()) thread_.join();
  }
  PrefixHasher(const PrefixHasher&) = delete;
  PrefixHasher& operator=(const PrefixHasher&) = delete;

  // The digest of the first `total` bytes, once the prefix has reached them; empty on a failure.
  std::string Finish(std::int64_t total) {
    prefix_.Advance(total);
    prefix_.Close();
    if (thread_.joinable()) thread_.join();
    return hashed_ == total ? digest_ : std::string();
  }

 private:
  void Run() {
    platform::Hasher hasher(platform::HashKind::Md5);
    bool ok = file_.IsOpen() && hasher.Ok();
    std::vector<char> buffer(ok ? kHashBlock : 0);
    while (ok) {
      const std::optional<std::int64_t> available = prefix_.WaitBeyond(hashed_);
      if (!available) break;  // closed (every byte hashed) or cancelled
      while (ok && hashed_ < *available) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(*available - hashed_, kHashBlock));
        const std::int64_t got = file_.ReadAt(hashed_, buffer.data(), want);
        ok = got > 0;
        if (!ok) break;
        hasher.Update(buffer.data(), static_cast<std::size_t>(got));
        hashed_ += got;
      }
    }
    if (ok && !prefix_.Cancelled()) digest_ = hasher.FinishHex();
    if (digest_.empty()) hashed_ = -1;
  }

  platform::File file_;
  PrefixWatch& prefix_;
  std::int64_t hashed_ = 0;  // the thread's own until it is joined
  std::string digest_;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

void DownloadFacility::Impl::Run(DownloadSettings settings) {
  Task task;
  task.shared = &shared;
  task.settings = &settings;
  const LinkRecord& record = settings.record;
  task.expectedSize = DecimalSize(record.size);
  if (task.expectedSize < 0) task.cap = std::max<std::int64_t>(0, settings.unsizedLimit);
  task.connections = std::clamp(settings.connections, 1, kMaxConnections);
  const std::string expectedMd5 = IsMd5Text(record.md5) ? record.md5 : std::string();

  const std::filesystem::path target = platform::NativePath(settings.target);
  // Beside the target, so that the finished file is renamed within one folder.
  std::filesystem::path temporary = target;
  temporary += ".part";

  DownloadOutcome result;
  bool givenUp = false;
  if (platform::Inspect(target).kind != platform::NodeKind::Missing &&
      Report(task, kEventTargetExists, 0) != 0) {
    givenUp = true;  // the leftover stays as it is
    result.result = DownloadResult::GivenUp;
    result.reason = "the target exists and the task was given up";
  }

  if (!givenUp) {
    if (record.link.empty()) task.Fail("no address");
    if (task.failure.empty()) {
      // A leftover of a download that was cut short goes first; the file is then made afresh,
      // exclusively, so that it is never someone else's.
      platform::RemoveFile(temporary);
      task.file = platform::File::CreateNew(temporary, 0644);
      if (!task.file.IsOpen()) task.Fail("the temporary file cannot be created");
    }
    PrefixWatch prefix;
    std::unique_ptr<PrefixHasher> hasher;
    if (task.failure.empty() && !expectedMd5.empty()) {
      task.prefix = &prefix;
      hasher = std::make_unique<PrefixHasher>(temporary, prefix);
    }
    if (task.failure.empty()) {
      std::unique_ptr<platform::http::HttpTransfers> transfers =
          platform::http::HttpTransfers::Create();
      if (!transfers) {
        task.Fail("no transfer handle");
      } else {
        {
          std::lock_guard<std::mutex> lock(transfersMutex);
          this->transfers = transfers.get();
        }
        Transfer(task, *transfers, record.link);
        std::lock_guard<std::mutex> lock(transfersMutex);
        this->transfers = nullptr;
        transfers.reset();  // ends whatever still runs
      }
    }
    if (task.file.IsOpen() && !task.file.Close())
      task.Fail("the temporary file could not be closed");

    if (task.failure.empty()) {
      std::int64_t stored = 0;
      for (const auto& part : task.parts) stored += part->pos - part->start;
      const platform::NodeInfo written = platform::Inspect(temporary);
      if (written.kind != platform::NodeKind::File || written.size != task.total ||
          stored != task.total)
        task.Fail("the file is not complete");
      else if (task.expectedSize >= 0 && task.total != task.expectedSize)
        task.Fail("the size differs from the record's");
      else if (task.expectedSize < 0 && task.total == 0)
        task.Fail("an empty file, and no size to say that it should be");
    }
    if (task.failure.empty() && !task.totalReported) {
      task.totalReported = true;  // a stream without a length: its size is known only now
      Report(task, kEventTotalSize, task.total);
    }
    if (task.failure.empty() && hasher) {
      if (!platform::EqualsIgnoringAsciiCase(hasher->Finish(task.total), expectedMd5))
        task.Fail("the md5 differs from the record's");
    }
    hasher.reset();  // a failed task stops the reading at once
    task.prefix = nullptr;
    if (task.failure.empty() && !platform::RenameReplacing(temporary, target))
      task.Fail("the file cannot take the target's place");

    if (task.failure.empty()) {
      result.result = DownloadResult::Completed;
    } else {
      platform::RemoveFile(temporary);
      result.result = DownloadResult::Failed;
      result.reason = task.failure;
    }
  }
  result.bytesDone = shared.done.load();
  {
    std::lock_guard<std::mutex> lock(mutex);
    outcome = result;
  }
  Report(task, kEventTaskEnded, result.bytesDone, &result);
  {
    std::lock_guard<std::mutex> lock(mutex);
    running.store(false);
  }
  ended.notify_all();
}

DownloadFacility::DownloadFacility() : impl_(std::make_unique<Impl>()) {}

void DownloadFacility::Impl::WakeTransfers() {
  std::lock_guard<std::mutex> lock(transfersMutex);
  if (transfers != nullptr) transfers->Wake();
}

DownloadFacility::~DownloadFacility() {
  impl_->shared.silent.store(true);
  impl_->shared.stopRequested.store(true);
  impl_->WakeTransfers();
  if (impl_->worker.joinable()) impl_->worker.join();
}

bool DownloadFacility::AddTask(const DownloadSettings& settings) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->running.load()) return false;
  // The thread of the last task has ended its work (it needs the lock no more); it only has to
  // be collected.
  if (impl_->worker.joinable()) impl_->worker.join();
  impl_->running.store(true);
  impl_->shared.stopRequested.store(false);
  impl_->shared.done.store(0);
  impl_->stopWaitMs.store(settings.stopWaitMs);
  impl_->worker = std::thread([impl = impl_.get(), settings] { impl->Run(settings); });
  return true;
}

std::int64_t DownloadFacility::DoneLength() const { return impl_->shared.done.load(); }

bool DownloadFacility::Running() const { return impl_->running.load(); }

void DownloadFacility::Stop() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->running.load()) return;
  impl_->shared.stopRequested.store(true);
  impl_->WakeTransfers();
  // Called from the task's own handler, the task cannot end while this waits.
  if (impl_->worker.get_id() == std::this_thread::get_id()) return;
  // The wait is for the connections; the handler's answer to the end is not waited for here.
  const long waitMs = std::max(0L, impl_->stopWaitMs.load());
  impl_->ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                        [this] { return !impl_->running.load(); });
}

void DownloadFacility::Wait() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (impl_->worker.get_id() == std::this_thread::get_id()) return;
  impl_->ended.wait(lock, [this] { return !impl_->running.load(); });
}

DownloadOutcome DownloadFacility::LastOutcome() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->outcome;
}

std::string FileMd5(const std::string& nativePath) {
  return platform::FileHashHex(platform::HashKind::Md5, std::filesystem::path(nativePath));
}

bool IsMd5Text(const Text& text) {
  if (text.size() != 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace update

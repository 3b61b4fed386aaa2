// The download facility's connections over WinINet: every transfer a blocking ranged GET on a
// thread of its own, which hands what arrives to the thread that calls Run(). The handlers are
// called only there. A transfer's thread holds back while much of its data waits unhandled, so
// that a slow handler bounds the memory used.
//
// Ending a transfer closes its WinINet handles. Windows then ends the blocking call at once; Wine
// ends it only at the receive time-out. So the threads are not joined: each owns its share of the
// state, and one that is still blocked when the set goes away ends on its own, without calling
// any handler.
#include "platform/http_transfers.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::http {

namespace {

constexpr std::size_t kMaxQueuedBytes = 4u << 20;

enum class EventKind { Head, Body, End };

struct Event {
  EventKind kind = EventKind::Body;
  AnswerHead head;
  std::string bytes;
  TransferResult result = TransferResult::Failed;
  std::string error;
};

struct Transfer {
  TransferHandler* handler = nullptr;
  RangeRequest request;
  std::deque<Event> events;  // guarded by the shared mutex
  std::size_t queuedBytes = 0;
  bool stop = false;         // the handler refused, or the set is going away
  bool reported = false;     // its end has been returned by Run()
  HINTERNET open = nullptr;  // the request handle while the thread uses it (closed to abort)
};

std::string LastError(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

bool QueryText(HINTERNET request, DWORD info, std::string& text) {
  char buffer[512];
  DWORD length = sizeof buffer;
  if (!HttpQueryInfoA(request, info, buffer, &length, nullptr)) return false;
  text.assign(buffer, length);
  return true;
}

// The value of one answer header by name, trimmed; empty when there is none.
std::string HeaderValue(HINTERNET request, const char* name) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s", name);
  DWORD length = sizeof buffer;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CUSTOM, buffer, &length, nullptr)) return {};
  std::string value(buffer, length);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  const std::size_t start = value.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : value.substr(start);
}

// What the set and its threads share; it lives as long as any of them.
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;  // events arrived, or Wake()
  std::condition_variable space;  // queued data was handled, or a transfer is to stop
  std::list<std::shared_ptr<Transfer>> transfers;
  bool woken = false;

  // Marks a transfer to end and takes its open handle, which the caller closes without the lock
  // held. Called with the lock held.
  static HINTERNET Abort(Transfer& transfer) {
    transfer.stop = true;
    const HINTERNET handle = transfer.open;
    transfer.open = nullptr;
    return handle;
  }

  static void Close(HINTERNET handle) {
    if (handle != nullptr) InternetCloseHandle(handle);
  }

  // Adds an event of the transfer's thread; waits while too much of its data is unhandled.
  // False when the transfer is to stop.
  bool Deliver(Transfer& transfer, Event event) {
    std::unique_lock<std::mutex> lock(mutex);
    space.wait(lock, [&] { return transfer.stop || transfer.queuedBytes < kMaxQueuedBytes; });
    if (transfer.stop) return false;
    transfer.queuedBytes += event.bytes.size();
    transfer.events.push_back(std::move(event));
    lock.unlock();
    ready.notify_all();
    return true;
  }

  void Finish(Transfer& transfer, TransferResult result, std::string error) {
    Event end;
    end.kind = EventKind::End;
    end.result = result;
    end.error = std::move(error);
    HINTERNET handle = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      handle = transfer.open;
      transfer.open = nullptr;
      transfer.events.push_back(std::move(end));
    }
    Close(handle);
    ready.notify_all();
  }

  // The transfer's thread: one ranged GET, its head and its body handed on as they arrive.
  void Fetch(Transfer& transfer);
};

void Shared::Fetch(Transfer& transfer) {
  const RangeRequest& request = transfer.request;
  // The parts of the address; the bytes of the path stand as they are.
  char host[256] = {};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.dwUrlPathLength = 1;  // asks for a pointer into the address
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlA(request.url.c_str(), static_cast<DWORD>(request.url.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return Finish(transfer, TransferResult::Failed, "not an http or https address");
  }
  std::string path(parts.lpszUrlPath != nullptr ? parts.lpszUrlPath : "", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  HINTERNET session =
      InternetOpenA(request.userAgent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (session == nullptr)
    return Finish(transfer, TransferResult::Failed, LastError("InternetOpen"));
  {
    // The session is published before any blocking call, so that Abort can close it, and
    // every handle below it with it.
    std::unique_lock<std::mutex> lock(mutex);
    if (transfer.stop) {
      lock.unlock();
      InternetCloseHandle(session);
      return Finish(transfer, TransferResult::Ended, {});
    }
    transfer.open = session;
  }
  DWORD connectMs = static_cast<DWORD>(std::max(request.connectTimeoutMs, 1L));
  InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
  const HINTERNET connection =
      InternetConnectA(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (connection == nullptr)
    return Finish(transfer, TransferResult::Failed, LastError("InternetConnect"));
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  const HINTERNET url =
      HttpOpenRequestA(connection, "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr, flags, 0);
  if (url == nullptr) return Finish(transfer, TransferResult::Failed, LastError("HttpOpenRequest"));
  // The silence limit belongs on the request: Wine ignores it on the session.
  DWORD receiveMs = static_cast<DWORD>(std::max(request.receiveTimeoutMs, 1L));
  InternetSetOptionA(url, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);
  InternetSetOptionA(url, INTERNET_OPTION_SEND_TIMEOUT, &receiveMs, sizeof receiveMs);
  const std::string range = "Range: bytes=" + std::to_string(request.first) + "-" +
                            (request.last >= 0 ? std::to_string(request.last) : std::string()) +
                            "\r\n";
  if (!HttpSendRequestA(url, range.c_str(), static_cast<DWORD>(range.size()), nullptr, 0)) {
    return Finish(transfer, TransferResult::Failed, LastError("HttpSendRequest"));
  }

  AnswerHead head;
  std::string text;
  if (QueryText(url, HTTP_QUERY_STATUS_CODE, text)) head.status = std::atoi(text.c_str());
  if (QueryText(url, HTTP_QUERY_CONTENT_LENGTH, text))
    head.contentLength = std::atoll(text.c_str());
  head.contentRange = HeaderValue(url, "Content-Range");
  Event headEvent;
  headEvent.kind = EventKind::Head;
  headEvent.head = head;
  if (!Deliver(transfer, std::move(headEvent))) return Finish(transfer, TransferResult::Ended, {});

  std::string buffer(std::max<std::size_t>(request.receiveBufferBytes, 4096), '\0');
  std::int64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(url, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return Finish(transfer, TransferResult::Failed, LastError("InternetReadFile"));
    }
    if (got == 0) break;
    received += got;
    Event body;
    body.kind = EventKind::Body;
    body.bytes.assign(buffer.data(), got);
    if (!Deliver(transfer, std::move(body))) return Finish(transfer, TransferResult::Ended, {});
  }
  // WinINet ends a body that the server cut short as if it were complete.
  if (head.contentLength >= 0 && received != head.contentLength) {
    return Finish(transfer, TransferResult::Failed,
                  "the body ended after " + std::to_string(received) + " of " +
                      std::to_string(head.contentLength) + " bytes");
  }
  Finish(transfer, TransferResult::Completed, {});
}

class WinInetTransfers final : public HttpTransfers {
 public:
  ~WinInetTransfers() override {
    std::vector<HINTERNET> handles;
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      for (const auto& transfer : shared_->transfers) handles.push_back(Shared::Abort(*transfer));
    }
    shared_->space.notify_all();
    for (const HINTERNET handle : handles) Shared::Close(handle);
  }

  bool Start(const RangeRequest& request, TransferHandler* handler) override {
    if (handler == nullptr) return false;
    auto transfer = std::make_shared<Transfer>();
    transfer->handler = handler;
    transfer->request = request;
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->transfers.push_back(transfer);
    }
    std::thread([shared = shared_, transfer] { shared->Fetch(*transfer); }).detach();
    return true;
  }

  std::vector<TransferEnd> Run(int waitMs) override {
    std::vector<TransferEnd> ended;
    Shared& shared = *shared_;
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.ready.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                          [&] { return shared.woken || HasEvents(); });
    shared.woken = false;
    for (auto it = shared.transfers.begin(); it != shared.transfers.end();) {
      const std::shared_ptr<Transfer> transfer = *it;
      while (!transfer->reported && !transfer->events.empty()) {
        Event event = std::move(transfer->events.front());
        transfer->events.pop_front();
        transfer->queuedBytes -= event.bytes.size();
        shared.space.notify_all();
        if (event.kind == EventKind::End) {
          transfer->reported = true;
          ended.push_back({transfer->handler, event.result, std::move(event.error)});
          break;
        }
        // The handler runs without the lock, so that the transfers go on meanwhile.
        lock.unlock();
        const bool goOn = event.kind == EventKind::Head
                              ? transfer->handler->OnHead(event.head)
                              : transfer->handler->OnBody(event.bytes.data(), event.bytes.size());
        lock.lock();
        if (!goOn) {
          const HINTERNET handle = Shared::Abort(*transfer);
          transfer->events.clear();
          transfer->queuedBytes = 0;
          transfer->reported = true;
          ended.push_back({transfer->handler, TransferResult::Ended, {}});
          lock.unlock();
          shared.space.notify_all();
          Shared::Close(handle);
          lock.lock();
        }
      }
      // A reported transfer leaves the set; its thread, if still running, keeps its own share.
      it = transfer->reported ? shared.transfers.erase(it) : std::next(it);
    }
    return ended;
  }

  void Wake() override {
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->woken = true;
    }
    shared_->ready.notify_all();
  }

  std::size_t Running() const override {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->transfers.size();
  }

 private:
  bool HasEvents() const {
    for (const auto& transfer : shared_->transfers) {
      if (!transfer->events.empty()) return true;
    }
    return false;
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace

std::unique_ptr<HttpTransfers> HttpTransfers::Create() {
  return std::make_unique<WinInetTransfers>();
}

}  // namespace platform::http

// The download facility's connections over libcurl multi: every transfer an easy handle in one
// multi handle, moved on by the thread that calls Run().
#include "platform/http_transfers.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <string_view>

#include "platform/ascii.h"
#include "platform/posix/curl.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// Its address is the user data of both callbacks and CURLOPT_PRIVATE, so it must never move; it
// lives in a std::list.
struct Transfer {
  TransferHandler* handler = nullptr;
  CURL* easy = nullptr;
  long receiveTimeoutMs = 0;
  // Refreshed by every header line and body chunk; Stalled and Run's wait both measure the receive
  // time-out from it.
  Clock::time_point lastActivity;
  // The trimmed value of the current answer's Content-Range header, cleared at each status line so
  // an earlier answer's range is never reported.
  std::string contentRange;
  bool headed = false;   // OnHead has been called
  bool refused = false;  // the handler answered false
  char error[CURL_ERROR_SIZE] = {};
};

// OnHead with the final answer's status, Content-Range and length, once.
bool Head(Transfer& transfer) {
  // Called from the first body chunk or, for an answer without a body, from Collect; later calls
  // only repeat the handler's verdict. The length is -1 when the server gave none.
  if (transfer.headed) return !transfer.refused;
  transfer.headed = true;
  AnswerHead head;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  head.status = static_cast<int>(status);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  head.contentLength = length;
  head.contentRange = transfer.contentRange;
  if (!transfer.handler->OnHead(head)) transfer.refused = true;
  return !transfer.refused;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.lastActivity = Clock::now();
  std::string_view line(data, length);
  if (line.substr(0, 5) == "HTTP/") {
    transfer.contentRange.clear();  // a new answer (after a redirect or an interim answer)
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos &&
      EqualsIgnoringAsciiCase(line.substr(0, colon), "content-range")) {
    std::string_view value = line.substr(colon + 1);
    // Trims the line ending and spaces, so "Content-Range: bytes 0-99/1000\r\n" is stored as
    // "bytes 0-99/1000".
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    transfer.contentRange = std::string(value);
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.lastActivity = Clock::now();
  // Returning 0 makes libcurl abort the transfer with an error; refused tells Collect to report
  // Ended instead of Failed.
  if (!Head(transfer)) return 0;
  if (!transfer.handler->OnBody(data, length)) {
    transfer.refused = true;
    return 0;
  }
  return length;
}

class CurlTransfers final : public HttpTransfers {
 public:
  explicit CurlTransfers(CURLM* multi) : multi_(multi) {}

  // Remaining transfers are torn down without any handler being told.
  ~CurlTransfers() override {
    for (Transfer& transfer : transfers_) {
      curl_multi_remove_handle(multi_, transfer.easy);
      curl_easy_cleanup(transfer.easy);
    }
    curl_multi_cleanup(multi_);
  }

  // The handler is not owned and must stay valid until its TransferEnd comes back from Run or the
  // object is destroyed.
  bool Start(const RangeRequest& request, TransferHandler* handler) override {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return false;
    transfers_.emplace_back();
    Transfer& transfer = transfers_.back();
    transfer.handler = handler;
    transfer.easy = easy;
    transfer.receiveTimeoutMs = std::max(1L, request.receiveTimeoutMs);
    transfer.lastActivity = Clock::now();
    // first 100 and last 199 give "100-199"; a negative last gives the open range "100-".
    const std::string range = std::to_string(request.first) + "-" +
                              (request.last < 0 ? std::string() : std::to_string(request.last));
    const long buffer = std::clamp(static_cast<long>(request.receiveBufferBytes), 1024L,
                                   static_cast<long>(CURL_MAX_READ_SIZE));
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // One connection per transfer: HTTP/2 would put the transfers of an https download on one
    // connection.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // direct, as every request of the programs
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, request.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    // On failure the list entry is removed again, so Running() is unchanged.
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      curl_easy_cleanup(easy);
      transfers_.pop_back();
      return false;
    }
    return true;
  }

  // The wait happens only when nothing ended in the first round and transfers remain, and a second
  // round follows it. For example, with waitMs 1000 and a transfer idle for 700 ms of an 800 ms
  // time-out, the wait becomes 100 ms, so the stall is found on time.
  std::vector<TransferEnd> Run(int waitMs) override {
    std::vector<TransferEnd> ended;
    if (!Perform(ended)) return ended;
    Collect(ended);
    Stalled(ended);
    if (!ended.empty() || transfers_.empty()) return ended;
    // Nothing has ended: wait for the network, a wake-up, or the next stall limit.
    int wait = std::max(0, waitMs);
    const Clock::time_point now = Clock::now();
    for (const Transfer& transfer : transfers_) {
      const auto limit =
          transfer.lastActivity + std::chrono::milliseconds(transfer.receiveTimeoutMs);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
      wait = static_cast<int>(std::clamp<long long>(left, 0, wait));
    }
    // Returns early on network activity, on the time-out, or when Wake is called from another
    // thread.
    curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
    if (!Perform(ended)) return ended;
    Collect(ended);
    Stalled(ended);
    return ended;
  }

  void Wake() override { curl_multi_wakeup(multi_); }

  std::size_t Running() const override { return transfers_.size(); }

 private:
  // False when the loop itself failed: every transfer has then been ended as failed.
  bool Perform(std::vector<TransferEnd>& ended) {
    int running = 0;
    // On a failure of the multi handle itself, every transfer is ended as Failed.
    if (curl_multi_perform(multi_, &running) == CURLM_OK) return true;
    while (!transfers_.empty())
      End(transfers_.begin(), TransferResult::Failed, "the transfer loop failed", ended);
    return false;
  }

  void Collect(std::vector<TransferEnd>& ended) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      const CURLcode code = message->data.result;
      // The Transfer pointer from CURLINFO_PRIVATE is used only if it is still in the list.
      auto it = std::find_if(transfers_.begin(), transfers_.end(),
                             [transfer](const Transfer& t) { return &t == transfer; });
      if (it == transfers_.end()) continue;
      // A refusal is checked first because the aborted write also gives a non-OK code.
      if (transfer->refused) {
        End(it, TransferResult::Ended, {}, ended);
      } else if (code != CURLE_OK) {
        End(it, TransferResult::Failed,
            transfer->error[0] != '\0' ? transfer->error : curl_easy_strerror(code), ended);
      } else if (!Head(*transfer)) {
        End(it, TransferResult::Ended, {}, ended);  // an answer without a body, refused
      } else {
        End(it, TransferResult::Completed, {}, ended);
      }
    }
  }

  // Transfers that have received nothing for their receive time-out fail.
  void Stalled(std::vector<TransferEnd>& ended) {
    const Clock::time_point now = Clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      // The successor is taken before End erases the current entry.
      const auto next = std::next(it);
      if (now - it->lastActivity > std::chrono::milliseconds(it->receiveTimeoutMs)) {
        End(it, TransferResult::Failed,
            "nothing received for " + std::to_string(it->receiveTimeoutMs) + " ms", ended);
      }
      it = next;
    }
  }

  void End(std::list<Transfer>::iterator it, TransferResult result, std::string error,
           std::vector<TransferEnd>& ended) {
    // The handle is removed from the multi handle before it is cleaned up.
    curl_multi_remove_handle(multi_, it->easy);
    // A finished transfer keeps no buffers; its connection stays in the multi handle's cache for
    // the next transfer to the same server.
    curl_easy_cleanup(it->easy);
    ended.push_back(TransferEnd{it->handler, result, std::move(error)});
    transfers_.erase(it);
  }

  CURLM* multi_;
  std::list<Transfer> transfers_;  // stable addresses: the callbacks hold them
};

}  // namespace

// Returns null when the multi handle cannot be created.
std::unique_ptr<HttpTransfers> HttpTransfers::Create() {
  posix::curl::InitialiseLibrary();
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return nullptr;
  return std::make_unique<CurlTransfers>(multi);
}

}  // namespace platform::http

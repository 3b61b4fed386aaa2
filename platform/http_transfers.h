// The connections of the download facility: several ranged GET transfers running at once,
// moved on by one thread.
//
// The transport only carries bytes. How a file is cut into pieces, which answers are accepted,
// where the bytes go and how they are checked is the download facility's business
// (update/download.h), the same whatever transport runs underneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::http {

struct RangeRequest {
  std::string url;         // absolute http or https address, sent as it stands
  std::int64_t first = 0;  // "Range: bytes=first-last"
  std::int64_t last = -1;  // -1: to the end of the file ("bytes=first-")
  std::string userAgent;
  long connectTimeoutMs = 5000;
  // A transfer that receives nothing (neither header nor body bytes) for this long fails.
  long receiveTimeoutMs = 10000;
  std::size_t receiveBufferBytes = 128 * 1024;  // a hint for the size of one delivery
};

// The head of the final answer to a transfer (after followed redirects).
struct AnswerHead {
  int status = 0;
  std::string contentRange;         // the Content-Range value, trimmed; empty when there is none
  std::int64_t contentLength = -1;  // the Content-Length value; -1 when unknown
};

// Receives what one transfer brings. Called only on the thread that calls Run(), one call at a
// time.
class TransferHandler {
 public:
  virtual ~TransferHandler() = default;
  // Once per transfer that got a final answer, before any body byte (and before its end is
  // reported when the answer has no body). False ends the transfer.
  virtual bool OnHead(const AnswerHead& head) = 0;
  // Body bytes of the final answer, in order. False ends the transfer.
  virtual bool OnBody(const char* data, std::size_t size) = 0;
};

enum class TransferResult {
  Completed,  // the whole answer arrived
  Ended,      // a handler answered false
  Failed,     // no connection, no answer, a cut or silent connection, a refused redirect
};

struct TransferEnd {
  TransferHandler* handler = nullptr;
  TransferResult result = TransferResult::Failed;
  std::string error;  // for diagnostics; empty unless Failed
};

class HttpTransfers {
 public:
  // A new set of transfers; nullptr when the system cannot give one.
  static std::unique_ptr<HttpTransfers> Create();
  // Ends every transfer still running; no handler is called any more.
  virtual ~HttpTransfers() = default;

  // Starts a transfer that reports to `handler` (which must outlive it). False when it cannot
  // start.
  virtual bool Start(const RangeRequest& request, TransferHandler* handler) = 0;

  // Moves the running transfers on, calling their handlers on this thread, and returns those that
  // have ended since the last call. When nothing is ready it waits for the network, at most
  // `waitMs` milliseconds, or until Wake() is called.
  virtual std::vector<TransferEnd> Run(int waitMs) = 0;

  // Makes a Run() that waits return soon. Callable on any thread.
  virtual void Wake() = 0;

  // Transfers started and not yet reported as ended.
  virtual std::size_t Running() const = 0;
};

}  // namespace platform::http

// The download's connections over WinINet against a loopback server: ranged pieces at once, a
// handler that refuses, a body cut short, a refused connection, an abort while the server is
// silent, and Wake.
#include "platform/http_transfers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/win32/loopback_server.h"

namespace {

using platform::http::AnswerHead;
using platform::http::HttpTransfers;
using platform::http::RangeRequest;
using platform::http::TransferEnd;
using platform::http::TransferResult;
using win32_test::LoopbackServer;

// The file the server offers: bytes that differ from piece to piece.
std::string FileBytes() {
  std::string bytes;
  // Gives 300000 letters. The i / 251 term shifts the pattern every 251 bytes so that slices at
  // different offsets differ: i = 0 gives 'a', i = 1 gives 'h', and i = 251 gives (1757 + 1) % 26
  // = 16, 'q'.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>('a' + (i * 7 + i / 251) % 26));
  return bytes;
}

// Answers "Range: bytes=first-last" (or "first-") of the file with 206 and the slice.
std::string RangeAnswer(const std::string& file, const std::string& request) {
  // A request without a Range header gets the whole file with 200.
  const std::size_t at = request.find("Range: bytes=");
  if (at == std::string::npos) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n" + file;
  }
  // 13 is the length of "Range: bytes=", and stoul stops at the dash, so "bytes=100000-199999"
  // gives 100000.
  const std::size_t first = std::stoul(request.substr(at + 13));
  const std::size_t dash = request.find('-', at + 13);
  std::size_t last = file.size() - 1;
  // In "first-" the character after the dash is the CR, not a digit, so last stays at the final
  // byte: "bytes=200000-" serves 200000 to 299999.
  if (request[dash + 1] >= '0' && request[dash + 1] <= '9')
    last = std::stoul(request.substr(dash + 1));
  // The range is inclusive, so the slice length is last - first + 1.
  const std::string slice = file.substr(first, last - first + 1);
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
         std::to_string(last) + "/" + std::to_string(file.size()) +
         "\r\nContent-Length: " + std::to_string(slice.size()) + "\r\n\r\n" + slice;
}

// Counts how often the head arrives, keeps the latest head and appends every body chunk. It
// accepts the head unless constructed with false.
class Collector : public platform::http::TransferHandler {
 public:
  explicit Collector(bool acceptHead = true) : acceptHead_(acceptHead) {}
  bool OnHead(const AnswerHead& head) override {
    ++heads;
    this->head = head;
    return acceptHead_;
  }
  bool OnBody(const char* data, std::size_t size) override {
    body.append(data, size);
    return true;
  }
  int heads = 0;
  AnswerHead head;
  std::string body;

 private:
  bool acceptHead_;
};

// Runs the transfers until every one has ended; the ends by handler.
std::map<platform::http::TransferHandler*, TransferEnd> RunToEnd(HttpTransfers& transfers) {
  std::map<platform::http::TransferHandler*, TransferEnd> ends;
  while (transfers.Running() > 0) {
    for (auto& end : transfers.Run(1000)) ends[end.handler] = end;
  }
  return ends;
}

RangeRequest Range(const std::string& url, std::int64_t first, std::int64_t last) {
  RangeRequest request;
  request.url = url;
  request.first = first;
  request.last = last;
  request.userAgent = "VelmoraTest/1.0";
  return request;
}

TEST(HttpTransfersTest, RangedPiecesAtOnce) {
  const std::string file = FileBytes();
  LoopbackServer server([&file](const std::string& request) { return RangeAnswer(file, request); });
  auto transfers = HttpTransfers::Create();
  ASSERT_NE(transfers, nullptr);
  struct Piece {
    std::int64_t first;
    std::int64_t last;
  };
  // -1 as last asks for everything from first onward, so the third piece is 200000 to 299999.
  const std::vector<Piece> pieces = {{0, 99999}, {100000, 199999}, {200000, -1}};
  // The vector is sized once and never grows, so the handler pointers given to Start stay valid
  // while the transfers run.
  std::vector<Collector> collectors(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ASSERT_TRUE(transfers->Start(Range(server.Url("/file.zip"), pieces[i].first, pieces[i].last),
                                 &collectors[i]));
  }
  // All three count as running as soon as they are started, before any Run call.
  EXPECT_EQ(transfers->Running(), 3u);
  const auto ends = RunToEnd(*transfers);
  ASSERT_EQ(ends.size(), 3u);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t last =
        pieces[i].last < 0 ? file.size() - 1 : static_cast<std::size_t>(pieces[i].last);
    const std::size_t first = static_cast<std::size_t>(pieces[i].first);
    EXPECT_EQ(ends.at(&collectors[i]).result, TransferResult::Completed)
        << ends.at(&collectors[i]).error;
    EXPECT_EQ(collectors[i].heads, 1);
    EXPECT_EQ(collectors[i].head.status, 206);
    EXPECT_EQ(collectors[i].head.contentRange,
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/300000");
    EXPECT_EQ(collectors[i].head.contentLength, static_cast<std::int64_t>(last - first + 1));
    // Comparing with == keeps a failure from printing 100000-byte strings; the piece index names
    // the failing piece instead.
    EXPECT_TRUE(collectors[i].body == file.substr(first, last - first + 1)) << "piece " << i;
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_NE(request.find("\r\nUser-Agent: VelmoraTest/1.0\r\n"), std::string::npos) << request;
  }
}

// A handler that refuses the head ends the transfer as Ended, not Failed, and receives no body.
TEST(HttpTransfersTest, RefusedHeadEndsTheTransferWithoutBody) {
  const std::string file = FileBytes();
  LoopbackServer server([&file](const std::string& request) { return RangeAnswer(file, request); });
  auto transfers = HttpTransfers::Create();
  Collector refusing(false);
  ASSERT_TRUE(transfers->Start(Range(server.Url("/file.zip"), 0, -1), &refusing));
  const auto ends = RunToEnd(*transfers);
  EXPECT_EQ(ends.at(&refusing).result, TransferResult::Ended);
  EXPECT_EQ(refusing.heads, 1);
  EXPECT_EQ(refusing.body, "");
}

// The cut piece gets 500 of its 1000 bytes before the connection closes, so it fails with an error
// text but keeps the 500 bytes it received. The refused piece fails before any head.
TEST(HttpTransfersTest, CutBodyAndRefusedConnectionFail) {
  LoopbackServer server([](const std::string&) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: "
           "1000\r\n\r\n" +
           std::string(500, 'x');
  });
  std::string closedUrl;
  {
    // The second server is destroyed at the end of the block, so its URL points at a closed port.
    LoopbackServer gone([](const std::string&) { return std::string(); });
    closedUrl = gone.Url("/x");
  }
  auto transfers = HttpTransfers::Create();
  Collector cut;
  Collector refused;
  ASSERT_TRUE(transfers->Start(Range(server.Url("/file.zip"), 0, 999), &cut));
  ASSERT_TRUE(transfers->Start(Range(closedUrl, 0, 999), &refused));
  const auto ends = RunToEnd(*transfers);
  EXPECT_EQ(ends.at(&cut).result, TransferResult::Failed);
  EXPECT_NE(ends.at(&cut).error, "");
  EXPECT_EQ(cut.body.size(), 500u);
  EXPECT_EQ(ends.at(&refused).result, TransferResult::Failed);
  EXPECT_EQ(refused.heads, 0);
}

TEST(HttpTransfersTest, DestroyingEndsATransferThatWaitsForASilentServer) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler blocks until the promise is set, so the server never answers this request.
  LoopbackServer server([released](const std::string&) {
    released.wait();
    return std::string();
  });
  Collector waiting;
  const auto start = std::chrono::steady_clock::now();
  {
    auto transfers = HttpTransfers::Create();
    RangeRequest request = Range(server.Url("/slow"), 0, -1);
    // The receive limit is far above the 30 s bound checked below, so an early end cannot come
    // from that limit.
    request.receiveTimeoutMs = 60000;
    ASSERT_TRUE(transfers->Start(request, &waiting));
    // While the server is silent, a short Run returns no ends.
    EXPECT_TRUE(transfers->Run(200).empty());
  }
  // The set went away without waiting for the server's silence to time out (Wine's WinINet would
  // hold a joined thread until then), and the handler was never called.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(waiting.heads, 0);
  // Letting the handler return allows the server thread to finish, which the server's destructor
  // waits for when it joins.
  release.set_value();
}

// A Wake from another thread after 100 ms must make a Run with a 60000 limit return early and with
// no ends.
TEST(HttpTransfersTest, WakeEndsAWaitingRun) {
  auto transfers = HttpTransfers::Create();
  std::thread waker([&transfers] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    transfers->Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(transfers->Run(60000).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The thread holds a reference to transfers, so it is joined before transfers goes out of scope.
  waker.join();
}

}  // namespace

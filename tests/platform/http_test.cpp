// The HTTP transport against a loopback server: what one request sends and gets back, its flags,
// and a request ended from another thread.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/support.h"

namespace {

using test_support::HttpServer;

// Each test gets its own loopback server. limits_ keeps the default Limits unless a test copies it
// and changes it.
class HttpTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body runs, so no test talks to a server that
  // failed to start.
  void SetUp() override { ASSERT_TRUE(server_.Running()); }

  platform::http::Request Get(const std::string& target) const {
    platform::http::Request request;
    request.url = server_.Url(target);
    request.userAgent = "tester";
    return request;
  }

  HttpServer server_;
  platform::http::Limits limits_;
};

TEST_F(HttpTest, OneRequestGivesTheRawHeadersAndTheBody) {
  server_.Answer("/page", HttpServer::Response("HTTP/1.1 200 OK", {"X-Note: yes"}, "body"));
  platform::http::Request request = Get("/page");
  request.http10 = true;
  // The last header line has no trailing CRLF, and "X-Empty:" has no value. Both must still reach
  // the server as headers.
  request.headers = "Accept: */*\r\nX-Empty:";
  const platform::http::Response response = platform::http::Send(request, limits_);
  EXPECT_TRUE(response.answered);
  EXPECT_TRUE(response.complete);
  EXPECT_EQ(response.body, "body");
  // rfind with position 0 only matches at the start, so this checks that the raw headers begin
  // with the status line.
  EXPECT_EQ(response.rawHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.rawHeaders;
  EXPECT_NE(response.rawHeaders.find("X-Note: yes\r\n"), std::string::npos);
  // The raw headers keep the blank line that ends them, so they always finish with CRLF CRLF.
  EXPECT_EQ(response.rawHeaders.substr(response.rawHeaders.size() - 4), "\r\n\r\n");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET /page HTTP/1.0");
  EXPECT_EQ(requests[0].HeaderValues("User-Agent"), std::vector<std::string>{"tester"});
  EXPECT_EQ(requests[0].HeaderValues("X-Empty"), std::vector<std::string>{""})
      << "a line without a value is sent as an empty header";
  // The transport must not add an Expect header on its own.
  EXPECT_TRUE(requests[0].HeaderValues("Expect").empty());
}

TEST_F(HttpTest, RedirectsFollowedOrNot) {
  server_.Answer("/from", HttpServer::Response("HTTP/1.1 302 Found", {"Location: /to"}, "moved"));
  server_.Answer("/to", HttpServer::Response("HTTP/1.1 200 OK", {}, "arrived"));
  // The same redirect is requested once followed and once not. When followed, both the body and
  // the raw headers belong to the final 200 answer.
  for (const bool noAutoRedirect : {false, true}) {
    SCOPED_TRACE(noAutoRedirect ? "not followed" : "followed");
    platform::http::Request request = Get("/from");
    request.noAutoRedirect = noAutoRedirect;
    const platform::http::Response response = platform::http::Send(request, limits_);
    EXPECT_TRUE(response.answered);
    EXPECT_EQ(response.body, noAutoRedirect ? "moved" : "arrived");
    EXPECT_EQ(response.rawHeaders.rfind(noAutoRedirect ? "HTTP/1.1 302" : "HTTP/1.1 200", 0), 0u);
  }
}

TEST_F(HttpTest, PostSendsTheBody) {
  server_.Answer("/form", HttpServer::Response("HTTP/1.1 200 OK", {}, "ok"));
  platform::http::Request request = Get("/form");
  request.verb = "POST";
  request.body = "a=1&b=2";
  EXPECT_EQ(platform::http::Send(request, limits_).body, "ok");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Without http10 the request goes out as HTTP/1.1. The body is checked exactly as the server
  // received it.
  EXPECT_EQ(requests[0].line, "POST /form HTTP/1.1");
  EXPECT_EQ(requests[0].body, "a=1&b=2");
}

TEST_F(HttpTest, NoAnswerAndACancelledRequestAreFailures) {
  platform::http::Request nobody;
  // Nothing listens on this port, so the connection is refused before any answer. That gives
  // answered false, complete false and no headers.
  nobody.url = "http://127.0.0.1:" + std::to_string(test_support::UnusedPort()) + "/";
  const platform::http::Response refused = platform::http::Send(nobody, limits_);
  EXPECT_FALSE(refused.answered);
  EXPECT_FALSE(refused.complete);
  EXPECT_TRUE(refused.rawHeaders.empty());

  // A request that the server never answers ends soon once it is cancelled, long before the
  // limits would end it.
  server_.Hang("/hang");
  // Send reads this flag while it waits. The second thread sets it after 200 ms, while the server
  // is still holding the request open.
  std::atomic<bool> cancel{false};
  platform::http::Request request = Get("/hang");
  request.cancel = &cancel;
  const auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const platform::http::Response response = platform::http::Send(request, limits_);
  canceller.join();
  EXPECT_FALSE(response.answered);
  EXPECT_FALSE(response.complete);
  // The bound is half the no-data limit, so a request that ended only because that limit ran out
  // would fail this check.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(limits_.noDataSeconds / 2));
}

// A body cut short (before its Content-Length, by a reset) and one that trickles past the
// overall time limit are no complete transfer; the same file served whole is.
TEST_F(HttpTest, OnlyAWholeBodyIsComplete) {
  support::TempDir dir("velmora-http");
  // All four cases serve the same 1000-byte file. They differ only in how the server delivers it.
  support::WriteFile(dir / "page.bin", std::string(1000, 'p'));
  struct Case {
    const char* name;
    test_support::FileAnswer answer;
    bool complete;
  };
  test_support::FileAnswer whole;
  test_support::FileAnswer longer;
  longer.announceExtra = 99000;
  test_support::FileAnswer reset;
  reset.cutAt = 500;
  test_support::FileAnswer trickles;
  // At 20 bytes a second the 1000 bytes would take 50 s. With totalSeconds set to 2 below, the
  // transfer is ended after about 2 s.
  trickles.bytesPerSecond = 20;  // 50 s for the whole file
  const Case cases[] = {{"whole", whole, true},
                        {"shorter than its length", longer, false},
                        {"reset", reset, false},
                        {"trickles", trickles, false}};
  platform::http::Limits limits = limits_;
  limits.totalSeconds = 2;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own target, /case1 to /case4, so one ServeFile registration never answers
    // for another case.
    const std::string target = "/case" + std::to_string(++n);
    server_.ServeFile(target, (dir / "page.bin").string(), c.answer);
    const auto started = std::chrono::steady_clock::now();
    const platform::http::Response response = platform::http::Send(Get(target), limits);
    // In every case the server does answer, so answered stays true even when the body is cut.
    // complete is what separates the cases.
    EXPECT_TRUE(response.answered);
    EXPECT_EQ(response.complete, c.complete);
    if (c.complete) {
      EXPECT_EQ(response.body, std::string(1000, 'p'));
    }
    // Twenty seconds is far below the 50 s trickle, so this proves the total limit ended that
    // transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}

}  // namespace

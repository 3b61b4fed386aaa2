// The HTTP transport over WinINet against a real server on the loopback interface: the request
// bytes that reach the server, the raw header text, redirects, the body cap, cookies and a
// refused connection.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/platform/win32/loopback_server.h"

namespace {

using win32_test::LoopbackServer;
using win32_test::Ok;
using win32_test::RequestLine;

bool HasLine(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(HttpTest, RequestBytesAndRawHeaders) {
  // The handler ignores what it is sent and adds one header of its own, so the test can check that
  // the response's raw header text keeps headers beyond the status line.
  LoopbackServer server([](const std::string&) { return Ok("hello", "X-Reply: yes\r\n"); });
  platform::http::Request request;
  request.url = server.Url("/page?x=1");
  request.userAgent = "VelmoraTest/1.0";
  // Two header lines are joined by CRLF with no trailing CRLF, and the checks below expect each to
  // reach the server as a line of its own.
  request.headers = "Accept: */*\r\nX-Name: value";
  // Empty braces pass default Limits.
  const auto response = platform::http::Send(request, {});
  EXPECT_TRUE(response.answered);
  EXPECT_TRUE(response.complete);
  EXPECT_EQ(response.body, "hello");
  // rfind with position 0 can only find the text at the very start, so a result of 0 means the raw
  // headers begin with the status line.
  EXPECT_EQ(response.rawHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.rawHeaders;
  EXPECT_NE(response.rawHeaders.find("\r\nX-Reply: yes\r\n"), std::string::npos)
      << response.rawHeaders;
  // The raw header text keeps the empty line that ends the header block, so it ends in two CRLFs.
  EXPECT_TRUE(response.rawHeaders.ends_with("\r\n\r\n")) << response.rawHeaders;

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(RequestLine(requests[0]), "GET /page?x=1 HTTP/1.1");
  EXPECT_TRUE(HasLine(requests[0], "User-Agent: VelmoraTest/1.0")) << requests[0];
  EXPECT_TRUE(HasLine(requests[0], "Accept: */*")) << requests[0];
  EXPECT_TRUE(HasLine(requests[0], "X-Name: value")) << requests[0];
  EXPECT_TRUE(HasLine(requests[0], "Host: " + server.Url("").substr(7))) << requests[0];
}

// Both sends use one server, and each connection carries one request, so Requests() holds one
// entry per Send in the order sent.
TEST(HttpTest, VersionVerbAndBody) {
  LoopbackServer server([](const std::string&) { return Ok("done"); });
  platform::http::Request get;
  get.url = server.Url("/");
  // With http10 set, the request line must end in HTTP/1.0, as checked against requests[0] below.
  get.http10 = true;
  EXPECT_EQ(platform::http::Send(get, {}).body, "done");

  platform::http::Request post;
  post.verb = "POST";
  post.url = server.Url("/form");
  post.headers = "Content-Type: application/x-www-form-urlencoded";
  post.body = "a=1&b=2";
  EXPECT_EQ(platform::http::Send(post, {}).body, "done");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[0]), "GET / HTTP/1.0");
  EXPECT_EQ(RequestLine(requests[1]), "POST /form HTTP/1.1");
  // "a=1&b=2" is 7 bytes, so the length header must say 7.
  EXPECT_TRUE(HasLine(requests[1], "Content-Length: 7")) << requests[1];
  // The body must follow the blank line directly. The server reads exactly Content-Length bytes
  // after the header block, so any extra or missing byte shows up here.
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\na=1&b=2")) << requests[1];
}

TEST(HttpTest, RedirectsFollowedOrReturned) {
  LoopbackServer server([](const std::string& request) {
    // The space after "/first" keeps the prefix from matching a longer path such as "/firstx";
    // every other request, including the redirected "/next", gets the 200 answer.
    if (RequestLine(request).starts_with("GET /first ")) {
      return std::string(
          "HTTP/1.1 301 Moved Permanently\r\nLocation: /next\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
    }
    return Ok("arrived");
  });
  platform::http::Request request;
  request.url = server.Url("/first");
  // With redirects switched off, the 301 itself must come back and the server must see only the
  // one request.
  request.noAutoRedirect = true;
  const auto returned = platform::http::Send(request, {});
  EXPECT_EQ(returned.rawHeaders.rfind("HTTP/1.1 301 ", 0), 0u) << returned.rawHeaders;
  EXPECT_NE(returned.rawHeaders.find("\r\nLocation: /next\r\n"), std::string::npos);
  EXPECT_EQ(server.Requests().size(), 1u);

  request.noAutoRedirect = false;
  // The second Send asks for /first again and then follows Location to /next. The count becomes 3:
  // the earlier /first, this /first and /next.
  const auto followed = platform::http::Send(request, {});
  EXPECT_EQ(followed.rawHeaders.rfind("HTTP/1.1 200 ", 0), 0u) << followed.rawHeaders;
  EXPECT_EQ(followed.body, "arrived");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RequestLine(requests[2]), "GET /next HTTP/1.1");
}

// A 5000-byte body over a 1000-byte cap still counts as answered and is flagged too long. It is
// not complete, and the body is left empty rather than cut to 1000 bytes.
TEST(HttpTest, BodyBeyondTheCapIsDropped) {
  LoopbackServer server([](const std::string&) { return Ok(std::string(5000, 'x')); });
  platform::http::Request request;
  request.url = server.Url("/big");
  platform::http::Limits limits;
  limits.maxBodyBytes = 1000;
  const auto response = platform::http::Send(request, limits);
  EXPECT_TRUE(response.answered);
  EXPECT_TRUE(response.bodyTooLong);
  EXPECT_FALSE(response.complete);
  EXPECT_EQ(response.body, "");
}

// Five sends with the store off, off, on, on, off: request 1 shows the first Set-Cookie was not
// kept, request 3 shows the one set in request 2 was kept, and request 4 shows a kept cookie is
// not sent when the store is off.
TEST(HttpTest, CookiesOfTheProcessStoreUnlessSwitchedOff) {
  // A name of this run only: WinINet keeps its cookies in the Wine prefix.
  const std::string name = "velmora" + std::to_string(GetCurrentProcessId());
  // The handler captures the name by reference, which is safe here because the server is destroyed
  // before the name at the end of the test.
  LoopbackServer server([&name](const std::string& request) {
    if (RequestLine(request).starts_with("GET /set ")) {
      return Ok("set", "Set-Cookie: " + name + "=abc; path=/\r\n");
    }
    return Ok("plain");
  });
  platform::http::Request request;
  request.url = server.Url("/set");
  request.noCookies = true;
  platform::http::Send(request, {});
  request.url = server.Url("/check");
  platform::http::Send(request, {});
  request.noCookies = false;
  request.url = server.Url("/set");
  platform::http::Send(request, {});
  request.url = server.Url("/check");
  platform::http::Send(request, {});
  request.noCookies = true;
  platform::http::Send(request, {});

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::string cookie = "Cookie: " + name + "=abc";
  EXPECT_EQ(requests[1].find(cookie), std::string::npos) << "a switched-off store keeps nothing";
  EXPECT_NE(requests[3].find(cookie), std::string::npos) << requests[3];
  EXPECT_EQ(requests[4].find(cookie), std::string::npos) << "a switched-off store sends nothing";
}

// The server is destroyed at the end of the block, so nothing listens on its port any longer and
// the connection is refused.
TEST(HttpTest, NoServerIsNoAnswer) {
  std::string url;
  {
    LoopbackServer server([](const std::string&) { return Ok(""); });
    url = server.Url("/gone");
  }
  platform::http::Request request;
  request.url = url;
  platform::http::Limits limits;
  // The connect limit bounds how long the refused attempt may wait.
  limits.connectTimeoutSeconds = 5;
  const auto response = platform::http::Send(request, limits);
  EXPECT_FALSE(response.answered);
  EXPECT_FALSE(response.complete);
  EXPECT_EQ(response.rawHeaders, "");

  // A URL that is not http must also come back unanswered.
  request.url = "ftp://127.0.0.1/x";
  EXPECT_FALSE(platform::http::Send(request, limits).answered);
}

// A body that ends before its Content-Length is no whole answer; the same bytes with the right
// length are.
TEST(HttpTest, BodyShorterThanItsLengthIsNotComplete) {
  // Whole: Content-Length 5 matches "hello". Cut: 1000 is declared, but only the 5 bytes are sent
  // before the server closes the connection.
  for (const bool cut : {false, true}) {
    // Labels any failure with the case it came from.
    SCOPED_TRACE(cut ? "cut short" : "whole");
    LoopbackServer server([cut](const std::string&) {
      return "HTTP/1.1 200 OK\r\nContent-Length: " + std::string(cut ? "1000" : "5") +
             "\r\nConnection: close\r\n\r\nhello";
    });
    platform::http::Request request;
    request.url = server.Url("/page");
    const auto response = platform::http::Send(request, {});
    EXPECT_TRUE(response.answered);
    EXPECT_EQ(response.complete, !cut);
  }
}

// A server that trickles its body is ended by the overall time limit, which the limit on a
// silent connection never reaches.
TEST(HttpTest, TricklingBodyEndsAtTheOverallTimeLimit) {
  LoopbackServer server([](const std::string&) { return Ok(std::string(200, 't')); });
  server.Trickle(50);  // 10 s for the whole body
  platform::http::Request request;
  request.url = server.Url("/trickle");
  platform::http::Limits limits;
  // One second is far below the time the whole body takes. Bytes keep arriving every 50 ms, so
  // only the overall limit can end the transfer early.
  limits.totalSeconds = 1;
  const auto started = std::chrono::steady_clock::now();
  const auto response = platform::http::Send(request, limits);
  EXPECT_TRUE(response.answered);
  EXPECT_FALSE(response.complete);
  // Six seconds leaves slack above the one-second limit and stays under the 10 s the full body
  // needs, so passing shows the time limit stopped the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
}

}  // namespace

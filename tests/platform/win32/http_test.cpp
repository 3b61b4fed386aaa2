// The HTTP transport over WinINet against a real server on the loopback interface: the request
// bytes that reach the server, the raw header text, redirects, the body cap, cookies and a
// refused connection.
#include "platform/http.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-thread HTTP server on 127.0.0.1. Every request (header block and body) is recorded, and
// the answer comes from the handler, given the request's text. Each connection serves one request.
class LoopbackServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback server";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackServer() {
    if (thread_.joinable()) {
      // Wakes the blocking accept with a connection of its own.
      stopping_ = true;
      const SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<u_short>(port_));
      connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
      thread_.join();
      closesocket(wake);
    }
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    WSACleanup();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> Requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET || stopping_) {
        if (client != INVALID_SOCKET) closesocket(client);
        return;
      }
      const std::string request = ReadRequest(client);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      const std::string answer = handler_(request);
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const int n = send(client, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }

  // The header block and as many body bytes as Content-Length names.
  static std::string ReadRequest(SOCKET client) {
    std::string data;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      const int n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    const std::size_t field = data.find("Content-Length: ");
    if (field != std::string::npos && field < end) length = std::stoul(data.substr(field + 16));
    while (data.size() < end + 4 + length) {
      const int n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

std::string Ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

// The request line of a recorded request.
std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

bool HasLine(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(HttpTest, RequestBytesAndRawHeaders) {
  LoopbackServer server([](const std::string&) { return Ok("hello", "X-Reply: yes\r\n"); });
  platform::http::Request request;
  request.url = server.Url("/page?x=1");
  request.userAgent = "VelmoraTest/1.0";
  request.headers = "Accept: */*\r\nX-Name: value";
  const auto response = platform::http::Send(request, {});
  EXPECT_TRUE(response.answered);
  EXPECT_TRUE(response.complete);
  EXPECT_EQ(response.body, "hello");
  EXPECT_EQ(response.rawHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.rawHeaders;
  EXPECT_NE(response.rawHeaders.find("\r\nX-Reply: yes\r\n"), std::string::npos) << response.rawHeaders;
  EXPECT_TRUE(response.rawHeaders.ends_with("\r\n\r\n")) << response.rawHeaders;

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(RequestLine(requests[0]), "GET /page?x=1 HTTP/1.1");
  EXPECT_TRUE(HasLine(requests[0], "User-Agent: VelmoraTest/1.0")) << requests[0];
  EXPECT_TRUE(HasLine(requests[0], "Accept: */*")) << requests[0];
  EXPECT_TRUE(HasLine(requests[0], "X-Name: value")) << requests[0];
  EXPECT_TRUE(HasLine(requests[0], "Host: " + server.Url("").substr(7))) << requests[0];
}

TEST(HttpTest, VersionVerbAndBody) {
  LoopbackServer server([](const std::string&) { return Ok("done"); });
  platform::http::Request get;
  get.url = server.Url("/");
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
  EXPECT_TRUE(HasLine(requests[1], "Content-Length: 7")) << requests[1];
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\na=1&b=2")) << requests[1];
}

TEST(HttpTest, RedirectsFollowedOrReturned) {
  LoopbackServer server([](const std::string& request) {
    if (RequestLine(request).starts_with("GET /first ")) {
      return std::string("HTTP/1.1 301 Moved Permanently\r\nLocation: /next\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n");
    }
    return Ok("arrived");
  });
  platform::http::Request request;
  request.url = server.Url("/first");
  request.noAutoRedirect = true;
  const auto returned = platform::http::Send(request, {});
  EXPECT_EQ(returned.rawHeaders.rfind("HTTP/1.1 301 ", 0), 0u) << returned.rawHeaders;
  EXPECT_NE(returned.rawHeaders.find("\r\nLocation: /next\r\n"), std::string::npos);
  EXPECT_EQ(server.Requests().size(), 1u);

  request.noAutoRedirect = false;
  const auto followed = platform::http::Send(request, {});
  EXPECT_EQ(followed.rawHeaders.rfind("HTTP/1.1 200 ", 0), 0u) << followed.rawHeaders;
  EXPECT_EQ(followed.body, "arrived");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RequestLine(requests[2]), "GET /next HTTP/1.1");
}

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

TEST(HttpTest, CookiesOfTheProcessStoreUnlessSwitchedOff) {
  // A name of this run only: WinINet keeps its cookies in the Wine prefix.
  const std::string name = "velmora" + std::to_string(GetCurrentProcessId());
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

TEST(HttpTest, NoServerIsNoAnswer) {
  std::string url;
  {
    LoopbackServer server([](const std::string&) { return Ok(""); });
    url = server.Url("/gone");
  }
  platform::http::Request request;
  request.url = url;
  platform::http::Limits limits;
  limits.connectTimeoutSeconds = 5;
  const auto response = platform::http::Send(request, limits);
  EXPECT_FALSE(response.answered);
  EXPECT_FALSE(response.complete);
  EXPECT_EQ(response.rawHeaders, "");

  request.url = "ftp://127.0.0.1/x";
  EXPECT_FALSE(platform::http::Send(request, limits).answered);
}

}  // namespace

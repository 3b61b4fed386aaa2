// A real HTTP server on the loopback interface for the transport tests: one thread, one
// request per connection, every request recorded.
#pragma once

// <winsock2.h> comes before <windows.h>, which would bring in the old socket header.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace win32_test {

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
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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
  // From now on the answers' bodies go out one byte every `milliseconds` (0: all at once).
  void Trickle(int milliseconds) { trickleMs_ = milliseconds; }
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
      const std::size_t head = answer.find("\r\n\r\n");
      const std::size_t bodyAt = head == std::string::npos ? answer.size() : head + 4;
      std::size_t sent = 0;
      while (sent < answer.size() && !stopping_) {
        const int trickle = sent < bodyAt ? 0 : trickleMs_.load();
        if (trickle > 0) Sleep(static_cast<DWORD>(trickle));
        const int most = trickle > 0     ? 1
                         : sent < bodyAt ? static_cast<int>(bodyAt - sent)
                                         : static_cast<int>(answer.size() - sent);
        const int n = send(client, answer.data() + sent, most, 0);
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
  std::atomic<int> trickleMs_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

inline std::string Ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

// The request line of a recorded request.
inline std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

}  // namespace win32_test

// The page fetch's handling of what a server answers: raw response bytes from a loopback server
// of this process, through libcurl, into the fetch's header, cookie, redirect and charset rules.
// The first byte picks the form: raw bytes as they come, or a well-formed answer built from the
// input (a status line, header lines, a body that may be cut short).
// Properties:
//   - the raw headers are 5000 spaces, or an answer's status and header lines ending in an empty
//     line, shorter than 5000 bytes;
//   - every Set-Cookie line of the raw headers gives exactly one received item ("...; "), and
//     nothing else gives one;
//   - supplied cookies come out merged: no item set to "deleted", no item twice;
//   - a well-formed answer's body comes back as sent, converted from UTF-8 exactly when the page
//     (before byte 500) or the headers declare "charset=utf-8"; a body cut short gives nothing.
// Redirects are not followed (no address outside this process is ever asked for).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "common/fetch.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"

namespace {

std::mutex g_lock;
std::string g_response;
int g_port = 0;

void Serve(int listener) {
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string response;
    {
      const std::lock_guard<std::mutex> held(g_lock);
      response = g_response;
    }
    for (std::size_t sent = 0; sent < response.size();) {
      const ssize_t wrote =
          ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    ::shutdown(client, SHUT_WR);
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(client);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fuzz::Fail("a loopback server", "cannot listen");
  }
  g_port = ntohs(address.sin_port);
  std::thread(Serve, listener).detach();

  common::detail::FetchSettings settings;
  settings.connectTimeoutSeconds = 2;
  settings.noDataSeconds = 2;
  settings.totalSeconds = 5;
  settings.maxBodyBytes = 1 << 20;
  settings.maxFollowUps = 0;
  common::detail::SetFetchSettings(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t form = input.Byte();
  const bool supplyCookies = (form & 2) != 0;
  const common::Text sentCookies = common::AsText(input.Bytes(40));

  std::string body;
  bool structured = (form & 1) != 0;
  bool cut = false;
  std::string response;
  if (structured) {
    static const char* const kStatus[] = {"HTTP/1.1 200 OK", "HTTP/1.0 200 OK",
                                          "HTTP/1.1 404 Not Found", "HTTP/1.1 500 Server Error"};
    response = kStatus[(form >> 2) % 4];
    cut = (form & 0x40) != 0;
    // Header lines from the input, without line breaks and without the lines that decide where
    // the body ends.
    const std::string headers = input.Bytes(200);
    for (std::size_t start = 0; start < headers.size();) {
      std::size_t end = headers.find('\n', start);
      if (end == std::string::npos) end = headers.size();
      std::string line = headers.substr(start, end - start);
      start = end + 1;
      line.erase(std::remove_if(line.begin(), line.end(),
                                [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
                 line.end());
      const std::string folded = common::ToLower(line);
      if (line.empty() || line.find(':') == std::string::npos || folded.rfind("content-", 0) == 0 ||
          folded.rfind("transfer-", 0) == 0 || folded.find("encoding") != std::string::npos ||
          folded.rfind("connection", 0) == 0 || folded.rfind("http/", 0) == 0 ||
          folded.rfind("trailer", 0) == 0 || line.front() == ' ' || line.front() == '\t') {
        continue;
      }
      response += "\r\n" + line;
    }
    body = input.Rest();
    response += "\r\nContent-Length: " + std::to_string(body.size() + (cut ? 10 : 0)) +
                "\r\nConnection: close\r\n\r\n" + body;
  } else {
    response = input.Rest();
  }
  {
    const std::lock_guard<std::mutex> held(g_lock);
    g_response = response;
  }

  common::Text cookies = sentCookies;
  common::Text received;
  common::Text headers;
  common::Text target;
  common::Text raw;
  const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/page";
  const std::string result = common::FetchPage(
      url, std::nullopt, std::nullopt, supplyCookies ? &cookies : nullptr, &received, &headers,
      &target, /*noAutoRedirect=*/true, nullptr, nullptr, &raw);

  const std::string detail = "response \"" + fuzz::Printable(response) + "\"";
  const bool spaces = raw == std::string(5000, ' ');
  // Byte comparisons: a stray lead byte before the final line break is no character with it.
  FUZZ_CHECK(spaces || (raw.size() < 5000 && common::ToLower(raw.substr(0, 5)) == "http/" &&
                        std::string_view(raw).substr(raw.size() - 4) == "\r\n\r\n"),
             "raw \"" + fuzz::Printable(raw) + "\" of " + detail);
  std::size_t cookieLines = 0;
  if (!spaces) {
    for (const common::Text& line : common::Split(raw, "\r\n")) {
      if (common::Contains(line, "Set-Cookie")) ++cookieLines;
    }
  }
  // Items are counted with the text layer's split, which steps over double-byte characters as
  // the cutting of each item did (a ";" after a lead byte belongs to the item). Merging supplied
  // cookies takes the spaces out of the received text, so the count is taken without them.
  if (!supplyCookies) {
    FUZZ_CHECK(common::Split(received, "; ").size() == cookieLines &&
                   (received.empty() ||
                    (received.size() >= 2 && received.compare(received.size() - 2, 2, "; ") == 0)),
               "received \"" + fuzz::Printable(received) + "\" of " + detail);
  }
  if (supplyCookies) {
    std::set<std::string> seen;
    for (const common::Text& item : common::Split(cookies, "; ")) {
      FUZZ_CHECK(!common::EndsWith(item, "=deleted"),
                 "cookies \"" + fuzz::Printable(cookies) + "\"");
      FUZZ_CHECK(seen.insert(item).second, "cookies \"" + fuzz::Printable(cookies) + "\"");
    }
  }
  if (structured) {
    FUZZ_CHECK(!spaces, detail);
    if (cut) {
      FUZZ_CHECK(result.empty(), "a cut body gave \"" + fuzz::Printable(result) + "\"");
    } else if (common::TextBetween(raw, "HTTP/1.1 ", " Moved") != "301") {
      const std::size_t declared = body.find("charset=utf-8");
      const bool utf8 = (declared != std::string::npos && declared + 1 < 500) ||
                        common::Contains(raw, "charset=utf-8");
      const std::string expected = utf8 ? common::Utf8ToGbk(body) : body;
      FUZZ_CHECK(result == expected, "body \"" + fuzz::Printable(result) + "\" of " + detail);
    }
  }
  return 0;
}

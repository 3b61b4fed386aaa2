// The HTTP transport over WinINet, in the call sequence the programs were designed with:
// InternetOpenA, InternetConnectA, HttpOpenRequestA, HttpSendRequestA, InternetReadFile in
// reads of at most 1024 bytes, HttpQueryInfoA(HTTP_QUERY_RAW_HEADERS_CRLF), and the handles
// closed in the reverse order. Cookies are WinINet's own process-wide store.
#include "platform/http.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform::http {
namespace {

// Closes a WinINet handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

struct Address {
  bool secure = false;
  std::string host;
  INTERNET_PORT port = 0;
  std::string path;  // with the query, beginning with "/"
};

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "http://host[:port]/path?query", the bytes as they stand.
bool ParseAddress(std::string_view url, Address& address) {
  std::size_t start = 0;
  if (StartsWithIgnoringCase(url, "https://")) {
    address.secure = true;
    start = 8;
  } else if (StartsWithIgnoringCase(url, "http://")) {
    start = 7;
  } else {
    return false;
  }
  const std::size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  address.port = address.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    unsigned long port = 0;
    for (const char c : authority.substr(colon + 1)) {
      if (c < '0' || c > '9' || port > 65535) return false;
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535) return false;
    address.port = static_cast<INTERNET_PORT>(port);
    authority = authority.substr(0, colon);
  }
  address.host.assign(authority);
  if (address.host.empty()) return false;
  // The path and query, without a fragment; "/" when there is none, and a query alone after "/".
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  rest = rest.substr(0, rest.find('#'));
  address.path.clear();
  if (rest.empty() || rest.front() != '/') address.path.push_back('/');
  address.path.append(rest.data(), rest.size());
  return true;
}

void SetTimeout(HINTERNET handle, DWORD option, long seconds) {
  DWORD milliseconds = seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : 0;
  InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

bool Cancelled(const Request& request) {
  return request.cancel != nullptr && request.cancel->load();
}

// The raw header text of the answer, grown until it fits.
bool RawHeaders(HINTERNET request, std::string& headers) {
  DWORD size = 5000;
  for (int attempt = 0; attempt < 4; ++attempt) {
    headers.assign(size, '\0');
    DWORD length = size;
    if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr)) {
      headers.resize(length);
      const std::size_t zero = headers.find('\0');
      if (zero != std::string::npos) headers.resize(zero);
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= size) break;
    size = length + 1;
  }
  headers.clear();
  return false;
}

// The number an answer header holds, -1 when the answer has none (or it is no number).
long long NumberHeader(HINTERNET request, DWORD query) {
  char value[32] = {};
  DWORD length = sizeof value - 1;
  if (!HttpQueryInfoA(request, query, value, &length, nullptr)) return -1;
  value[std::min<DWORD>(length, sizeof value - 1)] = '\0';
  char* end = nullptr;
  const long long number = std::strtoll(value, &end, 10);
  return end != value && number >= 0 ? number : -1;
}

// The answer may carry a body: not for HEAD, 1xx, 204 and 304.
bool MayHaveBody(HINTERNET request, const Request& sent) {
  if (sent.verb == "HEAD") return false;
  const long long status = NumberHeader(request, HTTP_QUERY_STATUS_CODE);
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

}  // namespace

Response Send(const Request& request, const Limits& limits) {
  Response response;
  // WinINet has no overall time limit of its own: the time is checked between reads.
  const ULONGLONG started = GetTickCount64();
  const auto outlasted = [&] {
    return limits.totalSeconds > 0 &&
           GetTickCount64() - started >= static_cast<ULONGLONG>(limits.totalSeconds) * 1000;
  };
  Address address;
  if (!ParseAddress(request.url, address) || Cancelled(request)) return response;

  const std::string proxy = "http=" + request.proxy;
  const Handle session(
      request.proxy.empty()
          ? InternetOpenA(request.userAgent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)
          : InternetOpenA(request.userAgent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy.c_str(),
                          nullptr, 0));
  if (!session) return response;
  SetTimeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutSeconds);
  SetTimeout(session.get(), INTERNET_OPTION_SEND_TIMEOUT, limits.noDataSeconds);
  SetTimeout(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, limits.noDataSeconds);

  const Handle connection(InternetConnectA(session.get(), address.host.c_str(), address.port,
                                           nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return response;

  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE;
  if (request.noCookies) flags |= INTERNET_FLAG_NO_COOKIES;
  if (request.noAutoRedirect || limits.maxRedirects <= 0) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  flags |= address.secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  const Handle http(HttpOpenRequestA(connection.get(), request.verb.c_str(), address.path.c_str(),
                                     request.http10 ? "HTTP/1.0" : "HTTP/1.1", nullptr, nullptr,
                                     flags, 0));
  if (!http) return response;

  const bool sendBody = !request.body.empty() || request.verb == "POST";
  const BOOL sent =
      HttpSendRequestA(http.get(), request.headers.empty() ? nullptr : request.headers.c_str(),
                       static_cast<DWORD>(request.headers.size()),
                       sendBody ? const_cast<char*>(request.body.data()) : nullptr,
                       sendBody ? static_cast<DWORD>(request.body.size()) : 0);
  if (!sent) return response;
  response.answered = RawHeaders(http.get(), response.rawHeaders);
  if (!response.answered) return response;

  char buffer[1024];
  bool failed = false;
  for (;;) {
    if (Cancelled(request) || outlasted()) {
      failed = true;
      break;
    }
    // A read of 1024 bytes waits until all of them are there, so a trickling body would hold it
    // past the overall limit: only what has arrived is read (0 available: the end, or an error).
    DWORD available = 0;
    if (!InternetQueryDataAvailable(http.get(), &available, 0, 0)) {
      failed = true;
      break;
    }
    const DWORD want = available == 0 ? sizeof buffer : std::min<DWORD>(available, sizeof buffer);
    DWORD got = 0;
    if (!InternetReadFile(http.get(), buffer, want, &got)) {
      failed = true;
      break;
    }
    if (got == 0) break;
    std::string& body = response.body;
    if (body.size() > limits.maxBodyBytes || got > limits.maxBodyBytes - body.size()) {
      response.bodyTooLong = true;
      body.clear();
      body.shrink_to_fit();
      failed = true;
      break;
    }
    // The room grows by doubling, but never past the limit.
    const std::size_t needed = body.size() + got;
    if (needed > body.capacity())
      body.reserve(std::min(limits.maxBodyBytes, std::max(needed, body.capacity() * 2)));
    body.append(buffer, got);
  }
  // WinINet ends a body that stops before its Content-Length like a whole one: the length
  // decides. (A chunked answer has no Content-Length; a broken one fails the read.)
  if (!failed && MayHaveBody(http.get(), request)) {
    const long long announced = NumberHeader(http.get(), HTTP_QUERY_CONTENT_LENGTH);
    if (announced >= 0 && static_cast<unsigned long long>(announced) != response.body.size())
      failed = true;
  }
  response.complete = !failed;
  return response;
}

}  // namespace platform::http

// The HTTP transport over a libcurl easy handle. The system's cookie store is one process-wide
// cookie share.
#include "platform/http.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "platform/ascii.h"
#include "platform/posix/curl.h"

namespace platform {

namespace posix::curl {

void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace posix::curl

namespace http {

namespace {

namespace curl = posix::curl;

// Two threads may send at the same time, so the cookie share is locked.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& ShareLocks() {
  static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  return locks;
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) ShareLocks()[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) ShareLocks()[data].unlock();
}

// The share lives as long as the process: handles of other threads may still use it at exit.
CURLSH* CookieStore() {
  static std::once_flag once;
  static CURLSH* share = nullptr;
  std::call_once(once, [] {
    curl::InitialiseLibrary();
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  });
  return share;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// One transfer: what the callbacks collect.
struct Transfer {
  std::string headers;       // the current response's status and header lines, CRLF form
  bool headersDone = false;  // the empty line after them has arrived
  bool redirects = false;    // a redirect answer with a Location line
  bool following = false;    // redirect answers are followed automatically
  std::string body;
  std::size_t maxBody = 0;
  bool bodyTooLong = false;
  const std::atomic<bool>* cancel = nullptr;

  void StartResponse() {
    headers.clear();
    headersDone = false;
    redirects = false;
    body.clear();
  }
  // The library goes on to the Location of this answer: it is not the final one.
  bool AwaitsFollowUp() const { return following && redirects; }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWith(line, "HTTP/")) {
    // A new status line: an interim answer or a followed redirect came before this one.
    transfer->StartResponse();
  } else if (transfer->headersDone) {
    return length;  // trailer lines after the body
  }
  if (line.empty()) {
    transfer->headersDone = true;
    const std::size_t space = transfer->headers.find(' ');
    const bool redirectStatus =
        space != std::string::npos && transfer->headers.compare(space + 1, 1, "3") == 0;
    if (!redirectStatus) transfer->redirects = false;
  } else if (line.size() >= 9 && EqualsIgnoringAsciiCase(line.substr(0, 9), "Location:")) {
    transfer->redirects = true;
  }
  transfer->headers.append(line);
  transfer->headers.append("\r\n");
  return length;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string& body = transfer->body;
  const std::size_t limit = transfer->maxBody;
  if (body.size() > limit || length > limit - body.size()) {
    transfer->bodyTooLong = true;
    return 0;  // ends the transfer
  }
  // The room grows by doubling, but never past the limit.
  const std::size_t needed = body.size() + length;
  if (needed > body.capacity()) {
    body.reserve(std::min(limit, std::max(needed, body.capacity() * 2)));
  }
  body.append(data, length);
  return length;
}

// Called before every request goes out, the automatically followed ones included: whatever an
// earlier answer left belongs to that answer.
int OnRequestStart(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->StartResponse();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const Transfer*>(user);
  return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

// Failures that mean the request never got an answer from its server.
bool IsSendFailure(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The header text as the library's header list. A line "Name:" without a value is sent as an
// empty header ("Name;" in libcurl's terms) instead of removing the library's own header of
// that name.
curl::HeaderList HeaderList(std::string_view headers, bool* failed) {
  curl_slist* list = nullptr;
  bool hasExpect = false;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      *failed = true;
      return false;
    }
    list = grown;
    return true;
  };
  while (!headers.empty() && !*failed) {
    const std::size_t end = headers.find("\r\n");
    std::string_view item = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    if (TrimSpaces(item).empty()) continue;
    std::string line(item);
    const std::size_t colon = item.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      const std::string_view name = TrimSpaces(item.substr(0, colon));
      if (TrimSpaces(item.substr(colon + 1)).empty())
        line = std::string(item.substr(0, colon)) + ";";
      if (EqualsIgnoringAsciiCase(name, "Expect")) hasExpect = true;
    }
    append(line);
  }
  // The library would otherwise ask large POST bodies to wait for "100 Continue".
  if (!*failed && !hasExpect) append("Expect:");
  return curl::HeaderList(list);
}

}  // namespace

Response Send(const Request& request, const Limits& limits) {
  Response response;
  curl::InitialiseLibrary();
  curl::EasyHandle easy(curl_easy_init());
  if (!easy) return response;
  bool listFailed = false;
  auto headerList = HeaderList(request.headers, &listFailed);
  if (listFailed) return response;

  Transfer transfer;
  transfer.maxBody = limits.maxBodyBytes;
  transfer.following = !request.noAutoRedirect;
  transfer.cancel = request.cancel;

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(
      handle, CURLOPT_HTTP_VERSION,
      static_cast<long>(request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBodyBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnRequestStart);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
  if (request.cancel != nullptr) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.noDataSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.totalSeconds > 0 ? limits.totalSeconds : 0L);
  // An empty proxy text also keeps proxies named by the environment out: the request is direct.
  const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());

  if (request.noAutoRedirect) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  } else {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  if (!limits.trustedCertificates.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, limits.trustedCertificates.c_str());

  if (!request.noCookies) {
    if (CURLSH* store = CookieStore()) {
      curl_easy_setopt(handle, CURLOPT_SHARE, store);
      curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on
    }
  }

  const bool post = request.verb == "POST";
  if (post || !request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (request.verb != "GET" && request.verb != "POST")
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.verb.c_str());

  const CURLcode code = curl_easy_perform(handle);
  response.complete = code == CURLE_OK && !transfer.bodyTooLong;
  response.bodyTooLong = transfer.bodyTooLong;
  // A redirect answer that was to be followed when the transfer failed is no answer either: the
  // request to its Location got none.
  response.answered = transfer.headersDone && !IsSendFailure(code) &&
                      !(code != CURLE_OK && transfer.AwaitsFollowUp());
  if (response.answered) {
    response.rawHeaders = std::move(transfer.headers);
    // A read error ends the body like its end: what arrived is kept.
    if (!response.bodyTooLong) response.body = std::move(transfer.body);
  }
  return response;
}

}  // namespace http

}  // namespace platform

#include "common/fetch.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace common {

namespace {

constexpr const char* kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; MX2QV; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// The raw header text is read into a buffer of this size, its terminating zero included; a
// longer text (or no response at all) leaves the buffer as it was filled: all spaces.
constexpr std::size_t kRawHeaderBuffer = 5000;

constexpr int kMaxAutoRedirects = 10;

// The page reads of this thread end once this is set (see FetchCancelScope). A plain pointer:
// nothing to destroy when a worker thread ends.
thread_local const std::atomic<bool>* t_cancel = nullptr;

// ---------------------------------------------------------------------------------------------
// Settings

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

detail::FetchSettings& Settings() {
  static detail::FetchSettings settings;
  return settings;
}

platform::http::Limits Limits(const detail::FetchSettings& settings) {
  platform::http::Limits limits;
  limits.connectTimeoutSeconds = settings.connectTimeoutSeconds;
  limits.noDataSeconds = settings.noDataSeconds;
  limits.totalSeconds = settings.totalSeconds;
  limits.maxBodyBytes = settings.maxBodyBytes;
  limits.maxRedirects = kMaxAutoRedirects;
  limits.trustedCertificates = settings.trustedCertificates;
  return limits;
}

// The host part to connect to. A query that follows the host directly is no part of it.
Text ConnectionHost(const Text& url) {
  Text host = UrlHost(url, false);
  for (const char* mark : {"?", "#"}) {
    const int at = Find(host, mark);
    if (at > 0) host = Left(host, at - 1);
  }
  return host;
}

bool DeclaresUtf8(std::string_view body, const Text& rawHeaders) {
  // The page is UTF-8 bytes, not GBK text: the declaration is searched byte by byte.
  const std::size_t at = body.find("charset=utf-8");
  if (at != std::string_view::npos && at + 1 < 500) return true;
  return Contains(rawHeaders, "charset=utf-8");
}

}  // namespace

FetchCancelScope::FetchCancelScope(const std::atomic<bool>* cancel) : previous_(t_cancel) {
  t_cancel = cancel;
}

FetchCancelScope::~FetchCancelScope() { t_cancel = previous_; }

const std::atomic<bool>* CurrentFetchCancel() { return t_cancel; }

std::string EscapeUrlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const unsigned char byte : text) {
    if (byte <= 0x20 || byte >= 0x7F) {
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0F]);
    } else {
      escaped.push_back(static_cast<char>(byte));
    }
  }
  return escaped;
}

namespace detail {

FetchSettings CurrentFetchSettings() {
  std::lock_guard lock(SettingsMutex());
  return Settings();
}

FetchSettings SetFetchSettings(const FetchSettings& settings) {
  std::lock_guard lock(SettingsMutex());
  FetchSettings previous = Settings();
  Settings() = settings;
  return previous;
}

}  // namespace detail

std::string FetchPage(const Text& url, std::optional<int> method, std::optional<Text> postText,
                      Text* cookies, Text* receivedCookies, Text* extraHeaders,
                      Text* redirectTarget, std::optional<bool> noAutoRedirect,
                      std::string* postBytes, const Text* proxy, Text* rawHeaders) {
  // Out-arguments the caller left out are kept here, so that every step below reads and writes
  // one variable whether the caller passed it or not.
  Text ownCookies, ownReceived, ownHeaders, ownTarget, ownRaw;
  std::string ownPostBytes;
  Text& cookieText = cookies != nullptr ? *cookies : ownCookies;
  Text& received = receivedCookies != nullptr ? *receivedCookies : ownReceived;
  Text& headers = extraHeaders != nullptr ? *extraHeaders : ownHeaders;
  Text& target = redirectTarget != nullptr ? *redirectTarget : ownTarget;
  Text& raw = rawHeaders != nullptr ? *rawHeaders : ownRaw;
  std::string& bytesToPost = postBytes != nullptr ? *postBytes : ownPostBytes;

  const bool post = method.has_value() && *method == 1;
  const Text textToPost = postText.value_or(Text());
  const bool noRedirects = noAutoRedirect.value_or(false);
  const Text proxyText = proxy != nullptr ? *proxy : Text();

  bool cookiesSupplied = cookies != nullptr;
  bool proxySupplied = proxy != nullptr;
  const detail::FetchSettings settings = detail::CurrentFetchSettings();

  Text address = url;
  // An unfollowed 301 answer leads to a follow-up request; the chain is bounded.
  for (int followUps = 0;; ++followUps) {
    // User agent: the caller's User-Agent line when there is one.
    Text agent;
    if (Contains(headers, "User-Agent:", true)) {
      agent = Trim(TextBetween(headers, "User-Agent:", "\r\n"));
      if (agent.empty()) agent = HeaderValue(headers);
    } else {
      agent = kDefaultAgent;
    }
    // The agent travels as one header line; whatever follows a line break is not part of it.
    for (const char* mark : {"\r", "\n"}) {
      const int at = Find(agent, mark);
      if (at > 0) agent = Left(agent, at - 1);
    }

    // Session, connection and request. When these cannot be prepared nothing is changed.
    const Text host = ConnectionHost(address);
    const int port = UrlPort(address);
    if (host.empty() || port < 0 || port > 65535) return {};
    const bool secure = Equals(Left(ToLower(address), 5), "https");
    platform::http::Request request;
    request.verb = post ? "POST" : "GET";
    request.url = (secure ? "https://" : "http://") + host;
    if (port != 0) request.url += ":" + std::to_string(port);
    request.url += EscapeUrlBytes(UrlPath(address));
    request.userAgent = agent;
    request.noCookies = cookiesSupplied;
    request.noAutoRedirect = noRedirects;
    request.cancel = t_cancel;
    // The proxy serves plain http requests only.
    if (proxySupplied && !secure) request.proxy = Trim(proxyText);

    // Complete the header text, each header only when its name is not there yet.
    if (!Contains(headers, "Referer:")) {
      if (headers.empty())
        headers = "Referer: " + address;
      else
        headers += "\r\nReferer: " + address;
    }
    if (!Contains(headers, "Accept:")) headers += "\r\nAccept: */*";
    if (!Contains(headers, "Accept-Language:")) headers += "\r\nAccept-Language: zh-cn";
    if (!Contains(headers, "Content-Type:"))
      headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!cookieText.empty()) headers += "\r\nCookie: " + cookieText;
    request.headers = headers;

    if (post && bytesToPost.empty()) bytesToPost = textToPost;
    if (post) request.body = bytesToPost;

    platform::http::Response answer = platform::http::Send(request, Limits(settings));

    // Raw headers: 5000 spaces unless a complete answer fits the buffer with its zero byte.
    if (answer.answered && answer.rawHeaders.size() < kRawHeaderBuffer)
      raw = AsText(answer.rawHeaders);
    else
      raw = Text(kRawHeaderBuffer, ' ');
    // Only a body that arrived whole is the page: one cut short (before its Content-Length, in
    // broken chunks, by a reset or by the overall time limit) could carry a wrong version or link.
    std::string body = answer.answered && answer.complete && !answer.bodyTooLong
                           ? std::move(answer.body)
                           : std::string();

    received.clear();
    for (const Text& line : Split(raw, "\r\n")) {
      if (Contains(line, "Location:")) target = HeaderValue(line);
      if (Contains(line, "Set-Cookie"))
        received += Trim(TextBetween(line, "Set-Cookie:", ";")) + "; ";
    }
    if (cookiesSupplied) MergeCookies(cookieText, received);
    if (target.empty()) target = raw;

    const Text status = TextBetween(raw, "HTTP/1.1 ", " Moved");
    if (status == "301") {
      if (followUps >= settings.maxFollowUps) return {};
      address = target + UrlPath(address);
      target.clear();
      // In the follow-up every optional argument counts as supplied.
      cookiesSupplied = true;
      proxySupplied = true;
      continue;
    }
    if (DeclaresUtf8(body, raw)) body = Utf8ToGbk(body);
    return body;
  }
}

Text UrlHost(const Text& url, bool keepPort) {
  Text s = ToLower(url);
  if (!EndsWith(s, "/")) s += "/";
  Text scheme;
  if (Left(s, 8) == "https://") {
    scheme = "https://";
  } else {
    scheme = "http://";
    if (!Contains(s, "http://")) s = "http://" + s;
  }
  s = TextBetween(s, scheme, "/");
  const int colon = Find(s, ":");
  if (keepPort || colon == -1) return s;
  return Left(s, colon - 1);
}

int UrlPort(const Text& url) {
  const Text host = UrlHost(url, true);
  const int colon = FindLast(host, ":");
  if (colon == -1) return Left(ToLower(url), 5) == "https" ? 443 : 80;
  const long long value = ToInteger(Mid(host, colon + 1));
  if (value < 0 || value > 0x7FFFFFFF) return 0;
  return static_cast<int>(value);
}

Text UrlPath(const Text& url) {
  const Text host = UrlHost(url, false);
  const int hostAt = Find(url, host, 1, true);
  const int slash = Find(url, "/", hostAt, true);
  if (slash == -1) return "/";
  return Mid(url, slash);
}

Text MergeCookies(Text& cookies, Text& received) {
  cookies = RemoveSpaces(cookies);
  received = RemoveSpaces(received);
  std::vector<Text> merged = Split(received, ";");
  for (const Text& sent : Split(cookies, ";")) {
    const Text name = CookieName(sent);
    bool known = false;
    for (const Text& item : merged) {
      if (CookieName(item) == name) {
        known = true;
        break;
      }
    }
    if (!known) merged.push_back(sent);
  }
  Text joined;
  for (const Text& item : merged) {
    if (Right(item, 8) == "=deleted") continue;
    joined += item;
    joined += "; ";
  }
  joined = Left(joined, static_cast<int>(joined.size()) - 2);
  cookies = RemoveDuplicateItems(joined, "; ");
  return cookies;
}

Text CookieName(const Text& item) {
  const int equals = Find(item, "=");
  if (equals == -1) return Trim(item);
  return Trim(Left(item, equals - 1));
}

Text RemoveDuplicateItems(const Text& text, const Text& separator) {
  if (text.empty()) return Text();
  std::vector<Text> kept;
  for (const Text& item : Split(text, separator)) {
    bool seen = false;
    for (const Text& earlier : kept) {
      if (earlier == item) {
        seen = true;
        break;
      }
    }
    if (!seen) kept.push_back(item);
  }
  Text joined;
  for (const Text& item : kept) {
    joined += item;
    joined += separator;
  }
  return Left(joined, static_cast<int>(joined.size() - separator.size()));
}

}  // namespace common

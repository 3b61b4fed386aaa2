// The web page fetch: one HTTP request, its body as bytes, and what the response tells about
// cookies and redirection. It is the only network request routine of Velmora and the page
// reader of UpDate.
//
// The request goes out over the system's HTTP transport (platform/http.h) in the way the Windows
// Internet API would send it:
//   - "GET" or "POST" with the path of UrlPath (the query stays), HTTP/1.1, to UrlHost and
//     UrlPort; TLS when the address begins with "https";
//   - the caller's extra header lines, completed in place with Referer, Accept,
//     Accept-Language, Content-Type and the caller's cookies;
//   - without a cookies argument the process-wide cookie store is used (shared by every thread);
//     with one (even empty) the store stays out and the cookie text is merged afterwards;
//   - redirect answers of the server are followed automatically (at most 10, http and https
//     only) unless noAutoRedirect is true; an unfollowed "HTTP/1.1 301 Moved" answer is followed
//     here, with the Location value followed by the path of the address;
//   - UTF-8 pages come back in GBK.
// Nothing throws. Every failure shows as an empty body: also a body that ends before its
// Content-Length, broken chunking, a connection reset in the middle of the body, and a request
// that outlasts the overall time limit (the headers that arrived are still reported).
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace common {

// One request, blocking the calling thread until the body has been read or the request failed.
//   url             "http://" or "https://" address (no scheme means http);
//   method          1 = POST, anything else or omitted = GET;
//   postText        POST body when postBytes is empty;
//   cookies         in/out: when supplied (non-null, even empty) it is sent as a Cookie line and
//                   rewritten by MergeCookies after the response, and the cookie store is off;
//   receivedCookies out: "name=value; " for every Set-Cookie line of the response;
//   extraHeaders    in/out: request header lines separated by "\r\n", completed in place;
//   redirectTarget  out: the value of the last Location line, else the whole raw header text;
//   noAutoRedirect  true: redirect answers are not followed automatically;
//   postBytes       in/out: POST body, filled from postText when empty;
//   proxy           when supplied and not empty, http requests go through this proxy
//                   ("host:port");
//   rawHeaders      out: status line and header lines of the final response, each ending in
//                   "\r\n", followed by an empty line; 5000 spaces when there was no response
//                   or the header text does not fit 5000 bytes.
// Returns the body, converted from UTF-8 to GBK when the page or the headers say
// "charset=utf-8"; empty on failure. When the request cannot even be prepared (no host, an
// impossible port) the result is empty and no argument is changed.
std::string FetchPage(const Text& url, std::optional<int> method = std::nullopt,
                      std::optional<Text> postText = std::nullopt, Text* cookies = nullptr,
                      Text* receivedCookies = nullptr, Text* extraHeaders = nullptr,
                      Text* redirectTarget = nullptr,
                      std::optional<bool> noAutoRedirect = std::nullopt,
                      std::string* postBytes = nullptr, const Text* proxy = nullptr,
                      Text* rawHeaders = nullptr);

// The host of the address in lower case; with keepPort, followed by ":" and the port when the
// address names one.
Text UrlHost(const Text& url, bool keepPort = false);

// The port the address names, else 443 for "https" and 80 otherwise (0 when the named port is
// not a number).
int UrlPort(const Text& url);

// The path from the first "/" after the host to the end (query included); "/" when there is none.
Text UrlPath(const Text& url);

// Merges the cookies sent with those received: received items first, then every sent item whose
// name was not received; items set to "=deleted" are dropped; duplicates removed. Both texts lose
// their spaces in place; the result is also stored into cookies.
Text MergeCookies(Text& cookies, Text& received);

// The name of a "name=value" item, trimmed; the whole item trimmed when it has no "=".
Text CookieName(const Text& item);

// The items of the text, each kept the first time it occurs, joined with the separator.
Text RemoveDuplicateItems(const Text& text, const Text& separator);

// While one lives, the page reads of the calling thread (FetchPage, and the share page read of
// UpDate) end soon as failures once `cancel` is set from any thread: a window that closes ends
// the reads of its helper threads this way. Scopes nest.
class FetchCancelScope {
 public:
  explicit FetchCancelScope(const std::atomic<bool>* cancel);
  ~FetchCancelScope();
  FetchCancelScope(const FetchCancelScope&) = delete;
  FetchCancelScope& operator=(const FetchCancelScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};
// The cancel flag of the calling thread's innermost scope, or nullptr.
const std::atomic<bool>* CurrentFetchCancel();

// Bytes that may not stand in a URL as they are (spaces, control characters, GBK characters)
// percent-encoded with upper-case digits; every other byte exactly as written.
std::string EscapeUrlBytes(std::string_view text);

namespace detail {

// Limits that keep a request from blocking its thread for ever, and the certificates trusted for
// https. Tests lower the limits and bring their own certificate authority.
struct FetchSettings {
  long connectTimeoutSeconds = 15;  // connecting, name lookup included
  long noDataSeconds = 30;          // a transfer that moves no byte for this long ends
  // The whole request, redirects included, ends after this long however the bytes trickle in.
  // The pages read (the release page, a share page) are a few hundred KiB at most: under 100 s
  // even on a line of 4 KiB/s. The page fetch blocks its thread, Velmora's window among them,
  // so the limit is no longer than a slow line needs.
  long totalSeconds = 120;
  std::size_t maxBodyBytes = 64u << 20;  // a longer body is a failure (empty result)
  int maxFollowUps = 20;                 // unfollowed 301 answers followed here, in a row
  std::string trustedCertificates;       // PEM file; empty: the system's certificates
};

FetchSettings CurrentFetchSettings();
// Replaces the settings for every later request; returns the previous ones.
FetchSettings SetFetchSettings(const FetchSettings& settings);

}  // namespace detail

}  // namespace common

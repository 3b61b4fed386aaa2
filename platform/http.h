// The HTTP transport: one request, and the answer as raw header text and body bytes.
//
// This is what the system's HTTP service does and nothing more. The programs' rules for a page
// fetch (completing the header lines, the user agent, merging cookies, following a 301 answer,
// converting UTF-8 pages) live above it in common/fetch.h; the download facility's pieces,
// ranges and checks live above HttpTransfers (platform/http_transfers.h).
//
// Addresses are absolute "http://" or "https://" URLs whose bytes are sent as they stand: the
// caller escapes what may not stand in a URL. An "https" address is a secure request (TLS, the
// server's certificate checked). Blocking; callable on several threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace platform::http {

struct Request {
  std::string verb = "GET";
  std::string url;
  // The protocol version of the request line: "HTTP/1.1" or "HTTP/1.0".
  bool http10 = false;
  std::string userAgent;
  // Request header lines separated by "\r\n", sent as given. A line "Name:" without a value is
  // sent as an empty header of that name.
  std::string headers;
  std::string body;  // sent with any verb when not empty, and always with POST
  // Flags:
  bool noCookies = false;       // the process-wide cookie store is neither sent nor filled
  bool noAutoRedirect = false;  // redirect answers come back as they are
  std::string proxy;            // "host:port" of an http proxy; empty: the request goes direct
  // When given and set (from any thread) while the request runs, the request ends soon as a
  // failure: no answer, or the part of the body that had arrived.
  const std::atomic<bool>* cancel = nullptr;
};

// Limits that keep a request from blocking its thread for ever.
struct Limits {
  long connectTimeoutSeconds = 15;  // connecting, name lookup included
  long noDataSeconds = 30;          // a transfer that moves no byte for this long ends
  // The whole request, redirects included, ends as a failure after this long however the bytes
  // trickle in; 0: no overall limit.
  long totalSeconds = 0;
  // A longer body ends the transfer. The body's room grows by doubling but never beyond this,
  // so that a body near the limit does not hold up to twice that in memory.
  std::size_t maxBodyBytes = 64u << 20;
  int maxRedirects = 10;            // redirect answers followed automatically (http, https)
  std::string trustedCertificates;  // PEM file for https; empty: the system's certificates
};

struct Response {
  // A complete header block of the final answer arrived (the body may still be cut short).
  bool answered = false;
  // The final answer's status line and header lines, each ending in "\r\n", and the empty line
  // that closes them. Empty when there was no answer.
  std::string rawHeaders;
  // The body bytes that arrived (after a failure: what arrived before it).
  std::string body;
  // The transfer ended without any failure: not cut short before its Content-Length, in broken
  // chunks, by a reset, a cancel or the overall time limit.
  bool complete = false;
  bool bodyTooLong = false;  // the body went beyond maxBodyBytes; `body` is then empty
};

// Sends one request and reads the whole answer. Redirect answers are followed within the limits
// unless the request says otherwise; a redirect that was to be followed but got no answer counts
// as no answer.
Response Send(const Request& request, const Limits& limits);

}  // namespace platform::http

#pragma once

// HTTPS exchanges bound to a request's context, with a total time-out and a
// redirect policy: libcurl on Linux, WinHTTP on Windows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "base/context.h"
#include "base/error.h"

namespace dravik::platform {

// One HTTP exchange as the caller wants it. Only what is given here is sent:
// the client adds no headers of its own beyond those the protocol needs (Host,
// Content-Length, and on Windows the connection header WinHTTP manages). No
// User-Agent, Accept, Accept-Encoding or Expect header is sent unless listed here.
struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http or https URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with a Content-Length when not empty
};

enum class Redirects {
  follow,  // follow up to maxRedirects redirects; the last answer is the response
  none,    // a redirect answer is itself the response
};

inline constexpr int maxRedirects = 10;

struct HttpOptions {
  // The whole exchange: connecting, TLS, every redirect, sending and reading the body.
  std::chrono::milliseconds timeLimit{0};
  Redirects redirects = Redirects::follow;
  // At most bodyLimit + 1 bytes of a body are ever read; see HttpResponse::body.
  int64_t bodyLimit = 0;
};

// Header fields of one answer, names and values as sent (values trimmed).
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Bounds of the header fields kept from one answer; fields past them are
// dropped, so a hostile server cannot make the client hold more.
inline constexpr size_t maxKeptHeaders = 100;
inline constexpr size_t maxKeptHeaderBytes = size_t{16} * 1024;

struct HttpResponse {
  int status = 0;
  // "https" or "http": the scheme of the final request, after any redirects.
  std::string scheme;
  // The final answer's header fields, within maxKeptHeaders and maxKeptHeaderBytes.
  HttpHeaders headers;
  // The body as received, cut off at bodyLimit + 1 bytes: the transfer stops as
  // soon as one byte more than the limit has arrived, so a body longer than the
  // limit shows as exactly bodyLimit + 1 bytes and an endless one costs no more.
  std::string body;
  // Set when the transfer broke off after the status had arrived (time limit,
  // cancellation, lost connection); `body` then holds what came before.
  std::optional<Error> bodyError;

  // The body as a stream for a bounded read: the bytes of `body`, then `bodyError`
  // if there is one, else the end. Reading it with the same limit gives the body,
  // or "response exceeds its size limit" when the body is longer. The reader
  // refers to this response, which must outlive it.
  ByteReader bodyReader() const;

  // The value of the first header field named `name`, ignoring letter case.
  std::optional<std::string> header(std::string_view name) const;
};

// Sends `request` and waits for the answer, bound to `ctx`: cancelling it from
// another thread aborts the exchange within about 50 ms. Certificates are always
// verified (on Linux against the bundle SSL_CERT_FILE names when set, else the
// system's; on Windows against the system store).
//
// Fails only when no answer came: the connection or TLS failed, the time limit
// passed, the context was cancelled (the error is then ctx.err()), or there were
// more than maxRedirects redirects. Any status code is an answer; the caller
// judges it.
Result<HttpResponse> httpSend(const Context& ctx, const HttpRequest& request,
                              const HttpOptions& options);

// Whether httpSend takes `url` as a request URL: http or https with a host, no
// user information, a port in range, no white space or control characters.
bool isRequestUrl(std::string_view url);

}  // namespace dravik::platform

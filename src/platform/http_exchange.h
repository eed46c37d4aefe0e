#pragma once

// Internals of the HTTP client shared by its platform files: one request and its
// answer without redirects, and the URL handling the redirect loop needs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace dravik::platform {

using HttpClock = std::chrono::steady_clock;

// How often a waiting exchange looks at its context and deadline.
inline constexpr std::chrono::milliseconds httpPollInterval{50};

// The answer to one request.
struct HttpExchange {
  int status = 0;
  std::string location;  // the Location header as sent; empty when absent
  HttpHeaders headers;
  std::string body;  // at most bodyLimit + 1 bytes
  std::optional<Error> bodyError;
};

// Whether the redirect loop follows this answer rather than returning it.
bool isFollowedRedirect(int status, const std::string& location);

// Sends one request (redirects are never followed here) and reads its answer.
// When `skipRedirectBody` is set and the answer is one the loop follows, its
// body is not read. Platform-specific.
Result<HttpExchange> httpExchange(const Context& ctx, HttpClock::time_point deadline,
                                  const HttpRequest& request, int64_t bodyLimit,
                                  bool skipRedirectBody);

// Adds the field of one header line ("Name: value", line break optional) to
// `headers` within the bounds of HttpResponse::headers; a line that is no
// field (a status line, a blank line) adds nothing.
void addHeaderLine(HttpHeaders& headers, std::string_view line);

// Messages for failures without an answer, the same on every platform.
inline constexpr const char* httpTimedOut = "request timed out";
inline constexpr const char* httpUntrusted = "server certificate not trusted";

// The parts of an absolute http(s) URL; nullopt when `url` is not one (no host,
// another scheme, control characters).
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6 literals
  int port = 0;        // the scheme's default when not given
  std::string target;  // path and query, "/" when the path is empty
};
std::optional<UrlParts> parseHttpUrl(std::string_view url);

// `reference` resolved against the absolute URL `base` (RFC 3986 section 5.2),
// without fragment; nullopt when the result is not an http(s) URL.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference);

}  // namespace dravik::platform

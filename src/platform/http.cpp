// The redirect loop and URL handling shared by the curl and WinHTTP clients.
#include <algorithm>
#include <cstring>
#include <limits>

#include "base/ascii.h"
#include "base/hex.h"
#include "base/url.h"
#include "platform/http.h"
#include "platform/http_exchange.h"

namespace dravik::platform {
namespace {

// TCP ports run from 1 to 65535.
constexpr int maxPort = 65535;
// Five digits hold the largest port and keep std::stoi below overflow: "99999" still converts and
// then fails the range check, while "000080" is refused for its length alone.
constexpr size_t maxPortDigits = 5;

// Servers put raw spaces and UTF-8 into Location; requests need them escaped.
std::string escapeUnsafe(std::string_view text) {
  // A "%" passes through unchanged, so a Location that is already escaped is not escaped twice:
  // "/a b%20c" becomes "/a%20b%20c".
  std::string out;
  for (const char c : text) {
    // char may be signed, in which case a UTF-8 byte would be negative and miss the 0x80 test
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) {
      appendPercentEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Whether a redirect that changes the method to GET drops the body, as browsers do.
bool becomesGet(int status, const std::string& method) {
  // 303 turns every method but GET and HEAD into GET, whereas 301 and 302 do so only for POST. A
  // PUT answered with 302, or a POST answered with 307, is sent again with its method and body.
  if (method == "GET" || method == "HEAD") return false;
  return status == 303 || ((status == 301 || status == 302) && method == "POST");
}

}  // namespace

std::optional<UrlParts> parseHttpUrl(std::string_view url) {
  // Checked on the whole URL before it is split, so no part handed on, such as the host or the
  // request target, can hold a line break or a space.
  if (ascii::hasControl(url) || url.find(' ') != std::string_view::npos) return std::nullopt;
  const UrlReference r = splitUrlReference(url);
  if (!r.scheme || !r.authority) return std::nullopt;
  UrlParts parts;
  for (const char c : *r.scheme) parts.scheme += ascii::toLower(c);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  std::string_view authority = *r.authority;
  // Credentials in the URL are not supported.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  // An IPv6 literal contains colons itself, so the port is looked for only behind the bracket:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const size_t colon = authority.rfind(':');
    // Without a colon, `colon` is npos and substr takes the whole authority as the host.
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (parts.host.empty()) return std::nullopt;
  parts.port = parts.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    // std::stoi throws on text that is no number and accepts a sign, so only plain digits may
    // reach it.
    if (port.size() > maxPortDigits || !std::all_of(port.begin(), port.end(), ascii::isDigit)) {
      return std::nullopt;
    }
    parts.port = std::stoi(std::string(port));
    if (parts.port < 1 || parts.port > maxPort) return std::nullopt;
  }
  parts.target = r.path.empty() ? "/" : r.path;
  if (r.query) parts.target += "?" + *r.query;
  return parts;
}

bool isRequestUrl(std::string_view url) {
  return parseHttpUrl(url).has_value();
}

std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference) {
  if (ascii::hasControl(reference)) return std::nullopt;
  const UrlReference b = splitUrlReference(base);
  // Escaping has to come before the final parseHttpUrl check, which refuses any URL with a raw
  // space.
  const UrlReference r = splitUrlReference(escapeUnsafe(reference));
  UrlReference t;
  if (r.scheme) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      t.authority = b.authority;
      if (r.path.empty()) {
        t.path = b.path;
        // A reference of just "?page=2" replaces the base's query, while an empty one keeps it.
        t.query = r.query ? r.query : b.query;
      } else {
        if (r.path.starts_with('/')) {
          t.path = removeDotSegments(r.path);
        } else {
          // Merge (section 5.2.3): the base path up to its last "/".
          std::string merged;
          if (b.authority && b.path.empty()) {
            merged = "/" + r.path;
          } else {
            const size_t slash = b.path.rfind('/');
            // Base path "/a/b" and reference "c" give "/a/c": the last segment goes, its slash
            // stays.
            merged = (slash == std::string::npos ? "" : b.path.substr(0, slash + 1)) + r.path;
          }
          t.path = removeDotSegments(merged);
        }
        t.query = r.query;
      }
    }
  }
  if (!t.scheme || !t.authority) return std::nullopt;
  std::string out = *t.scheme + "://" + *t.authority + t.path;
  if (t.query) out += "?" + *t.query;
  // An absolute reference may bring another scheme or a bad port, so the assembled URL must pass
  // the same check httpSend applies to a request.
  if (!parseHttpUrl(out)) return std::nullopt;
  return out;
}

bool isFollowedRedirect(int status, const std::string& location) {
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  // An empty location would resolve to the current URL and repeat the request, so such an answer
  // goes back to the caller, as do 300 and 304.
  return redirect && !location.empty();
}

void addHeaderLine(HttpHeaders& headers, std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || headers.size() >= maxKeptHeaders) return;
  const std::string_view name = line.substr(0, colon);
  // Blanks in the name rule out folded continuation lines, which start with one and may contain a
  // colon.
  if (name.find_first_of(" \t") != std::string_view::npos) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  size_t kept = 0;
  for (const auto& [keptName, keptValue] : headers) kept += keptName.size() + keptValue.size();
  // Only the field that does not fit is skipped. With 16000 bytes kept, a 500-byte field would
  // pass 16384 and is dropped, but a later one of 100 bytes is still added.
  if (kept + name.size() + value.size() > maxKeptHeaderBytes) return;
  headers.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [fieldName, value] : headers) {
    if (ascii::equalIgnoringCase(fieldName, name)) return value;
  }
  return std::nullopt;
}

ByteReader HttpResponse::bodyReader() const {
  // The offset belongs to the returned reader, so each call to bodyReader starts again at the
  // first byte. Once the bytes are used up, the offset stays put and further reads repeat the
  // error or the end.
  return [this, offset = size_t{0}](char* buffer, size_t size) mutable -> Result<size_t> {
    if (offset < body.size()) {
      const size_t n = std::min(size, body.size() - offset);
      std::memcpy(buffer, body.data() + offset, n);
      offset += n;
      return n;
    }
    if (bodyError) return fail(*bodyError);
    return size_t{0};
  };
}

Result<HttpResponse> httpSend(const Context& ctx, const HttpRequest& request,
                              const HttpOptions& options) {
  // Fixed once before the loop, so all redirects share one time limit instead of each getting a
  // new one.
  const auto deadline = HttpClock::now() + options.timeLimit;
  const bool follow = options.redirects == Redirects::follow;
  // Room for the one byte past the limit.
  const int64_t bodyLimit =
      std::clamp<int64_t>(options.bodyLimit, 0, std::numeric_limits<int64_t>::max() - 1);
  HttpRequest current = request;
  for (int redirects = 0;; ++redirects) {
    const std::optional<UrlParts> url = parseHttpUrl(current.url);
    if (!url) return fail("invalid request URL");
    if (ctx.done()) return fail(ctx.err());
    if (HttpClock::now() >= deadline) return fail(httpTimedOut);
    TRY_ASSIGN(HttpExchange answer, httpExchange(ctx, deadline, current, bodyLimit, follow));
    // This is the same test httpExchange uses to skip a body, so an answer whose body was skipped
    // is never returned as the response.
    if (!follow || !isFollowedRedirect(answer.status, answer.location)) {
      HttpResponse response;
      response.status = answer.status;
      response.scheme = url->scheme;
      response.headers = std::move(answer.headers);
      response.body = std::move(answer.body);
      response.bodyError = std::move(answer.bodyError);
      return response;
    }
    // Checked only once another redirect is due: the first request and ten redirects make up to
    // eleven exchanges, and an eleventh redirect fails.
    if (redirects == maxRedirects) {
      return fail("stopped after " + std::to_string(maxRedirects) + " redirects");
    }
    // Relative locations resolve against the URL that sent them, not against the first request's
    // URL.
    std::optional<std::string> next = resolveUrl(current.url, answer.location);
    if (!next) return fail("invalid redirect location");
    current.url = std::move(*next);
    // The change stays in `current` for later hops: a POST that became GET through a 303 remains
    // GET even if a 307 follows.
    if (becomesGet(answer.status, current.method)) {
      current.method = "GET";
      current.body.clear();
      std::erase_if(current.headers, [](const auto& header) {
        return ascii::equalIgnoringCase(header.first, "Content-Type") ||
               ascii::equalIgnoringCase(header.first, "Content-Length");
      });
    }
  }
}

}  // namespace dravik::platform

// HTTP exchanges through WinHTTP in asynchronous mode: the calling thread waits
// for each step in short slices, so it can give up on the context or the
// deadline at once and close the handles, which aborts whatever is pending.
#include <windows.h>
#include <winsock2.h>  // before windows.h, which would bring the old winsock

#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/http_exchange.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

constexpr DWORD readChunk = 64 * 1024;

// What the status callback reports about the step under way. WinHTTP may call
// back after the exchange was given up, so the callback owns a reference too,
// dropped when the request handle is closing; buffers WinHTTP writes to or
// reads from live here for the same reason.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;
  DWORD error = 0;
  DWORD bytesRead = 0;
  std::string body;
  std::vector<char> buffer;
};
using StateRef = std::shared_ptr<State>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;
  auto* ref = reinterpret_cast<StateRef*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;
    return;
  }
  State& state = **ref;
  std::lock_guard lock(state.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state.error = 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state.error = 0;
      state.bytesRead = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      state.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    default:
      return;
  }
  state.completed = true;
  state.changed.notify_all();
}

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Error winHttpError(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // Wine passes some socket errors through
      return Error(httpTimedOut);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return Error("could not resolve host");
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return Error("could not connect to server");
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return Error(httpUntrusted);
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return Error("secure connection failed");
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return Error("connection lost");
    default:
      return Error("http request failed (error " + std::to_string(code) + ")");
  }
}

Error lastError() {
  return winHttpError(GetLastError());
}

// Arms the state for the next step; call before starting it, as the callback may
// come before the starting call returns.
void arm(State& state) {
  std::lock_guard lock(state.mutex);
  state.completed = false;
  state.error = 0;
  state.bytesRead = 0;
}

// Waits for the step under way to complete.
Status await(State& state, const Context& ctx, HttpClock::time_point deadline) {
  std::unique_lock lock(state.mutex);
  while (!state.completed) {
    if (ctx.done()) return fail(ctx.err());
    if (HttpClock::now() >= deadline) return fail(httpTimedOut);
    state.changed.wait_for(lock, httpPollInterval);
  }
  if (state.error != 0) return fail(winHttpError(state.error));
  return {};
}

// The answer's header fields, from the raw header block WinHTTP keeps.
HttpHeaders queryHeaders(HINTERNET request) {
  HttpHeaders headers;
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return headers;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return headers;
  }
  text.resize(size / sizeof(wchar_t));
  const std::string block = fromWide(text);
  // The first line is the status line, which holds no field.
  size_t start = block.find('\n');
  while (start != std::string::npos && start + 1 < block.size()) {
    const size_t end = block.find('\n', start + 1);
    addHeaderLine(headers,
                  std::string_view(block).substr(
                      start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  return headers;
}

std::optional<std::string> queryLocation(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                           text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  return fromWide(text);
}

}  // namespace

Result<HttpExchange> httpExchange(const Context& ctx, HttpClock::time_point deadline,
                                  const HttpRequest& request, int64_t bodyLimit,
                                  bool skipRedirectBody) {
  const std::optional<UrlParts> url = parseHttpUrl(request.url);
  if (!url) return fail("invalid request URL");
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HttpClock::now());
  // A little past the deadline, so that the wait below is what ends the exchange.
  const int stepLimit =
      static_cast<int>(std::clamp<int64_t>(remaining.count() + 1000, 1, 0x7fffffff));

  // No agent name: WinHTTP then sends no User-Agent header.
  Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session) return fail(lastError());
  if (WinHttpSetStatusCallback(
          session.get(), onStatus,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return fail(lastError());
  }
  // Backstops for work WinHTTP may still do after the exchange was given up.
  WinHttpSetTimeouts(session.get(), stepLimit, stepLimit, stepLimit, stepLimit);

  Handle connection(WinHttpConnect(session.get(), toWide(url->host).c_str(),
                                   static_cast<INTERNET_PORT>(url->port), 0));
  if (!connection) return fail(lastError());
  Handle handle(WinHttpOpenRequest(connection.get(), toWide(request.method).c_str(),
                                   toWide(url->target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return fail(lastError());
  // Redirects are followed by the caller's loop; cookies are not kept.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  auto state = std::make_shared<State>();
  state->body = request.body;
  auto* callbackRef = new StateRef(state);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(callbackRef);
  if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    delete callbackRef;
    return fail(lastError());
  }

  std::wstring headers;
  for (const auto& [name, value] : request.headers) {
    headers += toWide(name) + L": " + toWide(value) + L"\r\n";
  }
  const auto bodySize = static_cast<DWORD>(state->body.size());
  arm(*state);
  if (!WinHttpSendRequest(handle.get(),
                          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()),
                          bodySize == 0 ? WINHTTP_NO_REQUEST_DATA : state->body.data(), bodySize,
                          bodySize, context)) {
    return fail(lastError());
  }
  TRY(await(*state, ctx, deadline));
  arm(*state);
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) return fail(lastError());
  TRY(await(*state, ctx, deadline));

  HttpExchange answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(lastError());
  }
  answer.status = static_cast<int>(status);
  answer.location = queryLocation(handle.get()).value_or("");
  answer.headers = queryHeaders(handle.get());
  if (skipRedirectBody && isFollowedRedirect(answer.status, answer.location)) return answer;

  const auto wanted = static_cast<size_t>(std::max<int64_t>(bodyLimit, 0)) + 1;
  state->buffer.resize(readChunk);
  while (answer.body.size() < wanted) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(readChunk, wanted - answer.body.size()));
    arm(*state);
    if (!WinHttpReadData(handle.get(), state->buffer.data(), chunk, nullptr)) {
      answer.bodyError = lastError();
      break;
    }
    if (Status read = await(*state, ctx, deadline); !read) {
      answer.bodyError = read.error();
      break;
    }
    std::lock_guard lock(state->mutex);
    if (state->bytesRead == 0) break;
    answer.body.append(state->buffer.data(), state->bytesRead);
  }
  // Closing the handles drops whatever of the body was not read.
  return answer;
}

}  // namespace dravik::platform

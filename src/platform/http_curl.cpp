// HTTP exchanges through libcurl's multi interface, so the wait can look at the
// context and the deadline every few milliseconds.
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/ascii.h"
#include "platform/http_exchange.h"
#include "platform/system_text.h"

namespace dravik::platform {
namespace {

bool curlReady() {
  // The static runs curl_global_init once, even when several threads arrive together. Its result
  // is kept, so a failed start makes every later exchange fail too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool hasHeader(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
    return ascii::equalIgnoringCase(header.first, name);
  });
}

std::string trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  // A blank value becomes an empty string, which isFollowedRedirect treats as no location.
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// What the callbacks collect during one transfer.
struct Transfer {
  // Borrowed from httpExchange, which owns the handle; onHeader needs it to ask for the response
  // code.
  CURL* easy = nullptr;
  int64_t bodyLimit = 0;
  bool skipRedirectBody = false;
  int status = 0;
  std::string location;
  HttpHeaders headers;
  // Decides how a later failure is reported: before this is set the whole exchange fails,
  // afterwards the failure becomes the answer's bodyError.
  bool headersDone = false;
  bool stoppedOnPurpose = false;  // the body reached its limit or was not wanted
  std::string body;
};

// Curl calls this once per header line. Returning anything but the line's length makes curl abort
// the transfer, which is how an unwanted redirect body is avoided.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim answer (100 Continue) may come first.
    t.location.clear();
    t.headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim block leaves headersDone unset, so a connection lost after "100 Continue" still
    // counts as no answer.
    if (code >= 200) {
      t.status = static_cast<int>(code);
      t.headersDone = true;
      // Decided at the blank line because Location may stand anywhere in the block.
      if (t.skipRedirectBody && isFollowedRedirect(t.status, t.location)) {
        t.stoppedOnPurpose = true;
        return 0;
      }
    }
  } else {
    // 9 is the length of "location:". If the field is repeated, the last one wins.
    if (ascii::startsWithIgnoringCase(line, "location:")) t.location = trim(line.substr(9));
    addHeaderLine(t.headers, line);
  }
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // With a limit of 10 and 8 bytes held, room is 3, so a chunk of 5 adds 3 and the body ends at 11
  // bytes. The subtraction cannot wrap, because the transfer stops once the body reaches limit +
  // 1.
  const auto room = static_cast<size_t>(t.bodyLimit + 1) - t.body.size();
  t.body.append(data, std::min(n, room));
  if (t.body.size() > static_cast<size_t>(t.bodyLimit)) {
    // One byte past the limit is enough to know the body is too long.
    t.stoppedOnPurpose = true;
    // Taking fewer bytes than offered makes curl end with a write error, which httpExchange
    // ignores because stoppedOnPurpose is set.
    return 0;
  }
  return n;
}

// The messages for the failures users meet; the rest keep curl's wording.
Error transferError(CURLcode code) {
  switch (code) {
    // Curl's own timer and the deadline check in httpExchange may fire in either order, so both
    // give the same message.
    case CURLE_OPERATION_TIMEDOUT:
      return Error(httpTimedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Error("could not resolve host");
    case CURLE_COULDNT_CONNECT:
      return Error("could not connect to server");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return Error(httpUntrusted);
    case CURLE_SSL_CONNECT_ERROR:
      return Error("secure connection failed");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return Error("connection lost");
    default: {
      return Error("http request failed: " + asErrorText(curl_easy_strerror(code)));
    }
  }
}

// `headers` is an out parameter so that the caller gets the list, even a partly built one, and can
// free it when this fails.
Status configure(CURL* easy, Transfer& transfer, const HttpRequest& request, curl_slist*& headers,
                 long timeLimitMs) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    // After the first refused option the rest are skipped, and the failure is reported once at the
    // end.
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Trust what OpenSSL-based tools trust when it points elsewhere.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != 0) {
    set(CURLOPT_CAINFO, file);
  }
  set(CURLOPT_TIMEOUT_MS, std::max(timeLimitMs, 1L));
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &transfer);

  // HEAD needs the no-body option: as a mere custom method name, curl would wait for a body that
  // never comes.
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // A POST without a body comes here too, so that it carries a zero Content-Length. Curl does not
  // copy the data, so `request` must outlive the transfer; the explicit size lets the body contain
  // zero bytes.
  if (!request.body.empty() || request.method == "POST") {
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(headers, line.c_str());
    // On failure curl returns null and leaves the old list intact, so `headers` is replaced only
    // after this check; otherwise the list would be lost.
    if (next == nullptr) return fail("out of memory");
    headers = next;
  }
  // "Name:" stops curl from adding a header of its own.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // Setting post fields makes curl add a form Content-Type, which the bare "Content-Type:" line
    // suppresses unless the caller gave one.
    if (hasHeader(request, name)) continue;
    curl_slist* next = curl_slist_append(headers, (std::string(name) + ":").c_str());
    if (next == nullptr) return fail("out of memory");
    headers = next;
  }
  set(CURLOPT_HTTPHEADER, headers);
  if (!ok) return fail("http request failed: unsupported client option");
  return {};
}

}  // namespace

Result<HttpExchange> httpExchange(const Context& ctx, HttpClock::time_point deadline,
                                  const HttpRequest& request, int64_t bodyLimit,
                                  bool skipRedirectBody) {
  if (!curlReady()) return fail("http request failed: libcurl did not start");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail("out of memory");

  // Curl holds this object's address for its callbacks, so it must stay in place until the
  // transfer is detached.
  Transfer transfer;
  transfer.easy = easy.get();
  transfer.bodyLimit = std::max<int64_t>(bodyLimit, 0);
  transfer.skipRedirectBody = skipRedirectBody;
  curl_slist* rawHeaders = nullptr;
  // May be zero or negative by now. configure raises it to 1 ms, as curl reads a timeout of 0 as
  // no limit.
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HttpClock::now());
  const Status configured =
      configure(easy.get(), transfer, request, rawHeaders, static_cast<long>(remaining.count()));
  // Takes ownership before the result is checked, so the early return below frees the list as
  // well.
  std::unique_ptr<curl_slist, ListDeleter> headers(rawHeaders);
  TRY(configured);

  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    return fail("http request failed: could not start the transfer");
  }
  // Declared last and so destroyed first: on every return the easy handle leaves the multi handle
  // before the header list is freed and either handle is cleaned up.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), easy.get()};

  std::optional<Error> interrupted;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      return fail("http request failed: transfer error");
    }
    // Looked at before the context and the deadline, so a transfer that finished in this pass
    // counts even if either has just run out.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    if (ctx.done()) {
      interrupted = ctx.err();
      break;
    }
    if (HttpClock::now() >= deadline) {
      interrupted = Error(httpTimedOut);
      break;
    }
    // Returns early when the sockets have activity; otherwise the interval limits how long a
    // cancellation goes unnoticed.
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(httpPollInterval.count()), nullptr);
  }

  // A deliberate stop also ends with a curl error, which must not be reported as a failure.
  if (!interrupted && result != CURLE_OK && !transfer.stoppedOnPurpose) {
    interrupted = transferError(result);
  }
  // If the connection drops 300 bytes into a 200 answer, the caller gets status 200, those 300
  // bytes and "connection lost" as bodyError; if it drops before the headers are complete, the
  // exchange fails.
  if (interrupted && !transfer.headersDone) return fail(*interrupted);
  HttpExchange answer;
  answer.status = transfer.status;
  answer.location = std::move(transfer.location);
  answer.headers = std::move(transfer.headers);
  answer.body = std::move(transfer.body);
  answer.bodyError = std::move(interrupted);
  return answer;
}

}  // namespace dravik::platform

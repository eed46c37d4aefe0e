// The HTTP client against the local HTTPS server, natively and under Wine.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/http_exchange.h"
#include "support/host.h"
#include "support/https_server.h"

namespace dravik::platform {
namespace {

using test::HttpsServer;
using test::ScriptedAnswer;
using namespace std::chrono_literals;
using Listener = HttpsServer::Listener;

// Generous: only a broken exchange comes near it, and then the test fails anyway.
constexpr std::chrono::milliseconds relaxed = 20s;

HttpOptions optionsWith(Redirects redirects, int64_t bodyLimit = 4096,
                        std::chrono::milliseconds timeLimit = relaxed) {
  HttpOptions options;
  options.timeLimit = timeLimit;
  options.redirects = redirects;
  options.bodyLimit = bodyLimit;
  return options;
}

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// Everything the reader gives, as a bounded read sees it.
Result<std::string> drain(const ByteReader& reader) {
  std::string out;
  char buffer[1000];
  for (;;) {
    TRY_ASSIGN(const size_t n, reader(buffer, sizeof buffer));
    if (n == 0) return out;
    out.append(buffer, n);
  }
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = HttpsServer::unavailableReason()) GTEST_SKIP() << *reason;
    auto shared = HttpsServer::shared();
    ASSERT_TRUE(shared) << shared.error().message();
    server_ = *shared;
  }

  // A path answering with a redirect to `target`.
  std::string redirectTo(const std::string& target, int status = 302) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = {{"Location", target}};
    answer.body = "moved";
    return server_->script(answer);
  }

  HttpsServer* server_ = nullptr;
  Context ctx_;
};

TEST_F(HttpTest, AnswersComeBackWithStatusSchemeAndBody) {
  struct Case {
    std::string name;
    std::function<std::string()> url;  // scripts the server, gives the URL to ask
    Redirects redirects;
    int status;
    std::string scheme;
    std::string body;
  };
  auto ok = [&] { return server_->script({.status = 200, .body = "catalogue"}); };
  const std::vector<Case> cases = {
      {"plain answer", [&] { return server_->url(ok()); }, Redirects::follow, 200, "https",
       "catalogue"},
      {"status other than 200 is an answer",
       [&] { return server_->url(server_->script({.status = 404, .body = "gone"})); },
       Redirects::follow, 404, "https", "gone"},
      {"redirect followed to https", [&] { return server_->url(redirectTo(server_->url(ok()))); },
       Redirects::follow, 200, "https", "catalogue"},
      {"relative redirect followed", [&] { return server_->url(redirectTo(ok(), 301)); },
       Redirects::follow, 200, "https", "catalogue"},
      {"redirect to plain http reports http",
       [&] { return server_->url(redirectTo(server_->url(ok(), Listener::http))); },
       Redirects::follow, 200, "http", "catalogue"},
      {"redirect not followed is the answer",
       [&] { return server_->url(redirectTo(server_->url(ok()))); }, Redirects::none, 302, "https",
       "moved"},
      {"redirect without location is the answer",
       [&] { return server_->url(server_->script({.status = 302, .body = "nowhere"})); },
       Redirects::follow, 302, "https", "nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = httpSend(ctx_, get(c.url()), optionsWith(c.redirects));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->scheme, c.scheme);
    EXPECT_EQ(response->body, c.body);
    EXPECT_FALSE(response->bodyError);
  }
}

TEST_F(HttpTest, RedirectNotFollowedNeverReachesItsTarget) {
  const std::string target = server_->script({.body = "elsewhere"});
  auto response = httpSend(ctx_, get(server_->url(redirectTo(server_->url(target), 307))),
                           optionsWith(Redirects::none));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 307);
  EXPECT_TRUE(server_->requests(target).empty());
}

TEST_F(HttpTest, RedirectsStopAfterTen) {
  // A chain of `hops` redirects ending at a 200 answer.
  auto chain = [&](int hops) {
    std::string next = server_->script({.body = "end"});
    for (int i = 0; i < hops; ++i) next = redirectTo(next);
    return server_->url(next);
  };
  auto followed = httpSend(ctx_, get(chain(maxRedirects)), optionsWith(Redirects::follow));
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->body, "end");

  const std::string tooLong = chain(maxRedirects + 1);
  auto refused = httpSend(ctx_, get(tooLong), optionsWith(Redirects::follow));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "stopped after 10 redirects");
}

TEST_F(HttpTest, RedirectKeepsOrDropsTheBodyByStatus) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers sent = {{"content-type", "application/json"}, {"x-probe", "kept"}};
  struct Case {
    int status;
    std::string method;  // of the request that arrives after the redirect
    std::string body;
    Headers headers;  // the caller's headers that arrive with it
  };
  // A request that becomes a GET loses the headers that described its body.
  const std::vector<Case> cases = {{307, "POST", "{\"a\":1}", sent},
                                   {308, "POST", "{\"a\":1}", sent},
                                   {303, "GET", "", {{"x-probe", "kept"}}},
                                   {302, "GET", "", {{"x-probe", "kept"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string target = server_->script({.status = 201});
    const std::string hop = redirectTo(target, c.status);
    HttpRequest request;
    request.method = "POST";
    request.url = server_->url(hop);
    request.headers = sent;
    request.body = "{\"a\":1}";
    auto response = httpSend(ctx_, request, optionsWith(Redirects::follow));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 201);
    const auto arrived = server_->requests(target);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].method, c.method);
    EXPECT_EQ(arrived[0].body, c.body);
    EXPECT_EQ(test::ownHeaders(arrived[0]), c.headers);
    // The hop that answered with the redirect got everything.
    const auto first = server_->requests(hop);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(test::ownHeaders(first[0]), sent);
  }
}

TEST_F(HttpTest, BodyIsCutOneBytePastItsLimit) {
  constexpr int64_t limit = 4096;
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    size_t received;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", {.bodySize = limit}, limit},
      {"one byte more", {.bodySize = limit + 1}, limit + 1},
      {"far more announced", {.bodySize = 50'000'000}, limit + 1},
      {"endless", {.endless = true}, limit + 1},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response =
        httpSend(ctx_, get(server_->url(server_->script(c.answer))), optionsWith(Redirects::none));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), c.received);
    EXPECT_FALSE(response->bodyError);
    auto streamed = drain(response->bodyReader());
    ASSERT_TRUE(streamed);
    EXPECT_EQ(*streamed, response->body);
  }
}

TEST_F(HttpTest, TimeLimitEndsTheExchange) {
  const auto limit = 300ms;
  // No answer at all: no response.
  auto silent = httpSend(ctx_, get(server_->url(server_->script({.silent = true}))),
                         optionsWith(Redirects::follow, 4096, limit));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(), "request timed out");
  EXPECT_FALSE(silent.error().is(ErrorKind::canceled));

  // The time limit covers the whole chain of redirects: every hop alone is well
  // within it, together they are over it.
  const auto hopLimit = 700ms;
  std::string next = server_->script({.body = "late", .delaySeconds = 0.25});
  for (int hop = 0; hop < 4; ++hop) {
    next = server_->script(
        {.status = 302, .headers = {{"Location", server_->url(next)}}, .delaySeconds = 0.25});
  }
  auto redirected =
      httpSend(ctx_, get(server_->url(next)), optionsWith(Redirects::follow, 4096, hopLimit));
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().message(), "request timed out");

  // Headers came, the body did not: an answer whose body read fails. The
  // limit is meant to run out during the body; on a loaded machine (Wine
  // most) connecting, TLS and the headers alone can take longer. Such an
  // attempt got no answer at all and says nothing of the body, so it is
  // tried again with a limit twice as long.
  const std::string stalledPath = server_->script({.bodySize = 100, .stallBody = true});
  Result<HttpResponse> stalled = fail("not sent");
  for (auto stallLimit = limit;; stallLimit *= 2) {
    stalled = httpSend(ctx_, get(server_->url(stalledPath)),
                       optionsWith(Redirects::follow, 4096, stallLimit));
    if (stalled || stalled.error().message() != "request timed out" || stallLimit >= relaxed) {
      break;
    }
  }
  ASSERT_TRUE(stalled) << stalled.error().message();
  EXPECT_EQ(stalled->status, 200);
  ASSERT_TRUE(stalled->bodyError);
  EXPECT_EQ(stalled->bodyError->message(), "request timed out");
  auto streamed = drain(stalled->bodyReader());
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().message(), "request timed out");
}

TEST_F(HttpTest, InterruptEndsAWaitingExchangeWithTheContextError) {
  const std::string path = server_->script({.silent = true});
  // Once the request has arrived, so the exchange is surely under way.
  std::thread interrupter([&] {
    server_->awaitRequest(path);
    ctx_.cancel();
  });
  // The time limit is far away: only the interrupt can end this early.
  auto response = httpSend(ctx_, get(server_->url(path)), optionsWith(Redirects::follow));
  interrupter.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "context canceled");
  EXPECT_TRUE(response.error().is(ErrorKind::canceled));
  EXPECT_EQ(server_->requests(path).size(), 1u);
}

TEST_F(HttpTest, InterruptDuringTheBodyFailsTheBody) {
  const std::string path = server_->script({.bodySize = 100, .stallBody = true});
  // Once the headers are out; the client takes them in before it next looks at
  // the context (curl reads what has arrived first, WinHTTP's callback needs a
  // moment more).
  std::thread interrupter([&] {
    if (server_->awaitRequest(path)) std::this_thread::sleep_for(100ms);
    ctx_.cancel();
  });
  auto response = httpSend(ctx_, get(server_->url(path)), optionsWith(Redirects::follow));
  interrupter.join();
  ASSERT_TRUE(response) << response.error().message();
  ASSERT_TRUE(response->bodyError);
  EXPECT_TRUE(response->bodyError->is(ErrorKind::canceled));
}

TEST_F(HttpTest, CancelledContextSendsNothing) {
  const std::string path = server_->script({});
  ctx_.cancel();
  auto response = httpSend(ctx_, get(server_->url(path)), optionsWith(Redirects::follow));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(), "context canceled");
  EXPECT_TRUE(server_->requests(path).empty());
}

TEST_F(HttpTest, OnlyTheCallersHeadersAndBodyArrive) {
  struct Case {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", {}, ""},
      {"POST",
       {{"content-type", "application/json"}},
       "{\"id\":\"x\",\"app\":\"caf\xc3\xa9 \\u003c\"}\r\n\x01"},
      {"POST", {{"content-type", "application/json"}}, std::string(70000, 'b')},
      {"GET", {{"x-probe", "one two"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.body.size()));
    const std::string path = server_->script({.status = 201, .body = "{}"});
    HttpRequest request;
    request.method = c.method;
    request.url = server_->url(path);
    request.headers = c.headers;
    request.body = c.body;
    auto response = httpSend(ctx_, request, optionsWith(Redirects::none));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 201);
    const auto arrived = server_->requests(path);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].method, c.method);
    EXPECT_EQ(arrived[0].body, c.body);
    EXPECT_EQ(test::ownHeaders(arrived[0]), c.headers);
  }
}

TEST_F(HttpTest, FailuresWithoutAnAnswer) {
  const std::string path = server_->script({});
  struct Case {
    std::string name;
    std::string url;
    std::string message;
  };
  // Wine reports a refused certificate as a failed handshake.
  const std::string untrusted =
      test::runningUnderWine() ? "secure connection failed" : "server certificate not trusted";
  const std::vector<Case> cases = {
      {"certificate from an unknown CA", server_->url(path, Listener::untrusted), untrusted},
      {"nothing listening", "https://127.0.0.1:9/rules/catalog.json",
       "could not connect to server"},
      {"not an http URL", "ftp://127.0.0.1/x", "invalid request URL"},
      {"no host", "https:///x", "invalid request URL"},
      {"redirect to another scheme", server_->url(redirectTo("ftp://127.0.0.1/x")),
       "invalid redirect location"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = httpSend(ctx_, get(c.url), optionsWith(Redirects::follow));
    ASSERT_FALSE(response) << response->status;
    EXPECT_EQ(response.error().message(), c.message);
  }
  // The refused handshake let no request through.
  EXPECT_TRUE(server_->requests(path).empty());
}

// The final answer's header fields come back, within their bounds; those of a
// redirect on the way do not.
TEST_F(HttpTest, HeadersOfTheFinalAnswerComeBack) {
  const std::string final =
      server_->script({.headers = {{"X-Probe", "one two"}}, .body = "catalogue", .etag = "\"v1\""});
  const std::string hop = server_->script(
      {.status = 302, .headers = {{"Location", server_->url(final)}, {"X-Hop", "1"}}});
  auto response = httpSend(ctx_, get(server_->url(hop)), optionsWith(Redirects::follow));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->header("etag"), std::optional<std::string>("\"v1\""));
  EXPECT_EQ(response->header("X-PROBE"), std::optional<std::string>("one two"));
  EXPECT_FALSE(response->header("X-Hop").has_value());
  EXPECT_FALSE(response->header("Location").has_value());

  // A conditional request naming the server's tag: 304, no body, the tag again.
  HttpRequest conditional = get(server_->url(final));
  conditional.headers = {{"If-None-Match", "\"v1\""}};
  auto notModified = httpSend(ctx_, conditional, optionsWith(Redirects::follow));
  ASSERT_TRUE(notModified) << notModified.error().message();
  EXPECT_EQ(notModified->status, 304);
  EXPECT_EQ(notModified->body, "");
  EXPECT_FALSE(notModified->bodyError);
  EXPECT_EQ(notModified->header("ETag"), std::optional<std::string>("\"v1\""));

  ScriptedAnswer many;
  for (int i = 0; i < 150; ++i) many.headers.emplace_back("X-" + std::to_string(i), "v");
  many.headers.emplace_back("X-Big", std::string(20000, 'b'));
  auto crowded =
      httpSend(ctx_, get(server_->url(server_->script(many))), optionsWith(Redirects::none));
  ASSERT_TRUE(crowded) << crowded.error().message();
  EXPECT_EQ(crowded->headers.size(), maxKeptHeaders);
  EXPECT_FALSE(crowded->header("X-Big").has_value());
}

TEST(AddHeaderLine, KeepsFieldsAndSkipsTheRest) {
  HttpHeaders headers;
  for (const std::string_view line :
       {"ETag: \"a\"\r\n", "Last-Modified:Tue, 15 Dec 2026\r\n", "HTTP/1.1 200 OK\r\n", "\r\n",
        ": no name\r\n", "Bad Name: x\r\n", "Empty:\r\n"}) {
    addHeaderLine(headers, line);
  }
  EXPECT_EQ(headers,
            (HttpHeaders{{"ETag", "\"a\""}, {"Last-Modified", "Tue, 15 Dec 2026"}, {"Empty", ""}}));
}

TEST(ResolveUrl, ResolvesReferencesAgainstTheRequestUrl) {
  struct Case {
    std::string reference;
    std::optional<std::string> resolved;
  };
  const std::string base = "https://h.example:8443/b/c/d;p?q";
  const std::vector<Case> cases = {
      {"g", "https://h.example:8443/b/c/g"},
      {"./g", "https://h.example:8443/b/c/g"},
      {"g/", "https://h.example:8443/b/c/g/"},
      {"/g", "https://h.example:8443/g"},
      {"//other/g", "https://other/g"},
      {"?y", "https://h.example:8443/b/c/d;p?y"},
      {"g?y#s", "https://h.example:8443/b/c/g?y"},
      {"", "https://h.example:8443/b/c/d;p?q"},
      {"../g", "https://h.example:8443/b/g"},
      {"../../../g", "https://h.example:8443/g"},
      {"/./g/../h", "https://h.example:8443/h"},
      {"http://plain/x", "http://plain/x"},
      {"HTTPS://Upper/x", "HTTPS://Upper/x"},
      {"/caf\xc3\xa9 x", "https://h.example:8443/caf%C3%A9%20x"},
      {"ftp://h/x", std::nullopt},
      {"https:///x", std::nullopt},
      {"/a\nb", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveUrl(base, c.reference), c.resolved) << c.reference;
  }
}

TEST(ParseHttpUrl, SplitsWhatTheRequestNeeds) {
  struct Case {
    std::string url;
    std::optional<UrlParts> parts;
  };
  const std::vector<Case> cases = {
      {"https://127.0.0.1:8443/rules/catalog.json?v=1",
       UrlParts{"https", "127.0.0.1", 8443, "/rules/catalog.json?v=1"}},
      {"HTTPS://Host", UrlParts{"https", "Host", 443, "/"}},
      {"http://host:/x", UrlParts{"http", "host", 80, "/x"}},
      {"https://[::1]:9/x", UrlParts{"https", "::1", 9, "/x"}},
      {"https://host:0/", std::nullopt},
      {"https://host:65536/", std::nullopt},
      {"https://user@host/", std::nullopt},
      {"https://host/a b", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"/relative", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = parseHttpUrl(c.url);
    ASSERT_EQ(parts.has_value(), c.parts.has_value());
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.parts->scheme);
    EXPECT_EQ(parts->host, c.parts->host);
    EXPECT_EQ(parts->port, c.parts->port);
    EXPECT_EQ(parts->target, c.parts->target);
  }
}

}  // namespace
}  // namespace dravik::platform

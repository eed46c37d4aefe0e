#include "suggest/send.h"

#include "base/byte_reader.h"
#include "platform/http.h"
#include "suggest/suggestion.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik {
namespace {

// Where suggestions go: a setting of the build, never of the user.
constexpr const char* suggestionURL = DRAVIK_SUGGEST_URL;

constexpr const char* notConfirmed = "the server did not confirm the request";

Result<suggestionReceipt> decodeReceipt(std::string_view body) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(body));
  if (doc.node(JsonDocument::rootId).type != JsonType::object) {
    return fail("a receipt must be a JSON object");
  }
  suggestionReceipt receipt;
  TRY(decodeMembers(doc, JsonDocument::rootId, {"id"},
                    [&](size_t, uint32_t value) { return decodeText(doc, value, receipt.ID); }));
  return receipt;
}

}  // namespace

Result<suggestionReceipt> sendSuggestionTo(const Engine& engine, const Context& ctx,
                                           const Request& request, const std::string& url,
                                           std::chrono::milliseconds timeLimit) {
  TRY_ASSIGN(const suggestion body, engine.makeSuggestion(request));

  platform::HttpRequest post;
  post.method = "POST";
  post.url = url;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = encodeSuggestion(body);

  platform::HttpOptions options;
  options.timeLimit = timeLimit;
  // A redirect is the server's final word; the body must not go anywhere else.
  options.redirects = platform::Redirects::none;
  options.bodyLimit = suggestionReplyLimit;

  auto response = platform::httpSend(ctx, post, options);
  if (!response) return failWrapped("send cleanup support request", response.error());
  if (response->status != 200 && response->status != 201) {
    return fail("the request was not accepted (HTTP " + std::to_string(response->status) + ")");
  }
  TRY_ASSIGN(const std::string reply, readBounded(response->bodyReader(), suggestionReplyLimit));
  auto receipt = decodeReceipt(reply);
  if (!receipt || receipt->ID != body.ID) return fail(notConfirmed);
  return *receipt;
}

Result<suggestionReceipt> Engine::sendSuggestion(Context& ctx, const Request& request) const {
  return sendSuggestionTo(*this, ctx, request, suggestionURL, suggestionTimeLimit);
}

}  // namespace dravik

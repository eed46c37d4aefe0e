#include "suggest/send.h"

#include "base/byte_reader.h"
#include "platform/http.h"
#include "suggest/suggestion.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik {
namespace {

constexpr const char* notConfirmed = "the server did not confirm the request";

Result<SuggestionReceipt> decodeReceipt(std::string_view body) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(body));
  if (doc.node(JsonDocument::rootId).type != JsonType::object) {
    return fail("a receipt must be a JSON object");
  }
  SuggestionReceipt receipt;
  const JsonField fields[] = {{"id", receipt.id}};
  TRY(decodeFields(doc, JsonDocument::rootId, fields));
  return receipt;
}

}  // namespace

SuggestionEndpoint builtInSuggestionEndpoint() {
  return {DRAVIK_SUGGEST_URL, suggestionTimeLimit};
}

Result<SuggestionReceipt> sendSuggestion(const Context& ctx, const SuggestRequest& request,
                                         const PlatformPaths& folders,
                                         const SuggestionEndpoint& endpoint) {
  TRY_ASSIGN(const Suggestion body, makeSuggestion(request, folders));

  platform::HttpRequest post;
  post.method = "POST";
  post.url = endpoint.url;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = encodeSuggestion(body);

  platform::HttpOptions options;
  options.timeLimit = endpoint.timeLimit;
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
  if (!receipt || receipt->id != body.id) return fail(notConfirmed);
  return *receipt;
}

}  // namespace dravik

#include "protocol/front_end.h"

#include <tuple>

#include "protocol/records_json.h"
#include "wire/json_record.h"
#include "wire/json_writer.h"

namespace dravik {
namespace {

// The line that typedRequest reads `request` from.
RequestLine requestLineOf(const DesktopRequest& request) {
  RequestLine line;
  const auto put = [&](const auto& action) {
    using Typed = std::decay_t<decltype(line.*action.request)>;
    if (const auto* typed = std::get_if<Typed>(&request)) {
      line.action = action.name;
      line.*action.request = *typed;
    }
  };
  std::apply([&](const auto&... action) { (put(action), ...); }, requestActions);
  if (const auto* scan = std::get_if<ScanRequest>(&request)) line.progress = scan->progress;
  if (const auto* clean = std::get_if<CleanRequest>(&request)) line.progress = clean->progress;
  return line;
}

Status badAnswer(std::string_view what) {
  return fail("the engine's answer is not understood: " + std::string(what));
}

Status needResult(const Response& response) {
  if (!response.ok || response.result == 0) return badAnswer("it has no result");
  if (response.document.node(response.result).type != JsonType::object) {
    return badAnswer("its result is not an object");
  }
  return {};
}

// The record in the response's "result"; `what` names the action's answer.
template <class Record>
Result<Record> resultOf(const Response& response, std::string_view what) {
  TRY(needResult(response));
  Record result;
  if (Status read = decodeJsonRecord(response.document, response.result, result); !read) {
    return failWrapped("the engine's " + std::string(what) + " is not understood", read.error());
  }
  return result;
}

// Whether the object `id` has a member that `name` matches.
bool hasMember(const JsonDocument& doc, uint32_t id, std::string_view name) {
  bool found = false;
  doc.forEachChild(id, [&](uint32_t member) {
    found = found || matchMember(std::array{name}, doc.node(member).key) == 0;
  });
  return found;
}

}  // namespace

std::string encodeRequest(const DesktopRequest& request) {
  JsonWriter out;
  writeJsonRecord(out, requestLineOf(request));
  out.output() += '\n';
  return std::move(out.output());
}

Result<EngineLine> readEngineLine(std::string_view line) {
  auto parsed = JsonDocument::parse(line);
  if (!parsed) return failWrapped("the engine wrote a line that is not JSON", parsed.error());
  JsonDocument& doc = *parsed;
  if (doc.node(JsonDocument::rootId).type != JsonType::object) {
    return fail("the engine wrote a line that is not an object");
  }
  OutputLine<JsonValueRef, JsonValueRef> read;
  if (Status status = decodeJsonRecord(doc, JsonDocument::rootId, read); !status) {
    return failWrapped("the engine's answer is not understood", status.error());
  }
  if (read.ok) {
    Response response{.line = std::string(line),
                      .ok = *read.ok,
                      .error = std::move(read.error),
                      .document = std::move(doc),
                      .result = read.result.id};
    return EngineLine(std::move(response));
  }
  if (read.progress.id == 0) {
    return fail("the engine wrote a line that is neither a response nor progress");
  }
  // A clean's progress counts targets; a scan's counts folders.
  const auto progress = [&]<class Progress>(Progress step) -> Result<EngineLine> {
    if (Status status = decodeJsonRecord(doc, read.progress.id, step); !status) {
      return failWrapped("the engine's progress is not understood", status.error());
    }
    return EngineLine(std::move(step));
  };
  const bool counted = doc.node(read.progress.id).type == JsonType::object &&
                       hasMember(doc, read.progress.id, "done");
  return counted ? progress(CleanProgress{}) : progress(ScanProgress{});
}

Result<ScanResult> scanResultOf(const Response& response) {
  TRY_ASSIGN(ScanResult result, resultOf<ScanResult>(response, "scan"));
  if (result.scanId.empty()) return fail("the engine's scan is not understood: it has no scanId");
  return result;
}

Result<CleanupResult> cleanupResultOf(const Response& response) {
  return resultOf<CleanupResult>(response, "clean");
}

Result<RulesStatus> rulesStatusOf(const Response& response) {
  return resultOf<RulesStatus>(response, "catalogue check");
}

Result<SuggestionReceipt> suggestionReceiptOf(const Response& response) {
  return resultOf<SuggestionReceipt>(response, "suggestion");
}

Result<KeepResult> keepResultOf(const Response& response) {
  return resultOf<KeepResult>(response, "keep list");
}

}  // namespace dravik

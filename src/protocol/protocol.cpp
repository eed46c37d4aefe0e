#include "protocol/protocol.h"

#include <tuple>
#include <variant>

#include "wire/json_document.h"
#include "wire/json_record.h"
#include "wire/json_writer.h"

namespace dravik {

Result<RequestLine> decodeRequestLine(std::string_view line) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(line));
  const JsonNode& root = doc.node(JsonDocument::rootId);
  if (root.type != JsonType::object && root.type != JsonType::null) {
    return fail("a request must be a JSON object");
  }
  RequestLine request;
  TRY(decodeJsonRecord(doc, JsonDocument::rootId, request));
  return request;
}

DesktopRequest typedRequest(RequestLine line) {
  DesktopRequest typed = UnknownRequest{};
  const auto pick = [&](const auto& action) {
    if (line.action == action.name) typed = std::move(line.*action.request);
  };
  std::apply([&](const auto&... action) { (pick(action), ...); }, requestActions);
  // One member asks for progress, whichever action can give it.
  if (auto* scan = std::get_if<ScanRequest>(&typed)) scan->progress = line.progress;
  if (auto* clean = std::get_if<CleanRequest>(&typed)) clean->progress = line.progress;
  return typed;
}

Result<DesktopRequest> decodeRequest(std::string_view line) {
  TRY_ASSIGN(RequestLine request, decodeRequestLine(line));
  return typedRequest(std::move(request));
}

namespace {

// A close guess of the encoded size, so a large scan result is written into
// one allocation instead of a chain of doublings that copy it again and again.
size_t sizeGuess(const Node& node) {
  size_t bytes = 96 + node.name.size() + node.path.size() + node.path.size() / 8 +
                 categoryName(node.category).size();
  for (const Node& child : node.children) bytes += sizeGuess(child);
  return bytes;
}

size_t sizeGuess(const ActionResult& result) {
  const auto* scan = std::get_if<ScanResult>(&result);
  if (scan == nullptr) return 256;
  size_t bytes = 512 + sizeGuess(scan->root);
  for (const Item& item : scan->items) {
    bytes += 256 + item.id.size() + item.title.size() + item.note.size();
    for (const Entry& entry : item.entries) bytes += 64 + entry.name.size() + entry.path.size() * 2;
  }
  for (const SharedBetween& shared : scan->sharedBetween) {
    bytes += 48;
    for (const std::string& path : shared.paths) bytes += 4 + path.size() * 2;
  }
  return bytes;
}

template <class Progress>
std::string progressLine(const Progress& progress) {
  OutputLine<std::monostate, const Progress*> line;
  line.progress = &progress;
  JsonWriter out;
  writeJsonRecord(out, line);
  out.output() += '\n';
  return std::move(out.output());
}

}  // namespace

std::string encodeProgress(const ScanProgress& progress) {
  return progressLine(progress);
}

std::string encodeProgress(const CleanProgress& progress) {
  return progressLine(progress);
}

std::string encodeResponse(const Result<ActionResult>& outcome) {
  JsonWriter out;
  OutputLine<const ActionResult*, std::monostate> line;
  line.ok = outcome.has_value();
  if (outcome) {
    out.reserve(sizeGuess(*outcome));
    line.result = &*outcome;
  } else {
    line.error = outcome.error().message();
  }
  writeJsonRecord(out, line);
  out.output() += '\n';
  return std::move(out.output());
}

}  // namespace dravik

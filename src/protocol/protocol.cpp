#include "protocol/protocol.h"

#include <array>
#include <tuple>
#include <vector>

#include "base/rfc3339.h"
#include "domain/names.h"
#include "domain/record_names.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik {

namespace {

// The members of each request, by name.
std::array<JsonField, 1> fieldsOf(ScanRequest& request) {
  return {{{"root", request.root}}};
}

std::array<JsonField, 1> fieldsOf(RulesRequest& request) {
  return {{{"force", request.force}}};
}

std::array<JsonField, 2> fieldsOf(CleanRequest& request) {
  return {{{"scanId", request.scanId}, {"ids", request.ids}}};
}

std::array<JsonField, 5> fieldsOf(SuggestRequest& request) {
  return {{{"app", request.app},
           {"id", request.id},
           {"osVersion", request.osVersion},
           {"folder", request.folder},
           {"bytes", request.bytes}}};
}

// The actions: each one's name and the member of a line that holds its
// request, in the order their members are matched.
template <class Typed>
struct Action {
  std::string_view name;
  Typed RequestLine::*request;
};

constexpr std::tuple actions = {
    Action<ScanRequest>{"scan", &RequestLine::scan},
    Action<RulesRequest>{"rules", &RequestLine::rules},
    Action<CleanRequest>{"clean", &RequestLine::clean},
    Action<SuggestRequest>{"suggest", &RequestLine::suggest},
};

}  // namespace

Result<RequestLine> decodeRequestLine(std::string_view line) {
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(line));
  const JsonNode& root = doc.node(JsonDocument::rootId);
  if (root.type != JsonType::object && root.type != JsonType::null) {
    return fail("a request must be a JSON object");
  }
  RequestLine request;
  std::vector<JsonField> fields;
  fields.emplace_back("action", request.action);
  fields.emplace_back("progress", request.progress);
  const auto add = [&](const auto& action) {
    for (JsonField& field : fieldsOf(request.*action.request)) fields.push_back(std::move(field));
  };
  std::apply([&](const auto&... action) { (add(action), ...); }, actions);
  TRY(decodeFields(doc, JsonDocument::rootId, fields));
  return request;
}

DesktopRequest typedRequest(RequestLine line) {
  // Action names match exactly: "Scan" names no operation.
  DesktopRequest typed = UnknownRequest{};
  const auto pick = [&](const auto& action) {
    if (line.action == action.name) typed = std::move(line.*action.request);
  };
  std::apply([&](const auto&... action) { (pick(action), ...); }, actions);
  // One member asks for progress, whichever action can give it.
  if (auto* scan = std::get_if<ScanRequest>(&typed)) scan->progress = line.progress;
  if (auto* clean = std::get_if<CleanRequest>(&typed)) clean->progress = line.progress;
  return typed;
}

Result<DesktopRequest> decodeRequest(std::string_view line) {
  TRY_ASSIGN(RequestLine request, decodeRequestLine(line));
  return typedRequest(std::move(request));
}

void writeJson(JsonWriter& out, const Node& node) {
  out.beginObject();
  out.key("name");
  out.string(node.name);
  out.key("path");
  out.string(node.path);
  out.key("category");
  out.string(categoryName(node.category));
  out.key("bytes");
  out.integer(node.bytes);
  out.key("known");
  out.boolean(node.known);
  out.key("children");
  out.beginArray();
  for (const Node& child : node.children) writeJson(out, child);
  out.endArray();
  out.endObject();
}

namespace {

void writeJson(JsonWriter& out, const Entry& entry) {
  out.beginObject();
  out.key("name");
  out.string(entry.name);
  out.key("path");
  out.string(entry.path);
  out.key("bytes");
  out.integer(entry.bytes);
  if (entry.sharedBytes > 0) {
    out.key("sharedBytes");
    out.integer(entry.sharedBytes);
  }
  out.endObject();
}

void writeJson(JsonWriter& out, const Item& item) {
  out.beginObject();
  out.key("id");
  out.string(item.id);
  out.key("title");
  out.string(item.title);
  out.key("note");
  out.string(item.note);
  out.key("category");
  out.string(categoryName(item.category));
  out.key("safety");
  out.string(safetyName(item.safety));
  out.key("kind");
  out.string(nameIn(itemKindNames, item.kind));
  out.key("bytes");
  out.integer(item.bytes);
  out.key("entries");
  out.beginArray();
  for (const Entry& entry : item.entries) writeJson(out, entry);
  out.endArray();
  out.key("cleanable");
  out.boolean(item.cleanable);
  if (item.modified) {
    out.key("modified");
    out.string(formatRfc3339(*item.modified, 0));
  }
  if (item.sharedBytes > 0) {
    out.key("sharedBytes");
    out.integer(item.sharedBytes);
  }
  if (item.lockedBy) {
    out.key("lockedBy");
    out.beginObject();
    out.key("reason");
    out.string(nameIn(lockReasonNames, item.lockedBy->reason));
    out.key("path");
    out.string(item.lockedBy->path);
    out.endObject();
  }
  out.endObject();
}

}  // namespace

void writeJson(JsonWriter& out, const ScanResult& result) {
  out.beginObject();
  out.key("scanId");
  out.string(result.scanId);
  out.key("root");
  writeJson(out, result.root);
  out.key("items");
  out.beginArray();
  for (const Item& item : result.items) writeJson(out, item);
  out.endArray();
  out.key("totalBytes");
  out.integer(result.totalBytes);
  out.key("freeBytes");
  out.integer(result.freeBytes);
  out.key("scannedBytes");
  out.integer(result.scannedBytes);
  out.key("skipped");
  out.integer(result.skipped);
  out.key("rulesVersion");
  out.integer(result.rulesVersion);
  if (!result.sharedBetween.empty()) {
    out.key("sharedBetween");
    out.beginArray();
    for (const SharedBetween& shared : result.sharedBetween) {
      out.beginObject();
      out.key("paths");
      out.beginArray();
      for (const std::string& path : shared.paths) out.string(path);
      out.endArray();
      out.key("bytes");
      out.integer(shared.bytes);
      out.endObject();
    }
    out.endArray();
  }
  out.endObject();
}

void writeJson(JsonWriter& out, const CleanupResult& result) {
  out.beginObject();
  out.key("moved");
  out.integer(result.moved);
  out.key("failed");
  out.beginArray();
  for (const CleanupFailure& failure : result.failed) {
    out.beginObject();
    out.key("path");
    out.string(failure.path);
    out.key("error");
    out.string(failure.error);
    out.endObject();
  }
  out.endArray();
  out.endObject();
}

void writeJson(JsonWriter& out, const RulesStatus& status) {
  out.beginObject();
  out.key("version");
  out.integer(status.version);
  out.key("status");
  out.string(nameIn(rulesStateNames, status.state));
  out.endObject();
}

void writeJson(JsonWriter& out, const SuggestionReceipt& receipt) {
  out.beginObject();
  out.key("id");
  out.string(receipt.id);
  out.endObject();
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

}  // namespace

namespace {

std::string finishProgressLine(JsonWriter& out) {
  out.endObject();
  out.endObject();
  out.output() += '\n';
  return std::move(out.output());
}

}  // namespace

std::string encodeProgress(const ScanProgress& progress) {
  JsonWriter out;
  out.beginObject();
  out.key("progress");
  out.beginObject();
  out.key("folders");
  out.integer(progress.folders);
  out.key("files");
  out.integer(progress.files);
  out.key("bytes");
  out.integer(progress.bytes);
  out.key("path");
  out.string(progress.path);
  return finishProgressLine(out);
}

std::string encodeProgress(const CleanProgress& progress) {
  JsonWriter out;
  out.beginObject();
  out.key("progress");
  out.beginObject();
  out.key("done");
  out.integer(progress.done);
  out.key("of");
  out.integer(progress.of);
  out.key("path");
  out.string(progress.path);
  return finishProgressLine(out);
}

std::string encodeResponse(const Result<ActionResult>& outcome) {
  JsonWriter out;
  if (outcome) out.reserve(sizeGuess(*outcome));
  out.beginObject();
  out.key("ok");
  out.boolean(outcome.has_value());
  if (!outcome) {
    if (!outcome.error().message().empty()) {
      out.key("error");
      out.string(outcome.error().message());
    }
  } else if (!std::holds_alternative<std::monostate>(*outcome)) {
    out.key("result");
    std::visit(
        [&](const auto& record) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
            writeJson(out, record);
          }
        },
        *outcome);
  }
  out.endObject();
  out.output() += '\n';
  return std::move(out.output());
}

}  // namespace dravik

#include "client/reply.h"

#include <vector>

#include "base/rfc3339.h"
#include "domain/record_names.h"
#include "wire/json_decode.h"

namespace dravik::client {
namespace {

// Deeper than any tree the engine sends (it stops at depth 4).
constexpr int maxNodeDepth = 64;

Status badAnswer(std::string_view what) {
  return fail("the engine's answer is not understood: " + std::string(what));
}

// Each element of the list at `id`, read by `decode`.
Status decodeList(const JsonDocument& doc, uint32_t id,
                  const std::function<Status(uint32_t element)>& decode) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) return {};
  if (node.type != JsonType::array) return badAnswer("a list was expected");
  Status status;
  doc.forEachChild(id, [&](uint32_t element) {
    if (status) status = decode(element);
  });
  return status;
}

// A word of a closed set; a word this client does not know yet leaves `out`.
template <class Enum, size_t Size>
JsonField wordField(std::string_view name, const std::array<NamedValue<Enum>, Size>& table,
                    Enum& out) {
  return JsonField(name, [&table, &out](const JsonDocument& doc, uint32_t id) -> Status {
    std::string word;
    TRY(decodeText(doc, id, word));
    if (const auto value = valueIn(table, word)) out = *value;
    return {};
  });
}

JsonField categoryField(std::string_view name, Category& out) {
  return wordField(name, categoryNames, out);
}

Status decodeNode(const JsonDocument& doc, uint32_t id, Node& node, int depth) {
  if (depth > maxNodeDepth) return badAnswer("the size tree is too deep");
  const std::array fields = {
      JsonField("name", node.name),
      JsonField("path", node.path),
      categoryField("category", node.category),
      JsonField("bytes", node.bytes),
      JsonField("known", node.known),
      JsonField("children",
                [&node, depth](const JsonDocument& d, uint32_t list) {
                  return decodeList(d, list, [&](uint32_t element) {
                    node.children.emplace_back();
                    return decodeNode(d, element, node.children.back(), depth + 1);
                  });
                }),
  };
  return decodeFields(doc, id, fields);
}

Status decodeEntry(const JsonDocument& doc, uint32_t id, Entry& entry) {
  const std::array fields = {JsonField("name", entry.name), JsonField("path", entry.path),
                             JsonField("bytes", entry.bytes),
                             JsonField("sharedBytes", entry.sharedBytes)};
  return decodeFields(doc, id, fields);
}

Status decodeItem(const JsonDocument& doc, uint32_t id, Item& item) {
  const std::array fields = {
      JsonField("id", item.id),
      JsonField("title", item.title),
      JsonField("note", item.note),
      categoryField("category", item.category),
      wordField("safety", safetyNames, item.safety),
      wordField("kind", itemKindNames, item.kind),
      JsonField("bytes", item.bytes),
      JsonField("entries",
                [&item](const JsonDocument& d, uint32_t list) {
                  return decodeList(d, list, [&](uint32_t element) {
                    item.entries.emplace_back();
                    return decodeEntry(d, element, item.entries.back());
                  });
                }),
      JsonField("cleanable", item.cleanable),
      JsonField("lockedBy",
                [&item](const JsonDocument& d, uint32_t value) -> Status {
                  if (d.node(value).type == JsonType::null) return {};
                  std::string word;
                  LockedBy locked;
                  const std::array lockFields = {JsonField("reason", word),
                                                 JsonField("path", locked.path)};
                  TRY(decodeFields(d, value, lockFields));
                  // A reason this client does not know yet reads as none.
                  if (const auto reason = valueIn(lockReasonNames, word)) {
                    locked.reason = *reason;
                    item.lockedBy = std::move(locked);
                  }
                  return {};
                }),
      JsonField("modified",
                [&item](const JsonDocument& d, uint32_t value) -> Status {
                  std::string text;
                  TRY(decodeText(d, value, text));
                  // A time this client cannot read only loses the idle time.
                  if (auto when = parseRfc3339(text)) item.modified = *when;
                  return {};
                }),
      JsonField("sharedBytes", item.sharedBytes),
  };
  return decodeFields(doc, id, fields);
}

Status decodeSharedBetween(const JsonDocument& doc, uint32_t id, SharedBetween& shared) {
  const std::array fields = {
      JsonField("paths",
                [&shared](const JsonDocument& d, uint32_t list) {
                  return decodeList(d, list, [&](uint32_t element) {
                    shared.paths.emplace_back();
                    return decodeText(d, element, shared.paths.back());
                  });
                }),
      JsonField("bytes", shared.bytes),
  };
  return decodeFields(doc, id, fields);
}

Status decodeFailure(const JsonDocument& doc, uint32_t id, CleanupFailure& failure) {
  const std::array fields = {JsonField("path", failure.path), JsonField("error", failure.error)};
  return decodeFields(doc, id, fields);
}

Status needResult(const Response& response) {
  if (!response.ok || response.result == 0) return badAnswer("it has no result");
  if (response.document.node(response.result).type != JsonType::object) {
    return badAnswer("its result is not an object");
  }
  return {};
}

}  // namespace

Result<EngineLine> readEngineLine(std::string_view line) {
  auto parsed = JsonDocument::parse(line);
  if (!parsed) return failWrapped("the engine wrote a line that is not JSON", parsed.error());
  JsonDocument& doc = *parsed;
  if (doc.node(JsonDocument::rootId).type != JsonType::object) {
    return fail("the engine wrote a line that is not an object");
  }
  bool hasOk = false;
  uint32_t progress = 0;
  Response response;
  const std::array fields = {
      JsonField("ok",
                [&](const JsonDocument& d, uint32_t id) {
                  hasOk = true;
                  return decodeFlag(d, id, response.ok);
                }),
      JsonField("error", response.error),
      JsonField("result",
                [&](const JsonDocument&, uint32_t id) -> Status {
                  response.result = id;
                  return {};
                }),
      JsonField("progress",
                [&](const JsonDocument&, uint32_t id) -> Status {
                  progress = id;
                  return {};
                }),
  };
  if (Status read = decodeFields(doc, JsonDocument::rootId, fields); !read) {
    return failWrapped("the engine's answer is not understood", read.error());
  }
  if (hasOk) {
    response.line = std::string(line);
    response.document = std::move(doc);
    return EngineLine(std::move(response));
  }
  if (progress == 0) return fail("the engine wrote a line that is neither a response nor progress");

  // A clean's progress counts targets; a scan's counts folders.
  bool counted = false;
  ScanProgress scan;
  CleanProgress clean;
  const std::array progressFields = {
      JsonField("folders", scan.folders),
      JsonField("files", scan.files),
      JsonField("bytes", scan.bytes),
      JsonField("path",
                [&](const JsonDocument& d, uint32_t id) -> Status {
                  TRY(decodeText(d, id, scan.path));
                  clean.path = scan.path;
                  return {};
                }),
      JsonField("done",
                [&](const JsonDocument& d, uint32_t id) {
                  counted = true;
                  return decodeInt64(d, id, clean.done);
                }),
      JsonField("of", clean.of),
  };
  if (Status read = decodeFields(doc, progress, progressFields); !read) {
    return failWrapped("the engine's progress is not understood", read.error());
  }
  if (counted) return EngineLine(std::move(clean));
  return EngineLine(std::move(scan));
}

Result<ScanResult> scanResultOf(const Response& response) {
  TRY(needResult(response));
  const JsonDocument& doc = response.document;
  ScanResult result;
  const std::array fields = {
      JsonField("scanId", result.scanId),
      JsonField("root", [&](const JsonDocument& d,
                            uint32_t id) { return decodeNode(d, id, result.root, 0); }),
      JsonField("items",
                [&](const JsonDocument& d, uint32_t list) {
                  return decodeList(d, list, [&](uint32_t element) {
                    result.items.emplace_back();
                    return decodeItem(d, element, result.items.back());
                  });
                }),
      JsonField("totalBytes", result.totalBytes),
      JsonField("freeBytes", result.freeBytes),
      JsonField("scannedBytes", result.scannedBytes),
      JsonField("skipped", result.skipped),
      JsonField("rulesVersion", result.rulesVersion),
      JsonField("sharedBetween",
                [&](const JsonDocument& d, uint32_t list) {
                  return decodeList(d, list, [&](uint32_t element) {
                    result.sharedBetween.emplace_back();
                    return decodeSharedBetween(d, element, result.sharedBetween.back());
                  });
                }),
  };
  if (Status read = decodeFields(doc, response.result, fields); !read) {
    return failWrapped("the engine's scan is not understood", read.error());
  }
  if (result.scanId.empty()) return fail("the engine's scan is not understood: it has no scanId");
  return result;
}

Result<CleanupResult> cleanupResultOf(const Response& response) {
  TRY(needResult(response));
  CleanupResult result;
  const std::array fields = {
      JsonField("moved", result.moved),
      JsonField("failed",
                [&](const JsonDocument& d, uint32_t list) {
                  return decodeList(d, list, [&](uint32_t element) {
                    result.failed.emplace_back();
                    return decodeFailure(d, element, result.failed.back());
                  });
                }),
  };
  if (Status read = decodeFields(response.document, response.result, fields); !read) {
    return failWrapped("the engine's clean is not understood", read.error());
  }
  return result;
}

}  // namespace dravik::client

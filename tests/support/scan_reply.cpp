#include "support/scan_reply.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "wire/json_document.h"

namespace dravik::test {
namespace {

// The child of object `id` named `name`, or 0.
uint32_t member(const JsonDocument& doc, uint32_t id, std::string_view name) {
  uint32_t found = 0;
  doc.forEachChild(id, [&](uint32_t child) {
    if (found == 0 && doc.node(child).key == name) found = child;
  });
  return found;
}

// The integer member `name` of object `id`; 0 when it is absent.
int64_t number(const JsonDocument& doc, uint32_t id, std::string_view name) {
  const uint32_t found = member(doc, id, name);
  if (found == 0) return 0;
  return std::stoll(doc.node(found).text);
}

}  // namespace

ScanReply parseScanReply(const std::string& line) {
  ScanReply scan;
  auto parsed = JsonDocument::parse(line);
  EXPECT_TRUE(parsed) << line;
  if (!parsed) return scan;
  const JsonDocument& doc = *parsed;
  const uint32_t result = member(doc, JsonDocument::rootId, "result");
  EXPECT_NE(result, 0u) << line;
  if (result == 0) return scan;
  scan.id = doc.node(member(doc, result, "scanId")).text;
  scan.keptBytes = number(doc, result, "keptBytes");
  scan.keptDiskBytes = number(doc, result, "keptDiskBytes");
  scan.keptItems = number(doc, result, "keptItems");
  scan.freeBytes = number(doc, result, "freeBytes");
  if (member(doc, result, "trashBytes") != 0) scan.trashBytes = number(doc, result, "trashBytes");
  doc.forEachChild(member(doc, result, "items"), [&](uint32_t item) {
    ScannedItem& scanned = scan.items[doc.node(member(doc, item, "id")).text];
    scanned.title = doc.node(member(doc, item, "title")).text;
    scanned.cleanable = doc.node(member(doc, item, "cleanable")).flag;
    scanned.bytes = number(doc, item, "bytes");
    scanned.diskBytes = number(doc, item, "diskBytes");
    if (const uint32_t locked = member(doc, item, "lockedBy"); locked != 0) {
      scanned.lockedReason = doc.node(member(doc, locked, "reason")).text;
      scanned.lockedPath = doc.node(member(doc, locked, "path")).text;
    }
    doc.forEachChild(member(doc, item, "entries"), [&](uint32_t entry) {
      scanned.paths.push_back(doc.node(member(doc, entry, "path")).text);
    });
  });
  return scan;
}

std::string withoutFreeBytes(const std::string& line) {
  static const std::regex member(R"re(,"freeBytes":[0-9]+)re");
  return std::regex_replace(line, member, "");
}

std::string itemWithPath(const ScanReply& scan, const std::string& path) {
  for (const auto& [id, item] : scan.items) {
    if (item.paths == std::vector<std::string>{path}) return id;
  }
  return "";
}

}  // namespace dravik::test

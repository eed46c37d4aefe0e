#include "scan/keep_list.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "catalog/json_file.h"
#include "paths/path_rules.h"
#include "platform/file_io.h"
#include "wire/json_document.h"
#include "wire/json_record.h"

namespace dravik {
namespace {

struct KeepFile {
  std::optional<std::vector<std::string>> paths;
};

constexpr auto jsonMembers(JsonOf<KeepFile>) {
  return std::tuple{jsonMember("paths", &KeepFile::paths)};
}

// The folder that holds `path`, or nothing at the top: "/", "C:\", "\\host\share\".
std::optional<std::string_view> parentOf(std::string_view path, paths::PathStyle style) {
  size_t end = path.size();
  while (end > 0 && !paths::isSeparator(path[end - 1], style)) --end;
  if (end == 0) return std::nullopt;
  const size_t top = paths::volumeName(path, style).size() + 1;
  if (end < top || path.size() <= top) return std::nullopt;
  // The separator goes only where the parent is the top itself.
  return path.substr(0, std::max(end - 1, top));
}

}  // namespace

std::vector<std::string> KeepList::paths() const {
  std::vector<std::string> all;
  all.reserve(byKey_.size());
  for (const auto& [key, path] : byKey_) all.push_back(path);
  std::sort(all.begin(), all.end());
  return all;
}

bool KeepList::add(std::string_view path) {
  std::string cleaned = paths::clean(path, style_);
  std::string key = pathKey(cleaned, style_);
  if (byKey_.contains(key)) return false;
  keys_.insert(key);
  byKey_.emplace(std::move(key), std::move(cleaned));
  return true;
}

bool KeepList::drop(std::string_view path) {
  const std::string key = pathKey(paths::clean(path, style_), style_);
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return false;
  keys_.erase(key);
  byKey_.erase(found);
  return true;
}

bool KeepList::covers(std::string_view path) const {
  if (keys_.empty()) return false;
  const std::string key = pathKey(paths::clean(path, style_), style_);
  std::optional<std::string_view> folder = key;
  while (folder) {
    if (keys_.find(*folder) != keys_.end()) return true;
    folder = parentOf(*folder, style_);
  }
  return false;
}

bool KeepList::holdsKept(std::string_view path) const {
  if (keys_.empty()) return false;
  std::string prefix = pathKey(paths::clean(path, style_), style_);
  if (prefix.empty() || !paths::isSeparator(prefix.back(), style_)) {
    prefix += paths::separator(style_);
  }
  const auto next = byKey_.lower_bound(prefix);
  return next != byKey_.end() && next->first.starts_with(prefix);
}

Result<KeepList> readKeepList(const std::string& stateFolder) {
  const std::string file = platform::joinFileName(stateFolder, std::string(keepFileName));
  Result<std::string> data = platform::readBoundedFile(file, keepFileSizeLimit);
  if (!data && data.error().kind() == ErrorKind::notFound) return KeepList();
  if (!data) return failWrapped("read keep list", data.error());
  const auto damaged = [](const Error& cause) { return failWrapped("read keep list", cause); };
  Result<JsonDocument> doc = JsonDocument::parse(*data);
  if (!doc) return damaged(doc.error());
  KeepFile read;
  if (Status decoded = decodeJsonRecord(*doc, JsonDocument::rootId, read); !decoded) {
    return damaged(decoded.error());
  }
  if (!read.paths) return damaged(Error("\"paths\" is missing"));
  KeepList list;
  for (const std::string& path : *read.paths) {
    if (!paths::isAbsolute(path)) return damaged(Error("a kept path is not absolute"));
    list.add(path);
  }
  return list;
}

Status writeKeepList(const std::string& stateFolder, const KeepList& list) {
  return writeJsonAtomically(
      stateFolder, std::string(keepFileName), [&](JsonWriter& out) -> Status {
        writeJsonRecord(out, KeepFile{list.paths()});
        // One more line feed follows the value.
        if (static_cast<int64_t>(out.output().size()) + 1 > keepFileSizeLimit) {
          return fail("the keep list is full");
        }
        return {};
      });
}

}  // namespace dravik

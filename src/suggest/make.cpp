#include <optional>
#include <regex>
#include <string>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "paths/path_rules.h"
#include "suggest/suggestion.h"

namespace dravik {
namespace {

constexpr const char* badApp = "enter an app name before sending the request";
constexpr const char* badFolder =
    "the folder cannot be attached; you can send the app name by itself";

// A lower-case version-4 UUID, as the front end makes them; regex_match makes
// it cover the whole identifier. Built at first use, not before main: a
// process short of memory must still be able to answer.
const std::regex& uuidV4() {
  static const std::regex pattern(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return pattern;
}

// 2^53 - 1: the largest size every JSON reader on the way keeps exactly.
constexpr int64_t maxBytes = 9'007'199'254'740'991;

// The longest texts sent, in UTF-16 code units.
constexpr size_t maxAppUnits = 120;
constexpr size_t maxOsVersionUnits = 40;
constexpr size_t maxFolderUnits = 512;

// "~/" and the folder relative to home with "/" separators, or nothing when
// the folder may not be attached.
std::optional<std::string> homeRelative(const PlatformPaths& where, const std::string& folder) {
  const paths::PathStyle style = where.style();
  if (!paths::isAbsolute(folder, style)) return std::nullopt;
  const std::optional<std::string> rel = paths::relativeInside(where.home, folder, style);
  if (!rel) return std::nullopt;
  // In POSIX style a "\" is part of a name rather than a separator, so it stays
  // and the portable form refuses it.
  const std::string portable = paths::toSlash(*rel, style);
  if (!portableRelative(portable)) return std::nullopt;
  if (isPrivate(portable)) return std::nullopt;
  std::string attached = "~/" + portable;
  if (!validText(attached, maxFolderUnits)) return std::nullopt;
  return attached;
}

}  // namespace

Result<Suggestion> makeSuggestion(const SuggestRequest& request, const PlatformPaths& folders) {
  Suggestion body;
  body.id = request.id;
  body.app = std::string(trimSpace(request.app));
  // A value outside the known platforms has no word and is never sent.
  body.platform = std::string(platformName(folders.platform()));
  body.osVersion = std::string(trimSpace(request.osVersion));
  if (!std::regex_match(body.id, uuidV4()) || !validText(body.app, maxAppUnits) ||
      !validText(body.osVersion, maxOsVersionUnits) || body.platform.empty()) {
    return fail(badApp);
  }
  if (request.folder.empty() && !request.bytes) return body;

  const std::optional<std::string> folder = homeRelative(folders, request.folder);
  if (!folder || !request.bytes || *request.bytes < 0 || *request.bytes > maxBytes) {
    return fail(badFolder);
  }
  body.folder = *folder;
  body.bytes = request.bytes;
  return body;
}

}  // namespace dravik

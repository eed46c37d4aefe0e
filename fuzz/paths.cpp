// The lexical path functions in both styles. The input is a style byte, then
// two paths separated by a NUL. Properties: cleaning twice changes nothing; a
// relative path joined to its base leads back to the target; containment
// agrees with the relative path.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/lexical_path.h"
#include "fuzz_check.h"
#include "paths/path_rules.h"

namespace {

using dravik::paths::PathStyle;
namespace paths = dravik::paths;

bool climbs(std::string_view relative, PathStyle style) {
  return relative == ".." || (relative.starts_with("..") && relative.size() > 2 &&
                              paths::isSeparator(relative[2], style));
}

// A cleaned path, with a bare network or device volume spelled with its root:
// "\\host\share" names the same folder as "\\host\share\".
std::string rooted(std::string_view path, PathStyle style) {
  std::string cleaned = paths::clean(path, style);
  if (cleaned.size() > 2 && paths::volumeName(cleaned, style).size() == cleaned.size()) {
    cleaned += paths::separator(style);
  }
  return cleaned;
}

// Where the host of a network path starts: after "\\", or after a device
// form of it ("\\?\UNC\", "\\.\UNC\", "\??\UNC\"); 0 for any other path.
size_t hostStart(std::string_view path, PathStyle style) {
  const auto sep = [&](size_t i) { return i < path.size() && paths::isSeparator(path[i], style); };
  const auto upper = [&](size_t i) {
    return i < path.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])))
                           : '\0';
  };
  if (!sep(0)) return 0;
  const bool device =
      (sep(1) && (upper(2) == '?' || upper(2) == '.')) || (upper(1) == '?' && upper(2) == '?');
  if (device && sep(3) && upper(4) == 'U' && upper(5) == 'N' && upper(6) == 'C' && sep(7)) {
    return 8;
  }
  return sep(1) ? 2 : 0;
}

// A network path names a folder only with a host and a share (\\host\share);
// the system refuses one without (\\, \\\x, \\host, \\?\UNC\host), and the
// join property does not hold for it.
bool incompleteNetworkPath(std::string_view path, PathStyle style) {
  if (style != PathStyle::windows) return false;
  const std::string cleaned = paths::clean(path, style);
  const size_t start = hostStart(cleaned, style);
  if (start == 0) return false;
  const std::string_view volume = paths::volumeName(cleaned, style);
  size_t hostEnd = start;
  while (hostEnd < volume.size() && !paths::isSeparator(volume[hostEnd], style)) ++hostEnd;
  return hostEnd == start || hostEnd + 1 >= volume.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PathStyle style = (data[0] & 1) != 0 ? PathStyle::windows : PathStyle::posix;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const std::string_view base = rest.substr(0, nul);
  const std::string_view target = nul == std::string_view::npos ? "" : rest.substr(nul + 1);

  for (const std::string_view path : {base, target}) {
    const std::string once = paths::clean(path, style);
    FUZZ_CHECK(paths::clean(once, style) == once);
    FUZZ_CHECK(paths::isAbsolute(once, style) == paths::isAbsolute(path, style));
    (void)paths::split(path, style);
    (void)paths::baseName(path, style);
    (void)paths::dirName(path, style);
    (void)paths::toSlash(paths::fromSlash(path, style), style);
    (void)dravik::isPrivate(path);
    (void)dravik::portableRelative(path);
  }

  const auto relative = paths::relative(base, target, style);
  const bool contained = dravik::containsPath(base, target, style);
  if (relative) {
    if (paths::isAbsolute(base, style) && paths::isAbsolute(target, style) &&
        !incompleteNetworkPath(base, style) && !incompleteNetworkPath(target, style)) {
      FUZZ_CHECK(!paths::isAbsolute(*relative, style));
      FUZZ_CHECK(paths::equalIgnoringCase(rooted(paths::join(base, *relative, style), style),
                                          rooted(target, style), style));
    }
    FUZZ_CHECK(contained == (!climbs(*relative, style) && !paths::isAbsolute(*relative, style)));
  } else {
    FUZZ_CHECK(!contained);
  }
  (void)paths::equalIgnoringCase(base, target, style);
  (void)paths::join({base, target}, style);
  return 0;
}

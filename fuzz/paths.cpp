// The lexical path functions in both styles. The input is a style byte, then
// two paths separated by a NUL. Properties: cleaning twice changes nothing; a
// relative path joined to its base leads back to the target; containment
// agrees with the relative path.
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

// A network path names a folder only with a host and a share (\\host\share);
// the system refuses one without (\\, \\\x, \\host), and the join property
// does not hold for it.
bool incompleteNetworkPath(std::string_view path, PathStyle style) {
  if (style != PathStyle::windows) return false;
  const std::string cleaned = paths::clean(path, style);
  if (cleaned.size() < 2 || !paths::isSeparator(cleaned[0], style) ||
      !paths::isSeparator(cleaned[1], style)) {
    return false;
  }
  const std::string_view volume = paths::volumeName(cleaned, style);
  size_t hostEnd = 2;
  while (hostEnd < volume.size() && !paths::isSeparator(volume[hostEnd], style)) ++hostEnd;
  return hostEnd == 2 || hostEnd + 1 >= volume.size();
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

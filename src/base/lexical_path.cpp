#include "base/lexical_path.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/unicode.h"

namespace dravik::paths {
namespace {

bool windowsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Whether `path` begins with `prefix`, ASCII letter case ignored and any
// separator matching a backslash of the prefix; the prefix must end at the end
// of `path` or at a separator.
bool hasDevicePrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] == '\\') {
      if (!windowsSeparator(path[i])) return false;
    } else if (ascii::toUpper(path[i]) != ascii::toUpper(prefix[i])) {
      return false;
    }
  }
  return path.size() == prefix.size() || windowsSeparator(path[prefix.size()]);
}

// The length of a network volume: everything up to the separator that ends
// the second element after `prefixLength` (the host and the share).
size_t networkVolumeLength(std::string_view path, size_t prefixLength) {
  int separators = 0;
  for (size_t i = prefixLength; i < path.size(); ++i) {
    if (windowsSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

size_t windowsVolumeLength(std::string_view path) {
  // A drive, whatever its first byte is.
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.empty() || !windowsSeparator(path[0])) return 0;
  // The device forms "\\.\", "\\?\" and "\??\": the prefix and the element
  // after it, or for "UNC" the host and the share as well.
  for (const std::string_view device : {R"(\\.)", R"(\\?)", R"(\??)"}) {
    if (!hasDevicePrefix(path, device)) continue;
    if (hasDevicePrefix(path, std::string(device) + R"(\UNC)")) {
      return networkVolumeLength(path, device.size() + 5);
    }
    if (path.size() == device.size()) return path.size();
    size_t end = device.size() + 1;
    while (end < path.size() && !windowsSeparator(path[end])) ++end;
    return end;
  }
  if (path.size() >= 2 && windowsSeparator(path[1])) return networkVolumeLength(path, 2);
  return 0;
}

size_t volumeLength(std::string_view path, PathStyle style) {
  return style == PathStyle::windows ? windowsVolumeLength(path) : 0;
}

// A network or device volume with nothing after it names the root of that
// volume, as "\\host\share" means "\\host\share\".
bool bareRootVolume(std::string_view path, size_t volume) {
  return volume > 2 && volume == path.size();
}

bool sameText(std::string_view a, std::string_view b, PathStyle style) {
  return style == PathStyle::windows ? equalFold(a, b) : a == b;
}

// A relative Windows path whose first element holds a colon ("c:\x") would
// read as a drive path; ".\" in front keeps it relative.
std::string keptRelative(std::string path, PathStyle style) {
  if (style == PathStyle::windows &&
      path.substr(0, path.find('\\')).find(':') != std::string::npos) {
    path.insert(0, ".\\");
  }
  return path;
}

}  // namespace

bool isSeparator(char c, PathStyle style) {
  return style == PathStyle::windows ? windowsSeparator(c) : c == '/';
}

char separator(PathStyle style) {
  return style == PathStyle::windows ? '\\' : '/';
}

std::string_view volumeName(std::string_view path, PathStyle style) {
  return path.substr(0, volumeLength(path, style));
}

bool isAbsolute(std::string_view path, PathStyle style) {
  if (style == PathStyle::posix) return !path.empty() && path[0] == '/';
  const size_t volume = windowsVolumeLength(path);
  if (volume == 0) return false;
  if (windowsSeparator(path[0]) && windowsSeparator(path[1])) return true;
  return volume < path.size() && windowsSeparator(path[volume]);
}

std::string clean(std::string_view path, PathStyle style) {
  const bool windows = style == PathStyle::windows;
  const char sep = separator(style);
  const size_t volumeSize = volumeLength(path, style);
  std::string volume = fromSlash(path.substr(0, volumeSize), style);
  const std::string_view rest = path.substr(volumeSize);
  if (rest.empty()) {
    // A bare drive becomes "C:."; a network or device volume ("\\host\share",
    // "\??\x") stays as it is, so that cleaning it again changes nothing.
    const bool drive = volumeSize == 2 && path[1] == ':';
    return volumeSize == 0 || drive ? volume + "." : volume;
  }

  const bool rooted = isSeparator(rest[0], style);
  std::string out;
  size_t r = 0;
  size_t dotdot = 0;  // where ".." must stop: after the root or a leading run of ".."
  if (rooted) {
    out += sep;
    r = dotdot = 1;
  }
  const size_t n = rest.size();
  const auto endsElement = [&](size_t i) { return i == n || isSeparator(rest[i], style); };
  while (r < n) {
    if (isSeparator(rest[r], style) || (rest[r] == '.' && endsElement(r + 1))) {
      ++r;  // a separator, or a "." element
    } else if (rest[r] == '.' && r + 1 < n && rest[r + 1] == '.' && endsElement(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += sep;
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
      for (; r < n && !isSeparator(rest[r], style); ++r) out += rest[r];
    }
  }
  if (out.empty()) out = ".";

  if (windows && volumeSize == 0) {
    // Cleaning must never turn a relative path into one with a volume:
    // "a\..\c:\x" would otherwise read as the drive "c:", "\a\..\:\x" as
    // the drive "\:", and "\a\..\??\x" as a device path.
    const bool device = out.size() >= 3 && out[1] == '?' && out[2] == '?';
    const bool drive = out.size() >= 2 && out[1] == ':';
    if (out[0] == sep && (device || drive)) {
      out.insert(0, "\\.");
    } else {
      out = keptRelative(std::move(out), style);
    }
  }
  return volume + out;
}

std::string join(std::initializer_list<std::string_view> elements, PathStyle style) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) {
      const char last = joined.back();
      if (isSeparator(last, style)) {
        // No doubled separator, which could make a network path.
        while (!element.empty() && isSeparator(element.front(), style)) element.remove_prefix(1);
        // "\" followed by "??" would read as a device path.
        if (style == PathStyle::windows && joined.size() == 1 && element.starts_with("??") &&
            (element.size() == 2 || windowsSeparator(element[2]))) {
          joined += ".\\";
        }
      } else if (style == PathStyle::windows && last == ':' &&
                 volumeLength(joined, style) == joined.size()) {
        // A bare drive followed by a name stays drive-relative.
      } else {
        joined += separator(style);
      }
    }
    joined += element;
  }
  if (joined.empty()) return joined;
  return clean(joined, style);
}

std::string join(std::string_view a, std::string_view b, PathStyle style) {
  return join({a, b}, style);
}

std::optional<std::string> relative(std::string_view basePath, std::string_view targetPath,
                                    PathStyle style) {
  const std::string baseClean = clean(basePath, style);
  const std::string targetClean = clean(targetPath, style);
  if (sameText(baseClean, targetClean, style)) return ".";

  const size_t baseVolume = volumeLength(baseClean, style);
  const size_t targetVolume = volumeLength(targetClean, style);
  if (!sameText(std::string_view(baseClean).substr(0, baseVolume),
                std::string_view(targetClean).substr(0, targetVolume), style)) {
    return std::nullopt;
  }
  const char sep = separator(style);
  const auto rest = [&](const std::string& path, size_t volume) -> std::string {
    if (bareRootVolume(path, volume)) return std::string(1, sep);
    std::string r = path.substr(volume);
    return r == "." ? std::string() : r;
  };
  const std::string base = rest(baseClean, baseVolume);
  const std::string target = rest(targetClean, targetVolume);
  const bool baseRooted = !base.empty() && base[0] == sep;
  const bool targetRooted = !target.empty() && target[0] == sep;
  if (baseRooted != targetRooted) return std::nullopt;

  // Advance [b0, bi) and [t0, ti) to the first elements that differ.
  const size_t bl = base.size();
  const size_t tl = target.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != sep) ++bi;
    while (ti < tl && target[ti] != sep) ++ti;
    if (!sameText(std::string_view(target).substr(t0, ti - t0),
                  std::string_view(base).substr(b0, bi - b0), style)) {
      break;
    }
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 == bl && t0 == tl) return ".";  // equal once the volume's root is spelled out
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 == bl) return keptRelative(target.substr(t0), style);

  std::string out = "..";
  const size_t separators = static_cast<size_t>(
      std::count(base.begin() + static_cast<std::ptrdiff_t>(b0), base.end(), sep));
  for (size_t i = 0; i < separators; ++i) {
    out += sep;
    out += "..";
  }
  if (t0 != tl) {
    out += sep;
    out += target.substr(t0);
  }
  return out;
}

std::optional<std::string> relativeInside(std::string_view base, std::string_view path,
                                          PathStyle style) {
  // A relative path is never absolute: it leaves `base` only by "..".
  std::optional<std::string> below = relative(base, path, style);
  if (!below) return std::nullopt;
  if (below->starts_with("..") && (below->size() == 2 || isSeparator((*below)[2], style))) {
    return std::nullopt;
  }
  return below;
}

bool containsPath(std::string_view base, std::string_view path, PathStyle style) {
  return relativeInside(base, path, style).has_value();
}

void append(std::string& path, std::string_view name, PathStyle style) {
  if (!path.empty() && !isSeparator(path.back(), style)) path += separator(style);
  path += name;
}

bool equalIgnoringCase(std::string_view a, std::string_view b, PathStyle style) {
  return sameText(a, b, style);
}

std::vector<std::string_view> split(std::string_view path, PathStyle style) {
  std::vector<std::string_view> elements;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i], style)) ++i;
    const size_t start = i;
    while (i < path.size() && !isSeparator(path[i], style)) ++i;
    if (i > start) elements.push_back(path.substr(start, i - start));
  }
  return elements;
}

std::string_view lastName(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path, style));
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1], style)) --i;
  path.remove_prefix(i);
  if (path.empty()) return style == PathStyle::windows ? "\\" : "/";
  return path;
}

std::string baseName(std::string_view path, PathStyle style) {
  return std::string(lastName(path, style));
}

std::string dirName(std::string_view path, PathStyle style) {
  const size_t volume = volumeLength(path, style);
  size_t i = path.size();
  while (i > volume && !isSeparator(path[i - 1], style)) --i;
  const std::string dir = clean(path.substr(volume, i - volume), style);
  if (dir == "." && volume > 2) return fromSlash(path.substr(0, volume), style);
  return fromSlash(path.substr(0, volume), style) + dir;
}

std::string shortened(std::string_view path, size_t limit, PathStyle style) {
  constexpr std::string_view ellipsis = "\u2026";
  if (path.size() <= limit) return std::string(path);
  const auto continues = [&](size_t at) {
    return (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80;
  };
  const size_t room = limit > ellipsis.size() ? limit - ellipsis.size() : 0;
  // A third for the start, which says where the path is, the rest for its end;
  // each gives up at most half its bytes to end at a separator.
  size_t head = room / 3;
  for (size_t at = head; at > head / 2; --at) {
    if (isSeparator(path[at - 1], style)) {
      head = at;
      break;
    }
  }
  while (head > 0 && continues(head)) --head;
  const size_t tailRoom = room - head;
  size_t tail = path.size() - tailRoom;
  for (size_t at = tail; at < tail + tailRoom / 2; ++at) {
    if (isSeparator(path[at], style)) {
      tail = at;
      break;
    }
  }
  while (tail < path.size() && continues(tail)) ++tail;
  return std::string(path.substr(0, head)) + std::string(ellipsis) + std::string(path.substr(tail));
}

std::string fromSlash(std::string_view path, PathStyle style) {
  std::string out(path);
  if (style == PathStyle::windows) std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string toSlash(std::string_view path, PathStyle style) {
  std::string out(path);
  if (style == PathStyle::windows) std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace dravik::paths

#include "paths/path_rules.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "platform/fs.h"

namespace dravik {

const std::unordered_set<std::string_view>& privateComponents() {
  static const std::unordered_set<std::string_view> names = {
      ".ssh",      ".gnupg", ".aws",      ".kube",       ".password-store",   ".git",
      ".netrc",    ".npmrc", "keychains", "credentials", "credential locker", "credentials.json",
      "auth.json",
  };
  return names;
}

const std::unordered_set<std::string_view>& protectedRoots() {
  static const std::unordered_set<std::string_view> roots = {
      "desktop",       "documents",       "downloads",        "pictures",
      "videos",        "music",           "public",           "appdata",
      "appdata/local", "appdata/roaming", "appdata/locallow", ".cache",
      ".config",       ".local",          ".local/share",     ".local/state",
      ".var",          ".var/app",        "library",          "onedrive",
  };
  return roots;
}

Result<FileInfo> scanFolderStatus(const std::string& path) {
  TRY_ASSIGN(FileInfo info, platform::statNoFollow(path));
  if (platform::isMountPoint(info)) {
    info.isDir = true;
    info.attributes.reset();
  }
  return info;
}

namespace {

// physicalPath once `below` leads from `base`, whose status is `baseInfo`, to the path.
Result<FileInfo> statusBelow(const std::string& base, const FileInfo& baseInfo,
                             std::string_view below) {
  if (isLink(baseInfo)) return fail(errLink());
  if (below == ".") return baseInfo;
  FileInfo info;
  std::string current = base;
  for (const std::string_view element : paths::split(below)) {
    current = paths::join(current, element);
    TRY_ASSIGN(info, platform::statNoFollow(current));
    if (isLink(info)) return fail(errLink());
  }
  return info;
}

}  // namespace

Result<FileInfo> physicalPath(const std::string& base, const std::string& path) {
  const std::optional<std::string> below = paths::relativeInside(base, path);
  if (!below) return fail("path is outside the scanned folder");
  TRY_ASSIGN(const FileInfo baseInfo, scanFolderStatus(base));
  return statusBelow(base, baseInfo, *below);
}

Result<FileInfo> physicalPath(const std::string& base, const FileInfo& baseInfo,
                              const std::string& path) {
  const std::optional<std::string> below = paths::relativeInside(base, path);
  if (!below) return fail("path is outside the scanned folder");
  return statusBelow(base, baseInfo, *below);
}

bool isLink(const FileInfo& info) {
  return info.isSymlink ||
         (info.attributes && (*info.attributes & platform::fileAttributeReparsePoint) != 0);
}

bool isPrivate(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  const std::string lower = toLower(text);
  const auto& names = privateComponents();
  std::string_view rest = lower;
  for (;;) {
    const size_t slash = rest.find('/');
    if (names.contains(rest.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

bool namesTrash(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  const std::string lower = toLower(text);
  for (std::string_view element : paths::split(lower, PathStyle::posix)) {
    if (element == ".trash" || element == "$recycle.bin") return true;
    if (element.starts_with(".trash-") && element.size() > 7 &&
        element.find_first_not_of("0123456789", 7) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

namespace {

constexpr size_t maxPortableLength = 1024;

// Names that Windows opens as devices in every folder, whatever the extension.
bool isDeviceName(std::string_view element) {
  const std::string stem = toUpper(element.substr(0, element.find('.')));
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  // Windows counts the superscript digits one to three as digits too.
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

bool portableElement(std::string_view element) {
  if (element.empty() || element == "." || element == "..") return false;
  if (trimSpace(element).size() != element.size()) return false;
  if (element.back() == '.') return false;
  return !isDeviceName(element);
}

}  // namespace

bool portableRelative(std::string_view path) {
  if (path.empty() || path.size() > maxPortableLength) return false;
  if (path.find_first_of("\\:*?\"<>|") != std::string_view::npos) return false;
  for (size_t pos = 0; pos < path.size();) {
    if (isControl(decodeRune(path, pos))) return false;
  }
  for (;;) {
    const size_t slash = path.find('/');
    if (!portableElement(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

namespace {

// The longest path the shell takes, in UTF-16 units: MAX_PATH less the NUL.
constexpr size_t maxShellPath = 259;

// A name Win32 changes or cannot hold. A dot or space at its end is dropped
// (a space, for a name before the last, by the shell if not by Win32), and a
// device name counts with spaces before its extension.
bool windowsRewrites(std::string_view element) {
  if (element.back() == '.' || element.back() == ' ') return true;
  for (size_t pos = 0; pos < element.size();) {
    const char32_t rune = decodeRune(element, pos);
    if (rune < 0x20 || std::u32string_view(U"<>:\"|?*").find(rune) != std::u32string_view::npos) {
      return true;
    }
  }
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return isDeviceName(stem);
}

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) units += decodeRune(text, pos) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

bool portablePattern(std::string_view path) {
  const size_t star = path.find('*');
  if (star == std::string_view::npos || path.find('*', star + 1) != std::string_view::npos) {
    return false;
  }
  std::string sample(path);
  sample[star] = 'x';
  return portableRelative(sample);
}

namespace {

// Simple case folding of the whole text, code point by code point.
std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) appendUtf8(out, simpleFold(decodeRune(text, pos)));
  return out;
}

}  // namespace

std::optional<LockReason> shellCannotAddress(std::string_view path, PathStyle style) {
  if (style != PathStyle::windows) return std::nullopt;
  const std::string_view volume = paths::volumeName(path, style);
  for (const std::string_view element : paths::split(path.substr(volume.size()), style)) {
    if (windowsRewrites(element)) return LockReason::windowsName;
  }
  if (utf16Length(path) > maxShellPath) return LockReason::pathTooLong;
  return std::nullopt;
}

bool matchesPattern(std::string_view pattern, std::string_view name, PathStyle style) {
  if (pattern.find('*') == std::string_view::npos || name.empty() || name == "." || name == ".." ||
      std::any_of(name.begin(), name.end(),
                  [style](char c) { return paths::isSeparator(c, style); })) {
    return false;
  }
  std::string foldedPattern;
  std::string foldedName;
  if (style == PathStyle::windows) {
    foldedPattern = folded(pattern);
    foldedName = folded(name);
    pattern = foldedPattern;
    name = foldedName;
  }
  const size_t star = pattern.find('*');
  const std::string_view prefix = pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

std::string pathKey(std::string_view path, PathStyle style) {
  return style == PathStyle::windows ? toLower(path) : std::string(path);
}

}  // namespace dravik

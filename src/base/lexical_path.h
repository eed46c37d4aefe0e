#pragma once

// Lexical path operations: they read no file system and give the same answer
// on every machine. Two styles exist so that the Windows rules can be built
// and exercised on any host; the native style is the default.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::paths {

enum class PathStyle {
  windows,  // "\" and "/" separate; volumes; letter case is ignored
  posix,    // only "/" separates; no volumes; exact comparison
};

#ifdef _WIN32
inline constexpr PathStyle nativeStyle = PathStyle::windows;
#else
inline constexpr PathStyle nativeStyle = PathStyle::posix;
#endif

bool isSeparator(char c, PathStyle style = nativeStyle);
// The separator that results are written with: "\" or "/".
char separator(PathStyle style = nativeStyle);

// The leading volume of `path`: "C:", "\\host\share", "\\?\C:",
// "\\?\UNC\host\share"...; empty in POSIX style and for paths without one.
std::string_view volumeName(std::string_view path, PathStyle style = nativeStyle);

// Windows: begins with two separators, or has a volume directly followed by a
// separator. POSIX: begins with "/".
bool isAbsolute(std::string_view path, PathStyle style = nativeStyle);

// The shortest equivalent path by purely lexical processing; "." when empty.
std::string clean(std::string_view path, PathStyle style = nativeStyle);

// The non-empty elements joined with the separator, then cleaned; "" when
// every element is empty.
std::string join(std::initializer_list<std::string_view> elements, PathStyle style = nativeStyle);
std::string join(std::string_view a, std::string_view b, PathStyle style = nativeStyle);

// The path that leads from `base` to `target`, or nothing when there is none
// (other volume, rooted against not rooted, or `base` climbs with "..").
std::optional<std::string> relative(std::string_view base, std::string_view target,
                                    PathStyle style = nativeStyle);

// The path that leads from `base` down to `path` when `path` is `base` (".")
// or lies beneath it; nothing otherwise. Purely lexical: links are not
// resolved, and a name that merely begins with two dots ("..cache") is an
// ordinary child.
std::optional<std::string> relativeInside(std::string_view base, std::string_view path,
                                          PathStyle style = nativeStyle);

// `path` is `base` or lies beneath it, as relativeInside judges.
bool containsPath(std::string_view base, std::string_view path, PathStyle style = nativeStyle);

// Adds the name `name` to the end of `path` in place, with a separator between
// them unless `path` is empty or already ends in one. Nothing is cleaned: it
// suits a clean path and one name from a listing, as a walk builds its paths.
void append(std::string& path, std::string_view name, PathStyle style = nativeStyle);

// Windows: Unicode simple case folding, code point by code point. POSIX: exact.
bool equalIgnoringCase(std::string_view a, std::string_view b, PathStyle style = nativeStyle);

// The elements between separators, empty ones left out (the volume, if any,
// is split like any other text).
std::vector<std::string_view> split(std::string_view path, PathStyle style = nativeStyle);

// The last element, trailing separators and the volume ignored; "." for an
// empty path and the separator for a path that is only a root. A view into
// `path`, or into a constant for those two.
std::string_view lastName(std::string_view path, PathStyle style = nativeStyle);
// lastName as a string of its own.
std::string baseName(std::string_view path, PathStyle style = nativeStyle);
// Everything but the last element, cleaned.
std::string dirName(std::string_view path, PathStyle style = nativeStyle);

// How many bytes of a path a message shows at most.
inline constexpr size_t shownPathBytes = 200;

// `path` as a message shows it: one longer than `limit` bytes keeps its start
// and its end, each cut at a separator where there is one, with "…" between,
// so that a message stays readable however deep the path. Never longer than
// `limit` for a limit of at least 16; a UTF-8 character is never split.
std::string shortened(std::string_view path, size_t limit = shownPathBytes,
                      PathStyle style = nativeStyle);

// Every "/" written as the style's separator, and back.
std::string fromSlash(std::string_view path, PathStyle style = nativeStyle);
std::string toSlash(std::string_view path, PathStyle style = nativeStyle);

}  // namespace dravik::paths

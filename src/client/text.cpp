#include "client/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/unicode.h"

namespace dravik::client {
namespace {

constexpr std::string_view ellipsis = "\u2026";

// One character as a terminal shows it: a code point and the zero-width
// marks that follow it, which never part from it.
struct Cluster {
  size_t offset = 0;
  size_t size = 0;
  size_t width = 0;
};

std::vector<Cluster> clusters(std::string_view text) {
  std::vector<Cluster> out;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const int width = columnWidth(decodeRune(text, pos));
    if (width == 0 && !out.empty()) {
      out.back().size += pos - start;
      continue;
    }
    out.push_back({start, pos - start, static_cast<size_t>(width)});
  }
  return out;
}

bool reorders(char32_t rune) {
  return (rune >= 0x202A && rune <= 0x202E) || (rune >= 0x2066 && rune <= 0x2069) ||
         rune == 0x200E || rune == 0x200F || rune == 0x061C;
}

}  // namespace

std::string humanBytes(int64_t bytes) {
  static constexpr std::array<const char*, 7> units = {"B",   "KiB", "MiB", "GiB",
                                                       "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // One decimal is shown, so 1023.96 KiB reads as 1.0 MiB rather than 1024.0 KiB.
  while (unit + 1 < units.size() && std::round(value * 10) / 10 >= 1024) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string groupedCount(int64_t count) {
  const std::string digits = std::to_string(count < 0 ? 0 : count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string clockText(std::chrono::seconds elapsed) {
  const int64_t total = elapsed.count() < 0 ? 0 : elapsed.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  }
  return text;
}

std::string idleSpan(std::chrono::system_clock::time_point modified,
                     std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto days = duration_cast<std::chrono::days>(now - modified).count();
  const auto say = [](int64_t count, std::string_view unit) {
    return std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
  };
  if (days < 1) return "today";
  if (days < 14) return say(days, "day");
  if (days < 61) return say(days / 7, "week");
  // Calendar months, as a person counts them: from the 3rd of one month to the
  // 3rd of the next is one, to the 2nd is not yet.
  const year_month_day from{floor<std::chrono::days>(modified)};
  const year_month_day to{floor<std::chrono::days>(now)};
  int64_t months = (static_cast<int>(to.year()) - static_cast<int>(from.year())) * 12 +
                   (static_cast<int>(static_cast<unsigned>(to.month())) -
                    static_cast<int>(static_cast<unsigned>(from.month())));
  if (to.day() < from.day()) --months;
  if (months < 24) return say(months, "month");
  return say(months / 12, "year");
}

std::string idleText(std::chrono::system_clock::time_point modified,
                     std::chrono::system_clock::time_point now) {
  const std::string span = idleSpan(modified, now);
  return span == "today" ? "active today" : "idle " + span;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t rune = decodeRune(text, pos);
    appendUtf8(out, isControl(rune) || reorders(rune) ? replacementChar : rune);
  }
  return out;
}

std::string shortenMiddle(std::string_view text, size_t width) {
  if (displayWidth(text) <= width) return std::string(text);
  if (width == 0) return "";
  const std::vector<Cluster> parts = clusters(text);
  const size_t room = width - 1;
  const size_t headRoom = (room + 1) / 2;
  size_t head = 0, headWidth = 0;
  while (head < parts.size() && headWidth + parts[head].width <= headRoom) {
    headWidth += parts[head++].width;
  }
  size_t tail = parts.size(), tailWidth = 0;
  while (tail > head && headWidth + tailWidth + parts[tail - 1].width <= room) {
    tailWidth += parts[--tail].width;
  }
  std::string out(text.substr(0, head == 0 ? 0 : parts[head - 1].offset + parts[head - 1].size));
  out += ellipsis;
  if (tail < parts.size()) out += text.substr(parts[tail].offset);
  return out;
}

std::string shortenEnd(std::string_view text, size_t width) {
  if (displayWidth(text) <= width) return std::string(text);
  if (width == 0) return "";
  const std::vector<Cluster> parts = clusters(text);
  size_t kept = 0, keptWidth = 0;
  while (kept < parts.size() && keptWidth + parts[kept].width <= width - 1) {
    keptWidth += parts[kept++].width;
  }
  std::string out(text.substr(0, kept == 0 ? 0 : parts[kept - 1].offset + parts[kept - 1].size));
  return out + std::string(ellipsis);
}

std::string shortenStart(std::string_view text, size_t width) {
  if (displayWidth(text) <= width) return std::string(text);
  if (width == 0) return "";
  const std::vector<Cluster> parts = clusters(text);
  size_t tail = parts.size(), tailWidth = 0;
  while (tail > 0 && tailWidth + parts[tail - 1].width <= width - 1)
    tailWidth += parts[--tail].width;
  std::string out(ellipsis);
  if (tail < parts.size()) out += text.substr(parts[tail].offset);
  return out;
}

std::string shortenPath(std::string_view path, size_t width, std::string_view tail,
                        paths::PathStyle style) {
  const size_t tailWidth = displayWidth(tail);
  if (displayWidth(path) + tailWidth <= width) return std::string(path) + std::string(tail);
  const size_t room = width > tailWidth ? width - tailWidth : 0;
  // The longest run of whole last names that fits after "…".
  std::optional<size_t> kept;
  for (size_t at = path.size(); at-- > 0;) {
    if (!paths::isSeparator(path[at], style)) continue;
    if (displayWidth(path.substr(at)) + 1 > room) break;
    kept = at;
  }
  if (kept) return std::string(ellipsis) + std::string(path.substr(*kept)) + std::string(tail);
  return shortenStart(path, room) + std::string(tail);
}

size_t shortestPathWidth(std::string_view path, std::string_view tail, paths::PathStyle style) {
  size_t last = path.size();
  while (last > 0 && !paths::isSeparator(path[last - 1], style)) --last;
  const size_t whole = displayWidth(path);
  if (last == 0) return whole + displayWidth(tail);
  // "…" and the separator before the last name, unless the path is as short.
  return std::min(whole, 1 + displayWidth(path.substr(last - 1))) + displayWidth(tail);
}

SharedRoom shareRoom(size_t title, size_t path, size_t shortestPath, size_t room) {
  if (title + path <= room) return {title, path};
  const size_t titleFloor = std::min(title, std::max<size_t>(room / 2, 1));
  size_t pathColumns = std::min(path, room - std::min(titleFloor, room));
  pathColumns = std::max(pathColumns, std::min(shortestPath, room));
  return {std::min(title, room - pathColumns), pathColumns};
}

std::string padRight(std::string_view text, size_t width) {
  const size_t shown = displayWidth(text);
  std::string out(text);
  if (shown < width) out.append(width - shown, ' ');
  return out;
}

std::string padLeft(std::string_view text, size_t width) {
  const size_t shown = displayWidth(text);
  std::string out;
  if (shown < width) out.append(width - shown, ' ');
  return out + std::string(text);
}

}  // namespace dravik::client

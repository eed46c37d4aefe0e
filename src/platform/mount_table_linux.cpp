#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/handle.h"
#include "platform/mount_table.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

// Mount points write space, tab, line feed and backslash as "\" and three
// octal digits.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                 (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The next field separated by single spaces, or an empty view at the end.
std::string_view nextField(std::string_view& line) {
  const size_t end = line.find(' ');
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
  return field;
}

}  // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
  // "36 35 98:0 /root /mount/point options ... - type source super-options"
  std::vector<Mount> mounts;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view id = nextField(line);
    nextField(line);  // parent id
    nextField(line);  // device
    nextField(line);  // root within the file system
    const std::string_view point = nextField(line);
    Mount mount;
    const auto parsed = std::from_chars(id.data(), id.data() + id.size(), mount.id);
    if (parsed.ec != std::errc() || parsed.ptr != id.data() + id.size() || point.empty() ||
        point[0] != '/') {
      continue;
    }
    mount.mountPoint = unescape(point);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

Result<std::vector<Mount>> readMountTable() {
  constexpr const char* table = "/proc/self/mountinfo";
  const OwnedHandle file(::open(table, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return fail(pathError(table, static_cast<unsigned long>(errno)));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) return fail(pathError(table, static_cast<unsigned long>(errno)));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return parseMountInfo(text);
}

Result<std::string> openFolderPath(int descriptor) {
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::string target(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return fail(pathError(link, static_cast<unsigned long>(errno)));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  // Anything but an absolute path (a folder of another namespace) is no place.
  if (target.empty() || target[0] != '/') return fail(pathError(link, ENOENT));
  return target;
}

}  // namespace dravik::platform

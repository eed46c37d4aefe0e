#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/mount_table.h"
#include "platform/statx_identity_linux.h"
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

struct Found {
  FileIdentity identity;
  bool mountRoot = false;
};

Result<Found> identify(int folder, const char* name, int flags, std::string_view shown) {
  struct statx st {};
  if (statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO,
            &st) != 0) {
    return fail(pathError(shown, static_cast<unsigned long>(errno)));
  }
  const bool mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return Found{identityOf(st), mountRoot};
}

// The name under which the folder open as `parent` holds `child`. The listed
// inode settles it but for the root of a mounted file system, whose listed
// inode is that of the folder under it: then each subfolder is looked at.
Result<std::string> nameIn(int parent, const Found& child, const std::string& shown) {
  for (const bool everyFolder : {false, true}) {
    if (everyFolder && !child.mountRoot) break;
    const OwnedHandle listing(openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return fail(pathError(shown, static_cast<unsigned long>(errno)));
    alignas(8) char buffer[16384];
    for (;;) {
      const ssize_t n = getdents64(listing.get(), buffer, sizeof buffer);
      if (n < 0) return fail(pathError(shown, static_cast<unsigned long>(errno)));
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (everyFolder ? entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN
                        : entry->d_ino != child.identity.index) {
          continue;
        }
        const Result<Found> seen = identify(parent, entry->d_name, 0, shown);
        if (seen && seen->identity == child.identity) return std::string(name);
      }
    }
  }
  return fail(pathError(shown, ENOENT));
}

// The path of the open folder `descriptor`, from the names each folder above
// it holds it under, up to the root, which is its own parent.
Result<std::string> climbedPath(int descriptor) {
  const std::string shown = "/proc/self/fd/" + std::to_string(descriptor);
  std::vector<std::string> names;
  OwnedHandle current(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return fail(pathError(shown, static_cast<unsigned long>(errno)));
  TRY_ASSIGN(Found here, identify(current.get(), "", AT_EMPTY_PATH, shown));
  for (;;) {
    OwnedHandle parent(openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return fail(pathError(shown, static_cast<unsigned long>(errno)));
    TRY_ASSIGN(const Found above, identify(parent.get(), "", AT_EMPTY_PATH, shown));
    if (above.identity == here.identity) break;
    TRY_ASSIGN(std::string name, nameIn(parent.get(), here, shown));
    names.push_back(std::move(name));
    current = std::move(parent);
    here = above;
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    path += '/';
    path += *name;
  }
  return path.empty() ? std::string("/") : path;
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
    // The kernel names a folder in one page at most; a deeper one is found by climbing.
    if (n < 0 && errno == ENAMETOOLONG) return climbedPath(descriptor);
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

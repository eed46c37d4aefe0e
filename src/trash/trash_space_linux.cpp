#include "trash/trash_space_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/byte_count.h"
#include "platform/handle.h"
#include "trash/directory_sizes.h"
#include "trash/trash_info.h"

namespace dravik {
namespace {

using Descriptor = platform::OwnedHandle;

// Folders held open at once while counting: deeper trees are not counted, and
// the Trash entry holding one is counted anew by the next scan.
constexpr int maxDepth = 256;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Listing = std::unique_ptr<DIR, DirCloser>;

// Files with several names already counted.
using Counted = std::set<std::pair<dev_t, ino_t>>;

bool addUsage(int folder, const char* name, dev_t device, int depth, Counted& counted,
              int64_t& bytes) {
  struct stat st {};
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1 && !counted.emplace(st.st_dev, st.st_ino).second) {
    return true;
  }
  bytes = addBytes(bytes, static_cast<int64_t>(st.st_blocks) * 512);
  // What another file system holds is not given back by emptying this one.
  if (!S_ISDIR(st.st_mode) || st.st_dev != device) return true;
  if (depth >= maxDepth) return false;
  const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const Listing listing(fdopendir(fd));
  if (!listing) {
    close(fd);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing.get());
    if (entry == nullptr) return errno == 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!addUsage(dirfd(listing.get()), entry->d_name, device, depth + 1, counted, bytes)) {
      return false;
    }
  }
}

std::optional<int64_t> usageOf(int folder, const std::string& name, Counted& counted) {
  struct stat top {};
  if (fstat(folder, &top) != 0) return std::nullopt;
  int64_t bytes = 0;
  if (!addUsage(folder, name.c_str(), top.st_dev, 0, counted, bytes)) return std::nullopt;
  return bytes;
}

// The whole of a file of at most `limit` bytes; nothing when it is missing,
// larger or unreadable (`missing` tells the first case).
std::optional<std::string> readSmallFile(int folder, const char* name, int64_t limit,
                                         bool* missing = nullptr) {
  const Descriptor file(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    if (missing != nullptr) *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
    if (static_cast<int64_t>(text.size()) > limit) return std::nullopt;
  }
}

Status writeWhole(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::string("write the Trash size cache: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  return {};
}

// The record time of the entry `name` of files/: its record's modification
// time in seconds.
std::optional<int64_t> recordTime(int info, const std::string& name) {
  struct stat st {};
  const std::string record = name + std::string(trashInfoSuffix);
  if (fstatat(info, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

}  // namespace

std::optional<int64_t> diskUsage(int folder, const std::string& name) {
  Counted counted;
  return usageOf(folder, name, counted);
}

Status recordDirectorySize(int trash, int files, const std::string& entry, int record) {
  struct stat recorded {};
  if (fstat(record, &recorded) != 0) return fail("read the time of the Trash record");
  const std::optional<int64_t> bytes = diskUsage(files, entry);
  if (!bytes) return fail("measure the folder in the Trash");

  const std::string name(directorySizesName);
  bool missing = false;
  const std::optional<std::string> text =
      readSmallFile(trash, name.c_str(), directorySizesLimit, &missing);
  if (!text && !missing) return fail("read the Trash size cache");
  std::map<std::string, DirectorySize> sizes = parseDirectorySizes(text.value_or(""));
  for (auto line = sizes.begin(); line != sizes.end();) {
    struct stat st {};
    const bool gone =
        fstatat(files, line->first.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    line = gone ? sizes.erase(line) : std::next(line);
  }
  sizes[entry] = DirectorySize{*bytes, static_cast<int64_t>(recorded.st_mtim.tv_sec)};

  // A new file beside the cache, created exclusively and renamed over it:
  // readers see the old cache or the whole new one.
  std::string temporary;
  Descriptor out;
  for (int attempt = 1; attempt <= 100 && !out.valid(); ++attempt) {
    temporary = ".dravik-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + "-" + name;
    out = Descriptor(openat(trash, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() && errno != EEXIST) break;
  }
  if (!out.valid()) return fail(std::string("write the Trash size cache: ") + std::strerror(errno));
  Status written = writeWhole(out.get(), directorySizesText(sizes));
  if (written && renameat(trash, temporary.c_str(), trash, name.c_str()) != 0) {
    written = fail(std::string("replace the Trash size cache: ") + std::strerror(errno));
  }
  // Only the file made above, and only when it did not become the cache.
  if (!written) unlinkat(trash, temporary.c_str(), 0);
  return written;
}

std::optional<int64_t> trashContentBytes(int trash) {
  const auto openHalf = [&](const char* name) -> std::optional<Descriptor> {
    Descriptor half(openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (half.valid() || errno == ENOENT) return half;
    return std::nullopt;
  };
  std::optional<Descriptor> files = openHalf("files");
  std::optional<Descriptor> info = openHalf("info");
  if (!files || !info) return std::nullopt;
  const std::map<std::string, DirectorySize> cached = parseDirectorySizes(
      readSmallFile(trash, std::string(directorySizesName).c_str(), directorySizesLimit)
          .value_or(""));

  int64_t bytes = 0;
  Counted counted;
  for (Descriptor* half : {&*files, &*info}) {
    if (!half->valid()) continue;
    // The listing has a descriptor of its own, so the half stays open for
    // the look-ups below.
    const int fd = openat(half->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const Listing listing(fdopendir(fd));
    if (!listing) {
      close(fd);
      return std::nullopt;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(listing.get());
      if (entry == nullptr) {
        if (errno != 0) return std::nullopt;
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (half == &*files) {
        const auto line = cached.find(name);
        if (line != cached.end() && info->valid() &&
            recordTime(info->get(), name) == line->second.recordTime) {
          struct stat st {};
          if (fstatat(half->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(st.st_mode)) {
            bytes = addBytes(bytes, line->second.bytes);
            continue;
          }
        }
      }
      const std::optional<int64_t> usage = usageOf(half->get(), name, counted);
      if (!usage) return std::nullopt;
      bytes = addBytes(bytes, *usage);
    }
  }
  return bytes;
}

}  // namespace dravik

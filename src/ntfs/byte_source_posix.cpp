// Images and block devices read with pread, which many threads can call on
// one descriptor at once.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ntfs/byte_source.h"
#include "platform/handle.h"
#include "platform/system_error.h"

namespace dravik::ntfs {
namespace {

class FileSource : public ByteSource {
 public:
  FileSource(platform::OwnedHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override {
    size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::pread(file_.get(), buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(platform::pathError(path_, static_cast<unsigned long>(errno)));
      }
      if (n == 0) return fail("read " + path_ + ": past the end of the volume");
      done += static_cast<size_t>(n);
    }
    return {};
  }

  void prefetch(uint64_t offset, uint64_t bytes) const override {
    if (bytes == 0) return;
    // Asking for what the cache holds already costs the kernel a look at
    // every page (on the bench volume, warm, a third of the read's time).
    if (cached(offset) && cached(offset + bytes - 1)) return;
    (void)::posix_fadvise(file_.get(), static_cast<off_t>(offset), static_cast<off_t>(bytes),
                          POSIX_FADV_WILLNEED);
  }

 private:
  // Whether the byte at `offset` is in the page cache: a read that may not
  // wait (Linux 5.9 and later; elsewhere it never says so).
  bool cached(uint64_t offset) const {
#ifdef RWF_NOWAIT
    char byte = 0;
    iovec vector{&byte, 1};
    return ::preadv2(file_.get(), &vector, 1, static_cast<off_t>(offset), RWF_NOWAIT) == 1;
#else
    (void)offset;
    return false;
#endif
  }

  platform::OwnedHandle file_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<ByteSource>> openByteSource(const std::string& path) {
  platform::OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return fail(platform::pathError(path, static_cast<unsigned long>(errno)));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    return fail(platform::pathError(path, static_cast<unsigned long>(errno)));
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    return fail(path + ": not an image file or block device");
  }
  return std::make_unique<FileSource>(std::move(file), path);
}

}  // namespace dravik::ntfs

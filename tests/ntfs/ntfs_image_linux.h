#pragma once

// NTFS images made for a test: a sparse file formatted by mkntfs, mounted
// through ntfs-3g (FUSE) to be filled, then unmounted and read. Needs root,
// /dev/fuse and Debian's ntfs-3g and sleuthkit; tests skip without them.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test::ntfs {

// Why images cannot be made here, or nothing when they can.
std::optional<std::string> imagesUnavailable();

class NtfsImage {
 public:
  // A sparse image of `bytes`, formatted with mkntfs and `options`, mounted.
  NtfsImage(uint64_t bytes, const std::vector<std::string>& options);
  ~NtfsImage();
  NtfsImage(const NtfsImage&) = delete;
  NtfsImage& operator=(const NtfsImage&) = delete;

  // Empty when the image is made and mounted.
  const std::string& error() const { return error_; }
  const std::filesystem::path& mount() const { return mount_; }
  std::string image() const { return image_.string(); }
  // Unmounts, which writes everything out; true when it did.
  bool unmount();
  // Mounts it again (read-only: nothing changes it then); true when it did.
  bool mount(bool readOnly);

 private:
  TempDir dir_;
  std::filesystem::path image_;
  std::filesystem::path mount_;
  std::unique_ptr<ChildProcess> driver_;  // ntfs-3g, kept in the foreground
  std::string error_;
};

// Every name as Sleuth Kit lists it: path below the root -> record number.
// The file system's own files and alternate data streams are left out.
// Nothing when it cannot read the image (Sleuth Kit 4.11 knows no clusters
// over 64 KiB).
std::optional<std::map<std::string, uint64_t>> sleuthKitNames(const std::string& image);

}  // namespace dravik::test::ntfs

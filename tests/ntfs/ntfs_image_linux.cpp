#include "ntfs/ntfs_image_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace dravik::test::ntfs {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> findTool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

RunResult run(const std::string& tool, const std::vector<std::string>& args) {
  ChildProcess::Options options;
  options.args = args;
  return runProcess(findTool(tool).value_or(tool), options, "");
}

}  // namespace

std::optional<std::string> imagesUnavailable() {
  if (::geteuid() != 0) return "NTFS image tests need root (FUSE mounts)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "NTFS image tests need /dev/fuse";
  for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount", "fls"}) {
    if (!findTool(tool)) return std::string("NTFS image tests need ") + tool;
  }
  return std::nullopt;
}

NtfsImage::NtfsImage(uint64_t bytes, const std::vector<std::string>& options)
    : image_(dir_ / "volume.img"), mount_(dir_ / "mnt") {
  fs::create_directories(mount_);
  { std::ofstream(image_).close(); }
  fs::resize_file(image_, bytes);
  std::vector<std::string> args = {"-F", "-f", "-Q", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(image_.string());
  const RunResult made = run("mkntfs", args);
  if (made.status != 0) {
    error_ = "mkntfs failed: " + made.err;
    return;
  }
  if (!mount(false)) error_ = "ntfs-3g could not mount the image";
}

bool NtfsImage::mount(bool readOnly) {
  if (driver_) return true;
  // In the foreground, so that its exit says everything is written.
  ChildProcess::Options mountOptions;
  mountOptions.args = {"-o", readOnly ? "no_detach,ro" : "no_detach", image_.string(),
                       mount_.string()};
  driver_ = ChildProcess::start(*findTool("ntfs-3g"), mountOptions);
  struct stat above {};
  struct stat at {};
  for (int i = 0; driver_ && i < 400; ++i) {
    if (::stat(dir_.path().c_str(), &above) == 0 && ::stat(mount_.c_str(), &at) == 0 &&
        above.st_dev != at.st_dev) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  unmount();
  return false;
}

bool NtfsImage::unmount() {
  if (!driver_) return true;
  // Refused as busy while anything still holds the mount, which under load
  // can last a moment after the last file written is closed.
  bool unmounted = false;
  for (int i = 0; !unmounted && i < 40; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    unmounted = run("fusermount", {"-u", mount_.string()}).status == 0;
  }
  if (!unmounted) driver_->interrupt();
  const bool ended = driver_->wait(std::chrono::seconds(60)) == 0;
  driver_.reset();
  return unmounted && ended;
}

NtfsImage::~NtfsImage() {
  unmount();
}

std::optional<std::map<std::string, uint64_t>> sleuthKitNames(const std::string& image) {
  const RunResult listed = run("fls", {"-r", "-p", "-u", image});
  if (listed.status != 0 || listed.out.empty()) return std::nullopt;
  std::map<std::string, uint64_t> names;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "r/r 64-128-2:\tpath/to/name"
    const size_t tab = line.find(":\t");
    const size_t space = line.find(' ');
    if (tab == std::string::npos || space == std::string::npos) continue;
    const std::string path = line.substr(tab + 2);
    if (path.starts_with("$") || path.find(':') != std::string::npos) continue;
    const std::string inode = line.substr(space + 1, tab - space - 1);
    names[path] = std::stoull(inode.substr(0, inode.find('-')));
  }
  return names;
}

}  // namespace dravik::test::ntfs

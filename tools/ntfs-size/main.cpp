// Sizes an NTFS image, block device or (on Windows, elevated) volume from its
// Master File Table and prints one JSON line: the size tree of a folder of it
// (the whole volume by default) and its totals.
//
//   ntfs-size [--threads N] [--folder PATH] IMAGE-OR-VOLUME
#include <charconv>
#include <string>
#include <vector>

#include "base/error.h"
#include "ntfs/byte_source.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "size_record.h"

namespace dravik::tool {
namespace {

constexpr const char* usage = "usage: ntfs-size [--threads N] [--folder PATH] IMAGE-OR-VOLUME\n";

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

Status run(const std::vector<std::string>& args) {
  ntfs::ReadOptions options;
  std::string folder;
  std::string source;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if ((arg == "--threads" || arg == "--folder") && at + 1 < args.size()) {
      const std::string& value = args[++at];
      if (arg == "--folder") {
        folder = value;
        continue;
      }
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), options.threads);
      if (error != std::errc() || end != value.data() + value.size() || options.threads == 0 ||
          options.threads > 64) {
        return fail(usage);
      }
    } else if (source.empty() && !arg.starts_with("--")) {
      source = arg;
    } else {
      return fail(usage);
    }
  }
  if (source.empty()) return fail(usage);
  TRY_ASSIGN(const auto bytes, ntfs::openByteSource(source));
  TRY_ASSIGN(ntfs::VolumeIndex index, ntfs::readVolume(*bytes, options));
  std::vector<std::string> names;
  const std::optional<uint32_t> scanFolder = index.folderAt(folder, &names);
  if (!scanFolder) return fail("no folder " + folder + " on " + source);
  index.keepOnly(*scanFolder);
  const ntfs::Subtree tree = ntfs::sumSubtree(index, *scanFolder);
  // Shown below the volume's root, as the volume spells its names.
  std::string shown(1, separator);
  for (const std::string& name : names) {
    if (shown.size() > 1) shown += separator;
    shown += name;
  }
  platform::writeStandardOutput(sizeRecord(index, tree, shown, separator));
  return {};
}

}  // namespace
}  // namespace dravik::tool

int main(int argc, char** argv) {
  dravik::platform::prepareProcess();
  const auto status = dravik::tool::run(dravik::platform::commandLineArguments(argc, argv));
  if (!status) {
    const std::string& message = status.error().message();
    dravik::platform::writeStandardError(
        message.starts_with("usage:") ? message : "ntfs-size: " + message + "\n");
    return message.starts_with("usage:") ? 2 : 1;
  }
  return 0;
}

// A whole small volume read by the reader: no crash, no read outside the
// image, and totals that hold together: a folder holds at least what each of
// its subfolders holds, and its shared part is part of it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "ntfs/byte_source.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dravik::ntfs;
  const MemorySource source(std::span<const uint8_t>(data, size));
  // One thread, so that a run is the same every time.
  dravik::Result<VolumeIndex> read = readVolume(source, {1, 4096});
  if (!read) return 0;
  VolumeIndex& index = *read;
  FUZZ_CHECK(index.recordCount() >= 16);
  const Subtree tree = sumSubtree(index, rootRecord);
  FUZZ_CHECK(tree.files <= tree.fileNames);
  for (size_t at = 0; at < tree.folders.size(); ++at) {
    const FolderTotals& totals = tree.totals[at];
    FUZZ_CHECK(totals.sharedBytes <= totals.bytes && totals.sharedDiskBytes <= totals.diskBytes);
    if (at == 0) continue;
    const FolderTotals& parent = tree.totals[tree.parents[at]];
    FUZZ_CHECK(tree.parents[at] < at);
    FUZZ_CHECK(parent.bytes >= totals.bytes && parent.diskBytes >= totals.diskBytes);
  }
  FolderListing listing;
  for (const uint32_t folder : tree.folders) index.list(folder, listing);
  // Keep the last folder met: nothing outside it may be listed afterwards.
  if (tree.folders.size() > 1) {
    const uint32_t kept = tree.folders.back();
    index.keepOnly(kept);
    index.list(rootRecord, listing);
    FUZZ_CHECK(listing.entries.empty());
    const Subtree below = sumSubtree(index, kept);
    FUZZ_CHECK(!below.folders.empty() && below.folders[0] == kept);
  }
  (void)index.folderAt("a/b");
  return 0;
}

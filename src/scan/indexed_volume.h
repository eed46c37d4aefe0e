#pragma once

// A scan folder's volume read from its file table, for the walk to list the
// folder's folders from: read only where the table can serve and pays
// (ntfs::chooseRoute), and only ever for the very folder the scan opened.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "ntfs/byte_source.h"
#include "ntfs/volume_index.h"
#include "platform/directory.h"
#include "scan/folder_source.h"
#include "scan/index_folder_source.h"

namespace dravik {

class IndexedVolume {
 public:
  // Reads the table through `source`, corrected by its change journal from
  // `before` (taken before the read) when given, and keeps the folder at
  // `below` (names from the volume's root) and what lies under it. Nothing
  // when anything fails, or when the folder found there is not `folder`
  // (its identity under `ids`), which outlives the result, and when `ctx` is
  // cancelled, which stops the read soon after.
  static std::unique_ptr<IndexedVolume> read(const Context& ctx, const ntfs::ByteSource& source,
                                             const std::optional<ntfs::JournalPosition>& before,
                                             std::string_view below,
                                             const platform::Directory& folder, IndexIds ids);

  const FolderSource& source() const { return *source_; }
  const ntfs::VolumeIndex& index() const { return index_; }

 private:
  explicit IndexedVolume(ntfs::VolumeIndex index) : index_(std::move(index)) {}

  ntfs::VolumeIndex index_;
  std::unique_ptr<IndexFolderSource> source_;
};

// The scan folder `root`, open as `folder`, read from its volume's table
// when the table serves it: elevated, on a fixed NTFS volume with a change
// journal, and where the folder holds enough of the volume. Nothing, and so
// the walk, otherwise and on any failure; nothing too once `ctx` is
// cancelled, which the caller answers as a cancelled walk.
std::unique_ptr<IndexedVolume> indexedScanFolder(const Context& ctx, const std::string& root,
                                                 const platform::Directory& folder);

}  // namespace dravik

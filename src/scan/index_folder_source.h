#pragma once

// A walk's folders listed from an index of the volume's file table instead
// of from the file system: the same scheduling and accounting, with each
// listing read from memory. Entries get the types a listing of the volume
// gives them, so that the walk counts what it counts over the file system.
// What the accounting reads beyond a listing (a folder's status, a file's
// contents, a link's target) still comes from the file system: the folder is
// opened there, from the scan folder down by its names, the first time it is
// asked for, and must be the folder the index names.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "ntfs/volume_index.h"
#include "platform/directory.h"
#include "platform/file_info.h"
#include "scan/folder_source.h"

namespace dravik {

// How the file system names the index's records: the volume's identity, and
// whether a file's index holds the record's sequence number above its number
// (Windows' file reference) or the number alone (ntfs-3g's inode).
struct IndexIds {
  uint64_t volume = 0;
  bool withSequence = true;
};

class IndexFolderSource final : public FolderSource {
 public:
  // `folder` is the scan folder's record in `index`, and `root` is open on
  // the same folder on the file system; both outlive the source. The index
  // should be kept to the scan folder (VolumeIndex::keepOnly), so that
  // nothing outside it can be listed.
  IndexFolderSource(const ntfs::VolumeIndex& index, uint32_t folder,
                    const platform::Directory& root, IndexIds ids);
  ~IndexFolderSource() override;

  const OpenFolder& root() const override;
  Result<std::unique_ptr<OpenFolder>> openChild(const OpenFolder& parent, std::string_view name,
                                                uint64_t id) const override;
  Result<std::unique_ptr<OpenFolder>> reopen(const OpenFolder* descendant, size_t levelsUp,
                                             const OpenFolder& ancestor, std::string_view below,
                                             const FileIdentity& expected) const override;
  Result<std::unique_ptr<OpenFolder>> duplicate(const OpenFolder& folder) const override;
  uint64_t openFoldersAvailable() const override;

  // What a listing of the volume says an entry of kind `kind` is, with its
  // attributes and reparse tag.
  static platform::EntryType entryType(ntfs::Kind kind, uint32_t attributes, uint32_t reparseTag);

 private:
  class Folder;
  Result<std::unique_ptr<OpenFolder>> below(const Folder& from, std::string_view names) const;

  const ntfs::VolumeIndex& index_;
  const platform::Directory& rootDirectory_;
  IndexIds ids_;
  std::unique_ptr<Folder> root_;
};

}  // namespace dravik

#include "scan/index_folder_source.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/lexical_path.h"
#include "platform/process.h"

namespace dravik {

namespace {

constexpr uint32_t attributeDirectory = 0x10;
constexpr uint32_t attributeReparsePoint = 0x400;
constexpr uint64_t recordBits = 0xFFFFFFFFFFFF;

// `names`, relative to `root`, opened one by one as the walk opens them:
// never through a link, and only the folder the index names.
Result<platform::Directory> openDown(const platform::Directory& root, std::string_view names,
                                     const FileIdentity& expected) {
  std::optional<platform::Directory> at;
  for (const std::string_view name : paths::split(names)) {
    TRY_ASSIGN(platform::Directory next, (at ? *at : root).openChild(name));
    at = std::move(next);
  }
  if (!at) return fail("the scan folder is open already");
  if (at->identity() != expected) return fail("the folder changed since the volume was read");
  return std::move(*at);
}

}  // namespace

class IndexFolderSource::Folder final : public OpenFolder {
 public:
  Folder(const IndexFolderSource& source, uint32_t record, std::string relative)
      : source_(source),
        record_(record),
        relative_(std::move(relative)),
        identity_{source.ids_.volume,
                  source.ids_.withSequence ? source.index_.reference(record) : uint64_t{record}} {}

  Status list(platform::Listing& out) const override {
    const ntfs::VolumeIndex& index = source_.index_;
    ntfs::FolderListing listing;
    index.list(record_, listing);
    out.clear();
    out.names = std::move(listing.names);
    out.entries.reserve(listing.entries.size());
    for (const ntfs::FolderEntry& item : listing.entries) {
      const auto record = static_cast<uint32_t>(item.id & recordBits);
      const uint32_t tag =
          (item.attributes & attributeReparsePoint) != 0 ? index.reparseTag(record) : 0;
      platform::DirEntry entry;
      entry.nameOffset = item.nameOffset;
      entry.nameSize = item.nameSize;
      entry.type = entryType(item.kind, item.attributes, tag);
      entry.listedAsFile = entry.type == platform::EntryType::file;
      entry.size = item.bytes;
      entry.diskSize = item.diskBytes;
      entry.modifiedNs = item.modifiedNs;
      entry.attributes = item.attributes;
      entry.id = source_.ids_.withSequence ? item.id : record;
      entry.links = item.links;
      out.entries.push_back(entry);
    }
    return {};
  }

  const FileIdentity& identity() const override { return identity_; }

  const platform::Directory& directory() const override {
    if (relative_.empty()) return source_.rootDirectory_;
    std::lock_guard guard(lock_);
    if (!opened_) {
      Result<platform::Directory> opened = openDown(source_.rootDirectory_, relative_, identity_);
      // One that could not be opened fails every read: what needs it counts as unread.
      opened_ = opened ? std::move(*opened) : platform::Directory();
    }
    return *opened_;
  }

  // Asked of every folder, so never through the file system: the table
  // counts a folder's data, not the index of its names.
  int64_t diskSize() const override { return source_.index_.record(record_).diskBytes; }

  uint32_t record() const { return record_; }
  const std::string& relative() const { return relative_; }

 private:
  const IndexFolderSource& source_;
  uint32_t record_;
  std::string relative_;  // the names from the scan folder down, "" for the scan folder
  FileIdentity identity_;
  mutable std::mutex lock_;
  mutable std::optional<platform::Directory> opened_;
};

IndexFolderSource::IndexFolderSource(const ntfs::VolumeIndex& index, uint32_t folder,
                                     const platform::Directory& root, IndexIds ids)
    : index_(index),
      rootDirectory_(root),
      ids_(ids),
      root_(std::make_unique<Folder>(*this, folder, std::string())) {}

IndexFolderSource::~IndexFolderSource() = default;

const OpenFolder& IndexFolderSource::root() const {
  return *root_;
}

Result<std::unique_ptr<OpenFolder>> IndexFolderSource::openChild(const OpenFolder& parent,
                                                                 std::string_view name,
                                                                 uint64_t id) const {
  const auto& from = static_cast<const Folder&>(parent);
  for (const uint32_t at : index_.children(from.record())) {
    const ntfs::Name& child = index_.name(at);
    if (index_.record(child.owner).kind != ntfs::Kind::folder || index_.text(child) != name) {
      continue;
    }
    std::string relative = from.relative();
    paths::append(relative, name);
    auto folder = std::make_unique<Folder>(*this, child.owner, std::move(relative));
    if (id != 0 && folder->identity().index != id) break;
    return std::unique_ptr<OpenFolder>(std::move(folder));
  }
  return fail("open " + std::string(name) + ": no such folder on the volume");
}

Result<std::unique_ptr<OpenFolder>> IndexFolderSource::below(const Folder& from,
                                                             std::string_view names) const {
  std::unique_ptr<OpenFolder> at;
  for (const std::string_view name : paths::split(names)) {
    TRY_ASSIGN(at, openChild(at ? *at : static_cast<const OpenFolder&>(from), name, 0));
  }
  if (!at) return duplicate(from);
  return at;
}

Result<std::unique_ptr<OpenFolder>> IndexFolderSource::reopen(const OpenFolder* /*descendant*/,
                                                              size_t /*levelsUp*/,
                                                              const OpenFolder& ancestor,
                                                              std::string_view below,
                                                              const FileIdentity& expected) const {
  // The index holds every folder: down from the ancestor is as good as up
  // from a descendant.
  TRY_ASSIGN(std::unique_ptr<OpenFolder> folder,
             this->below(static_cast<const Folder&>(ancestor), below));
  if (folder->identity() != expected) return fail("the folder is not the one opened before");
  return folder;
}

Result<std::unique_ptr<OpenFolder>> IndexFolderSource::duplicate(const OpenFolder& folder) const {
  const auto& from = static_cast<const Folder&>(folder);
  return std::unique_ptr<OpenFolder>(
      std::make_unique<Folder>(*this, from.record(), from.relative()));
}

uint64_t IndexFolderSource::openFoldersAvailable() const {
  // A folder holds a handle only once the accounting asks for it.
  return platform::openFilesAvailable();
}

platform::EntryType IndexFolderSource::entryType(ntfs::Kind kind, uint32_t attributes,
                                                 uint32_t reparseTag) {
  switch (kind) {
    case ntfs::Kind::file:
      return platform::windowsEntryType(attributes, reparseTag);
    case ntfs::Kind::folder:
      return platform::windowsEntryType(attributes | attributeDirectory, reparseTag);
    // A link without a reparse point (an Interix link) is one all the same.
    case ntfs::Kind::link:
      return platform::windowsEntryType(attributes, reparseTag) == platform::EntryType::cloud
                 ? platform::EntryType::cloud
                 : platform::EntryType::link;
    case ntfs::Kind::folderLink:
      return platform::EntryType::folderLink;
    case ntfs::Kind::other:
      return platform::EntryType::other;
    case ntfs::Kind::none:
      break;
  }
  return platform::EntryType::unknown;
}

}  // namespace dravik

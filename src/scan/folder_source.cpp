#include "scan/folder_source.h"

#include <utility>

#include "platform/process.h"

namespace dravik {

namespace {

// A folder of the file system: the scan folder, borrowed from the caller, or
// one opened below it, owned.
class Held final : public OpenFolder {
 public:
  explicit Held(const platform::Directory* borrowed) : borrowed_(borrowed) {}
  explicit Held(platform::Directory&& owned) : owned_(std::move(owned)) {}

  Status list(platform::Listing& out) const override { return directory().list(out); }
  const FileIdentity& identity() const override { return directory().identity(); }
  const platform::Directory& directory() const override {
    return borrowed_ != nullptr ? *borrowed_ : owned_;
  }
  int64_t diskSize() const override { return directory().diskSize(); }

 private:
  const platform::Directory* borrowed_ = nullptr;
  platform::Directory owned_;
};

Result<std::unique_ptr<OpenFolder>> held(Result<platform::Directory> opened) {
  if (!opened) return fail(std::move(opened.error()));
  return std::make_unique<Held>(std::move(*opened));
}

}  // namespace

DirectorySource::DirectorySource(const platform::Directory& root)
    : root_(std::make_unique<Held>(&root)) {}

const OpenFolder& DirectorySource::root() const {
  return *root_;
}

Result<std::unique_ptr<OpenFolder>> DirectorySource::openChild(const OpenFolder& parent,
                                                               std::string_view name,
                                                               uint64_t id) const {
  return held(parent.directory().openChild(name, id));
}

Result<std::unique_ptr<OpenFolder>> DirectorySource::reopen(const OpenFolder* descendant,
                                                            size_t levelsUp,
                                                            const OpenFolder& ancestor,
                                                            std::string_view below,
                                                            const FileIdentity& expected) const {
  const platform::Directory& from = descendant != nullptr ? descendant->directory() : closed_;
  return held(platform::Directory::reopen(from, levelsUp, ancestor.directory(), below, expected));
}

Result<std::unique_ptr<OpenFolder>> DirectorySource::duplicate(const OpenFolder& folder) const {
  return held(folder.directory().duplicate());
}

uint64_t DirectorySource::openFoldersAvailable() const {
  return platform::openFilesAvailable();
}

}  // namespace dravik

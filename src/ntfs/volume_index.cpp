#include "ntfs/volume_index.h"

#include <algorithm>

#include "base/unicode.h"
#include "ntfs/release.h"

namespace dravik::ntfs {

std::ranges::iota_view<uint32_t, uint32_t> VolumeIndex::children(uint32_t folder) const {
  if (folder >= records_.size() || records_[folder].kind != Kind::folder) return {};
  const uint32_t begin = records_[folder].firstChild;
  const uint32_t end = folder + 1 < records_.size() ? records_[folder + 1].firstChild
                                                    : static_cast<uint32_t>(names_.size());
  if (begin > end || end > names_.size()) return {};
  return std::views::iota(begin, end);
}

std::optional<uint32_t> VolumeIndex::folderAt(std::string_view path,
                                              std::vector<std::string>* names) const {
  uint32_t folder = rootRecord;
  if (names != nullptr) names->clear();
  if (records_.size() <= rootRecord || records_[rootRecord].kind != Kind::folder) {
    return std::nullopt;
  }
  while (!path.empty()) {
    const size_t cut = path.find_first_of("/\\");
    const std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    std::optional<uint32_t> exact;
    std::optional<uint32_t> folded;
    for (const uint32_t index : children(folder)) {
      const Name& name = names_[index];
      if (records_[name.owner].kind != Kind::folder) continue;
      if (text(name) == part) {
        exact = index;
        break;
      }
      if (!folded && equalFold(text(name), part)) folded = index;
    }
    if (!exact && !folded) return std::nullopt;
    const Name& found = names_[exact ? *exact : *folded];
    folder = found.owner;
    if (names != nullptr) names->emplace_back(text(found));
  }
  return folder;
}

void VolumeIndex::list(uint32_t folder, FolderListing& out) const {
  out.names.clear();
  out.entries.clear();
  if (!kept(folder)) return;
  for (const uint32_t index : children(folder)) {
    const Name& name = names_[index];
    const RecordInfo& info = records_[name.owner];
    FolderEntry entry;
    entry.nameOffset = static_cast<uint32_t>(out.names.size());
    out.names += text(name);
    entry.nameSize = name.size;
    entry.kind = info.kind;
    entry.bytes = info.bytes;
    entry.diskBytes = info.diskBytes;
    entry.modifiedNs = info.modifiedNs;
    entry.attributes = info.attributes;
    entry.id = reference(name.owner);
    entry.links = info.links;
    out.entries.push_back(entry);
  }
}

bool VolumeIndex::kept(uint32_t record) const {
  if (!keptFolder_) return true;
  const size_t word = record / 64;
  return word < keptBits_.size() && ((keptBits_[word] >> (record % 64)) & 1) != 0;
}

void VolumeIndex::keepOnly(uint32_t folder) {
  keptFolder_ = folder;
  keptBits_.assign(records_.size() / 64 + 1, 0);
  const auto mark = [&](uint32_t record) {
    keptBits_[record / 64] |= uint64_t{1} << (record % 64);
  };
  // The folders below `folder`, breadth first; `queue` only grows.
  std::vector<uint32_t> queue;
  if (folder < records_.size() && records_[folder].kind == Kind::folder) {
    mark(folder);
    queue.push_back(folder);
  }
  for (size_t at = 0; at < queue.size(); ++at) {
    for (const uint32_t index : children(queue[at])) {
      const uint32_t owner = names_[index].owner;
      if (records_[owner].kind == Kind::folder && !kept(owner)) {
        mark(owner);
        queue.push_back(owner);
      }
    }
  }
  release(queue);
  // Names stay in folder order, so dropping some in place keeps each
  // folder's names side by side; only the starts move.
  const auto keep = [&](const Name& name) {
    return records_[name.owner].kind == Kind::folder || kept(name.parent);
  };
  size_t keptText = 0;
  uint32_t write = 0;
  uint32_t read = 0;
  for (uint32_t record = 0; record < records_.size(); ++record) {
    const uint32_t end = record + 1 < records_.size() ? records_[record + 1].firstChild
                                                      : static_cast<uint32_t>(names_.size());
    records_[record].firstChild = write;
    for (; read < end; ++read) {
      Name& name = names_[read];
      if (keep(name)) {
        keptText += name.size;
        names_[write++] = name;
      } else {
        // Out of reach already; wiped so that no copy of it lingers either.
        std::fill_n(text_.begin() + name.text, name.size, '\0');
      }
    }
  }
  // A whole volume's scan drops next to nothing (the names in the file
  // system's own folders): not worth a copy of the rest. Anything more goes,
  // and its memory with it.
  const size_t dropped = names_.size() - write;
  names_.resize(write);
  if (dropped <= write / 64 && text_.size() - keptText <= text_.size() / 64) return;
  names_.shrink_to_fit();
  std::string text;
  text.reserve(keptText);
  for (Name& name : names_) {
    const std::string_view value = this->text(name);
    name.text = static_cast<uint32_t>(text.size());
    text += value;
  }
  text_ = std::move(text);
}

uint32_t VolumeIndex::reparseTag(uint32_t record) const {
  const auto at = std::lower_bound(reparseTags_.begin(), reparseTags_.end(),
                                   std::pair<uint32_t, uint32_t>{record, 0});
  return at != reparseTags_.end() && at->first == record ? at->second : 0;
}

size_t VolumeIndex::memoryBytes() const {
  return records_.capacity() * sizeof(RecordInfo) + names_.capacity() * sizeof(Name) +
         text_.capacity() + reparseTags_.capacity() * sizeof(reparseTags_[0]) +
         keptBits_.capacity() * sizeof(uint64_t);
}

}  // namespace dravik::ntfs

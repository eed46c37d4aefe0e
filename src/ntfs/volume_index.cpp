#include "ntfs/volume_index.h"

#include <algorithm>
#include <deque>

#include "base/unicode.h"

namespace dravik::ntfs {

std::span<const uint32_t> VolumeIndex::children(uint32_t folder) const {
  if (folder >= records_.size() || records_[folder].kind != Kind::folder) return {};
  const uint32_t begin = records_[folder].firstChild;
  const uint32_t end = folder + 1 < records_.size() ? records_[folder + 1].firstChild
                                                    : static_cast<uint32_t>(childOrder_.size());
  if (begin > end || end > childOrder_.size()) return {};
  return std::span<const uint32_t>(childOrder_).subspan(begin, end - begin);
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
  std::deque<uint32_t> queue;
  if (folder < records_.size() && records_[folder].kind == Kind::folder) {
    mark(folder);
    queue.push_back(folder);
  }
  while (!queue.empty()) {
    const uint32_t at = queue.front();
    queue.pop_front();
    for (const uint32_t index : children(at)) {
      const uint32_t owner = names_[index].owner;
      if (records_[owner].kind == Kind::folder && !kept(owner)) {
        mark(owner);
        queue.push_back(owner);
      }
    }
  }
  // Rebuilt with the names of folders and of what lies below `folder` only.
  std::vector<Name> names;
  std::string text;
  std::vector<uint32_t> remap(names_.size(), 0xFFFFFFFF);
  for (uint32_t index = 0; index < names_.size(); ++index) {
    Name name = names_[index];
    const Kind kind = records_[name.owner].kind;
    if (kind != Kind::folder && !kept(name.parent)) continue;
    remap[index] = static_cast<uint32_t>(names.size());
    const std::string_view value = this->text(name);
    name.text = static_cast<uint32_t>(text.size());
    name.segment = 0;
    text += value;
    names.push_back(name);
  }
  std::vector<uint32_t> order;
  order.reserve(names.size());
  uint32_t start = 0;
  for (uint32_t record = 0; record < records_.size(); ++record) {
    const std::span<const uint32_t> below = children(record);
    records_[record].firstChild = start;
    for (const uint32_t index : below) {
      if (remap[index] != 0xFFFFFFFF) {
        order.push_back(remap[index]);
        ++start;
      }
    }
  }
  names_ = std::move(names);
  texts_.clear();
  texts_.push_back(std::move(text));
  childOrder_ = std::move(order);
  names_.shrink_to_fit();
  texts_.front().shrink_to_fit();
}

uint32_t VolumeIndex::reparseTag(uint32_t record) const {
  const auto at = std::lower_bound(reparseTags_.begin(), reparseTags_.end(),
                                   std::pair<uint32_t, uint32_t>{record, 0});
  return at != reparseTags_.end() && at->first == record ? at->second : 0;
}

size_t VolumeIndex::memoryBytes() const {
  size_t textBytes = texts_.capacity() * sizeof(std::string);
  for (const std::string& text : texts_) textBytes += text.capacity();
  return records_.capacity() * sizeof(RecordInfo) + names_.capacity() * sizeof(Name) + textBytes +
         childOrder_.capacity() * sizeof(uint32_t) +
         reparseTags_.capacity() * sizeof(reparseTags_[0]) +
         keptBits_.capacity() * sizeof(uint64_t);
}

}  // namespace dravik::ntfs

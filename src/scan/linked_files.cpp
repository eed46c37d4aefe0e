#include "scan/linked_files.h"

#include <utility>

#include "base/byte_count.h"

namespace dravik {

bool LinkedFiles::addName(const FileIdentity& identity, int64_t size, int64_t diskSize,
                          uint32_t links) {
  auto [at, added] = files_.try_emplace(FileId{identity.index, identity.indexHigh},
                                        Linked{size, 1, links, diskSize});
  if (added) return true;
  if (++at->second.names >= at->second.links) files_.erase(at);
  return false;
}

void LinkedFiles::addShared(MeasuredTarget& measured) const {
  measured.shared.reserve(measured.shared.size() + files_.size());
  for (const auto& [id, file] : files_) {
    measured.sharedBytes = addBytes(measured.sharedBytes, file.size);
    measured.sharedDiskBytes = addBytes(measured.sharedDiskBytes, file.diskSize);
    measured.shared.push_back(
        SharedFile{id.index, id.indexHigh, file.size, file.names, file.links, file.diskSize});
  }
}

void mergeLinked(std::unique_ptr<LinkedFiles>& into, std::unique_ptr<LinkedFiles> below,
                 int64_t& bytes, int64_t& diskBytes) {
  if (!below || below->empty()) return;
  if (!into || into->size() < below->size()) std::swap(into, below);
  if (!below) return;
  for (const auto& [id, file] : below->files_) {
    auto [at, added] = into->files_.try_emplace(id, file);
    if (added) continue;
    bytes = addBytes(bytes, -file.size);
    diskBytes = addBytes(diskBytes, -file.diskSize);
    at->second.names += file.names;
    if (at->second.names >= at->second.links) into->files_.erase(at);
  }
}

}  // namespace dravik

#pragma once

// Files with several names (hard links) as a walk meets them below a folder.
// A file's size counts once wherever its names meet, and until every name of
// it has been met below the folder, the file is shared with what lies
// outside: moving the folder would not free it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "plan/clean_plan.h"
#include "platform/file_info.h"

namespace dravik {

class LinkedFiles {
 public:
  // Notes a name of the file `identity`, of `size` bytes (`diskSize` on the
  // disk) and `links` names in all; true when it is the file's first name met
  // here, whose sizes then count.
  bool addName(const FileIdentity& identity, int64_t size, int64_t diskSize, uint32_t links);

  // Adds to `measured` the files that keep names outside what was met, and their bytes.
  void addShared(MeasuredTarget& measured) const;

  bool empty() const { return files_.empty(); }
  size_t size() const { return files_.size(); }

 private:
  // A file's id on the scan folder's volume, the only one a walk enters: the
  // volume is left out, so each entry stays small.
  struct FileId {
    uint64_t index = 0;
    uint64_t indexHigh = 0;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    size_t operator()(const FileId& id) const noexcept {
      return std::hash<uint64_t>{}(id.index ^ (id.indexHigh * 0x9E3779B97F4A7C15ull));
    }
  };
  struct Linked {
    int64_t size = 0;
    uint32_t names = 0;  // names met
    uint32_t links = 0;  // names in all
    int64_t diskSize = 0;
  };

  friend void mergeLinked(std::unique_ptr<LinkedFiles>& into, std::unique_ptr<LinkedFiles> below,
                          int64_t& bytes, int64_t& diskBytes);

  std::unordered_map<FileId, Linked, FileIdHash> files_;
};

// Takes what a subfolder met into what its folder met (`into`, null while it
// met none): a file met in both counts once, so the folder's totals `bytes`
// and `diskBytes` give its sizes back, and is forgotten once all its names
// are met. The larger set takes in the smaller one, which keeps the cost low.
void mergeLinked(std::unique_ptr<LinkedFiles>& into, std::unique_ptr<LinkedFiles> below,
                 int64_t& bytes, int64_t& diskBytes);

}  // namespace dravik

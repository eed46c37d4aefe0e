#include "ntfs/folder_totals.h"

#include <algorithm>
#include <functional>

#include "base/byte_count.h"

namespace dravik::ntfs {
namespace {

constexpr uint32_t unseen = 0xFFFFFFFF;

struct NameIn {
  uint32_t owner = 0;
  uint32_t folder = 0;  // the position of the folder that holds the name
};

void add(FolderTotals& totals, int64_t bytes, int64_t diskBytes) {
  totals.bytes = addBytes(totals.bytes, bytes);
  totals.diskBytes = addBytes(totals.diskBytes, diskBytes);
}

}  // namespace

Subtree sumSubtree(const VolumeIndex& index, uint32_t folder) {
  Subtree tree;
  if (folder >= index.recordCount() || index.record(folder).kind != Kind::folder ||
      !index.kept(folder)) {
    return tree;
  }
  // Breadth first, each folder once even where a damaged table gives a
  // folder two names or a loop.
  std::vector<uint32_t> position(index.recordCount(), unseen);
  std::vector<NameIn> linked;
  tree.folders.push_back(folder);
  tree.parents.push_back(0);
  tree.names.push_back(noName);
  position[folder] = 0;
  std::vector<FolderTotals> own;
  for (uint32_t at = 0; at < tree.folders.size(); ++at) {
    FolderTotals here;
    for (const uint32_t nameIndex : index.children(tree.folders[at])) {
      const uint32_t owner = index.name(nameIndex).owner;
      const RecordInfo& info = index.record(owner);
      switch (info.kind) {
        case Kind::folder:
          if (position[owner] == unseen) {
            position[owner] = static_cast<uint32_t>(tree.folders.size());
            tree.folders.push_back(owner);
            tree.parents.push_back(at);
            tree.names.push_back(nameIndex);
          }
          break;
        case Kind::file:
          ++tree.fileNames;
          if (info.links <= 1) {
            ++tree.files;
            add(here, info.bytes, info.diskBytes);
          } else {
            linked.push_back({owner, at});
          }
          break;
        case Kind::link:
        case Kind::folderLink:
          ++tree.links;
          break;
        case Kind::other:
          ++tree.others;
          break;
        case Kind::none:
          break;
      }
    }
    own.push_back(here);
  }
  // A file of one name counts in each folder above it: summed up the tree,
  // deepest first, since every folder comes after its parent.
  tree.totals = own;
  for (size_t at = tree.folders.size(); at-- > 1;) {
    FolderTotals& parent = tree.totals[tree.parents[at]];
    add(parent, tree.totals[at].bytes, tree.totals[at].diskBytes);
  }
  // A file of several names counts once in every folder above any of them,
  // and is shared where some of its names lie outside.
  std::sort(linked.begin(), linked.end(), [](const NameIn& a, const NameIn& b) {
    return a.owner != b.owner ? a.owner < b.owner : a.folder < b.folder;
  });
  std::vector<uint32_t> stamp(tree.folders.size(), unseen);
  std::vector<uint32_t> below(tree.folders.size(), 0);
  std::vector<uint32_t> touched;
  for (size_t first = 0; first < linked.size();) {
    const uint32_t owner = linked[first].owner;
    size_t end = first;
    touched.clear();
    for (; end < linked.size() && linked[end].owner == owner; ++end) {
      // The folders above this name not yet met for this file.
      for (uint32_t at = linked[end].folder; stamp[at] != owner;) {
        stamp[at] = owner;
        below[at] = 0;
        touched.push_back(at);
        if (at == 0) break;
        at = tree.parents[at];
      }
      ++below[linked[end].folder];
    }
    // Names below each folder: its own, then its subfolders' (deepest first).
    std::sort(touched.begin(), touched.end(), std::greater<>());
    const RecordInfo& info = index.record(owner);
    for (const uint32_t at : touched) {
      if (at != 0) below[tree.parents[at]] += below[at];
      FolderTotals& totals = tree.totals[at];
      add(totals, info.bytes, info.diskBytes);
      if (below[at] < info.links) {
        totals.sharedBytes = addBytes(totals.sharedBytes, info.bytes);
        totals.sharedDiskBytes = addBytes(totals.sharedDiskBytes, info.diskBytes);
      }
    }
    ++tree.files;
    first = end;
  }
  return tree;
}

}  // namespace dravik::ntfs

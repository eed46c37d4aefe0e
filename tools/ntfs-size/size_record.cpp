#include "size_record.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "domain/category.h"
#include "scan/categories.h"
#include "scan/size_tree.h"
#include "wire/json_writer.h"

namespace dravik::tool {
namespace {

struct TreeNode {
  std::string name;
  std::string path;
  Category category = Category::other;
  ntfs::FolderTotals totals;
  std::vector<TreeNode> children;
};

bool before(const TreeNode& a, const TreeNode& b) {
  if (a.totals.bytes != b.totals.bytes) return a.totals.bytes > b.totals.bytes;
  return a.name < b.name;
}

class TreeMaker {
 public:
  TreeMaker(const ntfs::VolumeIndex& index, const ntfs::Subtree& tree, char separator)
      : index_(index), tree_(tree), separator_(separator), subfolders_(tree.folders.size()) {
    for (uint32_t at = 1; at < tree.folders.size(); ++at) {
      subfolders_[tree.parents[at]].push_back(at);
    }
  }

  TreeNode make(uint32_t at, std::string name, std::string path, Category inherited, int depth) {
    TreeNode node;
    node.category = inherited == Category::other ? folderCategory(name) : inherited;
    node.name = std::move(name);
    node.path = std::move(path);
    node.totals = tree_.totals[at];
    if (depth < maxNodeDepth) {
      for (const uint32_t child : subfolders_[at]) {
        if (tree_.totals[child].bytes <= 0) continue;
        std::string childName(index_.text(index_.name(tree_.names[child])));
        node.children.push_back(
            make(child, childName, join(node.path, childName), node.category, depth + 1));
      }
    }
    if (depth <= maxFileNodeDepth) {
      for (const uint32_t nameIndex : index_.children(tree_.folders[at])) {
        const ntfs::Name& name = index_.name(nameIndex);
        const ntfs::RecordInfo& info = index_.record(name.owner);
        if (info.kind != ntfs::Kind::file || info.bytes < minFileNodeBytes) continue;
        TreeNode file;
        file.name = std::string(index_.text(name));
        file.path = join(node.path, file.name);
        file.category = Category::media;
        file.totals.bytes = info.bytes;
        file.totals.diskBytes = info.diskBytes;
        node.children.push_back(std::move(file));
      }
    }
    std::sort(node.children.begin(), node.children.end(), before);
    if (node.children.size() > maxChildren) node.children.resize(maxChildren);
    return node;
  }

 private:
  std::string join(const std::string& path, const std::string& name) const {
    std::string joined = path;
    if (joined.empty() || joined.back() != separator_) joined += separator_;
    return joined + name;
  }

  const ntfs::VolumeIndex& index_;
  const ntfs::Subtree& tree_;
  char separator_;
  std::vector<std::vector<uint32_t>> subfolders_;
};

void write(JsonWriter& out, const TreeNode& node) {
  out.beginObject();
  out.key("name");
  out.string(node.name);
  out.key("path");
  out.string(node.path);
  out.key("category");
  out.string(categoryName(node.category));
  out.key("bytes");
  out.integer(node.totals.bytes);
  out.key("diskBytes");
  out.integer(node.totals.diskBytes);
  if (node.totals.sharedBytes != 0) {
    out.key("sharedBytes");
    out.integer(node.totals.sharedBytes);
  }
  out.key("known");
  out.boolean(false);
  out.key("children");
  out.beginArray();
  for (const TreeNode& child : node.children) write(out, child);
  out.endArray();
  out.endObject();
}

std::string lastName(const std::string& path, char separator) {
  const size_t end = path.find_last_not_of(separator);
  if (end == std::string::npos) return path;
  const size_t cut = path.rfind(separator, end);
  return path.substr(cut == std::string::npos ? 0 : cut + 1,
                     end - (cut == std::string::npos ? 0 : cut + 1) + 1);
}

}  // namespace

std::string sizeRecord(const ntfs::VolumeIndex& index, const ntfs::Subtree& tree,
                       const std::string& path, char separator) {
  JsonWriter out;
  out.beginObject();
  if (!tree.folders.empty()) {
    TreeMaker maker(index, tree, separator);
    out.key("root");
    write(out, maker.make(0, lastName(path, separator), path, Category::other, 0));
  }
  const ntfs::FolderTotals totals = tree.totals.empty() ? ntfs::FolderTotals{} : tree.totals[0];
  const ntfs::ReadCounts& counts = index.counts();
  const auto integer = [&](const char* key, int64_t value) {
    out.key(key);
    out.integer(value);
  };
  integer("files", tree.files);
  integer("folders", static_cast<int64_t>(tree.folders.size()));
  integer("names", tree.fileNames);
  integer("links", tree.links);
  integer("scannedBytes", totals.bytes);
  integer("diskBytes", totals.diskBytes);
  integer("records", static_cast<int64_t>(counts.records));
  integer("inUse", static_cast<int64_t>(counts.inUse));
  integer("torn", static_cast<int64_t>(counts.torn));
  integer("malformed", static_cast<int64_t>(counts.malformed));
  integer("memoryBytes", static_cast<int64_t>(index.memoryBytes()));
  out.endObject();
  out.output() += '\n';
  return std::move(out.output());
}

}  // namespace dravik::tool

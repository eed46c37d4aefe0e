#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>

#include "base/context.h"
#include "domain/record_names.h"
#include "paths/path_rules.h"
#include "scan/walk.h"
#include "support/cache_tag.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik::test {

// A walk of a real temp tree from its root, set up as the driver sets it up.
class WalkFixture : public ::testing::Test {
 protected:
  std::filesystem::path rootPath() const { return dir_ / "root"; }
  // Written with the platform's separators, as the walk writes paths.
  std::filesystem::path at(const std::filesystem::path& relative) const {
    return (rootPath() / relative).make_preferred();
  }
  void file(const std::filesystem::path& relative, size_t bytes) {
    writeFile(at(relative), std::string(bytes, 'x'));
  }
  void folder(const std::filesystem::path& relative) {
    std::filesystem::create_directories(at(relative));
  }
  // Tags the folder as a cache, as Cargo tags its target folders.
  void cacheTag(const std::filesystem::path& relative) {
    writeFile(at(relative) / "CACHEDIR.TAG", std::string(cargoCacheTag));
  }
  void know(const std::filesystem::path& relative, Category category = Category::packages,
            bool detectOnly = false) {
    const std::string path = at(relative).string();
    input_.known[pathKey(path)] = Candidate{path, category, detectOnly};
  }

  // Walks `root` as the driver does, with `input_` and `options_`; what it
  // found stays in `result_` until the next walk.
  const WalkResult& walk(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    input_.root = root.string();
    auto opened = platform::Directory::open(input_.root);
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) folder_ = std::move(*opened);
    input_.folder = &folder_;
    result_ = walkFolder(ctx_, input_, options_);
    return result_;
  }
  const WalkResult& walk() { return walk(rootPath()); }
  // Forgets what the last walk was told and found.
  void reset() {
    input_ = WalkInput{};
    options_ = WalkOptions{};
    result_ = WalkResult{};
  }

  const MeasuredTarget* measured(const std::filesystem::path& relative) const {
    const auto found = result_.measurements.find(pathKey(at(relative).string()));
    return found == result_.measurements.end() ? nullptr : &found->second;
  }

  // A symbolic link removed when the test ends; false when it cannot be made.
  bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                   bool folder) {
    const std::string failure = links_.symlink(target, link, folder);
    EXPECT_EQ(failure, "");
    return failure.empty();
  }

  TempDir dir_;
  Links links_;
  Context ctx_;
  WalkInput input_;
  WalkOptions options_;
  WalkResult result_;
  platform::Directory folder_;
};

// Everything a walk gives the driver, as text: two walks with the same text
// gave the same result.
inline void describeNode(std::ostringstream& out, const Node& node, int indent) {
  out << std::string(static_cast<size_t>(indent), ' ') << node.name << " | " << node.path << " | "
      << categoryName(node.category) << " | " << node.bytes << " | disk " << node.diskBytes
      << (node.known ? " | known" : "") << "\n";
  for (const Node& child : node.children) describeNode(out, child, indent + 2);
}

inline void describeTarget(std::ostringstream& out, const MeasuredTarget& target) {
  out << "  " << target.entry.name << " | " << target.entry.path << " | " << target.entry.bytes
      << " | disk " << target.entry.diskBytes << (target.safe ? " | safe" : "");
  if (target.sharedBytes != 0) out << " | shared " << target.sharedBytes;
  if (target.sharedDiskBytes != 0) out << " | shared on disk " << target.sharedDiskBytes;
  if (target.locked) {
    out << " | locked " << nameIn(lockReasonNames, *target.locked) << " " << target.lockedPath;
  }
  if (target.info && target.info->identity) {
    out << " | id " << target.info->identity->volume << ":" << target.info->identity->index;
  }
  out << "\n";
}

inline std::string describeWalk(const WalkResult& result) {
  std::ostringstream out;
  out << "bytes " << result.bytes << (result.complete ? " complete" : " incomplete") << ", skipped "
      << result.skipped << ", links " << result.links << ", excluded " << result.excluded
      << ", disk " << result.diskBytes << "\n";
  if (result.rootError) out << "root error: " << result.rootError->message() << "\n";
  if (result.node) describeNode(out, *result.node, 0);
  for (const auto& [key, target] : result.measurements) {
    out << "measured " << key << "\n";
    describeTarget(out, target);
  }
  for (const auto& [key, found] : result.projects) {
    out << "project " << key << " | " << found.path << " | " << found.stack;
    for (const std::string& tool : found.aiTools) out << " | " << tool;
    out << "\n";
    for (const MeasuredTarget& target : found.entries) describeTarget(out, target);
  }
  return out.str();
}

// The node reached from `node` by the child names given, or null.
inline const Node* child(const Node& node, std::initializer_list<std::string> names) {
  const Node* current = &node;
  for (const std::string& name : names) {
    const Node* next = nullptr;
    for (const Node& candidate : current->children) {
      if (candidate.name == name) next = &candidate;
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current;
}

}  // namespace dravik::test

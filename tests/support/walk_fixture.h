#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>

#include "base/context.h"
#include "paths/path_rules.h"
#include "scan/scan_state.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik::test {

// A scan state on a real temp tree, walked from its root as the driver does.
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
  void know(const std::filesystem::path& relative, Category category = Category::packages,
            bool detectOnly = false) {
    const std::string path = at(relative).string();
    state_.known[pathKey(path)] = Candidate{path, category, detectOnly};
  }

  WalkResult walk(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    state_.ctx = &ctx_;
    state_.root = root.string();
    auto opened = platform::Directory::open(state_.root);
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) state_.filesystem = std::move(*opened);
    return state_.walk(state_.root);
  }
  WalkResult walk() { return walk(rootPath()); }

  const MeasuredTarget* measured(const std::filesystem::path& relative) const {
    const auto found = state_.measurements.find(pathKey(at(relative).string()));
    return found == state_.measurements.end() ? nullptr : &found->second;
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
  ScanState state_;
};

// Everything a walk gives the driver, as text: two walks with the same text
// gave the same result.
inline void describeNode(std::ostringstream& out, const Node& node, int indent) {
  out << std::string(static_cast<size_t>(indent), ' ') << node.name << " | " << node.path << " | "
      << categoryName(node.category) << " | " << node.bytes << (node.known ? " | known" : "")
      << "\n";
  for (const Node& child : node.children) describeNode(out, child, indent + 2);
}

inline void describeTarget(std::ostringstream& out, const MeasuredTarget& target) {
  out << "  " << target.entry.name << " | " << target.entry.path << " | " << target.entry.bytes
      << (target.safe ? " | safe" : "");
  if (target.sharedBytes != 0) out << " | shared " << target.sharedBytes;
  if (target.info && target.info->identity) {
    out << " | id " << target.info->identity->volume << ":" << target.info->identity->index;
  }
  out << "\n";
}

inline std::string describeWalk(const WalkResult& result, const ScanState& state) {
  std::ostringstream out;
  out << "bytes " << result.bytes << (result.complete ? " complete" : " incomplete") << ", skipped "
      << state.skipped << "\n";
  if (state.rootError) out << "root error: " << state.rootError->message() << "\n";
  if (result.node) describeNode(out, *result.node, 0);
  for (const auto& [key, target] : state.measurements) {
    out << "measured " << key << "\n";
    describeTarget(out, target);
  }
  for (const auto& [key, found] : state.projects) {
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

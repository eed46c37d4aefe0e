#include "scan/size_tree.h"

#include <algorithm>
#include <utility>

namespace dravik {
namespace {

bool nodeBefore(const Node& a, const Node& b) {
  if (a.bytes != b.bytes) return a.bytes > b.bytes;
  return a.name < b.name;
}

}  // namespace

void trimChildren(std::vector<Node>& children) {
  if (children.size() <= maxChildren) {
    std::sort(children.begin(), children.end(), nodeBefore);
    return;
  }
  std::partial_sort(children.begin(), children.begin() + maxChildren, children.end(), nodeBefore);
  children.erase(children.begin() + maxChildren, children.end());
}

void attachChild(Node& parent, Node child) {
  parent.children.push_back(std::move(child));
  if (parent.children.size() >= 4 * maxChildren) trimChildren(parent.children);
}

}  // namespace dravik

#pragma once

// The size tree a scan shows: its limits, and how a node keeps the children
// that sort first. The tree sent to a front end stays small however large the
// folder, while every node's bytes still count everything below it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "domain/records.h"

namespace dravik {

// Folder nodes down to this depth (the scan folder is at 0), file nodes for
// files of at least `minFileNodeBytes` in folders down to `maxFileNodeDepth`,
// and this many children kept per node.
inline constexpr int maxNodeDepth = 4;
inline constexpr int maxFileNodeDepth = 3;
inline constexpr int64_t minFileNodeBytes = int64_t{16} * 1024 * 1024;
inline constexpr size_t maxChildren = 22;

// Sorts the children, largest first and then by name in byte order, and keeps
// the first maxChildren. Trimming as children arrive gives the same result as
// trimming once at the end, in any order of arrival, since the order is total.
void trimChildren(std::vector<Node>& children);

// Adds a child, trimming now and then so that a folder of many children never
// holds them all.
void attachChild(Node& parent, Node child);

}  // namespace dravik

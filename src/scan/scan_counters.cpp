#include "scan/scan_counters.h"

#include <algorithm>

#include "base/byte_count.h"

namespace dravik {

void ScanCounters::addFolder(std::string_view path, const platform::Listing& listing,
                             int64_t bytes) {
  const auto files = std::count_if(
      listing.entries.begin(), listing.entries.end(),
      [](const platform::DirEntry& entry) { return entry.type == platform::EntryType::file; });
  folders_.fetch_add(1, std::memory_order_relaxed);
  files_.fetch_add(files, std::memory_order_relaxed);
  // Saturating like the walk's own totals, so the count never passes them.
  int64_t seen = bytes_.load(std::memory_order_relaxed);
  while (!bytes_.compare_exchange_weak(seen, addBytes(seen, bytes), std::memory_order_relaxed)) {
  }
  std::lock_guard guard(pathLock_);
  path_.assign(path);
}

void ScanCounters::addItems(int64_t items, int64_t bytes) {
  items_.fetch_add(items, std::memory_order_relaxed);
  int64_t seen = itemBytes_.load(std::memory_order_relaxed);
  while (
      !itemBytes_.compare_exchange_weak(seen, addBytes(seen, bytes), std::memory_order_relaxed)) {
  }
}

void ScanCounters::setItems(int64_t items, int64_t bytes) {
  items_.store(items, std::memory_order_relaxed);
  itemBytes_.store(bytes, std::memory_order_relaxed);
}

void ScanCounters::setPath(std::string_view path) {
  std::lock_guard guard(pathLock_);
  path_.assign(path);
}

ScanProgress ScanCounters::sample() const {
  ScanProgress progress;
  progress.folders = folders_.load(std::memory_order_relaxed);
  progress.files = files_.load(std::memory_order_relaxed);
  progress.bytes = bytes_.load(std::memory_order_relaxed);
  progress.items = items_.load(std::memory_order_relaxed);
  progress.itemBytes = itemBytes_.load(std::memory_order_relaxed);
  std::lock_guard guard(pathLock_);
  progress.path = path_;
  return progress;
}

}  // namespace dravik

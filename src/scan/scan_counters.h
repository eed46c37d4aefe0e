#pragma once

// What a scan has counted so far, for progress lines: the walk adds to it as
// it lists folders, and the thread that writes progress samples it while the
// walk runs.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "domain/records.h"
#include "platform/directory.h"

namespace dravik {

// What a running walk has counted, for another thread to sample while it
// runs. The walk adds once per listed folder, never per file, and only when a
// request asked for progress.
class ScanCounters {
 public:
  // A folder at `path` was listed; `bytes` is what its own files add.
  void addFolder(std::string_view path, const platform::Listing& listing, int64_t bytes);
  // The folder to name until the walk lists one.
  void setPath(std::string_view path);
  // A recommendation found, of `bytes`, or more bytes of one found before.
  void addItems(int64_t items, int64_t bytes);
  // What the scan recommends in the end, which is at least what was added.
  void setItems(int64_t items, int64_t bytes);

  // Every count is at least what an earlier sample gave.
  ScanProgress sample() const;

 private:
  std::atomic<int64_t> folders_{0};
  std::atomic<int64_t> files_{0};
  std::atomic<int64_t> bytes_{0};
  std::atomic<int64_t> items_{0};
  std::atomic<int64_t> itemBytes_{0};
  mutable std::mutex pathLock_;
  std::string path_;
};

}  // namespace dravik

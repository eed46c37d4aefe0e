#pragma once

// Progress lines for a request that asks for them: where they go, and the
// sampler that turns a scan's counters into them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "domain/records.h"
#include "scan/scan_counters.h"

namespace dravik {

// Where the progress of a request that asked for it goes, as whole lines
// before its response.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report(const ScanProgress& progress) = 0;
  virtual void report(const CleanProgress& progress) = 0;
};

// Samples a scan's counters on a thread of its own and hands them to a sink:
// the first sample one interval after the start, then one per interval when
// something changed. Nothing reaches the sink once finish() returns.
class ScanReporter {
 public:
  static constexpr std::chrono::milliseconds interval{200};

  ScanReporter(const ScanCounters& counters, ProgressSink& sink);
  ~ScanReporter();
  ScanReporter(const ScanReporter&) = delete;
  ScanReporter& operator=(const ScanReporter&) = delete;

  // Stops the thread; with `lastSample`, then reports the final counts unless
  // the last report already showed them.
  void finish(bool lastSample);

 private:
  void run();
  void reportChanged();

  const ScanCounters& counters_;
  ProgressSink& sink_;
  std::optional<ScanProgress> reported_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace dravik

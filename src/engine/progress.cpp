#include "engine/progress.h"

#include <exception>
#include <system_error>

namespace dravik {

ScanReporter::ScanReporter(const ScanCounters& counters, ProgressSink& sink)
    : counters_(counters), sink_(sink) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without a thread the scan still runs; only its final counts are reported.
  }
}

ScanReporter::~ScanReporter() {
  finish(false);
}

void ScanReporter::finish(bool lastSample) {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (lastSample) reportChanged();
}

void ScanReporter::run() {
  // The first line is a sign of life, whatever the counts (nothing was
  // reported yet); later ones only say something new.
  std::unique_lock guard(lock_);
  while (!wake_.wait_for(guard, interval, [this] { return stopping_; })) {
    guard.unlock();
    reportChanged();
    guard.lock();
  }
}

void ScanReporter::reportChanged() {
  // Memory too short for a sample costs that line, never the scan.
  try {
    ScanProgress now = counters_.sample();
    if (reported_ && *reported_ == now) return;
    reported_ = std::move(now);
    sink_.report(*reported_);
  } catch (const std::exception&) {
  }
}

}  // namespace dravik

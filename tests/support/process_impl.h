#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/process.h"

namespace dravik::test {

// Everything a child writes to one stream, filled by a reader thread.
struct OutputCollector {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  size_t consumed = 0;
  bool ended = false;

  void append(const char* data, size_t size);
  void finish();
  std::optional<std::string> takeLine(std::chrono::milliseconds timeout);
  std::string takeAll();
};

struct ChildProcess::Impl {
  OutputCollector out;
  OutputCollector err;
  std::thread outReader;
  std::thread errReader;
  virtual ~Impl() = default;
  void joinReaders() {
    if (outReader.joinable()) outReader.join();
    if (errReader.joinable()) errReader.join();
  }
};

}  // namespace dravik::test

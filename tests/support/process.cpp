#include "support/process.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/process_impl.h"

namespace dravik::test {

void OutputCollector::append(const char* data, size_t size) {
  std::lock_guard lock(mutex);
  text.append(data, size);
  changed.notify_all();
}

void OutputCollector::finish() {
  std::lock_guard lock(mutex);
  ended = true;
  changed.notify_all();
}

std::optional<std::string> OutputCollector::takeLine(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t feed = text.find('\n', consumed);
    if (feed != std::string::npos) {
      std::string line = text.substr(consumed, feed - consumed);
      consumed = feed + 1;
      return line;
    }
    if (ended) return std::nullopt;
    if (changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::string OutputCollector::takeAll() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return ended; });
  std::string rest = text.substr(consumed);
  consumed = text.size();
  return rest;
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (impl_) {
    closeInput();
    if (wait(std::chrono::seconds(30)) < 0) {
      // wait already killed it
    }
    impl_->joinReaders();
  }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  return impl_->out.takeLine(timeout);
}

std::string ChildProcess::readAllOutput() {
  return impl_->out.takeAll();
}
std::string ChildProcess::readAllError() {
  return impl_->err.takeAll();
}

RunResult runProcess(const std::string& program, const ChildProcess::Options& options,
                     const std::string& input) {
  auto child = ChildProcess::start(program, options);
  RunResult result;
  if (!child) return result;
  std::thread feeder([&] {
    child->writeInput(input);
    child->closeInput();
  });
  result.out = child->readAllOutput();
  result.err = child->readAllError();
  feeder.join();
  result.status = child->wait();
  return result;
}

}  // namespace dravik::test

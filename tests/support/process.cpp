#include "support/process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/lexical_path.h"
#include "platform/piped_process.h"
#include "platform/process.h"

namespace dravik::test {
namespace {

// Everything a child writes to one stream, filled by a reader thread.
struct OutputCollector {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  size_t consumed = 0;
  bool ended = false;

  void append(const char* data, size_t size) {
    std::lock_guard lock(mutex);
    text.append(data, size);
    changed.notify_all();
  }
  void finish() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
  std::optional<std::string> takeLine(std::chrono::milliseconds timeout) {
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
  std::string takeAll() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ended; });
    std::string rest = text.substr(consumed);
    consumed = text.size();
    return rest;
  }
};

using Reader = Result<std::optional<size_t>> (platform::PipedProcess::*)(char*, size_t,
                                                                         std::chrono::milliseconds);

// Reads one stream of `process` into `into` until it ends.
void drain(platform::PipedProcess& process, Reader read, OutputCollector& into) {
  std::vector<char> buffer(65536);
  for (;;) {
    auto got = (process.*read)(buffer.data(), buffer.size(), std::chrono::seconds(1));
    if (!got || (*got && **got == 0)) break;
    if (*got) into.append(buffer.data(), **got);
  }
  into.finish();
}

platform::PipedProcess::Options launcherOptions(const ChildProcess::Options& options) {
  platform::PipedProcess::Options made;
  made.environment = options.env;
  made.workingFolder = options.workingDirectory;
  made.errorPipe = true;
  made.inputClosed = options.inputClosed;
  // A test's child may outlive the thread that started it, and the tests
  // end their children themselves.
  made.endsWithThisProcess = false;
  made.interruptGroup = true;
  made.limits = options.limits;
  made.ignoredSignals = options.ignoredSignals;
  return made;
}

std::string besideThisTest(std::string_view name) {
  const std::string self = platform::executablePath().value_or("");
  return platform::programPath(paths::dirName(self), name);
}

}  // namespace

struct ChildProcess::Impl {
  explicit Impl(platform::PipedProcess started) : process(std::move(started)) {}
  platform::PipedProcess process;
  OutputCollector out;
  OutputCollector err;
  std::thread outReader;
  std::thread errReader;
  std::optional<int> status;
};

Result<std::unique_ptr<ChildProcess>> ChildProcess::launch(const std::string& program,
                                                           const Options& options) {
  TRY_ASSIGN(platform::PipedProcess started,
             platform::PipedProcess::start(program, options.args, launcherOptions(options)));
  auto impl = std::make_unique<Impl>(std::move(started));
  Impl* raw = impl.get();
  if (options.outputClosed) {
    // Nobody reads: the child's first write to standard output fails.
    raw->process.closeOutput();
    raw->out.finish();
  } else {
    raw->outReader =
        std::thread([raw] { drain(raw->process, &platform::PipedProcess::read, raw->out); });
  }
  raw->errReader =
      std::thread([raw] { drain(raw->process, &platform::PipedProcess::readError, raw->err); });
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const Options& options) {
  auto child = launch(program, options);
  if (!child) {
    ADD_FAILURE() << child.error().message();
    return nullptr;
  }
  return std::move(*child);
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  closeInput();
  wait(std::chrono::seconds(30));
  if (impl_->outReader.joinable()) impl_->outReader.join();
  if (impl_->errReader.joinable()) impl_->errReader.join();
}

bool ChildProcess::writeInput(const std::string& data) {
  return impl_->process.write(data).has_value();
}

void ChildProcess::closeInput() {
  impl_->process.closeInput();
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  return impl_->out.takeLine(timeout);
}

bool ChildProcess::interrupt() {
  return impl_->process.interrupt();
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (impl_->status) return *impl_->status;
  if (const std::optional<int> status = impl_->process.wait(timeout)) {
    impl_->status = *status;
  } else {
    impl_->process.kill();
    impl_->status = -1;
  }
  return *impl_->status;
}

bool ChildProcess::stillRunsAfter(std::chrono::milliseconds within) {
  if (impl_->status) return false;
  if (const std::optional<int> status = impl_->process.wait(within)) {
    impl_->status = *status;
    return false;
  }
  return true;
}

int64_t ChildProcess::id() const {
  return impl_->process.id();
}

std::string ChildProcess::readAllOutput() {
  return impl_->out.takeAll();
}

std::string ChildProcess::readAllError() {
  return impl_->err.takeAll();
}

RunResult runProcess(const std::string& program, const ChildProcess::Options& options,
                     const std::string& input) {
  RunResult result;
  auto child = ChildProcess::launch(program, options);
  if (!child) {
    result.err = child.error().message();
    return result;
  }
  std::thread feeder([&] {
    (*child)->writeInput(input);
    (*child)->closeInput();
  });
  result.out = (*child)->readAllOutput();
  result.err = (*child)->readAllError();
  feeder.join();
  result.status = (*child)->wait();
  return result;
}

std::string engineExecutable() {
  return besideThisTest("dravik-core");
}

std::string clientExecutable() {
  return besideThisTest("dravik");
}

}  // namespace dravik::test

#include <windows.h>

#include <shellapi.h>

#include <atomic>

#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

// The console handler is a plain function, so what it reaches has to be
// reachable from statics.
struct WatchState {
  std::atomic<Context*> target{nullptr};
  std::atomic<bool> endAsked{false};
  std::atomic<int> busy{0};
};

WatchState& watchState() {
  static WatchState state;
  return state;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  WatchState& state = watchState();
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (Context* ctx = state.target.load()) ctx->cancel();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      state.endAsked.store(true);
      if (Context* ctx = state.target.load()) ctx->cancel();
      // The process ends when this returns: not before work that must not be
      // cut short is done, or the system's grace runs out. Main's own end
      // ends this thread too.
      while (state.busy.load() > 0) Sleep(20);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail("find executable: " + systemMessage(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return fromWide(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> commandLineArguments(int, char**) {
  // The C runtime's argv is in the ANSI code page; the wide command line has
  // every character.
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(fromWide(words[i]));
  LocalFree(words);
  return args;
}

Result<std::string> currentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, buffer.data());
  if (n == 0 || n >= size) return fail("find the working folder: " + systemMessage(GetLastError()));
  buffer.resize(n);
  return fromWide(buffer);
}

void prepareProcess() {}

uint64_t openFilesAvailable() {
  // Handles are limited only by memory (about 16 million per process).
  return uint64_t{1} << 24;
}

InterruptWatch::InterruptWatch(Context& ctx) {
  watchState().target.store(&ctx);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  watchState().target.store(nullptr);
}

bool InterruptWatch::endRequested() const {
  return watchState().endAsked.load();
}

InterruptWatch::Busy::Busy() {
  watchState().busy.fetch_add(1);
}

InterruptWatch::Busy::~Busy() {
  watchState().busy.fetch_sub(1);
}

}  // namespace dravik::platform

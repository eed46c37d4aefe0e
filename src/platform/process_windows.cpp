// windows.h must come first: bcrypt.h relies on its types.
#include <windows.h>
#include <winternl.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "platform/native_api_windows.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

// The console handler is a plain function, so the context it cancels has to be
// reachable from a static.
std::atomic<Context*>& interruptTarget() {
  static std::atomic<Context*> target{nullptr};
  return target;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (Context* ctx = interruptTarget().load()) ctx->cancel();
  return TRUE;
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

Result<size_t> readStandardInput(char* buffer, size_t size) {
  DWORD n = 0;
  const DWORD want = detail::transferSize(size);
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, want, &n, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return fail("read standard input: " + systemMessage(code));
  }
  return static_cast<size_t>(n);
}

bool writeStandardOutput(std::string_view data) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = detail::transferSize(data.size());
    if (!WriteFile(out, data.data(), want, &n, nullptr) || n == 0) return false;
    data.remove_prefix(n);
  }
  return true;
}

void writeStandardError(std::string_view data) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (!data.empty()) {
    DWORD n = 0;
    if (!WriteFile(err, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0)
      return;
    data.remove_prefix(n);
  }
}

void prepareProcess() {}

uint64_t openFilesAvailable() {
  // Handles are limited only by memory (about 16 million per process).
  return uint64_t{1} << 24;
}

InterruptWatch::InterruptWatch(Context& ctx) {
  interruptTarget().store(&ctx);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  interruptTarget().store(nullptr);
}

void secureRandom(void* buffer, size_t size) {
  if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    std::abort();  // no safe identifier can be made without the system generator
  }
}

}  // namespace dravik::platform

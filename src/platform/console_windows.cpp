#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

HANDLE handleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::error:
      return GetStdHandle(STD_ERROR_HANDLE);
  }
  return nullptr;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Turns escape sequences on for a console output; false when it has none.
bool enableEscapes(HANDLE handle, unsigned long& previous) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  previous = mode;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  return isConsole(handleOf(stream));
}

std::optional<int> terminalColumns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

ConsoleSetup::ConsoleSetup() {
  outputCodePage_ = GetConsoleOutputCP();
  if (outputCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
  const HANDLE output = handleOf(StandardStream::output);
  const HANDLE error = handleOf(StandardStream::error);
  outputEscapes_ = isConsole(output) && enableEscapes(output, outputMode_);
  errorEscapes_ = isConsole(error) && enableEscapes(error, errorMode_);
}

ConsoleSetup::~ConsoleSetup() {
  if (outputEscapes_) SetConsoleMode(handleOf(StandardStream::output), outputMode_);
  if (errorEscapes_) SetConsoleMode(handleOf(StandardStream::error), errorMode_);
  if (outputCodePage_ != 0) SetConsoleOutputCP(outputCodePage_);
}

bool ConsoleSetup::showsEscapes(StandardStream stream) const {
  if (stream == StandardStream::output) return outputEscapes_;
  if (stream == StandardStream::error) return errorEscapes_;
  return false;
}

bool writeText(StandardStream stream, std::string_view text) {
  const HANDLE handle = handleOf(stream);
  if (isConsole(handle)) {
    const std::wstring wide = toWide(text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(rest.size(), 8192));
      if (!WriteConsoleW(handle, rest.data(), want, &n, nullptr) || n == 0) return false;
      rest.remove_prefix(n);
    }
    return true;
  }
  while (!text.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!WriteFile(handle, text.data(), want, &n, nullptr) || n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

Result<std::optional<std::string>> readTypedLine(Context& ctx) {
  const HANDLE input = handleOf(StandardStream::input);
  std::wstring line;
  if (isConsole(input)) {
    // Ctrl+C ends a console read early with nothing read; the context then
    // says why.
    for (;;) {
      if (ctx.done()) return fail(ctx.err());
      wchar_t c = 0;
      DWORD n = 0;
      if (!ReadConsoleW(input, &c, 1, &n, nullptr) || n == 0) {
        // The interrupt's handler runs on a thread of its own, a moment later.
        Sleep(100);
        if (ctx.done()) return fail(ctx.err());
        if (n == 0 && line.empty()) return std::optional<std::string>();
        continue;
      }
      if (c == L'\n') break;
      if (c != L'\r') line += c;
    }
    return std::optional<std::string>(fromWide(line));
  }
  std::string bytes;
  for (;;) {
    if (ctx.done()) return fail(ctx.err());
    char c = 0;
    DWORD n = 0;
    if (!ReadFile(input, &c, 1, &n, nullptr) || n == 0) {
      if (bytes.empty()) return std::optional<std::string>();
      break;
    }
    if (c == '\n') break;
    bytes += c;
  }
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  return std::optional<std::string>(std::move(bytes));
}

std::string_view trashPlace() {
  return "the Recycle Bin";
}

}  // namespace dravik::platform

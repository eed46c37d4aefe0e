#include <windows.h>

#include <algorithm>

#include "base/unicode.h"
#include "platform/console.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"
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

// The console output that typed keys are echoed to; none when neither
// standard output nor standard error is a console.
HANDLE echoTarget() {
  for (const StandardStream stream : {StandardStream::output, StandardStream::error}) {
    if (isConsole(handleOf(stream))) return handleOf(stream);
  }
  return nullptr;
}

void echo(const std::wstring& text) {
  const HANDLE output = echoTarget();
  if (output == nullptr || text.empty()) return;
  DWORD n = 0;
  WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

// A console input that hands over keys one at a time, as it was again
// afterwards. Processed input stays on: Ctrl+C goes to the interrupt handler,
// not into the buffer.
class KeyByKey {
 public:
  explicit KeyByKey(HANDLE input) : input_(input) {
    changed_ = GetConsoleMode(input_, &saved_) != 0 &&
               SetConsoleMode(input_, (saved_ & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                          ENABLE_PROCESSED_INPUT) != 0;
  }
  ~KeyByKey() {
    if (changed_) SetConsoleMode(input_, saved_);
  }
  KeyByKey(const KeyByKey&) = delete;
  KeyByKey& operator=(const KeyByKey&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool changed_ = false;
};

// Removes the last character of `line`; how many columns it took.
size_t eraseLast(std::wstring& line) {
  if (line.empty()) return 0;
  char32_t rune = line.back();
  line.pop_back();
  if (rune >= 0xDC00 && rune <= 0xDFFF && !line.empty() && line.back() >= 0xD800 &&
      line.back() <= 0xDBFF) {
    rune = 0x10000 + ((static_cast<char32_t>(line.back()) - 0xD800) << 10) + (rune - 0xDC00);
    line.pop_back();
  }
  return static_cast<size_t>(std::max(columnWidth(rune), 0));
}

// A line typed on the console, key by key, with this program's own echo.
Result<std::optional<std::string>> readConsoleLine(HANDLE input, Context& ctx) {
  const KeyByKey keys(input);
  std::wstring line;
  for (;;) {
    if (ctx.done()) return fail(ctx.err());
    const DWORD waited = WaitForSingleObject(input, 100);
    if (waited == WAIT_TIMEOUT) continue;
    if (waited != WAIT_OBJECT_0) return fail("read the answer: " + systemMessage(GetLastError()));
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (!ReadConsoleInputW(input, records, 32, &count)) {
      return fail("read the answer: " + systemMessage(GetLastError()));
    }
    std::wstring shown;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
      const wchar_t c = records[i].Event.KeyEvent.uChar.UnicodeChar;
      const WORD repeat = std::max<WORD>(records[i].Event.KeyEvent.wRepeatCount, 1);
      for (WORD r = 0; r < repeat; ++r) {
        if (c == L'\r' || c == L'\n') {
          echo(shown + L"\r\n");
          return std::optional<std::string>(fromWide(line));
        }
        if (c == 0x03) {
          // Ctrl+C read as a key, where the console passed it on as one.
          echo(shown);
          ctx.cancel();
          return fail(ctx.err());
        }
        if (c == 0x1A && line.empty()) {
          // Ctrl+Z, the console's end of input.
          echo(shown + L"\r\n");
          return std::optional<std::string>();
        }
        if (c == L'\b') {
          for (size_t columns = eraseLast(line); columns > 0; --columns) shown += L"\b \b";
          continue;
        }
        if (c >= 0x20) {
          line += c;
          shown += c;
        }
      }
    }
    echo(shown);
  }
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

std::optional<int> lineColumns(StandardStream stream) {
  const std::optional<int> columns = terminalColumns(stream);
  if (!columns || *columns <= 1) return columns;
  return *columns - 1;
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
  return stream == StandardStream::error ? writeStandardError(text) : writeStandardOutput(text);
}

Result<std::optional<std::string>> readTypedLine(Context& ctx) {
  const HANDLE input = handleOf(StandardStream::input);
  if (isConsole(input)) return readConsoleLine(input, ctx);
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

TypingHidden::TypingHidden() = default;
TypingHidden::~TypingHidden() = default;

void discardTypedInput() {
  const HANDLE input = handleOf(StandardStream::input);
  if (isConsole(input)) FlushConsoleInputBuffer(input);
}

std::string_view trashPlace() {
  return "the Recycle Bin";
}

}  // namespace dravik::platform

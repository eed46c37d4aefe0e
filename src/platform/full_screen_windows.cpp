#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/full_screen.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {
namespace {

constexpr std::string_view enterScreen = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view leaveScreen = "\x1b[?25h\x1b[?1049l";

// How long a wait lasts before it looks at the context again.
constexpr DWORD waitSliceMs = 100;

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool writeAll(HANDLE output, std::string_view text) {
  const std::wstring wide = toWide(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(rest.size(), 8192));
    if (!WriteConsoleW(output, rest.data(), want, &n, nullptr) || n == 0) return false;
    rest.remove_prefix(n);
  }
  return true;
}

Key keyOf(const KEY_EVENT_RECORD& event) {
  using Name = Key::Name;
  switch (event.wVirtualKeyCode) {
    case VK_UP:
      return {Name::up};
    case VK_DOWN:
      return {Name::down};
    case VK_LEFT:
      return {Name::left};
    case VK_RIGHT:
      return {Name::right};
    case VK_PRIOR:
      return {Name::pageUp};
    case VK_NEXT:
      return {Name::pageDown};
    case VK_HOME:
      return {Name::home};
    case VK_END:
      return {Name::end};
    case VK_RETURN:
      return {Name::enter};
    case VK_ESCAPE:
      return {Name::escape};
    default:
      break;
  }
  const wchar_t c = event.uChar.UnicodeChar;
  if (c == 0) return {};
  return {Name::character, static_cast<char32_t>(c)};
}

}  // namespace

struct FullScreen::Saved {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
};

FullScreen::FullScreen() {
  auto saved = std::make_unique<Saved>();
  saved->input = GetStdHandle(STD_INPUT_HANDLE);
  saved->output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(saved->input) || !isConsole(saved->output)) return;
  // A console has no TERM of its own; one set to "dumb" asks for plain lines.
  if (environmentVariable("TERM") == std::optional<std::string>("dumb")) return;
  if (!GetConsoleMode(saved->input, &saved->inputMode) ||
      !GetConsoleMode(saved->output, &saved->outputMode)) {
    return;
  }
  // Without virtual-terminal mode the screen cannot be drawn in place.
  if (!SetConsoleMode(saved->output, saved->outputMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                         ENABLE_PROCESSED_OUTPUT)) {
    return;
  }
  // Keys one at a time and unshown; processed input keeps Ctrl+C an interrupt.
  const DWORD raw =
      (saved->inputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
      ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  if (!SetConsoleMode(saved->input, raw)) {
    SetConsoleMode(saved->output, saved->outputMode);
    return;
  }
  saved_ = std::move(saved);
  writeAll(saved_->output, enterScreen);
}

FullScreen::~FullScreen() {
  if (!saved_) return;
  writeAll(saved_->output, leaveScreen);
  SetConsoleMode(saved_->input, saved_->inputMode);
  SetConsoleMode(saved_->output, saved_->outputMode);
}

std::optional<ScreenSize> FullScreen::size() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!saved_ || !GetConsoleScreenBufferInfo(saved_->output, &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 1 || rows <= 0) return std::nullopt;
  // A console wraps a line that reaches its last column.
  return ScreenSize{columns - 1, rows};
}

Result<Key> FullScreen::readKey(Context& ctx, std::chrono::milliseconds wait) {
  if (!saved_) return Key{};
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  for (;;) {
    if (ctx.done()) return fail(ctx.err());
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return Key{};
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(until - now, waitSliceMs));
    const DWORD waited = WaitForSingleObject(saved_->input, slice);
    if (waited == WAIT_TIMEOUT) continue;
    if (waited != WAIT_OBJECT_0) return fail("read a key: " + systemMessage(GetLastError()));
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(saved_->input, &record, 1, &count)) {
      return fail("read a key: " + systemMessage(GetLastError()));
    }
    if (count == 0) continue;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return Key{};
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    if (record.Event.KeyEvent.uChar.UnicodeChar == 0x03) {
      // Ctrl+C read as a key, where the console passed it on as one.
      ctx.cancel();
      return fail(ctx.err());
    }
    const Key key = keyOf(record.Event.KeyEvent);
    if (key.name != Key::Name::none) return key;
  }
}

bool FullScreen::draw(std::string_view text) {
  return saved_ && writeAll(saved_->output, text);
}

}  // namespace dravik::platform

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "base/unicode.h"
#include "platform/environment.h"
#include "platform/full_screen.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

// The alternate screen and a hidden cursor; then both undone, in reverse.
constexpr std::string_view enterScreen = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view leaveScreen = "\x1b[?25h\x1b[?1049l";

// How long the rest of an escape sequence may lag behind its first byte
// before the Esc key is taken to have been pressed alone.
constexpr int sequencePatienceMs = 30;
// How long a read waits before it looks at the context again.
constexpr int pollSliceMs = 100;

bool writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Only wakes a waiting read, so that a new size is drawn at once.
void onResize(int) {}

// Bytes waiting on standard input within `ms`: 1 ready, 0 none, -1 a
// signal came, -2 a failure.
int waitForInput(int ms) {
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  const int polled = poll(&ready, 1, ms);
  if (polled < 0) return errno == EINTR ? -1 : -2;
  return polled > 0 ? 1 : 0;
}

// The key that `bytes` begin with, and how many bytes it took; zero bytes
// when more are needed to tell.
std::pair<Key, size_t> decodeKey(std::string_view bytes, bool more) {
  using Name = Key::Name;
  const char first = bytes.front();
  if (first == '\r' || first == '\n') return {{Name::enter}, 1};
  if (first != '\x1b') {
    size_t pos = 0;
    const char32_t rune = decodeRune(bytes, pos);
    // A character cut short waits for the rest of its bytes.
    if (rune == replacementChar && more && bytes.size() < 4) return {{}, 0};
    return {{Name::character, rune}, pos};
  }
  if (bytes.size() == 1) return {{more ? Name::none : Name::escape}, more ? size_t{0} : size_t{1}};
  if (bytes[1] != '[' && bytes[1] != 'O') return {{Name::escape}, 1};
  // A control sequence: parameters, then one final byte.
  size_t end = 2;
  while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
  if (end == bytes.size())
    return {{more ? Name::none : Name::escape}, more ? size_t{0} : bytes.size()};
  const std::string_view parameters = bytes.substr(2, end - 2);
  Key key;
  switch (bytes[end]) {
    case 'A':
      key.name = Name::up;
      break;
    case 'B':
      key.name = Name::down;
      break;
    case 'C':
      key.name = Name::right;
      break;
    case 'D':
      key.name = Name::left;
      break;
    case 'H':
      key.name = Name::home;
      break;
    case 'F':
      key.name = Name::end;
      break;
    case '~':
      if (parameters == "1" || parameters == "7") key.name = Name::home;
      if (parameters == "4" || parameters == "8") key.name = Name::end;
      if (parameters == "5") key.name = Name::pageUp;
      if (parameters == "6") key.name = Name::pageDown;
      break;
    default:
      break;
  }
  return {key, end + 1};
}

}  // namespace

struct FullScreen::Saved {
  termios modes{};
  struct sigaction resize {};
  std::string pending;  // bytes read and not yet a whole key
};

FullScreen::FullScreen() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return;
  const std::optional<std::string> term = environmentVariable("TERM");
  if (!term || term->empty() || *term == "dumb") return;
  // Changing the modes from the background would stop this process.
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  auto saved = std::make_unique<Saved>();
  if (tcgetattr(STDIN_FILENO, &saved->modes) != 0) return;
  termios raw = saved->modes;
  // Keys as they are pressed and unshown; the interrupt key still signals.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  // Suspending would leave the terminal in these modes behind a shell.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  struct sigaction action {};
  action.sa_handler = onResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &saved->resize);
  saved_ = std::move(saved);
  writeAll(enterScreen);
}

FullScreen::~FullScreen() {
  if (!saved_) return;
  writeAll(leaveScreen);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_->modes);
  sigaction(SIGWINCH, &saved_->resize, nullptr);
}

std::optional<ScreenSize> FullScreen::size() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return ScreenSize{size.ws_col, size.ws_row};
}

Result<Key> FullScreen::readKey(Context& ctx, std::chrono::milliseconds wait) {
  if (!saved_) return Key{};
  std::string& pending = saved_->pending;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (ctx.done()) return fail(ctx.err());
    if (!pending.empty()) {
      // More of a sequence is waited for only briefly, then it is taken as it is.
      const bool more = waitForInput(0) == 1;
      auto [key, used] = decodeKey(pending, true);
      if (used == 0 && !more && waitForInput(sequencePatienceMs) != 1) {
        std::tie(key, used) = decodeKey(pending, false);
      }
      if (used > 0) {
        pending.erase(0, used);
        return key;
      }
    } else {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Key{};
      const int ready =
          waitForInput(static_cast<int>(std::min<int64_t>(left.count(), pollSliceMs)));
      if (ready == -1) return Key{};  // a resize, or an interrupt the context shows
      if (ready == -2)
        return fail("read a key: " + systemMessage(static_cast<unsigned long>(errno)));
      if (ready == 0) continue;
    }
    char buffer[64];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return fail("read a key: " + systemMessage(static_cast<unsigned long>(errno)));
    if (n == 0) return fail("read a key: the terminal closed");
    pending.append(buffer, static_cast<size_t>(n));
  }
}

bool FullScreen::draw(std::string_view text) {
  return saved_ && writeAll(text);
}

}  // namespace dravik::platform

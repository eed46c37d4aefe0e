#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/system_error.h"

namespace dravik::platform {
namespace {

// The streams are numbered as their descriptors.
int descriptor(StandardStream stream) {
  return static_cast<int>(stream);
}

// How long a wait for typed input lasts before it looks at the context again.
constexpr int inputPollMs = 100;

}  // namespace

bool isTerminal(StandardStream stream) {
  return isatty(descriptor(stream)) == 1;
}

std::optional<int> terminalColumns(StandardStream stream) {
  winsize size{};
  if (ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<int>(size.ws_col);
}

std::optional<int> lineColumns(StandardStream stream) {
  return terminalColumns(stream);
}

ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

bool ConsoleSetup::showsEscapes(StandardStream stream) const {
  return isTerminal(stream);
}

Result<std::optional<std::string>> readTypedLine(Context& ctx) {
  // A terminal hands over a whole line at a time; a byte at a time keeps
  // whatever follows the line for the next call.
  std::string line;
  for (;;) {
    if (ctx.done()) return fail(ctx.err());
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    const int polled = poll(&ready, 1, inputPollMs);
    if (polled < 0 && errno != EINTR) {
      return fail("read the answer: " + systemMessage(static_cast<unsigned long>(errno)));
    }
    if (polled <= 0) continue;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read the answer: " + systemMessage(static_cast<unsigned long>(errno)));
    }
    if (n == 0) {
      if (line.empty()) return std::optional<std::string>();
      return std::optional<std::string>(std::move(line));
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return std::optional<std::string>(std::move(line));
    }
    line += c;
  }
}

void discardTypedInput() {
  if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
}

TypingHidden::TypingHidden() {
  // Changing the modes from the background would stop this process.
  if (isatty(STDIN_FILENO) != 1 || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & ECHO) == 0) return;
  saved_ = modes.c_lflag;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden_ = tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
}

TypingHidden::~TypingHidden() {
  if (!hidden_) return;
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  modes.c_lflag = static_cast<tcflag_t>(saved_);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

std::string_view trashPlace() {
  return "the Trash";
}

}  // namespace dravik::platform

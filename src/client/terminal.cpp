#include "client/terminal.h"

#include "base/unicode.h"
#include "platform/environment.h"
#include "platform/standard_streams.h"

namespace dravik::client {

using platform::StandardStream;

std::string Paint::wrap(std::string_view code, std::string_view text) const {
  if (!on_ || text.empty()) return std::string(text);
  return "\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m";
}

Terminal::Terminal(const platform::ConsoleSetup& console, bool noColor) {
  interactive_ = platform::isTerminal(StandardStream::input);
  statusLine_ = platform::isTerminal(StandardStream::error);
  if (platform::isTerminal(StandardStream::output)) {
    if (const auto columns = platform::lineColumns(StandardStream::output)) {
      width_ = static_cast<size_t>(*columns);
    }
  }
  if (const auto columns = platform::lineColumns(StandardStream::error); columns && *columns > 1) {
    statusWidth_ = static_cast<size_t>(*columns - 1);
  }
  const std::optional<std::string> noColorVariable = platform::environmentVariable("NO_COLOR");
  const bool colourRefused = noColor || (noColorVariable && !noColorVariable->empty());
  paint_ = Paint(!colourRefused && console.showsEscapes(StandardStream::output));
}

void Terminal::print(std::string_view text) {
  clearStatus();
  platform::writeText(StandardStream::output, text);
}

void Terminal::message(std::string_view text) {
  clearStatus();
  platform::writeText(StandardStream::error, text);
}

void Terminal::status(std::string_view line) {
  if (!statusLine_) return;
  // Back to the start of the line and over what was there, without escapes,
  // so that it works on every console.
  const size_t shown = displayWidth(line);
  std::string text = "\r";
  text += line;
  if (shown < statusShown_) {
    text.append(statusShown_ - shown, ' ');
    text += '\r';
    text += line;
  }
  statusShown_ = shown;
  platform::writeText(StandardStream::error, text);
}

void Terminal::discardTypedAhead() {
  if (interactive_) platform::discardTypedInput();
}

void Terminal::clearStatus() {
  if (!statusLine_ || statusShown_ == 0) return;
  std::string blank = "\r";
  blank.append(statusShown_, ' ');
  blank += '\r';
  platform::writeText(StandardStream::error, blank);
  statusShown_ = 0;
}

}  // namespace dravik::client

#pragma once

// Where the client's text goes, in colour or not, and the one status line
// that a terminal redraws in place.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace dravik::client {

// Colour escapes around text, or the text alone when colours are off.
class Paint {
 public:
  explicit Paint(bool on) : on_(on) {}
  std::string strong(std::string_view text) const { return wrap("1", text); }
  std::string faint(std::string_view text) const { return wrap("2", text); }
  std::string good(std::string_view text) const { return wrap("32", text); }
  std::string warn(std::string_view text) const { return wrap("33", text); }
  std::string bad(std::string_view text) const { return wrap("31", text); }
  std::string inverse(std::string_view text) const { return wrap("7", text); }
  bool on() const { return on_; }

 private:
  std::string wrap(std::string_view code, std::string_view text) const;
  bool on_ = false;
};

// Where the client's text goes: the report to standard output, messages to
// standard error, and one updating status line to standard error when it is
// a terminal (and nowhere otherwise, so scripts get only the report).
class Terminal {
 public:
  // Colours only on a terminal that shows them, and never with `noColor` or a
  // non-empty NO_COLOR.
  Terminal(const platform::ConsoleSetup& console, bool noColor);

  void print(std::string_view text);
  void message(std::string_view text);
  // Replaces the status line with `line` (already fitted to statusWidth()).
  void status(std::string_view line);
  void clearStatus();
  // Drops what a person typed before now, such as keys pressed during a scan,
  // so that the question just shown is answered only by what follows.
  void discardTypedAhead();

  // A person can answer questions: standard input is a terminal.
  bool interactive() const { return interactive_; }
  bool hasStatusLine() const { return statusLine_; }
  // Columns of the report; nothing when it is not shown on a terminal.
  // Rows never reach a column where the terminal would wrap them.
  std::optional<size_t> width() const { return width_; }
  // Columns of the status line, one less than the terminal's so that it never wraps.
  size_t statusWidth() const { return statusWidth_; }
  const Paint& paint() const { return paint_; }

 private:
  bool interactive_ = false;
  bool statusLine_ = false;
  std::optional<size_t> width_;
  size_t statusWidth_ = 79;
  size_t statusShown_ = 0;  // columns of the status line now on screen
  Paint paint_{false};
};

}  // namespace dravik::client

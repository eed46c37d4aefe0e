#pragma once

// The terminal or console behind the standard streams: whether there is one,
// its width, colours and UTF-8, and a line typed by a person.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/standard_streams.h"

namespace dravik::platform {

// The stream is a terminal (a console on Windows) rather than a file or pipe.
bool isTerminal(StandardStream stream);
// How many columns the terminal on `stream` shows; nothing when it is none.
std::optional<int> terminalColumns(StandardStream stream);
// How many columns a line of text may fill on the terminal of `stream`
// without the terminal wrapping it: all on POSIX terminals; one less on a
// Windows console, which wraps a line that reaches its last column (or leaves
// a blank line after it).
std::optional<int> lineColumns(StandardStream stream);

// The console set up for UTF-8 text and colour escapes while this lives, as
// it was again afterwards. Windows: the console's output code page becomes
// UTF-8 and escapes are turned on where the console has them. POSIX: nothing
// to do.
class ConsoleSetup {
 public:
  ConsoleSetup();
  ~ConsoleSetup();
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

  // Colour escapes show as colours on the terminal of `stream`.
  bool showsEscapes(StandardStream stream) const;

 private:
  unsigned int outputCodePage_ = 0;
  unsigned long outputMode_ = 0;
  unsigned long errorMode_ = 0;
  bool outputEscapes_ = false;
  bool errorEscapes_ = false;
};

// One line that a person typed on standard input, without its line end, as
// UTF-8; nothing at the end of the input. Fails with ctx's error as soon as
// ctx is canceled, also while it waits: on a Windows console it reads keys
// one by one and echoes them itself, since a console that reads whole lines
// holds Ctrl+C until Enter.
Result<std::optional<std::string>> readTypedLine(Context& ctx);

// Drops what was typed on a terminal's standard input and not read yet, so
// that a question is answered only by what is typed after it appears.
void discardTypedInput();

// While it lives, keys typed on the terminal of standard input are not
// shown, so that keys pressed while nothing is asked, which no question takes,
// neither look taken nor break the status line. POSIX: echo off while this
// process has the terminal's foreground; a Windows console shows keys only
// while a read takes them anyway.
class TypingHidden {
 public:
  TypingHidden();
  ~TypingHidden();
  TypingHidden(const TypingHidden&) = delete;
  TypingHidden& operator=(const TypingHidden&) = delete;

 private:
  bool hidden_ = false;
  unsigned long saved_ = 0;  // the terminal's local modes as they were
};

// Where moved items can be found again, as a sentence names it: "the Trash",
// "the Recycle Bin".
std::string_view trashPlace();

}  // namespace dravik::platform

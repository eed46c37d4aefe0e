#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace dravik::platform {

enum class StandardStream : uint8_t { input, output, error };

// The stream is a terminal (a console on Windows) rather than a file or pipe.
bool isTerminal(StandardStream stream);
// How many columns the terminal on `stream` shows; nothing when it is none.
std::optional<int> terminalColumns(StandardStream stream);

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

// Writes UTF-8 text to standard output or error: on a Windows console as
// UTF-16 text, so it shows right whatever the code page; as bytes elsewhere.
// False when the stream is gone.
bool writeText(StandardStream stream, std::string_view text);

// One line that a person typed on standard input, without its line end, as
// UTF-8; nothing at the end of the input. Fails with ctx's error as soon as
// ctx is canceled, also while it waits.
Result<std::optional<std::string>> readTypedLine(Context& ctx);

// Where moved items can be found again, as a sentence names it: "the Trash",
// "the Recycle Bin".
std::string_view trashPlace();

}  // namespace dravik::platform

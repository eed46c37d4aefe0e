#pragma once

// The terminal taken over whole for a screen that is redrawn in place: keys
// read one at a time as they are pressed, the alternate screen, and the
// terminal as it was again on every way out.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace dravik::platform {

// One key as a screen reads it.
struct Key {
  enum class Name : uint8_t {
    none,  // nothing pressed in time, or a key no screen reads
    character,
    up,
    down,
    left,
    right,
    pageUp,
    pageDown,
    home,
    end,
    enter,
    escape,
  };
  Name name = Name::none;
  char32_t character = 0;  // for Name::character
};

// The columns a line may fill without the terminal wrapping or scrolling it,
// and the rows.
struct ScreenSize {
  int columns = 0;
  int rows = 0;
};

// While this lives, standard input and output are the one terminal drawn
// whole: typed keys are not shown and come one at a time, the terminal's own
// screen is put aside and the cursor hidden. On every way out of its scope,
// a failure or an interrupt too, the terminal is left as it was found. Where
// the terminal cannot do this (no terminal on both streams, TERM set to
// "dumb", on POSIX also TERM unset or a process in the background, a
// Windows console without virtual-terminal mode) nothing changes and
// active() is false. The interrupt key still interrupts: Ctrl+C reaches the
// process's interrupt watch as ever.
class FullScreen {
 public:
  FullScreen();
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  bool active() const { return saved_ != nullptr; }
  // Nothing when the terminal does not say.
  std::optional<ScreenSize> size() const;
  // The next key, waiting at most `wait`; Name::none when none came, and at
  // once when the terminal's size changed. Fails with ctx's error as soon as
  // ctx is canceled.
  Result<Key> readKey(Context& ctx, std::chrono::milliseconds wait);
  // Writes escapes and text to the terminal as they are.
  bool draw(std::string_view text);

 private:
  struct Saved;  // the terminal's modes as they were, per platform
  std::unique_ptr<Saved> saved_;
};

}  // namespace dravik::platform

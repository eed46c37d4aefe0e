#pragma once

// The full-screen list a person chooses from: the items with their sizes,
// safety and notes, a live total of the chosen ones, the largest folders
// behind a key; drawn in place and only as far as it is in view.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "client/list_model.h"
#include "client/report.h"
#include "domain/records.h"

namespace dravik::client {

// How the list ended.
struct ScreenChoice {
  enum class Ending : uint8_t {
    unavailable,  // the terminal cannot show it: ask on lines instead
    left,         // q or Esc: nothing is to move
    chosen,       // Enter: `chosen` goes to the confirmation
  };
  Ending ending = Ending::unavailable;
  std::vector<size_t> chosen;  // positions in the scan's items, in list order
};

// The screen of `model` in `columns` by `rows`, a line each, none wider than
// `columns` as the terminal shows it: the heading with the free space, the
// rows in view, the detail of the cursor's row and the line of keys with the
// chosen total.
std::vector<std::string> listLines(const ScanResult& scan, ListModel& model, const Layout& layout,
                                   size_t columns, size_t rows);
// The largest folders in place of the list, `depth` levels of them.
std::vector<std::string> folderLines(const ScanResult& scan, int depth, const Layout& layout,
                                     size_t columns, size_t rows);

// Shows the list on the whole terminal until a person leaves it or confirms
// a choice; the terminal is as it was again before this returns, whichever
// way. Fails with ctx's error when interrupted, and when the terminal fails.
Result<ScreenChoice> chooseOnScreen(const ScanResult& scan, int depth, const Layout& layout,
                                    Context& ctx);

}  // namespace dravik::client

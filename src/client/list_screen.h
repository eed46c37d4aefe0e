#pragma once

// The full-screen list a person chooses from: the items with their sizes,
// safety and notes, a live total of the chosen ones, the largest folders
// behind a key; drawn in place and only as far as it is in view.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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
  // The items of `chosen` chosen only in part: their chosen locations.
  std::map<size_t, std::vector<size_t>> parts = {};
};

// Puts places on the lasting keep list; the error says why it could not.
using KeepPlaces = std::function<Status(const std::vector<std::string>& paths)>;

// What the screen says besides the list: what the keep list leaves out, and a
// line in place of the keys (`message`) or of the status line (`prompt`, a
// question being answered).
struct ScreenNotes {
  int64_t keptBytes = 0;
  int64_t keptItems = 0;
  std::string message;
  std::string prompt;
};

// The places to keep so that `item` is never offered again: a project's
// folder, or a location's paths.
std::vector<std::string> placesToKeep(const Item& item);

// The screen of `model` in `columns` by `rows`, a line each, none wider than
// `columns` as the terminal shows it: the heading with the free space, the
// rows in view, the detail of the cursor's row and the line of keys with the
// chosen total.
std::vector<std::string> listLines(const ScanResult& scan, ListModel& model, const Layout& layout,
                                   size_t columns, size_t rows, const ScreenNotes& notes = {});
// The largest folders in place of the list, `depth` levels of them.
std::vector<std::string> folderLines(const ScanResult& scan, int depth, const Layout& layout,
                                     size_t columns, size_t rows);

// Shows the list on the whole terminal until a person leaves it or confirms
// a choice; the terminal is as it was again before this returns, whichever
// way. `keep` puts what K keeps on the keep list. Fails with ctx's error
// when interrupted, and when the terminal fails.
Result<ScreenChoice> chooseOnScreen(const ScanResult& scan, int depth, const Layout& layout,
                                    Context& ctx, const KeepPlaces& keep);

}  // namespace dravik::client

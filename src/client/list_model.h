#pragma once

// The full-screen list without the screen: its rows (the items, and the
// artefact folders of an opened project), the cursor, the part in view and
// what is chosen.

#include <cstddef>
#include <optional>
#include <vector>

#include "domain/records.h"

namespace dravik::client {

// One row: an item, or one location of an opened item.
struct ListRow {
  size_t item = 0;
  std::optional<size_t> entry;  // a location of the item, shown under it
};

class ListModel {
 public:
  explicit ListModel(const ScanResult& scan);

  const std::vector<ListRow>& rows() const { return rows_; }
  size_t cursor() const { return cursor_; }
  // The first row in view, once inView() has made the cursor visible.
  size_t top() const { return top_; }
  const ListRow& current() const { return rows_[cursor_]; }

  // Moves the cursor by `rows` (negative: up), stopping at the ends.
  void moveBy(ptrdiff_t rows);
  void moveToFirst() { cursor_ = 0; }
  void moveToLast() { cursor_ = rows_.empty() ? 0 : rows_.size() - 1; }
  // Scrolls as little as keeps the cursor among `height` rows in view.
  void inView(size_t height);

  // Chooses the item of the cursor's row, or leaves it out again; a location
  // row chooses its item, which moves as a whole. An item that cannot be
  // moved is never chosen.
  void toggleCurrent();
  // Chooses every movable item (`safeOnly`: every movable safe one), or
  // leaves them all out when all of them were chosen already.
  void toggleEvery(bool safeOnly);

  // Shows the locations of the cursor's item below it, the cursor on the
  // first; false when it has none to show. close() folds them back, the
  // cursor on the item.
  bool open();
  void close();
  bool isOpen(size_t item) const { return open_ && *open_ == item; }

  bool isChosen(size_t item) const { return chosen_[item]; }
  // The chosen items, in list order.
  std::vector<size_t> chosen() const;

 private:
  void layOut();

  const ScanResult& scan_;
  std::vector<ListRow> rows_;
  std::vector<bool> chosen_;
  std::optional<size_t> open_;
  size_t cursor_ = 0;
  size_t top_ = 0;
};

}  // namespace dravik::client

#pragma once

// The full-screen list without the screen: its rows (the items, and the
// artefact folders of an opened project), the cursor, the part in view and
// what is chosen, an item whole or some of its folders.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/idle_filter.h"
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

  // On an item's row: chooses the item whole, or leaves it out again when
  // any of it was chosen. On a location's row: chooses that location alone,
  // or leaves it out again. An item that cannot be moved is never chosen.
  void toggleCurrent();
  // Chooses every movable item whole (`safeOnly`: every movable safe one),
  // or leaves them all out when all of them were chosen whole already.
  void toggleEvery(bool safeOnly);
  // Chooses whole every movable item idle for at least `idle` at `now`; an
  // item without a time of its own is left as it was. How many it chose.
  size_t chooseIdle(const IdleTime& idle, std::chrono::system_clock::time_point now);

  // Shows the locations of the cursor's item below it, the cursor on the
  // first; false when it has none to show. close() folds them back, the
  // cursor on the item.
  bool open();
  void close();
  bool isOpen(size_t item) const { return open_ && *open_ == item; }

  // Takes an item off the list for good, as kept: it is no longer chosen.
  void hide(size_t item);
  bool isHidden(size_t item) const { return hidden_[item]; }

  // Whether any of the item is chosen, all of it, or one of its locations.
  bool isChosen(size_t item) const;
  bool isWhole(size_t item) const;
  bool isEntryChosen(size_t item, size_t entry) const { return picked_[item][entry]; }
  // The chosen items, in list order, each whole or in part.
  std::vector<size_t> chosen() const;
  // The items chosen in part: their chosen locations, in the item's order.
  std::map<size_t, std::vector<size_t>> parts() const;
  // The paths of the locations of items chosen in part that do not move:
  // those no chosen location shares.
  std::set<std::string> notMoving() const;

 private:
  void layOut();
  void choose(size_t item, bool whole);

  const ScanResult& scan_;
  std::vector<ListRow> rows_;
  // A flag a location; an item without locations has one, for itself.
  std::vector<std::vector<bool>> picked_;
  std::vector<bool> hidden_;
  std::optional<size_t> open_;
  size_t cursor_ = 0;
  size_t top_ = 0;
};

}  // namespace dravik::client

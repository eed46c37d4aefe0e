#include "client/list_model.h"

#include <algorithm>

namespace dravik::client {

ListModel::ListModel(const ScanResult& scan) : scan_(scan), chosen_(scan.items.size(), false) {
  layOut();
}

void ListModel::layOut() {
  rows_.clear();
  rows_.reserve(scan_.items.size());
  for (size_t i = 0; i < scan_.items.size(); ++i) {
    rows_.push_back({i, std::nullopt});
    if (open_ != i) continue;
    for (size_t e = 0; e < scan_.items[i].entries.size(); ++e) rows_.push_back({i, e});
  }
}

void ListModel::moveBy(ptrdiff_t rows) {
  if (rows_.empty()) return;
  const auto last = static_cast<ptrdiff_t>(rows_.size() - 1);
  cursor_ =
      static_cast<size_t>(std::clamp(static_cast<ptrdiff_t>(cursor_) + rows, ptrdiff_t{0}, last));
}

void ListModel::inView(size_t height) {
  height = std::max<size_t>(height, 1);
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + height) top_ = cursor_ + 1 - height;
  // No blank rows below the last while rows above are out of view.
  if (rows_.size() >= height)
    top_ = std::min(top_, rows_.size() - height);
  else
    top_ = 0;
}

void ListModel::toggleCurrent() {
  if (rows_.empty()) return;
  const size_t item = current().item;
  if (scan_.items[item].cleanable) chosen_[item] = !chosen_[item];
}

void ListModel::toggleEvery(bool safeOnly) {
  std::vector<size_t> group;
  for (size_t i = 0; i < scan_.items.size(); ++i) {
    const Item& item = scan_.items[i];
    if (item.cleanable && (!safeOnly || item.safety == Safety::safe)) group.push_back(i);
  }
  const bool all = std::all_of(group.begin(), group.end(), [&](size_t i) { return chosen_[i]; });
  for (const size_t i : group) chosen_[i] = !all;
}

bool ListModel::open() {
  if (rows_.empty()) return false;
  const size_t item = current().item;
  if (scan_.items[item].kind != ItemKind::project || scan_.items[item].entries.empty()) {
    return false;
  }
  if (open_ != item) {
    open_ = item;
    layOut();
  }
  const auto at = std::find_if(rows_.begin(), rows_.end(),
                               [&](const ListRow& row) { return row.item == item && row.entry; });
  cursor_ = static_cast<size_t>(at - rows_.begin());
  return true;
}

void ListModel::close() {
  if (!open_) return;
  // The cursor stays on its item: the opened one when it was on a location.
  const size_t item = current().item;
  open_.reset();
  layOut();
  cursor_ = static_cast<size_t>(std::find_if(rows_.begin(), rows_.end(),
                                             [&](const ListRow& row) { return row.item == item; }) -
                                rows_.begin());
}

std::vector<size_t> ListModel::chosen() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < chosen_.size(); ++i) {
    if (chosen_[i]) out.push_back(i);
  }
  return out;
}

}  // namespace dravik::client

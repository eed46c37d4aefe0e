#include "client/list_model.h"

#include <algorithm>

namespace dravik::client {

ListModel::ListModel(const ScanResult& scan) : scan_(scan), hidden_(scan.items.size(), false) {
  picked_.reserve(scan.items.size());
  for (const Item& item : scan.items) {
    picked_.emplace_back(std::max<size_t>(item.entries.size(), 1), false);
  }
  layOut();
}

void ListModel::layOut() {
  rows_.clear();
  rows_.reserve(scan_.items.size());
  for (size_t i = 0; i < scan_.items.size(); ++i) {
    if (hidden_[i]) continue;
    rows_.push_back({i, std::nullopt});
    if (open_ != i) continue;
    for (size_t e = 0; e < scan_.items[i].entries.size(); ++e) rows_.push_back({i, e});
  }
  if (cursor_ >= rows_.size()) cursor_ = rows_.empty() ? 0 : rows_.size() - 1;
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

void ListModel::choose(size_t item, bool whole) {
  std::fill(picked_[item].begin(), picked_[item].end(), whole);
}

void ListModel::toggleCurrent() {
  if (rows_.empty()) return;
  const ListRow& row = current();
  if (!scan_.items[row.item].cleanable) return;
  if (row.entry) {
    picked_[row.item][*row.entry] = !picked_[row.item][*row.entry];
  } else {
    choose(row.item, !isChosen(row.item));
  }
}

void ListModel::toggleEvery(bool safeOnly) {
  std::vector<size_t> group;
  for (size_t i = 0; i < scan_.items.size(); ++i) {
    const Item& item = scan_.items[i];
    if (!hidden_[i] && item.cleanable && (!safeOnly || item.safety == Safety::safe)) {
      group.push_back(i);
    }
  }
  const bool all = std::all_of(group.begin(), group.end(), [&](size_t i) { return isWhole(i); });
  for (const size_t i : group) choose(i, !all);
}

size_t ListModel::chooseIdle(const IdleTime& idle, std::chrono::system_clock::time_point now) {
  size_t count = 0;
  for (size_t i = 0; i < scan_.items.size(); ++i) {
    const Item& item = scan_.items[i];
    if (hidden_[i] || !item.cleanable || !item.modified) continue;
    if (!idleFor(*item.modified, idle, now)) continue;
    choose(i, true);
    ++count;
  }
  return count;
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
  if (!open_ || rows_.empty()) return;
  // The cursor stays on its item: the opened one when it was on a location.
  const size_t item = current().item;
  open_.reset();
  layOut();
  cursor_ = static_cast<size_t>(std::find_if(rows_.begin(), rows_.end(),
                                             [&](const ListRow& row) { return row.item == item; }) -
                                rows_.begin());
}

void ListModel::hide(size_t item) {
  // The cursor goes to the row that takes the kept one's place.
  const size_t at =
      static_cast<size_t>(std::find_if(rows_.begin(), rows_.end(),
                                       [&](const ListRow& row) { return row.item == item; }) -
                          rows_.begin());
  hidden_[item] = true;
  choose(item, false);
  if (open_ == item) open_.reset();
  layOut();
  cursor_ = std::min(at, rows_.empty() ? 0 : rows_.size() - 1);
}

bool ListModel::isChosen(size_t item) const {
  return std::any_of(picked_[item].begin(), picked_[item].end(), [](bool on) { return on; });
}

bool ListModel::isWhole(size_t item) const {
  return std::all_of(picked_[item].begin(), picked_[item].end(), [](bool on) { return on; });
}

std::vector<size_t> ListModel::chosen() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < picked_.size(); ++i) {
    if (!hidden_[i] && isChosen(i)) out.push_back(i);
  }
  return out;
}

std::map<size_t, std::vector<size_t>> ListModel::parts() const {
  std::map<size_t, std::vector<size_t>> out;
  for (const size_t i : chosen()) {
    if (isWhole(i)) continue;
    std::vector<size_t>& entries = out[i];
    for (size_t e = 0; e < picked_[i].size(); ++e) {
      if (picked_[i][e]) entries.push_back(e);
    }
  }
  return out;
}

std::set<std::string> ListModel::notMoving() const {
  std::set<std::string> moving, left;
  for (const size_t i : chosen()) {
    const std::vector<Entry>& entries = scan_.items[i].entries;
    for (size_t e = 0; e < entries.size(); ++e) {
      (picked_[i][e] ? moving : left).insert(entries[e].path);
    }
  }
  std::erase_if(left, [&](const std::string& path) { return moving.contains(path); });
  return left;
}

}  // namespace dravik::client

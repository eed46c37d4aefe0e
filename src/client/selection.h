#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/records.h"

namespace dravik::client {

// Why the engine will not move `item`, in words for the list; empty when it will.
std::string_view whyNotMovable(const Item& item);

// The items that `text` chooses from `items`, as positions in the list (from
// 0) in list order, each once. `text` is numbers from 1 and ranges of them
// separated by commas ("1-4,7"), "safe" (every movable item the engine calls
// safe) or "all" (every movable item); blank text chooses nothing. A choice
// that names no item, or one that cannot be moved, fails with a message that
// says so.
Result<std::vector<size_t>> parseSelection(std::string_view text, std::span<const Item> items);

}  // namespace dravik::client

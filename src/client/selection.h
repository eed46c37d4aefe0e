#pragma once

// What a typed answer or --select chooses from the list of items, and why an
// item cannot be chosen.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "domain/records.h"

namespace dravik::client {

// Why the engine will not move `item`, in words for the list; empty when it will.
std::string_view whyNotMovable(const Item& item);

// A choice as it was typed or given, before it meets a list.
struct Choice {
  enum class Word : uint8_t { none, safe, all };
  Word word = Word::none;
  std::vector<std::pair<size_t, size_t>> ranges;  // numbers from 1, first <= last
  std::vector<std::string> names;                 // ids and paths
};

// Reads `text` as numbers from 1, ranges of them ("1-4"), "safe" (every
// movable item the engine calls safe) and "all" (every movable item), in any
// mix, separated by commas or blanks ("1-4,7", "1 3", "safe,3", "safe 3");
// blank text chooses nothing.
Result<Choice> parseAnswer(std::string_view text);

// Reads the values of --select, checked before anything is scanned: each is
// an answer as above, or else an item's id or its path as --list shows them.
// A value whose parts are all the two words or digits and dashes is an answer,
// and must read as one.
Result<Choice> parseSelectValues(std::span<const std::string> values);

// The items `choice` names in `items` (of the scan of `root`), as positions
// in the list (from 0) in list order, each once. "safe" or "all" with nothing
// to move chooses nothing. A choice that names no item, one that cannot be
// moved, or only a part of one, fails with a message that says so.
Result<std::vector<size_t>> chooseItems(const Choice& choice, std::span<const Item> items,
                                        std::string_view root);

// The answer to the question, read and matched: as chooseItems, but "safe" or
// "all" with nothing to move fails with a message that says so.
Result<std::vector<size_t>> parseSelection(std::string_view text, std::span<const Item> items);

// The id --list shows for `item`, which --select takes back: a project's is
// cut to a prefix that stays distinct (a hash of its path follows "project-").
std::string shownId(const Item& item);

}  // namespace dravik::client

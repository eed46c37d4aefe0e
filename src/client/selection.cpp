#include "client/selection.h"

#include <charconv>
#include <optional>
#include <string>

#include "base/lexical_path.h"
#include "base/unicode.h"
#include "client/text.h"

namespace dravik::client {
namespace {

constexpr std::string_view hint = "; choose numbers and ranges like 1-4,7, \"safe\" or \"all\"";
constexpr std::string_view projectPrefix = "project-";
// Hex digits of a project's hash that --list shows: 48 bits, so that two
// projects of one scan share them practically never (and are refused if so).
constexpr size_t shownHashDigits = 12;

std::string listSize(size_t count) {
  if (count == 0) return "the list is empty";
  return count == 1 ? "the list has only item 1"
                    : "the list has items 1 to " + std::to_string(count);
}

std::string quoted(std::string_view text) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) of "\"" + text.
  std::string shown = "\"";
  shown += printable(text);
  shown += '"';
  return shown;
}

// A whole number from 1 up, or nothing.
std::optional<size_t> number(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The parts of an answer: commas and blanks separate them, and a dash joins
// what stands on either side of it ("1 - 4" is one range).
std::vector<std::string> answerParts(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  bool joining = false;  // a dash was the last thing read, or blanks after one
  const auto end = [&] {
    if (!part.empty()) parts.push_back(std::move(part));
    part.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',') {
      end();
      joining = false;
    } else if (isBlank(c)) {
      if (joining) continue;
      // Blanks before a dash belong to the range it makes.
      size_t next = i;
      while (next < text.size() && isBlank(text[next])) ++next;
      if (next < text.size() && text[next] == '-' && !part.empty()) {
        i = next - 1;
        continue;
      }
      end();
    } else {
      part += c;
      joining = c == '-';
    }
  }
  end();
  return parts;
}

bool isWord(std::string_view part) {
  const std::string word = toLower(part);
  return word == "safe" || word == "all";
}

// Every part is a word or made of digits and dashes: numbers, whether or not
// they read as such.
bool looksLikeAnswer(std::string_view text) {
  for (const std::string& part : answerParts(text)) {
    if (!isWord(part) && part.find_first_not_of("0123456789-") != std::string::npos) return false;
  }
  return true;
}

// Numbers and ranges, and the two words, into `choice`.
Status readAnswer(std::string_view text, Choice& choice) {
  for (const std::string& part : answerParts(text)) {
    const std::string word = toLower(part);
    if (word == "safe" || word == "all") {
      const Choice::Word read = word == "safe" ? Choice::Word::safe : Choice::Word::all;
      // "all" takes in "safe".
      if (choice.word != Choice::Word::all) choice.word = read;
      continue;
    }
    const std::string_view range = part;
    const size_t dash = range.find('-');
    const std::optional<size_t> first = number(range.substr(0, dash));
    const std::optional<size_t> last =
        dash == std::string_view::npos ? first : number(range.substr(dash + 1));
    if (!first || !last) {
      return fail(quoted(part) + " is not a number or a range" + std::string(hint));
    }
    if (*first > *last) {
      return fail(quoted(part) + " runs backwards; write the smaller number first, as in " +
                  std::to_string(*last) + "-" + std::to_string(*first));
    }
    choice.ranges.emplace_back(*first, *last);
  }
  return {};
}

bool isHex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The item whose id `name` is, or whose shown id it is; nothing when none.
Result<std::optional<size_t>> itemWithId(std::string_view name, std::span<const Item> items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].id == name) return std::optional<size_t>(i);
  }
  if (!name.starts_with(projectPrefix)) return std::optional<size_t>();
  const std::string_view hash = name.substr(projectPrefix.size());
  if (hash.size() < shownHashDigits || !isHex(hash)) return std::optional<size_t>();
  std::optional<size_t> found;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].id.starts_with(name)) continue;
    if (found) return fail(quoted(name) + " begins the id of more than one item; give more of it");
    found = i;
  }
  return found;
}

// The item of which `name`, a path as --list shows it or a whole one, is a
// location; nothing when none.
Result<std::optional<size_t>> itemAtPath(std::string_view name, std::span<const Item> items,
                                         std::string_view root) {
  // As a folder is named: a Windows path from the root of a drive ("\\Users")
  // is on the scanned folder's drive.
  std::string path;
  if (paths::isAbsolute(name)) {
    path = paths::clean(name);
  } else if (paths::isSeparator(name.front())) {
    path = paths::clean(std::string(paths::volumeName(root)) + std::string(name));
  } else {
    path = paths::join(root, name);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const std::vector<Entry>& entries = items[i].entries;
    for (const Entry& entry : entries) {
      if (!paths::equalIgnoringCase(paths::clean(entry.path), path)) continue;
      if (entries.size() > 1) {
        return fail(quoted(name) + " is one of " + std::to_string(entries.size()) +
                    " locations of item " + std::to_string(i + 1) +
                    ", which moves as a whole; select it by its id, " + shownId(items[i]));
      }
      return std::optional<size_t>(i);
    }
  }
  return std::optional<size_t>();
}

std::string cannotMove(size_t n, const Item& item) {
  return "item " + std::to_string(n) + " cannot be moved (" + std::string(whyNotMovable(item)) +
         "); leave it out";
}

}  // namespace

std::string_view whyNotMovable(const Item& item) {
  if (item.cleanable) return {};
  if (item.lockedBy) {
    switch (item.lockedBy->reason) {
      case LockReason::windowsName:
        return "Windows reads a name on its path as another file's or a device's";
      case LockReason::pathTooLong:
        return "its path is too long for the Windows shell";
      case LockReason::unreadable:
        return "part of it could not be read";
      case LockReason::privateFolder:
        return "it holds a private folder";
      case LockReason::linkOutside:
        return "it holds a link leading outside it";
      case LockReason::mountPoint:
        return "another volume is mounted inside it";
      case LockReason::cloudFile:
        return "it holds cloud files";
      case LockReason::excluded:
        return "it holds a folder left out of the scan";
      case LockReason::holdsItems:
        return "it holds other items";
    }
  }
  return "part of it could not be read, or it holds other items";
}

std::string shownId(const Item& item) {
  const size_t shown = projectPrefix.size() + shownHashDigits;
  if (item.id.starts_with(projectPrefix) && item.id.size() > shown) return item.id.substr(0, shown);
  return item.id;
}

Result<Choice> parseAnswer(std::string_view text) {
  Choice choice;
  TRY(readAnswer(text, choice));
  return choice;
}

Result<Choice> parseSelectValues(std::span<const std::string> values) {
  Choice choice;
  for (const std::string& value : values) {
    const std::string_view trimmed = trimSpace(value);
    if (trimmed.empty()) {
      return fail("no items named: give numbers, \"safe\", \"all\", an id or a path");
    }
    if (looksLikeAnswer(trimmed)) {
      TRY(readAnswer(trimmed, choice));
    } else {
      choice.names.emplace_back(trimmed);
    }
  }
  return choice;
}

Result<std::vector<size_t>> chooseItems(const Choice& choice, std::span<const Item> items,
                                        std::string_view root) {
  std::vector<bool> chosen(items.size(), false);
  if (choice.word != Choice::Word::none) {
    for (size_t i = 0; i < items.size(); ++i) {
      chosen[i] = chosen[i] || (items[i].cleanable && (choice.word == Choice::Word::all ||
                                                       items[i].safety == Safety::safe));
    }
  }
  for (const auto& [first, last] : choice.ranges) {
    for (const size_t n : {first, last}) {
      if (n == 0 || n > items.size()) {
        return fail("there is no item " + std::to_string(n) + "; " + listSize(items.size()));
      }
    }
    for (size_t n = first; n <= last; ++n) {
      if (!items[n - 1].cleanable) return fail(cannotMove(n, items[n - 1]));
      chosen[n - 1] = true;
    }
  }
  for (const std::string& name : choice.names) {
    TRY_ASSIGN(std::optional<size_t> found, itemWithId(name, items));
    if (!found) {
      TRY_ASSIGN(found, itemAtPath(name, items, root));
    }
    if (!found) return fail("no item has the id or the path " + quoted(name));
    if (!items[*found].cleanable) return fail(cannotMove(*found + 1, items[*found]));
    chosen[*found] = true;
  }
  std::vector<size_t> positions;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) positions.push_back(i);
  }
  return positions;
}

Result<std::vector<size_t>> parseSelection(std::string_view text, std::span<const Item> items) {
  TRY_ASSIGN(const Choice choice, parseAnswer(text));
  TRY_ASSIGN(std::vector<size_t> positions, chooseItems(choice, items, ""));
  if (positions.empty() && choice.word == Choice::Word::safe) {
    return fail("no item is marked safe; choose items by number");
  }
  if (positions.empty() && choice.word == Choice::Word::all) return fail("no item can be moved");
  return positions;
}

}  // namespace dravik::client

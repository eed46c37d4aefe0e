#pragma once

// The client's small texts: sizes, counts, clocks and idle times, and text
// made safe for a terminal and fitted to its columns.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/lexical_path.h"

namespace dravik::client {

// "0 B", "512 B", "1.0 KiB", "1.4 GiB": binary units with one decimal.
std::string humanBytes(int64_t bytes);
// "12,345".
std::string groupedCount(int64_t count);
// "0:07", "12:34", "1:02:03".
std::string clockText(std::chrono::seconds elapsed);
// How long ago `modified` was, in its largest whole unit: "idle 5 months";
// "active today" under a day.
std::string idleText(std::chrono::system_clock::time_point modified,
                     std::chrono::system_clock::time_point now);
// The same as a column under "idle" shows it: "5 months"; "today" under a day.
std::string idleSpan(std::chrono::system_clock::time_point modified,
                     std::chrono::system_clock::time_point now);

// `text` safe to put on a terminal: bytes that are not UTF-8, control
// characters and the characters that reorder text become U+FFFD, so that no
// file name can move the cursor, change colours or disguise itself.
std::string printable(std::string_view text);

// At most `width` columns as a terminal shows them; longer text keeps its
// start and its end with "…" between them.
std::string shortenMiddle(std::string_view text, size_t width);
// At most `width` columns; longer text is cut with "…" at its end.
std::string shortenEnd(std::string_view text, size_t width);
// At most `width` columns; longer text keeps its end after a "…".
std::string shortenStart(std::string_view text, size_t width);
// A path in at most `width` columns: cut from the left at a separator, so
// that its last names stay whole, and only when even its last name does not
// fit, inside that name. `tail` follows the path and is never cut ("(+1 more)").
std::string shortenPath(std::string_view path, size_t width, std::string_view tail = {},
                        paths::PathStyle style = paths::nativeStyle);
// The fewest columns shortenPath() takes for `path` with its last name whole.
size_t shortestPathWidth(std::string_view path, std::string_view tail = {},
                         paths::PathStyle style = paths::nativeStyle);
// The columns of a title and a path that share `room`: both whole when they
// fit; else the title is cut first, down to half the room, then the
// path from the left down to `shortestPath` (its last name whole), and then
// the title again.
struct SharedRoom {
  size_t title = 0;
  size_t path = 0;
};
SharedRoom shareRoom(size_t title, size_t path, size_t shortestPath, size_t room);

// Filled with spaces to `width` columns, after the text or before it.
std::string padRight(std::string_view text, size_t width);
std::string padLeft(std::string_view text, size_t width);

}  // namespace dravik::client

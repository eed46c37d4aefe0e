#pragma once

// Reading the sizes a client's report shows, to hold them against what a move
// really gives back.

#include <string>
#include <vector>

namespace dravik::test {

// Every size in `text` ("1.0 GiB", "512 B") larger than `limit` bytes, but
// those of the free space line, which tells of the disk rather than the scan.
std::vector<std::string> figuresAbove(const std::string& text, double limit);

}  // namespace dravik::test

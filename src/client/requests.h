#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dravik::client {

// The request lines this client sends, each with its line feed and asking for
// progress. An empty `root` scans the home folder.
std::string scanRequestLine(std::string_view root);
std::string cleanRequestLine(std::string_view scanId, std::span<const std::string> ids);

}  // namespace dravik::client

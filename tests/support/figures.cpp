#include "support/figures.h"

#include <cmath>
#include <regex>
#include <sstream>

namespace dravik::test {

std::vector<std::string> figuresAbove(const std::string& text, double limit) {
  static const std::regex figure(R"(([0-9]+(\.[0-9])?) (B|KiB|MiB|GiB|TiB|PiB))");
  static const std::vector<std::string> units = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  std::vector<std::string> above;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Free space")) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), figure), end; it != end; ++it) {
      double bytes = std::stod((*it)[1]);
      for (size_t unit = 0; units[unit] != (*it)[3].str(); ++unit) bytes *= 1024;
      // Shown figures are rounded to a tenth of their unit.
      if (bytes > limit * 1.05) above.push_back(it->str());
    }
  }
  return above;
}

}  // namespace dravik::test

// The time parser of "last-check.json": no crash, and an accepted time written
// back in any offset reads as the same instant.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/rfc3339.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto when = dravik::parseRfc3339(text);
  if (!when) return 0;
  for (const int64_t offset : {int64_t{0}, int64_t{-(14 * 3600)}, int64_t{5 * 3600 + 45 * 60}}) {
    const auto again = dravik::parseRfc3339(dravik::formatRfc3339(*when, offset));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *when);
  }
  return 0;
}

#pragma once

// What the client says after a clean: what moved and what did not, in items;
// the bytes that came off the folders; the free space now; and how the space
// comes back, and the items too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client/report.h"
#include "domain/records.h"

namespace dravik::client {

// The volume of the scanned folder after the clean.
struct SpaceNow {
  int64_t freeBytes = 0;
  int64_t totalBytes = 0;
};

// The report of the clean of the `chosen` items of `scan`. An item moved when
// none of its locations failed, and did not when all did; the rest moved in
// part. `space` is left out when unknown.
std::string cleanReport(const ScanResult& scan, std::span<const size_t> chosen,
                        const CleanupResult& cleaned, const TrashWords& trash,
                        std::optional<SpaceNow> space, const Layout& layout);

}  // namespace dravik::client

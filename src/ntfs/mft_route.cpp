#include "ntfs/mft_route.h"

#include "ntfs/mft_map.h"

namespace dravik::ntfs {

Route chooseRoute(const RouteFacts& facts) {
  if (!facts.elevated || facts.fileSystem != "NTFS" || !facts.journalActive ||
      facts.volumeRecords < systemRecords) {
    return Route::walk;
  }
  if (facts.folderIsVolumeRoot) return Route::masterFileTable;
  if (!facts.folderEntries) return Route::walk;
  // The share of the records, rounded down, worked out so that no product
  // overflows whatever the facts say.
  const uint64_t records = facts.volumeRecords;
  const uint64_t needed =
      records / 100 * tablePaysAtPercent + records % 100 * tablePaysAtPercent / 100;
  return *facts.folderEntries >= needed ? Route::masterFileTable : Route::walk;
}

}  // namespace dravik::ntfs

#pragma once

// A volume is live while its table is read: a file moved, renamed, made or
// deleted meanwhile may be read in its old state or its new one. The change
// journal names every record that changed; each is read again and replaces
// what the index held of it, so everything stands where it is now.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "ntfs/byte_source.h"
#include "ntfs/volume_index.h"

namespace dravik::ntfs {

// One record as it is now, as it lies on the disk (fixups not applied), with
// the extension records its attribute list names.
struct ChangedRecord {
  uint32_t number = 0;
  std::vector<uint8_t> base;
  std::vector<std::vector<uint8_t>> extensions;
};

// Replaces what `index` holds of each record by its state now: a deleted or
// unreadable record becomes nothing (a torn one is counted), a moved one
// stands in its new folder, a new one is added. Call it before keepOnly.
void applyChanges(VolumeIndex& index, std::span<const ChangedRecord> changes);

// Re-describes every record the journal names between `before` (taken
// before the read) and now. Fails when the journal no longer covers that
// stretch (it wrapped or was made anew): the read cannot be trusted then.
Status followJournal(VolumeIndex& index, const ByteSource& source, const JournalPosition& before);

}  // namespace dravik::ntfs

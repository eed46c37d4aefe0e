#pragma once

// The volume's change journal (USN journal) as read between two positions:
// the decoding of its records, whether it still covers a stretch of time,
// and which records of the table it names.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ntfs/byte_source.h"
#include "ntfs/little_endian.h"

namespace dravik::ntfs {

struct JournalRecord {
  uint64_t file = 0;    // the file reference the change names
  uint64_t parent = 0;  // its folder's reference at the time
  int64_t usn = 0;
  uint32_t reason = 0;
  uint32_t attributes = 0;
  std::string name;  // UTF-8; empty for range records (version 4)
};

// Decodes one page as FSCTL_READ_USN_JOURNAL returns it: the position after
// it, then records of versions 2, 3 or 4. False when the page or a record
// does not fit; what was decoded before stays in `out`.
bool decodeJournalPage(Bytes page, int64_t& next, std::vector<JournalRecord>& out);

// Whether the journal still holds every change made from `before` until
// `after`: the same journal, not wrapped past `before`.
bool journalCovers(const JournalPosition& before, const JournalPosition& after);

// The records the changes from `from` until `to` name, each once, in order.
std::vector<uint32_t> changedRecords(std::span<const JournalRecord> records, int64_t from,
                                     int64_t to);

}  // namespace dravik::ntfs

#include "ntfs/change_journal.h"

#include <algorithm>

#include "ntfs/file_record.h"

namespace dravik::ntfs {
namespace {

constexpr size_t version2Bytes = 60;
constexpr size_t version3Bytes = 76;
constexpr size_t version4Bytes = 64;

bool readName(Bytes record, size_t lengthAt, JournalRecord& out) {
  const size_t length = le16(record.data() + lengthAt);
  const size_t offset = le16(record.data() + lengthAt + 2);
  if (offset > record.size() || length > record.size() - offset || length % 2 != 0) return false;
  appendUtf16(out.name, record.subspan(offset, length));
  return true;
}

}  // namespace

bool decodeJournalPage(Bytes page, int64_t& next, std::vector<JournalRecord>& out) {
  if (page.size() < 8) return false;
  next = static_cast<int64_t>(le64(page.data()));
  size_t at = 8;
  while (at < page.size()) {
    if (page.size() - at < 8) return false;
    const uint8_t* raw = page.data() + at;
    const size_t length = le32(raw);
    const uint16_t major = le16(raw + 4);
    if (length < 8 || length > page.size() - at) return false;
    const Bytes record = page.subspan(at, length);
    JournalRecord decoded;
    switch (major) {
      case 2:
        if (length < version2Bytes) return false;
        decoded.file = le64(raw + 8);
        decoded.parent = le64(raw + 16);
        decoded.usn = static_cast<int64_t>(le64(raw + 24));
        decoded.reason = le32(raw + 40);
        decoded.attributes = le32(raw + 52);
        if (!readName(record, 56, decoded)) return false;
        break;
      case 3:
        // 128-bit file identifiers; on NTFS the low 64 bits are the reference.
        if (length < version3Bytes) return false;
        decoded.file = le64(raw + 8);
        decoded.parent = le64(raw + 24);
        decoded.usn = static_cast<int64_t>(le64(raw + 40));
        decoded.reason = le32(raw + 56);
        decoded.attributes = le32(raw + 68);
        if (!readName(record, 72, decoded)) return false;
        break;
      case 4:
        if (length < version4Bytes) return false;
        decoded.file = le64(raw + 8);
        decoded.parent = le64(raw + 24);
        decoded.usn = static_cast<int64_t>(le64(raw + 40));
        decoded.reason = le32(raw + 48);
        break;
      default:
        return false;
    }
    out.push_back(std::move(decoded));
    at += length;
  }
  return true;
}

bool journalCovers(const JournalPosition& before, const JournalPosition& after) {
  return before.journalId == after.journalId && after.firstUsn <= before.nextUsn &&
         before.nextUsn <= after.nextUsn;
}

std::vector<uint32_t> changedRecords(std::span<const JournalRecord> records, int64_t from,
                                     int64_t to) {
  std::vector<uint32_t> changed;
  for (const JournalRecord& record : records) {
    if (record.usn < from || record.usn >= to) continue;
    const uint64_t number = recordOf(record.file);
    if (number <= 0xFFFFFFFFull) changed.push_back(static_cast<uint32_t>(number));
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

}  // namespace dravik::ntfs

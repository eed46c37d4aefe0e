#pragma once

// Whether a scan reads the volume's Master File Table or walks the folder.
// The table costs the whole volume, whatever the folder; the walk costs the
// folder's entries. The table is read only where it can be read (elevated,
// NTFS, a change journal to correct the read by) and where it pays.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dravik::ntfs {

struct RouteFacts {
  bool elevated = false;        // the process runs with administrator rights
  std::string_view fileSystem;  // as the volume names it ("NTFS", "ReFS", "FAT32")
  bool journalActive = false;   // the volume keeps a change journal
  uint64_t volumeRecords = 0;   // records of its table (valid data / record size)
  bool folderIsVolumeRoot = false;
  // The scan folder's entries (files, folders, links) when known, from an
  // earlier scan of it.
  std::optional<uint64_t> folderEntries;
};

enum class Route : uint8_t { walk, masterFileTable };

// The table pays when the folder holds at least this share of the volume's
// records as entries, in percent. Measured by bench/ntfs on 319,685 records
// and 324,080 entries: the table costs 0.109 us a record warm and 0.387 cold,
// the walk 0.248 us an entry warm and 1.375 cold, so the table pays from
// 44% warm and 28% cold; the worse of the two, rounded up.
inline constexpr uint64_t tablePaysAtPercent = 50;

Route chooseRoute(const RouteFacts& facts);

}  // namespace dravik::ntfs

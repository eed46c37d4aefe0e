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

// Measured here (bench/ntfs): reading the table costs per record what the
// walk costs per entry times this share, in percent, cold or warm,
// whichever is worse for the table; a folder of fewer entries than that
// share of the volume's records is walked.
inline constexpr uint64_t tablePaysAtPercent = 50;

Route chooseRoute(const RouteFacts& facts);

}  // namespace dravik::ntfs

#include "ntfs/changes.h"

#include <algorithm>
#include <utility>

#include "ntfs/change_journal.h"
#include "ntfs/file_record.h"
#include "ntfs/index_builder.h"
#include "ntfs/mft_map.h"

namespace dravik::ntfs {

void applyChanges(VolumeIndex& index, std::span<const ChangedRecord> changes) {
  VolumeIndex::Builder builder;
  builder.index = std::move(index);
  std::vector<bool> marked;
  for (const ChangedRecord& change : changes) {
    if (change.number >= marked.size()) marked.resize(size_t{change.number} + 1);
    marked[change.number] = true;
  }
  builder.forget(marked);
  for (const ChangedRecord& change : changes) {
    std::vector<uint8_t> bytes = change.base;
    FileRecord base;
    const Fixup fixup = applyFixups(bytes);
    if (fixup == Fixup::torn) ++builder.counts().torn;
    if (fixup != Fixup::ok || !parseFileRecord(bytes, base)) base.clear();
    std::vector<std::vector<uint8_t>> held;
    held.reserve(change.extensions.size());
    std::vector<FileRecord> extensions;
    for (const std::vector<uint8_t>& raw : change.extensions) {
      std::vector<uint8_t>& copy = held.emplace_back(raw);
      FileRecord extension;
      if (applyFixups(copy) == Fixup::ok && parseFileRecord(copy, extension)) {
        extensions.push_back(std::move(extension));
      }
    }
    builder.replace(change.number, base, extensions);
  }
  builder.reindex();
  index = std::move(builder.index);
}

Status followJournal(VolumeIndex& index, const ByteSource& source, const JournalPosition& before) {
  TRY_ASSIGN(const JournalPosition after, source.journalPosition());
  if (!journalCovers(before, after)) return fail("the change journal no longer covers the read");
  std::vector<std::vector<uint8_t>> pages;
  TRY(source.readJournal(before, after.nextUsn, pages));
  std::vector<JournalRecord> records;
  for (const std::vector<uint8_t>& page : pages) {
    int64_t next = 0;
    if (!decodeJournalPage(page, next, records)) return fail("read change journal: a damaged page");
  }
  const std::vector<uint32_t> numbers = changedRecords(records, before.nextUsn, after.nextUsn);
  if (numbers.empty()) return {};
  // The table may have grown meanwhile: map it again.
  TRY_ASSIGN(const MftMap map, MftMap::open(source));
  const uint32_t recordBytes = map.geometry().bytesPerRecord;
  AlignedBuffer buffer(recordBytes, std::max<size_t>(source.alignment(), 1));
  const auto readRaw = [&](uint64_t number) -> Result<std::vector<uint8_t>> {
    TRY(map.read(number * recordBytes, buffer.span()));
    return std::vector<uint8_t>(buffer.span().begin(), buffer.span().end());
  };
  std::vector<ChangedRecord> changes;
  for (const uint32_t number : numbers) {
    ChangedRecord change;
    change.number = number;
    if (number < map.records()) {
      TRY_ASSIGN(change.base, readRaw(number));
      std::vector<uint8_t> copy = change.base;
      FileRecord record;
      if (applyFixups(copy) == Fixup::ok && parseFileRecord(copy, record) &&
          record.hasAttributeList) {
        std::vector<uint8_t> value(record.attributeList.begin(), record.attributeList.end());
        std::vector<Run> runs;
        if (!record.attributeListResident &&
            (static_cast<uint64_t>(record.attributeListBytes) > maxAttributeListBytes ||
             !decodeRuns(record.attributeListExtent, map.geometry().totalClusters, runs) ||
             !map.readStream(runs, static_cast<uint64_t>(record.attributeListBytes), value))) {
          value.clear();
        }
        std::vector<ListEntry> entries;
        (void)parseAttributeList(value, entries);
        uint64_t previous = number;
        for (const ListEntry& entry : entries) {
          const uint64_t segment = recordOf(entry.segment);
          if (segment == number || segment == previous || segment >= map.records()) continue;
          previous = segment;
          TRY_ASSIGN(std::vector<uint8_t> extension, readRaw(segment));
          change.extensions.push_back(std::move(extension));
        }
      }
    }
    changes.push_back(std::move(change));
  }
  applyChanges(index, changes);
  return {};
}

}  // namespace dravik::ntfs

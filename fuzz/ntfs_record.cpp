// One FILE record as the reader meets it: fixups, the attribute walk, names,
// runs and attribute lists. No crash, and what comes out stays inside the
// record and the volume.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/file_record.h"
#include "ntfs/index_builder.h"

namespace {

using namespace dravik::ntfs;

bool inside(Bytes part, Bytes whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The record sizes volumes use; the first byte picks one, the rest fills it.
  if (size < 1) return 0;
  const size_t recordBytes = (data[0] & 1) != 0 ? 4096 : 1024;
  std::vector<uint8_t> record(recordBytes, 0);
  std::copy(data + 1, data + std::min(size, recordBytes + 1), record.begin());
  if (applyFixups(record) != Fixup::ok) return 0;
  FileRecord parsed;
  if (!parseFileRecord(record, parsed)) return 0;
  constexpr uint64_t clusters = 1 << 20;
  for (const FileName& name : parsed.names) {
    FUZZ_CHECK(inside(name.name, record));
    std::string text;
    appendUtf16(text, name.name);
    FUZZ_CHECK(text.size() <= 3 * name.name.size() / 2);
  }
  FUZZ_CHECK(parsed.data.size >= 0 && parsed.data.allocated >= 0);
  FUZZ_CHECK(inside(parsed.data.head, record));
  for (const Extent& extent : parsed.dataExtents) {
    FUZZ_CHECK(inside(extent.mappingPairs, record));
    std::vector<Run> runs;
    if (!decodeRuns(extent, clusters, runs)) continue;
    uint64_t vcn = extent.lowestVcn;
    for (const Run& run : runs) {
      FUZZ_CHECK(run.vcn == vcn && run.length > 0);
      FUZZ_CHECK(run.sparse || (run.lcn < clusters && run.length <= clusters - run.lcn));
      vcn += run.length;
    }
  }
  if (parsed.hasAttributeList && parsed.attributeListResident) {
    FUZZ_CHECK(inside(parsed.attributeList, record));
    std::vector<ListEntry> entries;
    (void)parseAttributeList(parsed.attributeList, entries);
  }
  IndexPart part;
  RecordInfo info;
  VolumeIndex::Builder::absorb(16, parsed, clusters, part, info);
  for (const Name& name : part.names) FUZZ_CHECK(name.text + name.size <= part.text.size());
  return 0;
}

#include "ntfs/mft_map.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dravik::ntfs {
namespace {

// How many times $MFT's own record is read before it counts as torn.
constexpr int tornRetries = 2;

size_t roundUp(size_t value, size_t unit) {
  return (value + unit - 1) / unit * unit;
}

Status checkReported(const Geometry& geometry, const ReportedGeometry& reported) {
  if (reported.bytesPerSector != geometry.bytesPerSector ||
      reported.bytesPerCluster != geometry.bytesPerCluster ||
      reported.bytesPerRecord != geometry.bytesPerRecord ||
      reported.mftCluster != geometry.mftCluster || reported.serial != geometry.serial ||
      reported.totalClusters != geometry.totalClusters) {
    return fail("the boot sector differs from what the file system reports");
  }
  return {};
}

// Reads `bytes` at `offset` of the volume, however the source must align reads.
Status readAligned(const ByteSource& source, uint64_t offset, size_t bytes,
                   std::vector<uint8_t>& out) {
  const size_t unit = std::max<size_t>(source.alignment(), 1);
  const uint64_t start = offset / unit * unit;
  const size_t length = roundUp(static_cast<size_t>(offset - start) + bytes, unit);
  AlignedBuffer buffer(length, unit);
  TRY(source.readAt(start, buffer.span()));
  const auto skip = static_cast<size_t>(offset - start);
  out.assign(buffer.span().begin() + static_cast<ptrdiff_t>(skip),
             buffer.span().begin() + static_cast<ptrdiff_t>(skip + bytes));
  return {};
}

}  // namespace

AlignedBuffer::AlignedBuffer(size_t bytes, size_t alignment)
    : data_(static_cast<uint8_t*>(::operator new (bytes, std::align_val_t{alignment}))),
      size_(bytes),
      alignment_(alignment) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{alignment_});
    data_ = std::exchange(other.data_, nullptr);
    size_ = other.size_;
    alignment_ = other.alignment_;
  }
  return *this;
}

AlignedBuffer::~AlignedBuffer() {
  if (data_ != nullptr) ::operator delete (data_, std::align_val_t{alignment_});
}

Status MftMap::locate(uint64_t offset, size_t bytes, std::vector<Piece>& out) const {
  out.clear();
  const uint64_t clusterBytes = geometry_.bytesPerCluster;
  // The runs are in VCN order; find the first that holds the offset.
  auto run = std::upper_bound(runs_.begin(), runs_.end(), offset / clusterBytes,
                              [](uint64_t vcn, const Run& r) { return vcn < r.vcn; });
  if (run == runs_.begin()) return fail("a record lies outside the table's runs");
  --run;
  for (size_t done = 0; done < bytes; ++run) {
    if (run == runs_.end()) return fail("a record lies outside the table's runs");
    const uint64_t at = offset + done;
    const uint64_t runStart = run->vcn * clusterBytes;
    const uint64_t runEnd = (run->vcn + run->length) * clusterBytes;
    if (at < runStart || at >= runEnd) return fail("a record lies outside the table's runs");
    const auto piece = static_cast<size_t>(std::min<uint64_t>(runEnd - at, bytes - done));
    out.push_back({run->lcn * clusterBytes + (at - runStart), piece});
    done += piece;
  }
  return {};
}

Status MftMap::read(uint64_t offset, std::span<uint8_t> buffer) const {
  std::vector<Piece> pieces;
  TRY(locate(offset, buffer.size(), pieces));
  size_t done = 0;
  for (const Piece& piece : pieces) {
    TRY(source_->readAt(piece.volumeOffset, buffer.subspan(done, piece.bytes)));
    done += piece.bytes;
  }
  return {};
}

void MftMap::prefetch(uint64_t offset, uint64_t bytes) const {
  const uint64_t tableBytes = records_ * geometry_.bytesPerRecord;
  if (offset >= tableBytes) return;
  std::vector<Piece> pieces;
  if (!locate(offset, static_cast<size_t>(std::min(bytes, tableBytes - offset)), pieces)) return;
  for (const Piece& piece : pieces) source_->prefetch(piece.volumeOffset, piece.bytes);
}

Result<Fixup> MftMap::readRecord(uint64_t record, std::span<uint8_t> buffer) const {
  TRY(read(record * geometry_.bytesPerRecord, buffer));
  return applyFixups(buffer);
}

Status MftMap::readStream(const std::vector<Run>& runs, uint64_t bytes,
                          std::vector<uint8_t>& out) const {
  out.clear();
  const uint64_t clusterBytes = geometry_.bytesPerCluster;
  std::vector<uint8_t> piece;
  for (const Run& run : runs) {
    if (out.size() >= bytes) break;
    const auto want =
        static_cast<size_t>(std::min<uint64_t>(run.length * clusterBytes, bytes - out.size()));
    if (run.sparse) {
      out.insert(out.end(), want, 0);
      continue;
    }
    TRY(readAligned(*source_, run.lcn * clusterBytes, want, piece));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  if (out.size() < bytes) return fail("a stream ends before its runs do");
  return {};
}

Result<MftMap> MftMap::open(const ByteSource& source) {
  MftMap map;
  map.source_ = &source;
  std::vector<uint8_t> sector;
  TRY(readAligned(source, 0, bootSectorBytes, sector));
  TRY_ASSIGN(map.geometry_, parseBootSector(sector));
  if (const std::optional<ReportedGeometry> reported = source.reported()) {
    TRY(checkReported(map.geometry_, *reported));
  }
  const Geometry& geometry = map.geometry_;
  const uint64_t clusterBytes = geometry.bytesPerCluster;

  // Record 0 is $MFT itself, at the start the boot sector names.
  std::vector<uint8_t> zero;
  Fixup fixup = Fixup::torn;
  for (int attempt = 0; attempt < tornRetries && fixup == Fixup::torn; ++attempt) {
    TRY(readAligned(source, geometry.mftCluster * clusterBytes, geometry.bytesPerRecord, zero));
    fixup = applyFixups(zero);
  }
  FileRecord mft;
  if (fixup != Fixup::ok || !parseFileRecord(zero, mft) || !mft.inUse() || mft.base != 0 ||
      !mft.data.present || mft.data.resident) {
    return fail("the Master File Table's own record cannot be read");
  }
  std::vector<Extent> extents = mft.dataExtents;
  std::vector<std::vector<uint8_t>> held;  // the bytes the extents of other records point into

  // A fragmented table lists the records that hold the rest of its runs.
  if (mft.hasAttributeList) {
    std::vector<uint8_t> list;
    if (mft.attributeListResident) {
      list.assign(mft.attributeList.begin(), mft.attributeList.end());
    } else {
      std::vector<Run> listRuns;
      if (mft.attributeListBytes < 0 ||
          static_cast<uint64_t>(mft.attributeListBytes) > maxAttributeListBytes ||
          !decodeRuns(mft.attributeListExtent, geometry.totalClusters, listRuns)) {
        return fail("the Master File Table's attribute list cannot be read");
      }
      TRY(map.readStream(listRuns, static_cast<uint64_t>(mft.attributeListBytes), list));
    }
    std::vector<ListEntry> entries;
    if (!parseAttributeList(list, entries)) {
      return fail("the Master File Table's attribute list cannot be read");
    }
    std::stable_sort(entries.begin(), entries.end(), [](const ListEntry& a, const ListEntry& b) {
      return a.lowestVcn < b.lowestVcn;
    });
    uint64_t previous = 0;
    for (const ListEntry& entry : entries) {
      const uint64_t record = recordOf(entry.segment);
      if (entry.type != typeData || entry.named || record == 0 || record == previous) continue;
      previous = record;
      // The record lies in the part of the table mapped so far.
      map.runs_.clear();
      std::sort(extents.begin(), extents.end(),
                [](const Extent& a, const Extent& b) { return a.lowestVcn < b.lowestVcn; });
      for (const Extent& extent : extents) {
        if (!decodeRuns(extent, geometry.totalClusters, map.runs_)) {
          return fail("the Master File Table's runs cannot be read");
        }
      }
      std::vector<uint8_t>& bytes = held.emplace_back(geometry.bytesPerRecord);
      AlignedBuffer buffer(geometry.bytesPerRecord, std::max<size_t>(source.alignment(), 1));
      TRY_ASSIGN(Fixup got, map.readRecord(record, buffer.span()));
      if (got == Fixup::torn) {
        TRY_ASSIGN(got, map.readRecord(record, buffer.span()));
      }
      std::copy(buffer.span().begin(), buffer.span().end(), bytes.begin());
      FileRecord extension;
      if (got != Fixup::ok || !parseFileRecord(bytes, extension) || !extension.inUse() ||
          extension.base != makeReference(0, mft.sequence)) {
        return fail("the Master File Table's extension record cannot be read");
      }
      extents.insert(extents.end(), extension.dataExtents.begin(), extension.dataExtents.end());
    }
  }

  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.lowestVcn < b.lowestVcn; });
  map.runs_.clear();
  for (const Extent& extent : extents) {
    const uint64_t expected =
        map.runs_.empty() ? 0 : map.runs_.back().vcn + map.runs_.back().length;
    if (extent.lowestVcn != expected || !decodeRuns(extent, geometry.totalClusters, map.runs_)) {
      return fail("the Master File Table's runs cannot be read");
    }
  }
  uint64_t mapped = 0;
  for (const Run& run : map.runs_) {
    if (run.sparse) return fail("the Master File Table's runs cannot be read");
    mapped += run.length;
  }
  const auto size = static_cast<uint64_t>(std::min(mft.data.size, mft.data.valid));
  if (size > geometry.volumeBytes() || mapped > geometry.totalClusters) {
    return fail("the Master File Table is larger than the volume");
  }
  if (size > mapped * clusterBytes) return fail("the Master File Table ends before its data");
  map.records_ = size / geometry.bytesPerRecord;
  if (map.records_ < systemRecords) {
    return fail("the Master File Table is smaller than the file system's own records");
  }
  // Record numbers are kept in 32 bits: four thousand million records is a
  // 4 TiB table, far beyond any volume's.
  if (map.records_ > 0xFFFFFFFFull) return fail("the Master File Table is larger than the volume");
  // The table's last record must be there to read before room is made for
  // every record, so that a boot sector claiming more than the source holds
  // costs nothing.
  AlignedBuffer last(geometry.bytesPerRecord, std::max<size_t>(source.alignment(), 1));
  if (!map.read((map.records_ - 1) * geometry.bytesPerRecord, last.span())) {
    return fail("the Master File Table is larger than the volume");
  }
  return map;
}

}  // namespace dravik::ntfs

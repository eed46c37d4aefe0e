#include "ntfs/mft_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "ntfs/file_record.h"
#include "ntfs/index_builder.h"
#include "ntfs/mft_map.h"

namespace dravik::ntfs {
namespace {

class TableReader {
 public:
  TableReader(const MftMap& map, VolumeIndex::Builder& builder, size_t recordsPerChunk)
      : map_(map),
        builder_(builder),
        recordsPerChunk_(recordsPerChunk),
        chunks_((map.records() + recordsPerChunk - 1) / recordsPerChunk),
        parts_(chunks_) {}

  Status run(size_t threads) {
    threads = std::clamp<size_t>(threads, 1, std::max<size_t>(chunks_, 1));
    std::vector<std::thread> pool;
    for (size_t i = 1; i < threads; ++i) {
      try {
        pool.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads read as well, only slower
      }
    }
    work();
    for (std::thread& thread : pool) thread.join();
    if (error_) return fail(*error_);
    if (!builder_.join(parts_)) return fail("too many names");
    return {};
  }

 private:
  void work() {
    try {
      const uint32_t recordBytes = map_.geometry().bytesPerRecord;
      const size_t alignment = std::max<size_t>(map_.source().alignment(), 1);
      AlignedBuffer chunk(recordsPerChunk_ * recordBytes, alignment);
      AlignedBuffer single(recordBytes, alignment);
      FileRecord record;
      for (;;) {
        const size_t index = next_.fetch_add(1);
        if (index >= chunks_ || failed_.load()) return;
        const uint64_t first = index * recordsPerChunk_;
        const uint64_t count = std::min<uint64_t>(recordsPerChunk_, map_.records() - first);
        const std::span<uint8_t> bytes = chunk.span().first(count * recordBytes);
        if (Status read = map_.read(first * recordBytes, bytes); !read) {
          stop(read.error());
          return;
        }
        IndexPart& part = parts_[index];
        // About one name a record, and a short one.
        part.names.reserve(count + count / 4);
        part.text.reserve(count * 24);
        for (uint64_t i = 0; i < count; ++i) {
          const auto number = static_cast<uint32_t>(first + i);
          std::span<uint8_t> slot = bytes.subspan(i * recordBytes, recordBytes);
          Fixup fixup = applyFixups(slot);
          if (fixup == Fixup::torn) {
            // Written while it was read: read it alone once more.
            Result<Fixup> again = map_.readRecord(number, single.span());
            if (!again) {
              stop(again.error());
              return;
            }
            fixup = *again;
            slot = single.span();
          }
          ++part.counts.records;
          switch (fixup) {
            case Fixup::empty:
              ++part.counts.empty;
              continue;
            case Fixup::torn:
              ++part.counts.torn;
              continue;
            case Fixup::malformed:
              ++part.counts.malformed;
              continue;
            case Fixup::ok:
              break;
          }
          if (!parseFileRecord(slot, record)) {
            ++part.counts.malformed;
            continue;
          }
          VolumeIndex::Builder::absorb(number, record, map_.geometry().totalClusters, part,
                                       builder_.slot(number));
        }
      }
    } catch (const std::bad_alloc&) {
      stop(Error("out of memory"));
    }
  }

  void stop(const Error& error) {
    std::lock_guard guard(lock_);
    if (!error_) error_ = error;
    failed_.store(true);
  }

  const MftMap& map_;
  VolumeIndex::Builder& builder_;
  size_t recordsPerChunk_;
  size_t chunks_;
  std::vector<IndexPart> parts_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex lock_;
  std::optional<Error> error_;
};

}  // namespace

Result<VolumeIndex> readVolume(const ByteSource& source, const ReadOptions& options) {
  Result<MftMap> map = MftMap::open(source);
  if (!map) return failWrapped("read the Master File Table", map.error());
  try {
    VolumeIndex::Builder builder;
    builder.start(map->geometry(), map->records());
    const uint32_t recordBytes = map->geometry().bytesPerRecord;
    const size_t recordsPerChunk = std::max<size_t>(options.chunkBytes / recordBytes, 1);
    TableReader reader(*map, builder, recordsPerChunk);
    if (Status read = reader.run(options.threads != 0 ? options.threads : defaultReadThreads);
        !read) {
      return failWrapped("read the Master File Table", read.error());
    }
    TRY(builder.readStreams(*map));
    builder.finish();
    return std::move(builder.index);
  } catch (const std::bad_alloc&) {
    return fail("read the Master File Table: out of memory");
  }
}

}  // namespace dravik::ntfs

#include "ntfs/mft_reader.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ntfs/file_record.h"
#include "ntfs/index_builder.h"
#include "ntfs/mft_map.h"
#include "ntfs/parallel.h"

namespace dravik::ntfs {
namespace {

// How much of the table is asked for at once, a window ahead of the threads:
// cold, this read the bench volume's table in half the time of none; one
// request a window keeps the cost small when it is all in the cache already.
constexpr size_t prefetchBytes = size_t{8} << 20;

bool cancelled(const Context* ctx) {
  return ctx != nullptr && ctx->done();
}

// What one thread keeps between the stretches it reads.
struct ThreadState {
  AlignedBuffer chunk;
  AlignedBuffer single;
  FileRecord record;
};

class TableReader {
 public:
  TableReader(const MftMap& map, VolumeIndex::Builder& builder, size_t recordsPerChunk,
              const Context* ctx)
      : map_(map),
        builder_(builder),
        ctx_(ctx),
        recordsPerChunk_(recordsPerChunk),
        chunks_((map.records() + recordsPerChunk - 1) / recordsPerChunk),
        parts_(chunks_) {}

  // `parsed` is called once the table is parsed, before the parts are joined.
  Status run(size_t threads, const std::function<void()>& parsed) {
    bool whole = false;
    // A window of at least `prefetchBytes`, and a chunk for each thread.
    const size_t chunkBytes = recordsPerChunk_ * map_.geometry().bytesPerRecord;
    window_ = std::max(threads, (prefetchBytes + chunkBytes - 1) / chunkBytes);
    {
      // The threads' buffers go before the parts are joined, which is when
      // the most memory is held.
      std::vector<ThreadState> states(std::clamp<size_t>(threads, 1, std::max<size_t>(chunks_, 1)));
      whole = runParallel(chunks_, states.size(), [&](size_t thread, size_t index) {
        if (!failed() && !cancelled(ctx_)) readChunk(states[thread], index);
      });
    }
    if (!whole) return fail("out of memory");
    if (cancelled(ctx_)) return fail(ctx_->err());
    if (error_) return fail(*error_);
    parsed();
    if (!builder_.join(parts_, threads)) return fail("too many names");
    return {};
  }

 private:
  void readChunk(ThreadState& state, size_t index) {
    const uint32_t recordBytes = map_.geometry().bytesPerRecord;
    const size_t alignment = std::max<size_t>(map_.source().alignment(), 1);
    if (state.single.span().empty()) state.single = AlignedBuffer(recordBytes, alignment);
    const uint64_t first = index * recordsPerChunk_;
    const uint64_t count = std::min<uint64_t>(recordsPerChunk_, map_.records() - first);
    if (state.chunk.span().empty()) {
      state.chunk = AlignedBuffer(recordsPerChunk_ * recordBytes, alignment);
    }
    const std::span<uint8_t> bytes = state.chunk.span().first(count * recordBytes);
    // Chunks are taken in order: the first of each window asks for the next
    // window (the first one for its own too), so that more reads are in
    // flight than threads wait on.
    if (index % window_ == 0) {
      const uint64_t windowBytes = uint64_t{window_} * recordsPerChunk_ * recordBytes;
      const uint64_t at = first * recordBytes;
      map_.prefetch(index == 0 ? at : at + windowBytes, index == 0 ? 2 * windowBytes : windowBytes);
    }
    if (Status read = map_.read(first * recordBytes, bytes); !read) {
      stop(read.error());
      return;
    }
    // The slots are unwritten until now: each thread clears its own.
    for (uint64_t i = 0; i < count; ++i) builder_.slot(static_cast<uint32_t>(first + i)) = {};
    IndexPart& part = parts_[index];
    // About one name a record, and a short one.
    part.names.reserve(count + count / 8);
    part.text.reserve(count * 16);
    for (uint64_t i = 0; i < count; ++i) {
      const auto number = static_cast<uint32_t>(first + i);
      std::span<uint8_t> slot = bytes.subspan(i * recordBytes, recordBytes);
      Fixup fixup = applyFixups(slot);
      if (fixup == Fixup::torn) {
        // Written while it was read: read it alone once more.
        Result<Fixup> again = map_.readRecord(number, state.single.span());
        if (!again) {
          stop(again.error());
          return;
        }
        fixup = *again;
        slot = state.single.span();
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
      if (!parseFileRecord(slot, state.record)) {
        ++part.counts.malformed;
        continue;
      }
      VolumeIndex::Builder::absorb(number, state.record, map_.geometry().totalClusters, part,
                                   builder_.slot(number));
    }
    VolumeIndex::Builder::markStretches(part, static_cast<uint32_t>(map_.records()));
    // What was held in reserve goes to the next stretch this thread reads:
    // the parts hold what they read and no more.
    part.names.shrink_to_fit();
    part.text.shrink_to_fit();
  }

  bool failed() {
    std::lock_guard guard(lock_);
    return error_.has_value();
  }

  void stop(const Error& error) {
    std::lock_guard guard(lock_);
    if (!error_) error_ = error;
  }

  const MftMap& map_;
  VolumeIndex::Builder& builder_;
  const Context* ctx_;
  size_t recordsPerChunk_;
  size_t chunks_;
  size_t window_ = 1;  // chunks
  std::vector<IndexPart> parts_;
  std::mutex lock_;
  std::optional<Error> error_;
};

}  // namespace

Result<VolumeIndex> readVolume(const ByteSource& source, const ReadOptions& options) {
  using Clock = std::chrono::steady_clock;
  ReadTimes unused;
  ReadTimes& times = options.times != nullptr ? *options.times : unused;
  auto last = Clock::now();
  const auto lap = [&](std::chrono::nanoseconds& phase) {
    const auto now = Clock::now();
    phase = now - last;
    last = now;
  };
  const Context* ctx = options.ctx;
  if (cancelled(ctx)) return fail(ctx->err());
  Result<MftMap> map = MftMap::open(source);
  if (!map) return failWrapped("read the Master File Table", map.error());
  lap(times.map);
  const size_t threads = options.threads != 0 ? options.threads : defaultReadThreads;
  try {
    VolumeIndex::Builder builder;
    builder.start(map->geometry(), map->records());
    const uint32_t recordBytes = map->geometry().bytesPerRecord;
    const size_t recordsPerChunk = std::max<size_t>(options.chunkBytes / recordBytes, 1);
    TableReader reader(*map, builder, recordsPerChunk, ctx);
    if (Status read = reader.run(threads, [&] { lap(times.table); }); !read) {
      if (read.error().kind() == ErrorKind::canceled) return fail(read.error());
      return failWrapped("read the Master File Table", read.error());
    }
    lap(times.join);
    if (cancelled(ctx)) return fail(ctx->err());
    if (!builder.readStreams(*map, threads, ctx)) {
      if (cancelled(ctx)) return fail(ctx->err());
      return fail("read the Master File Table: out of memory");
    }
    lap(times.streams);
    if (cancelled(ctx)) return fail(ctx->err());
    builder.finish();
    lap(times.index);
    return std::move(builder.index);
  } catch (const std::bad_alloc&) {
    return fail("read the Master File Table: out of memory");
  }
}

}  // namespace dravik::ntfs

#pragma once

// Reads a whole NTFS volume's Master File Table into a VolumeIndex: one
// sequential pass in large reads, several in flight, each record parsed by
// the thread that read it.

#include <chrono>
#include <cstddef>

#include "base/context.h"
#include "base/error.h"
#include "ntfs/byte_source.h"
#include "ntfs/volume_index.h"

namespace dravik::ntfs {

// How long each step of a read took, for benchmarks.
struct ReadTimes {
  std::chrono::nanoseconds map{};      // the boot sector and $MFT's own record
  std::chrono::nanoseconds table{};    // the table read and parsed, part by part
  std::chrono::nanoseconds join{};     // the parts joined in table order
  std::chrono::nanoseconds streams{};  // attribute lists and link data read from clusters
  std::chrono::nanoseconds index{};    // extension records applied, names checked and ordered
};

struct ReadOptions {
  // Reads in flight (one thread each); 0 means defaultReadThreads. Four to
  // eight hide the latency of a cold disk; more gained nothing measured.
  size_t threads = 0;
  // Bytes of the table per read: small enough that what a thread parses is
  // still in its cache; the source is asked for more ahead (a read ahead).
  size_t chunkBytes = size_t{256} << 10;
  // Filled in when given.
  ReadTimes* times = nullptr;
  // When given and cancelled, the read stops: each thread once the stretch
  // it reads is parsed, and before every later step.
  const Context* ctx = nullptr;
};

inline constexpr size_t defaultReadThreads = 8;

// Fails when the volume is no NTFS volume, its table cannot be mapped, or a
// read fails, and with the context's error when it is cancelled; damaged
// records are counted, not fatal.
Result<VolumeIndex> readVolume(const ByteSource& source, const ReadOptions& options = {});

}  // namespace dravik::ntfs

#include "scan/indexed_volume.h"

#include <utility>

#include "ntfs/changes.h"
#include "ntfs/elevation.h"
#include "ntfs/mft_map.h"
#include "ntfs/mft_reader.h"
#include "ntfs/mft_route.h"
#include "ntfs/volume_of.h"

namespace dravik {

std::unique_ptr<IndexedVolume> IndexedVolume::read(
    const Context& ctx, const ntfs::ByteSource& source,
    const std::optional<ntfs::JournalPosition>& before, std::string_view below,
    const platform::Directory& folder, IndexIds ids) {
  ntfs::ReadOptions options;
  options.ctx = &ctx;
  Result<ntfs::VolumeIndex> index = ntfs::readVolume(source, options);
  if (!index || ctx.done()) return nullptr;
  // What moved while the table was read is put where it now is.
  if (before && !ntfs::followJournal(*index, source, *before)) return nullptr;
  if (ctx.done()) return nullptr;
  const std::optional<uint32_t> record = index->folderAt(below);
  if (!record) return nullptr;
  const FileIdentity found{ids.volume,
                           ids.withSequence ? index->reference(*record) : uint64_t{*record}};
  if (found != folder.identity()) return nullptr;
  // Nothing outside the scan folder may be shown: its names go now.
  index->keepOnly(*record);
  std::unique_ptr<IndexedVolume> volume(new IndexedVolume(std::move(*index)));
  volume->source_ = std::make_unique<IndexFolderSource>(volume->index_, *record, folder, ids);
  return volume;
}

std::unique_ptr<IndexedVolume> indexedScanFolder(const Context& ctx, const std::string& root,
                                                 const platform::Directory& folder) {
  const std::optional<ntfs::VolumeOf> volume = ntfs::volumeOf(root);
  if (!volume || !volume->fixed) return nullptr;
  ntfs::RouteFacts facts;
  facts.elevated = ntfs::processElevated();
  facts.fileSystem = volume->fileSystem;
  facts.folderIsVolumeRoot = volume->folderIsRoot;
  // Nothing is opened raw where the route walks even with the best the
  // volume could still tell: a journal, and the smallest table there is.
  ntfs::RouteFacts best = facts;
  best.journalActive = true;
  best.volumeRecords = ntfs::systemRecords;
  if (ntfs::chooseRoute(best) != ntfs::Route::masterFileTable) return nullptr;
  auto source = ntfs::openByteSource(volume->device);
  if (!source) return nullptr;
  Result<ntfs::JournalPosition> before = (*source)->journalPosition();
  facts.journalActive = before.has_value();
  if (const std::optional<ntfs::ReportedGeometry> reported = (*source)->reported();
      reported && reported->bytesPerRecord != 0) {
    facts.volumeRecords = reported->mftValidBytes / reported->bytesPerRecord;
  }
  if (ntfs::chooseRoute(facts) != ntfs::Route::masterFileTable) return nullptr;
  return IndexedVolume::read(ctx, **source, *before, volume->below, folder,
                             IndexIds{folder.identity().volume, true});
}

}  // namespace dravik

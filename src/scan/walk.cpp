#include "scan/walk.h"

#include <utility>

#include "scan/folder_source.h"
#include "scan/walk_accounting.h"
#include "scan/walk_scheduler.h"

namespace dravik {

WalkResult walkFolder(Context& ctx, const WalkInput& input, const WalkOptions& options) {
  const DirectorySource source(*input.folder);
  return walkFolder(ctx, input, source, options);
}

WalkResult walkFolder(Context& ctx, const WalkInput& input, const FolderSource& source,
                      const WalkOptions& options) {
  WalkAccounting accounting(input, options.counters);
  if (!scheduleWalk(ctx, source, accounting, input.root, options)) return {};
  return std::move(accounting).result();
}

}  // namespace dravik

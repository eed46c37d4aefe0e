#include "scan/cache_tag.h"

#include <algorithm>

namespace dravik {

bool holdsCacheTag(const platform::Directory& dir, const platform::Listing& listing) {
  // The listing only saves the open where there is no such name: readFile
  // itself refuses a link, a folder or anything else that is no regular file.
  const bool listed = std::any_of(
      listing.entries.begin(), listing.entries.end(),
      [&](const platform::DirEntry& entry) { return listing.name(entry) == cacheTagFile; });
  if (!listed) return false;
  const Result<std::string> tag = dir.readFile(cacheTagFile, maxCacheTagBytes);
  return tag && tag->starts_with(cacheTagSignature);
}

}  // namespace dravik

#pragma once

// The catalogue source of the repository and sample user folders to resolve
// its paths against, for tests that check the shipped rules.

#include <string>
#include <string_view>

#include "base/error.h"
#include "catalog/catalog_file.h"
#include "paths/user_paths.h"

namespace dravik::test {

// catalog/rules.json of the source tree, parsed.
Result<CatalogFile> shippedCatalog();

// The folders of a user "Ann" on `platform`, laid out
// as the system lays them out by default: C:\Users\Ann with AppData\Local and
// AppData\Roaming, or /home/ann with the standard base directories.
PlatformPaths samplePaths(Platform platform);

// The absolute path of `relative` ("/" separators) in `paths`' home folder.
std::string inHome(const PlatformPaths& paths, std::string_view relative);

}  // namespace dravik::test

// A catalogue document, as a download or the state folder may hold it:
// reading never crashes, and what is accepted keeps its own promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_file.h"
#include "domain/category.h"
#include "domain/platform.h"
#include "fuzz_check.h"
#include "paths/path_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto catalog = dravik::parseCatalog(text);
  if (!catalog) {
    FUZZ_CHECK(!catalog.error().message().empty());
    return 0;
  }
  for (const auto& [platform, word] : dravik::platformNames) {
    for (const dravik::CatalogRule& rule : catalog->rulesFor(platform)) {
      FUZZ_CHECK(dravik::isRuleId(rule.id));
      FUZZ_CHECK(!dravik::categoryName(rule.category).empty());
      FUZZ_CHECK(rule.desktop.contains(platform));
      // Every accepted path names one place, or holds exactly one "*".
      for (const dravik::RulePath& path : rule.desktop.at(platform)) {
        FUZZ_CHECK(dravik::portableRelative(path.path) || dravik::portablePattern(path.path));
      }
    }
  }
  // Every accepted build tree folder is one name, or "*." and one name.
  for (const dravik::ProjectStack& stack : catalog->projectStacks()) {
    for (const std::string& folder : stack.buildTreeFolders) {
      const std::string_view name =
          folder.starts_with("*.") ? std::string_view(folder).substr(2) : std::string_view(folder);
      FUZZ_CHECK(dravik::portableRelative(name) && name.find('/') == std::string_view::npos);
    }
  }
  return 0;
}

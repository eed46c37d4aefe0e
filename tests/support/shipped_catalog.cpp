#include "support/shipped_catalog.h"

#include "base/lexical_path.h"
#include "support/temp_dir.h"

namespace dravik::test {

Result<CatalogFile> shippedCatalog() {
  return parseCatalog(readFile(std::string(DRAVIK_SOURCE_DIR) + "/catalog/rules.json"));
}

PlatformPaths samplePaths(Platform platform) {
  PlatformPaths sample(platform);
  if (platform == Platform::windows) {
    sample.home = R"(C:\Users\Ann)";
    sample.roots = {{"home", sample.home},
                    {"localAppData", R"(C:\Users\Ann\AppData\Local)"},
                    {"roamingAppData", R"(C:\Users\Ann\AppData\Roaming)"}};
    sample.state = R"(C:\Users\Ann\AppData\Local\Dravik\catalogue)";
  } else {
    sample.home = "/home/ann";
    sample.roots = {{"home", sample.home},
                    {"cache", "/home/ann/.cache"},
                    {"config", "/home/ann/.config"},
                    {"data", "/home/ann/.local/share"},
                    {"state", "/home/ann/.local/state"}};
    sample.state = "/home/ann/.local/state/dravik/catalogue";
  }
  return sample;
}

std::string inHome(const PlatformPaths& paths, std::string_view relative) {
  return paths::join(paths.home, paths::fromSlash(relative, paths.style()), paths.style());
}

}  // namespace dravik::test

// The catalogue that ships with the program, as the build placed it.
#include <gtest/gtest.h>

#include "catalog/catalog_store.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

TEST(ShippedCatalog, ParsesAndVerifiesWithTheBuiltInKey) {
  const std::string source = test::readFile(std::string(DRAVIK_SOURCE_DIR) + "/catalog/rules.json");
  const auto catalog = parseCatalog(source);
  ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
  EXPECT_FALSE(catalog->rulesFor("windows").empty());
  EXPECT_FALSE(catalog->rulesFor("linux").empty());
  EXPECT_FALSE(catalog->AIMarkers.empty());

  // The files beside the executable are that document and its signature.
  const std::filesystem::path bin = std::filesystem::path(test::engineExecutable()).parent_path();
  EXPECT_EQ(test::readFile(bin / "rules.json"), source);
  test::TempDir state;
  platformPaths paths;
  paths.platform = "windows";
  paths.state = state.str();
  const auto store = newCatalogStore(paths, bin.string());
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ((*store)->bundled.Version, catalog->Version);
}

}  // namespace
}  // namespace dravik

// A signed catalogue that names the Trash or the engine's state folder gets
// nothing offered there: those places are never rule targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalog_signing.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

std::string location(const std::string& id, const std::string& paths) {
  return R"({"id":")" + id + R"(","title":")" + id + R"(","category":"packages",)" +
         R"("safety":"safe","desktop":{"linux":[)" + paths + "]}}";
}

std::string path(const std::string& root, const std::string& relative) {
  return R"({"root":")" + root + R"(","path":")" + relative + R"("})";
}

TEST(ProtectedPlacesE2ETest, ACatalogueRuleNamingTheTrashOrTheStateFolderIsNeverOffered) {
  DRAVIK_NEED_SIGNING_KEY();
  const TempDir app;
  const TempDir home;
  const std::vector<std::string> refused = {
      location("trash-files", path("home", ".local/share/Trash/files")),
      location("trash-info", path("data", "Trash/info")),
      location("trash-itself", path("data", "Trash")),
      location("trashed-item", path("data", "Trash/files/node_modules")),
      location("volume-trash",
               path("home", "disk/.Trash-1000") + "," + path("home", "disk/.Trash")),
      location("state-folder", path("state", "dravik/catalogue")),
      location("state-file", path("home", ".local/state/dravik/catalogue/rules.json")),
  };
  std::string document = R"({"schema":1,"version":9,"locations":[)" +
                         location("npm-cache", path("home", ".npm/_cacache"));
  for (const std::string& rule : refused) document += "," + rule;
  document += "]}";
  writeSignedCatalog(app.path(), document);
  const std::string engine = copyEngineTo(app.path());
  for (const char* folder :
       {".local/share/Trash/files/node_modules/x", ".local/share/Trash/info/node_modules.trashinfo",
        "disk/.Trash-1000/files/a", "disk/.Trash/1000/files/a",
        ".local/state/dravik/catalogue/rules.json", ".npm/_cacache/entry"}) {
    writeFile(home / folder, "content");
  }

  const RunResult run = runProcess(engine, engineOptions(home),
                                   R"({"action":"scan"})"
                                   "\n");

  ASSERT_EQ(run.status, 0) << run.err;
  const ScanReply scanned = parseScanReply(run.out);
  // The catalogue is in use: its one ordinary rule is offered.
  EXPECT_EQ(itemWithPath(scanned, (home / ".npm/_cacache").string()), "npm-cache");
  for (const char* id : {"trash-files", "trash-info", "trash-itself", "trashed-item",
                         "volume-trash", "state-folder", "state-file"}) {
    EXPECT_FALSE(scanned.items.contains(id)) << id;
  }
}

}  // namespace
}  // namespace dravik::test

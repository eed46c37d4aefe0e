// The clean action on real trees: what the last scan recorded is re-checked and
// handed to a mover that records each call and keeps what it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/clean.h"
#include "engine/engine.h"
#include "paths/user_paths.h"
#include "protocol/protocol.h"
#include "support/allocations/failing_allocations.h"
#include "support/host.h"
#include "support/links.h"
#include "support/opened_status.h"
#include "support/scan_reply.h"
#include "support/temp_dir.h"
#include "support/tree_edit.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::copyModified;
using test::readFile;
using test::TempDir;
using test::touchLater;
using test::writeFile;
using Ids = std::vector<std::string>;

constexpr const char* freshScan = "run a fresh scan before cleaning";
constexpr const char* noSelection = "select at least one recommendation";
constexpr const char* notCleanable =
    "the selection contains an item that cannot be moved to the Trash";
constexpr const char* cannotMove = "this location cannot be moved";
constexpr const char* rootMoved = "the scan folder moved or became a link";
constexpr const char* rootChanged = "the scan folder changed since the scan";
constexpr const char* targetChanged = "the folder or file changed since the scan";
constexpr const char* recheck = "recheck the path before moving it: ";
constexpr const char* crossesLink = "path crosses a symbolic link, junction, or mounted volume";

// A path as a JSON string.
std::string quoted(const std::string& path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The locations of the scanned home, relative to it.
const std::vector<std::string> locations = {"app/build", "web/node_modules", "tool/cache.bin"};

bool present(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// A scanned home folder with three projects, the plan of a scan of it, and a
// mover that parks what it is given in a folder beside the home.
struct ScannedHome {
  ScannedHome() {
    writeFile(root / "home/app/build/out.o", "object");
    writeFile(root / "home/web/node_modules/left-pad/index.js", "module");
    writeFile(root / "home/tool/cache.bin", "cache");
    fs::create_directories(root / "bin");

    lastScan = CleanPlan{"scan-1",
                         home(),
                         test::openedStatus(home()),
                         {
                             {"app", {recorded("app/build")}},
                             {"web", {recorded("web/node_modules")}},
                             {"tool", {recorded("tool/cache.bin")}},
                         }};
    mover = [this](const ReviewedTarget& target) -> Status {
      const std::string& path = target.path;
      calls.push_back(path);
      if (beforeMove) TRY(beforeMove(path));
      std::error_code error;
      fs::rename(path, root / "bin" / std::to_string(calls.size()), error);
      if (error) return fail("move to Trash: " + error.message());
      if (afterMove) afterMove(path);
      return {};
    };
  }

  Result<CleanupResult> clean(const std::string& scanId, const std::optional<Ids>& ids) {
    return cleanLastScan(lastScan, CleanRequest{scanId, ids}, mover, {}, beforeHold);
  }
  // An engine that made the scan, moving with the same mover.
  Engine engine() const {
    return Engine(PlatformPaths(nativePlatform()), std::make_unique<CatalogStore>(), mover,
                  lastScan);
  }
  // The id of the scan a clean may name; empty when there is none.
  std::string cleanableScan() const { return lastScan ? lastScan->scanId : ""; }
  TargetsById& targets() { return lastScan->targets; }

  // A path below the home as the engine writes it.
  std::string at(const std::string& relative = "") const {
    fs::path path = root / "home";
    if (!relative.empty()) path /= relative;
    return path.make_preferred().string();
  }
  std::string home() const { return at(); }

  MeasuredTarget recorded(const std::string& relative, bool safe = true) const {
    return {{fs::path(at(relative)).filename().string(), at(relative), 1},
            test::openedStatus(at(relative)),
            safe};
  }

  // Exactly the given locations were handed to the mover and left their place.
  void expectMoved(const std::vector<std::string>& relatives) const {
    std::vector<std::string> expected;
    for (const std::string& relative : relatives) expected.push_back(at(relative));
    EXPECT_EQ(calls, expected);
    for (const std::string& relative : locations) {
      const bool moved = std::find(relatives.begin(), relatives.end(), relative) != relatives.end();
      EXPECT_EQ(present(at(relative)), !moved) << relative;
    }
  }

  TempDir root;
  test::Links links;  // goes before the tree, so nothing is removed through a link
  std::optional<CleanPlan> lastScan;
  Mover mover;
  std::vector<std::string> calls;
  std::function<Status(const std::string& path)> beforeMove;
  std::function<void(const std::string& path)> afterMove;
  BeforeHold beforeHold;
};

TEST(CleanTest, EverySelectedTargetIsMovedInOrder) {
  ScannedHome scanned;

  const auto result = scanned.clean("scan-1", Ids{"web", "app"});

  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->moved, 2);
  EXPECT_TRUE(result->failed.empty());
  scanned.expectMoved({"web/node_modules", "app/build"});
  EXPECT_EQ(readFile(scanned.root / "bin/2/out.o"), "object");
  EXPECT_EQ(scanned.cleanableScan(), "");
}

TEST(CleanTest, HandleRunsCleanOnlyForItsExactAction) {
  struct Case {
    std::string action;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"clean", std::nullopt},
      {"Clean", "unknown desktop operation"},
      {"clean ", "unknown desktop operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ScannedHome scanned;
    Engine engine = scanned.engine();
    Context ctx;
    const auto request =
        decodeRequest(R"({"action":")" + c.action + R"(","scanId":"scan-1","ids":["tool"]})");
    ASSERT_TRUE(request.has_value()) << request.error().message();

    const auto result = engine.handle(ctx, *request);

    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), *c.error);
      scanned.expectMoved({});
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      const auto* cleanup = std::get_if<CleanupResult>(&*result);
      ASSERT_NE(cleanup, nullptr);
      EXPECT_EQ(cleanup->moved, 1);
      scanned.expectMoved({"tool/cache.bin"});
    }
  }

  // A refusal comes back through handle as it was made.
  ScannedHome scanned;
  Engine engine = scanned.engine();
  Context ctx;
  const auto result = engine.handle(ctx, CleanRequest{"scan-1", std::nullopt});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), noSelection);
}

TEST(CleanTest, RefusedRequestsChangeNothing) {
  struct Case {
    std::string name;
    std::string engineScanId;
    std::string scanId;
    std::optional<Ids> ids;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no scan since start", "", "", Ids{"app"}, freshScan},
      {"no scan id given", "scan-1", "", Ids{"app"}, freshScan},
      {"the scan before the last", "scan-1", "scan-0", Ids{"app"}, freshScan},
      {"scan id in other letter case", "scan-1", "SCAN-1", Ids{"app"}, freshScan},
      {"ids missing", "scan-1", "scan-1", std::nullopt, noSelection},
      {"ids empty", "scan-1", "scan-1", Ids{}, noSelection},
      {"unknown id", "scan-1", "scan-1", Ids{"nothing"}, notCleanable},
      {"a good id and a review-only one", "scan-1", "scan-1", Ids{"app", "review-only"},
       notCleanable},
      {"id in other letter case", "scan-1", "scan-1", Ids{"APP"}, notCleanable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    if (c.engineScanId.empty()) scanned.lastScan.reset();

    const auto refused = scanned.clean(c.scanId, c.ids);

    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), c.message);
    EXPECT_EQ(scanned.cleanableScan(), c.engineScanId);
    scanned.expectMoved({});
    if (c.engineScanId.empty()) continue;

    // The scan can still be cleaned.
    const auto result = scanned.clean(c.engineScanId, Ids{"tool"});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->moved, 1);
    scanned.expectMoved({"tool/cache.bin"});
  }
}

TEST(CleanTest, NamedEntriesMoveOnlyThoseTargetsOfTheirItem) {
  constexpr const char* noSuchEntry = "the selection names an entry its item does not have";
  struct Case {
    std::string name;
    Ids ids;
    // Relative paths below the home, made absolute as the scan writes them.
    std::map<std::string, std::vector<std::string>> entries;
    std::vector<std::string> moved;
    std::string message;  // empty when the clean goes ahead
  };
  const std::vector<Case> cases = {
      {"one entry of two", {"both"}, {{"both", {"web/node_modules"}}}, {"web/node_modules"}, ""},
      {"the other one", {"both"}, {{"both", {"app/build"}}}, {"app/build"}, ""},
      {"both, named in any order and twice",
       {"both"},
       {{"both", {"web/node_modules", "app/build", "web/node_modules"}}},
       {"app/build", "web/node_modules"},
       ""},
      {"an item without entries moves whole",
       {"tool", "both"},
       {{"both", {"web/node_modules"}}},
       {"tool/cache.bin", "web/node_modules"},
       ""},
      {"another item's entry", {"both", "tool"}, {{"both", {"tool/cache.bin"}}}, {}, noSuchEntry},
      {"a folder inside an entry",
       {"both"},
       {{"both", {"web/node_modules/left-pad"}}},
       {},
       noSuchEntry},
      {"the folder above an entry", {"both"}, {{"both", {"web"}}}, {}, noSuchEntry},
      {"an entry in other letter case",
       {"both"},
       {{"both", {"WEB/node_modules"}}},
       {},
       noSuchEntry},
      {"one good entry and one it does not have",
       {"both"},
       {{"both", {"app/build", "tool/cache.bin"}}},
       {},
       noSuchEntry},
      {"no entry at all",
       {"both"},
       {{"both", {}}},
       {},
       "select at least one entry of each item given entries"},
      {"entries of an item not selected",
       {"both"},
       {{"tool", {"tool/cache.bin"}}},
       {},
       "the selection names entries of an item it does not select"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    scanned.targets()["both"] = {scanned.recorded("app/build"),
                                 scanned.recorded("web/node_modules")};
    CleanRequest request{"scan-1", c.ids};
    for (const auto& [id, relatives] : c.entries) {
      std::vector<std::string>& paths = request.entries[id];
      for (const std::string& relative : relatives) paths.push_back(scanned.at(relative));
    }

    const auto result = cleanLastScan(scanned.lastScan, request, scanned.mover);

    if (!c.message.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.message);
      EXPECT_EQ(scanned.cleanableScan(), "scan-1");
      scanned.expectMoved({});
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->moved, static_cast<int64_t>(c.moved.size()));
    EXPECT_TRUE(result->failed.empty());
    scanned.expectMoved(c.moved);
  }
}

TEST(CleanTest, EntriesComeFromTheRequestLine) {
  ScannedHome scanned;
  scanned.targets()["both"] = {scanned.recorded("app/build"), scanned.recorded("web/node_modules")};
  Engine engine = scanned.engine();
  Context ctx;
  const auto request = decodeRequest(R"({"action":"clean","scanId":"scan-1","ids":["both"],)"
                                     R"("entries":{"both":[)" +
                                     quoted(scanned.at("web/node_modules")) + "]}}");
  ASSERT_TRUE(request.has_value()) << request.error().message();

  const auto result = engine.handle(ctx, *request);

  ASSERT_TRUE(result.has_value()) << result.error().message();
  scanned.expectMoved({"web/node_modules"});
}

TEST(CleanTest, AScanIsCleanedOnce) {
  struct Case {
    std::string name;
    Ids firstIds;
    int64_t firstMoved;
  };
  const std::vector<Case> cases = {
      {"first clean moved its target", {"app"}, 1},
      {"first clean moved nothing", {"stale"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    scanned.targets()["stale"] = {scanned.recorded("tool/cache.bin")};
    scanned.targets()["stale"][0].info->modifiedNs += 1;

    const auto first = scanned.clean("scan-1", c.firstIds);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->moved, c.firstMoved);
    const size_t callsAfterFirst = scanned.calls.size();

    const auto second = scanned.clean("scan-1", Ids{"web"});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), freshScan);
    EXPECT_EQ(scanned.calls.size(), callsAfterFirst);
    EXPECT_TRUE(present(scanned.at("web/node_modules")));
  }
}

TEST(CleanTest, ATargetSharedOrRepeatedMovesOnceUnderTheFirstItem) {
  struct Case {
    std::string name;
    Ids ids;
    std::vector<std::string> moved;
  };
  std::vector<Case> cases = {
      {"the same id twice", {"app", "web", "app"}, {"app/build", "web/node_modules"}},
      {"two items sharing a target", {"both", "app"}, {"app/build", "tool/cache.bin"}},
      {"shared target, other order", {"app", "both"}, {"app/build", "tool/cache.bin"}},
  };
#ifdef _WIN32
  // Windows paths that differ only in letter case name the same location.
  cases.push_back({"shared target in other letter case", {"upper", "app"}, {"APP/Build"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    scanned.targets()["both"] = {scanned.recorded("app/build"), scanned.recorded("tool/cache.bin")};
    MeasuredTarget upper = scanned.recorded("app/build");
    upper.entry.path = scanned.at("APP/Build");
    scanned.targets()["upper"] = {upper};

    const auto result = scanned.clean("scan-1", c.ids);

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->moved, static_cast<int64_t>(c.moved.size()));
    EXPECT_TRUE(result->failed.empty());
    std::vector<std::string> expected;
    for (const std::string& relative : c.moved) expected.push_back(scanned.at(relative));
    EXPECT_EQ(scanned.calls, expected);
  }
}

// A case-sensitive folder may hold "Web" and "web": paths with one key whose
// files the scan saw as two are two targets, each tried and accounted for.
TEST(CleanTest, TargetsWithOneKeyButTwoFilesAreBothTried) {
  ScannedHome scanned;
  MeasuredTarget twin = scanned.recorded("web/node_modules");
  twin.entry.path = scanned.at("APP/Build");
  scanned.targets()["twin"] = {twin};

  const auto result = scanned.clean("scan-1", Ids{"app", "twin"});

  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->moved, 1);
  ASSERT_EQ(result->failed.size(), 1u);
  EXPECT_EQ(result->failed[0].path, scanned.at("APP/Build"));
  EXPECT_EQ(scanned.calls, std::vector<std::string>{scanned.at("app/build")});
}

TEST(CleanTest, ATargetThatFailsItsRecheckStaysWhileTheOthersMove) {
  struct Case {
    std::string name;
    std::function<void(ScannedHome& scanned)> change;
    std::string failed;   // relative to the temp tree: the location that must not move
    std::string message;  // exact, or the start when `prefix`
    bool prefix = false;
    bool stillThere = true;      // the failed location is still in its place
    bool handedToMover = false;  // it passed every check
  };
  const std::vector<Case> cases = {
      {"folder touched after the scan", [](ScannedHome& s) { touchLater(s.at("app/build")); },
       "home/app/build", targetChanged},
      {"file touched after the scan", [](ScannedHome& s) { touchLater(s.at("tool/cache.bin")); },
       "home/tool/cache.bin", targetChanged},
      {"file replaced by another of the same name and time",
       [](ScannedHome& s) {
         writeFile(s.at("tool/cache.new"), "cache");
         copyModified(s.at("tool/cache.bin"), s.at("tool/cache.new"));
         fs::rename(s.at("tool/cache.new"), s.at("tool/cache.bin"));
       },
       "home/tool/cache.bin", targetChanged},
      {"folder replaced by another of the same name and time",
       [](ScannedHome& s) {
         fs::rename(s.at("app/build"), s.at("app/build-old"));
         writeFile(s.at("app/build/out.o"), "object");
         copyModified(s.at("app/build-old"), s.at("app/build"));
       },
       "home/app/build", targetChanged},
      {"gone since the scan", [](ScannedHome& s) { fs::rename(s.at("app/build"), s.root / "b"); },
       "home/app/build", recheck, true, false},
      {"outside the scan folder",
       [](ScannedHome& s) {
         writeFile(s.root / "outside/keep.txt", "keep");
         MeasuredTarget outside = s.recorded("../outside");
         outside.entry.path = (s.root / "outside").make_preferred().string();
         s.targets()["app"] = {outside};
       },
       "outside", std::string(recheck) + "path is outside the scanned folder"},
      {"not marked safe", [](ScannedHome& s) { s.targets()["app"][0].safe = false; },
       "home/app/build", cannotMove},
      {"the scan folder itself", [](ScannedHome& s) { s.targets()["app"] = {s.recorded("")}; },
       "home", cannotMove},
      {"recorded without what the scan saw",
       [](ScannedHome& s) { s.targets()["app"][0].info.reset(); }, "home/app/build", targetChanged},
      {"the mover refuses",
       [](ScannedHome& s) {
         s.beforeMove = [&s](const std::string& path) -> Status {
           if (path == s.at("app/build")) return fail("move to Trash: access is denied");
           return {};
         };
       },
       "home/app/build", "move to Trash: access is denied", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    c.change(scanned);
    const std::string failedPath = (scanned.root / c.failed).make_preferred().string();
    std::vector<std::string> others;
    for (const char* id : {"app", "web", "tool"}) {
      const std::string& path = scanned.targets()[id][0].entry.path;
      if (path != failedPath) others.push_back(path);
    }

    const auto result = scanned.clean("scan-1", Ids{"app", "web", "tool"});

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->moved, 2);
    ASSERT_EQ(result->failed.size(), 1u);
    EXPECT_EQ(result->failed[0].path, failedPath);
    if (c.prefix) {
      EXPECT_EQ(result->failed[0].error.substr(0, c.message.size()), c.message)
          << result->failed[0].error;
      EXPECT_EQ(result->failed[0].error.find(crossesLink), std::string::npos);
    } else {
      EXPECT_EQ(result->failed[0].error, c.message);
    }
    EXPECT_EQ(present(failedPath), c.stillThere);
    for (const std::string& path : others) EXPECT_FALSE(present(path)) << path;
    const auto tried = std::count(scanned.calls.begin(), scanned.calls.end(), failedPath);
    EXPECT_EQ(tried, c.handedToMover ? 1 : 0);
  }
}

TEST(CleanTest, MemoryRunningOutAfterAMoveStillAnswersWhatMoved) {
  ScannedHome scanned;
  Engine engine = scanned.engine();
  Context ctx;
  // From the first move on, every allocation fails until the answer is back.
  std::optional<test::FailingAllocations> exhausted;
  scanned.afterMove = [&](const std::string&) {
    if (!exhausted) exhausted.emplace();
  };

  const Result<ActionResult> result =
      engine.handle(ctx, CleanRequest{"scan-1", Ids{"app", "web", "tool"}});
  exhausted.reset();

  ASSERT_TRUE(result.has_value()) << result.error().message();
  scanned.expectMoved({"app/build"});
  EXPECT_EQ(test::withoutFreeBytes(encodeResponse(result)),
            R"({"ok":true,"result":{"moved":1,"failed":[{"path":)" +
                quoted(scanned.at("web/node_modules")) +
                R"(,"error":"not enough memory"},{"path":)" + quoted(scanned.at("tool/cache.bin")) +
                R"(,"error":"not enough memory"}]}})"
                "\n");
  // The scan was spent all the same.
  const Result<ActionResult> again = engine.handle(ctx, CleanRequest{"scan-1", Ids{"tool"}});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), freshScan);
}

TEST(CleanTest, TheScanFolderIsCheckedAgainForEveryTarget) {
  struct Case {
    std::string name;
    std::function<void(ScannedHome& scanned)> change;
    std::string message;
    int64_t moved = 0;
  };
  // The home moves aside and an empty folder of the same name takes its place.
  const auto replaceHome = [](ScannedHome& s) {
    fs::rename(s.home(), s.root / "home-real");
    fs::create_directory(s.home());
  };
  std::vector<Case> cases = {
      {"gone", [](ScannedHome& s) { fs::rename(s.home(), s.root / "home-real"); }, rootMoved},
      {"replaced by another folder holding the same paths",
       [replaceHome](ScannedHome& s) {
         replaceHome(s);
         for (const std::string& relative : locations) writeFile(s.at(relative) + "/x", "x");
       },
       rootChanged},
  };
#ifndef _WIN32
  // On Windows the scan folder is held open while a target moves, so nothing
  // can replace it then.
  cases.push_back({"replaced by another folder after the first target moved",
                   [replaceHome](ScannedHome& s) {
                     s.afterMove = [&s, replaceHome](const std::string&) { replaceHome(s); };
                   },
                   rootChanged, 1});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    c.change(scanned);

    const auto result = scanned.clean("scan-1", Ids{"app", "web", "tool"});

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->moved, c.moved);
    ASSERT_EQ(result->failed.size(), locations.size() - c.moved);
    for (size_t i = 0; i < result->failed.size(); ++i) {
      EXPECT_EQ(result->failed[i].path, scanned.at(locations[i + c.moved]));
      EXPECT_EQ(result->failed[i].error, c.message);
    }
    EXPECT_EQ(scanned.calls.size(), static_cast<size_t>(c.moved));
    for (size_t i = c.moved; i < locations.size(); ++i) {
      EXPECT_TRUE(present(scanned.root / "home-real" / locations[i])) << locations[i];
    }
  }
}

TEST(CleanTest, AFolderSwappedInJustBeforeTheScanFolderIsHeldIsRefused) {
  // A twin of the home holding a second name of a reviewed file takes the
  // home's place after its status check: only the held folder's own identity
  // can tell.
  ScannedHome scanned;
  const fs::path twin = scanned.root / "twin";
  fs::create_directories(twin / "tool");
  fs::create_hard_link(scanned.at("tool/cache.bin"), twin / "tool/cache.bin");
  bool swapped = false;
  scanned.beforeHold = [&] {
    if (swapped) return;
    swapped = true;
    fs::rename(scanned.home(), scanned.root / "home-real");
    fs::rename(twin, scanned.home());
  };

  const auto result = scanned.clean("scan-1", Ids{"tool", "app", "web"});

  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(swapped);
  EXPECT_EQ(result->moved, 0);
  ASSERT_EQ(result->failed.size(), 3u);
  for (const CleanupFailure& failure : result->failed) EXPECT_EQ(failure.error, rootChanged);
  EXPECT_TRUE(scanned.calls.empty());
  EXPECT_EQ(readFile(scanned.at("tool/cache.bin")), "cache");
  for (const std::string& relative : locations) {
    EXPECT_TRUE(present(scanned.root / "home-real" / relative)) << relative;
  }
}

TEST(CleanTest, NoTargetIsReachedThroughALink) {
  struct Failure {
    std::string relative;  // below the home
    std::string message;
  };
  struct Case {
    std::string name;
    std::function<void(ScannedHome& scanned)> change;
    int64_t moved;
    std::vector<Failure> failed;
  };
  // `path` moves aside to `aside` and a link to it takes its place.
  const auto linkAside = [](ScannedHome& s, const fs::path& path, const fs::path& aside) {
    fs::rename(path, aside);
    EXPECT_EQ(s.links.symlink(aside, path, true), "") << path;
  };
  const std::string crossing = std::string(recheck) + crossesLink;
  // Wine cannot read where a link leads, so the link stays in the resolved path
  // and the status check of the scan folder refuses it instead.
  const std::string linkedRoot = test::runningUnderWine() ? rootChanged : rootMoved;
  std::vector<Case> cases = {
      {"target replaced by a link",
       [&](ScannedHome& s) { linkAside(s, s.at("app/build"), s.at("app/elsewhere")); },
       2,
       {{"app/build", crossing}}},
      {"folder on the way replaced by a link",
       [&](ScannedHome& s) { linkAside(s, s.at("web"), s.at("web-real")); },
       2,
       {{"web/node_modules", crossing}}},
      {"scan folder replaced by a link to it",
       [&](ScannedHome& s) { linkAside(s, s.home(), s.root / "home-real"); },
       0,
       {{"app/build", linkedRoot},
        {"web/node_modules", linkedRoot},
        {"tool/cache.bin", linkedRoot}}},
  };
#ifndef _WIN32
  // On Windows the scan folder is held open while a target moves.
  cases.push_back({"scan folder replaced by a link after the first target moved",
                   [&](ScannedHome& s) {
                     s.afterMove = [&](const std::string&) {
                       linkAside(s, s.home(), s.root / "home-real");
                     };
                   },
                   1,
                   {{"web/node_modules", linkedRoot}, {"tool/cache.bin", linkedRoot}}});
#endif
#ifdef _WIN32
  // Wine makes no junctions.
  if (!test::runningUnderWine()) {
    const auto junctionAside = [](ScannedHome& s, const fs::path& path, const fs::path& aside) {
      fs::rename(path, aside);
      EXPECT_EQ(s.links.junction(aside, path), "") << path;
    };
    cases.push_back(
        {"target replaced by a junction",
         [&](ScannedHome& s) { junctionAside(s, s.at("app/build"), s.at("app/elsewhere")); },
         2,
         {{"app/build", crossing}}});
    cases.push_back({"scan folder replaced by a junction to it",
                     [&](ScannedHome& s) { junctionAside(s, s.home(), s.root / "home-real"); },
                     0,
                     {{"app/build", rootChanged},
                      {"web/node_modules", rootChanged},
                      {"tool/cache.bin", rootChanged}}});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    c.change(scanned);

    const auto result = scanned.clean("scan-1", Ids{"app", "web", "tool"});

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->moved, c.moved);
    ASSERT_EQ(result->failed.size(), c.failed.size());
    for (size_t i = 0; i < c.failed.size(); ++i) {
      EXPECT_EQ(result->failed[i].path, scanned.at(c.failed[i].relative));
      EXPECT_EQ(result->failed[i].error, c.failed[i].message);
      // What the link leads to is still there, whichever way it is reached.
      EXPECT_TRUE(present(scanned.at(c.failed[i].relative))) << c.failed[i].relative;
    }
    EXPECT_EQ(scanned.calls.size(), static_cast<size_t>(c.moved));
  }
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// Keeps every progress line a request reported, and what the mover had done
// by the time each came.
struct RecordedSteps : ProgressSink {
  explicit RecordedSteps(const std::vector<std::string>& calls) : calls(calls) {}
  void report(const ScanProgress&) override { ++scans; }
  void report(const CleanProgress& step) override {
    steps.push_back(step);
    movedBefore.push_back(calls.size());
  }
  const std::vector<std::string>& calls;
  std::vector<CleanProgress> steps;
  std::vector<size_t> movedBefore;
  int scans = 0;
};

TEST(CleanTest, ProgressNamesEachTargetOnceBeforeItIsTried) {
  ScannedHome scanned;
  touchLater(scanned.at("app/build"));  // fails its re-check, and is still reported
  Engine engine = scanned.engine();
  Context ctx;
  RecordedSteps sink(scanned.calls);
  CleanRequest request{"scan-1", Ids{"web", "app", "web", "tool"}};
  request.progress = true;

  const auto result = engine.handle(ctx, request, &sink);

  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(sink.steps.size(), 3u);
  const std::vector<std::string> order = {"web/node_modules", "app/build", "tool/cache.bin"};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(sink.steps[i].done, static_cast<int64_t>(i));
    EXPECT_EQ(sink.steps[i].of, 3);
    EXPECT_EQ(sink.steps[i].path, scanned.at(order[i]));
  }
  // Each line comes before its own move: none, then one, then still one.
  EXPECT_EQ(sink.movedBefore, (std::vector<size_t>{0, 1, 1}));
  EXPECT_EQ(sink.scans, 0);
  scanned.expectMoved({"web/node_modules", "tool/cache.bin"});
}

TEST(CleanTest, NoProgressUnlessAskedOrWhenRefused) {
  struct Case {
    std::string name;
    CleanRequest request;
    std::string error;  // empty: the clean succeeds
    std::vector<std::string> moved;
  };
  CleanRequest refused{"another-scan", Ids{"web"}};
  refused.progress = true;
  const std::vector<Case> cases = {
      {"not asked", CleanRequest{"scan-1", Ids{"web"}}, "", {"web/node_modules"}},
      {"refused before any move", refused, freshScan, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedHome scanned;
    Engine engine = scanned.engine();
    Context ctx;
    RecordedSteps sink(scanned.calls);
    const auto result = engine.handle(ctx, c.request, &sink);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      ASSERT_TRUE(std::holds_alternative<CleanupResult>(*result));
      EXPECT_EQ(std::get<CleanupResult>(*result).moved, 1);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.error);
    }
    EXPECT_TRUE(sink.steps.empty());
    scanned.expectMoved(c.moved);
  }
}

}  // namespace
}  // namespace dravik

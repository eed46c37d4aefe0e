#include "paths/user_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "paths/path_rules.h"
#include "support/host.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

PlatformPaths windowsAnn() {
  PlatformPaths p(Platform::windows);
  p.home = R"(C:\Users\Ann)";
  p.roots = {{"home", R"(C:\Users\Ann)"},
             {"localAppData", R"(C:\Users\Ann\AppData\Local)"},
             {"roamingAppData", R"(C:\Users\Ann\AppData\Roaming)"}};
  p.state = R"(C:\Users\Ann\AppData\Local\Dravik\catalogue)";
  return p;
}

PlatformPaths linuxAnn() {
  PlatformPaths p(Platform::gnuLinux);
  p.home = "/home/ann";
  p.roots = {{"home", "/home/ann"},
             {"cache", "/home/ann/.cache"},
             {"config", "/home/ann/.config"},
             {"data", "/home/ann/.local/share"},
             {"state", "/home/ann/.local/state"}};
  p.state = "/home/ann/.local/state/dravik/catalogue";
  p.trash = "/home/ann/.local/share/Trash";
  return p;
}

TEST(RuleTarget, ResolvesOrRefusesRulePaths) {
  const PlatformPaths windows = windowsAnn();
  PlatformPaths windowsOtherDrive = windowsAnn();
  windowsOtherDrive.roots["localAppData"] = R"(D:\Local)";
  windowsOtherDrive.roots["roamingAppData"] = "";
  windowsOtherDrive.state = R"(D:\Local\Dravik\catalogue)";
  PlatformPaths windowsRelativeRoot = windowsAnn();
  windowsRelativeRoot.roots["localAppData"] = R"(AppData\Local)";
  const PlatformPaths gnuLinux = linuxAnn();
  PlatformPaths linuxCacheElsewhere = linuxAnn();
  linuxCacheElsewhere.roots["cache"] = "/var/cache/ann";

  constexpr const char* invalid = "invalid catalogue path";
  constexpr const char* protectedPath = "protected catalogue path";
  struct Row {
    const PlatformPaths* paths;
    std::string root, path;
    std::string target;  // empty: `error` is expected
    std::string error = {};
  };
  const Row rows[] = {
      {&windows, "localAppData", "Temp", R"(C:\Users\Ann\AppData\Local\Temp)"},
      {&windows, "home", ".cache/pip", R"(C:\Users\Ann\.cache\pip)"},
      {&windows, "home", "documents/build-output", R"(C:\Users\Ann\documents\build-output)"},
      {&windows, "roamingAppData", "Code/Cache", R"(C:\Users\Ann\AppData\Roaming\Code\Cache)"},
      {&windows, "home", "AppData/Local", "", protectedPath},
      {&windows, "home", "Documents", "", protectedPath},
      {&windows, "home", "OneDrive", "", protectedPath},
      {&windows, "localAppData", "..", "", invalid},
      {&windows, "home", ".ssh/known_hosts", "", protectedPath},
      {&windows, "roamingAppData", "x/Credentials", "", protectedPath},
      {&windows, "localAppData", "Dravik", "", protectedPath},  // holds the state folder
      {&windows, "localAppData", "dravik/CATALOGUE/x", "", protectedPath},  // lies in it
      {&windows, "cache", "pip", "", invalid},  // a root of another platform
      {&windows, "Home", "x", "", invalid},     // root names are exact
      {&windows, "home", "../Bob", "", invalid},
      {&windows, "home", "C:/Windows", "", invalid},
      {&windows, "home", "", "", invalid},
      {&windowsOtherDrive, "localAppData", "Temp", "", invalid},    // not in the home folder
      {&windowsOtherDrive, "roamingAppData", "Code", "", invalid},  // unset
      {&windowsOtherDrive, "home", "Dravik", R"(C:\Users\Ann\Dravik)"},
      {&windowsRelativeRoot, "localAppData", "Temp", "", invalid},
      {&gnuLinux, "cache", "pip", "/home/ann/.cache/pip"},
      // The Trash is never cleaned: the home Trash, its halves, what lies in it,
      // and any volume's Trash folder.
      {&gnuLinux, "data", "Trash/files", "", protectedPath},
      {&gnuLinux, "data", "Trash", "", protectedPath},
      {&gnuLinux, "home", ".local/share/Trash/info", "", protectedPath},
      {&gnuLinux, "data", "Trash/files/node_modules", "", protectedPath},
      {&gnuLinux, "home", "disk/.Trash-1000", "", protectedPath},
      {&gnuLinux, "home", "disk/.Trash/1000/files", "", protectedPath},
      {&gnuLinux, "home", "disk/.Trash-old", "/home/ann/disk/.Trash-old"},
      {&gnuLinux, "data", "Trashy", "/home/ann/.local/share/Trashy"},
      {&windows, "home", "D/$Recycle.Bin/x", "", protectedPath},
      {&gnuLinux, "home", ".cache", "", protectedPath},
      {&gnuLinux, "config", "", "", invalid},
      {&gnuLinux, "home", ".local/share", "", protectedPath},
      {&gnuLinux, "home", "Downloads", "", protectedPath},
      {&gnuLinux, "state", "dravik", "", protectedPath},
      {&gnuLinux, "state", "dravik/catalogue/x", "", protectedPath},
      {&gnuLinux, "config", "gcloud/credentials", "", protectedPath},
      {&gnuLinux, "localAppData", "Temp", "", invalid},
      {&linuxCacheElsewhere, "cache", "pip", "", invalid},
  };
  for (const Row& row : rows) {
    const std::string where =
        std::string(platformName(row.paths->platform())) + " " + row.root + " " + row.path;
    const Result<std::string> target = row.paths->ruleTarget({row.root, row.path, false});
    if (row.target.empty()) {
      ASSERT_FALSE(target) << where << " gave " << *target;
      EXPECT_EQ(target.error().message(), row.error) << where;
    } else {
      ASSERT_TRUE(target) << where << ": " << target.error().message();
      EXPECT_EQ(*target, row.target) << where;
    }
  }
}

// A fixed environment for PlatformPaths::environment.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(RuleTarget, ASetVariableMovesTheStartOfItsPath) {
  const RulePath cargo{"home", ".cargo/registry/cache", false, {{"CARGO_HOME", "registry/cache"}}};
  const RulePath pip{"localAppData", "pip/Cache", false, {{"PIP_CACHE_DIR", ""}}};
  const RulePath linuxPip{"cache", "pip", false, {{"PIP_CACHE_DIR", ""}}};
  const RulePath hub{
      "home", ".cache/huggingface/hub", false, {{"HF_HUB_CACHE", ""}, {"HF_HOME", "hub"}}};
  const RulePath models{"home", ".ollama/models", false, {{"OLLAMA_MODELS", ""}}};

  constexpr const char* invalid = "invalid catalogue path";
  constexpr const char* outside = "catalogue path is outside the user profile";
  constexpr const char* protectedPath = "protected catalogue path";
  struct Row {
    Platform platform;
    RulePath path;
    std::map<std::string, std::string> variables;
    std::string target;  // empty: `error` is expected
    std::string error = {};
  };
  const std::vector<Row> rows = {
      {Platform::windows, cargo, {}, R"(C:\Users\Ann\.cargo\registry\cache)"},
      {Platform::windows, cargo, {{"CARGO_HOME", ""}}, R"(C:\Users\Ann\.cargo\registry\cache)"},
      {Platform::windows,
       cargo,
       {{"CARGO_HOME", R"(C:\Users\Ann\tools\cargo)"}},
       R"(C:\Users\Ann\tools\cargo\registry\cache)"},
      {Platform::windows,
       cargo,
       {{"CARGO_HOME", "C:/Users/Ann/tools/cargo/"}},
       R"(C:\Users\Ann\tools\cargo\registry\cache)"},
      {Platform::windows,
       cargo,
       {{"CARGO_HOME", R"(c:\users\ann\Tools\Cargo)"}},
       R"(c:\users\ann\Tools\Cargo\registry\cache)"},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(D:\cargo)"}}, "", outside},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(tools\cargo)"}}, "", invalid},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(C:tools)"}}, "", invalid},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(C:\Users\Ann\x\..\cargo)"}}, "", invalid},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(C:\Users\Ann\.\cargo)"}}, "", invalid},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(C:\Users\Ann\cargo.)"}}, "", invalid},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(C:\Users\Ann\cargo:s)"}}, "", invalid},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(\\?\C:\Users\Ann\cargo)"}}, "", outside},
      {Platform::windows, cargo, {{"CARGO_HOME", R"(C:\Users\Ann\.ssh)"}}, "", protectedPath},
      {Platform::windows,
       pip,
       {{"PIP_CACHE_DIR", R"(C:\Users\Ann\pip-cache)"}},
       R"(C:\Users\Ann\pip-cache)"},
      {Platform::windows, pip, {{"PIP_CACHE_DIR", R"(C:\Users\Ann)"}}, "", protectedPath},
      {Platform::windows, pip, {{"PIP_CACHE_DIR", R"(C:\Users\Ann\Documents)"}}, "", protectedPath},
      {Platform::windows,
       pip,
       {{"PIP_CACHE_DIR", R"(C:\Users\Ann\AppData\Local)"}},
       "",
       protectedPath},
      {Platform::windows,
       pip,
       {{"PIP_CACHE_DIR", R"(C:\Users\Ann\AppData\Local\Dravik)"}},
       "",
       protectedPath},
      // The folder that holds the default target is the tool's own, with
      // whatever else it keeps there.
      {Platform::windows,
       pip,
       {{"PIP_CACHE_DIR", R"(C:\Users\Ann\AppData\Local\pip)"}},
       "",
       protectedPath},
      {Platform::windows,
       models,
       {{"OLLAMA_MODELS", R"(C:\Users\Ann\.ollama)"}},
       "",
       protectedPath},
      {Platform::gnuLinux, cargo, {}, "/home/ann/.cargo/registry/cache"},
      {Platform::gnuLinux,
       cargo,
       {{"CARGO_HOME", "/home/ann/.local/cargo"}},
       "/home/ann/.local/cargo/registry/cache"},
      {Platform::gnuLinux, cargo, {{"CARGO_HOME", "/opt/cargo"}}, "", outside},
      {Platform::gnuLinux, cargo, {{"CARGO_HOME", "/home/anna/cargo"}}, "", outside},
      {Platform::gnuLinux, cargo, {{"CARGO_HOME", "~/cargo"}}, "", invalid},
      {Platform::gnuLinux,
       cargo,
       {{"CARGO_HOME", "/home/ann/.local/share/Trash"}},
       "",
       protectedPath},
      {Platform::gnuLinux, linuxPip, {{"PIP_CACHE_DIR", "/home/ann/.cache"}}, "", protectedPath},
      {Platform::gnuLinux,
       linuxPip,
       {{"PIP_CACHE_DIR", "/home/ann/.local/state"}},
       "",
       protectedPath},
      {Platform::gnuLinux,
       linuxPip,
       {{"PIP_CACHE_DIR", "/home/ann/.local/state/dravik/catalogue/pip"}},
       "",
       protectedPath},
      {Platform::gnuLinux, linuxPip, {{"PIP_CACHE_DIR", "/home/ann/pip\\cache"}}, "", invalid},
      {Platform::gnuLinux, linuxPip, {{"PIP_CACHE_DIR", "/home/ann/big/pip"}}, "/home/ann/big/pip"},
      // The first variable that is set wins, usable or not.
      {Platform::gnuLinux, hub, {{"HF_HOME", "/home/ann/hf"}}, "/home/ann/hf/hub"},
      {Platform::gnuLinux,
       hub,
       {{"HF_HOME", "/home/ann/hf"}, {"HF_HUB_CACHE", "/home/ann/models"}},
       "/home/ann/models"},
      {Platform::gnuLinux,
       hub,
       {{"HF_HOME", "/home/ann/hf"}, {"HF_HUB_CACHE", "models"}},
       "",
       invalid},
      // A store that holds the tool's home would take its token with it.
      {Platform::gnuLinux,
       hub,
       {{"HF_HOME", "/home/ann/hf"}, {"HF_HUB_CACHE", "/home/ann/hf"}},
       "",
       protectedPath},
      {Platform::gnuLinux,
       hub,
       {{"HF_HUB_CACHE", "/home/ann/.cache/huggingface"}},
       "",
       protectedPath},
      {Platform::gnuLinux,
       hub,
       {{"HF_HUB_CACHE", "/home/ann/.cache/huggingface/hub"}},
       "/home/ann/.cache/huggingface/hub"},
  };
  for (const Row& row : rows) {
    PlatformPaths paths = row.platform == Platform::windows ? windowsAnn() : linuxAnn();
    paths.environment = environmentOf(row.variables);
    std::string where = std::string(platformName(row.platform)) + " " + row.path.path;
    for (const auto& [name, value] : row.variables) where += " " + name + "=" + value;
    const Result<std::string> target = paths.ruleTarget(row.path);
    if (row.target.empty()) {
      ASSERT_FALSE(target) << where << " gave " << *target;
      EXPECT_EQ(target.error().message(), row.error) << where;
    } else {
      ASSERT_TRUE(target) << where << ": " << target.error().message();
      EXPECT_EQ(*target, row.target) << where;
    }
  }

  // The home folder itself is refused, even where neither a default root nor
  // the engine's own folders lie in it.
  PlatformPaths bare = linuxAnn();
  bare.state = "/var/lib/dravik";
  bare.trash = "/var/trash";
  bare.environment = environmentOf({{"PIP_CACHE_DIR", "/home/ann"}});
  const Result<std::string> home =
      bare.ruleTarget({"localAppData", "pip", false, {{"PIP_CACHE_DIR", ""}}});
  ASSERT_FALSE(home) << *home;
  EXPECT_EQ(home.error().message(), protectedPath);
}

TEST(RuleTarget, APatternNamesTheFolderToListAndChecksEachMatch) {
  const RulePath caches{"cache", "JetBrains/IntelliJIdea*/caches"};
  const RulePath anyHome{"home", "*"};
  const RulePath moved{"home", ".tool/v*/data", false, {{"TOOL_HOME", "v*/data"}}};
  constexpr const char* invalid = "invalid catalogue path";
  constexpr const char* protectedPath = "protected catalogue path";
  struct Row {
    Platform platform;
    RulePath path;
    std::string folder;  // what rulePattern gives
    std::string name;
    std::string target;  // empty: `error` is expected
    std::string error = {};
  };
  const std::vector<Row> rows = {
      {Platform::gnuLinux, caches, "/home/ann/.cache/JetBrains", "IntelliJIdea2024.3",
       "/home/ann/.cache/JetBrains/IntelliJIdea2024.3/caches"},
      {Platform::gnuLinux, caches, "/home/ann/.cache/JetBrains", "Toolbox", "", invalid},
      {Platform::gnuLinux, caches, "/home/ann/.cache/JetBrains", "intellijidea2024.3", "", invalid},
      {Platform::gnuLinux, caches, "/home/ann/.cache/JetBrains", "IntelliJIdea2024.3/x", "",
       invalid},
      {Platform::windows, caches, "", "", "", invalid},  // no cache root on Windows
      {Platform::windows,
       {"localAppData", "JetBrains/IntelliJIdea*/caches"},
       R"(C:\Users\Ann\AppData\Local\JetBrains)",
       "intellijidea2024.3",
       R"(C:\Users\Ann\AppData\Local\JetBrains\intellijidea2024.3\caches)"},
      {Platform::gnuLinux, anyHome, "/home/ann", "code", "/home/ann/code"},
      {Platform::gnuLinux, anyHome, "/home/ann", "Documents", "", protectedPath},
      {Platform::gnuLinux, anyHome, "/home/ann", ".ssh", "", protectedPath},
      {Platform::gnuLinux, anyHome, "/home/ann", "..", "", invalid},
      {Platform::windows, anyHome, R"(C:\Users\Ann)", "nul", "", invalid},
      {Platform::windows, anyHome, R"(C:\Users\Ann)", "AppData", "", protectedPath},
      {Platform::gnuLinux, {"data", "Tr*"}, "/home/ann/.local/share", "Trash", "", protectedPath},
      {Platform::gnuLinux, moved, "/home/ann/.tool", "v2", "/home/ann/.tool/v2/data"},
  };
  for (const Row& row : rows) {
    const PlatformPaths paths = row.platform == Platform::windows ? windowsAnn() : linuxAnn();
    const std::string where =
        std::string(platformName(row.platform)) + " " + row.path.path + " " + row.name;
    const Result<TargetPattern> pattern = paths.rulePattern(row.path);
    if (row.folder.empty()) {
      ASSERT_FALSE(pattern) << where;
      EXPECT_EQ(pattern.error().message(), row.error) << where;
      continue;
    }
    ASSERT_TRUE(pattern) << where << ": " << pattern.error().message();
    EXPECT_EQ(pattern->folder, row.folder) << where;
    const Result<std::string> target = paths.patternTarget(row.path, row.name);
    if (row.target.empty()) {
      ASSERT_FALSE(target) << where << " gave " << *target;
      EXPECT_EQ(target.error().message(), row.error) << where;
    } else {
      ASSERT_TRUE(target) << where << ": " << target.error().message();
      EXPECT_EQ(*target, row.target) << where;
    }
  }

  // A variable moves the start of a pattern too.
  PlatformPaths linux = linuxAnn();
  linux.environment = environmentOf({{"TOOL_HOME", "/home/ann/elsewhere/tool"}});
  const Result<TargetPattern> pattern = linux.rulePattern(moved);
  ASSERT_TRUE(pattern) << pattern.error().message();
  EXPECT_EQ(pattern->folder, "/home/ann/elsewhere/tool");
  EXPECT_EQ(pattern->name, "v*");
  EXPECT_EQ(linux.patternTarget(moved, "v3").value_or(""), "/home/ann/elsewhere/tool/v3/data");

  // Each kind of path has its own call.
  const PlatformPaths plain = linuxAnn();
  EXPECT_EQ(plain.ruleTarget(caches).error().message(), invalid);
  EXPECT_EQ(plain.rulePattern({"cache", "pip"}).error().message(), invalid);
  EXPECT_EQ(plain.patternTarget({"cache", "pip"}, "pip").error().message(), invalid);
}

// A fake environment and link resolution, so that the rules of either
// platform can be exercised on any host.
struct FakeSystem {
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> links;  // path -> resolved; others fail

  Result<PlatformPaths> userPaths(Platform platform) const {
    return userPathsFrom(
        platform,
        [this](std::string_view name) -> std::optional<std::string> {
          const auto it = variables.find(std::string(name));
          if (it == variables.end()) return std::nullopt;
          return it->second;
        },
        [this](const std::string& path) -> Result<std::string> {
          const auto it = links.find(path);
          if (it == links.end()) return fail(path + ": the system cannot find the file specified");
          return it->second;
        });
  }
};

TEST(UserPaths, WindowsFolders) {
  FakeSystem system;
  system.variables = {{"USERPROFILE", R"(c:\users\ann)"},
                      {"LocalAppData", R"(C:\Users\Ann\AppData\Local)"},
                      {"AppData", R"(C:\Users\Ann\AppData\Roaming)"},
                      {"HOME", "/home/ann"}};
  system.links = {{R"(c:\users\ann)", R"(C:\Users\Ann)"}};
  Result<PlatformPaths> paths = system.userPaths(Platform::windows);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(paths->platform(), Platform::windows);
  EXPECT_EQ(paths->style(), paths::PathStyle::windows);
  EXPECT_EQ(paths->home, R"(C:\Users\Ann)");
  EXPECT_EQ(paths->state, R"(C:\Users\Ann\AppData\Local\Dravik\catalogue)");
  const std::map<std::string, std::string> roots = {
      {"home", R"(C:\Users\Ann)"},
      {"localAppData", R"(C:\Users\Ann\AppData\Local)"},
      {"roamingAppData", R"(C:\Users\Ann\AppData\Roaming)"}};
  EXPECT_EQ(paths->roots, roots);

  FakeSystem otherDrive = system;
  otherDrive.variables["LocalAppData"] = R"(D:\Local)";
  otherDrive.variables.erase("AppData");
  paths = otherDrive.userPaths(Platform::windows);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(paths->state, R"(D:\Local\Dravik\catalogue)");
  EXPECT_EQ(paths->roots.at("roamingAppData"), "");

  struct Row {
    std::string variable;
    std::optional<std::string> value;
    std::string error;
  };
  const Row failures[] = {
      {"USERPROFILE", std::nullopt, "%userprofile% is not defined"},
      {"USERPROFILE", "", "%userprofile% is not defined"},
      {"USERPROFILE", R"(C:\Users\Missing)",
       R"(open home folder: C:\Users\Missing: the system cannot find the file specified)"},
      {"LocalAppData", std::nullopt, "the system app data folder is unavailable"},
      {"LocalAppData", R"(AppData\Local)", "the system app data folder is unavailable"},
      {"LocalAppData", "C:", "the system app data folder is unavailable"},
  };
  for (const Row& row : failures) {
    FakeSystem changed = system;
    if (row.value) {
      changed.variables[row.variable] = *row.value;
    } else {
      changed.variables.erase(row.variable);
    }
    const Result<PlatformPaths> refused = changed.userPaths(Platform::windows);
    ASSERT_FALSE(refused) << row.variable;
    EXPECT_EQ(refused.error().message(), row.error) << row.variable;
  }
}

TEST(UserPaths, LinuxFolders) {
  FakeSystem system;
  system.variables = {{"HOME", "/home/ann/"}, {"USERPROFILE", R"(C:\Users\Ann)"}};
  system.links = {{"/home/ann/", "/data/ann"}, {"ann", "ann"}};
  Result<PlatformPaths> paths = system.userPaths(Platform::gnuLinux);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(paths->platform(), Platform::gnuLinux);
  EXPECT_EQ(paths->style(), paths::PathStyle::posix);
  EXPECT_EQ(paths->home, "/data/ann");
  EXPECT_EQ(paths->state, "/data/ann/.local/state/dravik/catalogue");
  EXPECT_EQ(paths->trash, "/data/ann/.local/share/Trash");
  const std::map<std::string, std::string> defaults = {{"home", "/data/ann"},
                                                       {"cache", "/data/ann/.cache"},
                                                       {"config", "/data/ann/.config"},
                                                       {"data", "/data/ann/.local/share"},
                                                       {"state", "/data/ann/.local/state"}};
  EXPECT_EQ(paths->roots, defaults);
  // Rule paths read their variables from the same environment.
  system.variables["CARGO_HOME"] = "/data/ann/cargo";
  paths = system.userPaths(Platform::gnuLinux);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(paths->ruleTarget({"home", ".cargo/registry", false, {{"CARGO_HOME", "registry"}}})
                .value_or(""),
            "/data/ann/cargo/registry");

  // Absolute base-directory variables count; relative ones are ignored.
  system.variables["XDG_CACHE_HOME"] = "/var/cache/ann";
  system.variables["XDG_CONFIG_HOME"] = "relative/config";
  system.variables["XDG_DATA_HOME"] = "";
  system.variables["XDG_STATE_HOME"] = "/var/state";
  paths = system.userPaths(Platform::gnuLinux);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(paths->roots.at("cache"), "/var/cache/ann");
  EXPECT_EQ(paths->roots.at("config"), "/data/ann/.config");
  EXPECT_EQ(paths->roots.at("data"), "/data/ann/.local/share");
  EXPECT_EQ(paths->state, "/var/state/dravik/catalogue");
  EXPECT_EQ(paths->trash, "/data/ann/.local/share/Trash");

  struct Row {
    std::optional<std::string> home;
    std::string error;
  };
  const Row failures[] = {
      {std::nullopt, "$HOME is not defined"},
      {"", "$HOME is not defined"},
      {"/missing", "open home folder: /missing: the system cannot find the file specified"},
      {"ann", "the system app data folder is unavailable"},
  };
  for (const Row& row : failures) {
    FakeSystem changed;
    changed.links = system.links;
    if (row.home) changed.variables["HOME"] = *row.home;
    const Result<PlatformPaths> refused = changed.userPaths(Platform::gnuLinux);
    ASSERT_FALSE(refused) << row.error;
    EXPECT_EQ(refused.error().message(), row.error);
  }
}

TEST(UserPaths, RootsAreTheRootNamesOfThePlatform) {
  FakeSystem system;
  system.variables = {{"USERPROFILE", R"(C:\Users\Ann)"},
                      {"LocalAppData", R"(C:\Users\Ann\AppData\Local)"},
                      {"HOME", "/home/ann"}};
  system.links = {{R"(C:\Users\Ann)", R"(C:\Users\Ann)"}, {"/home/ann", "/home/ann"}};
  for (const Platform platform : {Platform::windows, Platform::gnuLinux}) {
    SCOPED_TRACE(platformName(platform));
    const Result<PlatformPaths> paths = system.userPaths(platform);
    ASSERT_TRUE(paths) << paths.error().message();
    const auto names = rootNames().find(platform);
    ASSERT_NE(names, rootNames().end());
    std::vector<std::string> keys;
    for (const auto& [name, folder] : paths->roots) keys.push_back(name);
    std::vector<std::string> expected = names->second;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
  }
  // A platform word the engine does not know has no roots: it names no platform.
  EXPECT_FALSE(parsePlatform("macos").has_value());
  EXPECT_NE(rootNames().find(nativePlatform()), rootNames().end());
}

class ScanRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(t_ / "home");
    fs::create_directories(t_ / "work" / "project");
    test::writeFile(t_ / "file.txt", "x");
  }
  std::string at(const fs::path& p) const { return (t_ / p).string(); }
  test::TempDir t_;
  test::Links links_;
};

struct ScanRootRow {
  std::string requested;
  std::string resolved;  // empty: `error` is expected
  std::string error = {};
};

void checkScanRoots(const std::vector<ScanRootRow>& rows, const std::string& home) {
  for (const ScanRootRow& row : rows) {
    const bool relativeHome = row.requested.empty() && row.resolved.empty();
    const Result<ScanFolder> scan = scanRoot(row.requested, relativeHome ? "home" : home);
    if (row.resolved.empty()) {
      ASSERT_FALSE(scan) << row.requested << " gave " << scan->path;
      EXPECT_EQ(scan.error().message(), row.error) << row.requested;
    } else {
      ASSERT_TRUE(scan) << row.requested << ": " << scan.error().message();
      EXPECT_EQ(scan->path, row.resolved) << row.requested;
      EXPECT_TRUE(scan->info.isDir) << row.requested;
      EXPECT_FALSE(isLink(scan->info)) << row.requested;
    }
  }
}

TEST_F(ScanRootTest, ChecksAndResolvesTheRequestedFolder) {
  checkScanRoots(
      {
          {"", at("home")},
          {at("work"), at("work")},
          {at(fs::path("work") / "project" / ".." / "."), at("work")},
          {"Projects", "", "choose an absolute folder path"},
          {"C:", "", "choose an absolute folder path"},
          {"", "", "choose an absolute folder path"},  // with a relative home
          {at("file.txt"), "", "the scan location must be an accessible folder"},
      },
      at("home"));
}

TEST_F(ScanRootTest, ResolvesLinksOnTheWay) {
  if (test::runningUnderWine()) GTEST_SKIP() << "Wine cannot read the target of a link";
  ASSERT_EQ(links_.symlink(t_ / "work", t_ / "worklink", true), "");
  checkScanRoots(
      {
          {at("worklink"), at("work")},
          {at(fs::path("worklink") / "project"), at(fs::path("work") / "project")},
      },
      at("home"));
}

TEST_F(ScanRootTest, MissingFolderGivesTheSystemsReason) {
  const std::string missing = at(fs::path("work") / "missing");
  const Result<ScanFolder> scan = scanRoot(missing, at("home"));
  ASSERT_FALSE(scan);
  EXPECT_TRUE(scan.error().message().starts_with("open scan folder: " + missing + ": "))
      << scan.error().message();
  EXPECT_TRUE(scan.error().is(ErrorKind::notFound));
}

#ifdef _WIN32
TEST_F(ScanRootTest, CanonicalLetterCase) {
  std::string typed = at("WORK");
  typed[0] = static_cast<char>(std::tolower(typed[0]));
  const Result<ScanFolder> scan = scanRoot(typed, at("home"));
  ASSERT_TRUE(scan) << scan.error().message();
  EXPECT_EQ(scan->path, at("work"));
}
#endif

}  // namespace
}  // namespace dravik

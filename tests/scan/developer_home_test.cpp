// The shipped catalogue against a home folder laid out as a developer's: each
// location named below is found, on the platform's own paths, with the safety
// the catalogue promises, and nothing private goes with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/lexical_path.h"
#include "catalog/catalog_store.h"
#include "paths/path_rules.h"
#include "platform/fs.h"
#include "scan/scan_driver.h"
#include "support/build_outputs.h"
#include "support/cmake_tree.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/shipped_catalog.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// One rule and the folders it must find, relative to the home folder of a
// default layout: Windows with AppData\Local and AppData\Roaming, Linux with
// ~/.cache, ~/.config, ~/.local/share and ~/.local/state.
struct Expected {
  std::string rule;
  std::vector<std::string> windows;
  std::vector<std::string> gnuLinux;
  Safety safety;
  bool cleanable;
};

// The caches and logs of one version of each JetBrains IDE, in `folder`.
std::vector<std::string> jetBrainsVersions(const std::string& folder) {
  std::vector<std::string> locations;
  for (const char* version :
       {"IntelliJIdea2024.3", "IdeaIC2024.2", "PyCharm2024.1", "PyCharmCE2023.3", "WebStorm2024.3",
        "PhpStorm2024.3", "CLion2024.3", "GoLand2024.3", "Rider2024.3", "RubyMine2024.3",
        "DataGrip2024.3", "RustRover2024.3"}) {
    locations.push_back(folder + version + "/caches");
    locations.push_back(folder + version + "/log");
  }
  return locations;
}

// The Electron cache folders of an editor built on Visual Studio Code, in `folder`.
std::vector<std::string> editorCaches(const std::string& folder) {
  std::vector<std::string> locations;
  for (const char* cache :
       {"Cache", "CachedData", "CachedExtensionVSIXs", "Code Cache", "GPUCache",
        "CachedConfigurations", "CachedExtensions", "Service Worker/CacheStorage"}) {
    locations.push_back(folder + cache);
  }
  return locations;
}

const std::vector<Expected>& expectations() {
  static const std::vector<Expected> rows = {
      {"npm-cache",
       {"AppData/Local/npm-cache/_cacache", "AppData/Local/npm-cache/_logs",
        "AppData/Local/npm-cache/_npx"},
       {".npm/_cacache", ".npm/_logs", ".npm/_npx"},
       Safety::safe,
       true},
      {"yarn-cache", {"AppData/Local/Yarn/Cache"}, {".cache/yarn"}, Safety::safe, true},
      {"yarn-berry-cache",
       {"AppData/Local/Yarn/Berry/cache"},
       {".local/share/yarn/berry/cache", ".yarn/berry/cache"},
       Safety::review,
       true},
      {"composer-cache",
       {"AppData/Local/Composer"},
       {".cache/composer", ".composer/cache"},
       Safety::safe,
       true},
      {"cargo-registry-cache",
       {".cargo/registry/cache", ".cargo/registry/index", ".cargo/registry/src"},
       {".cargo/registry/cache", ".cargo/registry/index", ".cargo/registry/src"},
       Safety::safe,
       true},
      {"deno-cache",
       {"AppData/Local/deno/deps", "AppData/Local/deno/gen", "AppData/Local/deno/npm",
        "AppData/Local/deno/remote"},
       {".cache/deno/deps", ".cache/deno/gen", ".cache/deno/npm", ".cache/deno/remote"},
       Safety::safe,
       true},
      {"cypress-cache", {"AppData/Local/Cypress/Cache"}, {".cache/Cypress"}, Safety::review, true},
      {"playwright-browsers",
       {"AppData/Local/ms-playwright"},
       {".cache/ms-playwright"},
       Safety::review,
       true},
      {"jetbrains-caches",
       {"AppData/Local/JetBrains"},
       {".cache/JetBrains"},
       Safety::review,
       false},
      {"vscode-cache",
       {"AppData/Roaming/Code/Cache", "AppData/Roaming/Code/CachedConfigurations",
        "AppData/Roaming/Code/CachedData", "AppData/Roaming/Code/CachedExtensionVSIXs",
        "AppData/Roaming/Code/CachedExtensions", "AppData/Roaming/Code/Code Cache",
        "AppData/Roaming/Code/GPUCache", "AppData/Roaming/Code/Service Worker/CacheStorage"},
       {".config/Code/Cache", ".config/Code/CachedConfigurations", ".config/Code/CachedData",
        ".config/Code/CachedExtensionVSIXs", ".config/Code/CachedExtensions",
        ".config/Code/Code Cache", ".config/Code/GPUCache",
        ".config/Code/Service Worker/CacheStorage"},
       Safety::safe,
       true},
      {"cargo-git-cache", {".cargo/git/db"}, {".cargo/git/db"}, Safety::safe, true},
      {"cargo-git-checkouts",
       {".cargo/git/checkouts"},
       {".cargo/git/checkouts"},
       Safety::review,
       false},
      {"rustup-toolchains", {".rustup/toolchains"}, {".rustup/toolchains"}, Safety::review, true},
      {"rustup-downloads",
       {".rustup/downloads", ".rustup/tmp"},
       {".rustup/downloads", ".rustup/tmp"},
       Safety::safe,
       true},
      {"gradle-wrapper-dists",
       {".gradle/wrapper/dists"},
       {".gradle/wrapper/dists"},
       Safety::safe,
       true},
      {"gradle-jdks", {".gradle/jdks"}, {".gradle/jdks"}, Safety::review, true},
      {"maven-wrapper-dists", {".m2/wrapper/dists"}, {".m2/wrapper/dists"}, Safety::safe, true},
      {"poetry-cache",
       {"AppData/Local/pypoetry/Cache/artifacts", "AppData/Local/pypoetry/Cache/cache"},
       {".cache/pypoetry/artifacts", ".cache/pypoetry/cache"},
       Safety::safe,
       true},
      {"poetry-virtualenvs",
       {"AppData/Local/pypoetry/Cache/virtualenvs"},
       {".cache/pypoetry/virtualenvs"},
       Safety::review,
       true},
      {"pyenv-versions", {".pyenv/pyenv-win/versions"}, {".pyenv/versions"}, Safety::review, true},
      {"pipx-run-cache",
       {"pipx/.cache", "AppData/Local/pipx/.cache", ".local/pipx/.cache",
        "AppData/Local/pipx/pipx/Cache"},
       {".local/share/pipx/.cache", ".local/pipx/.cache", ".cache/pipx"},
       Safety::safe,
       true},
      {"huggingface-datasets-cache",
       {".cache/huggingface/datasets"},
       {".cache/huggingface/datasets"},
       Safety::review,
       true},
      {"huggingface-xet-cache",
       {".cache/huggingface/xet"},
       {".cache/huggingface/xet"},
       Safety::safe,
       true},
      {"torch-hub-cache", {".cache/torch/hub"}, {".cache/torch/hub"}, Safety::review, true},
      {"whisper-models", {".cache/whisper"}, {".cache/whisper"}, Safety::review, true},
      {"keras-cache",
       {".keras/datasets", ".keras/models"},
       {".keras/datasets", ".keras/models"},
       Safety::review,
       true},
      {"electron-cache", {"AppData/Local/electron/Cache"}, {".cache/electron"}, Safety::safe, true},
      {"node-gyp-headers",
       {"AppData/Local/node-gyp/Cache"},
       {".cache/node-gyp", ".node-gyp"},
       Safety::safe,
       true},
      {"puppeteer-browsers", {".cache/puppeteer"}, {".cache/puppeteer"}, Safety::review, true},
      {"selenium-cache", {".cache/selenium"}, {".cache/selenium"}, Safety::review, true},
      {"bazel-cache", {}, {".cache/bazel"}, Safety::review, true},
      {"ccache-cache", {}, {".cache/ccache"}, Safety::safe, true},
      {"sccache-cache", {"AppData/Local/Mozilla/sccache"}, {".cache/sccache"}, Safety::safe, true},
      {"vcpkg-archives",
       {"AppData/Local/vcpkg/archives", "AppData/Roaming/vcpkg/archives"},
       {".cache/vcpkg/archives"},
       Safety::safe,
       true},
      {"dart-pub-cache",
       {"AppData/Local/Pub/Cache/hosted"},
       {".pub-cache/hosted"},
       Safety::review,
       true},
      {"unity-package-cache",
       {"AppData/Local/Unity/cache"},
       {".config/unity3d/cache"},
       Safety::safe,
       true},
      {"homebrew-cache", {}, {".cache/Homebrew"}, Safety::safe, true},
      {"pre-commit-cache", {".cache/pre-commit"}, {".cache/pre-commit"}, Safety::review, false},
      {"opam-download-cache", {}, {".opam/download-cache"}, Safety::safe, true},
      {"cabal-packages",
       {"AppData/Roaming/cabal/packages"},
       {".cabal/packages", ".cache/cabal/packages"},
       Safety::review,
       true},
      {"cabal-store",
       {"AppData/Roaming/cabal/store"},
       {".cabal/store", ".local/state/cabal/store"},
       Safety::review,
       true},
      {"stack-programs",
       {"AppData/Local/Programs/stack"},
       {".stack/programs"},
       Safety::review,
       true},
      {"terraform-plugin-cache",
       {"AppData/Roaming/terraform.d/plugin-cache"},
       {".terraform.d/plugin-cache"},
       Safety::review,
       true},
      {"vscode-extensions", {".vscode/extensions"}, {".vscode/extensions"}, Safety::review, true},
      {"vscode-workspace-storage",
       {"AppData/Roaming/Code/User/workspaceStorage"},
       {".config/Code/User/workspaceStorage"},
       Safety::review,
       true},
      {"bun-cache", {".bun/install/cache"}, {".bun/install/cache"}, Safety::review, true},
      {"android-system-images",
       {"AppData/Local/Android/Sdk/system-images"},
       {"Android/Sdk/system-images"},
       Safety::review,
       true},
      {"wsl-distributions",
       {"AppData/Local/Packages/CanonicalGroupLimited.Ubuntu_79rhkp1fndgsc/LocalState",
        "AppData/Local/Packages/KaliLinux.54290C8133FEE_ey8k8hqnwqnmg/LocalState"},
       {},
       Safety::review,
       false},
      {"virtualbox-vms", {"VirtualBox VMs"}, {"VirtualBox VMs"}, Safety::review, false},
      {"vagrant-boxes", {".vagrant.d/boxes"}, {".vagrant.d/boxes"}, Safety::review, true},
      {"minikube-cache",
       {".minikube/cache/iso", ".minikube/cache/preloaded-tarball", ".minikube/cache/kic",
        ".minikube/cache/linux", ".minikube/cache/windows"},
       {".minikube/cache/iso", ".minikube/cache/preloaded-tarball", ".minikube/cache/kic",
        ".minikube/cache/linux"},
       Safety::safe,
       true},
      {"minikube-images",
       {".minikube/cache/images"},
       {".minikube/cache/images"},
       Safety::review,
       true},
      {"conda-package-cache",
       {"miniconda3/pkgs", "anaconda3/pkgs", "miniforge3/pkgs", ".conda/pkgs",
        "AppData/Local/conda/conda/pkgs"},
       {"miniconda3/pkgs", "anaconda3/pkgs", "miniforge3/pkgs", ".conda/pkgs"},
       Safety::review,
       true},
      {"pixi-package-cache",
       {"AppData/Local/rattler/cache"},
       {".cache/rattler/cache"},
       Safety::review,
       true},
      {"coursier-cache",
       {"AppData/Local/Coursier/Cache/v1"},
       {".cache/coursier/v1"},
       Safety::safe,
       true},
      {"kotlin-native-data", {".konan"}, {".konan"}, Safety::review, true},
      {"stack-snapshots",
       {"AppData/Roaming/stack/snapshots"},
       {".stack/snapshots"},
       Safety::review,
       true},
      {"nx-cache", {".nx"}, {".nx"}, Safety::review, true},
      {"platformio-cache", {".platformio/.cache"}, {".platformio/.cache"}, Safety::safe, true},
      {"platformio-packages",
       {".platformio/packages", ".platformio/platforms"},
       {".platformio/packages", ".platformio/platforms"},
       Safety::review,
       true},
      {"volta-inventory",
       {"AppData/Local/Volta/tools/inventory/npm", "AppData/Local/Volta/tools/inventory/pnpm",
        "AppData/Local/Volta/tools/inventory/yarn"},
       {".volta/tools/inventory/npm", ".volta/tools/inventory/pnpm", ".volta/tools/inventory/yarn"},
       Safety::safe,
       true},
      {"volta-images",
       {"AppData/Local/Volta/tools/image"},
       {".volta/tools/image"},
       Safety::review,
       true},
      {"unity-asset-store-cache",
       {"AppData/Roaming/Unity/Asset Store-5.x"},
       {".local/share/unity3d/Asset Store-5.x"},
       Safety::review,
       true},
      {"godot-editor-cache", {"AppData/Local/Godot"}, {".cache/godot"}, Safety::safe, true},
      {"godot-export-templates",
       {"AppData/Roaming/Godot/export_templates"},
       {".local/share/godot/export_templates"},
       Safety::review,
       true},
      {"windows-crash-dumps", {"AppData/Local/CrashDumps"}, {}, Safety::review, true},
      {"vscode-cpptools-cache",
       {"AppData/Local/Microsoft/vscode-cpptools/ipch"},
       {".cache/vscode-cpptools/ipch"},
       Safety::safe,
       true},
      {"vscode-server",
       {},
       {".vscode-server/bin", ".vscode-server-insiders/bin",
        ".vscode-server/cli/servers/Stable-0f8c2bd1e6a4",
        ".vscode-server/cli/servers/Stable-7d84ac-web",
        ".vscode-server-insiders/cli/servers/Insiders-3e5c91"},
       Safety::safe,
       true},
      {"nvm-versions", {}, {".nvm/versions", ".config/nvm/versions"}, Safety::review, true},
      {"nvm-download-cache", {}, {".nvm/.cache", ".config/nvm/.cache"}, Safety::safe, true},
      {"nvm-windows-versions",
       {"AppData/Roaming/nvm/v20.11.0", "AppData/Roaming/nvm/v18.19.0"},
       {},
       Safety::review,
       true},
      {"fnm-node-versions",
       {"AppData/Roaming/fnm/node-versions", ".fnm/node-versions"},
       {".local/share/fnm/node-versions", ".fnm/node-versions"},
       Safety::review,
       true},
      {"mise-installs", {}, {".local/share/mise/installs"}, Safety::review, true},
      {"mise-cache", {}, {".cache/mise"}, Safety::safe, true},
      {"asdf-installs", {}, {".asdf/installs"}, Safety::review, true},
      {"asdf-downloads", {}, {".asdf/downloads"}, Safety::safe, true},
      {"sdkman-candidates", {}, {".sdkman/candidates"}, Safety::review, true},
      {"sdkman-downloads", {}, {".sdkman/archives", ".sdkman/tmp"}, Safety::safe, true},
      {"android-ndk-versions",
       {"AppData/Local/Android/Sdk/ndk", "AppData/Local/Android/Sdk/ndk-bundle"},
       {"Android/Sdk/ndk", "Android/Sdk/ndk-bundle"},
       Safety::review,
       true},
      {"android-sdk-leftovers",
       {"AppData/Local/Android/Sdk/.temp", "AppData/Local/Android/Sdk/.downloadIntermediates"},
       {"Android/Sdk/.temp", "Android/Sdk/.downloadIntermediates"},
       Safety::review,
       true},
      {"ai-agent-sessions",
       {".claude/projects", ".codex/sessions", ".gemini/tmp"},
       {".claude/projects", ".codex/sessions", ".gemini/tmp"},
       Safety::review,
       false},
      {"python-virtualenvs",
       {".virtualenvs"},
       {".local/share/virtualenvs", ".virtualenvs"},
       Safety::review,
       true},
      {"uv-python-installs",
       {"AppData/Roaming/uv/data/python"},
       {".local/share/uv/python"},
       Safety::review,
       true},
      {"uv-tools",
       {"AppData/Roaming/uv/data/tools"},
       {".local/share/uv/tools"},
       Safety::review,
       true},
      {"scoop-cache", {"scoop/cache"}, {}, Safety::safe, true},
      {"chocolatey-cache", {"AppData/Local/Temp/chocolatey"}, {}, Safety::safe, true},
      {"go-tool-caches",
       {"AppData/Local/golangci-lint", "AppData/Local/gopls", "AppData/Local/staticcheck"},
       {".cache/golangci-lint", ".cache/gopls", ".cache/staticcheck"},
       Safety::safe,
       true},
      {"mesa-shader-cache", {}, {".cache/mesa_shader_cache"}, Safety::safe, true},
      {"chromium-disk-cache",
       {},
       {".cache/google-chrome", ".cache/google-chrome-beta", ".cache/google-chrome-unstable",
        ".cache/chromium"},
       Safety::safe,
       true},
      {"dart-analysis-cache",
       {"AppData/Local/.dartServer/.analysis-driver", "AppData/Local/.dartServer/.plugin_manager"},
       {".dartServer/.analysis-driver", ".dartServer/.plugin_manager"},
       Safety::safe,
       true},
      {"jetbrains-version-caches", jetBrainsVersions("AppData/Local/JetBrains/"),
       jetBrainsVersions(".cache/JetBrains/"), Safety::safe, true},
      {"android-studio-caches",
       {"AppData/Local/Google/AndroidStudio2024.2/caches",
        "AppData/Local/Google/AndroidStudio2024.2/log"},
       {".cache/Google/AndroidStudio2024.2/caches", ".cache/Google/AndroidStudio2024.2/log"},
       Safety::safe,
       true},
      {"vscode-insiders-cache", editorCaches("AppData/Roaming/Code - Insiders/"),
       editorCaches(".config/Code - Insiders/"), Safety::review, true},
      {"cursor-cache", editorCaches("AppData/Roaming/Cursor/"), editorCaches(".config/Cursor/"),
       Safety::review, true},
      {"windsurf-cache", editorCaches("AppData/Roaming/Windsurf/"),
       editorCaches(".config/Windsurf/"), Safety::review, true},
      {"vscode-global-storage",
       {"AppData/Roaming/Code/User/globalStorage"},
       {".config/Code/User/globalStorage"},
       Safety::review,
       false},
      {"podman-machine-disks",
       {".local/share/containers/podman/machine"},
       {},
       Safety::review,
       false},
      {"rancher-desktop-data", {"AppData/Local/rancher-desktop"}, {}, Safety::review, false},
  };
  return rows;
}

const std::vector<std::string>& locationsOn(const Expected& row, Platform platform) {
  return platform == Platform::windows ? row.windows : row.gnuLinux;
}

const CatalogRule* findRule(const std::vector<CatalogRule>& rules, const std::string& id) {
  for (const CatalogRule& rule : rules) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}

// What the rule path `path` names in `sample` that is `location`: a plain
// path names one target, a pattern each folder whose name it matches.
bool names(const PlatformPaths& sample, const RulePath& path, const std::string& location) {
  if (path.path.find('*') == std::string::npos) {
    return sample.ruleTarget(path).value_or("") == location;
  }
  const Result<TargetPattern> pattern = sample.rulePattern(path);
  if (!pattern || !containsPath(pattern->folder, location, sample.style())) return false;
  const std::string below =
      paths::relative(pattern->folder, location, sample.style()).value_or(".");
  const std::vector<std::string_view> elements = paths::split(below, sample.style());
  return !elements.empty() && sample.patternTarget(path, elements[0]).value_or("") == location;
}

// The rows name exactly the rule's paths on both platforms, resolved
// lexically on every host, so the Windows layout is checked on Linux too:
// each location is named by a path of the rule, and each path names one of
// the locations (a pattern at least one).
TEST(DeveloperHome, RowsNameEveryPathOfTheirRuleOnBothPlatforms) {
  const auto catalog = shippedCatalog();
  ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
  for (const Platform platform : {Platform::windows, Platform::gnuLinux}) {
    const PlatformPaths sample = samplePaths(platform);
    const std::vector<CatalogRule> rules = catalog->rulesFor(platform);
    for (const Expected& row : expectations()) {
      SCOPED_TRACE(std::string(platformName(platform)) + " " + row.rule);
      const CatalogRule* rule = findRule(rules, row.rule);
      if (locationsOn(row, platform).empty()) {
        EXPECT_EQ(rule, nullptr);
        continue;
      }
      ASSERT_NE(rule, nullptr);
      std::vector<std::string> locations;
      for (const std::string& location : locationsOn(row, platform)) {
        locations.push_back(inHome(sample, location));
      }
      for (const std::string& location : locations) {
        bool named = false;
        for (const RulePath& path : rule->desktop.at(platform)) {
          named = named || names(sample, path, location);
        }
        EXPECT_TRUE(named) << location << " is named by no path of the rule";
      }
      for (const RulePath& path : rule->desktop.at(platform)) {
        bool used = false;
        for (const std::string& location : locations) used = used || names(sample, path, location);
        EXPECT_TRUE(used) << path.root << ": " << path.path << " names none of the locations";
      }
    }
  }
}

class DeveloperHomeScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The roots come from the same variables the engine reads at start.
    // The lookup stays in the folders for rule paths, so it holds its own copy.
    auto paths = userPathsFrom(
        nativePlatform(),
        [this](std::string_view name) -> std::optional<std::string> {
          const auto found = environment_.find(std::string(name));
          if (found == environment_.end()) return std::nullopt;
          return found->second;
        },
        platform::resolveLinks);
    ASSERT_TRUE(paths.has_value()) << paths.error().message();
    folders_ = std::move(*paths);
    const fs::path bin = fs::path(engineExecutable()).parent_path();
    auto store = newCatalogStore(folders_, bin.string());
    ASSERT_TRUE(store.has_value()) << store.error().message();
    catalog_ = std::move(*store);
  }
  fs::path at(const std::string& relative) const { return fs::path(inHome(folders_, relative)); }
  // Scans the home folder; the plan of a successful scan is kept in plan_.
  Result<ScanResult> scan() {
    TRY_ASSIGN(FinishedScan scanned, scanFolder(ctx_, "", *catalog_, folders_));
    plan_ = std::move(scanned.plan);
    return std::move(scanned.result);
  }
  void file(const std::string& relative, size_t bytes = 64) {
    writeFile(at(relative), std::string(bytes, 'x'));
  }
  const Item* item(const ScanResult& result, const std::string& id) const {
    for (const Item& candidate : result.items) {
      if (candidate.id == id) return &candidate;
    }
    return nullptr;
  }

  TempDir home_;
  // The variables the engine reads at start, and any a test adds.
  std::map<std::string, std::optional<std::string>> environment_ = engineOptions(home_).env;
  Context ctx_;
  PlatformPaths folders_{nativePlatform()};
  std::unique_ptr<CatalogStore> catalog_;
  std::optional<CleanPlan> plan_;
};

TEST_F(DeveloperHomeScan, FindsEachLocationWithItsSafety) {
  const Platform platform = nativePlatform();
  for (const Expected& row : expectations()) {
    for (const std::string& location : locationsOn(row, platform)) {
      file(location + "/a/one.bin");
      file(location + "/two.bin", 100);
    }
  }
  // What sits beside the caches and must stay where it is.
  const bool windows = platform == Platform::windows;
  const std::string local = windows ? "AppData/Local/" : ".cache/";
  const std::string roaming = windows ? "AppData/Roaming/" : ".config/";
  const std::vector<std::string> privateFiles = {
      ".ssh/id_ed25519",
      ".npmrc",
      ".cargo/credentials.toml",
      ".m2/settings.xml",
      ".gradle/gradle.properties",
      ".keras/keras.json",
      ".ollama/id_ed25519",
      ".cache/huggingface/token",
      windows ? "AppData/Roaming/terraform.d/credentials.tfrc.json"
              : ".terraform.d/credentials.tfrc.json",
      local + "deno/location_data/origin/local_storage",
      local + "deno/deno_history.txt",
      local + "JetBrains/IntelliJIdea2024.3/LocalHistory/changes.storageData",
      roaming + "Code/User/History/entries.json",
      ".minikube/profiles/minikube/config.json",
      ".minikube/certs/ca-key.pem",
      ".vagrant.d/insecure_private_key",
      ".vscode-server/data/User/settings.json",
      "miniconda3/envs/ml/bin/python",
      ".conda/environments.txt",
      ".platformio/appstate.json",
      windows ? "AppData/Local/Volta/tools/user/platform.json" : ".volta/tools/user/platform.json",
      windows ? "AppData/Roaming/stack/config.yaml" : ".stack/config.yaml",
      windows ? "AppData/Roaming/Godot/app_userdata/Game/save.dat"
              : ".local/share/godot/app_userdata/Game/save.dat",
      windows ? "AppData/Roaming/nvm/settings.txt" : ".nvm/alias/default",
      ".sdkman/etc/config",
      local + "JetBrains/PyCharm2024.1/LocalHistory/changes.storageData",
      roaming + "Code - Insiders/User/settings.json",
      roaming + "Cursor/User/settings.json",
      ".codex/auth.json",
      ".gemini/oauth_creds.json",
      ".dartServer/.prompts",
  };
  for (const std::string& secret : privateFiles) file(secret, 10);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();

  for (const Expected& row : expectations()) {
    const std::vector<std::string>& locations = locationsOn(row, platform);
    const Item* found = item(*result, row.rule);
    if (locations.empty()) {
      EXPECT_EQ(found, nullptr) << row.rule;
      continue;
    }
    ASSERT_NE(found, nullptr) << row.rule;
    EXPECT_EQ(found->safety, row.safety) << row.rule;
    EXPECT_EQ(found->cleanable, row.cleanable) << row.rule;
    EXPECT_EQ(found->kind, ItemKind::cache) << row.rule;
    std::vector<std::string> entries;
    for (const Entry& entry : found->entries) entries.push_back(entry.path);
    std::vector<std::string> expected;
    for (const std::string& location : locations) expected.push_back(at(location).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected) << row.rule;
    EXPECT_GE(found->bytes, static_cast<int64_t>(164 * locations.size())) << row.rule;
  }

  // Nothing a clean may move holds a secret or the user's own data.
  for (const auto& [id, targets] : plan_->targets) {
    for (const MeasuredTarget& target : targets) {
      for (const std::string& secret : privateFiles) {
        EXPECT_FALSE(containsPath(target.entry.path, at(secret).string()))
            << id << ": " << target.entry.path << " holds " << secret;
      }
    }
  }
}

// The Playwright MCP server keeps browser profiles (logins) among the
// Playwright browsers: once one exists, the folder is shown but never moved.
TEST_F(DeveloperHomeScan, PlaywrightFolderWithAnAgentProfileIsOnlyShown) {
  const std::string folder = nativePlatform() == Platform::windows ? "AppData/Local/ms-playwright"
                                                                   : ".cache/ms-playwright";
  file(folder + "/chromium-1140/chrome-linux/chrome", 500);
  file(folder + "/mcp-chrome-profile/Default/Cookies", 20);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* browsers = item(*result, "playwright-browsers");
  ASSERT_NE(browsers, nullptr);
  EXPECT_FALSE(browsers->cleanable);
  EXPECT_EQ(browsers->safety, Safety::review);
  EXPECT_EQ(browsers->bytes, 520);
  const Item* profiles = item(*result, "playwright-mcp-profiles");
  ASSERT_NE(profiles, nullptr);
  EXPECT_FALSE(profiles->cleanable);
  ASSERT_EQ(profiles->entries.size(), 1u);
  EXPECT_EQ(profiles->entries[0].path, at(folder + "/mcp-chrome-profile").string());
  EXPECT_TRUE(plan_->targets.empty());
}

// Volta reads a file in its Node.js downloads whenever it runs that version,
// and minikube's cached images may be the only copy of an image: neither is
// offered as safe.
TEST_F(DeveloperHomeScan, VoltaKeepsItsNodeDownloadsAndMinikubeImagesAreReviewed) {
  const std::string volta =
      nativePlatform() == Platform::windows ? "AppData/Local/Volta/tools/" : ".volta/tools/";
  file(volta + "inventory/node/node-v20.11.0-linux-x64.tar.gz", 300);
  file(volta + "inventory/node/node-v20.11.0-npm", 6);
  file(volta + "inventory/npm/npm-10.5.0.tgz", 200);
  file(volta + "inventory/yarn/yarn-1.22.19.tgz", 100);
  file(volta + "image/node/20.11.0/bin/node", 400);
  file(".minikube/cache/iso/amd64/minikube-v1.32.1-amd64.iso", 500);
  file(".minikube/cache/images/amd64/my-app_dev", 700);
  file(".minikube/cache/linux/amd64/v1.28.3/kubectl", 50);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* inventory = item(*result, "volta-inventory");
  ASSERT_NE(inventory, nullptr);
  EXPECT_EQ(inventory->safety, Safety::safe);
  EXPECT_EQ(inventory->bytes, 300);
  for (const Item& found : result->items) {
    for (const Entry& entry : found.entries) {
      EXPECT_FALSE(containsPath(entry.path, at(volta + "inventory/node").string()))
          << found.id << ": " << entry.path;
    }
  }
  const Item* cache = item(*result, "minikube-cache");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->safety, Safety::safe);
  EXPECT_EQ(cache->bytes, 550);
  const Item* images = item(*result, "minikube-images");
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->safety, Safety::review);
  EXPECT_TRUE(images->cleanable);
  ASSERT_EQ(images->entries.size(), 1u);
  EXPECT_EQ(images->entries[0].path, at(".minikube/cache/images").string());
  EXPECT_NE(images->note.find("may exist nowhere else"), std::string::npos);
}

// The stacks of the shipped catalogue in a scan of the home folder: each
// project is one review item whose entries are exactly its artefacts, and
// whose note names its stack and then what moving an artefact loses.
TEST_F(DeveloperHomeScan, FindsProjectsOfTheNewStacksAndLeavesNestedSourcesAlone) {
  file("code/engine/CMakeLists.txt");
  writeCMakeTree(at("code/engine/out/build/x64-Debug"), at("code/engine"));
  writeCMakeTree(at("code/engine/cmake-build-release"), at("code/engine"));
  file("code/engine/cmake-build-release/bin/engine", 300);
  file("code/firmware/platformio.ini");
  file("code/firmware/.pio/build/firmware.elf", 200);
  file("code/infra/main.tf");
  file("code/infra/.terraform/providers/aws", 500);
  file("code/app/pubspec.yaml");
  file("code/app/.dart_tool/package_config.json", 30);
  file("code/app/build/pubspec.yaml");
  file("code/app/build/lib/main.dart", 40);
  file("code/crate/Cargo.toml");
  file("code/crate/target/debug/app", 700);
  file("code/android/app/build.gradle");
  file("code/android/app/.cxx/Debug/3f1a/arm64-v8a/build.ninja", 90);
  file("code/android/app/.externalNativeBuild/cmake/debug/x86/build.ninja", 80);
  file("code/desktop/Desktop.sln");
  file("code/desktop/.vs/Desktop/v17/.suo", 60);
  file("code/desktop/Gui/Gui.vcxproj");
  writeMSBuildOutput(at("code/desktop/Gui/x64/Debug"), "Gui");
  file("code/service/Service.csproj");
  file("code/service/bin/Debug/net8.0/Service.dll", 120);
  file("code/service/obj/project.assets.json", 20);
  file("code/legacy/Legacy.csproj");
  file("code/legacy/bin/ThirdParty.dll", 400);
  file("code/legacy/bin/ThirdParty.dll.refresh", 40);
  file("code/legacy/obj/Debug/Legacy.dll", 70);
  file("code/shop/composer.json");
  file("code/shop/vendor/autoload.php", 10);
  file("code/shop/vendor/acme/lib/composer.json", 50);
  file("code/site/composer.json");
  file("code/site/vendor/own/helpers.php", 50);  // no autoloader: the project's own code
  file("code/live/terragrunt.hcl");
  file("code/live/.terragrunt-cache/a1/b2/main.tf", 30);
  file("code/live/.terragrunt-cache/a1/b2/.terraform/providers/aws", 400);
  file("code/scala/build.sbt");
  file("code/scala/.bloop/root.json", 20);
  file("code/scala/.metals/metals.h2.db", 80);
  file("code/scala/.bsp/sbt.json", 5);
  file("code/scala/target/scala-3.3.1/classes/A.class", 25);
  file("code/deno-app/deno.json");
  file("code/deno-app/node_modules/.deno/chalk@5.3.0/node_modules/chalk/package.json", 45);
  file("code/demo/meson.build");
  writeMesonTree(at("code/demo/builddir"), at("code/demo"));
  file("code/demo/builddir/libdemo.so", 150);
  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();

  struct Row {
    std::string folder;
    std::string stack;  // the note's first line
    std::vector<std::string> entries;
    std::string lost;  // in the lines that follow: what a move loses; empty when none
  };
  const std::vector<Row> rows = {
      {"code/engine",
       "CMake",
       {"code/engine/cmake-build-release", "code/engine/out/build/x64-Debug"},
       ""},
      {"code/firmware", "PlatformIO", {"code/firmware/.pio"}, "downloaded"},
      {"code/infra", "Terraform", {"code/infra/.terraform"}, "workspace"},
      {"code/app", "Flutter/Dart", {"code/app/.dart_tool"}, ""},
      {"code/android/app",
       "Gradle",
       {"code/android/app/.cxx", "code/android/app/.externalNativeBuild"},
       ""},
      {"code/desktop",
       "Visual Studio",
       {"code/desktop/.vs", "code/desktop/Gui/x64/Debug"},
       "breakpoints"},
      {"code/service", ".NET", {"code/service/bin", "code/service/obj"}, ""},
      {"code/legacy", ".NET", {"code/legacy/obj"}, ""},
      {"code/shop", "Composer", {"code/shop/vendor"}, ""},
      {"code/live", "Terragrunt", {"code/live/.terragrunt-cache"}, ""},
      {"code/scala",
       "Scala (sbt)",
       {"code/scala/.bloop", "code/scala/.bsp", "code/scala/.metals", "code/scala/target"},
       ""},
      {"code/deno-app", "Deno", {"code/deno-app/node_modules"}, ""},
      {"code/demo", "Meson", {"code/demo/builddir"}, ""},
  };
  size_t projects = 0;
  for (const Item& found : result->items) projects += found.kind == ItemKind::project ? 1 : 0;
  // No item for the member package, the untagged target or the vendor folder
  // without its autoloader.
  EXPECT_EQ(projects, rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    const Item* found = item(*result, projectId(at(row.folder).string()));
    ASSERT_NE(found, nullptr);
    const size_t feed = found->note.find('\n');
    EXPECT_EQ(found->note.substr(0, feed), row.stack);
    if (row.lost.empty()) {
      EXPECT_EQ(feed, std::string::npos) << found->note;
    } else {
      ASSERT_NE(feed, std::string::npos) << found->note;
      EXPECT_NE(found->note.find(row.lost, feed), std::string::npos) << found->note;
    }
    EXPECT_EQ(found->safety, Safety::review);
    EXPECT_TRUE(found->cleanable);
    std::vector<std::string> entries;
    for (const Entry& entry : found->entries) entries.push_back(entry.path);
    std::vector<std::string> expected;
    for (const std::string& path : row.entries) expected.push_back(at(path).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
  }
  EXPECT_EQ(item(*result, projectId(at("code/site").string())), nullptr);
}

}  // namespace
}  // namespace dravik::test

namespace dravik::test {
namespace {

std::vector<std::string> entryPaths(const Item* item) {
  std::vector<std::string> paths;
  if (item != nullptr) {
    for (const Entry& entry : item->entries) paths.push_back(entry.path);
  }
  return paths;
}

// A tool's own variable moves its store: inside the scan folder, the folder it
// names is the rule's target and the tool's default folder no longer is;
// outside the scan folder or at a protected place it gives nothing.
TEST_F(DeveloperHomeScan, AToolsOwnVariableMovesItsStore) {
  const bool windows = nativePlatform() == Platform::windows;
  for (const std::string& location : std::vector<std::string>{
           ".cargo/registry/cache", "go/pkg/mod",
           windows ? "AppData/Local/pip/Cache" : ".cache/pip", ".cache/huggingface/hub",
           "tools/cargo/registry/cache", "tools/cargo/registry/index", "tools/gomod/cache/download",
           "tools/pip/http", "tools/hf/hub/models--a--b", "work/notes", "Documents/pip/http",
           ".ssh/cargo/registry/cache"}) {
    file(location + "/x.bin", 100);
  }
  file("tools/hf/token", 10);
  TempDir outside;
  writeFile(outside / "pip" / "http" / "x.bin", std::string(100, 'x'));

  struct Row {
    std::string rule;
    std::map<std::string, std::string> variables;  // values absolute
    std::string scanned;                           // in the home folder
    std::vector<std::string> entries;
  };
  const std::vector<Row> rows = {
      {"cargo-registry-cache",
       {{"CARGO_HOME", at("tools/cargo").string()}},
       "",
       {"tools/cargo/registry/cache", "tools/cargo/registry/index"}},
      {"go-module-cache", {{"GOMODCACHE", at("tools/gomod").string()}}, "", {"tools/gomod"}},
      {"pip-cache", {{"PIP_CACHE_DIR", at("tools/pip").string()}}, "", {"tools/pip"}},
      {"huggingface-hub-cache", {{"HF_HOME", at("tools/hf").string()}}, "", {"tools/hf/hub"}},
      // Outside the scan folder: of a subfolder, or of the home folder.
      {"cargo-registry-cache", {{"CARGO_HOME", at("tools/cargo").string()}}, "work", {}},
      {"pip-cache", {{"PIP_CACHE_DIR", (outside / "pip").string()}}, "", {}},
      // A protected folder, a private one, and the folder of HF_HOME, which
      // holds the token too.
      {"pip-cache", {{"PIP_CACHE_DIR", at("Documents").string()}}, "", {}},
      {"cargo-registry-cache", {{"CARGO_HOME", at(".ssh/cargo").string()}}, "", {}},
      {"huggingface-hub-cache",
       {{"HF_HOME", at("tools/hf").string()}, {"HF_HUB_CACHE", at("tools/hf").string()}},
       "",
       {}},
  };
  for (const Row& row : rows) {
    std::string where = row.rule + " in " + (row.scanned.empty() ? "the home folder" : row.scanned);
    for (const auto& [name, value] : row.variables) {
      where += " " + name + "=" + value;
      environment_[name] = value;
    }
    SCOPED_TRACE(where);
    const std::string root = row.scanned.empty() ? "" : at(row.scanned).string();
    auto result = scanFolder(ctx_, root, *catalog_, folders_);
    ASSERT_TRUE(result) << result.error().message();
    std::vector<std::string> expected;
    for (const std::string& entry : row.entries) expected.push_back(at(entry).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entryPaths(item(result->result, row.rule)), expected);
    for (const auto& [id, targets] : result->plan.targets) {
      for (const MeasuredTarget& target : targets) {
        EXPECT_FALSE(containsPath(target.entry.path, at("tools/hf/token").string())) << id;
      }
    }
    for (const auto& [name, value] : row.variables) environment_.erase(name);
  }
}

// The folders that current versions of pipx and of the Visual Studio Code
// server write, beside what must stay.
TEST_F(DeveloperHomeScan, FindsTheStoresOfCurrentPipxAndCodeServers) {
  const bool windows = nativePlatform() == Platform::windows;
  const std::string pipxCache = windows ? "AppData/Local/pipx/pipx/Cache" : ".cache/pipx";
  file(pipxCache + "/5b1e3a7c/bin/cowsay", 300);
  file(pipxCache + "/5b1e3a7c/pipx_metadata.json", 40);
  const std::string pipxHome = windows ? "AppData/Local/pipx/pipx" : ".local/share/pipx";
  file(pipxHome + "/venvs/black/bin/black", 500);
  const std::string serverFolder = ".vscode-server/cli/servers/";
  file(serverFolder + "Stable-17baf841131aa23349f217ca7c570c76ee87b957/server/bin/code-server",
       700);
  file(serverFolder + "Stable-17baf841131aa23349f217ca7c570c76ee87b957/log.txt", 20);
  file(serverFolder + "Stable-fee1edb8d6d72a0ddff41e5f71a671c23ed924b9/server/node", 900);
  file(serverFolder + "lru.json", 80);
  file(".vscode-server/cli/code-0f8c2bd1", 60);
  file(".vscode-server-insiders/cli/servers/Insiders-8b1f0e3a/server/node", 400);
  file(".vscode-server/extensions/ms-python.python-2024.2.0/package.json", 50);
  file(".vscode-server/data/Machine/settings.json", 10);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* pipx = item(*result, "pipx-run-cache");
  ASSERT_NE(pipx, nullptr);
  EXPECT_EQ(entryPaths(pipx), std::vector<std::string>{at(pipxCache).string()});
  EXPECT_EQ(pipx->safety, Safety::safe);
  EXPECT_TRUE(pipx->cleanable);

  const Item* servers = item(*result, "vscode-server");
  if (windows) {
    EXPECT_EQ(servers, nullptr);  // remote servers are a Linux rule
    return;
  }
  ASSERT_NE(servers, nullptr);
  EXPECT_EQ(entryPaths(servers),
            (std::vector<std::string>{
                at(".vscode-server-insiders/cli/servers/Insiders-8b1f0e3a").string(),
                at(serverFolder + "Stable-17baf841131aa23349f217ca7c570c76ee87b957").string(),
                at(serverFolder + "Stable-fee1edb8d6d72a0ddff41e5f71a671c23ed924b9").string()}));
  EXPECT_EQ(servers->bytes, 400 + 720 + 900);
  EXPECT_EQ(servers->safety, Safety::safe);
  EXPECT_TRUE(servers->cleanable);
}

// The caches and logs of each IDE version are targets of their own; a folder
// of the same vendor that names no IDE version is left alone.
TEST_F(DeveloperHomeScan, FindsEachJetBrainsVersionAsATargetOfItsOwn) {
  const std::string jetbrains =
      nativePlatform() == Platform::windows ? "AppData/Local/JetBrains/" : ".cache/JetBrains/";
  file(jetbrains + "IntelliJIdea2024.2/caches/content.dat", 100);
  file(jetbrains + "IntelliJIdea2024.3/caches/content.dat", 200);
  file(jetbrains + "IntelliJIdea2024.3/log/idea.log", 30);
  file(jetbrains + "IntelliJIdea2024.3/LocalHistory/changes.storageData", 40);
  file(jetbrains + "IntelliJIdea2024.3/index/a", 50);
  file(jetbrains + "Toolbox/caches/x", 60);
  file(jetbrains + "Fleet/caches/x", 70);

  auto result = scan();
  ASSERT_TRUE(result) << result.error().message();
  const Item* versions = item(*result, "jetbrains-version-caches");
  ASSERT_NE(versions, nullptr);
  EXPECT_EQ(entryPaths(versions),
            (std::vector<std::string>{at(jetbrains + "IntelliJIdea2024.2/caches").string(),
                                      at(jetbrains + "IntelliJIdea2024.3/caches").string(),
                                      at(jetbrains + "IntelliJIdea2024.3/log").string()}));
  EXPECT_EQ(versions->bytes, 330);
  EXPECT_TRUE(versions->cleanable);
  EXPECT_EQ(versions->safety, Safety::safe);
  // The vendor's whole folder is only shown.
  const Item* whole = item(*result, "jetbrains-caches");
  ASSERT_NE(whole, nullptr);
  EXPECT_FALSE(whole->cleanable);
}

}  // namespace
}  // namespace dravik::test

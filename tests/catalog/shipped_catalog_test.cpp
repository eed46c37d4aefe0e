// The catalogue that ships with the program, as the build placed it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lexical_path.h"
#include "catalog/catalog_store.h"
#include "paths/path_rules.h"
#include "support/process.h"
#include "support/shipped_catalog.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

TEST(ShippedCatalog, ParsesAndVerifiesWithTheBuiltInKey) {
  const std::string source = test::readFile(std::string(DRAVIK_SOURCE_DIR) + "/catalog/rules.json");
  const auto catalog = parseCatalog(source);
  ASSERT_TRUE(catalog.has_value()) << catalog.error().message();
  EXPECT_FALSE(catalog->rulesFor(Platform::windows).empty());
  EXPECT_FALSE(catalog->rulesFor(Platform::gnuLinux).empty());
  EXPECT_FALSE(catalog->aiMarkers.empty());

  // The files beside the executable are that document and its signature.
  const std::filesystem::path bin = std::filesystem::path(test::engineExecutable()).parent_path();
  EXPECT_EQ(test::readFile(bin / "rules.json"), source);
  test::TempDir state;
  PlatformPaths paths(Platform::windows);
  paths.state = state.str();
  const auto store = newCatalogStore(paths, bin.string());
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ((*store)->bundled.version, catalog->version);
}

// A name that `pattern` matches: its "*" standing for "0".
std::string sampleName(std::string_view pattern) {
  std::string name(pattern);
  name.replace(name.find('*'), 1, "0");
  return name;
}

// The targets of a rule path in `sample`: a plain path's one, and for a
// pattern a target for each of `names` it matches and for a sample name.
std::vector<std::string> targetsOf(const PlatformPaths& sample, const RulePath& path,
                                   const std::vector<std::string>& names = {}) {
  std::vector<std::string> targets;
  if (path.path.find('*') == std::string::npos) {
    if (auto target = sample.ruleTarget(path)) targets.push_back(std::move(*target));
    return targets;
  }
  const Result<TargetPattern> pattern = sample.rulePattern(path);
  if (!pattern) return targets;
  std::vector<std::string> candidates = {sampleName(pattern->name)};
  for (const std::string& place : names) {
    if (!containsPath(pattern->folder, place, sample.style())) continue;
    const std::string below = paths::relative(pattern->folder, place, sample.style()).value_or(".");
    const std::vector<std::string_view> elements = paths::split(below, sample.style());
    if (!elements.empty() && elements[0] != ".") candidates.emplace_back(elements[0]);
  }
  for (const std::string& name : candidates) {
    if (auto target = sample.patternTarget(path, name)) targets.push_back(std::move(*target));
  }
  return targets;
}

// Every shipped path resolves to a target below a sample home that is
// neither protected nor private: a pattern for a name it matches, and a path
// with variables also for each of them set to a folder of the home folder.
TEST(ShippedCatalog, EveryPathIsAnAllowedTarget) {
  const auto catalog = test::shippedCatalog();
  ASSERT_TRUE(catalog.has_value());
  // Every platform's paths are checked on every host: the rule targets are lexical.
  for (const Platform platform : {Platform::windows, Platform::gnuLinux}) {
    PlatformPaths sample = test::samplePaths(platform);
    const auto rules = catalog->rulesFor(platform);
    EXPECT_FALSE(rules.empty()) << platformName(platform);
    for (const CatalogRule& rule : rules) {
      for (const RulePath& path : rule.desktop.at(platform)) {
        const std::string where = std::string(platformName(platform)) + " " + rule.id + ": " +
                                  path.root + "/" + path.path;
        sample.environment = nullptr;
        EXPECT_EQ(targetsOf(sample, path).size(), 1u) << where;
        for (const RuleVariable& variable : path.variables) {
          const std::string folder = test::inHome(sample, "moved/" + variable.name);
          sample.environment = [&](std::string_view name) -> std::optional<std::string> {
            if (name == variable.name) return folder;
            return std::nullopt;
          };
          const std::vector<std::string> moved = targetsOf(sample, path);
          ASSERT_EQ(moved.size(), 1u) << where << " with " << variable.name;
          EXPECT_TRUE(containsPath(folder, moved[0], sample.style())) << where << ": " << moved[0];
        }
      }
    }
  }
}

// One resolved rule path of the shipped catalogue.
struct Location {
  std::string rule;
  std::string path;
  bool detectOnly = false;
};

// The shipped locations in `sample`; a pattern gives a location for each of
// `names` it matches and for a sample name.
std::vector<Location> locationsFor(const CatalogFile& catalog, const PlatformPaths& sample,
                                   const std::vector<std::string>& names = {}) {
  std::vector<Location> found;
  for (const CatalogRule& rule : catalog.rulesFor(sample.platform())) {
    for (const RulePath& path : rule.desktop.at(sample.platform())) {
      for (std::string& target : targetsOf(sample, path, names)) {
        found.push_back({rule.id, std::move(target), path.detectOnly});
      }
    }
  }
  return found;
}

// Places that hold secrets or the user's own data, by root, from each tool's
// documentation (catalog/SOURCES.md names the pages). Folders named after an
// IDE version appear with one sample version.
const std::map<Platform, std::vector<RulePath>>& privatePlaces() {
  static const std::map<Platform, std::vector<RulePath>> places = {
      {Platform::windows,
       {
           {"home", ".ssh"},
           {"home", ".gnupg"},
           {"roamingAppData", "gnupg"},
           {"home", ".aws"},
           {"home", ".azure"},
           {"roamingAppData", "gcloud"},
           {"home", ".kube"},
           {"home", ".npmrc"},
           {"home", ".pypirc"},
           {"roamingAppData", "pypoetry/auth.toml"},
           {"home", ".cargo/credentials.toml"},
           {"home", ".m2/settings.xml"},
           {"home", ".m2/settings-security.xml"},
           {"home", ".gradle/gradle.properties"},
           {"home", ".docker/config.json"},
           {"roamingAppData", "terraform.d/credentials.tfrc.json"},
           {"roamingAppData", "Composer/auth.json"},
           {"roamingAppData", "NuGet/NuGet.Config"},
           {"roamingAppData", "cabal/config"},
           {"home", ".cache/huggingface/token"},
           {"home", ".cache/huggingface/stored_tokens"},
           {"home", ".ollama/id_ed25519"},
           {"home", ".keras/keras.json"},
           {"home", ".git-credentials"},
           {"home", ".config/git/credentials"},
           {"roamingAppData", "Code/User/History"},
           {"roamingAppData", "Code/User/settings.json"},
           {"localAppData", "JetBrains/IntelliJIdea2024.3/LocalHistory"},
           {"localAppData", "JetBrains/Toolbox"},
           {"localAppData", "deno/location_data"},
           {"localAppData", "deno/deno_history.txt"},
           {"localAppData", "Google/Chrome/User Data"},
           {"localAppData", "Microsoft/Edge/User Data"},
           {"roamingAppData", "Mozilla/Firefox/Profiles"},
           {"localAppData", "ms-playwright/mcp-chrome-profile"},
           {"localAppData", "ms-playwright/mcp-msedge-profile"},
           {"home", ".minikube/profiles"},
           {"home", ".minikube/certs"},
           {"home", ".vagrant.d/insecure_private_key"},
           {"home", ".vagrant.d/data"},
           {"home", "miniconda3/envs"},
           {"home", "anaconda3/envs"},
           {"home", ".conda/environments.txt"},
           {"home", ".platformio/appstate.json"},
           {"localAppData", "Volta/tools/user"},
           {"roamingAppData", "stack/config.yaml"},
           {"roamingAppData", "Godot/app_userdata"},
           {"roamingAppData", "Godot/editor_settings-4.tres"},
           {"roamingAppData", "nvm/settings.txt"},
           {"roamingAppData", "Code - Insiders/User/History"},
           {"roamingAppData", "Cursor/User/History"},
           {"roamingAppData", "Windsurf/User/History"},
           {"localAppData", "JetBrains/PyCharm2024.1/LocalHistory"},
           {"localAppData", "Google/AndroidStudio2024.2/LocalHistory"},
           {"localAppData", ".dartServer/.prompts"},
           {"home", ".claude/.credentials.json"},
           {"home", ".codex/auth.json"},
           {"home", ".gemini/oauth_creds.json"},
       }},
      {Platform::gnuLinux,
       {
           {"home", ".ssh"},
           {"home", ".gnupg"},
           {"home", ".aws"},
           {"home", ".azure"},
           {"config", "gcloud"},
           {"home", ".kube"},
           {"home", ".password-store"},
           {"data", "keyrings"},
           {"home", ".npmrc"},
           {"home", ".pypirc"},
           {"config", "pypoetry/auth.toml"},
           {"home", ".cargo/credentials.toml"},
           {"home", ".m2/settings.xml"},
           {"home", ".m2/settings-security.xml"},
           {"home", ".gradle/gradle.properties"},
           {"home", ".docker/config.json"},
           {"home", ".terraform.d/credentials.tfrc.json"},
           {"config", "composer/auth.json"},
           {"config", "NuGet/NuGet.Config"},
           {"config", "cabal/config"},
           {"home", ".stack/config.yaml"},
           {"cache", "huggingface/token"},
           {"cache", "huggingface/stored_tokens"},
           {"home", ".ollama/id_ed25519"},
           {"home", ".keras/keras.json"},
           {"home", ".git-credentials"},
           {"config", "git/credentials"},
           {"config", "Code/User/History"},
           {"config", "Code/User/settings.json"},
           {"cache", "JetBrains/IntelliJIdea2024.3/LocalHistory"},
           {"cache", "JetBrains/Toolbox"},
           {"cache", "deno/location_data"},
           {"cache", "deno/deno_history.txt"},
           {"config", "google-chrome"},
           {"config", "chromium"},
           {"home", ".mozilla/firefox"},
           {"cache", "ms-playwright/mcp-chrome-profile"},
           {"cache", "ms-playwright/mcp-msedge-profile"},
           {"home", ".minikube/profiles"},
           {"home", ".minikube/certs"},
           {"home", ".vagrant.d/insecure_private_key"},
           {"home", ".vagrant.d/data"},
           {"home", "miniconda3/envs"},
           {"home", "anaconda3/envs"},
           {"home", ".conda/environments.txt"},
           {"home", ".platformio/appstate.json"},
           {"home", ".volta/tools/user"},
           {"home", ".vscode-server/data"},
           {"data", "godot/app_userdata"},
           {"config", "godot/editor_settings-4.tres"},
           {"home", ".nvm/alias"},
           {"home", ".sdkman/etc"},
           {"config", "Code - Insiders/User/History"},
           {"config", "Cursor/User/History"},
           {"config", "Windsurf/User/History"},
           {"cache", "JetBrains/PyCharm2024.1/LocalHistory"},
           {"cache", "Google/AndroidStudio2024.2/LocalHistory"},
           {"home", ".dartServer/.prompts"},
           {"home", ".claude/.credentials.json"},
           {"home", ".codex/auth.json"},
           {"home", ".gemini/oauth_creds.json"},
       }},
  };
  return places;
}

// No location that may be moved takes a secret or the user's own data with it.
// A place inside a location is allowed only when a detect-only location holds
// it too: the scan then keeps the outer location from being moved whenever
// that place exists.
TEST(ShippedCatalog, NoMovableLocationHoldsSecretsOrUserData) {
  const auto catalog = test::shippedCatalog();
  ASSERT_TRUE(catalog.has_value());
  for (const auto& [platform, places] : privatePlaces()) {
    const PlatformPaths sample = test::samplePaths(platform);
    const PathStyle style = sample.style();
    std::vector<std::string> placePaths;
    for (const RulePath& place : places) {
      placePaths.push_back(
          paths::join(sample.roots.at(place.root), paths::fromSlash(place.path, style), style));
    }
    // A pattern is also tried with each name a private place has below its folder.
    const std::vector<Location> locations = locationsFor(*catalog, sample, placePaths);
    for (const std::string& placePath : placePaths) {
      for (const Location& location : locations) {
        if (location.detectOnly || !containsPath(location.path, placePath, style)) continue;
        bool guarded = false;
        for (const Location& guard : locations) {
          guarded =
              guarded || (guard.detectOnly && containsPath(location.path, guard.path, style) &&
                          containsPath(guard.path, placePath, style));
        }
        EXPECT_TRUE(guarded) << platformName(platform) << " " << location.rule << ": "
                             << location.path << " holds " << placePath;
      }
    }
  }
}

// A location that holds another is never moved (the scan shows it only), so
// two rules must not overlap unless the inner one is a detect-only guard or
// the outer one is detect-only itself, as the Android SDK is around its
// emulator images.
TEST(ShippedCatalog, LocationsDoNotOverlap) {
  const auto catalog = test::shippedCatalog();
  ASSERT_TRUE(catalog.has_value());
  for (const Platform platform : {Platform::windows, Platform::gnuLinux}) {
    const PlatformPaths sample = test::samplePaths(platform);
    const std::vector<Location> locations = locationsFor(*catalog, sample);
    for (size_t outer = 0; outer < locations.size(); ++outer) {
      for (size_t inner = 0; inner < locations.size(); ++inner) {
        if (outer == inner || locations[outer].detectOnly ||
            !containsPath(locations[outer].path, locations[inner].path, sample.style())) {
          continue;
        }
        EXPECT_TRUE(locations[inner].detectOnly)
            << platformName(platform) << " " << locations[outer].rule << ": "
            << locations[outer].path << " holds " << locations[inner].rule << ": "
            << locations[inner].path;
      }
    }
  }
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// The shipped stacks start with the built-in ones, in their order, with the
// same build files; they may only add artefact folders to them.
TEST(ShippedCatalog, ProjectStacksExtendTheBuiltInOnes) {
  const auto catalog =
      parseCatalog(test::readFile(std::string(DRAVIK_SOURCE_DIR) + "/catalog/rules.json"));
  ASSERT_TRUE(catalog.has_value());
  ASSERT_TRUE(catalog->projects.has_value());
  const std::vector<ProjectStack>& shipped = *catalog->projects;
  const std::vector<ProjectStack>& builtIn = builtInProjectStacks();
  ASSERT_GT(shipped.size(), builtIn.size());
  for (size_t i = 0; i < builtIn.size(); ++i) {
    SCOPED_TRACE(builtIn[i].name);
    EXPECT_EQ(shipped[i].name, builtIn[i].name);
    EXPECT_EQ(shipped[i].buildFiles, builtIn[i].buildFiles);
    for (const ArtifactFolder& artifact : builtIn[i].artifacts) {
      bool kept = false;
      for (const ArtifactFolder& other : shipped[i].artifacts) {
        kept = kept || (other.name == artifact.name && other.marker == artifact.marker);
      }
      EXPECT_TRUE(kept) << artifact.name;
    }
  }
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// Engines before artefact patterns and build trees read only "artifacts" and
// refuse a stack without one, or a name with a "*": every shipped stack keeps
// plain artefacts that those engines accept, so they still take the catalogue.
TEST(ShippedCatalog, OlderEnginesStillAcceptTheProjects) {
  const auto catalog = test::shippedCatalog();
  ASSERT_TRUE(catalog.has_value());
  ASSERT_TRUE(catalog->projects.has_value());
  bool newerMembers = false;
  for (const ProjectStack& stack : *catalog->projects) {
    SCOPED_TRACE(stack.name);
    EXPECT_FALSE(stack.artifacts.empty());
    for (const ArtifactFolder& artifact : stack.artifacts) {
      EXPECT_TRUE(portableRelative(artifact.name) && !isPrivate(artifact.name) &&
                  artifact.name.find_first_of("*/") == std::string::npos)
          << artifact.name;
    }
    newerMembers = newerMembers || !stack.artifactPatterns.empty() ||
                   !stack.buildTreeFiles.empty() || !stack.buildTreeFolders.empty();
  }
  EXPECT_TRUE(newerMembers);
}

}  // namespace
}  // namespace dravik

#include "support/engine_env.h"

#include <set>

#include "support/shipped_catalog.h"

namespace dravik::test {
namespace {

// Every variable that a path of the shipped catalogue reads to move a store.
const std::set<std::string>& shippedVariables() {
  static const std::set<std::string> names = [] {
    std::set<std::string> found;
    if (const Result<CatalogFile> catalog = shippedCatalog()) {
      for (const Platform platform : {Platform::windows, Platform::gnuLinux}) {
        for (const CatalogRule& rule : catalog->rulesFor(platform)) {
          for (const RulePath& path : rule.desktop.at(platform)) {
            for (const RuleVariable& variable : path.variables) found.insert(variable.name);
          }
        }
      }
    }
    return found;
  }();
  return names;
}

}  // namespace

ChildProcess::Options engineOptions(const TempDir& home, const std::string& rulesUrl) {
  return engineOptions(home.path(), rulesUrl);
}

ChildProcess::Options engineOptions(const std::filesystem::path& home,
                                    const std::string& rulesUrl) {
  ChildProcess::Options options;
  options.args = {"serve"};
  const std::string root = home.string();
  options.env["DRAVIK_RULES_URL"] = rulesUrl;
  options.env["HOME"] = root;
  options.env["XDG_CACHE_HOME"] = (home / ".cache").string();
  options.env["XDG_CONFIG_HOME"] = (home / ".config").string();
  options.env["XDG_DATA_HOME"] = (home / ".local" / "share").string();
  options.env["XDG_STATE_HOME"] = (home / ".local" / "state").string();
  options.env["USERPROFILE"] = root;
  options.env["LocalAppData"] = (home / "AppData" / "Local").string();
  options.env["AppData"] = (home / "AppData" / "Roaming").string();
  // Stores that the machine running the tests moved elsewhere stay out of
  // every test's engine, which finds the tools' default folders.
  for (const std::string& name : shippedVariables()) options.env[name] = std::nullopt;
  return options;
}

}  // namespace dravik::test

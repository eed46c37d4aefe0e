#include "support/engine_env.h"

namespace dravik::test {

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
  return options;
}

}  // namespace dravik::test

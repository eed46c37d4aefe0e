// The installed program: `cmake --install` of this build folder into a prefix
// of the test's own, and the Debian package `cpack` makes of the same files.
// The installed client must start the installed engine, which must find the
// installed catalogue under share/dravik, with nothing left in the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* probeLine = "{\"action\":\"probe\"}\n";
constexpr const char* probeAnswer = "{\"ok\":false,\"error\":\"unknown desktop operation\"}\n";

RunResult run(const std::string& program, std::vector<std::string> args) {
  ChildProcess::Options options;
  options.args = std::move(args);
  return runProcess(program, options, "");
}

// A home holding a pip cache (a rule of the shipped catalogue) and a Node.js
// project with its dependencies.
void writeHome(const TempDir& home) {
  writeFile(home / ".cache" / "pip" / "http" / "wheel", std::string(30000, 'w'));
  writeFile(home / "code" / "app" / "package.json", "{}");
  writeFile(home / "code" / "app" / "node_modules" / "left-pad" / "index.js",
            std::string(20000, 'x'));
}

// The installed client lists `home` through the engine beside it.
void expectListing(const fs::path& client, const TempDir& home) {
  ChildProcess::Options options = engineOptions(home);
  options.args = {"--list", home.str()};
  const RunResult listed = runProcess(client.string(), options, "");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(listed.out.find("pip-cache"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("app \u00b7 Node.js"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("code/app/node_modules"), std::string::npos) << listed.out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeHome(home_);
    const RunResult installed =
        run(DRAVIK_CMAKE, {"--install", DRAVIK_BINARY_DIR, "--prefix", prefix_.str()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  }

  TempDir prefix_;
  TempDir home_;
};

TEST_F(InstallTest, TheInstalledClientScansThroughTheInstalledEngine) {
  // Executables in bin/, the catalogue in share/dravik/ and not beside them,
  // so the engine can only have found it there.
  for (const char* file : {"bin/dravik", "bin/dravik-core", "share/dravik/rules.json",
                           "share/dravik/rules.json.sig"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
  }
  EXPECT_FALSE(fs::exists(prefix_ / "bin" / "rules.json"));
  EXPECT_EQ(fs::status(prefix_ / "bin" / "dravik").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  expectListing(prefix_ / "bin" / "dravik", home_);
}

TEST_F(InstallTest, TheInstalledEngineRefusesToStartWithoutItsCatalogue) {
  const fs::path rules = prefix_ / "share" / "dravik" / "rules.json";
  fs::remove(rules);

  ChildProcess::Options options = engineOptions(home_);
  const RunResult engine =
      runProcess((prefix_ / "bin" / "dravik-core").string(), options, probeLine);
  EXPECT_EQ(engine.status, 1);
  EXPECT_EQ(engine.err, "");
  // The message names the file where the installed engine looked for it.
  EXPECT_TRUE(engine.out.starts_with("{\"ok\":false,\"error\":\"read bundled catalogue: open " +
                                     rules.string()))
      << engine.out;

  options.args = {"--list", home_.str()};
  const RunResult client = runProcess((prefix_ / "bin" / "dravik").string(), options, "");
  EXPECT_EQ(client.status, 1);
  EXPECT_EQ(client.out, "");
  EXPECT_NE(client.err.find("read bundled catalogue: open " + rules.string()), std::string::npos)
      << client.err;
}

// `dpkg-deb -f` of one field.
std::string packageField(const fs::path& package, const std::string& field) {
  const RunResult read = run(DRAVIK_DPKG_DEB, {"-f", package.string(), field});
  EXPECT_EQ(read.status, 0) << read.err;
  std::string value = read.out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

TEST(DebianPackageTest, HoldsTheInstalledFilesUnderUsrAndRuns) {
  const TempDir out;
  const RunResult packed =
      run(DRAVIK_CPACK, {"-G", "DEB", "--config",
                         std::string(DRAVIK_BINARY_DIR) + "/CPackConfig.cmake", "-B", out.str()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  std::vector<fs::path> packages;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path());
  }
  ASSERT_EQ(packages.size(), 1u) << packed.out;
  const fs::path& package = packages.front();
  EXPECT_TRUE(package.filename().string().starts_with(std::string("dravik_") +
                                                      DRAVIK_PROJECT_VERSION + "_"))
      << package;

  EXPECT_EQ(packageField(package, "Package"), "dravik");
  EXPECT_EQ(packageField(package, "Version"), DRAVIK_PROJECT_VERSION);
  EXPECT_FALSE(packageField(package, "Maintainer").empty());
  // dpkg-shlibdeps found the libraries the executables load.
  const std::string depends = packageField(package, "Depends");
  for (const char* library : {"libc6", "libcurl4", "libgcrypt20", "libstdc++6"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }

  // Every file it holds, and nothing else.
  const RunResult listed = run(DRAVIK_DPKG_DEB, {"-c", package.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> files;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == 'd') continue;
    files.insert(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(files, (std::set<std::string>{"./usr/bin/dravik", "./usr/bin/dravik-core",
                                          "./usr/share/dravik/rules.json",
                                          "./usr/share/dravik/rules.json.sig"}))
      << listed.out;

  // Unpacked as dpkg would lay it out, under a root of the test's own.
  const TempDir root;
  ASSERT_EQ(run(DRAVIK_DPKG_DEB, {"-x", package.string(), root.str()}).status, 0);
  TempDir home;
  writeHome(home);
  const RunResult probed =
      runProcess((root / "usr" / "bin" / "dravik-core").string(), engineOptions(home), probeLine);
  EXPECT_EQ(probed.status, 0) << probed.out;
  EXPECT_EQ(probed.out, probeAnswer);
  expectListing(root / "usr" / "bin" / "dravik", home);
}

}  // namespace
}  // namespace dravik::test

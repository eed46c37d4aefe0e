// What scripts/dravik and scripts/serve need of the machine: the packages of
// the release build alone, never the test, sanitizer and cross toolchains that
// scripts/test installs; a release configure that asks for none of them; and
// a build that says it is building only when it has something to build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

const std::string sourceDir = DRAVIK_SOURCE_DIR;

std::vector<std::string> packagesOf(const std::vector<std::string>& options) {
  ChildProcess::Options run;
  run.args = {sourceDir + "/scripts/install-deps"};
  run.args.insert(run.args.end(), options.begin(), options.end());
  const RunResult listed = runProcess("/bin/bash", run, "");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  std::vector<std::string> packages;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) packages.push_back(line);
  return packages;
}

TEST(ProductBuildTest, ItsPackagesLeaveOutTheTestAndCrossToolchains) {
  const std::vector<std::string> product = packagesOf({"--product", "--print"});
  const std::vector<std::string> everything = packagesOf({"--print"});
  const std::set<std::string> all(everything.begin(), everything.end());
  ASSERT_FALSE(product.empty());
  const std::regex forTestsOnly(
      "clang|llvm|libc\\+\\+|mingw|wine|gtest|gmock|googletest|benchmark|trash-cli|ntfs-3g|"
      "sleuthkit|ccache|python");
  for (const std::string& package : product) {
    EXPECT_FALSE(std::regex_search(package, forTestsOnly)) << package;
    EXPECT_TRUE(all.contains(package)) << package << " is missing from the whole set";
  }
  // scripts/test still gets every toolchain it runs.
  for (const char* package : {"clang-16", "clang-tidy-16", "g++-mingw-w64-x86-64-posix", "wine64",
                              "libgtest-dev", "file"}) {
    EXPECT_TRUE(all.contains(package)) << package;
  }
  ChildProcess::Options wrong;
  wrong.args = {sourceDir + "/scripts/install-deps", "--everything"};
  EXPECT_EQ(runProcess("/bin/bash", wrong, "").status, 2);
}

// The release preset configures with every package of the tests and
// benchmarks hidden from CMake, and finds nothing of the test or cross
// toolchains.
TEST(ProductBuildTest, TheReleasePresetConfiguresWithoutTheTestPackages) {
  const TempDir build;
  ChildProcess::Options configure;
  configure.workingDirectory = sourceDir;
  configure.args = {"--preset",
                    "release",
                    "-B",
                    build.str(),
                    "-DDRAVIK_CCACHE=OFF",
                    "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                    "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                    "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"};
  const RunResult configured = runProcess(DRAVIK_CMAKE, configure, "");
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;

  std::ifstream cache(build / "CMakeCache.txt");
  const std::regex found("^[A-Za-z0-9_]+:(FILEPATH|PATH|STRING)=(.+)$");
  const std::regex toolchains("clang|llvm|mingw|wine|gtest|gmock|googletest|benchmark");
  int entries = 0;
  for (std::string line; std::getline(cache, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, found) || match[2].str().ends_with("-NOTFOUND")) continue;
    ++entries;
    EXPECT_FALSE(std::regex_search(match[2].str(), toolchains)) << line;
  }
  EXPECT_GT(entries, 0) << "the cache was not read";
}

// A copy of one script in a tree of the test's own, with stand-ins for what
// it calls.
class ScriptTree {
 public:
  void copy(const std::string& script) {
    fs::create_directories(root_ / "scripts");
    fs::copy_file(sourceDir + "/scripts/" + script, root_ / "scripts" / script);
  }
  // A stand-in program that appends its name and arguments to calls.log and
  // then runs `body`.
  void standIn(const fs::path& relative, const std::string& body = "") {
    writeFile(root_ / relative, "#!/bin/bash\necho \"" + relative.filename().string() +
                                    " $*\" >>\"" + calls().string() + "\"\n" + body + "\n");
    fs::permissions(root_ / relative, fs::perms::owner_all);
  }
  fs::path calls() const { return root_ / "calls.log"; }
  std::string callsMade() const { return fs::exists(calls()) ? readFile(calls()) : ""; }
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
};

TEST(ProductBuildTest, TheScriptsInstallOnlyTheProductSetAndBuildWhatTheyRun) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    std::string calls;
  };
  const std::vector<Case> cases = {
      {"dravik",
       {"code", "--list"},
       "install-deps --product\nbuild-release dravik\ndravik code --list\n"},
      {"serve", {}, "install-deps --product\nbuild-release dravik-core\ndravik-core serve\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptTree tree;
    tree.copy(c.script);
    tree.standIn("scripts/install-deps");
    tree.standIn("scripts/build-release");
    // The client runs in the folder it was started from.
    tree.standIn("build/release/bin/dravik", "echo \"$PWD\"");
    tree.standIn("build/release/bin/dravik-core");
    const TempDir caller;
    ChildProcess::Options options;
    options.workingDirectory = caller.str();
    options.args = {(tree.root() / "scripts" / c.script).string()};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    const RunResult run = runProcess("/bin/bash", options, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree.callsMade(), c.calls);
    if (c.script == "dravik") {
      EXPECT_EQ(run.out, caller.str() + "\n");
    }
  }
}

// scripts/build-release with a stand-in cmake whose build runs `steps` steps
// after the check of the source folders that every build makes, and fails
// when asked to.
TEST(ProductBuildTest, TheBuildSaysItIsBuildingOnlyWhenItBuilds) {
  struct Case {
    std::string name;
    bool built;  // build/release/bin/dravik exists
    int steps;
    bool fails;
    int status;
    std::string errStart;  // empty: nothing on standard error
    std::string errEnd;
  };
  const std::vector<Case> cases = {
      {"the first build", false, 92, false, 0,
       "Building dravik in release mode for the first time: about ", " s on 2 cores.\n"},
      {"nothing to build", true, 0, false, 0, "", ""},
      {"a change to build", true, 3, false, 0, "Building dravik in release mode: 3 steps", "\n"},
      {"a failed build", true, 3, true, 1, "Building dravik", "the release build failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTree tree;
    tree.copy("build-release");
    tree.standIn("stand-ins/nproc", "echo 2");
    const std::string steps = std::to_string(c.steps);
    tree.standIn("stand-ins/cmake",
                 "[ \"$1\" = --build ] || exit 0\n"
                 "echo '[0/2] Re-checking globbed directories...'\n"
                 "[ " +
                     steps +
                     " = 0 ] && echo 'ninja: no work to do.'\n"
                     "for ((i = 1; i <= " +
                     steps +
                     "; i++)); do\n"
                     "  echo \"[$i/" +
                     steps +
                     "] Building CXX object $i.o\"\n"
                     "done\n" +
                     (c.fails ? "echo 'x.cpp: error: planted'; exit 1" : "true"));
    if (c.built) tree.standIn("build/release/bin/dravik");
    ChildProcess::Options options;
    options.env["PATH"] = (tree.root() / "stand-ins").string() + ":/usr/bin:/bin";
    options.args = {(tree.root() / "scripts" / "build-release").string(), "dravik"};
    const RunResult run = runProcess("/bin/bash", options, "");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.errStart.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(run.err.starts_with(c.errStart)) << run.err;
      EXPECT_TRUE(run.err.ends_with(c.errEnd)) << run.err;
      // One line, but for a failure, which shows the build's own output.
      if (c.fails) {
        EXPECT_NE(run.err.find("x.cpp: error: planted"), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      }
    }
  }
}

}  // namespace
}  // namespace dravik::test

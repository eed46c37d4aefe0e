// The maker's tool, driven as the maker drives it, and the engine taking what
// it makes.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "catalog/catalog_store.h"
#include "support/catalog_signing.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

RunResult tool(const std::vector<std::string>& args) {
  ChildProcess::Options options;
  options.args = args;
  return runProcess(catalogToolExecutable(), options, "");
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(DravikCatalog, KeygenSignEnvelopeAndVerify) {
  TempDir dir;
  const std::string key = (dir / "maker.pem").string();
  const RunResult made = tool({"keygen", key});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string publicKey = trimmed(made.out);
  EXPECT_EQ(base64Decode(publicKey).value_or("").size(), 32u) << made.out;
#ifndef _WIN32
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  // An existing key is never replaced.
  const RunResult again = tool({"keygen", key});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.err.starts_with("dravik-catalog: ")) << again.err;

  const std::string rules = (dir / "rules.json").string();
  writeFile(rules, sampleCatalog(7));
  const RunResult signedToFile = tool({"sign", key, rules, (dir / "rules.json.sig").string()});
  ASSERT_EQ(signedToFile.status, 0) << signedToFile.err;
  const std::string sig = readFile(dir / "rules.json.sig");
  EXPECT_TRUE(sig.ends_with("\n"));
  EXPECT_EQ(base64Decode(trimmed(sig)).value_or("").size(), 64u);
  EXPECT_EQ(tool({"sign", key, rules}).out, sig);

  const std::string envelope = (dir / "catalog.json").string();
  ASSERT_EQ(tool({"envelope", key, rules, envelope}).status, 0);
  const auto decoded = decodeSignedCatalog(readFile(envelope)).value();
  EXPECT_EQ(decoded.rules, sampleCatalog(7));
  EXPECT_EQ(base64Encode(decoded.signature) + "\n", sig);

  RunResult ok = tool({"verify", publicKey, rules, (dir / "rules.json.sig").string()});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "ok: version 7, 1 rules, 0 markers\n");
  ok = tool({"verify", publicKey, "--envelope", envelope});
  EXPECT_EQ(ok.status, 0) << ok.err;

  writeFile(rules, sampleCatalog(7) + "\n");
  const RunResult changed = tool({"verify", publicKey, rules, (dir / "rules.json.sig").string()});
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.err, "dravik-catalog: invalid catalogue signature\n");

  const std::string otherKey = base64Encode(std::string(32, '\x01'));
  EXPECT_EQ(tool({"verify", "short", "--envelope", envelope}).err,
            "dravik-catalog: invalid catalogue public key\n");
  EXPECT_EQ(tool({"verify", otherKey, "--envelope", envelope}).status, 1);
}

TEST(DravikCatalog, RefusesToSignWhatTheEngineWouldRefuse) {
  TempDir dir;
  const std::string key = (dir / "k.pem").string();
  ASSERT_EQ(tool({"keygen", key}).status, 0);
  writeFile(dir / "rules.json", sampleCatalog(1, R"(,"schema":2)"));
  const RunResult run = tool({"sign", key, (dir / "rules.json").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.ends_with(": unsupported catalogue schema or version\n")) << run.err;

  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"keygen"}, {"sign", key}, {"verify", "k", "a"}, {"other", "a"}}) {
    const RunResult usage = tool(args);
    EXPECT_EQ(usage.status, 1);
    EXPECT_TRUE(usage.err.starts_with("usage:")) << usage.err;
  }
  const RunResult missing =
      tool({"sign", (dir / "none.pem").string(), (dir / "rules.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.pem"), std::string::npos) << missing.err;
}

// What the tool signs with the build's key starts the engine, and its envelope
// becomes the current catalogue.
TEST(DravikCatalog, EngineTakesWhatTheToolMakes) {
  DRAVIK_NEED_SIGNING_KEY();
  TempDir app, home;
  const std::string engine = copyEngineTo(app.path());
  writeFile(app / "rules.json", sampleCatalog(2));
  ASSERT_EQ(tool({"sign", DRAVIK_TEST_CATALOG_KEY, (app / "rules.json").string(),
                  (app / "rules.json.sig").string()})
                .status,
            0);
  const RunResult run = runProcess(engine, engineOptions(home), "{}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"ok\":false,\"error\":\"unknown desktop operation\"}\n");

  PlatformPaths paths(Platform::windows);
  paths.state = (home / "state").string();
  writeFile(home / "rules.json", sampleCatalog(9));
  ASSERT_EQ(tool({"envelope", DRAVIK_TEST_CATALOG_KEY, (home / "rules.json").string(),
                  (home / "state" / "catalog.json").string()})
                .status,
            0);
  const auto store = openCatalogStore(paths, app.str(), publicKeyBase64(), std::nullopt);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ((*store)->bundled.version, 2);
  EXPECT_EQ((*store)->current.version, 9);
}

// A key pair of the maker's own works end to end as well.
TEST(DravikCatalog, StoreTakesAFreshKeyPair) {
  TempDir dir;
  const std::string key = (dir / "maker.pem").string();
  const std::string publicKey = trimmed(tool({"keygen", key}).out);
  writeFile(dir / "app" / "rules.json", sampleCatalog(1));
  ASSERT_EQ(tool({"sign", key, (dir / "app" / "rules.json").string(),
                  (dir / "app" / "rules.json.sig").string()})
                .status,
            0);
  writeFile(dir / "doc.json", sampleCatalog(4));
  ASSERT_EQ(tool({"envelope", key, (dir / "doc.json").string(),
                  (dir / "state" / "catalog.json").string()})
                .status,
            0);
  PlatformPaths paths(Platform::gnuLinux);
  paths.state = (dir / "state").string();
  const auto store = openCatalogStore(paths, (dir / "app").string(), publicKey, std::nullopt);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ((*store)->current.version, 4);
}

}  // namespace
}  // namespace dravik::test

// Start-up of the engine with its shipped catalogue files, on a copy of the
// executable in a folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/base64.h"
#include "support/catalog_signing.h"
#include "support/engine_env.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik::test {
namespace {

constexpr const char* probeLine = "{\"action\":\"probe\"}\n";
constexpr const char* probeAnswer = "{\"ok\":false,\"error\":\"unknown desktop operation\"}\n";

// The "error" text of one response line.
std::string errorOf(const std::string& line) {
  const auto doc = JsonDocument::parse(line);
  if (!doc) return "(not JSON: " + line + ")";
  std::string error;
  const JsonField fields[] = {{"error", error}};
  (void)decodeFields(*doc, JsonDocument::rootId, fields);
  return error;
}

class CatalogStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DRAVIK_NEED_SIGNING_KEY();
    engine_ = copyEngineTo(app_.path());
  }
  RunResult start() { return runProcess(engine_, engineOptions(home_), probeLine); }
  // The engine's state folder on either platform.
  void writeState(const std::string& name, const std::string& content) {
    writeFile(home_ / "AppData" / "Local" / "Dravik" / "catalogue" / name, content);
    writeFile(home_ / ".local" / "state" / "dravik" / "catalogue" / name, content);
  }

  TempDir home_;
  TempDir app_;
  std::string engine_;
};

TEST_F(CatalogStartupTest, StartsWithASignedCatalogue) {
  const std::string document = sampleCatalog(3);
  writeFile(app_ / "rules.json", document);
  // The Base64 text with a line break after it, as editors and the tool write it.
  writeFile(app_ / "rules.json.sig", base64Encode(signDocument(document)) + "\n");
  const RunResult run = start();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, probeAnswer);
  EXPECT_EQ(run.err, "");
}

TEST_F(CatalogStartupTest, RefusesToStartWithoutAGoodShippedCatalogue) {
  const std::string document = sampleCatalog(3);
  const std::string signature = base64Encode(signDocument(document)) + "\n";
  const std::string schema2 = sampleCatalog(3, R"(,"schema":2)");
  struct Case {
    std::string name;
    std::string rules;      // empty: no file
    std::string signature;  // empty: no file
    std::string error;
  };
  const std::vector<Case> cases = {
      {"signature file of 1025 bytes", document, signature + std::string(1025 - 89, ' '),
       "read bundled catalogue signature: response exceeds its size limit"},
      {"one added space", document + " ", signature,
       "verify bundled catalogue: invalid catalogue signature"},
      {"one changed letter", sampleCatalog(4), signature,
       "verify bundled catalogue: invalid catalogue signature"},
      {"signed schema 2", schema2, base64Encode(signDocument(schema2)),
       "verify bundled catalogue: unsupported catalogue schema or version"},
      {"no signature file", document, "", "read bundled catalogue signature: open "},
      {"no rules file", "", signature, "read bundled catalogue: open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(app_ / "rules.json");
    std::filesystem::remove(app_ / "rules.json.sig");
    if (!c.rules.empty()) writeFile(app_ / "rules.json", c.rules);
    if (!c.signature.empty()) writeFile(app_ / "rules.json.sig", c.signature);
    const RunResult run = start();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_TRUE(run.out.starts_with("{\"ok\":false,\"error\":")) << run.out;
    const std::string error = errorOf(run.out);
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    if (c.error.ends_with("open ")) {
      // The platform's message names the missing file.
      const std::string missing =
          (app_ / (c.rules.empty() ? "rules.json" : "rules.json.sig")).string();
      EXPECT_NE(error.find(missing), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST_F(CatalogStartupTest, DamagedStateFilesNeverStopTheStart) {
  writeSignedCatalog(app_.path(), sampleCatalog(5));
  const std::string newer = sampleCatalog(6);
  const std::vector<std::pair<std::string, std::string>> states = {
      {envelopeJson(newer, signDocument(sampleCatalog(5))), "{\"url\":1}"},
      {"{", "{\"url\":\"https://127.0.0.1:9/x\",\"when\":\"never\"}"},
      {std::string(2'700'001, ' '), std::string(4097, ' ')},
      {envelopeJson(newer), "null"},
  };
  for (const auto& [catalog, lastCheck] : states) {
    writeState("catalog.json", catalog);
    writeState("last-check.json", lastCheck);
    const RunResult run = start();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, probeAnswer);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace dravik::test

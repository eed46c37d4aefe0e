// Start-up of the engine with its shipped catalogue files, on a copy of the
// executable in a folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// An installed engine lies in bin/ with its catalogue in share/dravik/; the
// catalogue beside the engine, where a build and Windows keep it, comes first.
TEST_F(CatalogStartupTest, FindsTheCatalogueBesideItselfFirstThenInShare) {
  const std::filesystem::path bin = app_ / "bin";
  const std::filesystem::path share = app_ / "share" / "dravik";
  const std::string engine = copyEngineTo(bin);
  const std::string document = sampleCatalog(3);
  const std::string signature = base64Encode(signDocument(document)) + "\n";
  struct Case {
    std::string name;
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    std::string error;  // empty: it starts
    std::filesystem::path named;
  };
  const std::vector<Case> cases = {
      {"only in share",
       {{share / "rules.json", document}, {share / "rules.json.sig", signature}},
       "",
       {}},
      {"a refused one beside is never passed over",
       {{bin / "rules.json", sampleCatalog(4)},
        {bin / "rules.json.sig", signature},
        {share / "rules.json", document},
        {share / "rules.json.sig", signature}},
       "verify bundled catalogue: invalid catalogue signature",
       {}},
      {"neither holds one: named where it was looked for last",
       {{share / "notes.txt", "x"}},
       "read bundled catalogue: open ",
       share / "rules.json"},
      {"the signature comes from the catalogue's folder",
       {{share / "rules.json", document}, {bin / "rules.json.sig", signature}},
       "read bundled catalogue signature: open ",
       share / "rules.json.sig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(share);
    for (const char* name : {"rules.json", "rules.json.sig"}) std::filesystem::remove(bin / name);
    for (const auto& [file, content] : c.files) writeFile(file, content);
    const RunResult run = runProcess(engine, engineOptions(home_), probeLine);
    if (c.error.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, probeAnswer);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    const std::string error = errorOf(run.out);
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    if (!c.named.empty()) {
      EXPECT_NE(error.find(c.named.string()), std::string::npos) << error;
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

#pragma once

// Catalogues signed for tests with the build folder's development key.

#include <filesystem>
#include <string>
#include <string_view>

namespace dravik::test {

// Signing with the build folder's development key. A build made with the
// maker's key has none; tests that need it skip.
bool haveSigningKey();
#define DRAVIK_NEED_SIGNING_KEY()                                                  \
  do {                                                                             \
    if (!::dravik::test::haveSigningKey())                                         \
      GTEST_SKIP() << "this build uses the maker's key, so the tests cannot sign"; \
  } while (0)

// The 64-byte signature of `document`.
std::string signDocument(std::string_view document);
// The development public key as standard Base64.
std::string publicKeyBase64();
// Writes "rules.json" with `document` and "rules.json.sig" with its Base64
// signature and a line break into `dir`.
void writeSignedCatalog(const std::filesystem::path& dir, const std::string& document);
// A signed envelope of `document` as the JSON text of "catalog.json".
std::string envelopeJson(const std::string& document, const std::string& signature);
std::string envelopeJson(const std::string& document);

// A small valid catalogue document of the given version with one rule.
std::string sampleCatalog(int64_t version, std::string_view extraMembers = "");

// Copies the built engine into `dir` (beside whatever catalogue files the
// test puts there) and returns the copy's path.
std::string copyEngineTo(const std::filesystem::path& dir);
// The maker's tool next to the test executable.
std::string catalogToolExecutable();

}  // namespace dravik::test

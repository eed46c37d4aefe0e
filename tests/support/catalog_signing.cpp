#include "support/catalog_signing.h"

#include "base/base64.h"
#include "dravik-catalog/signing_key.h"
#include "platform/crypto.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "wire/json_writer.h"

namespace dravik::test {
namespace {

std::string seed() {
#ifdef DRAVIK_TEST_CATALOG_KEY
  static const std::string value = readPrivateKeyFile(DRAVIK_TEST_CATALOG_KEY).value_or("");
  return value;
#else
  return "";
#endif
}

}  // namespace

bool haveSigningKey() {
  return seed().size() == 32;
}

std::string signDocument(std::string_view document) {
  return platform::ed25519Sign(seed(), document).value_or("");
}

std::string publicKeyBase64() {
  return base64Encode(platform::ed25519PublicKey(seed()).value_or(""));
}

void writeSignedCatalog(const std::filesystem::path& dir, const std::string& document) {
  writeFile(dir / "rules.json", document);
  writeFile(dir / "rules.json.sig", base64Encode(signDocument(document)) + "\n");
}

std::string envelopeJson(const std::string& document, const std::string& signature) {
  JsonWriter out;
  out.beginObject();
  out.key("rules");
  out.string(base64Encode(document));
  out.key("signature");
  out.string(base64Encode(signature));
  out.endObject();
  return out.output() + "\n";
}

std::string envelopeJson(const std::string& document) {
  return envelopeJson(document, signDocument(document));
}

std::string sampleCatalog(int64_t version, std::string_view extraMembers) {
  return R"({"schema":1,"version":)" + std::to_string(version) +
         R"(,"locations":[{"id":"npm-cache","title":"npm cache","category":"packages",)"
         R"("safety":"safe","desktop":{"windows":[{"root":"localAppData","path":"npm-cache"}],)"
         R"("linux":[{"root":"home","path":".npm/_cacache"}]}}])" +
         std::string(extraMembers) + "}";
}

std::string copyEngineTo(const std::filesystem::path& dir) {
  const std::filesystem::path engine = engineExecutable();
  const std::filesystem::path copy = dir / engine.filename();
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(engine, copy, std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

std::string catalogToolExecutable() {
  std::string path = engineExecutable();
  const size_t name = path.rfind("dravik-core");
  return path.replace(name, std::string_view("dravik-core").size(), "dravik-catalog");
}

}  // namespace dravik::test

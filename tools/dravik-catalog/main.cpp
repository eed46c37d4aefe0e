// The maker's catalogue tool: makes a signing key pair, signs a catalogue
// document, wraps it in a signed envelope and checks either as the engine would.
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/lexical_path.h"
#include "base/unicode.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_store.h"
#include "catalog/json_file.h"
#include "dravik-catalog/signing_key.h"
#include "platform/crypto.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

namespace dravik::tool {
namespace {

// main() recognises this text by its leading "usage:" and prints it unchanged, so it must keep
// that start and its own final newline.
constexpr const char* usage =
    "usage:\n"
    "  dravik-catalog keygen <private-key-file>\n"
    "  dravik-catalog sign <private-key-file> <rules.json> [out.sig]\n"
    "  dravik-catalog envelope <private-key-file> <rules.json> <out.json>\n"
    "  dravik-catalog verify <public-key-base64> <rules.json> <sig-file>\n"
    "  dravik-catalog verify <public-key-base64> --envelope <catalog.json>\n";

void print(const std::string& text) {
  platform::writeStandardOutput(text);
}

// The folder and the file name of a path ("." when it names no folder).
std::pair<std::string, std::string> splitPath(const std::string& path) {
  return {paths::dirName(path), paths::baseName(path)};
}

// Replaces `path` with `text` by way of a temporary file beside it, readable by
// every user: the engine of each reads the signature beside the executable.
Status writeTextFile(const std::string& path, const std::string& text) {
  const auto [dir, name] = splitPath(path);
  TRY_ASSIGN(auto file, platform::TemporaryFile::create(dir, ".dravik-", ".tmp"));
  TRY(file.letEveryoneRead());
  TRY(file.write(text));
  TRY(file.close());
  return file.renameTo(path);
}

Result<std::string> readDocument(const std::string& path) {
  auto data = platform::readBoundedFile(path, catalogSizeLimit);
  // Only the size error is reworded; others pass through as they are. The message spells the
  // number out, so it has to change together with catalogSizeLimit.
  if (!data && data.error().is(ErrorKind::tooLarge)) {
    return fail(path + ": catalogue exceeds its size limit of 2000000 bytes");
  }
  return data;
}

// The document, checked as the engine checks it, and its signature.
Result<SignedCatalog> signDocument(const std::string& keyFile, const std::string& rulesFile) {
  TRY_ASSIGN(const std::string seed, readPrivateKeyFile(keyFile));
  TRY_ASSIGN(std::string rules, readDocument(rulesFile));
  // Parsing comes before signing, so a document the parser rejects never gets a signature. The
  // parsed form is then dropped.
  if (auto checked = parseCatalog(rules); !checked) {
    return failWrapped(rulesFile, checked.error());
  }
  // The signature covers the exact bytes read from the file, not a rewritten form, so even a
  // change of white space afterwards calls for a new signature.
  TRY_ASSIGN(std::string signature, platform::ed25519Sign(seed, rules));
  return SignedCatalog{std::move(rules), std::move(signature)};
}

Status keygen(const std::string& keyFile) {
  std::string seed(platform::ed25519KeySize, '\0');
  platform::secureRandom(seed.data(), seed.size());
  TRY_ASSIGN(const std::string publicKey, platform::ed25519PublicKey(seed));
  // The seed is stored before the public key is printed, so a key that appears on the output has
  // its private half on disk.
  TRY(platform::writeNewPrivateFile(keyFile, encodePrivateKey(seed)));
  print(base64Encode(publicKey) + "\n");
  return {};
}

// Expects the two or three arguments that run() has counted. Without a third, the base64 line goes
// to standard output instead of a file.
Status sign(const std::vector<std::string>& args) {
  TRY_ASSIGN(const SignedCatalog signedDocument, signDocument(args[0], args[1]));
  const std::string text = base64Encode(signedDocument.signature) + "\n";
  if (args.size() == 2) {
    print(text);
    return {};
  }
  return writeTextFile(args[2], text);
}

Status envelope(const std::vector<std::string>& args) {
  TRY_ASSIGN(const SignedCatalog signedDocument, signDocument(args[0], args[1]));
  const auto [dir, name] = splitPath(args[2]);
  // The same signed pair that sign() would split off as a separate signature is written here as
  // one JSON document, which verify() reads back with --envelope.
  return writeJsonAtomically(dir, name, [&](JsonWriter& out) -> Status {
    writeJson(out, signedDocument);
    return {};
  });
}

// Both forms take exactly three arguments and fill the same SignedCatalog, so one verifyCatalog
// call serves a detached signature and an envelope alike. No private key is involved.
Status verify(const std::vector<std::string>& args) {
  auto key = base64Decode(args[0]);
  // Rejects text that is not base64 as well as a decoded key of the wrong length, before any file
  // is read.
  if (!key || key->size() != platform::ed25519KeySize) return fail("invalid catalogue public key");
  SignedCatalog value;
  if (args[1] == "--envelope") {
    TRY_ASSIGN(const std::string data, platform::readBoundedFile(args[2], envelopeSizeLimit));
    TRY_ASSIGN(value, decodeSignedCatalog(data));
  } else {
    TRY_ASSIGN(value.rules, readDocument(args[1]));
    TRY_ASSIGN(const std::string text, platform::readBoundedFile(args[2], signatureSizeLimit));
    // sign() ends its output with a newline, which has to be trimmed before decoding.
    TRY_ASSIGN(value.signature, base64Decode(trimSpace(text)));
  }
  TRY_ASSIGN(const CatalogFile catalog, verifyCatalog(*key, value));
  // The rule count joins both location lists: 3 locations and 2 desktop locations print as "5
  // rules".
  print("ok: version " + std::to_string(catalog.version) + ", " +
        std::to_string(catalog.locations.size() + catalog.desktopLocations.size()) + " rules, " +
        std::to_string(catalog.aiMarkers.size()) + " markers\n");
  return {};
}

Status run(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? "" : args[0];
  // With no arguments the offset is 0, since stepping past begin() of an empty vector is
  // undefined. For "sign key rules", `rest` holds the last two words.
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (command == "keygen" && rest.size() == 1) return keygen(rest[0]);
  if (command == "sign" && (rest.size() == 2 || rest.size() == 3)) return sign(rest);
  if (command == "envelope" && rest.size() == 3) return envelope(rest);
  if (command == "verify" && rest.size() == 3) return verify(rest);
  // An unknown command and a known one with the wrong number of arguments both end here, so the
  // handlers can index their arguments unchecked.
  return fail(std::string(usage), ErrorKind::other);
}

}  // namespace
}  // namespace dravik::tool

int main(int argc, char** argv) {
  dravik::platform::prepareProcess();
  const auto status = dravik::tool::run(dravik::platform::commandLineArguments(argc, argv));
  if (!status) {
    const std::string& message = status.error().message();
    // Usage text already ends in a newline; other messages get the tool's name in front and a
    // newline behind.
    dravik::platform::writeStandardError(
        message.starts_with("usage:") ? message : "dravik-catalog: " + message + "\n");
    return 1;
  }
  return 0;
}

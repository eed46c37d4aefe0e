#include "dravik-catalog/signing_key.h"

#include "base/base64.h"
#include "platform/file_io.h"

namespace dravik {
namespace {

constexpr std::string_view pemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view pemEnd = "-----END PRIVATE KEY-----";
// PrivateKeyInfo { version 0, algorithm id-Ed25519, OCTET STRING { OCTET STRING (32) } }.
// (The literal holds a zero byte, hence the explicit length.)
constexpr std::string_view derPrefix(
    "\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
// A PEM key file is a few lines; anything longer is not one.
constexpr int64_t privateKeyFileLimit = 4096;

}  // namespace

std::string encodePrivateKey(std::string_view seed) {
  return std::string(pemBegin) + "\n" + base64Encode(std::string(derPrefix) + std::string(seed)) +
         "\n" + std::string(pemEnd) + "\n";
}

Result<std::string> decodePrivateKey(std::string_view pem) {
  const size_t begin = pem.find(pemBegin);
  const size_t end = pem.find(pemEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    return fail("not a PEM private key");
  }
  std::string_view body = pem.substr(begin + pemBegin.size(), end - begin - pemBegin.size());
  std::string text;
  for (char c : body) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text += c;
  }
  auto der = base64Decode(text);
  if (!der || der->size() != derPrefix.size() + 32 || !der->starts_with(derPrefix)) {
    return fail("not an Ed25519 private key");
  }
  return der->substr(derPrefix.size());
}

Result<std::string> readPrivateKeyFile(const std::string& path) {
  TRY_ASSIGN(const std::string pem, platform::readBoundedFile(path, privateKeyFileLimit));
  auto seed = decodePrivateKey(pem);
  if (!seed) return failWrapped(path, seed.error());
  return seed;
}

}  // namespace dravik

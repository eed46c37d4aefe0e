#pragma once

// The catalogue tool's private key files.

#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik {

// Private signing keys are kept as PKCS #8 PEM text ("BEGIN PRIVATE KEY"), the
// form other Ed25519 tools read and write too.
std::string encodePrivateKey(std::string_view seed);
// The 32-byte seed of an Ed25519 private key in that form.
Result<std::string> decodePrivateKey(std::string_view pem);
Result<std::string> readPrivateKeyFile(const std::string& path);

}  // namespace dravik

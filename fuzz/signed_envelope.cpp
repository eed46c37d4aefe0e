// A signed envelope ("catalog.json") and its signature check under a fixed
// key: decoding and verifying never crash, and nothing unsigned is accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_store.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto envelope = dravik::decodeSignedCatalog(text);
  if (!envelope) return 0;
  // A key whose private half nobody has: no envelope may verify under it.
  static const std::string key(32, '\x5a');
  const auto catalog = dravik::verifyCatalog(key, *envelope);
  FUZZ_CHECK(!catalog);
  // The key a fuzzer can reach: the envelope's own first 32 signature bytes.
  if (envelope->signature.size() == 64) {
    (void)dravik::verifyCatalog(envelope->signature.substr(0, 32), *envelope);
  }
  return 0;
}

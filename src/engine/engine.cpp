#include "engine/engine.h"

#include "platform/process.h"
#include "trash/trash.h"

namespace dravik {

Result<std::unique_ptr<Engine>> NewEngine(const std::string& bundledDirectory) {
  (void)bundledDirectory;
  TRY_ASSIGN(platformPaths paths, userPaths());
  auto engine = std::make_unique<Engine>();
  engine->paths = std::move(paths);
  engine->trash = moveToTrash;
  return engine;
}

Result<ActionResult> Engine::Handle(Context& ctx, Request request) {
  (void)ctx;
  if (request.Action == "clean") {
    TRY_ASSIGN(auto result, clean(request.ScanID, request.IDs));
    return result;
  }
  return fail("unknown desktop operation");
}

std::string newScanID() {
  unsigned char bytes[16];
  platform::secureRandom(bytes, sizeof bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (const unsigned char b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 0xF];
  }
  return id;
}

}  // namespace dravik

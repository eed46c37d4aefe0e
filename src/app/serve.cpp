#include "app/serve.h"

#include <optional>

#include "app/line_reader.h"
#include "app/response_writer.h"
#include "base/context.h"
#include "engine/engine.h"
#include "platform/process.h"
#include "wire/protocol.h"

namespace dravik {
namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

}  // namespace

int runServe(std::span<const std::string_view> args) {
  if (args.size() != 1 || args[0] != "serve") {
    platform::writeStandardError("usage: dravik-core serve\n");
    return 2;
  }
  const auto executable = platform::executablePath();
  if (!executable) {
    platform::writeStandardError(executable.error().message() + "\n");
    return 1;
  }
  auto engine = NewEngine(folderOf(*executable));
  if (!engine) {
    ResponseWriter startupWriter;
    startupWriter.write(encodeResponse(std::unexpected(engine.error())));
    return 1;
  }

  // The watcher thread may outlive this function, so the context must too.
  static Context ctx;
  platform::InterruptWatch interruptWatch(ctx);
  LineReader reader(platform::readStandardInput);
  ResponseWriter writer;

  for (;;) {
    auto line = reader.next();
    if (!line) {
      platform::writeStandardError(line.error().message() + "\n");
      return 1;
    }
    if (!*line || ctx.done()) return 0;

    auto request = decodeRequest(**line);
    if (!request) {
      writer.write(invalidRequestLine);
      continue;
    }
    const Result<ActionResult> outcome = (*engine)->Handle(ctx, std::move(*request));
    if (!writer.write(encodeResponse(outcome))) return 0;
  }
}

}  // namespace dravik

/*
 * Encodes a value as JSON in memory, writes it to a temporary file and renames that over the
 * target once writing and closing have both succeeded.
 */
#include "catalog/atomic_write.h"

#include "platform/file_io.h"

namespace dravik {
namespace {

Status joinFailures(const Status& first, const Status& second) {
  if (first && second) return {};
  if (!first && !second) {
    return fail(Error(first.error().message() + "\n" + second.error().message()));
  }
  return !first ? first : second;
}

}  // namespace

Status writeJSONAtomically(const std::string& dir, const std::string& name,
                           const JsonEncoder& value) {
  TRY(platform::makeFolders(dir));
  TRY_ASSIGN(auto file, platform::TemporaryFile::create(dir, ".dravik-", ".json"));
  // The lambda keeps a failed encoding or write from returning early, so the file is still closed
  // and both failures can be reported.
  Status written = [&]() -> Status {
    JsonWriter out;
    TRY(value(out));
    out.output() += '\n';
    return file.write(out.output());
  }();
  const Status closed = file.close();
  TRY(joinFailures(written, closed));
  return file.renameTo(platform::joinFileName(dir, name));
}

}  // namespace dravik

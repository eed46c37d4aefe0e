// File I/O shared by the platforms, over the primitives of file_io_primitives.h.
#include "platform/file_io.h"

#include <utility>

#include "base/byte_reader.h"
#include "base/lexical_path.h"
#include "platform/crypto.h"
#include "platform/file_io_primitives.h"

namespace dravik::platform {
namespace {

// How many taken names TemporaryFile::create tries before it gives up.
constexpr int maxTemporaryNameAttempts = 10000;

Status joinFailures(const Status& first, const Status& second) {
  if (first && second) return {};
  if (!first && !second) {
    return fail(Error(first.error().message() + "\n" + second.error().message()));
  }
  return !first ? first : second;
}

// "state.json" => ".json"; "" when the name has no extension.
std::string_view extensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

}  // namespace

Result<std::string> readBoundedFile(const std::string& path, int64_t limit) {
  TRY_ASSIGN(auto file, InputFile::open(path));
  return readBounded([&](char* buffer, size_t size) { return file.read(buffer, size); }, limit);
}

Status makeFolders(const std::string& path) {
  if (detail::isFolder(path)) return {};
  const std::string parent = detail::parentFolder(path);
  if (!parent.empty() && parent != path) TRY(makeFolders(parent));
  const auto made = detail::makeFolder(path);
  if (made) return {};
  // Someone else may have made it meanwhile.
  if (detail::isFolder(path)) return {};
  return fail(detail::fileError("mkdir", path, made.error()));
}

Result<TemporaryFile> TemporaryFile::create(const std::string& dir, std::string_view prefix,
                                            std::string_view suffix) {
  for (int attempt = 0;; ++attempt) {
    uint32_t random = 0;
    secureRandom(&random, sizeof random);
    const std::string path =
        joinFileName(dir, std::string(prefix) + std::to_string(random) + std::string(suffix));
    auto created = detail::createNewFile(path);
    if (created) return TemporaryFile(std::move(*created), path);
    const detail::SystemCode code = created.error();
    if ((detail::nameTaken(code) && attempt < maxTemporaryNameAttempts) ||
        detail::interrupted(code)) {
      continue;
    }
    return fail(detail::fileError("open", path, code));
  }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : handle_(std::move(other.handle_)),
      path_(std::move(other.path_)),
      renamed_(std::exchange(other.renamed_, true)) {}

Status TemporaryFile::letEveryoneRead() {
  const auto shared = detail::makeReadableByAll(handle_.get());
  if (!shared) return fail(detail::fileError("chmod", path_, shared.error()));
  return {};
}

Status TemporaryFile::write(std::string_view data) {
  const auto written = detail::writeAll(handle_.get(), data);
  if (!written) return fail(detail::fileError("write", path_, written.error()));
  return {};
}

Status TemporaryFile::close() {
  const auto closed = handle_.close();
  if (!closed) return fail(detail::fileError("close", path_, closed.error()));
  return {};
}

Status writeFileAtomically(const std::string& dir, const std::string& name,
                           const ContentSource& content) {
  TRY(makeFolders(dir));
  TRY_ASSIGN(auto file, TemporaryFile::create(dir, temporaryFilePrefix, extensionOf(name)));
  Status written = [&]() -> Status {
    TRY_ASSIGN(const std::string data, content());
    return file.write(data);
  }();
  const Status closed = file.close();
  TRY(joinFailures(written, closed));
  return file.renameTo(joinFileName(dir, name));
}

Status writeNewPrivateFile(const std::string& path, std::string_view data) {
  auto created = detail::createOwnerOnlyFile(path);
  if (!created) return fail(detail::fileError("create", path, created.error()));
  const auto written = detail::writeAll(created->get(), data);
  if (!written) return fail(detail::fileError("write", path, written.error()));
  const auto closed = created->close();
  if (!closed) return fail(detail::fileError("close", path, closed.error()));
  return {};
}

std::string joinFileName(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (paths::isSeparator(dir.back())) return dir + std::string(name);
  return dir + paths::separator() + std::string(name);
}

}  // namespace dravik::platform

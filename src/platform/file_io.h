#pragma once

// Whole files read within a limit, and files written owner-only and
// atomically through uniquely named temporary files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/handle.h"

namespace dravik::platform {

// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  // Fails with the platform's message, which names the path. Only a regular
  // file opens: anything else (a FIFO, a device, a folder) fails at once,
  // without waiting for a writer.
  static Result<InputFile> open(const std::string& path);

  InputFile(InputFile&& other) noexcept = default;
  InputFile& operator=(InputFile&& other) noexcept = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() = default;

  // Up to `size` bytes; 0 at the end of the file.
  Result<size_t> read(char* buffer, size_t size);

 private:
  InputFile(OwnedHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  OwnedHandle handle_;
  std::string path_;
};

// Creates `path` and every missing parent folder (owner-only where the platform
// honours permissions). An existing folder is fine.
Status makeFolders(const std::string& path);

// A new, uniquely named file created exclusively in a folder; an existing file
// is never reused. Unless it was renamed, the file is removed by name when the
// object goes, whatever happened before.
class TemporaryFile {
 public:
  // The name is `prefix`, random decimal digits, then `suffix`.
  static Result<TemporaryFile> create(const std::string& dir, std::string_view prefix,
                                      std::string_view suffix);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::string& path() const { return path_; }
  // Lets every user read it, for a file that is published rather than kept,
  // such as a signature; a temporary file is its owner's alone otherwise.
  Status letEveryoneRead();
  Status write(std::string_view data);
  Status close();
  // Moves the closed file to `target`, replacing a file of that name.
  Status renameTo(const std::string& target);

 private:
  TemporaryFile(OwnedHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  OwnedHandle handle_;
  std::string path_;
  bool renamed_ = false;
};

// The file at `path`, read like readBounded. A failure to open it is the
// platform's message, which names the path. The file is closed before return.
Result<std::string> readBoundedFile(const std::string& path, int64_t limit);

// The start of the name of every temporary file the engine writes.
inline constexpr std::string_view temporaryFilePrefix = ".dravik-";

// Produces the whole new content of a file; a failure abandons the write.
using ContentSource = std::function<Result<std::string>()>;

// Replaces `name` in `dir` with the content, by writing a new
// ".dravik-<digits><extension of name>" beside it and renaming that over the
// target, so readers see the old file or the whole new one. `dir` and its
// parents are created first; the content is asked for once the temporary file
// exists. The temporary file never outlives the call.
Status writeFileAtomically(const std::string& dir, const std::string& name,
                           const ContentSource& content);

// Creates `path`, which must not exist yet, readable and writable by its owner
// alone, and writes `data` into it. Errors name the path.
Status writeNewPrivateFile(const std::string& path, std::string_view data);

// `dir` joined with one file name by the platform's separator.
std::string joinFileName(const std::string& dir, std::string_view name);

}  // namespace dravik::platform

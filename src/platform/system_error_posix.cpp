#include <cerrno>
#include <system_error>

#include "base/lexical_path.h"
#include "platform/system_error.h"
#include "platform/system_text.h"

namespace dravik::platform {

std::string systemMessage(unsigned long code) {
  return asErrorText(std::generic_category().message(static_cast<int>(code)));
}

std::string resultCodeMessage(uint32_t /*code*/) {
  return {};
}

Error pathError(std::string_view path, unsigned long code) {
  const ErrorKind kind = code == ENOENT ? ErrorKind::notFound : ErrorKind::other;
  return Error(paths::shortened(path) + ": " + systemMessage(code), kind);
}

}  // namespace dravik::platform

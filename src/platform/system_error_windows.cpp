#include <windows.h>

#include "base/lexical_path.h"
#include "platform/system_error.h"
#include "platform/system_text.h"
#include "platform/utf16.h"

namespace dravik::platform {

namespace {

// The system's text for `code`, in this program's form; empty when it has none.
std::string formatted(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? fromWide(std::wstring_view(text, n)) : "";
  if (text != nullptr) LocalFree(text);
  return asErrorText(message);
}

}  // namespace

std::string systemMessage(unsigned long code) {
  std::string message = formatted(code);
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::string resultCodeMessage(uint32_t code) {
  return formatted(code);
}

Error pathError(std::string_view path, unsigned long code) {
  bool missing = false;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      missing = true;
      break;
    default:
      break;
  }
  return Error(paths::shortened(path) + ": " + systemMessage(code),
               missing ? ErrorKind::notFound : ErrorKind::other);
}

}  // namespace dravik::platform

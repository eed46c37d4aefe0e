#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "platform/reparse_windows.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform::detail {
namespace {

constexpr ULONG symlinkRelative = 1;         // SYMLINK_FLAG_RELATIVE
constexpr DWORD maxReparseData = 16 * 1024;  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE

// The fixed part of REPARSE_DATA_BUFFER; a symbolic link's has a flags word
// more before its names.
struct ReparseHeader {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteOffset;
  USHORT substituteLength;
  USHORT printOffset;
  USHORT printLength;
};

// Left as the last error too, so that callers can word it with the path.
Error invalidData() {
  SetLastError(ERROR_INVALID_REPARSE_DATA);
  return Error(systemMessage(ERROR_INVALID_REPARSE_DATA));
}

}  // namespace

Result<LinkReparse> parseLinkReparse(std::span<const unsigned char> data) {
  ReparseHeader header{};
  if (data.size() < sizeof header) return fail(invalidData());
  std::memcpy(&header, data.data(), sizeof header);
  LinkReparse link;
  link.tag = header.tag;
  size_t names = sizeof header;
  if (header.tag == tagSymlink) {
    ULONG flags = 0;
    if (data.size() < sizeof header + sizeof flags) return fail(invalidData());
    std::memcpy(&flags, data.data() + sizeof header, sizeof flags);
    link.relative = (flags & symlinkRelative) != 0;
    names += sizeof flags;
  } else if (header.tag != tagMountPoint) {
    return fail(invalidData());
  }
  const size_t start = names + header.substituteOffset;
  if (start + header.substituteLength > data.size() || header.substituteLength % 2 != 0) {
    return fail(invalidData());
  }
  std::wstring substitute(header.substituteLength / 2, L'\0');
  std::memcpy(substitute.data(), data.data() + start, header.substituteLength);
  link.target = fromWide(substitute);
  return link;
}

Result<LinkReparse> readLinkReparse(HANDLE handle) {
  std::vector<unsigned char> buffer(maxReparseData);
  DWORD size = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &size, nullptr)) {
    const DWORD code = GetLastError();
    Error error(systemMessage(code));
    SetLastError(code);
    return fail(std::move(error));
  }
  return parseLinkReparse(std::span<const unsigned char>(buffer.data(), size));
}

std::string dosTarget(const std::string& target) {
  if (!target.starts_with(R"(\??\)")) return target;
  std::string rest = target.substr(4);
  if (rest.size() >= 2 && rest[1] == ':') return rest;
  if (ascii::startsWithIgnoringCase(rest, R"(UNC\)")) {
    return R"(\\)" + rest.substr(4);
  }
  return "";
}

}  // namespace dravik::platform::detail

#pragma once

// What the Windows files share of the native API, file times and transfers. Included
// only by *_windows.cpp files, after <windows.h> and <winternl.h>, so that
// no header brings in windows.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/unix_time.h"
#include "platform/file_info.h"

namespace dravik::platform::detail {

// Opening a name relative to an open folder exists only in the native API, so
// its functions are looked up in ntdll at first use; a missing one stays null.
struct NativeApi {
  decltype(&::NtCreateFile) createFile = nullptr;
  decltype(&::NtQueryInformationFile) queryInformationFile = nullptr;
  decltype(&::RtlNtStatusToDosError) statusToDosError = nullptr;
  // Windows 10 1709 and later; Wine has none.
  NTSTATUS(NTAPI* queryInformationByName)
  (POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS) = nullptr;
};
const NativeApi& nativeApi();

// The 128-bit id of FILE_ID_INFO of an open file or folder, low half first;
// nothing where the file system has none.
std::optional<std::array<uint64_t, 2>> wideFileId(HANDLE handle);

// The identity of an open file or folder: the volume and the 128-bit id of
// FILE_ID_INFO where the volume has one, else the volume and index of `data`,
// read from the same handle. The volume is the 32-bit serial either way, so
// identities read both ways compare alike.
FileIdentity handleIdentity(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& data);

// `names` below the open folder `parent` as the native calls take a name,
// matched ignoring case as Win32 matches it; `names` must outlive it.
struct NameBelow {
  NameBelow(HANDLE parent, std::wstring& names);
  NameBelow(const NameBelow&) = delete;
  NameBelow& operator=(const NameBelow&) = delete;

  UNICODE_STRING name{};
  OBJECT_ATTRIBUTES attributes{};
};

// Opens `names` below the open folder `parent` with NtCreateFile, synchronous
// and with backup intent, a final link itself rather than what it leads to
// (FILE_OPEN_REPARSE_POINT). `options` adds create options such as
// FILE_DIRECTORY_FILE. Needs nativeApi().createFile.
NTSTATUS openBelow(HANDLE parent, std::wstring& names, ACCESS_MASK access, ULONG share,
                   ULONG options, HANDLE& opened);

// How much one ReadFile or WriteFile call moves at most: well inside a DWORD.
inline constexpr DWORD maxTransferSize = 0x40000000;
inline DWORD transferSize(size_t size) {
  return size > maxTransferSize ? maxTransferSize : static_cast<DWORD>(size);
}

// A file time (100 ns intervals since 1601-01-01) as nanoseconds since the
// Unix epoch, held at the ends of that range (base/unix_time.h).
inline int64_t unixNanoseconds(const FILETIME& time) {
  return epochNanosecondsOfFileTime((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                    time.dwLowDateTime);
}
inline int64_t unixNanoseconds(const LARGE_INTEGER& time) {
  return epochNanosecondsOfFileTime(static_cast<uint64_t>(time.QuadPart));
}

}  // namespace dravik::platform::detail

#pragma once

// What the Windows files share of the native API, file times and transfers. Included
// only by *_windows.cpp files, after <windows.h> and <winternl.h>, so that
// no header brings in windows.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/unix_time.h"

namespace dravik::platform::detail {

// Opening a name relative to an open folder exists only in the native API, so
// its functions are looked up in ntdll at first use; a missing one stays null.
struct NativeApi {
  decltype(&::NtCreateFile) createFile = nullptr;
  decltype(&::NtQueryInformationFile) queryInformationFile = nullptr;
  decltype(&::RtlNtStatusToDosError) statusToDosError = nullptr;
};
const NativeApi& nativeApi();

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

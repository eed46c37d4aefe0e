#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "platform/native_api_windows.h"

namespace dravik::platform::detail {
namespace {

template <class Function>
Function lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

const NativeApi& nativeApi() {
  static const NativeApi api = [] {
    NativeApi loaded;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      loaded.createFile = lookUp<decltype(&::NtCreateFile)>(ntdll, "NtCreateFile");
      loaded.queryInformationFile =
          lookUp<decltype(&::NtQueryInformationFile)>(ntdll, "NtQueryInformationFile");
      loaded.statusToDosError =
          lookUp<decltype(&::RtlNtStatusToDosError)>(ntdll, "RtlNtStatusToDosError");
      loaded.queryInformationByName =
          lookUp<decltype(loaded.queryInformationByName)>(ntdll, "NtQueryInformationByName");
    }
    return loaded;
  }();
  return api;
}

NameBelow::NameBelow(HANDLE parent, std::wstring& names) {
  name.Buffer = names.data();
  name.Length = static_cast<USHORT>(names.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = parent;
  attributes.ObjectName = &name;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
}

NTSTATUS openBelow(HANDLE parent, std::wstring& names, ACCESS_MASK access, ULONG share,
                   ULONG options, HANDLE& opened) {
  NameBelow below(parent, names);
  IO_STATUS_BLOCK io{};
  opened = nullptr;
  return nativeApi().createFile(&opened, access | SYNCHRONIZE, &below.attributes, &io, nullptr, 0,
                                share, FILE_OPEN,
                                options | FILE_SYNCHRONOUS_IO_NONALERT |
                                    FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT,
                                nullptr, 0);
}

std::optional<std::array<uint64_t, 2>> wideFileId(HANDLE handle) {
  FILE_ID_INFO id{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return std::nullopt;
  std::array<uint64_t, 2> halves{};
  static_assert(sizeof id.FileId.Identifier == sizeof halves);
  std::memcpy(halves.data(), id.FileId.Identifier, sizeof halves);
  // A file system without 128-bit ids answers with zeros.
  if (halves[0] == 0 && halves[1] == 0) return std::nullopt;
  return halves;
}

FileIdentity handleIdentity(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& data) {
  FileIdentity identity{data.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
  if (const auto id = wideFileId(handle)) {
    identity.index = (*id)[0];
    identity.indexHigh = (*id)[1];
  }
  return identity;
}

}  // namespace dravik::platform::detail

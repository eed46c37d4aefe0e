#include <windows.h>
#include <winternl.h>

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
    }
    return loaded;
  }();
  return api;
}

NTSTATUS openBelow(HANDLE parent, std::wstring& names, ACCESS_MASK access, ULONG share,
                   ULONG options, HANDLE& opened) {
  UNICODE_STRING objectName{};
  objectName.Buffer = names.data();
  objectName.Length = static_cast<USHORT>(names.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = parent;
  attributes.ObjectName = &objectName;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  IO_STATUS_BLOCK io{};
  opened = nullptr;
  return nativeApi().createFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share,
                                FILE_OPEN,
                                options | FILE_SYNCHRONOUS_IO_NONALERT |
                                    FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT,
                                nullptr, 0);
}

}  // namespace dravik::platform::detail

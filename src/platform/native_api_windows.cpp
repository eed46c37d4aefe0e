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

int64_t unixNanoseconds(int64_t fileTime) {
  constexpr int64_t epochDifference = 116444736000000000;
  return (fileTime - epochDifference) * 100;
}

}  // namespace dravik::platform::detail

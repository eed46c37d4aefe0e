#include <windows.h>

#include <string>

#include "support/links.h"

namespace dravik::test {
namespace {

template <class Function>
Function wineExport(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

bool underWine() {
  return wineExport<const char* (*)()>(L"ntdll.dll", "wine_get_version") != nullptr;
}

// Wine's CreateSymbolicLinkW reports success and makes nothing; a link made on
// the host side is what Wine shows as a reparse point.
bool makeHostLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  const auto unixName =
      wineExport<char* (*)(const wchar_t*)>(L"kernel32.dll", "wine_get_unix_file_name");
  if (unixName == nullptr) return false;
  const char* unixTarget = unixName(target.wstring().c_str());
  const char* unixLink = unixName(link.wstring().c_str());
  if (unixTarget == nullptr || unixLink == nullptr) return false;
  std::wstring command = L"/bin/ln -s \"" + std::filesystem::path(unixTarget).wstring() + L"\" \"" +
                         std::filesystem::path(unixLink).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine neither waits for a host program nor passes on its exit status; wait
  // for the entry to appear.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(link.wstring().c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      return true;
    }
    Sleep(10);
  }
  return false;
}

}  // namespace

bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                 bool folder) {
  if (underWine()) return makeHostLink(target, link);
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  return CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags) != 0;
}

bool fileLinksAreVisible() {
  return !underWine();
}

bool linksStayUnfollowedOnOpen() {
  return !underWine();
}

bool runningUnderWine() {
  return underWine();
}

}  // namespace dravik::test

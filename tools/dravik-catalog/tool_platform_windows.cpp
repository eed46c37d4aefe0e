/*
 * Takes the arguments from the process's wide command line and converts them to UTF-8, and creates
 * a new file whose access list is in force from the moment it exists. Failures are reported by
 * their Windows error number.
 */
#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include "platform/utf16.h"
#include "tool_platform.h"

namespace dravik::tool {
namespace {

std::string lastErrorText() {
  return "error " + std::to_string(GetLastError());
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  // The narrow argv is ignored because it may have lost characters outside the active code page.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(platform::fromWide(wide[i]));
  if (wide != nullptr) LocalFree(wide);
  return args;
}

Status writeNewPrivateFile(const std::string& path, const std::string& data) {
  // A protected access list that grants the file's owner alone full access.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return fail("create " + path + ": " + lastErrorText());
  }
  // Only points to the descriptor, which therefore has to outlive CreateFileW.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE h = CreateFileW(platform::toWide(path).c_str(), GENERIC_WRITE, 0, &attributes,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (h == INVALID_HANDLE_VALUE) return fail("create " + path + ": " + lastErrorText());
  DWORD written = 0;
  const bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                  written == data.size();
  // Read before CloseHandle, which could replace the last error.
  const std::string error = ok ? std::string() : lastErrorText();
  CloseHandle(h);
  if (!ok) return fail("write " + path + ": " + error);
  return {};
}

}  // namespace dravik::tool

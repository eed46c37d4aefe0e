#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/piped_process.h"
#include "support/wine_unix.h"

namespace dravik::test {
std::string unixName(const std::filesystem::path& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  char* name = convert(path.c_str());
  if (name == nullptr) return {};
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Wine gives no handle for a Unix process, so the command leaves its status
// in a file that is awaited.
std::string runUnix(const std::string& command, const std::filesystem::path& statusFile) {
  const std::string statusName = unixName(statusFile);
  if (statusName.empty()) return "no Unix name for " + statusFile.string();
  std::filesystem::remove(statusFile);
  const std::string script = command + "; echo $? > '" + statusName + ".part' && mv '" +
                             statusName + ".part' '" + statusName + "'";
  // Started as any program is; Wine's handle for a Unix process says nothing
  // of its end, hence the status file.
  platform::PipedProcess::Options options;
  options.endsWithThisProcess = false;
  auto shell = platform::PipedProcess::start("Z:\\bin\\sh", {"-c", script}, options);
  if (!shell) return shell.error().message();
  shell->closeInput();
  for (int i = 0; i < 3000 && !std::filesystem::exists(statusFile); ++i) Sleep(10);
  std::ifstream in(statusFile);
  std::stringstream status;
  status << in.rdbuf();
  in.close();
  std::filesystem::remove(statusFile);
  if (status.str().empty()) return "the shell left no status";
  return status.str().starts_with("0") ? std::string() : command + " failed";
}

}  // namespace dravik::test

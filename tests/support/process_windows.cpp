#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/process.h"
#include "platform/utf16.h"
#include "support/process.h"
#include "support/process_impl.h"

namespace dravik::test {
namespace {

struct WindowsImpl : ChildProcess::Impl {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE in = nullptr;
  int status = -1;
  bool reaped = false;
  ~WindowsImpl() override {
    if (in != nullptr) CloseHandle(in);
    if (process != nullptr) CloseHandle(process);
  }
};

WindowsImpl& win(ChildProcess::Impl& impl) {
  return static_cast<WindowsImpl&>(impl);
}

void drain(HANDLE handle, OutputCollector& into) {
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
    into.append(buffer, n);
  }
  CloseHandle(handle);
  into.finish();
}

std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const Options& options) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) ||
      !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    return nullptr;
  }
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  // Environment block: the current variables with the overrides applied.
  std::vector<std::pair<std::wstring, std::wstring>> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != 0; p += wcslen(p) + 1) {
      std::wstring entry(p);
      const size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : options.env) {
    const std::wstring wname = platform::toWide(name);
    std::erase_if(vars, [&](const auto& v) { return upper(v.first) == upper(wname); });
    if (value) vars.emplace_back(wname, platform::toWide(*value));
  }
  std::sort(vars.begin(), vars.end(),
            [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  std::wstring env;
  for (const auto& [name, value] : vars) env += name + L"=" + value + L'\0';
  env += L'\0';

  std::wstring commandLine = quoteArgument(platform::toWide(program));
  for (const auto& arg : options.args) commandLine += L" " + quoteArgument(platform::toWide(arg));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  const std::wstring cwd = platform::toWide(options.workingDirectory);
  const BOOL ok =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, env.data(),
                     options.workingDirectory.empty() ? nullptr : cwd.c_str(), &startup, &info);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return nullptr;
  }
  CloseHandle(info.hThread);
  auto impl = std::make_unique<WindowsImpl>();
  impl->process = info.hProcess;
  impl->pid = info.dwProcessId;
  impl->in = inWrite;
  WindowsImpl* raw = impl.get();
  if (options.outputClosed) {
    CloseHandle(outRead);
    impl->out.finish();
  } else {
    impl->outReader = std::thread([raw, outRead] { drain(outRead, raw->out); });
  }
  impl->errReader = std::thread([raw, errRead] { drain(errRead, raw->err); });
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

bool ChildProcess::writeInput(const std::string& data) {
  auto& p = win(*impl_);
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    if (!WriteFile(p.in, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr)) {
      return false;
    }
    done += n;
  }
  return true;
}

void ChildProcess::closeInput() {
  auto& p = win(*impl_);
  if (p.in != nullptr) CloseHandle(p.in);
  p.in = nullptr;
}

bool ChildProcess::interrupt() {
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, win(*impl_).pid) != 0;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto& p = win(*impl_);
  if (p.reaped) return p.status;
  if (WaitForSingleObject(p.process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    TerminateProcess(p.process, 255);
    WaitForSingleObject(p.process, INFINITE);
    p.reaped = true;
    p.status = -1;
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(p.process, &code);
  p.reaped = true;
  p.status = static_cast<int>(code);
  return p.status;
}

std::string engineExecutable() {
  std::string self = platform::executablePath().value_or("");
  return self.substr(0, self.find_last_of("\\/") + 1) + "dravik-core.exe";
}

std::string clientExecutable() {
  std::string self = platform::executablePath().value_or("");
  return self.substr(0, self.find_last_of("\\/") + 1) + "dravik.exe";
}

}  // namespace dravik::test

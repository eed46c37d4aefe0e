#include <windows.h>

#include <algorithm>
#include <optional>

#include "base/lexical_path.h"
#include "platform/handle.h"
#include "platform/piped_process.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {

// Each handle closes with the record, in reverse order of the members: its
// input, its output, the process, and the job last, since closing the job
// ends the program if it still runs.
struct PipedProcess::Handles {
  OwnedHandle job;
  OwnedHandle process;
  OwnedHandle output;
  OwnedHandle input;
  std::optional<int> status;
};

namespace {

// One argument as the C runtime of the child splits its command line again.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// A pipe whose end for the child is inheritable and whose end for this
// process is not.
bool makePipe(OwnedHandle& childEnd, OwnedHandle& ownEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  childEnd.reset(childReads ? readEnd : writeEnd);
  ownEnd.reset(childReads ? writeEnd : readEnd);
  SetHandleInformation(ownEnd.get(), HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

Result<PipedProcess> PipedProcess::start(const std::string& program,
                                         const std::vector<std::string>& args) {
  const auto failed = [&](DWORD code) {
    return fail("start " + program + ": " + systemMessage(code));
  };
  auto handles = std::make_unique<Handles>();
  handles->job.reset(CreateJobObjectW(nullptr, nullptr));
  if (!handles->job.valid()) return failed(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(handles->job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return failed(GetLastError());
  }

  OwnedHandle childInput, childOutput, childError;
  if (!makePipe(childInput, handles->input, true)) return failed(GetLastError());
  if (!makePipe(childOutput, handles->output, false)) return failed(GetLastError());
  // Standard error is shared: the child gets an inheritable copy of this one's.
  const HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
  if (ownError != nullptr && ownError != INVALID_HANDLE_VALUE) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), ownError, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
      childError.reset(copy);
    }
  }

  std::wstring commandLine = quoteArgument(toWide(program));
  for (const std::string& arg : args) commandLine += L" " + quoteArgument(toWide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput.get();
  startup.hStdOutput = childOutput.get();
  startup.hStdError = childError.get();
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job; in this console's process group, so
  // that Ctrl+C reaches it as it reaches this process.
  const std::wstring application = toWide(program);
  const BOOL created = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                                      TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
  const DWORD createError = GetLastError();
  // The child holds its own copies now.
  childInput.reset();
  childOutput.reset();
  childError.reset();
  if (!created) return failed(createError);
  handles->process.reset(info.hProcess);
  const OwnedHandle thread(info.hThread);
  if (!AssignProcessToJobObject(handles->job.get(), info.hProcess)) {
    const DWORD code = GetLastError();
    TerminateProcess(info.hProcess, 1);
    return failed(code);
  }
  ResumeThread(thread.get());
  return PipedProcess(std::move(handles));
}

PipedProcess::PipedProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
PipedProcess::PipedProcess(PipedProcess&& other) noexcept = default;
PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept = default;

PipedProcess::~PipedProcess() {
  if (!handles_ || !handles_->process.valid()) return;
  closeInput();
  // It ends by itself at the end of its input; a moment's grace, then not.
  if (!wait(std::chrono::seconds(2))) kill();
}

Status PipedProcess::write(std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
    if (!WriteFile(handles_->input.get(), data.data(), want, &n, nullptr)) {
      return fail("write to the engine: " + systemMessage(GetLastError()));
    }
    data.remove_prefix(n);
  }
  return {};
}

void PipedProcess::closeInput() {
  handles_->input.reset();
}

Result<std::optional<size_t>> PipedProcess::read(char* buffer, size_t size,
                                                 std::chrono::milliseconds timeout) {
  // An anonymous pipe cannot be waited on, so it is looked at until data
  // arrives, the pipe ends or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handles_->output.get(), nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return std::optional<size_t>(0);
      return fail("read from the engine: " + systemMessage(code));
    }
    if (available > 0) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(size, available));
      if (!ReadFile(handles_->output.get(), buffer, want, &n, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return std::optional<size_t>(0);
        return fail("read from the engine: " + systemMessage(code));
      }
      return std::optional<size_t>(n);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<size_t>();
    Sleep(5);
  }
}

void PipedProcess::interrupt() {}

std::optional<int> PipedProcess::wait(std::chrono::milliseconds timeout) {
  if (handles_->status || !handles_->process.valid()) return handles_->status;
  if (WaitForSingleObject(handles_->process.get(), static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(handles_->process.get(), &code);
  handles_->status = static_cast<int>(code);
  return handles_->status;
}

void PipedProcess::kill() {
  if (handles_->status || !handles_->process.valid()) return;
  TerminateProcess(handles_->process.get(), 1);
  WaitForSingleObject(handles_->process.get(), INFINITE);
  handles_->status = 1;
}

std::string programPath(std::string_view folder, std::string_view name) {
  return paths::join(folder, std::string(name) + ".exe");
}

}  // namespace dravik::platform

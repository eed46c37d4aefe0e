#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "base/lexical_path.h"
#include "platform/handle.h"
#include "platform/piped_process.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::platform {

// Each handle closes with the record, in reverse order of the members: its
// input, its outputs, the process, and the job last, since closing the job
// ends the program if it still runs.
struct PipedProcess::Handles {
  OwnedHandle job;
  OwnedHandle process;
  DWORD id = 0;
  bool ownGroup = false;
  OwnedHandle error;
  OwnedHandle output;
  OwnedHandle input;
  std::optional<int> status;
  bool tied = true;  // ends with this process, and so with this object
};

namespace {

// CreateProcessW fails now and then with ERROR_INTERNAL_ERROR when the new
// process died while it started, before any of its code ran (seen on loaded
// machines); a few more tries get past it.
constexpr int startAttempts = 5;
constexpr DWORD retryPauseMs = 50;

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

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// This process's environment block with `changes` made, sorted as Windows
// keeps it; names compare without regard to case.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::pair<std::wstring, std::wstring>> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != 0; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Names such as "=C:" begin with "=": the first one is part of the name.
      const size_t equals = text.find(L'=', 1);
      if (equals == std::wstring::npos) continue;
      variables.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring wide = upper(toWide(name));
    std::erase_if(variables, [&](const auto& variable) { return upper(variable.first) == wide; });
    if (value) variables.emplace_back(toWide(name), toWide(*value));
  }
  std::sort(variables.begin(), variables.end(),
            [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

Result<std::optional<size_t>> readFrom(const OwnedHandle& from, char* buffer, size_t size,
                                       std::chrono::milliseconds timeout, std::string_view what) {
  if (!from.valid()) return std::optional<size_t>(0);
  // An anonymous pipe cannot be waited on, so it is looked at until data
  // arrives, the pipe ends or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(from.get(), nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return std::optional<size_t>(0);
      return fail("read from " + std::string(what) + ": " + systemMessage(code));
    }
    if (available > 0) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(size, available));
      if (!ReadFile(from.get(), buffer, want, &n, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return std::optional<size_t>(0);
        return fail("read from " + std::string(what) + ": " + systemMessage(code));
      }
      return std::optional<size_t>(n);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<size_t>();
    Sleep(2);
  }
}

}  // namespace

Result<PipedProcess> PipedProcess::start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const Options& options) {
  const auto failed = [&](DWORD code) {
    return fail("start " + program + ": " + systemMessage(code));
  };
  auto handles = std::make_unique<Handles>();
  if (options.endsWithThisProcess) {
    handles->job.reset(CreateJobObjectW(nullptr, nullptr));
    if (!handles->job.valid()) return failed(GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(handles->job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      return failed(GetLastError());
    }
  }

  OwnedHandle childInput, childOutput, childError;
  if (!options.inputClosed && !makePipe(childInput, handles->input, true)) {
    return failed(GetLastError());
  }
  if (!makePipe(childOutput, handles->output, false)) return failed(GetLastError());
  if (options.errorPipe) {
    if (!makePipe(childError, handles->error, false)) return failed(GetLastError());
  } else {
    // Standard error is shared: the child gets an inheritable copy of this one's.
    const HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
    if (ownError != nullptr && ownError != INVALID_HANDLE_VALUE) {
      HANDLE copy = nullptr;
      if (DuplicateHandle(GetCurrentProcess(), ownError, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        childError.reset(copy);
      }
    }
  }

  std::wstring commandLine = quoteArgument(toWide(program));
  for (const std::string& arg : args) commandLine += L" " + quoteArgument(toWide(arg));
  std::wstring environment;
  if (!options.environment.empty()) environment = environmentBlock(options.environment);
  const std::wstring folder = toWide(options.workingFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput.get();
  startup.hStdOutput = childOutput.get();
  startup.hStdError = childError.get();
  // Suspended until it is in the job. Without a group of its own it is in
  // this console's process group, so that Ctrl+C reaches it as it reaches
  // this process.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.endsWithThisProcess) flags |= CREATE_SUSPENDED;
  if (options.interruptGroup) flags |= CREATE_NEW_PROCESS_GROUP;
  const std::wstring application = toWide(program);
  PROCESS_INFORMATION info{};
  BOOL created = FALSE;
  DWORD createError = 0;
  for (int attempt = 1; attempt <= startAttempts; ++attempt) {
    // The command line is writable for CreateProcessW, which may change it.
    std::wstring line = commandLine;
    created = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                             environment.empty() ? nullptr : environment.data(),
                             folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    createError = GetLastError();
    if (created || createError != ERROR_INTERNAL_ERROR) break;
    Sleep(retryPauseMs);
  }
  // The child holds its own copies now.
  childInput.reset();
  childOutput.reset();
  childError.reset();
  if (!created) {
    if (createError == ERROR_INTERNAL_ERROR) {
      return fail("start " + program + ": " + systemMessage(createError) + " (" +
                  std::to_string(startAttempts) + " tries)");
    }
    return failed(createError);
  }
  handles->process.reset(info.hProcess);
  handles->id = info.dwProcessId;
  handles->ownGroup = options.interruptGroup;
  handles->tied = options.endsWithThisProcess;
  const OwnedHandle thread(info.hThread);
  if (options.endsWithThisProcess) {
    if (!AssignProcessToJobObject(handles->job.get(), info.hProcess)) {
      const DWORD code = GetLastError();
      TerminateProcess(info.hProcess, 1);
      return failed(code);
    }
    ResumeThread(thread.get());
  }
  return PipedProcess(std::move(handles));
}

PipedProcess::PipedProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
PipedProcess::PipedProcess(PipedProcess&& other) noexcept = default;
PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept = default;

PipedProcess::~PipedProcess() {
  if (!handles_ || !handles_->process.valid() || !handles_->tied) return;
  closeInput();
  // It ends by itself at the end of its input; a moment's grace, then not.
  if (!wait(std::chrono::seconds(2))) kill();
}

Status PipedProcess::write(std::string_view data) {
  while (!data.empty()) {
    if (!handles_->input.valid()) return fail("write to the program: its input is closed");
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
    if (!WriteFile(handles_->input.get(), data.data(), want, &n, nullptr)) {
      return fail("write to the program: " + systemMessage(GetLastError()));
    }
    data.remove_prefix(n);
  }
  return {};
}

void PipedProcess::closeInput() {
  handles_->input.reset();
}

void PipedProcess::closeOutput() {
  handles_->output.reset();
}

Result<std::optional<size_t>> PipedProcess::read(char* buffer, size_t size,
                                                 std::chrono::milliseconds timeout) {
  return readFrom(handles_->output, buffer, size, timeout, "the program");
}

Result<std::optional<size_t>> PipedProcess::readError(char* buffer, size_t size,
                                                      std::chrono::milliseconds timeout) {
  return readFrom(handles_->error, buffer, size, timeout, "the program's standard error");
}

bool PipedProcess::interrupt() {
  if (!handles_->ownGroup || handles_->status) return false;
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, handles_->id) != 0;
}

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

int64_t PipedProcess::id() const {
  return handles_->id;
}

std::string programPath(std::string_view folder, std::string_view name) {
  return paths::join(folder, std::string(name) + ".exe");
}

}  // namespace dravik::platform

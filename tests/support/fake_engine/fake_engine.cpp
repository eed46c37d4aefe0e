// A stand-in for `dravik-core serve` that plays a script, so that a test can
// make the engine answer wrongly, late, endlessly or not at all. The script
// is the file named by DRAVIK_FAKE_SCRIPT, one step a line:
//
//   read                 read one request line (at the end of input: exit 0)
//   echo                 read one line and write it back
//   write TEXT           write TEXT and a line feed to standard output
//   stderr TEXT          the same to standard error
//   env NAME             write the value of NAME, or "(unset)"
//   cwd                  write the working folder
//   flood BYTES PAUSE    write BYTES bytes of one endless line, then pause
//                        PAUSE ms, for ever
//   sleep MS             wait
//   ignore-interrupts    from now on, interrupts and requests to end do nothing
//   wait-interrupt       wait until an interrupt arrives
//   hang                 wait for ever
//   exit STATUS          end with STATUS
//
// Every line read, and each step as it starts, goes to the file named by
// DRAVIK_FAKE_LOG when it is set, so that the test can follow along.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/line_reader.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

using namespace std::chrono_literals;

void note(const std::string& text) {
  const std::optional<std::string> log = dravik::platform::environmentVariable("DRAVIK_FAKE_LOG");
  if (!log) return;
  std::ofstream out(*log, std::ios::app | std::ios::binary);
  out << text << '\n';
}

void ignoreInterrupts() {
#ifdef _WIN32
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
#else
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_IGN);
#endif
}

int play(const std::vector<std::string>& steps) {
  dravik::LineReader reader(
      [](char* buffer, size_t size) {
        return dravik::platform::readStandardInput(buffer, size, 200ms);
      },
      dravik::LineReader::Limits{
          .initial = 4096, .maximum = 1 << 20, .what = "line", .during = "fake engine"});
  const auto readLine = [&]() -> std::optional<std::string> {
    for (;;) {
      auto next = reader.next();
      if (!next || next->state == dravik::LineReader::State::ended) return std::nullopt;
      if (next->state == dravik::LineReader::State::line) return std::string(next->line);
    }
  };
  static dravik::Context interrupts;
  std::optional<dravik::platform::InterruptWatch> watch;
  for (const std::string& step : steps) {
    const size_t space = step.find(' ');
    const std::string word = step.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
    note("step " + word);
    if (word == "read" || word == "echo") {
      const std::optional<std::string> line = readLine();
      if (!line) return 0;
      note("read " + *line);
      if (word == "echo") dravik::platform::writeStandardOutput(*line + "\n");
    } else if (word == "write") {
      if (!dravik::platform::writeStandardOutput(rest + "\n")) return 0;
    } else if (word == "stderr") {
      dravik::platform::writeStandardError(rest + "\n");
    } else if (word == "env") {
      dravik::platform::writeStandardOutput(
          dravik::platform::environmentVariable(rest).value_or("(unset)") + "\n");
    } else if (word == "cwd") {
      dravik::platform::writeStandardOutput(dravik::platform::currentFolder().value_or("?") + "\n");
    } else if (word == "flood") {
      const size_t bytes = std::stoul(rest);
      const auto pause = std::chrono::milliseconds(std::stoul(rest.substr(rest.find(' ') + 1)));
      const std::string chunk(bytes, 'x');
      while (dravik::platform::writeStandardOutput(chunk)) std::this_thread::sleep_for(pause);
      return 0;
    } else if (word == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(rest)));
    } else if (word == "ignore-interrupts") {
      ignoreInterrupts();
    } else if (word == "wait-interrupt") {
      if (!watch) watch.emplace(interrupts);
      while (!interrupts.done()) std::this_thread::sleep_for(10ms);
      note("interrupted");
    } else if (word == "hang") {
      for (;;) std::this_thread::sleep_for(1s);
    } else if (word == "exit") {
      return std::stoi(rest);
    } else {
      dravik::platform::writeStandardError("fake engine: unknown step " + step + "\n");
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main() {
  dravik::platform::prepareProcess();
  const std::optional<std::string> script =
      dravik::platform::environmentVariable("DRAVIK_FAKE_SCRIPT");
  if (!script) {
    dravik::platform::writeStandardError("fake engine: DRAVIK_FAKE_SCRIPT is not set\n");
    return 2;
  }
  std::ifstream in(*script, std::ios::binary);
  std::vector<std::string> steps;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) steps.push_back(line);
  }
  return play(steps);
}

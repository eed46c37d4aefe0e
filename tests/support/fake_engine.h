#pragma once

// The client with a scripted stand-in for its engine (support/fake_engine),
// for the failures a real engine cannot be made to show on demand.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {

// A copy of the client in a folder of its own, with the fake engine beside
// it under the engine's name, so that the client starts it.
class FakeEngineClient {
 public:
  FakeEngineClient();
  // Gives the fake its steps, as fake_engine.cpp lists them.
  void play(const std::vector<std::string>& steps);

  const std::string& client() const { return client_; }
  // Options that run the client with `args` and its fake engine.
  ChildProcess::Options options(const std::vector<std::string>& args) const;
  // What the fake did: "step ..." for each step begun, "read ..." for each line read.
  std::vector<std::string> log() const;
  // Waits until the log holds `line`; false after `timeout`.
  bool waitForLog(const std::string& line,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // A folder to name to the client: it exists, and nothing ever moves there.
  std::string folder() const { return (dir_ / "scanned").string(); }

 private:
  TempDir dir_;
  std::string client_;
};

// The fake engine as the tests build it, under its own name.
std::string fakeEngineExecutable();

// What a scan answer says of the volume and the Trash; left out when 0 or
// absent.
struct FakeVolume {
  int64_t totalBytes = 0;
  int64_t freeBytes = 0;
  std::optional<int64_t> trashBytes;
};

// A successful scan answer of `root` with `items` safe, movable caches named
// "cache-1" and on, of 1,000 bytes each.
std::string fakeScanAnswer(const std::string& root, int items, const FakeVolume& volume = {});

}  // namespace dravik::test

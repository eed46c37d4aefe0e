#include "support/fake_engine.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/lexical_path.h"
#include "platform/piped_process.h"
#include "platform/process.h"
#include "wire/json_writer.h"

namespace dravik::test {

namespace fs = std::filesystem;

namespace {

std::string besideThisTest(std::string_view name) {
  const std::string self = platform::executablePath().value_or("");
  return platform::programPath(paths::dirName(self), name);
}

}  // namespace

std::string fakeEngineExecutable() {
  return besideThisTest("dravik-fake-engine");
}

FakeEngineClient::FakeEngineClient() {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::create_directories(dir_ / "scanned");
  client_ = platform::programPath(bin.string(), "dravik");
  fs::copy_file(clientExecutable(), client_);
  fs::copy_file(fakeEngineExecutable(), platform::programPath(bin.string(), "dravik-core"));
}

void FakeEngineClient::play(const std::vector<std::string>& steps) {
  std::ofstream out(dir_ / "script", std::ios::binary);
  for (const std::string& step : steps) out << step << '\n';
}

ChildProcess::Options FakeEngineClient::options(const std::vector<std::string>& args) const {
  ChildProcess::Options options;
  options.args = args;
  options.env["DRAVIK_FAKE_SCRIPT"] = (dir_ / "script").string();
  options.env["DRAVIK_FAKE_LOG"] = (dir_ / "log").string();
  options.env["NO_COLOR"] = std::nullopt;
  return options;
}

std::vector<std::string> FakeEngineClient::log() const {
  std::ifstream in(dir_ / "log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool FakeEngineClient::waitForLog(const std::string& line,
                                  std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const std::string& logged : log()) {
      if (logged == line) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string fakeScanAnswer(const std::string& root, int items, const FakeVolume& volume) {
  JsonWriter out;
  out.beginObject();
  out.key("ok");
  out.boolean(true);
  out.key("result");
  out.beginObject();
  out.key("scanId");
  out.string("fake-scan");
  out.key("root");
  out.beginObject();
  out.key("name");
  out.string(paths::baseName(root));
  out.key("path");
  out.string(root);
  out.key("bytes");
  out.integer(int64_t{1000} * items);
  out.key("children");
  out.beginArray();
  out.endArray();
  out.endObject();
  out.key("items");
  out.beginArray();
  for (int i = 1; i <= items; ++i) {
    const std::string name = "cache-" + std::to_string(i);
    out.beginObject();
    out.key("id");
    out.string(name);
    out.key("title");
    out.string("cache " + std::to_string(i));
    out.key("category");
    out.string("packages");
    out.key("safety");
    out.string("safe");
    out.key("kind");
    out.string("cache");
    out.key("bytes");
    out.integer(1000);
    out.key("entries");
    out.beginArray();
    out.beginObject();
    out.key("name");
    out.string(name);
    out.key("path");
    out.string(paths::join(root, name));
    out.key("bytes");
    out.integer(1000);
    out.endObject();
    out.endArray();
    out.key("cleanable");
    out.boolean(true);
    out.endObject();
  }
  out.endArray();
  out.key("scannedBytes");
  out.integer(int64_t{1000} * items);
  if (volume.totalBytes > 0) {
    out.key("totalBytes");
    out.integer(volume.totalBytes);
    out.key("freeBytes");
    out.integer(volume.freeBytes);
  }
  if (volume.trashBytes) {
    out.key("trashBytes");
    out.integer(*volume.trashBytes);
  }
  out.endObject();
  out.endObject();
  return out.output();
}

}  // namespace dravik::test

#include "support/https_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "base/base64.h"
#include "support/host.h"
#include "support/temp_dir.h"
#include "wire/json_document.h"
#include "wire/json_writer.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* settingNames[] = {"DRAVIK_TEST_HTTPS_PORT", "DRAVIK_TEST_HTTP_PORT",
                                        "DRAVIK_TEST_UNTRUSTED_PORT", "DRAVIK_TEST_HTTPS_CA",
                                        "DRAVIK_TEST_SERVER_DIR"};

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// A path of the Linux side as this process can open it (Wine maps Z: to /).
std::string localPath(const std::string& path) {
#ifdef _WIN32
  if (path.starts_with('/')) return "Z:" + path;
#endif
  return path;
}

std::string encodeAnswer(const ScriptedAnswer& answer) {
  JsonWriter w;
  w.beginObject();
  w.key("status");
  w.integer(answer.status);
  w.key("headers");
  w.beginArray();
  for (const auto& [name, value] : answer.headers) {
    w.beginArray();
    w.string(name);
    w.string(value);
    w.endArray();
  }
  w.endArray();
  w.key("bodyBase64");
  w.string(base64Encode(answer.body));
  if (answer.bodySize) {
    w.key("bodySize");
    w.integer(*answer.bodySize);
  }
  for (const auto& [name, text] :
       {std::pair{"etag", &answer.etag}, std::pair{"lastModified", &answer.lastModified}}) {
    if (text->empty()) continue;
    w.key(name);
    w.string(*text);
  }
  for (const auto& [name, flag] : {std::pair{"endless", answer.endless},
                                   {"stallBody", answer.stallBody},
                                   {"silent", answer.silent}}) {
    w.key(name);
    w.boolean(flag);
  }
  w.endObject();
  std::string text = w.output();
  if (answer.delaySeconds > 0) {
    // JsonWriter writes integers only.
    text.pop_back();
    text += ",\"delay\":" + std::to_string(answer.delaySeconds) + "}";
  }
  return text;
}

std::optional<RecordedRequest> decodeRequest(const std::string& text) {
  auto doc = JsonDocument::parse(text);
  if (!doc) return std::nullopt;
  RecordedRequest request;
  doc->forEachChild(JsonDocument::rootId, [&](uint32_t id) {
    const JsonNode& member = doc->node(id);
    if (member.key == "listener") request.listener = member.text;
    if (member.key == "method") request.method = member.text;
    if (member.key == "path") request.path = member.text;
    if (member.key == "body") request.body = base64Decode(member.text).value_or("");
    if (member.key == "headers") {
      doc->forEachChild(id, [&](uint32_t pair) {
        std::vector<std::string> parts;
        doc->forEachChild(pair, [&](uint32_t part) { parts.push_back(doc->node(part).text); });
        if (parts.size() == 2) request.headers.emplace_back(parts[0], parts[1]);
      });
    }
  });
  return request;
}

bool namedByEnvironment() {
  const char* dir = std::getenv("DRAVIK_TEST_SERVER_DIR");
  return dir != nullptr && *dir != 0;
}

}  // namespace

std::optional<std::string> HttpsServer::unavailableReason() {
#ifdef _WIN32
  if (!runningUnderWine() && !namedByEnvironment()) {
    return "the local HTTPS server needs its CA trusted, which these tests do only in a "
           "throwaway Wine prefix";
  }
#endif
  return std::nullopt;
}

Result<HttpsServer*> HttpsServer::shared() {
  static std::mutex mutex;
  static std::unique_ptr<HttpsServer> server;
  static std::optional<Error> failure;
  std::lock_guard lock(mutex);
  if (!server && !failure) {
    auto started = start();
    if (started) {
      server = std::move(*started);
    } else {
      failure = started.error();
    }
  }
  if (failure) return fail(*failure);
  return server.get();
}

Result<std::unique_ptr<HttpsServer>> HttpsServer::start() {
  std::unique_ptr<HttpsServer> server(new HttpsServer());
  if (namedByEnvironment()) {
    for (const char* name : settingNames) {
      const char* value = std::getenv(name);
      if (value == nullptr) return fail(std::string("test server: ") + name + " is not set");
      server->settings_[name] = value;
    }
  } else {
#ifdef _WIN32
    return fail(
        "test server: under Wine the HTTPS server runs on the Linux side; run the tests with "
        "`ctest --preset windows`, or wrap the Wine command in `tests/support/https_server.py "
        "--ca-dir build/windows/test-ca --run -- wine64 ...` after tests/support/wine-trust-ca");
#else
    ChildProcess::Options options;
    options.args = {std::string(DRAVIK_SOURCE_DIR) + "/tests/support/https_server.py"};
    server->process_ = ChildProcess::start(DRAVIK_PYTHON, options);
    if (!server->process_) return fail("test server: cannot start " DRAVIK_PYTHON);
    for (;;) {
      const std::optional<std::string> line = server->process_->readLine();
      if (!line) {
        server->process_->closeInput();
        return fail("test server did not start: " + server->process_->readAllError());
      }
      if (*line == "ready") break;
      const size_t eq = line->find('=');
      if (eq != std::string::npos) server->settings_[line->substr(0, eq)] = line->substr(eq + 1);
    }
    for (const char* name : settingNames) {
      if (!server->settings_.contains(name)) return fail(std::string("test server: no ") + name);
    }
#endif
  }
  server->folder_ = localPath(server->settings_["DRAVIK_TEST_SERVER_DIR"]);
  std::random_device random;
  server->pathPrefix_ = "/t" + std::to_string(random() % 1000000) + "-";
#ifndef _WIN32
  // The client under test trusts what SSL_CERT_FILE names.
  setenv("SSL_CERT_FILE", server->settings_["DRAVIK_TEST_HTTPS_CA"].c_str(), 1);
#endif
  return server;
}

HttpsServer::~HttpsServer() = default;

std::string HttpsServer::freshPath() {
  return pathPrefix_ + std::to_string(++nextPath_);
}

std::string HttpsServer::script(const ScriptedAnswer& answer) {
  std::string path = freshPath();
  script(path, answer);
  return path;
}

void HttpsServer::script(const std::string& path, const ScriptedAnswer& answer) {
  const fs::path routes = fs::path(folder_) / "routes";
  const fs::path final = routes / (hex(path) + ".json");
  const fs::path temporary = routes / (hex(path) + ".json.tmp");
  writeFile(temporary, encodeAnswer(answer));
  // The server reads the route when a request comes: it sees the old or the new file.
  fs::rename(temporary, final);
}

int HttpsServer::port(Listener listener) const {
  const char* name = listener == Listener::https  ? "DRAVIK_TEST_HTTPS_PORT"
                     : listener == Listener::http ? "DRAVIK_TEST_HTTP_PORT"
                                                  : "DRAVIK_TEST_UNTRUSTED_PORT";
  return std::stoi(settings_.at(name));
}

std::string HttpsServer::url(const std::string& path, Listener listener) const {
  const char* scheme = listener == Listener::http ? "http" : "https";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port(listener)) + path;
}

std::vector<RecordedRequest> HttpsServer::requests(const std::string& path) const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "requests", ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<RecordedRequest> found;
  for (const fs::path& file : files) {
    std::optional<RecordedRequest> request = decodeRequest(readFile(file));
    if (request && request->path.substr(0, request->path.find('?')) == path) {
      found.push_back(std::move(*request));
    }
  }
  return found;
}

bool HttpsServer::awaitRequest(const std::string& path, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (requests(path).empty()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::map<std::string, std::optional<std::string>> HttpsServer::trustEnv() const {
#ifdef _WIN32
  return {};
#else
  return {{"SSL_CERT_FILE", settings_.at("DRAVIK_TEST_HTTPS_CA")}};
#endif
}

std::vector<std::pair<std::string, std::string>> ownHeaders(const RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& [name, value] : request.headers) {
    std::string key = name;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "host" || key == "content-length" || key == "connection") continue;
    own.emplace_back(std::move(key), value);
  }
  return own;
}

}  // namespace dravik::test

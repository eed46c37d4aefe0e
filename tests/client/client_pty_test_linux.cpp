// The built client on a real pseudo-terminal, driving the real engine on
// generated trees, with a Trash of its own that trash-cli then reads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/lexical_path.h"
#include "support/engine_env.h"
#include "support/figures.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/pty_session_linux.h"
#include "support/syscall_trap_linux.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* selectionPrompt =
    "Move which items to the Trash? (1-4,7 / safe / all / Enter for none) ";

// A process held by a tracer keeps a signal sent to it pending, in its own
// set or its group's.
bool waitForPendingSignal(pid_t pid, int signal, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  const unsigned long long bit = 1ULL << (signal - 1);
  do {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
        if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
      }
    }
    std::this_thread::sleep_for(2ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool haveTrashCli() {
  return access("/usr/bin/trash-list", X_OK) == 0;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ClientPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTrashCli()) GTEST_SKIP() << "trash-cli is not installed (scripts/install-deps)";
    plantHome();
  }
  void plantHome() {
    // Largest first: the project (review), then two caches the shipped
    // catalogue calls safe.
    writeFile(home_ / "code" / "app" / "package.json", "{}");
    writeFile(home_ / "code" / "app" / "node_modules" / "left-pad" / "index.js",
              std::string(20000, 'x'));
    writeFile(home_ / ".cache" / "pip" / "http" / "entry", std::string(7000, 'x'));
    writeFile(home_ / ".npm" / "_cacache" / "index-v5" / "entry", std::string(5000, 'x'));
  }
  void TearDown() override {
    // The engine ends with the client, whichever way the client ended.
    for (int i = 0; i < 100 && enginesOfThisHome() > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(enginesOfThisHome(), 0);
  }

  // The client's variables; the catalogue at `rulesUrl` (a closed port by default).
  // The line prompt is asked for: these tests type their answers as lines.
  PtySession::Options options(const std::vector<std::string>& args,
                              const std::string& rulesUrl = closedRulesUrl) {
    PtySession::Options options = screenOptions(args, rulesUrl);
    options.args.insert(options.args.begin(), "--no-interactive");
    return options;
  }
  // What a person's terminal gives: the full-screen list.
  PtySession::Options screenOptions(const std::vector<std::string>& args,
                                    const std::string& rulesUrl = closedRulesUrl) {
    PtySession::Options options;
    // The figures below are the files' lengths, which the fixtures set.
    options.args = args;
    options.args.insert(options.args.begin(), "--apparent-size");
    options.env = engineOptions(home_, rulesUrl).env;
    options.env["TERM"] = "xterm";
    options.env["NO_COLOR"] = std::nullopt;
    options.env["COLUMNS"] = std::nullopt;
    return options;
  }
  // The same with the catalogue on the local server, answering `answer`.
  std::optional<PtySession::Options> withServer(const std::vector<std::string>& args,
                                                const ScriptedAnswer& answer) {
    if (HttpsServer::unavailableReason()) return std::nullopt;
    auto server = HttpsServer::shared();
    if (!server) return std::nullopt;
    PtySession::Options made = options(args, (*server)->url((*server)->script(answer)));
    for (const auto& [name, value] : (*server)->trustEnv()) made.env[name] = value;
    return made;
  }
  std::unique_ptr<PtySession> start(const PtySession::Options& options) {
    auto session = PtySession::start(clientExecutable(), options);
    EXPECT_NE(session, nullptr);
    return session;
  }

  // The original paths trash-list shows from this test's home (or `home`), sorted.
  std::vector<std::string> trashed() { return trashed(home_); }
  std::vector<std::string> trashed(const TempDir& home) {
    ChildProcess::Options options = engineOptions(home);
    options.args = {};
    const RunResult run = runProcess("/usr/bin/trash-list", options, "");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string own = home.str() + "/";
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < run.out.size()) {
      size_t end = run.out.find('\n', at);
      if (end == std::string::npos) end = run.out.size();
      const std::string line = run.out.substr(at, end - at);
      at = end + 1;
      // "YYYY-MM-DD hh:mm:ss /original/path"
      if (line.size() > 20 && line.compare(20, own.size(), own) == 0) {
        paths.push_back(line.substr(20));
      }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Engine processes whose HOME is this test's home.
  int enginesOfThisHome() const { return static_cast<int>(enginePids().size()); }
  pid_t engineOfThisHome() const {
    const std::vector<pid_t> pids = enginePids();
    return pids.empty() ? 0 : pids[0];
  }
  std::vector<pid_t> enginePids() const {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    const std::string home = "HOME=" + home_.str();
    while (dirent* entry = readdir(proc)) {
      const std::string pid = entry->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      const std::string exe = fs::read_symlink("/proc/" + pid + "/exe", error).string();
      if (error || exe.find("/dravik-core") == std::string::npos) continue;
      std::ifstream in("/proc/" + pid + "/environ", std::ios::binary);
      const std::string environ((std::istreambuf_iterator<char>(in)), {});
      if (environ.find(std::string(1, '\0') + home + '\0') != std::string::npos ||
          environ.starts_with(home + '\0')) {
        pids.push_back(static_cast<pid_t>(std::stol(pid)));
      }
    }
    closedir(proc);
    return pids;
  }

  TempDir home_;
};

TEST_F(ClientPtyTest, TheStatusLineGivesWayToTheTableAndSafeMovesExactlyTheSafeItems) {
  // The catalogue server takes a second to answer, so the scan shows its status line.
  const auto slow = withServer({home_.str()}, {.status = 404, .delaySeconds = 1.0});
  if (!slow) GTEST_SKIP() << "the local HTTPS server is not available";
  auto session = start(*slow);
  ASSERT_NE(session, nullptr);

  const auto status = session->waitFor("Scanning \u00b7 ");
  ASSERT_TRUE(status) << session->output();
  const auto asked = session->waitFor(selectionPrompt, *status);
  ASSERT_TRUE(asked) << session->output();
  session->type("safe\n");
  ASSERT_TRUE(session->waitFor("[y/N]", *asked)) << session->output();
  session->type("y\n");
  EXPECT_EQ(session->wait(), 0) << session->output();

  // What stays on screen: the table where the status line was, no status line.
  const std::string screen = screenText(session->output());
  EXPECT_EQ(screen.find("Scanning"), std::string::npos) << screen;
  EXPECT_TRUE(screen.starts_with("#      size  safety  category")) << screen;
  EXPECT_NE(screen.find("Chosen: 2 items, 11.7 KiB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Moved 2 items (11.7 KiB) to the Trash.\nFree space now: "),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("The space returns once the Trash is emptied"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("trash-restore puts items back.\n"), std::string::npos) << screen;
  EXPECT_EQ(trashed(), (std::vector<std::string>{(home_ / ".cache" / "pip").string(),
                                                 (home_ / ".npm" / "_cacache").string()}));
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));
}

TEST_F(ClientPtyTest, ChoosingNothingOrAnsweringNoMovesNothing) {
  const std::vector<std::vector<std::string>> answers = {
      {"\n"},
      {"all\n", "n\n"},
      {"1,3\n", "\n"},
      {"safe\n", "whatever\n"},
  };
  for (const auto& typed : answers) {
    SCOPED_TRACE(typed[0]);
    auto session = start(options({home_.str()}));
    ASSERT_NE(session, nullptr);
    size_t from = 0;
    for (const std::string& line : typed) {
      const auto asked = session->waitFor(from == 0 ? selectionPrompt : "[y/N] ", from);
      ASSERT_TRUE(asked) << session->output();
      from = *asked;
      session->type(line);
    }
    EXPECT_EQ(session->wait(), 0) << session->output();
    EXPECT_NE(screenText(session->output()).find("Nothing moved."), std::string::npos);
  }
  EXPECT_EQ(trashed(), std::vector<std::string>{});
}

TEST_F(ClientPtyTest, BadChoicesGetAClearMessageAndANewPrompt) {
  auto session = start(options({home_.str()}));
  ASSERT_NE(session, nullptr);
  const std::vector<std::pair<std::string, std::string>> tries = {
      {"9-2\n", "\"9-2\" runs backwards; write the smaller number first, as in 2-9"},
      {"x\n", "\"x\" is not a number or a range; choose numbers and ranges like 1-4,7"},
      {"99\n", "there is no item 99; the list has items 1 to 3"},
      {"2,4\n", "there is no item 4; the list has items 1 to 3"},
  };
  auto at = session->waitFor(selectionPrompt);
  ASSERT_TRUE(at) << session->output();
  for (const auto& [typed, message] : tries) {
    session->type(typed);
    const auto said = session->waitFor(message, *at);
    ASSERT_TRUE(said) << typed << session->output();
    at = session->waitFor(selectionPrompt, *said);
    ASSERT_TRUE(at) << "no new prompt after " << typed << session->output();
  }
  session->type("\n");
  EXPECT_EQ(session->wait(), 0);
  EXPECT_EQ(occurrences(session->output(), selectionPrompt), tries.size() + 1);
  EXPECT_EQ(trashed(), std::vector<std::string>{});
}

TEST_F(ClientPtyTest, AFolderThatDoesNotExistGivesOneLineAndStatusOne) {
  const std::string missing = (home_ / "missing").string();
  auto session = start(options({missing}));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->wait(), 1);
  EXPECT_EQ(screenText(session->output()), "dravik: cannot scan " + missing +
                                               ": open scan folder: " + missing +
                                               ": no such file or directory\n");
}

TEST_F(ClientPtyTest, CtrlCDuringALongScanEndsWith130AndMovesNothing) {
  // The scan's catalogue check waits on a server that never answers.
  const auto stuck = withServer({home_.str()}, {.silent = true});
  if (!stuck) GTEST_SKIP() << "the local HTTPS server is not available";
  auto session = start(*stuck);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->waitFor("Scanning \u00b7 ")) << session->output();
  session->interrupt();
  EXPECT_EQ(session->wait(20s), 130) << session->output();
  const std::string screen = screenText(session->output());
  EXPECT_NE(screen.find("dravik: interrupted; the scan was stopped; nothing was moved"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("size  safety"), std::string::npos) << screen;
  EXPECT_EQ(trashed(), std::vector<std::string>{});
}

// Ctrl+C at either question is an interrupt, never an answer.
TEST_F(ClientPtyTest, CtrlCAtAQuestionEndsWith130AndMovesNothing) {
  struct Row {
    std::string name;
    std::vector<std::string> answers;  // typed before Ctrl+C, each at its question
  };
  const std::vector<Row> rows = {
      {"at the choice", {}},
      {"at the confirmation", {"all\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto session = start(options({home_.str()}));
    ASSERT_NE(session, nullptr);
    auto asked = session->waitFor(selectionPrompt);
    ASSERT_TRUE(asked) << session->output();
    for (const std::string& answer : row.answers) {
      session->type(answer);
      asked = session->waitFor("[y/N] ", *asked);
      ASSERT_TRUE(asked) << session->output();
    }
    session->interrupt();
    EXPECT_EQ(session->wait(20s), 130) << session->output();
    EXPECT_NE(screenText(session->output()).find("dravik: interrupted; nothing was moved\n"),
              std::string::npos)
        << screenText(session->output());
  }
  EXPECT_EQ(trashed(), std::vector<std::string>{});
}

// Keys typed while the scan runs (or pasted, or a key held down) answer no
// question: each question takes only what is typed after it appears.
TEST_F(ClientPtyTest, KeysTypedDuringTheScanAnswerNoQuestion) {
  const auto slow = withServer({home_.str()}, {.status = 404, .delaySeconds = 1.5});
  if (!slow) GTEST_SKIP() << "the local HTTPS server is not available";
  auto session = start(*slow);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->waitFor("Scanning \u00b7 ")) << session->output();
  session->type("all\ny\n");
  const auto asked = session->waitFor(selectionPrompt);
  ASSERT_TRUE(asked) << session->output();
  // The question waits for its own answer.
  EXPECT_FALSE(session->waitFor("[y/N]", *asked, 1s)) << session->output();
  session->type("\n");
  EXPECT_EQ(session->wait(), 0) << session->output();
  EXPECT_NE(screenText(session->output()).find("Nothing moved."), std::string::npos);
  // Nor were they shown, as if taken, over the status line.
  EXPECT_EQ(session->output().find("all\r\ny\r\n"), std::string::npos) << session->output();
  EXPECT_EQ(trashed(), std::vector<std::string>{});
}

// Whether a person can answer is a matter of standard input: answers waiting
// in a pipe are never read, even when the output is a terminal.
TEST_F(ClientPtyTest, AnswersInAPipeAreNeverTakenWhenOnlyTheOutputIsATerminal) {
  PtySession::Options piped = options({home_.str()});
  piped.pipedInput = "all\ny\n";
  auto session = start(piped);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->wait(), 0) << session->output();
  const std::string screen = screenText(session->output());
  EXPECT_NE(screen.find("Largest folders:"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Move which"), std::string::npos) << screen;
  EXPECT_EQ(trashed(), std::vector<std::string>{});
}

// --older at the question: "all" means every item shown, the projects idle
// that long, and nothing the filter left out.
TEST_F(ClientPtyTest, AllAtTheQuestionTakesOnlyWhatOlderShows) {
  const fs::file_time_type now = fs::file_time_type::clock::now();
  for (const auto& [name, days] : {std::pair{"old", 200}, std::pair{"older", 400}}) {
    const fs::path project = home_ / "code" / name;
    writeFile(project / "package.json", "{}");
    writeFile(project / "node_modules" / "a.js", std::string(9000, 'x'));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(project)) {
      if (entry.is_regular_file()) fs::last_write_time(entry.path(), now - days * 24h);
    }
  }
  auto session = start(options({"--older", "90d", home_.str()}));
  ASSERT_NE(session, nullptr);
  const auto asked = session->waitFor(selectionPrompt);
  ASSERT_TRUE(asked) << session->output();
  session->type("all\n");
  ASSERT_TRUE(session->waitFor("[y/N]", *asked)) << session->output();
  session->type("y\n");
  EXPECT_EQ(session->wait(), 0) << session->output();
  const std::string screen = screenText(session->output());
  EXPECT_NE(screen.find("Not shown: 1 item idle less than 90 days and 2 items with no idle time."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Moved 2 items ("), std::string::npos) << screen;
  EXPECT_EQ(trashed(),
            (std::vector<std::string>{(home_ / "code" / "old" / "node_modules").string(),
                                      (home_ / "code" / "older" / "node_modules").string()}));
  EXPECT_TRUE(fs::exists(home_ / "code" / "app" / "node_modules"));
  EXPECT_TRUE(fs::exists(home_ / ".cache" / "pip"));
}

// On a terminal, a choice given on the command line is still confirmed.
TEST_F(ClientPtyTest, ASelectionOnTheCommandLineIsConfirmedOnATerminal) {
  for (const std::string answer : {"n\n", "\n", "y\n"}) {
    SCOPED_TRACE(answer);
    auto session = start(options({"--select", "safe", home_.str()}));
    ASSERT_NE(session, nullptr);
    const auto asked = session->waitFor("[y/N] ");
    ASSERT_TRUE(asked) << session->output();
    EXPECT_EQ(session->output().find("Move which"), std::string::npos);
    EXPECT_EQ(trashed(), std::vector<std::string>{});
    session->type(answer);
    EXPECT_EQ(session->wait(), 0) << session->output();
  }
  EXPECT_EQ(trashed(), (std::vector<std::string>{(home_ / ".cache" / "pip").string(),
                                                 (home_ / ".npm" / "_cacache").string()}));
}

// Without a terminal, so no hang-up signal ends the engine on the client's behalf.
TEST_F(ClientPtyTest, AKilledClientTakesItsEngineAlong) {
  const auto stuck = withServer({home_.str()}, {.silent = true});
  if (!stuck) GTEST_SKIP() << "the local HTTPS server is not available";
  ChildProcess::Options piped;
  piped.args = stuck->args;
  piped.env = stuck->env;
  auto client = ChildProcess::start(clientExecutable(), piped);
  ASSERT_NE(client, nullptr);
  for (int i = 0; i < 200 && enginesOfThisHome() == 0; ++i) std::this_thread::sleep_for(25ms);
  ASSERT_EQ(enginesOfThisHome(), 1);
  // Past its time, wait() ends the client with SIGKILL.
  EXPECT_EQ(client->wait(1ms), -1);
  // The engine goes too, long before its catalogue check would give up (8 s).
  for (int i = 0; i < 40 && enginesOfThisHome() > 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(enginesOfThisHome(), 0);
}

TEST_F(ClientPtyTest, ColoursOnlyWhenNothingSaysNo) {
  struct Row {
    std::optional<std::string> noColor;
    bool flag;
    bool colours;
  };
  const std::vector<Row> rows = {
      {std::nullopt, false, true},
      {"1", false, false},
      {"", false, true},
      {std::nullopt, true, false},
  };
  for (const Row& row : rows) {
    PtySession::Options made = options({"--list", home_.str()});
    made.env["NO_COLOR"] = row.noColor;
    if (row.flag) made.args.insert(made.args.begin(), "--no-color");
    auto session = start(made);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->wait(), 0);
    EXPECT_EQ(session->output().find("\x1b[") != std::string::npos, row.colours)
        << row.noColor.value_or("(unset)") << " " << row.flag;
  }
}

// Scripts move only a stated selection, and only with --yes.
TEST_F(ClientPtyTest, PipedSelectionMovesOnlyWithYes) {
  ChildProcess::Options piped = engineOptions(home_);
  piped.args = {"--apparent-size", "--select", "safe", home_.str()};
  RunResult run = runProcess(clientExecutable(), piped, "y\n");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(trashed(), std::vector<std::string>{});

  piped.args = {"--apparent-size", "--select", "3", "--yes", home_.str()};
  run = runProcess(clientExecutable(), piped, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Moved 1 item (4.9 KiB) to the Trash."), std::string::npos) << run.out;
  EXPECT_EQ(trashed(), std::vector<std::string>{(home_ / ".npm" / "_cacache").string()});
}

// The words of each numbered row of a --list table: number, id, ..., path.
std::map<std::string, std::vector<std::string>> listedRows(const std::string& out) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> split{std::istream_iterator<std::string>(words), {}};
    if (split.size() > 2 && std::isdigit(static_cast<unsigned char>(split[0][0]))) {
      rows[split[0]] = split;
    }
  }
  return rows;
}

// A script lists, the disk changes, the script selects: it moves what the
// list showed it, named by the id or the path the list printed; a number
// means this scan's row, and the run says what that is before moving it.
TEST_F(ClientPtyTest, WhatAListShowedIsWhatASelectionMoves) {
  TempDir home;
  writeFile(home / ".cache" / "pip" / "http" / "entry", std::string(30000, 'x'));
  writeFile(home / ".npm" / "_cacache" / "index-v5" / "entry", std::string(20000, 'x'));
  writeFile(home / "code" / "app" / "package.json", "{}");
  writeFile(home / "code" / "app" / "node_modules" / "a.js", std::string(10000, 'x'));
  ChildProcess::Options piped = engineOptions(home);
  const auto run = [&](const std::vector<std::string>& args) {
    piped.args = args;
    piped.args.insert(piped.args.begin(), "--apparent-size");
    return runProcess(clientExecutable(), piped, "");
  };
  const RunResult listed = run({"--list", home.str()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto rows = listedRows(listed.out);
  ASSERT_EQ(rows["1"].at(1), "pip-cache") << listed.out;
  ASSERT_EQ(rows["2"].back(), ".npm/_cacache") << listed.out;
  ASSERT_TRUE(rows["3"].at(1).starts_with("project-")) << listed.out;

  // Now the project is the largest, and first.
  writeFile(home / "code" / "app" / "node_modules" / "big.js", std::string(5 << 20, 'x'));
  RunResult moved = run({"--select", rows["1"].at(1), "--yes", home.str()});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_NE(moved.out.find("Moved 1 item (29.3 KiB) to the Trash."), std::string::npos)
      << moved.out;
  moved = run({"--select", rows["2"].back(), "--yes", home.str()});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(trashed(home), (std::vector<std::string>{(home / ".cache" / "pip").string(),
                                                     (home / ".npm" / "_cacache").string()}));

  moved = run({"--select", "1", "--yes", home.str()});
  EXPECT_EQ(moved.status, 0) << moved.err;
  const size_t chosen = moved.out.find("   1     5.0 MiB  app \u00b7 Node.js");
  EXPECT_NE(chosen, std::string::npos) << moved.out;
  EXPECT_LT(chosen, moved.out.find("Moved 1 item")) << moved.out;
  EXPECT_FALSE(fs::exists(home / "code" / "app" / "node_modules"));
  EXPECT_EQ(listedRows(run({"--list", home.str()}).out).size(), 0u);
}

// One 8 GiB file linked into 40 projects, as pnpm links a store: 8 GiB is
// what the scan holds, moving all 40 frees it, moving one frees nothing, and
// no figure ever says more.
TEST_F(ClientPtyTest, HardLinkedProjectsNeverShowMoreThanTheScan) {
  struct Row {
    std::string select;
    std::vector<std::string> lines;
    size_t moved;
  };
  const std::vector<Row> rows = {
      {"all",
       {"Chosen: 40 items, freeing 8.0 GiB", "Moved 40 items to the Trash.",
        "Emptying the Trash (in your file manager, or with trash-empty) gives back 8.0 GiB, "
        "since some of the files keep other names; until then, your file manager or "
        "trash-restore puts items back."},
       40},
      {"1",
       {"Chosen: 1 item, freeing no space: its files keep other names",
        "Moved 1 item to the Trash.",
        "Its files keep other names, so emptying the Trash gives back no space; your file "
        "manager or trash-restore puts items back."},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.select);
    TempDir home;
    const fs::path first = home / "code" / "p1" / "node_modules" / "big.bin";
    for (int i = 1; i <= 40; ++i) {
      const fs::path project = home / "code" / ("p" + std::to_string(i));
      writeFile(project / "package.json", "{}");
      if (i == 1) {
        fs::create_directories(first.parent_path());
        { std::ofstream(first, std::ios::binary); }
        fs::resize_file(first, uint64_t{8} << 30);
      } else {
        fs::create_directories(project / "node_modules");
        fs::create_hard_link(first, project / "node_modules" / "big.bin");
      }
    }
    ChildProcess::Options piped = engineOptions(home);
    // Lengths: the file is sparse, and its length is what its names share.
    piped.args = {"--apparent-size", "--select", row.select, "--yes", home.str()};
    const RunResult run = runProcess(clientExecutable(), piped, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Scanned 8.0 GiB in "), std::string::npos) << run.out;
    EXPECT_EQ(figuresAbove(run.out, static_cast<double>(uint64_t{8} << 30) + 200),
              std::vector<std::string>{})
        << run.out;
    for (const std::string& line : row.lines) {
      EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    }
    EXPECT_EQ(trashed(home).size(), row.moved);
  }
}

// Every record in the Trash of `trash` names an item there, and each item has
// its record: what a restore needs.
void expectRecordsMatchItems(const fs::path& trash) {
  std::vector<std::string> records, items;
  if (fs::exists(trash / "info")) {
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
      records.push_back(entry.path().stem().string());
    }
  }
  if (fs::exists(trash / "files")) {
    for (const auto& entry : fs::directory_iterator(trash / "files")) {
      items.push_back(entry.path().filename().string());
    }
  }
  std::sort(records.begin(), records.end());
  std::sort(items.begin(), items.end());
  EXPECT_EQ(records, items);
}

// `timeout`, `kill`, Ctrl+C or a closed terminal window while a clean moves:
// the engine is held just after it created the first Trash record, and the
// signal comes then. The clean goes on through every item and the client
// reports to the terminal while it is there.
TEST_F(ClientPtyTest, AnEndRequestDuringACleanStillFinishesItAndReports) {
  const auto project = [&](const std::string& name) {
    writeFile(home_ / "code" / name / "package.json", "{}");
    writeFile(home_ / "code" / name / "node_modules" / "m.js", std::string(3000, 'x'));
  };
  enum class Signal { term, interrupt, hangUp };
  struct Row {
    std::string name;
    Signal signal;
  };
  const std::vector<Row> rows = {
      {"SIGTERM to the process group", Signal::term},
      {"Ctrl+C", Signal::interrupt},
      {"SIGHUP from the terminal", Signal::hangUp},
  };
  size_t moved = 0;
  for (size_t round = 0; round < rows.size(); ++round) {
    SCOPED_TRACE(rows[round].name);
    // Five items each round: the first adds two projects to the three of
    // every test, the others make five anew.
    for (int i = 0; i < (round == 0 ? 2 : 5); ++i) {
      project("r" + std::to_string(round) + "-" + std::to_string(i));
    }
    // The catalogue check holds the scan long enough to find the engine.
    const auto slow =
        withServer({"--select", "all", "--yes", home_.str()}, {.status = 404, .delaySeconds = 1.0});
    if (!slow) GTEST_SKIP() << "the local HTTPS server is not available";
    auto session = start(*slow);
    ASSERT_NE(session, nullptr);
    pid_t engine = 0;
    for (int i = 0; i < 400 && engine == 0; ++i) {
      engine = engineOfThisHome();
      if (engine == 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(engine, 0);
    auto trap = SyscallTrap::attach(engine);
    if (!trap) GTEST_SKIP() << "this system lets no process trace another";
    ASSERT_TRUE(trap->runUntilCreated(".trashinfo")) << session->output();
    switch (rows[round].signal) {
      case Signal::term:
        ASSERT_EQ(kill(-session->pid(), SIGTERM), 0);
        break;
      case Signal::interrupt: {
        // The terminal signals its foreground group when it reads the key,
        // which can be after the engine goes on: the held engine shows when.
        session->interrupt();
        ASSERT_TRUE(waitForPendingSignal(engine, SIGINT, 10s));
        break;
      }
      case Signal::hangUp:
        session->hangUp();
        break;
    }
    trap.reset();
    EXPECT_EQ(session->wait(30s), 130) << session->output();
    moved += 5;
    expectRecordsMatchItems(home_ / ".local" / "share" / "Trash");
    EXPECT_EQ(trashed().size(), moved);
    if (rows[round].signal != Signal::hangUp) {
      const std::string screen = screenText(session->output());
      EXPECT_NE(screen.find("Moved 5 items ("), std::string::npos) << screen;
      EXPECT_NE(screen.find("trash-restore puts items back.\n"), std::string::npos) << screen;
    }
  }
}

// The full-screen list: what it shows when drawn, and its keys.
constexpr const char* listKeys = "Enter move";
constexpr const char* down = "\x1b[B";
constexpr const char* up = "\x1b[A";
constexpr const char* right = "\x1b[C";
constexpr const char* endKey = "\x1b[F";

TEST_F(ClientPtyTest, TheFullScreenListMovesExactlyWhatWasChosenOnIt) {
  struct Row {
    std::string keys;
    std::string chosen;  // the live total once the keys are taken
    std::vector<std::string> moved;
  };
  const std::string pip = (home_ / ".cache" / "pip").string();
  const std::string npm = (home_ / ".npm" / "_cacache").string();
  const std::string project = (home_ / "code" / "app" / "node_modules").string();
  const std::vector<Row> rows = {
      {"j ", "Chosen: 1 item, 6.8 KiB", {pip}},
      {std::string(down) + down + " " + up + " ", "Chosen: 2 items, 11.7 KiB", {pip, npm}},
      // A project opened shows its folders; choosing one of them chooses the project.
      {std::string(right) + " ", "Chosen: 1 item, 19.5 KiB", {project}},
      // Every item, then every safe one again: only the project stays chosen.
      {"as", "Chosen: 1 item, 19.5 KiB", {project}},
      {std::string(endKey) + " ", "Chosen: 1 item, 4.9 KiB", {npm}},
      {"jjk ", "Chosen: 1 item, 6.8 KiB", {pip}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    // Each row starts from the fixture's home, with an empty Trash.
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
    plantHome();
    auto session = start(screenOptions({home_.str()}));
    ASSERT_NE(session, nullptr);
    const auto drawn = session->waitFor(listKeys);
    ASSERT_TRUE(drawn) << session->output();
    session->type(row.keys);
    const auto total = session->waitFor(row.chosen, *drawn);
    ASSERT_TRUE(total) << screenText(session->output());
    session->type("\r");
    const auto asked = session->waitFor("[y/N]", *total);
    ASSERT_TRUE(asked) << screenText(session->output());
    session->type("y\n");
    EXPECT_EQ(session->wait(), 0) << screenText(session->output());
    EXPECT_EQ(trashed(), row.moved);
    for (const std::string& path : {pip, npm, project}) {
      const bool chosen = std::find(row.moved.begin(), row.moved.end(), path) != row.moved.end();
      EXPECT_EQ(fs::exists(path), !chosen) << path;
    }
  }
}

// Two projects: "site", idle for 100 days, with two artefact folders, and
// "app", active today, with one.
class ClientScreenProjectsTest : public ClientPtyTest {
 protected:
  void SetUp() override {
    if (!haveTrashCli()) GTEST_SKIP() << "trash-cli is not installed (scripts/install-deps)";
    plantProjects();
  }
  void plantProjects() {
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
    writeFile(home_ / "code" / "site" / "package.json", "{}");
    writeFile(home_ / "code" / "site" / "node_modules" / "a" / "index.js", std::string(20000, 'x'));
    writeFile(home_ / "code" / "site" / ".next" / "cache" / "page", std::string(9000, 'x'));
    fs::last_write_time(home_ / "code" / "site" / "package.json",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 100));
    writeFile(home_ / "code" / "app" / "package.json", "{}");
    writeFile(home_ / "code" / "app" / "node_modules" / "b" / "index.js", std::string(5000, 'x'));
  }
  std::string site(const std::string& folder) {
    return (home_ / "code" / "site" / folder).string();
  }
};

TEST_F(ClientScreenProjectsTest, AnOpenedProjectMovesOnlyTheFoldersChosenOfIt) {
  struct Row {
    std::string name;
    std::string keys;
    std::string chosen;  // the live total once the keys are taken
    std::vector<std::string> moved;
  };
  const std::vector<Row> rows = {
      // Opened, the cursor is on its first folder (.next); the second is chosen alone.
      {"one folder",
       std::string(right) + down + " ",
       "Chosen: 1 item (1 in part), 19.5 KiB",
       {site("node_modules")}},
      {"both folders",
       std::string(right) + " " + down + " ",
       "Chosen: 1 item, 28.3 KiB",
       {site(".next"), site("node_modules")}},
      // Every item idle for 30 days: the site whole, not the active app.
      {"idle for 30 days",
       "o30d\r",
       "Chosen: 1 item, 28.3 KiB",
       {site(".next"), site("node_modules")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plantProjects();
    auto session = start(screenOptions({home_.str()}));
    ASSERT_NE(session, nullptr);
    const auto drawn = session->waitFor(listKeys);
    ASSERT_TRUE(drawn) << session->output();
    session->type(row.keys);
    const auto total = session->waitFor(row.chosen, *drawn);
    ASSERT_TRUE(total) << screenText(session->output());
    session->type("\r");
    const auto asked = session->waitFor("[y/N]", *total);
    ASSERT_TRUE(asked) << screenText(session->output());
    session->type("y\n");
    EXPECT_EQ(session->wait(), 0) << screenText(session->output());
    EXPECT_EQ(trashed(), row.moved);
    for (const std::string& folder : {site(".next"), site("node_modules"),
                                      (home_ / "code" / "app" / "node_modules").string()}) {
      const bool moved = std::find(row.moved.begin(), row.moved.end(), folder) != row.moved.end();
      EXPECT_EQ(fs::exists(folder), !moved) << folder;
    }
  }
}

TEST_F(ClientScreenProjectsTest, KeepingAProjectOnTheListTakesItOffForGood) {
  auto session = start(screenOptions({home_.str()}));
  ASSERT_NE(session, nullptr);
  const auto drawn = session->waitFor(listKeys);
  ASSERT_TRUE(drawn) << session->output();
  // Any answer but y keeps nothing.
  session->type(std::string(down) + "K");
  const auto declined = session->waitFor("Keep app (", *drawn);
  ASSERT_TRUE(declined) << screenText(session->output());
  session->type("n");
  const auto back = session->waitFor(listKeys, *declined);
  ASSERT_TRUE(back) << screenText(session->output());
  session->type("kK");
  const auto asked = session->waitFor("Keep site (" + paths::fromSlash("code/site") +
                                          ") for good, never to be offered again? [y/N]",
                                      *back);
  ASSERT_TRUE(asked) << screenText(session->output());
  session->type("y");
  const auto kept = session->waitFor("kept 28.3 KiB in 1 item", *asked);
  ASSERT_TRUE(kept) << screenText(session->output());
  session->type("q");
  EXPECT_EQ(session->wait(), 0) << screenText(session->output());
  EXPECT_EQ(trashed(), std::vector<std::string>());

  ChildProcess::Options piped = engineOptions(home_);
  piped.args = {"--list", home_.str()};
  const RunResult listed = runProcess(clientExecutable(), piped, "");
  EXPECT_EQ(listed.out.find("site \u00b7 Node.js"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("app \u00b7 Node.js"), std::string::npos) << listed.out;
  piped.args = {"--kept"};
  EXPECT_EQ(runProcess(clientExecutable(), piped, "").out,
            "Kept, never offered:\n  " + (home_ / "code" / "site").string() + "\n");
}

TEST_F(ClientPtyTest, EveryWayOutOfTheFullScreenListLeavesTheTerminalAsItWas) {
  struct Row {
    std::string name;
    std::function<void(PtySession&)> leave;
    int status;
  };
  const std::vector<Row> rows = {
      {"q", [](PtySession& session) { session.type("q"); }, 0},
      {"Esc", [](PtySession& session) { session.type("\x1b"); }, 0},
      {"Ctrl+C", [](PtySession& session) { session.interrupt(); }, 130},
      {"SIGTERM", [](PtySession& session) { kill(session.pid(), SIGTERM); }, 130},
      {"SIGHUP", [](PtySession& session) { kill(session.pid(), SIGHUP); }, 130},
      // A choice made, then the confirmation interrupted.
      {"Ctrl+C at the question",
       [](PtySession& session) {
         session.type("a\r");
         ASSERT_TRUE(session.waitFor("[y/N]"));
         session.interrupt();
       },
       130},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto session = start(screenOptions({home_.str()}));
    ASSERT_NE(session, nullptr);
    const auto drawn = session->waitFor(listKeys);
    ASSERT_TRUE(drawn) << session->output();
    // A new size is drawn at once: the status line moves to the new last row.
    session->resize(60, 20);
    ASSERT_TRUE(session->waitFor("\x1b[20;1H\x1b[1mChosen: 0 items", *drawn, 10s))
        << session->output();
    row.leave(*session);
    EXPECT_EQ(session->wait(), row.status) << screenText(session->output());
    const std::string output = session->output();
    const size_t entered = output.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_NE(output.find("\x1b[?1049l", entered), std::string::npos) << "alternate screen left";
    EXPECT_NE(output.find("\x1b[?25h", entered), std::string::npos) << "cursor left hidden";
    EXPECT_TRUE(session->echoesLines());
    EXPECT_EQ(trashed(), std::vector<std::string>());
  }
}

TEST_F(ClientPtyTest, ATerminalThatCannotDrawInPlaceGetsTheLinePrompt) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> terms = {
      {"dumb", "dumb"}, {"unset", std::nullopt}, {"empty", ""}};
  for (const auto& [name, term] : terms) {
    SCOPED_TRACE(name);
    PtySession::Options made = screenOptions({home_.str()});
    made.env["TERM"] = term;
    auto session = start(made);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->waitFor(selectionPrompt)) << session->output();
    session->type("\n");
    EXPECT_EQ(session->wait(), 0) << session->output();
    EXPECT_EQ(session->output().find("\x1b[?1049h"), std::string::npos);
  }
}

}  // namespace
}  // namespace dravik::test

// A walk benchmark: the engine's folder walk on a generated developer-like
// tree, with one thread and with its default threads, against
// `du -s --apparent-size` (and ncdu and gdu where installed) in the same run;
// then the whole served scan (the engine process answering a scan request)
// against du, the memory a tree of about a million files costs, the time from
// an interrupt to the "context canceled" answer, walks of very deep chains, and
// a pnpm-like tree of a million hard-linked names. Progress is measured both
// ways: the walk with and without counters (sampled as the engine samples
// them), and the served scan with "progress" asked for. The served scan also
// runs with a keep list of 1,000 paths, which must cost nothing measurable.
//
//   scan-bench [--no-large] [--no-depth] [--no-links] [folder]
//
// The trees are generated beside `folder` (default /tmp/dravik-scan-bench) the
// first time, only into folders the benchmark creates itself; each is marked as
// the benchmark's own by a "<folder>.counts" file beside it, and a folder that
// exists without that mark is refused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan/walk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 5;

struct TreeCounts {
  int64_t files = 0;
  int64_t folders = 0;
  int64_t bytes = 0;
};

// Builds the tree with a fixed seed, so every run measures the same tree.
// Files are sparse: only their logical length matters to either side.
class Generator {
 public:
  // `scale` multiplies the number of projects, cache folders and documents.
  Generator(const fs::path& root, int scale) : root_(root), scale_(scale) {}

  TreeCounts run() {
    folder(root_);
    // JavaScript projects: sources and node_modules with nested node_modules.
    for (int p = 0; p < 44 * scale_; ++p) {
      const fs::path project = root_ / "projects" / ("web-" + std::to_string(p));
      folder(project);
      file(project / "package.json", 1200);
      for (int s = 0; s < 4; ++s) {
        const fs::path src = project / "src" / ("module-" + std::to_string(s));
        folder(src);
        for (int f = 0; f < 6; ++f) file(src / ("file-" + std::to_string(f) + ".ts"), small());
      }
      const fs::path modules = project / "node_modules";
      folder(modules);
      for (int k = 0; k < 150; ++k) {
        const fs::path package = modules / ("pkg-" + std::to_string(p) + "-" + std::to_string(k));
        npmPackage(package);
        if (k % 5 == 0) {
          for (int n = 0; n < 3; ++n) {
            npmPackage(package / "node_modules" / ("dep-" + std::to_string(n)));
          }
        }
      }
    }
    // Rust projects: target folders with many files in a few folders.
    for (int p = 0; p < 10 * scale_; ++p) {
      const fs::path target = root_ / "projects" / ("crate-" + std::to_string(p)) / "target";
      file(target.parent_path() / "Cargo.toml", 600);
      file(target / "CACHEDIR.TAG",
           std::string_view("Signature: 8a477f597d28d172789f06886806bc55\n"
                            "# This file is a cache directory tag created by cargo.\n"
                            "# For information about cache directory tags see "
                            "https://bford.info/cachedir/\n"));
      const fs::path debug = target / "debug";
      folder(debug / "deps");
      for (int f = 0; f < 800; ++f)
        file(debug / "deps" / ("lib" + std::to_string(f) + ".rlib"), medium());
      for (int b = 0; b < 100; ++b) {
        const fs::path build = debug / "build" / ("build-" + std::to_string(b));
        folder(build);
        for (int f = 0; f < 4; ++f) file(build / ("out-" + std::to_string(f)), small());
      }
      for (int i = 0; i < 50; ++i) {
        for (int j = 0; j < 2; ++j) {
          const fs::path inc =
              debug / "incremental" / ("unit-" + std::to_string(i)) / ("s-" + std::to_string(j));
          folder(inc);
          for (int f = 0; f < 10; ++f) file(inc / ("q" + std::to_string(f) + ".bin"), medium());
        }
      }
      for (int i = 0; i < 300; ++i) {
        const fs::path fingerprint = debug / ".fingerprint" / ("fp-" + std::to_string(i));
        folder(fingerprint);
        for (int f = 0; f < 3; ++f) file(fingerprint / ("h" + std::to_string(f)), 16);
      }
    }
    // A package cache of hashed two-level folders.
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 16 * scale_; ++b) {
        const fs::path cache = root_ / ".cache" / "pip" / hex(a) / hex(b);
        folder(cache);
        for (int f = 0; f < 10; ++f) file(cache / ("entry-" + std::to_string(f)), medium());
      }
    }
    // Documents, and a few large files.
    for (int d = 0; d < 2000 * scale_; ++d) {
      const fs::path docs = root_ / "Documents" / ("folder-" + std::to_string(d));
      folder(docs);
      for (int f = 0; f < 20; ++f) file(docs / ("doc-" + std::to_string(f) + ".txt"), small());
    }
    folder(root_ / "VMs");
    for (int v = 0; v < 3; ++v)
      file(root_ / "VMs" / ("disk-" + std::to_string(v) + ".img"), 8LL << 30);
    folder(root_ / "Videos");
    file(root_ / "Videos" / "talk.mkv", 3LL << 30);
    return counts_;
  }

 private:
  void npmPackage(const fs::path& package) {
    folder(package / "lib");
    file(package / "package.json", 800);
    file(package / "README.md", small());
    file(package / "index.js", small());
    for (int f = 0; f < 15; ++f)
      file(package / "lib" / ("part-" + std::to_string(f) + ".js"), small());
  }
  static std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
  }
  int64_t small() { return std::uniform_int_distribution<int64_t>(0, 8192)(random_); }
  int64_t medium() { return std::uniform_int_distribution<int64_t>(1024, 512 * 1024)(random_); }

  void folder(const fs::path& path) {
    std::error_code error;
    if (fs::create_directories(path, error)) {
      for (fs::path p = path; p != root_ && p.has_relative_path(); p = p.parent_path()) {
        if (!created_.insert(p.string()).second) break;
        ++counts_.folders;
      }
    }
  }
  void file(const fs::path& path, int64_t bytes) {
    folder(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::close(fd);
    ++counts_.files;
    counts_.bytes += bytes;
  }
  // A file holding `text`, for the files whose content the engine reads.
  void file(const fs::path& path, std::string_view text) {
    file(path, static_cast<int64_t>(text.size()));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::close(fd);
  }

  fs::path root_;
  int scale_ = 1;
  std::mt19937_64 random_{42};
  TreeCounts counts_;
  std::set<std::string> created_;
};

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "scan-bench: %s\n", message.c_str());
  std::exit(1);
}

bool readCounts(const fs::path& marker, TreeCounts& counts) {
  FILE* in = std::fopen(marker.c_str(), "r");
  if (in == nullptr) return false;
  const bool ok =
      std::fscanf(in, "%ld %ld %ld", &counts.files, &counts.folders, &counts.bytes) == 3;
  std::fclose(in);
  return ok;
}

// The tree at `root`, generated first if the benchmark has not made it yet.
// Only a folder that does not exist yet is generated into.
TreeCounts ensureTree(const fs::path& root, const std::function<TreeCounts()>& generate) {
  const fs::path marker = root.string() + ".counts";
  TreeCounts counts;
  if (readCounts(marker, counts)) return counts;
  std::error_code error;
  if (fs::exists(root, error) || !fs::create_directory(root, error)) {
    fatal(root.string() + " exists and was not made by this benchmark (no " + marker.string() +
          "); name a folder that does not exist yet");
  }
  std::printf("generating %s ...\n", root.c_str());
  std::fflush(stdout);
  // Generated in a child, so the generator's memory does not count below.
  const pid_t child = fork();
  if (child == 0) {
    const TreeCounts made = generate();
    FILE* out = std::fopen(marker.c_str(), "w");
    std::fprintf(out, "%ld %ld %ld\n", made.files, made.folders, made.bytes);
    std::fclose(out);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!readCounts(marker, counts)) fatal("generating " + root.string() + " failed");
  return counts;
}

// A chain of `levels` folders named "d", each holding a one-byte file, built
// from the bottom up so that every call works on a short path.
TreeCounts makeChain(const fs::path& top, int levels) {
  const fs::path chain = top / "d";
  const fs::path next = top / "next";
  TreeCounts counts;
  fs::create_directories(chain);
  auto one = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, "1", 1) != 1) fatal("write " + path.string());
    ::close(fd);
  };
  one(chain / "f");
  for (int level = 1; level < levels; ++level) {
    fs::create_directory(next);
    one(next / "f");
    fs::rename(chain, next / "d");
    fs::rename(next, chain);
  }
  counts.files = counts.folders = counts.bytes = levels;
  return counts;
}

// A pnpm-like tree: a store of 500,000 files in folders of 1,000, each file
// hard-linked once into the node_modules of one of four projects, so that a
// million names share 500,000 files.
TreeCounts makeLinkedStore(const fs::path& top) {
  constexpr int storeFolders = 500;
  constexpr int perFolder = 1000;
  constexpr int projects = 4;
  TreeCounts counts;
  for (int f = 0; f < storeFolders; ++f) {
    const fs::path folder = top / "store" / "files" / std::to_string(f);
    fs::create_directories(folder);
    ++counts.folders;
    const int project = f % projects;
    const fs::path package = top / ("p" + std::to_string(project)) / "node_modules" / ".pnpm" /
                             ("pkg-" + std::to_string(f) + "@1.0.0") / "node_modules" /
                             ("pkg-" + std::to_string(f));
    fs::create_directories(package);
    counts.folders += 4;
    for (int i = 0; i < perFolder; ++i) {
      const fs::path file = folder / std::to_string(i);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ftruncate(fd, 100 + i) != 0) fatal("write " + file.string());
      ::close(fd);
      fs::create_hard_link(file, package / std::to_string(i));
      counts.files += 2;
      counts.bytes += 100 + i;
    }
  }
  for (int p = 0; p < projects; ++p) {
    const fs::path manifest = top / ("p" + std::to_string(p)) / "package.json";
    const int fd = ::open(manifest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, "{}", 2) != 2) fatal("write " + manifest.string());
    ::close(fd);
    counts.bytes += 2;
  }
  return counts;
}

// What one measured run cost: wall time and the peak resident memory of the
// process that did it, and how much of that the run itself added.
struct Run {
  double seconds = 0;
  double peakMiB = 0;
  double growthMiB = 0;
  int64_t bytes = -1;
};

double residentMiB() {
  FILE* in = std::fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (in != nullptr) {
    if (std::fscanf(in, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(in);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The project stacks of the catalogue the build places beside the programs,
// as a scan uses them; the built-in ones when it cannot be read.
dravik::ProjectStacks catalogueStacks() {
  std::error_code error;
  const fs::path file = fs::read_symlink("/proc/self/exe", error).parent_path() / "rules.json";
  std::string text;
  if (FILE* in = std::fopen(file.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
  }
  const auto catalog = dravik::parseCatalog(text);
  if (!catalog) return {};
  return dravik::ProjectStacks(catalog->projectStacks());
}

// The engine's walk in a child process of its own, so its peak memory is its own.
// With `progress`, the walk counts for progress lines and a thread samples the
// counts every 200 ms, as a scan that asked for progress does.
Run engineWalk(const std::string& root, size_t threads, bool progress = false) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) fatal("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    dravik::ProjectStacks stacks = catalogueStacks();
    const double before = residentMiB();
    const auto start = Clock::now();
    dravik::Context ctx;
    dravik::WalkInput input;
    input.root = root;
    input.projectStacks = std::move(stacks);
    auto handle = dravik::platform::Directory::open(root);
    if (!handle) _exit(2);
    input.folder = &*handle;
    dravik::WalkOptions options;
    options.threads = threads;
    dravik::ScanCounters counters;
    std::atomic<bool> walking{true};
    std::thread sampler;
    if (progress) {
      options.counters = &counters;
      sampler = std::thread([&] {
        while (walking.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          [[maybe_unused]] const dravik::ScanProgress seen = counters.sample();
        }
      });
    }
    const dravik::WalkResult result = dravik::walkFolder(ctx, input, options);
    walking.store(false);
    if (sampler.joinable()) sampler.join();
    // Files with several names count in the counters where each name lies.
    if (progress && counters.sample().bytes > result.bytes) _exit(4);
    Run run;
    run.seconds = seconds(Clock::now() - start);
    run.bytes = result.bytes;
    run.growthMiB = before;
    if (write(pipeFds[1], &run, sizeof run) != sizeof run) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  Run run;
  if (read(pipeFds[0], &run, sizeof run) != sizeof run) fatal("the walk failed");
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.growthMiB = run.peakMiB - run.growthMiB;
  return run;
}

// Another program, its output thrown away; nullopt when it is not installed.
std::optional<Run> program(const std::vector<std::string>& args) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fatal(args[0] + " failed");
  Run run;
  run.seconds = seconds(Clock::now() - start);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

// The engine process as the front end runs it, with its home in `home` and no
// network beyond a closed port on this machine.
class Engine {
 public:
  Engine(const std::string& home, const std::string& state) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fatal("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(in[1]);
      close(out[0]);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (state + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (state + "/data").c_str(), 1);
      setenv("XDG_STATE_HOME", (state + "/state").c_str(), 1);
      setenv("DRAVIK_RULES_URL", "https://127.0.0.1:9/rules/catalog.json", 1);
      execl(DRAVIK_ENGINE, DRAVIK_ENGINE, "serve", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Engine() {
    close(in_);
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      fatal("the engine does not read its input");
    }
  }
  std::string answer() {
    std::string line;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) fatal("the engine ended without an answer");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  void interrupt() { kill(pid_, SIGINT); }
  // Ends the engine and returns its peak memory.
  double finish() {
    close(in_);
    in_ = -1;
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

std::string scanRequest(const std::string& root, bool progress = false) {
  return R"({"action":"scan","root":")" + root + (progress ? R"(","progress":true})" : R"("})");
}

// A served scan that asked for progress: how long until the first progress
// line, how many came, and the whole time to the answer.
struct ProgressRun {
  double seconds = 0;
  double firstLineMs = -1;
  int lines = 0;
};

void report(const char* name, const std::vector<double>& times, double peakMiB, double duTime,
            int64_t files) {
  const double time = median(times);
  std::printf("  %-34s %8.3f s  %10.0f files/s  %5.2fx du  peak %6.1f MiB\n", name, time,
              static_cast<double>(files) / time, time / duTime, peakMiB);
}

}  // namespace

int main(int argc, char** argv) {
  bool large = true;
  bool depth = true;
  bool links = true;
  fs::path root = "/tmp/dravik-scan-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-large") {
      large = false;
    } else if (arg == "--no-depth") {
      depth = false;
    } else if (arg == "--no-links") {
      links = false;
    } else if (arg.starts_with("-")) {
      fatal("usage: scan-bench [--no-large] [--no-depth] [--no-links] [folder]");
    } else {
      root = arg;
    }
  }
  root = fs::absolute(root);
  const std::string state = root.string() + "-engine-state";
  fs::create_directories(state);
  // An engine whose keep list holds 1,000 places inside the tree that hide no
  // item, so its answer is the plain scan's and only the matching costs.
  const std::string keptState = root.string() + "-engine-state-kept";
  {
    const fs::path folder = fs::path(keptState) / "state" / "dravik" / "catalogue";
    fs::create_directories(folder);
    std::string list = R"({"paths":[)";
    for (int i = 0; i < 1000; ++i) {
      list += (i == 0 ? "\"" : ",\"") + root.string() + "/kept-" + std::to_string(i % 10) +
              "/place-" + std::to_string(i) + "\"";
    }
    list += "]}\n";
    std::FILE* out = std::fopen((folder / "keep.json").c_str(), "w");
    if (out == nullptr || std::fputs(list.c_str(), out) < 0 || std::fclose(out) != 0) {
      fatal("cannot write the keep list");
    }
  }
  const size_t defaultThreads = dravik::defaultWalkThreads();

  const TreeCounts counts = ensureTree(root, [&] { return Generator(root, 1).run(); });
  std::printf("tree: %ld files in %ld folders, %ld bytes; %u hardware threads\n", counts.files,
              counts.folders, counts.bytes, std::thread::hardware_concurrency());
  std::printf("medians of %d runs, warm cache, each side run in turn in the same round:\n", rounds);

  // Every side once unmeasured, so all of them run on a warm cache.
  const std::vector<std::string> du = {"du", "-s", "--apparent-size", root.string()};
  const std::vector<std::string> ncdu = {"ncdu", "-0", "-o", "/dev/null", root.string()};
  const std::vector<std::string> gdu = {"gdu", "-n", "-p", root.string()};
  program(du);
  const bool haveNcdu = program(ncdu).has_value();
  const bool haveGdu = program(gdu).has_value();
  engineWalk(root.string(), defaultThreads);

  std::vector<double> one, many, counted, duTimes, ncduTimes, gduTimes, served, servedProgress;
  std::vector<double> servedKept;
  double servedKeptPeak = 0;
  std::vector<double> firstLines;
  int progressLines = 0;
  double countedPeak = 0;
  double onePeak = 0, manyPeak = 0, duPeak = 0, ncduPeak = 0, gduPeak = 0, servedPeak = 0;
  int64_t walked = 0;
  for (int round = 0; round < rounds; ++round) {
    const Run single = engineWalk(root.string(), 1);
    one.push_back(single.seconds);
    onePeak = std::max(onePeak, single.peakMiB);
    const Run pool = engineWalk(root.string(), defaultThreads);
    many.push_back(pool.seconds);
    manyPeak = std::max(manyPeak, pool.peakMiB);
    walked = pool.bytes;
    if (single.bytes != pool.bytes) fatal("the walks disagree on the bytes");
    const Run withCounts = engineWalk(root.string(), defaultThreads, true);
    counted.push_back(withCounts.seconds);
    countedPeak = std::max(countedPeak, withCounts.peakMiB);
    if (withCounts.bytes != pool.bytes) fatal("the walk with progress disagrees on the bytes");
    const Run plain = *program(du);
    duTimes.push_back(plain.seconds);
    duPeak = std::max(duPeak, plain.peakMiB);
    if (haveNcdu) {
      const Run peer = *program(ncdu);
      ncduTimes.push_back(peer.seconds);
      ncduPeak = std::max(ncduPeak, peer.peakMiB);
    }
    if (haveGdu) {
      const Run peer = *program(gdu);
      gduTimes.push_back(peer.seconds);
      gduPeak = std::max(gduPeak, peer.peakMiB);
    }
    // The whole served scan: the request in, the answer out, known locations
    // and projects included.
    Engine engine(root.string(), state);
    const auto start = Clock::now();
    engine.send(scanRequest(root.string()));
    const std::string answer = engine.answer();
    served.push_back(seconds(Clock::now() - start));
    if (!answer.starts_with(R"({"ok":true)")) fatal("the served scan failed: " + answer);
    servedPeak = std::max(servedPeak, engine.finish());

    // The same with a keep list of 1,000 places.
    Engine keeping(root.string(), keptState);
    const auto keptStart = Clock::now();
    keeping.send(scanRequest(root.string()));
    const std::string keptAnswer = keeping.answer();
    servedKept.push_back(seconds(Clock::now() - keptStart));
    if (!keptAnswer.starts_with(R"({"ok":true)")) fatal("the served scan failed: " + keptAnswer);
    servedKeptPeak = std::max(servedKeptPeak, keeping.finish());

    // The same with progress lines before the answer.
    Engine reporting(root.string(), state);
    const auto asked = Clock::now();
    reporting.send(scanRequest(root.string(), true));
    ProgressRun run;
    for (;;) {
      const std::string line = reporting.answer();
      if (!line.starts_with(R"({"progress":)")) {
        if (!line.starts_with(R"({"ok":true)")) fatal("the served scan failed: " + line);
        break;
      }
      if (run.lines++ == 0) run.firstLineMs = seconds(Clock::now() - asked) * 1000;
    }
    run.seconds = seconds(Clock::now() - asked);
    servedProgress.push_back(run.seconds);
    if (run.firstLineMs >= 0) firstLines.push_back(run.firstLineMs);
    progressLines += run.lines;
    reporting.finish();
  }
  const double duTime = median(duTimes);
  std::printf("walk (in process, no known locations):\n");
  report("engine walk, 1 thread", one, onePeak, duTime, counts.files);
  const std::string manyName = "engine walk, " + std::to_string(defaultThreads) + " threads";
  report(manyName.c_str(), many, manyPeak, duTime, counts.files);
  const std::string countedName = manyName + ", progress on";
  report(countedName.c_str(), counted, countedPeak, duTime, counts.files);
  std::printf("  progress costs the walk %+.1f%% (medians; off is one null test per folder)\n",
              (median(counted) / median(many) - 1) * 100);
  std::printf("whole programs:\n");
  report("du -s --apparent-size", duTimes, duPeak, duTime, counts.files);
  if (haveNcdu) {
    report("ncdu -0 -o /dev/null", ncduTimes, ncduPeak, duTime, counts.files);
  } else {
    std::printf("  ncdu: not installed, not measured\n");
  }
  if (haveGdu) {
    report("gdu -n -p", gduTimes, gduPeak, duTime, counts.files);
  } else {
    std::printf("  gdu: not installed, not measured\n");
  }
  report("served scan (dravik-core serve)", served, servedPeak, duTime, counts.files);
  report("served scan, \"progress\":true", servedProgress, servedPeak, duTime, counts.files);
  report("served scan, 1,000 kept paths", servedKept, servedKeptPeak, duTime, counts.files);
  std::printf(
      "  progress lines: %.1f per scan, %.1f per second; first after %s\n",
      static_cast<double>(progressLines) / rounds,
      progressLines / (median(servedProgress) * rounds),
      firstLines.empty()
          ? "none (each scan ended before the first tick)"
          : (std::to_string(static_cast<int>(median(firstLines))) + " ms (median)").c_str());
  std::printf("bytes counted by the walk: %ld (%s)\n", walked,
              walked == counts.bytes ? "exact" : "MISMATCH");
  if (walked != counts.bytes) return 1;

  if (large) {
    const fs::path bigRoot = root.string() + "-large";
    const TreeCounts big = ensureTree(bigRoot, [&] { return Generator(bigRoot, 4).run(); });
    std::printf("large tree: %ld files in %ld folders\n", big.files, big.folders);
    const std::vector<std::string> bigDu = {"du", "-s", "--apparent-size", bigRoot.string()};
    program(bigDu);
    std::vector<double> walks, countedWalks, dus, growth, peaks;
    for (int round = 0; round < rounds; ++round) {
      const Run pool = engineWalk(bigRoot.string(), defaultThreads);
      walks.push_back(pool.seconds);
      countedWalks.push_back(engineWalk(bigRoot.string(), defaultThreads, true).seconds);
      growth.push_back(pool.growthMiB);
      peaks.push_back(pool.peakMiB);
      dus.push_back(program(bigDu)->seconds);
    }
    std::printf(
        "  engine walk, %zu threads: %.3f s (%.2fx du), memory growth %.1f MiB, peak %.1f "
        "MiB\n",
        defaultThreads, median(walks), median(walks) / median(dus), median(growth), median(peaks));
    std::printf("  engine walk, %zu threads, progress on: %.3f s (%+.1f%%)\n", defaultThreads,
                median(countedWalks), (median(countedWalks) / median(walks) - 1) * 100);
    // From the interrupt to the answer, while the served scan is in its walk,
    // with progress lines asked for and passed over.
    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
      Engine engine(bigRoot.string(), state);
      engine.send(scanRequest(bigRoot.string(), true));
      std::this_thread::sleep_for(std::chrono::milliseconds(300 + 50 * round));
      const auto start = Clock::now();
      engine.interrupt();
      std::string answer = engine.answer();
      while (answer.starts_with(R"({"progress":)")) answer = engine.answer();
      latencies.push_back(seconds(Clock::now() - start) * 1000);
      if (answer.find("context canceled") == std::string::npos) {
        fatal("the interrupted scan answered " + answer.substr(0, 80));
      }
    }
    std::printf("  interrupt to \"context canceled\": median %.1f ms, worst %.1f ms\n",
                median(latencies), *std::max_element(latencies.begin(), latencies.end()));
  }

  if (links) {
    const fs::path linkRoot = root.string() + "-links";
    const TreeCounts linked = ensureTree(linkRoot, [&] { return makeLinkedStore(linkRoot); });
    std::printf("hard links: %ld names of %ld files in %ld folders\n", linked.files,
                linked.files / 2, linked.folders);
    const std::vector<std::string> linkDu = {"du", "-s", "--apparent-size", linkRoot.string()};
    program(linkDu);
    std::vector<double> walks, dus, growth, peaks;
    for (int round = 0; round < rounds; ++round) {
      const Run pool = engineWalk(linkRoot.string(), defaultThreads);
      if (pool.bytes != linked.bytes) fatal("the walk counted a linked file more than once");
      walks.push_back(pool.seconds);
      growth.push_back(pool.growthMiB);
      peaks.push_back(pool.peakMiB);
      dus.push_back(program(linkDu)->seconds);
    }
    std::printf(
        "  engine walk, %zu threads: %.3f s (%.2fx du), memory growth %.1f MiB, peak %.1f MiB\n",
        defaultThreads, median(walks), median(walks) / median(dus), median(growth), median(peaks));
  }

  if (depth) {
    std::printf("chains of nested folders (time should grow with the depth, not its square):\n");
    for (const int levels : {20000, 40000, 80000}) {
      const fs::path chainRoot = root.string() + "-depth-" + std::to_string(levels);
      ensureTree(chainRoot, [&] { return makeChain(chainRoot, levels); });
      std::vector<double> single, pool;
      for (int round = 0; round < rounds; ++round) {
        const Run a = engineWalk(chainRoot.string(), 1);
        const Run b = engineWalk(chainRoot.string(), defaultThreads);
        if (a.bytes != levels || b.bytes != levels) fatal("a chain was not walked completely");
        single.push_back(a.seconds);
        pool.push_back(b.seconds);
      }
      std::printf("  %6d levels: 1 thread %.3f s (%.2f us/level), %zu threads %.3f s\n", levels,
                  median(single), median(single) * 1e6 / levels, defaultThreads, median(pool));
    }
  }
  return 0;
}

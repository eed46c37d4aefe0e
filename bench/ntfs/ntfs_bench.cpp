// The Master File Table reader against the engine's own walk: a generated
// developer-like tree of about 300,000 files is written once into a 16 GiB
// NTFS image (mkntfs, filled through ntfs-3g) and, with the same seed, onto
// the local ext4 disk; then, in rounds whose order rotates, the whole image
// is sized from its table and the ext4 copy is walked, cold (the page cache
// dropped before each run, which needs root) and warm. Each run is a child
// process of its own, so its peak memory is its own.
//
//   ntfs-bench [--rounds N] [--threads N] [--read-kib N] [folder]
//
// The image and the copy live in `folder` (default /tmp/dravik-ntfs-bench),
// made by the benchmark and marked as its own by "<folder>.counts" beside it;
// a folder that exists without that mark is refused. Pin it for steady
// figures: taskset -c 2-9 build/bench/bin/ntfs-bench
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "ntfs/byte_source.h"
#include "ntfs/folder_totals.h"
#include "ntfs/mft_reader.h"
#include "platform/directory.h"
#include "scan/walk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "ntfs-bench: %s\n", what.c_str());
  std::exit(1);
}

int shell(const std::string& command) {
  return std::system(command.c_str());
}

struct Counts {
  int64_t files = 0;
  int64_t folders = 0;
  int64_t bytes = 0;
};

// The tree, the same for every run and both file systems (fixed seed). Files
// are small as a developer's are (half of them inside their record on NTFS);
// the node_modules of many projects, object stores, build outputs, a pnpm-like
// store hard-linked into three projects, files with 40 and 120 names.
class Generator {
 public:
  explicit Generator(fs::path root) : root_(std::move(root)) {}

  Counts run() {
    for (int p = 0; p < 24; ++p) {
      const std::string project = "Users/dev/src/proj" + two(p);
      file(project + "/package.json", 800);
      for (int s = 0; s < 40; ++s)
        file(project + "/src/m" + two(s % 8) + "/f" + two(s) + ".ts", size());
      for (int k = 0; k < 200; ++k) package(project + "/node_modules/pkg-" + std::to_string(k), 0);
      if (p % 3 == 0) {
        for (int o = 0; o < 256; ++o) {
          for (int n = 0; n < 14; ++n) {
            file(project + "/build-cache/objects/" + hex(o) + "/" + hex(rng_() & 0xFF) +
                     std::to_string(n),
                 size());
          }
        }
      }
    }
    for (int t = 0; t < 3; ++t) {
      for (int f = 0; f < 1500; ++f) {
        file("Users/dev/rust/crate" + std::to_string(t) + "/target/debug/deps/lib" +
                 std::to_string(f) + ".rlib",
             20000 + rng_() % 200000);
      }
    }
    for (int f = 0; f < 3072; ++f) {
      const std::string stored =
          "Users/dev/.pnpm-store/v3/files/" + hex(f & 0xFF) + "/" + std::to_string(f);
      file(stored, size());
      for (int p = 0; p < 3; ++p) {
        if ((f + p) % 2 == 0) {
          link(stored, "Users/dev/src/proj" + two(p) + "/node_modules/.pnpm/f" + std::to_string(f));
        }
      }
    }
    file("Users/dev/many/one.bin", 5000);
    for (int n = 0; n < 119; ++n)
      link("Users/dev/many/one.bin", "Users/dev/many/n" + std::to_string(n));
    file("Users/dev/forty/one.bin", 5000);
    for (int n = 0; n < 39; ++n)
      link("Users/dev/forty/one.bin", "Users/dev/forty/n" + std::to_string(n));
    for (int d = 0; d < 1300; ++d) {
      for (int f = 0; f < 60; ++f) {
        file("Users/dev/Documents/d" + std::to_string(d) + "/doc" + std::to_string(f) + ".txt",
             size());
      }
    }
    return counts_;
  }

 private:
  void package(const std::string& path, int depth) {
    const int files = 6 + static_cast<int>(rng_() % 48);
    for (int f = 0; f < files; ++f) {
      file(path + (f % 3 == 0 ? "/lib/" : "/") + "file" + std::to_string(f) + ".js", size());
    }
    if (depth < 2 && rng_() % 8 == 0) {
      for (int n = 0; n < 2; ++n)
        package(path + "/node_modules/dep" + std::to_string(n), depth + 1);
    }
  }
  size_t size() {
    const uint32_t pick = rng_() % 1000;
    if (pick < 500) return rng_() % 700;
    if (pick < 950) return 700 + rng_() % 3400;
    if (pick < 995) return 4096 + rng_() % 28000;
    return 32768 + rng_() % 480000;
  }
  static std::string two(int n) {
    char text[12];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
  }
  static std::string hex(uint32_t n) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", n & 0xFF);
    return text;
  }
  void folderFor(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (made_.insert(parent.string()).second) {
      std::error_code error;
      fs::create_directories(parent, error);
      if (error) fatal("create " + parent.string() + ": " + error.message());
    }
  }
  void file(const std::string& name, size_t bytes) {
    const fs::path path = root_ / name;
    folderFor(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fatal("create " + path.string());
    static const std::string fill(1 << 20, 'd');
    for (size_t left = bytes; left > 0;) {
      const ssize_t n = ::write(fd, fill.data(), std::min(left, fill.size()));
      if (n <= 0) fatal("write " + path.string());
      left -= static_cast<size_t>(n);
    }
    ::close(fd);
    ++counts_.files;
    counts_.bytes += static_cast<int64_t>(bytes);
  }
  void link(const std::string& existing, const std::string& name) {
    const fs::path path = root_ / name;
    folderFor(path);
    std::error_code error;
    fs::create_hard_link(root_ / existing, path, error);
    if (error) fatal("link " + path.string() + ": " + error.message());
  }

  fs::path root_;
  std::mt19937 rng_{42};
  Counts counts_;
  std::set<std::string> made_;
};

void prepare(const fs::path& folder) {
  const fs::path mark = folder.string() + ".counts";
  if (fs::exists(mark)) return;
  if (fs::exists(folder)) fatal(folder.string() + " exists and is not the benchmark's own");
  fs::create_directories(folder / "mnt");
  const fs::path image = folder / "volume.img";
  const auto started = Clock::now();
  { std::ofstream(image).close(); }
  fs::resize_file(image, uint64_t{16} << 30);
  if (shell("mkntfs -F -f -Q -q -L devvol '" + image.string() + "' >/dev/null 2>&1") != 0) {
    fatal("mkntfs failed");
  }
  if (shell("ntfs-3g '" + image.string() + "' '" + (folder / "mnt").string() + "'") != 0) {
    fatal("ntfs-3g could not mount the image (root and FUSE are needed)");
  }
  std::printf("writing the tree into the image through ntfs-3g (minutes)...\n");
  std::fflush(stdout);
  const Counts ntfs = Generator(folder / "mnt").run();
  if (shell("fusermount -u '" + (folder / "mnt").string() + "'") != 0) fatal("fusermount failed");
  std::printf("writing the same tree onto ext4...\n");
  std::fflush(stdout);
  const Counts ext4 = Generator(folder / "ext4").run();
  if (ntfs.files != ext4.files || ntfs.bytes != ext4.bytes) fatal("the two trees differ");
  sleep(2);  // ntfs-3g ends after fusermount returns
  std::ofstream(mark) << ntfs.files << " files, " << ntfs.bytes << " bytes, made in "
                      << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
}

// The steps of a table run, timed by the reader's own clock and around it.
constexpr const char* phaseNames[] = {"map", "table", "join", "streams", "index", "keep", "totals"};
constexpr size_t phaseCount = std::size(phaseNames);

struct Run {
  double milliseconds = 0;
  double phases[phaseCount] = {};
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t records = 0;
  int64_t indexBytes = 0;
  double peakMiB = 0;
};

void dropCaches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  if (!drop) fatal("cannot drop the page cache (run as root)");
}

template <class Work>
Run inChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) fatal("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const Run run = work();
    if (write(fds[1], &run, sizeof run) != sizeof run) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  Run run;
  const ssize_t got = read(fds[0], &run, sizeof run);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (got != sizeof run || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fatal("a run failed");
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

Run readTable(const std::string& image, size_t threads, size_t chunkBytes) {
  return inChild([&] {
    Run run;
    const auto start = Clock::now();
    auto source = dravik::ntfs::openByteSource(image);
    if (!source) _exit(2);
    dravik::ntfs::ReadTimes times;
    auto index = dravik::ntfs::readVolume(**source, {threads, chunkBytes, &times});
    if (!index) _exit(2);
    // What a scan of the whole volume does next: forget what lies outside
    // the scan folder (here nothing), then total every folder.
    const auto read = Clock::now();
    index->keepOnly(dravik::ntfs::rootRecord);
    const auto kept = Clock::now();
    const dravik::ntfs::Subtree tree = dravik::ntfs::sumSubtree(*index, dravik::ntfs::rootRecord);
    const auto end = Clock::now();
    run.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    const auto ms = [](auto duration) {
      return std::chrono::duration<double, std::milli>(duration).count();
    };
    const double phases[phaseCount] = {ms(times.map),     ms(times.table), ms(times.join),
                                       ms(times.streams), ms(times.index), ms(kept - read),
                                       ms(end - kept)};
    std::copy(std::begin(phases), std::end(phases), run.phases);
    run.files = tree.files;
    run.bytes = tree.totals[0].bytes;
    run.records = index->recordCount();
    run.indexBytes = static_cast<int64_t>(index->memoryBytes());
    return run;
  });
}

dravik::ProjectStacks catalogueStacks() {
  std::error_code error;
  const fs::path file = fs::read_symlink("/proc/self/exe", error).parent_path() / "rules.json";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto catalog = dravik::parseCatalog(text);
  if (!catalog) return {};
  return dravik::ProjectStacks(catalog->projectStacks());
}

Run walkTree(const std::string& root) {
  return inChild([&] {
    Run run;
    dravik::WalkInput input;
    input.root = root;
    input.projectStacks = catalogueStacks();
    const auto start = Clock::now();
    auto handle = dravik::platform::Directory::open(root);
    if (!handle) _exit(2);
    input.folder = &*handle;
    dravik::Context ctx;
    const dravik::WalkResult result = dravik::walkFolder(ctx, input);
    run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.bytes = result.bytes;
    return run;
  });
}

struct Series {
  std::string name;
  std::vector<Run> runs;
  double median(int phase = -1) const {
    std::vector<double> ms;
    for (const Run& run : runs) ms.push_back(phase < 0 ? run.milliseconds : run.phases[phase]);
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double least() const {
    double best = 1e300;
    for (const Run& run : runs) best = std::min(best, run.milliseconds);
    return best;
  }
  double most() const {
    double worst = 0;
    for (const Run& run : runs) worst = std::max(worst, run.milliseconds);
    return worst;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  size_t threads = dravik::ntfs::defaultReadThreads;
  size_t chunkBytes = dravik::ntfs::ReadOptions{}.chunkBytes;
  fs::path folder = "/tmp/dravik-ntfs-bench";
  for (int at = 1; at < argc; ++at) {
    const std::string arg = argv[at];
    if (arg == "--rounds" && at + 1 < argc) {
      rounds = std::atoi(argv[++at]);
    } else if (arg == "--threads" && at + 1 < argc) {
      threads = static_cast<size_t>(std::atoi(argv[++at]));
    } else if (arg == "--read-kib" && at + 1 < argc) {
      chunkBytes = static_cast<size_t>(std::atoi(argv[++at])) * 1024;
    } else if (!arg.starts_with("--")) {
      folder = arg;
    } else {
      fatal("usage: ntfs-bench [--rounds N] [--threads N] [--read-kib N] [folder]");
    }
  }
  prepare(folder);
  const std::string image = (folder / "volume.img").string();
  const std::string ext4 = (folder / "ext4").string();

  Series tableCold{"table, cold", {}};
  Series walkCold{"walk, cold", {}};
  Series tableWarm{"table, warm", {}};
  Series walkWarm{"walk, warm", {}};
  for (int round = 0; round < rounds; ++round) {
    // Cold runs alternate which goes first; warm ones follow a run that warmed them.
    if (round % 2 == 0) {
      dropCaches();
      tableCold.runs.push_back(readTable(image, threads, chunkBytes));
      dropCaches();
      walkCold.runs.push_back(walkTree(ext4));
    } else {
      dropCaches();
      walkCold.runs.push_back(walkTree(ext4));
      dropCaches();
      tableCold.runs.push_back(readTable(image, threads, chunkBytes));
    }
    (void)readTable(image, threads, chunkBytes);
    (void)walkTree(ext4);
    if (round % 2 == 0) {
      tableWarm.runs.push_back(readTable(image, threads, chunkBytes));
      walkWarm.runs.push_back(walkTree(ext4));
    } else {
      walkWarm.runs.push_back(walkTree(ext4));
      tableWarm.runs.push_back(readTable(image, threads, chunkBytes));
    }
  }
  // What a run's process holds before it reads or walks anything.
  const double idleMiB = inChild([] { return Run{}; }).peakMiB;
  const Run& table = tableWarm.runs.front();
  const Run& walk = walkWarm.runs.front();
  std::printf(
      "tree: %lld files, %lld bytes (table) / %lld bytes (walk); %lld records, %zu reads "
      "in flight\n",
      static_cast<long long>(table.files), static_cast<long long>(table.bytes),
      static_cast<long long>(walk.bytes), static_cast<long long>(table.records), threads);
  if (table.bytes != walk.bytes) std::printf("warning: the two sides count different bytes\n");
  std::printf("%-14s %10s %10s %10s %10s\n", "run", "median ms", "least ms", "most ms", "peak MiB");
  for (const Series* series : {&tableCold, &walkCold, &tableWarm, &walkWarm}) {
    double peak = 0;
    for (const Run& run : series->runs) peak = std::max(peak, run.peakMiB);
    std::printf("%-14s %10.1f %10.1f %10.1f %10.1f\n", series->name.c_str(), series->median(),
                series->least(), series->most(), peak);
  }
  std::printf("table phases, median ms:");
  for (const char* name : phaseNames) std::printf(" %9s", name);
  for (const Series* series : {&tableCold, &tableWarm}) {
    std::printf("\n  %-30s", series->name.c_str());
    for (size_t phase = 0; phase < phaseCount; ++phase) {
      std::printf(" %9.2f", series->median(static_cast<int>(phase)));
    }
  }
  std::printf("\n");
  std::printf("walk / table: cold %.2fx, warm %.2fx\n", walkCold.median() / tableCold.median(),
              walkWarm.median() / tableWarm.median());
  std::printf(
      "index: %lld bytes, %.1f bytes a record; per record %.3f us cold, %.3f us warm; "
      "walk per file %.3f us cold, %.3f us warm\n",
      static_cast<long long>(table.indexBytes),
      static_cast<double>(table.indexBytes) / static_cast<double>(table.records),
      tableCold.median() * 1000 / static_cast<double>(table.records),
      tableWarm.median() * 1000 / static_cast<double>(table.records),
      walkCold.median() * 1000 / static_cast<double>(table.files),
      walkWarm.median() * 1000 / static_cast<double>(table.files));
  double tablePeakMiB = 0;
  for (const Series* series : {&tableCold, &tableWarm}) {
    for (const Run& run : series->runs) tablePeakMiB = std::max(tablePeakMiB, run.peakMiB);
  }
  std::printf("table peak: %.1f bytes a record above the %.1f MiB a run's process holds idle\n",
              (tablePeakMiB - idleMiB) * 1024 * 1024 / static_cast<double>(table.records), idleMiB);
  return 0;
}

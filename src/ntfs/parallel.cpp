#include "ntfs/parallel.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace dravik::ntfs {

bool runParallel(size_t count, size_t threads, const std::function<void(size_t, size_t)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> exhausted{false};
  const auto take = [&](size_t thread) {
    try {
      for (size_t item; !exhausted.load() && (item = next.fetch_add(1)) < count;)
        work(thread, item);
    } catch (const std::bad_alloc&) {
      exhausted.store(true);
    }
  };
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
  std::vector<std::thread> pool;
  for (size_t thread = 1; thread < threads; ++thread) {
    try {
      pool.emplace_back(take, thread);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work, only slower
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  take(0);
  for (std::thread& thread : pool) thread.join();
  return !exhausted.load();
}

}  // namespace dravik::ntfs

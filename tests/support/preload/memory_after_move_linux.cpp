// Loaded into the engine with LD_PRELOAD by one test: memory runs out the
// moment the first item reaches the Trash. From the first rename that
// succeeds on, an allocation succeeds only while the memory freed since then
// covers it, as in a process whose heap is full: what it gives back it can
// have again, and nothing more.
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> exhausted{false};
std::atomic<int64_t> freed{0};  // bytes given back since then and not taken again

using Rename = int (*)(int, const char*, int, const char*, unsigned);

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
  const int result = real(fromFolder, from, toFolder, to, flags);
  if (result == 0) exhausted.store(true);
  return result;
}

void* operator new(std::size_t size) {
  if (exhausted.load()) {
    const auto wanted = static_cast<int64_t>(size);
    int64_t left = freed.load();
    do {
      if (left < wanted) throw std::bad_alloc();
    } while (!freed.compare_exchange_weak(left, left - wanted));
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept {
  if (block != nullptr && exhausted.load()) {
    freed.fetch_add(static_cast<int64_t>(malloc_usable_size(block)));
  }
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

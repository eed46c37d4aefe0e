#pragma once

// Items of work spread over a few threads, each item taken once.

#include <cstddef>
#include <functional>

namespace dravik::ntfs {

// Calls work(thread, item) for every item below `count` on up to `threads`
// threads, the caller's among them; `thread` tells each thread's own state
// apart. Fewer threads run when the system starts no more. False when work
// ran out of memory on some thread, which stops the rest from taking more.
bool runParallel(size_t count, size_t threads, const std::function<void(size_t, size_t)>& work);

}  // namespace dravik::ntfs

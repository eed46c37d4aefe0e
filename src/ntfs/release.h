#pragma once

// Frees what a container holds. Assigning it `{}` would not: that picks the
// assignment from an empty initializer list, which keeps the capacity.

namespace dravik::ntfs {

template <class Container>
void release(Container& held) {
  Container().swap(held);
}

}  // namespace dravik::ntfs

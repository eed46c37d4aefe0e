#pragma once

// The identity and modification time of a file as Linux's statx reports them;
// included only by the files that call statx.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>

#include "base/unix_time.h"
#include "platform/file_info.h"

namespace dravik::platform {

inline FileIdentity identityOf(const struct statx& st) {
  return FileIdentity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
}

inline int64_t modifiedNanoseconds(const struct statx& st) {
  return epochNanoseconds(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
}

}  // namespace dravik::platform

#pragma once

// The identity of a file as Linux's statx reports it; included only by the
// files that call statx.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/file_info.h"

namespace dravik::platform {

inline FileIdentity identityOf(const struct statx& st) {
  return FileIdentity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
}

}  // namespace dravik::platform

#pragma once

// Cache Directory Tagging: a program that keeps a cache says so by writing a
// CACHEDIR.TAG file into its folder, beginning with a fixed signature
// (https://bford.info/cachedir/). Any other file of that name says nothing.

#include <cstdint>
#include <string_view>

#include "platform/directory.h"

namespace dravik {

inline constexpr std::string_view cacheTagFile = "CACHEDIR.TAG";
// What a tag begins with, exactly so.
inline constexpr std::string_view cacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";
// The most of a tag that is read. A tag holds the signature and a comment or
// two (Cargo's has 177 bytes); a longer file is taken for none.
inline constexpr int64_t maxCacheTagBytes = 4096;

// Whether the folder open as `dir` and listed as `listing` holds a tag: a
// regular file of that name, read through `dir` without following a link,
// that begins with the signature.
bool holdsCacheTag(const platform::Directory& dir, const platform::Listing& listing);

}  // namespace dravik

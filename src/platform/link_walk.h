#pragma once

// The element-by-element link resolution shared by the platforms; each
// supplies how to look at one path and read one symbolic link.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik::platform::detail {

enum class EntryKind {
  directory,
  other,      // a file or anything else that is not a folder
  symlink,    // replaced by its target
  otherLink,  // a junction or mounted volume: kept when last, refused when passed through
};

struct Entry {
  EntryKind kind = EntryKind::other;
  std::string name;  // the element as stored on disk; empty keeps the given text
};

struct LinkWalkOps {
  std::function<Result<Entry>(const std::string& path)> inspect;
  std::function<Result<std::string>(const std::string& path)> readLink;
  std::function<Error(const std::string& path)> tooManyLinks;
  std::function<Error(const std::string& path)> notDirectory;
  int maxLinks = 40;
};

// `input` with every symbolic link replaced by its target (a relative target
// taken from the folder that holds the link), then cleaned, in native style.
Result<std::string> walkLinks(std::string_view input, const LinkWalkOps& ops);

// Where the text of a link in the folder `folder` leads, as walkLinks reads it
// from there (an absolute text from its own root). `folder` and the folders
// above it are known to be folders and are not looked at again.
Result<std::string> walkLinkText(std::string_view folder, std::string_view text,
                                 const LinkWalkOps& ops);

}  // namespace dravik::platform::detail

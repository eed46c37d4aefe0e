#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dravik {

// An absolute URL with an authority: scheme "://" [userinfo "@"] host [":" port]
// path ["?" query] ["#" fragment].
struct Url {
  std::string scheme;  // lower case
  std::string userinfo;
  bool hasUserinfo = false;
  std::string host;  // an IPv6 literal keeps its brackets
  std::string port;
  bool hasPort = false;
  std::string path;
  std::string query;
  bool hasQuery = false;
  std::string fragment;
  bool hasFragment = false;

  // The normal text form: the parts as read, with the scheme in lower case.
  std::string str() const;
};

// A strict reading of RFC 3986 characters: white space, control characters and
// bytes outside ASCII are refused rather than escaped.
Result<Url> parseUrl(std::string_view text);

}  // namespace dravik

#pragma once

// URLs read strictly by RFC 3986, for the catalogue server and the suggestion
// endpoint, and written back in their normal form.

#include <optional>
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

// The five parts of a URL or of a reference to one (RFC 3986 appendix B), as
// they stand in the text, nothing checked:
// "https://h:1/p?q#f" => {"https", "h:1", "/p", "q", "f"}; "../x" => {-, -, "../x", -, -}.
struct UrlReference {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};
UrlReference splitUrlReference(std::string_view text);

// RFC 3986 section 5.2.4: removeDotSegments("/a/b/../c/./d") => "/a/c/d".
std::string removeDotSegments(std::string_view in);

// A strict reading of RFC 3986 characters: white space, control characters and
// bytes outside ASCII are refused rather than escaped.
Result<Url> parseUrl(std::string_view text);

}  // namespace dravik

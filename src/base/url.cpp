#include "base/url.h"

#include "base/ascii.h"

namespace dravik {
namespace {

using ascii::isAlpha;
using ascii::isDigit;
using ascii::isHexDigit;

bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is allowed by `allowed` or starts a "%XX" escape.
template <class Allowed>
bool validPart(std::string_view text, Allowed&& allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!allowed(c)) return false;
  }
  return true;
}

bool isPathChar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
}

std::unexpected<Error> invalid(std::string_view what) {
  return fail("parse url: invalid " + std::string(what));
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  Url url;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
    return fail("parse url: missing scheme");
  }
  for (char c : text.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return invalid("scheme");
    url.scheme += ascii::toLower(c);
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return fail("parse url: missing authority");
  rest.remove_prefix(2);

  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    if (!validPart(userinfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
      return invalid("user information");
    url.userinfo = userinfo;
    url.hasUserinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return invalid("host");
    for (char c : authority.substr(1, close - 1)) {
      if (!isHexDigit(c) && c != ':' && c != '.') return invalid("host");
    }
    host = authority.substr(0, close + 1);
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority[0] != ':') return invalid("host");
  } else {
    const size_t portColon = authority.find(':');
    host = authority.substr(0, portColon);
    authority =
        portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon);
    if (!validPart(host, [](char c) { return isUnreserved(c) || isSubDelim(c); }))
      return invalid("host");
  }
  url.host = host;
  if (!authority.empty()) {
    const std::string_view port = authority.substr(1);
    for (char c : port) {
      if (!isDigit(c)) return invalid("port");
    }
    url.port = port;
    url.hasPort = true;
  }

  const size_t fragmentStart = rest.find('#');
  if (fragmentStart != std::string_view::npos) {
    const std::string_view fragment = rest.substr(fragmentStart + 1);
    if (!validPart(fragment, [](char c) { return isPathChar(c) || c == '?'; }))
      return invalid("fragment");
    url.fragment = fragment;
    url.hasFragment = true;
    rest = rest.substr(0, fragmentStart);
  }
  const size_t queryStart = rest.find('?');
  if (queryStart != std::string_view::npos) {
    const std::string_view query = rest.substr(queryStart + 1);
    if (!validPart(query, [](char c) { return isPathChar(c) || c == '?'; }))
      return invalid("query");
    url.query = query;
    url.hasQuery = true;
    rest = rest.substr(0, queryStart);
  }
  if (!validPart(rest, isPathChar)) return invalid("path");
  url.path = rest;
  return url;
}

std::string Url::str() const {
  std::string out = scheme + "://";
  if (hasUserinfo) out += userinfo + "@";
  out += host;
  if (hasPort) out += ":" + port;
  out += path;
  if (hasQuery) out += "?" + query;
  if (hasFragment) out += "#" + fragment;
  return out;
}

}  // namespace dravik

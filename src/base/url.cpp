#include "base/url.h"

#include <algorithm>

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

UrlReference splitUrlReference(std::string_view text) {
  UrlReference r;
  if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
    r.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0 && text.find_first_of("/?") > colon) {
    r.scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const size_t end = std::min(text.find_first_of("/?"), text.size());
    r.authority = std::string(text.substr(0, end));
    text.remove_prefix(end);
  }
  if (const size_t question = text.find('?'); question != std::string_view::npos) {
    r.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  r.path = std::string(text);
  return r;
}

std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      // "./" goes; "/./" becomes "/".
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const size_t next = in.find('/', 1);
      const size_t end = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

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
  // The scheme holds no "/", "?" or "#", so the split finds the same one.
  const UrlReference parts = splitUrlReference(text);
  if (!parts.authority) return fail("parse url: missing authority");
  std::string_view authority = *parts.authority;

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

  if (parts.fragment) {
    if (!validPart(*parts.fragment, [](char c) { return isPathChar(c) || c == '?'; }))
      return invalid("fragment");
    url.fragment = *parts.fragment;
    url.hasFragment = true;
  }
  if (parts.query) {
    if (!validPart(*parts.query, [](char c) { return isPathChar(c) || c == '?'; }))
      return invalid("query");
    url.query = *parts.query;
    url.hasQuery = true;
  }
  if (!validPart(parts.path, isPathChar)) return invalid("path");
  url.path = parts.path;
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

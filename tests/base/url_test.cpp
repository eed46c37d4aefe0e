#include "base/url.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

TEST(Url, ParsesAndWritesNormalForm) {
  struct Case {
    std::string text;
    std::string normal;  // empty: refused
    std::string host;
  };
  const Case cases[] = {
      {"https://example.com/rules/catalog.json", "https://example.com/rules/catalog.json",
       "example.com"},
      {"HTTPS://Example.COM:8443/a?b=c#d", "https://Example.COM:8443/a?b=c#d", "Example.COM"},
      {"https://127.0.0.1:9/rules/catalog.json", "https://127.0.0.1:9/rules/catalog.json",
       "127.0.0.1"},
      {"https://[::1]:8443/x", "https://[::1]:8443/x", "[::1]"},
      {"https://user:pw@host/x%20y", "https://user:pw@host/x%20y", "host"},
      {"https://host", "https://host", "host"},
      {"https:///path", "https:///path", ""},
      {"https://host/a b", "", ""},
      {" https://host/", "", ""},
      {"https://host/\n", "", ""},
      {"https://ho st/", "", ""},
      {"https://host:80a/", "", ""},
      {"https://host/%zz", "", ""},
      {"https://h\xc3\xa9st/", "", ""},
      {"https:host/x", "", ""},
      {"://host", "", ""},
      {"not a url", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const auto url = parseUrl(c.text);
    if (c.normal.empty()) {
      EXPECT_FALSE(url.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error().message();
    EXPECT_EQ(url->str(), c.normal);
    EXPECT_EQ(url->host, c.host);
  }
}

TEST(Url, SplitsReferencesIntoTheirFiveParts) {
  struct Case {
    std::string text;
    UrlReference parts;
  };
  const Case cases[] = {
      {"https://h:1/p?q#f", {"https", "h:1", "/p", "q", "f"}},
      {"HTTPS://h", {"HTTPS", "h", "", std::nullopt, std::nullopt}},
      {"//other/g", {std::nullopt, "other", "/g", std::nullopt, std::nullopt}},
      {"../g?y#s?t", {std::nullopt, std::nullopt, "../g", "y", "s?t"}},
      {"a/b:c", {std::nullopt, std::nullopt, "a/b:c", std::nullopt, std::nullopt}},
      {"?x:y", {std::nullopt, std::nullopt, "", "x:y", std::nullopt}},
      {"", {std::nullopt, std::nullopt, "", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const UrlReference parts = splitUrlReference(c.text);
    EXPECT_EQ(parts.scheme, c.parts.scheme);
    EXPECT_EQ(parts.authority, c.parts.authority);
    EXPECT_EQ(parts.path, c.parts.path);
    EXPECT_EQ(parts.query, c.parts.query);
    EXPECT_EQ(parts.fragment, c.parts.fragment);
  }
  EXPECT_EQ(removeDotSegments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(removeDotSegments("mid/content=5/../6"), "mid/6");
}

}  // namespace
}  // namespace dravik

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

}  // namespace
}  // namespace dravik

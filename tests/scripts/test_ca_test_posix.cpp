// The test certificates of tests/support/https_server.py: every signature it
// leaves has both halves at full length, since Wine 8 verifies a signature
// whose r or s begins with a zero byte wrongly, and a CA kept from before
// that rule is replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

RunResult server(const std::vector<std::string>& args) {
  ChildProcess::Options options;
  options.args = {std::string(DRAVIK_SOURCE_DIR) + "/tests/support/https_server.py"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return runProcess(DRAVIK_PYTHON, options, "");
}

std::string der(unsigned char tag, const std::string& contents) {
  std::string out(1, static_cast<char>(tag));
  if (contents.size() < 0x80) {
    out += static_cast<char>(contents.size());
  } else {
    out += static_cast<char>(0x81);
    out += static_cast<char>(contents.size());
  }
  return out + contents;
}

// A certificate in PEM whose signature holds the DER integers `r` and `s`
// (what it signs is left empty: only the signature's shape is read).
std::string certificateSignedWith(const std::string& r, const std::string& s) {
  const std::string signature = der(0x30, der(0x02, r) + der(0x02, s));
  const std::string body =
      der(0x30, der(0x30, "") + der(0x30, "") + der(0x03, std::string(1, '\0') + signature));
  return "-----BEGIN CERTIFICATE-----\n" + base64Encode(body) + "\n-----END CERTIFICATE-----\n";
}

TEST(TestCaTest, SignatureHalvesAreReadWithoutTheirLeadingZeroBytes) {
  // DER writes an integer whose top bit is set with a zero byte before it: a
  // 32-byte value takes 33 bytes then, and a 31-byte one 32, which is short.
  const std::string low(32, '\x11');
  const std::string high(32, '\x91');
  struct Case {
    std::string r, s, halves;
  };
  const std::vector<Case> cases = {
      {low, low, "32 32"},
      {'\0' + high, '\0' + high, "32 32"},
      {low.substr(1), low, "31 32"},
      {'\0' + high.substr(1), '\0' + high, "31 32"},
      {low, '\0' + high.substr(2), "32 30"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halves);
    writeFile(dir / "cert.pem", certificateSignedWith(c.r, c.s));
    const RunResult run = server({"--signature-halves", (dir / "cert.pem").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.halves + "\n");
  }
}

TEST(TestCaTest, AKeptCaWithAShortHalfIsReplacedAndASoundOneKept) {
  TempDir dir;
  const fs::path ca = dir / "test-ca";
  ASSERT_EQ(server({"--make-ca", ca.string()}).status, 0);
  const std::string made = readFile(ca / "ca.pem");
  EXPECT_EQ(server({"--signature-halves", (ca / "ca.pem").string()}).out, "32 32\n");
  ASSERT_EQ(server({"--make-ca", ca.string()}).status, 0);
  EXPECT_EQ(readFile(ca / "ca.pem"), made);

  // The CA of a build folder made before: its self-signature has a short r
  // (or s). The server refuses to issue from it, and --make-ca replaces it.
  const std::string full(32, '\x21');
  for (const std::string& kept :
       {certificateSignedWith(full.substr(1), full), certificateSignedWith(full, full.substr(1))}) {
    writeFile(ca / "ca.pem", kept);
    const RunResult refused = server({"--ca-dir", ca.string(), "--run", "--", "true"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("tests/support/wine-trust-ca replaces it"), std::string::npos)
        << refused.err;
    ASSERT_EQ(server({"--make-ca", ca.string()}).status, 0);
    EXPECT_NE(readFile(ca / "ca.pem"), kept);
    EXPECT_EQ(server({"--signature-halves", (ca / "ca.pem").string()}).out, "32 32\n");
    // Every certificate the server then serves is drawn to full length too.
    const std::string script = std::string(DRAVIK_SOURCE_DIR) + "/tests/support/https_server.py";
    const RunResult served =
        server({"--ca-dir", ca.string(), "--run", "--", "/bin/sh", "-c",
                "for name in server untrusted-ca stranger; do " DRAVIK_PYTHON " " + script +
                    " --signature-halves \"$DRAVIK_TEST_SERVER_DIR/$name.pem\"; done"});
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out, "32 32\n32 32\n32 32\n");
  }
}

}  // namespace
}  // namespace dravik::test

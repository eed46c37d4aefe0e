// The engine's Ed25519 verification against libgcrypt's own EdDSA verification.
// The input is a 32-byte public key, a 64-byte signature and the message; the
// verdicts must agree for every message short enough for libgcrypt's
// S-expressions (under 60 KiB).
#include <gcrypt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "platform/crypto.h"

namespace {

constexpr size_t messageLimit = size_t{60} * 1024;

bool gcryptVerify(std::string_view key, std::string_view signature, std::string_view message) {
  gcry_sexp_t publicKey = nullptr;
  gcry_sexp_t sig = nullptr;
  gcry_sexp_t text = nullptr;
  bool ok = false;
  if (gcry_sexp_build(&publicKey, nullptr,
                      "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) == 0 &&
      gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) == 0 &&
      gcry_sexp_build(&text, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) == 0) {
    ok = gcry_pk_verify(sig, text, publicKey) == 0;
  }
  gcry_sexp_release(publicKey);
  gcry_sexp_release(sig);
  gcry_sexp_release(text);
  return ok;
}

// libgcrypt 1.10.1's own verification aborts the process on some public keys
// ("mulm_25519: different sizes"), which the engine's verification, built on
// the curve arithmetic, reads without harm. It runs in a child, so such a key
// just has no reference verdict.
std::optional<bool> gcryptVerdict(std::string_view key, std::string_view signature,
                                  std::string_view message) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    signal(SIGABRT, SIG_DFL);
    _exit(gcryptVerify(key, signature, message) ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 96 || size - 96 >= messageLimit) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view key = input.substr(0, 32);
  const std::string_view signature = input.substr(32, 64);
  const std::string_view message = input.substr(96);
  const bool engine = dravik::platform::ed25519Verify(key, message, signature);
  const std::optional<bool> reference = gcryptVerdict(key, signature, message);
  if (reference) FUZZ_CHECK(engine == *reference);
  return 0;
}

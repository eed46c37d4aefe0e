#include "platform/crypto.h"

#include <gcrypt.h>

#include <memory>

namespace dravik::platform {
namespace {

// Brings libgcrypt up once, quietly: no secure-memory warnings, and nothing here
// ever asks it for random numbers (its Windows entropy gatherer prints a note).
void initialise() {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;

struct CtxFree {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using EcContext = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxFree>;

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr unsigned char groupOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// libgcrypt accepts a scalar S at or above L, which would make signatures
// malleable; RFC 8032 requires refusing it.
bool scalarBelowOrder(std::string_view s) {
  for (size_t i = 32; i-- > 0;) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte != groupOrder[i]) return byte < groupOrder[i];
  }
  return false;
}

Result<Sexp> privateKey(std::string_view seed) {
  if (seed.size() != ed25519KeySize) return fail("an Ed25519 private key has 32 bytes");
  gcry_sexp_t key = nullptr;
  if (gcry_sexp_build(&key, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                      static_cast<int>(seed.size()), seed.data()) != 0) {
    return fail("cannot build an Ed25519 private key");
  }
  return Sexp(key);
}

Sexp messageData(std::string_view message) {
  gcry_sexp_t data = nullptr;
  gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                  static_cast<int>(message.size()), message.data());
  return Sexp(data);
}

// The raw bytes of the first token named `name` inside `expression`.
std::string tokenBytes(gcry_sexp_t expression, const char* name) {
  const Sexp token(gcry_sexp_find_token(expression, name, 0));
  if (!token) return {};
  size_t length = 0;
  const char* bytes = gcry_sexp_nth_data(token.get(), 1, &length);
  return bytes != nullptr ? std::string(bytes, length) : std::string();
}

}  // namespace

bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  if (publicKey.size() != ed25519KeySize || signature.size() != ed25519SignatureSize) return false;
  if (message.size() > 0x7fffffff) return false;
  const std::string_view r = signature.substr(0, 32);
  const std::string_view s = signature.substr(32);
  if (!scalarBelowOrder(s)) return false;
  initialise();
  gcry_sexp_t rawKey = nullptr;
  if (gcry_sexp_build(&rawKey, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data()) != 0) {
    return false;
  }
  const Sexp key(rawKey);
  gcry_sexp_t rawSig = nullptr;
  if (gcry_sexp_build(&rawSig, nullptr, "(sig-val(eddsa(r %b)(s %b)))", static_cast<int>(r.size()),
                      r.data(), static_cast<int>(s.size()), s.data()) != 0) {
    return false;
  }
  const Sexp sig(rawSig);
  const Sexp data = messageData(message);
  if (!data) return false;
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

Result<std::string> ed25519PublicKey(std::string_view seed) {
  initialise();
  TRY_ASSIGN(const Sexp key, privateKey(seed));
  gcry_ctx_t rawCtx = nullptr;
  if (gcry_mpi_ec_new(&rawCtx, key.get(), nullptr) != 0) {
    return fail("cannot derive the Ed25519 public key");
  }
  const EcContext ctx(rawCtx);
  gcry_sexp_t rawPublic = nullptr;
  if (gcry_pubkey_get_sexp(&rawPublic, GCRY_PK_GET_PUBKEY, ctx.get()) != 0) {
    return fail("cannot derive the Ed25519 public key");
  }
  const Sexp publicKey(rawPublic);
  std::string q = tokenBytes(publicKey.get(), "q");
  if (q.size() != ed25519KeySize) return fail("cannot derive the Ed25519 public key");
  return q;
}

Result<std::string> ed25519Sign(std::string_view seed, std::string_view message) {
  if (message.size() > 0x7fffffff) return fail("message too long to sign");
  initialise();
  TRY_ASSIGN(const Sexp key, privateKey(seed));
  const Sexp data = messageData(message);
  gcry_sexp_t rawSig = nullptr;
  if (!data || gcry_pk_sign(&rawSig, data.get(), key.get()) != 0) {
    return fail("cannot make the Ed25519 signature");
  }
  const Sexp sig(rawSig);
  std::string r = tokenBytes(sig.get(), "r");
  std::string s = tokenBytes(sig.get(), "s");
  if (r.size() != 32 || s.size() != 32) return fail("cannot make the Ed25519 signature");
  return r + s;
}

std::array<unsigned char, 32> sha256(std::string_view data) {
  initialise();
  std::array<unsigned char, 32> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data.data(), data.size());
  return digest;
}

}  // namespace dravik::platform

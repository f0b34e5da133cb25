/*
 * Runs bytes through an OpenSSL digest context and returns the raw result, for a whole buffer or
 * for a stream read piece by piece. Both entry points build a fresh Hasher, feed it and finish it
 * once, so no digest state outlives a call. An OpenSSL step that fails ends in a
 * CryptographicError.
 */
#include "crypto/digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "crypto/cipher.h"
#include "crypto/openssl_library.h"

namespace Ostrel::Security::detail {
namespace {

struct FreeContext {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void Failure(const char* name) {
  // Emptied so that a later OpenSSL call on this thread does not find this failure still queued.
  ERR_clear_error();
  throw CryptographicError(std::string("OpenSSL could not compute the ") + name + " digest.");
}

class Hasher {
 public:
  explicit Hasher(const char* name) : _name(name), _ctx(EVP_MD_CTX_new()) {
    const EVP_MD* md = FetchDigest(name);
    if (md == nullptr || !_ctx || EVP_DigestInit_ex2(_ctx.get(), md, nullptr) != 1) Failure(name);
  }
  void Add(std::string_view bytes) {
    if (EVP_DigestUpdate(_ctx.get(), bytes.data(), bytes.size()) != 1) Failure(_name);
  }
  std::string Finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(_ctx.get(), out, &size) != 1) Failure(_name);
    // A raw digest may hold zero bytes, so its length is passed along, 16 for MD5.
    return {reinterpret_cast<const char*>(out), size};
  }

 private:
  const char* _name;
  std::unique_ptr<EVP_MD_CTX, FreeContext> _ctx;
};

}  // namespace

std::string Digest(const char* name, std::string_view bytes) {
  Hasher hasher(name);
  hasher.Add(bytes);
  return hasher.Finish();
}

std::string DigestStream(const char* name, engine::Stream& stream, std::size_t bufferSize) {
  Hasher hasher(name);
  std::string buffer(bufferSize, '\0');
  while (const std::size_t n = stream.Read(buffer)) hasher.Add(std::string_view(buffer.data(), n));
  return hasher.Finish();
}

}  // namespace Ostrel::Security::detail

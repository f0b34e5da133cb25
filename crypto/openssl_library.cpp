#include "crypto/openssl_library.h"

#include <openssl/provider.h>

#include <map>
#include <string>

namespace Ostrel::Security::detail {
namespace {

struct Library {
  Library() : context(OSSL_LIB_CTX_new()) {
    if (context == nullptr) return;
    defaultProvider = OSSL_PROVIDER_load(context, "default");
    legacyProvider = OSSL_PROVIDER_load(context, "legacy");
  }
  ~Library() {
    for (auto& [name, cipher] : ciphers) EVP_CIPHER_free(cipher);
    for (auto& [name, digest] : digests) EVP_MD_free(digest);
    if (legacyProvider != nullptr) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider != nullptr) OSSL_PROVIDER_unload(defaultProvider);
    OSSL_LIB_CTX_free(context);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  OSSL_LIB_CTX* context = nullptr;
  OSSL_PROVIDER* defaultProvider = nullptr;
  OSSL_PROVIDER* legacyProvider = nullptr;
  std::map<std::string, EVP_CIPHER*> ciphers;
  std::map<std::string, EVP_MD*> digests;
};

Library& Instance() {
  static Library library;
  return library;
}

}  // namespace

OSSL_LIB_CTX* LibraryContext() { return Instance().context; }

const EVP_CIPHER* FetchCipher(const char* name) {
  Library& library = Instance();
  if (library.context == nullptr) return nullptr;
  const auto found = library.ciphers.find(name);
  if (found != library.ciphers.end()) return found->second;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(library.context, name, nullptr);
  if (cipher != nullptr) library.ciphers.emplace(name, cipher);
  return cipher;
}

const EVP_MD* FetchDigest(const char* name) {
  Library& library = Instance();
  if (library.context == nullptr) return nullptr;
  const auto found = library.digests.find(name);
  if (found != library.digests.end()) return found->second;
  EVP_MD* digest = EVP_MD_fetch(library.context, name, nullptr);
  if (digest != nullptr) library.digests.emplace(name, digest);
  return digest;
}

}  // namespace Ostrel::Security::detail

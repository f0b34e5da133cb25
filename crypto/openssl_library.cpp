/*
 * Looks up OpenSSL ciphers and digests by name in a private library context and keeps what it
 * finds. The first lookup builds the single Library; each later one tries the cache before asking
 * OpenSSL. Callers get borrowed pointers that the cache owns, so they must not free them.
 */
#include "crypto/openssl_library.h"

#include <openssl/provider.h>

#include <map>
#include <memory>
#include <string>

namespace Ostrel::Security::detail {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* handle) const {
    Free(handle);
  }
};

using ContextPtr = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX_free>>;
using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER_free>>;
using DigestPtr = std::unique_ptr<EVP_MD, Deleter<EVP_MD_free>>;

// Members are destroyed bottom-up: the fetched algorithms, then the providers, then the
// context that holds them.
struct Library {
  Library() : context(OSSL_LIB_CTX_new()) {
    if (!context) return;
    // Loaded by name because OpenSSL stops supplying the default provider by itself once another
    // one is loaded into the context. A provider that fails to load leaves a null pointer, and the
    // lookups that need it then return nullptr.
    defaultProvider.reset(OSSL_PROVIDER_load(context.get(), "default"));
    legacyProvider.reset(OSSL_PROVIDER_load(context.get(), "legacy"));
  }

  ContextPtr context;
  ProviderPtr defaultProvider;
  ProviderPtr legacyProvider;
  // The transparent comparison lets a lookup use a string_view without building a std::string.
  std::map<std::string, CipherPtr, std::less<>> ciphers;
  std::map<std::string, DigestPtr, std::less<>> digests;
};

Library& Instance() {
  static Library library;
  return library;
}

template <typename Map, typename FetchFn>
auto Fetch(Map& cache, const char* name, FetchFn fetch) -> decltype(cache.begin()->second.get()) {
  Library& library = Instance();
  if (!library.context) return nullptr;
  const auto found = cache.find(std::string_view(name));
  if (found != cache.end()) return found->second.get();
  auto fetched = fetch(library.context.get(), name, nullptr);
  // Failures are not cached, so the same name is asked for again next time.
  if (fetched == nullptr) return nullptr;
  return cache.emplace(name, fetched).first->second.get();
}

}  // namespace

const EVP_CIPHER* FetchCipher(const char* name) { return Fetch(Instance().ciphers, name, EVP_CIPHER_fetch); }

const EVP_MD* FetchDigest(const char* name) { return Fetch(Instance().digests, name, EVP_MD_fetch); }

}  // namespace Ostrel::Security::detail

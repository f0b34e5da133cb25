#pragma once
// The OpenSSL library context of the crypto utilities: the default and legacy providers
// (single DES lives in the legacy one) loaded into a context of our own, so the
// process-wide default context that TLS uses stays as OpenSSL set it up. Built on first
// use, freed at exit; the fetched algorithms are cached for the life of the process.

#include <openssl/evp.h>

namespace Ostrel::Security::detail {

// nullptr when OpenSSL has no such algorithm in our context.
const EVP_CIPHER* FetchCipher(const char* name);
const EVP_MD* FetchDigest(const char* name);

}  // namespace Ostrel::Security::detail

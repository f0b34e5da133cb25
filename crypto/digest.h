#pragma once
// One-shot and incremental message digests (MD5, SHA-256) over OpenSSL, shared by the
// digest utilities. Raw digest bytes out; the callers choose the text form.

#include <string>
#include <string_view>

#include "engine/stream.h"

namespace Ostrel::Security::detail {

// `name` is an OpenSSL digest name ("MD5", "SHA256").
std::string Digest(const char* name, std::string_view bytes);
// The stream from its position to its end, read through a buffer of `bufferSize` bytes.
std::string DigestStream(const char* name, engine::Stream& stream, std::size_t bufferSize = 1 << 20);

}  // namespace Ostrel::Security::detail

#include "engine/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/frame_budget.h"
#include "engine/reset.h"
#include "engine/text_encoding.h"

namespace engine {

namespace {

constexpr std::size_t kPiece = 1024 * 1024;

struct DigestBudgetState {
  FrameBudget budget{std::chrono::milliseconds(2), 1};
};

FrameBudget& DigestBudget() { return ProcessState<DigestBudgetState>().budget; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

struct FileDigest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

FileDigest::FileDigest(std::string path) : _path(std::move(path)) {
  _file = FileDescriptor::Open(_path, O_RDONLY);
  if (!_file.IsOpen()) {
    Fail("Cannot open file " + _path + ": " + std::strerror(errno));
    return;
  }
  if (::fstat(_file.Get(), &_opened) != 0 || !S_ISREG(_opened.st_mode)) {
    Fail("Cannot read file " + _path + ": not a regular file");
    return;
  }
  _context = std::make_unique<Context>();
  if (!_context->md || EVP_DigestInit_ex(_context->md, EVP_md5(), nullptr) != 1) Fail("MD5 digest is not available");
}

FileDigest::~FileDigest() = default;

bool FileDigest::Fail(std::string error) {
  _error = std::move(error);
  return Finish();
}

bool FileDigest::Finish() {
  _done = true;
  _file.Close();
  _context.reset();
  std::string().swap(_buffer);
  return true;
}

bool FileDigest::Unchanged() const {
  struct stat now {};
  struct stat atPath {};
  return ::fstat(_file.Get(), &now) == 0 && SameFile(now, _opened) && ::stat(_path.c_str(), &atPath) == 0 &&
         SameFile(atPath, _opened);
}

bool FileDigest::Step() {
  if (_done) return true;
  // Between two slices the file may have changed under another writer.
  if (!_buffer.empty() && !Unchanged()) return Fail("File " + _path + " changed while it was read");
  _buffer.resize(kPiece);
  while (DigestBudget().Left()) {
    const ssize_t got = _file.Read(_buffer.data(), _buffer.size());
    if (got < 0) return Fail("Cannot read file " + _path + ": " + std::strerror(errno));
    if (got > 0 && EVP_DigestUpdate(_context->md, _buffer.data(), static_cast<std::size_t>(got)) != 1)
      return Fail("MD5 digest failed");
    if (static_cast<std::size_t>(got) == _buffer.size()) continue;
    if (!Unchanged()) return Fail("File " + _path + " changed while it was read");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestFinal_ex(_context->md, digest, &size) != 1) return Fail("MD5 digest failed");
    _md5 = LowerHex(digest, size);
    return Finish();
  }
  return false;
}

}  // namespace engine

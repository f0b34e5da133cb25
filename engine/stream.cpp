/*
 * Implements byte streams over a POSIX file descriptor and over a memory buffer, on a base whose
 * length and position calls refuse unless overridden. Operations on data first check that the
 * stream is open, and those that write then check that writing is allowed, before anything
 * changes. SetPosition goes through Seek, which reduces origin and offset to one absolute
 * position. The file stream leaves its position to the descriptor, while the memory stream keeps
 * an index that may lie past the end of its buffer.
 */
#include "engine/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/file_util.h"

namespace engine {
namespace {

// Being noreturn lets the value-returning base methods below consist of this call alone.
[[noreturn]] void NotSupported(std::string_view what) {
  throw StreamNotSupportedError("Stream does not support " + std::string(what) + ".");
}

void RequireNonNegative(std::int64_t position) {
  if (position < 0) throw IOError("An attempt was made to move the position before the beginning of the stream.");
}

int OpenFlags(FileMode mode, FileAccess access) {
  // Keeps the descriptor from passing to programs the process starts with exec.
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (mode) {
    // O_EXCL makes the open fail when the file already exists.
    case FileMode::CreateNew: return flags | O_CREAT | O_EXCL;
    case FileMode::Create: return flags | O_CREAT | O_TRUNC;
    case FileMode::Open: return flags;
    case FileMode::OpenOrCreate: return flags | O_CREAT;
    // Without O_CREAT the file must exist already, as for Open.
    case FileMode::Truncate: return flags | O_TRUNC;
    // O_APPEND is not set: the constructor moves to the end once, and a later Seek decides where
    // writes land.
    case FileMode::Append: return flags | O_CREAT;
  }
  return flags;
}

}  // namespace

// --- Stream ---

std::int64_t Stream::Length() const { NotSupported("seeking"); }
std::int64_t Stream::Position() const { NotSupported("seeking"); }
void Stream::SetPosition(std::int64_t) { NotSupported("seeking"); }
std::int64_t Stream::Seek(std::int64_t, SeekOrigin) { NotSupported("seeking"); }

// Starts at the current position and goes on until Read gives 0, so a short read does not end it
// early.
std::string Stream::ReadToEnd() {
  std::string all;
  char chunk[4096];
  while (const std::size_t n = Read(chunk)) all.append(chunk, n);
  return all;
}

// --- FileStream ---

FileStream::FileStream(const std::string& path, FileMode mode, FileAccess access)
    : _path(path), _access(access) {
  const bool writes = access != FileAccess::Read;
  // Checked before opening, since POSIX leaves O_TRUNC on a read-only open undefined. OpenOrCreate
  // passes, and may leave a new, empty file to read.
  if (!writes && mode != FileMode::Open && mode != FileMode::OpenOrCreate)
    throw StreamNotSupportedError("File mode needs write access: " + path);
  _file = FileDescriptor::Open(path, OpenFlags(mode, access));
  if (!_file.IsOpen()) {
    // Saved at once, because later calls may change errno.
    const int error = errno;
    const std::string reason = std::strerror(error);
    // A missing folder in the path also gives ENOENT, so even a creating mode can raise this.
    if (error == ENOENT) throw FileNotFoundError("Could not find file '" + path + "': " + reason);
    throw IOError("Cannot open file '" + path + "': " + reason);
  }
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so it has to be caught here rather than at
  // the first read.
  if (::fstat(_file.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    _file.Close();
    throw IOError("Cannot open file '" + path + "': it is a directory");
  }
  if (mode == FileMode::Append && ::lseek(_file.Get(), 0, SEEK_END) < 0) {
    // The reason is taken before Close, which could overwrite errno.
    const std::string reason = std::strerror(errno);
    _file.Close();
    throw IOError("Cannot open file '" + path + "': " + reason);
  }
}

FileStream::FileStream(FileStream&& other) noexcept
    : _path(std::move(other._path)), _access(other._access), _file(std::move(other._file)) {}

FileStream::~FileStream() = default;

void FileStream::CheckOpen() const {
  if (!_file.IsOpen()) throw StreamClosedError();
}

// Call it right after the failing system call, as it reads errno. `what` completes "Cannot ...
// file", for example "seek in".
void FileStream::Fail(std::string_view what) const {
  throw IOError("Cannot " + std::string(what) + " file '" + _path + "': " + std::strerror(errno));
}

std::int64_t FileStream::Length() const {
  CheckOpen();
  struct stat info {};
  if (::fstat(_file.Get(), &info) != 0) Fail("read the length of");
  return info.st_size;
}

std::int64_t FileStream::Position() const {
  CheckOpen();
  // Moving by 0 from the current place only reports the offset; it fails on something that cannot
  // seek, such as a pipe.
  const off_t at = ::lseek(_file.Get(), 0, SEEK_CUR);
  if (at < 0) Fail("read the position in");
  return at;
}

void FileStream::SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  CheckOpen();
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = Position();
  if (origin == SeekOrigin::End) base = Length();
  // `base` is never negative, so this subtraction cannot overflow, and once it passes neither can
  // the sum. From base 10, an offset of -20 gives -10, which the next line refuses with the
  // position unmoved.
  if (offset > std::numeric_limits<std::int64_t>::max() - base) throw IOError("Seek position too large in '" + _path + "'");
  RequireNonNegative(base + offset);
  // Seeks to the absolute position just checked. It may lie past the end; the file does not grow
  // until something is written there.
  const off_t at = ::lseek(_file.Get(), base + offset, SEEK_SET);
  if (at < 0) Fail("seek in");
  return at;
}

void FileStream::SetLength(std::int64_t length) {
  CheckOpen();
  if (!CanWrite()) NotSupported("writing");
  RequireNonNegative(length);
  if (::ftruncate(_file.Get(), length) != 0) Fail("set the length of");
  // ftruncate leaves the offset alone. At position 100 with a new length of 40, the next write
  // would otherwise leave a gap of zeros, so the position goes back to 40.
  if (Position() > length) Seek(length, SeekOrigin::Begin);
}

std::size_t FileStream::Read(std::span<char> buffer) {
  CheckOpen();
  if (!CanRead()) NotSupported("reading");
  // Here 0 does not mean the end of the file, as it does for a buffer with room.
  if (buffer.empty()) return 0;
  const ssize_t n = _file.Read(buffer.data(), buffer.size());
  if (n < 0) Fail("read");
  // May be less than the buffer holds; callers that need more must read again.
  return static_cast<std::size_t>(n);
}

void FileStream::Write(std::string_view bytes) {
  CheckOpen();
  if (!CanWrite()) NotSupported("writing");
  if (!_file.WriteAll(bytes)) Fail("write");
}

void FileStream::Close() {
  // Closing twice is harmless: the second call does nothing.
  if (!_file.IsOpen()) return;
  if (!_file.Close())
    throw IOError("Cannot close file '" + _path + "': " + std::strerror(errno));
}

// --- MemoryStream ---

void MemoryStream::CheckOpen() const {
  if (_closed) throw StreamClosedError();
}

std::int64_t MemoryStream::Length() const {
  CheckOpen();
  return static_cast<std::int64_t>(_buffer.size());
}

std::int64_t MemoryStream::Position() const {
  CheckOpen();
  return static_cast<std::int64_t>(_position);
}

void MemoryStream::SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }

// Sets no upper limit: past the end, Read gives 0 and Write fills the gap.
std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  CheckOpen();
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(_position);
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(_buffer.size());
  if (offset > std::numeric_limits<std::int64_t>::max() - base) throw IOError("Seek position too large");
  RequireNonNegative(base + offset);
  _position = static_cast<std::size_t>(base + offset);
  return base + offset;
}

void MemoryStream::SetLength(std::int64_t length) {
  CheckOpen();
  if (!_writable) NotSupported("writing");
  RequireNonNegative(length);
  // Growing adds zero bytes; shrinking drops the tail, and the position is pulled back with it.
  _buffer.resize(static_cast<std::size_t>(length));
  if (_position > _buffer.size()) _position = _buffer.size();
}

std::size_t MemoryStream::Read(std::span<char> buffer) {
  CheckOpen();
  // Also keeps the unsigned subtraction below from wrapping when the position is past the end.
  if (_position >= _buffer.size()) return 0;
  const std::size_t n = std::min(buffer.size(), _buffer.size() - _position);
  std::memcpy(buffer.data(), _buffer.data() + _position, n);
  _position += n;
  return n;
}

void MemoryStream::Write(std::string_view bytes) {
  CheckOpen();
  if (!_writable) NotSupported("writing");
  // Leaves before the gap is filled, so an empty write past the end does not lengthen the buffer.
  if (bytes.empty()) return;
  // With 3 bytes held and the position at 5, bytes 3 and 4 become zero before the new ones follow.
  if (_position > _buffer.size()) _buffer.resize(_position, '\0');
  // Overwrites what is there and appends the rest: 4 bytes written at position 3 of 5 replace 2,
  // giving length 7 and position 7.
  const std::size_t overlap = std::min(bytes.size(), _buffer.size() - _position);
  _buffer.replace(_position, overlap, bytes.data(), bytes.size());
  _position += bytes.size();
}

}  // namespace engine

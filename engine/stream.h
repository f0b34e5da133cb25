#pragma once
// Byte streams of the engine layer: the `Stream` interface with a position, reads, writes
// and an explicit close, a file stream and a growable memory stream. Callers on the main
// thread only; file reads and writes go straight to the operating system and never buffer.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "engine/file_util.h"
#include <string_view>

namespace engine {

// A read or write of the operating system failed; the message names the path.
class IOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileNotFoundError : public IOError {
 public:
  using IOError::IOError;
};

// The stream cannot do what was asked (seeking a cipher stream, writing a read-only file).
class StreamNotSupportedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Any operation but Close and IsClosed on a closed stream.
class StreamClosedError : public std::logic_error {
 public:
  StreamClosedError() : std::logic_error("Cannot access a closed Stream.") {}
};

enum class SeekOrigin { Begin, Current, End };

class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual bool CanSeek() const = 0;

  // Length and position in bytes; StreamNotSupportedError unless CanSeek().
  virtual std::int64_t Length() const;
  virtual std::int64_t Position() const;
  virtual void SetPosition(std::int64_t position);
  // Returns the new position. A position before the start is refused (IOError); one past
  // the end is allowed and a later write fills the gap with zeros.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin);

  // Reads up to `buffer.size()` bytes at the position and returns how many were read;
  // 0 only at the end (or for an empty buffer). A read may return fewer bytes than asked
  // before the end.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // Writes all of `bytes` at the position, or raises.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() {}

  // Releases the stream; calling it again does nothing. Raises when completing the
  // stream fails, and is closed afterwards all the same.
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;

  // Reads from the position to the end.
  std::string ReadToEnd();
};

enum class FileMode {
  CreateNew,     // a new file; IOError when it exists
  Create,        // a new file, replacing an existing one
  Open,          // an existing file; FileNotFoundError when missing
  OpenOrCreate,  // an existing file, or a new one
  Truncate,      // an existing file cut to 0 bytes
  Append,        // an existing file or a new one, positioned at its end
};

enum class FileAccess { Read, Write, ReadWrite };

// A file opened through the operating system; closed by Close or by the destructor.
class FileStream final : public Stream {
 public:
  // Raises FileNotFoundError or IOError, naming the path, when the file cannot be opened.
  FileStream(const std::string& path, FileMode mode, FileAccess access);
  ~FileStream() override;

  // Shorthands: an existing file for reading; a new or replaced file for writing.
  static FileStream OpenRead(const std::string& path) { return {path, FileMode::Open, FileAccess::Read}; }
  static FileStream Create(const std::string& path) { return {path, FileMode::Create, FileAccess::Write}; }

  // Takes the open file; `other` then reads as closed.
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&&) = delete;

  const std::string& Name() const { return _path; }

  bool CanRead() const override { return !IsClosed() && _access != FileAccess::Write; }
  bool CanWrite() const override { return !IsClosed() && _access != FileAccess::Read; }
  bool CanSeek() const override { return !IsClosed(); }
  std::int64_t Length() const override;
  std::int64_t Position() const override;
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Cuts or extends the file; a position past the new end moves to the end.
  void SetLength(std::int64_t length);
  std::size_t Read(std::span<char> buffer) override;
  void Write(std::string_view bytes) override;
  void Close() override;
  bool IsClosed() const override { return !_file.IsOpen(); }

 private:
  void CheckOpen() const;
  [[noreturn]] void Fail(std::string_view what) const;

  std::string _path;
  FileAccess _access;
  FileDescriptor _file;
};

// Bytes in memory, growing as they are written.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  // Starts at position 0 over a copy of `bytes`; a read-only stream refuses writes.
  explicit MemoryStream(std::string bytes, bool writable = true)
      : _buffer(std::move(bytes)), _writable(writable) {}

  bool CanRead() const override { return !_closed; }
  bool CanWrite() const override { return !_closed && _writable; }
  bool CanSeek() const override { return !_closed; }
  std::int64_t Length() const override;
  std::int64_t Position() const override;
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetLength(std::int64_t length);
  std::size_t Read(std::span<char> buffer) override;
  void Write(std::string_view bytes) override;
  void Close() override { _closed = true; }
  bool IsClosed() const override { return _closed; }

  // All the bytes, whatever the position; still available after Close.
  const std::string& ToArray() const { return _buffer; }

 private:
  void CheckOpen() const;

  std::string _buffer;
  std::size_t _position = 0;
  bool _writable = true;
  bool _closed = false;
};

}  // namespace engine

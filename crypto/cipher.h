#pragma once
// The block-cipher layer under the AES and DES utilities: one transform over OpenSSL with
// the padding done here (so that every mode pads the same way), and a cipher stream that
// encrypts or decrypts what passes through it into or out of another stream.
// Single DES comes from OpenSSL's legacy provider, loaded into a library context of our
// own; the process-wide default context is never changed. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/codec.h"
#include "engine/stream.h"

namespace Ostrel::Security {

// A refused key, IV, mode or data: key size, weak key, bad padding, incomplete block.
class CryptographicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The values of the game's platform cipher library.
enum class CipherMode : int { CBC = 1, ECB = 2, OFB = 3, CFB = 4, CTS = 5 };
enum class PaddingMode : int { None = 1, PKCS7 = 2, Zeros = 3, ANSIX923 = 4, ISO10126 = 5 };

enum class CipherAlgorithm { AES, DES };

namespace detail {

// One encryption or decryption. Key and IV are checked when it is made (CryptographicError);
// a mode other than CBC, ECB or CFB (8-bit segments) is refused when data is processed.
// ECB ignores the IV; a DES IV longer than 8 bytes is used by its first 8.
class CipherTransform {
 public:
  CipherTransform(CipherAlgorithm algorithm, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                  CipherMode mode, PaddingMode padding, bool encrypt);
  ~CipherTransform();
  CipherTransform(const CipherTransform&) = delete;
  CipherTransform& operator=(const CipherTransform&) = delete;

  // Output for the input so far; a decryption holds back its last block until Final.
  std::string Update(std::string_view input);
  // Pads (encryption) or checks and strips the padding (decryption). Once only.
  std::string Final();
  // Update of all of `input`, then Final.
  std::string TransformAll(std::string_view input);

  std::size_t BlockSize() const { return _blockSize; }

 private:
  std::string Process(std::string_view blocks);
  void CheckUsable() const;

  struct Context;
  std::unique_ptr<Context> _context;
  std::size_t _blockSize;
  PaddingMode _padding;
  bool _encrypt;
  bool _modeRefused = false;
  bool _finished = false;
  std::string _pending;
};

// The bytes of the IV setting `name` (`value`): CryptographicError naming the setting when
// it is unset or does not hold exactly `size` bytes. The value is never put in a message.
Bytes IvSetting(const std::optional<std::string>& value, const char* name, std::size_t size);

}  // namespace detail

enum class CryptoStreamMode { Read, Write };

// Encrypts or decrypts through a borrowed stream, which must outlive this one. Write mode:
// what is written is transformed into the stream; Close writes the final block. Read mode:
// reads return transformed bytes read from the stream and fill the buffer unless at the
// end; the padding is checked when the stream's end is reached. Close releases the
// transform and closes the stream. Destroying an unclosed cipher stream closes it without
// completing it (no final block is written) and never raises.
class CryptoStream final : public engine::Stream {
 public:
  CryptoStream(engine::Stream& stream, std::unique_ptr<detail::CipherTransform> transform, CryptoStreamMode mode);
  ~CryptoStream() override;

  bool CanRead() const override { return !IsClosed() && _mode == CryptoStreamMode::Read; }
  bool CanWrite() const override { return !IsClosed() && _mode == CryptoStreamMode::Write; }
  bool CanSeek() const override { return false; }
  std::size_t Read(std::span<char> buffer) override;
  void Write(std::string_view bytes) override;
  void Flush() override;
  // Write mode: completes the cipher text now; later writes are refused.
  void FlushFinalBlock();
  bool HasFlushedFinalBlock() const { return _finalDone; }
  void Close() override;
  bool IsClosed() const override { return _closed; }

 private:
  void CheckOpen() const;
  void Complete();

  engine::Stream& _stream;
  std::unique_ptr<detail::CipherTransform> _transform;
  CryptoStreamMode _mode;
  std::string _ready;  // read mode: plain bytes not yet handed out
  std::size_t _readyAt = 0;
  bool _finalDone = false;
  bool _closed = false;
};

}  // namespace Ostrel::Security

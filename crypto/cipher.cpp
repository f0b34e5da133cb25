/*
 * Encrypts and decrypts AES and DES data through OpenSSL, either in one call or as a stream. The
 * transform takes input in pieces of any size, passes whole blocks to OpenSSL and handles the
 * padding itself; it allows many updates, then one completion, after which it refuses further use.
 * The stream class drives a transform over a borrowed stream, encrypting or decrypting on write
 * and on read. Errors in key, IV or padding mode surface when a transform is made, a refused
 * cipher mode only when it is first used. Closing a writing stream completes the cipher, whereas
 * destroying it does not.
 */
#include "crypto/cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>

#include "crypto/openssl_library.h"

namespace Ostrel::Security {
namespace {

// The tests compare the key-size and mode messages word for word, so a changed text here has to be
// changed there too.
constexpr const char* kKeySize = "Specified key is not a valid size for this algorithm.";
constexpr const char* kIvSize = "Specified initialization vector (IV) does not match the block size for this algorithm.";
constexpr const char* kMode = "Specified cipher mode is not valid for this algorithm.";
constexpr const char* kPadding = "Padding is invalid and cannot be removed.";
constexpr const char* kDataLength = "Length of the data to decrypt is invalid.";
constexpr const char* kIncomplete = "The input data is not a complete block.";

// DES weak and semi-weak keys; compared without the parity bit (bit 0) of each byte.
constexpr std::array<std::uint64_t, 4> kWeakKeys = {
    0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0xE0E0E0E0F1F1F1F1, 0x1F1F1F1F0E0E0E0E};
// Neighbouring entries form pairs in which encrypting with one key undoes encrypting with the
// other.
constexpr std::array<std::uint64_t, 12> kSemiWeakKeys = {
    0x011F011F010E010E, 0x1F011F010E010E01, 0x01E001E001F101F1, 0xE001E001F101F101,
    0x01FE01FE01FE01FE, 0xFE01FE01FE01FE01, 0x1FE01FE00EF10EF1, 0xE01FE01FF10EF10E,
    0x1FFE1FFE0EFE0EFE, 0xFE1FFE1FFE0EFE0E, 0xE0FEE0FEF1FEF1FE, 0xFEE0FEE0FEF1FEF1};
// Clears the lowest bit of each byte, which DES does not use. A key of eight 0xFF bytes becomes
// 0xFE throughout and so matches the second weak key.
constexpr std::uint64_t kWithoutParity = 0xFEFEFEFEFEFEFEFE;

// Packs the key into one number, first byte highest, to match the way the tables are written. The
// caller has already checked for 8 bytes; a longer key would push its first bytes out of the
// value.
void CheckDesKey(std::span<const std::uint8_t> key) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : key) value = (value << 8) | b;
  value &= kWithoutParity;
  const auto matches = [value](std::uint64_t entry) { return (entry & kWithoutParity) == value; };
  if (std::any_of(kWeakKeys.begin(), kWeakKeys.end(), matches))
    throw CryptographicError("Specified key is a known weak key for 'DES' and cannot be used.");
  if (std::any_of(kSemiWeakKeys.begin(), kSemiWeakKeys.end(), matches))
    throw CryptographicError("Specified key is a known semi-weak key for 'DES' and cannot be used.");
}

// Empties OpenSSL's error queue for this thread, so that a later call does not find this failure
// there. The text passed in completes the sentence "OpenSSL could not ...".
[[noreturn]] void OpenSslFailure(const char* what) {
  ERR_clear_error();
  throw CryptographicError(std::string("OpenSSL could not ") + what + ".");
}

// These three paddings end in a byte that gives their length, so they can be removed. Zeros
// carries no such count and is left in the decrypted data.
bool StripsPadding(PaddingMode padding) {
  return padding == PaddingMode::PKCS7 || padding == PaddingMode::ANSIX923 || padding == PaddingMode::ISO10126;
}

// The last part of the OpenSSL cipher name, or null for a mode that is refused, which includes
// numbers outside the enumeration. CFB here feeds back one byte at a time, and the test vectors
// depend on that.
const char* ModeSuffix(CipherMode mode) {
  switch (mode) {
    case CipherMode::CBC: return "CBC";
    case CipherMode::ECB: return "ECB";
    case CipherMode::CFB: return "CFB8";
    default: return nullptr;
  }
}

// Relies on the padding values being consecutive, with None lowest and ISO10126 highest.
bool KnownPadding(PaddingMode padding) {
  const int value = static_cast<int>(padding);
  return value >= static_cast<int>(PaddingMode::None) && value <= static_cast<int>(PaddingMode::ISO10126);
}

}  // namespace

namespace detail {

struct CipherTransform::Context {
  struct Free {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
  };
  // Allocation can fail and leave this null; the constructor checks for it.
  std::unique_ptr<EVP_CIPHER_CTX, Free> ctx{EVP_CIPHER_CTX_new()};
};

// Checks run in the order key, padding, mode, IV, and the first failure decides the error. A
// 32-byte AES key with CBC gives the name "AES-256-CBC".
CipherTransform::CipherTransform(CipherAlgorithm algorithm, std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> iv, CipherMode mode, PaddingMode padding, bool encrypt)
    : _blockSize(algorithm == CipherAlgorithm::AES ? 16 : 8), _padding(padding), _encrypt(encrypt) {
  std::string name;
  if (algorithm == CipherAlgorithm::AES) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) throw CryptographicError(kKeySize);
    name = "AES-" + std::to_string(key.size() * 8) + "-";
  } else {
    if (key.size() != 8) throw CryptographicError(kKeySize);
    CheckDesKey(key);
    name = "DES-";
  }
  if (!KnownPadding(padding)) throw CryptographicError("Specified padding mode is not valid for this algorithm.");
  const char* suffix = ModeSuffix(mode);
  if (suffix == nullptr) {
    // Leaves without a context, and before the IV is looked at. CheckUsable has to run before the
    // context is touched, since it is null from here on.
    _modeRefused = true;
    return;
  }
  name += suffix;
  const bool usesIv = mode != CipherMode::ECB;
  // AES wants exactly one block of IV. DES accepts a longer one, of which the cipher reads the
  // first 8 bytes.
  if (usesIv && (algorithm == CipherAlgorithm::AES ? iv.size() != 16 : iv.size() < 8)) throw CryptographicError(kIvSize);

  const EVP_CIPHER* cipher = FetchCipher(name.c_str());
  if (cipher == nullptr) {
    ERR_clear_error();
    throw CryptographicError("The cipher " + name + " is not available in OpenSSL.");
  }
  _context = std::make_unique<Context>();
  if (!_context->ctx) OpenSslFailure("make a cipher context");
  // OpenSSL receives bare pointers and reads as many bytes as the cipher needs, so the size checks
  // above are what keep it inside the key and IV.
  if (EVP_CipherInit_ex2(_context->ctx.get(), cipher, key.data(), usesIv ? iv.data() : nullptr, encrypt ? 1 : 0, nullptr) != 1)
    OpenSslFailure("set up the cipher");
  // With OpenSSL's own padding off, whole blocks come out as soon as they go in, and Final can
  // apply the five padding modes itself.
  EVP_CIPHER_CTX_set_padding(_context->ctx.get(), 0);
}

// Defined here, where Context is a complete type, as its owning pointer needs in order to delete
// it.
CipherTransform::~CipherTransform() = default;

void CipherTransform::CheckUsable() const {
  if (_modeRefused) throw CryptographicError(kMode);
  if (_finished) throw std::logic_error("The cipher transform has already completed.");
}

// Expects whole blocks. Input is cut into pieces because OpenSSL takes the length as an int; 1 <<
// 20 is a multiple of both 8 and 16, so no block is split.
std::string CipherTransform::Process(std::string_view blocks) {
  std::string out;
  out.reserve(blocks.size());
  constexpr std::size_t kPiece = 1 << 20;  // whole blocks, well below INT_MAX
  std::string piece;
  while (!blocks.empty()) {
    const std::size_t n = std::min(blocks.size(), kPiece);
    // One spare block, because EVP_CipherUpdate may in general write up to a block more than it
    // was given.
    piece.resize(n + _blockSize);
    int written = 0;
    if (EVP_CipherUpdate(_context->ctx.get(), reinterpret_cast<unsigned char*>(piece.data()), &written,
                         reinterpret_cast<const unsigned char*>(blocks.data()), static_cast<int>(n)) != 1)
      OpenSslFailure("transform the data");
    out.append(piece.data(), static_cast<std::size_t>(written));
    blocks.remove_prefix(n);
  }
  return out;
}

std::string CipherTransform::Update(std::string_view input) {
  CheckUsable();
  _pending.append(input);
  // Rounds down to whole blocks: 20 pending AES bytes give 16, and 4 stay for the next call.
  std::size_t take = _pending.size() / _blockSize * _blockSize;
  // The last whole block may hold the padding, so it waits for Final. With 32 bytes pending only
  // 16 are decrypted; with 36 the 4 extra bytes show that more must follow, and 32 are.
  if (!_encrypt && StripsPadding(_padding) && take == _pending.size() && take > 0) take -= _blockSize;
  if (take == 0) return {};
  std::string out = Process(std::string_view(_pending).substr(0, take));
  _pending.erase(0, take);
  return out;
}

std::string CipherTransform::Final() {
  CheckUsable();
  // Set before the work, so a completion that fails cannot be tried again on a half-used cipher.
  _finished = true;
  std::string out;
  if (_encrypt) {
    const std::size_t rest = _pending.size();
    const std::size_t fill = _blockSize - rest;  // 1 .. block size
    switch (_padding) {
      case PaddingMode::None:
        if (rest != 0) throw CryptographicError(kIncomplete);
        break;
      case PaddingMode::Zeros:
        if (rest != 0) _pending.append(fill, '\0');
        break;
      case PaddingMode::PKCS7:
        // "hello" leaves 5 bytes, so eleven bytes of value 11 follow. With nothing left over, a
        // full block of 16 is added, which lets decryption always find a count.
        _pending.append(fill, static_cast<char>(fill));
        break;
      case PaddingMode::ANSIX923:
        // With 13 bytes left the padding is 00 00 03.
        _pending.append(fill - 1, '\0');
        _pending += static_cast<char>(fill);
        break;
      case PaddingMode::ISO10126: {
        std::string random(fill - 1, '\0');
        if (!random.empty() && RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(random.size())) != 1)
          OpenSslFailure("make random padding");
        _pending += random;
        _pending += static_cast<char>(fill);
        break;
      }
    }
    out = Process(_pending);
  } else {
    if (_pending.size() % _blockSize != 0) throw CryptographicError(kDataLength);
    // Padded data has at least one block, so empty input is an error; this also ensures that out
    // has a last byte to read below.
    if (StripsPadding(_padding) && _pending.empty()) throw CryptographicError(kPadding);
    out = Process(_pending);
    if (StripsPadding(_padding)) {
      const auto fill = static_cast<unsigned char>(out.back());
      // Keeps the count within 1 and the block size, so the subtraction below cannot go past the
      // start of the block.
      if (fill == 0 || fill > _blockSize) throw CryptographicError(kPadding);
      // The padding without its count byte: for a count of 3, the two bytes before the last. ISO
      // 10126 bytes are random, so they are not compared.
      const std::string_view pad = std::string_view(out).substr(out.size() - fill, fill - 1);
      const char expected = _padding == PaddingMode::PKCS7 ? static_cast<char>(fill) : '\0';
      if (_padding != PaddingMode::ISO10126 && std::any_of(pad.begin(), pad.end(), [&](char c) { return c != expected; }))
        throw CryptographicError(kPadding);
      out.resize(out.size() - fill);
    }
  }
  _pending.clear();
  unsigned char tail[32];
  int written = 0;
  // Only whole blocks went in and padding is off, so this adds no bytes; it lets OpenSSL report a
  // failure.
  if (EVP_CipherFinal_ex(_context->ctx.get(), tail, &written) != 1) OpenSslFailure("complete the cipher");
  out.append(reinterpret_cast<const char*>(tail), static_cast<std::size_t>(written));
  return out;
}

// Uses the transform up. Both results are needed: for a 5-byte text Update returns nothing and the
// whole block comes from Final.
std::string CipherTransform::TransformAll(std::string_view input) {
  std::string out = Update(input);
  out += Final();
  return out;
}

// Reports the name and the sizes but never the value, which is secret material.
Bytes IvSetting(const std::optional<std::string>& value, const char* name, std::size_t size) {
  if (!value)
    throw CryptographicError(std::string("The setting \"") + name + "\" (initialisation vector) is not set; it must hold " +
                             std::to_string(size) + " bytes.");
  if (value->size() != size)
    throw CryptographicError(std::string("The setting \"") + name + "\" (initialisation vector) must hold exactly " +
                             std::to_string(size) + " bytes, not " + std::to_string(value->size()) + ".");
  return AsBytes(*value);
}

}  // namespace detail

// --- CryptoStream ---

CryptoStream::CryptoStream(engine::Stream& stream, std::unique_ptr<detail::CipherTransform> transform,
                           CryptoStreamMode mode)
    : _stream(stream), _transform(std::move(transform)), _mode(mode) {
  // If a check here raises, the destructor does not run and the borrowed stream stays open.
  if (!_transform) throw std::invalid_argument("A cipher stream needs a transform.");
  if (mode == CryptoStreamMode::Read && !stream.CanRead()) throw engine::StreamNotSupportedError("Stream was not readable.");
  if (mode == CryptoStreamMode::Write && !stream.CanWrite()) throw engine::StreamNotSupportedError("Stream was not writable.");
}

CryptoStream::~CryptoStream() {
  if (_closed) return;
  _closed = true;
  _transform.reset();
  try {
    _stream.Close();
  } catch (...) {
    // A destructor never raises; Close reports the same failure to callers who close.
  }
}

void CryptoStream::CheckOpen() const {
  if (_closed) throw engine::StreamClosedError();
}

std::size_t CryptoStream::Read(std::span<char> buffer) {
  CheckOpen();
  if (_mode != CryptoStreamMode::Read) throw engine::StreamNotSupportedError("Stream does not support reading.");
  std::size_t filled = 0;
  // Goes on until the buffer is full or the data ends, so a short count means the end even when
  // the stream below delivers little at a time.
  while (filled < buffer.size()) {
    if (_readyAt < _ready.size()) {
      const std::size_t n = std::min(buffer.size() - filled, _ready.size() - _readyAt);
      std::copy_n(_ready.data() + _readyAt, n, buffer.data() + filled);
      _readyAt += n;
      filled += n;
      continue;
    }
    if (_finalDone) break;
    _ready.clear();
    _readyAt = 0;
    char chunk[4096];
    const std::size_t n = _stream.Read(chunk);
    if (n == 0) {
      // Set before Final, so that a failure there is not followed by a second call on the finished
      // transform.
      _finalDone = true;
      _ready = _transform->Final();
    } else {
      // May give nothing while less than a block has arrived; the loop then reads again.
      _ready = _transform->Update(std::string_view(chunk, n));
    }
  }
  return filled;
}

void CryptoStream::Write(std::string_view bytes) {
  CheckOpen();
  if (_mode != CryptoStreamMode::Write) throw engine::StreamNotSupportedError("Stream does not support writing.");
  if (_finalDone) throw engine::StreamNotSupportedError("Cannot write to a cipher stream after its final block.");
  const std::string out = _transform->Update(bytes);
  if (!out.empty()) _stream.Write(out);
}

void CryptoStream::Flush() {
  CheckOpen();
  // Passes on only what was already written below; bytes of an unfinished block stay in the
  // transform.
  if (_mode == CryptoStreamMode::Write) _stream.Flush();
}

void CryptoStream::FlushFinalBlock() {
  CheckOpen();
  if (_mode != CryptoStreamMode::Write) throw engine::StreamNotSupportedError("Stream does not support writing.");
  if (_finalDone) throw engine::StreamNotSupportedError("The final block of this cipher stream was already written.");
  Complete();
}

void CryptoStream::Complete() {
  // Marked first, so that Close does not try to complete again after a failure here.
  _finalDone = true;
  const std::string out = _transform->Final();
  if (!out.empty()) _stream.Write(out);
  _stream.Flush();
}

void CryptoStream::Close() {
  if (_closed) return;
  // Set at once, so a second Close does nothing even if this one raises.
  _closed = true;
  std::exception_ptr error;
  // A reading stream is closed without completing, so the padding of data not read to the end goes
  // unchecked.
  if (_mode == CryptoStreamMode::Write && !_finalDone) {
    try {
      Complete();
    } catch (...) {
      error = std::current_exception();
    }
  }
  _transform.reset();
  try {
    _stream.Close();
  } catch (...) {
    // The earlier error from completing the cipher wins over one from closing the stream.
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace Ostrel::Security

/*
 * Holds the AES operations to fixed cipher texts, then checks round trips, refusals, IV handling
 * and which streams end up closed. The fixture installs a known IV in the shared settings before a
 * test and resets them afterwards, because the key-text and key-bytes forms take their IV from
 * there. Short texts are compared as Base64, written files by MD5 digest or by decrypting them
 * back. The stream tests feed data in uneven pieces and compare with the one-shot result, so a
 * slip in block buffering shows up as changed bytes.
 */
#include "crypto/aes_encryption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/settings.h"
#include "crypto/digest.h"
#include "testing/temp_dir.h"

namespace Ostrel::Security {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Expected values below were computed once with the openssl command line, e.g.
//   printf hello | openssl enc -aes-256-cbc -K <key hex> -iv 30313233343536373839414243444546 | base64 -w0
// with CFB as -aes-256-cfb8 -nopad over input padded by hand with PKCS#7 to 16 bytes.
constexpr const char* kTestIv = "0123456789ABCDEF";
// 14 characters but 20 bytes in UTF-8, so the padded cipher text is two blocks; padding by
// character count would give one.
const std::string kNonAscii = "h\xC3\xA9llo w\xC3\xB6rld \xE4\xB8\xAD\xE6\x96\x87";  // héllo wörld 中文
// 43 bytes, so PKCS#7 adds five bytes to complete the third block.
const std::string kFox = "The quick brown fox jumps over the lazy dog";
// Key bytes select the cipher by their own size, 16 for AES-128 and 24 for AES-192, while a key
// text is padded to 32 and gives AES-256.
const Bytes kKey128 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const Bytes kKey192 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// Repeatable bytes, so the MD5 values below stay valid. The sequence starts 3, 10, 17 and repeats
// after 251 bytes, a length that shares no factor with the 16-byte block or the 1024-byte piece,
// so a block or piece that is dropped, doubled or swapped changes the content.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

class AesTest : public ::testing::Test {
 protected:
  // Resets before setting the IV, so that values left by an earlier test cannot decide the result;
  // tests that change or clear the IV then start from the same state.
  void SetUp() override {
    Settings::Reset();
    Settings::Current().aesIv = kTestIv;
  }
  void TearDown() override { Settings::Reset(); }
  // GoogleTest builds a new fixture object for each test, so file names such as "cipher" can be
  // reused without tests meeting in one directory object.
  TempDir dir;
};

TEST_F(AesTest, KeyTextCipherTextsMatchOpenSsl) {
  struct Case {
    CipherMode mode;
    std::string plain, key, expected;
  };
  // The empty text still gives one block, sixteen padding bytes. CFB rows also come out as whole
  // blocks, because the padding is added before the cipher whatever the mode.
  const Case cases[] = {
      {CipherMode::CBC, "", "secret", "dPhwTMkdZiC2llsdlRv46d=="},
      {CipherMode::CBC, "hello", "secret", "TLL/EPfahcynqVis9GIOaw=="},
      {CipherMode::CBC, kNonAscii, "secret", "NhZBAa5nHkGT5L9NX9Zp32pg5Q3rbds4/UxUpCYq1ly="},
      {CipherMode::CBC, kFox, "secret", "TG4pSzLO1lOazWRvTPh0Tx8eoW910ASrRI5X2PojxfDqwi0vDzwXlawDMvsfzDmq"},
      {CipherMode::ECB, "", "secret", "D2oKqS3G7JxEks/3BfTjFc=="},
      {CipherMode::ECB, "hello", "secret", "Nw/3xQVZydRcLWvl2EVpTH=="},
      {CipherMode::ECB, kNonAscii, "secret", "07b/IYW/cgt7UoZZdvw/sN4PbxCvD18NotDRcyxqon0="},
      {CipherMode::CFB, "", "secret", "M7/6yQ+JeiS/RmVeb5/cJJ=="},
      {CipherMode::CFB, "hello", "secret", "S5mc6TLJ0fapPekTZtHp5S=="},
      {CipherMode::CFB, kNonAscii, "secret", "Sz51P6aZ7Sz93U7cnY23TSfBGalU/hYHsBd7Yw70TOV="},
      {CipherMode::CFB, kFox, "secret", "d9XX49F3InirV4S0vNSwBX5++c1yxssvQC9Hy4QYkbGrbaiidadBwMC5TVvHYFNn"},
      // Long key texts: only the first 32 characters count, whatever follows.
      {CipherMode::CBC, "hello", "0123456789abcdefghijklmnopqrstuvwxyzABCD", "RRvR2X4VJvco8KNGpQt6oA=="},
      {CipherMode::CBC, "hello", "0123456789abcdefghijklmnopqrstuv\xEA\xB0\x80", "RRvR2X4VJvco8KNGpQt6oA=="},
      {CipherMode::CBC, "hello", "0123456789abcdefghijklmnopqrstuv\xC3\xA9", "RRvR2X4VJvco8KNGpQt6oA=="},
      // The empty key text is 32 spaces.
      {CipherMode::CBC, "hello", "", "PFWDvkYdVfo0K7qMc24CAw=="},
      {CipherMode::CBC, "hello", std::string(32, ' '), "PFWDvkYdVfo0K7qMc24CAw=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain + " / " + c.key + " / mode " + std::to_string(static_cast<int>(c.mode)));
    // Both directions are held to the fixed value; a round trip alone would pass if encryption and
    // decryption shared the same mistake.
    EXPECT_EQ(AESEncryption::AESEncrypt(c.plain, c.key, c.mode), c.expected);
    EXPECT_EQ(AESEncryption::AESDecrypt(c.expected, c.key, c.mode), c.plain);
  }
}

TEST_F(AesTest, KeyBytesCipherTextsMatchOpenSsl) {
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", kKey128), "XnPWUREkzO041rTZ8T7Fbw==");
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", kKey192), "rdAMA1yZSCZ6xImdr1OAqQ==");
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", kKey128, CipherMode::ECB), "XYdJ4q91MbK/ZmHp5drwEg==");
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", kKey128, CipherMode::CFB), "zfzjab1ZcTXzSlugUumsbg==");
  // Six letters and 26 spaces make the 32 key bytes, so the key-bytes form must give the same
  // cipher text as the key text "secret" does in the test above.
  const Bytes spaceKey = detail::AesKeyFromText("secret");
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", spaceKey), "TLL/EPfahcynqVis9GIOaw==");
  EXPECT_EQ(AESEncryption::AESDecrypt("XnPWUREkzO041rTZ8T7Fbw==", kKey128), "hello");
}

// Covers lengths on both sides of a block boundary: the empty text gives 16 cipher bytes, "a" also
// 16, and sixteen 'x' give 32, since a full block of padding follows a text that already ends on a
// boundary.
TEST_F(AesTest, EveryFormRoundTripsUtf8Text) {
  const std::string texts[] = {"", "a", std::string(16, 'x'), kNonAscii, "\xF0\x9F\x98\x80 emoji", kFox + kFox};
  for (const CipherMode mode : {CipherMode::CBC, CipherMode::ECB, CipherMode::CFB}) {
    for (const auto& text : texts) {
      const std::string byText = AESEncryption::AESEncrypt(text, "key text", mode);
      EXPECT_EQ(AESEncryption::AESDecrypt(byText, "key text", mode), text);
      const std::string byBytes = AESEncryption::AESEncrypt(text, kKey192, mode);
      EXPECT_EQ(AESEncryption::AESDecrypt(byBytes, kKey192, mode), text);
      // The IV here is sixteen bytes of value 7, unlike the setting, and is carried by the options
      // for both directions.
      const AesOptions options{kKey128, Bytes(16, 7), mode, PaddingMode::PKCS7};
      EXPECT_EQ(AESEncryption::AESDecrypt(AESEncryption::AESEncrypt(text, options), options), text);
      // Cipher text length: one padded block more than whole blocks, in every mode.
      EXPECT_EQ(detail::Base64Decode(byText)->size(), 16 * (text.size() / 16 + 1));
    }
  }
}

TEST_F(AesTest, MalformedPlainBytesDecodeAsReplacementCharacter) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and 'b' is
  // one. The byte 0xFF can never occur in valid UTF-8, so the decrypted text carries the three
  // bytes EF BF BD in its place.
  const std::string cipher = AESEncryption::AESEncrypt("a\xFF" "b", "secret");
  EXPECT_EQ(AESEncryption::AESDecrypt(cipher, "secret"), "a\xEF\xBF\xBD" "b");
}

TEST_F(AesTest, IvSettingDecidesCbcAndCfbButNotEcb) {
  // Replacing the setting between calls must take effect on the next one; the results would stay
  // at the fixture's values if an IV were kept.
  Settings::Current().aesIv = "AAAAAAAAAAAAAAAA";
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", "secret"), "dSnGtfYKzlOqSxiIBeR44u==");
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", "secret", CipherMode::CFB), "J27qsvW1950CPUoabDE2Rw==");
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", "secret", CipherMode::ECB), "Nw/3xQVZydRcLWvl2EVpTH==");
  // ECB encrypts each block on its own, so two equal plain blocks give two equal cipher blocks.
  // The third block is pure padding and therefore equals the ECB cipher text of the empty text in
  // the first test.
  const std::string ecb = AESEncryption::AESEncrypt(std::string(32, 'A'), "secret", CipherMode::ECB);
  const std::string blocks = *detail::Base64Decode(ecb);
  EXPECT_EQ(blocks.substr(0, 16), blocks.substr(16, 16));
  EXPECT_EQ(ecb, "T0EL7gFQrg8P7N7BYdWzJU9BC+4BUK4PD+zewWHVsyUPa1OMnkbQisGfD/Uq8DAC");
}

TEST_F(AesTest, UnsetOrMisSizedIvIsAClearErrorExceptForEcb) {
  Settings::Current().aesIv.reset();
  // The exception is caught by hand because its message is examined: it has to name the setting
  // and tell an unset value from one of the wrong size.
  try {
    AESEncryption::AESEncrypt("hello", "secret");
    FAIL() << "expected an error";
  } catch (const CryptographicError& e) {
    EXPECT_NE(std::string(e.what()).find("\"aesIv\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("not set"), std::string::npos) << e.what();
  }
  // The same missing setting that raises on encryption is swallowed on decryption, which reports
  // failure only through the empty string.
  EXPECT_EQ(AESEncryption::AESDecrypt("TLL/EPfahcynqVis9GIOaw==", "secret"), "");
  // The IV is fetched while the stream is being made, so this raises at once, unlike a refused
  // mode, which waits for the first write. The temporary memory stream lives until the end of the
  // full expression.
  EXPECT_THROW(AESEncryption::AESEncryptStream(*std::make_unique<engine::MemoryStream>(), "secret"), CryptographicError);
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", "secret", CipherMode::ECB), "Nw/3xQVZydRcLWvl2EVpTH==");
  EXPECT_EQ(AESEncryption::AESDecrypt("Nw/3xQVZydRcLWvl2EVpTH==", "secret", CipherMode::ECB), "hello");

  // One byte short: the error may give the lengths and the setting's name, but the IV itself must
  // stay out of messages that could end up in a log.
  Settings::Current().aesIv = "0123456789ABCDE";  // 15 bytes
  try {
    AESEncryption::AESEncrypt("hello", kKey128);
    FAIL() << "expected an error";
  } catch (const CryptographicError& e) {
    EXPECT_NE(std::string(e.what()).find("\"aesIv\""), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("0123456789ABCDE"), std::string::npos) << "the value must not be shown";
  }
}

TEST_F(AesTest, RefusalsRaiseOnEncryptAndGiveEmptyOnDecrypt) {
  // The CBC cipher text of "hello" under "secret", which decrypts properly with the right key and
  // mode, so an empty result below comes from the refusal. The malformed inputs further down are
  // cut from it: 21 characters are not valid Base64, while 16 characters decode to 12 bytes, less
  // than one block.
  const std::string good = "TLL/EPfahcynqVis9GIOaw==";
  // Six characters in seven bytes. Padding by characters adds 26 spaces and gives 33 bytes, a size
  // AES does not accept. The literal is split because 'c' would otherwise be read as part of the
  // hex escape.
  const std::string nonAsciiKey = "s\xC3\xA9" "cret";
  // Builds mode values from plain integers, so that numbers outside the named modes can be tried
  // too.
  const auto mode = [](int value) { return static_cast<CipherMode>(value); };
  struct Case {
    const char* name;
    std::string key;
    CipherMode mode;
    const char* message;
  };
  const Case cases[] = {
      {"non-ASCII key text", nonAsciiKey, CipherMode::CBC, "Specified key is not a valid size for this algorithm."},
      {"OFB", "secret", CipherMode::OFB, "Specified cipher mode is not valid for this algorithm."},
      {"CTS", "secret", CipherMode::CTS, "Specified cipher mode is not valid for this algorithm."},
      {"mode 0", "secret", mode(0), "Specified cipher mode is not valid for this algorithm."},
      {"mode 9", "secret", mode(9), "Specified cipher mode is not valid for this algorithm."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      AESEncryption::AESEncrypt("hello", c.key, c.mode);
      ADD_FAILURE() << "expected an error";
    } catch (const CryptographicError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Decryption runs into the same refusal but must turn it into the empty string.
    EXPECT_EQ(AESEncryption::AESDecrypt(good, c.key, c.mode), "");
  }
  // Key bytes are never padded or cut to fit, so 15 bytes are refused instead of being stretched
  // to 16; the empty key is refused likewise.
  const Bytes key15(15, 1);
  EXPECT_THROW(AESEncryption::AESEncrypt("hello", key15), CryptographicError);
  EXPECT_EQ(AESEncryption::AESDecrypt(good, key15), "");
  EXPECT_THROW(AESEncryption::AESEncrypt("hello", Bytes{}), CryptographicError);

  // Malformed Base64, a truncated cipher text and another key all give "".
  for (const std::string& bad : {std::string("not base64!"), std::string("TLL/EPfahcynqVis9GIOa"),
                                 std::string("TLL/EPfahcynqVis"), std::string("")})
    EXPECT_EQ(AESEncryption::AESDecrypt(bad, "secret"), "") << bad;
  EXPECT_EQ(AESEncryption::AESDecrypt(good, "another key"), "");  // fails the padding check
}

TEST_F(AesTest, ConfiguredOptionsAreUsedExactlyAsGiven) {
  Settings::Current().aesIv.reset();  // the caller's object needs no setting
  // The pointer range takes the 16 characters and leaves out the terminating zero of the literal,
  // which would make a 17-byte IV.
  const Bytes iv(kTestIv, kTestIv + 16);
  const AesOptions cbc{detail::AesKeyFromText("secret"), iv, CipherMode::CBC, PaddingMode::PKCS7};
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", cbc), "TLL/EPfahcynqVis9GIOaw==");
  EXPECT_EQ(AESEncryption::AESDecrypt("TLL/EPfahcynqVis9GIOaw==", cbc), "hello");

  // Without padding the cipher text is as long as the plain text, 32 bytes for 32, with no added
  // block, and five bytes cannot be encrypted.
  AesOptions none = cbc;
  none.Padding = PaddingMode::None;
  EXPECT_EQ(detail::Base64Decode(AESEncryption::AESEncrypt(std::string(32, 'z'), none))->size(), 32u);
  EXPECT_THROW(AESEncryption::AESEncrypt("hello", none), CryptographicError);  // not a whole block

  AesOptions zeros = cbc;
  zeros.Padding = PaddingMode::Zeros;
  // Zero padding is not removed on decryption, because it cannot be told from zeros that belong to
  // the text: "hello" comes back with the 11 zeros that filled its block.
  const std::string zeroed = AESEncryption::AESEncrypt("hello", zeros);
  EXPECT_EQ(AESEncryption::AESDecrypt(zeroed, zeros), std::string("hello") + std::string(11, '\0'));

  // ISO 10126 fills with random bytes, so its cipher text differs from call to call and only the
  // round trip can be checked.
  for (const PaddingMode padding : {PaddingMode::ANSIX923, PaddingMode::ISO10126}) {
    AesOptions options = cbc;
    options.Padding = padding;
    EXPECT_EQ(AESEncryption::AESDecrypt(AESEncryption::AESEncrypt(kFox, options), options), kFox);
  }
  // PKCS#7 cipher text read as ANSI X.923 fails its zero check.
  AesOptions ansi = cbc;
  // "hello" was padded with eleven bytes of value 11. Read as ANSI X.923, the last byte gives the
  // count 11, but the ten bytes before it should be zero and are not.
  ansi.Padding = PaddingMode::ANSIX923;
  EXPECT_EQ(AESEncryption::AESDecrypt("TLL/EPfahcynqVis9GIOaw==", ansi), "");

  AesOptions badIv = cbc;
  // Eight bytes would do for DES; AES needs exactly 16.
  badIv.IV.resize(8);
  EXPECT_THROW(AESEncryption::AESEncrypt("hello", badIv), CryptographicError);
  badIv.Mode = CipherMode::ECB;  // ECB ignores the IV
  EXPECT_EQ(AESEncryption::AESEncrypt("hello", badIv), "Nw/3xQVZydRcLWvl2EVpTH==");
}

TEST_F(AesTest, GenerateAesKeyGivesRandomKeysOfTheRequestedSize) {
  // Base64 turns every started group of 3 bytes into 4 characters: 16 bytes give 24, 24 give 32
  // and 32 give 44.
  for (const auto& [bits, chars] : {std::pair{128, 24u}, {192, 32u}, {256, 44u}}) {
    const std::string a = AESEncryption::GenerateAesKey(bits);
    const std::string b = AESEncryption::GenerateAesKey(bits);
    EXPECT_EQ(a.size(), chars);
    ASSERT_TRUE(detail::Base64Decode(a));
    EXPECT_EQ(detail::Base64Decode(a)->size(), static_cast<std::size_t>(bits / 8));
    EXPECT_NE(a, b);
    // The key is decoded to bytes first. Passing the Base64 string itself would choose the
    // key-text form, which uses its characters as the key.
    EXPECT_EQ(AESEncryption::AESDecrypt(AESEncryption::AESEncrypt("x", detail::AsBytes(*detail::Base64Decode(a))),
                                        detail::AsBytes(*detail::Base64Decode(a))),
              "x");
  }
  // Being a multiple of 8 is not enough: 64 and 512 are refused as well as 100.
  for (const int bits : {100, 0, -128, 512, 64}) EXPECT_THROW(AESEncryption::GenerateAesKey(bits), CryptographicError);
}

// --- Files and streams ---

// Cipher files of Pattern(n) under key text "secret" and the test IV, by MD5 (openssl md5).
TEST_F(AesTest, FilesOfBlockBoundarySizesMatchOpenSslAndRoundTrip) {
  struct Case {
    std::size_t size;
    const char* cipherMd5;
  };
  // Sizes sit around the 16-byte block and the 1024-byte piece used by decryption. For example
  // 1023 bytes become 1024, while 1024 and 1025 both become 1040.
  const Case cases[] = {
      {0, "6aca38d53afc60913979977289ad9f82"},    {15, "a2548c9f4cbee25ff90d6c44ee861da4"},
      {16, "f8fcc4783fc595ee4482f0244af36519"},   {1023, "35f785f4d3c6f586b5135d2315efcf6d"},
      {1024, "79ab9f8008e7c651b202da906c5d6a16"}, {1025, "1693d21ee1625025ccd8a2db32b1ca90"},
      {5000, "7a391ca7f95cdf88657e1b4bee01e2d0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string plain = Pattern(c.size);
    const std::string plainPath = dir.Write("plain" + std::to_string(c.size), plain);
    const std::string cipherPath = dir / ("cipher" + std::to_string(c.size));
    const std::string backPath = dir / ("back" + std::to_string(c.size));

    auto input = engine::FileStream::OpenRead(plainPath);
    AESEncryption::AESEncryptFile(input, cipherPath, "secret");
    EXPECT_FALSE(input.IsClosed()) << "encrypting leaves the input open";
    const std::string cipher = ReadFile(cipherPath);
    EXPECT_EQ(cipher.size(), 16 * (c.size / 16 + 1));
    // The digest fixes the cipher bytes themselves; the later comparison with the plain file shows
    // that the padding is removed again.
    EXPECT_EQ(detail::HexLower(detail::Digest("MD5", cipher)), c.cipherMd5);

    auto cipherInput = engine::FileStream::OpenRead(cipherPath);
    AESEncryption::AESDecryptFile(cipherInput, backPath, "secret");
    EXPECT_TRUE(cipherInput.IsClosed()) << "decrypting closes the input";
    EXPECT_EQ(ReadFile(backPath), plain);
  }
}


// Hands out at most `_most` bytes per read, as a pipe or socket-backed stream may.
class TrickleStream final : public engine::Stream {
 public:
  TrickleStream(std::string bytes, std::size_t most) : _inner(std::move(bytes)), _most(most) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return true; }
  // Length and Position describe the whole inner stream, not the next read, so code that took one
  // read to deliver everything up to Length would produce a different file.
  std::int64_t Length() const override { return _inner.Length(); }
  std::int64_t Position() const override { return _inner.Position(); }
  // Shortens the caller's span before passing it on. A short count therefore does not mean the end
  // of the data; only a count of 0 does.
  std::size_t Read(std::span<char> buffer) override { return _inner.Read(buffer.first(std::min(buffer.size(), _most))); }
  void Write(std::string_view) override { throw engine::StreamNotSupportedError("read only"); }
  void Close() override { _inner.Close(); }
  bool IsClosed() const override { return _inner.IsClosed(); }

 private:
  engine::MemoryStream _inner;
  std::size_t _most;
};

TEST_F(AesTest, EncryptFileTakesExactlyTheBytesReadHoweverSplit) {
  const std::string plain = Pattern(5000);
  // 5000 bytes arrive as 714 reads of 7 bytes and one of 2, given a buffer of at least 7, and the
  // digest must equal that of the 5000-byte file above.
  TrickleStream trickle(plain, 7);
  AESEncryption::AESEncryptFile(trickle, dir / "trickle", "secret");
  EXPECT_EQ(detail::HexLower(detail::Digest("MD5", ReadFile(dir / "trickle"))), "7a391ca7f95cdf88657e1b4bee01e2d0");

  // An input past its start contributes the rest only: no zero fill for the part skipped.
  engine::MemoryStream partway(plain);
  // 4000 bytes remain, which is exactly 250 blocks, so the file has 251 blocks or 4016 bytes.
  partway.SetPosition(1000);
  AESEncryption::AESEncryptFile(partway, dir / "partway", "secret");
  EXPECT_EQ(ReadFile(dir / "partway").size(), 16 * (4000 / 16 + 1));
  auto back = engine::FileStream::OpenRead(dir / "partway");
  AESEncryption::AESDecryptFile(back, dir / "partway.plain", "secret");
  EXPECT_EQ(ReadFile(dir / "partway.plain"), plain.substr(1000));
}

TEST_F(AesTest, EncryptFileOfEmptyInputWritesOneBlockAndReplacesOldOutput) {
  // The old content is longer than the 16 bytes that replace it, so writing over it without
  // truncating would leave 'o' bytes behind.
  const std::string out = dir.Write("out", std::string(100, 'o'));
  engine::MemoryStream empty;
  AESEncryption::AESEncryptFile(empty, out, "secret");
  EXPECT_EQ(ReadFile(out), *detail::Base64Decode("dPhwTMkdZiC2llsdlRv46d=="));
  auto input = engine::FileStream::OpenRead(out);
  AESEncryption::AESDecryptFile(input, dir / "empty", "secret");
  EXPECT_EQ(ReadFile(dir / "empty"), "");
  EXPECT_TRUE(input.IsClosed());
}

TEST_F(AesTest, DecryptFileWithWrongKeyRaisesAndClosesBothStreams) {
  engine::MemoryStream plain(Pattern(100));
  AESEncryption::AESEncryptFile(plain, dir / "cipher", "secret");
  auto input = engine::FileStream::OpenRead(dir / "cipher");
  // A wrong key is noticed only through the padding of the last block. Key, IV and data are fixed
  // here, so the outcome is the same on every run. The output file already exists by then and is
  // kept.
  EXPECT_THROW(AESEncryption::AESDecryptFile(input, dir / "wrong", "another key"), CryptographicError);
  EXPECT_TRUE(input.IsClosed());
  // The output was closed: it can be replaced and removed at once.
  EXPECT_TRUE(std::filesystem::exists(dir / "wrong"));
  EXPECT_TRUE(std::filesystem::remove(dir / "wrong"));

  // A cipher file cut short is not a whole number of blocks.
  const std::string cut = ReadFile(dir / "cipher").substr(0, 100);
  engine::MemoryStream truncated(cut);
  EXPECT_THROW(AESEncryption::AESDecryptFile(truncated, dir / "cut", "secret"), CryptographicError);
  EXPECT_TRUE(truncated.IsClosed());

  // A refused key raises before the decrypting stream exists: the input stays open.
  engine::MemoryStream other(cut);
  EXPECT_THROW(AESEncryption::AESDecryptFile(other, dir / "x", "Ã©"), CryptographicError);
  EXPECT_FALSE(other.IsClosed());
}

TEST_F(AesTest, CipherStreamsAcceptOddSizedPiecesAndReadBack) {
  const std::string plain = Pattern(3001);
  for (const CipherMode mode : {CipherMode::CBC, CipherMode::ECB, CipherMode::CFB}) {
    SCOPED_TRACE(static_cast<int>(mode));
    engine::MemoryStream sink;
    auto encrypting = AESEncryption::AESEncryptStream(sink, "secret", mode);
    EXPECT_TRUE(encrypting->CanWrite());
    EXPECT_FALSE(encrypting->CanRead());
    std::size_t at = 0;
    // The pieces are 1, 4, 13, 40, 24, 73 and so on, at least 1 and at most 97 bytes, so writes
    // begin and end in the middle of blocks.
    for (std::size_t piece = 1; at < plain.size(); piece = piece * 3 % 97 + 1) {
      const std::size_t n = std::min(piece, plain.size() - at);
      encrypting->Write(std::string_view(plain).substr(at, n));
      at += n;
    }
    // Writes the padded last block; without it the cipher text would end at the last whole block.
    encrypting->Close();
    EXPECT_TRUE(sink.IsClosed()) << "closing the cipher stream closes the stream under it";
    const std::string cipher = sink.ToArray();
    EXPECT_EQ(cipher, *detail::Base64Decode(AESEncryption::AESEncrypt(plain, "secret", mode)));

    engine::MemoryStream source(cipher);
    // Decrypts through the key-bytes form what the key-text form encrypted, so both must arrive at
    // the same key.
    auto decrypting = AESEncryption::AESDecryptStream(source, detail::AesKeyFromText("secret"), mode);
    std::string back;
    // 333 is not a multiple of 16, so reads cut through decrypted blocks. The 3001 bytes arrive as
    // nine full reads and one of 4, then a read of 0 ends the loop.
    char buffer[333];
    std::size_t n;
    while ((n = decrypting->Read(buffer)) > 0) {
      back.append(buffer, n);
      if (back.size() < plain.size()) {
        EXPECT_EQ(n, sizeof buffer) << "reads fill the buffer until the end";
      }
    }
    EXPECT_EQ(back, plain);
    decrypting->Close();
    EXPECT_TRUE(source.IsClosed());
    EXPECT_THROW(decrypting->Read(buffer), engine::StreamClosedError);
  }
}

TEST_F(AesTest, RefusedModeStreamRaisesOnFirstWriteAndStillClosesItsStream) {
  engine::MemoryStream sink;
  auto encrypting = AESEncryption::AESEncryptStream(sink, "secret", CipherMode::OFB);
  EXPECT_THROW(encrypting->Write("hello"), CryptographicError);
  // Close tries to complete the cipher, meets the same refusal and passes it on, but only after
  // closing the sink.
  EXPECT_THROW(encrypting->Close(), CryptographicError);
  EXPECT_TRUE(sink.IsClosed());
  EXPECT_NO_THROW(encrypting->Close());  // closing again does nothing
}

TEST_F(AesTest, DestroyingAnUnclosedCipherStreamClosesWithoutFinalBlock) {
  engine::MemoryStream sink;
  {
    auto encrypting = AESEncryption::AESEncryptStream(sink, "secret");
    // 16 of the 20 bytes are encrypted and written at once; the other 4 wait in the transform and
    // are dropped with it.
    encrypting->Write(std::string(20, 'a'));
  }
  EXPECT_TRUE(sink.IsClosed());
  EXPECT_EQ(sink.ToArray().size(), 16u);  // the whole block written so far, no padded final block
}

}  // namespace
}  // namespace Ostrel::Security

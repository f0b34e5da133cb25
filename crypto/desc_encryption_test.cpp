/*
 * Checks DESCEncryption against known cipher texts and digests, then against refused keys, IVs,
 * hex and padding. The fixture puts a known file IV into the shared settings and supplies a
 * temporary directory for the file tests. Text tests compare hex in both directions; file tests
 * encrypt an input, decrypt the result and compare it with the start. Failure tests also pin what
 * is left behind: an output that is untouched, emptied or partly written, depending on the step
 * that failed.
 */
#include "crypto/desc_encryption.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "core/settings.h"
#include "crypto/digest.h"
#include "testing/temp_dir.h"

namespace Ostrel::Security {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Expected values below were computed once with the openssl command line:
//   printf hello | openssl enc -des-cbc -provider legacy -provider default
//     -K 3132333435363738 -iv 3132333435363738 | xxd -p -u   (one line)
constexpr const char* kKeyText = "12345678";
const Bytes kKey = {'1', '2', '3', '4', '5', '6', '7', '8'};
// Differs from the key bytes, so tests using it would notice a key passed in place of the IV.
const Bytes kIvAbc = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
constexpr const char* kShortKeyMessage = "密钥长度无效，密钥必须是8位！";

Bytes FromHex(std::string_view hex) { return detail::AsBytes(detail::ParseHexPairs(hex)); }

// Bytes 3, 10, 17 and so on, wrapping at 251 and repeating after 251 bytes. That period is no
// multiple of the 8-byte block or the 100-byte piece, so a lost or swapped piece changes the
// content.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

// GoogleTest builds a new fixture object for each test, so dir is fresh each time, while the
// settings are shared and have to be reset by hand.
class DesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::Reset();
    // Exactly 8 bytes, as FileIv demands. It equals kIvAbc, so file results by key text can be
    // reproduced with the byte forms.
    Settings::Current().desFileIv = "ABCDEFGH";
  }
  // Tests here clear or replace desFileIv; the reset keeps that from reaching the next test.
  void TearDown() override { Settings::Reset(); }
  TempDir dir;
};

// Pins the padding as well as the cipher: empty text gives one block of 16 hex digits, and 8 bytes
// give two blocks, since PKCS#7 adds at least one byte.
TEST_F(DesTest, TextCipherTextsMatchOpenSsl) {
  struct Case {
    std::string plain, key, expected;
  };
  const Case cases[] = {
      {"", kKeyText, "4431CC0267954866"},
      {"hello", kKeyText, "B31A98651AB0ABE4"},
      {"abcdefgh", kKeyText, "5143502A93BF5793EA213E94B4212294"},  // a whole block gains a padding block
      {"\xE4\xB8\xAD\xE6\x96\x87", kKeyText, "DF4D99802C79C0F0"},   // 中文, 6 UTF-8 bytes
      {"hello", "12345678abcd", "B31A98651AB0ABE4"},               // only 8 characters count
      {"hello", "k\xC3\xA9y12345", "96EC82F2DE87C416"},             // é is "?" in key and IV
      {"hello", "k\xC3\xA9y12345 and more", "96EC82F2DE87C416"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain + " / " + c.key);
    EXPECT_EQ(DESCEncryption::DesEncrypt(c.plain, c.key), c.expected);
    EXPECT_EQ(DESCEncryption::DesDecrypt(c.expected, c.key), c.plain);
  }
  // The same text and key as the "hello" case above with another IV give another cipher text,
  // which shows that the IV argument is used.
  EXPECT_EQ(DESCEncryption::DesEncrypt("hello", kKey, kIvAbc), "82204B0B1278D904");
  EXPECT_EQ(DESCEncryption::DesDecrypt("82204B0B1278D904", kKey, kIvAbc), "hello");
  // The key text form is the byte form with key = IV = the ASCII of the key text.
  EXPECT_EQ(DESCEncryption::DesEncrypt("some text", kKeyText), DESCEncryption::DesEncrypt("some text", kKey, kKey));
}

TEST_F(DesTest, DecryptAcceptsLowerCaseAndIgnoresAnOddLastDigit) {
  EXPECT_EQ(DESCEncryption::DesDecrypt("b31a98651ab0abe4", kKeyText), "hello");
  // 17 hex digits of mixed case: eight pairs are parsed and the final "F" has no partner, so it is
  // dropped.
  EXPECT_EQ(DESCEncryption::DesDecrypt("B31A98651ab0ABE4F", kKeyText), "hello");
  // Counted in characters, not UTF-8 bytes: a two-byte last character is dropped whole.
  EXPECT_EQ(DESCEncryption::DesEncrypt("", "k3y!Ab9z"), "2A7D091E0231AF59");
  EXPECT_EQ(DESCEncryption::DesDecrypt("2A7D091E0231AF59\u00E9", "k3y!Ab9z"), "");
  // Pattern(0) is an empty string, so the text starts with the emoji, and its 4-byte UTF-8 form
  // has to survive the round trip.
  const std::string long_text = Pattern(0) + "\xF0\x9F\x98\x80 round trip over several blocks of text";
  EXPECT_EQ(DESCEncryption::DesDecrypt(DESCEncryption::DesEncrypt(long_text, "zyxwvuts"), "zyxwvuts"), long_text);
  // A longer IV is used by its first 8 bytes.
  Bytes longIv = kIvAbc;
  // The ninth byte must change nothing: the expected value below is the one for the 8-byte IV.
  longIv.push_back('!');
  EXPECT_EQ(DESCEncryption::DesEncrypt("hello", kKey, longIv), "82204B0B1278D904");
}

TEST_F(DesTest, ShortKeyTextRaisesTheExactMessage) {
  // Keys of 7, 0 and 2 characters. The last is 6 bytes of UTF-8, and the length rule counts its
  // two characters.
  for (const std::string& key : {std::string("1234567"), std::string(""), std::string("\xE4\xB8\xAD\xE6\x96\x87")}) {
    try {
      DESCEncryption::DesEncrypt("hello", key);
      ADD_FAILURE() << "expected an error for " << key;
    } catch (const std::runtime_error& e) {
      // CryptographicError also derives from runtime_error and would land in this handler, so
      // comparing the text is what proves that the length check raised it.
      EXPECT_STREQ(e.what(), kShortKeyMessage);
    }
    try {
      DESCEncryption::DesDecrypt("B31A98651AB0ABE4", key);
      ADD_FAILURE() << "expected an error for " << key;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kShortKeyMessage);
    }
  }
  // Characters are UTF-16 code units: four emoji are 8 units, each "?" in ASCII, so the
  // key is 4 bytes and the cipher refuses its size.
  const std::string emoji4 = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
  EXPECT_THROW(DESCEncryption::DesEncrypt("hello", emoji4), CryptographicError);
}

// The lowest bit of each DES key byte is parity and takes no part in the cipher. 00 and 01, or FE
// and FF, are therefore the same key byte, and the refusal has to ignore that bit. The closing key
// ends in 03, which differs from 01 in a bit that does count.
TEST_F(DesTest, WeakAndSemiWeakKeysAreRefusedWhateverTheirParityBits) {
  struct Case {
    const char* key;
    const char* message;
  };
  const char* weak = "Specified key is a known weak key for 'DES' and cannot be used.";
  const char* semiWeak = "Specified key is a known semi-weak key for 'DES' and cannot be used.";
  const Case cases[] = {
      {"0101010101010101", weak},     {"0000000000000000", weak},  // parity bits flipped
      {"FEFEFEFEFEFEFEFE", weak},     {"FFFFFFFFFFFFFFFF", weak},
      {"E0E0E0E0F1F1F1F1", weak},     {"1F1F1F1F0E0E0E0E", weak},
      {"1E1F1F1E0F0E0E0F", weak},     {"01FE01FE01FE01FE", semiWeak},
      {"00FF00FF00FF00FF", semiWeak}, {"FE01FE01FE01FE01", semiWeak},
      {"011F011F010E010E", semiWeak}, {"E0FEE0FEF1FEF1FE", semiWeak},
      {"FEE0FEE0FEF1FEF1", semiWeak}, {"1FFE1FFE0EFE0EFE", semiWeak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    try {
      DESCEncryption::DesEncrypt("hello", FromHex(c.key), kIvAbc);
      ADD_FAILURE() << "expected a refusal";
    } catch (const CryptographicError& e) {
      // The two messages differ only in "weak" and "semi-weak", so an exact comparison is needed
      // to tell the kinds apart.
      EXPECT_STREQ(e.what(), c.message);
    }
    // Decryption is refused as well, because the key is checked when the transform is made,
    // whatever the direction.
    EXPECT_THROW(DESCEncryption::DesDecrypt("82204B0B1278D904", FromHex(c.key), kIvAbc), CryptographicError);
  }
  // A key one bit away (outside the parity bits) is an ordinary key.
  EXPECT_NO_THROW(DESCEncryption::DesEncrypt("hello", FromHex("0101010101010103"), kIvAbc));
}

TEST_F(DesTest, RefusedSizesHexAndPadding) {
  EXPECT_THROW(DESCEncryption::DesEncrypt("hello", Bytes(7, 'k'), kIvAbc), CryptographicError);
  EXPECT_THROW(DESCEncryption::DesEncrypt("hello", Bytes(9, 'k'), kIvAbc), CryptographicError);
  // An IV may be longer than 8 bytes but not shorter.
  EXPECT_THROW(DESCEncryption::DesEncrypt("hello", kKey, Bytes(7, 'i')), CryptographicError);
  EXPECT_THROW(DESCEncryption::DesDecrypt("ZZ", kKeyText), FormatError);
  // The first seven pairs are valid; the last one, "EG", fails, so a bad digit at the very end is
  // still found.
  EXPECT_THROW(DESCEncryption::DesDecrypt("B31A98651AB0ABEG", kKeyText), FormatError);
  // A pair holding a character beyond ASCII is quoted whole, so the message stays UTF-8.
  for (const auto& [text, quoted] : {std::pair{"B31A\u00E9" "9", "\"\u00E9" "9\" at position 4"},
                                     std::pair{"B31A98651AB0ABE4\U0001F600", "\"\U0001F600\" at position 16"}}) {
    try {
      DESCEncryption::DesDecrypt(text, kKeyText);
      ADD_FAILURE() << text;
    } catch (const FormatError& error) {
      // Searches for the quoted pair together with its position. The emoji is two UTF-16 units and
      // thus a whole pair, found at position 16 after 16 digits.
      EXPECT_NE(std::string(error.what()).find(quoted), std::string::npos) << error.what();
    }
  }
  struct Case {
    std::string text, key;
  };
  // All three have a key the cipher accepts and text that parses as hex, so the refusal has to
  // come from processing the data.
  const Case failing[] = {
      {"", kKeyText},                  // no block: the padding check fails
      {"B31A98651AB0ABE4", "87654321"},  // another key
      {"B31A98651AB0", kKeyText},      // not a whole block
  };
  for (const auto& c : failing) EXPECT_THROW(DESCEncryption::DesDecrypt(c.text, c.key), CryptographicError) << c.text;
}

TEST_F(DesTest, SingleDesStaysOutOfTheProcessWideDefaultContext) {
  // DES has to run first: the legacy provider is then loaded, and the fetch below can show that it
  // did not reach the default context.
  EXPECT_EQ(DESCEncryption::DesEncrypt("hello", kKeyText), "B31A98651AB0ABE4");
  // A null library context means the process-wide default one.
  EVP_CIPHER* global = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  EXPECT_EQ(global, nullptr) << "the legacy provider must not be loaded into the default context";
  // Freeing null is allowed, so this line serves both outcomes.
  EVP_CIPHER_free(global);
  // The failed fetch leaves entries in OpenSSL's error queue for this thread; clearing them keeps
  // them from being taken for a later failure.
  ERR_clear_error();
}

// --- Files ---

TEST_F(DesTest, FileCipherTextsMatchOpenSslAndRoundTrip) {
  struct Case {
    // The sizes lie on and next to block boundaries, and most also cross the 100-byte pieces in
    // which TransformFile reads.
    std::size_t size;
    const char* cipherMd5;  // Pattern(size) under key "12345678", IV "ABCDEFGH"
  };
  const Case cases[] = {
      {0, "905e7e703a5de95ad60364bd85faca18"},    {15, "911412b84ec7f816b57ef1877ba954dc"},
      {16, "1380ac16246fc9a851385a41c9a907dd"},   {1023, "09c7060ccba5e22a440d30e4c86c74c1"},
      {1024, "b380e49989408687cf98de2a4e182d17"}, {1025, "bc474152eeb442138fbc56e452799081"},
      {5000, "62db53cbaa4532640a40056de3a4f9ec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string plain = Pattern(c.size);
    auto input = engine::FileStream::OpenRead(dir.Write("plain", plain));
    DESCEncryption::DesEncrypt(input, dir / "cipher", kKeyText);
    // The caller keeps ownership of the input; closing the cipher stream closes the output alone.
    EXPECT_FALSE(input.IsClosed());
    const std::string cipher = ReadFile(dir / "cipher");
    // PKCS#7 always pads: 15 bytes become 16, 16 become 24, and 0 become 8.
    EXPECT_EQ(cipher.size(), 8 * (c.size / 8 + 1));
    // A digest stands for the whole cipher text, which keeps the table short for 5000 bytes.
    EXPECT_EQ(detail::HexLower(detail::Digest("MD5", cipher)), c.cipherMd5);

    auto cipherInput = engine::FileStream::OpenRead(dir / "cipher");
    DESCEncryption::DesDecrypt(cipherInput, dir / "back", kKeyText);
    EXPECT_FALSE(cipherInput.IsClosed());
    EXPECT_EQ(ReadFile(dir / "back"), plain);
  }
  engine::MemoryStream empty;
  // With length 0 the read loop never runs, so this one block comes entirely from closing the
  // cipher stream.
  DESCEncryption::DesEncrypt(empty, dir / "empty", kKeyText);
  EXPECT_EQ(detail::HexUpper(ReadFile(dir / "empty")), "28D2419A36D6EE50");
  engine::MemoryStream hundred(std::string(100, 'x'));
  DESCEncryption::DesEncrypt(hundred, dir / "hundred", kKey, kIvAbc);
  const std::string cipher = ReadFile(dir / "hundred");
  ASSERT_EQ(cipher.size(), 104u);
  // The last block holds 4 bytes of text and 4 of padding. In CBC it depends on the blocks before
  // it, so this value also vouches for the first 96 bytes.
  EXPECT_EQ(detail::HexUpper(cipher.substr(96)), "8E3A6B3A9B5FEC93");
}

// Both outputs start with 500 bytes and end far shorter, at 8 and 5 bytes. Overwriting without
// cutting would keep the size at 500.
TEST_F(DesTest, FileOutputIsCutSoNoOldTailRemains) {
  const std::string out = dir.Write("out", std::string(500, 'o'));
  engine::MemoryStream input("short");
  DESCEncryption::DesEncrypt(input, out, kKeyText);
  EXPECT_EQ(ReadFile(out).size(), 8u);
  engine::MemoryStream cipher(ReadFile(out));
  const std::string back = dir.Write("back", std::string(500, 'b'));
  DESCEncryption::DesDecrypt(cipher, back, kKeyText);
  EXPECT_EQ(ReadFile(back), "short");
}

// Covers an existing output, which keeps its content, and a missing one, which must not be
// created.
TEST_F(DesTest, ShortFileKeyTextRaisesBeforeTheOutputIsTouched) {
  const std::string out = dir.Write("keep", "precious");
  engine::MemoryStream input("data");
  EXPECT_THROW(DESCEncryption::DesEncrypt(input, out, "1234567"), std::out_of_range);
  EXPECT_THROW(DESCEncryption::DesDecrypt(input, out, "1234567"), std::out_of_range);
  EXPECT_EQ(ReadFile(out), "precious");
  EXPECT_THROW(DESCEncryption::DesEncrypt(input, dir / "missing", "123"), std::out_of_range);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(DesTest, FileKeyTextIsUtf8SoNonAsciiIsRefusedAfterTheTruncate) {
  const std::string out = dir.Write("out", "old bytes");
  engine::MemoryStream input("data");
  // The key text has 8 characters and passes the length check, but it is 9 bytes in UTF-8. The
  // transform refuses it once the file is already empty.
  EXPECT_THROW(DESCEncryption::DesEncrypt(input, out, "k\xC3\xA9y12345"), CryptographicError);
  EXPECT_EQ(ReadFile(out), "");
  // A weak key is refused when the transform is made, after the output was cut.
  const std::string out2 = dir.Write("out2", "old bytes");
  EXPECT_THROW(DESCEncryption::DesEncrypt(input, out2, FromHex("0101010101010101"), kIvAbc), CryptographicError);
  EXPECT_EQ(ReadFile(out2), "");
}

// The IV setting is read while the arguments for TransformFile are prepared, before the output is
// opened, so its failure leaves the file alone.
TEST_F(DesTest, UnsetFileIvIsAClearErrorBeforeTheOutputIsTouched) {
  Settings::Current().desFileIv.reset();
  const std::string out = dir.Write("keep", "precious");
  engine::MemoryStream input("data");
  try {
    DESCEncryption::DesEncrypt(input, out, kKeyText);
    FAIL() << "expected an error";
  } catch (const CryptographicError& e) {
    // The message must name the setting, so that the reader knows what to configure.
    EXPECT_NE(std::string(e.what()).find("\"desFileIv\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(out), "precious");
  // Nine bytes: the setting must hold exactly 8, although a longer IV passed as bytes is accepted
  // and used by its first 8.
  Settings::Current().desFileIv = "ABCDEFGHI";
  EXPECT_THROW(DESCEncryption::DesDecrypt(input, out, kKeyText), CryptographicError);
  // The byte forms do not use the setting.
  Settings::Current().desFileIv.reset();
  EXPECT_NO_THROW(DESCEncryption::DesEncrypt(input, out, kKey, kIvAbc));
}

// 300 bytes encrypt to 304. Decryption holds back the last block until its padding is checked, so
// 296 bytes are already in the file when the check fails.
TEST_F(DesTest, FileDecryptWithWrongKeyRaisesKeepsPartialOutputAndClosesIt) {
  engine::MemoryStream plain(Pattern(300));
  DESCEncryption::DesEncrypt(plain, dir / "cipher", kKeyText);
  engine::MemoryStream cipher(ReadFile(dir / "cipher"));
  EXPECT_THROW(DESCEncryption::DesDecrypt(cipher, dir / "wrong", "87654321"), CryptographicError);
  EXPECT_FALSE(cipher.IsClosed());
  // Everything but the last block was decrypted (to garbage) and kept.
  EXPECT_EQ(ReadFile(dir / "wrong").size(), 304u - 8u);
  // On platforms that refuse to delete an open file, the removal also shows that the output was
  // closed.
  EXPECT_TRUE(std::filesystem::remove(dir / "wrong"));
}

TEST_F(DesTest, FileReadStopsAtTheNotedLengthOrAnEmptyRead) {
  // Read from the position on: a stream past its start gives the rest only.
  engine::MemoryStream input(Pattern(250));
  // 200 bytes remain, but the noted length is 250. The total never reaches it, so the copy has to
  // end on the empty read.
  input.SetPosition(50);
  DESCEncryption::DesEncrypt(input, dir / "rest", kKey, kIvAbc);
  engine::MemoryStream cipher(ReadFile(dir / "rest"));
  DESCEncryption::DesDecrypt(cipher, dir / "rest.plain", kKey, kIvAbc);
  EXPECT_EQ(ReadFile(dir / "rest.plain"), Pattern(250).substr(50));
}

}  // namespace
}  // namespace Ostrel::Security

/*
 * Checks the digest and Base64 helpers against fixed values and against each other. The text cases
 * pin down salting, repeated rounds and the ASCII conversion. The stream cases cover the start
 * position, closing after success and closing after a failed read, the last with a stream that
 * throws on its second read. The file cases use a temporary folder to reach sizes beyond one
 * buffer, an empty file, a missing one and a folder.
 */
#include "crypto/md5_encryption.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/encrypt.h"
#include "testing/temp_dir.h"

namespace Ostrel::Security {
namespace {

using testing_support::TempDir;

// Expected values below were computed once with the openssl command line, e.g.
//   printf abc | openssl md5;  printf abc | openssl md5 -binary | openssl md5 -binary | openssl md5
//   printf abc | openssl dgst -sha256 -binary | base64
constexpr const char* kMd5Empty = "d41d8cd98f00b204e9800998ecf8427e";
// Upper case, because the stream form of SHA-256 is compared as exact text; the MD5 values are
// lower case.
constexpr const char* kSha256EmptyHex = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
constexpr const char* kSha256AbcHex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  // Gives 3, 10, 17 and so on, wrapping at i = 36, where 255 % 251 is 4. The pattern repeats every
  // 251 bytes, which does not divide 1 MiB, so pieces that are lost, repeated or swapped at buffer
  // borders would change the digest.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

TEST(Digests, TextFormsMatchOpenSsl) {
  EXPECT_EQ(MD5Encryption::MDString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5Encryption::MDString2("abc"), "ec0405c5aef93e771cd80e0db180b88b");
  EXPECT_EQ(MD5Encryption::MDString3("abc"), "8f354f270114bc87029306db6b405e63");
  // The same digest as kSha256AbcHex, in Base64 instead of hex.
  EXPECT_EQ(Encrypt::SHA256("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(MD5Encryption::MDString(""), kMd5Empty);
  // Differs from kMd5Empty because the second and third rounds hash 16 raw bytes, not empty input.
  EXPECT_EQ(MD5Encryption::MDString3(""), "8b8154f03b75f58a6c702235bf643629");
  EXPECT_EQ(Encrypt::SHA256(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(Digests, SaltIsAppendedAndAMissingSaltCountsAsEmpty) {
  EXPECT_EQ(MD5Encryption::MDString("abc", "salt"), "1e21f6da01c5047e4bf45b0496bd6937");
  EXPECT_EQ(MD5Encryption::MDString("abc", "salt"), MD5Encryption::MDString("abcsalt"));
  EXPECT_EQ(MD5Encryption::MDString2("abc", "salt"), "782653b9eba3263f4aa578e1523a2f72");
  EXPECT_EQ(MD5Encryption::MDString("abc", std::nullopt), MD5Encryption::MDString("abc"));
  EXPECT_EQ(MD5Encryption::MDString2("abc", std::nullopt), MD5Encryption::MDString2("abc"));
  // The salt joins the text before the ASCII conversion and is not added again between rounds, so
  // "ab" with "c" equals plain "abc".
  EXPECT_EQ(MD5Encryption::MDString3("ab", "c"), MD5Encryption::MDString3("abc"));
  EXPECT_EQ(MD5Encryption::MDString3("abc", std::nullopt), MD5Encryption::MDString3("abc"));
}

TEST(Digests, OnlyMdString3ReadsTextAsAscii) {
  // The literal is split because a hex escape takes every hex digit that follows, and "c" is one.
  const std::string accented = "a\xC3\xA9" "c";  // aéc
  EXPECT_EQ(MD5Encryption::MDString3(accented), "f5fd99cdc109f5e93ce8a70a48b87729");
  EXPECT_EQ(MD5Encryption::MDString3("a?c"), "f5fd99cdc109f5e93ce8a70a48b87729");
  EXPECT_EQ(MD5Encryption::MDString(accented), "bde5f5cae7cf353043b1656425156683");
  EXPECT_EQ(MD5Encryption::MDString("a?c"), "ff837799da536ae8d7da6e1dca1115e8");
}

TEST(Digests, StreamFormsStartAtThePositionAndCloseTheStream) {
  engine::MemoryStream abc("abc");
  EXPECT_EQ(MD5Encryption::SHA256(abc), kSha256AbcHex);
  EXPECT_TRUE(abc.IsClosed());

  engine::MemoryStream md5("abc");
  EXPECT_EQ(MD5Encryption::MDString(md5), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(md5.IsClosed());

  // A stream already at its end is valid input and gives the digest of no bytes.
  engine::MemoryStream atEnd("abc");
  atEnd.Seek(0, engine::SeekOrigin::End);
  EXPECT_EQ(MD5Encryption::SHA256(atEnd), kSha256EmptyHex);
  engine::MemoryStream atEnd2("abc");
  atEnd2.SetPosition(3);
  EXPECT_EQ(MD5Encryption::MDString(atEnd2), kMd5Empty);

  // The two skipped bytes must not count, so the result equals that of "abc" alone.
  engine::MemoryStream partway("xxabc");
  partway.SetPosition(2);
  EXPECT_EQ(MD5Encryption::SHA256(partway), kSha256AbcHex);
}

// A stream whose reads fail after the first piece.
class FailingStream final : public engine::Stream {
 public:
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return false; }
  std::size_t Read(std::span<char> buffer) override {
    // The count is 0 on the first call, which delivers one byte, and 1 on the second, which
    // throws. The failure therefore comes after the digest has already taken in data.
    if (_reads++ > 0) throw engine::IOError("disk gone");
    buffer[0] = 'x';
    return 1;
  }
  void Write(std::string_view) override {}
  void Close() override { _closed = true; }
  bool IsClosed() const override { return _closed; }

 private:
  int _reads = 0;
  bool _closed = false;
};

TEST(Digests, ReadFailureRaisesAndStillClosesTheStream) {
  FailingStream sha;
  // The exact type matters: the error has to come through the closing handler unchanged.
  EXPECT_THROW(MD5Encryption::SHA256(sha), engine::IOError);
  EXPECT_TRUE(sha.IsClosed());
  FailingStream md5;
  EXPECT_THROW(MD5Encryption::MDString(md5), engine::IOError);
  EXPECT_TRUE(md5.IsClosed());
}

// The big file needs at least four reads that return data, so the digest has to carry over from
// one piece to the next.
TEST(Digests, FilesLargerThanTheBufferAndEmptyFiles) {
  TempDir dir;
  // 3 MiB + 7 bytes crosses the 1 MiB read buffer; values from openssl md5 / sha256.
  const std::string big = dir.Write("big", Pattern(3 * 1024 * 1024 + 7));
  EXPECT_EQ(MD5Encryption::MDFile(big), "90fc9ab60d728320fed61eb968862e11");
  auto stream = engine::FileStream::OpenRead(big);
  EXPECT_EQ(MD5Encryption::SHA256(stream), "68F3A8890801BB19EEC9694519E71F8A1CEB5502FEE96D4161069D6E96227645");
  EXPECT_TRUE(stream.IsClosed());
  // Opened anew because the SHA-256 call has closed the first stream.
  auto again = engine::FileStream::OpenRead(big);
  EXPECT_EQ(MD5Encryption::MDString(again), "90fc9ab60d728320fed61eb968862e11");

  EXPECT_EQ(MD5Encryption::MDFile(dir.Write("empty", "")), kMd5Empty);
  EXPECT_THROW(MD5Encryption::MDFile(dir / "missing"), engine::FileNotFoundError);
  EXPECT_THROW(MD5Encryption::MDFile(dir.Str()), engine::IOError);  // a folder
}

TEST(Digests, HexString) {
  // Each byte gives two digits, so 0x00 and 0x0F keep their leading zeros.
  EXPECT_EQ(MD5Encryption::GetHexString({0x00, 0x0F, 0xAB}), "000fab");
  EXPECT_EQ(MD5Encryption::GetHexString({}), "");
}

TEST(Base64Text, EncryptAndDecrypt) {
  EXPECT_EQ(Encrypt::Base64Encrypt("abc"), "YWJj");
  // The accented letter is encoded as its two UTF-8 bytes: six bytes in all, hence eight
  // characters and no padding.
  EXPECT_EQ(Encrypt::Base64Encrypt("h\xC3\xA9llo"), "aMOpbGxv");
  EXPECT_EQ(Encrypt::Base64Encrypt(""), "");
  EXPECT_EQ(Encrypt::Base64Decrypt("aMOpbGxv"), "h\xC3\xA9llo");
  EXPECT_EQ(Encrypt::Base64Decrypt(""), "");
  // Not Base64: the input itself comes back; a missing text stays missing.
  for (const char* bad : {"not base64!", "YWJ", "YW=j", "YWJj====", "YW\xC3\xA9j"}) EXPECT_EQ(Encrypt::Base64Decrypt(bad), bad);
  EXPECT_EQ(Encrypt::Base64Decrypt(std::nullopt), std::nullopt);
  // Decoded bytes that are not UTF-8 read as U+FFFD.
  EXPECT_EQ(Encrypt::Base64Decrypt("/w=="), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace Ostrel::Security

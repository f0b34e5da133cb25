/*
 * Checks the stream contract against real files in a temporary directory and against memory. The
 * file tests write through a stream, close it or let it go out of scope, and only then compare the
 * bytes on disk. Within a test the steps build on one another: the position and content left by
 * one call decide what the next should see.
 */
#include "engine/stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace engine {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(FileStream, WritesReadsSeeksAndCloses) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  {
    FileStream out = FileStream::Create(path);
    EXPECT_TRUE(out.CanWrite());
    EXPECT_FALSE(out.CanRead());
    out.Write("hello ");
    // The explicit length keeps the zero byte and what follows it; the literal alone would end
    // after "w". These 5 bytes and the 6 before them make 11.
    out.Write(std::string("w\0rld", 5));
    EXPECT_EQ(out.Position(), 11);
    EXPECT_EQ(out.Length(), 11);
    // The refusal depends on the access mode and not on the amount asked: an empty buffer raises
    // too, instead of returning 0.
    EXPECT_THROW(out.Read(std::span<char>()), StreamNotSupportedError);
    out.Close();
    EXPECT_TRUE(out.IsClosed());
    EXPECT_NO_THROW(out.Close());
    EXPECT_THROW(out.Write("x"), StreamClosedError);
    EXPECT_THROW((void)out.Length(), StreamClosedError);
  }
  EXPECT_EQ(ReadFile(path), std::string("hello w\0rld", 11));

  FileStream in = FileStream::OpenRead(path);
  EXPECT_EQ(in.Length(), 11);
  // 11 - 5 = 6 is the offset of "w", so the rest of the file is exactly the second write.
  in.Seek(-5, SeekOrigin::End);
  EXPECT_EQ(in.ReadToEnd(), std::string("w\0rld", 5));
  char buffer[4];
  EXPECT_EQ(in.Read(buffer), 0u) << "0 at the end";
  in.SetPosition(0);
  EXPECT_EQ(in.Read(buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "hell");
  // The read before left the position at 4, hence 4 + 2 = 6.
  EXPECT_EQ(in.Seek(2, SeekOrigin::Current), 6);
  EXPECT_THROW(in.Seek(-1, SeekOrigin::Begin), IOError);
  EXPECT_THROW(in.Write("x"), StreamNotSupportedError);
}

TEST(FileStream, ModesCreateReplaceCutAndAppend) {
  TempDir dir;
  const std::string path = dir.Write("f", "0123456789");
  EXPECT_THROW(FileStream(dir / "missing", FileMode::Open, FileAccess::Read), FileNotFoundError);
  EXPECT_THROW(FileStream(path, FileMode::CreateNew, FileAccess::Write), IOError);
  EXPECT_THROW(FileStream(dir / "no/such/folder/f", FileMode::Create, FileAccess::Write), FileNotFoundError);
  EXPECT_THROW(FileStream(dir.Str(), FileMode::Open, FileAccess::Read), IOError);

  {
    FileStream append(path, FileMode::Append, FileAccess::Write);
    append.Write("ab");
  }
  EXPECT_EQ(ReadFile(path), "0123456789ab");
  {
    FileStream keep(path, FileMode::OpenOrCreate, FileAccess::ReadWrite);
    keep.Write("XY");
    // The old content was kept and "XY" replaced its first two bytes, so this cut leaves "XY234"
    // with the position still at 2. The cut to 3 then leaves "XY2".
    keep.SetLength(5);
    EXPECT_EQ(keep.Position(), 2);
    keep.SetLength(3);
    keep.Seek(0, SeekOrigin::End);
    EXPECT_EQ(keep.Position(), 3);
  }
  EXPECT_EQ(ReadFile(path), "XY2");
  { FileStream cut(path, FileMode::Truncate, FileAccess::Write); }
  // Opening with Truncate is enough to empty the file; nothing was written.
  EXPECT_EQ(ReadFile(path), "");
  { FileStream created(dir / "new", FileMode::OpenOrCreate, FileAccess::Write); }
  EXPECT_TRUE(std::filesystem::exists(dir / "new"));
}

TEST(FileStream, MovedFromStreamIsClosed) {
  TempDir dir;
  FileStream first = FileStream::Create(dir / "m");
  FileStream second(std::move(first));
  EXPECT_TRUE(first.IsClosed());  // NOLINT(bugprone-use-after-move): the documented empty state
  second.Write("ok");
  second.Close();
  EXPECT_EQ(ReadFile(dir / "m"), "ok");
}

TEST(MemoryStream, GrowsOverwritesAndFillsGapsWithZeros) {
  MemoryStream stream;
  stream.Write("abcdef");
  stream.SetPosition(2);
  stream.Write("XY");
  EXPECT_EQ(stream.ToArray(), "abXYef");
  // Two past the end of 6 bytes is position 8, so the write puts zeros at offsets 6 and 7 and
  // makes 9 bytes.
  stream.Seek(2, SeekOrigin::End);
  stream.Write("!");
  EXPECT_EQ(stream.ToArray(), std::string("abXYef\0\0!", 9));
  stream.SetPosition(1);
  char buffer[3];
  EXPECT_EQ(stream.Read(buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "bXY");
  stream.SetLength(2);
  // The read of 3 bytes from position 1 ended at 4, beyond the new length of 2, so the cut pulls
  // the position back to the end.
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Read(buffer), 0u);
  EXPECT_THROW(stream.Seek(-3, SeekOrigin::Current), IOError);
  stream.Close();
  EXPECT_THROW(stream.Read(buffer), StreamClosedError);
  EXPECT_EQ(stream.ToArray(), "ab");

  MemoryStream readOnly("fixed", false);
  EXPECT_FALSE(readOnly.CanWrite());
  EXPECT_THROW(readOnly.Write("x"), StreamNotSupportedError);
  EXPECT_EQ(readOnly.ReadToEnd(), "fixed");
}

}  // namespace
}  // namespace engine

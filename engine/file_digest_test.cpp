#include "engine/file_digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/frame_budget.h"
#include "engine/hash_worker.h"
#include "engine/reset.h"
#include "testing/engine_harness.h"

namespace {

namespace fs = std::filesystem;

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned i = 0; i < size; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0xF]);
  }
  return hex;
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class FileDigestTest : public testing_support::EngineTest {};

// One piece per frame: a 3 MiB file takes several frames; a change of the file between two
// slices ends the digest with an error, never with a digest of bytes no longer there.
TEST_F(FileDigestTest, ReadsAcrossFramesAndFailsOnAChangeBetweenSlices) {
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  const std::string content(3 * 1024 * 1024 + 5, 'q');
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // between the first two slices
  };
  const Case cases[] = {
      {"unchanged", nullptr},
      {"deleted", [](const std::string& p) { fs::remove(p); }},
      {"replaced", [&](const std::string& p) {
         Write(p + ".new", content);
         fs::rename(p + ".new", p);
       }},
      {"appended", [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "x"; }},
      {"rewritten in place", [&](const std::string& p) {
         std::fstream(p, std::ios::binary | std::ios::in | std::ios::out) << "Q";
         const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};  // a surely different time
         utimensat(AT_FDCWD, p.c_str(), times, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Dir() / "file.bin";
    Write(path, content);
    engine::FileDigest digest(path);
    EXPECT_FALSE(digest.Step());
    if (c.change) c.change(path);
    int frames = 0;
    while (!digest.Step() && frames < 10) {
      RunFrames(1, 0.0f);
      ++frames;
    }
    ASSERT_TRUE(digest.IsDone());
    if (!c.change) {
      EXPECT_GE(frames, 3);
      EXPECT_EQ(digest.Md5(), Md5Hex(content));
      EXPECT_TRUE(digest.Error().empty());
    } else {
      EXPECT_FALSE(digest.Md5());
      EXPECT_EQ(digest.Error(), "File " + path + " changed while it was read");
    }
  }
  engine::FileDigest missing(Dir() / "none.bin");
  EXPECT_TRUE(missing.Step());
  EXPECT_FALSE(missing.Md5());
  EXPECT_NE(missing.Error().find("Cannot open file"), std::string::npos);
}

// Without the test cap the hash worker reads the file on its own, taking turns with other
// digests; a digest dropped, or ended by a test reset, while its file waits for the worker
// stops there and the next digest is made as usual.
TEST_F(FileDigestTest, TheWorkerReadsFilesOnItsOwnAndStopsWhenADigestIsDroppedOrReset) {
  const std::string a(5 * 1024 * 1024 + 3, 'a');
  const std::string b(2 * 1024 * 1024, 'b');
  Write(Dir() / "a.bin", a);
  Write(Dir() / "b.bin", b);
  {
    engine::FileDigest first(Dir() / "a.bin");
    engine::FileDigest second(Dir() / "b.bin");
    ASSERT_TRUE(RunUntil([&] { return first.Step() && second.Step(); }, 100000));
    EXPECT_EQ(first.Md5(), Md5Hex(a));
    EXPECT_EQ(second.Md5(), Md5Hex(b));
  }
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "dropped");
    engine::detail::HoldHashWorkerForTests(true);
    auto digest = std::make_unique<engine::FileDigest>(Dir() / "a.bin");
    RunFrames(3, 0.0f);
    EXPECT_FALSE(digest->Step());
    if (reset) engine::ResetForTests();
    digest.reset();
    engine::detail::HoldHashWorkerForTests(false);
  }
  engine::FileDigest again(Dir() / "b.bin");
  ASSERT_TRUE(RunUntil([&] { return again.Step(); }, 100000));
  EXPECT_EQ(again.Md5(), Md5Hex(b));
}

}  // namespace

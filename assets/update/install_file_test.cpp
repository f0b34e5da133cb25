#include "assets/update/install_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/reset.h"
#include "testing/temp_dir.h"

namespace Ostrel::Asset {
namespace {

namespace fs = std::filesystem;
using detail::InstallPoint;
using testing_support::ReadFile;
using testing_support::TempDir;

class InstallFileTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::ResetForTests(); }
  TempDir dir;
};

TEST_F(InstallFileTest, CopyReplacesTargetKeepsSourceAndLeavesNoSibling) {
  const auto source = dir.Write("a.temp", "new content");
  const auto target = dir.Write("a", "old");
  InstallFileCopy(source, target);
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(ReadFile(source), "new content");
  EXPECT_FALSE(fs::exists(InstallSiblingPath(target)));
}

TEST_F(InstallFileTest, CopyMakesMissingFoldersAndCopiesLargeFilesWhole) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  const auto source = dir.Write("big.temp", big);
  const auto target = dir / "sub/folder/big";
  InstallFileCopy(source, target);
  EXPECT_EQ(ReadFile(target), big);
}

TEST_F(InstallFileTest, MissingSourceThrowsAndLeavesTargetUntouched) {
  const auto target = dir.Write("a", "old");
  try {
    InstallFileCopy(dir / "missing.temp", target);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.temp"), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFile(target), "old");
}

// An install interrupted at any of its points leaves the old target (and no sibling once
// the error is handled) or, once renamed, the new one.
TEST_F(InstallFileTest, InterruptedCopyLeavesOldOrNewTarget) {
  const std::string newContent(2 * 1024 * 1024 + 5, 'n');
  const auto source = dir.Write("a.temp", newContent);
  const auto target = dir / "a";
  for (const auto stop : {InstallPoint::SiblingOpened, InstallPoint::ChunkWritten, InstallPoint::Flushed,
                          InstallPoint::Renamed}) {
    dir.Write("a", "old");
    detail::SetInstallHook([stop](InstallPoint point, const std::string&) {
      if (point == stop) throw std::runtime_error("interrupted");
    });
    EXPECT_THROW(InstallFileCopy(source, target), std::runtime_error);
    const auto content = ReadFile(target);
    if (stop == InstallPoint::Renamed) {
      EXPECT_EQ(content, newContent);
    } else {
      EXPECT_EQ(content, "old") << static_cast<int>(stop);
      EXPECT_FALSE(fs::exists(InstallSiblingPath(target))) << static_cast<int>(stop);
    }
  }
}

TEST_F(InstallFileTest, StaleSiblingFromAKilledInstallIsReplaced) {
  const auto source = dir.Write("a.temp", "new");
  const auto target = dir.Write("a", "old");
  dir.Write("a.install", "half of an earlier install that was killed");
  InstallFileCopy(source, target);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(fs::exists(InstallSiblingPath(target)));
}

TEST_F(InstallFileTest, MoveRenamesFinishedFileAndMissingSourceThrows) {
  const auto written = dir.Write("b.install", "copied");
  const auto target = dir.Write("b", "old");
  InstallFileMove(written, target);
  EXPECT_EQ(ReadFile(target), "copied");
  EXPECT_FALSE(fs::exists(written));
  EXPECT_THROW(InstallFileMove(dir / "nothing", target), std::runtime_error);
  EXPECT_EQ(ReadFile(target), "copied");
}

// The unpack copies rely on a failed move removing the finished file it was given.
TEST_F(InstallFileTest, FailedMoveRemovesItsSourceAndKeepsTheTarget) {
  const auto written = dir.Write("c.install", "new");
  const auto target = dir.Write("c", "old");
  detail::SetInstallHook([](InstallPoint point, const std::string&) {
    if (point == InstallPoint::Flushed) throw std::runtime_error("interrupted");
  });
  EXPECT_THROW(InstallFileMove(written, target), std::runtime_error);
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(ReadFile(target), "old");
}

}  // namespace
}  // namespace Ostrel::Asset

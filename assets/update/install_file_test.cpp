#include "assets/update/install_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/frame_budget.h"
#include "engine/reset.h"
#include "testing/engine_harness.h"
#include "testing/file_faults.h"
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

// ---- InstallBatch ------------------------------------------------------------------------

using testing_support::FileCall;
using testing_support::FileFault;
using testing_support::FileFaults;

class InstallBatchTest : public testing_support::EngineTest {
 protected:
  // Three finished siblings ("a" replaces an old file) and one file written in place, all
  // handed to `batch`.
  void HandIn(InstallBatch& batch) {
    dir.Write("a", "old a");
    for (const std::string name : {"a", "b", "c"}) batch.Add(dir.Write(name + ".install", "new " + name), dir / name);
    batch.Add(dir.Write("kept.bundle", "in place"));
  }

  // Steps the batch before each frame until it is through.
  void StepThrough(InstallBatch& batch) {
    ASSERT_TRUE(RunUntil([&] { return batch.Step(true); }, 50));
  }

  TempDir dir;
};

// A name never points at bytes that are not on the disk: each sibling is flushed before it
// is renamed onto its name, every file is flushed once, one a frame here, and the folder is
// flushed once the last file is in and through, after every rename.
TEST_F(InstallBatchTest, EachFileIsFlushedOnceBeforeItsRenameAndTheFolderAfterTheLast) {
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  InstallBatch batch(dir.Str());
  std::vector<std::string> calls;
  int frames = 0;
  {
    FileFaults recorder;
    const auto flushed = [&](const std::string& path) {
      return std::count(recorder.Calls().begin(), recorder.Calls().end(), "fsync " + path) > 0;
    };
    HandIn(batch);
    // More may come: every file goes through (the one in place was handed in last), and
    // the folder waits.
    ASSERT_TRUE(RunUntil([&] {
      ++frames;
      EXPECT_FALSE(batch.Step(false));
      return flushed(dir / "kept.bundle");
    }, 50));
    EXPECT_FALSE(flushed(dir.Str()));
    EXPECT_FALSE(fs::exists(dir / "c.install"));
    ASSERT_TRUE(RunUntil([&] { return batch.Step(true); }, 50));
    calls = recorder.Calls();
  }
  EXPECT_GE(frames, 4);  // four files, one a frame
  const auto at = [&](const std::string& call) {
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 1) << call << ::testing::PrintToString(calls);
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const auto folderFlush = at("fsync " + dir.Str());
  for (const std::string name : {"a", "b", "c"}) {
    const std::string sibling = dir / (name + ".install");
    const auto rename = at("rename " + sibling + " -> " + (dir / name));
    EXPECT_LT(at("fsync " + sibling), rename) << name;
    EXPECT_LT(rename, folderFlush) << name;
    EXPECT_EQ(testing_support::ReadFile(dir / name), "new " + name);
    EXPECT_FALSE(fs::exists(sibling));
  }
  EXPECT_LT(at("fsync " + (dir / "kept.bundle")), folderFlush);
  EXPECT_TRUE(batch.Errors().empty());
}

// A file that cannot be flushed or moved is dropped with its reason; the others of the
// batch are installed all the same.
TEST_F(InstallBatchTest, AFileThatCannotBeFlushedOrMovedIsDroppedAlone) {
  struct Row {
    std::string what;
    FileFault fault;
    std::string file;  // the file the fault hits
  };
  const std::vector<Row> rows = {
      {"sibling flush", {FileCall::Fsync, EIO}, "a.install"},
      {"rename", {FileCall::Rename, EROFS}, "a.install"},
      {"flush in place", {FileCall::Fsync, EIO}, "kept.bundle"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    InstallBatch batch(dir.Str());
    {
      FileFaults faults(row.fault, row.file);
      HandIn(batch);
      StepThrough(batch);
      EXPECT_GT(faults.Hits(), 0);
    }
    ASSERT_EQ(batch.Errors().size(), 1u);
    EXPECT_NE(batch.Errors()[0].find(std::strerror(row.fault.error)), std::string::npos) << batch.Errors()[0];
    EXPECT_NE(batch.Errors()[0].find(dir / row.file), std::string::npos) << batch.Errors()[0];
    const bool siblingHit = row.file == "a.install";
    EXPECT_EQ(testing_support::ReadFile(dir / "a"), siblingHit ? "old a" : "new a");
    EXPECT_FALSE(fs::exists(dir / "a.install"));
    for (const std::string name : {"b", "c"}) EXPECT_EQ(testing_support::ReadFile(dir / name), "new " + name);
    EXPECT_EQ(testing_support::ReadFile(dir / "kept.bundle"), "in place");
  }
}

}  // namespace
}  // namespace Ostrel::Asset

#include "engine/file_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/application.h"
#include "engine/hash_worker.h"
#include "engine/player.h"
#include "engine/player_prefs.h"
#include "engine/reset.h"
#include "testing/engine_harness.h"

namespace {

namespace fs = std::filesystem;

class FileUtilTest : public testing_support::EngineTest {
 protected:
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
    return names;
  }
};

// Only the names the system gives its siblings, made by another process, are strays.
TEST_F(FileUtilTest, StraySiblingsAreRemovedAndNothingElse) {
  const std::string own = std::to_string(::getpid());
  struct Row {
    std::string name;
    bool stray;
  };
  const std::vector<Row> rows = {
      {"a.bundle.install.copy-999999-3", true},  // a shipped copy killed half-way
      {"version.json.write-999999-0", true},     // a replacement killed half-way
      {"sub/b.bundle.copy-12-7", true},
      {"c.copy-" + own + "-1", false},  // this process may still be writing it
      {"a.copy-12-x", false},
      {"a.copy-12", false},
      {"a.copy--1", false},
      {".copy-1-2", false},
      {"a.writer-1-2", false},
      {"awrite-1-2", false},
      {"a.bundle", false},
      {"a..b.bundle", false},
      {"a.bundle.install", false},
      {"version.json.temp", false},
  };
  const fs::path folder = Dir().Path() / "cache";
  std::set<std::string> kept;
  for (const auto& row : rows) {
    Dir().Write("cache/" + row.name, "x");
    if (!row.stray) kept.insert(row.name);
  }
  EXPECT_EQ(engine::RemoveStraySiblings(folder.string(), {"write", "copy"}), 3);
  EXPECT_EQ(Names(folder), kept);

  // The siblings of one file only: stored preferences sweep their own at load.
  Dir().Write("persistent/PlayerPrefs.json.write-999999-1", "{\"k\":");
  Dir().Write("persistent/PlayerPrefs.json.copy-999999-1", "kept");
  Dir().Write("persistent/Other.json.write-999999-1", "kept");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("k", 7), 7);
  EXPECT_EQ(Names(Dir().Path() / "persistent"),
            (std::set<std::string>{"PlayerPrefs.json.copy-999999-1", "Other.json.write-999999-1"}));
}

TEST_F(FileUtilTest, PathInsideAFolder) {
  const std::string root = Dir() / "root";
  fs::create_directories(root + "/a");
  fs::create_symlink(Dir().Str(), root + "/up");
  struct Row {
    std::string path;
    std::string folder;
    bool inside;
  };
  const std::vector<Row> rows = {
      {root + "/a/b.txt", root, true},
      {root + "/a/b.txt", root + "/", true},
      {root + "/new/c.txt", root, true},  // need not exist
      {root + "/a/../a/b.txt", root, true},
      {root, root, false},
      {root + "/", root, false},
      {root + "/.", root, false},
      {root + "/a/../../x", root, false},
      {root + "2/a", root, false},
      {root + "/up/x", root, false},  // through a link that leads out
      {root + "/a" + std::string(1, '\0') + "/../../x", root, false},
      {"relative/x", root, false},
  };
  for (const auto& row : rows) EXPECT_EQ(engine::IsPathInside(row.path, row.folder), row.inside) << row.path << " in " << row.folder;
}

}  // namespace

// The whole file whatever its size (empty, one byte, and past a read's first buffer), or
// nothing for a missing path or a folder.
TEST_F(FileUtilTest, ReadFileBytesReadsWholeFilesOnly) {
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  for (const std::string& bytes : {std::string(), std::string("x"), std::string("a\0b", 3), big}) {
    SCOPED_TRACE(bytes.size());
    const std::string path = Dir().Write("read.bin", bytes);
    EXPECT_EQ(engine::ReadFileBytes(path), bytes);
  }
  EXPECT_FALSE(engine::ReadFileBytes(Dir() / "missing.bin"));
  fs::create_directories(Dir() / "folder");
  EXPECT_FALSE(engine::ReadFileBytes(Dir() / "folder"));
}

// Flushes run on the engine's worker and finish on their own; one that a test reset or a
// quit stopped before it began never finishes, and nothing of it runs later.
TEST_F(FileUtilTest, FlushesFinishOnTheWorkerAndNeverAfterAResetOrAQuit) {
  const auto finished = [](const engine::AsyncFlush& flush) {
    for (int i = 0; i < 2000 && !flush.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flush.IsDone();
  };
  const std::string file = Dir().Write("a.bin", "bytes");
  enum class Then { Release, Reset, Quit };
  for (const Then then : {Then::Release, Then::Reset, Then::Quit}) {
    SCOPED_TRACE(static_cast<int>(then));
    engine::detail::HoldFlushWorkerForTests(true);
    const auto flush = engine::StartFileFlush(file);
    const auto folder = engine::StartFolderFlush(Dir().Str());
    const auto missing = engine::StartFileFlush(Dir() / "missing.bin");
    RunFrames(3);
    EXPECT_FALSE(flush->IsDone() || folder->IsDone() || missing->IsDone()) << "the worker is held";

    if (then == Then::Release) {
      engine::detail::HoldFlushWorkerForTests(false);
      ASSERT_TRUE(finished(*flush) && finished(*folder) && finished(*missing));
      EXPECT_TRUE(flush->Ok()) << flush->Error();
      EXPECT_TRUE(folder->Ok()) << folder->Error();
      EXPECT_FALSE(missing->Ok());
      EXPECT_NE(missing->Error().find("missing.bin"), std::string::npos) << missing->Error();
      continue;
    }
    if (then == Then::Reset) {
      engine::ResetForTests();
    } else {
      engine::Player::Quit();
    }
    RunFrames(3);
    EXPECT_FALSE(flush->IsDone() || folder->IsDone() || missing->IsDone()) << "stopped before they began";
    if (then == Then::Quit) {
      const auto late = engine::StartFileFlush(file);
      RunFrames(3);
      EXPECT_FALSE(late->IsDone()) << "after the quit no flush starts";
    }
  }
  // After the reset that follows a quit, flushes run again.
  engine::ResetForTests();
  const auto again = engine::StartFileFlush(file);
  ASSERT_TRUE(finished(*again));
  EXPECT_TRUE(again->Ok()) << again->Error();
}

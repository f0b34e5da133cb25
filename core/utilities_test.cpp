/*
 * Checks the small helpers for files and paths, conditions, null tests and type names. The file
 * test works on real directories inside a TempDir, while most others compare returned values
 * directly. Only the null tests use the engine harness, since they create and destroy a
 * GameObject. No test depends on state left by another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/frame_hub.h"
#include "core/io_extension.h"
#include "core/settings.h"
#include "core/value_extensions.h"
#include "engine/object.h"
#include "testing/engine_harness.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Ostrel::BasicValueExtension;
using Ostrel::ClassExtention;
using Ostrel::IOExtension;

TEST(IOExtension, DirectoriesAndFilesInATemporaryFolder) {
  testing_support::TempDir dir;
  const std::string file = dir / "a/b/c.txt";
  // The path comes back unchanged, and only its parent directories are expected to exist
  // afterwards.
  EXPECT_EQ(IOExtension::CreateDirIfNotExists4FilePath(file), file);
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  // A bare file name has no directory part, so the path is simply returned.
  EXPECT_EQ(IOExtension::CreateDirIfNotExists4FilePath("plain.txt"), "plain.txt");

  const std::string missing = dir / "missing";
  // A missing directory is created rather than skipped, so callers end up with an empty directory
  // either way.
  IOExtension::EmptyDirIfExists(missing);
  EXPECT_TRUE(fs::is_directory(missing));
  EXPECT_TRUE(fs::is_empty(missing));

  dir.Write("full/x.txt", "x");
  dir.Write("full/sub/y.txt", "y");
  // The nested sub/y.txt makes this prove that emptying is recursive while the directory itself
  // stays.
  IOExtension::EmptyDirIfExists(dir / "full");
  EXPECT_TRUE(fs::is_directory(dir / "full"));
  EXPECT_TRUE(fs::is_empty(dir / "full"));

  EXPECT_FALSE(IOExtension::DeleteFileIfExists(dir / "nope.txt"));
  const std::string z = dir.Write("z.txt", "z");
  EXPECT_TRUE(IOExtension::DeleteFileIfExists(z));
  EXPECT_FALSE(fs::exists(z));

  IOExtension::DeleteDirIfExists(dir / "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
  IOExtension::DeleteDirIfExists(dir / "a");  // missing: nothing happens
}

TEST(IOExtension, CombinePath) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  // A separator is added only when the first part lacks one, an absolute second part replaces the
  // first, and an empty part adds no separator.
  const Case cases[] = {
      {"root", "file.txt", "root/file.txt"}, {"root/", "file.txt", "root/file.txt"},
      {"root", "/abs/file.txt", "/abs/file.txt"}, {"root", "", "root"},
      {"", "file.txt", "file.txt"}, {"a/b", "c/d", "a/b/c/d"},
  };
  for (const auto& c : cases) EXPECT_EQ(IOExtension::CombinePath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(BasicValueExtension, IdentityConditionsAndActions) {
  // Equal text in two objects: Is compares addresses here, so s1 matches only itself.
  const std::string s1 = "same";
  const std::string s2 = "same";
  EXPECT_FALSE(BasicValueExtension::Is(s1, s2));
  EXPECT_TRUE(BasicValueExtension::Is(s1, s1));
  // p and q are separate objects, yet they match because smart pointers are compared by the object
  // they hold.
  auto p = std::make_shared<int>(1);
  auto q = p;
  EXPECT_TRUE(BasicValueExtension::Is(p, q));
  EXPECT_TRUE(BasicValueExtension::Is<int>(3, std::function<bool(const int&)>([](const int& v) { return v == 3; })));
  EXPECT_THROW(BasicValueExtension::Is<int>(3, std::function<bool(const int&)>()), std::invalid_argument);

  int calls = 0;
  EXPECT_FALSE(BasicValueExtension::Do(false, [&] { ++calls; }));
  EXPECT_TRUE(BasicValueExtension::Do(true, [&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  // Starts as true, so ending up false proves the action ran even though the condition was false.
  bool seen = true;
  EXPECT_FALSE(BasicValueExtension::Do(false, [&](bool c) { seen = c; }));
  EXPECT_FALSE(seen);
  // With false the call returns before looking at the action; with true the empty action raises.
  EXPECT_FALSE(BasicValueExtension::Do(false, nullptr));
  EXPECT_THROW(BasicValueExtension::Do(true, nullptr), std::invalid_argument);
}

class ClassExtentionTest : public testing_support::EngineTest {};

TEST_F(ClassExtentionTest, DestroyedObjectsStillReferencedAreNotNull) {
  auto object = engine::GameObject::Create("x");
  engine::DestroyImmediate(object);
  EXPECT_TRUE(ClassExtention::IsNotNull(object));
  EXPECT_TRUE(ClassExtention::IsNull(engine::Handle<engine::GameObject>()));
  const int* none = nullptr;
  EXPECT_TRUE(ClassExtention::IsNull(none));
  int value = 5;
  int seen = 0;
  ClassExtention::DoIfNotNull(&value, [&](const int* v) { seen = *v; });
  EXPECT_EQ(seen, 5);
  EXPECT_THROW(ClassExtention::DoIfNotNull(&value, std::function<void(const int*)>()), std::invalid_argument);
  ClassExtention::DoIfNotNull(none, std::function<void(const int*)>());  // null object: nothing
}

// Trivially copyable, so DefaultForType yields a zeroed Plain instead of an empty any.
struct Plain {
  int x;
};

TEST(TypeUtilities, NamesAndDefaults) {
  EXPECT_EQ(Ostrel::GenericUtil::GetTypeName<Ostrel::FrameHub>(), "Ostrel.FrameHub");
  EXPECT_EQ(Ostrel::GenericUtil::GetTypeName<Ostrel::Settings>(), "Ostrel.Settings");
  const auto zero = Ostrel::TypeEx::DefaultForType<int>();
  // Must stop the test here on failure, because any_cast on an empty any would throw.
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(std::any_cast<int>(zero), 0);
  EXPECT_FALSE(Ostrel::TypeEx::DefaultForType<std::string>().has_value());
  EXPECT_FALSE(Ostrel::TypeEx::DefaultForType<engine::GameObject*>().has_value());
  EXPECT_EQ(std::any_cast<Plain>(Ostrel::TypeEx::DefaultForType<Plain>()).x, 0);
}

}  // namespace

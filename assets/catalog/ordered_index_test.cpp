#include "assets/catalog/ordered_index.h"

#include <gtest/gtest.h>

#include <string>

namespace Ostrel::Asset::detail {
namespace {

TEST(OrderedIndexTest, KeepsFirstEntryOrderAcrossGrowthAndReplacesInPlace) {
  StringArena arena;
  OrderedIndex<int> index;  // no reservation: grows through several rehashes
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    std::string key = "Assets/Folder/" + std::to_string(i);  // a temporary: the index keeps a copy
    EXPECT_EQ(index.Put(key, i, arena), static_cast<uint32_t>(i));
  }
  for (int i = 0; i < kCount; i += 3) EXPECT_EQ(index.Put("Assets/Folder/" + std::to_string(i), -i, arena), uint32_t(i));
  ASSERT_EQ(index.Size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const auto& entry = index.At(static_cast<uint32_t>(i));
    EXPECT_EQ(entry.key, "Assets/Folder/" + std::to_string(i));
    EXPECT_EQ(entry.value, i % 3 == 0 ? -i : i);
    ASSERT_NE(index.Get(entry.key), nullptr);
    EXPECT_EQ(*index.Get(entry.key), entry.value);
  }
  EXPECT_EQ(index.Get("Assets/Folder/"), nullptr);
  EXPECT_EQ(index.Find("assets/folder/1"), OrderedIndex<int>::npos);  // ordinal comparison

  OrderedIndex<int> empty;
  EXPECT_EQ(empty.Get("x"), nullptr);
  EXPECT_EQ(empty.Put("", 1, arena), 0u);  // the empty text is a key like any other
  EXPECT_EQ(*empty.Get(""), 1);
  const std::string big(300 * 1024, 'k');  // longer than one arena block
  empty.Put(big, 2, arena);
  EXPECT_EQ(*empty.Get(big), 2);
}

}  // namespace
}  // namespace Ostrel::Asset::detail

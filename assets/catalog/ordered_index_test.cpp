#include "assets/catalog/ordered_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Ostrel::Asset::detail {
namespace {

struct Named {
  std::shared_ptr<std::string> key;
  int value = 0;
};
struct KeyOfNamed {
  std::string_view operator()(const Named& named) const { return *named.key; }
};

Named Make(std::string key, int value) { return {std::make_shared<std::string>(std::move(key)), value}; }

TEST(OrderedIndexTest, KeepsFirstEntryOrderAcrossGrowthAndReplacesInPlace) {
  OrderedIndex<Named, KeyOfNamed> index;  // no reservation: grows through several rehashes
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    auto named = Make("Assets/Folder/" + std::to_string(i), i);
    const std::string key = *named.key;  // a temporary: the index reads keys from its values
    EXPECT_EQ(index.Put(key, std::move(named)), static_cast<uint32_t>(i));
  }
  for (int i = 0; i < kCount; i += 3) {
    auto named = Make("Assets/Folder/" + std::to_string(i), -i);
    EXPECT_EQ(index.Put(*named.key, named), uint32_t(i));
  }
  ASSERT_EQ(index.Size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const auto position = static_cast<uint32_t>(i);
    EXPECT_EQ(index.KeyAt(position), "Assets/Folder/" + std::to_string(i));
    EXPECT_EQ(index.At(position).value, i % 3 == 0 ? -i : i);
    ASSERT_NE(index.Get(index.KeyAt(position)), nullptr);
    EXPECT_EQ(index.Get(index.KeyAt(position))->value, index.At(position).value);
  }
  EXPECT_EQ(index.Get("Assets/Folder/"), nullptr);
  EXPECT_EQ((index.Find("assets/folder/1")), (OrderedIndex<Named, KeyOfNamed>::npos));  // ordinal comparison

  OrderedIndex<Named, KeyOfNamed> empty;
  EXPECT_EQ(empty.Get("x"), nullptr);
  EXPECT_EQ(empty.Put("", Make("", 1)), 0u);  // the empty text is a key like any other
  EXPECT_EQ(empty.Get("")->value, 1);
  // A value whose key changes afterwards is no longer found by its old key.
  auto moving = Make("before", 2);
  empty.Put("before", moving);
  *moving.key = "after";
  EXPECT_EQ(empty.Get("before"), nullptr);
}

}  // namespace
}  // namespace Ostrel::Asset::detail

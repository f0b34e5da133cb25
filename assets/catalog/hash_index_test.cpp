/*
 * Enters 20,000 path keys into an index that starts empty and has to grow, enters every third key
 * again under a new reference, then checks each lookup and a few absent keys.
 */
#include "assets/catalog/hash_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ostrel::Asset::detail {
namespace {

struct KeyOfNumber {
  const std::vector<std::string>* keys;
  std::string_view operator()(uint32_t reference) const { return (*keys)[reference]; }
};

TEST(HashIndexTest, FindsEveryKeyAcrossGrowthAndReplacesReferences) {
  std::vector<std::string> keys;
  constexpr uint32_t kCount = 20000;
  for (uint32_t i = 0; i < kCount; ++i) keys.push_back("Assets/Folder/" + std::to_string(i));
  // Key i + kCount repeats key i: entering it replaces the reference in place.
  for (uint32_t i = 0; i < kCount; i += 3) keys.push_back(keys[i]);

  HashIndex<KeyOfNumber> index{KeyOfNumber{&keys}};  // no reservation: grows several times
  EXPECT_EQ(index.Find("Assets/Folder/0"), index.npos);
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(index.Put(keys[i], i), index.npos);
  // The repeats run through keys 0, 3, 6 and so on: i = 20001 repeats key 3, so Put must hand back
  // 3.
  for (uint32_t i = kCount, replaced = 0; i < keys.size(); ++i, replaced += 3) {
    EXPECT_EQ(index.Put(keys[i], i), replaced);
  }
  // A replacement reuses the key's slot, so the repeated keys add nothing to the size.
  EXPECT_EQ(index.Size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    const uint32_t expected = i % 3 == 0 ? kCount + i / 3 : i;
    ASSERT_EQ(index.Find(keys[i]), expected) << keys[i];
  }
  for (const std::string missing : {"", "Assets/Folder/", "Assets/Folder/20000", "Assets/Folder/1 "}) {
    EXPECT_EQ(index.Find(missing), index.npos) << missing;
  }
}

}  // namespace
}  // namespace Ostrel::Asset::detail

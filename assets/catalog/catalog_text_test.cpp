#include "assets/catalog/catalog_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace Ostrel::Asset {
namespace {

// A view reads its arena: whatever is made from it by copying or moving owns its bytes and
// outlives the arena (the sanitizer build reports a read of freed memory otherwise).
TEST(CatalogTextTest, CopiesAndMovesOfAViewOutliveItsArena) {
  auto arena = std::make_unique<detail::TextArena>();
  CatalogText view;
  view.Share(arena->Store("ui.bundle"));
  CatalogText shared;
  shared.Share(view);
  EXPECT_EQ(shared.data(), view.data());  // sharing a view copies nothing

  CatalogText copied(view);
  CatalogText assigned;
  assigned = view;
  CatalogText moved(std::move(shared));
  const std::string converted = view;
  arena.reset();
  for (const CatalogText* text : {&copied, &assigned, &moved}) EXPECT_EQ(*text, "ui.bundle");
  EXPECT_EQ(converted, "ui.bundle");

  CatalogText owned("owned");
  CatalogText from(std::move(owned));
  EXPECT_EQ(from, "owned");
  EXPECT_TRUE(owned.empty());
  from = std::string_view(from).substr(1);  // assigned from its own bytes
  EXPECT_EQ(from, "wned");
}

TEST(CatalogTextTest, ReadsLikeAString) {
  detail::TextArena arena;
  CatalogText path;
  path.Share(arena.StoreInFolder("Assets/UI", "Icon.png"));
  EXPECT_EQ(path, "Assets/UI/Icon.png");
  EXPECT_EQ(path.size(), 18u);

  const CatalogText name("Icon.png");
  EXPECT_EQ(name, std::string("Icon.png"));
  EXPECT_EQ(std::string("Icon.png"), name);
  EXPECT_EQ(std::string_view("Icon.png"), name);
  EXPECT_NE(name, path);
  EXPECT_GT(name, path);  // ordinal
  EXPECT_EQ("[" + name + "]", "[Icon.png]");
  EXPECT_EQ(name + "/" + std::string("x") + name, "Icon.png/xIcon.png");
  EXPECT_EQ(name + name, "Icon.pngIcon.png");

  const CatalogText none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, "");
  std::ostringstream printed;
  printed << name;
  EXPECT_EQ(printed.str(), "Icon.png");
  EXPECT_EQ((std::vector<CatalogText>{name, none}), (std::vector<std::string>{"Icon.png", ""}));
  EXPECT_FALSE((std::vector<CatalogText>{name}) == (std::vector<std::string>{"Icon.png", ""}));
}

}  // namespace
}  // namespace Ostrel::Asset

/*
 * Tests the menu label lookup, the string, path and colour helpers, and the attribute classes. The
 * Labels types are sample data: the fixture registers them once with the type registry, and the
 * lookup test then reads their constants through reflection. The fields of Ids differ from a plain
 * labelled constant in one respect each, so a lookup that matches too loosely shows up as a wrong
 * row. Tests that register modules or set the data path run on AttributesTest; the rest are plain
 * tests.
 */
#include "sequencer/attributes.h"

#include <gtest/gtest.h>

#include "engine/application.h"
#include "sequencer/attributes_utility.h"
#include "sequencer/color_utility.h"
#include "sequencer/framework_types.h"
#include "sequencer/string_utility.h"
#include "sequencer/style_normal_color_override.h"
#include "testing/engine_harness.h"

namespace Labels {

// Has std::int32_t as its underlying type, so only the field's registered type can tell Run apart
// from a matching integer constant.
enum class Kind : std::int32_t { Run = 6 };
class DerivedMenuName : public Ostrel::ActionSequencer::MenuNameAttribute {
 public:
  using MenuNameAttribute::MenuNameAttribute;
};
// Idle and IdleAgain share the value 3, so field order has to decide which label wins.
struct Ids {
  static constexpr std::int32_t Idle = 3;
  static constexpr std::int32_t IdleAgain = 3;
  static constexpr std::int64_t Big = 5;
  static constexpr Kind Run = Kind::Run;
  static constexpr std::int32_t Derived = 7;
  static constexpr std::int32_t Unlabelled = 8;
  std::int32_t instance = 9;
};
// Stays out of the Labels module because its own registration is expected to fail.
struct Misplaced {
  std::int32_t value = 0;
};

}  // namespace Labels

ENGINE_DECLARE_TYPE(Labels::Kind, "Labels.Kind", void);
ENGINE_DECLARE_TYPE(Labels::DerivedMenuName, "Labels.DerivedMenuName", Ostrel::ActionSequencer::MenuNameAttribute);
ENGINE_DECLARE_TYPE(Labels::Ids, "Labels.Ids", void);
ENGINE_DECLARE_TYPE(Labels::Misplaced, "Labels.Misplaced", void);

namespace {

using namespace Ostrel::ActionSequencer;
using engine::TypeRegistry;

class AttributesTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A function-local static runs the lambda on the first SetUp only, so the module is registered
    // once however many tests use the fixture.
    static const bool registered = [] {
      FrameworkModule();
      TypeRegistry::RegisterModule("Labels", [](engine::ModuleBuilder& m) {
        m.Enum<Labels::Kind>("Labels.Kind").Member("Run", Labels::Kind::Run);
        m.Class<Labels::DerivedMenuName>("Labels.DerivedMenuName").Base<MenuNameAttribute>().NotInherited();
        auto ids = m.Class<Labels::Ids>("Labels.Ids");
        // Carries a label as well, so index 9 falls back to its number because the field is not
        // static, not because a label is absent.
        ids.Field("instance", &Labels::Ids::instance).Attr<MenuNameAttribute>("instance");
        // The label is attached after another attribute, so the lookup has to pass over
        // OrderAttribute to find it.
        ids.StaticField("Idle", &Labels::Ids::Idle).Attr<OrderAttribute>(1).Attr<MenuNameAttribute>("待机");
        ids.StaticField("IdleAgain", &Labels::Ids::IdleAgain).Attr<MenuNameAttribute>("second");
        ids.StaticField("Big", &Labels::Ids::Big).Attr<MenuNameAttribute>("big");
        ids.StaticField("Run", &Labels::Ids::Run).Attr<MenuNameAttribute>("run");
        ids.StaticField("Derived", &Labels::Ids::Derived).Attr<Labels::DerivedMenuName>("derived");
        // The value 8 matches here, but the only attribute is no label, so the lookup ends in the
        // decimal text.
        ids.StaticField("Unlabelled", &Labels::Ids::Unlabelled).Attr<RequiredAttribute>();
      });
      return true;
    }();
    (void)registered;
  }
};

TEST_F(AttributesTest, GetMenuNameTakesTheFirstLabelledInt32ConstantAndCachesHitsOnly) {
  const engine::TypeInfo* ids = &TypeRegistry::Of<Labels::Ids>();
  struct Case {
    std::int32_t index;
    const engine::TypeInfo* type;
    const char* label;
  };
  const Case cases[] = {
      {3, ids, "待机"},  // the first of two fields wins
      {4, ids, "4"},     // no such constant
      {5, ids, "5"},     // an int64_t constant is ignored
      {6, ids, "6"},     // an enumeration field is ignored
      {7, ids, "7"},     // a class derived from MenuNameAttribute is ignored
      {8, ids, "8"},     // a constant without a label
      {9, ids, "9"},     // an instance field is skipped
      {12, nullptr, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(AttributesUtility::GetMenuName(c.index, c.type), c.label);
  }
  // The reference is bound to the live cache, so the write below changes what GetMenuName sees. Of
  // the seven indices asked for this class, only 3 left an entry.
  auto& cached = AttributesUtility::CacheMenuName().at(ids);
  EXPECT_EQ(cached, (std::unordered_map<std::int32_t, std::string>{{3, "待机"}}));
  // A fresh scan would give the registered label again, so getting this text back proves that the
  // cache answers first.
  cached[3] = "from the cache";
  EXPECT_EQ(AttributesUtility::GetMenuName(3, ids), "from the cache");
}

// A space goes before a capital that follows a lowercase letter; the run of capitals in ABCPlayer
// gets none.
TEST(StringUtility, SplitCamelCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The ÿ literals are split because a hex escape would swallow the following e as another digit.
  // In the last row the text still starts with a space when the first letter is raised, so m stays
  // lowercase.
  const Case cases[] = {
      {"moveToTarget", "Move To Target"},
      {"ABCPlayer", "ABCPlayer"},
      {"", ""},
      {"a", "A"},
      {"abC", "Ab C"},
      {"\xC3\xA9lan", "\xC3\x89lan"},      // élan gives Élan
      {"\xC3\xBF" "es", "\xC5\xB8" "es"},  // ÿ gives Ÿ
      {"\xC3\xB7x", "\xC3\xB7x"},          // ÷ is no letter
      {"\xA9x", "\xA9x"},                  // a lone continuation byte stays
      {"\xC3", "\xC3"},                    // a truncated sequence stays
      {"  moveTo \t", "move To"},          // trimmed after the rest
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtility::SplitCamelCase(c.in), c.out) << c.in;
}

TEST_F(AttributesTest, AbsToRelativePathInsideTheDataFolderOnly) {
  engine::Application::SetDataPath("/proj/Assets");
  EXPECT_EQ(StringUtility::AbsToRelativePath("/proj/Assets/Tex/a.png"), "Assets/Tex/a.png");
  EXPECT_EQ(StringUtility::AbsToRelativePath("/proj/Assets"), "Assets");
  EXPECT_EQ(StringUtility::AbsToRelativePath("/other/Assets/a.png"), std::nullopt);
  // Shares the text prefix with the data folder, but a match has to end at a path separator.
  EXPECT_EQ(StringUtility::AbsToRelativePath("/proj/AssetsOld/a.png"), std::nullopt);
  engine::Application::SetDataPath("/proj/Assets/");
  EXPECT_EQ(StringUtility::AbsToRelativePath("/proj/Assets/a.png"), "Assets/a.png");
}

TEST(StyleNormalColorOverride, SetsTheColourForTheScopeAndPutsItBackOnce) {
  engine::GUIStyle style;
  const engine::Color red{1, 0, 0, 1};
  style.normal.textColor = red;
  {
    StyleNormalColorOverride scope(style, ColorUtility::Grey(0.5f));
    EXPECT_EQ(style.normal.textColor, (engine::Color{0.5f, 0.5f, 0.5f, 1}));
  }
  EXPECT_EQ(style.normal.textColor, red);

  const engine::Color blue{0, 0, 1, 1};
  {
    StyleNormalColorOverride scope(style, blue);
    // Restores red early. The blue set afterwards must survive the end of the scope, which shows
    // that the destructor does not restore again.
    scope.Dispose();
    EXPECT_EQ(style.normal.textColor, red);
    style.normal.textColor = blue;
  }
  EXPECT_EQ(style.normal.textColor, blue);  // disposed once only
  EXPECT_EQ(ColorUtility::WithAlpha(red, 0.25f), (engine::Color{1, 0, 0, 0.25f}));
}

TEST_F(AttributesTest, AnAttributeIsRefusedWhereItsClassMayNotBePlaced) {
  try {
    TypeRegistry::RegisterModule("Misplaced", [](engine::ModuleBuilder& m) {
      m.Class<Labels::Misplaced>("Labels.Misplaced").Field("value", &Labels::Misplaced::value).Attr<NameAttribute>("x");
    });
    // Reached only when registration did not throw.
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "The attribute 'Ostrel.ActionSequencer.NameAttribute' is not valid on a field.");
  }
}

TEST(Attributes, ConstructorsStoreTheirArguments) {
  const ShowIconAttribute byName(std::string("clip"));
  EXPECT_EQ(byName.iconName, "clip");
  EXPECT_EQ(byName.fromType, nullptr);
  const ShowIconAttribute byType(&TypeRegistry::Of<float>());
  EXPECT_FALSE(byType.iconName.has_value());
  EXPECT_EQ(ColorAttribute(0.1f, 0.2f, 0.3f, 0.4f).Color, (engine::Color{0.1f, 0.2f, 0.3f, 0.4f}));
  // Only the type is passed, so this reads the flag's default.
  EXPECT_FALSE(CustomInspectors(nullptr)._editorForChildClasses);
  const OptionRelateParamAttribute related("mode", {engine::Box::From(std::int32_t{2})});
  EXPECT_EQ(related.argsValue.at(0).As<std::int32_t>(), 2);
  const RequiredAttribute required;
  EXPECT_NE(dynamic_cast<const engine::PropertyAttribute*>(&required), nullptr);
}

}  // namespace

/*
 * Pins the exact JSON text for a small registered hierarchy, for single floats, and for values
 * that must be refused. Item and Base carry one member for nearly every form the writer knows,
 * along with members that must stay out. Tests that box an Item call Register first, because the
 * writer reads members from the registry; the float test needs only plain values and skips it.
 */
#include "engine/plain_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/type_registry.h"

namespace PlainJsonTest {

enum class Mode : std::int32_t { Off = 0, On = 1 };
// Each named flag is a single bit, so 3 is A with B, and 8 is a bit without a name.
enum class Bits : std::int32_t { None = 0, A = 1, B = 2, C = 4 };

// Of these members only `speed` may reach the JSON, and it must come after all of Item's.
struct Base {
  virtual ~Base() = default;
  float speed = 0.1f;
  std::int32_t hidden = 7;   // private, not persisted
  std::int32_t skipped = 8;  // excluded
};
// `ratio` and `speed` are both 0.1, but one is a double written unrounded and the other a float
// that needs rounding to print the same.
struct Item : Base {
  std::optional<std::string> label;
  double ratio = 0.1;
  Mode mode = Mode::On;
  // No member equals 3, so this takes the path that joins names and gives "A,B".
  Bits bits = static_cast<Bits>(3);
  engine::Color tint{1, 0.5f, 0, 1};
  std::vector<std::int32_t> counts{1, 2};
  // Null by default, which ends the nesting and shows up as null in the inner object.
  std::shared_ptr<Item> next;
  static inline std::int32_t shared = 3;  // static: never written
};

}  // namespace PlainJsonTest

ENGINE_DECLARE_TYPE(PlainJsonTest::Mode, "PlainJsonTest.Mode", void);
ENGINE_DECLARE_TYPE(PlainJsonTest::Bits, "PlainJsonTest.Bits", void);
ENGINE_DECLARE_TYPE(PlainJsonTest::Base, "PlainJsonTest.Base", void);
// The last argument names the base class, in step with the Base<Base>() call in Register; the
// other types have void there.
ENGINE_DECLARE_TYPE(PlainJsonTest::Item, "PlainJsonTest.Item", PlainJsonTest::Base);

namespace {

using namespace PlainJsonTest;
using engine::Box;
using engine::PlainJson;

void Register() {
  // A function-local static is initialised once, so the module is registered a single time however
  // many tests call this.
  static const bool registered = [] {
    engine::TypeRegistry::RegisterModule("PlainJsonTest", [](engine::ModuleBuilder& m) {
      m.Enum<Mode>("PlainJsonTest.Mode").Member("Off", Mode::Off).Member("On", Mode::On);
      m.Enum<Bits>("PlainJsonTest.Bits").Flags().Member("None", Bits::None).Member("A", Bits::A).Member("B", Bits::B).Member("C", Bits::C);
      auto base = m.Class<Base>("PlainJsonTest.Base");
      base.Field("speed", &Base::speed);
      // Private and not marked persisted, so the writer must skip it.
      base.Field("hidden", &Base::hidden).Private();
      base.Field("skipped", &Base::skipped).Excluded();
      auto item = m.Class<Item>("PlainJsonTest.Item").Base<Base>();
      item.Field("label", &Item::label);
      item.Field("ratio", &Item::ratio);
      item.Field("mode", &Item::mode);
      item.Field("bits", &Item::bits);
      item.Field("tint", &Item::tint);
      item.Field("counts", &Item::counts);
      item.Field("next", &Item::next);
      // Registered on purpose: the expected text shows that a static field is left out even when
      // the registry knows it.
      item.StaticField("shared", &Item::shared);
    });
    return true;
  }();
  (void)registered;
}

// Both levels list Item's own members in registration order and then `speed`, which proves the
// derived-first order for nested objects too.
TEST(PlainJsonTest, MembersMostDerivedFirstWithoutTags) {
  Register();
  auto item = std::make_shared<Item>();
  item->next = std::make_shared<Item>();
  item->next->label = "inner";
  item->next->mode = Mode::Off;
  item->next->bits = static_cast<Bits>(8);  // no member covers it: the number
  EXPECT_EQ(PlainJson::ToText(Box::From(item)),
            R"({"label":null,"ratio":0.1,"mode":"On","bits":"A,B","tint":{"r":1.0,"g":0.5,"b":0.0,"a":1.0},)"
            R"("counts":[1,2],"next":{"label":"inner","ratio":0.1,"mode":"Off","bits":8,)"
            R"("tint":{"r":1.0,"g":0.5,"b":0.0,"a":1.0},"counts":[1,2],"next":null,"speed":0.1},"speed":0.1})");
  EXPECT_EQ(PlainJson::ToText(Box()), "null");
}

TEST(PlainJsonTest, FloatsRoundedToSevenDigits) {
  struct Case {
    float value;
    const char* text;
  };
  // Covers a sign kept on zero, seven digits left alone, exponent form, and rounding of longer
  // numbers: 3.14159265 becomes 3.141593 and 12345678 becomes 12345680.
  const Case cases[] = {{0.1f, "0.1"}, {5, "5.0"}, {0, "0.0"}, {-0.0f, "-0.0"}, {1234567, "1234567.0"},
                        {1e-5f, "1e-05"}, {3.14159265f, "3.141593"}, {12345678, "12345680.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlainJson::ToText(Box::From(c.value)), c.text);
  }
}

TEST(PlainJsonTest, ValuesJsonCannotHoldAreErrors) {
  Register();
  auto item = std::make_shared<Item>();
  // NaN goes through the float path and the infinity below through the double path. Each is set
  // back to 0 before the next check, so that only one cause can raise the error.
  item->speed = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(PlainJson::ToText(Box::From(item)), std::domain_error);
  item->speed = 0;
  item->ratio = std::numeric_limits<double>::infinity();
  EXPECT_THROW(PlainJson::ToText(Box::From(item)), std::domain_error);
  item->ratio = 0;
  item->next = item;  // a cycle
  EXPECT_THROW(PlainJson::ToText(Box::From(item)), std::invalid_argument);
  item->next = nullptr;  // break it for the leak checker
}

}  // namespace

/*
 * Exercises the serializer through its text entry points: sample classes are registered, object
 * graphs built from them are written and compared with exact JSON, and JSON is read back into
 * objects or into an error message. The fixture registers the classes before each test body, since
 * reads look their target type up in the registry. Its helpers turn a raised SerializationError
 * into plain text, so a fault can be compared as a string together with its member path. Expected
 * texts depend on member order, default values and type names declared here, so changing a sample
 * class means changing those strings too.
 */
#include "engine/json_serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/type_registry.h"

namespace SerTest {

// Not registered as flags, so it stands for a single choice: "Fast" or 2 reads as Fast, while 7
// and "Slow,Fast" are refused.
enum class Mode { Off = 0, Slow = 1, Fast = 2 };
// The values are separate bits, so members combine: Left | Top is 1 | 4 = 5 and is written as
// "Left,Top".
enum class Sides { Left = 1, Right = 2, Top = 4 };

// The virtual destructor makes the hierarchy polymorphic, which the dynamic_pointer_cast checks in
// the tests need.
struct Item {
  virtual ~Item() = default;
  float at = 0;
  std::optional<std::string> name;
};
// The pure virtual Area makes this class abstract, so a place declared as Shape can only be filled
// by an object whose tag names a concrete descendant.
struct Shape : Item {
  virtual float Area() const = 0;
};
struct Circle : Shape {
  float radius = 1;
  float Area() const override { return radius * radius; }
};
// Two levels below the abstract base, with a field of its own.
struct Ring : Circle {
  float inner = 0.5f;
};
// Only gives Inner an enclosing class; the nested type is registered with "+" in its name, and the
// tag must carry that spelling.
struct Outer {
  struct Inner : Item {};
};
// Shares no base with Item or Holder, so a tag naming it is known to the registry yet refused as
// unrelated.
struct Other {
  virtual ~Other() = default;
  int32_t n = 0;
};
// Declaring a constructor with a parameter suppresses the implicit default one, which leaves the
// reader no way to build this class.
struct NoMaker : Item {
  explicit NoMaker(int) {}
};

// Several defaults are deliberately distinct from zero or empty (i is 7, text is "x", list is {1,
// 2}), so a test can tell a member that kept its constructor value from one that was overwritten.
struct Values {
  virtual ~Values() = default;
  float f = 0;
  double d = 0;
  int32_t i = 7;
  int64_t l = 0;
  uint8_t b = 0;
  bool flag = false;
  Mode mode = Mode::Off;
  Sides sides = Sides::Left;
  engine::Color color{1, 1, 1, 1};
  std::string text = "x";
  // Starts engaged, so reading null has a visible effect: the optional becomes empty, whereas an
  // absent member would leave "set".
  std::optional<std::string> label = "set";
  std::vector<float> list = {1, 2};
  // An untyped place: an object stored here is written with its tag, and an object read here
  // without one is refused.
  engine::Box any;
};

// Child and Holder point at each other; the forward declaration suffices because smart pointer
// members may name an incomplete type.
struct Holder;
struct Child {
  virtual ~Child() = default;
  std::weak_ptr<Holder> owner;  // a back reference
  std::shared_ptr<Holder> loop;  // owning
};
struct Holder {
  virtual ~Holder() = default;
  std::vector<std::shared_ptr<Item>> items;
  std::shared_ptr<Item> first;
  std::shared_ptr<Item> second;
  std::vector<std::shared_ptr<Child>> children;
  std::shared_ptr<Holder> next;
  std::vector<std::shared_ptr<Shape>> shapes;

 private:
  // These two private fields differ only in how Reflect marks them: _kept is Persisted and appears
  // in the output as 4.0, while _hidden never does.
  float _hidden = 3;
  float _kept = 4;

 public:
  float hidden() const { return _hidden; }
  float kept() const { return _kept; }
  // Being a static member gives this function access to the private fields' addresses. The order
  // of the calls is the order of the members in the expected JSON.
  static void Reflect(engine::ClassBuilder<Holder>& b) {
    b.Field("items", &Holder::items);
    b.Field("first", &Holder::first);
    b.Field("second", &Holder::second);
    b.Field("children", &Holder::children);
    b.Field("next", &Holder::next);
    b.Field("shapes", &Holder::shapes);
    b.Field("_hidden", &Holder::_hidden).Private();
    b.Field("_kept", &Holder::_kept).Private().Persisted();
  }
};

}  // namespace SerTest

ENGINE_DECLARE_TYPE(SerTest::Mode, "SerTest.Mode", void);
ENGINE_DECLARE_TYPE(SerTest::Sides, "SerTest.Sides", void);
ENGINE_DECLARE_TYPE(SerTest::Item, "SerTest.Item", void);
ENGINE_DECLARE_TYPE(SerTest::Shape, "SerTest.Shape", SerTest::Item);
ENGINE_DECLARE_TYPE(SerTest::Circle, "SerTest.Circle", SerTest::Shape);
ENGINE_DECLARE_TYPE(SerTest::Ring, "SerTest.Ring", SerTest::Circle);
ENGINE_DECLARE_TYPE(SerTest::Outer::Inner, "SerTest.Outer+Inner", SerTest::Item);
ENGINE_DECLARE_TYPE(SerTest::Outer, "SerTest.Outer", void);
ENGINE_DECLARE_TYPE(SerTest::Other, "SerTest.Other", void);
ENGINE_DECLARE_TYPE(SerTest::NoMaker, "SerTest.NoMaker", SerTest::Item);
ENGINE_DECLARE_TYPE(SerTest::Values, "SerTest.Values", void);
ENGINE_DECLARE_TYPE(SerTest::Child, "SerTest.Child", void);
ENGINE_DECLARE_TYPE(SerTest::Holder, "SerTest.Holder", void);

namespace {

using engine::Box;
using engine::JsonSerializer;
using engine::SerializationError;
using engine::TypeRegistry;
using namespace SerTest;

// Runs before each test, but the initializer of a function-local static runs once per process, so
// the module is registered a single time however many tests run.
void RegisterTestTypes() {
  static const bool registered = [] {
    TypeRegistry::RegisterModule("SerTest", [](engine::ModuleBuilder& m) {
      m.Enum<Mode>("SerTest.Mode").Member("Off", Mode::Off).Member("Slow", Mode::Slow).Member("Fast", Mode::Fast);
      m.Enum<Sides>("SerTest.Sides")
          .Flags()
          .Member("Left", Sides::Left)
          .Member("Right", Sides::Right)
          .Member("Top", Sides::Top);
      auto item = m.Class<Item>("SerTest.Item");
      item.Field("at", &Item::at);
      item.Field("name", &Item::name);
      m.Class<Shape>("SerTest.Shape").Base<Item>();
      m.Class<Circle>("SerTest.Circle").Base<Shape>().Field("radius", &Circle::radius);
      m.Class<Ring>("SerTest.Ring").Base<Circle>().Field("inner", &Ring::inner);
      m.Class<Outer>("SerTest.Outer");
      m.Class<Outer::Inner>("SerTest.Outer+Inner").Base<Item>();
      m.Class<Other>("SerTest.Other").Field("n", &Other::n);
      // Registered although it cannot be built, so its tag fails for the lack of a constructor and
      // not as an unknown name.
      m.Class<NoMaker>("SerTest.NoMaker").Base<Item>();
      auto values = m.Class<Values>("SerTest.Values");
      values.Field("f", &Values::f);
      values.Field("d", &Values::d);
      values.Field("i", &Values::i);
      values.Field("l", &Values::l);
      values.Field("b", &Values::b);
      values.Field("flag", &Values::flag);
      values.Field("mode", &Values::mode);
      values.Field("sides", &Values::sides);
      values.Field("color", &Values::color);
      values.Field("text", &Values::text);
      values.Field("label", &Values::label);
      values.Field("list", &Values::list);
      values.Field("any", &Values::any);
      // No fields are added here; those of Holder come from its own Reflect function.
      m.Class<Holder>("SerTest.Holder");
      auto child = m.Class<Child>("SerTest.Child");
      child.Field("owner", &Child::owner);
      child.Field("loop", &Child::loop);
    });
    return true;
  }();
  (void)registered;
}

}  // namespace

namespace {

class JsonSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestTypes(); }

  static std::string Write(const Box& value, bool compressed = true) { return JsonSerializer::ToText(value, compressed); }
  // Takes the result out as a pointer to T even when the tag selected a class derived from T, as
  // when Item is requested and a Ring is built.
  template <class T>
  static std::shared_ptr<T> Read(std::string_view text) {
    return JsonSerializer::FromText(text, TypeRegistry::Of<T>()).template As<std::shared_ptr<T>>();
  }
  // The error reading `text` as T raises, or "no error".
  template <class T>
  static std::string ReadError(std::string_view text) {
    // Only SerializationError is turned into text; an exception of another type leaves the helper
    // and fails the test.
    try {
      JsonSerializer::FromText(text, TypeRegistry::Of<T>());
    } catch (const SerializationError& error) {
      return error.what();
    }
    return "no error";
  }
  static std::string WriteError(const Box& value) {
    try {
      JsonSerializer::ToText(value, true);
    } catch (const SerializationError& error) {
      return error.what();
    }
    return "no error";
  }
};

TEST_F(JsonSerializerTest, WritesMostDerivedMembersFirstWithTypeTagsWhereTheClassDiffers) {
  auto holder = std::make_shared<Holder>();
  auto circle = std::make_shared<Circle>();
  circle->at = 2;
  circle->radius = 0.1f;
  // Each element's class differs from the declared Item, so each gets a tag. The Ring shows the
  // order over three levels: inner, then radius, then at and name.
  holder->items = {circle, std::make_shared<Ring>(), std::make_shared<Outer::Inner>()};
  holder->items[2]->name = "n";
  holder->first = std::make_shared<Item>();  // of the declared class: no tag
  EXPECT_EQ(Write(Box::From(holder)),
            R"({"items":[{"radius":0.1,"at":2.0,"name":null,"$type":"SerTest.Circle"},)"
            R"({"inner":0.5,"radius":1.0,"at":0.0,"name":null,"$type":"SerTest.Ring"},)"
            R"({"at":0.0,"name":"n","$type":"SerTest.Outer+Inner"}],)"
            R"("first":{"at":0.0,"name":null},"second":null,"children":[],"next":null,"shapes":[],)"
            R"("_kept":4.0,"$type":"SerTest.Holder"})");
  EXPECT_EQ(Write(Box::From(std::make_shared<Item>()), false),
            "{\n    \"at\": 0.0,\n    \"name\": null,\n    \"$type\": \"SerTest.Item\"\n}");
  EXPECT_EQ(Write(Box()), "null");
}

TEST_F(JsonSerializerTest, FloatsAreRoundedToSevenDigitsAndDoublesAreNot) {
  const struct {
    float value;
    const char* text;
  } floats[] = {{0.1f, "0.1"},         {5, "5.0"},
                {0, "0.0"},            {-0.0f, "-0.0"},
                {1e-5f, "1e-05"},      {1234567, "1234567.0"},
                {12345678, "12345680.0"}, {std::numeric_limits<float>::denorm_min(), "1.401298e-45"}};
  // Each text is checked in both directions, written from the float and read into a float member.
  // 12345678 has eight digits, so rounding to seven gives 12345680.
  for (const auto& c : floats) {
    EXPECT_EQ(Write(Box::From(c.value)), c.text) << c.value;
    auto values = Read<Values>(std::string(R"({"f":)") + c.text + "}");
    // Compares with the text's value, not with c.value, because rounding may change the number:
    // 12345678 comes back as 12345680.
    EXPECT_EQ(values->f, static_cast<float>(std::strtod(c.text, nullptr))) << c.text;
  }
  EXPECT_EQ(Write(Box::From(0.1)), "0.1");
  EXPECT_EQ(Write(Box::From(1.0 / 3)), "0.3333333333333333");
}

TEST_F(JsonSerializerTest, ValuesRoundTrip) {
  auto values = std::make_shared<Values>();
  values->f = 2.5f;
  values->d = 0.1;
  values->i = -3;
  // 2^40 needs more than 32 bits, so narrowing anywhere on the way would show.
  values->l = 1LL << 40;
  values->b = 255;
  values->flag = true;
  values->mode = Mode::Fast;
  values->sides = static_cast<Sides>(1 | 4);
  values->color = {0.5f, 0.25f, 0, 1};
  values->text = "a \"q\" é";
  values->label = std::nullopt;
  values->list = {0.1f, 3};
  auto circle = std::make_shared<Circle>();
  values->any = Box::From(circle);
  const std::string text = Write(Box::From(values));
  EXPECT_EQ(text,
            R"({"f":2.5,"d":0.1,"i":-3,"l":1099511627776,"b":255,"flag":true,"mode":"Fast","sides":"Left,Top",)"
            R"("color":{"r":0.5,"g":0.25,"b":0.0,"a":1.0},"text":"a \"q\" é","label":null,"list":[0.1,3.0],)"
            R"("any":{"radius":1.0,"at":0.0,"name":null,"$type":"SerTest.Circle"},"$type":"SerTest.Values"})");
  auto back = Read<Values>(text);
  EXPECT_EQ(back->f, 2.5f);
  EXPECT_EQ(back->d, 0.1);
  EXPECT_EQ(back->l, 1LL << 40);
  EXPECT_EQ(back->b, 255);
  EXPECT_EQ(back->mode, Mode::Fast);
  EXPECT_EQ(back->sides, values->sides);
  EXPECT_EQ(back->color, values->color);
  EXPECT_EQ(back->text, values->text);
  EXPECT_FALSE(back->label.has_value());
  EXPECT_EQ(back->list, values->list);
  // The tag inside the untyped member brings back the exact class, not just some object.
  ASSERT_TRUE(back->any.Is<std::shared_ptr<Circle>>());
  // Writing the copy again also covers members without a check of their own, such as i and flag.
  EXPECT_EQ(Write(Box::From(back)), text);
}

TEST_F(JsonSerializerTest, ReadingIsLenientWhereTheFormAllows) {
  // Extra members, reserved names and any order; absent members keep their defaults.
  auto values = Read<Values>(R"({"zzz":[1],"$version":2,"f":3,"sides":"Left, Right","mode":2,"label":null})");
  EXPECT_EQ(values->f, 3.0f);  // an integer into a float
  // The blank after the comma is accepted: Left is 1 and Right is 2, giving 3.
  EXPECT_EQ(values->sides, static_cast<Sides>(3));
  EXPECT_EQ(values->mode, Mode::Fast);
  EXPECT_FALSE(values->label.has_value());
  EXPECT_EQ(values->i, 7);
  EXPECT_EQ(values->text, "x");
  EXPECT_EQ(values->list, (std::vector<float>{1, 2}));
  // A null list loads as an empty one; the root's tag picks a derived class of the request.
  auto holder = Read<Holder>(R"({"items":null,"shapes":[{"$type":"SerTest.Ring","inner":2}]})");
  EXPECT_TRUE(holder->items.empty());
  ASSERT_EQ(holder->shapes.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<Ring>(holder->shapes[0])->inner, 2.0f);
  auto item = Read<Item>(R"({"$type":"SerTest.Ring","radius":3})");
  ASSERT_NE(std::dynamic_pointer_cast<Ring>(item), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<Ring>(item)->radius, 3.0f);
}

TEST_F(JsonSerializerTest, AnObjectReachedTwiceIsWrittenOnceWithAnId) {
  auto holder = std::make_shared<Holder>();
  // Both members share one object. The root is reached first and takes id "1", so this circle gets
  // "2"; the child is reached once and gets none.
  holder->first = holder->second = std::make_shared<Circle>();
  auto child = std::make_shared<Child>();
  child->owner = holder;  // a back reference through a non-owning member
  holder->children = {child};
  const std::string text = Write(Box::From(holder));
  EXPECT_EQ(text, R"({"items":[],"first":{"radius":1.0,"at":0.0,"name":null,"$type":"SerTest.Circle","$id":"2"},)"
                  R"("second":{"$ref":"2"},"children":[{"owner":{"$ref":"1"},"loop":null}],"next":null,)"
                  R"("shapes":[],"_kept":4.0,"$type":"SerTest.Holder","$id":"1"})");
  // The owner's $ref "1" stands earlier in the text than the root's closing $id, so reading must
  // resolve a reference to an object that is still being filled.
  auto back = Read<Holder>(text);
  EXPECT_EQ(back->first, back->second);
  ASSERT_EQ(back->children.size(), 1u);
  EXPECT_EQ(back->children[0]->owner.lock(), back);
  EXPECT_EQ(Write(Box::From(back)), text);

  // A cycle of owners is written (the writer ends) but refused on reading.
  holder->next = holder;
  const std::string cycle = Write(Box::From(holder));
  // Breaks the ownership cycle; otherwise the holder would keep itself alive and never be freed.
  holder->next.reset();
  EXPECT_NE(cycle.find(R"("next":{"$ref":"1"})"), std::string::npos) << cycle;
  // The same reference is accepted in Child::owner, which is weak; next is a shared_ptr, so
  // accepting it would build an object that owns itself.
  EXPECT_EQ(ReadError<Holder>(cycle), "next: $ref '1' to an enclosing object from an owning member");
}

TEST_F(JsonSerializerTest, MalformedInputRaisesWithItsMemberPath) {
  // Each row pairs an input with the complete what() text, so both the path and the wording are
  // fixed. An error at the root has no path prefix.
  const struct {
    const char* text;
    const char* error;
  } holderCases[] = {
      {R"({"shapes":[{"radius":1}]})", "shapes[0]: 'SerTest.Shape' is abstract: the object needs a $type"},
      {R"({"shapes":[{"$type":"SerTest.Circle"},{"$type":"Game.Foo"}]})", "shapes[1]: unknown $type 'Game.Foo'"},
      {R"({"shapes":[{"$type":"SerTest.Other"}]})", "shapes[0]: $type 'SerTest.Other' is not a 'SerTest.Shape'"},
      {R"({"shapes":[{"$type":"SerTest.Mode"}]})", "shapes[0]: unknown $type 'SerTest.Mode'"},
      {R"({"items":[{"$type":"SerTest.Shape"}]})", "items[0]: $type 'SerTest.Shape' is abstract"},
      {R"({"items":[{"$type":"SerTest.NoMaker"}]})", "items[0]: $type 'SerTest.NoMaker' has no parameterless constructor"},
      {R"({"items":[{"$type":5}]})", "items[0]: $type must be a string, got a number"},
      {R"({"$type":"SerTest.Other"})", "$type 'SerTest.Other' is not a 'SerTest.Holder'"},
      {R"([1])", "expected an object for 'SerTest.Holder', got an array"},
      {R"({"first":{"$ref":"9"}})", "first: $ref '9' names no $id before it"},
      {R"({"first":{"$id":"1"},"second":{"$id":"1"}})", "second: $id '1' is used twice"},
      {R"({"first":{"$id":"1"},"second":{"$ref":"1","at":2}})", "second: a $ref object has other members"},
      {R"({"next":{"$ref":"1"},"$id":"1"})", "next: $ref '1' to an enclosing object from an owning member"},
      {R"({"first":{"$id":"1"},"children":[{"owner":{"$ref":"1"}}]})",
       "children[0].owner: $ref '1' is a 'SerTest.Item', not a 'SerTest.Holder'"},
      {R"({"next":{"next":{"items":[{"at":"x"}]}}})", "next.next.items[0].at: expected a number for 'System.Single', got a string"},
  };
  for (const auto& c : holderCases) EXPECT_EQ(ReadError<Holder>(c.text), c.error) << c.text;

  // Numbers sit just past or well past a limit: 9223372036854775808 is 2^63, one above the int64_t
  // maximum, and 1e39 exceeds the largest float, about 3.4e38. 1e20 is reported as out of range,
  // 1.5 as not an integer.
  const struct {
    const char* text;
    const char* error;
  } valueCases[] = {
      {R"({"i":3000000000})", "i: 3000000000 is outside the range of 'System.Int32'"},
      {R"({"i":1e20})", "i: 1e+20 is outside the range of 'System.Int32'"},
      {R"({"l":9223372036854775808})", "l: 9223372036854775808 is outside the range of 'System.Int64'"},
      {R"({"f":1e39})", "f: 1e+39 is outside the range of 'System.Single'"},
      {R"({"i":1.5})", "i: 1.5 is not an integer, as 'System.Int32' needs"},
      {R"({"b":-1})", "b: -1 is outside the range of 'System.Byte'"},
      {R"({"i":"3"})", "i: expected an integer for 'System.Int32', got a string"},
      {R"({"f":"3"})", "f: expected a number for 'System.Single', got a string"},
      {R"({"flag":1})", "flag: expected true or false for 'System.Boolean', got a number"},
      {R"({"mode":"Medium"})", "mode: 'Medium' is not a member of 'SerTest.Mode'"},
      {R"({"mode":"Slow,Fast"})", "mode: 'Slow,Fast' names several members of 'SerTest.Mode', not a flag set"},
      {R"({"mode":7})", "mode: 7 is not a value of 'SerTest.Mode'"},
      {R"({"text":null})", "text: A value of type 'null' cannot be used as 'System.String'."},
      {R"({"color":{"r":"x"}})", "color.r: expected a number for 'System.Single', got a string"},
      {R"({"list":[1,"a"]})", "list[1]: expected a number for 'System.Single', got a string"},
      {R"({"list":{}})", "list: expected an array of 'System.Single', got an object"},
      {R"({"any":{"n":1}})", "any: an object in an untyped place needs a $type"},
  };
  for (const auto& c : valueCases) EXPECT_EQ(ReadError<Values>(c.text), c.error) << c.text;

  // rfind with position 0 matches only at the start, so this tests a prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(ReadError<Holder>("{\"items\":[").rfind("malformed JSON: ", 0), 0u);
  // 1e400 is too large for a double, so it is refused while parsing, before any member is reached,
  // and the message has no "d" path.
  EXPECT_EQ(ReadError<Values>(R"({"d":1e400})").rfind("malformed JSON: ", 0), 0u);
}

TEST_F(JsonSerializerTest, DepthIsBoundedOnReadingAndWriting) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"next":)";
  deep += "null";
  for (int i = 0; i < 100000; ++i) deep += "}";
  const std::string error = ReadError<Holder>(deep);
  EXPECT_EQ(error.rfind("next.next.next.", 0), 0u);
  EXPECT_NE(error.find(": nested deeper than 256 levels"), std::string::npos);
  // The root's wrong JSON kind is reported at the first bracket, so the 300 levels below it do not
  // matter.
  EXPECT_EQ(ReadError<Holder>(std::string(300, '[') + std::string(300, ']')),
            "expected an object for 'SerTest.Holder', got an array");

  // Each pass puts a new holder in front of the previous one, giving 301 nested objects without a
  // cycle, more than the 256 levels allowed.
  auto chain = std::make_shared<Holder>();
  for (int i = 0; i < 300; ++i) {
    auto next = std::make_shared<Holder>();
    next->next = chain;
    chain = next;
  }
  EXPECT_NE(WriteError(Box::From(chain)).find("nested deeper than 256 levels"), std::string::npos);
}

TEST_F(JsonSerializerTest, ValuesWithoutAJsonFormFailTheWrite) {
  auto values = std::make_shared<Values>();
  values->f = std::nanf("");
  EXPECT_EQ(WriteError(Box::From(values)), "f: a float that is not finite has no JSON number");
  // Members are written in registration order and the first fault ends the write, so f must be
  // finite again before the fault in d can be seen.
  values->f = 0;
  values->d = std::numeric_limits<double>::infinity();
  EXPECT_EQ(WriteError(Box::From(values)), "d: a double that is not finite has no JSON number");
  values->d = 0;
  // The byte 0xFF never occurs in valid UTF-8. The check accepts whatever message the
  // SerializationError carries.
  values->text = "\xff";
  EXPECT_NE(WriteError(Box::From(values)), "no error");
}

}  // namespace

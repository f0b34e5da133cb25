/*
 * Tests a type registry, the Box value holder and the field, list and enum operations built on
 * them, using small fixture types. The ENGINE_DECLARE_TYPE lines tie fixtures to registry names,
 * and the Shapes module then registers five of them at run time. Registered modules are shared by
 * the tests in the process, so a test that needs the fixtures calls RegisterShapes first. The
 * remaining fixtures stay out of Shapes because the failure tests need types in an unregistered
 * state.
 */
#include "engine/type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace RegistryTest {

struct IShape {
  virtual ~IShape() = default;
  virtual float Area() const = 0;
};
struct Named {
  virtual ~Named() = default;
  std::string name = "unnamed";
};
// Two bases, so the interface sits at an offset inside the object.
struct Square : Named, IShape {
  float side = 2;
  float Area() const override { return side * side; }
};
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
enum class Mode { Off = 0, Read = 1, Write = 2 };
// Has neither a declaration nor a registration, so boxing one must be refused.
struct Unlisted {};
struct Misnamed {};
// Left undeclared on purpose: Orphan names it as its base, and that registration must fail.
struct Detached {};
struct Orphan : Detached {};
// Registered only by the module that throws, so finding it by name would mean a failed
// registration had leaked out.
struct Late {};

}  // namespace RegistryTest

ENGINE_DECLARE_TYPE(RegistryTest::IShape, "Reg.IShape", void);
ENGINE_DECLARE_TYPE(RegistryTest::Named, "Reg.Named", void);
// The third argument gives the base class. The IShape side is attached separately by Implements in
// RegisterShapes.
ENGINE_DECLARE_TYPE(RegistryTest::Square, "Reg.Square", RegistryTest::Named);
ENGINE_DECLARE_TYPE(RegistryTest::Point, "Reg.Point", void);
ENGINE_DECLARE_TYPE(RegistryTest::Mode, "Reg.Mode", void);
ENGINE_DECLARE_TYPE(RegistryTest::Misnamed, "Reg.Right", void);
ENGINE_DECLARE_TYPE(RegistryTest::Orphan, "Reg.Orphan", void);
ENGINE_DECLARE_TYPE(RegistryTest::Late, "Reg.Late", void);

namespace {

using namespace RegistryTest;
using engine::Box;
using engine::TypeRegistry;

// The static local runs the registration once, whichever test calls first. A second
// RegisterModule("Shapes") would throw, so later calls must do nothing.
void RegisterShapes() {
  static const bool done = [] {
    TypeRegistry::RegisterModule("Shapes", [](engine::ModuleBuilder& m) {
      m.Interface<IShape>("Reg.IShape").Method("Area", &IShape::Area);
      m.Class<Named>("Reg.Named").Field("name", &Named::name);
      // Base refuses an unregistered type, as the NoBase case below shows, so Named has to be
      // registered before this line.
      m.Class<Square>("Reg.Square").Base<Named>().Implements<IShape>().Field("side", &Square::side);
      // Only x is exposed as a field; y still travels with the struct when it is boxed.
      m.Struct<Point>("Reg.Point").Field("x", &Point::x);
      m.Enum<Mode>("Reg.Mode").Member("Off", Mode::Off).Member("Read", Mode::Read).Member("Write", Mode::Write).Flags();
    });
    return true;
  }();
  (void)done;
}

TEST(TypeRegistry, CoreAndEngineModulesComeFirstAndHoldThePrimitives) {
  RegisterShapes();
  const auto modules = TypeRegistry::Modules();
  // Fatal on failure, because the indexing and begin() + 2 below need those entries to exist.
  ASSERT_GE(modules.size(), 3u);
  EXPECT_EQ(modules[0]->Name(), "System");
  EXPECT_EQ(modules[1]->Name(), "Engine");
  // Modules of other tests of this program may have come before this one's.
  EXPECT_TRUE(std::any_of(modules.begin() + 2, modules.end(), [](const auto* m) { return m->Name() == "Shapes"; }));
  EXPECT_EQ(TypeRegistry::Of<std::int32_t>().FullName(), "System.Int32");
  EXPECT_EQ(TypeRegistry::Of<float>().Name(), "Single");
  EXPECT_EQ(TypeRegistry::FindByFullName("Reg.Square"), &TypeRegistry::Of<Square>());
  // The element type is reported as the pointed-to class, not as the shared_ptr.
  EXPECT_EQ(TypeRegistry::Of<std::vector<std::shared_ptr<Named>>>().ElementType(), &TypeRegistry::Of<Named>());
}

TEST(TypeRegistry, RegistrationRefusesAWrongNameARepeatAndAnUnregisteredBase) {
  RegisterShapes();
  struct Case {
    const char* module;
    void (*registerTypes)(engine::ModuleBuilder&);
    const char* fragment;
  };
  const Case cases[] = {
      {"WrongName", [](engine::ModuleBuilder& m) { m.Class<Misnamed>("Reg.Wrong"); }, "is named 'Reg.Right'"},
      {"Repeat", [](engine::ModuleBuilder& m) { m.Class<Named>("Reg.Named"); }, "registered already"},
      {"NoBase", [](engine::ModuleBuilder& m) { m.Class<Orphan>("Reg.Orphan").Base<Detached>(); },
       "is not registered"},
      {"Shapes", [](engine::ModuleBuilder&) {}, "module 'Shapes' is registered already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    try {
      TypeRegistry::RegisterModule(c.module, c.registerTypes);
      // Reached only when nothing was thrown. The failure is non-fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.fragment), std::string::npos) << error.what();
    }
  }
}

TEST(TypeRegistry, AModuleWhoseRegistrationRaisesStaysListedAndRaisesWhenSearched) {
  EXPECT_THROW(TypeRegistry::RegisterModule("Broken",
                                            [](engine::ModuleBuilder& m) {
                                              // Late is added before the throw, so the checks
                                              // below cover a registration that stopped halfway.
                                              m.Class<Late>("Reg.Late");
                                              throw std::runtime_error("missing dependency");
                                            }),
               std::runtime_error);
  const engine::ModuleInfo* broken = TypeRegistry::FindModule("Broken");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->LoadError(), "missing dependency");
  EXPECT_THROW(broken->ExportedTypes(), engine::TypeLoadError);
  EXPECT_THROW(broken->FindType("Reg.Late"), engine::TypeLoadError);
  // The search across modules returns null here instead of throwing, unlike a search of the broken
  // module itself.
  EXPECT_EQ(TypeRegistry::FindByFullName("Reg.Late"), nullptr);
}

TEST(Box, RunTimeTypeAndCastsThroughBasesAndInterfaces) {
  RegisterShapes();
  auto square = std::make_shared<Square>();
  const std::shared_ptr<Named> asNamed = square;
  const Box box = Box::From(asNamed);
  EXPECT_EQ(box.Type(), &TypeRegistry::Of<Square>());  // the run-time class, not the static one
  // IShape is the second base, so its address differs from the Named pointer that was boxed. The
  // cast must adjust the pointer just as static_cast does.
  EXPECT_EQ(box.As<std::shared_ptr<IShape>>().get(), static_cast<IShape*>(square.get()));
  EXPECT_EQ(box.As<std::shared_ptr<Named>>().get(), static_cast<Named*>(square.get()));
  EXPECT_EQ(box.AddressAs(TypeRegistry::Of<IShape>()), static_cast<IShape*>(square.get()));
  // Invoked through the interface's method, the call reaches Square's override: side is 2, so the
  // area is 2 * 2 = 4.
  EXPECT_FLOAT_EQ(TypeRegistry::Of<IShape>().GetMethod("Area", engine::BindingFlags::Public |
                                                                   engine::BindingFlags::Instance)
                      ->Invoke(box, {})
                      .As<float>(),
                  4.0f);
  EXPECT_EQ(box, Box::From(square));
}

TEST(Box, UnboxingToAnotherTypeRaisesAnArgumentError) {
  RegisterShapes();
  const Box number = Box::From(std::int32_t{5});
  const Box null;
  EXPECT_THROW(number.As<float>(), std::invalid_argument);
  EXPECT_THROW(number.As<std::shared_ptr<Named>>(), std::invalid_argument);
  EXPECT_THROW(null.As<std::int32_t>(), std::invalid_argument);
  // A null box converts to types that have an empty state, such as shared_ptr and optional, but
  // not to a plain integer.
  EXPECT_EQ(null.As<std::shared_ptr<Named>>(), nullptr);
  EXPECT_EQ(null.As<std::optional<std::string>>(), std::nullopt);
  // The object really is a Named, so the downcast fails on its run-time type.
  EXPECT_THROW(Box::From(std::make_shared<Named>()).As<std::shared_ptr<Square>>(), std::invalid_argument);
  EXPECT_THROW(Box::From(Unlisted{}), std::invalid_argument);  // not registered
  EXPECT_THROW(Box::From(Named{}), std::invalid_argument);     // a reference class by value
  // Two separate structs with equal contents give equal boxes.
  EXPECT_EQ(Box::From(Point{1, 2}), Box::From(Point{1, 2}));
}

TEST(FieldInfo, WritesCheckTheValueAndTheInstanceAndReachABorrowedStruct) {
  RegisterShapes();
  const engine::FieldInfo* side = TypeRegistry::Of<Square>().FindDeclaredField("side");
  auto square = std::make_shared<Square>();
  const Box box = Box::From(square);
  EXPECT_THROW(side->SetValue(box, Box::From(std::string("wide"))), std::invalid_argument);
  EXPECT_THROW(side->SetValue(Box::From(std::make_shared<Named>()), Box::From(3.0f)), std::invalid_argument);
  EXPECT_THROW(side->GetValue(Box()), std::invalid_argument);
  // Still the initial 2, so the rejected writes above changed nothing.
  EXPECT_FLOAT_EQ(square->side, 2.0f);
  side->SetValue(box, Box::From(3.0f));
  EXPECT_FLOAT_EQ(square->side, 3.0f);

  Point point;
  // Borrow refers to the caller's variable instead of copying it, so the write of 7 shows up in
  // point.x. The variable must outlive the box.
  TypeRegistry::Of<Point>().FindDeclaredField("x")->SetValue(Box::Borrow(point), Box::From(7.0f));
  EXPECT_FLOAT_EQ(point.x, 7.0f);
}

TEST(TypeInfo, ListsEnumerationsAndFactories) {
  RegisterShapes();
  const auto& list = TypeRegistry::Of<std::vector<std::shared_ptr<Named>>>();
  // The empty box stands for a null element: it counts towards the size of 2 and reads back as
  // null.
  const Box elements[] = {Box::From(std::make_shared<Square>()), Box()};
  const Box made = list.MakeList(elements);
  EXPECT_EQ(list.ListCount(made), 2u);
  EXPECT_EQ(list.ListAt(made, 0).Type(), &TypeRegistry::Of<Square>());
  EXPECT_TRUE(list.ListAt(made, 1).IsNull());
  EXPECT_THROW(list.ListAt(made, 2), std::invalid_argument);
  const Box wrong[] = {Box::From(1.0f)};
  EXPECT_THROW(list.MakeList(wrong), std::invalid_argument);

  const auto& mode = TypeRegistry::Of<Mode>();
  EXPECT_TRUE(mode.IsFlags());
  EXPECT_EQ(mode.FindEnumMember("Write")->value, 2);
  EXPECT_EQ(mode.EnumToInteger(Box::From(Mode::Read)), 1);
  // 3 is Read | Write (1 | 2), a combination with no member of its own, and it converts unchanged.
  EXPECT_EQ(mode.EnumFromInteger(3).As<Mode>(), static_cast<Mode>(3));
  // An integer box is refused although 1 is the value of Read: the box must hold the enum type
  // itself.
  EXPECT_THROW(mode.EnumToInteger(Box::From(std::int32_t{1})), std::invalid_argument);

  EXPECT_EQ(TypeRegistry::Of<Square>().CreateInstance().Type(), &TypeRegistry::Of<Square>());
  // IShape has a pure virtual method, so no instance can be made.
  EXPECT_THROW(TypeRegistry::Of<IShape>().CreateInstance(), std::invalid_argument);
  EXPECT_FLOAT_EQ(TypeRegistry::Of<Point>().CreateInstance().As<Point>().y, 0.0f);
}

}  // namespace

/*
 * Exercises the ReflectionTools queries on a small set of sample types: type lookup,
 * implementations, member access, dotted paths, delegates and attributes. RegisterGame describes
 * the samples to the type registry, and the fixture runs it once per process, after the framework
 * module, so the tests share one registry and whatever the tools have cached. The expected numbers
 * are the defaults and return values of the samples, and the expected lists of implementations and
 * paths follow the order of registration, so a change to a sample or to that order must be matched
 * in the tests.
 */
#include "sequencer/reflection_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/attributes.h"
#include "sequencer/framework_types.h"
#include "testing/engine_harness.h"

namespace Game {

struct IWeapon {
  virtual ~IWeapon() = default;
  virtual std::int32_t Damage() const = 0;
};
// The default hp of 10 is what the member access test reads back after its refused writes.
struct Unit {
  virtual ~Unit() = default;
  std::int32_t hp = 10;
};
// With two polymorphic bases, the IWeapon part of a Hero has a different address from the Unit
// part, so calls through the interface need a correctly converted pointer. The two Heal overloads
// exist to make a lookup by that name ambiguous.
struct Hero : Unit, IWeapon {
  std::int32_t Damage() const override { return 3; }
  void Heal(std::int32_t) {}
  void Heal(float) {}
  std::string title = "Sir";
};
struct Sword : IWeapon {
  std::int32_t Damage() const override { return 7; }
};
struct Stats {
  float speed = 1.5f;
  std::int32_t level = 2;
};
// Two read-only properties of one nested type.
struct Party {
  std::shared_ptr<Stats> leader = std::make_shared<Stats>();
  std::shared_ptr<Stats> deputy = std::make_shared<Stats>();
  std::shared_ptr<Stats> Leader() const { return leader; }
  std::shared_ptr<Stats> Deputy() const { return deputy; }
};
// Refers to its own type, so a path walk that did not remember visited types would never end.
struct Node {
  std::shared_ptr<Node> next;
  std::int32_t value = 0;
};
// A member declared as the base class.
struct Holder {
  // The relative member test stores a Hero here, so the declared type and the run-time type
  // differ.
  std::shared_ptr<Unit> unit;
};
struct Inventory {
  std::vector<std::int32_t> items{10, 11, 12, 13};
  // A negative index turns into a huge size_t, so at() raises std::out_of_range for it as well.
  // That is not the std::invalid_argument which the tests expect for -1.
  std::int32_t Item(std::int32_t index) const { return items.at(static_cast<std::size_t>(index)); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items.size()); }
};
// Covers three kinds of getter: static but registered as private, static and public, and one that
// needs an instance.
struct Config {
  static std::int32_t Secret() { return 42; }
  static std::int32_t Version() { return 1; }
  std::int32_t Level() const { return 0; }
};
// Part belongs to a module whose registration throws, and Late to one registered after the first
// lookup. Neither may be found by name.
struct Part {};
struct Late {};

}  // namespace Game

ENGINE_DECLARE_TYPE(Game::IWeapon, "Game.IWeapon", void);
ENGINE_DECLARE_TYPE(Game::Unit, "Game.Unit", void);
// The third argument names the base class, or void for none. Hero's interface is not given here
// but through Implements in RegisterGame.
ENGINE_DECLARE_TYPE(Game::Hero, "Game.Hero", Game::Unit);
ENGINE_DECLARE_TYPE(Game::Sword, "Game.Sword", void);
ENGINE_DECLARE_TYPE(Game::Stats, "Game.Stats", void);
ENGINE_DECLARE_TYPE(Game::Party, "Game.Party", void);
ENGINE_DECLARE_TYPE(Game::Node, "Game.Node", void);
ENGINE_DECLARE_TYPE(Game::Holder, "Game.Holder", void);
ENGINE_DECLARE_TYPE(Game::Inventory, "Game.Inventory", void);
ENGINE_DECLARE_TYPE(Game::Config, "Game.Config", void);
ENGINE_DECLARE_TYPE(Game::Part, "Broken.Part", void);
ENGINE_DECLARE_TYPE(Game::Late, "Late.Thing", void);

namespace {

using namespace Game;
using engine::Box;
using engine::TypeRegistry;
using Ostrel::ActionSequencer::MenuNameAttribute;
using Ostrel::ActionSequencer::NameAttribute;
using Ostrel::ActionSequencer::ReflectionTools;

void RegisterGame(engine::ModuleBuilder& m) {
  m.Interface<IWeapon>("Game.IWeapon").Method("Damage", &IWeapon::Damage);
  auto unit = m.Class<Unit>("Game.Unit");
  // Both attributes sit on Unit alone, so whatever a query on Hero returns must have been
  // inherited.
  unit.Attr<NameAttribute>("Fighter").Attr<MenuNameAttribute>("Unit menu");
  unit.Field("hp", &Unit::hp);
  auto hero = m.Class<Hero>("Game.Hero").Base<Unit>().Implements<IWeapon>();
  hero.Field("title", &Hero::title);
  // The cast picks one overload, because the address of an overloaded member has no single type.
  // Both are registered under the same name on purpose.
  hero.Method("Heal", static_cast<void (Hero::*)(std::int32_t)>(&Hero::Heal));
  hero.Method("Heal", static_cast<void (Hero::*)(float)>(&Hero::Heal));
  m.Class<Sword>("Game.Sword").Implements<IWeapon>();
  auto stats = m.Class<Stats>("Game.Stats");
  stats.Field("speed", &Stats::speed);
  stats.Field("level", &Stats::level);
  auto party = m.Class<Party>("Game.Party");
  party.Property("leader", &Party::Leader);
  party.Property("deputy", &Party::Deputy);
  auto node = m.Class<Node>("Game.Node");
  node.Field("next", &Node::next);
  node.Field("value", &Node::value);
  m.Class<Holder>("Game.Holder").Field("unit", &Holder::unit);
  auto inventory = m.Class<Inventory>("Game.Inventory");
  // The getter takes an index, which makes Item the indexed counterpart to the plain property
  // Count.
  inventory.Property("Item", &Inventory::Item);
  inventory.Property("Count", &Inventory::Count);
  auto config = m.Class<Config>("Game.Config");
  // Private() hides the getter from RTGetGetMethod, and RTIsStatic then reports false although the
  // C++ function is static.
  config.Property("Secret", &Config::Secret).Private();
  config.Property("Version", &Config::Version);
  config.Property("Level", &Config::Level);
}

class ReflectionToolsTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fixture object is built for each test, but a function-local static is initialised once, so
    // the modules are registered a single time. An exception leaving the lambda would leave the
    // static uninitialised, and the next test would register everything again.
    static const bool registered = [] {
      Ostrel::ActionSequencer::FrameworkModule();  // a game module registers after the framework
      TypeRegistry::RegisterModule("Game", &RegisterGame);
      try {
        // Throws after Part has been added, which gives the lookups a module that failed halfway.
        // The catch below keeps that planned failure from ending SetUp.
        TypeRegistry::RegisterModule("Broken", [](engine::ModuleBuilder& m) {
          m.Class<Part>("Broken.Part");
          throw std::runtime_error("a dependency is missing");
        });
      } catch (const std::runtime_error&) {
      }
      return true;
    }();
    (void)registered;
  }
  const engine::TypeInfo& Of(std::string_view name) { return *TypeRegistry::FindByFullName(name); }
  // Counts error entries whose whole text equals the miss message for this name, so a miss for
  // "Part" does not count towards "Broken.Part". The wording has to match the logged text exactly.
  std::size_t MissLines(const std::string& name) {
    const auto texts = Log().Texts(engine::LogLevel::Error);
    return static_cast<std::size_t>(
        std::count(texts.begin(), texts.end(), "Requested Type with name '" + name + "', could not be loaded"));
  }
};

TEST_F(ReflectionToolsTest, GetTypeByFullQualifiedAndSimpleNameAndMissesLoggedEveryTime) {
  const engine::TypeInfo* hero = &TypeRegistry::Of<Hero>();
  struct Case {
    const char* name;
    const engine::TypeInfo* expected;
  };
  const Case cases[] = {
      {"Game.Hero", hero},           // step 3: a loaded module
      {"Game.Hero, Game", hero},     // step 2: module-qualified
      {"Hero", hero},                // step 4: simple name
      {"System.Int32", &TypeRegistry::Of<std::int32_t>()},  // step 2: the core module
      {"Ostrel.ActionSequencer.NameAttribute", &TypeRegistry::Of<NameAttribute>()},
      {"Broken.Part", nullptr},      // its module raises: skipped
      {"Part", nullptr},
      {"game.hero", nullptr},        // exact, case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReflectionTools::GetType(c.name), c.expected);
  }
  // The loop above asked for this name once, hence one line. The repeated request must add a
  // second.
  EXPECT_EQ(MissLines("Broken.Part"), 1u);
  EXPECT_EQ(ReflectionTools::GetType("Broken.Part"), nullptr);
  EXPECT_EQ(MissLines("Broken.Part"), 2u);  // misses are not cached

  // The simple name is now cached: a second call asks no module.
  const engine::ModuleInfo& game = *TypeRegistry::FindModule("Game");
  // The loop has already resolved "Hero", so the counter is read after that search and must stay
  // the same over the next call.
  const std::size_t searches = game.SearchCount();
  EXPECT_EQ(ReflectionTools::GetType("Hero"), hero);
  EXPECT_EQ(game.SearchCount(), searches);
}

TEST_F(ReflectionToolsTest, AModuleRegisteredAfterFirstUseIsNotSearched) {
  // This lookup makes sure that the tools have been used before LateModule is registered. Without
  // it, the test run on its own would register the module first and prove nothing.
  EXPECT_EQ(ReflectionTools::GetType("Game.Unit"), &TypeRegistry::Of<Unit>());
  TypeRegistry::RegisterModule("LateModule", [](engine::ModuleBuilder& m) { m.Class<Late>("Late.Thing"); });
  EXPECT_EQ(ReflectionTools::GetType("Late.Thing"), nullptr);
  EXPECT_EQ(ReflectionTools::GetType("Thing"), nullptr);
  const auto all = ReflectionTools::GetAllTypes();
  // The registry itself knows Late, while the tools' list does not. Finding Hero exactly once
  // shows that the list is filled and free of duplicates for it.
  EXPECT_EQ(std::count(all.begin(), all.end(), &TypeRegistry::Of<Late>()), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), &TypeRegistry::Of<Hero>()), 1);
}

TEST_F(ReflectionToolsTest, ImplementationsAreConcreteAndTheSameArrayEveryTime) {
  const auto& weapons = ReflectionTools::GetImplementationsOf(TypeRegistry::Of<IWeapon>());
  // The interface itself is left out because it is abstract, whereas the concrete Unit below
  // counts as an implementation of itself.
  EXPECT_EQ(weapons, (std::vector<const engine::TypeInfo*>{&TypeRegistry::Of<Hero>(), &TypeRegistry::Of<Sword>()}));
  const auto& units = ReflectionTools::GetImplementationsOf(TypeRegistry::Of<Unit>());
  EXPECT_EQ(units, (std::vector<const engine::TypeInfo*>{&TypeRegistry::Of<Unit>(), &TypeRegistry::Of<Hero>()}));
  const auto* stored = &weapons;
  const auto* elements = weapons.data();
  // Querying every type makes the cache grow. The reference and the element pointer taken before
  // must still be valid afterwards, since callers may hold on to them.
  for (const engine::TypeInfo* type : ReflectionTools::GetAllTypes()) ReflectionTools::GetImplementationsOf(*type);
  const auto& again = ReflectionTools::GetImplementationsOf(TypeRegistry::Of<IWeapon>());
  EXPECT_EQ(&again, stored);
  EXPECT_EQ(again.data(), elements);
  // Part is a concrete class, yet it is not even listed for itself, because its module failed to
  // register.
  EXPECT_TRUE(ReflectionTools::GetImplementationsOf(TypeRegistry::Of<Part>()).empty());
}

TEST_F(ReflectionToolsTest, FriendlyNameAndStaticProperties) {
  // A null type is valid input here and gives a fixed text. Built-in types have names of their
  // own, such as "Integer" for std::int32_t, and Hero appears without its namespace.
  EXPECT_EQ(ReflectionTools::FriendlyName(nullptr), "NULL");
  EXPECT_EQ(ReflectionTools::FriendlyName(&TypeRegistry::Of<float>()), "Float");
  EXPECT_EQ(ReflectionTools::FriendlyName(&TypeRegistry::Of<std::int32_t>()), "Integer");
  EXPECT_EQ(ReflectionTools::FriendlyName(&TypeRegistry::Of<double>()), "Double");
  EXPECT_EQ(ReflectionTools::FriendlyName(&TypeRegistry::Of<Hero>()), "Hero");

  const auto& config = TypeRegistry::Of<Config>();
  EXPECT_FALSE(ReflectionTools::RTIsStatic(*ReflectionTools::RTGetProperty(config, "Secret")));  // private getter
  EXPECT_TRUE(ReflectionTools::RTIsStatic(*ReflectionTools::RTGetProperty(config, "Version")));
  EXPECT_FALSE(ReflectionTools::RTIsStatic(*ReflectionTools::RTGetProperty(config, "Level")));
  EXPECT_EQ(ReflectionTools::RTGetGetMethod(*ReflectionTools::RTGetProperty(config, "Secret")), nullptr);
}

TEST_F(ReflectionToolsTest, MemberQueriesFindInheritedMembersAndRefuseAnAmbiguousName) {
  const auto& hero = TypeRegistry::Of<Hero>();
  const auto hp = ReflectionTools::RTGetField(hero, "hp");
  ASSERT_TRUE(hp);
  EXPECT_EQ(&hp->DeclaringType(), &TypeRegistry::Of<Unit>());
  // The member remembers the type it was asked for, Hero, separately from the type that declares
  // it, Unit.
  EXPECT_EQ(ReflectionTools::RTReflectedType(hp), &hero);
  const auto fields = ReflectionTools::RTGetFields(hero);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->Name(), "title");  // most derived first
  EXPECT_EQ(fields[1]->Name(), "hp");
  // The name matches both the int and the float overload, and the query throws rather than
  // choosing one.
  EXPECT_THROW(ReflectionTools::RTGetMethod(hero, "Heal"), engine::AmbiguousMatchError);
  EXPECT_FALSE(ReflectionTools::RTGetFieldOrProp(hero, "missing"));
  EXPECT_TRUE(ReflectionTools::RTIsSubclassOf(hero, TypeRegistry::Of<Unit>()));
  // An implemented interface does not count as a base class here, but it does count for
  // assignability in the next check.
  EXPECT_FALSE(ReflectionTools::RTIsSubclassOf(hero, TypeRegistry::Of<IWeapon>()));
  EXPECT_TRUE(ReflectionTools::RTIsAssignableFrom(TypeRegistry::Of<IWeapon>(), hero));
  EXPECT_TRUE(ReflectionTools::RTIsAbstract(TypeRegistry::Of<IWeapon>()));
}

TEST_F(ReflectionToolsTest, MemberAccessWithAndWithoutIndexRefusesWhatDoesNotFit) {
  const auto& type = TypeRegistry::Of<Inventory>();
  const Box inventory = Box::From(std::make_shared<Inventory>());
  const auto item = ReflectionTools::RTGetFieldOrProp(type, "Item");
  const auto count = ReflectionTools::RTGetFieldOrProp(type, "Count");
  // Index 3 selects the last of 10, 11, 12, 13. An index of -1 stands for no index, so Count
  // accepts it and returns 4.
  EXPECT_EQ(ReflectionTools::RTGetFieldOrPropValue(item, inventory, 3).As<std::int32_t>(), 13);
  EXPECT_EQ(ReflectionTools::RTGetFieldOrPropValue(count, inventory, -1).As<std::int32_t>(), 4);
  // Both mismatches are refused: an indexed property without an index, and a plain property with
  // one.
  EXPECT_THROW(ReflectionTools::RTGetFieldOrPropValue(item, inventory, -1), std::invalid_argument);
  EXPECT_THROW(ReflectionTools::RTGetFieldOrPropValue(count, inventory, 3), std::invalid_argument);
  // An empty member yields a null box instead of an error.
  EXPECT_TRUE(ReflectionTools::RTGetFieldOrPropValue({}, inventory).IsNull());
  EXPECT_EQ(ReflectionTools::RTGetFieldOrPropType(count), &TypeRegistry::Of<std::int32_t>());

  auto hero = std::make_shared<Hero>();
  const auto hp = ReflectionTools::RTGetFieldOrProp(TypeRegistry::Of<Hero>(), "hp");
  // A float is not converted to the int32 field, and a Sword is refused as the target because it
  // is no Unit. The check on hp afterwards shows that neither attempt wrote anything.
  EXPECT_THROW(ReflectionTools::RTSetFieldOrPropValue(hp, Box::From(hero), Box::From(2.5f)), std::invalid_argument);
  EXPECT_THROW(ReflectionTools::RTSetFieldOrPropValue(hp, Box::From(std::make_shared<Sword>()), Box::From(1)),
               std::invalid_argument);
  EXPECT_EQ(hero->hp, 10);
  // The typed setter takes a Hero even though hp is declared in Unit, so it has to work for
  // inherited members.
  ReflectionTools::GetFieldOrPropSetter<Hero, std::int32_t>(hp)(*hero, 4);
  EXPECT_EQ(hero->hp, 4);
}

TEST_F(ReflectionToolsTest, RelativeMemberFollowsDeclaredTypesAndTheParentRunTimeTypes) {
  auto holder = std::make_shared<Holder>();
  auto hero = std::make_shared<Hero>();
  holder->unit = hero;
  const Box root = Box::From(holder);
  // The member lookup goes from Holder to the declared type Unit and stops there, although the
  // stored object is a Hero with a title.
  EXPECT_FALSE(ReflectionTools::GetRelativeMember(root, "unit.title"));  // Unit has no title
  const auto hp = ReflectionTools::GetRelativeMember(root, "unit.hp");
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->Name(), "hp");
  // The parent lookup reads the actual values, so for "unit.title" it returns the Hero held in
  // unit. A path with one segment has the root itself as its parent.
  EXPECT_EQ(ReflectionTools::GetRelativeMemberParent(root, "unit.title"), Box::From(hero));
  EXPECT_EQ(ReflectionTools::GetRelativeMemberParent(root, "unit"), root);
  EXPECT_TRUE(ReflectionTools::GetRelativeMemberParent(root, "").IsNull());
  EXPECT_TRUE(ReflectionTools::GetRelativeMemberParent(root, "missing.title").IsNull());
  // The cast selects the overload taking a type, since a bare nullptr does not say which one is
  // meant.
  EXPECT_FALSE(ReflectionTools::GetRelativeMember(static_cast<const engine::TypeInfo*>(nullptr), "unit"));
  // An empty segment between two dots makes the whole path fail; it is not skipped.
  EXPECT_FALSE(ReflectionTools::GetRelativeMember(root, "unit..hp"));
}

TEST_F(ReflectionToolsTest, MemberPathsExpandEachTypeOnceInOneWalk) {
  // The first predicate decides which members are listed, the second which member types are
  // entered.
  const auto isNumber = [](const engine::TypeInfo* t) {
    return t == &TypeRegistry::Of<float>() || t == &TypeRegistry::Of<std::int32_t>();
  };
  const auto isClass = [](const engine::TypeInfo* t) { return t != nullptr && t->Kind() == engine::TypeKind::Class; };
  // The walk enters Stats through leader and lists speed and level. When it reaches deputy, Stats
  // has already been expanded, so no "deputy." paths appear.
  EXPECT_EQ(ReflectionTools::GetMemberPaths(TypeRegistry::Of<Party>(), isNumber, isClass),
            (std::vector<std::string>{"leader.speed", "leader.level"}));
  // Node is the starting type and counts as visited, so next is not entered and only value
  // remains.
  EXPECT_EQ(ReflectionTools::GetMemberPaths(TypeRegistry::Of<Node>(), isNumber, isClass),
            (std::vector<std::string>{"value"}));
  // The title is a string and fails isNumber. The given prefix is put in front of the path as it
  // is, so it must bring its own dot.
  EXPECT_EQ(ReflectionTools::GetMemberPaths(TypeRegistry::Of<Hero>(), isNumber, isClass, "h."),
            (std::vector<std::string>{"h.hp"}));

  struct Pos {
    float x;
  };
  struct Actor {
    Pos pos;
  };
  // The path leaves out the parameter name: a.pos.x becomes "pos.x". A text without a dot, as in
  // the next check, has no member part and gives an empty path.
  EXPECT_EQ(OSTREL_MEMBER_PATH(Actor, a, a.pos.x), "pos.x");
  EXPECT_EQ(ReflectionTools::GetMemberPath("item"), "");
}

TEST_F(ReflectionToolsTest, DelegatesCheckTheSignature) {
  const auto hero = Box::From(std::make_shared<Hero>());
  const auto damage = ReflectionTools::RTGetMethod(TypeRegistry::Of<IWeapon>(), "Damage");
  ASSERT_TRUE(damage);
  // The method comes from the interface but runs on a Hero, so the override returning 3 is called.
  EXPECT_EQ(ReflectionTools::RTCreateDelegate<std::int32_t()>(*damage, hero)(), 3);
  // The delegates from here on are never invoked, so the refusal happens at creation. A wrong
  // return type, an extra parameter and a target that does not implement IWeapon are each
  // rejected.
  EXPECT_THROW(ReflectionTools::RTCreateDelegate<float()>(*damage, hero), std::invalid_argument);
  EXPECT_THROW(ReflectionTools::RTCreateDelegate<std::int32_t(std::int32_t)>(*damage, hero), std::invalid_argument);
  EXPECT_THROW(ReflectionTools::RTCreateDelegate<std::int32_t()>(*damage, Box::From(std::make_shared<Unit>())),
               std::invalid_argument);
}

TEST_F(ReflectionToolsTest, AttributesInheritedUnlessTheirClassSaysNot) {
  const auto& hero = TypeRegistry::Of<Hero>();
  const auto& unit = TypeRegistry::Of<Unit>();
  ASSERT_NE(ReflectionTools::RTGetAttribute<NameAttribute>(hero, true), nullptr);
  EXPECT_EQ(ReflectionTools::RTGetAttribute<NameAttribute>(hero, true)->name, "Fighter");
  EXPECT_EQ(ReflectionTools::RTGetAttribute<NameAttribute>(hero, false), nullptr);
  // Asks for inherited attributes as well, but MenuNameAttribute does not pass to derived classes,
  // so only Unit has it.
  EXPECT_EQ(ReflectionTools::RTGetAttribute<MenuNameAttribute>(hero, true), nullptr);
  EXPECT_EQ(ReflectionTools::RTGetAttribute<MenuNameAttribute>(unit, false)->showName, "Unit menu");
  EXPECT_NE(ReflectionTools::RTGetAttribute<engine::Attribute>(unit, false), nullptr);  // derived classes count
  // An attribute on the class does not carry over to its fields.
  EXPECT_FALSE(ReflectionTools::RTIsDefined<NameAttribute>(ReflectionTools::RTGetField(hero, "hp"), true));
}

}  // namespace

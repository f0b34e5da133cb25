/*
 * Checks, on a one-field class registered here, the exact text of both layouts, the text for null,
 * and how errors come out: saving gives the empty text, loading throws.
 */
#include "sequencer/serializer_extensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace SerializerExtensionsTest {
struct Probe {
  virtual ~Probe() = default;
  float value = 1;
};
}  // namespace SerializerExtensionsTest

ENGINE_DECLARE_TYPE(SerializerExtensionsTest::Probe, "SerializerExtensionsTest.Probe", void);

namespace Ostrel::ActionSequencer {
namespace {

using SerializerExtensionsTest::Probe;

void RegisterProbe() {
  // The static initializer runs once per process, so a second call does not register the module
  // again.
  static const bool registered = [] {
    engine::TypeRegistry::RegisterModule("SerializerExtensionsTest", [](engine::ModuleBuilder& m) {
      m.Class<Probe>("SerializerExtensionsTest.Probe").Field("value", &Probe::value);
    });
    return true;
  }();
  (void)registered;
}

TEST(SerializerExtensionsTest, SerializeGivesTheTextOrEmptyOnAnyErrorAndDeserializeRaises) {
  RegisterProbe();
  auto probe = std::make_shared<Probe>();
  EXPECT_EQ(SerializerExtensions::Serialize(probe, true), R"({"value":1.0,"$type":"SerializerExtensionsTest.Probe"})");
  EXPECT_EQ(SerializerExtensions::Serialize(probe, false),
            "{\n    \"value\": 1.0,\n    \"$type\": \"SerializerExtensionsTest.Probe\"\n}");
  EXPECT_EQ(SerializerExtensions::Serialize(std::shared_ptr<Probe>(), true), "null");
  EXPECT_EQ(SerializerExtensions::Serialize(engine::Box(), false), "null");
  // NaN is not finite and has no JSON form, so the same probe that was saved above now gives the
  // empty text.
  probe->value = std::nanf("");
  EXPECT_EQ(SerializerExtensions::Serialize(probe, true), "");

  EXPECT_EQ(SerializerExtensions::Deserialize<Probe>(R"({"value":2})")->value, 2.0f);
  // 1e39 is valid JSON but lies above the largest float, about 3.4e38, so loading raises instead
  // of storing infinity.
  EXPECT_THROW(SerializerExtensions::Deserialize<Probe>(R"({"value":1e39})"), engine::SerializationError);
  EXPECT_THROW(SerializerExtensions::Deserialize<Probe>("{"), engine::SerializationError);
}

}  // namespace
}  // namespace Ostrel::ActionSequencer

/*
 * Checks the log front end against the entries that the engine harness records. Each kind of
 * message is written once with the switch off and once with it on, and must leave nothing and then
 * exactly one entry. A separate test covers the message and wrapped exception of the exception
 * type.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/ostrel_exception.h"
#include "engine/object.h"
#include "testing/engine_harness.h"

namespace {

using engine::LogLevel;
using Ostrel::Log;

class LogTest : public testing_support::EngineTest {
 protected:
  // The switch is process-wide, so it is closed here to keep one test from leaving it on for the
  // next.
  void TearDown() override {
    Log::Open = false;
    EngineTest::TearDown();
  }
};

struct Case {
  const char* name;
  std::function<void()> write;
  LogLevel level;
  const char* text;
};

TEST_F(LogTest, WritesOnlyWhileOpenAndPassesTextsUnchanged) {
  auto object = engine::GameObject::Create("ctx");
  const Ostrel::OstrelException error("broken");
  const std::vector<Case> cases = {
      {"I", [] { Log::I("info text"); }, LogLevel::Info, "info text"},
      {"W", [] { Log::W(42); }, LogLevel::Warning, "42"},
      {"E", [] { Log::E(std::string("error text")); }, LogLevel::Error, "error text"},
      {"Exception", [&] { Log::Exception(error); }, LogLevel::Exception, "Ostrel::OstrelException: broken"},
      {"Exception with context", [&] { Log::Exception(error, object.Get()); }, LogLevel::Exception,
       "Ostrel::OstrelException: broken"},
      {"null message", [] { Log::I(static_cast<const char*>(nullptr)); }, LogLevel::Info, "Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Log() is the fixture's inherited accessor, while Log::Open names the class, because lookup
    // before "::" ignores functions.
    Log().Clear();
    Log::Open = false;
    c.write();
    EXPECT_TRUE(Log().Entries().empty());
    Log::Open = true;
    c.write();
    // An assertion rather than an expectation: with no entry, the [0] below would read out of
    // range.
    ASSERT_EQ(Log().Entries().size(), 1u);
    EXPECT_EQ(Log().Entries()[0].level, c.level);
    EXPECT_EQ(Log().Entries()[0].text, c.text);
  }
  // The switch is still on from the last case.
  Log().Clear();
  Log::Exception(error, object.Get());
  EXPECT_EQ(Log().Entries().at(0).context, "ctx");
}

TEST(OstrelException, KeepsMessageAndInnerException) {
  const Ostrel::OstrelException plain;
  EXPECT_STRNE(plain.what(), "");
  const Ostrel::OstrelException outer("outer", std::make_exception_ptr(std::runtime_error("inner")));
  EXPECT_STREQ(outer.what(), "outer");
  EXPECT_THROW(std::rethrow_exception(outer.InnerException()), std::runtime_error);
}

}  // namespace

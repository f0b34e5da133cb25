/*
 * Checks which bridge calls StreamingAssetsUtil makes, using a fake bridge that records them, and
 * what callers get back when the bridge answers or throws. The desktop test installs no fake and
 * relies on a file in the test's own folder.
 */
#include "assets/catalog/streaming_assets_util.h"

#include <gtest/gtest.h>

#include "platform/android/fake_android_bridge.h"
#include "testing/engine_harness.h"

namespace Ostrel::Asset {
namespace {

using namespace platform::android;

class StreamingAssetsUtilTest : public testing_support::EngineTest {};

TEST_F(StreamingAssetsUtilTest, AsksTheActivityThroughTheBridgeWithHandlesObtainedOnce) {
  auto fake = InstallFakeBridge();
  // The handler answers by the file name in the first argument, so true and false can both be seen
  // to come back.
  fake->On("CheckAssetExist", [](const RecordedCall& call) -> JavaValue {
    return std::get<std::string>(call.args.at(0)) == "ui_abc.bundle";
  });
  EXPECT_TRUE(StreamingAssetsUtil::FileExists("ui_abc.bundle"));
  EXPECT_FALSE(StreamingAssetsUtil::FileExists("other.bundle"));
  EXPECT_EQ(StreamingAssetsUtil::CurrentActivity(), StreamingAssetsUtil::CurrentActivity());

  const auto& calls = fake->Calls();
  // One FindClass, one static field read and two CheckAssetExist calls: the second FileExists and
  // both CurrentActivity calls reuse the kept handles.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, JavaCallKind::FindClass);
  EXPECT_EQ(calls[0].className, kPlayerClassName);
  EXPECT_EQ(calls[1].kind, JavaCallKind::GetStaticField);
  EXPECT_EQ(calls[1].member, "currentActivity");
  EXPECT_EQ(calls[1].returnType, JavaType::Object);
  EXPECT_EQ(calls[2].kind, JavaCallKind::Call);
  EXPECT_EQ(calls[2].member, "CheckAssetExist");
  EXPECT_EQ(calls[2].returnType, JavaType::Boolean);
  EXPECT_EQ(calls[2].argTypes, std::vector<JavaType>{JavaType::String});
}

TEST_F(StreamingAssetsUtilTest, DesktopActivityAnswersFromTheShippedFolder) {
  Dir().Write("StreamingAssets/ui_abc.bundle", "x");
  EXPECT_TRUE(StreamingAssetsUtil::FileExists("ui_abc.bundle"));
  EXPECT_FALSE(StreamingAssetsUtil::FileExists("missing.bundle"));
}

TEST_F(StreamingAssetsUtilTest, ABridgeFailureReachesTheCaller) {
  auto fake = InstallFakeBridge();
  fake->On("CheckAssetExist", [](const RecordedCall&) -> JavaValue { throw JavaException("java.lang.Error: boom"); });
  EXPECT_THROW(StreamingAssetsUtil::FileExists("ui_abc.bundle"), JavaException);
}

}  // namespace
}  // namespace Ostrel::Asset

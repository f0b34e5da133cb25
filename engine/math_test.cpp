/*
 * Checks the math helpers against hand-computed values, then uses them through transforms and the
 * camera, which run on the engine fixture because they need game objects. Rotated results are
 * compared within a tolerance, as sines and cosines round; exact equality is kept for results that
 * involve no rounding, such as the identity returned for degenerate input.
 */
#include "engine/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/camera.h"
#include "engine/object.h"
#include "engine/transform.h"
#include "testing/engine_harness.h"

namespace engine {
namespace {

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// For a unit quaternion w is the cosine of half the angle, so w = 0.7071 gives 90 degrees. Taking
// |w| makes q and -q, which are the same rotation, give the same angle, between 0 and 180; the
// direction of turn is lost, which is why some tests also look at the sign of y.
float AngleDegrees(Quaternion q) { return 2.0f * std::acos(std::fabs(q.w)) * 180.0f / 3.14159265f; }

TEST(Clamp, TestsTheLowerBoundFirstAndToleratesReversedBounds) {
  struct Case {
    float v, lo, hi, expected;
  };
  const Case cases[] = {
      {5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 10, 0}, {10, 0, 10, 10},
      // hi < lo: below lo gives lo, everything else gives hi.
      {5, 10, 0, 10}, {15, 10, 0, 0}, {10, 10, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Clamp(c.v, c.lo, c.hi), c.expected) << c.v << " in " << c.lo << ".." << c.hi;
  EXPECT_EQ(Clamp01(-0.5f), 0.0f);
  EXPECT_EQ(Clamp01(0.25f), 0.25f);
  EXPECT_EQ(Clamp01(7.0f), 1.0f);
}

TEST(Approximately, IsRelativeWithATinyAbsoluteFloor) {
  const float denormMin = std::numeric_limits<float>::denorm_min();
  EXPECT_TRUE(Approximately(0.0f, 0.0f));
  // The next float after 1 is about 1.2e-7 away, inside the relative tolerance of 1e-6. At 1000
  // the tolerance grows to about 1e-3, so a gap of 0.0005 passes, while 1e-5 at 1 does not.
  EXPECT_TRUE(Approximately(1.0f, std::nextafter(1.0f, 2.0f)));
  EXPECT_TRUE(Approximately(1000.0f, 1000.0005f));
  EXPECT_FALSE(Approximately(1.0f, 1.00001f));
  EXPECT_FALSE(Approximately(0.0f, 1e-30f));
  EXPECT_FALSE(Approximately(0.0f, std::numeric_limits<float>::min()));
  // Eight of the smallest subnormals still count as zero only when subnormals exist.
  EXPECT_TRUE(Approximately(0.0f, 7 * denormMin) || 7 * denormMin == 0.0f);
}

TEST(Rect, EdgesAndConstructionFromEdges) {
  // The negative height puts yMax below yMin: 2 + (-4) = -2. Rebuilding from the edges must give
  // -2 - 2 = -4 again, without swapping them.
  const Rect r{1, 2, 3, -4};
  EXPECT_EQ(r.xMin(), 1);
  EXPECT_EQ(r.yMin(), 2);
  EXPECT_EQ(r.xMax(), 4);
  EXPECT_EQ(r.yMax(), -2);
  EXPECT_EQ(Rect::MinMaxRect(1, 2, 4, -2), r);
}

TEST(Quaternion, RotatesComposesAndInverts) {
  const Quaternion quarterY = Quaternion::AngleAxis(90, {0, 1, 0});
  ExpectNear(quarterY * Vector3{1, 0, 0}, {0, 0, -1});
  ExpectNear(quarterY * Vector3{0, 0, 1}, {1, 0, 0});
  ExpectNear((quarterY * quarterY) * Vector3{1, 0, 0}, {-1, 0, 0});
  // Composition applies the right-hand rotation first.
  const Quaternion quarterX = Quaternion::AngleAxis(90, {1, 0, 0});
  // The two orders differ for this vector: turning about y first takes +x to -z and then about x
  // to +y, while the reverse order would end at -z.
  ExpectNear((quarterX * quarterY) * Vector3{1, 0, 0}, quarterX * (quarterY * Vector3{1, 0, 0}));
  ExpectNear(Quaternion::Inverse(quarterY) * (quarterY * Vector3{1, 2, 3}), {1, 2, 3});
  EXPECT_EQ(Quaternion::AngleAxis(45, {}), Quaternion{});
  EXPECT_EQ(Quaternion::Inverse({0, 0, 0, 0}), Quaternion{});
}

TEST(Quaternion, LerpUnclampedTakesTheShorterArcAndExtrapolates) {
  const Quaternion a{};
  const Quaternion b = Quaternion::AngleAxis(90, {0, 1, 0});
  const Quaternion negatedB{-b.x, -b.y, -b.z, -b.w};

  EXPECT_NEAR(AngleDegrees(Quaternion::LerpUnclamped(a, b, 0)), 0, 1e-3);
  EXPECT_NEAR(AngleDegrees(Quaternion::LerpUnclamped(a, b, 0.5f)), 45, 1e-3);
  EXPECT_NEAR(AngleDegrees(Quaternion::LerpUnclamped(a, b, 1)), 90, 1e-3);
  // -b is the same rotation; the blend goes the short way to it.
  const Quaternion viaNegated = Quaternion::LerpUnclamped(a, negatedB, 0.5f);
  EXPECT_NEAR(AngleDegrees(viaNegated), 45, 1e-3);
  EXPECT_GT(viaNegated.w, 0);
  // Beyond 1 it overshoots past b about the same axis, and the result stays unit length.
  const Quaternion over = Quaternion::LerpUnclamped(a, b, 1.5f);
  // The blend is linear before normalising, so the angle doesn't grow evenly with k. Here y = 1.5
  // * 0.7071 = 1.061 and w = 1 - 1.5 * 0.2929 = 0.561, which is about 124 degrees and not 135;
  // hence the loose bound.
  EXPECT_GT(AngleDegrees(over), 100);
  EXPECT_GT(over.y, 0);
  EXPECT_NEAR(Quaternion::Dot(over, over), 1, 1e-5);
  const Quaternion under = Quaternion::LerpUnclamped(a, b, -0.5f);
  EXPECT_LT(under.y, 0);

  // Never NaN: degenerate blends give the identity.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Quaternion::LerpUnclamped({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f), Quaternion{});
  EXPECT_EQ(Quaternion::LerpUnclamped(a, b, std::nanf("")), Quaternion{});
  EXPECT_EQ(Quaternion::LerpUnclamped(a, b, inf), Quaternion{});
}

class TransformTest : public testing_support::EngineTest {};

TEST_F(TransformTest, MapsPointsThroughARotatedScaledParentChainAndBack) {
  auto root = GameObject::Create("root");
  auto child = GameObject::Create("child");
  root->transform().localPosition = {10, 0, 0};
  root->transform().localRotation = Quaternion::AngleAxis(90, {0, 1, 0});
  root->transform().localScale = {2, 2, 2};
  child->transform().SetParent(root);
  child->transform().localPosition = {1, 0, 0};
  child->transform().localScale = {1, 3, 1};

  // The parent applies scale, then rotation, then translation: (1, 0, 0) doubles to (2, 0, 0),
  // turns to (0, 0, -2) and moves to (10, 0, -2).
  ExpectNear(child->transform().position(), {10, 0, -2});
  // The child's own scale comes first: y = 1 becomes 3, and the parent's scale makes it 6.
  ExpectNear(child->transform().TransformPoint({0, 1, 0}), {10, 6, -2});
  ExpectNear(child->transform().TransformPoint({0, 0, 1}), {12, 0, -2});
  EXPECT_NEAR(AngleDegrees(child->transform().rotation()), 90, 1e-3);

  const Vector3 points[] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5f, 7}};
  for (const Vector3& p : points) ExpectNear(child->transform().InverseTransformPoint(child->transform().TransformPoint(p)), p);

  // A destroyed parent leaves the child in world space.
  DestroyImmediate(root);
  EXPECT_FALSE(child->transform().parent());
  // With the parent gone, the local position (1, 0, 0) is read as the world position.
  ExpectNear(child->transform().position(), {1, 0, 0});
}

TEST_F(TransformTest, RefusesCyclesAndInvertsZeroScaleToZero) {
  auto a = GameObject::Create("a");
  auto b = GameObject::Create("b");
  b->transform().SetParent(a);
  EXPECT_THROW(a->transform().SetParent(a), std::invalid_argument);
  // b already sits under a, so this would close a loop. The check after it shows that a refused
  // call leaves the parent unset.
  EXPECT_THROW(a->transform().SetParent(b), std::invalid_argument);
  EXPECT_FALSE(a->transform().parent());
  b->transform().SetParent(nullptr);
  EXPECT_FALSE(b->transform().parent());

  a->transform().localScale = {0, 1, 1};
  // A zero scale has no inverse, so that axis must come back as 0 rather than as infinity or NaN,
  // with the other axes unaffected.
  ExpectNear(a->transform().InverseTransformPoint({5, 6, 7}), {0, 6, 7});
}

TEST_F(TransformTest, CameraProjectsToViewCoordinatesWithYUp) {
  auto object = GameObject::Create("camera");
  auto camera = object->AddComponent<Camera>();
  camera->fieldOfView = 90;  // tan(45°) = 1: the view is as high as it is far
  camera->aspect = 2;

  ExpectNear(camera->WorldToViewportPoint({0, 0, 10}), {0.5f, 0.5f, 10});
  // At depth 10 the view reaches 10 up and, with aspect 2, 20 sideways from its centre. So x = 0.5
  // + 10 / 40 and y = 0.5 + 5 / 20, both 0.75.
  ExpectNear(camera->WorldToViewportPoint({10, 5, 10}), {0.75f, 0.75f, 10});
  ExpectNear(camera->WorldToViewportPoint({-20, -10, 10}), {0, 0, 10});
  EXPECT_NEAR(camera->WorldToViewportPoint({0, 0, -3}).z, -3, 1e-5);

  // Turned a quarter about y, it looks along world +x, with its right side towards world -z.
  object->transform().localPosition = {0, 1, 0};
  object->transform().localRotation = Quaternion::AngleAxis(90, {0, 1, 0});
  ExpectNear(camera->WorldToViewportPoint({10, 1, 0}), {0.5f, 0.5f, 10});
  // Seen from the turned camera this point is 10 ahead and 20 to the right, exactly on the right
  // edge, so x is 1.
  ExpectNear(camera->WorldToViewportPoint({10, 1, -20}), {1, 0.5f, 10});

  // A point in the camera's plane is far off the view, never NaN.
  const Vector3 side = camera->WorldToViewportPoint({0, 1, -1});
  EXPECT_FALSE(std::isnan(side.x));
  EXPECT_FALSE(std::isnan(side.y));
  EXPECT_NEAR(side.z, 0, 1e-6);
}

}  // namespace
}  // namespace engine

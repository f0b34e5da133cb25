/*
 * Tests the easing curves numerically and through the value forms built on them. Curves are mostly
 * fetched from the type table by number, so the table and the curve formulas are exercised
 * together. One part relates the In, Out and InOut curves of a family to each other, another pins
 * single values that depend on a constant, and the rest cover clamping, ends, invalid types and
 * the vector, colour, rotation and Bezier forms. The tests share only constants and small lookup
 * helpers, so their order does not matter.
 */
#include "sequencer/easing/easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Ostrel::ActionSequencer {
namespace {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

// The ten families after Linear, each as In, Out, InOut at EaseType 1 + 3f, 2 + 3f, 3 + 3f.
constexpr int kFamilies = 10;
// Used only in failure messages. The order must follow EaseType, because the same index f also
// selects the curves and the expected values.
const char* const kFamilyNames[kFamilies] = {"Sine", "Quad", "Cubic", "Quart", "Quint",
                                             "Expo", "Circ", "Elastic", "Back", "Bounce"};
// Index of "Back" above: its In curve is EaseType 1 + 3 * 8 = 25.
constexpr int kBackFamily = 8;

// Goes through the checked lookup, so a number outside 0 to 30 throws instead of reading past the
// table.
EaseFunction Curve(int type) { return Easing::Function(static_cast<EaseType>(type)); }
EaseFunction In(int family) { return Curve(1 + 3 * family); }
EaseFunction Out(int family) { return Curve(2 + 3 * family); }
EaseFunction InOut(int family) { return Curve(3 + 3 * family); }

// Points on both sides of 0.5 and 0.5 itself, where the InOut curves change halves. 0 and 1 are
// left to the tests of the ends.
constexpr float kSamples[] = {0.03f, 0.1f, 0.2f, 0.25f, 0.37f, 0.45f, 0.5f, 0.55f, 0.7f, 0.8f, 0.93f};

TEST(Easing, OutMirrorsInAndInOutJoinsThemAcrossEveryFamily) {
  // In(0.25) worked out by hand tells the families apart, so with the relations below it pins
  // every table entry to its type.
  const float inAtQuarter[kFamilies] = {0.0761205f, 0.0625f,    0.015625f,  0.00390625f, 0.000976563f,
                                        0.00552427f, 0.0317542f, 0.00390625f, -0.0641366f, 0.0273438f};
  // Linear has no In, Out and InOut forms, so it is outside this loop.
  for (int f = 0; f < kFamilies; ++f) {
    EXPECT_NEAR(In(f)(0, 1, 0.25f), inAtQuarter[f], 1e-6) << kFamilyNames[f];
    for (float t : kSamples) {
      SCOPED_TRACE(std::string(kFamilyNames[f]) + " at t = " + std::to_string(t));
      // Out is In turned by half a turn about (0.5, 0.5). For Quad at t = 0.2, Out is 0.36 and 1 -
      // In(0.8) is 1 - 0.64 = 0.36.
      EXPECT_NEAR(Out(f)(0, 1, t), 1 - In(f)(0, 1, 1 - t), 2e-6);
      // InOut is its own mirror image, which ties its second half to the first.
      EXPECT_NEAR(InOut(f)(0, 1, t), 1 - InOut(f)(0, 1, 1 - t), 2e-6);
      // Back's InOut uses a larger overshoot than its In.
      if (t < 0.5f && f != kBackFamily) {
        // The first half of InOut is In at double speed and half height: Quad at 0.2 gives 0.08,
        // and In(0.4) / 2 = 0.16 / 2. Past 0.5 the doubled t would clamp to 1, so the relation
        // stops there.
        EXPECT_NEAR(InOut(f)(0, 1, t), In(f)(0, 1, 2 * t) / 2, 2e-6);
      }
    }
  }
}

// Each t is picked so that a changed constant moves the result well beyond the tolerance, or so
// that it falls on a branch. BackIn at 0.5, for instance, is 0.25 * (2.70158 * 0.5 - 1.70158) =
// -0.0876975.
TEST(Easing, ValuesWhereAConstantMatters) {
  struct Case {
    EaseFunction curve;
    float t, expected;
    const char* what;
  };
  const Case cases[] = {
      {&Easing::ElasticOut, 0.2f, 1.25f, "Elastic period 0.4, shift 0.1"},
      {&Easing::ElasticIn, 0.8f, -0.25f, "Elastic period 0.4, shift 0.1"},
      {&Easing::ElasticInOut, 0.4f, -0.125f, "Elastic InOut shift 0.1, not 0.45"},
      {&Easing::BackIn, 0.5f, -0.0876975f, "Back 1.70158"},
      {&Easing::BackInOut, 0.25f, -0.0996818f, "Back InOut 2.5949095"},
      {&Easing::BounceOut, 0.5f, 0.765625f, "second bounce arc"},
      {&Easing::BounceOut, 1 / 2.75f, 1.0f, "end of the first arc"},
      {&Easing::BounceOut, 1.0f, 1.0f, "bounce end"},
      {&Easing::QuadraticIn, 0.5f, 0.25f, "quadratic"},
      {&Easing::CubicOut, 0.5f, 0.875f, "cubic"},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.curve(0, 1, c.t), c.expected, 1e-6) << c.what;
  EXPECT_EQ(Easing::Linear(10, 20, -1), 10);
  EXPECT_EQ(Easing::Linear(10, 20, 2), 20);
  // 5 - 3 = 2; the leading 7 must have no effect.
  EXPECT_EQ(Easing::Difference(7, 3, 5), 2);
}

TEST(Easing, CurvesClampTAndScaleToFromAndTo) {
  for (int type = 0; type < Easing::kTypeCount; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    // Exact equality is right here: after clamping, both calls compute with the same t.
    EXPECT_EQ(Curve(type)(3, 7, -0.5f), Curve(type)(3, 7, 0));
    EXPECT_EQ(Curve(type)(3, 7, 1.5f), Curve(type)(3, 7, 1));
    // The curve must be linear in its range. QuadIn at 0.3 gives 0.09 on 0 to 1, hence 3 + 4 *
    // 0.09 = 3.36 on 3 to 7.
    EXPECT_NEAR(Curve(type)(3, 7, 0.3f), 3 + 4 * Curve(type)(0, 1, 0.3f), 1e-5);
  }
}

// The plain formulas miss these ends: 2^(10 * (0 - 1)) is about 0.000977 rather than 0. The curves
// are called directly, so the end tests in Ease cannot hide such a miss.
TEST(Easing, ExpoAndElasticHitTheirEndsExactly) {
  EXPECT_EQ(Easing::ExponentialIn(0, 1, 0), 0);
  EXPECT_EQ(Easing::ExponentialOut(0, 1, 1), 1);
  for (EaseFunction curve : {&Easing::ExponentialInOut, &Easing::ElasticIn, &Easing::ElasticOut, &Easing::ElasticInOut}) {
    EXPECT_EQ(curve(3, 7.5f, 0), 3);
    EXPECT_EQ(curve(3, 7.5f, 1), 7.5f);
  }
}

TEST(Easing, EaseReturnsTheEndsBeforeLookingUpTheType) {
  const EaseType invalid[] = {static_cast<EaseType>(31), static_cast<EaseType>(-1)};
  // Includes -1 and 31 on purpose: at the ends even an invalid type must return a value and not
  // throw.
  for (int type = -1; type <= Easing::kTypeCount; ++type) {
    const auto e = static_cast<EaseType>(type);
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ(Easing::Ease(e, 2.0f, 5.0f, 0), 2);
    EXPECT_EQ(Easing::Ease(e, 2.0f, 5.0f, -1), 2);
    EXPECT_EQ(Easing::Ease(e, 2.0f, 5.0f, 1), 5);
    EXPECT_EQ(Easing::Ease(e, 2.0f, 5.0f, 1.5f), 5);
    EXPECT_EQ(Easing::Ease(e, Vector3{1, 2, 3}, Vector3{4, 5, 6}, 1.5f), (Vector3{4, 5, 6}));
    EXPECT_EQ(Easing::Ease(e, Color{1, 0, 0, 1}, Color{0, 1, 0, 0}, 0), (Color{1, 0, 0, 1}));
    EXPECT_EQ(Easing::Ease(e, Quaternion{}, Quaternion{0, 1, 0, 0}, 1), (Quaternion{0, 1, 0, 0}));
  }
  // Strictly between the ends the lookup does happen. -1 is caught by the same upper bound as 31,
  // since it turns into a huge unsigned index.
  for (EaseType e : invalid) {
    EXPECT_THROW(Easing::Function(e), std::out_of_range);
    EXPECT_THROW(Easing::Ease(e, 2.0f, 5.0f, 0.5f), std::out_of_range);
    EXPECT_THROW(Easing::Ease(e, Vector3{}, Vector3{1, 1, 1}, 0.5f), std::out_of_range);
    EXPECT_THROW(Easing::Ease(e, Color{}, Color{1, 1, 1, 1}, 0.5f), std::out_of_range);
    EXPECT_THROW(Easing::Ease(e, Quaternion{}, Quaternion{0, 1, 0, 0}, 0.5f), std::out_of_range);
    // Throws even at t = 0, unlike Ease, because the Bezier form looks up its curve first.
    EXPECT_THROW(Easing::EaseBezier(e, {}, {}, {}, 0), std::out_of_range);
  }
  // Entry n is the curve of EaseType n.
  EXPECT_EQ(Easing::Function(EaseType::Linear), &Easing::Linear);
  EXPECT_EQ(Easing::Function(EaseType::ElasticInOut), &Easing::ElasticInOut);
  EXPECT_EQ(Easing::Function(EaseType::BounceInOut), &Easing::BounceInOut);
}

TEST(Easing, VectorColourAndRotationFormsOvershootWithBackOut) {
  const float t = 0.85f;
  const float k = Easing::BackOut(0, 1, t);
  // k is about 1.029 here. Without an overshoot the comparisons below would prove nothing, so the
  // test stops.
  ASSERT_GT(k, 1);

  const Vector3 v = Easing::Ease(EaseType::BackOut, Vector3{0, 10, -2}, Vector3{4, 10, 2}, t);
  EXPECT_GT(v.x, 4);
  EXPECT_FLOAT_EQ(v.x, 4 * k);
  // Equal start and end stay put however far k overshoots.
  EXPECT_EQ(v.y, 10);
  EXPECT_GT(v.z, 2);

  const Color c = Easing::Ease(EaseType::BackOut, Color{0, 1, 0, 0.5f}, Color{1, 0, 0, 1}, t);
  EXPECT_FLOAT_EQ(c.r, k);
  // Channels are not clamped to 0 to 1: green is 1 - k, about -0.029.
  EXPECT_LT(c.g, 0);
  EXPECT_GT(c.a, 1);

  const Quaternion to = Quaternion::AngleAxis(90, {0, 1, 0});
  const Quaternion q = Easing::Ease(EaseType::BackOut, Quaternion{}, to, t);
  EXPECT_EQ(q, Quaternion::LerpUnclamped(Quaternion{}, to, k));
  // 2 * acos(w) is the rotation angle of a unit quaternion, so this checks that the rotation
  // passes its 90 degree target.
  EXPECT_GT(2 * std::acos(q.w) * 180 / 3.14159265f, 90);
}

TEST(Easing, EaseBezierFollowsTheQuadraticCurveOfTheEasedParameter) {
  const Vector3 start{0, 0, 0}, mid{4, 8, 0}, end{8, 0, 4};
  EXPECT_EQ(Easing::EaseBezier(EaseType::Linear, start, mid, end, 0), start);
  EXPECT_EQ(Easing::EaseBezier(EaseType::Linear, start, mid, end, 1), end);
  EXPECT_EQ(Easing::EaseBezier(EaseType::Linear, start, mid, end, 0.5f), start * 0.25f + mid * 0.5f + end * 0.25f);
  // k = QuadIn(0.5) = 0.25: (0.5625, 0.375, 0.0625) of the three points.
  const Vector3 quad = Easing::EaseBezier(EaseType::QuadIn, start, mid, end, 0.5f);
  // The start point is the origin and adds nothing, which leaves x = 1.5 + 0.5 = 2.
  EXPECT_FLOAT_EQ(quad.x, 0.375f * 4 + 0.0625f * 8);
  EXPECT_FLOAT_EQ(quad.y, 0.375f * 8);
  // The curve clamps t itself.
  EXPECT_EQ(Easing::EaseBezier(EaseType::Linear, start, mid, end, 2), end);
}

}  // namespace
}  // namespace Ostrel::ActionSequencer

/*
 * Checks the rectangle functions against values worked out by hand. The pure arithmetic runs as
 * plain tests, two of them driven by case tables whose text names the failing case. The view
 * rectangle needs a live camera, so its tests share a fixture that creates one with a 90 degree
 * field of view.
 */
#include "sequencer/rect_utility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/object.h"
#include "testing/engine_harness.h"

namespace Ostrel::ActionSequencer {
namespace {

using engine::Bounds;
using engine::Rect;
using engine::Vector2;

// Compares with a tolerance because mapped and projected edges come from divisions, where float
// rounding can rule out exact equality.
void ExpectNear(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4);
  EXPECT_NEAR(actual.y, expected.y, 1e-4);
  EXPECT_NEAR(actual.width, expected.width, 1e-4);
  EXPECT_NEAR(actual.height, expected.height, 1e-4);
}

TEST(RectUtility, BoundRectsOfRectsAndPoints) {
  const std::vector<Rect> rects{{0, 0, 2, 2}, {5, -1, 1, 1}};
  EXPECT_EQ(RectUtility::GetBoundRect(rects), Rect::MinMaxRect(0, -1, 6, 2));
  const std::vector<Vector2> points{{3, 4}, {-1, 6}, {2, 5}};
  EXPECT_EQ(RectUtility::GetBoundRect(points), Rect::MinMaxRect(-1, 4, 3, 6));
  const std::vector<Vector2> one{{3, 4}};
  EXPECT_EQ(RectUtility::GetBoundRect(one), (Rect{3, 4, 0, 0}));

  const float inf = std::numeric_limits<float>::infinity();
  // The width is -infinity minus +infinity, which is -infinity and not NaN, so an equality check
  // can succeed.
  EXPECT_EQ(RectUtility::GetBoundRect(std::vector<Rect>{}), (Rect{inf, inf, -inf, -inf}));
  EXPECT_EQ(RectUtility::GetBoundRect(std::vector<Vector2>{}), (Rect{inf, inf, -inf, -inf}));
}

TEST(RectUtility, EncapsulatesIsStrictAndRejectsTheZeroRect) {
  struct Case {
    Rect a, b;
    bool expected;
    const char* what;
  };
  // The shared-edge cases touch exactly one edge each, so each isolates one comparison: {1, 1, 9,
  // 2} ends at x = 10, level with the outer rectangle, while its other edges are strictly inside.
  const Case cases[] = {
      {{0, 0, 10, 10}, {1, 1, 2, 2}, true, "strictly inside"},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, false, "itself"},
      {{0, 0, 10, 10}, {0, 1, 2, 2}, false, "shares the left edge"},
      {{0, 0, 10, 10}, {1, 1, 9, 2}, false, "shares the right edge"},
      {{0, 0, 10, 10}, {1, 1, 2, 9}, false, "shares the top edge"},
      {{0, 0, 10, 10}, {5, 5, 8, 2}, false, "sticks out"},
      {{-1, -1, 2, 2}, {}, false, "zero rect inside"},
      {{}, {-1, -1, 2, 2}, false, "zero rect outside"},
      {{}, {}, false, "both zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(RectUtility::Encapsulates(c.a, c.b), c.expected) << c.what;
}

TEST(RectUtility, ExpandByGrowsOrShrinksEachSide) {
  const Rect r{0, 0, 10, 10};
  EXPECT_EQ(RectUtility::ExpandBy(r, 1), (Rect{-1, -1, 12, 12}));
  EXPECT_EQ(RectUtility::ExpandBy(r, 2, -1), (Rect{-2, 1, 14, 8}));
  // The minimum edges move to 6 and the maximum edges to 4, so the size is 4 - 6 = -2; the edges
  // are not swapped back.
  EXPECT_EQ(RectUtility::ExpandBy(r, -6), (Rect{6, 6, -2, -2}));
}

TEST(RectUtility, TransformSpaceMapsEachEdgeAndClampsIntoTheNewContainer) {
  struct Case {
    Rect rect, oldContainer, newContainer, expected;
    const char* what;
  };
  // In "partly outside", x edges -5 and 5 give fractions -0.5, clamped to 0, and 0.5, hence 0 to
  // 50; y edges 5 and 15 give 0.5 and 1.5, clamped to 1, hence 50 to 100. In the reversed
  // container, fractions 0.4 and 0.6 land at 16 and 14, so the size is -2.
  const Case cases[] = {
      {{2, 2, 4, 4}, {0, 0, 10, 10}, {100, 200, 20, 40}, {104, 208, 8, 16}, "inside"},
      {{-5, 5, 10, 10}, {0, 0, 10, 10}, {0, 0, 100, 100}, {0, 50, 50, 50}, "partly outside"},
      {{4, 4, 2, 2}, {3, 0, 0, 10}, {10, 0, 5, 10}, {10, 4, 0, 2}, "old container of zero width"},
      {{4, 4, 2, 2}, {0, 0, 10, 10}, {20, 20, -10, -10}, {16, 16, -2, -2}, "new container reversed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNear(RectUtility::TransformSpace(c.rect, c.oldContainer, c.newContainer), c.expected);
  }
}

class ViewRectTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    camera = engine::GameObject::Create("camera")->AddComponent<engine::Camera>();
    camera->fieldOfView = 90;  // half the view's height equals the distance
  }
  engine::Handle<engine::Camera> camera;
};

TEST_F(ViewRectTest, BoxInFrontIsBoundedWithYDownwards) {
  // Corners at y 1..3 and z 9..11: view y runs from 0.5 + 0.5/11 to 0.5 + 1.5/9 (upwards).
  const Rect r = RectUtility::ToViewRect(Bounds{{0, 2, 10}, {1, 1, 1}}, *camera);
  // The near face, at z = 9, sets both x edges and the top, while the far face, at z = 11, sets
  // the bottom. Flipping y turns the highest corner into yMin. The x values assume a view as wide
  // as it is high.
  ExpectNear(r, Rect::MinMaxRect(0.5f - 0.5f / 9, 1 - (0.5f + 1.5f / 9), 0.5f + 0.5f / 9, 1 - (0.5f + 0.5f / 11)));
}

TEST_F(ViewRectTest, BoxWithItsCentreBehindTheCameraIsTheZeroRect) {
  EXPECT_EQ(RectUtility::ToViewRect(Bounds{{0, 0, -10}, {1, 1, 1}}, *camera), Rect{});
  // Straddling: half its corners are in front, but the centre is behind.
  EXPECT_EQ(RectUtility::ToViewRect(Bounds{{0, 0, -0.5f}, {1, 1, 1}}, *camera), Rect{});
  // Straddling with the centre in front: the corners behind project mirrored, never NaN.
  const Rect straddling = RectUtility::ToViewRect(Bounds{{0, 0, 0.5f}, {1, 1, 1}}, *camera);
  // The corners lie at z = -0.5 and z = 1.5, so no corner has a depth of 0 to divide by.
  EXPECT_NE(straddling, Rect{});
  EXPECT_FALSE(std::isnan(straddling.x) || std::isnan(straddling.width));
}

}  // namespace
}  // namespace Ostrel::ActionSequencer

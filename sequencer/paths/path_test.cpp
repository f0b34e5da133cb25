/*
 * Tests path evaluation and editing in two groups. The segment and polyline tests call static
 * functions on plain values and need no engine objects. The PathTest cases run on the engine
 * fixture, because point ownership and global handles depend on a real component with a transform.
 * Expected positions are mostly small hand-worked numbers, so a failure shows which weight or
 * segment went wrong.
 */
#include "sequencer/paths/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "testing/engine_harness.h"

namespace Ostrel::ActionSequencer::Paths {
namespace {

using engine::GameObject;
using engine::Handle;
using engine::Quaternion;
using engine::Vector3;

// Compares each component within an absolute tolerance, for results that pass through rounding.
void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Builds a point without a path, which is enough because segment evaluation reads only positions
// and handles.
PathPointData Point(Vector3 position, Vector3 handle1 = {}, Vector3 handle2 = {}) {
  PathPointData p(nullptr, position);
  p.handle1 = handle1;
  p.handle2 = handle2;
  return p;
}

// The segment runs from (0, 0, 0) to (10, 0, 0), and only the two facing handles and t vary. A t
// outside 0 to 1 also reveals which form was chosen: at 1.5 the straight one runs on to x = 15,
// while a curve stops at 10. The two tiny handles use this to bracket the tolerance.
TEST(PathSegment, ShapeFollowsWhichHandlesAreSet) {
  struct Case {
    const char* what;
    Vector3 p1Out, p2In;
    float t;
    Vector3 expected;
  };
  const Vector3 up{0, 5, 0};
  const Case cases[] = {
      {"straight", {}, {}, 0.5f, {5, 0, 0}},
      {"straight is not clamped", {}, {}, 1.5f, {15, 0, 0}},
      {"straight is not clamped below 0", {}, {}, -0.5f, {-5, 0, 0}},
      {"quadratic through p1's outgoing handle", up, {}, 0.5f, {2.5f, 2.5f, 0}},
      {"quadratic clamps t", up, {}, 1.5f, {10, 0, 0}},
      {"quadratic through p2's incoming handle", {}, up, 0.5f, {7.5f, 2.5f, 0}},
      {"cubic through both", up, up, 0.5f, {5, 3.75f, 0}},
      {"cubic clamps t", up, up, -1, {0, 0, 0}},
      {"a 1e-6 handle is absent", {0, 1e-6f, 0}, {}, 1.5f, {15, 0, 0}},
      {"a 1e-5 handle is set", {0, 1e-5f, 0}, {}, 1.5f, {10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // p1's incoming and p2's outgoing handles never shape the segment.
    const PathPointData p1 = Point({0, 0, 0}, {0, -9, 9}, c.p1Out);
    // The large unused offsets would show up at once in y and z if the wrong handle were read.
    const PathPointData p2 = Point({10, 0, 0}, c.p2In, {0, -9, 9});
    ExpectNear(Path::GetPoint(p1, p2, c.t), c.expected);
  }
}

TEST(PathSegment, CurveFormsClampAndTheLinearFormDoesNot) {
  const Vector3 a{0, 0, 0}, b{0, 4, 0}, c{4, 4, 0}, d{4, 0, 0};
  EXPECT_EQ(Path::GetCubicCurvePoint(a, b, c, d, 2), d);
  EXPECT_EQ(Path::GetQuadraticCurvePoint(a, b, c, -1), a);
  // Weights 0.125, 0.375, 0.375, 0.125: x = 1.5 + 0.5 = 2 and y = 1.5 + 1.5 = 3.
  ExpectNear(Path::GetCubicCurvePoint(a, b, c, d, 0.5f), {2, 3, 0});
  // Weights 0.25, 0.5, 0.25: x = 0.25 * 4 = 1 and y = 2 + 1 = 3.
  ExpectNear(Path::GetQuadraticCurvePoint(a, b, c, 0.5f), {1, 3, 0});
  EXPECT_EQ(Path::GetLinearPoint(a, d, 2), (Vector3{8, 0, 0}));
}

TEST(PathPolyline, MovesAtConstantSpeedAlongTheLength) {
  // Segments of length 5 and 12, so the corner lies at 5/17 of the way and not at one half.
  const std::vector<Vector3> chain{{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
  EXPECT_FLOAT_EQ(Path::GetLength(chain), 17);
  ExpectNear(Path::GetPoint(5.0f / 17.0f, chain), {3, 4, 0});
  // Half of 17 is 8.5, which is 3.5 into the second segment.
  ExpectNear(Path::GetPoint(0.5f, chain), {3, 4, 3.5f});
  EXPECT_EQ(Path::GetPoint(0, chain), chain.front());
  EXPECT_EQ(Path::GetPoint(-1, chain), chain.front());
  EXPECT_EQ(Path::GetPoint(1, chain), chain.back());
  EXPECT_EQ(Path::GetPoint(7, chain), chain.back());
  // The largest float below 1 may fall inside the last segment or, through rounding, past it. Both
  // must end up at the last point.
  ExpectNear(Path::GetPoint(std::nextafter(1.0f, 0.0f), chain), chain.back());
}

TEST(PathPolyline, DegenerateChainsGiveTheLastPointNotTheOrigin) {
  const std::vector<Vector3> one{{2, 3, 4}};
  EXPECT_EQ(Path::GetPoint(0, one), one[0]);
  EXPECT_EQ(Path::GetPoint(0.5f, one), one[0]);
  EXPECT_EQ(Path::GetLength(one), 0);

  const std::vector<Vector3> coincident{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  // The total length is 0, so no share can be computed and the last point is returned.
  EXPECT_EQ(Path::GetPoint(0.5f, coincident), coincident[2]);

  // A zero-length segment inside a chain is stepped over.
  const std::vector<Vector3> stutter{{0, 0, 0}, {0, 0, 0}, {4, 0, 0}};
  // The first segment has a share of 0 and the second holds the whole length, so x = 0.25 * 4 = 1.
  ExpectNear(Path::GetPoint(0.25f, stutter), {1, 0, 0});

  const std::vector<Vector3> empty;
  EXPECT_EQ(Path::GetLength(empty), 0);
  EXPECT_THROW(Path::GetPoint(0, empty), std::out_of_range);
  EXPECT_THROW(Path::GetPoint(1, empty), std::out_of_range);
  // Strictly between the ends an empty chain gives the zero vector, while the two ends above
  // throw.
  EXPECT_EQ(Path::GetPoint(0.5f, empty), (Vector3{}));
}

// Supplies the engine environment for tests that create game objects.
class PathTest : public testing_support::EngineTest {
 protected:
  // Returns a handle to the component, not the game object; its transform is reached through the
  // path.
  Handle<Path> MakePath() { return GameObject::Create("path")->AddComponent<Path>(); }
};

TEST_F(PathTest, StartsWithItsDefaultsAndEditsPointsByIdentity) {
  auto path = MakePath();
  EXPECT_EQ(path->resolution, 30);
  EXPECT_FALSE(path->closed());
  path->closed(true);
  EXPECT_TRUE(path->closed());

  // The calls are out of order to cover each kind of insertion: append with -1, insert at the
  // front, insert at the size (2, which appends d), then insert c before d.
  auto b = path->AddPointAt({2, 0, 0}, -1);
  auto a = path->AddPointAt({1, 0, 0}, 0);
  auto d = path->AddPointAt({4, 0, 0}, 2);
  auto c = path->AddPointAt({3, 0, 0}, 2);
  ASSERT_EQ(path->points, (std::vector{a, b, c, d}));
  EXPECT_EQ(a->path(), path);
  EXPECT_EQ(a->handle1, (Vector3{}));
  EXPECT_EQ(a->handle2, (Vector3{}));
  EXPECT_THROW(path->AddPointAt({}, 5), std::out_of_range);
  EXPECT_THROW(path->AddPointAt({}, -2), std::out_of_range);
  // Still 4, so the rejected calls added nothing.
  EXPECT_EQ(path->points.size(), 4u);

  // A point with the same position is another point.
  const auto twin = std::make_shared<PathPointData>(path, c->position);
  EXPECT_EQ(path->GetPointIndex(c), 2);
  EXPECT_EQ(path->GetPointIndex(twin), -1);
  path->RemovePoint(twin);
  EXPECT_EQ(path->points.size(), 4u);

  // The list is now a, b, c, d, b. Removing b takes out the first one only and leaves a, c, d, b.
  path->points.push_back(b);
  path->RemovePoint(b);
  EXPECT_EQ(path->points, (std::vector{a, c, d, b}));
  path->SetDirty();
  path->Compute();
}

// Parent and path are both rotated and moved, and the path is also scaled, so code that ignored
// part of the chain would give a different point.
TEST_F(PathTest, GlobalHandlesGoThroughARotatedScaledParentedTransform) {
  auto path = MakePath();
  auto parent = GameObject::Create("parent");
  parent->transform().localPosition = {0, 0, 5};
  parent->transform().localRotation = Quaternion::AngleAxis(30, {1, 0, 0});
  path->transform().SetParent(parent);
  path->transform().localPosition = {1, 2, 3};
  path->transform().localRotation = Quaternion::AngleAxis(90, {0, 1, 0});
  path->transform().localScale = {2, 2, 2};

  auto point = path->AddPointAt({1, 0, 0}, -1);
  point->handle2 = {0, 1, 0};
  const engine::Transform& space = path->transform();
  // Position and handle are added in local space before the transform: (1, 0, 0) + (0, 1, 0).
  ExpectNear(point->globalHandle2(), space.TransformPoint({1, 1, 0}));
  // handle1 is still zero, so its handle point is the point itself.
  ExpectNear(point->globalHandle1(), space.TransformPoint({1, 0, 0}));

  // An arbitrary world point. It is checked as a stored local offset and again as a round trip.
  const Vector3 world{7, -3, 2};
  point->globalHandle1(world);
  ExpectNear(point->handle1, space.InverseTransformPoint(world) - point->position);
  ExpectNear(point->globalHandle1(), world);
  point->globalHandle2(world);
  ExpectNear(point->globalHandle2(), world);

  // The segment stays in the path's local space whatever the transform.
  auto next = path->AddPointAt({11, 0, 0}, -1);
  point->handle1 = {};
  point->handle2 = {0, 5, 0};
  // Quadratic through (1, 0, 0), (1, 5, 0) and (11, 0, 0): x = 0.25 + 0.5 + 2.75 = 3.5 and y = 0.5
  // * 5 = 2.5. No world coordinates enter.
  ExpectNear(Path::GetPoint(*point, *next, 0.5f), {3.5f, 2.5f, 0});
}

TEST_F(PathTest, GlobalHandlesNeedALivePath) {
  PathPointData loose(nullptr, {1, 2, 3});
  EXPECT_THROW((void)loose.globalHandle1(), std::logic_error);
  EXPECT_THROW(loose.globalHandle2({}), std::logic_error);

  auto path = MakePath();
  loose.path(path);
  // The handle is zero and the new object's transform changes nothing, so the local position comes
  // back as it is.
  ExpectNear(loose.globalHandle1(), {1, 2, 3});
  // The point still holds its handle after this, but the handle no longer leads to a live path, so
  // the access must throw as it did with none.
  engine::DestroyImmediate(path);
  EXPECT_THROW((void)loose.globalHandle2(), std::logic_error);
}

}  // namespace
}  // namespace Ostrel::ActionSequencer::Paths

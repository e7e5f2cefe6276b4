// Grid values handed out and taken back (flat lists, per-point tensor lists, coordinates, the
// continuous-FEM nodal form), and the element fields and gradients of simplicial grids, checked
// against the polynomials the point values were sampled from.
#include "postprocess/ppgrid.h"

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppauxclasses.h"
#include "support/testsupport.h"
#include "support/postprocess/gridmeshes.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::writeIntervalMesh;
using qbtest::writeRectangleMesh;
using qbtest::scalarOf;
using qbtest::vectorOf;
using qbtest::writeFile;

namespace {

using Point = std::vector<double>;
using Field = std::function<double(const Point&)>;

// The grid reads its configuration from a stream, so wrapping the text in one lets each test state
// its grid inline.
void setUpFromText(PPGrid& grid, const std::string& text) {
  std::istringstream in(text);
  grid.setupFromStream(in, -1);
}

// Hands back the live point data, not a copy, so writes through the reference change the grid. The
// point must hold a GenPtData_PPWTens; the check comes before the reference is formed and records
// a test failure otherwise.
GenPtData_PPWTens& dataOf(SpatialPt* point) {
  auto* d = dynamic_cast<GenPtData_PPWTens*>(point->gpd.get());
  EXPECT_NE(nullptr, d);
  return *d;
}

// The points of a grid in point order.
std::vector<SpatialPt*> pointsOf(PPGrid& grid) {
  // Points come element by element, and inside an element in its own order. This position is the
  // index k used below, which ties flat list positions to points. The pointers stay owned by the
  // grid.
  std::vector<SpatialPt*> out;
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) out.push_back(p);
  return out;
}

// The tensor at (physics 0, group 1, subgroup 0, row 0, column c) of a point.
vTensor<double>& slot(SpatialPt* point, int c) {
  // Refers to the stored tensor itself: assigning to it sets the tensor and clear() unsets it. The
  // point data must have been initialised first, because physicsTensors[0] is indexed directly.
  return dataOf(point).physicsTensors[0].at(1, 0).at(0, c);
}

// Four points at x = 0, 1, 2, 3 with trapezoidal weights 0.5, 1, 1, 0.5.
const char* const kFourPoints =
    "{ meshT structured_points spaceDim 1 order { 1 } minCrdDomain { 0 } maxCrdDomain { 3 } "
    "numberDivs { 3 } }";

// Scalars are 10 to 13 and vector components 100 to 402, for example 100 * 4 + 2 = 402 for
// component 2 at point 3. No two of the 16 values are equal, so a value that lands in the wrong
// place shows up.
double scalarAt(int k) { return 10.0 + k; }
double vectorAt(int k, int c) { return 100.0 * (k + 1) + c; }

// Each of the four points holds a scalar in column 0 and a vector of three components in column 1.
// That makes 4 components per point and 16 for the grid, the sizes the tests below count with.
class GridValuesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The config maker and the global coordinate size outlive a single test, so both are reset
    // before the grid is set up. Otherwise a grid could start from what an earlier test left
    // behind.
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    setUpFromText(grid, kFourPoints);
    // Three divisions of [0, 3] give four points. This is an ASSERT because the tests index points
    // 0 to 3 directly.
    ASSERT_EQ(4, grid.actualMesh.getNumPoints());
    int k = 0;
    for (SpatialPt* p : pointsOf(grid)) {
      // One physics is enough for physics index 0. It has to come before the slot calls, which
      // reach into the physics table.
      dataOf(p).initialize(1);
      slot(p, 0) = scalarOf(scalarAt(k));
      slot(p, 1) = vectorOf({vectorAt(k, 0), vectorAt(k, 1), vectorAt(k, 2)});
      ++k;
    }
  }
  void TearDown() override { resetConfigMakerInstance(); }

  // The scalar and the vector of group 1, through a wildcard over the row's columns.
  static GenPtData_TensorExractionInst bothTensors() {
    // Each call returns a new selection that is not yet expanded into single entries; the grid
    // call that receives it does that. Tests that need an unexpanded selection therefore ask for
    // another one instead of reusing theirs.
    GenPtData_TensorExractionInst s;
    s.selections.push_back(TensorSelection{{0}, {1}, {0}, {0}, {kSelectAll}});
    return s;
  }

  // The test framework builds a new fixture object for each test, so a test may clear or enlarge
  // tensors here without affecting the others.
  PPGrid grid;
};

// Extracts both tensors in each order, compares with lists built by hand, then writes changed
// values back with the same numbering to show that the two directions agree.
TEST_F(GridValuesTest, FlatValuesInBothOrdersWithWeightsAndTermIndicesPerComponent) {
  const double weight[4] = {0.5, 1.0, 1.0, 0.5};
  for (bool pointMajor : {true, false}) {
    SCOPED_TRACE(pointMajor ? "point-major" : "entry-major");
    GenPtData_TensorExractionInst s = bothTensors();
    std::vector<double> values, weights;
    std::vector<vTensor<int>> numbering;
    std::vector<int> terms;
    int numPoints = -1, perPoint = -1;
    // The three flags ask for the weights, the point-major order and the term indices, in that
    // sequence.
    grid.extractValues(s, values, numbering, numPoints, perPoint, weights, terms, true, pointMajor,
                       true);
    EXPECT_EQ(4, numPoints);
    EXPECT_EQ(4, perPoint);
    // The numbering has one integer tensor per selected entry, shaped like that entry and holding
    // each component's position within a point: 0 for the scalar, then 1, 2, 3 for the vector.
    ASSERT_EQ(2u, numbering.size());
    EXPECT_EQ(0, numbering[0].getOrder());
    EXPECT_EQ(0, numbering[0]());
    ASSERT_EQ(1, numbering[1].getOrder());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(1 + c, numbering[1](c));

    // The expected lists, built from the closed description of both orders.
    std::vector<double> v, w;
    std::vector<int> t;
    // Weight and term index are repeated for each component: the three components of a vector
    // share the weight of their point and the index of their entry in the selection.
    auto add = [&](double value, int k, int term) {
      v.push_back(value);
      w.push_back(weight[k]);
      t.push_back(term);
    };
    // Point-major keeps a point together, so point k starts at 4k: 10, 100, 101, 102, 11, 200 and
    // so on. Entry-major lists all scalars first, and the vector of point k starts at 4 + 3k.
    if (pointMajor) {
      for (int k = 0; k < 4; ++k) {
        add(scalarAt(k), k, 0);
        for (int c = 0; c < 3; ++c) add(vectorAt(k, c), k, 1);
      }
    } else {
      for (int k = 0; k < 4; ++k) add(scalarAt(k), k, 0);
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) add(vectorAt(k, c), k, 1);
    }
    EXPECT_EQ(v, values);
    EXPECT_EQ(w, weights);
    EXPECT_EQ(t, terms);

    // New values put back with the numbering land where the old ones came from.
    std::vector<double> changed(values.size());
    // Negating changes each value, as none is zero, so a component that was not written back would
    // still show its old sign.
    for (std::size_t i = 0; i < values.size(); ++i) changed[i] = -values[i];
    ASSERT_TRUE(grid.setValues(s, changed, numbering, pointMajor));
    int k = 0;
    for (SpatialPt* p : pointsOf(grid)) {
      EXPECT_EQ(-scalarAt(k), slot(p, 0)());
      for (int c = 0; c < 3; ++c) EXPECT_EQ(-vectorAt(k, c), slot(p, 1)(c));
      ++k;
    }
    // And back again for the other order.
    ASSERT_TRUE(grid.setValues(s, values, numbering, pointMajor));
    // The restored values matter beyond this check: the second pass of the loop extracts from the
    // same grid and expects the original numbers.
    EXPECT_EQ(scalarAt(3), slot(pointsOf(grid)[3], 0)());
  }
}

TEST_F(GridValuesTest, WithoutFlagsOnlyValuesAndTheWeightsSumToTheDomain) {
  GenPtData_TensorExractionInst s;
  s.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  // The outputs start with stale entries to show that a call without the flags empties the lists
  // it does not fill.
  std::vector<double> values, weights{7.0}, noWeights{7.0};
  std::vector<vTensor<int>> numbering;
  std::vector<int> terms{3};
  int numPoints = 0, perPoint = 0;
  grid.extractValues(s, values, numbering, numPoints, perPoint, noWeights, terms, false, true,
                     false);
  EXPECT_EQ((std::vector<double>{10, 11, 12, 13}), values);
  EXPECT_TRUE(noWeights.empty());
  EXPECT_TRUE(terms.empty());
  grid.extractValues(s, values, numbering, numPoints, perPoint, weights, terms, true, true, false);
  double sum = 0.0;
  for (double w : weights) sum += w;
  // With one component per point each weight appears once, so 0.5 + 1 + 1 + 0.5 gives the length
  // of [0, 3]. With more components the sum would count each point several times.
  EXPECT_DOUBLE_EQ(3.0, sum);
}

TEST_F(GridValuesTest, SetValuesDerivesItsNumberingOrWaitsForTheData) {
  // Derived from the first point: both tensors are set there.
  GenPtData_TensorExractionInst s = bothTensors();
  // An empty numbering asks setValues to work it out from the tensors already stored at the first
  // point, and it is filled in for the caller.
  std::vector<vTensor<int>> numbering;
  std::vector<double> values(16);
  for (int i = 0; i < 16; ++i) values[i] = i;
  ASSERT_TRUE(grid.setValues(s, values, numbering, false));
  ASSERT_EQ(2u, numbering.size());
  // Entry-major input puts the four scalars at 0 to 3, so point 2 reads index 2. The vectors
  // follow from index 4, three per point, so component 1 at point 2 is index 4 + 3 * 2 + 1 = 11.
  // The values equal their indices.
  EXPECT_EQ(2.0, slot(pointsOf(grid)[2], 0)());
  EXPECT_EQ(4.0 + 3 * 2 + 1, slot(pointsOf(grid)[2], 1)(1));

  // A selected tensor missing at the first point: nothing is stored and the numbering stays
  // empty for the retry.
  GenPtData_TensorExractionInst later;
  later.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  // Group 2 is not set at any point yet, while group 1 is. One missing tensor is enough to hold
  // back the whole call.
  later.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 2, 0, 0, 0);
  std::vector<vTensor<int>> none;
  // Two scalars at four points need eight values, so the length is right and only the missing
  // tensor stands in the way.
  std::vector<double> eight(8, 99.0);
  EXPECT_FALSE(grid.setValues(later, eight, none, true));
  EXPECT_TRUE(none.empty());
  // Zero is what the first call of this test stored here, as values[0] is 0. A 99 would mean that
  // the entry present at the point had been written although the call returned false.
  EXPECT_EQ(0.0, slot(pointsOf(grid)[0], 0)());
  // Once the point data holds it, the same call stores.
  for (SpatialPt* p : pointsOf(grid)) dataOf(p).physicsTensors[0].at(2, 0).at(0, 0) = scalarOf(0);
  EXPECT_TRUE(grid.setValues(later, eight, none, true));
  EXPECT_EQ(99.0, dataOf(pointsOf(grid)[3]).physicsTensors[0].at(2, 0).at(0, 0)());
}

// Goes through the stops in turn: a wrong total length, an unexpanded selection, an unset tensor,
// and a tensor that outgrows the list. It damages the fixture's points step by step, so the order
// of the blocks matters.
TEST_F(GridValuesTest, StopsOnLengthsAndUnsetTensors) {
  GenPtData_TensorExractionInst s = bothTensors();
  std::vector<vTensor<int>> numbering;
  // One value short of the 4 * 4 = 16 that the selection needs.
  std::vector<double> fifteen(15, 1.0);
  QB_EXPECT_FATAL(grid.setValues(s, fifteen, numbering, true),
                  "(values.size() != totSize) values does not have the right size\n");

  // A numbering for a selection that was never expanded.
  GenPtData_TensorExractionInst fresh = bothTensors();
  std::vector<vTensor<int>> given(2);
  // The shapes match the scalar and the vector, and 16 values are passed, so neither the
  // numbering's size nor the list's length explains the stop.
  given[0].setOrderType(0, tenFULL);
  given[1].setOrderDimType(1, 3, tenFULL);
  QB_EXPECT_FATAL(grid.setValues(fresh, std::vector<double>(16), given, true),
                  "Individual components of instructionsInsersionExtraction must have been addded "
                  "using void GenPtData_TensorExractionInst::DirectAdd_Phy_Grp_Subgrp_ten0_ten1(int "
                  "phyi, int gr, int sgr, int tenind0, int tenind1)\n");

  // Entry-major needs every selected tensor at every point.
  slot(pointsOf(grid)[2], 1).clear();
  GenPtData_TensorExractionInst again = bothTensors();
  std::vector<double> values, weights;
  std::vector<int> terms;
  int numPoints = 0, perPoint = 0;
  QB_EXPECT_FATAL(grid.extractValues(again, values, numbering, numPoints, perPoint, weights, terms,
                                     false, false, false),
                  "tensor size, type, ... should be specified before getting numComponents!\n");
  // Point-major passes over it.
  grid.extractValues(again, values, numbering, numPoints, perPoint, weights, terms, true, true,
                     true);
  EXPECT_EQ(4, perPoint);
  // Points 0 and 1 fill indices 0 to 7, and point 2 adds only its scalar at 8. Point 3 then
  // follows without a gap: scalar at 9, vector at 10 to 12. The list keeps its length of 16, and
  // the unused tail stays zero.
  EXPECT_EQ(vectorAt(3, 2), values[12]);
  EXPECT_EQ(0.0, values[15]);
  EXPECT_EQ(0.5, weights[12]);

  // A point whose tensor is larger than at the first point cannot write past the list.
  slot(pointsOf(grid)[3], 1) = vectorOf({1, 2, 3, 4, 5, 6, 7});
  // Point 3 starts at index 9, so its vector starts at 10. Seven components would need index 16,
  // one past the last of the 16 values; six would just have fitted.
  QB_EXPECT_FATAL(grid.extractValues(again, values, numbering, numPoints, perPoint, weights, terms,
                                     false, true, false),
                  "grid point 3 holds more components in entry 1 (physics 0, group 1, subgroup 0, "
                  "row 0, column 1) than the first point: the 16 values of the grid are exceeded\n");
}

// Storing may prepare point data that nobody has initialised, sized by the highest physics it
// needs, but it does not enlarge point data that already has fewer physics.
TEST_F(GridValuesTest, StoringInitialisesNewPointDataAndStopsBeyondItsPhysics) {
  PPGrid fresh;
  setUpFromText(fresh, kFourPoints);
  GenPtData_TensorExractionInst s;
  s.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(2, 1, 0, 0, 0);
  // The numbering has to be supplied here. The new points hold no tensors, so there is no shape at
  // the first point to derive one from, and the call would only report that it must wait.
  std::vector<vTensor<int>> numbering(1);
  numbering[0].setOrderType(0, tenFULL);
  ASSERT_TRUE(fresh.setValues(s, {1, 2, 3, 4}, numbering, true));
  for (SpatialPt* p : pointsOf(fresh)) {
    // The entry names physics 2, and indices 0 to 2 need three physics.
    EXPECT_EQ(3, dataOf(p).numPhys);
    EXPECT_TRUE(dataOf(p).b_initialized);
  }
  EXPECT_EQ(4.0, dataOf(pointsOf(fresh)[3]).physicsTensors[2].at(1, 0).at(0, 0)());

  // The fixture's point data holds one physics: an entry of physics 1 names no table there.
  GenPtData_TensorExractionInst beyond;
  beyond.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(1, 1, 0, 0, 0);
  QB_EXPECT_FATAL(grid.setValues(beyond, {1, 2, 3, 4}, numbering, true),
                  "the point data of grid point 0 holds 1 physics and cannot store entry 0 "
                  "(physics 1, group 1, subgroup 0, row 0, column 0)\n");
  // Four lists with one tensor each match the points and the selection, so both count checks pass
  // and the physics check is the one that stops.
  std::vector<std::vector<vTensor<double>>> lists(4);
  for (auto& l : lists) l.push_back(scalarOf(1));
  QB_EXPECT_FATAL(grid.setPointTensors(beyond, lists),
                  "the point data of grid point 0 holds 1 physics and cannot store entry 0 "
                  "(physics 1, group 1, subgroup 0, row 0, column 0)\n");
}

TEST_F(GridValuesTest, PerPointTensorListsAreCopiesBothWays) {
  GenPtData_TensorExractionInst s = bothTensors();
  std::vector<std::vector<vTensor<double>>> lists;
  std::vector<vTensor<int>> numbering;
  int numPoints = 0, numTensors = 0;
  grid.extractPointTensors(s, lists, numbering, numPoints, numTensors);
  EXPECT_EQ(4, numPoints);
  EXPECT_EQ(2, numTensors);
  ASSERT_EQ(4u, lists.size());
  // The lists are indexed by point, then by selected entry, unlike the flat form where the
  // numbering is needed to find a component.
  EXPECT_EQ(scalarAt(2), lists[2][0]());
  EXPECT_EQ(vectorAt(1, 2), lists[1][1](2));
  ASSERT_EQ(2u, numbering.size());
  EXPECT_EQ(3, numbering[1](2));
  // The copies are the caller's.
  lists[0][0]() = -1.0;
  EXPECT_EQ(scalarAt(0), slot(pointsOf(grid)[0], 0)());

  grid.setPointTensors(s, lists);
  EXPECT_EQ(-1.0, slot(pointsOf(grid)[0], 0)());
  lists[0][0]() = -2.0;
  EXPECT_EQ(-1.0, slot(pointsOf(grid)[0], 0)());

  // Three lists for four points; the number of lists must equal the number of points.
  std::vector<std::vector<vTensor<double>>> three(lists.begin(), lists.begin() + 3);
  QB_EXPECT_FATAL(grid.setPointTensors(s, three), "number of points do not match\n");
  // Every list is checked, the later ones as well as the first.
  lists[3].pop_back();
  QB_EXPECT_FATAL(grid.setPointTensors(s, lists), "(numTerms != values[0].size())\n");

  // Every selected tensor must be set at the first point.
  slot(pointsOf(grid)[0], 1).clear();
  QB_EXPECT_FATAL(grid.extractPointTensors(s, lists, numbering, numPoints, numTensors),
                  "tensor size, type, ... should be specified before getting numComponents!\n");
}

TEST_F(GridValuesTest, CoordinatesAreCopies) {
  // The stale row is replaced: the output is sized to the grid, one row per point.
  std::vector<std::vector<double>> x{{9.0}};
  EXPECT_EQ(4, grid.getPointCoordinates(x));
  ASSERT_EQ(4u, x.size());
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(k, x[k][0]);
  // Changing the returned row must leave the point where it is, which the next line confirms.
  x[1][0] = 50.0;
  EXPECT_DOUBLE_EQ(1.0, pointsOf(grid)[1]->spatialX[0]);
}

TEST(GridValuesEmptyTest, AGridWithoutPointsGivesEmptyOutputsAndStoresNothing) {
  // This grid is never set up, so it has no elements at all. The outputs below start filled or at
  // -1 so that leaving them untouched would fail.
  PPGrid empty;
  GenPtData_TensorExractionInst s;
  s.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  std::vector<double> values{1.0}, weights{1.0};
  std::vector<vTensor<int>> numbering(3);
  std::vector<int> terms{1};
  int numPoints = -1, perPoint = -1;
  empty.extractValues(s, values, numbering, numPoints, perPoint, weights, terms, true, true, true);
  EXPECT_EQ(0, numPoints);
  EXPECT_EQ(0, perPoint);
  EXPECT_TRUE(values.empty() && weights.empty() && terms.empty() && numbering.empty());
  std::vector<std::vector<vTensor<double>>> lists{{scalarOf(1)}};
  int numTensors = -1;
  empty.extractPointTensors(s, lists, numbering, numPoints, numTensors);
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(0, numPoints);
  std::vector<vTensor<int>> none;
  // With no points the total size is zero, so an empty list fits and the call succeeds at once
  // instead of asking for a retry. A single value already fails the length check.
  EXPECT_TRUE(empty.setValues(s, {}, none, true));
  QB_EXPECT_FATAL(empty.setValues(s, {1.0}, none, true),
                  "(values.size() != totSize) values does not have the right size\n");
  // An empty list leaves a selection that is not expanded as it is.
  GenPtData_TensorExractionInst untouched;
  untouched.selections.push_back(TensorSelection{{0}, {0}, {0}, {0}, {0}});
  empty.setPointTensors(untouched, {});
  EXPECT_FALSE(untouched.b_expanded);
  std::vector<std::vector<double>> x;
  EXPECT_EQ(0, empty.getPointCoordinates(x));
}

// ---- continuous-FEM grids ----

// Two elements of order 2 on [0, 3]: nodes 0, 0.75, 1.5, 2.25, 3.
const char* const kCfemBox =
    "meshT structured_elements spaceDim 1 order { 2 } minCrdDomain { 0 } maxCrdDomain { 3 } "
    "numberDivs { 2 } }";

// The degree equals the element order, so the nodal values determine it exactly. Its end values,
// used as Dirichlet values below, are 1 at x = 0 and 1 + 6 - 4.5 = 2.5 at x = 3.
double quadratic(double x) { return 1.0 + 2.0 * x - 0.5 * x * x; }

// On a continuous-FEM grid the flat transfer works on nodal values, while the tensors are stored
// at Gauss points. The test sends a nodal vector in, checks the interpolated point values, and
// takes the nodal vector out again.
TEST(GridValuesCfemTest, NodalValuesInAndOutForEachKindOfEnd) {
  resetConfigMakerInstance();
  // With cfem_wDirichlet, an end flagged as Dirichlet drops out of the nodal vector, so both flags
  // leave nodes 1 to 3. With cfem_woDirichlet all five nodes stay in although both flags are set.
  struct Case {
    const char* dof;
    bool left, right;
    std::vector<int> nodes;  // the nodes of the nodal vector
  };
  const Case cases[] = {
      {"cfem_wDirichlet", true, true, {1, 2, 3}},
      {"cfem_wDirichlet", true, false, {1, 2, 3, 4}},
      {"cfem_wDirichlet", false, true, {0, 1, 2, 3}},
      {"cfem_woDirichlet", true, true, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dof) + (c.left ? " left" : "") + (c.right ? " right" : ""));
    PPGrid grid;
    // The shared text has no opening brace, so each case can put its own grid_dof_type in front of
    // the common settings.
    setUpFromText(grid, std::string("{ grid_dof_type ") + c.dof + " " + kCfemBox);
    // The Dirichlet ends hold the field's own end values.
    ASSERT_TRUE(grid.setupContinuousFEM(c.left, c.right, quadratic(0.0), quadratic(3.0)));
    for (SpatialPt* p : pointsOf(grid)) {
      dataOf(p).initialize(1);
      // The zero gives the slot its scalar shape, from which setValues derives the empty numbering
      // passed below.
      slot(p, 0) = scalarOf(0.0);
    }
    std::vector<double> nodal;
    // Four intervals between five nodes on [0, 3] make a spacing of 0.75, so node 2 lies at 1.5.
    for (int n : c.nodes) nodal.push_back(quadratic(0.75 * n));
    GenPtData_TensorExractionInst s;
    s.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
    std::vector<vTensor<int>> numbering;
    ASSERT_TRUE(grid.setValues(s, nodal, numbering, true));
    // The piecewise quadratic interpolant is the field itself at every Gauss point.
    for (SpatialPt* p : pointsOf(grid))
      EXPECT_NEAR(quadratic(p->spatialX[0]), slot(p, 0)(), 1e-13) << p->spatialX[0];

    std::vector<double> values, weights;
    std::vector<int> terms;
    int numPoints = 0, perPoint = 0;
    grid.extractValues(s, values, numbering, numPoints, perPoint, weights, terms, true, true, true);
    const int n = static_cast<int>(c.nodes.size());
    // The count is that of the nodal vector, not of the Gauss points that hold the data.
    EXPECT_EQ(n, numPoints);
    ASSERT_EQ(nodal.size(), values.size());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(nodal[i], values[i], 1e-13);
    ASSERT_EQ(nodal.size(), weights.size());
    // The length 3 is shared equally among the nodes handed out: 1 each for three nodes, 0.75 for
    // four, 0.6 for five.
    for (double w : weights) EXPECT_NEAR(3.0 / n, w, 1e-14);
    EXPECT_EQ(std::vector<int>(nodal.size(), 0), terms);

    std::vector<std::vector<double>> x;
    // Coordinates cover all five nodes, including Dirichlet ends that the nodal vector leaves out,
    // so the row index here is the node number and not the position in that vector.
    EXPECT_EQ(5, grid.getPointCoordinates(x));
    EXPECT_DOUBLE_EQ(2.25, x[3][0]);
  }
}

// Two conditions are separated: first the grid has not been through setupContinuousFEM, then it
// has, but the stored tensor has two components where the nodal form takes one.
TEST(GridValuesCfemTest, OneComponentOnlyAndAGridWithoutItsProjectionStops) {
  resetConfigMakerInstance();
  PPGrid grid;
  setUpFromText(grid, std::string("{ grid_dof_type cfem_wDirichlet ") + kCfemBox);
  GenPtData_TensorExractionInst s;
  s.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  std::vector<double> values, weights;
  std::vector<vTensor<int>> numbering;
  std::vector<int> terms;
  int numPoints = 0, perPoint = 0;
  std::vector<std::vector<double>> x;
  QB_EXPECT_FATAL(grid.getPointCoordinates(x), "cfem grid option not implemented\n");
  for (SpatialPt* p : pointsOf(grid)) {
    dataOf(p).initialize(1);
    slot(p, 0) = vectorOf({1, 2});
  }
  QB_EXPECT_FATAL(grid.extractValues(s, values, numbering, numPoints, perPoint, weights, terms,
                                     false, true, false),
                  "cfem grid option not implemented\n");
  // An empty list for a grid that has points would fail the point count, so this message shows
  // that the grid kind is checked first.
  QB_EXPECT_FATAL(grid.setPointTensors(s, {}), "cfem grid option not implemented\n");
  // From here the projection exists, which leaves the two components of the vector as the only
  // reason to stop.
  ASSERT_TRUE(grid.setupContinuousFEM(true, true, 0.0, 0.0));
  QB_EXPECT_FATAL(grid.extractValues(s, values, numbering, numPoints, perPoint, weights, terms,
                                     false, true, false),
                  "(numComponentsPerPoint != 1)\n");
}

// ---- element fields and gradients ----

// Node files with their descriptor files; vertices carry four coordinates.
// A tetrahedron with vertices (0,0,0), (2,0,0), (0,1,0), (0.5,0.5,1.5).
void writeTetrahedron(const std::string& base) {
  // The head counts 4 vertices, 6 edges, 4 faces and 1 tetrahedron, and the ids run on through all
  // of them. Edges name vertices, faces name edges and the tetrahedron names faces: face 11 uses
  // edges 5, 8 and 6, which are 1-2, 2-3 and 1-3.
  writeFile(base + ".meshn",
            "4 6 4 1\n1 0 0 0 0\n2 2 0 0 0\n3 0 1 0 0\n4 0.5 0.5 1.5 0\n"
            "5 1 2\n6 1 3\n7 1 4\n8 2 3\n9 2 4\n10 3 4\n"
            "11 5 8 6\n12 5 9 7\n13 6 10 7\n14 8 10 9\n15 11 12 13 14\n");
  // The 15 is the id of the tetrahedron in the node file, so the two texts must be changed
  // together.
  writeFile(base + ".phy", "title\n1\nheading\n15 1 3\n");
}

// A polynomial with its gradient.
struct Poly {
  // The gradient is written by hand next to the function, one entry per space direction. Nothing
  // derives one from the other, so a changed coefficient must be changed in both.
  Field f;
  std::function<Point(const Point&)> grad;
};

struct FieldCase {
  const char* name;
  void (*write)(const std::string&);
  int dim;
  int order;  // basis order; the polynomial has this degree
  Poly poly;
};

// Tests pick entries by index, 1 for the quadratic rectangle and 3 for the linear one, and build()
// reads the first letter of the name. New cases belong at the end, with a name whose first letter
// fits their mesh.
const FieldCase kFieldCases[] = {
    {"interval", writeIntervalMesh, 1, 3,
     {[](const Point& x) { return 1.0 - 2.0 * x[0] + 0.5 * x[0] * x[0] - 0.25 * std::pow(x[0], 3); },
      [](const Point& x) { return Point{-2.0 + x[0] - 0.75 * x[0] * x[0]}; }}},
    {"rectangle", writeRectangleMesh, 2, 2,
     {[](const Point& x) {
        return 0.5 - x[0] + 2.0 * x[1] + x[0] * x[0] - 3.0 * x[0] * x[1] + 0.25 * x[1] * x[1];
      },
      [](const Point& x) {
        return Point{-1.0 + 2.0 * x[0] - 3.0 * x[1], 2.0 - 3.0 * x[0] + 0.5 * x[1]};
      }}},
    {"tetrahedron", writeTetrahedron, 3, 2,
     {[](const Point& x) {
        return 1.0 + x[0] - x[1] + 2.0 * x[2] + x[0] * x[1] - x[2] * x[2] + 0.5 * x[1] * x[2];
      },
      [](const Point& x) {
        return Point{1.0 + x[1], -1.0 + x[0] + 0.5 * x[2], 2.0 - 2.0 * x[2] + 0.5 * x[1]};
      }}},
    {"rectangle, linear", writeRectangleMesh, 2, 1,
     {[](const Point& x) { return 0.3 + 1.5 * x[0] - 2.0 * x[1]; },
      [](const Point&) { return Point{1.5, -2.0}; }}},
};

class GridFieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
  }
  void TearDown() override { resetConfigMakerInstance(); }

  // The first letter of the case name selects the file base: i for the interval, r for both
  // rectangles, anything else for the tetrahedron. The mesh files are written before the set-up
  // that names them.
  void build(PPGrid& grid, const FieldCase& c) {
    c.write(c.name[0] == 'i' ? "line" : c.name[0] == 'r' ? "rect" : "tet");
    const std::string mesh = c.name[0] == 'i' ? "line" : c.name[0] == 'r' ? "rect" : "tet";
    setUpFromText(grid, "{ meshName " + mesh + ".meshn spaceDim " + std::to_string(c.dim) +
                            " order { " + std::to_string(c.order) + " } meshNo -1 }");
  }
};

// The scalar f and the vector (f, -2 f, 1) at every point, in columns 0 and 1.
void sample(PPGrid& grid, const Field& f) {
  for (SpatialPt* p : pointsOf(grid)) {
    dataOf(p).initialize(1);
    const double v = f(p->spatialX);
    slot(p, 0) = scalarOf(v);
    // The three components give three different expectations: the field itself, a scaled copy that
    // reveals mixed-up components, and a constant whose gradient is zero.
    slot(p, 1) = vectorOf({v, -2.0 * v, 1.0});
  }
}

// Point samples are turned into basis coefficients per element, and these are evaluated at other
// points. The polynomial lies in the span of the basis, so the result must match it up to
// rounding.
TEST_F(GridFieldsTest, ExtractedFieldsReproduceAPolynomialOfTheBasisOrder) {
  // A fixed seed makes the random points the same on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    PPGrid grid;
    build(grid, c);
    sample(grid, c.poly.f);
    GenPtData_TensorExractionInst request;
    request.selections.push_back(TensorSelection{{0}, {1}, {0}, {0}, {kSelectAll}});
    EXPECT_EQ(2, grid.extractSimplexFields(request));
    EXPECT_TRUE(grid.fieldsExtracted);
    EXPECT_EQ(0, request.numToExtract);

    // One request per field position, in the order of extraction: position 0 is the scalar and
    // position 1 the vector. Only values are asked for.
    PP_CompTypes4FldPos selection;
    selection.compTypes4Pos.resize(2);
    selection.compTypes4Pos[0].compTypes = {ctp_val};
    selection.compTypes4Pos[1].compTypes = {ctp_val};
    selection.updateFlags();
    const PhyBasis& basis = grid.actualMesh.simpBasis->basis;
    for (const SpatialElement& e : grid.actualMesh.dat) {
      const SliceSimplex& record = *e.spatialSimplexFlds;
      ASSERT_EQ(2u, record.fields.blocks.size());
      for (int trial = 0; trial < 5; ++trial) {
        // A random interior point by its barycentric coordinates.
        std::vector<double> lambda(static_cast<std::size_t>(c.dim + 1));
        double sum = 0.0;
        // Adding 0.05 keeps each weight positive, and division by the sum makes them add up to
        // one, so the point lies strictly inside. In the tetrahedron the smallest share is about
        // 0.05 / (0.05 + 3 * 1.05), or 0.016.
        for (double& l : lambda) sum += (l = 0.05 + u(rng));
        PP_PtData point;
        // The record may hold more coordinates than the space dimension, so the evaluation point
        // takes all crdCount of them while x keeps only the first dim for the polynomial.
        point.X.resize(record.crdCount);
        point.X = 0.0;
        Point x(static_cast<std::size_t>(c.dim), 0.0);
        for (int v = 0; v <= c.dim; ++v)
          for (int i = 0; i < record.crdCount; ++i) {
            point.X(i) += lambda[v] / sum * record.vertices[v][i];
            if (i < c.dim) x[i] += lambda[v] / sum * record.vertices[v][i];
          }
        record.evaluatePoint(point, selection, basis, c.dim, -1);
        const double exact = c.poly.f(x);
        EXPECT_NEAR(exact, point.rawTensorsAll[0][ctp_val](), 1e-9);
        const vTensor<double>& vec = point.rawTensorsAll[1][ctp_val];
        EXPECT_NEAR(exact, vec(0), 1e-9);
        EXPECT_NEAR(-2.0 * exact, vec(1), 1e-9);
        EXPECT_NEAR(1.0, vec(2), 1e-9);
      }
    }
  }
}

TEST_F(GridFieldsTest, GradientsAtThePointsAreThoseOfThePolynomial) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    PPGrid grid;
    build(grid, c);
    sample(grid, c.poly.f);
    GenPtData_TensorExractionInst request;
    request.selections.push_back(TensorSelection{{0}, {1}, {0}, {0}, {kSelectAll}});
    // No field extraction is needed beforehand; the gradients are computed from the point values
    // and stored back at the points as new tensors.
    grid.computeGradients(request);
    for (SpatialPt* p : pointsOf(grid)) {
      const Point g = c.poly.grad(p->spatialX);
      // Each gradient follows the last tensor of the row: the scalar's in column 2 and the
      // vector's (a matrix, the direction last) in column 3.
      const TensorTable& row = dataOf(p).physicsTensors[0].at(1, 0);
      // Two sampled tensors plus one gradient for each make four columns.
      ASSERT_EQ(4, row.sizes[0]);
      const vTensor<double>& gs = row.rows[0][2];
      const vTensor<double>& gv = row.rows[0][3];
      ASSERT_EQ(1, gs.getOrder());
      ASSERT_EQ(2, gv.getOrder());
      for (int h = 0; h < c.dim; ++h) {
        EXPECT_NEAR(g[h], gs(h), 1e-8) << h;
        EXPECT_NEAR(g[h], gv(0, h), 1e-8) << h;
        // In the matrix the row is the vector's component and the column the direction, so row 1
        // is -2 times the gradient and row 2, from the constant component, is zero.
        EXPECT_NEAR(-2.0 * g[h], gv(1, h), 1e-8) << h;
        EXPECT_NEAR(0.0, gv(2, h), 1e-8) << h;
      }
    }
    // The request now names the gradients as well, and the map registered their shapes.
    EXPECT_EQ(4, request.numEntries());
    // The last entry is the vector's gradient, stored in column 3.
    EXPECT_EQ(3, request.tenind1[3]);
    EXPECT_TRUE(grid.mapTensorFields->b_gradsAlreadyAdded);
  }
}

TEST_F(GridFieldsTest, IncrementalExtractionAppendsRecordsWithTheirSlotOffsets) {
  PPGrid grid;
  build(grid, kFieldCases[1]);
  for (SpatialPt* p : pointsOf(grid)) {
    dataOf(p).initialize(1);
    slot(p, 0) = scalarOf(p->spatialX[0]);
    slot(p, 1) = vectorOf({1, 2, p->spatialX[1]});
    // The third tensor is a symmetric matrix, so the three columns have orders 0, 1 and 2 and
    // different numbers of stored components.
    slot(p, 2) = qbtest::symmetricOf({{1, 0}, {p->spatialX[0], 3}});
  }
  GenPtData_TensorExractionInst first;
  // Naming columns 0 and 1 leaves the matrix for the second call; a wildcard would have taken all
  // three.
  first.selections.push_back(TensorSelection{{0}, {1}, {0}, {0}, {0, 1}});
  EXPECT_EQ(2, grid.extractSimplexFields(first));
  GenPtData_TensorExractionInst second;
  second.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 2);
  EXPECT_EQ(1, grid.extractSimplexFields(second));
  // Positions continue from the earlier call, so the first entry of this request gets position 2
  // and not 0.
  EXPECT_EQ(2, second.pos[0]);

  // Each offset adds up the components before it: 0, then 1 after the scalar, then 1 + 3 = 4 after
  // the vector. The total of 7 leaves 3 for the matrix, whose symmetric pair is kept once.
  const int offsets[3] = {0, 1, 4};
  for (const SpatialElement& e : grid.actualMesh.dat) {
    const VisFieldTensorList& fields = e.spatialSimplexFlds->fields;
    ASSERT_EQ(3u, fields.blocks.size());
    for (int b = 0; b < 3; ++b) EXPECT_EQ(offsets[b], fields.blocks[b].offset);
    EXPECT_EQ(7, fields.blockTotal);
    EXPECT_EQ(2, fields.blocks[2].order);
    EXPECT_EQ(e.dof, fields.blocks[2].valuesPerEntry);
  }
  // The map mirrors the tensor tables and gives each tensor its position among the records and
  // each component its slot. For the vector at position 1 the slots are 1, 2 and 3.
  TensorPositionTable& cell = grid.mapTensorFields->physicsTensorsPos[0].at(1, 0);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(t, cell.positionAt(0, t));
    const vTensor<int>& slots = cell.at(0, t);
    for (int f = 0; f < slots.numComponents(); ++f) EXPECT_EQ(offsets[t] + f, slots[f]);
  }
  // This counts tensors; the 7 above counts components.
  EXPECT_EQ(3, grid.mapTensorFields->szTenComp);

  // Everything selected was extracted before: nothing changes, not even the flag.
  grid.fieldsExtracted = false;
  // Written before the repeated request so that the grid's output can be compared as a whole
  // afterwards, in addition to the block counts.
  grid.writeRenderAndMeta("before.render", "");
  GenPtData_TensorExractionInst all;
  all.selections.push_back(TensorSelection{{0}, {1}, {0}, {0}, {kSelectAll}});
  EXPECT_EQ(0, grid.extractSimplexFields(all));
  EXPECT_FALSE(grid.fieldsExtracted);
  for (const SpatialElement& e : grid.actualMesh.dat)
    EXPECT_EQ(3u, e.spatialSimplexFlds->fields.blocks.size());
  grid.writeRenderAndMeta("after.render", "");
  EXPECT_EQ(qbtest::readFileOrEmpty("before.render"), qbtest::readFileOrEmpty("after.render"));
}

// The map is made when the grid is set up and does not yet know tensors stored later. Extraction
// must take them in without moving positions already given out, since existing records are found
// by them.
TEST_F(GridFieldsTest, ATensorStoredAfterTheMapWasMadeIsExtractedAndPlacedPositionsStay) {
  PPGrid grid;
  build(grid, kFieldCases[3]);
  sample(grid, kFieldCases[3].poly.f);
  GenPtData_TensorExractionInst first;
  first.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  EXPECT_EQ(1, grid.extractSimplexFields(first));
  // A tensor of another group, stored through the flat transfer after the map was set up.
  GenPtData_TensorExractionInst other;
  other.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 3, 0, 0, 0);
  // No point holds group 3 yet, so the scalar shape is stated here instead of being derived from
  // the first point.
  std::vector<vTensor<int>> numbering(1);
  numbering[0].setOrderType(0, tenFULL);
  const int n = grid.actualMesh.getNumPoints();
  ASSERT_TRUE(grid.setValues(other, std::vector<double>(static_cast<std::size_t>(n), 2.5),
                             numbering, true));
  EXPECT_EQ(1, grid.extractSimplexFields(other));
  TensorFieldMap& map = *grid.mapTensorFields;
  EXPECT_EQ(0, map.physicsTensorsPos[0].at(1, 0).positionAt(0, 0));
  // The new tensor takes the next free position, 1, although it belongs to another group;
  // positions run across the groups.
  EXPECT_EQ(1, map.physicsTensorsPos[0].at(3, 0).positionAt(0, 0));
  // A constant field has the constant as the coefficient of the constant basis function.
  for (const SpatialElement& e : grid.actualMesh.dat) {
    ASSERT_EQ(2u, e.spatialSimplexFlds->fields.blocks.size());
    const std::vector<double>& row = e.spatialSimplexFlds->fields.blocks[1].rows[0];
    EXPECT_NEAR(2.5, row[0], 1e-12);
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_NEAR(0.0, row[i], 1e-12);
  }
}

TEST_F(GridFieldsTest, StructuredGridsStopBeforeAnyElementAndElementChecksComeInOrder) {
  PPGrid boxes;
  setUpFromText(boxes, "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
                       "maxCrdDomain { 1 1 } numberDivs { 2 2 } }");
  // The boxes get valid point data, so the mesh type is the only thing left to object to.
  sample(boxes, [](const Point&) { return 1.0; });
  GenPtData_TensorExractionInst request;
  request.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  // Its elements have no simplex geometry: the element check would stop with another message.
  const std::string meshType =
      "Invalid mesh type, needs simplicial basis. The function can be extended to tensor product "
      "case later\n";
  QB_EXPECT_FATAL(boxes.extractSimplexFields(request), meshType);
  QB_EXPECT_FATAL(boxes.computeGradients(request), meshType);

  PPGrid grid;
  build(grid, kFieldCases[1]);
  sample(grid, kFieldCases[1].poly.f);
  TensorFieldMap& map = *grid.mapTensorFields;
  SimplexBasis& basis = *grid.actualMesh.simpBasis;
  SimplexBasis other;
  // Order 1 against the grid's order 2: the two bases expect different numbers of integration
  // points, which is what the later check compares.
  other.setup(2, 1, CARTPOLY, true);
  // Geometry first, even with the wrong basis.
  QB_EXPECT_FATAL(boxes.actualMesh.dat[0].extractSimplexFields(request, map, other),
                  "Function is supposed to only work for simplicial meshes\n");
  QB_EXPECT_FATAL(boxes.actualMesh.dat[0].computeGradients(request, map, other),
                  "Function is supposed to only work for simplicial meshes\n");
  const std::string quads =
      "Number of quads don't match. This is perhaps a mess up with polyorder basis and polyorder "
      "for integration (should be twice of the former)\n";
  // The geometry is right this time, so the wrong basis is reached and reported.
  QB_EXPECT_FATAL(grid.actualMesh.dat[0].extractSimplexFields(request, map, other), quads);
  QB_EXPECT_FATAL(grid.actualMesh.dat[0].computeGradients(request, map, other), quads);
  // Uses element 1 and the matching basis, so geometry and point count are in order. Dropping the
  // data of the third point, not the first, shows that the check goes on past the start of the
  // element.
  grid.actualMesh.dat[1].dat[2]->gpd.reset();
  const std::string noData = "For this function to work, gen point data must be non-NULL\n";
  QB_EXPECT_FATAL(grid.actualMesh.dat[1].extractSimplexFields(request, map, basis), noData);
  QB_EXPECT_FATAL(grid.actualMesh.dat[1].computeGradients(request, map, basis), noData);
}

}  // namespace

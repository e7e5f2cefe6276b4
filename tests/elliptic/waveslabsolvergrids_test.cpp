/*
 * Checks the grid helpers of the slab solver on small one-dimensional meshes. Tests set up a grid
 * from text, fill its points with polynomials of x, run a helper and compare the result with the
 * same polynomials or with integrals worked out by hand. Fields are addressed by group, subgroup
 * and physics, and values move between points and flat vectors in an order that both sides must
 * share. Lookups need a grid whose fields were extracted first. The fixture writes the mesh file
 * before each test, and a grid read back from a file is checked in the same way.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/commonclasses.h"
#include "common/configmaker.h"
#include "elliptic/waveslabsolvergrids.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/ppgrid.h"
#include "support/allocationcounter.h"
#include "support/postprocess/gridmeshes.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;
using qbtest::vectorOf;
using qbtest::writeFile;
using qbtest::writeIntervalMesh;

namespace {

using Field = std::function<double(double)>;

// The cast is checked because a point's gpd is held through a base type. Throwing turns a point
// without this kind of data into a test failure instead of a null dereference. The reference
// points into the point's own data, so writes through it change the grid.
GenPtData_PPWTens& dataOf(SpatialPt* p) {
  auto* data = dynamic_cast<GenPtData_PPWTens*>(p->gpd.get());
  if (data == nullptr) throw std::runtime_error("no result data");
  return *data;
}

// Visits points element by element, in stored order. The round-trip test builds its expected
// vector with this walk, so the order here must agree with the point-major order of
// getVectorFromGridGroup.
template <class F> void forPoints(PPGrid& grid, F f) {
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) f(*p);
}

void setUpFromText(PPGrid& grid, const std::string& text, int meshNo = -1) {
  std::istringstream in(text);
  grid.setupFromStream(in, meshNo);
}

// Two physics: physics 0 holds a scalar (tensor 0) and a vector of two components (tensor 1),
// physics 1 one scalar; all in (group, subgroup) and fixed by x.
void setTwoPhysics(PPGrid& grid, int group, int subgroup, double scale) {
  forPoints(grid, [&](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    d.initialize(2);
    const double x = p.spatialX[0];
    d.physicsTensors[0].at(group, subgroup).at(0, 0) = scalarOf(scale * (1 + x));
    d.physicsTensors[0].at(group, subgroup).at(0, 1) = vectorOf({scale * x * x, -scale});
    d.physicsTensors[1].at(group, subgroup).at(0, 0) = scalarOf(scale * (2 - 3 * x));
  });
}

// One physics, one scalar f(x) in (group, subgroup).
void setScalar(PPGrid& grid, int group, int subgroup, const Field& f) {
  forPoints(grid, [&](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    d.initialize(1);
    d.physicsTensors[0].at(group, subgroup).at(0, 0) = scalarOf(f(p.spatialX[0]));
  });
}

// A missing cell or an empty tensor gives NaN, which fails every EXPECT_NEAR and EXPECT_DOUBLE_EQ,
// so absent data cannot pass as a value. hasCell comes before at so that asking for an absent
// group stays a plain query. Index c selects the tensor within the physics and comp its component.
double scalarAt(SpatialPt& p, int phy, int group, int subgroup, int c = 0, int comp = 0) {
  GenPtData_PPWTens& d = dataOf(&p);
  if (!d.physicsTensors[phy].hasCell(group, subgroup)) return std::nan("");
  const vTensor<double>& t = d.physicsTensors[phy].at(group, subgroup).at(0, c);
  if (t.isEmpty()) return std::nan("");
  return t[comp];
}

const char* const kLine = "{ meshName line.meshn spaceDim 1 order { 2 } }";

class SlabGridTest : public ::testing::Test {
protected:
  // The configuration instance and the global coordinate size outlive a single test, so both are
  // reset before any grid is set up. The mesh has to be written here because kLine refers to it by
  // file name.
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    writeIntervalMesh("line");
  }
  void TearDown() override { resetConfigMakerInstance(); }
};

// ---- vectors in and out of grid groups ----

TEST_F(SlabGridTest, VectorRoundTripThroughGroups) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  setTwoPhysics(grid, lao_x, 0, 1.0);
  // Per point: physics 0 scalar, its vector (2), physics 1 scalar: 4 values, point-major.
  std::vector<double> expected, points;
  double measure = 0.0;
  forPoints(grid, [&](SpatialPt& p) {
    const double x = p.spatialX[0];
    points.push_back(x);
    measure += p.spatial_quad_weight;
    // A point at x = 0.5 contributes 1.5, 0.25, -1 and 0.5, in the order physics, tensor,
    // component.
    for (double v : {1 + x, x * x, -1.0, 2 - 3 * x}) expected.push_back(v);
  });
  ASSERT_NEAR(2.0, measure, 1e-12);  // the interval [0, 2]

  std::vector<double> values, weights;
  std::vector<int> terms;
  getVectorFromGridGroup(grid, lao_x, 0, 2, true, {}, values, weights, terms, true);
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(expected[i], values[i]) << i;
  // One weight per set tensor of a point, the weights of a point summing the domain measure.
  double weightSum = 0.0;
  // A stride of 4 takes one weight per point. Adding up all the entries would count a point's
  // quadrature weight several times and miss the length 2.
  for (std::size_t k = 0; k < points.size(); ++k) weightSum += weights[4 * k];
  EXPECT_NEAR(2.0, weightSum, 1e-12);
  EXPECT_EQ(0, terms[0]);
  EXPECT_EQ(1, terms[1]);

  // Field counts instead of every tensor: physics 0 gives its first tensor only.
  std::vector<double> firstOnly, w2;
  std::vector<int> t2;
  // With the flag false, the counts {1, 1} take one tensor from each physics. The vector of
  // physics 0 drops out and a point shrinks from four values to two.
  getVectorFromGridGroup(grid, lao_x, 0, 2, false, {1, 1}, firstOnly, w2, t2, true);
  ASSERT_EQ(2 * points.size(), firstOnly.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    EXPECT_DOUBLE_EQ(1 + points[k], firstOnly[2 * k]);
    EXPECT_DOUBLE_EQ(2 - 3 * points[k], firstOnly[2 * k + 1]);
  }

  // A vector into a group the grid lacks takes the solution's layout and then the values.
  std::vector<double> changed = values;
  // The shift makes the new values differ from the solution, so copying lao_x along with its
  // layout would be noticed. The constant component -1, for example, becomes -4.
  for (double& v : changed) v = 3 * v - 1;
  // lao_x was filled in subgroup 0 alone, while the target is subgroup 1 of lao_Resx. The layout
  // therefore has to come from a different subgroup than the one written.
  putVectorIntoGridGroup(grid, grid, lao_x, lao_Resx, 1, 2, true, {}, changed, true);
  std::size_t k = 0;
  forPoints(grid, [&](SpatialPt& p) {
    const double x = p.spatialX[0];
    EXPECT_DOUBLE_EQ(3 * (1 + x) - 1, scalarAt(p, 0, lao_Resx, 1));
    EXPECT_DOUBLE_EQ(3 * x * x - 1, scalarAt(p, 0, lao_Resx, 1, 1, 0));
    EXPECT_DOUBLE_EQ(-4.0, scalarAt(p, 0, lao_Resx, 1, 1, 1));
    EXPECT_DOUBLE_EQ(3 * (2 - 3 * x) - 1, scalarAt(p, 1, lao_Resx, 1));
    // The solution stays as it was.
    EXPECT_DOUBLE_EQ(1 + x, scalarAt(p, 0, lao_x, 0));
    ++k;
  });
  std::vector<double> back, w3;
  std::vector<int> t3;
  getVectorFromGridGroup(grid, lao_Resx, 1, 2, true, {}, back, w3, t3, true);
  ASSERT_EQ(changed.size(), back.size());
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_DOUBLE_EQ(changed[i], back[i]) << i;

  // Entry-major order into an existing group, read back in the same order.
  std::vector<double> entryMajor, w4;
  std::vector<int> t4;
  getVectorFromGridGroup(grid, lao_x, 0, 2, true, {}, entryMajor, w4, t4, false);
  // Reading and writing must use the same order flag. With matching orders the first scalar 1 + x
  // comes back as 1.5 + x; with mixed orders the values would land on other points or components.
  for (double& v : entryMajor) v += 0.5;
  putVectorIntoGridGroup(grid, grid, lao_x, lao_x, 0, 2, true, {}, entryMajor, false);
  forPoints(grid, [&](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(1.5 + p.spatialX[0], scalarAt(p, 0, lao_x, 0));
  });
}

TEST_F(SlabGridTest, LayoutComesFromAnotherGrid) {
  // The initial-condition grid holds the solution; the current grid has only empty point data.
  PPGrid source, current;
  setUpFromText(source, kLine, 0);
  setUpFromText(current, kLine, 0);
  setTwoPhysics(source, lao_x, 0, 2.0);
  std::vector<double> values, w;
  std::vector<int> t;
  getVectorFromGridGroup(source, lao_x, 0, 2, true, {}, values, w, t, true);
  // Both grids come from the same text, so their points correspond one to one and the vector's
  // length fits. The points of current have no physics yet, so the call has to create them from
  // the source layout before storing values. With scale 2, physics 1 then holds 2 (2 - 3x).
  putVectorIntoGridGroup(current, source, lao_x, lao_Ap, 0, 2, true, {}, values, true);
  forPoints(current, [&](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(2 * (2 - 3 * p.spatialX[0]), scalarAt(p, 1, lao_Ap, 0));
  });
}

TEST_F(SlabGridTest, NoneGroupsReadNothing) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  setTwoPhysics(grid, lao_x, 0, 1.0);
  for (int group : {static_cast<int>(lao_none), static_cast<int>(lao_unspecified)}) {
    // The preset 7.0 shows that the output is left alone for these groups, not cleared or resized.
    std::vector<double> values = {7.0}, w, t0;
    std::vector<int> t;
    getVectorFromGridGroup(grid, group, 0, 2, true, {}, values, w, t, true);
    EXPECT_EQ(std::vector<double>{7.0}, values);
    EXPECT_TRUE(w.empty());
  }
}

TEST_F(SlabGridTest, EmptySolutionLayoutStops) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  // Gives each point one physics but no filled cell, so lao_x offers no layout to copy.
  forPoints(grid, [](SpatialPt& p) { dataOf(&p).initialize(1); });
  const std::vector<double> values(3, 1.0);
  QB_EXPECT_FATAL(putVectorIntoGridGroup(grid, grid, lao_x, lao_Ap, 0, 1, true, {}, values, true),
                  "Grid is empty in many places\n");
}

// ---- extraction ----

TEST_F(SlabGridTest, ExtractionTakesModeZeroGroupsOnly) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  setScalar(grid, lao_x, 0, [](double x) { return x; });
  setScalar(grid, lao_xError, 0, [](double x) { return x * x; });
  setScalar(grid, lao_xError, 1, [](double x) { return 1 - x; });
  GenPtData_TensorExractionInst request;
  // x is not wanted (mode 1); the error at every subgroup.
  EXPECT_EQ(2, extractGridGroups(grid, {{lao_x, 1}, {lao_xError, 0}}, -1, 1, request));
  EXPECT_TRUE(grid.fieldsExtracted);
  // Extracted records evaluate to the fields (quadratics on a basis of order 2).
  PP_CompTypes4FldPos search;
  search.compTypes4Pos.resize(2);
  search.compTypes4Pos[0].compTypes = {ctp_val};
  search.compTypes4Pos[1].compTypes = {ctp_val};
  search.numEntries = 2;
  search.updateFlags();
  GridPointLookup lookup;
  ASSERT_TRUE(lookup.locate(grid, {1.3}, search));
  // The extracted records follow the subgroup order: at 1.3, subgroup 0 gives 1.3 squared = 1.69
  // and subgroup 1 gives 1 - 1.3 = -0.3.
  EXPECT_NEAR(1.69, lookup.data().rawTensorsAll[0][ctp_val][0], 1e-12);
  EXPECT_NEAR(-0.3, lookup.data().rawTensorsAll[1][ctp_val][0], 1e-12);
  // Nothing of mode 0: nothing extracted.
  EXPECT_EQ(0, extractGridGroups(grid, {{lao_x, 1}}, 0, 1, request));
}

// ---- the initial-value lookup ----

TEST_F(SlabGridTest, LookupKeepsItsHintAllocatesNothingAndReadsNoClock) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  const Field f = [](double x) { return 1 + 2 * x - x * x; };
  setScalar(grid, lao_x, 0, f);
  GenPtData_TensorExractionInst request;
  ASSERT_EQ(1, extractGridGroups(grid, {{lao_x, 0}}, 0, 1, request));
  PP_CompTypes4FldPos search;
  search.compTypes4Pos.resize(1);
  search.compTypes4Pos[0].compTypes = {ctp_val};
  search.numEntries = 1;
  search.updateFlags();

  GridPointLookup lookup;
  std::vector<double> x = {0.1};
  // This first search runs before the allocation watch starts, so storage set up on first use is
  // not counted. It also gives the lookup a hint to start from.
  ASSERT_TRUE(lookup.locate(grid, x, search));
  const SpatialElement* first = lookup.hint();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(&grid.actualMesh.dat[0], first);

  const std::uint64_t clocks = runTimerClockReadings();
  const qbtest::AllocationWatch watch;
  // Points of both elements: the hint follows the element found last.
  const double xs[] = {0.2, 0.3, 0.45, 0.7, 1.5, 1.9, 0.05};
  const SpatialElement* owners[] = {&grid.actualMesh.dat[0], &grid.actualMesh.dat[0],
                                    &grid.actualMesh.dat[0], &grid.actualMesh.dat[1],
                                    &grid.actualMesh.dat[1], &grid.actualMesh.dat[1],
                                    &grid.actualMesh.dat[0]};
  double values[7];
  bool found[7];
  const SpatialElement* hints[7];
  // Results go into fixed arrays and x is changed in place, so the loop itself allocates nothing.
  // The expectations wait until the count has been taken, since the test library may allocate.
  for (int i = 0; i < 7; ++i) {
    x[0] = xs[i];
    found[i] = lookup.locate(grid, x, search);
    values[i] = lookup.data().rawTensorsAll[0][ctp_val][0];
    hints[i] = lookup.hint();
  }
  const std::uint64_t allocations = watch.count();
  EXPECT_EQ(0u, allocations);
  EXPECT_EQ(clocks, runTimerClockReadings());
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(found[i]) << xs[i];
    EXPECT_EQ(owners[i], hints[i]) << xs[i];
    EXPECT_NEAR(f(xs[i]), values[i], 1e-12) << xs[i];
  }
  // Outside the grid: not found, hint unchanged.
  x[0] = 3.0;
  // The last successful search, at 0.05, left the hint on element 0. A failed search must keep it
  // there so that the next one still has a valid start.
  EXPECT_FALSE(lookup.locate(grid, x, search));
  EXPECT_EQ(&grid.actualMesh.dat[0], lookup.hint());
}

// ---- grid files ----

TEST_F(SlabGridTest, GridFileWrittenAndReadBack) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  grid.cumulative_k = 3;
  setTwoPhysics(grid, lao_x, 1, 1.5);
  std::ofstream out;
  writeGridFile(grid, "g.sout", out, true);
  // Closing flushes the text to disk; without it the read below could meet an incomplete file.
  out.close();
  std::string name;
  grid.getName(name);
  EXPECT_EQ("g.sout", name);

  std::ifstream in;
  bool exists = false;
  EXPECT_EQ(3, openGridFileForReading("g.sout", 3, in, exists, false));
  ASSERT_TRUE(exists);
  // This grid gets no setup text, so the stream read has to provide its mesh points as well as
  // their data.
  PPGrid back;
  in >> back;
  ASSERT_EQ(grid.actualMesh.getNumPoints(), back.actualMesh.getNumPoints());
  forPoints(back, [&](SpatialPt& p) {
    const double x = p.spatialX[0];
    EXPECT_NEAR(1.5 * (1 + x), scalarAt(p, 0, lao_x, 1), 1e-14);
    EXPECT_NEAR(1.5 * x * x, scalarAt(p, 0, lao_x, 1, 1, 0), 1e-14);
    EXPECT_NEAR(1.5 * (2 - 3 * x), scalarAt(p, 1, lao_x, 1), 1e-14);
  });
  EXPECT_TRUE(gridFileExists("g.sout"));

  // A blackbox run does not look, even at a file that exists; a missing file is reported.
  std::ifstream in2;
  // exists is still true from the first open, so the check below proves that the call resets it.
  EXPECT_EQ(-1, openGridFileForReading("g.sout", 3, in2, exists, true));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(in2.is_open());
  EXPECT_EQ(-1, openGridFileForReading("missing.sout", 3, in2, exists, false));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(gridFileExists("missing.sout"));
}

TEST_F(SlabGridTest, GridFileThatCannotBeOpenedStopsNamingIt) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  std::ofstream out;
  QB_EXPECT_FATAL(writeGridFile(grid, "../no-such-folder/g.sout", out, false),
                  "File cannot be opened for output. ../no-such-folder/g.sout\n");
}

// ---- the zero-solution combination ----

TEST_F(SlabGridTest, ZeroResidualDifferenceOfVectors) {
  std::vector<double> Ax;
  // The result is the first vector minus the second, entry by entry: 1 - 0.5 = 0.5, 2.5 - 2.5 = 0
  // and -3 - 1 = -4. Ax starts empty and is sized by the call. Vectors of unequal length stop the
  // run, with both sizes in the message.
  subtractZeroResidual({1.0, 2.5, -3.0}, {0.5, 2.5, 1.0}, Ax);
  EXPECT_EQ((std::vector<double>{0.5, 0.0, -4.0}), Ax);
  QB_EXPECT_FATAL(subtractZeroResidual({1.0, 2.0, 3.0}, {1.0, 2.0}, Ax),
                  "the zero-slab residual b has 3 entries and the current residual r has 2 "
                  "entries\n");
}

TEST_F(SlabGridTest, ZeroSolutionCombinationOnGrids) {
  const Field zeroRes = [](double x) { return 2 + x - x * x; };
  const Field currentRes = [](double x) { return 0.5 * x * x - 1; };
  {
    SCOPED_TRACE("one mesh");
    PPGrid current, zero;
    setUpFromText(current, kLine, 0);
    setUpFromText(zero, kLine, 0);
    setScalar(current, lao_ResFEM, 0, currentRes);
    setScalar(zero, lao_ResFEM, 0, zeroRes);
    // On a shared mesh the points match one to one, so the residuals are subtracted directly and
    // no extraction is needed. At x = 1 the result is 2 - (-0.5) = 2.5.
    combineZeroSolutionGrids(current, zero, lao_ResFEM, lao_Asln, 1);
    forPoints(current, [&](SpatialPt& p) {
      const double x = p.spatialX[0];
      EXPECT_NEAR(zeroRes(x) - currentRes(x), scalarAt(p, 0, lao_Asln, 0), 1e-14);
      EXPECT_NEAR(currentRes(x), scalarAt(p, 0, lao_ResFEM, 0), 1e-14);
    });
    // The zero grid is left as it was.
    forPoints(zero, [&](SpatialPt& p) { EXPECT_TRUE(std::isnan(scalarAt(p, 0, lao_Asln, 0))); });
  }
  {
    SCOPED_TRACE("another mesh");
    // The zero slab ran on a mesh cut at 1.2: its residual is interpolated (exactly, quadratics
    // on order 2) onto the current grid's points.
    writeFile("other.meshn", "3 2 0 0\n1 0 0 0 0\n2 1.2 0 0 0\n3 2 0 0 0\n4 1 2\n5 2 3\n");
    writeFile("other.phy", "title\n2\nheading\n4 1 1\n5 1 1\n");
    PPGrid current, zero;
    setUpFromText(current, kLine, 0);
    setUpFromText(zero, "{ meshName other.meshn spaceDim 1 order { 2 } }", 0);
    // Both setups passed mesh number 0. A different number tells the two meshes apart, so that
    // points are not paired by position.
    zero.meshNo = 2;
    setScalar(current, lao_ResFEM, 0, currentRes);
    setScalar(zero, lao_ResFEM, 0, zeroRes);
    GenPtData_TensorExractionInst request;
    // Interpolation evaluates extracted fields, so the zero grid's residual has to be extracted
    // before the grids are combined. The current grid needs none, as it is read at its own points.
    ASSERT_EQ(1, extractGridGroups(zero, {{lao_ResFEM, 0}}, 0, 1, request));
    combineZeroSolutionGrids(current, zero, lao_ResFEM, lao_Asln, 1);
    forPoints(current, [&](SpatialPt& p) {
      const double x = p.spatialX[0];
      // The tolerance is wider than for one mesh because the interpolation adds rounding error.
      EXPECT_NEAR(zeroRes(x) - currentRes(x), scalarAt(p, 0, lao_Asln, 0), 1e-12);
    });
  }
}

// ---- error and norms ----

// The norm block of title in the log text, read back as point data.
double normIn(const std::string& log, const std::string& title, int group, int subgroup) {
  const std::size_t at = log.find(title + "\n");
  if (at == std::string::npos) return std::nan("");
  std::istringstream in(log.substr(at + title.size() + 1));
  GenPtData_PPWTens norms;
  norms.read(in);
  return norms.physicsTensors[0].at(group, subgroup).at(0, 0)[0];
}

TEST_F(SlabGridTest, ErrorAndNormsAgainstClosedForms) {
  PPGrid grid;
  setUpFromText(grid, kLine, 0);
  // x - xExact = x (2 - x) on subgroup 0 and 2 x (2 - x) on subgroup 1; the grid's points
  // integrate quartics exactly.
  setScalar(grid, lao_x, 0, [](double x) { return 1 + 2 * x; });
  setScalar(grid, lao_xExact, 0, [](double x) { return 1 + x * x; });
  setScalar(grid, lao_x, 1, [](double x) { return 4 * x; });
  setScalar(grid, lao_xExact, 1, [](double x) { return 2 * x * x; });
  // The maximum norm is taken over the grid's points, so the reference is gathered from those same
  // points. The continuous maximum, 1 at x = 1, would be wrong if no point lies there.
  double maxError = 0.0;
  forPoints(grid, [&](SpatialPt& p) {
    maxError = std::max(maxError, std::abs(p.spatialX[0] * (2 - p.spatialX[0])));
  });
  writeErrorAndNorms(grid, lao_xError, lao_x, lao_xExact, 1, true, true, true, "../x_error.elog");
  forPoints(grid, [&](SpatialPt& p) {
    const double x = p.spatialX[0];
    EXPECT_NEAR(x * (2 - x), scalarAt(p, 0, lao_xError, 0), 1e-14);
    EXPECT_NEAR(2 * x * (2 - x), scalarAt(p, 0, lao_xError, 1), 1e-14);
  });
  const std::string log = qbtest::readFileOrEmpty("../x_error.elog");
  ASSERT_FALSE(log.empty());
  // The blocks in the order L2, maximum, L1.
  const std::size_t a = log.find("norms2\n"), b = log.find("norms8\n"), c = log.find("norms1\n");
  // Checking c alone is enough. npos is the largest size_t, so a < b < c can hold just when the
  // other two titles were found as well.
  ASSERT_NE(std::string::npos, c);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The log holds six significant digits (the stream's default).
  EXPECT_NEAR(std::sqrt(16.0 / 15.0), normIn(log, "norms2", lao_xError, 0), 1e-5);
  EXPECT_NEAR(2 * std::sqrt(16.0 / 15.0), normIn(log, "norms2", lao_xError, 1), 1e-5);
  EXPECT_NEAR(maxError, normIn(log, "norms8", lao_xError, 0), 1e-5);
  EXPECT_NEAR(4.0 / 3.0, normIn(log, "norms1", lao_xError, 0), 1e-5);
  EXPECT_NEAR(8.0 / 3.0, normIn(log, "norms1", lao_xError, 1), 1e-5);

  // Only the L1 norms: one block.
  writeErrorAndNorms(grid, lao_xError, lao_x, lao_xExact, 1, false, false, true, "../only1.elog");
  const std::string only = qbtest::readFileOrEmpty("../only1.elog");
  // Position 0 means the block opens the file, with no header before it.
  EXPECT_EQ(0u, only.find("norms1\n"));
  EXPECT_EQ(std::string::npos, only.find("norms2"));
  EXPECT_EQ(std::string::npos, only.find("norms8"));

  QB_EXPECT_FATAL(writeErrorAndNorms(grid, lao_xError, lao_x, lao_xExact, 1, true, false, false,
                                     "../no-such-folder/x_error.elog"),
                  "cannot open the error log ../no-such-folder/x_error.elog\n");
}

// ---- field maps ----

TEST_F(SlabGridTest, FieldMapText) {
  std::ostringstream out;
  // The function returns its stream, which the chained "end" relies on. The size comes before the
  // entries, and an empty map still writes its size of 0.
  printFieldMap(out, {{lao_x, yn_yes}, {lao_Resx, yn_no}}) << "end";
  EXPECT_EQ("\nsz\t2\nx -> \n\tyes\nResx -> \n\tno\nend", out.str());
  std::ostringstream empty;
  printFieldMap(empty, {});
  EXPECT_EQ("\nsz\t0\n", empty.str());
}

}  // namespace

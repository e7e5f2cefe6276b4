/*
 * The tests build small grids from text, give their points fields with known formulas, run one
 * grid operation and compare the outcome with the formula. Point tensors are addressed by physics,
 * group, subgroup, row and column, and the tests tell their data apart by these five numbers.
 * Combination, norms and frequency conversion work on the point values, while evaluation at
 * arbitrary places and transfer between different meshes need field records on the elements.
 * Location finds the element and its local coordinates first, and evaluation and interpolation
 * build on it. Global configuration is reset around each test.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "elliptic/waveholtzotherpdeconfig.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/testsupport.h"
#include "support/postprocess/gridmeshes.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::writeIntervalMesh;
using qbtest::scalarOf;
using qbtest::vectorOf;
using qbtest::writeFile;

namespace {

using Field = std::function<double(const std::vector<double>&)>;

// The rectangle [0, 2] x [0, 1] cut along its rising diagonal. Element 0 is the upper triangle
// (0,1) (0,0) (2,1): the parallelogram its edges span at its first vertex is the whole rectangle.
// Element 1 is the lower triangle (2,1) (0,0) (2,0).
void writeRectangle(const std::string& base) {
  // The first line counts 4 points, 5 edges, 2 triangles and no tetrahedra, and the ids run on
  // through these groups. Edge 9 joins points 1 and 3 and is the diagonal, so it appears in both
  // triangles: 10 is the upper one and 11 the lower one.
  writeFile(base + ".meshn",
            "4 5 2 0\n1 0 0 0 0\n2 2 0 0 0\n3 2 1 0 0\n4 0 1 0 0\n"
            "5 1 2\n6 2 3\n7 3 4\n8 4 1\n9 1 3\n10 9 7 8\n11 5 6 9\n");
  // Has one line for each triangle, starting with the id it has in the mesh file. Renumbering the
  // mesh means changing these ids too.
  writeFile(base + ".phy", "title\n2\nheading\n10 1 7\n11 1 8\n");
}
// Two tetrahedra sharing the face (1,0,0) (0,1,0) (0,0,1): the unit corner one and its mirror
// through that face's plane towards (1,1,1).
void writeTetrahedra(const std::string& base) {
  // Counts are 5 points, 9 edges, 7 triangles and 2 tetrahedra, with ids 1 to 5, 6 to 14, 15 to 21
  // and 22 to 23. Triangle 18 is the shared face and is listed by both tetrahedra. The fifth point
  // lies beyond that face: its coordinates sum to 2.4, those of the face to 1.
  writeFile(base + ".meshn",
            "5 9 7 2\n1 0 0 0 0\n2 1 0 0 0\n3 0 1 0 0\n4 0 0 1 0\n5 0.8 0.8 0.8 0\n"
            "6 1 2\n7 1 3\n8 1 4\n9 2 3\n10 2 4\n11 3 4\n12 2 5\n13 3 5\n14 4 5\n"
            "15 6 9 7\n16 6 10 8\n17 7 11 8\n18 9 11 10\n19 9 13 12\n20 10 14 12\n21 11 14 13\n"
            "22 15 16 17 18\n23 18 19 20 21\n");
  writeFile(base + ".phy", "title\n2\nheading\n22 1 3\n23 1 4\n");
}

// Two grids count as the same shape by their meshNo, so tests that combine or copy between grids
// pass one number to both.
void setUpFromText(PPGrid& grid, const std::string& text, int meshNo = -1) {
  std::istringstream in(text);
  grid.setupFromStream(in, meshNo);
}

// The cast gives null both for a point without data and for data of another type. Throwing turns
// either into a test failure instead of a null dereference. The reference belongs to the point and
// must not outlive its data.
GenPtData_PPWTens& dataOf(SpatialPt* p) {
  auto* data = dynamic_cast<GenPtData_PPWTens*>(p->gpd.get());
  if (data == nullptr) throw std::runtime_error("no result data");
  return *data;
}

// Walks the points element by element and passes them by reference, so f may write to them. A
// fatal assertion inside f leaves just that call of f, and the loop goes on with the next point.
template <class F>
void forPoints(PPGrid& grid, F f) {
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) f(*p);
}

// A scalar of f at every point, in (physics 0, group, subgroup, 0, 0).
void setScalars(PPGrid& grid, int group, int subgroup, const Field& f) {
  forPoints(grid, [&](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    // Tests call setScalars several times on one grid and then use the earlier subgroups too, so
    // initialising again with the same count has to keep the tensors already stored.
    d.initialize(1);
    d.physicsTensors[0].at(group, subgroup).at(0, 0) = scalarOf(f(p.spatialX));
  });
}

// A missing tensor gives NaN, which makes a comparison with a number fail and lets tests ask for
// absence with isnan. The physics index must lie below the count that the data was initialised
// with.
double scalarAt(SpatialPt& p, int phy, int group, int subgroup, int r = 0, int c = 0) {
  const vTensor<double>& t = dataOf(&p).physicsTensors[phy].at(group, subgroup).at(r, c);
  if (t.isEmpty()) return std::nan("");
  return t[0];
}

// Every element gets field record 0: the projection of f's values at its points on the grid's
// basis; the map places (0, 1, 0, 0, 0) at record 0.
void setFieldRecords(PPGrid& grid, const Field& f) {
  // The point values are set first because the map further down takes its shape from a point's
  // data, which must already hold group 1.
  setScalars(grid, 1, 0, f);
  const ProjectionMatrix& P = grid.actualMesh.simpBasis->getProjectionMatrix();
  // The block takes the projection matrix in transposed form. In blitz this is a view on the same
  // storage and not a copy, so Pt must not be written to.
  const blitz::Array<double, 2> Pt = P.transpose(blitz::secondDim, blitz::firstDim);
  for (SpatialElement& e : grid.actualMesh.dat) {
    std::vector<vTensor<double>> values;
    // The samples are collected in the order of the element's points, which is the order that the
    // projection matrix expects.
    for (SpatialPt* p : e.dat) values.push_back(scalarOf(f(p->spatialX)));
    VisFieldTensor block;
    block.setFromCoefficients(values, Pt, 0, 1, 0);
    // Replaces whatever records the element had, so the block is at index 0, the position entered
    // in the map below.
    e.spatialSimplexFlds->fields.blocks.assign(1, block);
  }
  grid.mapTensorFields->initFrom(dataOf(grid.actualMesh.dat[0].dat[0]));
  grid.mapTensorFields->physicsTensorsPos[0].at(1, 0).positionAt(0, 0) = 0;
}

// The values of field position 0.
PP_CompTypes4FldPos valueSearch() {
  PP_CompTypes4FldPos search;
  search.compTypes4Pos.resize(1);
  search.compTypes4Pos[0].compTypes = {ctp_val};
  search.numEntries = 1;
  // The flags are derived from the lists, so this has to follow the assignment of the types.
  search.updateFlags();
  return search;
}

// The result has as many coordinates as the geometry uses, which can be more than the mesh
// dimension. Callers that need exactly the mesh dimension shorten it.
std::vector<double> globalOf(const SpatialElement& e, const std::vector<double>& local) {
  VECTOR alpha(static_cast<int>(local.size())), X;
  for (int i = 0; i < static_cast<int>(local.size()); ++i) alpha(i) = local[i];
  e.spatialSimplexFlds->geometry.localToGlobalCrd(alpha, X);
  return std::vector<double>(X.begin(), X.end());
}

class PPGridAlgebraTest : public ::testing::Test {
protected:
  // The configuration maker and the coordinate size are global, so a test would otherwise see what
  // the previous one left behind.
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
  }
  void TearDown() override { resetConfigMakerInstance(); }
};

// Four cells of 1 x 0.5. Two grids made from this text have matching elements and points, as
// combination and copying need.
const char* const kSquares =
    "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
    "maxCrdDomain { 2 1 } numberDivs { 2 2 } }";

// ---- combination ----

TEST_F(PPGridAlgebraTest, CombinationModes) {
  const Field fa = [](const std::vector<double>& x) { return 1 + x[0] * x[1]; };
  const Field fb = [](const std::vector<double>& x) { return 2 * x[0] - x[1]; };
  // The result goes into B when storeInOther is set and into A otherwise. The function gives the
  // value expected from one value of each operand.
  struct Case {
    double factorA, factorB;
    bool storeInOther;
    std::function<double(double, double)> expected;
  };
  // The second row shows that a factor near -1 is treated as exactly -1. Using the factor as
  // written would change the result by 1e-9 times fb, up to 4e-9 at x = 2, well above the 1e-12
  // allowed below.
  const Case cases[] = {
      {1.0, -1.0, false, [](double a, double b) { return a - b; }},
      // Within 1e-8 of -1: still the difference.
      {1.0, -1.000000001, false, [](double a, double b) { return a - b; }},
      {1.0, 1.0, true, [](double a, double b) { return a + b; }},
      {2.0, 3.0, false, [](double a, double b) { return 2 * a + 3 * b; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factorB);
    PPGrid a, b;
    setUpFromText(a, kSquares, 4);
    setUpFromText(b, kSquares, 4);
    // Two subgroups in A, three in B: all subgroups combine the two they share.
    setScalars(a, 1, 0, fa);
    // The multiples 1 and 10 in A and 1, 2 and 3 in B differ, so a wrong pairing of subgroups
    // would change the numbers.
    setScalars(a, 1, 1, [&](const std::vector<double>& x) { return 10 * fa(x); });
    for (int s = 0; s < 3; ++s)
      setScalars(b, 2, s, [&](const std::vector<double>& x) { return (s + 1) * fb(x); });
    GenPtData_TensorExractionInst list;
    // Group 1 of A and group 2 of B go to group 5. The three -1 stand for all subgroups: 0 pairs
    // fa with fb, 1 pairs 10 fa with 2 fb, and the third subgroup of B has no partner.
    a.combineFields(1, 2, 5, b, c.storeInOther, list, c.factorA, c.factorB, -1, -1, -1);
    ASSERT_EQ(2, list.numEntries());
    EXPECT_EQ((std::vector<int>{5, 5}), list.gr);
    EXPECT_EQ((std::vector<int>{0, 1}), list.sgr);
    PPGrid& out = c.storeInOther ? b : a;
    for (int e = 0; e < out.actualMesh.datSize; ++e)
      for (SpatialPt* p : out.actualMesh.dat[e].dat) {
        const std::vector<double>& x = p->spatialX;
        EXPECT_NEAR(c.expected(fa(x), fb(x)), scalarAt(*p, 0, 5, 0), 1e-12);
        EXPECT_NEAR(c.expected(10 * fa(x), 2 * fb(x)), scalarAt(*p, 0, 5, 1), 1e-12);
        // Two and not three: the unpaired subgroup of B must not reach the result.
        EXPECT_EQ(2, dataOf(p).physicsTensors[0].groupSize(5));
      }
    // The other grid is left without the result.
    PPGrid& untouched = c.storeInOther ? a : b;
    EXPECT_EQ(0, dataOf(untouched.actualMesh.dat[0].dat[0]).physicsTensors[0].groupSize(5));
  }
}

TEST_F(PPGridAlgebraTest, CombinationOfGivenSubgroupsAndVectors) {
  PPGrid a, b;
  setUpFromText(a, kSquares, 0);
  setUpFromText(b, kSquares, 0);
  forPoints(a, [](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    d.initialize(1);
    d.physicsTensors[0].at(1, 2).at(0, 1) = vectorOf({p.spatialX[0], 1.0});
  });
  forPoints(b, [](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    d.initialize(1);
    d.physicsTensors[0].at(1, 0).at(0, 1) = vectorOf({3.0, p.spatialX[1]});
  });
  GenPtData_TensorExractionInst list;
  // Here the last three numbers name single subgroups: 2 of A and 0 of B, stored as subgroup 4 of
  // group 3.
  a.combineFields(1, 1, 3, b, false, list, 0.5, -2.0, 2, 0, 4);
  ASSERT_EQ(1, list.numEntries());
  EXPECT_EQ(1, list.tenind1[0]);
  forPoints(a, [](SpatialPt& p) {
    const vTensor<double>& r = dataOf(&p).physicsTensors[0].at(3, 4).at(0, 1);
    ASSERT_EQ(1, r.getOrder());
    // The factors apply to each component: 0.5 x - 2 * 3 gives the 6, and the second component is
    // 0.5 * 1 - 2 y.
    EXPECT_DOUBLE_EQ(0.5 * p.spatialX[0] - 6.0, r[0]);
    EXPECT_DOUBLE_EQ(0.5 - 2.0 * p.spatialX[1], r[1]);
  });
}

TEST_F(PPGridAlgebraTest, CombinationStops) {
  const Field one = [](const std::vector<double>&) { return 1.0; };
  {
    // Different meshNo, even on the same box.
    PPGrid a, b;
    setUpFromText(a, kSquares, 1);
    setUpFromText(b, kSquares, 2);
    GenPtData_TensorExractionInst list;
    QB_EXPECT_FATAL(a.combineFields(1, 1, 2, b, false, list, 1, -1, -1, -1, -1),
                    "This function is written for the same shape meshes\n");
  }
  PPGrid a, b;
  setUpFromText(a, kSquares, 1);
  setUpFromText(b, kSquares, 1);
  setScalars(a, 1, 0, one);
  forPoints(b, [](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    d.initialize(1);
    d.physicsTensors[0].at(1, 0).at(0, 0) = vectorOf({1.0, 2.0});
  });
  GenPtData_TensorExractionInst list;
  // A holds a scalar and B a vector of two components, so the operands do not match even though
  // the grids do.
  QB_EXPECT_FATAL(a.combineFields(1, 1, 2, b, false, list, 1, -1, -1, -1, -1),
                  "wrong tensor orders being added\n");
  // A result of more components than its operands.
  forPoints(a, [](SpatialPt& p) {
    dataOf(&p).physicsTensors[0].at(2, 0).at(0, 0) = vectorOf({0.0, 0.0, 0.0});
  });
  // The result place was filled with three components beforehand, and the operands still have one
  // and two. The message is searched for these counts instead of being compared as a whole.
  const std::string message = qbtest::stopMessageOf(
      [&] { a.combineFields(1, 1, 2, b, false, list, 2, 3, -1, -1, -1); });
  EXPECT_NE(std::string::npos, message.find("has 3 components, its operands 1 and 2")) << message;
}

// ---- norms ----

TEST_F(PPGridAlgebraTest, NormsAgainstClosedForms) {
  // v = (1 + x, -y) on [0, 2] x [0, 1]; tensor Gauss of order 4 integrates v's squares exactly.
  const auto setField = [](PPGrid& grid) {
    forPoints(grid, [](SpatialPt& p) {
      GenPtData_PPWTens& d = dataOf(&p);
      // Two physics are initialised although only number 1 is filled. The norm result must then
      // have two physics as well, so that index 1 means the same in both.
      d.initialize(2);
      d.physicsTensors[1].at(3, 0).at(0, 0) = vectorOf({1 + p.spatialX[0], -p.spatialX[1]});
      d.physicsTensors[1].at(3, 0).at(0, 1) = scalarOf(2.0);
    });
  };
  PPGrid gauss;
  setUpFromText(gauss,
                "{ meshT structured_elements spaceDim 2 order { 2 } minCrdDomain { 0 0 } "
                "maxCrdDomain { 2 1 } numberDivs { 3 2 } }");
  setField(gauss);
  // On the nodes of a division, so the maximum lies at a point (x = 2).
  PPGrid nodes;
  setUpFromText(nodes,
                "{ meshT structured_points spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
                "maxCrdDomain { 2 1 } numberDivs { 4 2 } }");
  setField(nodes);
  // Types 0 and 1 integrate and sum over the components: 4 + 1 for |1 + x| and |y|, and 26/3 + 2/3
  // for their squares, before the root. Type 2 takes the largest single component, 3 at x = 2; the
  // length of the vector at the corner would be sqrt(10).
  struct Case {
    PPGrid* grid;
    int type;
    double vector, constant;
  };
  // The constant 2 over an area of 2: L1 4, L2 sqrt(8), max 2.
  const Case cases[] = {
      {&gauss, 0, 4.0 + 1.0, 4.0},
      {&gauss, 1, std::sqrt(26.0 / 3 + 2.0 / 3), std::sqrt(8.0)},
      {&nodes, 2, 3.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GenPtData_TensorExractionInst request;
    // The five lists are physics, group, subgroup, row and column. The -1 asks for every column,
    // which resolves to the two tensors counted below.
    request.selections.push_back({{1}, {3}, {0}, {0}, {-1}});
    GenPtData_PPWTens result;
    c.grid->computeNorms(request, c.type, result);
    EXPECT_EQ(2, result.numPhys);
    EXPECT_EQ(2, request.numIndividualTensors);
    const vTensor<double>& v = result.physicsTensors[1].at(3, 0).at(0, 0);
    const vTensor<double>& s = result.physicsTensors[1].at(3, 0).at(0, 1);
    // The norm of a vector is one number, so a tensor of order 1 comes back as a scalar at the
    // same address.
    ASSERT_EQ(0, v.getOrder());
    EXPECT_NEAR(c.vector, v[0], 1e-12);
    EXPECT_NEAR(c.constant, s[0], 1e-12);
  }
  GenPtData_PPWTens result;
  GenPtData_TensorExractionInst request;
  QB_EXPECT_FATAL(gauss.computeNorms(request, 3, result), "Invalid norm option\n");
}

// ---- conversions ----

WaveHoltzOtherPDEConfig readConfig(const std::string& text) {
  WaveHoltzOtherPDEConfig config;
  std::istringstream in(text);
  readWaveHoltzConfig(in, config);
  return config;
}

TEST_F(PPGridAlgebraTest, TimeSamplesToFrequencyComponents) {
  // Two frequencies; the samples are those of u(t) = sum_j Re_j cos(w_j t) - Im_j sin(w_j t) and
  // of its rate, with Re_j = x + j and Im_j = y - 2 j at every point.
  const WaveHoltzOtherPDEConfig config = readConfig("{ Tbase 1 addwBase 2 addwPowerMax 1 }");
  // Two instants match two frequencies. The complex form has four unknowns and needs both values
  // and rates; the real form gets its two from the values alone, the imaginary form its two from
  // the rates alone.
  ASSERT_EQ(2, config.getNumInstants());
  const auto re = [](const std::vector<double>& x, int j) { return x[0] + j; };
  const auto im = [](const std::vector<double>& x, int j) { return x[1] - 2 * j; };
  enum Kind { complexForm, realForm, imaginaryForm };
  for (const Kind kind : {complexForm, realForm, imaginaryForm}) {
    SCOPED_TRACE(kind);
    PPGrid grid;
    setUpFromText(grid, kSquares);
    forPoints(grid, [&](SpatialPt& p) {
      GenPtData_PPWTens& d = dataOf(&p);
      d.initialize(1);
      for (int i = 0; i < 2; ++i) {
        const double t = config.samplingTimes[i];
        double u = 0.0, rate = 0.0;
        for (int j = 0; j < 2; ++j) {
          const double w = config.ws[j];
          // The half that a reduced form does not solve for is set to zero, since the samples
          // would otherwise not fit that form.
          const double a = kind == imaginaryForm ? 0.0 : re(p.spatialX, j);
          const double b = kind == realForm ? 0.0 : im(p.spatialX, j);
          u += a * std::cos(w * t) - b * std::sin(w * t);
          // The time derivative of the term added to u: the cosine gives -w a sin(w t) and the
          // minus sine gives -w b cos(w t).
          rate += -w * a * std::sin(w * t) - w * b * std::cos(w * t);
        }
        // Values at (0, 0), rates at (0, 1).
        d.physicsTensors[0].at(1, i).at(0, 0) = scalarOf(u);
        d.physicsTensors[0].at(1, i).at(0, 1) = scalarOf(rate);
      }
    });
    // The samples are in group 1, with the subgroup as the instant. The result goes to group 6,
    // where the subgroup is the frequency, with real parts in column 0 and imaginary parts in
    // column 1.
    if (kind == complexForm) gridTimeToFrequencyComplex(grid, config, 0, 0, 1, 0, 0, 6, 1);
    if (kind == realForm) gridTimeToFrequencyReal(grid, config, 0, 0, 0, 6, 1);
    if (kind == imaginaryForm) gridTimeToFrequencyImaginary(grid, config, 0, 1, 0, 6, 1);
    forPoints(grid, [&](SpatialPt& p) {
      for (int j = 0; j < 2; ++j) {
        if (kind != imaginaryForm) { EXPECT_NEAR(re(p.spatialX, j), scalarAt(p, 0, 6, j, 0, 0), 1e-9); }
        if (kind != realForm) { EXPECT_NEAR(im(p.spatialX, j), scalarAt(p, 0, 6, j, 0, 1), 1e-9); }
      }
      // A reduced form must leave the other column without a tensor, not with zeros. NaN from
      // scalarAt shows this.
      if (kind == realForm) { EXPECT_TRUE(std::isnan(scalarAt(p, 0, 6, 0, 0, 1))); }
      if (kind == imaginaryForm) { EXPECT_TRUE(std::isnan(scalarAt(p, 0, 6, 0, 0, 0))); }
    });
  }
  // A missing sample stops, naming it.
  PPGrid grid;
  setUpFromText(grid, kSquares);
  // Fills subgroup 0 only, so the sample for the second instant, subgroup 1, is the one named in
  // the message.
  setScalars(grid, 1, 0, [](const std::vector<double>&) { return 1.0; });
  QB_EXPECT_FATAL(gridTimeToFrequencyReal(grid, config, 0, 0, 0, 6, 1),
                  "the grid point has no tensor (physics 0, group 1, subgroup 1, row 0, column 0)\n");
}

TEST_F(PPGridAlgebraTest, SteadyStateToFrequency) {
  // One frequency: wbase = 2 pi / Tbase.
  const WaveHoltzOtherPDEConfig config = readConfig("{ wbase 4 }");
  ASSERT_EQ(1, config.getNumInstants());
  const auto fill = [](PPGrid& grid) {
    forPoints(grid, [](SpatialPt& p) {
      GenPtData_PPWTens& d = dataOf(&p);
      d.initialize(1);
      d.physicsTensors[0].at(1, 0).at(0, 0) = scalarOf(p.spatialX[0]);
      d.physicsTensors[0].at(1, 0).at(0, 1) = vectorOf({p.spatialX[1], 8.0});
    });
  };
  PPGrid grid;
  setUpFromText(grid, kSquares);
  fill(grid);
  // Reads the value from column 0 and the rate from column 1 of group 1, and writes the pair to
  // group 2. The rate becomes an imaginary part by division by -wbase, here -4.
  gridSteadyStateToFrequency(grid, config, 0, 0, 1, 0, 0, 2, 1);
  forPoints(grid, [](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(p.spatialX[0], scalarAt(p, 0, 2, 0, 0, 0));
    const vTensor<double>& r = dataOf(&p).physicsTensors[0].at(2, 0).at(0, 1);
    ASSERT_EQ(1, r.getOrder());
    EXPECT_DOUBLE_EQ(-p.spatialX[1] / 4, r[0]);
    // The constant component of the rate: 8 / -4 = -2.
    EXPECT_DOUBLE_EQ(-2.0, r[1]);
    // The input stays.
    EXPECT_DOUBLE_EQ(8.0, dataOf(&p).physicsTensors[0].at(1, 0).at(0, 1)[1]);
  });
  // In place: only the rate changes.
  gridSteadyStateToFrequency(grid, config, 0, 0, 1, 0, 0, 1, 1);
  // Source and target group are both 1 here, so the rate 8 is overwritten by -2, while the value
  // needs no change. Running this again would divide the -2 once more.
  forPoints(grid, [](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(p.spatialX[0], scalarAt(p, 0, 1, 0, 0, 0));
    EXPECT_DOUBLE_EQ(-2.0, dataOf(&p).physicsTensors[0].at(1, 0).at(0, 1)[1]);
  });
  // Without a rate in place nothing happens; without a rate elsewhere the value is copied.
  gridSteadyStateToFrequency(grid, config, 0, 0, -1, 0, -1, 1, 1);
  EXPECT_DOUBLE_EQ(-2.0, dataOf(grid.actualMesh.dat[0].dat[0]).physicsTensors[0].at(1, 0).at(0, 1)[1]);
  gridSteadyStateToFrequency(grid, config, 0, 0, -1, 0, -1, 3, 1);
  forPoints(grid, [](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(p.spatialX[0], scalarAt(p, 0, 3, 0, 0, 0));
    EXPECT_TRUE(std::isnan(scalarAt(p, 0, 3, 0, 0, 1)));
  });

  // A copy with wbase 0 made by hand. The stop depends on a rate being present, since that is what
  // gets divided.
  WaveHoltzOtherPDEConfig noBase = config;
  noBase.wbase = 0.0;
  PPGrid other;
  setUpFromText(other, kSquares);
  fill(other);
  QB_EXPECT_FATAL(gridSteadyStateToFrequency(other, noBase, 0, 0, 1, 0, 0, 2, 1),
                  "the steady-state frequency components need a positive wbase, not 0.000000\n");
  // Without a rate tensor nothing is divided.
  gridSteadyStateToFrequency(other, noBase, 0, 0, -1, 0, -1, 2, 1);
  forPoints(other, [](SpatialPt& p) { EXPECT_DOUBLE_EQ(p.spatialX[0], scalarAt(p, 0, 2, 0)); });
}

// ---- location ----

TEST_F(PPGridAlgebraTest, SimplexLocationTestsTheRemainingBarycentricCoordinate) {
  writeRectangle("rect");
  PPGrid grid;
  setUpFromText(grid, "{ meshName rect.meshn spaceDim 2 order { 1 } numberDivs { 1 1 } }");
  ASSERT_EQ(2, grid.actualMesh.datSize);
  SpatialElement* upper = &grid.actualMesh.dat[0];
  SpatialElement* lower = &grid.actualMesh.dat[1];
  // The upper triangle is the first candidate of the only bucket cell.
  EXPECT_EQ((std::vector<int>{0, 1}), grid.structuredMesh->dat[0].possOfActualElements);
  // (1.5, 0.25) lies in the lower triangle and in the parallelogram of the upper one.
  const std::vector<double> x = {1.5, 0.25};
  // Measured from (0, 1) along the upper triangle's edges, this point has the coordinates 0.75 and
  // 0.75. Both lie between 0 and 1, but the remaining one is 1 - 1.5 = -0.5, so the triangle must
  // be refused. The loop tries this without a hint and with the wrong element as hint.
  for (SpatialElement* start : {static_cast<SpatialElement*>(nullptr), upper}) {
    SpatialElement* hint = start;
    std::vector<double> local;
    ASSERT_TRUE(grid.locatePoint(x, hint, local, true, 1e-6));
    EXPECT_EQ(lower, hint);
    // Mapping the local coordinates back checks them without fixing which vertex the element
    // counts from.
    const std::vector<double> back = globalOf(*lower, local);
    EXPECT_NEAR(1.5, back[0], 1e-14);
    EXPECT_NEAR(0.25, back[1], 1e-14);
  }
  // A point of the upper triangle, the lower one as hint.
  SpatialElement* hint = lower;
  std::vector<double> local;
  ASSERT_TRUE(grid.locatePoint({0.5, 0.75}, hint, local, true, 1e-6));
  EXPECT_EQ(upper, hint);
  // On the diagonal (within the tolerance of either) and on the box corner.
  hint = nullptr;
  // The point is 1e-9 below the diagonal, far inside the tolerance of 1e-6. Either triangle may
  // claim it, so the hint is not compared here.
  EXPECT_TRUE(grid.locatePoint({1.0, 0.5 - 1e-9}, hint, local, false, 1e-6));
  EXPECT_TRUE(grid.locatePoint({2.0, 0.0}, hint, local, false, 1e-6));
  // The corner (2, 0) belongs to the lower triangle alone, so this time the element is known.
  EXPECT_EQ(lower, hint);
  // Outside: false, the hint unchanged.
  EXPECT_FALSE(grid.locatePoint({1.0, 1.1}, hint, local, true, 1e-6));
  EXPECT_EQ(lower, hint);
  // Four coordinates as the geometry has them are accepted, five stop.
  EXPECT_TRUE(grid.locatePoint({0.5, 0.75, 0.0, 0.0}, hint, local, true, 1e-6));
  const std::string message = qbtest::stopMessageOf(
      [&] { grid.locatePoint({0.5, 0.75, 0.0, 0.0, 0.0}, hint, local, true, 1e-6); });
  EXPECT_NE(std::string::npos, message.find("a point of 5 coordinates cannot be located in the 4"))
      << message;
}

TEST_F(PPGridAlgebraTest, StructuredLocationScalesToTheUnitCell) {
  PPGrid grid;
  setUpFromText(grid,
                "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
                "maxCrdDomain { 10 6 } numberDivs { 2 2 } }");
  // The cells measure 5 x 3 and are numbered with x running fastest. The point (7, 4) is in column
  // 1 and row 1, element 1 + 2 * 1 = 3, at ((7 - 5) / 5, (4 - 3) / 3) = (0.4, 1/3).
  struct Case {
    std::vector<double> x;
    bool found;
    int element;
    std::vector<double> local;
  };
  const Case cases[] = {
      {{7, 4}, true, 3, {0.4, 1.0 / 3}},
      {{1, 5.5}, true, 2, {0.2, 5.0 / 6}},
      // The upper box boundary belongs to the last cell.
      {{10, 6}, true, 3, {1, 1}},
      {{11, 4}, false, 3, {1.2, 1.0 / 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x[0]);
    SpatialElement* hint = nullptr;
    std::vector<double> local;
    EXPECT_EQ(c.found, grid.locatePoint(c.x, hint, local, true, 1e-6));
    // Checked for the point outside as well: with x = 11 the last cell is taken and the local
    // coordinate is (11 - 5) / 5 = 1.2. A false result therefore still sets hint and coordinates
    // here, unlike on the triangles above.
    EXPECT_EQ(&grid.actualMesh.dat[c.element], hint);
    ASSERT_EQ(2u, local.size());
    EXPECT_NEAR(c.local[0], local[0], 1e-14);
    EXPECT_NEAR(c.local[1], local[1], 1e-14);
  }
}

TEST_F(PPGridAlgebraTest, LocateAndEvaluateReproducesPolynomialsOfTheBasisOrder) {
  writeIntervalMesh("line");
  writeRectangle("rect");
  writeTetrahedra("tets");
  // The polynomials have the degree of the basis or less, so projection and evaluation must
  // reproduce them up to rounding. Raising a degree without raising the order would break the
  // comparison.
  struct Case {
    const char* init;
    Field f;
  };
  const Case cases[] = {
      {"{ meshName line.meshn spaceDim 1 order { 2 } }",
       [](const std::vector<double>& x) { return 1 + 2 * x[0] - x[0] * x[0]; }},
      {"{ meshName rect.meshn spaceDim 2 order { 2 } }",
       [](const std::vector<double>& x) {
         return 1 + x[0] - 2 * x[1] + x[0] * x[1] + x[1] * x[1] - 0.5 * x[0] * x[0];
       }},
      {"{ meshName rect.meshn spaceDim 2 order { 3 } }",
       [](const std::vector<double>& x) { return x[0] * x[0] * x[1] - std::pow(x[1], 3); }},
      {"{ meshName tets.meshn spaceDim 3 order { 2 } }",
       [](const std::vector<double>& x) { return 1 + x[0] * x[1] + x[2] * x[2] - x[0] + 0.3 * x[1]; }},
  };
  // The fixed seed gives the same points on every run, so a failure can be repeated.
  std::mt19937 random(84);
  // Keeping the weights away from 0 keeps the points off shared faces. In three dimensions the
  // smallest share is above 0.02 / 2.96, about 0.0067, far more than the tolerance, so just one
  // element can claim a point.
  std::uniform_real_distribution<double> unit(0.02, 0.98);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    PPGrid grid;
    setUpFromText(grid, c.init);
    setFieldRecords(grid, c.f);
    const PP_CompTypes4FldPos search = valueSearch();
    const int d = grid.actualMesh.spaceDim;
    PP_PtData data;
    SpatialElement* hint = nullptr;
    for (int k = 0; k < 12; ++k) {
      // An interior point of a random element: positive barycentric coordinates.
      const SpatialElement& e = grid.actualMesh.dat[k % grid.actualMesh.datSize];
      std::vector<double> weights(d + 1);
      double sum = 0.0;
      for (double& w : weights) sum += (w = unit(random));
      std::vector<double> local(d);
      // There are d + 1 weights for d local coordinates. Dividing by their sum makes them
      // barycentric, and the first is left out because it follows from the others.
      for (int i = 0; i < d; ++i) local[i] = weights[i + 1] / sum;
      std::vector<double> x = globalOf(e, local);
      x.resize(static_cast<std::size_t>(d));
      ASSERT_TRUE(grid.locateAndEvaluate(x, hint, data, search, true, 1e-6));
      // The hint is carried from point to point while k moves to another element, so on the
      // two-element meshes each search after the first starts from the wrong element.
      EXPECT_EQ(&e, hint);
      const vTensor<double>& value = data.rawTensorsAll[0][ctp_val];
      ASSERT_EQ(0, value.getOrder());
      EXPECT_NEAR(c.f(x), value[0], 1e-10);
    }
    // A point outside the mesh is not found.
    std::vector<double> outside(static_cast<std::size_t>(d), -0.5);
    EXPECT_FALSE(grid.locateAndEvaluate(outside, hint, data, search, true, 1e-6));
  }
}

TEST_F(PPGridAlgebraTest, PointsInABox) {
  writeRectangle("rect");
  PPGrid grid;
  setUpFromText(grid, "{ meshName rect.meshn spaceDim 2 order { 2 } }");
  const double lower[] = {0.3, 0.1}, upper[] = {1.5, 0.9};
  std::vector<SpatialPt*> exact, near;
  // With the fourth argument true the points are tested against the box itself; the next call,
  // with false, takes whole bucket cells and so returns at least these points.
  const int count = grid.collectPointsInBox(lower, upper, exact, true, 1e-6);
  EXPECT_EQ(static_cast<int>(exact.size()), count);
  grid.collectPointsInBox(lower, upper, near, false, 1e-6);
  int inside = 0;
  forPoints(grid, [&](SpatialPt& p) {
    const bool in = p.spatialX[0] >= 0.3 && p.spatialX[0] <= 1.5 && p.spatialX[1] >= 0.1 &&
                    p.spatialX[1] <= 0.9;
    inside += in;
    EXPECT_EQ(in, std::count(exact.begin(), exact.end(), &p) == 1);
    if (in) { EXPECT_EQ(1, std::count(near.begin(), near.end(), &p)); }
  });
  // Guards the comparison below, which would also hold if no point were inside.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(inside, count);
  // Without exact: the points of the bucket cells [1, 8) x [0, 5) of 0.2 x 0.2 that the box meets.
  ASSERT_EQ((std::vector<int>{10, 5}), grid.structuredMesh->numberDivs);
  // The box starts at 0.3 in the cell that begins at 0.2 and ends at 1.5 in the cell that ends at
  // 1.6. In y the cells cover the whole height from 0 to 1, so there is nothing to check.
  for (const SpatialPt* p : near) {
    EXPECT_GE(p->spatialX[0], 0.2);
    EXPECT_LE(p->spatialX[0], 1.6);
  }

  // The time lines' form appends.
  TimeLineGrid& lines = grid;
  // The null entry stands for points collected earlier. It must stay at index 0, which is why the
  // comparison below is shifted by one. The fourth range, 5 to 9, does not filter out any of the
  // points found before.
  std::vector<TimeLinePoint*> points(1, nullptr);
  lines.collectPointsInBox({0.3, 0.1, 0.0, 5.0}, {1.5, 0.9, 0.0, 9.0}, points, 1, 1e-6);
  ASSERT_EQ(exact.size() + 1, points.size());
  for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_EQ(exact[i], points[i + 1]);
}

// ---- transfer ----

TEST_F(PPGridAlgebraTest, TransferByCopyAppendsSubgroupsAndKeepsTheRepeatRule) {
  PPGrid source, destination;
  // The same meshNo as the source, so the values can be copied point by point without
  // interpolation.
  setUpFromText(source, kSquares, 3);
  setUpFromText(destination, kSquares, 3);
  // The destination records this number for each transfer, and uses it to recognise a source it
  // has already taken.
  source.cumulative_k = 7;
  const Field f = [](const std::vector<double>& x) { return 3 * x[0] - x[1]; };
  setScalars(source, 1, 0, f);
  // The destination already holds one subgroup in group 2.
  setScalars(destination, 2, 0, [](const std::vector<double>&) { return -1.0; });

  GenPtData_TensorExractionInst request, where;
  request.selections.push_back({{0}, {1}, {0}, {0}, {0}});
  // The -1 asks for a new subgroup in group 2. The destination has subgroup 0 there already, so
  // the copy becomes subgroup 1, and the list filled through &where reports that place.
  source.transferFields(request, destination, 2, false, &where, -1, false, false);
  EXPECT_EQ((std::set<int>{7}), destination.cumulative_ks_transferred);
  ASSERT_EQ(1, where.numEntries());
  EXPECT_EQ(2, where.gr[0]);
  EXPECT_EQ(1, where.sgr[0]);
  forPoints(destination, [&](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(f(p.spatialX), scalarAt(p, 0, 2, 1));
    EXPECT_DOUBLE_EQ(-1.0, scalarAt(p, 0, 2, 0));
  });
  // Once more from the same cumulative k: nothing; with repeat a further subgroup, and release
  // empties the source.
  source.transferFields(request, destination, 2, false, nullptr, -1, true, false);
  EXPECT_EQ(2, dataOf(destination.actualMesh.dat[0].dat[0]).physicsTensors[0].groupSize(2));
  // The skipped call had already asked for release. As nothing was transferred, the source has to
  // keep its tensor.
  EXPECT_FALSE(std::isnan(scalarAt(*source.actualMesh.dat[0].dat[0], 0, 1, 0)));
  // The last argument is the repeat and the one before it the release. The release empties the
  // source after the copy.
  source.transferFields(request, destination, 2, false, nullptr, -1, true, true);
  forPoints(destination, [&](SpatialPt& p) {
    EXPECT_EQ(3, dataOf(&p).physicsTensors[0].groupSize(2));
    EXPECT_DOUBLE_EQ(f(p.spatialX), scalarAt(p, 0, 2, 2));
  });
  forPoints(source, [](SpatialPt& p) { EXPECT_TRUE(std::isnan(scalarAt(p, 0, 1, 0))); });
}

TEST_F(PPGridAlgebraTest, TransferByInterpolationOntoAnotherMesh) {
  writeRectangle("rect");
  PPGrid source;
  setUpFromText(source, "{ meshName rect.meshn spaceDim 2 order { 2 } }");
  source.cumulative_k = 2;
  const Field f = [](const std::vector<double>& x) {
    return 2 - x[0] + 3 * x[1] + x[0] * x[1] - x[1] * x[1];
  };
  setFieldRecords(source, f);
  // Cells of another division over the same box, and one meshNo: interpolation is asked for.
  PPGrid destination;
  setUpFromText(destination,
                "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
                "maxCrdDomain { 2 1 } numberDivs { 3 2 } }");
  // Equal numbers would allow copying although the cells differ, so this shows that the explicit
  // request for interpolation takes precedence.
  destination.meshNo = source.meshNo;
  GenPtData_TensorExractionInst request, where;
  request.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  source.transferFields(request, destination, 4, true, &where, 0, true, false);
  ASSERT_EQ(1, where.numEntries());
  EXPECT_EQ(4, where.gr[0]);
  EXPECT_EQ(0, where.sgr[0]);
  EXPECT_EQ((std::set<int>{2}), destination.cumulative_ks_transferred);
  // The field is quadratic and the source basis has order 2, so interpolation is exact up to
  // rounding even though the destination has other cells and order 1.
  forPoints(destination, [&](SpatialPt& p) { EXPECT_NEAR(f(p.spatialX), scalarAt(p, 0, 4, 0), 1e-12); });
  // Release keeps the source's tensors.
  forPoints(source, [&](SpatialPt& p) { EXPECT_DOUBLE_EQ(f(p.spatialX), scalarAt(p, 0, 1, 0)); });

  // A destination point outside the source mesh stops.
  PPGrid wider;
  // This box starts at x = 2.5 while the source ends at 2. The call below does not ask for
  // interpolation, but the meshes have different numbers, so the points are searched for in the
  // source anyway.
  setUpFromText(wider,
                "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 2.5 0 } "
                "maxCrdDomain { 3 1 } numberDivs { 1 1 } }", 9);
  QB_EXPECT_FATAL(source.transferFields(request, wider, 4, false, nullptr, 0, false, false),
                  "Cannot find the point inside this mesh\n");
}

// Only point values in the source: interpolation projects the element fields it needs first, and
// a second transfer finds them where the first placed them.
TEST_F(PPGridAlgebraTest, InterpolationProjectsFieldsThatOnlyThePointsHold) {
  writeRectangle("rect");
  PPGrid source;
  setUpFromText(source, "{ meshName rect.meshn spaceDim 2 order { 2 } }");
  const Field f = [](const std::vector<double>& x) {
    return 1 + 2 * x[0] - x[1] + 0.5 * x[0] * x[0] - x[0] * x[1];
  };
  // Sets the point values alone. Unlike setFieldRecords, it fills neither the element records nor
  // the position map.
  setScalars(source, 1, 0, f);
  PPGrid destination;
  setUpFromText(destination,
                "{ meshT structured_elements spaceDim 2 order { 2 } minCrdDomain { 0 0 } "
                "maxCrdDomain { 2 1 } numberDivs { 2 3 } }", 5);
  GenPtData_TensorExractionInst request;
  request.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  source.transferFields(request, destination, 3, true, nullptr, 0, false, false);
  forPoints(destination,
            [&](SpatialPt& p) { EXPECT_NEAR(f(p.spatialX), scalarAt(p, 0, 3, 0), 1e-12); });
  // One requested field must give one record on each element.
  for (const SpatialElement& e : source.actualMesh.dat)
    EXPECT_EQ(1u, e.spatialSimplexFlds->fields.blocks.size());

  // Another number is needed for the second transfer, as the destination would otherwise skip it
  // as already done.
  source.cumulative_k = 1;
  GenPtData_TensorExractionInst again;
  again.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 1, 0, 0, 0);
  source.transferFields(again, destination, 4, true, nullptr, 0, false, false);
  forPoints(destination,
            [&](SpatialPt& p) { EXPECT_NEAR(f(p.spatialX), scalarAt(p, 0, 4, 0), 1e-12); });
  // Still one record: the second transfer used the projection made by the first and did not append
  // a copy of it.
  for (const SpatialElement& e : source.actualMesh.dat)
    EXPECT_EQ(1u, e.spatialSimplexFlds->fields.blocks.size());
}

}  // namespace

namespace {

TEST_F(PPGridAlgebraTest, EntriesBeyondInitialisedPhysicsStop) {
  // Destination data initialised with one physics cannot take an entry of physics 1.
  PPGrid source, destination;
  setUpFromText(source, kSquares, 3);
  setUpFromText(destination, kSquares, 3);
  forPoints(source, [](SpatialPt& p) {
    GenPtData_PPWTens& d = dataOf(&p);
    d.initialize(2);
    d.physicsTensors[1].at(1, 0).at(0, 0) = scalarOf(1.0);
  });
  // Fixes the destination at one physics. The transfer does not enlarge data that is already
  // initialised, so physics 1 has no place to go.
  forPoints(destination, [](SpatialPt& p) { dataOf(&p).initialize(1); });
  GenPtData_TensorExractionInst request;
  request.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(1, 1, 0, 0, 0);
  // The target group -1 keeps the group of the source, which is why the message names group 1.
  QB_EXPECT_FATAL(source.transferFields(request, destination, -1, false, nullptr, 0, false, false),
                  "the entry (physics 1, group 1, subgroup 0, row 0, column 0) lies beyond the 1 "
                  "physics of the grid point's data\n");
  // A source without the requested tensor stops naming it.
  GenPtData_TensorExractionInst missing;
  // The source holds group 1 only. The destination used here has not been initialised by the test,
  // so the limit on physics checked above does not come into play.
  missing.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(1, 2, 0, 0, 0);
  PPGrid other;
  setUpFromText(other, kSquares, 3);
  QB_EXPECT_FATAL(source.transferFields(missing, other, -1, false, nullptr, 0, false, false),
                  "the grid point has no tensor (physics 1, group 2, subgroup 0, row 0, column 0)\n");
}

}  // namespace

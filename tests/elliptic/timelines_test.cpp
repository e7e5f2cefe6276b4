// Time lines against a manufactured spacetime field: the test projects u(x, t) onto the triangles
// of data files it writes (three mesh sizes, basis orders 1 to 3), the time lines integrate and
// sample it at the points of one fixed grid, and the results are compared with closed forms.
#include "elliptic/timelines.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "postprocess/spatialmesh.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

namespace {

using namespace qb;

// u(x, t) = s(x) e^(c t) with s(x) = sin(a x + b): every integral below has a closed form.
constexpr double kA = 1.3, kB = 0.4, kC = 0.5;
// The filter weight of the filtered computer: K(t) = cos(w t).
constexpr double kW = 2.0;
// The data files cover [0, 1] x [0, kT].
constexpr double kT = 2.0;

double s(double x) { return std::sin(kA * x + kB); }
double u(double x, double t) { return s(x) * std::exp(kC * t); }
// The integral of s over [0, 1].
double sIntegral() { return (std::cos(kB) - std::cos(kA + kB)) / kA; }
// Antiderivative of K(t) e^(c t).
double filteredExp(double t) {
  return std::exp(kC * t) * (kC * std::cos(kW * t) + kW * std::sin(kW * t)) / (kC * kC + kW * kW);
}

// Sixteen instants spread over [0.2, 1.7] at irregular places.
std::vector<double> makeInstants() {
  std::vector<double> t;
  for (int i = 0; i < 16; ++i) t.push_back(0.2 + 0.1 * i + 0.031 * std::sin(7.0 * i));
  return t;
}
const std::vector<double> kInstants = makeInstants();

// A data file of n x n rectangles of [0, 1] x [0, kT], each cut into two triangles, with u
// L2-projected onto the degree-p basis of each triangle. Coordinates (x, t): two per vertex.
// With reversed set, the records are written last to first.
void writeDataFile(const std::string& name, int n, int p, bool reversed = false) {
  SimplexBasis basis;
  basis.setup(2, p, CARTPOLY, false);
  std::vector<std::string> records;
  const double hx = 1.0 / n, ht = kT / n;
  std::int64_t id = 0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const std::vector<double> a = {i * hx, k * ht}, b = {(i + 1) * hx, k * ht},
                                c = {(i + 1) * hx, (k + 1) * ht}, d = {i * hx, (k + 1) * ht};
      for (const std::vector<std::vector<double>>& v :
           {std::vector<std::vector<double>>{a, b, c}, std::vector<std::vector<double>>{a, c, d}}) {
        SliceSimplex tri;
        ASSERT_TRUE(tri.setVertices(v, false));
        tri.id = id++;
        tri.ownFacetFlag = 0;
        tri.facetFlags = {-1, -1, -1};
        VisFieldTensor block;
        block.order = 0;
        block.fieldId = p;
        block.dimension = 2;
        block.leadingSize = 1;
        block.entryCount = 1;
        block.valuesPerEntry = basis.basis.dof;
        std::vector<double> row(static_cast<std::size_t>(basis.basis.dof), 0.0);
        for (int q = 0; q < basis.numQuadPts; ++q) {
          const VECTOR& alpha = basis.quadPts(q).crd;
          double x = v[0][0], t = v[0][1];
          for (int j = 0; j < 2; ++j) {
            x += alpha(j) * (v[static_cast<std::size_t>(j + 1)][0] - v[0][0]);
            t += alpha(j) * (v[static_cast<std::size_t>(j + 1)][1] - v[0][1]);
          }
          for (int m = 0; m < basis.basis.dof; ++m)
            row[static_cast<std::size_t>(m)] += basis.getProjectionMatrix()(m, q) * u(x, t);
        }
        block.rows.push_back(row);
        tri.fields.blocks.push_back(block);
        std::ostringstream record;
        tri.print(record);
        records.push_back(record.str());
      }
    }
  if (reversed) std::reverse(records.begin(), records.end());
  std::ofstream out(name);
  out << "noSimp\n2\t0\t0\t1\t" << kT << "\t\n";
  for (const std::string& record : records) out << record;
}

// Thirty-three cells of [0, 1] with two Gauss points each: none lies on a vertex or edge of the data,
// and their places in the data's cells vary, so that the root mean square averages the error over
// those places.
const char* const kGridBlock =
    "{ meshT structured_elements spaceDim 1 order { 1 } minCrdDomain { 0 } maxCrdDomain { 1 } "
    "numberDivs { 33 } }";

void setUpGrid(PPGrid& grid) {
  std::istringstream in(kGridBlock);
  grid.setupFromStream(in, -1);
}

std::vector<SpatialPt*> gridPoints(PPGrid& grid) {
  std::vector<SpatialPt*> points;
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) points.push_back(p);
  return points;
}

void configure(PP_TimeLines_Manager& m, int p, const std::vector<double>& instants) {
  m.baseName = "slab";
  m.dataExt = "dat";
  m.gridExt = m.spatialIntExt = m.pointwiseExt = "none";
  m.crdSize = 2;
  m.timeIndex = 1;
  m.basisOrders = {p, p, p};
  m.orderTimeIntegration = 2 * p + 4;
  m.ptSearchHint.fldPosMap = &m.fieldMaps;
  m.ptSearchHint.addRequest(PhyFldC(pf_Disp, 0), ctp_val);
  m.ptSearchHint.addRequest(PhyFldC(pf_Disp, 0), ctp_DT);
  m.vov4Vals.vals = instants;
  m.vov4Vals.updateMinSpacing();
}

// The filtered integrand: K(t) u and K(t) u_t; the values: u and u_t.
class FilteredComputer : public PP_Time_Computer {
public:
  void computeTimeIntegrand(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override {
    const int pos = requirePosition(fieldMapsOf(data), PhyFldC(pf_Disp, 0));
    const double k = std::cos(kW * point.t);
    result.resize(2);
    result[0].setScalar(k * point.rawTensorsAll[pos][ctp_val]());
    result[1].setScalar(k * point.rawTensorsAll[pos][ctp_DT]());
  }
  void computeSpatialValues(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override {
    const int pos = requirePosition(fieldMapsOf(data), PhyFldC(pf_Disp, 0));
    result.resize(2);
    result[0].setScalar(point.rawTensorsAll[pos][ctp_val]());
    result[1].setScalar(point.rawTensorsAll[pos][ctp_DT]());
  }
};

double entry(const TensorTable& t, int column) {
  EXPECT_GE(t.numRows, 1);
  EXPECT_GT(static_cast<int>(t.rows[0].size()), column);
  return t.rows[0][static_cast<std::size_t>(column)]();
}

const TensorTable& cell(SpatialPt& p, int physics, int group, int subgroup) {
  auto& data = dynamic_cast<GenPtData_PPWTens&>(*p.getGpd());
  return data.physicsTensors[static_cast<std::size_t>(physics)].at(group, subgroup);
}

class TimeLinesTest : public ::testing::Test {
protected:
  void SetUp() override { globalCrdSz() = 0; }
};

// Root-mean-square errors over the grid points for one mesh: the filtered integrals of u and u_t,
// the samples of u and u_t, and the base computer's integral of u_t.
struct Errors {
  double filteredValue = 0, filteredRate = 0, sampleValue = 0, sampleRate = 0, baseRate = 0;
};

Errors runOnce(int n, int p) {
  writeDataFile("slab.dat", n, p);
  PPGrid grid;
  setUpGrid(grid);
  PP_TimeLines_Manager m;
  configure(m, p, kInstants);
  FilteredComputer filtered;
  PP_Time_Computer base;
  m.run({&filtered, &base}, grid, "none", -1, -1, -1, -1);
  const double t0 = kInstants.front(), t1 = kInstants.back();
  Errors e;
  int count = 0;
  for (SpatialPt* pt : gridPoints(grid)) {
    const double x = pt->spatialX[0];
    const double exactK = s(x) * (filteredExp(t1) - filteredExp(t0));
    const TensorTable& fi = cell(*pt, 0, 2, 0);
    e.filteredValue += std::pow(entry(fi, 0) - exactK, 2);
    e.filteredRate += std::pow(entry(fi, 1) - kC * exactK, 2);
    for (std::size_t i = 0; i < kInstants.size(); ++i) {
      const TensorTable& v = cell(*pt, 0, 0, static_cast<int>(i));
      e.sampleValue += std::pow(entry(v, 0) - u(x, kInstants[i]), 2) / kInstants.size();
      e.sampleRate += std::pow(entry(v, 1) - kC * u(x, kInstants[i]), 2) / kInstants.size();
    }
    const TensorTable& bi = cell(*pt, 1, 2, 0);
    e.baseRate += std::pow(entry(bi, 1) - (u(x, t1) - u(x, t0)), 2);
    ++count;
  }
  EXPECT_EQ(count, 66);
  for (double* v : {&e.filteredValue, &e.filteredRate, &e.sampleValue, &e.sampleRate, &e.baseRate})
    *v = std::sqrt(*v / count);
  return e;
}

TEST_F(TimeLinesTest, ConvergeAtTheRatesOfTheProjection) {
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE("p = " + std::to_string(p));
    std::vector<Errors> errors;
    for (int n : {8, 16, 32}) errors.push_back(runOnce(n, p));
    auto rate = [&](double Errors::*field) {
      return std::log2(errors[1].*field / errors[2].*field);
    };
    const double valueBand = p + 1 - 0.3, rateBand = p - 0.3;
    EXPECT_GE(rate(&Errors::filteredValue), valueBand) << errors[2].filteredValue;
    EXPECT_GE(rate(&Errors::sampleValue), valueBand) << errors[2].sampleValue;
    EXPECT_GE(rate(&Errors::filteredRate), rateBand) << errors[2].filteredRate;
    EXPECT_GE(rate(&Errors::sampleRate), rateBand) << errors[2].sampleRate;
    EXPECT_GE(rate(&Errors::baseRate), rateBand) << errors[2].baseRate;
    // The finest errors are small in absolute terms too.
    EXPECT_LT(errors[2].sampleValue, 1e-2);
    EXPECT_LT(errors[2].filteredValue, 1e-2);
  }
}


// One run of p = 3 data on 16 x 16 rectangles: errors near 1e-7, far below the tolerances below.
void runFine(PP_TimeLines_Manager& m, PPGrid& grid, const std::vector<PP_Time_Computer*>& computers,
             int d, int e, int f) {
  writeDataFile("slab.dat", 16, 3);
  setUpGrid(grid);
  configure(m, 3, kInstants);
  m.run(computers, grid, "none", -1, d, e, f);
}

constexpr double kTol = 1e-5;

TEST_F(TimeLinesTest, PointGroupsOfTheBaseComputer) {
  PPGrid grid;
  PP_TimeLines_Manager m;
  PP_Time_Computer base;
  runFine(m, grid, {&base}, -1, -1, -1);
  EXPECT_EQ(m.timeIntegralGroup, 2);
  EXPECT_EQ(m.instantsGroup, 0);
  EXPECT_EQ(m.finalGroup, 15);
  const double t0 = kInstants.front(), t1 = kInstants.back();
  const int h = static_cast<int>(kInstants.size());
  for (SpatialPt* pt : gridPoints(grid)) {
    const double x = pt->spatialX[0];
    PointGroupTables out;
    EXPECT_EQ(base.computePointGroups(*pt, out, 2, 0, 15), 0);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 5u);
    ASSERT_EQ(static_cast<int>(out[0][0].size()), h);
    for (int i = 0; i < h; ++i) {
      EXPECT_DOUBLE_EQ(entry(out[0][0][static_cast<std::size_t>(i)], 0), 1.0);
      EXPECT_NEAR(entry(out[0][0][static_cast<std::size_t>(i)], 1), u(x, kInstants[static_cast<std::size_t>(i)]), kTol);
    }
    // The final value is the last instant.
    ASSERT_EQ(out[0][1].size(), 1u);
    EXPECT_NEAR(entry(out[0][1][0], 0), 0.0, 1e-14);
    EXPECT_NEAR(entry(out[0][1][0], 1), u(x, t1) - u(x, t0), kTol);
    ASSERT_EQ(out[0][2].size(), 1u);
    EXPECT_NEAR(entry(out[0][2][0], 0), t1 - t0, 1e-12);
    EXPECT_NEAR(entry(out[0][2][0], 1), u(x, t1) - u(x, t0), kTol);
    EXPECT_NEAR(entry(out[0][3][0], 0), t1 - t0 - 1.0, 1e-12);
    EXPECT_NEAR(entry(out[0][3][0], 1), u(x, t1) - 2 * u(x, t0), kTol);
    EXPECT_NEAR(entry(out[0][4][0], 1), -u(x, t0), kTol);
  }
  // One stored table per visited point.
  ASSERT_EQ(base.pointTables.size(), 1u);
  EXPECT_EQ(base.pointTables[0].size(), 66u);
}

TEST_F(TimeLinesTest, SpatialIntegralsEqualTheClosedForm) {
  PPGrid grid;
  PP_TimeLines_Manager m;
  PP_Time_Computer base;
  runFine(m, grid, {&base}, -1, -1, -1);
  PointGroupTables integrals;
  base.computeSpatialIntegrals(grid.actualMesh, integrals, 2, 0, 15);
  const double t0 = kInstants.front(), t1 = kInstants.back();
  const double S = sIntegral();
  ASSERT_EQ(integrals.size(), 1u);
  ASSERT_EQ(integrals[0].size(), 5u);
  ASSERT_EQ(integrals[0][0].size(), kInstants.size());
  for (std::size_t i = 0; i < kInstants.size(); ++i) {
    EXPECT_NEAR(entry(integrals[0][0][i], 0), 1.0, 1e-12);  // the domain's length
    EXPECT_NEAR(entry(integrals[0][0][i], 1), S * std::exp(kC * kInstants[i]), kTol);
  }
  EXPECT_NEAR(entry(integrals[0][1][0], 1), S * (std::exp(kC * t1) - std::exp(kC * t0)), kTol);
  EXPECT_NEAR(entry(integrals[0][2][0], 0), t1 - t0, 1e-12);
  EXPECT_NEAR(entry(integrals[0][2][0], 1), S * (std::exp(kC * t1) - std::exp(kC * t0)), kTol);
  EXPECT_NEAR(entry(integrals[0][4][0], 1), -S * std::exp(kC * t0), kTol);
  // The integrals started by clearing the stored tables, then stored one per point again.
  ASSERT_EQ(base.pointTables.size(), 1u);
  EXPECT_EQ(base.pointTables[0].size(), 66u);
  std::ostringstream text;
  EXPECT_EQ(base.writePointwiseDifferences(text), 1);
  EXPECT_EQ(text.str().rfind("waveHoltz_pointwise_diffs_spatial_int_timeInt_Minus_V0\t1\n"
                             "(phy)0\tszSubPt\t66\n(phy,pt)0,0\n{",
                             0),
            0u)
      << text.str().substr(0, 200);
  base.clearPointTables();
  EXPECT_TRUE(base.pointTables.empty());
}

TEST_F(TimeLinesTest, GroupsSwitchedOffDropTheirPositions) {
  const double t0 = kInstants.front(), t1 = kInstants.back();
  struct Case {
    int d, e, f;
    // Tables expected per position; -1: the position is off.
    std::vector<int> tables;
  };
  const Case cases[] = {
      {2, 15, 15, {-1, -1, 1, -1, -1}},
      {2, 15, 5, {-1, -1, 1, -1, 1}},
      {15, 0, 15, {static_cast<int>(kInstants.size()), 1, -1, -1, -1}},
      {15, 0, 5, {static_cast<int>(kInstants.size()), 1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.d) + " " + std::to_string(c.e) + " " + std::to_string(c.f));
    PPGrid grid;
    PP_TimeLines_Manager m;
    PP_Time_Computer base;
    runFine(m, grid, {&base}, c.d, c.e, c.f);
    for (SpatialPt* pt : gridPoints(grid)) {
      PointGroupTables out;
      base.computePointGroups(*pt, out, c.d, c.e, c.f);
      const int now[] = {base.posInstants, base.posFinalMinusV0, base.posTimeInt,
                         base.posTimeIntMinusV0, base.posTimeIntMinusFinal};
      const double x = pt->spatialX[0];
      for (int k = 0; k < 5; ++k) {
        if (c.tables[static_cast<std::size_t>(k)] < 0) {
          EXPECT_EQ(now[k], -1) << k;
          EXPECT_TRUE(out[0][static_cast<std::size_t>(k)].empty()) << k;
        } else {
          EXPECT_EQ(now[k], k);
          EXPECT_EQ(static_cast<int>(out[0][static_cast<std::size_t>(k)].size()),
                    c.tables[static_cast<std::size_t>(k)]);
        }
      }
      if (c.e == 15 && c.f == 5) {
        // The final group holds the last instant.
        EXPECT_NEAR(entry(out[0][4][0], 1), u(x, t1) - u(x, t0) - u(x, t1), kTol);
      }
      if (c.d == 15) {
        EXPECT_NEAR(entry(out[0][1][0], 1), u(x, t1) - u(x, t0), kTol);
      }
    }
    // No time-integral-minus-first-instant table is stored without its position.
    EXPECT_TRUE(base.pointTables.empty());
  }
}

TEST_F(TimeLinesTest, TwoComputersGetIdenticalTables) {
  PPGrid grid;
  PP_TimeLines_Manager m;
  PP_Time_Computer a, b;
  runFine(m, grid, {&a, &b}, -1, -1, -1);
  int compared = 0;
  for (SpatialPt* pt : gridPoints(grid)) {
    auto& data = dynamic_cast<GenPtData_PPWTens&>(*pt->getGpd());
    ASSERT_EQ(data.physicsTensors.size(), 2u);
    const GroupTensorTable& first = data.physicsTensors[0];
    const GroupTensorTable& second = data.physicsTensors[1];
    ASSERT_EQ(first.sizes, second.sizes);
    for (int g = 0; g < first.numGroups; ++g)
      for (int sg = 0; sg < first.sizes[static_cast<std::size_t>(g)]; ++sg) {
        std::ostringstream ta, tb;
        ta.precision(17);
        tb.precision(17);
        ta << first.groups[static_cast<std::size_t>(g)][static_cast<std::size_t>(sg)];
        tb << second.groups[static_cast<std::size_t>(g)][static_cast<std::size_t>(sg)];
        EXPECT_EQ(ta.str(), tb.str());
        ++compared;
      }
  }
  EXPECT_EQ(compared, 66 * (static_cast<int>(kInstants.size()) + 1));
}

TEST_F(TimeLinesTest, LinesOnSharedEdgesAreIntegratedOnce) {
  // Grid points at every vertex of the 16 x 16 data rectangles (the domain's ends included) and,
  // with 32 divisions, also halfway between: the lines through the vertices run along the vertical
  // edges that two triangles share (one at the ends). Whatever the order of the records, each
  // point's integrals are those of the single line.
  const double t0 = kInstants.front(), t1 = kInstants.back();
  for (int divisions : {16, 32}) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::to_string(divisions) + (reversed ? " reversed" : " in order"));
      writeDataFile("slab.dat", 16, 3, reversed);
      PPGrid grid;
      std::istringstream in("{ meshT structured_points spaceDim 1 order { 0 } minCrdDomain { 0 } "
                            "maxCrdDomain { 1 } numberDivs { " + std::to_string(divisions) +
                            " } }");
      grid.setupFromStream(in, -1);
      PP_TimeLines_Manager m;
      configure(m, 3, kInstants);
      FilteredComputer filtered;
      PP_Time_Computer base;
      m.run({&filtered, &base}, grid, "none", -1, -1, -1, -1);
      int count = 0, onVertex = 0;
      for (SpatialPt* pt : gridPoints(grid)) {
        const double x = pt->spatialX[0];
        SCOPED_TRACE("x = " + std::to_string(x));
        const double exactK = s(x) * (filteredExp(t1) - filteredExp(t0));
        const TensorTable& fi = cell(*pt, 0, 2, 0);
        EXPECT_NEAR(entry(fi, 0), exactK, kTol);
        EXPECT_NEAR(entry(fi, 1), kC * exactK, kTol);
        const TensorTable& bi = cell(*pt, 1, 2, 0);
        EXPECT_NEAR(entry(bi, 0), t1 - t0, 1e-12);
        EXPECT_NEAR(entry(bi, 1), u(x, t1) - u(x, t0), kTol);
        for (std::size_t i = 0; i < kInstants.size(); ++i)
          EXPECT_NEAR(entry(cell(*pt, 0, 0, static_cast<int>(i)), 0), u(x, kInstants[i]), kTol);
        if (std::fabs(x * 16 - std::round(x * 16)) < 1e-9) ++onVertex;
        ++count;
      }
      EXPECT_EQ(count, divisions + 1);
      EXPECT_EQ(onVertex, 17);
    }
  }
}

TEST_F(TimeLinesTest, TimeBasisFollowsTheIntegrationOrder) {
  writeDataFile("slab.dat", 2, 1);
  for (const std::pair<int, int>& c : {std::make_pair(3, 2), std::make_pair(4, 2),
                                       std::make_pair(5, 3), std::make_pair(10, 5)}) {
    SCOPED_TRACE(c.first);
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 1, kInstants);
    m.orderTimeIntegration = c.first;
    PP_Time_Computer base;
    m.setUp({&base}, grid, "none", -1, -1, -1, -1);
    EXPECT_EQ(m.timeBasis.basisOrder, c.second);
    // The rule on [0, 1] integrates t^k exactly up to twice the basis order.
    for (int k = 0; k <= 2 * c.second; ++k) {
      double sum = 0.0;
      for (std::size_t q = 0; q < m.timeQuadPoints.size(); ++q)
        sum += m.timeQuadWeights[q] * std::pow(m.timeQuadPoints[q], k);
      EXPECT_NEAR(sum, 1.0 / (k + 1), 1e-13) << k;
    }
  }
}

TEST_F(TimeLinesTest, SetUpReadsTheHeaderAndHandsOutTheInstants) {
  writeDataFile("slab.dat", 2, 1);
  PPGrid grid;
  setUpGrid(grid);
  PP_TimeLines_Manager m;
  configure(m, 1, kInstants);
  m.basisOrders.clear();
  PP_Time_Computer a, b;
  a.vov.vals = {0.5};
  b.vov.vals = {0.25, 0.75};
  testing::internal::CaptureStderr();
  m.setUp({&a, &b}, grid, "none", -1, 7, -1, 9);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string notice = "both manager vov and computer vov are read. Overwriting manager vov\t";
  ASSERT_NE(err.find(notice), std::string::npos) << err;
  EXPECT_EQ(err.find(notice, err.find(notice) + 1), std::string::npos) << "written twice";
  EXPECT_EQ(m.dataFileName, "slab.dat");
  EXPECT_EQ(m.maxDimension, 2);
  EXPECT_EQ(m.basisOrders, (std::vector<int>{3, 3, 3}));
  ASSERT_EQ(m.simplexBases.size(), 3u);
  EXPECT_FALSE(m.simplexBases[0]);
  EXPECT_EQ(m.simplexBases[1]->basisDimension, 1);
  EXPECT_EQ(m.simplexBases[2]->basisDimension, 2);
  EXPECT_EQ(m.basisSizes, (std::vector<int>{0, 4, 10}));
  EXPECT_EQ(m.timeIntegralGroup, 7);
  EXPECT_EQ(m.instantsGroup, 0);
  EXPECT_EQ(m.finalGroup, 9);
  EXPECT_EQ(m.numComputers, 2);
  EXPECT_TRUE(a.initialized && b.initialized);
  EXPECT_EQ(a.vov.vals, kInstants);
  EXPECT_EQ(b.vov.vals, kInstants);
  EXPECT_DOUBLE_EQ(m.initialTime, kInstants.front());
  EXPECT_DOUBLE_EQ(m.finalTime, kInstants.back());
  EXPECT_EQ(m.timeLine.axis, 1);
  EXPECT_EQ(m.timeLine.point.size(), 2u);
  EXPECT_TRUE(m.timeLine.hasLowerBound && m.timeLine.hasUpperBound);
  EXPECT_DOUBLE_EQ(m.timeLine.upperBound, kInstants.back());
  EXPECT_EQ(m.grid, &grid);

  // No instants but a final time: every computer's instants are emptied, and nothing is sampled.
  PP_TimeLines_Manager bare;
  configure(bare, 1, {});
  bare.finalTime = 1.5;
  PP_Time_Computer own;
  own.vov.vals = {0.5};
  PPGrid again;
  setUpGrid(again);
  bare.run({&own}, again, "none", -1, -1, -1, -1);
  EXPECT_TRUE(own.vov.vals.empty());
  for (SpatialPt* pt : gridPoints(again)) {
    auto& data = dynamic_cast<GenPtData_PPWTens&>(*pt->getGpd());
    ASSERT_EQ(data.physicsTensors.size(), 1u);
    EXPECT_EQ(data.physicsTensors[0].groupSize(0), 0);
    // The integral of 1 runs over [0, 1.5].
    EXPECT_NEAR(entry(data.physicsTensors[0].at(2, 0), 0), 1.5, 1e-12);
  }
}

// Every integral and sample the time lines left on a grid, point by point, for both computers.
std::vector<double> timeLineResults(PPGrid& grid) {
  std::vector<double> all;
  for (SpatialPt* pt : gridPoints(grid)) {
    all.push_back(pt->spatialX[0]);
    for (int physics = 0; physics < 2; ++physics) {
      const TensorTable& integral = cell(*pt, physics, 2, 0);
      all.push_back(entry(integral, 0));
      all.push_back(entry(integral, 1));
      for (std::size_t i = 0; i < kInstants.size(); ++i) {
        const TensorTable& sample = cell(*pt, physics, 0, static_cast<int>(i));
        all.push_back(entry(sample, 0));
        all.push_back(entry(sample, 1));
      }
    }
  }
  return all;
}

// The time lines run again in the same process (the slab solver runs them once per slab, and a
// batch runs script after script) give what one run gives: with the same manager and computers,
// and with new ones after the per-run state of the first run is reset.
TEST_F(TimeLinesTest, RunsAgainInTheProcessGiveTheResultsOfOneRun) {
  writeDataFile("slab.dat", 8, 2);
  PP_TimeLines_Manager m;
  configure(m, 2, kInstants);
  FilteredComputer filtered;
  PP_Time_Computer base;
  PPGrid first;
  setUpGrid(first);
  m.run({&filtered, &base}, first, "none", -1, -1, -1, -1);
  const std::vector<double> once = timeLineResults(first);
  ASSERT_EQ(once.size(), 66u * (1 + 2 * (2 + 2 * kInstants.size())));

  PPGrid second;
  setUpGrid(second);
  m.run({&filtered, &base}, second, "none", -1, -1, -1, -1);
  EXPECT_EQ(timeLineResults(second), once);

  resetRunState();
  globalCrdSz() = 0;
  PP_TimeLines_Manager next;
  configure(next, 2, kInstants);
  FilteredComputer nextFiltered;
  PP_Time_Computer nextBase;
  PPGrid third;
  setUpGrid(third);
  next.run({&nextFiltered, &nextBase}, third, "none", -1, -1, -1, -1);
  EXPECT_EQ(timeLineResults(third), once);
}

TEST_F(TimeLinesTest, PointsOutsideTheDataKeepTheirData) {
  writeDataFile("slab.dat", 2, 1);
  PPGrid grid;
  std::istringstream in("{ meshT structured_elements spaceDim 1 order { 1 } minCrdDomain { 0 } "
                        "maxCrdDomain { 2 } numberDivs { 3 } }");
  grid.setupFromStream(in, -1);
  PP_TimeLines_Manager m;
  configure(m, 1, kInstants);
  PP_Time_Computer base;
  m.run({&base}, grid, "none", -1, -1, -1, -1);
  int outside = 0;
  for (SpatialPt* pt : gridPoints(grid)) {
    auto& data = dynamic_cast<GenPtData_PPWTens&>(*pt->getGpd());
    if (pt->spatialX[0] > 1.0) {
      EXPECT_TRUE(data.physicsTensors.empty());
      ++outside;
    } else {
      EXPECT_EQ(data.physicsTensors.size(), 1u);
    }
  }
  EXPECT_GT(outside, 0);
}

TEST_F(TimeLinesTest, OutputsAreWrittenUnderTheBaseName) {
  writeDataFile("slab.dat", 2, 1);
  PPGrid grid;
  setUpGrid(grid);
  PP_TimeLines_Manager m;
  configure(m, 1, kInstants);
  m.gridExt = "grid";
  m.spatialIntExt = "sint";
  m.pointwiseExt = "pw";
  PP_Time_Computer a, b;
  m.run({&a, &b}, grid, "none", -1, -1, -1, -1);
  EXPECT_NE(qbtest::readFileOrEmpty("slab.grid"), "");
  for (const char* k : {"0", "1"}) {
    const std::string sint = qbtest::readFileOrEmpty(std::string("slab.sint") + k);
    // Every point holds one physics entry per computer, and each computer integrates them all.
    EXPECT_EQ(sint.rfind("spatialIntegralSz\t2\nphy0\tszGroup\t5\n(phy,group)0,0\tszSubgroup\t16\n"
                         "(phy,group,subgrp)0,0,0\n{",
                         0),
              0u)
        << sint.substr(0, 200);
    EXPECT_NE(sint.find("(phy,group)0,4\tszSubgroup\t1\n"), std::string::npos);
    EXPECT_NE(sint.find("phy1\tszGroup\t5\n"), std::string::npos);
    const std::string pw = qbtest::readFileOrEmpty(std::string("slab.pw") + k);
    EXPECT_EQ(pw.rfind("waveHoltz_pointwise_diffs_spatial_int_timeInt_Minus_V0\t2\n(phy)0\tszSubPt\t66\n",
                       0),
              0u)
        << pw.substr(0, 200);
  }
  EXPECT_FALSE(std::filesystem::exists("slab.sint2"));
}

TEST_F(TimeLinesTest, Failures) {
  PP_Time_Computer base;
  {
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 1, kInstants);
    QB_EXPECT_FATAL(m.setUp({&base}, grid, "none", -1, -1, -1, -1), "File cannot be opened");
  }
  writeDataFile("slab.dat", 2, 1);
  {
    PPGrid empty;
    PP_TimeLines_Manager m;
    configure(m, 1, kInstants);
    QB_EXPECT_FATAL(m.setUp({&base}, empty, "missing.txt", -1, -1, -1, -1),
                    "Cannot read the instruction file for reading SpatialSUMeshes");
  }
  {
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 1, {});
    QB_EXPECT_FATAL(m.setUp({&base}, grid, "none", -1, -1, -1, -1),
                    "No way to compute final time for postprocessing, since finalTime is not set "
                    "and manager_vov4Vals and vovs of computers are all empty");
  }
  {
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 1, {0.5, 0.25, 1.0});
    QB_EXPECT_FATAL(m.setUp({&base}, grid, "none", -1, -1, -1, -1),
                    "manager_vov4Vals: values must ascend, but value 1 (0.25) is below value 0 "
                    "(0.5)\n");
  }
  {
    // The displacement is not among the data's fields.
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 1, kInstants);
    m.fieldMaps = PP_FldPosMap();
    m.ptSearchHint = PP_CompTypes4FldPos();
    m.ptSearchHint.fldPosMap = &m.fieldMaps;
    m.ptSearchHint.addRequest(PhyFldC(pf_Vel, 0), ctp_val);
    m.ptSearchHint.addRequest(PhyFldC(pf_Vel, 0), ctp_DT);
    std::ostringstream name;
    name << PhyFldC(pf_Disp, 0);
    QB_EXPECT_FATAL(m.run({&base}, grid, "none", -1, -1, -1, -1),
                    "the field position maps do not hold " + name.str() + "\n");
  }
  {
    // An output that cannot be opened (a folder of that name) stops, naming it.
    std::filesystem::create_directory("slab.grid");
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 1, kInstants);
    m.gridExt = "grid";
    QB_EXPECT_FATAL(m.run({&base}, grid, "none", -1, -1, -1, -1),
                    "the time-line output slab.grid cannot be opened\n");
  }
}

TEST_F(TimeLinesTest, QuadratureNodesAllocateNothing) {
  // The same integration with 3 and with 9 nodes per segment allocates the same: nothing per node.
  writeDataFile("slab.dat", 4, 2);
  std::vector<std::uint64_t> counts;
  // The first integration of the process also builds per-process tables: a warm-up.
  for (int order : {4, 4, 16}) {
    PPGrid grid;
    setUpGrid(grid);
    PP_TimeLines_Manager m;
    configure(m, 2, kInstants);
    m.orderTimeIntegration = order;
    FilteredComputer computer;
    m.setUp({&computer}, grid, "none", -1, -1, -1, -1);
    const qbtest::AllocationWatch watch;
    m.integrate();
    counts.push_back(watch.count());
  }
  EXPECT_GT(counts[1], 0u);  // the watch sees the reading of the records
  EXPECT_EQ(counts[1], counts[2]);
}

}  // namespace

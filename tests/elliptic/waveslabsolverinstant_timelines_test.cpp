// The time lines of a slab instant: the test writes the slab's spacetime data file itself, with a
// field that the data's basis holds exactly, and checks what the instant's time lines leave on its
// grid against that field: the final value, the samples at the sampling times, or the filtered
// time integral, each in the group the instant's stage chose and in no other.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "elliptic/waveslabsolverinstant.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplextensorfield.h"
#include "slabtestsupport.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using slabtest::dataOf;

// The slab's displacement: linear in x and t, so every basis order of the data reproduces it.
double u(double x, double t) { return 0.75 + 0.5 * x - 0.4 * t; }
// Another field at every other position of the data, to show that the right one is read.
double other(double x, double t) { return -3.0 + x * t; }

template <class F> void forPoints(PPGrid& grid, F f) {
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) f(*p);
}

double scalarAt(SpatialPt& p, int group, int subgroup, int tensor) {
  GenPtData_PPWTens& d = dataOf(&p);
  if (d.physicsTensors.empty() || !d.physicsTensors[0].hasCell(group, subgroup)) return std::nan("");
  TensorTable& cell = d.physicsTensors[0].at(group, subgroup);
  if (cell.numRows < 1 || tensor >= static_cast<int>(cell.rows[0].size())) return std::nan("");
  const vTensor<double>& t = cell.at(0, tensor);
  return t.isEmpty() ? std::nan("") : t[0];
}

// The data file of a slab over [0, 2] x [0, tEnd] (the bar's grid): n x n rectangles, each cut
// into two triangles, with one block per field position of the instant's maps, L2-projected onto
// the degree-p basis of each triangle. Vertices carry the time lines' coordinates (x, y, z, t for
// the slab), time at its index.
void writeSlabData(const WaveSlabSolverOneInstant& instant, double tEnd, int n) {
  const PP_TimeLines_Manager& tl = *instant.timeLines;
  const int p = tl.basisOrders.at(2);
  const int crd = tl.crdSize;
  const PhyFldC disp(pf_Disp, Val);
  const int dispPos = instant.icFieldMaps.phyName2Pos.at(disp);
  const int positions = static_cast<int>(instant.icFieldMaps.phyName2Pos.size());
  SimplexBasis basis;
  basis.setup(2, p, CARTPOLY, false);
  const double hx = 2.0 / n, ht = tEnd / n;
  auto vertex = [&](double x, double t) {
    std::vector<double> v(static_cast<std::size_t>(crd), 0.0);
    v[0] = x;
    v[static_cast<std::size_t>(tl.timeIndex)] = t;
    return v;
  };
  std::ostringstream records;
  std::int64_t id = 0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const auto a = vertex(i * hx, k * ht), b = vertex((i + 1) * hx, k * ht),
                 c = vertex((i + 1) * hx, (k + 1) * ht), d = vertex(i * hx, (k + 1) * ht);
      for (const std::vector<std::vector<double>>& v :
           {std::vector<std::vector<double>>{a, b, c}, std::vector<std::vector<double>>{a, c, d}}) {
        SliceSimplex tri;
        ASSERT_TRUE(tri.setVertices(v, false));
        tri.id = id++;
        tri.ownFacetFlag = 0;
        tri.facetFlags = {-1, -1, -1};
        for (int pos = 0; pos < positions; ++pos) {
          VisFieldTensor block;
          block.order = 1;
          block.fieldId = p;  // the basis order, which gives the row length
          block.dimension = 1;
          block.leadingSize = 1;
          block.entryCount = 1;
          block.valuesPerEntry = basis.basis.dof;
          std::vector<double> row(static_cast<std::size_t>(basis.basis.dof), 0.0);
          for (int q = 0; q < basis.numQuadPts; ++q) {
            const VECTOR& alpha = basis.quadPts(q).crd;
            const std::size_t ti = static_cast<std::size_t>(tl.timeIndex);
            double x = v[0][0], t = v[0][ti];
            for (int j = 0; j < 2; ++j) {
              const std::vector<double>& w = v[static_cast<std::size_t>(j + 1)];
              x += alpha(j) * (w[0] - v[0][0]);
              t += alpha(j) * (w[ti] - v[0][ti]);
            }
            const double value = pos == dispPos ? u(x, t) : other(x, t);
            for (int m = 0; m < basis.basis.dof; ++m)
              row[static_cast<std::size_t>(m)] += basis.getProjectionMatrix()(m, q) * value;
          }
          block.rows.push_back(row);
          tri.fields.blocks.push_back(block);
        }
        tri.print(records);
      }
    }
  std::ofstream out(tl.baseName + "." + tl.dataExt);
  ASSERT_TRUE(out.is_open()) << tl.baseName;
  // The leading record: the simplex dimension, then the lower and upper corners of the data.
  const std::vector<double> lower = vertex(0.0, 0.0), upper = vertex(2.0, tEnd);
  out << "noSimp\n2\t";
  for (double x : lower) out << x << "\t";
  for (double x : upper) out << x << "\t";
  out << "\n" << records.str();
}

class SlabTimeLinesTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    slabtest::setUpBarManager(m);
  }
  void TearDown() override { resetConfigMakerInstance(); }

  SlabSetupRecord record(int cumulative_k) {
    SlabSetupRecord r;
    r.wssManager = &m;
    r.current_cumulative_k = cumulative_k;
    r.icT = sict_nz;
    r.slnT = lao_x;
    r.resSlnT = lao_Resx;
    r.AslnT = lao_none;
    return r;
  }

  // The displacement's tensor index in the grid tables (its sampled position).
  static int dispIndex(const Elliptic_BVP_Manager& manager) {
    std::vector<PhyFldC> keys;
    std::vector<int> types;
    manager.getComponentKeys(true, keys, types);
    for (int i = 0; i < static_cast<int>(keys.size()); ++i)
      if (keys[i] == PhyFldC(pf_Disp, Val) && types[i] == 0) return i;
    return -1;
  }

  // Whether any grid point holds the group at subgroup 0.
  static bool anyPointHolds(PPGrid& grid, int group) {
    bool held = false;
    forPoints(grid, [&](SpatialPt& p) {
      GenPtData_PPWTens& d = dataOf(&p);
      if (!d.physicsTensors.empty() && d.physicsTensors[0].hasCell(group, 0)) held = true;
    });
    return held;
  }

  WaveSlabSolverManager m;
};

TEST_F(SlabTimeLinesTest, FinalValueOfTheSlabIntoTheSolutionGroup) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(record(0));
  instant->prepare();
  ASSERT_EQ(lao_x, instant->finalTimeOutT);
  ASSERT_EQ(lao_none, instant->intOutT);
  ASSERT_EQ(lao_none, instant->valOutT);
  const double tf = m.whpdeConfig.Tf;
  ASSERT_GT(tf, 0.0);
  writeSlabData(*instant, tf, 6);
  instant->runTimeLines();
  const int d = dispIndex(*instant->ellipticManagers[0]);
  ASSERT_GE(d, 0);
  int checked = 0;
  forPoints(*instant->grid, [&](SpatialPt& p) {
    EXPECT_NEAR(u(p.spatialX[0], tf), scalarAt(p, lao_x, 0, d), 1e-11) << p.spatialX[0];
    ++checked;
  });
  EXPECT_GT(checked, 0);
  // Nothing sampled, nothing integrated.
  EXPECT_FALSE(anyPointHolds(*instant->grid, lao_val));
  EXPECT_FALSE(anyPointHolds(*instant->grid, lao_int));
  instant->grid.reset();
}

// The time lines of a slab run again on the same instant, and then those of the next slab's
// instant in the same process, leave the final values of one run.
TEST_F(SlabTimeLinesTest, TimeLinesRunAgainLeaveTheValuesOfOneRun) {
  const double tf = m.whpdeConfig.Tf;
  auto finalValues = [&](WaveSlabSolverOneInstant& instant) {
    const int d = dispIndex(*instant.ellipticManagers[0]);
    std::vector<double> values;
    forPoints(*instant.grid, [&](SpatialPt& p) { values.push_back(scalarAt(p, lao_x, 0, d)); });
    return values;
  };
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(record(0));
  instant->prepare();
  writeSlabData(*instant, tf, 6);
  instant->runTimeLines();
  const std::vector<double> once = finalValues(*instant);
  ASSERT_FALSE(once.empty());
  int k = 0;
  forPoints(*instant->grid, [&](SpatialPt& p) {
    EXPECT_NEAR(u(p.spatialX[0], tf), once[static_cast<std::size_t>(k++)], 1e-11);
  });
  instant->runTimeLines();
  EXPECT_EQ(finalValues(*instant), once);
  instant->grid.reset();
  instant.reset();

  std::unique_ptr<WaveSlabSolverOneInstant> next = std::make_unique<WaveSlabSolverOneInstant>();
  next->setSetupRecord(record(0));
  next->prepare();
  writeSlabData(*next, tf, 6);
  next->runTimeLines();
  EXPECT_EQ(finalValues(*next), once);
  next->grid.reset();
}

TEST_F(SlabTimeLinesTest, SamplesOfAConvergedSlabAtTheSamplingTimes) {
  // The bar with three frequencies sampled at three times.
  WaveSlabSolverManager three;
  three.runName = m.runName;
  std::istringstream config(
      "{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } useOnlyU y }");
  readWaveHoltzConfig(config, three.whpdeConfig);
  three.gridInitializer = m.gridInitializer;
  three.spatialMeshName = m.spatialMeshName;
  three.spaceDim = 1;
  three.crdSz = m.crdSz;
  three.numPhysicsManagers = 1;
  three.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
  three.physicsManagers[0]->ft = pt_SL;
  three.physicsManagers[0]->loadNumber = 10020;
  three.physicsManagers[0]->complexST = cm_realAll;
  three.physicsManagers[0]->setSpaceDim(1);
  three.analysisType = at_Ap;
  three.la_adaptiveT = lad_noAdaptive;
  three.continuousTimeSln = false;
  three.hasMultipleInstants = true;
  three.simpleOperation = true;  // the grid comes from the initializer
  const std::vector<double> times = three.whpdeConfig.samplingTimes;
  ASSERT_EQ(3u, times.size());
  SlabSetupRecord r = record(6);
  r.wssManager = &three;
  r.convergedSlnStage = true;
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(r);
  instant->prepare();
  ASSERT_EQ(lao_val, instant->valOutT);
  ASSERT_EQ(lao_none, instant->finalTimeOutT);
  writeSlabData(*instant, times.back(), 6);
  instant->runTimeLines();
  const int d = dispIndex(*instant->ellipticManagers[0]);
  ASSERT_GE(d, 0);
  forPoints(*instant->grid, [&](SpatialPt& p) {
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(u(p.spatialX[0], times[static_cast<std::size_t>(j)]), scalarAt(p, lao_val, j, d),
                  1e-11)
          << p.spatialX[0] << " " << j;
  });
  EXPECT_FALSE(anyPointHolds(*instant->grid, lao_x));
  EXPECT_FALSE(anyPointHolds(*instant->grid, lao_int));
  instant->grid.reset();
}

TEST_F(SlabTimeLinesTest, FilteredTimeIntegralUnderAProjection) {
  m.whpdeConfig.projType = proj_Appelo;
  ASSERT_TRUE(m.whpdeConfig.usesProjection());
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(record(0));
  instant->prepare();
  ASSERT_EQ(lao_x, instant->intOutT);
  ASSERT_EQ(lao_none, instant->finalTimeOutT);
  const WaveHoltzOtherPDEConfig& c = m.whpdeConfig;
  const double tf = c.Tf;
  writeSlabData(*instant, tf, 6);
  instant->runTimeLines();
  const int d = dispIndex(*instant->ellipticManagers[0]);
  ASSERT_GE(d, 0);
  // The integral of K(t) u(x, t) over [0, Tf], by composite Simpson on 2000 intervals (K is a
  // few cosines: far more accurate than the tolerance).
  auto filtered = [&](double x) {
    const int n = 2000;
    const double h = tf / n;
    double s = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double t = i * h;
      const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
      s += w * c.timeFilter(t) * u(x, t);
    }
    return s * h / 3.0;
  };
  int checked = 0;
  forPoints(*instant->grid, [&](SpatialPt& p) {
    const double expected = filtered(p.spatialX[0]);
    EXPECT_NEAR(expected, scalarAt(p, lao_x, 0, d), 1e-8 * (1.0 + std::fabs(expected)))
        << p.spatialX[0];
    ++checked;
  });
  EXPECT_GT(checked, 0);
  EXPECT_FALSE(anyPointHolds(*instant->grid, lao_val));
  instant->grid.reset();
}

TEST_F(SlabTimeLinesTest, MissingSlabDataStops) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(record(0));
  instant->prepare();
  // No slab run wrote the data file.
  QB_EXPECT_FATAL(instant->runTimeLines(), "File cannot be opened");
  instant->grid.reset();
}

}  // namespace

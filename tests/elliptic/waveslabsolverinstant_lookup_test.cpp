// The initial-value lookups of a slab instant as a slab run makes them: the physics ask the
// instant (through the run configuration's base record) at the quadrature points of one element
// after another. Checked against the mesh written here: each point is found in the element that
// holds it, the element found last is tried first (kept across points and across physics), the
// values are those of the field put on the previous grid, and after the first point nothing is
// allocated and no clock is read.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/commonclasses.h"
#include "common/configmaker.h"
#include "common/processstate.h"
#include "elliptic/waveslabsolverinstant.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "slabtestsupport.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using slabtest::dataOf;

// The bar [0, 2] in eight cells of unequal length.
const std::vector<double> kNodes = {0.0, 0.2, 0.45, 0.6, 0.9, 1.2, 1.35, 1.7, 2.0};

void writeBarMesh(const std::string& base) {
  const int n = static_cast<int>(kNodes.size());
  std::ostringstream mesh, phy;
  mesh << n << " " << n - 1 << " 0 0\n";
  for (int i = 0; i < n; ++i) mesh << i + 1 << " " << kNodes[i] << " 0 0 0\n";
  phy << "title\n" << n - 1 << "\nheading\n";
  for (int i = 0; i < n - 1; ++i) {
    mesh << n + i + 1 << " " << i + 1 << " " << i + 2 << "\n";
    phy << n + i + 1 << " 1 1\n";
  }
  qbtest::writeFile(base + ".meshn", mesh.str());
  qbtest::writeFile(base + ".phy", phy.str());
}

// A quadratic, which the order-2 grid holds exactly.
double field(double x) { return 0.3 + x * (1.5 - 0.6 * x); }

// The cell [kNodes[i], kNodes[i + 1]] that holds every point of the element.
int cellOf(const SpatialElement& e) {
  int cell = -1;
  for (const SpatialPt* p : e.dat)
    for (int i = 0; i + 1 < static_cast<int>(kNodes.size()); ++i)
      if (p->spatialX[0] > kNodes[i] && p->spatialX[0] < kNodes[i + 1]) {
        if (cell >= 0 && cell != i) return -2;
        cell = i;
      }
  return cell;
}

class SlabLookupTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    slabtest::setUpBarManager(m);
    writeBarMesh("bar8");
    std::istringstream init("{ meshName bar8.meshn spaceDim 1 order { 2 } }");
    init >> m.gridInitializer;
    m.spatialMeshName = "bar8.meshn";
  }
  void TearDown() override { resetConfigMakerInstance(); }

  SlabSetupRecord record(int cumulative_k, int k, int prevK, int prevCumulative, int k4Sln) {
    SlabSetupRecord r;
    r.wssManager = &m;
    r.current_cumulative_k = cumulative_k;
    r.current_k = k;
    r.prevK = prevK;
    r.prev_cummulative_k = prevCumulative;
    r.k4Sln = k4Sln;
    r.icT = sict_nz;
    r.slnT = lao_x;
    r.resSlnT = lao_Resx;
    r.AslnT = lao_none;
    return r;
  }

  static int dispIndex(const Elliptic_BVP_Manager& manager) {
    std::vector<PhyFldC> keys;
    std::vector<int> types;
    manager.getComponentKeys(true, keys, types);
    for (int i = 0; i < static_cast<int>(keys.size()); ++i)
      if (keys[i] == PhyFldC(pf_Disp, Val) && types[i] == 0) return i;
    return -1;
  }

  // The grid of step 0 holding the field as the solution's displacement, projected on its
  // elements as a finished step leaves it.
  void writeStepZeroGrid() {
    int d = -1;
    {
      WaveSlabSolverOneInstant probe;
      probe.setSetupRecord(record(0, 0, 0, 0, 0));
      probe.prepare();
      d = dispIndex(*probe.ellipticManagers[0]);
      probe.grid.reset();  // nothing to save
    }
    ASSERT_GE(d, 0);
    PPGrid grid;
    PPGrid layout;
    layout.initalizer = m.gridInitializer;
    grid.setupFrom(layout, 0);
    ASSERT_EQ(static_cast<int>(kNodes.size()) - 1, static_cast<int>(grid.actualMesh.dat.size()));
    for (SpatialElement& e : grid.actualMesh.dat)
      for (SpatialPt* p : e.dat) {
        GenPtData_PPWTens& data = dataOf(p);
        data.initialize(1);
        for (int t = 0; t <= d; ++t)
          data.physicsTensors[0].at(lao_x, 0).at(0, t) =
              slabtest::scalar(t == d ? field(p->spatialX[0]) : 0.0);
      }
    GenPtData_TensorExractionInst request;
    ASSERT_GT(extractGridGroups(grid, {{lao_x, 0}}, 0, 1, request), 0);
    std::ofstream out;
    writeGridFile(grid, "../outputR/_cumk_0_compNo_0_type_nz.sout", out, true);
  }

  // The instant of step 1 reading its initial data from the grid of step 0; with afterRun, the
  // grid file is read as after a slab run in this process (whose start reset the per-run state).
  std::unique_ptr<WaveSlabSolverOneInstant> readyInstant(bool afterRun = false) {
    writeStepZeroGrid();
    if (afterRun) resetRunState();
    auto instant = std::make_unique<WaveSlabSolverOneInstant>();
    instant->setSetupRecord(record(1, 1, 0, 0, 0));
    instant->prepare();
    instant->transferICToManagers(lao_x, 0);
    return instant;
  }

  // Three Gauss points in each cell, cell after cell, as a run meets the quadrature points of
  // its elements.
  static std::vector<double> quadraturePoints() {
    const double g[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};
    std::vector<double> xs;
    for (int i = 0; i + 1 < static_cast<int>(kNodes.size()); ++i)
      for (double s : g) xs.push_back(kNodes[i] + s * (kNodes[i + 1] - kNodes[i]));
    return xs;
  }

  static int cellOfPoint(double x) {
    for (int i = 0; i + 1 < static_cast<int>(kNodes.size()); ++i)
      if (x > kNodes[i] && x < kNodes[i + 1]) return i;
    return -1;
  }

  WaveSlabSolverManager m;
};

TEST_F(SlabLookupTest, EachPointIsFoundInItsElementAndTheElementIsKept) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = readyInstant();
  ASSERT_NE(nullptr, instant->icGrid);
  EXPECT_EQ(nullptr, instant->initialValueLookup().hint());
  WaveSlabSolverOneInstantBase& asked = *instant;  // as the physics ask
  const PhyFldC disp(pf_Disp, Val);
  std::map<PhyFldC, vTensor<double>> values;
  std::vector<double> x(1);
  const SpatialElement* previous = nullptr;
  for (double xi : quadraturePoints()) {
    x[0] = xi;
    asked.getInitialConditionValues(0, x, values);
    EXPECT_NEAR(field(xi), values[disp][0], 1e-12) << xi;
    const SpatialElement* hint = instant->initialValueLookup().hint();
    ASSERT_NE(nullptr, hint) << xi;
    EXPECT_EQ(cellOfPoint(xi), cellOf(*hint)) << xi;
    // Points of one cell share the element found for the first of them.
    if (previous != nullptr && cellOf(*previous) == cellOfPoint(xi)) {
      EXPECT_EQ(previous, hint);
    }
    previous = hint;
  }
  // A shared node lies in both cells: the element of the point before is kept. From the left
  // cell and then from the right one.
  const int node = 4;
  x[0] = 0.5 * (kNodes[node - 1] + kNodes[node]);
  asked.getInitialConditionValues(0, x, values);
  const SpatialElement* left = instant->initialValueLookup().hint();
  x[0] = kNodes[node];
  asked.getInitialConditionValues(0, x, values);
  EXPECT_EQ(left, instant->initialValueLookup().hint());
  EXPECT_NEAR(field(kNodes[node]), values[disp][0], 1e-12);
  x[0] = 0.5 * (kNodes[node] + kNodes[node + 1]);
  asked.getInitialConditionValues(0, x, values);
  const SpatialElement* right = instant->initialValueLookup().hint();
  EXPECT_NE(left, right);
  x[0] = kNodes[node];
  asked.getInitialConditionValues(-1, x, values);  // every physics: still the same element
  EXPECT_EQ(right, instant->initialValueLookup().hint());
  EXPECT_NEAR(field(kNodes[node]), values[disp][0], 1e-12);
  instant->grid.reset();
}

TEST_F(SlabLookupTest, NothingIsAllocatedAndNoClockReadAfterTheFirstPoint) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = readyInstant();
  WaveSlabSolverOneInstantBase& asked = *instant;
  const PhyFldC disp(pf_Disp, Val);
  const std::vector<double> xs = quadraturePoints();
  std::vector<double> x(1, 0.01);
  for (int physics : {0, -1}) {
    SCOPED_TRACE(physics);
    // The caller's map lives on from point to point, as the physics keep theirs.
    std::map<PhyFldC, vTensor<double>> values;
    asked.getInitialConditionValues(physics, x, values);  // the first point sizes the records
    const std::uint64_t clocks = runTimerClockReadings();
    const qbtest::AllocationWatch watch;
    double sumError = 0.0;
    // Every cell, forth and back, so that the element changes between points.
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < xs.size(); ++i) {
        x[0] = pass == 0 ? xs[i] : xs[xs.size() - 1 - i];
        asked.getInitialConditionValues(physics, x, values);
        sumError += std::fabs(values[disp][0] - field(x[0]));
      }
    EXPECT_EQ(0u, watch.count());
    EXPECT_EQ(clocks, runTimerClockReadings());
    EXPECT_LT(sumError, 1e-10);
  }
  instant->grid.reset();
}

TEST_F(SlabLookupTest, APreviousGridIsReadAfterASlabRun) {
  // A slab run resets the per-run state, the vertex coordinate count of grid texts among it; the
  // previous grid must still read back whole.
  std::unique_ptr<WaveSlabSolverOneInstant> instant = readyInstant(true);
  ASSERT_TRUE(instant->prevGrid);
  EXPECT_EQ(static_cast<int>(kNodes.size()) - 1,
            static_cast<int>(instant->prevGrid->actualMesh.dat.size()));
  std::map<PhyFldC, vTensor<double>> values;
  for (double xi : quadraturePoints()) {
    instant->getInitialConditionValues(0, {xi}, values);
    EXPECT_NEAR(field(xi), values[PhyFldC(pf_Disp, Val)][0], 1e-12) << xi;
  }
  instant->grid.reset();
}

TEST_F(SlabLookupTest, ANewInitialGridForgetsTheElement) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = readyInstant();
  std::map<PhyFldC, vTensor<double>> values;
  instant->getInitialConditionValues(0, {1.0}, values);
  ASSERT_NE(nullptr, instant->initialValueLookup().hint());
  // Binding the initial fields again (a new transfer) starts the search afresh: the element
  // found before may belong to a grid that is gone.
  instant->transferICToManagers(lao_x, 0);
  EXPECT_EQ(nullptr, instant->initialValueLookup().hint());
  instant->getInitialConditionValues(0, {1.0}, values);
  EXPECT_NEAR(field(1.0), values[PhyFldC(pf_Disp, Val)][0], 1e-12);
  instant->grid.reset();
}

}  // namespace

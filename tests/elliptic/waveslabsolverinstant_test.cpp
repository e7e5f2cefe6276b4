// The slab instant against independent truth: its time lists and final times from the
// configuration's numbers, grids from the initializer and from the files of earlier steps, the
// initial values of a slab from a previous grid against the closed-form field put there, the
// residual against (slab value - initial value) times the residual factor, and the grid saved
// when the instant goes.
#include "elliptic/waveslabsolverinstant.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/commonclasses.h"
#include "common/configmaker.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/allocationcounter.h"
#include "support/postprocess/gridmeshes.h"
#include "support/testsupport.h"
#include "slabtestsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;

namespace {

using slabtest::dataOf;

using Field = std::function<double(double)>;


// Visits the points element by element, in the order the grid stores them. Tests below fill plain
// vectors through this same walk and compare them with vectors the instant reads or writes, so the
// visiting order must stay that of the instant's own vector layout.
template <class F> void forPoints(PPGrid& grid, F f) {
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) f(*p);
}

// NaN stands for a value the point does not hold: no tensor table, no such group and subgroup, or
// an empty tensor. A missing value cannot pass as a right one, because EXPECT_NEAR fails on NaN;
// tests that want a field to be absent ask std::isnan instead.
double scalarAt(SpatialPt& p, int group, int subgroup, int tensor) {
  GenPtData_PPWTens& d = dataOf(&p);
  // The cell is asked for before it is read, so a group that was never written gives NaN and at()
  // is not called for it.
  if (d.physicsTensors.empty() || !d.physicsTensors[0].hasCell(group, subgroup)) return std::nan("");
  const vTensor<double>& t = d.physicsTensors[0].at(group, subgroup).at(0, tensor);
  return t.isEmpty() ? std::nan("") : t[0];
}

// Zero at 0 and 1, 1 at 0.5 and -8 at 2. Being quadratic, it lies in the space of order-2
// elements, so interpolation adds only rounding error.
const Field kU = [](double x) { return 4 * x * (1 - x); };
// The value a slab is made to end with. It differs from kU by 3 x^2 - 3.5 x + 1, which is 0.5 at x
// = 1 and vanishes only at 0.5 and 2/3, so a mix-up of the two fields shows at nearly every point.
const Field kPiU = [](double x) { return 1 + 0.5 * x - x * x; };

// Gives each test a fresh bar configuration. A test changes the flags of m first, then hands a
// record to an instant and prepares it. An instant that still owns its grid may write it to disk
// when it goes, which is why many tests end with grid.reset().
class SlabInstantTest : public ::testing::Test {
protected:
  // The process-wide state is cleared before the manager is set up, so that nothing a test before
  // this one left behind reaches the new configuration.
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    slabtest::setUpBarManager(m);
  }
  void TearDown() override { resetConfigMakerInstance(); }

  // The numbers decide where initial data come from. k4Sln equal to k means the instant's own
  // grid, a different k4Sln from 0 up means the file of step prevCumulative, and -1 means no step
  // at all. So (1, 1, 0, 0, 0) reads the grid of step 0, while (2, 1, 0, 1, 1) stays within the
  // current grid.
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

  // The displacement's tensor index in the grid tables (its sampled position).
  static int dispIndex(const Elliptic_BVP_Manager& manager) {
    std::vector<PhyFldC> keys;
    std::vector<int> types;
    manager.getComponentKeys(true, keys, types);
    // Returns the first key that matches, or -1 when the displacement is not sampled. Callers use
    // the result as a tensor index and d + 1 as the number of values per point. The manager comes
    // from a prepared instant.
    for (int i = 0; i < static_cast<int>(keys.size()); ++i)
      if (keys[i] == PhyFldC(pf_Disp, Val) && types[i] == 0) return i;
    return -1;
  }

  // Records keep the address of this member. It outlives the instants, which are locals of the
  // test bodies, and a flag changed here is seen by an instant made earlier.
  WaveSlabSolverManager m;
};

// ---- time lists, final times, logged runs ----

TEST_F(SlabInstantTest, TimeListsFromTheConfiguration) {
  m.whpdeConfig.Tf = 2.0;
  m.whpdeConfig.samplingTimes = {0.5, 1.25, 1.75};
  struct Case {
    bool continuous, multiple, converged;
    int n;
    std::vector<double> list;
    double tStart, tMax;
  };
  // With Tf = 2 a slab that is not converged lists its end alone. The converged one lists the
  // sampling times and ends at the last of them, 1.75, not at Tf. In the continuing row n = 3
  // gives a start of 3 * 2 = 6 and an end of 8.
  const Case cases[] = {
      {false, false, false, 0, {2.0}, 0.0, 2.0},
      {false, true, false, 4, {2.0}, 0.0, 2.0},
      {false, true, true, 4, {0.5, 1.25, 1.75}, 0.0, 1.75},
      // A continuing run: slab n starts at n Tf.
      {true, false, false, 3, {8.0}, 6.0, 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    m.continuousTimeSln = c.continuous;
    m.hasMultipleInstants = c.multiple;
    WaveSlabSolverOneInstant instant;
    instant.setSetupRecord(record(c.n, 0, 0, 0, 0));
    // The incoming -1 in tMax means that no end time is given; a 3.0 in its place stops the call
    // in the test after this one. The 99 in the list must be gone afterwards, as the list is
    // replaced and not extended.
    double tStart = -1.0, tMax = -1.0;
    std::vector<double> list = {99.0};
    instant.setTimeList(tStart, tMax, c.converged, c.n, list);
    EXPECT_EQ(c.list, list);
    EXPECT_DOUBLE_EQ(c.tStart, tStart);
    EXPECT_DOUBLE_EQ(c.tMax, tMax);
  }
  // The physics gives the slab's end: the list is that time alone.
  m.continuousTimeSln = false;
  // From here tMax is input: the 3.5 set below is taken as the slab's end. The start comes back as
  // 3.5 too, so it is no longer the 0 passed in.
  m.physicsSolverProvidesFinalTime = true;
  WaveSlabSolverOneInstant provided;
  provided.setSetupRecord(record(2, 0, 0, 0, 0));
  double tStart = 0.0, tMax = 3.5;
  std::vector<double> list;
  provided.setTimeList(tStart, tMax, false, 2, list);
  EXPECT_EQ(std::vector<double>{3.5}, list);
  EXPECT_DOUBLE_EQ(3.5, tStart);
}

TEST_F(SlabInstantTest, TimeListStops) {
  WaveSlabSolverOneInstant instant;
  instant.setSetupRecord(record(0, 0, 0, 0, 0));
  double tStart = 0.0, tMax = 3.0;
  std::vector<double> list;
  // A time given although the physics does not provide one.
  QB_EXPECT_FATAL(instant.setTimeList(tStart, tMax, false, 0, list),
                  "(providedTimeMax != wssManager->physicsSolverProvidesFinalTime).\nPhysics "
                  "solver must have provided the maximum time in tM member of this class\n");
  // With the flag on, the given time is accepted, and the stop now comes from the converged
  // argument being true.
  m.physicsSolverProvidesFinalTime = true;
  QB_EXPECT_FATAL(instant.setTimeList(tStart, tMax, true, 0, list),
                  "Have not thought through the case that phyConfig provides times of each "
                  "slab, and still there is a separate solution once convergence is achieved\n");
}

TEST_F(SlabInstantTest, FinalTimesAndLoggedRuns) {
  m.whpdeConfig.Tf = 2.0;
  m.whpdeConfig.samplingTimes = {0.5, 1.25, 1.75};
  struct Case {
    bool continuous, multiple, converged;
    analysisT analysis;
    la_adaptiveT adaptive;
    int k;
    double finalTime;
    bool logged, adaptiveAnswer;
  };
  // The last two rows differ in the step number alone: both are adaptive, yet natural modes log at
  // k = 3 and not at k = 0. The first two rows show that the converged stage turns logging on
  // without adaptivity. A continuing run has no end of its own and answers 1e20.
  const Case cases[] = {
      {false, true, false, at_Ap, lad_noAdaptive, 0, 2.0, false, false},
      {false, true, true, at_Ap, lad_noAdaptive, 0, 1.75, true, false},
      {true, false, false, at_Ap, lad_AdaptiveFirstStage, 0, 1e20, true, true},
      {false, false, false, at_Ap, lad_AdaptiveAllStages, 2, 2.0, true, true},
      {false, false, false, at_TimeContinued, lad_noAdaptive, 0, 2.0, true, false},
      {false, false, false, at_StabilityEigen, lad_noAdaptive, 0, 2.0, true, false},
      {false, false, false, at_NaturalMode, lad_noAdaptive, 3, 2.0, false, false},
      {false, false, false, at_NaturalMode, lad_AdaptiveFirstStage, 3, 2.0, true, true},
      {false, false, false, at_NaturalMode, lad_AdaptiveFirstStage, 0, 2.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.analysis << " " << c.adaptive << " " << c.k);
    m.continuousTimeSln = c.continuous;
    m.hasMultipleInstants = c.multiple;
    m.analysisType = c.analysis;
    m.la_adaptiveT = c.adaptive;
    WaveSlabSolverOneInstant instant;
    SlabSetupRecord r = record(5, c.k, 0, 0, c.k);
    r.convergedSlnStage = c.converged;
    instant.setSetupRecord(r);
    EXPECT_DOUBLE_EQ(c.finalTime, instant.getFinalTime());
    EXPECT_EQ(c.logged, instant.logsRun());
    // Starts as the opposite of the expected answer, so the check of the output argument fails if
    // the call returns the right value but leaves the argument alone.
    bool adaptive = !c.adaptiveAnswer;
    EXPECT_EQ(c.adaptiveAnswer, instant.isAdaptive(adaptive));
    EXPECT_EQ(c.adaptiveAnswer, adaptive);
  }
}

TEST_F(SlabInstantTest, MeshNamesByNumber) {
  // Only existence counts, so an empty file will do. Number 3 is left off the disk on purpose: the
  // next name must be formed without it.
  qbtest::writeFile("line_meshNo_2.meshn", "");
  WaveSlabSolverOneInstant instant;
  SlabSetupRecord r = record(0, 0, 0, 0, 0);
  r.current_meshNo = 2;
  instant.setSetupRecord(r);
  std::string name, next;
  instant.getInputMeshFileName(name);
  instant.getNextMeshFileName(next);
  EXPECT_EQ("line_meshNo_2.meshn", name);
  EXPECT_EQ("line_meshNo_3.meshn", next);
}

// ---- grids ----

TEST_F(SlabInstantTest, FirstSlabBuildsItsGridAndSavesItWhenItGoes) {
  // The name is built from the record and the configuration: the folder carries the run name, cumk
  // the cumulative step, and the type the kind of initial data. A record with cumulative step 5
  // therefore gives _cumk_5_ in the same place.
  const std::string file = "../outputR/_cumk_0_compNo_0_type_nz.sout";
  {
    WaveSlabSolverOneInstant instant;
    instant.setSetupRecord(record(0, 0, 0, 0, 0));
    EXPECT_TRUE(instant.firstSlab);
    instant.prepare();
    ASSERT_TRUE(instant.grid);
    EXPECT_FALSE(instant.prevGrid);
    // k4Sln and k are both 0 here, so the instant's own grid serves as the source of initial data.
    EXPECT_EQ(instant.grid.get(), instant.icGrid);
    EXPECT_EQ(file, instant.gridName);
    ASSERT_EQ(1u, instant.ellipticManagers.size());
    // Without a projection the slab's final values go into the solution group; the residual
    // into the residual group asked for.
    EXPECT_EQ(lao_x, instant.finalTimeOutT);
    EXPECT_EQ(lao_none, instant.intOutT);
    EXPECT_EQ(lao_Resx, instant.residualOutT);
    // What a slab run leaves on the grid.
    const int d = dispIndex(*instant.ellipticManagers[0]);
    ASSERT_GE(d, 0);
    // Only slot d is filled. The slots below it stay empty, which is why the check after reading
    // back skips NaN.
    forPoints(*instant.grid, [&](SpatialPt& p) {
      GenPtData_PPWTens& data = dataOf(&p);
      data.initialize(1);
      data.physicsTensors[0].at(lao_x, 0).at(0, d) = scalarOf(kPiU(p.spatialX[0]));
    });
    // Nothing may be on disk while the instant lives. The closing brace below destroys it, and
    // that alone has to produce the file.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  PPGrid back;
  in >> back;
  ASSERT_GT(back.actualMesh.getNumPoints(), 0);
  // Each point was given one value, so the four slots probed must yield exactly one number per
  // point. The count also catches a file that came back without values, for which the comparison
  // in the loop would not run at all.
  int checked = 0;
  forPoints(back, [&](SpatialPt& p) {
    for (int t = 0; t < 4; ++t) {
      const double v = scalarAt(p, lao_x, 0, t);
      if (std::isnan(v)) continue;
      EXPECT_NEAR(kPiU(p.spatialX[0]), v, 1e-14);
      ++checked;
    }
  });
  EXPECT_EQ(back.actualMesh.getNumPoints(), checked);
}

// Writes the grid of cumulative step 0 holding field f as the displacement of the solution
// (subgroup 0), projected on the elements as a finished step leaves it.
void writeStepZeroGrid(WaveSlabSolverManager& m, const Field& f, int dispTensor) {
  // The layout grid lends just its initializer; the elements and points of grid are made by
  // setupFrom. The mesh is therefore the one an instant of this configuration builds for itself.
  PPGrid grid;
  PPGrid layout;
  layout.initalizer = m.gridInitializer;
  grid.setupFrom(layout, 0);
  forPoints(grid, [&](SpatialPt& p) {
    GenPtData_PPWTens& data = dataOf(&p);
    data.initialize(1);
    // Slots 0 to dispTensor are all filled, with zeros below the displacement, so each point
    // carries dispTensor + 1 values.
    for (int t = 0; t <= dispTensor; ++t)
      data.physicsTensors[0].at(lao_x, 0).at(0, t) = scalarOf(t == dispTensor ? f(p.spatialX[0]) : 0.0);
  });
  // The fields are projected on the elements before the file is written, since a later slab
  // evaluates the stored projection between the points. ASSERT_GT returns from the function it
  // stands in, so this helper has to return void.
  GenPtData_TensorExractionInst request;
  ASSERT_GT(extractGridGroups(grid, {{lao_x, 0}}, 0, 1, request), 0);
  std::ofstream out;
  writeGridFile(grid, "../outputR/_cumk_0_compNo_0_type_nz.sout", out, true);
}

// Follows one later slab from end to end: file of step 0, previous grid, values handed to the
// physics, copy into subgroup 1 of the current grid, residual, and the residual read out as a
// vector. Each stage uses what the one before left, so the calls cannot be reordered.
TEST_F(SlabInstantTest, InitialDataOfASlabFromThePreviousGrid) {
  WaveSlabSolverOneInstant instant;
  SlabSetupRecord r = record(1, 1, 0, 0, 0);
  // Post-processing of the slab: the current grid exists.
  r.activeStage = sas_PPa_TimeIntValsAp;
  instant.setSetupRecord(r);
  // Known from the record alone, before prepare() has opened any grid.
  EXPECT_FALSE(instant.firstSlab);
  // The managers first, to learn where the displacement sits; then the file of step 0.
  {
    WaveSlabSolverOneInstant probe;
    probe.setSetupRecord(record(0, 0, 0, 0, 0));
    probe.prepare();
    const int d = dispIndex(*probe.ellipticManagers[0]);
    ASSERT_GE(d, 0);
    // The probe has the record of step 0, so its grid would be saved under the very name written
    // on the next line. Dropping the grid first keeps the probe, which goes at the end of this
    // block, from overwriting that file.
    probe.grid.reset();  // nothing to save
    writeStepZeroGrid(m, kU, d);
  }
  // Must come after the file is written: a record that needs an earlier grid stops here when the
  // file is missing.
  instant.prepare();
  ASSERT_TRUE(instant.prevGrid);
  ASSERT_TRUE(instant.grid);
  EXPECT_EQ(instant.prevGrid.get(), instant.icGrid);
  EXPECT_EQ("../outputR/_cumk_0_compNo_0_type_nz.sout", instant.prevGridName);
  const int d = dispIndex(*instant.ellipticManagers[0]);

  // Fields of the previous step were projected when it was saved: nothing more to do.
  instant.extractICFields();
  // Binds the initial fields to the grid they are read from. Lookups by coordinate need this
  // first.
  instant.transferICToManagers(lao_x, 0);
  std::map<PhyFldC, vTensor<double>> values;
  const PhyFldC disp(pf_Disp, Val);
  std::vector<double> x = {0.05};
  instant.getInitialConditionValues(0, x, values);  // warms the record
  // Points on both sides of x = 1, where kU changes sign: kU(1.3) is -1.56. They are evaluated
  // inside elements, hence the looser tolerance of 1e-12, against 1e-14 for the values compared at
  // grid points.
  const double xs[] = {0.13, 0.41, 0.5, 0.77, 1.3, 1.95};
  for (double xi : xs) {
    x[0] = xi;
    instant.getInitialConditionValues(0, x, values);
    ASSERT_EQ(1, values[disp].numComponents());
    // A quadratic on elements of order 2: reproduced exactly.
    EXPECT_NEAR(kU(xi), values[disp][0], 1e-12) << xi;
  }

  // The initial data goes to subgroup 1 of the current grid.
  instant.transferInitialData();
  EXPECT_TRUE(instant.mIni.ICTransferDone);
  // Subgroup 1 holds the value at the start of the slab and subgroup 0 the value at its end. The
  // residual is formed from these two, so the transfer has to precede computeResiduals().
  forPoints(*instant.grid, [&](SpatialPt& p) {
    EXPECT_NEAR(kU(p.spatialX[0]), scalarAt(p, lao_x, 1, d), 1e-14);
  });

  // The slab's value Pi x at the end; the residual is (Pi x - x) times the value factor.
  forPoints(*instant.grid, [&](SpatialPt& p) {
    // Only subgroup 0 is written, leaving the initial data in subgroup 1 alone. At x = 1 the end
    // value is 0.5 and the initial one 0, so the residual there must be 0.5 times the factor.
    dataOf(&p).physicsTensors[0].at(lao_x, 0).at(0, d) = scalarOf(kPiU(p.spatialX[0]));
  });
  instant.computeResiduals();
  const double f = m.whpdeConfig.factor4Residual_val;
  std::vector<double> expected;
  forPoints(*instant.grid, [&](SpatialPt& p) {
    const double xp = p.spatialX[0];
    EXPECT_NEAR(f * (kPiU(xp) - kU(xp)), scalarAt(p, lao_Resx, 0, d), 1e-14);
    // Collected in the order of the walk, which the vector taken from the grid must match entry
    // for entry.
    expected.push_back(f * (kPiU(xp) - kU(xp)));
  });
  std::vector<double> residual;
  instant.getVectorFromGrid(lao_Resx, residual, 0, true);
  ASSERT_EQ(expected.size(), residual.size());
  for (std::size_t i = 0; i < residual.size(); ++i) EXPECT_NEAR(expected[i], residual[i], 1e-14);
  // One weight per entry of the vector, so that the two can be used together in an inner product.
  EXPECT_EQ(residual.size(), instant.innerProductWeights.size());
}

TEST_F(SlabInstantTest, InitialValueLookupAllocatesNothingAfterTheFirstPoint) {
  {
    WaveSlabSolverOneInstant probe;
    probe.setSetupRecord(record(0, 0, 0, 0, 0));
    probe.prepare();
    const int d = dispIndex(*probe.ellipticManagers[0]);
    probe.grid.reset();
    writeStepZeroGrid(m, kU, d);
  }
  WaveSlabSolverOneInstant instant;
  SlabSetupRecord r = record(1, 1, 0, 0, 0);
  instant.setSetupRecord(r);
  instant.prepare();
  instant.transferICToManagers(lao_x, 0);
  std::map<PhyFldC, vTensor<double>> values;
  std::vector<double> x = {0.05};
  // The first lookup may allocate: it fills the map and sizes the working records. Map and
  // coordinate vector are then reused, and the counters are read only after this call.
  instant.getInitialConditionValues(0, x, values);
  const std::uint64_t clocks = runTimerClockReadings();
  // Started last, directly before the loop, so that nothing but the lookups is counted.
  const qbtest::AllocationWatch watch;
  for (double xi : {0.1, 0.2, 0.3, 0.6, 1.1, 1.7}) {
    // Written into the existing vector; passing {xi} would build a new vector for each point and
    // be counted.
    x[0] = xi;
    instant.getInitialConditionValues(0, x, values);
  }
  // Read before the last check, which builds a key and looks into the map.
  EXPECT_EQ(0u, watch.count());
  EXPECT_EQ(clocks, runTimerClockReadings());
  EXPECT_NEAR(kU(1.7), values[PhyFldC(pf_Disp, Val)][0], 1e-12);
}

TEST_F(SlabInstantTest, ZeroInitialDataIsNotLocated) {
  // Zero data by type: k4Sln equals k here, so only icT tells this record from one that takes its
  // data from the current grid.
  SlabSetupRecord zero = record(1, 1, 0, 0, 1);
  zero.icT = sict_z;
  SlabSetupRecord noStep = record(0, 1, 0, 0, -1);
  // The first slab of a run reads no earlier grid: its initial data are zero.
  SlabSetupRecord first = record(0, 1, 0, 0, 0);
  // A later slab whose step number is below 0 has no earlier step to read either.
  SlabSetupRecord laterNoStep = record(3, 1, 0, -1, -1);
  // The four records reach zero data by different routes: by type, by k4Sln = -1 in the first
  // slab, by being the first slab although k4Sln is 0, and by k4Sln = -1 in a later slab. All must
  // give the same answer.
  for (const SlabSetupRecord& r : {zero, noStep, first, laterNoStep}) {
    SCOPED_TRACE(::testing::Message() << r.icT << " " << r.k4Sln << " " << r.current_cumulative_k);
    WaveSlabSolverOneInstant instant;
    instant.setSetupRecord(r);
    instant.prepare();
    EXPECT_FALSE(instant.prevGrid);
    std::map<PhyFldC, vTensor<double>> values;
    // A point far outside any grid: zero values, no search.
    instant.getInitialConditionValues(0, {50.0}, values);
    const vTensor<double>& u = values[PhyFldC(pf_Disp, Val)];
    ASSERT_EQ(1, u.numComponents());
    EXPECT_EQ(0.0, u[0]);
    // Drops the grid before the instant goes, so that no turn leaves a grid file for the next one
    // to find.
    instant.grid.reset();
  }
}

// A later slab without an earlier step (step number -1) opens its grids and takes its initial
// data without looking for a previous grid; there is none on disk here.
TEST_F(SlabInstantTest, LaterSlabWithoutEarlierStepNeedsNoPreviousGrid) {
  WaveSlabSolverOneInstant instant;
  instant.setSetupRecord(record(3, 1, 0, -1, -1));
  instant.prepare();
  instant.openGrids();
  instant.transferInitialData();
  EXPECT_FALSE(instant.prevGrid);
  // No grid is bound at all, unlike the first slab with k4Sln = 0, where icGrid is the instant's
  // own grid.
  EXPECT_EQ(nullptr, instant.icGrid);
  instant.grid.reset();
}

TEST_F(SlabInstantTest, MissingPreviousGridStops) {
  WaveSlabSolverOneInstant instant;
  // k4Sln 0 differs from k = 1, so the file of cumulative step 2 is wanted, and this test has
  // written none.
  instant.setSetupRecord(record(3, 1, 0, 2, 0));
  QB_EXPECT_FATAL(instant.prepare(), "Previous grid does not exist\n");
}

TEST_F(SlabInstantTest, PrepareStops) {
  {
    // The same record as in the test above, where it stops on the missing file. With this flag on
    // the other message must come, so the step numbers are checked before any file is looked for.
    m.simpleOperation = true;
    WaveSlabSolverOneInstant instant;
    instant.setSetupRecord(record(3, 1, 0, 2, 0));
    QB_EXPECT_FATAL(instant.prepare(),
                    "(wssManager->x2AxDoneBlackBoxFashion) and (mIni.k4Sln != mIni.current_k). "
                    "For blackbox calculations k for calculation should be current k not a "
                    "previous grid.\n");
    // Switched off again so that the second block meets its own stop and not this one.
    m.simpleOperation = false;
  }
  {
    m.simpleAp = true;
    WaveSlabSolverOneInstant instant;
    // k4Sln equals k here, so no previous grid is asked for; what stops is the pairing of simpleAp
    // with the converged stage.
    SlabSetupRecord r = record(3, 1, 0, 2, 1);
    r.convergedSlnStage = true;
    instant.setSetupRecord(r);
    QB_EXPECT_FATAL(instant.prepare(),
                    "The case of wssManager->simpleAp (e.g. stability analysis) and "
                    "mIni.convergedSlnStage (converged solution) have not considered.\n");
  }
}

TEST_F(SlabInstantTest, BlackboxNeverReadsGridFiles) {
  m.simpleOperation = true;
  // A file of this step exists with a field the initializer would not give.
  {
    WaveSlabSolverOneInstant probe;
    // Off while the file is made, so that the probe is prepared as an ordinary first slab; it goes
    // on again before the instant under test exists.
    m.simpleOperation = false;
    probe.setSetupRecord(record(0, 0, 0, 0, 0));
    probe.prepare();
    const int d = dispIndex(*probe.ellipticManagers[0]);
    probe.grid.reset();
    // This fills the slots from 0 upwards. A grid read from the file would therefore show a number
    // in slot 0, where the last check wants NaN.
    writeStepZeroGrid(m, kU, d);
    m.simpleOperation = true;
  }
  WaveSlabSolverOneInstant instant;
  instant.setSetupRecord(record(0, 0, 0, 0, 0));
  // Cumulative step 0 alone does not make a first slab: the same record without simpleOperation
  // answers true.
  EXPECT_FALSE(instant.firstSlab);
  instant.prepare();
  ASSERT_TRUE(instant.grid);
  // Built from the initializer: no values.
  forPoints(*instant.grid, [&](SpatialPt& p) { EXPECT_TRUE(std::isnan(scalarAt(p, lao_x, 0, 0))); });
  instant.grid.reset();
}

}  // namespace

// ---- vectors, the zero-slab combination, exact fields, errors and final outputs ----

namespace {

// A prepared instant of the record (whose configuration the caller has set up).
std::unique_ptr<WaveSlabSolverOneInstant> preparedInstant(const SlabSetupRecord& r) {
  // The record comes before prepare(), which works from it. The caller owns the result, and the
  // manager named in the record must outlive it.
  auto instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(r);
  instant->prepare();
  return instant;
}

}  // namespace

TEST_F(SlabInstantTest, VectorsThroughTheInstantsGrid) {
  // Needed because k4Sln equals k: without it putXIntoGrid() stops for such a record.
  m.simpleOperation = true;
  SlabSetupRecord r = record(2, 1, 0, 1, 1);
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(r);
  ASSERT_TRUE(instant->grid);
  const int d = dispIndex(*instant->ellipticManagers[0]);
  // The layout of the solution, as a run leaves it; then x over it.
  forPoints(*instant->grid, [&](SpatialPt& p) {
    GenPtData_PPWTens& data = dataOf(&p);
    data.initialize(1);
    for (int t = 0; t <= d; ++t) data.physicsTensors[0].at(lao_x, 0).at(0, t) = scalarOf(0.0);
  });
  std::vector<double> x;
  forPoints(*instant->grid, [&](SpatialPt& p) {
    // The vector runs point by point with d + 1 values each, so tensor t of point p sits at p * (d
    // + 1) + t. With d = 1 the displacement of point 3 is entry 7.
    for (int t = 0; t <= d; ++t) x.push_back(t == d ? kU(p.spatialX[0]) : 0.0);
  });
  instant->mIni.x_vec = x;
  instant->putXIntoGrid();
  forPoints(*instant->grid, [&](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(kU(p.spatialX[0]), scalarAt(p, lao_x, 0, d));
  });
  // Into a group the grid lacks (the operator value), and back.
  std::vector<double> ax = x;
  // Turns the zeros of the other slots into 1, so a slot that is lost or written to the wrong
  // place shows up even where x itself is 0.
  for (double& v : ax) v = 2 * v + 1;
  instant->putVectorIntoGrid(lao_Ap, ax, 0, true);
  std::vector<double> back;
  instant->getVectorFromGrid(lao_Ap, back, 0, true);
  // Compared for exact equality: values put in and taken out again are only copied, so there is no
  // rounding to allow for.
  EXPECT_EQ(ax, back);
  double weightSum = 0.0;
  // Takes one weight per point by stepping over the d + 1 entries that belong to it. The sum is
  // then the length of the bar.
  for (std::size_t i = 0; i < instant->innerProductWeights.size(); i += d + 1)
    weightSum += instant->innerProductWeights[i];
  EXPECT_NEAR(2.0, weightSum, 1e-12);  // the interval [0, 2]
  // An empty x is read from the grid instead.
  instant->mIni.x_vec.clear();
  instant->putXIntoGrid();
  // The same member works both ways: filled, it is written to the grid; empty, it is filled from
  // the grid and must equal the vector put there earlier.
  EXPECT_EQ(x, instant->mIni.x_vec);
  instant->grid.reset();
}

TEST_F(SlabInstantTest, OperatorValueFromTheZeroSlabUnderFullStageAdaptivity) {
  m.simpleOperation = true;
  SlabSetupRecord r = record(3, 2, 1, 2, 2);
  // Asking for the operator value and for no residual group is what sends the residual to
  // lao_ResFEM, the group both grids are filled in below.
  r.AslnT = lao_Asln;
  r.resSlnT = lao_none;
  for (la_adaptiveT mode : {lad_AdaptiveAllStages, lad_AdaptiveFirstStage}) {
    SCOPED_TRACE(mode);
    m.la_adaptiveT = mode;
    std::unique_ptr<WaveSlabSolverOneInstant> current = preparedInstant(r);
    SlabSetupRecord rz = r;
    // The partner slab differs only in starting from zero initial data. Subtracting its residual
    // isolates the part that depends on x.
    rz.icT = sict_z;
    std::unique_ptr<WaveSlabSolverOneInstant> zero = preparedInstant(rz);
    // The operator value is wanted: the residual goes to ResFEM.
    ASSERT_EQ(lao_ResFEM, current->residualOutT);
    const int d = dispIndex(*current->ellipticManagers[0]);
    const Field zeroRes = [](double x) { return 1 + x; };
    const Field res = [](double x) { return x * x - 2; };
    forPoints(*current->grid, [&](SpatialPt& p) {
      dataOf(&p).initialize(1);
      dataOf(&p).physicsTensors[0].at(lao_ResFEM, 0).at(0, d) = scalarOf(res(p.spatialX[0]));
    });
    forPoints(*zero->grid, [&](SpatialPt& p) {
      dataOf(&p).initialize(1);
      dataOf(&p).physicsTensors[0].at(lao_ResFEM, 0).at(0, d) = scalarOf(zeroRes(p.spatialX[0]));
    });
    // The result is the zero slab's residual minus the current one: at x = 1 that is 2 - (-1) = 3.
    // Under first-stage adaptivity the call leaves the group empty.
    current->combineZeroSolution(*zero->grid);
    forPoints(*current->grid, [&](SpatialPt& p) {
      const double x = p.spatialX[0];
      if (mode == lad_AdaptiveAllStages)
        EXPECT_NEAR(zeroRes(x) - res(x), scalarAt(p, lao_Asln, 0, d), 1e-14);
      else
        EXPECT_TRUE(std::isnan(scalarAt(p, lao_Asln, 0, d)));
    });
    current->grid.reset();
    zero->grid.reset();
  }
}

TEST_F(SlabInstantTest, ExactFieldErrorNormsAndFinalOutputs) {
  m.simpleOperation = true;
  // Norms 2 and 1 are on and norm 8 is off, so the log must hold a block for each of the first two
  // and none for the third.
  m.computerErrorNorm2 = true;
  m.computerErrorNorm8 = false;
  m.computerErrorNorm1 = true;
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(record(4, 0, 0, 0, 0));
  const int d = dispIndex(*instant->ellipticManagers[0]);
  // The bar's exact displacement 4 x (1 - x) at its one frequency.
  ASSERT_TRUE(instant->computeExactField(lao_xExact));
  forPoints(*instant->grid, [&](SpatialPt& p) {
    EXPECT_NEAR(kU(p.spatialX[0]), scalarAt(p, lao_xExact, 0, d), 1e-13);
  });
  // A solution off by x (2 - x): its L2 norm on [0, 2] is sqrt(16 / 15), its L1 norm 4 / 3.
  forPoints(*instant->grid, [&](SpatialPt& p) {
    // The error is x (2 - x), which is 1 at the middle of the bar. Its square integrates over [0,
    // 2] to 32/3 - 16 + 32/5 = 16/15, and the error itself to 4 - 8/3 = 4/3. It is positive there,
    // so no absolute value is needed by hand.
    const double x = p.spatialX[0];
    for (int t = 0; t <= d; ++t)
      dataOf(&p).physicsTensors[0].at(lao_x, 0).at(0, t) =
          scalarOf(t == d ? kU(x) + x * (2 - x) : 0.0);
    // Both fields hold 0 in the slots below the displacement, so the error there is zero.
    for (int t = 0; t < d; ++t)
      dataOf(&p).physicsTensors[0].at(lao_xExact, 0).at(0, t) = scalarOf(0.0);
  });
  instant->computeErrorAndNorms(lao_xError, lao_x, lao_xExact);
  forPoints(*instant->grid, [&](SpatialPt& p) {
    const double x = p.spatialX[0];
    EXPECT_NEAR(x * (2 - x), scalarAt(p, lao_xError, 0, d), 1e-13);
  });
  const std::string log = qbtest::readFileOrEmpty("../outputR/x_error.elog");
  ASSERT_EQ(0u, log.find("norms2\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("norms8"));
  // Finds the title line, steps past it and its line break, and reads the tensor record that
  // follows. The norm sits in the cell of the error field, at the tensor index of the
  // displacement.
  const auto normOf = [&](const std::string& title) {
    std::istringstream in(log.substr(log.find(title + "\n") + title.size() + 1));
    GenPtData_PPWTens norms;
    norms.read(in);
    return norms.physicsTensors[0].at(lao_xError, 0).at(0, d)[0];
  };
  EXPECT_NEAR(std::sqrt(16.0 / 15.0), normOf("norms2"), 1e-5);
  EXPECT_NEAR(4.0 / 3.0, normOf("norms1"), 1e-5);

  instant->writeFinalOutputs();
  EXPECT_TRUE(std::filesystem::exists("../outputR/_Final.srender"));
  EXPECT_TRUE(std::filesystem::exists("../outputR/_Final.smeta"));
  // Written after the error was formed, so the final grid carries the error field as well as the
  // solution.
  std::ifstream in("../outputR/finalGrid.sout");
  ASSERT_TRUE(in.is_open());
  PPGrid back;
  in >> back;
  forPoints(back, [&](SpatialPt& p) {
    EXPECT_NEAR(p.spatialX[0] * (2 - p.spatialX[0]), scalarAt(p, lao_xError, 0, d), 1e-13);
  });
  instant->grid.reset();
}

TEST_F(SlabInstantTest, ErrorLogThatCannotBeOpenedStops) {
  m.simpleOperation = true;
  m.runName = "Missing";  // ../outputMissing does not exist
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(record(4, 0, 0, 0, 0));
  // Both fields are given one value at each point, so the call has something to compare and gets
  // as far as opening its log.
  forPoints(*instant->grid, [&](SpatialPt& p) {
    dataOf(&p).initialize(1);
    dataOf(&p).physicsTensors[0].at(lao_x, 0).at(0, 0) = scalarOf(1.0);
    dataOf(&p).physicsTensors[0].at(lao_xExact, 0).at(0, 0) = scalarOf(0.5);
  });
  QB_EXPECT_FATAL(instant->computeErrorAndNorms(lao_xError, lao_x, lao_xExact),
                  "cannot open the error log ../outputMissing/x_error.elog\n");
  instant->grid.reset();
}

TEST_F(SlabInstantTest, EigenvectorsIntoTheirGroups) {
  m.simpleOperation = true;
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(record(1, 0, 0, 0, 0));
  const int d = dispIndex(*instant->ellipticManagers[0]);
  forPoints(*instant->grid, [&](SpatialPt& p) {
    dataOf(&p).initialize(1);
    for (int t = 0; t <= d; ++t) dataOf(&p).physicsTensors[0].at(lao_x, 0).at(0, t) = scalarOf(0.0);
  });
  const int n = instant->grid->actualMesh.getNumPoints() * (d + 1);
  std::vector<blitz::Array<std::complex<double>, 1>> vectors(2);
  for (int v = 0; v < 2; ++v) {
    vectors[v].resize(n);
    // The real part is v + i, so the two vectors differ by 1 in each entry. Subgroup 1 must show 1
    // + i and so hold vectors[1], not vectors[0].
    for (int i = 0; i < n; ++i) vectors[v](i) = std::complex<double>(v + i, -i);
  }
  instant->printEigenVector(1, 0, 1, vectors, true);
  int i = 0;
  forPoints(*instant->grid, [&](SpatialPt& p) {
    // Steps over the entries below the displacement; the increment after the checks moves on to
    // the next point. With d = 1 the entries compared are 1, 3, 5 and so on.
    i += d;
    EXPECT_DOUBLE_EQ(1.0 + i, scalarAt(p, lao_qOr_eigenRe, 1, d));
    EXPECT_DOUBLE_EQ(-i, scalarAt(p, lao_pOr_eigenIm, 1, d));
    ++i;
  });
  EXPECT_TRUE(instant->grid->fieldsExtracted);
  instant->grid.reset();
}

// ---- services to the physics ----

TEST_F(SlabInstantTest, SourcesOfTheBarAndTheHomogeneousProblem) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  SlabSetupRecord r = record(0, 0, 0, 0, 0);
  instant->setSetupRecord(r);
  instant->prepare();
  const double w = m.whpdeConfig.ws.at(0);
  GPDescriptor desc;
  std::vector<vTensor<double>> sources;
  // u = 4 x (1 - x) cos(w t) on the bar of unit modulus and density: u_tt = u_xx + b needs the
  // body force b = -(u'' + w^2 u) = (8 - 4 w^2 x (1 - x)) cos(w t).
  for (double x : {0.2, 0.5, 0.9}) {
    for (double t : {0.0, 0.3, 1.1}) {
      // For example, at x = 0.5 and t = 0 the shape kU is 1 and the force is 8 - w^2.
      ASSERT_TRUE(instant->getSourceValues(0, desc, {x}, t, sources));
      ASSERT_EQ(1u, sources.size());
      EXPECT_NEAR((8 - w * w * kU(x)) * std::cos(w * t), sources[0][0], 1e-12) << x << " " << t;
    }
  }
  m.homogeneousProblem = true;
  // Emptied because the last turn of the loop left a value in it. The call must then return false
  // and add nothing.
  sources.clear();
  EXPECT_FALSE(instant->getSourceValues(0, desc, {0.5}, 0.3, sources));
  EXPECT_TRUE(sources.empty());
  instant->grid.reset();
}

TEST_F(SlabInstantTest, MaterialsOfThePhysicsType) {
  WaveSlabSolverOneInstant instant;
  EXPECT_EQ(nullptr, instant.essentialSetupMaterials(pt_SL));  // no configuration yet
  instant.setSetupRecord(record(0, 0, 0, 0, 0));
  // Compared as a pointer: the instant hands out the manager's own object, which m goes on owning.
  EXPECT_EQ(m.physicsManagers[0].get(), instant.essentialSetupMaterials(pt_SL));
  EXPECT_EQ(nullptr, instant.essentialSetupMaterials(pt_EM));
}

// ---- saving grids and the hand-over stops ----

TEST_F(SlabInstantTest, SavingGridsOfOtherSteps) {
  m.simpleOperation = true;
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(record(5, 0, 0, 0, 0));
  // A grid of another step is written under its own name only when it needs writing.
  PPGrid other;
  PPGrid layout;
  layout.initalizer = m.gridInitializer;
  other.setupFrom(layout, 0);
  other.setName("../outputR/other.sout", true);
  // Step 3 is not the instant's step 5, and other has nothing new to save, so no file may appear.
  instant->saveGrid(&other, 3, 0, false);
  EXPECT_FALSE(std::filesystem::exists("../outputR/other.sout"));
  // Marks the grid as holding results that are not yet on disk; that is what makes the next call
  // write it.
  other.fieldsExtracted = true;
  instant->saveGrid(&other, 3, 0, false);
  EXPECT_TRUE(std::filesystem::exists("../outputR/other.sout"));
  // Its step unknown and its own file gone: that cannot be.
  std::filesystem::remove("../outputR/other.sout");
  // Set once more so that the grid asks to be written whatever the save before left in the flag.
  other.fieldsExtracted = true;
  QB_EXPECT_FATAL(instant->saveGrid(&other, -1, 0, false), "fileAlreadyExists\n");
  // The current step writes the instant's grid under the grid name.
  instant->saveGrid(instant->grid.get(), 5, 0, false);
  EXPECT_TRUE(std::filesystem::exists("../outputR/_cumk_5_compNo_0_type_nz.sout"));
  instant->saveGrid(nullptr, 5, 0, true);  // nothing to save
  instant->grid.reset();
}

TEST_F(SlabInstantTest, TransferWithinTheCurrentGridNeedsBlackbox) {
  std::unique_ptr<WaveSlabSolverOneInstant> instant = std::make_unique<WaveSlabSolverOneInstant>();
  // k4Sln equals k, so the old solution would be moved within the current grid. That is allowed
  // only with simpleOperation, which this test leaves off, and both calls below must refuse.
  instant->setSetupRecord(record(2, 1, 0, 1, 1));
  instant->prepare();
  QB_EXPECT_FATAL(instant->transferInitialData(),
                  "Transfer from current grid subgroup 0 (old solution, currently stored in "
                  "subgroup 0) to correct position (subgroups 1) should only happen for "
                  "x2AxDoneBlackBoxFashion option\n");
  QB_EXPECT_FATAL(instant->putXIntoGrid(),
                  "Something is not wrong. kComp == k only should occur for simpleAp and "
                  "x2AxBlackBox\n");
  instant->grid.reset();
}

TEST_F(SlabInstantTest, StageOutputsPutAndExtract) {
  m.simpleOperation = true;
  m.makeTensorFieldPrintDuringSln = {lao_Resx};
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(record(1, 0, 0, 0, 0));
  const int d = dispIndex(*instant->ellipticManagers[0]);
  // Lays out the solution group first, with zeros, so that each point has d + 1 slots for the
  // stage's vectors to map onto.
  forPoints(*instant->grid, [&](SpatialPt& p) {
    dataOf(&p).initialize(1);
    for (int t = 0; t <= d; ++t) dataOf(&p).physicsTensors[0].at(lao_x, 0).at(0, t) = scalarOf(0.0);
  });
  StageStorage stage;
  forPoints(*instant->grid, [&](SpatialPt& p) {
    for (int t = 0; t <= d; ++t) {
      // Both vectors follow the walk over the points, d + 1 entries each, and carry different
      // fields in the displacement slot so that swapped groups would show.
      stage.vectors[lao_x].push_back(t == d ? kU(p.spatialX[0]) : 0.0);
      stage.vectors[lao_Resx].push_back(t == d ? kPiU(p.spatialX[0]) : 0.0);
    }
  });
  // Names the solution alone; the configured lao_Resx has to be written without being asked for
  // here.
  std::map<int, int> requests = {{lao_x, 0}};
  EXPECT_GT(instant->writeStageOutputs(requests, stage, false), 0);
  EXPECT_EQ(0, requests[lao_Resx]);  // the configured field joined the request
  forPoints(*instant->grid, [&](SpatialPt& p) {
    EXPECT_DOUBLE_EQ(kU(p.spatialX[0]), scalarAt(p, lao_x, 0, d));
    EXPECT_DOUBLE_EQ(kPiU(p.spatialX[0]), scalarAt(p, lao_Resx, 0, d));
  });
  EXPECT_TRUE(instant->grid->fieldsExtracted);
  instant->grid.reset();
}

TEST_F(SlabInstantTest, ExactFieldAtTheSlabsEnd) {
  m.simpleOperation = true;
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(record(2, 0, 0, 0, 0));
  const int d = dispIndex(*instant->ellipticManagers[0]);
  const double w = m.whpdeConfig.ws.at(0);
  for (double t : {0.0, 0.7, 2.3}) {
    // Sets the end of the slab directly, and the exact field must follow it: the shape kU times
    // cos(w t), plain kU at t = 0. Each turn overwrites the field of the turn before.
    instant->mIni.providedSlabMaxTime = t;
    ASSERT_TRUE(instant->computeExactFieldAtTime(lao_xExact));
    forPoints(*instant->grid, [&](SpatialPt& p) {
      EXPECT_NEAR(kU(p.spatialX[0]) * std::cos(w * t), scalarAt(p, lao_xExact, 0, d), 1e-13);
    });
  }
  instant->grid.reset();
}

TEST_F(SlabInstantTest, ConvergedFieldFromTheSamplesOfThreeFrequencies) {
  // A manager of its own, because the fixture's configuration has one frequency and this test
  // needs three. It is declared before the instant, which keeps a pointer to it, and so is
  // destroyed after it.
  WaveSlabSolverManager three;
  three.runName = "R";
  std::istringstream config(
      "{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } useOnlyU y }");
  readWaveHoltzConfig(config, three.whpdeConfig);
  three.gridInitializer = m.gridInitializer;
  three.spatialMeshName = m.spatialMeshName;
  three.numPhysicsManagers = 1;
  three.physicsManagers.push_back(std::make_unique<Elliptic_BVP_Manager_EssentialSetupData>());
  three.physicsManagers[0]->loadNumber = 10020;
  three.physicsManagers[0]->complexST = cm_realAll;
  three.physicsManagers[0]->setSpaceDim(1);
  three.analysisType = at_Ap;
  three.la_adaptiveT = lad_noAdaptive;
  three.continuousTimeSln = false;
  three.hasMultipleInstants = true;
  const WaveHoltzOtherPDEConfig& c = three.whpdeConfig;
  // As many samples as frequencies: the three samples at a point then give a square system for the
  // three shapes.
  ASSERT_EQ(3, c.getNumInstants());

  SlabSetupRecord r = record(6, 2, 1, 5, 2);
  // record() names the fixture's manager, so the pointer has to be replaced before the instant is
  // prepared.
  r.wssManager = &three;
  r.convergedSlnStage = true;
  std::unique_ptr<WaveSlabSolverOneInstant> instant = preparedInstant(r);
  EXPECT_EQ(lao_val, instant->valOutT);
  EXPECT_EQ(lao_val, instant->convergedSlnField);
  EXPECT_DOUBLE_EQ(c.samplingTimes.back(), instant->getFinalTime());
  const int d = dispIndex(*instant->ellipticManagers[0]);
  ASSERT_GE(d, 0);
  // Samples at the sampling times of sum_i U_i(x) cos(w_i t).
  const Field shapes[3] = {kU, kPiU, [](double x) { return x * x - 0.3; }};
  forPoints(*instant->grid, [&](SpatialPt& p) {
    GenPtData_PPWTens& data = dataOf(&p);
    data.initialize(1);
    const double x = p.spatialX[0];
    // In lao_val the subgroup is the sampling time j; in the field formed from it the subgroup is
    // the frequency i. Each sample mixes all three shapes, weighted by cos(w_i t_j).
    for (int j = 0; j < 3; ++j) {
      double u = 0.0;
      for (int i = 0; i < 3; ++i) u += shapes[i](x) * std::cos(c.ws[i] * c.samplingTimes[j]);
      for (int t = 0; t <= d; ++t)
        data.physicsTensors[0].at(lao_val, j).at(0, t) = scalarOf(t == d ? u : 0.0);
    }
  });
  // Undoes that mixing at each point. Since the three shapes differ, a result stored under the
  // wrong frequency fails. The tolerance of 1e-10 leaves room for the rounding of a linear solve.
  instant->formConvergedField(lao_sln);
  forPoints(*instant->grid, [&](SpatialPt& p) {
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(shapes[i](p.spatialX[0]), scalarAt(p, lao_sln, i, d), 1e-10) << i;
  });
  EXPECT_TRUE(instant->grid->fieldsExtracted);
  instant->grid.reset();
}

TEST_F(SlabInstantTest, InitialValueOutsideTheGridStops) {
  {
    WaveSlabSolverOneInstant probe;
    probe.setSetupRecord(record(0, 0, 0, 0, 0));
    probe.prepare();
    const int d = dispIndex(*probe.ellipticManagers[0]);
    probe.grid.reset();
    writeStepZeroGrid(m, kU, d);
  }
  WaveSlabSolverOneInstant instant;
  // k4Sln 0 against k = 1 binds the grid of step 0, so the point is really searched for. The bar
  // ends at 2, which puts 2.5 half a unit outside.
  instant.setSetupRecord(record(1, 1, 0, 0, 0));
  instant.prepare();
  instant.transferICToManagers(lao_x, 0);
  std::map<PhyFldC, vTensor<double>> values;
  // Beyond the tolerance: the values of the last point found must not be handed out.
  QB_EXPECT_FATAL(instant.getInitialConditionValues(0, {2.5}, values),
                  "Cannot find the point inside this mesh\n");
}

TEST_F(SlabInstantTest, BoundaryValuesOfTheBar) {
  // u = a x + b x (1 - x / 2) cos(w t), the displacement given at x = 1: u(1) = a + b / 2.
  Elliptic_BVP_Manager_EssentialSetupData& data = *m.physicsManagers[0];
  data.loadNumber = 20001;
  // At x = 1 the amplitude is a + b / 2 = 0.4 + 0.6 = 1. That is the factor 1.0 in the expected
  // rate -w sin(w t), which is 0 at t = 0.
  data.loadParameters = {0.4, 1.2};
  data.numLoadParameters = 2;
  WaveSlabSolverOneInstant instant;
  instant.setSetupRecord(record(0, 0, 0, 0, 0));
  instant.prepare();
  const double w = m.whpdeConfig.ws.at(0);
  GPDescriptor end;
  end.setFlag(3);
  const GPDescriptor element;
  const PhyFldC vel(pf_Vel, Val);
  for (bool homogeneous : {false, true}) {
    // Changed after prepare() and still obeyed, since the instant asks the manager at each call.
    m.homogeneousProblem = homogeneous;
    for (double t : {0.0, 0.4, 1.3}) {
      // New maps for each time, so that a flag or value from an earlier turn cannot stand in for
      // one the call failed to set.
      std::map<PhyFldC, vTensor<int>> flags;
      std::map<PhyFldC, vTensor<double>> values;
      bool frame = false;
      instant.getEssentialBCValues(0, end, element, {1.0}, t, flags, values, frame, 0, {1.0});
      ASSERT_EQ(1, flags[vel].numComponents());
      // The flag is 1 in the homogeneous problem too: the velocity stays prescribed there, only
      // its value becomes 0.
      EXPECT_EQ(1, flags[vel][0]);
      // One-field form: the velocity is prescribed, the rate of the displacement.
      const double expected = homogeneous ? 0.0 : -w * 1.0 * std::sin(w * t);
      EXPECT_NEAR(expected, values[vel][0], 1e-13) << homogeneous << " " << t;
    }
  }
  instant.grid.reset();
}

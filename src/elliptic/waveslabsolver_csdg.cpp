/*
 * Applies an affine map to a vector x by solving a wave problem on one space-time slab whose
 * initial data is x, and returns the residual r(x), its linear part A x or the next iterate.
 * SolveLinearAffineOperator drives this: solveSlab runs the simulation and the time-line stage,
 * and the vectors are then read off the slab's grid. Krylov schemes also need r(0), which is kept
 * in b or taken from the grid of a zero slab. The operator holds one non-zero and one zero
 * instant; replacing an instant saves its grid, and later steps reopen such files by cumulative
 * step. The configuration must be taken before a slab is solved.
 */
#include "elliptic/waveslabsolver_csdg.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "elliptic/slaboutputnames.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"
#include "linalg/laindirectsolver.h"
#include "mesh/runoptions.h"
#include "mesh/runsimulation.h"
#include "postprocess/continuousfem1d.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "tensor/phytensor.h"

namespace qb {

namespace {

LAOutputFieldType fieldType(int type) { return static_cast<LAOutputFieldType>(type); }

// Null when the point holds no data or data of another type; the loops below skip such points.
GenPtData_PPWTens* resultData(SpatialPt* p) {
  return dynamic_cast<GenPtData_PPWTens*>(p->gpd.get());
}

// The zero slab's residual under the group name the current slab combines with. A zero slab
// solved at the start of a cycle (no operator value asked) keeps its residual in "Resx"; one
// solved inside a cycle in "ResFEM". Both are r(0) = Pi 0, so the missing name is filled from the
// other before the difference is formed.
void alignZeroResidual(PPGrid& zero, int wanted, int numPhysics) {
  // A grid that already has the wanted group is left untouched. If neither residual name is
  // present the loop ends without a change and without an error here.
  if (wanted < 0 || gridHoldsGroup(zero, numPhysics, wanted, 0)) return;
  for (int other : {static_cast<int>(lao_Resx), static_cast<int>(lao_ResFEM)}) {
    if (other == wanted || !gridHoldsGroup(zero, numPhysics, other, 0)) continue;
    GenPtData_TensorExractionInst list;
    zero.combineFields(other, other, wanted, zero, false, list, 1.0, 0.0, -1, -1, -1);
    return;
  }
}

}  // namespace

// Draws one value per component, in index order, from [a, b). The generator is passed by reference
// and advances, so the values depend on the order in which tensors are filled.
void fillTensorRandom(vTensor<double>& tensor, double a, double b, std::mt19937& generator) {
  std::uniform_real_distribution<double> uniform(a, b);
  const int n = tensor.numComponents();
  for (int i = 0; i < n; ++i) tensor[i] = uniform(generator);
}

// The default runner. TimeLines works directly on the prepared instant, while the other step
// starts a whole simulation from the manager's physics configuration, so the instant must have its
// setup record and manager before either is called.
void runSlabStepForReal(WaveSlabSolverOneInstant& instant, SlabRunStep step) {
  if (step == SlabRunStep::TimeLines) {
    instant.runTimeLines();
    return;
  }
  RunOptions options;
  options.configName = instant.wssManager->physicsConfigFileName;
  options.flags.set(0);
  // The run hands the instant to its configuration and returns when the slab is solved; the
  // operator keeps the instant.
  runSimulation(options, -1, &instant, false, nullptr, false);
}

LinearAffineOperatorSpaceTimeSlab::LinearAffineOperatorSpaceTimeSlab()
    : runner_(&runSlabStepForReal) {}

LinearAffineOperatorSpaceTimeSlab::~LinearAffineOperatorSpaceTimeSlab() {
  // Each instant writes its grids when it goes.
  nonZeroInstant.reset();
  // The explicit resets fix the order in which the grids are written, non-zero slab first,
  // whatever the order of the members in the class.
  zeroInstant.reset();
}

// Writes the grids while the instants stay held, under the steps stored in their own records
// rather than the operator's current ones. An instant without a grid is passed over.
void LinearAffineOperatorSpaceTimeSlab::saveHeldGrids() {
  for (WaveSlabSolverOneInstant* held : {nonZeroInstant.get(), zeroInstant.get()})
    if (held != nullptr && held->grid)
      held->saveGrid(held->grid.get(), held->mIni.current_cumulative_k, held->mIni.current_k, true);
}

// An empty runner restores the default, because calling an empty std::function would throw in the
// middle of a slab solve.
void LinearAffineOperatorSpaceTimeSlab::setSlabRunner(SlabRunner runner) {
  runner_ = runner ? std::move(runner) : SlabRunner(&runSlabStepForReal);
}

// Only pointers are kept, so the configuration has to outlive its use here. The cast gives null
// for a null argument as well as for another configuration type, and both stop.
void LinearAffineOperatorSpaceTimeSlab::takeConfiguration(LAIndirectMatrixSolveConfig* configIn) {
  config = configIn;
  wssManagerShared = dynamic_cast<WaveSlabSolverManager*>(configIn);
  if (wssManagerShared == nullptr)
    QB_FATAL("the spacetime-slab operator needs the slab-solver configuration\n");
}

// Returns the slot itself, not the instant, so that solveSlab can empty and refill it.
std::unique_ptr<WaveSlabSolverOneInstant>& LinearAffineOperatorSpaceTimeSlab::instantOf(
    slabICT icT) {
  if (icT == sict_nz) return nonZeroInstant;
  if (icT == sict_z) return zeroInstant;
  QB_FATAL("a slab instant is either \"nz\" or \"z\"\n");
}

// Picks the mesh a step runs on. In cycle 2 at cumulative step 7 the result is 0 without
// adaptivity, 2 when only the first stage adapts and 7 when all stages do. The last case reads the
// member cumulative_k, not an argument, so that member must be up to date before the call.
int LinearAffineOperatorSpaceTimeSlab::currentMeshNo(int cycle) const {
  const WaveSlabSolverManager& m = *wssManagerShared;
  if (m.simpleAp || m.simpleOperation) return 0;
  switch (m.la_adaptiveT) {
  case lad_noAdaptive:
    return 0;
  case lad_AdaptiveFirstStage:
    return cycle;
  case lad_AdaptiveAllStages:
    return cumulative_k;
  default:
    QB_FATAL("the slab staging must be noAdaptive, AdaptiveFirstStage or AdaptiveAllStages\n");
  }
}

// ---- slots ----

void LinearAffineOperatorSpaceTimeSlab::read(std::istream&) {}

// The binary form is a 32-bit count followed by the raw doubles in the machine's byte order. The
// text form puts two key words and the count before the values. Both count from the array's lower
// bound.
void LinearAffineOperatorSpaceTimeSlab::writeRHS(std::ostream& out, bool binary) {
  const int n = b.extent(0);
  if (binary) {
    const std::int32_t count = n;
    out.write(reinterpret_cast<const char*>(&count), sizeof(count));
    for (int i = 0; i < n; ++i) {
      const double v = b(b.lbound(0) + i);
      out.write(reinterpret_cast<const char*>(&v), sizeof(v));
    }
    return;
  }
  out << "b\nm\t" << n << '\t';
  // Seventeen significant digits let a double survive the trip through text unchanged. The
  // caller's precision is put back afterwards.
  const std::streamsize precision = out.precision(17);
  for (int i = 0; i < n; ++i) out << '\t' << b(b.lbound(0) + i);
  out.precision(precision);
  out << '\n';
}

void LinearAffineOperatorSpaceTimeSlab::readRHS(std::istream& in, bool binary) {
  int n = 0;
  if (binary) {
    std::int32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), sizeof(count));
    if (!in || count < 0) QB_FATAL("cannot read the right-hand side count\n");
    n = count;
    b.resize(n);
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      in.read(reinterpret_cast<char*>(&v), sizeof(v));
      b(i) = v;
    }
    // Stream failure is sticky, so one check after the loop catches a short read at any position.
    // By then b has already been resized.
    if (!in) QB_FATAL("cannot read the right-hand side values\n");
    return;
  }
  // The two key words that writeRHS puts before the count are read and dropped without being
  // compared.
  std::string key;
  in >> key >> key >> n;
  if (!in || n < 0) QB_FATAL("cannot read the right-hand side count\n");
  b.resize(n);
  for (int i = 0; i < n; ++i) in >> b(i);
  if (!in) QB_FATAL("cannot read the right-hand side values\n");
}

void LinearAffineOperatorSpaceTimeSlab::setUp(int kIn, int cumulative_kIn, int cycle_NoIn,
                                              LAIndirectMatrixSolveConfig* configIn) {
  LinearAffineOperator::setUp(kIn, cumulative_kIn, cycle_NoIn, configIn);
  takeConfiguration(configIn);
}

// ---- one slab ----

void LinearAffineOperatorSpaceTimeSlab::solveSlab(
    std::vector<double>& x, slabICT icT, bool converged, int current_meshNo, int current_k,
    int current_cumulative_k, int cycleNo, int prevK, int prev_cummulative_k, int k4Sln,
    int compNo, LAOutputFieldType slnT, LAOutputFieldType resSlnT, LAOutputFieldType AslnT,
    double providedSlabMaxTime) {
  // Takes one slab through two stages, the simulation and the time-line post-processing. Each has
  // a flag in the slab's state file, and with doRestore a finished stage is not run again; the
  // instant is only prepared.
  WaveSlabSolverManager& m = *wssManagerShared;
  std::unique_ptr<WaveSlabSolverOneInstant>& slot = instantOf(icT);
  // 1. A fresh instant (the old one saves its grids as it goes).
  slot.reset();
  // The slot is emptied before the new instant is built. Assigning over the old one would
  // construct the new instant first, before the old grid had been written.
  slot = std::make_unique<WaveSlabSolverOneInstant>();
  WaveSlabSolverOneInstant& instant = *slot;
  SlabSetupRecord record;
  fillSlabSetupRecord(record, x, icT, converged, current_meshNo, current_k, current_cumulative_k,
                      cycleNo, prevK, prev_cummulative_k, k4Sln, compNo, slnT, resSlnT, AslnT,
                      &m, providedSlabMaxTime);
  instant.setSetupRecord(record);
  // 2.
  FEMSolution_ComputeSlab(instant);
  // 3.
  SlabSetupRecord& r = instant.mIni;
  // Reads the flags back after the simulation stage has written its own, so the test below sees
  // whether an earlier run already finished post-processing this slab.
  r.readStateFile(current_cumulative_k, compNo, icT);
  // 4. Post-processing.
  if (r.b_slabAnalysisStage[1] && m.doRestore) {
    instant.prepare();
  } else {
    r.activeStage = sas_PPa_TimeIntValsAp;
    // A plain A x map and a converged slab need no residual, so they skip both the transfer of
    // initial data and computeResiduals. Otherwise the transfer comes before the time lines and
    // the residuals after them, since a residual compares the slab's result with the data it
    // started from.
    const bool transfer = !m.simpleAp && !r.convergedSlnStage;
    instant.prepare();
    if (transfer) instant.transferInitialData();
    console() << "PP slab cummulative_k\t" << current_cumulative_k << "\tcompNo\t" << compNo
              << "\tstarted ...\t";
    runner_(instant, SlabRunStep::TimeLines);
    console() << "and ended\n";
    if (transfer) instant.computeResiduals();
    // Set and written only once all the work above is done, so an interrupted run repeats the
    // stage instead of skipping it.
    r.b_slabAnalysisStage[1] = true;
    r.writeStateFile();
  }
  // 5.
  if (x.empty()) x = r.x_vec;
}

// Runs the simulation stage, or marks it done at once when the solution is continuous in time, in
// which case no simulation is started. Either way the state file holds the flag that solveSlab
// reads next.
void LinearAffineOperatorSpaceTimeSlab::FEMSolution_ComputeSlab(WaveSlabSolverOneInstant& instant) {
  WaveSlabSolverManager& m = *instant.wssManager;
  SlabSetupRecord& r = instant.mIni;
  if (m.continuousTimeSln) {
    r.b_slabAnalysisStage[0] = true;
    r.writeStateFile();
    return;
  }
  // 1. Restart.
  r.readStateFile(r.current_cumulative_k, r.compNo, r.icT);
  // The grid is still needed for post-processing, so a restored slab is prepared even though its
  // simulation is skipped.
  if (r.b_slabAnalysisStage[0] && m.doRestore) {
    instant.prepare();
    return;
  }
  // 2.
  r.activeStage = sas_FEM;
  // The stage is set before prepare here, as it is in solveSlab for post-processing; keep that
  // order when adding a stage.
  instant.prepare();
  // 3.
  All_Steps_Until_Given_x_Put_in_ICGird(instant);
  // 4.
  console() << "SLN slab cummulative_k\t" << r.current_cumulative_k << "\tcompNo\t" << r.compNo
            << "\tstarted ...\t";
  // 5.
  if (m.spacetimeSolver != sdg_cSDG) {
    std::string name;
    getName(m.spacetimeSolver, name);
    console() << "For solver " << name
              << " no soltion function is available for spacetime slab solve\n";
    QB_FATAL("Invalid spacetime slab solver\n");
  }
  // 6.
  runner_(instant, SlabRunStep::Simulation);
  // 7.
  console() << "SLN slab cummulative_k\t" << r.current_cumulative_k << "\tcompNo\t" << r.compNo
            << "\tended\t";
  r.b_slabAnalysisStage[0] = true;
  r.writeStateFile();
}

void LinearAffineOperatorSpaceTimeSlab::All_Steps_Until_Given_x_Put_in_ICGird(
    WaveSlabSolverOneInstant& instant) {
  // The order matters: the initial tensors are set up first, x is then put into the grid, and only
  // after that are the fields extracted and handed to the physics managers. Extracting earlier
  // would pass on values from before x was placed.
  initializeEssentialICTensors(instant, false);
  instant.putXIntoGrid();
  instant.extractICFields();
  instant.transferICToManagers(instant.slnField, 0);
}

// Fills the initial values of the solution field where this slab has no earlier solution to start
// from. Values are set per grid point, or per nodal dof when continuous-FEM dofs are used, and are
// random, given by the physics manager or zero.
void LinearAffineOperatorSpaceTimeSlab::initializeEssentialICTensors(
    WaveSlabSolverOneInstant& instant, bool suppressRandom) {
  WaveSlabSolverManager& m = *instant.wssManager;
  const SlabSetupRecord& r = instant.mIni;
  // 1.
  if (m.gridInitializer.grid_dof_type != gtd_gp && !m.cfemDofs)
    QB_FATAL("This function should be updated. Because the random values should be put in CFEM "
             "(w/wo Dirichlet BC) dofs rather than gauss points.\nAlso for nonzero Dirichlet BC "
             "when they are taken out of IC, even for cummulative_k = 0, x outside = 0, x at GPs "
             "will be nonzero, so x should be set for ALL k's.\n");
  // 2.
  const bool ownStep = r.k4Sln == r.current_k && m.analysisType != at_TimeContinued &&
                       m.analysisType != at_Ap;
  // Returns when the initial data comes from another step. With k4Sln 3 and current_k 4 nothing is
  // set here, while k4Sln 0 at current_k 0 goes on in an eigenvalue analysis. An at_Ap run goes on
  // only with simpleOperation or simpleAp.
  if (!(m.simpleOperation || m.simpleAp || ownStep)) return;
  bool randomStart = false;
  if (m.analysisType == at_StabilityEigen || m.analysisType == at_NaturalMode) {
    // Random data starts only the first slab of the whole run; later slabs, including the first of
    // a later cycle, do not draw again.
    randomStart = r.current_cumulative_k == 0 && !suppressRandom;
  } else if (m.analysisType == at_Dispersion) {
    console() << "In the function Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible "
                 "analysisType above is sent. Maybe some changes are needed in that function\n";
    QB_FATAL("Can comment out this error, just put it as a place holder so that we make sure "
             "nothing has to be done for dispersion analysis in this function. As mentioned "
             "above a return should be fine as cSDG code should set IC values\n");
  }
  // 3.
  instant.openGrids();
  if (!instant.grid) return;
  PPGrid& g = *instant.grid;
  const int numPhysics = static_cast<int>(instant.ellipticManagers.size());
  std::vector<vTensor<double>> tensors;
  if (!m.cfemDofs) {
    // 4. Per grid point and physics.
    for (SpatialElement& e : g.actualMesh.dat)
      for (SpatialPt* p : e.dat) {
        GenPtData_PPWTens* d = resultData(p);
        if (d == nullptr) continue;
        if (d->numPhys != numPhysics) d->initialize(numPhysics);
        for (int i = 0; i < numPhysics; ++i) {
          tensors.clear();
          const bool set =
              instant.ellipticManagers[i]
                  ->Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
                      *p, tensors, m.analysisType);
          // A random start overrides what the manager has set. Otherwise its values stand if it
          // reported setting them, and are zeroed if not. Empty tensors are not filled but are
          // still stored below, which keeps index j the same as in the manager's list.
          for (vTensor<double>& t : tensors) {
            if (t.isEmpty()) continue;
            if (randomStart)
              fillTensorRandom(t, 0.0, 1.0, random_);
            else if (!set)
              for (int c = 0; c < t.numComponents(); ++c) t[c] = 0.0;
          }
          TensorTable& cell = d->physicsTensors[i].at(instant.slnField, 0);
          for (int j = 0; j < static_cast<int>(tensors.size()); ++j) cell.at(0, j) = tensors[j];
        }
      }
    return;
  }
  // 5. Continuous-FEM dofs of a one-dimensional grid.
  if (!g.cfem) QB_FATAL("the grid has no continuous-FEM dofs\n");
  const ContinuousFEM1D& cfem = *g.cfem;
  std::vector<double> dofs(static_cast<std::size_t>(cfem.nodalSize(true)), 0.0);
  if (cfem.leftDirichlet && !dofs.empty()) dofs.front() = cfem.leftValue;
  if (cfem.rightDirichlet && !dofs.empty()) dofs.back() = cfem.rightValue;
  // The dof vector includes the Dirichlet ends, whose values are fixed above, so the loop must
  // stay between them. With 5 dofs and both ends fixed it covers 1 to 3; with only the left end
  // fixed it covers 1 to 4.
  const int first = cfem.leftDirichlet ? 1 : 0;
  const int last = static_cast<int>(dofs.size()) - (cfem.rightDirichlet ? 1 : 0);
  SpatialPt at;
  at.spatialX.assign(1, 0.0);
  vTensor<double> one;
  // Only the first physics manager supplies dof values, hence the guard against an empty list. The
  // resulting field is later given to every physics.
  for (int j = first; j < last && numPhysics > 0; ++j) {
    if (randomStart) {
      one.setOrderType(0, tenFULL);
      fillTensorRandom(one, 0.0, 1.0, random_);
      dofs[j] = one.isEmpty() ? 0.0 : one[0];
      continue;
    }
    at.spatialX[0] = cfem.nodeCoords[j];
    tensors.clear();
    const bool set =
        instant.ellipticManagers[0]->Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
            at, tensors, m.analysisType);
    dofs[j] = set && !tensors.empty() && !tensors[0].isEmpty() ? tensors[0][0] : 0.0;
  }
  std::vector<double> quad;
  cfem.nodalToQuadrature(dofs, quad, true);
  // The quadrature values are consumed in element and point order, which must match the order
  // nodalToQuadrature produces. A point without result data does not use up a value.
  std::size_t q = 0;
  for (SpatialElement& e : g.actualMesh.dat)
    for (SpatialPt* p : e.dat) {
      GenPtData_PPWTens* d = resultData(p);
      if (d == nullptr || q >= quad.size()) continue;
      if (d->numPhys != numPhysics) d->initialize(numPhysics);
      for (int i = 0; i < numPhysics; ++i) {
        vTensor<double> v;
        v.setOrderType(0, tenFULL);
        v() = quad[q];
        d->physicsTensors[i].at(instant.slnField, 0).at(0, 0) = v;
      }
      ++q;
    }
}

// ---- one application ----

void LinearAffineOperatorSpaceTimeSlab::SolveLinearAffineOperator(
    LAIndirectMatrixSolveConfig* configIn, int kIn, int cumulative_kIn, int cycle_NoIn, int prevK,
    int prev_cummulative_k, int k4Sln, int compNo, std::vector<double>& x, int slnTIn,
    int resSlnTIn, int AslnTIn, double providedSlabMaxTime, std::vector<double>& residual,
    std::vector<double>& Ax, std::vector<double>& innerProductWeights,
    std::vector<int>& termPositions, bool need2Calculate_slnNew, std::vector<double>& xNew) {
  // 1.
  takeConfiguration(configIn);
  // One application leaves by one of three routes: a plain A x map, an iteration that only needs
  // the next iterate, or a Krylov step that needs A x or the residual. All of them solve the
  // non-zero slab first.
  WaveSlabSolverManager& m = *wssManagerShared;
  const LAOutputFieldType slnT = fieldType(slnTIn);
  LAOutputFieldType resSlnT = fieldType(resSlnTIn);
  const LAOutputFieldType AslnT = fieldType(AslnTIn);
  const bool blackbox = m.simpleOperation;
  // 2.
  const int meshNo = currentMeshNo(cycle_NoIn);
  // 3. The next iterate x + r(x) needs the residual.
  if (need2Calculate_slnNew && m.xNewType4CONTSln == axr_xNew_eq_xPlusRx && resSlnT == lao_none)
    resSlnT = lao_Resx;
  // 4.
  console() << "NonZero IC for cummulative_k\t" << cumulative_kIn << "\tk\t" << kIn
            << "\tstarted\n";
  solveSlab(x, sict_nz, false, meshNo, kIn, cumulative_kIn, cycle_NoIn, prevK, prev_cummulative_k,
            k4Sln, compNo, slnT, resSlnT, AslnT, providedSlabMaxTime);
  console() << "NonZero IC for cummulative_k\t" << cumulative_kIn << "\tk\t" << kIn
            << "\tended\n";
  WaveSlabSolverOneInstant& nz = *nonZeroInstant;
  // Every normal return calls this, so the weights and positions come from the non-zero slab even
  // when a zero slab was solved after it.
  const auto finish = [&]() {
    // 11.
    innerProductWeights = nz.innerProductWeights;
    termPositions = nz.termPositions;
  };
  // 5.
  if (resSlnT != lao_none) {
    // Extracted before the routes divide, so each of them can rely on a requested residual being
    // ready. Without a request the caller's vector is left as it was.
    residual.clear();
    nz.getVectorFromGrid(nz.resSlnField, residual, 0, true);
  }
  // 6. A plain x -> A x map.
  if (m.simpleAp) {
    if (AslnT == lao_none) QB_FATAL("Invalid AslnT for simpleAp\n");
    if (resSlnT != lao_none) QB_FATAL("resSlnT must be none for simpleAp\n");
    Ax.clear();
    nz.getVectorFromGrid(nz.AslnField, Ax, 0, true);
    finish();
    return;
  }
  // 7. The time-continued iteration.
  if (m.analysisType != at_Ap) {
    if (need2Calculate_slnNew) computeNewIterate(xNew);
    finish();
    return;
  }
  // 8. The Krylov schemes that need the zero solution.
  if (need2Calculate_slnNew)
    QB_FATAL("For schemeRequiresZeroSln does not expect need2Calculate_slnNew to be true\n");
  // These flags say whether b must be rebuilt, whether a zero slab is solved now and whether b is
  // used at all. Without adaptivity b is built once at cumulative step 0. With an adaptive first
  // stage it is rebuilt at k = 0 of each cycle. When all stages adapt, b is not used and a zero
  // slab's grid takes its place.
  bool rebuildB = false, solveZero = false, bUsed = true;
  int zeroStep = 0;
  switch (m.la_adaptiveT) {
  case lad_noAdaptive:
    rebuildB = cumulative_kIn == 0;
    break;
  case lad_AdaptiveFirstStage:
    rebuildB = solveZero = kIn == 0;
    break;
  case lad_AdaptiveAllStages: {
    if (m.adaptive_zeroSlnStep < 1)
      QB_FATAL("adaptive_zeroSlnStep must be positive for AdaptiveAllStages\n");
    const int rest = cumulative_kIn % m.adaptive_zeroSlnStep;
    // j counts the steps back to the latest zero slab, which is never older than the start of the
    // cycle. With adaptive_zeroSlnStep 4, cumulative step 10 and k = 5, rest is 2 and zeroStep is
    // 8. With k = 1 at the same step, j is 1 and zeroStep is 9, the start of the cycle.
    const int j = kIn >= rest ? rest : kIn;
    solveZero = j == 0;
    zeroStep = cumulative_kIn - j;
    bUsed = false;
    break;
  }
  default:
    QB_FATAL("the slab staging must be noAdaptive, AdaptiveFirstStage or AdaptiveAllStages\n");
  }
  // The first slab of the run already starts from zero data, so its own residual is r(0) and a
  // second solve would repeat it.
  if (cumulative_kIn == 0) solveZero = false;
  // 9.
  bool zeroSolvedNow = false;
  if (blackbox) {
    if (m.la_adaptiveT != lad_noAdaptive)
      QB_FATAL("(wssManagerShared->la_adaptiveT != stagea_noAdaptive)\n for "
               "wssManagerShared->x2AxDoneBlackBoxFashion. For a blackbox option grids should not "
               "change from cycle to cycle or k to k.\n");
    // Overrides the choice made above: b is built in the first application and then kept for the
    // whole run, which is valid only because the mesh does not change. A b already filled, for
    // instance by readRHS, is not rebuilt.
    rebuildB = b.extent(0) == 0;
    bUsed = true;
  } else if (solveZero) {
    console() << "Zero IC for cummulative_k\t" << cumulative_kIn << "\tk\t" << kIn
              << "\tstarted\n";
    solveSlab(x, sict_z, false, meshNo, kIn, cumulative_kIn, cycle_NoIn, prevK,
              prev_cummulative_k, k4Sln, compNo, slnT, resSlnT, AslnT, providedSlabMaxTime);
    console() << "Zero IC for cummulative_k\t" << cumulative_kIn << "\tk\t" << kIn << "\tended\n";
    zeroSolvedNow = true;
  }
  // 10.
  if (bUsed) {
    if (rebuildB) {
      if (kIn != 0)
        QB_FATAL("This event should only happen for k == 0. It may not be a bug. Check the call "
                 "sequence.\n");
      // r(0) comes from the zero slab if one was just solved. Otherwise only the non-zero slab of
      // cumulative step 0 will do, because at a later step its initial data is no longer zero.
      WaveSlabSolverOneInstant* source = nullptr;
      if (zeroSolvedNow) {
        source = zeroInstant.get();
      } else {
        if (cumulative_kIn != 0)
          QB_FATAL("Should get to this place only if (current_cumulative_kIn != 0)\n");
        source = nonZeroInstant.get();
      }
      std::vector<double> bv;
      source->getVectorFromGrid(source->resSlnField, bv, 0, true);
      b.resize(static_cast<int>(bv.size()));
      for (int i = 0; i < static_cast<int>(bv.size()); ++i) b(i) = bv[i];
    }
    if (AslnT != lao_none) {
      // A Krylov cycle opens with the residual of its starting vector, and directions to multiply
      // by A come only from k = 1 on. The black-box option is exempt, since it may ask for A x at
      // k = 0.
      if (kIn == 0 && !blackbox)
        QB_FATAL("This event should only happen for k > 0. It may not be a bug. Check the call "
                 "sequence.\n");
      std::vector<double> r;
      nz.getVectorFromGrid(nz.residualOutT, r, 0, true);
      std::vector<double> bv(static_cast<std::size_t>(b.extent(0)));
      for (int i = 0; i < b.extent(0); ++i) bv[i] = b(b.lbound(0) + i);
      // The residual is affine in x, so its difference from r(0), held in b, is the linear part.
      // This needs both vectors in the same term order and of the same length.
      subtractZeroResidual(bv, r, Ax);
    }
    // Exactly one of the two outputs must be requested; asking for both or neither stops.
    if ((AslnT != lao_none) == (resSlnT != lao_none))
      QB_FATAL("In GMRES, CG, ... we either want the computation or residual of Ap. This may not "
               "be a bug, but trace back why the condition above holds\n");
    finish();
    return;
  }
  // Without b: the operator value from the zero slab's residual of the right step.
  if (kIn == 0) {
    // At k = 0 the requested residual was already extracted after the solve, so only the weights
    // remain to be copied.
    if (AslnT != lao_none) QB_FATAL("Computation of Ap is not expected for current_k == 0\n");
    if (resSlnT == lao_none) QB_FATAL("Computation of residual for k == 0 is expected\n");
    finish();
    return;
  }
  if (AslnT == lao_none) QB_FATAL("Evaluation of ASln is expected for k > 0\n");
  const int numPhysics = static_cast<int>(nz.ellipticManagers.size());
  // Owns a grid read from file until A x has been extracted. zeroGrid only points to it or to the
  // grid of the held zero instant.
  std::unique_ptr<PPGrid> fromFile;
  PPGrid* zeroGrid = nullptr;
  if (zeroSolvedNow && zeroInstant && zeroInstant->grid) {
    zeroGrid = zeroInstant->grid.get();
  } else {
    // The zero instant writes its grid only when it goes; one that made this step's zero grid
    // and is still held writes it now, so that the file read below exists.
    if (zeroInstant && zeroInstant->grid && zeroInstant->mIni.current_cumulative_k == zeroStep)
      zeroInstant->saveGrid(zeroInstant->grid.get(), zeroStep, zeroInstant->mIni.current_k, true);
    std::string name = slabGridFileName(m, zeroStep, 0, sict_z);
    std::ifstream in;
    bool exists = false;
    nz.openGridFileForReading(name, zeroStep, in, exists);
    // The first slab of a run has zero initial data: it is the zero slab of step 0.
    if (!exists && zeroStep == 0) {
      in = std::ifstream();
      // The stream is replaced before the second attempt, so that a failed state from the first
      // does not carry over.
      name = slabGridFileName(m, 0, 0, sict_nz);
      nz.openGridFileForReading(name, 0, in, exists);
    }
    if (!exists) {
      console() << "zeroGrid\t" << name << '\n';
      QB_FATAL("Previous grid does not exist\n");
    }
    fromFile = std::make_unique<PPGrid>();
    in >> *fromFile;
    zeroGrid = fromFile.get();
  }
  // Must come before combineZeroSolution, which needs the zero slab's residual under the name the
  // non-zero slab uses. The combination puts its result in AslnField, which is extracted next.
  alignZeroResidual(*zeroGrid, nz.residualOutT, numPhysics);
  nz.combineZeroSolution(*zeroGrid);
  Ax.clear();
  nz.getVectorFromGrid(nz.AslnField, Ax, 0, true);
  fromFile.reset();
  if (resSlnT != lao_none)
    QB_FATAL("Computation of residual for k > 0 is not expected. This still may not be a bug. See "
             "why we are getting here.\n");
  finish();
}

// The next iterate is either the slab's solution in subgroup 0, or x + r(x) with x read from
// subgroup 1, where the initial data is kept. For r = (0.5, -0.1) and x = (1, 2) the second form
// gives (1.5, 1.9).
void LinearAffineOperatorSpaceTimeSlab::computeNewIterate(std::vector<double>& xNew) {
  if (!nonZeroInstant) QB_FATAL("no non-zero slab for the next iterate\n");
  WaveSlabSolverOneInstant& nz = *nonZeroInstant;
  xNew.clear();
  if (wssManagerShared->xNewType4CONTSln != axr_xNew_eq_xPlusRx) {
    nz.getVectorFromGrid(nz.slnField, xNew, 0, true);
    return;
  }
  nz.getVectorFromGrid(nz.resSlnField, xNew, 0, true);
  const int numPhysics = static_cast<int>(nz.ellipticManagers.size());
  // Without stored initial data x counts as zero, and the residual alone is the next iterate.
  if (!nz.grid || !gridHoldsGroup(*nz.grid, numPhysics, nz.slnField, 1)) return;
  std::vector<double> x;
  nz.getVectorFromGrid(nz.slnField, x, 1, true);
  if (x.empty()) return;
  if (x.size() != xNew.size())
    QB_FATAL("the residual (" + std::to_string(xNew.size()) + " values) and the initial data (" +
             std::to_string(x.size()) + " values) differ in length\n");
  for (std::size_t i = 0; i < xNew.size(); ++i) xNew[i] += x[i];
}

// ---- stages ----

bool LinearAffineOperatorSpaceTimeSlab::prepareApply(int kIn, int prevK, int prevCumulativeK,
                                                     const std::vector<int>& fieldTypes,
                                                     StageStorage& stage, bool atCycleStart,
                                                     bool afterApply) {
  // Before an application, a missing instant just means nothing can be supplied yet, and false is
  // returned. After one it is an error.
  if (!nonZeroInstant) {
    if (!afterApply) return false;
    QB_FATAL("This was a tick in the code so that before calling Affine operator function "
             "LinearAffineOperatorSpaceTimeSlab::SolveLinearAffineOperator, this is called. This "
             "can happen for k = 0, kaccumulative > 0, for which we first return at this point\n");
  }
  WaveSlabSolverOneInstant& nz = *nonZeroInstant;
  // At a cycle start the only field that can be asked for is the solution. It is taken from
  // subgroup 1, the transferred initial data, and stage.vectors must already reach that field's
  // index.
  if (atCycleStart) {
    if (!afterApply) return false;
    if (fieldTypes.size() != 1 || fieldTypes[0] != nz.slnField)
      QB_FATAL("((neededFlds.size() != 1) || (neededFlds[0] != pptg[pptd_sln]))\n");
    nz.transferInitialData();
    std::vector<double>& v = stage.vectors[static_cast<std::size_t>(nz.slnField)];
    v.clear();
    nz.getVectorFromGrid(nz.slnField, v, 1, true);
    return true;
  }
  const WaveSlabSolverManager& m = *wssManagerShared;
  if (m.la_adaptiveT != lad_AdaptiveAllStages)
    QB_FATAL("(wssManager->la_adaptiveT != stagea_AdaptiveAllStages). Only can get to this stage "
             "of the function if run is fully adaptive.\n");
  // The subgroup is the distance back in steps: with current_k 5 and prevK 3 the earlier fields go
  // to subgroup 2. Subgroup 0 belongs to the current slab, so a distance of zero or less would
  // overwrite it.
  const int subGroup = nz.mIni.current_k - prevK;
  if (subGroup <= 0)
    QB_FATAL("(subGroup <= 0) (0 may be fine and this condition may be relaxed).\n");
  (void)kIn;
  // The earlier slab is found by its cumulative step, which is unique over the run, whereas k
  // starts again in each cycle.
  const std::string name = slabGridFileName(m, prevCumulativeK, 0, nz.mIni.icT);
  std::ifstream in;
  bool exists = false;
  nz.openGridFileForReading(name, prevCumulativeK, in, exists);
  if (!exists) {
    console() << "prev_cummulative_k\t" << prevCumulativeK << "\nprev_k\t" << prevK
              << "\nprevGrid\t" << name << '\n';
    QB_FATAL("Previous grid does not exist\n");
  }
  PPGrid previous;
  in >> previous;
  previous.setName(name, true);
  nz.transferFromGrid(prevCumulativeK, prevK, false, previous, fieldTypes, subGroup, false);
  for (int f : fieldTypes) {
    // A field without a place in the stage storage is still transferred to the grid, but no vector
    // is extracted for it.
    if (f < 0 || f >= static_cast<int>(stage.vectors.size())) continue;
    std::vector<double>& v = stage.vectors[static_cast<std::size_t>(f)];
    v.clear();
    nz.getVectorFromGrid(f, v, subGroup, true);
  }
  return true;
}

void LinearAffineOperatorSpaceTimeSlab::checkSolutionAvailability(
    const std::map<int, int>& requests, StageStorage& stage, bool converged) {
  if (!nonZeroInstant || !nonZeroInstant->grid)
    QB_FATAL("This function cannot work. Perhaps, the nz solution went OK, but the runs fail "
             "mid-zero solution! so nz solution does not exist\n");
  WaveSlabSolverOneInstant& nz = *nonZeroInstant;
  std::map<int, int> asked = requests;
  nz.writeStageOutputs(asked, stage, converged);
  const WaveSlabSolverManager& m = *nz.wssManager;
  if (!m.print_space_render_meta_files) return;
  std::string render, meta;
  spaceRenderAndMetaFileNames(m, nz.mIni.current_cumulative_k, nz.mIni.compNo, nz.mIni.icT,
                              render, meta);
  nz.grid->writeRenderAndMeta(render, meta);
}

// Returns false and leaves out unchanged when no exact solution is available or it cannot be
// evaluated. The non-zero slab is preferred, and having neither slab is an error.
bool LinearAffineOperatorSpaceTimeSlab::getExactSolution(int, std::vector<double>& out) {
  if (wssManagerShared == nullptr || !wssManagerShared->exactSolutionAvailable) return false;
  WaveSlabSolverOneInstant* instant =
      nonZeroInstant ? nonZeroInstant.get() : zeroInstant.get();
  if (instant == nullptr) QB_FATAL("Both zero and nonzero solutions are NULL\n");
  if (!instant->computeExactFieldAtTime(lao_xExact)) return false;
  out.clear();
  instant->getVectorFromGrid(lao_xExact, out, 0, true);
  return true;
}

void LinearAffineOperatorSpaceTimeSlab::writeInstantMetaFiles(
    int kIn, int cumulative_kIn,
    const std::vector<blitz::Array<std::complex<double>, 1>>& eigenVectors, bool converged) {
  const WaveSlabSolverManager& m = *wssManagerShared;
  if (m.printEigenVectorType == oo_off) return;
  if (m.printEigenVectorType == oo_partial && m.laaType != laa_eigenA) return;
  if (m.printEigenVectorsOnlyForConvergedSolution && !converged) return;
  if (!nonZeroInstant) QB_FATAL("no non-zero slab to write eigenvectors through\n");
  const int available = static_cast<int>(eigenVectors.size());
  // Zero or a negative number asks for all eigenvectors, and a larger number is capped: 10
  // requested with 6 available prints 6.
  int count = m.numEigenVectors2Print;
  if (count <= 0 || count > available) count = available;
  for (int i = 0; i < count; ++i)
    nonZeroInstant->printEigenVector(i, kIn, cumulative_kIn, eigenVectors, converged);
  // setUpInstantSolutions returns at once for laa_eigenA, so the final outputs of an eigenvalue
  // run are written here.
  if (converged && m.laaType == laa_eigenA) nonZeroInstant->writeFinalOutputs();
}

// ---- the converged solution ----

void LinearAffineOperatorSpaceTimeSlab::setUpInstantSolutions(
    LAIndirectMatrixSolveConfig* configIn, const std::vector<double>& xIn, int kIn,
    int cumulative_kIn, int cycle_NoIn) {
  // 1.
  if (configIn != nullptr && configIn->laaType == laa_eigenA) return;
  // 2.
  takeConfiguration(configIn);
  WaveSlabSolverManager& m = *wssManagerShared;
  // A local copy, because solveSlab takes x by reference and fills it when it is empty.
  std::vector<double> x = xIn;
  const bool blackbox = m.simpleOperation;
  bool stepsSet = false;
  int kNow = kIn, cumNow = cumulative_kIn, pk = kIn - 1, pc = cumulative_kIn - 1;
  // Records the converged step's instant (x, "nz", converged) for these step values.
  const auto convergedRecord = [&](int meshNo, int kk, int cc, int ppk, int ppc, int k4) {
    SlabSetupRecord r;
    fillSlabSetupRecord(r, x, sict_nz, true, meshNo, kk, cc, cycle_NoIn, ppk, ppc, k4, 0, lao_x,
                        lao_none, lao_none, &m, -1.0);
    return r;
  };
  // 3.
  if (m.separateConvergedSolve) {
    // solveSlab below discards this instant, so the grid of the last iteration is saved before
    // that.
    if (nonZeroInstant && nonZeroInstant->grid)
      nonZeroInstant->saveGrid(nonZeroInstant->grid.get(),
                               nonZeroInstant->mIni.current_cumulative_k,
                               nonZeroInstant->mIni.current_k, true);
    int k2 = kIn, c2 = cumulative_kIn;
    if (m.continuousTimeSln) {
      if (!nonZeroInstant)
        QB_FATAL("For continuous solution, one instant solution cannot be NULL because there is "
                 "no restart capability\n");
      pk = kIn - 1;
      pc = cumulative_kIn - 1;
    } else {
      if (blackbox) {
        pk = kIn;
        pc = cumulative_kIn;
      }
      if (!nonZeroInstant) {
        if (blackbox)
          QB_FATAL("For x2AxBlackBox, one instant solution cannot be NULL because there is no "
                   "restart capability\n");
        // currentMeshNo reads this member when all stages adapt, so it is set before the record is
        // built. This branch recreates the last step's instant when none is held.
        cumulative_k = cumulative_kIn;
        nonZeroInstant = std::make_unique<WaveSlabSolverOneInstant>();
        nonZeroInstant->setSetupRecord(
            convergedRecord(currentMeshNo(cycle_NoIn), kIn, cumulative_kIn, pk, pc, kIn));
        nonZeroInstant->prepare();
        nonZeroInstant->saveGrid(nonZeroInstant->grid.get(), cumulative_kIn, kIn, true);
      }
      if (blackbox) {
        pk = kIn;
        pc = cumulative_kIn;
      } else {
        pk = kIn;
        pc = cumulative_kIn;
        // The separate converged solve counts as one step beyond the last iteration: from k = 4
        // and cumulative step 9 it becomes k = 5 and step 10, with 4 and 9 as its previous step.
        // It therefore does not overwrite the iteration's files. The black-box and continuous
        // cases keep the current step numbers.
        k2 = kIn + 1;
        c2 = cumulative_kIn + 1;
      }
    }
    setUp(k2, c2, cycle_NoIn, configIn);
    // Copied out now, because solveSlab destroys the instant that holds the record.
    const int meshNo = nonZeroInstant->mIni.current_meshNo;
    solveSlab(x, sict_nz, true, meshNo, k2, c2, cycle_NoIn, pk, pc, pk, 0, lao_x, lao_none,
              lao_none, -1.0);
    kNow = k2;
    cumNow = c2;
    stepsSet = true;
  } else if (blackbox) {
    // 4.
    if (!nonZeroInstant) nonZeroInstant = std::make_unique<WaveSlabSolverOneInstant>();
    SlabSetupRecord r;
    fillSlabSetupRecord(r, x, sict_nz, true, 0, kIn, cumulative_kIn, cycle_NoIn, 0, 0, 0, 0,
                        lao_x, lao_none, lao_none, &m, -1.0);
    nonZeroInstant->setSetupRecord(r);
    nonZeroInstant->prepare();
    // Without a separate solve the black-box case only puts x into the initial data of the slab;
    // no simulation or time-line run follows.
    All_Steps_Until_Given_x_Put_in_ICGird(*nonZeroInstant);
    stepsSet = true;
  }
  // 5.
  if (nonZeroInstant) {
    if (nonZeroInstant->grid)
      nonZeroInstant->saveGrid(nonZeroInstant->grid.get(),
                               nonZeroInstant->mIni.current_cumulative_k,
                               nonZeroInstant->mIni.current_k, true);
  } else {
    // No instant is held and none was made above, so one is rebuilt from a converged record and
    // prepared without solving the slab again.
    cumulative_k = cumulative_kIn;
    nonZeroInstant = std::make_unique<WaveSlabSolverOneInstant>();
    const int meshNo = stepsSet ? 0 : currentMeshNo(cycle_NoIn);
    nonZeroInstant->setSetupRecord(
        convergedRecord(meshNo, kNow, cumNow, kNow - 1, cumNow - 1, kNow));
    nonZeroInstant->prepare();
  }
  WaveSlabSolverOneInstant& nz = *nonZeroInstant;
  // 6.
  nz.formConvergedField(lao_x);
  // 7.
  bool needsExact = false;
  // One manager asking is enough. The exact field is formed before the error, which is taken
  // against the converged field formed just above.
  for (const auto& manager : nz.ellipticManagers)
    if (manager->needsExactSolution()) needsExact = true;
  if (needsExact) {
    nz.computeExactField(lao_xExact);
    nz.computeErrorAndNorms(lao_xError, lao_x, lao_xExact);
  }
  // 8.
  nz.writeFinalOutputs();
}

}  // namespace qb

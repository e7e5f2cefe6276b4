/*
 * Carries one slab instant from its setup record to its stored results. setSetupRecord must come
 * first, since nearly everything reads the slab manager it stores; prepare then builds one
 * elliptic manager per physics, chooses the output groups, opens the grids and lays out the time
 * lines. Initial data pass from an earlier or the current grid into subgroup 1 of the current
 * grid, and transferICToManagers binds the positions that point lookups of initial values use.
 * After the run, the time lines, residuals, converged and exact fields, errors and files all work
 * on that same current grid. The instant owns the current and the previous grid, while icGrid
 * merely points at one of them or is null.
 */
#include "elliptic/waveslabsolverinstant.h"

#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "postprocess/spatialmesh.h"

namespace qb {

namespace {

// The final time of a run whose end the driver decides.
constexpr double kOpenFinalTime = 1e20;

// Gives null when the point has no record or one of another kind; the loops below skip such
// points. The point itself must not be null.
GenPtData_PPWTens* resultData(SpatialPt* p) {
  return dynamic_cast<GenPtData_PPWTens*>(p->gpd.get());
}

}  // namespace

WaveSlabSolverOneInstant::WaveSlabSolverOneInstant() = default;

// The grids are saved first because saveGrid still needs the slab manager and the setup record for
// the file names. An instant that was never given a setup record has no manager and saves nothing.
WaveSlabSolverOneInstant::~WaveSlabSolverOneInstant() {
  if (wssManager != nullptr) {
    if (grid) saveGrid(grid.get(), mIni.current_cumulative_k, mIni.current_k, true);
    if (prevGrid) saveGrid(prevGrid.get(), mIni.prev_cummulative_k, mIni.prevK, false);
  }
  // icGrid owns nothing and points into grid or prevGrid, so it is cleared before they are
  // released.
  icGrid = nullptr;
  timeLines.reset();
  ellipticManagers.clear();
  prevGrid.reset();
  grid.reset();
}

bool WaveSlabSolverOneInstant::blackbox() const { return wssManager->simpleOperation; }

int WaveSlabSolverOneInstant::numPhysics() const {
  return static_cast<int>(ellipticManagers.size());
}

// One count per physics, in manager order, taken from the field keys that prepare hands to each
// manager. The counts matter when a vector is moved without all components.
std::vector<int> WaveSlabSolverOneInstant::fieldCounts() const {
  std::vector<int> counts;
  for (const std::vector<PhyFldC>& keys : managerVectors)
    counts.push_back(static_cast<int>(keys.size()));
  return counts;
}

// Opens the grids on demand. openGrids can leave the current grid unset (see its condition on
// stage, component and step), and then the run stops here instead of handing out a null reference.
PPGrid& WaveSlabSolverOneInstant::currentGrid() {
  if (!grid) openGrids();
  if (!grid) QB_FATAL("the slab instant has no current grid\n");
  return *grid;
}

std::string WaveSlabSolverOneInstant::gridFileNameOf(int cumulative_k) const {
  return slabGridFileName(*wssManager, cumulative_k, mIni.compNo, mIni.icT);
}

std::string WaveSlabSolverOneInstant::errorLogName() const {
  return errorLogFileName(*wssManager);
}

// ---- set-up ----

void WaveSlabSolverOneInstant::setSetupRecord(const SlabSetupRecord& record) {
  mIni = record;
  wssManager = record.wssManager;
  QB_CHECK(wssManager != nullptr, "(wssManager == NULL)\n");
  // A blackbox run is not a first slab even at cumulative number 0. The flag keeps openGrids and
  // transferInitialData from looking for an earlier grid and computeResiduals from using initial
  // values.
  firstSlab = mIni.current_cumulative_k == 0 && !blackbox();
}

// May be called again: the managers are rebuilt for the converged stage or when their number
// differs from the slab manager's, open grids are kept, and the time lines are built once. The
// numbered steps depend on each other, as the time lines take the groups chosen in step 3.
void WaveSlabSolverOneInstant::prepare() {
  QB_CHECK(wssManager != nullptr, "(wssManager == NULL)\n");
  WaveSlabSolverManager& m = *wssManager;
  // 1.
  if ((blackbox() || m.simpleAp) && mIni.k4Sln != mIni.current_k)
    QB_FATAL("(wssManager->x2AxDoneBlackBoxFashion) and (mIni.k4Sln != mIni.current_k). For "
             "blackbox calculations k for calculation should be current k not a previous "
             "grid.\n");
  // 2. The elliptic managers, one per physics.
  if (mIni.convergedSlnStage) ellipticManagers.clear();
  // Clearing the managers above brings numPhysics() to 0, so the converged stage rebuilds them
  // here even though the number of physics has not changed.
  if (numPhysics() != m.numPhysicsManagers) {
    const int n = m.numPhysicsManagers;
    ellipticManagers.clear();
    ellipticManagers.resize(static_cast<std::size_t>(n));
    managerVectors.assign(static_cast<std::size_t>(n), {});
    for (int i = 0; i < n; ++i) {
      Elliptic_BVP_Manager_EssentialSetupData* data = m.physicsManager(i);
      if (data == nullptr)
        QB_FATAL("no essential set-up record for physics " + std::to_string(i) + "\n");
      ellipticManagers[i] = createEllipticBVPManager(data->ft);
      // The initial-field flag is true just for the converged stage of a slab with nonzero initial
      // data. icFieldMaps and icFieldRequest are shared by all physics and go on to the time lines
      // below.
      ellipticManagers[i]->initializeBVP(data, m.spaceDim, &m.whpdeConfig,
                                         mIni.icT != sict_z && mIni.convergedSlnStage,
                                         icFieldMaps, icFieldRequest, managerVectors[i],
                                         m.analysisType);
    }
    // This changes the shared slab manager, not just this instant, and must precede step 3, which
    // reads hasMultipleInstants to choose the converged group.
    if (m.whpdeConfig.pdeSlnMode == pdet_SteadyState) {
      m.separateConvergedSolve = false;
      m.hasMultipleInstants = false;
    }
  }
  // The operator value from the zero slab and this slab under full-stage adaptivity.
  combinationMode = m.la_adaptiveT == lad_AdaptiveAllStages ? 2 : 0;
  // 3. Output groups.
  slnField = mIni.slnT;
  resSlnField = mIni.resSlnT;
  AslnField = mIni.AslnT;
  // All four are reset so that a second prepare for another stage keeps no group from the first;
  // the branches below set just those that apply.
  valOutT = finalTimeOutT = intOutT = residualOutT = lao_none;
  if (mIni.convergedSlnStage) {
    if (m.simpleAp)
      QB_FATAL("The case of wssManager->simpleAp (e.g. stability analysis) and "
               "mIni.convergedSlnStage (converged solution) have not considered.\n");
    // With several instants the time lines store each sampled value in lao_val; otherwise the
    // state at the final time goes to lao_x. formConvergedField later reads convergedSlnField as
    // its source.
    if (m.hasMultipleInstants) {
      valOutT = lao_val;
      convergedSlnField = lao_val;
    } else {
      finalTimeOutT = lao_x;
      convergedSlnField = lao_x;
    }
  } else {
    // Under simpleAp the run's result is itself the operator value, so it goes straight to the A
    // group; otherwise it is the new solution.
    const int d = m.simpleAp ? mIni.AslnT : mIni.slnT;
    // With projection the result is a time integral over the slab, without it the state at the
    // final time, so exactly one of the two groups receives d.
    if (m.whpdeConfig.usesProjection())
      intOutT = d;
    else
      finalTimeOutT = d;
    // The residual normally goes to the requested residual group. If an operator value is wanted
    // too, outside simpleAp, it goes to lao_ResFEM, from where combineZeroSolution can form the
    // difference into AslnField.
    residualOutT = mIni.resSlnT;
    if (mIni.AslnT != lao_none && !m.simpleAp) residualOutT = lao_ResFEM;
  }
  // 4.
  openGrids();
  // 5. Time lines.
  if (!timeLines) {
    spacetimeRenderName =
        spacetimeRenderFileName(m, mIni.current_cumulative_k, mIni.compNo, mIni.icT);
    timeLines = std::make_unique<PP_TimeLines_Manager>();
    PP_TimeLines_Manager& tl = *timeLines;
    std::string folder, base, ext, separator;
    splitFileName(spacetimeRenderName, folder, base, ext, separator);
    // Folder and base are joined again without the extension, for example "out", "/" and "run" to
    // "out/run". An empty folder adds no separator, which would otherwise turn a relative name
    // into an absolute one.
    tl.baseName = folder.empty() ? base : folder + separator + base;
    tl.dataExt = ext;
    tl.gridExt = tl.spatialIntExt = tl.pointwiseExt = "none";
    tl.maxDimension = -1;
    tl.crdSize = m.crdSz;
    tl.timeIndex = 3;
    tl.timeIntegralGroup = intOutT;
    tl.finalGroup = finalTimeOutT;
    tl.instantsGroup = valOutT;
    tl.fieldMaps = icFieldMaps;
    tl.ptSearchHint = icFieldRequest;
    tl.orderTimeIntegration = m.orderTimeIntegration;
    tl.basisOrders.assign(5, m.basisPolynomialOrder);
    // setTimeList also writes the slab's start and end back into slabStartTime and
    // mIni.providedSlabMaxTime. A positive end written there would look like a provided time on a
    // second call with the same record, so this stays inside the block that runs once.
    setTimeList(slabStartTime, mIni.providedSlabMaxTime, mIni.convergedSlnStage,
                mIni.current_cumulative_k, tl.vov4Vals.vals);
    // The spacing depends on the list just filled, so it is updated after it.
    tl.vov4Vals.updateMinSpacing();
  }
}

// Fills list with the output times and sets the slab's start and end. The times come either from
// the configuration or, when the physics solver provides them, from the incoming tMax.
void WaveSlabSolverOneInstant::setTimeList(double& tStart, double& tMax, bool converged, int n,
                                           std::vector<double>& list) {
  WaveSlabSolverManager& m = *wssManager;
  // A positive tMax counts as provided just when the run was not restored from a later slab. The
  // result must agree with the slab manager's flag, or the values are printed and the run stops.
  const bool providedTimeMax = tMax > 0.0 && m.restoredCumulative_k == 0;
  if (providedTimeMax != m.physicsSolverProvidesFinalTime) {
    console() << "tM\t" << tMax << "\nmIni.current_cumulative_k\t" << mIni.current_cumulative_k
              << "\nwssManager->current_cumulative_k_restored\t" << m.restoredCumulative_k
              << "\nprovidedTimeMax\t" << providedTimeMax
              << "\nwssManager->physicsSolverProvidesFinalTime\t"
              << m.physicsSolverProvidesFinalTime << '\n';
    QB_FATAL("(providedTimeMax != wssManager->physicsSolverProvidesFinalTime).\nPhysics solver "
             "must have provided the maximum time in tM member of this class\n");
  }
  const WaveHoltzOtherPDEConfig& c = m.whpdeConfig;
  if (!providedTimeMax) {
    if (!converged || !m.hasMultipleInstants)
      list.assign(1, c.Tf);
    else
      list = c.samplingTimes;
    // The last listed time is the slab's end, so samplingTimes has to be in ascending order; an
    // empty list gives 0.
    tStart = 0.0;
    tMax = list.empty() ? 0.0 : list.back();
    // In a continuous run slab n starts where slab n - 1 ended. With Tf = 2 and n = 3 the start
    // becomes 6, the list {2} becomes {8} and the end 2 becomes 8.
    if (m.continuousTimeSln) {
      tStart = c.Tf * n;
      tMax += tStart;
      for (double& t : list) t += tStart;
    }
    return;
  }
  if (converged)
    QB_FATAL("Have not thought through the case that phyConfig provides times of each slab, and "
             "still there is a separate solution once convergence is achieved\n");
  tStart = tMax;
  list.assign(1, tMax);
}

// Stores eigenvector number index in the grid with that index as the subgroup, so several
// eigenvectors can lie side by side in the same group. Real and imaginary parts go to separate
// groups, the latter on request.
void WaveSlabSolverOneInstant::printEigenVector(
    int index, int, int, const std::vector<blitz::Array<std::complex<double>, 1>>& eigenvectors,
    bool) {
  QB_CHECK(index >= 0 && index < static_cast<int>(eigenvectors.size()),
           "no eigenvector " + std::to_string(index) + "\n");
  const blitz::Array<std::complex<double>, 1>& v = eigenvectors[index];
  std::vector<double> part(static_cast<std::size_t>(v.extent(0)));
  for (int i = 0; i < v.extent(0); ++i) part[i] = v(i).real();
  putVectorIntoGrid(lao_qOr_eigenRe, part, index, true);
  std::map<int, int> groups = {{lao_qOr_eigenRe, 0}};
  if (wssManager->printEigenVectorsImaginaryPart) {
    for (int i = 0; i < v.extent(0); ++i) part[i] = v(i).imag();
    putVectorIntoGrid(lao_pOr_eigenIm, part, index, true);
    groups[lao_pOr_eigenIm] = 0;
  }
  // The mode 0 given to each group asks for its projection; the subgroup limits the work to this
  // eigenvector.
  requestExtraction(groups, currentGrid(), index);
}

// ---- services to the physics ----

const PhySubConfig4MatDB* WaveSlabSolverOneInstant::essentialSetupMaterials(int physicsType) const {
  // The first record of the given physics type wins. Null is returned when none matches, and also
  // before the setup record is set, so callers have to test the result.
  if (wssManager == nullptr) return nullptr;
  for (const auto& data : wssManager->physicsManagers)
    if (data && static_cast<int>(data->ft) == physicsType) return data.get();
  return nullptr;
}

void WaveSlabSolverOneInstant::getEssentialBCValues(
    int physicsIndex, const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
    const std::vector<double>& spacePart, double t, std::map<PhyFldC, vTensor<int>>& flags,
    std::map<PhyFldC, vTensor<double>>& values, bool& exactAtDescriptor, int facetKind,
    const std::vector<double>& normal) {
  QB_CHECK(physicsIndex >= 0 && physicsIndex < numPhysics(),
           "no elliptic manager for physics " + std::to_string(physicsIndex) + "\n");
  // exactAtDescriptor (values in the facet frame) is the coordinate-system code; the facet kind
  // rides in the spare argument, which the manager hands on unchanged.
  const int crdSys = exactAtDescriptor ? 1 : 0;
  const int spare = facetKind;
  ellipticManagers[physicsIndex]->getEssentialBCValues(
      facetDesc, elementDesc, spacePart, t, flags, values, crdSys, spare, normal,
      wssManager->whpdeConfig.ws, wssManager->homogeneousProblem, true);
}

// A negative physicsIndex fills the values of every physics into the one map. Unless the data are
// zero, transferICToManagers must have run before, since it fills the request and the maps used
// here.
void WaveSlabSolverOneInstant::getInitialConditionValues(
    int physicsIndex, const std::vector<double>& spacePart,
    std::map<PhyFldC, vTensor<double>>& values) {
  // Without an initial-condition grid (the first slab of a run reads no earlier grid) the
  // initial data are zero, as for zero-initial-data slabs.
  const bool skip =
      mIni.icT == sict_z || mIni.k4Sln < 0 || wssManager->continuousTimeSln || icGrid == nullptr;
  // The test of skip comes first so that a null icGrid is not dereferenced. When the lookup is
  // skipped, data() may still hold an earlier point, which is why skip is passed to the managers
  // as well.
  if (!skip && !icLookup_.locate(*icGrid, spacePart, transferFieldRequest))
    QB_FATAL("Cannot find the point inside this mesh\n");
  QB_CHECK(physicsIndex < numPhysics(),
           "no elliptic manager for physics " + std::to_string(physicsIndex) + "\n");
  // With three physics, index -1 gives the range 0 to 2 and index 1 the range 1 to 1.
  const int first = physicsIndex < 0 ? 0 : physicsIndex;
  const int last = physicsIndex < 0 ? numPhysics() - 1 : physicsIndex;
  for (int i = first; i <= last; ++i)
    ellipticManagers[i]->getInitialFieldsFromGrid(icLookup_.data(), skip, transferFieldMaps,
                                                  values);
}

// True guarantees at least one entry in sources. For a homogeneous problem it returns false at
// once and leaves sources as the caller passed it, so the contents count just when the result is
// true.
bool WaveSlabSolverOneInstant::getSourceValues(int physicsIndex, const GPDescriptor& desc,
                                               const std::vector<double>& spacePart, double t,
                                               std::vector<vTensor<double>>& sources) {
  if (wssManager->homogeneousProblem) return false;
  QB_CHECK(physicsIndex >= 0 && physicsIndex < numPhysics(),
           "no elliptic manager for physics " + std::to_string(physicsIndex) + "\n");
  const bool given = ellipticManagers[physicsIndex]->getSourceValues(
      desc, spacePart, t, sources, wssManager->whpdeConfig.ws);
  return given && !sources.empty();
}

// ---- services to the run configuration ----

bool WaveSlabSolverOneInstant::isAdaptive(bool& adaptive) const {
  adaptive = wssManager->la_adaptiveT == lad_AdaptiveFirstStage ||
             wssManager->la_adaptiveT == lad_AdaptiveAllStages;
  return adaptive;
}

// The cases are tested in order: a continuous run has an open end, a converged stage with several
// instants ends at its last sampling time, and anything else ends at Tf. Sampling times {0.5, 1.0}
// thus give 1.0.
double WaveSlabSolverOneInstant::getFinalTime() const {
  const WaveSlabSolverManager& m = *wssManager;
  if (m.continuousTimeSln) return kOpenFinalTime;
  if (mIni.convergedSlnStage && m.hasMultipleInstants && !m.whpdeConfig.samplingTimes.empty())
    return m.whpdeConfig.samplingTimes.back();
  return m.whpdeConfig.Tf;
}

// makeMeshNoFileNames yields the names for the current and the next mesh together; this method and
// getNextMeshFileName each keep one and drop the other.
void WaveSlabSolverOneInstant::getInputMeshFileName(std::string& name) const {
  std::string next;
  makeMeshNoFileNames(wssManager->spatialMeshName, mIni.current_meshNo, name, next);
}

void WaveSlabSolverOneInstant::getNextMeshFileName(std::string& name) const {
  std::string numbered;
  makeMeshNoFileNames(wssManager->spatialMeshName, mIni.current_meshNo, numbered, name);
}

// Converged, continuous, time-continued and stability runs log at every step. An at_Ap run, or
// another run with adaptivity, logs from step 1 on, and a run without adaptivity in the remaining
// analysis types does not log.
bool WaveSlabSolverOneInstant::logsRun() const {
  const WaveSlabSolverManager& m = *wssManager;
  if (mIni.convergedSlnStage || m.continuousTimeSln) return true;
  if (m.analysisType == at_TimeContinued || m.analysisType == at_StabilityEigen) return true;
  if (m.analysisType == at_Ap) return mIni.current_k != 0;
  return m.la_adaptiveT != lad_noAdaptive && mIni.current_k != 0;
}

// ---- grids ----

void WaveSlabSolverOneInstant::openGrids() {
  // Can be called repeatedly: grids already open are kept, and just the choice of icGrid is made
  // anew each time.
  WaveSlabSolverManager& m = *wssManager;
  // The first manager fills these bar-end values, and both grids get the same ones for their
  // continuous set-up. cfemDofs takes the result of each step, so once it is false the later steps
  // are skipped.
  bool leftFlag = false, rightFlag = false;
  double leftNumber = 0.0, rightNumber = 1.0;
  if (m.cfemDofs && !ellipticManagers.empty())
    m.cfemDofs =
        ellipticManagers[0]->getBarEndEssentialFlags(leftFlag, rightFlag, leftNumber, rightNumber);
  // Equal step numbers mean that the input solution lies in the current grid itself, so no
  // previous grid is needed.
  const bool sameK = mIni.k4Sln == mIni.current_k;
  // A step number below 0 names no earlier step: the slab starts from zero data and reads no
  // earlier grid, whatever its own number.
  if (!prevGrid && !blackbox() && !sameK && mIni.icT == sict_nz && !firstSlab &&
      mIni.k4Sln >= 0) {
    if (m.simpleAp)
      QB_FATAL("With the current design for simpleAp, k4Sln == current_k, so we shouldn't get "
               "here.\n");
    prevGridName = gridFileNameOf(mIni.prev_cummulative_k);
    std::ifstream in;
    bool exists = false;
    openGridFileForReading(prevGridName, mIni.prev_cummulative_k, in, exists);
    if (!exists) {
      console() << "prevGridName\t" << prevGridName << '\n';
      // The state is written before the fatal error ends the run.
      mIni.writeStateFile();
      QB_FATAL("Previous grid does not exist\n");
    }
    prevGrid = std::make_unique<PPGrid>();
    in >> *prevGrid;
    prevGrid->setName(prevGridName, true);
    if (m.cfemDofs)
      m.cfemDofs = prevGrid->setupContinuousFEM(leftFlag, rightFlag, leftNumber, rightNumber);
  }
  if (!grid) {
    gridName = gridFileNameOf(mIni.current_cumulative_k);
    if (blackbox() && !sameK)
      QB_FATAL("For external calls to this library, input x is written to the current grid.\n");
    if (m.simpleAp && !sameK)
      QB_FATAL("For simple Ap the current grid should always be opened as k4Sln == current_k. If "
               "not, there is logic bug\n");
    // In the remaining cases the current grid stays unset, and a later currentGrid() stops.
    if (mIni.activeStage == sas_PPa_TimeIntValsAp || mIni.compNo > 0 || sameK) {
      grid = std::make_unique<PPGrid>();
      std::ifstream in;
      bool exists = false;
      openGridFileForReading(gridName, mIni.current_cumulative_k, in, exists);
      // An existing file is read back, so a later component or stage continues with what is
      // stored. Otherwise the grid is laid out from the mesh number with the manager's
      // initializer, and its cumulative number is set by hand because no text supplied it.
      if (exists) {
        in >> *grid;
        grid->setName(gridName, true);
      } else {
        PPGrid layout;
        layout.initalizer = m.gridInitializer;
        grid->setupFrom(layout, mIni.current_meshNo);
        grid->cumulative_k = mIni.current_cumulative_k;
      }
      if (m.cfemDofs)
        m.cfemDofs = grid->setupContinuousFEM(leftFlag, rightFlag, leftNumber, rightNumber);
    }
  }
  // The lookup keeps a pointer to an element of the grid it last searched. If icGrid now points
  // elsewhere, that pointer must be dropped before the next lookup, hence the comparison at the
  // end.
  PPGrid* before = icGrid;
  if (mIni.icT == sict_z)
    icGrid = nullptr;
  else
    icGrid = sameK ? grid.get() : prevGrid.get();
  if (icGrid != before) icLookup_.reset();
}

int WaveSlabSolverOneInstant::openGridFileForReading(const std::string& fileName,
                                                     int cumulative_k, std::ifstream& in,
                                                     bool& exists) {
  // Grid texts give their element vertices in the configuration's coordinate count, which the
  // reader takes from the process-wide count; a slab run resets that count at its start, so it is
  // set again before every read.
  if (wssManager->crdSz > 0) globalCrdSz() = wssManager->crdSz;
  // The qualifier is needed because this member hides the free function of the same name.
  return qb::openGridFileForReading(fileName, cumulative_k, in, exists, blackbox());
}

void WaveSlabSolverOneInstant::writeGridFile(PPGrid& g, const std::string& fileName,
                                             std::ofstream& out, bool rename, int, int) {
  qb::writeGridFile(g, fileName, out, rename);
}

// There are two routes. A grid with the current slab's number is written under a freshly built
// name without asking needsWriting(); any other grid goes to its own gridFileName, and just when
// needsWriting() holds.
void WaveSlabSolverOneInstant::saveGrid(PPGrid* g, int cumulative_k, int k, bool asCurrent) {
  if (g == nullptr) return;
  if (cumulative_k == mIni.current_cumulative_k) {
    gridName = gridFileNameOf(mIni.current_cumulative_k);
    // As the current grid it replaces an existing file. Otherwise a file already there is left
    // alone by this branch, and the call goes on to the needsWriting() test below.
    if ((asCurrent || !gridFileExists(gridName)) && grid) {
      std::ofstream out;
      writeGridFile(*grid, gridName, out, true, cumulative_k, k);
      return;
    }
  }
  if (!g->needsWriting()) return;
  if (cumulative_k < 0) {
    std::ifstream in(g->gridFileName);
    if (!in.is_open()) QB_FATAL("fileAlreadyExists\n");
  }
  std::ofstream out;
  writeGridFile(*g, g->gridFileName, out, true, cumulative_k, k);
}

// If the target lacks the group, its layout is copied from the solution group of the
// initial-condition grid, or of the target itself when there is none. The point order flag is the
// same as in getVectorFromGrid, so a vector written and read back keeps its order.
void WaveSlabSolverOneInstant::putVectorIntoGrid(int group, const std::vector<double>& values,
                                                 int subgroup, bool allComponents) {
  PPGrid& target = currentGrid();
  PPGrid& layout = icGrid != nullptr ? *icGrid : target;
  putVectorIntoGridGroup(target, layout, slnField, group, subgroup, numPhysics(), allComponents,
                         fieldCounts(), values, wssManager->ptIterationOuter_ApRelated);
}

void WaveSlabSolverOneInstant::getVectorFromGrid(int group, std::vector<double>& values,
                                                 int subgroup, bool allComponents) {
  // Returning before currentGrid() keeps a call without a real group from opening a grid or
  // stopping for want of one. values stays as it was.
  if (group == lao_none || group == lao_unspecified) return;
  // innerProductWeights and termPositions are members: the first read fills them and later reads
  // reuse them.
  getVectorFromGridGroup(currentGrid(), group, subgroup, numPhysics(), allComponents,
                         fieldCounts(), values, innerProductWeights, termPositions,
                         wssManager->ptIterationOuter_ApRelated);
}

int WaveSlabSolverOneInstant::requestExtraction(const std::map<int, int>& groupModes, PPGrid& g,
                                                int subgroup) {
  return extractGridGroups(g, groupModes, subgroup, numPhysics(), outputRequests);
}

// ---- initial data of a slab run ----

namespace {
[[noreturn]] void cfemWithoutDofs() {
  QB_FATAL("Make sure for gtd_cfem_woDirichlet option, cummulative_k == 0, is treated as other "
           "k's so that a nonzero x will be formed in the grid.\n");
}
}  // namespace

void WaveSlabSolverOneInstant::putXIntoGrid() {
  const WaveSlabSolverManager& m = *wssManager;
  if (m.gridInitializer.grid_dof_type != gtd_gp && !m.cfemDofs) cfemWithoutDofs();
  // With different step numbers the input solution lies in an earlier grid, and there is nothing
  // to place here.
  if (mIni.k4Sln != mIni.current_k) return;
  if (!(blackbox() || m.simpleAp || mIni.compNo > 0))
    QB_FATAL("Something is not wrong. kComp == k only should occur for simpleAp and "
             "x2AxBlackBox\n");
  // The exchange works both ways: a given x is written to subgroup 0 of the solution group, while
  // an empty x_vec is filled from there.
  if (!mIni.x_vec.empty())
    putVectorIntoGrid(slnField, mIni.x_vec, 0, true);
  else
    getVectorFromGrid(slnField, mIni.x_vec, 0, true);
}

void WaveSlabSolverOneInstant::extractICFields() {
  const WaveSlabSolverManager& m = *wssManager;
  if (m.gridInitializer.grid_dof_type != gtd_gp && !m.cfemDofs) cfemWithoutDofs();
  // For component 0, equal step numbers must go exactly with blackbox or simpleAp. An ordinary run
  // with k4Sln 4 and current_k 5 passes, one with 5 and 5 stops; components above 0 are not
  // tested.
  const bool sameK = mIni.k4Sln == mIni.current_k;
  if (sameK != (blackbox() || m.simpleAp) && mIni.compNo == 0)
    QB_FATAL("For both options x2AxDoneBlackBoxFashion and simpleAp, k4Sln == current_k, this "
             "should only happen for compNo > 0.\n");
  if ((mIni.icT == sict_z || mIni.k4Sln < 0) && !sameK) return;
  if (icGrid == nullptr) return;
  const std::map<int, int> groups = {{slnField, 0}};
  // The count tells how many fields still had to be projected. An ordinary step reads a grid whose
  // fields an earlier step should have finished, so a count above 0 stops the run there.
  const int n = requestExtraction(groups, *icGrid, 0);
  if (n > 0 && !sameK && !mIni.convergedSlnStage) {
    console() << "numComputedFields\t" << n << "\tnotComputedTensroFld\t" << 1
              << "\tcomputedFlds2NecLevel\n";
    printFieldMap(console(), groups);
    QB_FATAL("For nonSimpleAp tensor fields must have been computed earlier.\n");
  }
}

// Rebuilds the maps and the request from nothing, so that no position bound to another grid or
// group survives. The early return covers cases in which getInitialConditionValues uses zero data
// and needs no maps.
void WaveSlabSolverOneInstant::transferICToManagers(int group, int flag) {
  if (mIni.icT == sict_z || mIni.k4Sln < 0 || wssManager->continuousTimeSln) return;
  openGrids();
  if (icGrid == nullptr) QB_FATAL("Previous grid does not exist\n");
  transferFieldMaps = PP_FldPosMap();
  transferFieldRequest = PP_CompTypes4FldPos();
  for (int i = 0; i < numPhysics(); ++i)
    ellipticManagers[i]->bindGridPositions(*icGrid->mapTensorFields, transferFieldMaps,
                                           transferFieldRequest, group, i);
  (void)flag;
  // The next point is searched afresh rather than from an element found before the new binding.
  icLookup_.reset();
}

// Copies the old solution from subgroup 0 to subgroup 1. Subgroup 0 is then free for the new
// solution, and computeResiduals finds the initial values in subgroup 1.
void WaveSlabSolverOneInstant::transferInitialData() {
  const WaveSlabSolverManager& m = *wssManager;
  if (mIni.ICTransferDone || m.simpleAp || mIni.convergedSlnStage) return;
  const bool sameK = mIni.k4Sln == mIni.current_k;
  if (!(sameK || (mIni.icT == sict_nz && !firstSlab && mIni.k4Sln >= 0))) return;
  if (icGrid == nullptr) openGrids();
  if (icGrid == nullptr) QB_FATAL("Previous grid does not exist\n");
  // Here source and target are the same grid and there is nothing to save separately; in the other
  // branch the previous grid is the source and is offered to saveGrid afterwards.
  if (sameK) {
    if (!(blackbox() || mIni.compNo > 0))
      QB_FATAL("Transfer from current grid subgroup 0 (old solution, currently stored in "
               "subgroup 0) to correct position (subgroups 1) should only happen for "
               "x2AxDoneBlackBoxFashion option\n");
    transferFromGrid(mIni.current_cumulative_k, mIni.current_k, false, *icGrid, {slnField}, 1,
                     true);
  } else {
    transferFromGrid(mIni.prev_cummulative_k, mIni.prevK, true, *icGrid, {slnField}, 1, false);
  }
  // Set after the transfer. A repeat from the current grid could copy the new solution over the
  // initial values.
  mIni.ICTransferDone = true;
}

void WaveSlabSolverOneInstant::transferFromGrid(int cumulative_k, int k, bool saveSource,
                                                PPGrid& source, const std::vector<int>& groups,
                                                int subgroupOut, bool release) {
  GenPtData_TensorExractionInst request;
  // The empty count list is enough because all components are requested, so no per-physics count
  // is read.
  for (int group : groups) addSlabGroupRequest(request, numPhysics(), group, 0, true, {});
  if (!grid) openGrids();
  source.transferFields(request, currentGrid(), -1, false, nullptr, subgroupOut, release, true);
  if (saveSource) saveGrid(&source, cumulative_k, k, false);
}

// ---- after a slab run ----

void WaveSlabSolverOneInstant::runTimeLines() {
  // These are borrowed pointers in manager order; ellipticManagers keeps ownership and must not
  // change during the run.
  std::vector<PP_Time_Computer*> computers;
  for (auto& manager : ellipticManagers) computers.push_back(manager.get());
  PPGrid& g = currentGrid();
  timeLines->run(computers, g, "none", g.meshNo, intOutT, valOutT, finalTimeOutT);
}

// Works point by point: subgroup 0 of the solution group holds the new values and subgroup 1 the
// initial ones, and the result goes to subgroup 0 of residualOutT. In the converged stage that
// group is lao_none, so nothing is done.
void WaveSlabSolverOneInstant::computeResiduals() {
  if (residualOutT == lao_none || residualOutT == lao_unspecified) return;
  const WaveHoltzOtherPDEConfig& c = wssManager->whpdeConfig;
  const bool withInitial = mIni.icT == sict_nz && !firstSlab;
  const vTensor<double> none;
  vTensor<double> resVal, resDT;
  PPGrid& g = currentGrid();
  for (SpatialElement& e : g.actualMesh.dat)
    for (SpatialPt* p : e.dat) {
      GenPtData_PPWTens* d = resultData(p);
      if (d == nullptr) continue;
      for (int i = 0; i < numPhysics() && i < d->numPhys; ++i) {
        GroupTensorTable& table = d->physicsTensors[i];
        // Returns the empty tensor none for a negative index, a missing cell, a cell without rows
        // or an index past its end. none is declared outside the loops because the returned
        // reference may refer to it.
        const auto slot = [&](int subgroup, int index) -> const vTensor<double>& {
          if (index < 0 || !table.hasCell(slnField, subgroup)) return none;
          TensorTable& cell = table.at(slnField, subgroup);
          if (cell.numRows < 1 || index >= cell.sizes[0]) return none;
          return cell.at(0, index);
        };
        for (const EllipticBVPSln& sln : ellipticManagers[i]->slns) {
          // A negative index means that the field lacks this part. With vi = 0 and ri = -1, say,
          // just the value residual is formed and stored, in column 0.
          const int vi = sln.gridSubInd[ri_real], ri = sln.gridSubInd[ri_imag];
          const bool useVal = vi >= 0 && c.b_factor4Residual_val;
          const bool useDT = ri >= 0 && c.b_factor4Residual_DT;
          if (!useVal && !useDT) continue;
          // Both sides of each choice are const lvalues of one type, so these references bind
          // without copying a tensor.
          const vTensor<double>& val = useVal ? slot(0, vi) : none;
          const vTensor<double>& dt = useDT ? slot(0, ri) : none;
          const vTensor<double>& val0 = useVal && withInitial ? slot(1, vi) : none;
          const vTensor<double>& dt0 = useDT && withInitial ? slot(1, ri) : none;
          // Emptied for every field so that no part of the previous field's residual can be
          // carried over.
          resVal = vTensor<double>();
          resDT = vTensor<double>();
          c.computeResidualValues(val, dt, val0, dt0, resVal, resDT);
          TensorTable& out = table.at(residualOutT, 0);
          if (useVal) out.at(0, vi) = resVal;
          if (useDT) out.at(0, ri) = resDT;
        }
      }
    }
}

// Acts just under full-stage adaptivity. The residual groups of both grids must be filled before,
// so computeResiduals comes first.
void WaveSlabSolverOneInstant::combineZeroSolution(PPGrid& zeroGrid) {
  if (combinationMode != 2) return;
  combineZeroSolutionGrids(currentGrid(), zeroGrid, residualOutT, AslnField, numPhysics());
}

// Completes requests with the groups to print during the solution, puts the stage vectors into the
// grid and projects the groups of mode 0. Mode 4 stores a vector without projecting it. The
// caller's map is changed; the result is the number projected.
int WaveSlabSolverOneInstant::writeStageOutputs(std::map<int, int>& requests, StageStorage& stage,
                                                bool converged) {
  const WaveSlabSolverManager& m = *wssManager;
  // Starts false for an empty list, so a run without physics does not count as all complex.
  bool allComplex = !m.physicsManagers.empty();
  for (const auto& data : m.physicsManagers)
    if (!data || data->complexST != cm_complex) allComplex = false;
  const bool keepUnextracted = converged && m.whpdeConfig.pdeSlnMode == pdet_WaveHoltz &&
                               m.whpdeConfig.getNumInstants() == 1 && !allComplex;
  for (int g : m.makeTensorFieldPrintDuringSln) {
    const bool kept = keepUnextracted && (g == lao_x || g == lao_xExact || g == lao_xError);
    const auto found = requests.find(g);
    if (kept) {
      // A mode 0 set by the caller wins over keeping the group unprojected; a missing entry or
      // another mode becomes 4.
      if (found == requests.end() || found->second != 0) requests[g] = 4;
    } else if (found == requests.end()) {
      requests[g] = 0;
    }
  }
  for (const auto& entry : requests) {
    if (entry.second != 0 && entry.second != 4) continue;
    // The group number is the index into stage.vectors. A group out of range or with an empty
    // vector is not put, but with mode 0 it is still requested below, from what the grid already
    // holds.
    if (entry.first < 0 || entry.first >= static_cast<int>(stage.vectors.size())) continue;
    const std::vector<double>& v = stage.vectors[entry.first];
    if (!v.empty()) putVectorIntoGrid(entry.first, v, 0, true);
  }
  return requestExtraction(requests, currentGrid(), 0);
}

// ---- converged solution ----

void WaveSlabSolverOneInstant::formConvergedField(int group) {
  const WaveSlabSolverManager& m = *wssManager;
  if (m.whpdeConfig.pdeSlnMode == pdet_SteadyState) return;
  if (m.whpdeConfig.pdeSlnMode != pdet_WaveHoltz)
    QB_FATAL("Update the function to include other PDE mode types (wssManager->whpdeConfig."
             "pdeSlnMode != pdet_WaveHoltz)\n");
  openGrids();
  PPGrid& g = currentGrid();
  // A single instant is read from lao_x whatever convergedSlnField says; several instants are read
  // from the group chosen in prepare.
  const bool oneInstant = m.whpdeConfig.getNumInstants() == 1;
  const int source = oneInstant ? static_cast<int>(lao_x) : convergedSlnField;
  for (int i = 0; i < numPhysics(); ++i) ellipticManagers[i]->timeToFrequencyOnGrid(g, i, group, source);
  // A time-continued run with one instant projects subgroup 0 alone; -1 stands for every subgroup.
  const int subgroup = oneInstant && m.analysisType == at_TimeContinued ? 0 : -1;
  requestExtraction({{group, 0}}, g, subgroup);
}

namespace {
// The physics whose managers need an exact solution.
std::vector<int> exactPhysics(const std::vector<std::unique_ptr<Elliptic_BVP_Manager>>& managers) {
  // Returns indices rather than pointers because the same index also selects the physics' tensor
  // table at each point.
  std::vector<int> list;
  for (int i = 0; i < static_cast<int>(managers.size()); ++i)
    if (managers[i]->needsExactSolution()) list.push_back(i);
  return list;
}
}  // namespace

// False means that no physics needs an exact solution and the grid was left untouched, so the
// group must not be used for an error.
bool WaveSlabSolverOneInstant::computeExactField(int group) {
  const std::vector<int> listed = exactPhysics(ellipticManagers);
  if (listed.empty()) return false;
  const int n = wssManager->whpdeConfig.getNumInstants();
  PPGrid& g = currentGrid();
  std::vector<std::vector<vTensor<double>>> perFrequency;
  for (SpatialElement& e : g.actualMesh.dat)
    for (SpatialPt* p : e.dat) {
      GenPtData_PPWTens* d = resultData(p);
      if (d == nullptr) continue;
      d->initialize(numPhysics());
      for (int i : listed) {
        ellipticManagers[i]->computeExactSolutionsPerFrequency(p->spatialX, perFrequency, true,
                                                               false);
        // The first index becomes the tensor column and the second the subgroup:
        // perFrequency[2][1] goes to subgroup 1, column 2. j stops at the number of instants or at
        // the end of the returned list, whichever comes first.
        for (int k = 0; k < static_cast<int>(perFrequency.size()); ++k)
          for (int j = 0; j < n && j < static_cast<int>(perFrequency[k].size()); ++j)
            d->physicsTensors[i].at(group, j).at(0, k) = perFrequency[k][j];
      }
    }
  if (wssManager->makeTensorFieldPrint_xExactAfterConvergence)
    requestExtraction({{group, 0}}, g, -1);
  return true;
}

// The counterpart of computeExactField for one time: the solution at mIni.providedSlabMaxTime goes
// to subgroup 0. setTimeList may have replaced that time by the slab's end, so prepare has to run
// first.
bool WaveSlabSolverOneInstant::computeExactFieldAtTime(int group) {
  const std::vector<int> listed = exactPhysics(ellipticManagers);
  if (listed.empty()) return false;
  PPGrid& g = currentGrid();
  std::vector<vTensor<double>> atTime;
  for (SpatialElement& e : g.actualMesh.dat)
    for (SpatialPt* p : e.dat) {
      GenPtData_PPWTens* d = resultData(p);
      if (d == nullptr) continue;
      d->initialize(numPhysics());
      for (int i : listed) {
        ellipticManagers[i]->computeExactSolutionAtTime(p->spatialX, mIni.providedSlabMaxTime,
                                                        atTime, true, false);
        for (int k = 0; k < static_cast<int>(atTime.size()); ++k)
          d->physicsTensors[i].at(group, 0).at(0, k) = atTime[k];
      }
    }
  if (wssManager->makeTensorFieldPrint_xExactAfterConvergence)
    requestExtraction({{group, 0}}, g, -1);
  return true;
}

// The solution and exact groups must already be in the current grid. The error group is projected
// last, once writeErrorAndNorms has formed it.
void WaveSlabSolverOneInstant::computeErrorAndNorms(int errorGroup, int solutionGroup,
                                                    int exactGroup) {
  const WaveSlabSolverManager& m = *wssManager;
  PPGrid& g = currentGrid();
  writeErrorAndNorms(g, errorGroup, solutionGroup, exactGroup, numPhysics(),
                     m.computerErrorNorm2, m.computerErrorNorm8, m.computerErrorNorm1,
                     errorLogName());
  if (m.makeTensorFieldPrint_xErrorAfterConvergence) requestExtraction({{errorGroup, 0}}, g, -1);
}

void WaveSlabSolverOneInstant::writeFinalOutputs() {
  console() << "Printing final render, meta files ...\n";
  std::string render, meta;
  finalRenderAndMetaFileNames(*wssManager, render, meta);
  PPGrid& g = currentGrid();
  g.writeRenderAndMeta(render, meta);
  console() << "Printing final grid ...\n";
  std::ofstream out;
  // This is a separate copy under the final name; the destructor still saves the same grid under
  // its slab name.
  writeGridFile(g, finalGridFileName(*wssManager), out, false, -1, -1);
}

}  // namespace qb

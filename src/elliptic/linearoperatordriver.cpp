/*
 * Runs a space-time slab solve, either directly through the iterative solver or inside a
 * continuous-time physics simulation. In the continuous case the driver hands itself to the
 * simulation, and each time the target time is reached one solver stage runs, the slab instant is
 * replaced by the next and the run configuration is rewritten to match. The stage number kept in
 * the configuration carries the progress from one consultation to the next. The manager is shared
 * by raw pointer with the solver, operator and instant, so it is created before them and destroyed
 * after them.
 */
#include "elliptic/linearoperatordriver.h"

#include <fstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/runrecordreleases.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "elliptic/slaboutputnames.h"
#include "elliptic/slabsetuprecord.h"
#include "elliptic/waveslabsolver_csdg.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"
#include "linalg/laindirectsolver.h"
#include "mesh/runoptions.h"
#include "mesh/runsimulation.h"
#include "numerics/cellselectiveprinting.h"
#include "postprocess/ppgrid.h"

namespace qb {

namespace {

// The target time of a slab whose end the physics provide.
constexpr double kProvidedTargetTime = 1e20;

// The value -1 stands for an end the physics do not provide, so a target of 5.0 passes through
// only when physicsSolverProvidesFinalTime is set.
double slabMaxTime(const WaveSlabSolverManager& manager, double target) {
  return manager.physicsSolverProvidesFinalTime ? target : -1.0;
}

}  // namespace

LinearOperatorDriver::LinearOperatorDriver() = default;

// The explicit resets fix the order of destruction whatever the order of the member declarations.
LinearOperatorDriver::~LinearOperatorDriver() {
  slabOperator.reset();
  instant.reset();
  solver.reset();
  manager.reset();
}

void LinearOperatorDriver::setUp(const std::string& configName) {
  // The name "default" keeps the configuration name the driver already has.
  if (configName != "default") laConfigName = configName;
  // The operator and the instant point into the manager: they go first.
  slabOperator.reset();
  instant.reset();
  manager.reset();
  manager = std::make_unique<WaveSlabSolverManager>();
  std::ifstream in;
  manager->readConfigFile(laConfigName, in, false);
  slabOperator = std::make_unique<LinearAffineOperatorSpaceTimeSlab>();
}

void LinearOperatorDriver::runContinuousSolution() {
  QB_CHECK(manager && slabOperator, "the slab driver runs before its set-up\n");
  // A solver without a slab run stops before anything is made or read for the run.
  if (manager->spacetimeSolver != sdg_cSDG) {
    std::string name;
    getName(manager->spacetimeSolver, name);
    consoleAlways() << "For solver " << name
                    << " no soltion function is available for spacetime slab solve\n";
    QB_FATAL("Invalid spacetime slab solver\n");
  }
  manager->doRestore = false;
  solver = createLAIndirectMatrixSolve(manager->matrixSolveType);
  QB_CHECK(solver != nullptr, "no iterative solver for the configured solver type\n");
  solver->setUp(manager.get(), slabOperator.get());
  solver->converged = false;
  // Instant 0 has to exist before runSimulation, which receives it as an argument.
  prepareInstant(0, false, manager->physicsSolverProvidesFinalTime ? kProvidedTargetTime : -1.0);
  RunOptions options;
  options.configName = manager->physicsConfigFileName;
  options.flags = 1;
  runSimulation(options, 0, instant.get(), false, this, false);
  console() << "Continuous solution finished\n";
}

void LinearOperatorDriver::prepareInstant(int k, bool converged, double maxTime) {
  QB_CHECK(manager != nullptr, "the slab driver prepares an instant before its set-up\n");
  // Without time adaptivity every instant uses mesh 0. Otherwise k = 3 uses mesh 4 while iterating
  // and mesh 3 when converged, the number that the unconverged instant 2 had.
  const int meshNo =
      manager->la_adaptiveT == lad_noAdaptive ? 0 : (converged ? k : k + 1);
  SlabSetupRecord record;
  fillSlabSetupRecord(record, {}, sict_nz, converged, meshNo, k, k, 0, k - 1, k - 1, k - 1, 0,
                      lao_x, lao_Resx, lao_none, manager.get(), maxTime);
  // The old instant saves its grid before the new one reads it as its previous grid; in a
  // continuous-time solution the step's grid is the one the operator's own instant filled with the
  // step's time lines, which it still holds.
  instant.reset();
  if (auto* slab = dynamic_cast<LinearAffineOperatorSpaceTimeSlab*>(slabOperator.get()))
    slab->saveHeldGrids();
  instant = std::make_unique<WaveSlabSolverOneInstant>();
  instant->setSetupRecord(record);
  instant->prepare();
}

// Returns true only when the continuous solution is finished. Stage 0 means iterating, 2 that a
// separate converged run is under way and 1 that all is done. A false return at or past the target
// means that a new instant and configuration are installed and the run goes on with them.
bool LinearOperatorDriver::checkIntermediateTargetTime(double t, PhyConfig& config,
                                                       std::string& gridName, bool& writeGrid) {
  gridName = "none";
  writeGrid = false;
  QB_CHECK(manager != nullptr, "the slab driver is consulted before its set-up\n");
  // Any target above 1e10 counts as the untouched 1e20 placeholder, so the physics must have set a
  // real time before this call.
  if (manager->physicsSolverProvidesFinalTime && config.intermediateTargetTime > 1e10) {
    consoleAlways()
        << "During DG/FEM (e.g. cSDG) solution, the intermediate target time should be modified "
           "(e.g. when for example a maximum kinetic energy is achieved with kinetic viscusity "
           "method.)\n"
        << "So no function has modified (set) pConf->intermediateTargetTime and "
           "pConf->intermediateTargetTime takes the initial value of 1e20 in the function void "
           "set_PhyConfig_SlabOneInstant\n";
    QB_FATAL("Fix the problem\n");
  }
  // A time equal to the target counts as reached.
  if (t < config.intermediateTargetTime) return false;
  const int stage = config.continousSolutionStage;
  if (stage == 1)
    QB_FATAL("The function should never get to this stage as a fully converged and finished "
             "solution should not get here (phyConf->continousSolutionStage == 1)\n");
  if (stage != 0 && stage != 2) {
    consoleAlways() << "phyConf->continousSolutionStage\t" << stage << '\n';
    QB_FATAL("Invalid phyConf->continousSolutionStage\n");
  }
  QB_CHECK(instant && solver && slabOperator,
           "the slab driver is consulted before its continuous solution started\n");
  // Copied out because prepareInstant replaces the instant, while k + 1 is still needed after it.
  const int k = instant->mIni.current_cumulative_k;
  const auto finish = [&] {
    // Stage 1 makes a further call at or past the target fatal, so the final solutions are set up
    // once.
    config.continousSolutionStage = 1;
    std::vector<double> none;
    slabOperator->setUpInstantSolutions(manager.get(), none, instant->mIni.current_k,
                                        instant->mIni.current_cumulative_k, 0);
    return true;
  };
  if (stage == 2) return finish();
  // Read before set_PhyConfig_SlabOneInstant overwrites the target for the next instant.
  const double m = slabMaxTime(*manager, config.intermediateTargetTime);
  // The name is fetched while the configuration still describes the finished instant; the call
  // below changes outflowGridFileName.
  if (manager->la_adaptiveT != lad_noAdaptive)
    writeGrid = config.getOutflowGridFileName(gridName, false);
  bool stop = false;
  const bool converged = solver->runStage(m, stop);
  solver->converged = converged;
  if (converged && !manager->separateConvergedSolve) return finish();
  // The next instant becomes the converged run, and reaching its target finishes without another
  // solver stage. Convergence at k = 4 thus makes instant 5 the final one.
  if (converged) config.continousSolutionStage = 2;
  // This destroys the old instant, to which config.slabInstant may still point until the next call
  // replaces it, so nothing may use the configuration's instant in between.
  prepareInstant(k + 1, converged, m);
  set_PhyConfig_SlabOneInstant(config, instant.get(), converged, k + 1);
  return false;
}

// The driver lives only for this call. Without continuousTimeSln the solve is complete when the
// solver is returned, and the driver keeps the solver just to own it.
void runLinearOperatorDriver(const std::string& laConfigName) {
  LinearOperatorDriver driver;
  driver.setUp(laConfigName);
  if (!driver.manager->continuousTimeSln)
    driver.solver = createAndSolveLAIndirectMatrixSolve(driver.manager.get(),
                                                        driver.slabOperator.get());
  else
    driver.runContinuousSolution();
}

void set_PhyConfig_SlabOneInstant(PhyConfig& config, WaveSlabSolverOneInstant* instant,
                                  bool converged, int meshNo) {
  QB_CHECK(instant != nullptr && instant->wssManager != nullptr,
           "a slab instant without its manager cannot be installed in a run\n");
  // 1. The instant the run already holds (the script reader's call) keeps its ownership.
  if (config.slabInstant != instant) {
    // The caller keeps ownership of the new instant. If the flag stayed true, the next replacement
    // would release an object the configuration does not own.
    if (config.ownsSlabInstant) releaseRunRecord(config.slabInstant);
    config.slabInstant = instant;
    config.ownsSlabInstant = false;
  }
  WaveSlabSolverManager& manager = *instant->wssManager;
  const SlabSetupRecord& ini = instant->mIni;
  // 2.-3. The adaptivity log of this slab.
  std::string logName;
  const int isOutMode =
      adaptivityLogFileName(manager, ini.current_k, ini.current_cumulative_k, ini.cycle_No,
                            ini.icT, converged, ini.compNo, logName);
  // Mode 2 means that this slab has no adaptivity log. Only mode 0 also makes the next mesh the
  // outflow grid.
  if (isOutMode != 2) {
    std::string nextMesh;
    instant->getNextMeshFileName(nextMesh);
    if (!config.adaptivityLogFiles) config.adaptivityLogFiles = std::make_unique<AdaptivityLogFiles>();
    config.adaptivityLogFiles->setup(isOutMode, logName, manager.has_nepOutput, isOutMode == 0,
                                     nextMesh);
    if (isOutMode == 0) config.outflowGridFileName = nextMesh;
  }
  // 4.
  if (manager.continuousTimeSln) {
    if (isOutMode != 2)
      QB_FATAL("(slabOneInstant->wssManager->continuousTimeSln) and (isOutMode != ent_neither)\n");
    if (manager.la_adaptiveT != lad_noAdaptive) {
      std::string numbered, next;
      makeMeshNoFileNames(manager.spatialMeshName, meshNo, numbered, next);
      // A converged run is the last one, so it names no grid for a successor.
      config.outflowGridFileName = converged ? "none" : next;
    }
  }
  // 5.
  config.selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  SelectiveFieldsOutput& output = *config.selectiveFieldsOutput;
  // 6.
  if (manager.continuousTimeSln && manager.physicsSolverProvidesFinalTime) {
    // This rules out separateConvergedSolve together with a provided final time, since that
    // combination would install a converged instant here.
    if (converged)
      QB_FATAL("The case maxTimeProvided and isConverged is not considered and implemented\n");
    // A placeholder that the physics must lower during the run; checkIntermediateTargetTime stops
    // the run if it is still in place.
    config.intermediateTargetTime = kProvidedTargetTime;
    output.outputTimes.insertValue(kProvidedTargetTime);
    output.allTimes = true;
  } else if (manager.continuousTimeSln) {
    // No provided end here: the instant's set-up may already have written its slab's end into
    // the record, which must not pass for a time the physics provided.
    double tStart = instant->slabStartTime;
    double tMax = -1.0;
    std::vector<double> times;
    instant->setTimeList(tStart, tMax, converged, ini.current_cumulative_k, times);
    config.intermediateTargetTime = tMax;
    output.outputTimes.vals = times;
    output.allTimes = false;
  } else {
    QB_CHECK(instant->timeLines != nullptr, "the slab instant has no time lines\n");
    output.outputTimes.vals = instant->timeLines->vov4Vals.vals;
    output.allTimes = instant->intOutT != lao_none;
  }
  // Two of the branches assign the list directly, so the spacing is updated only once the times
  // are final.
  output.outputTimes.updateMinSpacing();
  // 7.
  output.fieldKeys = instant->managerVectors;
  output.numFieldLists = static_cast<int>(output.fieldKeys.size());
  output.renderFileName =
      spacetimeRenderFileName(manager, ini.current_cumulative_k, ini.compNo, ini.icT);
  output.metaFileName =
      spacetimeMetaFileName(manager, ini.current_cumulative_k, ini.compNo, ini.icT);
  // Without print_ordinaryRender only a converged instant prints its cells.
  output.cellPrint = manager.print_ordinaryRender || converged;
  output.printOrder = manager.basisPolynomialOrder;
  output.numTimes = static_cast<int>(output.outputTimes.vals.size());
  output.setTimes();
  // 8.
  config.slabMinOrders = {{2 * manager.basisPolynomialOrder, -1}};
}

}  // namespace qb

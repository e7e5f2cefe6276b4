// The set-up of one script run: the process-wide tables on the first run, the script, the run
// lists and the derived steps, plus the two small services the run uses afterwards.
#include <fstream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "functions/functionsplicetable.h"
#include "functions/regularizationfunctions.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phybasis.h"
#include "tensor/tensorops.h"

namespace qb {

namespace {

// A half length of 0.5 gives a cube with edges of length 1.
void setDefaultBasisLengthScale() { setCubeHalfLength(0.5); }
void fillSymTensorMaps() { initSymTensorMaps(3); }
void fillRegularizationFunctions() { initRegularizationFunctions("none"); }

// Entries not assigned here, such as the configuration-maker passes and the statistics set-up,
// keep the defaults of the struct; they are installed through phyConfigSetupSteps() before a run
// that needs them.
PhyConfigSetupSteps defaultSetupSteps() {
  PhyConfigSetupSteps steps;
  // Positions follow the fill order; the physics libraries install the others.
  steps.tableFills[6] = &setDefaultBasisLengthScale;
  steps.tableFills[8] = &initVoigtIndexMaps;
  steps.tableFills[9] = &fillSymTensorMaps;
  steps.tableFills[10] = &fillRegularizationFunctions;
  steps.readConfigFile = [](PhyConfig& config, RunOptions& options) {
    return config.readConfigFile(options);
  };
  steps.setUpSubConfigs = [](PhyConfig& config) { config.setUpSubConfigs(); };
  steps.readNodeCoordinates = [](PhyConfig& config) { config.readNodeCoordinates(); };
  steps.setOutputNames = [](PhyConfig& config) { config.setOutputNames(); };
  steps.getUniformMeshData = [](PhyConfig& config, int& dimension, double& h, int& p) {
    config.getUniformMeshData(dimension, h, p);
  };
  steps.computeXScale = [](PhyConfig& config) { config.computeXScale(); };
  steps.choosePostProcessConfig = [](PhyConfig& config) { config.choosePostProcessConfig(); };
  steps.setUpOrders = [](PhyConfig& config) { config.setUpOrders(); };
  steps.writeSubConfigDumps = [](PhySubConfig& sub, int index) { sub.writeConfigFiles(index); };
  steps.openSubConfigOutputFiles = [](PhySubConfig& sub) { sub.openOutputFiles(); };
  return steps;
}

// Steps and flag share one object, so assigning a fresh SetupState puts both back to their start
// values at once.
struct SetupState {
  PhyConfigSetupSteps steps = defaultSetupSteps();
  bool tablesFilled = false;
};

// The function-local static is built on first use, so other static initialisers may install steps
// whatever order the translation units start in.
SetupState& setupState() {
  static SetupState state;
  return state;
}

// The tables belong to the process: a later script of the same process reuses them.
void resetSetupState() { setupState() = SetupState(); }
// A reset also drops steps installed from elsewhere, and with the flag cleared the next run fills
// the tables again.
const StateResetRegistrar kSetupStateReset("run set-up steps and table flag",
                                           StateScope::PerProcess, &resetSetupState);

void appendRunLine(const char* fileName, const RunOptions& options, int scriptNumber,
                   const RunStatePair& states) {
  // A list that cannot be opened loses its line; the run itself goes on.
  std::ofstream out(fileName, std::ios::app);
  if (!out.is_open()) return;
  out << "version\t" << options.version << "\tscript\t" << scriptNumber << "\trun\t"
      << states.simulation << "\tpp\t" << states.postProcess << "\n";
}

}  // namespace

// The reference is to the process-wide record: a replaced step stays in force for later scripts
// until the state is reset.
PhyConfigSetupSteps& phyConfigSetupSteps() { return setupState().steps; }

bool phyConfigTablesFilled() { return setupState().tablesFilled; }

// Returns the run states found by the script reader. The order of the numbered steps matters,
// because later ones use what earlier ones leave in this record, and a run whose results both
// exist ends at step 5.
RunStatePair PhyConfig::setPhyConfigFiles(RunOptions& options, int scriptNumber,
                                          WaveSlabSolverOneInstantBase* slab, bool ownsSlab,
                                          LinearOperatorDriver* slabDriver, bool ownsSlabDriver) {
  // 1.
  slabInstant = slab;
  ownsSlabInstant = ownsSlab;
  // The slab must be in place before the steps run, since createSubConfigs takes its physics list
  // from slabInstant.
  csdg = slabDriver;
  ownsCsdg = ownsSlabDriver;
  phyConfMaker.scriptNumber = scriptNumber;

  // 2.
  SetupState& state = setupState();
  if (!state.tablesFilled) {
    // Runs in index order, so the length scale at position 6 is set before the Voigt maps at 8;
    // empty positions are skipped.
    for (void (*fill)() : state.steps.tableFills)
      if (fill != nullptr) fill();
    // Set only after the whole loop, so a fill that throws leaves the flag false and the next run
    // starts again from position 0.
    state.tablesFilled = true;
  }

  // 3. What the previous script of the process left is cleared; this record is then the
  // current run again, with its own basis transfers.
  resetRunState();
  installAsCurrentRun();

  // 4.
  const PhyConfigSetupSteps& steps = state.steps;
  // The reader gets options by non-const reference, so the version, flags and rank tested further
  // down are the values it leaves behind.
  const RunStatePair states =
      requiredSetupStep(steps.readConfigFile, "the configuration script reader")(*this, options);

  // 5.
  if (options.version >= 0) {
    appendRunLine("_RunsAll.txt", options, scriptNumber, states);
    // Both parts must be Existent to skip; if only one is, the run goes on. A skipped run returns
    // before node coordinates, output names or file copies are touched. With a negative version
    // nothing is listed and this shortcut is not taken.
    if (states.simulation == Existent && states.postProcess == Existent) {
      appendRunLine("_RunsSkipped.txt", options, scriptNumber, states);
      return states;
    }
  }

  // 6.-8.
  requiredSetupStep(steps.readNodeCoordinates, "reading the node coordinates")(*this);
  requiredSetupStep(steps.setUpSubConfigs, "the sub-configuration set-up")(*this);
  requiredSetupStep(steps.setOutputNames, "the output names and folder")(*this);
  // Has to follow the output-name step: input files requested earlier were only queued, because
  // the output folder was not ready.
  copyQueuedInputFiles();

  // 9.
  if (phyConfMaker.version > 0) {
    requiredSetupStep(steps.applyConfigMakerSettings, "the configuration-maker settings")(*this);
    // The version is tested again because the first pass receives this record and can change it.
    if (phyConfMaker.version > 0)
      requiredSetupStep(steps.applyConfigMakerSecondPass,
                        "the configuration-maker second pass")(*this);
  }

  // 10.
  if (pdePseudoTimeMngr.isRead && pdePseudoTimeMngr.pdeType == pdet_parabolic) {
    int dimension = 0, p = 0;
    double h = 0.0;
    requiredSetupStep(steps.getUniformMeshData, "the uniform mesh data")(*this, dimension, h, p);
    // A negative hUniform or pUniform means "not given", so the mesh value only fills a gap: with
    // h = 0.1, hUniform = -1 becomes 0.1 while 0.05 stays.
    if (h > 0.0 && pdePseudoTimeMngr.hUniform < 0.0) pdePseudoTimeMngr.hUniform = h;
    if (p > 0 && pdePseudoTimeMngr.pUniform < 0) pdePseudoTimeMngr.pUniform = p;
    pdePseudoTimeMngr.dimUniform = dimension;
    // The call takes no arguments, so the uniform size, order and dimension must be stored first.
    const double coefficient = pdePseudoTimeMngr.getUniformParabolicCoefficient();
    // Scales the speed already held, for example 2 with coefficient 3 becomes 6; a coefficient of
    // zero or less leaves it alone.
    if (coefficient > 0.0) waveSpeed *= coefficient;
  }

  // 11.
  requiredSetupStep(steps.computeXScale, "the coordinate scale")(*this);

  // 12.
  if (x2XTransform != nullptr) {
    const std::string name = "xMesh2xMaterialTransformation.txt";
    // The bare name puts the file in the working directory, and an older one is replaced. Unlike
    // the run lists, failing to open it is fatal.
    std::ofstream out(name, std::ios::trunc);
    if (!out.is_open()) QB_FATAL("cannot write " + name + "\n");
    x2XTransform->print(out);
  }

  // 13.-14.
  requiredSetupStep(steps.choosePostProcessConfig, "the post-process configuration")(*this);
  requiredSetupStep(steps.setUpOrders, "the order set-up")(*this);

  // 15.
  if (options.flags[0])
    requiredSetupStep(steps.setUpStatistics, "the run statistics set-up")(*this,
                                                                        options.restartSelect);

  // 16.
  if (options.rank == 0) console() << "PhyConfig files are set." << std::endl;

  // 17.
  if (functionSpliceTable == nullptr) {
    // An existing table is kept with the values it was built from; a new one takes the three
    // parameters as they stand after all the steps above.
    functionSpliceTable = std::make_unique<FunctionSpliceTable>(regEps, tanRegEps, smoothnessLevel);
    functionSpliceTable->setUp();
  }
  return states;
}

// When the slab keeps its continuous solution, the result is false and name is left unchanged.
// Otherwise name is always written, even when it is "none" and the result is false.
bool PhyConfig::getOutflowGridFileName(std::string& name, bool honourSlab) const {
  if (honourSlab && slabInstant != nullptr) {
    const auto keepsContinuous =
        requiredSetupStep(phyConfigSetupSteps().slabKeepsContinuousSolution,
                 "the slab solver's continuous-solution switch");
    if (keepsContinuous(*slabInstant)) return false;
  }
  name = outflowGridFileName;
  return name != "none";
}

void PhyConfig::writeStatisticsSnapshot(int patchCount, double meshTime) {
  // Copied before the write so that the description holds the present level when the restart goes
  // out.
  statisticsDescription.maxElementLevel = maxElementLevel;
  statistics.writeRestart(patchCount, meshTime);
}

}  // namespace qb

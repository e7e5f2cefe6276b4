/*
 * Takes one script from its configuration through pitching and post-processing to a teardown in
 * fixed order. runSimulation builds the configuration, which becomes the global phyConf, then the
 * mesh, and hands both levels of the patch loop to runSpacetimeMesh and pitchPatchLayer. Those two
 * find the configuration through phyConf and the progress console through currentRunConsole, so
 * both have to be in place before the loop starts. The loop takes vertices from the mesh's pitch
 * queue, pitches a patch on each, solves it, and accepts or rejects it. The end summary is written
 * while the configuration still exists.
 */
#include "mesh/runsimulation.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/commonclasses.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "incident/phyfreqdomainconfig.h"
#include "mesh/commandlinevalues.h"
#include "mesh/physicslink.h"
#include "mesh/realphysicslink.h"
#include "mesh/runconsole.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "numerics/phybasistransfers.h"
#include "physics/core/phycelloutput.h"
#include "physics/core/phyerror_hpadaptive.h"

namespace qb {

namespace {

// Stops with a message when no configuration is current, so the patch loop can use the reference
// without testing it again.
PhyConfig& currentRun() {
  QB_CHECK(phyConf != nullptr, "the patch loop runs without a run configuration\n");
  return *phyConf;
}

// With no configuration there is no rank to ask, and the messages are let through.
bool talks() { return phyConf == nullptr || phyConf->runOptions.rank == 0; }

// Installs a run console for the pitching and removes it again, also when the pitching throws.
class RunConsoleInstallation {
public:
  explicit RunConsoleInstallation(RunConsole& console) { setCurrentRunConsole(&console); }
  // Sets null, not the console that was there before, so these installations cannot be nested.
  ~RunConsoleInstallation() { setCurrentRunConsole(nullptr); }
  RunConsoleInstallation(const RunConsoleInstallation&) = delete;
  RunConsoleInstallation& operator=(const RunConsoleInstallation&) = delete;
};

// The frequency-analysis file of a run, chosen while its configuration exists.
std::string frequencyAnalysisFile(const PhyConfig& run) {
  return run.confName == "config/SL/PhyIncidentTest.txt"
             ? "config/SL/_FrequencyAnalysisRE1Sample.txt"
             : "config/SL/_FrequencyAnalysisNNAR3Layer.txt";
}

}  // namespace

bool runSimulation(RunOptions& sims, int scriptNumber, WaveSlabSolverOneInstantBase* slabInstant,
                   bool ownsSlabInstant, LinearOperatorDriver* slabDriver, bool ownsSlabDriver) {
  // The slab arguments pass through unchanged; only the link is added, and its ownership moves
  // into the run.
  return runSimulation(sims, scriptNumber, std::make_unique<RealPhysicsLink>(), slabInstant,
                       ownsSlabInstant, slabDriver, ownsSlabDriver);
}

bool runSimulation(RunOptions& sims, int scriptNumber, std::unique_ptr<newMesh::PhysicsLink> link,
                   WaveSlabSolverOneInstantBase* slabInstant, bool ownsSlabInstant,
                   LinearOperatorDriver* slabDriver, bool ownsSlabDriver) {
  QB_CHECK(link != nullptr, "a run was started without a physics link\n");
  // Without "--verbose" the run's set-up, patch and teardown texts stay quiet: its summaries,
  // progress line, warnings and fatal reports say what matters.
  const VerboseOutputScope verbosity(sims.verbose);
  RunTimer runClock(true);
  // 1.
  RunTimer timer;
  if (scriptNumber >= 0) timer.start();

  // 2.-4. The configuration makes itself the current run (phyConf) when it is built.
  auto config = std::make_unique<PhyConfig>();
  // Returns the state of the simulation and of the post-processing. A part reported as Existent is
  // skipped below even if its flag asks for it.
  const RunStatePair states = config->setPhyConfigFiles(sims, scriptNumber, slabInstant,
                                                        ownsSlabInstant, slabDriver, ownsSlabDriver);
  // Worked out after the set-up because the configuration carries a console switch of its own, and
  // either of the two can silence the summaries.
  const bool summaries =
      sims.rank == 0 && !sims.noConsoleOutput && !config->runOptions.noConsoleOutput;
  // Whether standard output is a terminal decides between a line redrawn in place and separate
  // lines for a file or pipe.
  RunConsole runConsole(summaries, sims.verbose, isatty(STDOUT_FILENO) == 1);
  const bool simulate = sims.flags[0] && states.simulation != Existent;
  if (summaries) writeConsoleLines(runSetupSummary(*config, simulate));

  // 5. A final time of 0 leaves nothing to pitch; no run-log line may read as a finished run.
  std::unique_ptr<newMesh::SDGMesh> mesh;
  // A slab instant keeps the run going even when the final time is exactly 0.
  const bool nothingToRun = config->finalTime == 0.0 && slabInstant == nullptr;
  if (nothingToRun && simulate)
    consoleAlways() << "final time 0: no patch is pitched and the run ends here" << std::endl;
  if (simulate && !nothingToRun) {
    std::vector<double> scale = config->xScale;
    mesh = std::make_unique<newMesh::SDGMesh>(config->m_strInputGeometryFileName,
                                              config->m_strInputPhysicsFileName,
                                              config->constFileName, config->constmapFileName,
                                              link.get(), scale);
    if (config->front) mesh->limitToFinalTime = true;
    {
      // The inner block ends the installation as soon as the pitching is over, so the reports and
      // the finalisation that follow run without a current console.
      const RunConsoleInstallation installed(runConsole);
      // The partitioned mode pitches nothing. Without this call the tally stays "not simulated",
      // and the end summary says that no tents were pitched instead of showing zeros.
      if (!config->runOptions.partitioned)
        runConsole.startPitching(mesh->GetMinFrontTime(), config->finalTime);
      runSpacetimeMesh(*mesh, *link);
      if (!config->runOptions.partitioned) runConsole.finishPitching(*mesh);
    }
    reportPatchesAcceptedAboveTolerance();
    if (!config->runOptions.partitioned) {
      std::string gridName;
      if (config->getOutflowGridFileName(gridName, true)) mesh->PrintOutflowGrid();
      // Needs the mesh for its minimum front time, so it has to run before the teardown below.
      config->FinalizeSimulation(mesh->GetMinFrontTime());
    }
  }

  // 6.
  if (sims.flags[1] && states.postProcess != Existent && !nothingToRun)
    config->finalizePostProcess();

  if (summaries) {
    // Measured only now, so that the post-processing is part of the times in the summary.
    runClock.measure();
    // Clock order: system, steady, high resolution, thread, process, user, system CPU.
    runConsole.tally.wallSeconds = runClock.times[1];
    runConsole.tally.cpuSeconds = runClock.times[5] + runClock.times[6];
    writeConsoleLines(runEndSummary(*config, runConsole.tally));
  }

  // 7.
  double wmax = 0.0;
  // The analysis needs both a non-negative return value from the lookup and a positive number;
  // wmax keeps its 0.0 if nothing is stored in it.
  const bool frequencyAnalysis = configMakerInstance.getValue("wmax", wmax) >= 0 && wmax > 0.0;
  const std::string frequencyFile = frequencyAnalysis ? frequencyAnalysisFile(*config) : "";

  // 8.-12. The texts go out only on rank 0; the configuration's console switch goes with it.
  const bool talk = sims.rank == 0;
  if (talk) console() << "deleting phyConf ...\n";
  config.reset();
  // The global pointed at the configuration just deleted; cleared, it cannot be followed by the
  // teardown steps or by the next run.
  phyConf = nullptr;
  if (talk) console() << "deleting physLink ...\n";
  link.reset();
  if (talk) console() << "deleting mesh ...\n";
  mesh.reset();
  if (talk) console() << "deleting basisTransfer ...\t";
  // The run configuration owned the transfers and has released them with itself; the global
  // only borrowed them.
  resetBasisTransfer();
  if (talk) console() << " done\n";

  // 13.
  if (frequencyAnalysis) {
    // Starts after the teardown, with phyConf null and the mesh freed, so it can rely only on the
    // file name saved above.
    PhyFreqDomainConfig analysis;
    analysis.setUp(frequencyFile);
  }

  // 14.
  if (scriptNumber >= 0) {
    // This timer was started only in script mode, under the same condition.
    timer.measure();
    if (talk) console() << "individualSimulationTime\n" << timer << "\n";
  }
  return true;
}

void runSpacetimeMesh(newMesh::SDGMesh& mesh, newMesh::PhysicsLink& link) {
  PhyConfig& run = currentRun();
  // 1.
  if (!run.runOptions.partitioned) {
    // Set before the first pass, because pitchPatchLayer compares vertex times with the mesh's own
    // final time, not with the configuration's.
    mesh.finalTime = run.finalTime;
    while (!pitchPatchLayer(mesh, link)) {
    }
    return;
  }
  // 2. The partitioned mode divides no work yet: it opens its patch input when asked (the stream
  // records whether the file opened) and pitches nothing.
  std::cerr << "the partitioned run pitches no patch\n";
  std::ifstream patchInput;
  // A failed open only sets the stream's state; it neither throws nor stops the run.
  if (run.runOptions.readPatchOutput)
    patchInput.open(run.outputFileName, std::ios::in | std::ios::binary);
}

bool pitchPatchLayer(newMesh::SDGMesh& mesh, newMesh::PhysicsLink& link) {
  PhyConfig& run = currentRun();
  const bool talk = talks();
  RunConsole* const runConsole = currentRunConsole();

  // 1.
  const bool unlimited = layerIncrementNumPatches == -1;
  // A positive setting is the number of patches for the pass, and other values start at 2. For -1
  // the limit is moved at the end of each round: after k = 5 it becomes 7, so k = 6 still runs and
  // the loop ends only through one of its breaks.
  int limit = layerIncrementNumPatches > 0 ? layerIncrementNumPatches : 2;

  // 2.
  std::ofstream patchOutput;
  if (run.hasOutputFile) {
    // Opening truncates, so each pass starts the file anew. Binary mode is used for the text form
    // as well.
    patchOutput.open(run.outputFileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!patchOutput.is_open())
      QB_FATAL("cannot open the patch output file " + run.outputFileName + "\n");
  }

  // 3.
  int patchCount = run.runOptions.patchCountStart;
  // 4.
  for (int k = 0; k < limit; ++k) {
    if (mesh.pitchQueue.empty()) break;
    // 4.1
    newMesh::SDGVertex* vertex = mesh.pitchQueue.top().get();
    mesh.pitchQueue.pop();

    // 4.2-4.3
    if (vertex->time() >= mesh.finalTime) {
      // The closing patch of the pass: made and freed, never solved.
      const std::unique_ptr<newMesh::SDGPatch> closing(new newMesh::SDGPatch(10));
      break;
    }
    // Without the limit, the cap is the constant that stands for no final time, and a patch may
    // reach beyond the end of the run.
    const double cap = mesh.limitToFinalTime ? mesh.finalTime : newMesh::kNoFinalTime;
    newMesh::SDGPatch* patch = vertex->Pitch(&link, cap);
    QB_CHECK(patch != nullptr, "a pitch gave no patch\n");
    // A patch without a flag counts as 0 and goes on to be solved. 10 ends the pass quietly, 9
    // ends the process. In both cases the patch is deleted here, since neither Accept nor Reject
    // will see it.
    const int flag = patch->flag != nullptr ? patch->flag->value : 0;
    if (flag == 10) {
      delete patch;
      break;
    }
    if (flag == 9) {
      // The run cannot go on: its statistics and run log would claim a finished run.
      delete patch;
      waitForKeys("Error: patch creation failed\n");
      QB_FATAL("patch creation failed\n");
    }
    if (talk) console() << patch->GetID() << "\n";

    // 4.4-4.5
    if (RealPhysicsLink::SolvePatchInLoop(link, patch)) {
      // Accepted before the console hears of it, because tentSolved may read the mesh's minimum
      // front time and should see the front with this patch in it.
      patch->AcceptQuiet(&mesh, &link);
      if (runConsole != nullptr) runConsole->tentSolved(mesh);
      if (run.hasOutputFile) {
        if (run.binaryPatchOutput)
          patch->WriteBinary(&link, patchOutput);
        else
          patch->WriteText(&link, patchOutput);
      }
    } else {
      // Reported first, while the patch can still be asked for its id; Reject comes after the last
      // use of it here.
      if (runConsole != nullptr) runConsole->tentRejected(patch->GetID(), vertex->time());
      patch->Reject(&mesh);
    }

    // 4.6
    ++patchCount;
    // Solved and rejected patches both count, and the count goes on from patchCountStart: with an
    // interval of 100 and a start of 250, the first snapshot comes at 300, after 50 patches. An
    // interval of 0 or less turns snapshots off and also avoids a division by zero.
    if (run.patchCheckInterval > 0 && patchCount % run.patchCheckInterval == 0)
      run.writeStatisticsSnapshot(patchCount, mesh.GetMinFrontTime());

    // 4.7
    if (run.isCsdgSlabRun()) {
      std::string message;
      bool printGrid = false;
      // Fills two separate answers: whether the grid is to be printed and whether the time is
      // reached. The grid goes out first, so it is not lost when both hold and the loop ends.
      const bool reached = run.logMaxTimeReached(mesh.GetMinFrontTime(), message, printGrid);
      if (printGrid) mesh.PrintOutflowGrid();
      if (reached) break;
    }

    // 4.8
    if (unlimited) limit = k + 2;
  }

  // 5.
  if (talk) console() << "Simulation(s) finished\n";
  if (patchOutput.is_open()) {
    patchOutput.close();
    // Checked after the close, because buffered data is written out only then and a full disk may
    // not show earlier.
    if (patchOutput.fail()) QB_FATAL("cannot write the patch output file " + run.outputFileName + "\n");
  }
  return true;
}

// Stores a function pointer in a slot that the lower library provides, so that library can call
// the writer without depending on this one.
void registerRunDriver() { cellPhysicsOutputWriter() = &writeCellPhysicsOutput; }

}  // namespace qb

// The configuration of the spacetime-slab solver: a time-harmonic or steady-state solution found
// by the WaveHoltz iteration, each application of its affine operator being one spacetime-slab run
// of the ordinary simulation. One object holds both the Krylov settings of the base and the slab
// settings here; the driver reads it through LAIndirectMatrixSolveConfig::readConfigFile, which
// calls the three hooks below (read after the base block, readPhysicsConfig at the end of the
// derived settings, releaseStage when the solver drops a stored stage).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/phyauxfunctions.h"
#include "elliptic/ellipticbvpsetupdata.h"
#include "elliptic/waveholtzotherpdeconfig.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/ppgrid.h"

namespace qb {

class WaveSlabSolverManager : public LAIndirectMatrixSolveConfig {
public:
  // Base defaults, then the defaults below; analysisType starts as TimeContinued.
  WaveSlabSolverManager();
  ~WaveSlabSolverManager() override;
  WaveSlabSolverManager(const WaveSlabSolverManager&) = delete;
  WaveSlabSolverManager& operator=(const WaveSlabSolverManager&) = delete;

  // The manager's own "{ key value ... }" block, from the stream the base block was read from. A
  // lone "}" leaves the manager unchanged.
  void read(std::istream& in) override;
  // The derived slab settings (in this order: eigenvector output, keep counts, plain operator,
  // dimensions, physics data files, continuous-time solution, final time, adaptivity staging,
  // instants, exact solutions, stage outputs, physics file of the solid formulation); also makes
  // the folder the slab output names point into.
  void readPhysicsConfig() override;
  // Removes the files of the released stage that the keep counts no longer cover: only regular
  // files of the composed names; a missing file is no error.
  void releaseStage(int current_k, int cumulative_k, int cycle_No, int stageK,
                    int stageCumulativeK, int stageCycle) override;

  // Settles spaceDim, crdSz and spatialMeshName (from the grid initializer when any is unset)
  // once, and sets the process-wide globalCrdSz to crdSz; returns spaceDim > 0.
  bool settleDimensions();

  // ---- read from the block ----
  WaveHoltzOtherPDEConfig whpdeConfig;
  std::string gridInitializerFileName = "ppConifg/TimeLine/SpaceMesh_UniformStressTest.txt";
  PPGridInitializer gridInitializer;
  int adaptive_zeroSlnStep = -1;
  bool has_nepOutput = true;
  // Render and meta files of each stage's grid are many and large: off unless asked for.
  bool print_space_render_meta_files = false;
  // Keep counts of cumulative steps; negative keeps all, -1 is derived from m.
  int num_recent_space_render_meta_files = -2;
  int num_recent_spacetime_render_meta_files = -2;
  int num_recent_grid_files = -2;
  bool print_ordinaryRender = true;
  AxrType xNewType4CONTSln = axr_xNew;
  bool continuousTimeSln = true;
  int orderTimeIntegration = 3;
  int basisPolynomialOrder = 3;
  onOffT printEigenVectorType = oo_partial;
  bool printEigenVectorsOnlyForConvergedSolution = true;
  bool printEigenVectorsImaginaryPart = true;
  int numEigenVectors2Print = 1;
  sdgMethodT spacetimeSolver = sdg_cSDG;
  std::string physicsConfigFileName;
  int spaceDim = 1;
  int crdSz = 4;
  std::vector<std::string> physicsManagerNames;
  // One essential set-up record per physics, owned here (the records are not copyable).
  std::vector<std::unique_ptr<Elliptic_BVP_Manager_EssentialSetupData>> physicsManagers;
  // Stored only: the exact solution and error are computed whenever a physics has one.
  bool compute_xExact_xErrorIfPossible = true;
  bool makeTensorFieldPrint_xExactAfterConvergence = false;
  bool makeTensorFieldPrint_xErrorAfterConvergence = true;
  std::vector<LAOutputFieldType> makeTensorFieldPrintDuringSln;
  bool computerErrorNorm2 = true;
  bool computerErrorNorm8 = true;
  bool computerErrorNorm1 = false;

  // ---- set by the program ----
  int numPhysicsManagers = 0;
  std::string spatialMeshName = "none";
  bool simpleAp = false;
  bool homogeneousProblem = false;
  bool physicsSolverProvidesFinalTime = false;
  bool hasMultipleInstants = false;
  bool separateConvergedSolve = false;
  bool exactSolutionAvailable = false;
  bool cfemDofs = false;
  bool dimensionsSettled = false;
  bool physicsManagersReadInline = false;

  // The essential set-up record of physics index i (null when there is none).
  Elliptic_BVP_Manager_EssentialSetupData* physicsManager(int i) const;
};

}  // namespace qb

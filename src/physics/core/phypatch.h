// The physics side of one spacetime mesh patch: its run options, the mesh cells, elements and
// integration cells built from them, the degree-of-freedom numbering and the per-stage switches
// of the element loop, the statistics record of the patch and the patch system with the solver's
// work data.
//
// The class is declared here, with the operations that need no element; its construction and
// destruction own and delete elements, so they live in the physics library above the elements
// (phypatchbase.cpp): code that builds a patch links qb_physics.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <Eigen/Core>

#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "linalg/lasparsesolve.h"
#include "mesh/meshdatabases.h"
#include "numerics/phyauxiliaryclasses.h"
#include "physics/core/phyphysics.h"
#include "stats/phystatistics.h"
#include "tensor/phyextrmm_stat.h"
#include "tensor/phytensor.h"

namespace qb {

namespace newMesh {
class SDGPatch;
}

class PhyElementBase;
class PhyIntCellBASE;
class PhyTensorField;
class RunTimer;

// The latest and earliest vertex times of a patch and the space position of the latest vertex.
// Elements widen it during their geometry set-up.
struct PhyPatchTimeRange {
  double maxTime = std::numeric_limits<double>::lowest();
  double minTime = std::numeric_limits<double>::max();
  std::vector<double> latestSpacePosition;
};

// The switches of one patch solve, taken from the run configuration when the patch is built.
struct PhyPatchRunOptions {
  // The (values, derivatives) request pair of the stages, read through getStageFlagPair.
  std::array<ValDValReq, 5> stageFlagPairs{{{true, false}, {true, true}, {true, true},
                                            {true, false}, {true, false}}};
  int maxNumInterations = 0;
  int initialGuessMode = 0;
  int initialGuessOption = 0;
  int initialGuessModeAlt = 0;  // the pair that initial-guess mode 3 uses
  int initialGuessOptionAlt = 0;
  bool hpAdaptive = false;
  bool errorAnalysis = false;
  bool successfulSolution = true;
  int adaptivityMode = 0;  // set by the solve
  bool allowNonconvergence = false;
  double minElementSize = 0.0;
  // Set by the set-up from the integration cells.
  bool hasLinearPart = false;
  bool hasNonlinearPart = false;
  bool hasInitialGuessData = false;
  bool isMixed = false;  // both parts
  bool diffusionAdded = false;
  // 0: cells without physics data take them over from their predecessors; 1: the cells' data
  // are read from the patch's input stream.
  std::uint8_t simStage = 0;
};

// The fields of one kind (one pFld) over the whole patch and the tolerances of their convergence
// test.
struct PhyFieldToleranceGroup {
  std::vector<PhyTensorField*> fields;  // borrowed, in patch order (element, physics, field)
  std::vector<int> elementPositions;
  std::vector<int> physicsPositions;
  std::vector<int> fieldPositions;
  double elementMeasure = 0.0;  // of the element that contributed first
  double referenceMagnitude = 0.0;
  double residualTolerance = 0.0;
  double updateTolerance = 0.0;
};

// The constraints that the physics of a patch register for the positivity correction.
struct PhyConstraintRegistry {
  int numConstraints = 0;
};

// Counters that live for the whole run, across the patches of one script run.
struct PhyPatchRunCounters {
  // Patch solves in a row whose pass ended not converged; drives the pseudo-time damping.
  int consecutiveNonconvergentSolves = 0;
  // Nonlinear (or correction) iterations of the last pass.
  int lastIterationCount = 0;
  // Calls of the periodic output step.
  int periodicOutputCounter = 0;
  // Patches accepted although some element missed its error tolerance and no higher order could
  // help: the mesh does not refine its front.
  long long acceptedAboveTolerance = 0;
};

// The run's counters; a script run starts them at zero.
PhyPatchRunCounters& patchRunCounters();

class PhyPatch;

// Watches the solve of a patch from outside (a benchmark or a test that replays a patch): the
// patch holds a borrowed pointer to one while it solves, and calls nothing when it has none.
class PhyPatchObserver {
public:
  virtual ~PhyPatchObserver() = default;
  // After each linear solve of the patch system: the matrix as solved, the right-hand side it
  // was solved with and the solution. The patch's elements and integration cells hold the
  // points and coefficients of the assembly.
  virtual void systemSolved(const PhyPatch& /*patch*/, const SparsePatchSystem& /*system*/,
                            const Eigen::VectorXd& /*rhs*/, const Eigen::VectorXd& /*solution*/) {}
  // After the solve pass and the post-solution stage of an accepted patch, before its
  // integration cells go: they hold the post-solution points.
  virtual void patchSolved(const PhyPatch& /*patch*/) {}
};

class PhyPatch : public newMesh::PhyPatchData {
public:
  // meshPatch may be null (a patch built for a test, a tool or the mesh archive); simStage is 0
  // (plain solve) or 1 (the cells' data come from inputStream), anything else stops. The run
  // options come from the run in progress (their defaults without one).
  explicit PhyPatch(newMesh::SDGPatch* meshPatchIn = nullptr, int simStageIn = 0);
  PhyPatch(const PhyPatch&) = delete;
  PhyPatch& operator=(const PhyPatch&) = delete;
  // Stops, before anything is freed, when an owning count disagrees with its list; in
  // radiative-transfer runs unmarks the element interiors of the patch cells' physics cells; then
  // deletes the elements and the integration cells in index order and releases the rest.
  ~PhyPatch() override;

  // The mesh patch's id; 0 without a mesh patch.
  std::int64_t getPatchId() const;
  // The patch reads its elements' data back from inputStream.
  bool readsRestart() const { return runOptions.simStage == 1; }
  // The (values, derivatives) request pair of a stage: InitialGuess the first stored pair,
  // PreAssembly (1, 0), Assembly the second, PostSol the fourth, PostProcess (1, 0); any other
  // stage stops.
  ValDValReq getStageFlagPair(int intST) const;
  // Where the statistics place the patch: its id, and the space position of its latest vertex
  // followed by that vertex's time (the top of the tent).
  gLoc patchLoc() const;
  // The same written into loc, whose lists keep their storage.
  void patchLoc(gLoc& loc) const;

  // ---- solve driver ----
  // The whole road of one patch: set-up, initial guess, one solve pass, its outcome, outputs and
  // finish. True when the patch is accepted.
  bool solve();
  bool DoInitialGuess();
  // One pass over the elements and the integration cells of computation type compT (0 linear, 1
  // nonlinear, 2 all).
  bool computeStage(int stage, int compT, bool prepareCells);
  bool runElementPreStageHooks(int stage);
  bool runElementPostStageHooks(int stage);
  bool prepareIntCellsForStage(int stage);
  // 0 converged, 1 failure, 2 retry after added diffusion, 3 not converged.
  int solvePass();
  // reason: 0 set-up failed, 1 the pass ended normally, 2 rejected for non-convergence.
  void finish(int reason);
  // A pass that did not converge: marks the patch for refinement and returns false, or stops.
  bool handleNonconvergence();
  void periodicOutputStep();
  // kind 1 or 3.
  void writeCellOutputs(int kind);
  // The finite-difference check of the assembled stiffness blocks over the cells its selector
  // chooses; run by the solve pass when the check is on.
  void runFiniteDifferenceCheck();

  // ---- set-up ----
  bool setUp();
  bool matchFacets();
  bool inheritCellPhysics();
  void classifyCells();
  void buildElements(int mode);
  int setBoundaryFlagIndex(const newMesh::CellH& cell, int mode);
  bool collectElementCells(const newMesh::CellH& cell, std::vector<newMesh::CellH>& group,
                           std::set<int>& flags);
  bool setAfterElementPolyOrderSet();

  // ---- integration cells ----
  void buildIntCells();
  bool makeInflowIntCell(const newMesh::CellH& facet, PhyElementBase* pe, int facetIndexBase,
                         bool isInitial);
  int matchInflowFacet(const newMesh::CellH& facet, PhyIntCellBASE* intCell, PhyElementBase* pe,
                       int facetIndexBase, bool isInitial);
  bool makeOutflowIntCell(const newMesh::CellH& facet, PhyElementBase* pe, int facetIndexBase);
  bool matchOutflowFacet(const newMesh::CellH& facet, PhyIntCellBASE* intCell,
                         PhyElementBase* pe, int facetIndexBase);
  int makeInteriorIntCell(const newMesh::CellH& cell);
  // mode 1 inflow, 2 outflow.
  int facetCofaces(const newMesh::CellH& facet, int mode, std::vector<newMesh::CellH>& cells,
                   std::vector<int>& facetIndices);
  int facetNeighboursInPatch(const newMesh::CellH& cell, int facetIndex,
                             std::vector<newMesh::CellH>& cells, std::vector<int>& facetIndices);

  // ---- patch system ----
  int solveNonlinear();
  bool solveLinear(bool nonlinear);
  // Solves system with solutionUpdate as right-hand side, in place, and shows the observer.
  bool solveObserved(SparsePatchSystem& system);
  void distributeUpdate(int iteration, int rampCount);
  void addLinearPart();
  // In parabolic runs with pseudo time: the mass blocks of every physics with active reaction
  // data, scaled by 1 / (smallest pseudo time step x the damping factor of (count, iteration)),
  // appended to stiffness and, after the first iteration, their product with solutionUpdate
  // added to residual. At iteration 0 the physics set up their terms and the elements build the
  // blocks.
  void addPseudoTimeDamping(int count, int iteration);
  bool allElementsWithoutDiffusion();
  bool checkConvergence();
  void buildFieldTolerances();

  // ---- positivity correction ----
  int constrainedCorrection();
  int constrainedIteration();
  void setUpConstrainedSystem();
  void updateConstraintRows();
  void computeFullCoefUpdate(int iteration);
  bool testConstrainedConvergence();
  void finalBlockCorrection();

  // ---- output and reader ----
  void write(std::ostream& out);
  void readCellPhysics();
  void printPatchGeometry(std::ostream& patchOut, std::ostream& elementOut, std::ostream& nodeOut,
                          std::ostream& extraOut1, std::ostream& extraOut2,
                          bool spaceVertexIds, bool withFacets);
  void printElementsAndIntCells(int n);
  void writeFailureDump();

  // ---- identity and mode ----
  newMesh::SDGPatch* meshPatch = nullptr;  // borrowed
  PhyPatchObserver* observer = nullptr;    // borrowed; null for the run's own solves
  std::uint8_t binaryIO = 0;               // inputStream holds the binary form
  std::istream* inputStream = nullptr;     // borrowed
  PhyPatchRunOptions runOptions;

  // ---- cells, elements and integration cells ----
  std::vector<newMesh::CellH> patchCells;
  std::vector<int> cellReadOrder;  // simStage 1: positions of patchCells by ascending cell id
  std::vector<newMesh::CellH> activeCells;
  int num_active_cells = 0;
  std::vector<std::unique_ptr<PhyElementBase>> phyElementsBase;  // element i has index i
  int num_elementsBase = 0;
  std::vector<std::unique_ptr<PhyIntCellBASE>> phyIntsBase;  // in creation order
  int num_phyIntsBase = 0;
  std::vector<PhyIntCellBASE*> linearIntCells;  // borrowed from phyIntsBase
  int num_linearIntCells = 0;
  std::vector<PhyIntCellBASE*> nonlinearIntCells;  // borrowed from phyIntsBase
  int num_nonlinearIntCells = 0;

  // ---- degrees of freedom and stage switches ----
  DofLayout patchDof;
  std::vector<int> dofStart;  // num_elementsBase + 1 entries once numbered
  std::vector<int> elementPreStageFlags;  // 5 entries, indexed by stage
  std::vector<int> intCellStageFlags;
  std::vector<int> elementPostStageFlags;
  PhyPatchStatistics patchStats;
  PhyPatchTimeRange timeRange;

  // ---- coupling of mixed patches ----
  std::vector<std::vector<int>> coupledElements;
  std::vector<bool> hasCoupling;

  // ---- patch system and solver work data (sized by the solve) ----
  double addedDiffusion = 0.0;
  std::map<phyF, PhyFieldToleranceGroup> fieldTolerances;
  SparsePatchSystem stiffness;
  SparsePatchSystem stiffness_lin;
  Eigen::VectorXd residual;
  Eigen::VectorXd residual_lin;
  Eigen::VectorXd solutionUpdate;
  Eigen::VectorXd residualScale;
  Eigen::VectorXd violationScalar;
  PhyConstraintRegistry constraintRegistry;
  Eigen::VectorXd multipliers;
  Eigen::MatrixXd borderedMatrix;
  Eigen::MatrixXd constraintGradients;
  Eigen::VectorXd kktResidual;
  Eigen::VectorXd newtonStep;
  // The integration cells assemble stiffness blocks while it is set.
  bool computeStiffness = true;
  // The elements compute the gradients of the tensor fields.
  std::uint8_t tensorFieldGradientsRequested = 0;
  // Sum of the interface quantities of the patch's facet points.
  double interfaceSum = 0.0;
  // The elements' field output leaves out their names.
  bool suppressElementNames = false;
  // 1 from construction until the patch has finished.
  std::uint8_t unfinished = 1;
  // Read and set by the hp-adaptivity steps: the patch is accepted, and is solved again with new
  // orders.
  bool accepted = true;
  bool resolveWithNewOrders = false;
  // Set by the order decision of a physics: 1 when the orders of its fields were raised, 0 when
  // a field was capped at its largest order.
  int passFlag = 0;

  // ---- fdcheck ----
  // The term-evaluation flags (off, on): the finite-difference check raises the first while it
  // evaluates the reference blocks of a single term and lowers it again.
  std::array<std::uint8_t, 2> termEvaluationFlags{{0, 1}};
};

// A system's matrix in the debug dumps: dense while it has at most 2000 rows and columns, else a
// line saying so and its non-zero entries (row, column, value), one per line.
void writeSystemMatrix(std::ostream& out, const SparsePatchSystem& system);

// The binary integer lists of the patch output: a 4-byte little-endian count, then the items.
// Reading replaces the list; a cut stream or a negative count stops with
// "invalid file format for reading integer\n".
void writeIntList(std::ostream& out, const std::vector<int>& values);
void readIntList(std::istream& in, std::vector<int>& values);

// The key of a vertex in the patch geometry print. Keys compare by id; with compareCoords, equal
// ids further by the shorter coordinate list, then by the coordinates in order. Every key of one
// map carries the same compareCoords (two keys that differ there stop).
struct PatchVertexKey {
  std::int64_t id = 0;
  std::vector<double> coords;
  bool compareCoords = false;

  bool operator<(const PatchVertexKey& other) const;
};

// Gives a target tensor that has no shape yet the order, storage type and dimensions of source;
// a shaped target stays as it is.
void initTensorShape(vTensor<double>& target, const vTensor<double>& source);

// Registers the patch with the mesh archive (written and read as its base part); start-up calls
// it after registerPhysicsCore.
void registerPhysicsPatch();

}  // namespace qb

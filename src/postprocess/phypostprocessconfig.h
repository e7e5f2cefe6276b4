// The post-processing configuration of a run: the file it reads (a fixed value sequence, then the
// blocks of the tree generators), the exact-solution comparison, orders and measures it derives, the
// generators that make the simplex sets and processes of its trees, the assembly of those trees,
// the end-of-run finalisation with its operation-cost files, and the start-up function that hands
// the run configuration its set-up steps.
#pragma once

#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <deque>
#include <vector>

#include "common/dtree.h"
#include "common/phyauxfunctions.h"
#include "config/simplexprocessconfig.h"
#include "physics/error/phyreferencesolutions.h"
#include "postprocess/phypostprocess.h"
#include "postprocess/simplexsolver.h"
#include "postprocess/solveline.h"

namespace qb {

class PhyPostProcessConfig;

// Kinds of simplex-to-void generators (s2vg_proj, s2vg_integration, s2vg_eval) and the vertex
// selection of the evaluation output, with their readers (common/phyauxfunctions.h).
using s2vGenT = s2vgMethodT;
using vertSelT = vertSelMethodT;

// A reference of a simplex-to-void generator that names no set, and the unset offset factor.
constexpr int kUnusedGeneratorReference = -123;

// One operation of the post-processing tree as the configuration file gives it: a
// simplex-to-simplex generator makes at most one set, a simplex-to-void generator at most one
// process; both say where in the tree it is attached.
class simp2SimpVoidConfigGenerator {
public:
  dTreeIndValGenIO tvidGen;
  // The variant of the generator; negative is refused when it makes its object.
  int defaultNo = -1;
  // 0 disabled, 1 enabled, -1 enabled under the assembly's conditions.
  int enforceType = -1;
  // Set by the assembly: the set index of a set generator, the followed set indices of a process.
  std::vector<int> treeLevel;
  // Above 0: the output-set count the assembly uses instead of numOutputSets().
  int numRefIndex = -1;
  // Positions, in the set generator list, of the generators whose sets a process follows.
  std::vector<int> s2sIndices4s2vGenerators;
  // When set, each position above is shifted by this factor times the run's space dimension.
  int s2sDimFactor4OffsetsIns2vGenerators = kUnusedGeneratorReference;

  simp2SimpVoidConfigGenerator() = default;
  simp2SimpVoidConfigGenerator(const simp2SimpVoidConfigGenerator&) = delete;
  simp2SimpVoidConfigGenerator& operator=(const simp2SimpVoidConfigGenerator&) = delete;
  virtual ~simp2SimpVoidConfigGenerator() = default;

  // New objects owned by the caller; null when the generator declines.
  virtual std::unique_ptr<simp2SimpSet<PhySimplex>> newSimp2SimpSet(PhyPostProcessConfig& config);
  virtual std::unique_ptr<TreeObjectProcess<PhySimplex>> newSimp2VoidProcess(
      PhyPostProcessConfig& config);
  // A sim2SimT value for set generators, 0 for the others.
  virtual int getKind() const { return 0; }
  virtual bool isSolution() const { return false; }
  virtual void setBoundaryOnly(bool) {}
  virtual bool isSet(const PhyPostProcessConfig&) const { return enforceType != 0; }
  // The generator's own keys, up to the "}" that closes its block.
  virtual void read(std::istream& in);
  virtual int numOutputSets() const { return 1; }
  // Configures out from tvidGen and the index bounds of the tree levels.
  virtual void addToTree(const std::vector<int>& bounds, dTreeIndValGen& out);

  // "{ parent { <keys> }": the opening of the block and its common keys.
  void readParentBlock(std::istream& in);
  // The common settings as key-value lines.
  virtual void print(std::ostream& out) const;
};

// Divides a simplex one level down the element hierarchy.
class simp2SimpConfigGeneratorDiv : public simp2SimpVoidConfigGenerator {
public:
  bool onlyOperateCellsHavingFacetOnBoundary = false;
  int sel_b2t = -1;
  // 0 false, 1 true, otherwise true at set index 0 and the solution flag further down.
  int sel_No_b2t = -1;

  std::unique_ptr<simp2SimpSet<PhySimplex>> newSimp2SimpSet(PhyPostProcessConfig& config) override;
  int getKind() const override { return simpDiv; }
  void setBoundaryOnly(bool flag) override;
  int numOutputSets() const override;
};

// Cuts simplices at the values of a point sequence of one coordinate.
class simp2SimpConfigGeneratorSln : public simp2SimpVoidConfigGenerator {
public:
  divPtSequence sequence;
  lin_solT solT = bisectionLineSln;
  double tolY = -1.0;
  double tolX = -1.0;
  bool returnTrue = false;
  int maxNumIter = -1;

  std::unique_ptr<simp2SimpSet<PhySimplex>> newSimp2SimpSet(PhyPostProcessConfig& config) override;
  int getKind() const override { return simpSol; }
  bool isSolution() const override { return true; }
  void read(std::istream& in) override;
  int numOutputSets() const override { return sequence.numPoints(); }
};

// Projects the fields of a simplex on a basis.
class simp2VoidConfigGeneratorProjection : public simp2SimpVoidConfigGenerator {
public:
  std::unique_ptr<TreeObjectProcess<PhySimplex>> newSimp2VoidProcess(
      PhyPostProcessConfig& config) override;
};

// Integrates the fields of a simplex, with the comparison against the exact solution when the run
// has one.
class simp2VoidConfigGeneratorIntegration : public simp2SimpVoidConfigGenerator {
public:
  ppComputeFlag computeFlags;
  // The error log of the integrals; the process it makes borrows it.
  std::unique_ptr<std::ofstream> errorLog;

  std::unique_ptr<TreeObjectProcess<PhySimplex>> newSimp2VoidProcess(
      PhyPostProcessConfig& config) override;
  void read(std::istream& in) override;
};

// Writes the vertex values of a simplex into files keyed by the leading entries of its path.
class simp2VoidConfigGeneratorEvalIO : public simp2SimpVoidConfigGenerator {
public:
  PhySimplexProcessEvalIO* evalProcess = nullptr;  // the last one made; owned by the configuration
  std::string fileBaseName = "ppFreeFormat";
  bool isBinary = false;
  int printLevel = 0;
  bool forwardPrintLevelDirection = true;
  int printIndicesOption = 2;
  bool printTextSeparators = true;
  vertSelT vertSelMethod = cs_Vert;

  std::unique_ptr<TreeObjectProcess<PhySimplex>> newSimp2VoidProcess(
      PhyPostProcessConfig& config) override;
  void read(std::istream& in) override;
  void addToTree(const std::vector<int>& bounds, dTreeIndValGen& out) override;
};

// A set generator of kind sim2SimT (1 solution, 3 division); another kind stops.
std::unique_ptr<simp2SimpVoidConfigGenerator> createS2SGenerator(int kind);
// A process generator of kind s2vGenT; another kind stops.
std::unique_ptr<simp2SimpVoidConfigGenerator> createS2VGenerator(int kind);

// The post-processing configuration of one run.
class PhyPostProcessConfig : public SimplexProcessConfig<PhySimplex> {
public:
  bool processAllGenerators = false;
  // Negative: read, but the post-processing stays off.
  int versionN = 0;
  int minPolyOrder4Integration = 0;
  double tolY = 1e-9;
  int maxNumIter = 100;
  double tolX = 1e-9;
  bool printInto1File = true;
  bool printIndividualDataName = true;
  // Hides the base member: it adds a leading level for the start set to every index bound.
  bool addStartSimplexSet_2Tree = true;
  PhyRefSln* exactRefSln = nullptr;  // in a sub-configuration of the run; not owned
  int exactSlnPhysicsType = 0;
  std::vector<std::unique_ptr<simp2SimpVoidConfigGenerator>> s2sGenerators;
  std::vector<std::unique_ptr<simp2SimpVoidConfigGenerator>> s2vGenerators;
  bool hasSolutionGenerator = false;
  bool exactSolutionOrdersFound = false;
  bool exactSolutionAvailable = false;
  int maxPolyOrder = -1;
  // -1 in hp-adaptive runs: each element's own order.
  int integrationOrder = -1;
  double domainMeasure = 1.0;
  double spacetimeMeasure = 1.0;
  // The projection selector and the basis of each selector value (BasisType, BasisMode, order).
  // The file gives entries 1 and 3; entries 0 and 2 follow them (starting at 0).
  int ppt = 1;
  int baseTypes[4] = {0, 0, 0, 0};
  int basisModes[4] = {0, 0, 0, 0};
  int basisOrders[4] = {0, 0, 0, 0};

  PhyPostProcessConfig() = default;
  ~PhyPostProcessConfig() override;

  void readAndInitialize(const std::string& fileName, bool skipInitialize);
  // False only when neither the file nor the default file could be opened.
  bool read(const std::string& fileName);
  bool read(std::istream& in);
  void readProjectionBasis(std::istream& in);
  bool isActive() const { return versionN >= 0; }
  void print(std::ostream& out);
  // Exact solution, orders, measures, then the tree assembly and the trees.
  void initialize() override;
  // The processes' finalisation, the operation-cost files, then the generators are deleted.
  void finalizeProcesses() override;
  void writeOperationCosts(const std::string& baseName);
  // The values of the enabled solution set over the time; two such sets stop.
  void getTimeSolutionValues(std::vector<double>& values) const;

  // Hands one element of an accepted patch to the trees: a level-1 simplex of it enters at the
  // root (above the root without the start level); the sets of a node turn what reached its
  // parent into what reaches it, its processes then act on that, and its children follow depth
  // first. A node's simplices go when its subtree is done.
  void processElement(PhyElementBase& element);

  // The first three steps of initialize and the tree assembly, on their own.
  void setUpExactSolution();
  void setUpOrders();
  void setUpMeasures();
  void assembleTrees();

private:
  using SetNode = dtree<ProcessRefList<simp2SimpSet<PhySimplex>>>;
  using ProcessNode = dtree<ProcessRefList<TreeObjectProcess<PhySimplex>>>;
  // Appends to out what the sets of node make of the simplices that reached its parent.
  static void applySets(const SetNode& node, std::vector<PhySimplex>& parents,
                        std::vector<PhySimplex>& out);
  void walk(const SetNode& node, const ProcessNode* processes, std::vector<PhySimplex>& simplices,
            std::size_t depth);
  // The list of the simplices at depth k of the walk (k = 0 the element's start simplex), owned
  // by the configuration and so released with the run's: emptied when its node is done, it keeps
  // its storage for the next element. A deque, so that a deeper list never moves a shallower one.
  std::vector<PhySimplex>& simplicesAt(std::size_t depth);
  std::deque<std::vector<PhySimplex>> simplicesByDepth;
};

// Installs the run configuration's set-up steps of the post-processing configuration, the release
// of its record and the walk of a patch's elements through its trees. Called at start-up.
void registerPostProcess();

}  // namespace qb

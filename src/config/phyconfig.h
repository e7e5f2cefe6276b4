// The run configuration of one script run: everything the configuration script, the physics file,
// the sub-configuration files and the set-up decide for the run, with the objects that live
// exactly as long as the run. Every part of the program reaches the current one through phyConf.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "config/coordmanager.h"
#include "config/dirtimeseqbc.h"
#include "config/pdepseudotimemngr.h"
#include "config/phyauxiliaryclasses.h"
#include "config/runcompletion.h"
#include "config/runrecordreleases.h"
#include "mesh/elementphysicsset.h"
#include "mesh/runoptions.h"
#include "numerics/cellselectiveprinting.h"
#include "scriptgen/phyconfigmaker.h"
#include "stats/phystatistics.h"
#include "tensor/gcoord.h"

namespace qb {

class PhyPreCompute;
class PhyBasisTransfers;
class FunctionSpliceTable;
class FunctionSplice;
class CrdDependentFunc;
class ExplicitTriCrdDependentFunc;
class InhomogeneousFunctionEvaluator;
class x2X;
class PhyMatPtDatabase;

// The hp block of the configuration script.
struct PhyHpFlags {
  int elementSizeOpt = 0;
  int hp_sizeOpt = 0;
  double hp_hNormalizerFactor = 2.0;
};

class PhyConfig {
public:
  // Builds the defaults; creates the run's basis transfers (deleting those of an earlier run), the
  // precomputed tables and an empty mesh-to-material transformation; becomes phyConf and installs
  // what the lower libraries read of the run (coordinate manager and facts, precomputed tables,
  // console switch).
  PhyConfig();
  PhyConfig(const PhyConfig&) = delete;
  PhyConfig& operator=(const PhyConfig&) = delete;
  // Releases what the record owns in a fixed order, then removes what it installed.
  ~PhyConfig();

  // The element physics set of a cell descriptor; found tells whether the descriptor has physics
  // (for a marked descriptor, negative first flag, also interior integration). An index beyond
  // the sets gives the first set with found false.
  ElementPhysicsSet& getElementPhysicsSet(const GPDescriptor& descriptor, bool& found);
  // The run belongs to a slab solve driven by a slab driver.
  bool isCsdgSlabRun() const { return csdg != nullptr; }
  // Component 0 of the property key of descriptor {1} in the slab instant's first essential
  // set-up record of the solid (physics type 2); false (value unchanged) without an instant, a
  // solid record or the property.
  bool getSlabSolidMaterialValue(int key, double& value) const;
  // Inside a slab instant with an electromagnetic record: component 0 of property 0, 1, 2 or 3
  // (key mod 1000 = 0, 30, 100 or 130) of descriptor {key / 1000 + 1}; false (value unchanged)
  // for other keys, outside an instant or without the record or property.
  bool getSlabInstantEMMaterialValue(int key, double& value) const;
  // The values of the slab instant that replace what the PDE-type file gives (none outside one).
  PseudoTimeInstantValues slabPseudoTimeValues() const;

  // The bounds of the solved region: minima, maxima (3 columns, padded with 0), then the times.
  void printSolvedExtent(std::ostream& out) const;
  // Writes the extent into the prerender meta file and the selective output's meta file, each
  // only when named; a file that cannot be opened stops naming it.
  void writeSolvedExtent() const;

  // "<outputDirectory>/<runName><suffix>.<extension>" ("txt" when empty).
  existStateT probeOutputFile(const std::string& suffix, const std::string& extension = "txt") const;
  // Lets the script compose its tags (a script run also tags runName), then checks whether the
  // run's outputs already exist.
  bool checkFinishedRun(const RunOptions& options, RunStatePair& states);

  // Set-up of the run statistics from the sub-configurations' description, completed with the
  // output names, maxElementLevel, the statistics interval and the restart request of this record.
  // A fresh start lays the statistics out; a restart restores them and takes back maxElementLevel
  // and the patch counter.
  void setUpStatistics(StatisticsLayout layout);

  // The record owns the triangle-mesh function until it becomes the inhomogeneous-field evaluator.
  void setTriMeshFunction(std::unique_ptr<ExplicitTriCrdDependentFunc> function);
  // Hands the triangle-mesh function over to the evaluator slot (it stays reachable through
  // triMeshFunction); false when there is none.
  bool makeTriMeshFunctionEvaluator();

  // ---- reading the configuration script ----
  // Reads the positional configuration script named by the run options (or by the
  // configuration-maker script). (Nonexistant, Nonexistant) after a full read; the run-completion
  // pair when the outputs already exist; (Existent, Existent) when the script is not selected.
  RunStatePair readConfigFile(const RunOptions& options);
  // "{ regEps v tanRegEps v smoothnessLevel n }"; a negative tanRegEps becomes regEps.
  void readRegularizationBlock(std::istream& in);
  // "{ coefficient y|n pointWise y|n }".
  void readCoefficientBlock(std::istream& in);
  // "xMesh2XMaterial <file>|none ... }" after its opening "{": the mesh-to-material transform.
  void readMeshToMaterialBlock(std::istream& in);
  // Makes the inhomogeneous-field evaluator that the script names (none for "none"/"None"/"").
  void setUpInhomogeneousEvaluator();
  // Input files named while the script is read go through copyToOutputDirectory: they wait in
  // its queue until the output folder exists.
  // Reads the mesh's physics file in the middle of the script (readPhysicsFile; null: nothing is
  // read there).
  static void (*physicsFileReader)(PhyConfig&);
  // Reads the sub-configuration list of the script (createSubConfigs; null: the list is not
  // read, so a script that has one cannot be read past it).
  static void (*subConfigListReader)(PhyConfig&, std::istream&);

  // ---- run identity and file names ----
  RunOptions runOptions;
  bool binaryPatchOutput = true;
  bool treePostProcessActive = false;
  std::string confName;
  std::string postProcessConfigName;
  std::string m_strInputGeometryFileName;
  std::string meshnameWOExtWOsize;
  std::string m_strInputPhysicsFileName;
  std::string constFileName;
  std::string constmapFileName;
  std::string runName;
  std::string outputDirectory;
  std::string patchTmpFileName;
  std::string outputFileName;
  bool hasOutputFile = false;
  std::string prerenderFileName;
  std::string prerenderMetaFileName;
  std::string geomCodeFileName;
  std::string groupNumberFileName;
  bool front = false;
  double finalTime = 0.0;
  // ---- load parameters of the solid test loads ----
  std::array<double, 3> loadParameters{{0.0, 0.0, 0.0}};
  double pulseDuration = 0.0;
  double pulseParameter = 0.0;
  double scaleParameter = 0.0;  // signed
  bool wideLoadPatch = false;
  double pitchFactor = 0.0;
  int patchCheckInterval = 0;
  int metaRewriteInterval = 0;

  // ---- computation types, coordinates and orders ----
  std::vector<int> starCompT;
  std::vector<int> baseCompT;
  std::array<int, 3> basisTypeUsed{};
  CoordManager coordMng;
  PdePseudoTimeMngr pdePseudoTimeMngr;
  std::vector<int> feOrderMax;
  std::array<int, 5> geomBaseEDimOrderMax{};
  std::vector<int> stDimOrderMax4PAdaptivity;
  bool raiseQuadOrders = false;
  bool coefficient = false;
  bool pointWise = false;
  // The sub-configuration whose physics print their field values at sample points.
  int printFieldsSubConfigIndex = 0;
  std::array<int, 4> precomputeOrders{};
  // Wave speed of every cell when positive.
  double waveSpeed = 0.0;
  // The electromagnetic reference boundary values prescribe E (not H) when the extrusion type is
  // 3 or the patch computation type is not 1.
  int extrusionType = 0;
  int patchComputationType = 0;

  // ---- adaptivity and the patch solve ----
  bool h_adaptive = false;
  bool hp_adaptive = false;
  PhyHpFlags phy_hp_flags;
  double hp_hNormalizer = 0.0;
  char inequalityConstraint = 0;
  char fluxCorrection = 0;
  bool hpAdaptivityOptionSwitch = false;
  // A generated script gave hp values ("hp" entry); with the switch above it makes hp active.
  bool hpValuesFromScript = false;
  bool hpActive = false;
  bool adaptive = false;
  int adaptivityFlag = 0;
  bool hp_adaptiveElementOrders = false;
  bool postSolutionStage = false;
  double sourceScale = 0.0;
  int maxElementLevel = 0;
  // Bit 0: the elements raise maxElementLevel to their inflow level.
  int firstOptionFlags = 0;
  bool emDispersion = false;
  InitialGuessOptions initialGuess;
  int patchSolveOptionA = 0;
  int multicell = 0;
  BasisMode basisModeLowerDimCells = noBasisM;
  BasisMode basisModeOneCellElements = noBasisM;
  BasisMode basisModeMultiCellElements = noBasisM;
  bool tolRNegative = false;
  std::map<int, std::vector<int>> reflectionBndryVals;
  std::map<int, int> spacialBndyTypes;
  std::map<int, DirTimeSeqBC> bndyTimeSequences;
  int maxNumInterations = 0;
  double TOL_R = 0.0;
  double TOL_X = 0.0;
  double convergenceTolerance = 0.0;
  int m_l1orl2normForConvergence = 0;
  bool iterationSwitch = false;
  int patchSolveOptionB = 0;
  double patchSolveValue = 0.0;
  bool treatInflowFacetAsInitial = false;
  FDCheckSettings fdCheck;
  // The patch solve may add diffusion, when a physics asks for it, and solve again.
  bool addDiffusion = false;
  bool hasRTE = false;
  bool anySubConfigNonlinear = false;
  // Integration cells set up local facet frames; interior and boundary facets then use one when
  // facetLocalFrame is set.
  bool localFrameSwitch = false;
  bool facetLocalFrame = false;

  // ---- settings the physics and the patch solve read ----
  // Integration weights are multiplied by the first coordinate (radius).
  bool axisymmetric = false;
  // Replaces 1/r in axisymmetric runs when present.
  std::unique_ptr<FunctionSplice> radialFunction;
  // Added diffusion of the physics file; the nonlinear advection flux of mode 2 uses half of it.
  double addedDiffusionFactor = 0.0;
  // Length of the smooth load ramp of the built-in problems.
  double rampTime = 0.0;
  // The nonlinear update is scaled by relaxationFactor (1 outside [0, 1]) when on.
  bool relaxationOn = false;
  double relaxationFactor = 0.0;
  // 1: a linear patch is corrected so that its constrained values stay non-negative.
  int constrainedCorrection = 0;
  // 1: the violations left after that correction are corrected element by element.
  int finalCorrection = 0;
  double minElementSize = 0.0;
  // Shock capturing: reference constant c0, ramp half-width kappa, and c1, c2 of the viscosity.
  double shockCapturingC0 = 0.0;
  double shockCapturingKappa = 0.0;
  double shockCapturingC1 = 0.0;
  double shockCapturingC2 = 0.0;
  // The term loops of interiorT and boundaryT facets leave out the sdx terms whose factor is not
  // negative.
  bool skipNonNegativeSdxTerms = false;
  // A sub-configuration uses average star values on a facet kind.
  bool hasAverageStar = false;
  // A sub-configuration computes element error terms.
  bool computesElementErrors = false;
  // Element orders are carried across fronts (a physics' hp settings ask for it).
  bool frontOrderTransfer = false;
  // 1: the base basis of a tensor-field component leaves the time part out (one dimension less).
  int tensorFieldTimeBasisFlag = 0;
  // Each basis of an element keeps the lists of the fields and components that use it.
  bool perBasisFieldLists = false;
  // How an element measures its diameter; only 0 (over its vertices) is supported.
  int elementComputeOption = 0;
  // The length that normalised element diameters are divided by.
  double referenceLength = 0.0;
  // Integration cells take the star-value requests of their elements' sub-configurations.
  bool subConfigFieldRequests = false;

  // ---- sub-configurations and run-wide objects ----
  std::map<int, int> physicsType2SubConfig;
  std::map<int, std::set<int>> fld2SubConfigIndices;
  int numConfig = 0;
  std::vector<int> physicsTypes;
  std::vector<RunRecordPtr<PhySubConfig>> subConf;
  // Material holders; entry i is deleted only when ownsSubConfig4MatDB[i] is true (all of them
  // when that list is empty): a holder may be a sub-configuration itself or belong to a slab.
  std::vector<PhySubConfig4MatDB*> subConfig4MatDB;
  std::vector<bool> ownsSubConfig4MatDB;
  // Holder i (null when none); i must be a sub-configuration index of the run.
  PhySubConfig4MatDB* getSubConfig4MatDB(int i) const;
  // The material database of holder i, or null.
  PhyMatPtDatabase* getMatDatabase(int i) const;
  // What the run statistics read of this record; they keep a pointer to it for the whole run.
  StatisticsLayout statisticsDescription;
  PhyStatistics statistics;
  PhyConfigMaker phyConfMaker;
  std::unique_ptr<PhyPreCompute> preCompute;
  std::vector<ElementPhysicsSet> elementPhysicsSets;
  std::unique_ptr<FunctionSpliceTable> functionSpliceTable;
  double regEps = 3e-05;
  double tanRegEps = -3e-05;
  int smoothnessLevel = 2;
  std::map<std::int64_t, std::array<double, 4>> nodeCoordinates;
  std::map<std::int64_t, int> cellDimension;
  std::map<std::int64_t, std::vector<std::int64_t>> cellVertices;
  std::map<std::int64_t, GPDescriptor> cellDescriptor;
  std::vector<double> meshMinCorner = std::vector<double>(4, std::numeric_limits<double>::max());
  std::vector<double> meshMaxCorner = std::vector<double>(4, std::numeric_limits<double>::lowest());
  std::vector<double> xScale = std::vector<double>(4, 1.0);
  std::map<int, std::array<double, 4>> subConfigXScaleSpecs;
  // 100 times the smallest normal double.
  double maxWaveSpeed = 2.2250738585072014e-306;
  std::map<int, double> subConfigMaxWaveSpeed;
  std::array<std::map<std::int64_t, GPDescriptor>, 4> cellDescriptorsByDim;
  std::vector<double> solvedMinCorner = std::vector<double>(4, std::numeric_limits<double>::max());
  std::vector<double> solvedMaxCorner =
      std::vector<double>(4, std::numeric_limits<double>::lowest());
  std::vector<double> meshExtent;
  double maxMeshExtent = 0.0;
  double minMeshExtent = 0.0;
  double solvedTMin = std::numeric_limits<double>::max();
  double solvedTMax = std::numeric_limits<double>::lowest();
  RunRecordPtr<PhyPostProcessConfig> treePostProcessConfig;
  KeyedOutputStreamCache outputStreams;
  // The time slice at finalTime: after each patch the elements write the field values at the
  // points of orders (elementDumpPointsA, elementDumpPointsB) of their outflow facets on it into
  // stream A, the evaluation option elementDumpDerivatives, and the header once into stream B
  // (elementDumpCount: 0 not yet collected, 1 collected, 2 written).
  bool elementDump = false;
  bool elementDumpDerivatives = false;
  int elementDumpPointsA = 8;
  int elementDumpPointsB = 2;
  std::ofstream elementDumpStreamA;
  std::ofstream elementDumpStreamB;
  int elementDumpCount = 0;
  // The time slice prints every value less 1.
  bool elementDumpSubtractOne = false;
  PrintFlds4Cells printFlds4Cells;
  // How the two sides of an interface cell with equal side descriptors are ordered: (0, 1) when
  // on and the component sum of the facet normal is negative, or off and it is not; else (1, 0).
  bool interfaceOrientation = false;
  // The cell descriptors of the incident-field interface (the descriptor block of the
  // configuration file or the incident wave's selected descriptor): facet sides on them get the
  // incident field added around their star values. Empty: no side is corrected.
  std::set<GPDescriptor> cellDescriptorSet;
  int cellDescriptorMode = 0;
  std::unique_ptr<AdaptivityLogFiles> adaptivityLogFiles;
  std::unique_ptr<SelectiveFieldsOutput> selectiveFieldsOutput;
  int outputKind = 0;
  std::array<int, 2> slabMinOrders{{-1, -1}};
  // Deleted with the record only when ownsSlabInstant (the slab solver may keep its instant).
  WaveSlabSolverOneInstantBase* slabInstant = nullptr;
  bool ownsSlabInstant = true;
  std::string outflowGridFileName = "none";
  // Half the largest double.
  double intermediateTargetTime = 8.988465674311579e+307;
  int continousSolutionStage = 0;
  // Deleted with the record only when ownsCsdg.
  LinearOperatorDriver* csdg = nullptr;
  bool ownsCsdg = true;
  // Borrowed view: owned by triMeshFunctionOwned, or by the evaluator slot once it became the
  // inhomogeneous-field evaluator.
  ExplicitTriCrdDependentFunc* triMeshFunction = nullptr;
  std::unique_ptr<CrdDependentFunc> g_inhomogeneousFunctionEvaluatorPtr;
  // Random inputs of generic numbers: how many coordinates the random field takes and the bound B
  // of the random exponent (the factor lies between 10^-B and 10^B). No input sets them yet.
  int randomFieldCoordinateCount = 0;
  double randomExponentBound = 0.0;
  std::unique_ptr<InhomogeneousFunctionEvaluator> fakeInhomogeneousData;
  std::string name_newFakeInhomog = "none";
  std::string inhomogeneousFunctionEvaluatorPtrConfigName = "none";
  bool materialFromInFile = false;
  bool inFileMaterialOption = true;
  std::vector<double> materialMinCorner;
  std::vector<double> materialMaxCorner;
  std::unique_ptr<x2X> x2XTransform;

  // ---- what the physics link hands the mesh ----
  // The run's field count and field list.
  int numFields = 0;
  std::vector<int> fieldList;
  // In key order, the index in spacingRecords of each spacing list.
  std::map<int, int> spacingMap;
  std::vector<std::vector<double>> spacingRecords;

  // ---- extra fields and coupling ----
  int extraFieldIndexBound = 0;
  std::vector<bool> extraFieldFlags;
  int hasExtraFields = 0;
  int numExtraFieldSubConfigs = 0;
  std::vector<int> extraFieldSubConfigIndices;
  // The advection-diffusion-reaction kind of each sub-configuration of the reaction set (by
  // index); a sub-configuration beyond the list has kind 0.
  std::vector<int> advDiffReactionKinds;
  int couplingMode = 0;
  int couplingSourceField = -1;
  int couplingTargetField = -1;
  int couplingSourceSubConfig = -1;
  int couplingTargetSubConfig = -1;
  // Reads every sub-configuration file, detects the damage coupling, sets every sub-configuration
  // up, rescales the coupled rate-law parameters, builds the element physics sets, hands the
  // inhomogeneous evaluator to the damage physics and records the extra fields.
  void setUpSubConfigs();
  // The one coupling the configuration resolves: solid mechanics with a damage field carried by
  // an ODE or diffusion physics (mode 0 none, 1 SL+ODE, 2 SL+DIFF+ODE, 3 SL+DIFF).
  void detectCoupling();
  // Mode 2: the ODE's rate-law times given as negative factors of the diffusion material's
  // property 130 become absolute.
  void rescaleCoupledOdeParameters();
  // Merges every sub-configuration's per-descriptor needs into elementPhysicsSets.
  void buildElementPhysicsSets();
  void handOverInhomogeneousEvaluator();
  void collectExtraFieldSubConfigs();
  // True as soon as one sub-configuration, in index order, has an exact solution.
  bool anySubConfigHasExactSolution() const;

  // ---- output names and run-side files ----
  // The final run name and output folder (created with its parents), the output file names, the
  // input copies, the output-stream registration, the mesh names, the element-dump streams and
  // the sub-configurations' own files.
  void setOutputNames();
  // With a slab driver: whether its maximum time is reached at meshTime ("_maxTimeLog.txt" then
  // records the time); false without one.
  bool logMaxTimeReached(double meshTime, std::string& message, bool& flag);

  // ---- node coordinates, coordinate scale, domain size and orders ----
  // Node records of the input mesh and the box of their first three coordinates.
  void readNodeCoordinates();
  // Dimension (the coordinate manager's spatial dimension), element size from a mesh name
  // "C<d>_<k>[_N]" (h = 1/k) and polynomial order of a uniform run; h = -1 and p = -1 when the
  // run is adaptive or nothing gives them.
  void getUniformMeshData(int& dimension, double& h, int& p) const;
  // xScale from the wave speeds and the scale specifications, the scaled mesh box, the material
  // box and the domain size.
  void computeXScale();
  void computeDomainSize();
  // The material box: the scaled mesh box mapped by x2XTransform; the material-domain record of
  // the random fields takes its bounds from it. Nothing without mesh nodes.
  void setMaterialDomainBounds();
  // Clamps the orders to what the quadrature supports, then sets up the basis transfers and the
  // precomputed tables. A maximum order the script asks above that support, or a sub-configuration
  // basis order above it, is an input error.
  void setUpOrders();
  // Input error for a field basis of a sub-configuration whose order is above maxPossible of its
  // spacetime dimension.
  void checkSubConfigBasisOrders(const std::vector<int>& maxPossible) const;
  // The order requirements of every sub-configuration (hp-adaptive runs: their largest orders).
  void collectAlphaBeta(PhyAlphaBeta& out) const;
  // Raises ab to the exact-solution orders; whether any order is set afterwards.
  bool raiseToExactSolutionOrders(PhyAlphaBeta& ab) const;
  // L^D of the configuration maker's domain; false without a configuration-maker version.
  bool getDomainMeasure(double& out) const;

  // ---- post-processing choice and finalisation ----
  // Creates the tree post-processing configuration and reads the chosen file ("NONE": nothing).
  int choosePostProcessConfig();
  // The configuration maker's and the statistics' finalisation, then the run log line.
  void FinalizeSimulation(double meshTime);
  // The tree post-processing's finalisation and the private post-processing of the physics files.
  void finalizePostProcess();


  // ---- set-up of the run ----
  // Turns the freshly constructed record into the configuration of one script run: the
  // once-per-process tables, the script, the run lists and the derived steps in a fixed order.
  // Returns the output states; (Existent, Existent) means the run is skipped.
  RunStatePair setPhyConfigFiles(RunOptions& options, int scriptNumber,
                                 WaveSlabSolverOneInstantBase* slab, bool ownsSlab,
                                 LinearOperatorDriver* slabDriver, bool ownsSlabDriver);
  // Copies the outflow-grid file name into name; true when it is not "none". With honourSlab, a
  // slab whose solver keeps a continuous time solution gives false and leaves name alone.
  bool getOutflowGridFileName(std::string& name, bool honourSlab) const;
  // The run statistics snapshot of patchCount, then the private physics files of the next
  // interval.
  void writeStatisticsSnapshot(int patchCount, double meshTime);

  // ---- sub-configuration list and the physics file ----
  // Reads the list "n, then n pairs of physics type and file name", creates the
  // sub-configurations and the type maps; returns numConfig.
  int createSubConfigs(std::istream& in);
  // out = the folders of confName, prefix, and confName's file name after its "Phy" prefix.
  void deriveConfigFileName(const std::string& prefix, std::string& out) const;
  // Cell dimensions and vertices from the input mesh file, cell descriptors from the physics file.
  void readPhysicsFile();
  // Copies an input file into outputDirectory under its base name, replacing a file of that name.
  // Until copyQueuedInputFiles has found the run folder the copy waits in a queue: while the
  // script is read, outputDirectory holds only the script's entry, not yet the run folder.
  void copyToOutputDirectory(const std::string& fileName);
  // Makes the queued copies once the output folder exists (they stay queued otherwise); later
  // copies are made at once.
  void copyQueuedInputFiles();
  const std::vector<std::string>& queuedInputCopies() const { return pendingInputCopies; }
  // Writes text to outputDirectory + "/" + fileName (a plain file name), replacing a file of that
  // name; like the input copies it waits until copyQueuedInputFiles has found the folder.
  void writeToOutputDirectory(const std::string& fileName, const std::string& text);

private:
  std::unique_ptr<ExplicitTriCrdDependentFunc> triMeshFunctionOwned;
  // Input files waiting for the output folder.
  std::vector<std::string> pendingInputCopies;
  // Files derived from the inputs (name, text) waiting for the output folder.
  std::vector<std::pair<std::string, std::string>> pendingOutputFiles;
  // Whether copyQueuedInputFiles has found the output folder.
  bool outputFolderReady = false;
  // The serial of the basis transfers this record installed.
  std::uint64_t basisTransferSerial = 0;

  bool writeExtentFile(const std::string& path) const;
  // Steps of the output names, the orders and the post-process choice that ask the
  // sub-configurations.
  void appendSubConfigNamePart(int index, std::string& name) const;
  void copySubConfigInputFiles(int index);
  void setUpFieldOutputRequests();
  void writeSubConfigFiles();
  int firstSubConfigMaxOrder() const;
  void markFieldMakerBasisTypes();
  void setUpExactNormStudies();
  // Makes this record the current one and gives it fresh basis transfers.
  void installAsCurrentRun();
};

// The option blocks of the script that fill records of their own.
std::istream& readHpFlagsBlock(std::istream& in, PhyHpFlags& flags);
std::istream& readInequalityConstraintBlock(std::istream& in, char& inequalityConstraint,
                                            char& fluxCorrection);

// The run configuration of the run in progress (not owned); null between runs.
extern PhyConfig* phyConf;

// The run log "__logRuns.txt" of the working folder, to which FinalizeSimulation appends a line.
const char* runLogFileName();

// Whether the run in progress couples a diffusion-carried damage field to solid mechanics
// (coupling modes 2 and 3). Answered from the run itself so that one script's coupling never
// carries into the next script of a batch; false between runs.
bool diffusionDamageCoupling();

// The part of a path after its last '/' or '\\'; the whole path when there is none or when the
// path ends in a separator.
std::string getFileBaseName(const std::string& path);
// withoutExtension: name cut before its last '.'; withoutSize: that, cut before the first
// "_esize" (else the first "_eSize").
void removeSizeTag(const std::string& name, std::string& withoutExtension,
                   std::string& withoutSize);

// dir + "/" + base, then "_" when underscore is set, then suffix, then "." + extension unless
// extension is null.
std::string makeFilePath(const std::string& dir, const std::string& base, const std::string& suffix,
                         const char* extension, bool underscore);
// A run name or tag that becomes part of a file or folder name: stops, naming it as what, when it
// is empty or holds "/", "\\" or "..".
void checkRunNamePart(const std::string& name, const char* what);
// The largest entry of values, or the largest value of the map; -1 when empty.
int getMaxIndex(const std::vector<int>& values);
int getMaxIndex(const std::map<int, int>& values);

// The steps of the set-up that libraries above the run configuration provide. Each library
// installs its entries at start-up; a step that is needed and not installed stops the run.
struct PhyConfigSetupSteps {
  // Once-per-process table fills, in their order (null entries have nothing to fill).
  std::array<void (*)(), 11> tableFills{};
  RunStatePair (*readConfigFile)(PhyConfig&, RunOptions&) = nullptr;
  void (*readNodeCoordinates)(PhyConfig&) = nullptr;
  void (*setUpSubConfigs)(PhyConfig&) = nullptr;
  // Final output names, the output folder (queued input copies follow) and run-side files.
  void (*setOutputNames)(PhyConfig&) = nullptr;
  void (*applyConfigMakerSettings)(PhyConfig&) = nullptr;
  void (*applyConfigMakerSecondPass)(PhyConfig&) = nullptr;
  // Spatial dimension, element size and order of a uniform mesh (0 / non-positive when none).
  void (*getUniformMeshData)(PhyConfig&, int& dimension, double& h, int& p) = nullptr;
  void (*computeXScale)(PhyConfig&) = nullptr;
  void (*choosePostProcessConfig)(PhyConfig&) = nullptr;
  void (*setUpOrders)(PhyConfig&) = nullptr;
  // Lays out the run statistics (restart: continue from the stored serial).
  void (*setUpStatistics)(PhyConfig&, bool restart) = nullptr;
  // Makes the sub-configuration of a physics type; reports its nonlinear flag.
  PhySubConfig* (*createSubConfig)(int physicsType, const std::string& fileName,
                                   bool& isNonlinear) = nullptr;
  // The physics types of a slab's solver manager, in order.
  void (*slabPhysicsTypes)(const WaveSlabSolverOneInstantBase&, std::vector<int>& types) = nullptr;
  // The slab's solver keeps a continuous time solution.
  bool (*slabKeepsContinuousSolution)(const WaveSlabSolverOneInstantBase&) = nullptr;
  // Per sub-configuration index of a slab: its physics options, load number and polynomial order.
  void (*slabSubConfigOptions)(const WaveSlabSolverOneInstantBase&, int index,
                               std::vector<int>& options) = nullptr;
  int (*slabSubConfigLoadNumber)(const WaveSlabSolverOneInstantBase&, int index) = nullptr;
  int (*slabSubConfigPolyOrder)(const WaveSlabSolverOneInstantBase&, int index) = nullptr;
  // What a slab instant puts in place of script entries: its mesh name, its final time, whether
  // its manager adapts (written into the switch), its manager's run name and output folder, its
  // x-only basis option and velocity reduction factor, and its output mode and output name.
  void (*slabMeshName)(const WaveSlabSolverOneInstantBase&, std::string& name) = nullptr;
  double (*slabFinalTime)(const WaveSlabSolverOneInstantBase&) = nullptr;
  void (*slabAdaptivity)(const WaveSlabSolverOneInstantBase&, bool& adaptive) = nullptr;
  void (*slabRunName)(const WaveSlabSolverOneInstantBase&, std::string& name) = nullptr;
  void (*slabOutputFolder)(const WaveSlabSolverOneInstantBase&, std::string& folder) = nullptr;
  bool (*slabXDepOnlyBasis)(const WaveSlabSolverOneInstantBase&) = nullptr;
  double (*slabVelocityReductionFactor)(const WaveSlabSolverOneInstantBase&) = nullptr;
  int (*slabOutputMode)(const WaveSlabSolverOneInstantBase&) = nullptr;
  void (*slabOutputName)(const WaveSlabSolverOneInstantBase&, std::string& name) = nullptr;
  // Sets up the instant's outputs on the run configuration once the script is read (mode 0 and
  // an empty name: none).
  void (*slabOutputSetUp)(PhyConfig&, WaveSlabSolverOneInstantBase&, int mode,
                          const std::string& name) = nullptr;

  // ---- operations of the libraries above, for the output names, the coordinate scale and the
  // finalisation ----
  // Builds a temporary element on the cell; false when none can be built. Otherwise speeds holds,
  // per physics of the element, its sub-configuration index and its largest wave speed at the
  // vertices of the element's integration cells.
  bool (*cellWaveSpeeds)(PhyConfig&, std::int64_t cellId, const GPDescriptor& descriptor,
                         int dimension, std::vector<std::pair<int, double>>& speeds) = nullptr;
  // The slab driver's answer whether the run has reached its maximum time.
  bool (*slabMaxTimeReached)(LinearOperatorDriver&, double meshTime, PhyConfig&,
                             std::string& message, bool& flag) = nullptr;
  // The slab instant wants its run in the run log.
  bool (*slabIsLoggedRun)(const WaveSlabSolverOneInstantBase&) = nullptr;
  // The tree post-processing configuration: made, read from a file (true when it is active),
  // asked for its exact-solution switches (both on) and its solution times, finalised.
  PhyPostProcessConfig* (*createPostProcessConfig)() = nullptr;
  bool (*readPostProcessConfig)(PhyPostProcessConfig&, const std::string& fileName) = nullptr;
  bool (*postProcessWantsExactNorms)(const PhyPostProcessConfig&) = nullptr;
  void (*postProcessSolutionTimes)(const PhyPostProcessConfig&, std::vector<double>& times) =
      nullptr;
  void (*finalizePostProcessProcesses)(PhyPostProcessConfig&) = nullptr;
  // The single output stream of the tree post-processing configuration (the projections of
  // element cells write there in its output mode).
  std::ostream* (*postProcessOutputStream)(PhyPostProcessConfig&) = nullptr;
  // The exact-solution norm study of a sub-configuration: whether it is on, and its set-up with
  // a file base and the output times.
  bool (*exactNormStudyOn)(const PhySubConfig&) = nullptr;
  void (*setUpExactNormStudy)(PhySubConfig&, const std::string& fileBase,
                              const std::vector<double>& times) = nullptr;
  // The files of a sub-configuration in the output folder: its configuration dumps (with its
  // index), then, once every sub-configuration has written those, its own output files.
  void (*writeSubConfigDumps)(PhySubConfig&, int index) = nullptr;
  void (*openSubConfigOutputFiles)(PhySubConfig&) = nullptr;
};
// The installed steps (per process; the table fills start with the ones this library knows).
PhyConfigSetupSteps& phyConfigSetupSteps();
// A step that must be installed; one that is not stops with "<what> is not available\n".
template <class Step>
Step requiredSetupStep(Step step, const char* what) {
  if (step == nullptr) QB_FATAL(std::string(what) + " is not available\n");
  return step;
}
// Whether the once-per-process tables are filled.
bool phyConfigTablesFilled();

}  // namespace qb

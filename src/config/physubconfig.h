// The configuration of one physics of a run: its weak-form part, its material-database holder and
// everything its sub-configuration file and its set-up decide (options, star values, conserved and
// computable fields, field bases and tensor fields, error analysis, post-process requests,
// descriptor data, exact-solution settings). Each physics derives its own record from this one and
// overrides some of its virtual operations; the run configuration creates them through
// PhySubConfigFactory and keeps them in subConf.
#pragma once

#include <array>
#include <fstream>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phydescriptordata.h"
#include "config/phyfldccombination.h"
#include "config/physubconfigmatdb.h"
#include "config/runrecordreleases.h"
#include "mesh/elementphysicsset.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/phytensorfieldmaker.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/forms/differentialforms.h"
#include "stats/phystatistics.h"
#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyConfig;
class PhyPhysics;
class PhySubConfigMaker;
class PhyPostSolutionConfig;
struct FacetCrdFlags;
struct PPEnergyTerms;
class IncidentWaveC;
class CrdDependentFunc;
struct VdotSettings;

// One extra term of a physics-specific record: its component count (negative: not yet computed),
// tensor shape, and the term, source and star quantities.
struct PhySpecificTerm {
  int numComponents = -1;
  int tOrder = 0;
  // Extent of every index; negative: the caller's dimension.
  int tDim = -1;
  int tType = 0;
  PhyFldC field{0, 0};
  PhyFldC source{0, 0};
  PhyFldC star{0, 0};
};

// Data that a physics attaches to a sub-configuration per specific (material) number, with the
// extra weak-form terms of its auxiliary equations.
class PhySubConfigSpecific {
public:
  PhySubConfigSpecific() = default;
  PhySubConfigSpecific(const PhySubConfigSpecific&) = delete;
  PhySubConfigSpecific& operator=(const PhySubConfigSpecific&) = delete;
  virtual ~PhySubConfigSpecific() = default;

  // Counts and the interior frame to 0, the frames reset, termsAdded true.
  virtual void reset();
  // The base writes nothing.
  virtual void print(std::ostream& out) const;
  virtual bool needsSpatialTerms() const { return true; }
  // Interior frame 0 and five Cartesian facet frames.
  virtual void resetSpecificFlags();

  // Appends three terms per term record to the set (mode: the sub-configuration's femFT4ADEs):
  // two interior terms (field, then source) and one facet term against the star value.
  bool addADETerms(int mode, FemAsbmlyInst& inst) const;

  std::vector<PhySpecificTerm> terms;
  // (field, second value) pairs that the number adds to the field list.
  std::vector<std::pair<int, int>> extraFields;
  // Kept for the physics that fills it.
  std::vector<int> auxiliaryList;
  int numTermFields = 0;
  int numTermComponents = 0;
  bool termsAdded = true;
  fCrdSys interiorCrdSys = cartSys;
  std::vector<fCrdSys> facetCrdSys = std::vector<fCrdSys>(5, cartSys);
};

class PhySubConfig : public DiffForm::PhySubConfigForms, public PhySubConfig4MatDB {
public:
  explicit PhySubConfig(physicsT type);
  PhySubConfig(const PhySubConfig&) = delete;
  PhySubConfig& operator=(const PhySubConfig&) = delete;
  // Deletes the output streams, the energy terms, the incident wave and the specific records,
  // in that order, before the members and the bases go.
  ~PhySubConfig() override;

  // ---- virtual operations, in table order ----
  // The descriptors of descData (nothing copied when first is that list) and an empty second.
  void getDescriptorLists(std::vector<GPDescriptor>& first,
                          std::vector<GPDescriptor>& second) override;
  // Stops: a physics with material data provides it.
  bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc, PhyMatPtData& data,
                       int flag) override;
  // Reads the physics-specific block; false when formName was filled and the form name is not
  // to be read from the file. The base reads nothing.
  virtual bool readSpecific(std::istream& in, std::string& formName);
  // Requests of the selective output and of the FEM terms, owners resolved; returns the
  // exact-solution order.
  virtual int addConfiguredFieldRequests();
  // Appends the side letter of the incident wave, when there is one.
  virtual void appendSpecificName(std::string& name) const;
  virtual void writeDescriptorMaterials();
  virtual void setupFormulation();
  virtual void computeMaterialExtremes();
  virtual int getNumFEMTerms() const;
  virtual int getFieldIndex(PhyPhysics* physics, int number, int base, PhySpecificTerm* term) const;
  virtual void setFieldMaps();
  virtual void setConservedSystemFlds();
  // Entry index of phyTenMaker, its fields, and the tensor shaped after it (tDim -1: dimension).
  virtual void getFEMTerm(PhyPhysics* physics, int index, int dimension,
                          phyTensorFieldMaker*& entry, vTensor<double>& tensor, phyF& field,
                          phyF& fluxField);
  // The components of the tensor of FEM term index (below numberOfAPFields) that the layout does
  // not solve: an element's tensor field gives them no degrees of freedom. None in the base.
  virtual const std::set<int>& inactiveFEMComponents(int index) const;
  virtual bool getRotateObtainedRiemannValue(const FacetCrdFlags& facet) const;
  virtual void setFEMTermsBase(int formulationType);
  virtual bool needsSpatialTerms() const;
  // Stage and cell-type tables of facet integrals and star options; facetCrdSys (five entries)
  // and interiorCrdSys are the frames of the base terms.
  virtual void setIntFacetFlags(std::vector<fCrdSys>& facetCrdSys, fCrdSys& interiorCrdSys);
  virtual void setPhyFldCTable();
  virtual void setStatisticsFields();
  virtual void addFEMTermFieldRequests();
  virtual void setPrivateOutputFiles();
  // Whether an automatic energy post-process exists; none in the base.
  virtual bool createEnergyPostProcess();
  virtual void finalizeSettings();
  virtual int getExactSolutionOrder(int loadNumber, int& sourceOrder) const;
  virtual int getExactSolutionOrders(int& initialOrder, int& boundaryOrder,
                                     int& sourceOrder) const;
  virtual void print(std::ostream& out) const;
  // Wave speeds, impedances, moduli and densities of the descriptor's material (the lists come
  // with at least the space dimension's entries).
  virtual void getMaterialForExactSolution(const GPDescriptor& desc, std::vector<double>& speeds,
                                           std::vector<double>& impedances,
                                           std::vector<double>& moduli,
                                           std::vector<double>& densities) const;
  virtual bool setIncidentFieldData(const GPDescriptor& desc, std::vector<double>& first,
                                    std::vector<double>& second, double time, int flag);
  virtual void getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const;
  virtual bool hasExtraField() const;
  // The last step of the material-database set-up, once the database is filled; nothing here.
  virtual void afterMaterialDatabase();
  // (kind, field, third); all 0 and false in the base.
  virtual bool getExtraField(int& kind, int& field, int& third) const;
  // The rate-law settings of an ODE sub-configuration (null for the others): the run rescales
  // them when the ODE carries the damage of a diffusion coupling.
  virtual VdotSettings* odeRateSettings() { return nullptr; }
  // A solid sub-configuration's output option of projections (1 displacement, 2 thermal) and
  // its output fields; false where the sub-configuration has none.
  virtual bool solidProjectionOutput(int& option, std::vector<phyF>& fields) const {
    (void)option;
    (void)fields;
    return false;
  }
  // The damage physics keeps the run's inhomogeneous evaluator (not owned); others ignore it.
  virtual void receiveInhomogeneousEvaluator(CrdDependentFunc* evaluator) { (void)evaluator; }
  // Stores the material of a region (descriptor, densities, moduli, loss); nothing in the base.
  virtual void setRegionMaterial(const GPDescriptor& desc, const std::vector<double>& rho,
                                 const std::vector<double>& modulus, double lossParameter,
                                 bool lossActive);

  // ---- small queries ----
  // Reference mode, a generated load, or b_SChasExactSolution.
  bool hasExactSolution() const;
  bool setHasExactSolution(bool value) {
    b_SChasExactSolution = value;
    return b_SChasExactSolution;
  }
  int getMaxExactSolutionOrder4Integration() const { return max_exactSolutionOrder4Integration; }
  // option unchanged unless it is 2 and the Riemann value of desc is not rotated back; then 1 for
  // a rotated star frame, else 0.
  int getStarValueCrdSys(int option, const FacetCrdFlags& facet) const;

  // ---- the sub-configuration file ----
  // Reads m_strSubConfigFileName for the run configuration, as entry index of its list.
  void read(PhyConfig* config, int index);
  // The field bases and tensor fields, with the run's orders applied (maker: the configuration
  // maker's record of this sub-configuration, may be null).
  void readFieldMakers(std::istream& in, const PhySubConfigMaker* maker);
  // Input error naming the file and the basis when a field basis has a negative order.
  void checkBasisOrdersNotNegative() const;

  // ---- set-up after reading and formulation ----
  void setUp();
  void readFormFile(const std::vector<phyF>& conservedFields, const std::string& formName,
                    fCrdSys interiorCrdSys, const std::vector<fCrdSys>& facetCrdSys,
                    bool similarPattern);
  void setUpSpecificTerms();
  bool openIncidentWave();
  void applyIncidentWave();
  void setUpMaterialDatabase();
  // The steps of setUp after the facet flags, in its order; each also runs on its own.
  void setUpWeakForm(const std::vector<fCrdSys>& facetCrdSys, fCrdSys interiorCrdSys);
  // Registers the field terms of the evaluated error-analysis terms in tables (through the
  // installed service); stops when no service is installed.
  void checkErrorTerms(DiffForm::WeakFormTerms& tables) const;
  void addTensorFieldRequests();
  void setInterpolationTerms(fCrdSys interiorCrdSys);
  void raiseDerivativeLevels();
  void setUpIncidentWaveAndMaterials();
  void adoptReferenceProblem();
  void registerWithRun();
  // FEM term index, also beyond the base terms (through the record of specificNumber).
  void getFEMTermWithSpecifics(PhyPhysics* physics, int specificNumber, int index, int dimension,
                               phyTensorFieldMaker*& entry, vTensor<double>& tensor, phyF& field,
                               phyF& fluxField);

  // The run configuration the record belongs to; stops when it belongs to none.
  PhyConfig& runConfig() const;

  // ---- dump and output files ----
  // "<output folder>/_configN<index><physics name>": the configuration files' common base.
  std::string configFileBase(int index) const;
  // The base dump into the base + ".config", the dump of the physics into base +
  // "_specificData.config" (both replaced).
  void writeConfigFiles(int index) const;
  // Descriptor materials, energy terms, material database, post-solution terms and, when the run
  // simulates, the field-solution streams; then the physics' private files.
  void openOutputFiles();
  // The energy-front names, the private data format and the private output of the energy front.
  void writePrivateOutputFormat(const std::string& runName, const std::string& outputDirectory,
                                const std::string& prefix, int index, int patchLimit,
                                int elementLimit, int acceptedElements);

  // ---- field owners and queries ----
  // The sub-configurations that compute the request's field: the run's owners of the field, or
  // the one the request suggests.
  std::set<int> fieldOwnersOf(const FieldRequest& request) const;
  // ownValuesInPostProcess: the element's own values are also computed in the post-process
  // stage, where the selective print of the cells evaluates them.
  void resolveFieldOwners(int stage, FieldRequestSet& requests, bool ownValuesInPostProcess = false);
  int getFieldList(int specificNumber, std::vector<int>& list) const;
  void collectMaxOrders(PhyAlphaBeta& orders, PhyAlphaBeta& maxP) const;
  void getElementPhysicsSets(std::vector<GPDescriptor>& descriptors,
                             std::vector<SubConfigPhysicsSet>& sets) const;
  void collectDatabaseDescriptors(std::vector<GPDescriptor>& descriptors) const;
  bool addTensorFieldShapeInstruction(int index, const PhyFldC& key,
                                      const PhyFldCCombinationSet& instruction);

  // ---- fields ----
  std::unique_ptr<std::ofstream> fieldSolutionsOut;
  std::unique_ptr<std::ofstream> fieldSolutionsChecks;
  PhyDescriptorData descData;
  bool systemsHaveSimilarPattern = false;
  int addedIntOrderInterior4Assembly = -1;
  int numConservationSystems = 0;
  std::vector<phyF> convervedSystemFlds;
  std::map<phyF, int> phyVar;
  int maxPossibleNumInterpolatedFields = 0;
  // The number of tensor fields the physics asks for (-1: not given).
  int numTensorFields = -1;
  std::vector<int> apFields;
  int numberOfAPFields = 0;
  std::set<phyF> computablePhyFlds;
  std::set<phyF> computablePhyFldsIncludingInterpolatedFields;
  std::vector<PhyBasisOrderDescPair> pFldMaker;
  std::vector<phyTensorFieldMaker> phyTenMaker;
  starFT starOptInteriorFacet = startNone;
  starFT starOptBoundaryFacet = startNone;
  // 0 Cartesian, non-zero rotated; 2 is decided per descriptor (getStarValueCrdSys).
  int starCrdSys = 2;
  bool rotateObtainedReimannValue = false;
  bool allValues4BothCoordinateInteirorFacet = false;
  bool allValues4BothCoordinateBoundaryFacet = false;
  FemAsbmlyInst femAsbmlyInstBase;
  int femFT4Base = 0;
  int femFT4ADEs = 0;
  std::map<int, FemAsbmlyInst> femAsbmlyInstSpecifics;
  std::map<int, std::unique_ptr<PhySubConfigSpecific>> specifics;
  PhyFldCTable phyFldCTable;
  std::map<int, std::map<PhyFldC, PhyFldCCombinationSet>> tensorFieldShapeInstructions;
  int numFlds4Statistics = 0;
  std::vector<phyF> flds4Statistics;
  int numDivBasePhyFldStat = 0;
  int numDivExtPhyFldStat = 0;
  bool hasPostSolAnalysis = false;
  // The post-solution operations; null stands for none read yet.
  RunRecordPtr<PhyPostSolutionConfig> psOps;
  // [1] post-process section, [2] FEM terms, [3] configured output.
  std::array<FieldRequestSet, 4> fieldRequests;
  std::ofstream privateOutputStream;
  RunRecordPtr<PPEnergyTerms> energyTerms;
  std::string energyPPFileName = "none";
  int front_energyPPType = 0;
  bool isASCII_PrivateOutput = false;
  bool b_SChasExactSolution = false;
  PhyRefSln refSln;
  // 0 none, 1 reference solution, 2 exact solution of the generated load.
  int phyExactRefSlnsMode = 0;
  int ppSolutionKind = 0;
  int max_exactSolutionOrder4Integration = 0;
  int max_exactSolutionSourceTermOrder = -1;
  // -1 until the exact-solution orders are collected.
  int ic_maxOrder = -1;
  int bc_maxOrder = -1;
  int sourceTerm_maxOrder = -1;
  PhyConfig* pConf = nullptr; // not owned
  int subConfigIndex = 0;
  physicsT phyFT = pt_no;
  std::string m_strSubConfigFileName;
  blitz::Array<int, 1> physics_options;
  // Begins with NONE or 0: the built-in terms of the physics.
  std::string inputFormFileNameWOExt;
  int is_nonlinear = 1;
  int elementStepPartialOutput = 0;
  bool intInterior = false;
  bool intFacet = false;
  DerivOrderFlags interiorCompL{2};
  DerivOrderFlags facetCompL{2};
  // Stage x cell type, 5 x 5 after set-up.
  std::vector<std::vector<starFT>> starT;
  std::vector<std::vector<int>> intFacetFlags;
  std::vector<int> stageFlags;
  std::array<bool, 2> vs_intSPreAssembly{{true, true}};
  std::string nameConfigIncWC = "none";
  RunRecordPtr<IncidentWaveC> incidentWave;
  // hp initial-order method and regularity check of the script's hp values.
  std::array<int, 2> hpInitialOrderMethod{{0, 0}};
  int hpRegularityCheckType = 0;
  // Order changes of the tensor fields: the regularity bound that hp-adaptivity reads (none: the
  // largest int), whether the extension order follows the base order, and its largest value.
  int hpRegularityBound = 2147483647;
  bool extensionOrderTiedToBase = false;
  int maxExtensionOrder = 0;
  // Field requests of the star values of facet integration cells, by [stage][cell type]: the
  // request flag (1: the list is used) and the lists, [0] for any facet and [1] for a facet whose
  // normal lies in the space part. Missing entries request nothing.
  std::vector<std::vector<int>> intCellRequestFlags;
  std::array<std::vector<std::vector<std::vector<PhyFldC>>>, 2> intCellRequests;
  // What the facet field values read besides the weak-form tables, by [normal part][stage][cell
  // type] (normal part 1 when the facet normal lies in the space part); missing entries list
  // nothing. The fields whose outside value a reflecting boundary mirrors from the inside (the
  // second table instead of the first when useAlternativeReflectionFields), and the facet entries
  // that take an average as their star value with the averages they take.
  std::array<DiffForm::PairTable, 2> reflectionFields;
  bool useAlternativeReflectionFields = false;
  DiffForm::PairTable aveStarTargets;
  DiffForm::PairTable aveStarSources;
  // Fills the two tables above and the star-value requests for every (stage, cell type) whose
  // star type is the average, from the stars of the weak form and the values behind them; marks
  // the run as one whose integration cells take the requests.
  void setUpAverageStarLists();

  // "{ homogeneousPropertyFlagsIn_configName <name> inhomogeneousPropertyInstructionsIn_configName
  // <name> }", the block after the word MaterialDB.
  void readMaterialDatabaseNames(std::istream& in);

private:
  // Parts of read, in file order.
  void readHead(std::istream& in, const PhySubConfigMaker* maker);
  void readClosingSections(std::istream& in, const PhySubConfigMaker* maker);
};

// A new sub-configuration of the physics type: the base record for type 0, the registered
// record of a physics otherwise; any other type stops.
std::unique_ptr<PhySubConfig> PhySubConfigFactory(physicsT type);

// How a physics makes its record; registered per type by the physics' start-up.
using PhySubConfigMakerFunction = std::unique_ptr<PhySubConfig> (*)(physicsT type);
void registerPhySubConfigType(physicsT type, PhySubConfigMakerFunction maker);

// Start-up of this module: the release of sub-configurations held by the run configuration and
// its sub-configuration factory slot.
void installPhySubConfigs();

// The description of the sub-configurations that the run statistics lay out and report: each
// record's statistics fields (setStatisticsFields is called first), its conserved fields, its
// private-output type and its post-solution terms with their tolerances and summary requests;
// term tables only when the run has a post-solution stage.
StatisticsLayout gatherStatisticsLayout(PhyConfig& config);

// Problem numbers with a built-in reference solution (8, 11, 18), unless the run is a slab
// instant.
bool isRefSlnProblemNumber(int problemNumber);

// What a sub-configuration reads of its incident wave once the wave is read.
struct IncidentWaveFacts {
  std::vector<GPDescriptor> regionDescriptors;
  int selectedDescriptorIndex = 0;
  int sideCode = 0;
  double finalTime = 0.0;
  double postSolutionParameter = -1.0;
  bool applyLate = false;
  bool nonlinear = false;
};

// The operations on the records of the error estimation, the energy post-processing and the
// incident wave that the sub-configuration holds; the libraries that know those records install
// them.
struct PhySubConfigServices {
  PhyPostSolutionConfig* (*newPostSolution)() = nullptr;
  // The error-analysis file (frames, one set of terms per field, the fields).
  void (*readPostSolutionFile)(PhyPostSolutionConfig& ops, std::istream& in,
                               fCrdSys interiorCrdSys, const std::vector<fCrdSys>& facetCrdSys,
                               bool perField, const std::vector<phyF>& fields) = nullptr;
  // The block of the sub-configuration file (parameter, no-analysis switch); true when the run
  // must carry element orders across fronts.
  bool (*readPostSolutionBlock)(PhyPostSolutionConfig& ops, std::istream& in, double parameter,
                                bool noAnalysis) = nullptr;
  bool (*disableExactDependentTerms)(PhyPostSolutionConfig& ops, bool hasExact) = nullptr;
  // Evaluation level of the terms: 1 none evaluated, 2 evaluated, 3 adaptive.
  int (*computeEvalMaxima)(PhyPostSolutionConfig& ops) = nullptr;
  void (*setPostSolutionParameter)(PhyPostSolutionConfig& ops, double value) = nullptr;
  void (*writePostSolution)(const PhyPostSolutionConfig& ops, std::ostream& out) = nullptr;
  // The names of the integral and of the derived terms, in order.
  void (*postSolutionTermNames)(const PhyPostSolutionConfig& ops, std::vector<std::string>& integral,
                                std::vector<std::string>& derived) = nullptr;
  // What the term summary reports: the number of fields the terms are kept for and, per term, the
  // texts of its tolerances (one per field) and its summary requests.
  void (*postSolutionTermSummaries)(const PhyPostSolutionConfig& ops, int& numFields,
                                    std::vector<TermSummaryLayout>& integral,
                                    std::vector<TermSummaryLayout>& derived) = nullptr;
  PPEnergyTerms* (*readEnergyTerms)(std::istream& in) = nullptr;
  void (*writeEnergyTerms)(const PPEnergyTerms& terms, std::ostream& out) = nullptr;
  // The names of the energy-front output description built from the terms.
  void (*writeEnergyFrontNames)(const PPEnergyTerms& terms, std::ostream& out) = nullptr;
  void (*writePrivateDataFormat)(std::ostream& out) = nullptr;
  // What the element energy records read that the post-solution terms lack, as a list of items;
  // empty when the records can be written.
  std::string (*missingEnergyTerms)(const PPEnergyTerms& terms,
                                    const PhyPostSolutionConfig& ops) = nullptr;
  // Registers the field terms of every evaluated error term (interior on interiorT, facet
  // expressions on their cell types) in tables, stopping on a term the cell cannot carry.
  void (*checkErrorTermsAgainstWeakForm)(const PhyPostSolutionConfig& ops,
                                         DiffForm::WeakFormTerms& tables) = nullptr;
  // The end-of-run energy post-processing of the sub-configuration's private physics files of
  // serials 0, serialStep, ... up to lastSerial, with an energies output every outputStep records.
  void (*setUpPrivateOutput)(PhySubConfig& sub, const std::string& runName,
                             const std::string& outputDirectory, const std::string& prefix,
                             int index, int serialStep, int lastSerial, int outputStep,
                             bool hasExactSolution, bool ascii, int maxElementLevel) = nullptr;
  // The incident wave: a record for the run with the sub-configuration's physics type; its read
  // and first set-up from the opened file; what the sub-configuration reads of it; the rest of
  // its set-up; its final-time file.
  IncidentWaveC* (*newIncidentWave)(PhyConfig* run, physicsT type) = nullptr;
  void (*readIncidentWave)(IncidentWaveC& wave, std::istream& in, PhyConfig* run) = nullptr;
  IncidentWaveFacts (*incidentWaveFacts)(const IncidentWaveC& wave) = nullptr;
  void (*finishIncidentWave)(IncidentWaveC& wave) = nullptr;
  void (*writeIncidentWaveFinalTime)(IncidentWaveC& wave) = nullptr;
};
// The element step of the private output: a negative step -k asks for about k outputs over the
// accepted elements (all of them when none were counted yet); never 0.
int privateOutputElementStep(int step, int acceptedElements);

// The installed services (per process).
PhySubConfigServices& phySubConfigServices();

}  // namespace qb

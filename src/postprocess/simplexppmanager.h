// The simplex post-processing manager of the "-ppn" (analysis) and "-ppv" (rendering) modes: it
// reads stored simplices with their field blocks, cuts them with the plane families of each
// post-processing set, integrates solid and damage integrands by interior flag, facet flag and facet
// type at every slice point, and writes integral tables, summaries, measures and dumps.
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

#include "common/phyauxfunctions.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/ppoutputcalculators.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplextensorfield.h"

namespace qb {

class SimplexPPManager;
class OnePPSet;

// The type of a facet flag: a flag the map does not list counts as BC (it is not entered).
ppfT facetTypeOf(const std::map<int, ppfT>& ppfTypes, int facetFlag);

// The measures of one interior flag or one facet flag of a slice point.
struct FlagMeasure {
  double measure = 0.0;
  double measureD = 0.0;
  double measureID = 0.0;
  double measureIDnoHole = 0.0;
  // Interiors: facet flag -> measure of its facets; facets: interior flag -> interior measure.
  std::map<int, double> flag2measure;
};

struct FlagMeasures {
  // Key -1: the whole domain.
  std::map<int, FlagMeasure> interiors;
  int numInteriors = 0;
  std::map<int, FlagMeasure> facets;
  int numFacets = 0;
  double totalInteriorMeasure = 0.0;
  std::array<double, ppft_SIZE> totalFacetMeasures = {{0.0, 0.0, 0.0, 0.0, 0.0}};
  double totalMeasureHoles = 0.0;
  std::map<int, std::set<int>> facetType2FacetFlag;

  // Adds measure to flag's entry of target's flag2measure, inserting it when absent.
  static void addFlagMeasure(FlagMeasure& target, int flag, double measure);
  // Halves what two sides counted, forms the per-type totals and the whole-domain entry (-1).
  void finalize(const std::map<int, ppfT>& ppfTypes);
  // The manifold, total, net and hole measures of an output row; a flag that is not there stops.
  void getMeasures(bool facet, int interiorFlag, int facetFlag, double& manifold, double& total,
                   double& net, double& hole, const std::map<int, ppfT>& ppfTypes) const;
};

std::ostream& operator<<(std::ostream& out, const FlagMeasure& m);
std::ostream& operator<<(std::ostream& out, const FlagMeasures& m);

// One summary row of an output flag.
struct SummaryPt {
  int index = 0;
  double value = 0.0;
  double measureManifold = 0.0, measureDomainTotal = 0.0, measureDomainNet = 0.0,
         measureDomainHole = 0.0;
  unsigned int simpCntr = 0, simpPIntersectedCntr = 0, quadPtCntr = 0;
};

// One combination of plane values of a set's schemes, with the integrand computers of its cuts.
// The maps hold computers without owning them: every computer is owned once by `owned`, so a
// computer that two keys share (the aliases) is deleted once.
class SlicePoint {
public:
  using ComputerMap = std::map<int, PPSimpIntegrandComputer*>;

  int indexLinear = 0;
  int indexLinear2output = 0;
  std::vector<int> indexMatrix;
  std::vector<double> valuesMatrix;
  int lastIndex = 0;
  double lastIndexValue = 0.0;
  // An entry may hold no computer (a damage facet): the contribution is not integrated.
  ComputerMap interiorComputers;
  std::map<int, ComputerMap> facetComputers;
  std::vector<int> interiorAliases;
  std::vector<std::pair<int, int>> facetAliases;
  FlagMeasures measures;
  int numProcessedSimplices = 0;

  // Takes ownership of computer and returns it.
  PPSimpIntegrandComputer* adopt(std::unique_ptr<PPSimpIntegrandComputer> computer);
  int ownedCount() const { return static_cast<int>(owned_.size()); }

  void computeFlagMeasures(FlagMeasures& out, const std::map<int, ppfT>& ppfTypes) const;
  void fillSummaryPt(bool facet, int interiorFlag, int facetFlag,
                     const std::map<int, ppfT>& ppfTypes, SummaryPt& row) const;
  // Groups the computers by flag, region and facet type and computes the kinds of ppKinds.
  void computeGroups(const FlagMeasures& m, const std::map<int, ppfT>& ppfTypes,
                     const std::vector<int>& ppKinds, int numIntKinds, double measureDomainTotal,
                     double measureDomainNet, double measureDomainHole);
  void print(std::ostream& out) const;

private:
  std::vector<std::unique_ptr<PPSimpIntegrandComputer>> owned_;
};

// The integral files of one output flag of a slice line.
struct FlagOutputFiles {
  std::array<std::unique_ptr<std::ofstream>, 4> values;
  std::unique_ptr<std::ofstream> limit;
  std::string limitName;
  std::vector<SummaryPt> summary;

  // The rows of the ".lim" file.
  void writeSummary();
};

// The points of a set that differ only in the last scheme's index.
class SliceLine {
public:
  int indexLinear = 0;
  std::vector<int> indicesLinear4integrators;
  std::vector<int> indexMatrix;
  std::string name;
  std::string label;
  std::map<int, std::unique_ptr<FlagOutputFiles>> interiorFiles;
  std::map<std::pair<int, int>, std::unique_ptr<FlagOutputFiles>> facetFiles;
  std::map<int, int> firstInteriorPts;
  std::map<int, std::map<int, int>> firstFacetPts;

  // Opens the limit file and the value files of one flag (kinds 2, 3 only with hasRefSln); a file
  // that cannot be opened stops naming it.
  FlagOutputFiles& openFlagOutput(int point, int interiorFlag, int facetFlag, bool facet,
                                  bool hasRefSln, const std::vector<std::string>& kindNames);
  std::string prefix() const { return name + "_" + label; }
  void writeSummaries();
};

class FormulationData {
public:
  physicsT physicsType = pt_no;
  std::vector<SlicePoint> points;
  std::vector<SliceLine> lines;
  std::string outputBaseName;
  FlagMeasures measures;
  std::vector<std::string> kindNames = {"pr_int", "pr_pp", "ref_int", "ref_pp"};
  // The last point finalised and written (-1 before finalisation).
  int lastPoint = -1;

  // Finalises the measures and groups of points 0..last, then writes the outputs.
  void finalizeAndOutput(OnePPSet& set);
  void finalize(OnePPSet& set);
  void output(OnePPSet& set);
  void print(std::ostream& out) const;
};

// The samples of one grid node or probe of one slice, and their average.
struct SliceGridNode {
  std::vector<std::vector<vTensor<double>>> samples;
  std::vector<vTensor<double>> values;

  // The values become the mean of the samples; returns the sample count (0: values unchanged).
  int average();
};

// A value row: one copy of the point's raw tensor per selected (field, computation type) pair,
// field after field, the types of a field in its computing order.
void selectTensors(const PP_PtData& point, const PP_CompTypes4FldPos& selection,
                   std::vector<vTensor<double>>& row);
// The natural coordinates, coordinates and time, then every raw tensor the point holds.
void printPointData(std::ostream& out, const PP_PtData& point);
// Brief: the components tab-separated; else with a count and a header per tensor.
void printTensorList(std::ostream& out, const std::vector<vTensor<double>>& row, bool brief);

// What the render entry writes besides the ".render" files: fixed-time, fixed-space, probe,
// paraView, time and key files of the slices of the first scheme, from the slice print options.
class SliceFiles {
public:
  SlicePrintOptions options;
  std::string root = "root/";
  std::vector<double> sliceValues;
  bool printCoefficients = true;
  bool printGrid = true;
  int fullDim = 3;
  std::array<int, 3> numPts = {{1, 1, 1}};
  std::vector<std::array<double, 3>> nodeCoordinates;  // flat node (i, j, k), k fastest
  std::vector<std::vector<double>> probes;
  std::vector<std::string> probeNames;
  std::vector<std::vector<SliceGridNode>> gridSamples;   // [slice][flat node]
  std::vector<std::vector<SliceGridNode>> probeSamples;  // [slice][probe]
  std::vector<std::unique_ptr<std::ofstream>> paraView;  // [slice]
  // Key tables, built from the first value row.
  bool keyBuilt = false;
  int numBaseTensors = 0, numTensors = 0, numComponents = 0;
  std::vector<int> starts;
  struct TensorKey {
    std::string name;
    int start = 0, count = 0, order = 0, type = 0;
    std::vector<int> limits;
  };
  std::vector<std::vector<TensorKey>> keys;  // [base][tensor]

  int flatNode(int i, int j, int k) const { return (i * numPts[1] + j) * numPts[2] + k; }
  std::string fixedSpaceName(int i, int j, int k) const;
  std::string fixedTimeName(int slice) const;
  // Builds the grid, the probes and the paraView streams and writes the ".times" file.
  void setUpSliceFiles(const std::vector<double>& dataCrdMin, const std::vector<double>& dataCrdMax,
                       double dataEndTime);
  void buildKey(const PP_CompTypes4FldPos& selection, const std::vector<vTensor<double>>& row);
  void writeKey(const PP_CompTypes4FldPos& selection);
  void writeSlices(const PP_CompTypes4FldPos& selection, int first, int end);
  void writeAll(const PP_CompTypes4FldPos& selection);
};

class OnePPSet {
public:
  std::string ppsetName = "none";
  onOffT facetProcess = oo_on;
  std::set<int> facets2Process;
  std::map<int, ppfT> ppfTypes;
  std::map<int, int> flgOld2New;
  bool processInteriorFacets = false;
  onOffT interiorProcess = oo_on;
  std::set<int> interiors2Process;
  onOffT dimensionProcess = oo_on;
  std::set<int> dimensions2Process;
  bool ignoreInIntersectPlaneCells = true;
  std::vector<IntersectionScheme> intersectionSchemes;
  int numPtsMax = -1;
  bool useDomainMeasureDecrease = false;
  double measureDomainTotal = -1.0, measureDomainNet = -1.0, measureDomainHole = -1.0;
  std::vector<physicsT> formulations;
  int simplexRaw_index = 0;

  SimplexPPManager* manager = nullptr;
  int index = 0;
  std::vector<FormulationData> formulationData;
  std::vector<int> numIntersectionSteps;
  std::vector<int> factorsM2L;
  int totalNumberIntersectionCombinations = 1;
  int totalNumberIntersectionFiles = 1;
  int numPts = 1;
  int maxIndexOperated = 0;

  // The slice grid, the formulations' points and lines, and the set dump "OnePPSet<i>.txt".
  void setUp();
  int linearIndex(const std::vector<int>& multiIndex, bool withoutLast) const;
  void multiIndex(int n, std::vector<int>& out, bool withoutLast) const;
  int mapFlag(int flag) const;

  // Integrates the interior and facet contributions of a stored simplex at every slice point.
  void integrateCell(const SliceSimplex& simplex);
  struct Contribution {
    bool facet = false;
    int interiorFlag = 0;
    int facetFlag = -1;
    int facetIndex = -1;
  };
  void integrateContribution(const SliceSimplex& simplex, const Contribution& c);
  void integrateCut(const SliceSimplex& simplex, const SlicePieces& pieces,
                    const std::vector<int>& multiIndex, const Contribution& c);
  void integratePiece(int pieceNumber, const SliceSimplex& piece,
                      const std::vector<double>& spatialNormal,
                      const std::vector<double>& fullNormal,
                      const std::vector<PPSimpIntegrandComputer*>& computers);
  // A new computer for the formulation, or none (damage facets).
  std::unique_ptr<PPSimpIntegrandComputer> makeIntegrandComputer(int physicsType, bool facet,
                                                                 int interiorFlag, int facetFlag,
                                                                 int facetIndex) const;
  void makeFakeData(int fakeTestNo);
  // Cuts a data-file simplex with the planes of the first scheme and prints every piece.
  void printCell(const SliceSimplex& simplex, int cellFlag);
  void printPiece(int pieceNumber, const SliceSimplex& piece, int cellFlag, int slice,
                  double sliceValue, std::ostream& render, std::ostream* paraView);
  void analyze();
  void print(std::ostream& out) const;

private:
  // Reused by every piece so that the quadrature allocates nothing once warm.
  PP_PtData point_;
  SlicePieces pieces_;
  std::vector<const IntersectingPlane*> planes_;
  std::vector<int> multiIndex_;
  std::vector<PPSimpIntegrandComputer*> computers_;
  std::vector<double> fullNormal_, spatialNormal_;
};

std::istream& operator>>(std::istream& in, OnePPSet& set);

class SimplexPPManager {
public:
  std::string dataFileNameWOExt;
  std::string dataFileExt = "txt";
  std::string pp_outputFileNameBaseWOExt = "none";
  int maxDimension = -1;
  int crdSize = 4;
  bool hasTime = true;
  int timeIndex = 3;
  std::string preName4OutputFields = "zpq_";
  bool printLatexNames = true;
  std::vector<int> basisPolynomialOrders;
  std::vector<PP_FldPosMap> fldPosMaps;
  std::vector<PP_CompTypes4FldPos> selections;
  std::vector<OnePPSet> sets;
  bool hasRefSln = false;
  std::vector<int> refSlnNumbers;
  int numRefSlns = 0;
  int fakeTestNo = -1;
  std::vector<std::unique_ptr<SimplexBasis>> simplexBases;
  std::vector<int> basisSizes;
  std::string dataFileName = "none";
  std::string metaFileName = "none";
  std::vector<double> dataCrdMin, dataCrdMax;
  double dataEndTime = -1.0;
  std::vector<int> intKinds = {0};
  std::vector<int> ppKinds = {1};
  int numIntKinds = 1;
  std::vector<std::unique_ptr<std::ofstream>> renderStreams;
  // The "ppts_config" options and the state of the slice files.
  SliceFiles sliceFiles;

  SimplexPPManager() = default;
  SimplexPPManager(const SimplexPPManager&) = delete;
  SimplexPPManager& operator=(const SimplexPPManager&) = delete;

  // Bases per dimension, integral kinds and every set's slice grid.
  void setUp();
  // Reads the data file and integrates every simplex into every set (or makes the built-in data).
  void integrateDataFile();
  // The derivations of the data file name (called when "dataFileNameWOExt" is read).
  void deriveFromDataFileName();
  void readMetaFile();
  // The render entry: set-up, slice files and one ".render" stream per plane of the first scheme.
  void setUpRender();
  void renderDataFile();
};

// "{ key value ... }" with the keys of the manager; derivations happen as the keys are read.
std::istream& operator>>(std::istream& in, SimplexPPManager& manager);

// The built-in test data set of one slice point at scheme value t.
void makeFakeComputers(double t, const PP_FldPosMap& map, SlicePoint& point);

void runSimplexPPAnalysis(const std::string& configName);
void runSimplexPPRender(const std::string& configName);

}  // namespace qb

// Configuration scripts: one short text file per run of a batch, naming the physics configuration
// file of the run and overriding a few of its settings, with one block per sub-configuration,
// flag/value data sets keyed by a modifier kind and the generation indices of the script. The
// generator writes the scripts; every run of the batch reads its own back. Reader and writer are
// held against each other.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/indexbinning.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/femstatisticsestimates.h"

namespace qb {

// Kind of a modifier and of a genFlgVal entry; the file form is the text name.
enum cme_Type {
  cme_d = 0,
  cme_mc = 1,
  cme_h = 2,
  cme_p = 3,
  cme_pExt = 4,
  cme_op = 5,
  cme_ref = 6,
  cme_hp = 7,
  cme_flgDat = 8,
  cme_SIZE = 9
};

// The text name of type; a value outside 0..8 stops.
void cme_TypeName(cme_Type type, std::string& text);
std::string cme_TypeName(cme_Type type);
// A type by its text name; an unknown name stops.
std::istream& operator>>(std::istream& in, cme_Type& dat);

// One data set: rows of indices with their values, flag sets and fixed-value sets.
class genFlgDataSet {
public:
  std::string name;
  int loc = 0;           // default position within a row
  int numDataSets = 0;   // number of rows
  int dataSetSize = 0;   // default length of a row
  std::vector<std::vector<int>> indices;
  std::vector<std::vector<double>> vals;
  std::vector<std::vector<std::vector<int>>> flags;
  std::vector<std::vector<std::vector<double>>> fixedVals;
};

// "{ name .. loc .. dataSetSize .. dataSets <label> N rows }", comments skipped. Rows give values
// explicitly, linearly or as powers of their indices, and indices explicitly or by steps.
std::istream& operator>>(std::istream& in, genFlgDataSet& set);
// Writes every row with explicit values and indices, so a written set reads back as it is.
std::ostream& operator<<(std::ostream& out, const genFlgDataSet& set);

// The value of one genFlgVal entry.
class genFlgValSet {
public:
  std::map<int, genFlgDataSet> gFlgVals; // by "locInMap"
  int mapLoc = 0;                        // key used when a lookup is given -1
  std::string name;

  // vals[row][pos] of the data set under key; key -1 means mapLoc, pos -1 the set's loc, row -1
  // row 0. found tells whether the set, row and position exist (0.0 when not).
  double getVal(bool& found, int key = -1, int pos = -1, int row = -1) const;
  // flags[row][set][pos] with the same defaults; 0 when not found.
  int getFlag(bool& found, int key = -1, int set = 0, int pos = -1, int row = -1) const;
};

// "{ name .. mapLoc .. gFlgVals { sz m (locInMap k <data set>)* } }", plain tokens; data sets with
// a negative key are read and dropped; data sets merge into those already held.
std::istream& operator>>(std::istream& in, genFlgValSet& set);

// One generation index of a script.
class genIndexEntry {
public:
  std::string name;
  int index = 0;
  double val = 0.0;
};

class PhyConfigMaker;

// One sub-configuration block of a script: "start_subconfig ... end_subconfig".
class PhySubConfigMaker {
public:
  explicit PhySubConfigMaker(PhyConfigMaker* owner = nullptr) : parent(owner) {}

  // Coefficients of the discretization-error exponent a*p + b; not carried by the file.
  int errorExponentA = 1;
  int errorExponentB = 1;
  PhyRefSln refSolution;
  bool refSolutionSet = false;
  int star_interior = 0;
  bool starInteriorSet = false;
  int star_boundary = 0;
  bool starBoundarySet = false;
  std::vector<int> option;
  bool optionSet = false;
  int basisT = 6; // 6 is the default and is not written
  int pOrder = -1;
  int order_extrusion = -1;
  double tolBase = 0.0; // written only when above 0
  bool adaptiveTolerance = false;
  std::string nameTag;
  std::string subConfigName = "none";
  // The owning script (borrowed); its dimension is needed by a refSolution block.
  PhyConfigMaker* parent = nullptr;

  bool isSubConfigFileNameSet() const { return subConfigName != "none"; }
  // The block's polynomial order: a non-positive hp value of the owning script gives its magnitude,
  // a positive one only with useHpAlways; without an hp value pOrder (100 standing for -1 when the
  // script has no hp entry).
  int getPolyOrder(bool useHpAlways) const;
  int getExtrusionOrder() const { return order_extrusion; }
  // Rebuilds nameTag from the block's order, extrusion order (only when the run has extrusion
  // coordinates), options, adaptive tolerance and star options; returns it.
  const std::string& buildNameTag(bool hasExtrusion);
  void read(std::istream& in);
  void write(std::ostream& out) const;
};

// One configuration script.
class PhyConfigMaker {
public:
  PhyConfigMaker() = default;
  // Copies own deep copies of the sub-configuration blocks, pointed at the copy.
  PhyConfigMaker(const PhyConfigMaker& other);
  PhyConfigMaker& operator=(const PhyConfigMaker& other);
  // Moves take the blocks over and point them at their new owner.
  PhyConfigMaker(PhyConfigMaker&& other);
  PhyConfigMaker& operator=(PhyConfigMaker&& other);
  ~PhyConfigMaker() = default;

  int sln_phy = 3; // 3 means no reference solution; written only when not 3
  int version = -1;
  bool useNumberTag = true;
  bool frontSet = false;
  bool front = false;
  int dimension = -1;
  int pMax4MonomialBasis[4] = {-1, -1, -1, -1}; // positions 1..3 are carried by the file
  int resolution = -1;
  int multicell = 0;
  bool multicellSet = false;
  bool b_actualConfigFileName = false;
  double time = -1.0;
  double wavespeed = -1.0;
  bool wavespeedSet = false;
  int numConfig = 0;
  std::vector<std::unique_ptr<PhySubConfigMaker>> subConfigMakers;
  std::string scriptFileName;
  std::string derivedScriptFileName;
  std::string configFileName;
  std::string nameTag;
  std::string fullNameTag;
  int scriptNumber = -1;
  int scriptNumberFirstEqual = 0;
  femStatisticsEstimates statisticEstimates;
  // Filled only by the generator's ordering of a batch; scripts never carry it.
  IndexBinning binning;
  std::vector<std::map<int, int>> index2posMap; // per level: index value -> rank
  std::map<cme_Type, genFlgValSet> genFlgVal;
  std::vector<genIndexEntry> indices4Run;

  // Reads one script; scriptNumberFirstEqual starts as scriptNumber. A script without "config"
  // stops once it is read.
  void read(std::istream& in);
  // Writes the script (precision 35); needs the configuration file name.
  void write(std::ostream& out) const;
  // "config/Script_<vvvv>_<ssssssss>.txt" and "config/Script_Derived_<vvvv>_<ssssssss>.txt".
  void setScriptFileNames();
  // nameTag: "_ver_<version>", "_D<dimension>", "_h<resolution>", "_MC<multicell>" (each when
  // given; nothing without a version); fullNameTag: nameTag and "SC<i><block tag>" per block.
  void buildNameTag(bool hasExtrusion);
  // runName_<version in 4 digits>_<script number in 8 digits> with the number tag, else
  // runName followed by fullNameTag.
  void appendRunTag(std::string& runName) const;

  // At the end of a simulation of a generated script: the ended-script summary
  // "config/EndedScript_<vvvv>_<ssss>_Summary.txt" (made anew) with the script's costs line.
  void FinalizeSimulation() const;
  // The script's leading columns of the run log "__logRuns.txt": "version", "scriptNumber" and
  // "<name>v", "<name>I" per generation index; the row gives the version, the script number and
  // each index's value and index.
  void printRunLogHeader(std::ostream& out) const;
  void printRunLogRow(std::ostream& out) const;
  // "num <scriptNumber> costs <sort key> <approximate total> <cost>", the script's dimension,
  // resolution, multicell and time, and per block its order, options and tolerance (precision 35).
  void printCostsLine(std::ostream& out) const;
  // Side length of the problem domain of a generated script.
  double getDomainLength() const { return 1.0; }

  // Material scale factors per sub-configuration slot, four each (the run configuration's).
  using ScaleSpecs = std::map<int, std::array<double, 4>>;
  // The mesh the script asks for in place of meshName: nothing without a version or with an "hp"
  // entry; from the "flgDat" mesh variants (which may also set scale factors) when there is one;
  // otherwise the generated C mesh of the script's dimension and resolution, which must exist.
  void setInputMeshName(std::string& meshName, ScaleSpecs& scaleSpecs) const;
  // meshName with "_ind<tag>v<index>" appended to its base per mesh-variant data set of the
  // "flgDat" entry; data sets marked for scaling set the factors of their slot instead.
  void setInputMeshNameFromFlagData(std::string& meshName, ScaleSpecs& scaleSpecs) const;
  // The order that the "hp" entry gives (its magnitude, rounded), -1 without one.
  int getHpPolyOrder() const;

private:
  // Every field but the sub-configuration blocks.
  void copyFieldsFrom(const PhyConfigMaker& other);
  void repointBlocks();
};

}  // namespace qb

// The configuration-script generator: it reads a generator file, enumerates every combination of
// the discretization parameters (dimension, solver option, polynomial order, mesh resolution,
// multi- or single-cell patches) and of further modifier sets, completes and estimates each
// combination as a script, orders and numbers the batch, marks scripts that repeat an earlier one
// and writes the batch.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/indexbinning.h"
#include "scriptgen/genindexsummary.h"
#include "scriptgen/phyconfigmaker.h"

namespace qb {

class PhyConfig;

// One generated script: the generation indices that produced it and the script itself.
class PhyConfigMakerExt {
public:
  std::vector<genIndexEntry> indices;
  PhyConfigMaker val;
};

class mapPhyConfigMakerModifierSet;

// One level of the value tree: how a value of the level changes a script.
class PhyConfigMakerModifier {
public:
  // The modifier set the level comes from (borrowed; null for the five built-in levels).
  mapPhyConfigMakerModifierSet* owningSet = nullptr;
  int location = 0; // flag-data location of a flag-data level
  int kind = 0;     // a cme_Type
  std::vector<int> subConfigIndices{0};
  // Per coefficient selector (0 Att, 1 At, 2 Axx) of a reference-solution level: value types and
  // candidate values.
  std::map<int, std::vector<int>> base2derivedLists;
  std::map<int, std::vector<double>> valueLists;

  // child = parent with value applied, and the level's generation index appended.
  void apply(const PhyConfigMakerExt& parent, int value, PhyConfigMakerExt& child) const;
};

// One node of the value tree: the values of its level and what follows each of them.
class PhyConfigMakerValueNode {
public:
  PhyConfigMakerModifier* level = nullptr; // borrowed
  std::vector<int> values;
  std::map<int, int> positions; // key -> position in values and nextPerValue
  int counter = 0;
  PhyConfigMakerValueNode* next = nullptr; // borrowed; taken for every value when set
  std::vector<PhyConfigMakerValueNode*> nextPerValue;

  void setValue(int key, int value);
  void setChild(int key, PhyConfigMakerValueNode* node);

private:
  std::size_t positionOf(int key);
};

// One node of the expansion tree; its script is its parent's with one more value applied.
class PhyConfigMakerTreeNode {
public:
  PhyConfigMakerTreeNode* parent = nullptr;
  std::vector<int> path;
  int depth = 0;
  std::vector<std::unique_ptr<PhyConfigMakerTreeNode>> children;
  std::vector<bool> owned;
  PhyConfigMakerExt script;

  void addChildren(int n);
};

// The levels one modifier set produces: per dimension its modifier and its value node.
struct ProducedLevel {
  std::map<int, std::unique_ptr<PhyConfigMakerModifier>> modifiers;
  std::map<int, std::unique_ptr<PhyConfigMakerValueNode>> nodes;
};

// A set of flag-data values: each value is a position in a data set of the script's genFlgVal
// entry of the set's kind.
class mapPhyConfigMakerModifierSet {
public:
  virtual ~mapPhyConfigMakerModifierSet() = default;

  std::map<int, int> dimensionMap; // dimension -> value set
  std::vector<genFlgValSet> valueSets;
  cme_Type kind = cme_flgDat;

  // The body of the set, behind its header.
  virtual void read(std::istream& in);
  // Appends one level per location of the first value set.
  virtual void generateValues(int dimMin, int dimMax, std::vector<ProducedLevel>& levels);
};

// A set of reference-solution coefficients: powers of a base replace one coefficient.
class mapPhyConfigMakerModifierSet_refSln : public mapPhyConfigMakerModifierSet {
public:
  mapPhyConfigMakerModifierSet_refSln() { kind = cme_ref; }

  double base = 10.0;
  double powerMin1 = 0.0, powerMax1 = 2.0, powerStep1 = 1.0;
  double powerMin2 = 0.0, powerMax2 = 3.0, powerStep2 = 1.0;
  double powerMin3 = 0.0, powerMax3 = 3.0, powerStep3 = 1.0;
  int base2derived = 2; // 0 fix, 1 factor, 2 flex
  int value2Change = 0; // 0 Att, 1 At, 2 Axx
  bool setDerived2Base4SmallError = true;
  double Att0 = 1e-6, At0 = 1.0, Axx0 = 1.0;
  double finalTimeDHHP = 1.0;
  double compTol = 1e-13;

  // Keys up to "}"; then compTol becomes the comparison tolerance of reference solutions.
  void read(std::istream& in) override;
  // One level: base^e for e from powerMax down to powerMin in steps of powerStep.
  void generateValues(int dimMin, int dimMax, std::vector<ProducedLevel>& levels) override;
};

class PhyConfigMakerGenerator {
public:
  PhyConfigMakerGenerator();
  virtual ~PhyConfigMakerGenerator();
  PhyConfigMakerGenerator(const PhyConfigMakerGenerator&) = delete;
  PhyConfigMakerGenerator& operator=(const PhyConfigMakerGenerator&) = delete;

  int starting_PhyConfigMaker_scriptNumber = 0;
  PhyConfigMakerExt baseScript;
  // The built-in levels: dimension, resolution, order, option, multicell.
  std::unique_ptr<PhyConfigMakerModifier> levelD, levelH, levelP, levelOp, levelMc;
  std::vector<std::unique_ptr<mapPhyConfigMakerModifierSet>> additionalSets;
  std::vector<bool> setActive;
  std::map<cme_Type, int> activeSetByKind;
  std::map<int, PhyConfigMakerValueNode*> tail;
  std::vector<ProducedLevel> producedLevels;
  std::unique_ptr<PhyConfigMakerValueNode> rootNode;
  std::vector<std::unique_ptr<PhyConfigMakerValueNode>> ownedNodes;
  std::map<int, PhyConfigMakerValueNode*> opNodes;
  std::map<std::pair<int, int>, PhyConfigMakerValueNode*> pNodes;
  std::map<int, PhyConfigMakerValueNode*> hNodes;
  std::map<int, PhyConfigMakerValueNode*> mcNodes;
  int sln_phy = 3;
  bool refSlnSetActive = false;
  bool problemNumberActive = false;
  int problemNumber = 0;
  int sortOption = 0;
  IndexBinning binning;
  std::vector<int> sortedIndices;
  std::vector<int> binLevelSizes;
  std::vector<int> binLevelOrder;
  std::vector<BinSepMaker> binSepMakers;
  int binCount = 0, levelCount = 0, binStart = 0, binStep = 0;
  int binCountDefault = 0;
  bool binSortingFlagRead = false;
  int version = 101;
  std::string baseConfigFileName = "config/PhyConfigScriptBase.txt";
  std::array<int, 4> pMax4MonomialBasis{{-1, -1, -1, -1}};
  int dimMin = 1, dimMax = 3;
  bool multiElementPatch = true, singleElementPatch = true;
  int pMax1 = 5, pMax2 = 5, pMax3 = 5;
  int resMax1 = 128, resMax2 = 128, resMax3 = 64;
  int pMin1 = 0, pMin2 = 0, pMin3 = 0;
  int resMin1 = 1, resMin2 = 1, resMin3 = 1;
  int resStep1 = 2, resStep2 = 2, resStep3 = 2;
  std::vector<int> options{0};
  // Per sub-configuration index: option list -> sub-configuration file name.
  std::vector<std::map<std::vector<int>, std::string>> subConfigNames;
  std::map<int, std::vector<int>> pMin4Option;
  int aErrorEstimate = 1, bErrorEstimate = 1;
  std::string summaryName;
  bool namesOnceWhenUnique = false;
  bool printHeader = false;
  GenIndexSwitches summarySwitches;
  int maxPolyOrderExact = 3, maxPolyOrderSourceExact = -1;
  std::array<int, 4> resMin{{0, 0, 0, 0}}, resMax{{0, 0, 0, 0}}, resStep{{0, 0, 0, 0}};
  std::vector<int> multicellValues;
  std::vector<std::array<int, 4>> pMinPerOption, pMaxPerOption;
  std::vector<PhyConfigMakerExt> generated;
  std::vector<PhyConfigMakerExt> sorted;
  PhyConfigMakerTreeNode treeRoot;
  std::vector<int> firstEqual;

  // ---- the virtual steps, in their order ----
  virtual void setDefaultFileNames();
  virtual void read(const std::string& fileName);
  // The reading of read() on an open stream (the file's tokens up to "end" or its end).
  virtual void readStream(std::istream& in);
  virtual void initScript();
  virtual void prepareGeneration() {}
  virtual void writeSummary();
  virtual void generateScripts();
  virtual void FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(PhyConfigMakerExt& pcme);

  // The additionalSets block.
  void readAdditionalSets(std::istream& in);
  void setOptionRanges();
  void buildValueTree();
  // Steps 4 and 5 of generateScripts: the order, the numbers and the first-equal scripts.
  void orderScripts();
  void numberScripts();

private:
  PhyConfigMakerValueNode* newNode();
  void orderByEstimate();
  void orderByIndexValues();
  void orderByBins();
  void readBinSortingFlag(std::istream& in);
};

// The solid-mechanics generator, the one the "-g" entry makes.
class PhyConfigMakerGeneratorSL : public PhyConfigMakerGenerator {
public:
  bool do1F_SL = true;
  bool do3F_SL = false;

  void setDefaultFileNames() override;
  void read(const std::string& fileName) override;
  void readStream(std::istream& in) override;
  void initScript() override;
  void FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(PhyConfigMakerExt& pcme) override;
};

// The expansion of the value tree below node into tree, each child a copy of its parent's script
// with one more value applied.
void expandTree(const PhyConfigMakerExt& parent, PhyConfigMakerTreeNode& tree,
                const PhyConfigMakerValueNode& node);
// The leaves of tree in order.
void collectLeaves(PhyConfigMakerTreeNode& tree, std::vector<PhyConfigMakerTreeNode*>& leaves);

// The script's cost inputs checked and its estimate computed (after the finalisation steps).
void finalizeEstimates(PhyConfigMaker& maker);

// Whether two scripts describe the same computation: every setting the run takes from them,
// not their numbers, version, indices, file names or estimates.
bool isEquivalent(const PhyConfigMaker& a, const PhyConfigMaker& b);

// Writes the batch: first-equal list, generation summary, both estimate files, every script with
// its derived estimate table, and the scripts summary. A file that cannot be made stops.
void writeGeneratedScripts(PhyConfigMakerGenerator& generator);

// The whole "-g" generation for a version (physicsOpt 0 only).
void generateConfigScripts(int physicsOpt, int version);

// The hp values of the script's "hp" entry into the run configuration and its sub-configurations.
void applyHpValues(const PhyConfigMaker& maker, PhyConfig& config);
// The script's "flgDat" values into the descriptor flag data of the sub-configurations.
void applyFlagDataValues(const PhyConfigMaker& maker, PhyConfig& config);

// One parameter of the parameter-file generator.
struct DealiiParameter {
  std::string name;
  int iMin = 0;
  int iMax = 0;
  BinSepMaker binSeparator;
  int option = 0; // 0: a * index + b; 1: base^(a * index + b)
  double a = 1.0;
  double b = 0.0;
  double base = 10.0;

  double valueOf(int index) const;
};

// The input of the parameter-file generator, read and checked (options, index ranges, the number
// of combinations) before anything is written.
struct DealiiInput {
  std::string prefix; // "none" or "NONE" read as empty
  std::vector<int> order;
  int maxBin = 0;
  std::vector<DealiiParameter> parameters;
};
DealiiInput readDealiiParameterInput(std::istream& in);

// Offset vectors sorted by bin, then key; positions gets each sorted vector's former position.
void sortIndexVectorsByBin(const std::vector<std::vector<int>>& vectors,
                           std::vector<std::vector<int>>& sortedVectors,
                           std::vector<int>& positions, const IndexBinning& binning);

// Installs what the libraries below reach of the generator: the derived coefficients of a
// reference solution and the two set-up steps of a script run.
void registerScriptGenerator();

}  // namespace qb

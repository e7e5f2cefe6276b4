// The generator's classes, its configuration file and its modifier sets.
#include "scriptgen/phyconfigmakergenerator.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>
#include <string>

#include "common/console.h"
#include "common/keywordblock.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// The next whitespace-separated word; the end of the input stops, naming what was expected.
std::string readWord(std::istream& in, const char* what) {
  // Extraction skips leading whitespace, so it fails only when nothing but blanks remains or an
  // earlier read has already failed.
  std::string word;
  if (!(in >> word)) QB_SCRIPT_ERROR(std::string("end of input while reading ") + what + "\n");
  return word;
}

// Reads up to the first character that can't belong to an integer: "3.5" yields 3 and leaves ".5"
// for the next read. A word or a number too large for int fails the extraction and ends in the
// script error.
int readInt(std::istream& in) {
  int value = 0;
  if (!(in >> value)) {
    console() << "buf\n\n";
    QB_SCRIPT_ERROR("invalid file format for reading integer\n");
  }
  return value;
}

double readDouble(std::istream& in) {
  double value = 0.0;
  if (!(in >> value)) {
    console() << "buf\n\n";
    QB_SCRIPT_ERROR("invalid file format for reading double\n");
  }
  return value;
}

// A label word, whose text is not checked.
void skipLabel(std::istream& in, const char* what) { readWord(in, what); }

// A count that sizes what follows: never negative, never above the input bound.
int readCount(std::istream& in, const std::string& what) {
  const int count = readInt(in);
  // Callers cast the count to std::size_t to size vectors, where -1 would turn into a huge length,
  // so the sign is tested here.
  if (count < 0)
    QB_SCRIPT_ERROR("the count of " + what + " is negative (" + std::to_string(count) + ")\n");
  checkInputCount(count, what, "entries");
  return count;
}

// The handler keeps a reference, not a copy, so the target has to outlive the block that holds the
// handler. The read methods below meet this, as their blocks are local and the targets are
// members.
KeywordBlock::Handler intInto(int& target) {
  return [&target](std::istream& in) { target = readInt(in); };
}
// The file gives flags as integers: 0 is false and any other integer is true. The words "true" and
// "false" fail in readInt.
KeywordBlock::Handler boolInto(bool& target) {
  return [&target](std::istream& in) { target = readInt(in) != 0; };
}
KeywordBlock::Handler doubleInto(double& target) {
  return [&target](std::istream& in) { target = readDouble(in); };
}

// Only prints. Both read methods return after it, so an absent file leaves the members as they
// were instead of stopping the run.
void cannotOpen(const std::string& fileName) {
  console() << "cannot open confGeneratorConfigName\t" << fileName << "\n";
}

}  // namespace

// ---- value and tree nodes ----

std::size_t PhyConfigMakerValueNode::positionOf(int key) {
  // Gives keys dense positions in order of first use: with counter at 0, the keys 5, 2, 5 get
  // positions 0, 1, 0. setValue and setChild share this table, so one key has the same index in
  // values and in nextPerValue.
  const auto found = positions.find(key);
  if (found != positions.end()) return static_cast<std::size_t>(found->second);
  positions.emplace(key, counter);
  return static_cast<std::size_t>(counter++);
}

void PhyConfigMakerValueNode::setValue(int key, int value) {
  const std::size_t at = positionOf(key);
  // The key may have got its position through setChild, so values can be more than one entry
  // short; the gap is filled with 0.
  if (values.size() <= at) values.resize(at + 1, 0);
  values[at] = value;
}

void PhyConfigMakerValueNode::setChild(int key, PhyConfigMakerValueNode* node) {
  const std::size_t at = positionOf(key);
  // Grows independently of values, so the two vectors may differ in length; positions without a
  // child hold nullptr. The node is stored as a plain pointer and stays owned by the caller.
  if (nextPerValue.size() <= at) nextPerValue.resize(at + 1, nullptr);
  nextPerValue[at] = node;
}

// Appends to the children already there, and adds none for n of 0 or less. On a node with path {1}
// and two children, addChildren(2) creates the paths {1, 2} and {1, 3}.
void PhyConfigMakerTreeNode::addChildren(int n) {
  for (int i = 0; i < n; ++i) {
    auto child = std::make_unique<PhyConfigMakerTreeNode>();
    // A plain back pointer: this node must stay at its address as long as its children use it.
    child->parent = this;
    child->path = path;
    // Taken before the push_back below, so the last path entry equals the child's index in
    // children.
    child->path.push_back(static_cast<int>(children.size()));
    child->depth = depth + 1;
    children.push_back(std::move(child));
    // Kept in step with children, one flag per child.
    owned.push_back(true);
  }
}

// ---- modifier sets ----

void mapPhyConfigMakerModifierSet::read(std::istream& in) {
  skipLabel(in, "the value sets of a flag-data set");
  skipLabel(in, "the value sets of a flag-data set");
  const int n = readCount(in, "value sets of a flag-data set");
  // generateValues takes its locations from the first value set, so an empty list could produce
  // nothing.
  if (n < 1) QB_SCRIPT_ERROR("a flag-data set needs at least one value set, not " +
                             std::to_string(n) + "\n");
  valueSets.assign(static_cast<std::size_t>(n), genFlgValSet());
  for (int i = 0; i < n; ++i) {
    for (int l = 0; l < 4; ++l) skipLabel(in, "a value set of a flag-data set");
    const int m = readCount(in, "dimensions of a value set");
    // Maps each listed dimension to the index of its value set. If two sets list the same
    // dimension, the later one wins: 1 2 in set 0 and 2 3 in set 1 send dimension 2 to set 1.
    for (int k = 0; k < m; ++k) dimensionMap[readInt(in)] = i;
    genFlgValSet& set = valueSets[static_cast<std::size_t>(i)];
    // A marker: if the extraction leaves "none" in place, or reads that very word, the set is
    // named after its kind below.
    set.name = "none";
    in >> set;
    if (set.name == "none") set.name = cme_TypeName(kind);
  }
  skipLabel(in, "the end of a flag-data set");
}

// Produces one level per location of the first value set, each with a modifier and a node for
// every dimension in the range. Locations -1 and 2 with dimensions 1 to 3 give two levels of three
// entries each. A location that occurs only in a later set gets no level.
void mapPhyConfigMakerModifierSet::generateValues(int dimMin, int dimMax,
                                                  std::vector<ProducedLevel>& levels) {
  if (valueSets.empty()) QB_SCRIPT_ERROR("a flag-data set needs at least one value set, not 0\n");
  std::vector<int> locations;
  for (const auto& keyed : valueSets.front().gFlgVals) locations.push_back(keyed.first);
  for (int L : locations) {
    ProducedLevel level;
    for (int d = dimMin; d <= dimMax; ++d) {
      // The index of the value set that read assigned to this dimension, so dimensions of one
      // level may draw on different sets.
      const int v = dimensionMap[d];
      auto modifier = std::make_unique<PhyConfigMakerModifier>();
      modifier->kind = kind;
      modifier->location = L;
      auto node = std::make_unique<PhyConfigMakerValueNode>();
      // A plain pointer to the modifier. Moving the unique_ptr into the level below doesn't move
      // the modifier itself, so the pointer stays valid while the level keeps it.
      node->level = modifier.get();
      const genFlgValSet& set = valueSets[static_cast<std::size_t>(v)];
      // Location -1 is redirected to the set's own mapLoc. With mapLoc 2 the data comes from key
      // 2, while the modifier's location stays -1.
      const int H = L == -1 ? set.mapLoc : L;
      const auto data = set.gFlgVals.find(H);
      // A set without data at this location still gets its modifier and node, but the node has no
      // values.
      if (data != set.gFlgVals.end()) {
        checkInputCount(data->second.dataSetSize, "a data set of a flag-data set", "values");
        // The node holds indices into the data set, not the data: a size of 3 stores 0, 1, 2.
        for (int k = 0; k < data->second.dataSetSize; ++k) node->setValue(k, k);
      }
      level.modifiers.emplace(d, std::move(modifier));
      level.nodes.emplace(d, std::move(node));
    }
    levels.push_back(std::move(level));
  }
}

void mapPhyConfigMakerModifierSet_refSln::read(std::istream& in) {
  KeywordBlock block("reference-solution set");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Any, {},
               BlockFailure("end of input before the body of a reference-solution set\n",
                            BlockStop::Raised))
      .endOfInput(BlockFailure("end of input before } of a reference-solution set\n",
                               BlockStop::Raised))
      .unknownWords(BlockFailure("invalid flg\n", BlockStop::Raised, "flg\t"))
      .key("base", doubleInto(base))
      .key("powerMin1", doubleInto(powerMin1))
      .key("powerMin2", doubleInto(powerMin2))
      .key("powerMin3", doubleInto(powerMin3))
      .key("powerMax1", doubleInto(powerMax1))
      .key("powerMax2", doubleInto(powerMax2))
      .key("powerMax3", doubleInto(powerMax3))
      .key("powerStep1", doubleInto(powerStep1))
      .key("powerStep2", doubleInto(powerStep2))
      .key("powerStep3", doubleInto(powerStep3))
      .key("base2derived",
           [this](std::istream& s) {
             b2dTransferT type = b2d_flex;
             s >> type;
             base2derived = static_cast<int>(type);
           })
      .key("value2Change", intInto(value2Change))
      .key("setDerived2Base4SmallError", boolInto(setDerived2Base4SmallError))
      .key("Att0", doubleInto(Att0))
      .key("At0", doubleInto(At0))
      .key("Axx0", doubleInto(Axx0))
      .key("finalTimeDHHP", doubleInto(finalTimeDHHP))
      .key("compTol", doubleInto(compTol));
  // The handlers fill the members during this call, so the checks have to follow it. They also
  // cover members whose key was absent from the block.
  block.read(in);
  // A step that is not positive never ends the exponent loop.
  const double steps[3] = {powerStep1, powerStep2, powerStep3};
  // The negated comparison refuses NaN as well, which a plain test for <= 0 would let through. d +
  // 1 turns the array index into the digit of the keyword.
  for (int d = 0; d < 3; ++d)
    if (!(steps[d] > 0.0))
      QB_SCRIPT_ERROR("powerStep" + std::to_string(d + 1) + " of a reference-solution set must be "
                      "above 0, not " + std::to_string(steps[d]) + "\n");
  // generateValues uses this number as an index into valueLists and base2derivedLists.
  if (value2Change < 0 || value2Change > 2)
    QB_SCRIPT_ERROR("value2Change of a reference-solution set must be 0, 1 or 2, not " +
                    std::to_string(value2Change) + "\n");
  // Goes to PhyRefSln as a whole, not to this set, so each further reference-solution set that is
  // read passes its own tolerance to the same place.
  PhyRefSln::setCompTol(compTol);
}

void mapPhyConfigMakerModifierSet_refSln::generateValues(int dimMin, int dimMax,
                                                         std::vector<ProducedLevel>& levels) {
  // A single level holds all dimensions here, unlike the base class with its level per location.
  // Each dimension lists powers of base with falling exponents: base 10, powerMax 3, powerMin 1
  // and powerStep 1 give 1000, 100, 10 under the keys 0, 1, 2.
  ProducedLevel level;
  for (int d = dimMin; d <= dimMax; ++d) {
    const double powerMin = d == 1 ? powerMin1 : (d == 2 ? powerMin2 : powerMin3);
    const double powerMax = d == 1 ? powerMax1 : (d == 2 ? powerMax2 : powerMax3);
    const double powerStep = d == 1 ? powerStep1 : (d == 2 ? powerStep2 : powerStep3);
    // Tested again because the fields can also be set without going through read, and the loop
    // below relies on a positive step.
    if (!(powerStep > 0.0))
      QB_SCRIPT_ERROR("powerStep" + std::to_string(d) + " of a reference-solution set must be "
                      "above 0, not " + std::to_string(powerStep) + "\n");
    // Bounds the number of steps before the loop starts to fill the lists.
    checkInputCount(static_cast<long long>((powerMax - powerMin) / powerStep),
                    "the exponent range of a reference-solution set", "values");
    auto modifier = std::make_unique<PhyConfigMakerModifier>();
    modifier->kind = cme_ref;
    // Stored under the same index as the values below, so that the conversion choice and the list
    // it applies to are found together.
    modifier->base2derivedLists[value2Change].push_back(base2derived);
    auto node = std::make_unique<PhyConfigMakerValueNode>();
    node->level = modifier.get();
    std::vector<double>& values = modifier->valueLists[value2Change];
    int k = 0;
    const double bound = (1.0 - 1e-9 * powerMax) * powerMin;
    for (double e = powerMax; e >= bound; e -= powerStep, ++k) {
      values.push_back(std::pow(base, e));
      // The node stores the index k; the power itself is in valueLists[value2Change] at that
      // index.
      node->setValue(k, k);
    }
    level.modifiers.emplace(d, std::move(modifier));
    level.nodes.emplace(d, std::move(node));
  }
  levels.push_back(std::move(level));
}

// ---- the generator ----

PhyConfigMakerGenerator::PhyConfigMakerGenerator()
    : levelD(std::make_unique<PhyConfigMakerModifier>()),
      levelH(std::make_unique<PhyConfigMakerModifier>()),
      levelP(std::make_unique<PhyConfigMakerModifier>()),
      levelOp(std::make_unique<PhyConfigMakerModifier>()),
      levelMc(std::make_unique<PhyConfigMakerModifier>()),
      rootNode(std::make_unique<PhyConfigMakerValueNode>()) {
  levelD->kind = cme_d;
  levelH->kind = cme_h;
  levelP->kind = cme_p;
  levelOp->kind = cme_op;
  levelMc->kind = cme_mc;
}

PhyConfigMakerGenerator::~PhyConfigMakerGenerator() = default;

// Call this before reading the generator file: it overwrites the members the file sets, while a
// key absent from the file then keeps the default from here.
void PhyConfigMakerGenerator::setDefaultFileNames() {
  // A version set beforehand is kept. Afterwards version is no longer negative, so the version key
  // of the file is only compared with it.
  if (version < 0) version = 101;
  starting_PhyConfigMaker_scriptNumber = 0;
  sln_phy = 3;
  problemNumber = 0;
  sortOption = 0;
  baseConfigFileName = "config/PhyConfigScriptBase.txt";
  pMax4MonomialBasis = {{-1, -1, -1, -1}};
  dimMin = 1;
  dimMax = 3;
  multiElementPatch = singleElementPatch = true;
  pMax1 = pMax2 = pMax3 = 5;
  resMax1 = resMax2 = 128;
  resMax3 = 64;
  pMin1 = pMin2 = pMin3 = 0;
  resMin1 = resMin2 = resMin3 = 1;
  resStep1 = resStep2 = resStep3 = 2;
  // The optionS key appends to this list, so option 0 stays in front: 1 and 2 in the file give 0,
  // 1, 2.
  options = {0};
  aErrorEstimate = bErrorEstimate = 1;
  maxPolyOrderExact = 3;
  maxPolyOrderSourceExact = -1;
}

void PhyConfigMakerGenerator::readBinSortingFlag(std::istream& in) {
  skipLabel(in, "the binSortingFlag block");
  skipLabel(in, "the binSortingFlag block");
  const int n = readCount(in, "levels of the binSortingFlag block");
  levelCount = n;
  // At least 8 slots exist even when the file lists fewer levels; levelCount keeps the number
  // actually listed.
  const std::size_t size = static_cast<std::size_t>(std::max(n, 8));
  binLevelOrder.resize(size);
  binLevelSizes.assign(size, 0);
  // The identity order goes in first and the file then replaces the leading n entries: n = 3 with
  // 2 0 1 gives 2 0 1 3 4 5 6 7.
  for (std::size_t i = 0; i < size; ++i) binLevelOrder[i] = static_cast<int>(i);
  for (int i = 0; i < n; ++i) binLevelOrder[static_cast<std::size_t>(i)] = readInt(in);
  skipLabel(in, "the bin count");
  binCount = readInt(in);
  skipLabel(in, "the bin start");
  binStart = readInt(in);
  skipLabel(in, "the bin step");
  binStep = readInt(in);
  binSepMakers.resize(size);
  skipLabel(in, "the bin separators");
  skipLabel(in, "the bin separators");
  const int m = readCount(in, "bin separators of the binSortingFlag block");
  for (int i = 0; i < m; ++i) {
    const int position = readInt(in);
    // The sign is tested before the cast. Positions may come in any order and needn't cover every
    // slot, so each one is checked against the size set above.
    if (position < 0 || static_cast<std::size_t>(position) >= binSepMakers.size())
      QB_SCRIPT_ERROR("the bin-separator position " + std::to_string(position) +
                      " lies outside the " + std::to_string(binSepMakers.size()) +
                      " bin-separator makers\n");
    in >> binSepMakers[static_cast<std::size_t>(position)];
  }
  binSortingFlagRead = true;
}

void PhyConfigMakerGenerator::read(const std::string& fileName) {
  std::ifstream in(fileName);
  if (!in.is_open()) {
    cannotOpen(fileName);
    return;
  }
  // The qualified name selects this reader even for a solid-mechanics object, whose own readStream
  // handles just two keys.
  PhyConfigMakerGenerator::readStream(in);
}

// Handlers run in the order of the keys in the stream and write straight to the members; a key
// that doesn't occur leaves its member alone. The word "end" or the end of input closes the block.
void PhyConfigMakerGenerator::readStream(std::istream& in) {
  KeywordBlock block("generator file");
  block.words(BlockTokens::Plain)
      .delimiters("", "end")
      .opening(BlockOpen::Consumed)
      .closesAtEndOfInput()
      .warnUnknownWords("generator file: skipping unknown keyword ")
      .key("starting_PhyConfigMaker_scriptNumber", intInto(starting_PhyConfigMaker_scriptNumber))
      .key("sortOption", intInto(sortOption))
      .key("binSortingFlag",
           [this](std::istream& s) {
             // Only the order maxima read so far count.
             const int most = std::max({pMax1, pMax2, pMax3});
             // One bin for each order from 0 to the highest maximum: 5, 3 and 4 give 6. If all
             // three maxima are negative, one bin remains.
             binCountDefault = most < 0 ? 1 : most + 1;
             readBinSortingFlag(s);
           })
      .key("version",
           [this](std::istream& s) {
             const int v = readInt(s);
             // The first version wins and later ones must lie within 2 of it: 101 accepts 99 to
             // 103 and stays 101.
             if (version < 0) version = v;
             else if (std::abs(v - version) > 2) QB_SCRIPT_ERROR("problem with version number\n");
           })
      .key("pMin4Option",
           [this](std::istream& s) {
             // Labels alternate with numbers. The words "a 1 b 0 c 3 0 1 2" after the key describe
             // one option, number 0, with three minimum orders, and set pMin4Option[0] to {0, 1,
             // 2}.
             skipLabel(s, "pMin4Option");
             const int n = readCount(s, "pMin4Option");
             for (int i = 0; i < n; ++i) {
               skipLabel(s, "pMin4Option");
               const int option = readInt(s);
               skipLabel(s, "pMin4Option");
               const int m = readCount(s, "the minimum orders of an option");
               std::vector<int>& list = pMin4Option[option];
               // Replaces the whole list of this option, a default included; options the file
               // doesn't mention keep theirs.
               list.assign(static_cast<std::size_t>(m), 0);
               for (int& v : list) v = readInt(s);
             }
           })
      .key("baseConfigFileName",
           [this](std::istream& s) { baseConfigFileName = readWord(s, "baseConfigFileName"); })
      .key("subConfigNames",
           [this](std::istream& s) {
             skipLabel(s, "subConfigNames");
             const int n = readCount(s, "subConfigNames");
             subConfigNames.resize(static_cast<std::size_t>(n));
             for (int i = 0; i < n; ++i) {
               skipLabel(s, "subConfigNames");
               const int index = readInt(s);
               // Each entry carries its own index, which must match its place in the file, because
               // the entries are stored by that place.
               if (index != i) QB_SCRIPT_ERROR("subconif order not preserved\n");
               skipLabel(s, "subConfigNames");
               const int m = readCount(s, "the names of a sub-configuration");
               for (int e = 0; e < m; ++e) {
                 skipLabel(s, "subConfigNames");
                 skipLabel(s, "subConfigNames");
                 const int k = readCount(s, "the options of a sub-configuration name");
                 skipLabel(s, "subConfigNames");
                 // The complete option list is the key of the name, so {1, 2} and {2, 1} are
                 // different entries. A count of 0 gives the empty list as key.
                 std::vector<int> optionList(static_cast<std::size_t>(k), 0);
                 for (int& v : optionList) v = readInt(s);
                 skipLabel(s, "subConfigNames");
                 subConfigNames[static_cast<std::size_t>(i)][optionList] =
                     readWord(s, "a sub-configuration name");
               }
             }
           })
      .key("pMax4MonomialBasis",
           [this](std::istream& s) {
             // Three integers follow the key directly, without a label. Slot 0 is left alone: 4 5
             // 6 after the defaults gives -1 4 5 6.
             for (int i = 1; i < 4; ++i) pMax4MonomialBasis[static_cast<std::size_t>(i)] = readInt(s);
           })
      .key("dimMin", intInto(dimMin))
      .key("dimMax", intInto(dimMax))
      .key("multiElementPatch", boolInto(multiElementPatch))
      .key("singleElementPatch", boolInto(singleElementPatch))
      .key("maxPolyOrderExact", intInto(maxPolyOrderExact))
      .key("maxPolyOrderSourceExact", intInto(maxPolyOrderSourceExact))
      .key("pMax1", intInto(pMax1))
      .key("pMax2", intInto(pMax2))
      .key("pMax3", intInto(pMax3))
      .key("resMax1", intInto(resMax1))
      .key("resMax2", intInto(resMax2))
      .key("resMax3", intInto(resMax3))
      .key("pMin1", intInto(pMin1))
      .key("pMin2", intInto(pMin2))
      .key("pMin3", intInto(pMin3))
      .key("resMin1", intInto(resMin1))
      .key("resMin2", intInto(resMin2))
      .key("resMin3", intInto(resMin3))
      .key("resStep1", intInto(resStep1))
      .key("resStep2", intInto(resStep2))
      .key("resStep3", intInto(resStep3))
      .key("aErrorEstimate", intInto(aErrorEstimate))
      .key("bErrorEstimate", intInto(bErrorEstimate))
      .key("optionS",
           [this](std::istream& s) {
             skipLabel(s, "optionS");
             const int n = readCount(s, "optionS");
             skipLabel(s, "optionS");
             for (int i = 0; i < n; ++i) options.push_back(readInt(s));
           })
      .key("problemNumber", intInto(problemNumber))
      .key("sln_phy", intInto(sln_phy))
      .key("additionalSets", [this](std::istream& s) { readAdditionalSets(s); })
      // The solid-mechanics keys belong to the reader of that generator.
      .key("do1F_SL", [](std::istream& s) { readInt(s); })
      .key("do3F_SL", [](std::istream& s) { readInt(s); });
  // The two solid-mechanics handlers above read their integer and drop it; otherwise the key and
  // its number would be reported as unknown keywords.
  block.read(in);
}

void PhyConfigMakerGenerator::readAdditionalSets(std::istream& in) {
  skipLabel(in, "additionalSets");
  const int n = readCount(in, "additionalSets");
  additionalSets.resize(static_cast<std::size_t>(n));
  setActive.resize(static_cast<std::size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    for (int l = 0; l < 3; ++l) skipLabel(in, "the header of an additional set");
    cme_Type kind = cme_d;
    in >> kind;
    skipLabel(in, "the header of an additional set");
    const int flag = readInt(in);
    // An inactive set is still created and read in full, since its text has to be consumed to
    // reach the next set.
    setActive[at] = flag != 0;
    // With several active sets of one kind the last one counts: if sets 0 and 2 share a kind and
    // are both active, the entry is 2.
    if (flag != 0) activeSetByKind[kind] = i;
    // The kind decides the class and with it the expected text: a keyword block for cme_ref, the
    // labelled value sets for the others.
    if (kind == cme_ref) additionalSets[at] = std::make_unique<mapPhyConfigMakerModifierSet_refSln>();
    else additionalSets[at] = std::make_unique<mapPhyConfigMakerModifierSet>();
    // Must precede read, which falls back on the kind to name a value set.
    additionalSets[at]->kind = kind;
    additionalSets[at]->read(in);
    // A script names its data sets by text; one without a name would not read back.
    const auto& valueSets = additionalSets[at]->valueSets;
    // A reference-solution set doesn't fill valueSets when it is read, so this loop concerns the
    // flag-data sets.
    for (std::size_t v = 0; v < valueSets.size(); ++v)
      for (const auto& keyed : valueSets[v].gFlgVals)
        if (keyed.second.name.empty())
          QB_SCRIPT_ERROR("the data set at location " + std::to_string(keyed.first) +
                          " of value set " + std::to_string(v) + " of additional set " +
                          std::to_string(i) + " has no name\n");
  }
}

// Copies the settings into the base script, so it belongs after the defaults and the file have
// been read; later changes to these members don't reach the script.
void PhyConfigMakerGenerator::initScript() {
  PhyConfigMaker& script = baseScript.val;
  script.sln_phy = sln_phy;
  for (std::size_t i = 0; i < 4; ++i) script.pMax4MonomialBasis[i] = pMax4MonomialBasis[i];
  script.frontSet = true;
  script.front = true;
  auto block = std::make_unique<PhySubConfigMaker>(&script);
  block->errorExponentA = aErrorEstimate;
  block->errorExponentB = bErrorEstimate;
  script.subConfigMakers.push_back(std::move(block));
  // Taken from the list after the push_back, so it includes the new block. Each call appends one
  // more block.
  script.numConfig = static_cast<int>(script.subConfigMakers.size());
  script.configFileName = baseConfigFileName;
  script.b_actualConfigFileName = true;
}

// Writes no file itself; it sets the summary's file name and print switches. The name contains the
// version, so that must be settled first: 101 gives config/configMakerGenerationSummary101.txt.
void PhyConfigMakerGenerator::writeSummary() {
  summaryName = "config/configMakerGenerationSummary" + std::to_string(version) + ".txt";
  namesOnceWhenUnique = true;
  printHeader = true;
  summarySwitches.giVal = {false, true};
  summarySwitches.giIndex = {false, true};
  summarySwitches.giName = {false, true};
  summarySwitches.val = {false, false};
  summarySwitches.vecPosition = {false, true};
  summarySwitches.numGIndices = {false, true};
}

// ---- the solid-mechanics generator ----

void PhyConfigMakerGeneratorSL::setDefaultFileNames() {
  // The base defaults are not called from here. Where both are wanted, the base ones have to run
  // first, since they would overwrite the file name, sortOption, options and dimMax set below.
  do1F_SL = true;
  do3F_SL = false;
  baseConfigFileName = "config/SL/PhyExactSmooth.txt";
  sortOption = 0;
  // Appends to what binning.order already holds; it is not cleared first.
  for (int level : {0, 3, 2, 1, 4}) binning.order.push_back(level);
  // Emptied because initScript adds the options chosen by the two flags.
  options.clear();
  pMin4Option[0] = {0, 1, 2, 2};
  pMin4Option[1] = {1};
  pMin4Option[2] = {1};
  pMin4Option[3] = {0};
  pMin4Option[4] = {0};
  dimMax = 1;
}

void PhyConfigMakerGeneratorSL::read(const std::string& fileName) {
  std::ifstream in(fileName);
  if (!in.is_open()) {
    cannotOpen(fileName);
    return;
  }
  // The file is opened afresh and parsed from its start, so this pass doesn't depend on how far a
  // base read got.
  readStream(in);
}

void PhyConfigMakerGeneratorSL::readStream(std::istream& in) {
  // The same file as the base reader's; only the two keys of this generator matter here.
  KeywordBlock block("generator file (solid mechanics)");
  // The base reader's keywords and their values count as unknown words here and are passed over
  // without a warning.
  block.words(BlockTokens::Plain)
      .delimiters("", "end")
      .opening(BlockOpen::Consumed)
      .closesAtEndOfInput()
      .skipUnknownWords()
      .key("do1F_SL", boolInto(do1F_SL))
      .key("do3F_SL", boolInto(do3F_SL));
  block.read(in);
}

void PhyConfigMakerGeneratorSL::initScript() {
  PhyConfigMakerGenerator::initScript();
  // The flags become option numbers, 0 for do1F_SL and 1 for do3F_SL, appended after any options
  // already present. The defaults, true and false, add just 0; with both flags off the list stays
  // as it is.
  if (do1F_SL) options.push_back(0);
  if (do3F_SL) options.push_back(1);
}

}  // namespace qb

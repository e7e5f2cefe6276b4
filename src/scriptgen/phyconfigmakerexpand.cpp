// The value tree of the generator, its expansion into scripts and the completion of every script:
// sub-configuration names, reference-solution settings, derived coefficients and cost estimate.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/keywordblock.h"
#include "config/physubconfig.h"
#include "physics/error/dampedhyperbolic.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// The blocks of script at the level's sub-configuration indices.
std::vector<PhySubConfigMaker*> blocksOf(PhyConfigMaker& script, const std::vector<int>& indices) {
  // The pointers are borrowed from the script and keep the order of indices. An empty index list
  // gives an empty result, and the level then changes no block.
  std::vector<PhySubConfigMaker*> blocks;
  for (int index : indices) {
    if (index < 0 || static_cast<std::size_t>(index) >= script.subConfigMakers.size())
      QB_SCRIPT_ERROR("a level changes sub-configuration " + std::to_string(index) +
                      ", which the script does not have\n");
    blocks.push_back(script.subConfigMakers[static_cast<std::size_t>(index)].get());
  }
  return blocks;
}

// One entry per block: "sc<position><suffix>" with its index and value.
void appendPerBlock(std::vector<genIndexEntry>& entries, std::size_t count,
                    const std::string& suffix, int index, double val) {
  // The number in the name is the position within the level's list, not the block's index in the
  // script: a level on blocks 2 and 5 gives "sc0p" and "sc1p".
  for (std::size_t k = 0; k < count; ++k)
    entries.push_back(genIndexEntry{"sc" + std::to_string(k) + suffix, index, val});
}

// Gives null for a position outside the list, so the caller decides between stopping and a
// default. The pointer is valid only while the list is unchanged.
template <typename T> const T* at(const std::vector<T>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

}  // namespace

// Makes one child script: a full copy of the parent, one setting changed according to kind, and
// the matching index entries appended to those inherited. Since the child sees only what the
// levels above it have set, the dimension level must come before the order and flag-data levels,
// which read c.dimension.
void PhyConfigMakerModifier::apply(const PhyConfigMakerExt& parent, int value,
                                   PhyConfigMakerExt& child) const {
  // The copy brings its own blocks, so changes made below do not reach the parent or the sibling
  // scripts.
  child = parent;
  PhyConfigMaker& c = child.val;
  std::string name = cme_TypeName(static_cast<cme_Type>(kind));
  genIndexEntry entry{name, value, static_cast<double>(value)};
  std::vector<genIndexEntry> entries;
  bool perBlock = false;

  switch (kind) {
  case cme_d:
    c.dimension = value;
    for (auto& block : c.subConfigMakers) {
      block->refSolution.setDimension(value);
      // An sln_phy of 3 stands for no reference solution, so the mode of the block is then kept.
      if (c.sln_phy != 3) block->refSolution.exactSlnMode = c.sln_phy;
    }
    break;
  case cme_mc:
    c.multicell = value;
    c.multicellSet = true;
    break;
  case cme_h:
    c.resolution = value;
    // The index keeps the resolution while the value is the element size: resolution 8 is recorded
    // as index 8, value 0.125.
    entry.val = 1.0 / value;
    break;
  case cme_p:
  case cme_pExt:
  case cme_op: {
    const std::vector<PhySubConfigMaker*> S = blocksOf(c, subConfigIndices);
    for (PhySubConfigMaker* s : S) {
      if (kind == cme_p) {
        s->pOrder = value;
        // A limit of -1 means none, and the dimension test keeps the lookup inside the
        // four-element array. With a limit of 3, order 2 keeps its basis and orders 3 and above
        // switch to basisT 2.
        const int limit = c.dimension >= 0 && c.dimension < 4 ? c.pMax4MonomialBasis[c.dimension]
                                                               : -1;
        if (limit >= 0 && s->pOrder >= limit) s->basisT = 2;
      } else if (kind == cme_pExt) {
        s->order_extrusion = value;
      } else {
        // The whole option list is replaced by this one value. The list is later the key under
        // which the block's configuration name is looked up.
        s->option = {value};
        s->optionSet = true;
      }
    }
    // A level on several blocks records one entry per block in place of the single entry prepared
    // above.
    if (S.size() > 1) {
      const char* suffix = kind == cme_p ? "p" : (kind == cme_pExt ? "pExt" : "opt");
      appendPerBlock(entries, S.size(), suffix, value, static_cast<double>(value));
      perBlock = true;
    }
    break;
  }
  case cme_ref: {
    const std::vector<PhySubConfigMaker*> S = blocksOf(c, subConfigIndices);
    for (PhySubConfigMaker* s : S) {
      s->refSolutionSet = true;
      // Only blocks already in mode 1 can be varied here, so that mode has to be in the script
      // before this level is applied.
      if (s->refSolution.exactSlnMode != 1)
        QB_SCRIPT_ERROR("at this point there are no parameters to change for solid harmonic exact "
                        "solution, so no need to change PhyConfigMaker for this option\n");
      // Makes finalizeEstimates derive the coefficients again, which turns the changed setting
      // into actual numbers.
      s->refSolution.pdeNonElliptic = true;
    }
    int selector = -1;
    // An empty list counts as no list, so front() can be called on the result without a further
    // test.
    const auto listOf = [this](int key) -> const std::vector<int>* {
      const auto found = base2derivedLists.find(key);
      return found == base2derivedLists.end() || found->second.empty() ? nullptr : &found->second;
    };
    // The first coefficient with a list wins: if both 0 (Att) and 1 (At) have one, only Att is
    // varied.
    if (listOf(0) != nullptr) selector = 0;
    else if (listOf(1) != nullptr) selector = 1;
    else if (listOf(2) != nullptr)
      QB_SCRIPT_ERROR("cannot change Axx coefficient; generally should kept fixed\n");
    else QB_SCRIPT_ERROR("a reference-solution level has no coefficient to change\n");
    // Only the first element of the list is used, and it sets the transfer kind for all blocks of
    // the level.
    const int type = listOf(selector)->front();
    name = selector == 0 ? "Att" : "At";
    if (type == b2d_fix) name += "fxd";
    else if (type == b2d_factor) name += "fcr";
    else if (type == b2d_flex) name += "flx";
    else QB_SCRIPT_ERROR("invalid transfer type");
    // Here value is a position in the list of values, not the value itself: with {0.1, 0.01},
    // position 1 sets 0.01 and is recorded as index 1, value 0.01.
    const auto values = valueLists.find(selector);
    const double* newValue = values == valueLists.end() ? nullptr : at(values->second, value);
    if (newValue == nullptr)
      QB_SCRIPT_ERROR("a reference-solution level has no value at position " +
                      std::to_string(value) + "\n");
    for (PhySubConfigMaker* s : S) {
      PhyRefSln& ref = s->refSolution;
      b2dCoef& coef = selector == 0 ? ref.Att : ref.At;
      // Each kind writes a different field. A fixed coefficient is set directly, a factor is
      // multiplied by the base later in setDerivedCoefficients, and a flexible one only gets its
      // f2merrF here. The transfer kind must be stored with it, because setDerivedCoefficients
      // goes by that.
      if (type == b2d_fix) coef.derived = *newValue;
      else if (type == b2d_factor) coef.factor = *newValue;
      else coef.f2merrF = *newValue;
      coef.transfer = static_cast<b2dTransferT>(type);
    }
    entry = genIndexEntry{name, value, *newValue};
    if (S.size() > 1) {
      appendPerBlock(entries, S.size(), name, value, *newValue);
      perBlock = true;
    }
    break;
  }
  default: {
    if (owningSet == nullptr)
      QB_SCRIPT_ERROR("a flag-data level of kind " + name + " has no modifier set\n");
    // A dimension without an entry in the map uses value set 0.
    const auto mapped = owningSet->dimensionMap.find(c.dimension);
    const int position = mapped == owningSet->dimensionMap.end() ? 0 : mapped->second;
    const genFlgValSet* v = at(owningSet->valueSets, position);
    if (v == nullptr)
      QB_SCRIPT_ERROR("a flag-data set has no value set " + std::to_string(position) + "\n");
    const cme_Type type = static_cast<cme_Type>(kind);
    const auto held = c.genFlgVal.find(type);
    // The value set is copied in only when the script holds nothing of this kind yet. A second
    // level of the same kind, at another location, must keep the choice that the first one stored
    // in its data set.
    if (held == c.genFlgVal.end() || held->second.gFlgVals.empty()) c.genFlgVal[type] = *v;
    genFlgValSet& target = c.genFlgVal[type];
    target.mapLoc = location;
    // The location -1 means the default key of the value set, so the data set is looked up under
    // the key that readers will reach through mapLoc.
    const int H = location == -1 ? v->mapLoc : location;
    const auto data = target.gFlgVals.find(H);
    // Choosing a value moves only the default position; the rows stay complete. A later lookup
    // with position -1 then returns the chosen column.
    if (data != target.gFlgVals.end()) data->second.loc = value;
    const auto source = v->gFlgVals.find(H);
    std::string dataName;
    int index = 0;
    double val = 0.0;
    // The index and value recorded for the script come from row 0 at the chosen position. Where
    // the row or position is missing they stay 0, and the level still applies.
    if (source != v->gFlgVals.end()) {
      const genFlgDataSet& set = source->second;
      dataName = set.name;
      const std::vector<int>* indices = at(set.indices, 0);
      const int* indexAt = indices ? at(*indices, value) : nullptr;
      if (indexAt != nullptr) index = *indexAt;
      const std::vector<double>* vals = at(set.vals, 0);
      const double* valAt = vals ? at(*vals, value) : nullptr;
      if (valAt != nullptr) val = *valAt;
    }
    entry = genIndexEntry{v->name + "-" + dataName, index, val};
    break;
  }
  }
  // An entry list made per block replaces the single entry, so a level never records both forms.
  if (perBlock) {
    for (genIndexEntry& e : entries) child.indices.push_back(std::move(e));
  } else {
    child.indices.push_back(std::move(entry));
  }
}

// Builds the tree depth first. Each value of the node gives one child script, and the next node is
// expanded below each child, so the counts multiply: 2 orders, 3 resolutions and 2 multicell
// values below one option give 12 leaves.
void expandTree(const PhyConfigMakerExt& parent, PhyConfigMakerTreeNode& tree,
                const PhyConfigMakerValueNode& node) {
  const int n = static_cast<int>(node.values.size());
  if (n > 0 && node.level == nullptr) QB_SCRIPT_ERROR("a value node of the generator has no level\n");
  tree.addChildren(n);
  // The new children stand at the end of the list, after any that the tree node had before.
  const std::size_t first = tree.children.size() - static_cast<std::size_t>(n);
  for (int i = 0; i < n; ++i)
    node.level->apply(parent, node.values[static_cast<std::size_t>(i)],
                      tree.children[first + static_cast<std::size_t>(i)]->script);
  if ((node.next == nullptr && node.nextPerValue.empty()) || n == 0) return;
  for (int i = 0; i < n; ++i) {
    // The shared next node takes precedence; the list per value is used only without one. A child
    // with no next node stays a leaf and so becomes a finished script.
    const PhyConfigMakerValueNode* next = node.next;
    if (next == nullptr && static_cast<std::size_t>(i) < node.nextPerValue.size())
      next = node.nextPerValue[static_cast<std::size_t>(i)];
    if (next == nullptr) continue;
    PhyConfigMakerTreeNode& child = *tree.children[first + static_cast<std::size_t>(i)];
    // The recursion adds to the child's own list, so the list being walked here does not change.
    expandTree(child.script, child, *next);
  }
}

// Gathers the leaves from left to right, which keeps the order of the values. A tree without
// children is itself a leaf, so an empty value tree still yields the base script. The pointers are
// borrowed from the tree.
void collectLeaves(PhyConfigMakerTreeNode& tree, std::vector<PhyConfigMakerTreeNode*>& leaves) {
  if (tree.children.empty()) {
    leaves.push_back(&tree);
    return;
  }
  for (auto& child : tree.children) collectLeaves(*child, leaves);
}

// ---- the generator's ranges and value tree ----

PhyConfigMakerValueNode* PhyConfigMakerGenerator::newNode() {
  // Each node is allocated on its own, so pointers handed out earlier stay valid when the list of
  // owners grows.
  ownedNodes.push_back(std::make_unique<PhyConfigMakerValueNode>());
  return ownedNodes.back().get();
}

// Checks the ranges read for the generator and turns them into tables indexed by option and
// dimension, from which buildValueTree makes its nodes.
void PhyConfigMakerGenerator::setOptionRanges() {
  if (dimMin < 1 || dimMax > 3 || dimMin > dimMax)
    QB_SCRIPT_ERROR("the dimensions dimMin " + std::to_string(dimMin) + " to dimMax " +
                    std::to_string(dimMax) + " must lie within 1 to 3, dimMin not above dimMax\n");
  resMin = {{0, resMin1, resMin2, resMin3}};
  resMax = {{0, resMax1, resMax2, resMax3}};
  resStep = {{0, resStep1, resStep2, resStep3}};
  for (int d = dimMin; d <= dimMax; ++d) {
    const std::size_t k = static_cast<std::size_t>(d);
    // The resolutions are produced by repeated multiplication, so a start below 1 or a step below
    // 2 would give a loop that never reaches its end.
    if (resMin[k] < 1)
      QB_SCRIPT_ERROR("resMin" + std::to_string(d) + " must be 1 or more, not " +
                      std::to_string(resMin[k]) + "\n");
    if (resStep[k] < 2)
      QB_SCRIPT_ERROR("resStep" + std::to_string(d) + " must be 2 or more, not " +
                      std::to_string(resStep[k]) + "\n");
  }
  // Slot 0 is a filler, so that the dimension can be the index.
  const std::array<int, 4> pMax{{0, pMax1, pMax2, pMax3}};
  const std::array<int, 4> pMin{{0, pMin1, pMin2, pMin3}};
  pMinPerOption.assign(options.size(), std::array<int, 4>{{0, 0, 0, 0}});
  pMaxPerOption.assign(options.size(), std::array<int, 4>{{0, 0, 0, 0}});
  for (std::size_t j = 0; j < options.size(); ++j) {
    const auto listed = pMin4Option.find(options[j]);
    const std::vector<int>* list =
        listed == pMin4Option.end() || listed->second.empty() ? nullptr : &listed->second;
    // Element 0 of the list is the starting minimum and elements 1 to 3 belong to the dimensions.
    // A short list carries its last value on: {0, 1, 2} gives 1, 2, 2 for dimensions 1 to 3, and
    // pMin then raises whatever lies below it.
    int c = list != nullptr ? (*list)[0] : 0;
    for (std::size_t d = 1; d <= 3; ++d) {
      pMaxPerOption[j][d] = pMax[d];
      if (list != nullptr) {
        if (list->size() > d) c = (*list)[d];
        pMinPerOption[j][d] = std::max(pMin[d], c);
      } else {
        pMinPerOption[j][d] = pMin[d];
      }
    }
    // A maximum of -1 asks for a single order, the minimum, so this can only follow once the
    // minima are known.
    for (std::size_t d = 1; d <= 3; ++d)
      if (pMax[d] == -1) pMaxPerOption[j][d] = pMinPerOption[j][d];
  }
  // Cleared first so that a second call does not add the values twice. A patch of several elements
  // comes before the single element, in the order the scripts are expanded.
  multicellValues.clear();
  if (multiElementPatch) multicellValues.push_back(3);
  if (singleElementPatch) multicellValues.push_back(0);
}

// Links the value nodes for each dimension in the order dimension, option, order, resolution,
// multicell, and hangs the levels of the active additional sets below them. The option stands
// above the order because the order range depends on it.
void PhyConfigMakerGenerator::buildValueTree() {
  // The tables count as set when they have one row per option; otherwise they are computed now.
  if (pMinPerOption.size() != options.size()) setOptionRanges();
  rootNode->level = levelD.get();
  for (int l = dimMin; l <= dimMax; ++l) {
    const std::size_t dl = static_cast<std::size_t>(l);
    rootNode->setValue(l, l);
    // The reference is to the map slot itself, so a new node is stored there and a later call
    // finds it again.
    PhyConfigMakerValueNode*& op = opNodes[l];
    if (op == nullptr) op = newNode();
    rootNode->setChild(l, op);
    op->level = levelOp.get();
    // The resolution and multicell nodes are shared by all options and orders of a dimension. The
    // loops below therefore set the same values in them repeatedly, under the same keys.
    PhyConfigMakerValueNode*& h = hNodes[l];
    if (h == nullptr) h = newNode();
    PhyConfigMakerValueNode*& mc = mcNodes[l];
    if (mc == nullptr) mc = newNode();
    for (std::size_t j = 0; j < options.size(); ++j) {
      const int jj = static_cast<int>(j);
      op->setValue(jj, options[j]);
      PhyConfigMakerValueNode*& p = pNodes[{l, jj}];
      if (p == nullptr) p = newNode();
      op->setChild(jj, p);
      p->level = levelP.get();
      p->next = h;
      // The difference is taken in the wider type, because extreme limits could overflow an int,
      // and it is checked before the loop creates values.
      checkInputCount(static_cast<long long>(pMaxPerOption[j][dl]) - pMinPerOption[j][dl],
                      "the order range of an option", "orders");
      for (int k = pMinPerOption[j][dl]; k <= pMaxPerOption[j][dl]; ++k) {
        p->setValue(k, k);
        h->level = levelH.get();
        h->next = mc;
        // The counter is wider than int so that the last multiplication, past resMax, cannot
        // overflow. From 3 to 20 with step 2 it gives 3, 6 and 12; the upper limit is used only if
        // it is hit exactly.
        for (long long r = resMin[dl]; r <= resMax[dl]; r *= resStep[dl]) {
          h->setValue(static_cast<int>(r), static_cast<int>(r));
          mc->level = levelMc.get();
          for (std::size_t i = 0; i < multicellValues.size(); ++i)
            mc->setValue(static_cast<int>(i), multicellValues[i]);
        }
      }
    }
  }
  // The tail holds, per dimension, the node below which the next level is attached. It starts at
  // the multicell nodes and moves down with each produced level.
  tail = mcNodes;
  for (std::size_t i = 0; i < additionalSets.size(); ++i) {
    if (i >= setActive.size() || !setActive[i] || !additionalSets[i]) continue;
    // The list grows over all sets, so only the levels added by this call are linked here.
    const std::size_t first = producedLevels.size();
    additionalSets[i]->generateValues(dimMin, dimMax, producedLevels);
    for (std::size_t k = first; k < producedLevels.size(); ++k) {
      ProducedLevel& level = producedLevels[k];
      // A flag-data level finds its values through its set, and applying it without one stops.
      for (auto& keyed : level.modifiers) keyed.second->owningSet = additionalSets[i].get();
      std::map<int, PhyConfigMakerValueNode*> produced;
      for (int w = dimMin; w <= dimMax; ++w) {
        PhyConfigMakerValueNode*& end = tail[w];
        if (end == nullptr) end = newNode();
        const auto node = level.nodes.find(w);
        PhyConfigMakerValueNode* next = node == level.nodes.end() ? nullptr : node->second.get();
        // Each level hangs below the one before, so the active sets combine: a further level with
        // 4 values makes four scripts out of each one.
        end->next = next;
        produced[w] = next;
      }
      tail = produced;
    }
  }
  // With sln_phy 3 an active reference-solution set takes precedence over a problem number, which
  // counts only when it is positive. With 2 the problem number is made active without that test.
  if (sln_phy == 3) {
    bool refActive = false;
    for (std::size_t i = 0; i < additionalSets.size(); ++i)
      if (i < setActive.size() && setActive[i] && additionalSets[i] &&
          additionalSets[i]->kind == cme_ref)
        refActive = true;
    if (refActive) refSlnSetActive = true;
    else if (problemNumber > 0) problemNumberActive = true;
  } else if (sln_phy == 2) {
    problemNumberActive = true;
  }
  // Set on the base script, from which the generated scripts are copied, so this has to happen
  // before generateScripts. Only the first block is marked, and finalizeEstimates skips blocks
  // without the mark.
  if (!baseScript.val.subConfigMakers.empty()) {
    PhySubConfigMaker& first = *baseScript.val.subConfigMakers.front();
    first.refSolutionSet = refSlnSetActive || problemNumberActive || sln_phy != 3
                               ? isRefSlnProblemNumber(problemNumber)
                               : false;
  }
}

// ---- generation ----

void PhyConfigMakerGenerator::generateScripts() {
  // Drops the tree of an earlier run, whose leaves would otherwise be collected again.
  treeRoot = PhyConfigMakerTreeNode();
  expandTree(baseScript, treeRoot, *rootNode);
  std::vector<PhyConfigMakerTreeNode*> leaves;
  collectLeaves(treeRoot, leaves);
  generated.clear();
  generated.reserve(leaves.size());
  // The scripts are copied out of the tree, so completing them leaves the tree nodes as expanded.
  for (PhyConfigMakerTreeNode* leaf : leaves) generated.push_back(leaf->script);
  for (PhyConfigMakerExt& script : generated) {
    script.val.version = version;
    // The qualified call runs the general step of this class, and the next one the step of the
    // derived class, which does not call the general one itself. The estimates come last because
    // they need the reference solution from the first and the class-specific numbers from the
    // second.
    PhyConfigMakerGenerator::FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(script);
    FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(script);
    finalizeEstimates(script.val);
  }
  orderScripts();
  numberScripts();
}

void PhyConfigMakerGenerator::FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(
    PhyConfigMakerExt& pcme) {
  PhyConfigMaker& script = pcme.val;
  for (std::size_t i = 0; i < script.subConfigMakers.size(); ++i) {
    PhySubConfigMaker& block = *script.subConfigMakers[i];
    if (i >= subConfigNames.size())
      QB_SCRIPT_ERROR("sub-configuration " + std::to_string(i) +
                      " has no entry in subConfigNames of the generator file\n");
    const auto& names = subConfigNames[i];
    // The complete option list is the key. Options without an entry give an empty name rather than
    // a stop, whereas a block without any table of names stops.
    const auto named = names.find(block.option);
    block.subConfigName = named == names.end() ? std::string() : named->second;
    PhyRefSln& ref = block.refSolution;
    ref.setMaxPoly(maxPolyOrderExact, maxPolyOrderSourceExact);
    if (sln_phy == 3) {
      if (problemNumberActive) {
        ref.probN = problemNumber;
        // The problem number is kept in two places, the reference solution and its harmonic part,
        // which must agree before the defaults are made.
        ref.harmonic.probN = problemNumber;
        ref.setDefaultsForOption(script.dimension);
        // The mode is set after the defaults, so it holds whatever they put there.
        ref.exactSlnMode = 0;
      }
      if (refSlnSetActive) {
        const auto active = activeSetByKind.find(cme_ref);
        // The map gives the position of the active set in additionalSets. The cast yields null for
        // a set of another class, which then stops like a missing one.
        const auto* R = active == activeSetByKind.end()
                            ? nullptr
                            : dynamic_cast<const mapPhyConfigMakerModifierSet_refSln*>(
                                  additionalSets[static_cast<std::size_t>(active->second)].get());
        if (R == nullptr) QB_SCRIPT_ERROR("no active reference-solution set\n");
        ref.setNonElliptic(R->finalTimeDHHP, {1.0, 1.0, 1.0}, R->setDerived2Base4SmallError,
                           R->base2derived, R->value2Change, R->Att0, R->At0, R->Axx0, true);
      }
    } else if (sln_phy == 0) {
      // Without a positive problem number the reference solution of the base script is kept.
      if (problemNumber > 0) {
        ref.probN = problemNumber;
        ref.harmonic.probN = problemNumber;
        ref.setDefaultsForOption(script.dimension);
        ref.exactSlnMode = 0;
      }
    } else {
      ref.exactSlnMode = sln_phy;
    }
  }
}

// The first option of the first block selects the numbers for the cost estimate. No block or no
// option gives -1, which takes the last branch along with all options other than 0 and 1.
void PhyConfigMakerGeneratorSL::FinalizePhyConfigMaker_afterGeneration_ConfigGeneratorLevel(
    PhyConfigMakerExt& pcme) {
  femStatisticsEstimates& e = pcme.val.statisticEstimates;
  const PhyConfigMaker& script = pcme.val;
  const int a = script.subConfigMakers.empty() || script.subConfigMakers[0]->option.empty()
                    ? -1
                    : script.subConfigMakers[0]->option[0];
  e.n0 = 0;
  if (a == 0) {
    e.n1 = 1;
    e.aI = 2, e.bI = -3;
    e.aF = 2, e.bF = -2;
    e.aError = 2, e.bError = -1;
  } else if (a == 1) {
    e.n1 = 2;
    // Only option 1 sets ns2; the other branches leave it at the value it already has.
    e.ns2 = 1;
    e.aI = 2, e.bI = -1;
    e.aF = 2, e.bF = 0;
    e.aError = 2, e.bError = 1;
  } else {
    e.n1 = 1;
    e.aI = 2, e.bI = -2;
    e.aF = 2, e.bF = -1;
    // Here bError keeps its existing value, unlike in the two branches above.
    e.aError = 2;
  }
  // finalizeEstimates stops without this mark, so a derived class that fills in the estimates must
  // set it too.
  e.specificValues4ClassSet = true;
}

// Completes a script in two stages: the reference solutions give the wave speed and time, then the
// cost estimate is computed from these and from the order, resolution, dimension and multicell
// setting.
void finalizeEstimates(PhyConfigMaker& maker) {
  for (auto& block : maker.subConfigMakers) {
    if (!block->refSolutionSet) continue;
    PhyRefSln& ref = block->refSolution;
    // This has to precede the wave speed and final time, because it changes the coefficients and
    // computes the wave speed from them.
    if (ref.pdeNonElliptic) ref.setDerivedCoefficients(*block);
    const double w = ref.getWaveSpeed();
    if (w > 0) {
      // The largest value over the blocks counts. Both fields start at -1, so any positive value
      // replaces them and a script without one keeps -1.
      maker.wavespeed = std::max(maker.wavespeed, w);
      maker.wavespeedSet = true;
    }
    const int mode = ref.exactSlnMode;
    // Modes other than 0, 1 and 2 are not asked for a final time; their -1 fails the next test.
    const double T = mode == 0 || mode == 1 || mode == 2 ? ref.getFinalTime() : -1.0;
    if (T > 0) maker.time = std::max(maker.time, T);
  }
  if (!maker.multicellSet)
    QB_SCRIPT_ERROR("this function assumes multi cell option is set, which may not be true. If not "
                    "the actual mc option should be obtained from the actual PhyConfig.txt and be "
                    "used here; the function should be updated!\n");
  // The estimate takes its order from block 0 alone, so it would be wrong for a script with
  // several blocks.
  if (maker.numConfig != 1)
    QB_SCRIPT_ERROR("function implementation is simplified by assuming that there is only 1 "
                    "subConfigFile\n");
  if (!maker.statisticEstimates.specificValues4ClassSet)
    QB_SCRIPT_ERROR(
        "specificValues4ClassSet should have been set to true in the derived class "
        "function\tPhyConfigMakerGenerator::FinalizePhyConfigMaker_afterGeneration_"
        "ConfigGeneratorLevel(PhyConfigMakerExt* pcme) by\tpcme->val.statisticEstimates."
        "specificValues4ClassSet = true to make sure the user specifies values set initially in "
        "femStatisticsEstimates::femStatisticsEstimates (specially n0, n1, n2, ns2,...).\n");
  maker.statisticEstimates.compute(maker.multicell != 0, maker.dimension,
                                   maker.subConfigMakers[0]->pOrder, maker.resolution, maker.time,
                                   maker.wavespeed);
}

// ---- derived coefficients of a reference solution ----

namespace {

// Which coefficients are flexible.
enum class Flex { Any, None, OnlyAtt, OnlyAt, OnlyAxx, OneNotAtt, OneNotAxx, TwoOrMore };

// Base-value override of a solve: none, or the base of Att for base dh and 0 for base p.
enum class BaseOverride { None, AttBaseOrZero };

// A row either names the coefficient to solve and has no message, or has solve -1 and the message
// to stop with. The caller relies on this pairing.
struct DerivedCase {
  int derived;            // -1: any other derived kind
  std::vector<int> bases; // empty: any other base kind
  std::vector<Flex> flex; // any of these (empty: any)
  int solve;              // coefficient solved (0 Att, 1 At, 2 Axx) or -1 for the message
  BaseOverride baseOverride;
  bool valueZero; // value override 0
  const char* message;
};

// One row per case, in the order they are tried; the first that matches decides.
const std::vector<DerivedCase>& derivedCases() {
  // Built once and kept for the whole run, so references to its rows stay valid. Rows with an open
  // base kind must stay behind the specific rows of the same derived kind, since they would match
  // first and hide them.
  static const std::vector<DerivedCase> cases = {
      {pde_dh, {pde_h}, {}, -1, BaseOverride::None, false,
       "we cannot approximate a hyperbolic system with damped hyperbolic!\n"},
      {pde_dh, {pde_e}, {}, -1, BaseOverride::None, false,
       "we can solve a pde_e with pde_dh by approaching steady state, but details are not "
       "implemented yet. Refer to file for more information."},
      {pde_dh, {pde_dh, pde_p}, {Flex::None, Flex::OnlyAtt}, 0, BaseOverride::AttBaseOrZero, false,
       nullptr},
      {pde_dh, {pde_dh}, {Flex::OnlyAt}, 1, BaseOverride::None, false, nullptr},
      {pde_dh, {pde_p}, {Flex::OnlyAt}, -1, BaseOverride::None, false,
       "cannot have damping, At, flexible (instead of Att) when a dh system is solving a parabolic "
       "equation\n"},
      {pde_dh, {pde_dh, pde_p}, {Flex::OnlyAxx}, -1, BaseOverride::None, false,
       "Axx cannot have flex value type\n"},
      {pde_dh, {pde_dh, pde_p}, {Flex::TwoOrMore}, -1, BaseOverride::None, false,
       "numFlex cannot be more than 1 at the moment (cannot play with both Att and At "
       "simultaneously\n"},
      {pde_dh, {}, {}, -1, BaseOverride::None, false, "invalid pdeBase\n"},
      {pde_h, {pde_h}, {Flex::None, Flex::OnlyAtt}, 0, BaseOverride::None, false, nullptr},
      {pde_h, {pde_h}, {Flex::OneNotAtt}, -1, BaseOverride::None, false,
       "for two hyperbolic systems the only value that can be flex is Att\n"},
      {pde_h, {pde_h}, {Flex::TwoOrMore}, -1, BaseOverride::None, false,
       "for two hyperbolic systems cannot have more than one flex\n"},
      {pde_h, {pde_e}, {}, -1, BaseOverride::None, false,
       "we cannot reach a steady state system (elliptic solution) with an undamped hyperbolic "
       "derived system\n"},
      {pde_h, {pde_p}, {}, -1, BaseOverride::None, false,
       "This is a case where we want to solve a parabolic system using an undamped hyperbolic "
       "solution; it uses method suggested by Temrik. Refer to file for more info. Block not "
       "implemented yet.\n"},
      {pde_h, {pde_dh}, {}, -1, BaseOverride::None, false,
       "trying to obtain the solutio for a damped hyperbolic system from purely hyperbolic "
       "solution; It should be an extension of Temrik's method. Block not implemented yet. Refer "
       "to file for more info.\n"},
      {pde_h, {}, {}, -1, BaseOverride::None, false, "invalid pdeBase\n"},
      {pde_p, {pde_h}, {}, -1, BaseOverride::None, false,
       "we cannot approximate a hyperbolic system with parabolic solution!\n"},
      {pde_p, {pde_e}, {}, -1, BaseOverride::None, false,
       "we can solve a pde_e with pde_p by approaching steady state, but details are not "
       "implemented yet. Refer to file for more information."},
      {pde_p, {pde_dh, pde_p}, {Flex::None}, 0, BaseOverride::AttBaseOrZero, true, nullptr},
      {pde_p, {pde_p}, {Flex::OnlyAt}, 1, BaseOverride::None, false, nullptr},
      {pde_p, {pde_dh}, {Flex::OnlyAt}, -1, BaseOverride::None, false,
       "trying to solve a dh (base) using p (derived); source of error is Att; at the same time At "
       "is also flexible; two many sources of error do not know how to handle it\n"},
      {pde_p, {pde_dh, pde_p}, {Flex::OnlyAtt}, -1, BaseOverride::None, false,
       "for a parabolic solution Att has no meaning and cannot be flex\n"},
      {pde_p, {pde_dh, pde_p}, {Flex::OnlyAxx}, -1, BaseOverride::None, false,
       "Axx cannot have flex value type\n"},
      {pde_p, {pde_dh, pde_p}, {Flex::TwoOrMore}, -1, BaseOverride::None, false,
       "numFlex cannot be more than 1 at the moment (cannot play with both At and Axx "
       "simultaneously\n"},
      {pde_p, {}, {}, -1, BaseOverride::None, false, "invalid pdeBase\n"},
      {pde_e, {pde_e}, {Flex::None, Flex::OnlyAxx}, 2, BaseOverride::None, false, nullptr},
      {pde_e, {pde_e}, {Flex::OneNotAxx}, -1, BaseOverride::None, false,
       "the only flex option between to elliptic systems is Axx\n"},
      {pde_e, {pde_e}, {Flex::TwoOrMore}, -1, BaseOverride::None, false,
       "numFlex cannot be more than 1 at the moment (cannot play with both At and Axx "
       "simultaneously\n"},
      {pde_e, {}, {}, -1, BaseOverride::None, false,
       "we cannot approximate a time dependent solution using an elliptic soler!\n"},
      {-1, {}, {}, -1, BaseOverride::None, false, "unknown pde_derived type\n"},
  };
  return cases;
}

// The argument which names only the first flexible coefficient, so it is meaningful just for a
// count of 1; hence each case that looks at it also tests the count.
bool flexMatches(Flex want, int count, int which) {
  switch (want) {
  case Flex::Any: return true;
  case Flex::None: return count == 0;
  case Flex::OnlyAtt: return count == 1 && which == 0;
  case Flex::OnlyAt: return count == 1 && which == 1;
  case Flex::OnlyAxx: return count == 1 && which == 2;
  case Flex::OneNotAtt: return count == 1 && which != 0;
  case Flex::OneNotAxx: return count == 1 && which != 2;
  case Flex::TwoOrMore: return count >= 2;
  }
  return false;
}

// For example, derived pde_p on base pde_dh with only At flexible passes over the row without
// flexible coefficients and the row for base pde_p, and ends at the one whose message speaks of
// two sources of error.
const DerivedCase& findDerivedCase(int derived, int base, int flexCount, int flexWhich) {
  for (const DerivedCase& c : derivedCases()) {
    if (c.derived != -1 && c.derived != derived) continue;
    if (c.derived == -1 && derived >= pde_dh && derived <= pde_e) continue;
    if (!c.bases.empty() && std::find(c.bases.begin(), c.bases.end(), base) == c.bases.end())
      continue;
    // One fitting pattern is enough, and an empty list fits any number of flexible coefficients.
    bool flexOk = c.flex.empty();
    for (Flex f : c.flex) flexOk = flexOk || flexMatches(f, flexCount, flexWhich);
    if (flexOk) return c;
  }
  // The last row has solve -1, so a combination that no row covers also makes the caller stop.
  return derivedCases().back();
}

}  // namespace

// Brings the derived coefficients in line with the transfer kinds, the order and the resolution of
// the block, then passes the result to the non-elliptic solution and the wave speed. The block
// must have its order set and point to its owning script, which supplies the resolution.
void PhyRefSln::setDerivedCoefficients(PhySubConfigMaker& block) {
  // 1.
  b2dCoef* coefs[3] = {&Att, &At, &Axx};
  // The array above has the numbering used by the table of cases: 0 is Att, 1 is At and 2 is Axx.
  // Only the first flexible one is remembered, because two or more stop later anyway.
  int numFlex = 0;
  int flexWhich = -1;
  for (int k = 0; k < 3; ++k) {
    b2dCoef& coef = *coefs[k];
    if (coef.transfer == b2d_factor) {
      // Always computed from the base and not from the previous result, so calling this again does
      // not apply the factor twice.
      coef.derived = coef.factor * coef.base;
    } else if (coef.transfer == b2d_flex) {
      ++numFlex;
      if (flexWhich < 0) flexWhich = k;
    } else if (coef.transfer != b2d_fix) {
      QB_SCRIPT_ERROR("invalid transfer type");
    }
  }
  // 2.
  if (block.adaptiveTolerance)
    QB_SCRIPT_ERROR("for adaptive runs discretization error should be based on adaptive tolerance "
                    "(not updated the function for this case yet\n");
  // 3.
  const int R = block.parent != nullptr ? block.parent->resolution : -1;
  // A block without an owning script arrives here with -1 and stops as well; a resolution of 0
  // would divide by zero below.
  if (R <= 0)
    QB_SCRIPT_ERROR("the discretization-error target needs a positive resolution, not " +
                    std::to_string(R) + "\n");
  // The expected discretization error is the element size to the power a*p + b. Resolution 8,
  // order 2 and both coefficients at 1 give (1/8)^3, about 0.00195.
  const double E = std::pow(1.0 / R, block.pOrder * block.errorExponentA + block.errorExponentB);
  errorScale = E;
  // 4.
  const DerivedCase& c = findDerivedCase(pdeDerived, pdeBase, numFlex, flexWhich);
  // Past this test solve is a valid index into the array of coefficients.
  if (c.solve < 0) QB_SCRIPT_ERROR(c.message);
  double b = kB2dUseOwnValue;
  // Att is compared with its own base when the base system is damped hyperbolic, and with 0 when
  // it is parabolic, since a parabolic system has no such term.
  if (c.baseOverride == BaseOverride::AttBaseOrZero) b = pdeBase == pde_dh ? Att.base : 0.0;
  // A parabolic derived system has no Att either, so its side of the comparison is 0 and the gap
  // stems from the base value.
  const double value = c.valueZero ? 0.0 : kB2dUseOwnValue;
  double gap = 0.0;
  coefs[c.solve]->computeGap(E, &gap, b, value);
  coefGap = gap;
  // 5.
  if (pdeBase != pde_e && probN == 0) {
    pdeNonElliptic = true;
    // The equation is divided by its At coefficient; an undamped hyperbolic base is not, so 1 is
    // used. With Att.derived 0.04, At.base 4 and Axx.base 4 this gives epsilon 0.1 and betaAbs 1.
    const double I = pdeBase == pde_h ? 1.0 : At.base;
    // Tested before the divisions below, which need a divisor that is clearly above zero.
    if (I < 2.2250738585072014e-306) QB_SCRIPT_ERROR("At.base cannot be zero/negative\n");
    pde_nonE.epsilon = std::sqrt(Att.derived / I);
    // The same quantity for the base system, so that the two can be compared.
    pde_nonE.epsilon0 = std::sqrt(Att.base / I);
    pde_nonE.betaAbs = Axx.base / I;
    if (pde_nonE.betaAbs < 0) QB_SCRIPT_ERROR("pdeNonElliptic.betaAbs cannot be zero\n");
    pde_nonE.dim = dim;
    // Translates the derived kind into the numbering of the solution family, which differs from
    // the order of the enum. An elliptic derived system has no number there and stops.
    switch (pdeDerived) {
    case pde_dh: pde_nonE.slnIndex = 0; break;
    case pde_h: pde_nonE.slnIndex = 3; break;
    case pde_p: pde_nonE.slnIndex = 1; break;
    case pde_e: QB_SCRIPT_ERROR("derived system cannot be pde_e when using pdeFEM class\n");
    default: QB_SCRIPT_ERROR("unknown pdeDerived\n");
    }
    // A list that is too short is replaced as a whole by ones, not extended; a long enough one is
    // kept.
    if (dim > 0 && pde_nonE.ks.size() < static_cast<std::size_t>(dim))
      pde_nonE.ks.assign(static_cast<std::size_t>(dim), 1.0);
    // The family follows the settings just made, not those of a copy it came from.
    pde_nonE.family.reset();
    pde_nonE.buildFamily();
  }
  // 6.
  computeWaveSpeed();
}

}  // namespace qb

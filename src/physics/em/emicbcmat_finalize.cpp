// Compilation of an electromagnetic material block into instruction tables, auxiliary fields and
// the shape instructions of fluxes, currents and auxiliary sources.
//
// Groups (adeType): 0 permittivity, 1 conductivity, 2 dispersion. Levels (adeLevel): 0 the plain
// terms, 1 and 2 the first and second memory levels of a perfectly matched layer. Every dispersive
// term is realised as a chain of auxiliary variables driven by a primary-field component, every
// layer stretching term as a memory field.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "physics/em/ade.h"
#include "physics/em/emicbcmat.h"

namespace qb {

namespace {

constexpr int kOwnSlot = -4;
// Tags that tell the three quantities of one auxiliary field apart: they share a field kind, the
// field itself has cT 0, and its source and star take these two values. addExtraField and
// createAuxiliaryFields must use the same tag, or a source combination would be filed under a
// quantity that no term owns.
constexpr int kSourceCompT = 7;
constexpr int kStarCompT = 14;

const char* const kNoMaterial =
    "component IJ should not have been evaluated and added to instructions\n";
const char* const kNoRecord = "this pointer should not be equal to NULL at this point\n";
const char* const kNoAuxTerm =
    "no term was added to PhySubConfig::tensorFieldShapeInstructions\n";

// A negative index wraps to a huge value, so an index that may be -1 must be tested before it goes
// through here, as dispersionRecord and ownsComponent do.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Component i of quantity key on the element that owns the combination.
PhyFldCComponent componentOf(const PhyFldC& key, int i) {
  PhyFldCComponent c;
  // cT is taken over from key, so the same helper addresses a field, its source, a flux or a
  // current.
  c.set(kOwnSlot, key.phyF, key.cT, i);
  return c;
}

// The combination of component i of quantity key in set, with its target address.
PhyFldCCombination& targetOf(PhyFldCCombinationSet& set, const PhyFldC& key, int i) {
  // Indexing creates the combination on first use and returns the same one afterwards, so repeated
  // calls for one component add up their terms. Merely calling this leaves an entry in set, even
  // when no term follows.
  PhyFldCCombination& c = set.shapeInstructions[i];
  c.inputComponent = componentOf(key, i);
  return c;
}

// Coefficients read from tensors that may be empty (a block or layer without values reads zero).
double entry2(const vTensor<double>& t, int m, int n) { return t.isEmpty() ? 0.0 : t(m, n); }
double entry1(const vTensor<double>& t, int m) { return t.isEmpty() ? 0.0 : t(m); }

// The dispersion record of entry k2 of instruction k's value; stops when there is none.
const gADE& dispersionRecord(const TensorInstructionSet<gNumberL3>& set, int k, int k2) {
  // Both indices are checked against the stored values because they come from a table entry and
  // not from a loop over these lists.
  if (k < 0 || at(k) >= set.instructionValues.size()) QB_FATAL(kNoRecord);
  const std::vector<gNumberL2>& entries = set.instructionValues[at(k)].numbers;
  if (k2 < 0 || at(k2) >= entries.size()) QB_FATAL(kNoRecord);
  // The cast gives null both for an empty pointer and for a record of another type, so the single
  // test below covers both.
  const gADE* record = dynamic_cast<const gADE*>(entries[at(k2)].ade.get());
  if (record == nullptr) QB_FATAL(kNoRecord);
  return *record;
}

// Whether instruction k gives the value of its c-th component. Where instructions overlap the
// built tensor holds one value per component (the last instruction's), so a component must give
// one entry only: a second one would count the tensor's value twice in the flux or current.
bool ownsComponent(const TensorInstructionSet<gScalar>& set, std::size_t k,
                   const TensorFieldValue& inst, int c) {
  // Without a component map, or for a component outside it, there is nothing to compare with, and
  // the instruction counts as the owner.
  if (set.componentInstruction.isEmpty() || at(c) >= inst.components.size()) return true;
  const int flat = inst.components[at(c)];
  if (flat < 0 || flat >= set.componentInstruction.numComponents()) return true;
  // If instructions 0 and 2 both name flat component 4 and the map holds 2 there, instruction 0 is
  // refused and instruction 2 gives the only entry.
  return set.componentInstruction[flat] == static_cast<int>(k);
}

// Tables that have no auxiliary variables pass zero for k, start4k and num4k; only the dispersion
// table gives these a meaning.
void appendIJmnk(EMInstMat& table, int I, int J, int m, int n, int instN, int k, int start4k,
                 int num4k) {
  EMInstIJmnk e;
  e.set(I, J, m, n, instN, k, start4k, num4k);
  table.instIJmnk.push_back(e);
}

// Appends the layer entries of main entry s of pair (m, n) in block [I][J]. With companions set
// (conductivity and dispersion) a second-level entry always gets its first-level companion.
void appendLayerEntries(EMInstMat& table, const PMLBase* layer, int I, int J, int m, int n, int s,
                        bool companions, int& epsIndex) {
  if (layer == nullptr) return;
  const bool s2 = layer->S2[at(m)][at(n)] != 0;
  // S3 counts on the diagonal only; the second-level stages stop when they meet an entry with m !=
  // n.
  const bool s3 = m == n && layer->S3[at(m)] != 0;
  // For permittivity the S2 part gets no auxiliary field. Its main entry is noted in the caller's
  // work record instead, so that the pair is listed among the currents.
  if (!companions && s2) epsIndex = s;
  if (s3) {
    EMInstPML_l1 e;
    // The size of instPML_l0 is read before the push further down, so it is the index of the
    // companion about to be appended. Moving this block below the first-level one would shift the
    // link by one. Permittivity entries may have no companion, and their second-level stage does
    // not read the link.
    e.set(s, static_cast<int>(table.instPML_l0.size()), layer->S1[at(m)] != 0);
    addInstBlockEntry(table.startEndIJ_PML_l1, I, J, m, n,
                      static_cast<int>(table.instPML_l1.size()));
    table.instPML_l1.push_back(e);
  }
  if (s2 || (companions && s3)) {
    EMInstPML_l0 e;
    // s2 is stored as the add2J flag: a companion that exists only because of S3 drives its
    // second-level variable but adds no current of its own.
    e.set(s, s2);
    addInstBlockEntry(table.startEndIJ_PML_l0, I, J, m, n,
                      static_cast<int>(table.instPML_l0.size()));
    table.instPML_l0.push_back(e);
  }
}

// Must run before a block is skipped for lack of material, so that an empty block also has a valid
// start.
void markBlockStarts(EMInstMat& table, int I, int J) {
  table.startEndIJ[I][J].st = static_cast<int>(table.instIJmnk.size());
  table.startEndIJ_PML_l0[I][J].st = static_cast<int>(table.instPML_l0.size());
  table.startEndIJ_PML_l1[I][J].st = static_cast<int>(table.instPML_l1.size());
}

// The (group, level) cases of the auxiliary fields, in the order they are created and their
// current terms follow one another.
struct GroupLevel {
  int group;
  int level;
};
// Within a group the levels must rise, since the descriptor of a field reads the map entries of
// levels 0 and 1 of its group. The counts in createAuxiliaryFields are listed in this same order
// and must change together with it.
constexpr GroupLevel kAuxCases[6] = {{2, 0}, {2, 1}, {2, 2}, {0, 2}, {1, 1}, {1, 2}};

}  // namespace

// The order is fixed: the tables give the counts, the counts decide which auxiliary fields exist
// and fill ADE_FEMFieldMap, and the shape instructions address those fields through the map.
void EMICMat::finalize(const EMFinalizeInputs& inputs) {
  const PMLData* pml = inputs.pml != nullptr && inputs.pml->order >= 0 ? inputs.pml : nullptr;
  computeMaterialFlags(pml);
  buildInstructionTables(inputs);
  createAuxiliaryFields();
  buildShapeInstructions(inputs);
}

// A null result means that no layer applies, and appendLayerEntries then adds nothing. The order
// is tested again here because the callers pass the unfiltered inputs.pml.
const PMLBase* EMICMat::findPMLBaseEntry(const PMLData* pml) const {
  if (pml == nullptr || pml->order < 0) return nullptr;
  return pml->baseTemplates.lookUp(flag);
}

void EMICMat::buildInstructionTables(const EMFinalizeInputs& inputs) {
  const PMLBase* layer = findPMLBaseEntry(inputs.pml);
  // An entry counts only if both components lie in 0..2 and have a position in their field;
  // components that the fields do not carry are dropped from the tables here.
  const auto active = [&](int I, int m, int J, int n) {
    return m >= 0 && m < 3 && n >= 0 && n < 3 && inputs.fc2Pos[at(I)][at(m)] != -1 &&
           inputs.fc2Pos[at(J)][at(n)] != -1;
  };
  inst_eps8 = EMInstMat();
  inst_sig = EMInstMat();
  inst_epswl = EMInstMat();
  inst_ujn2fin = EMInstMat();
  ujn2fin.clear();
  // Collects, for each component pair, the permittivity, conductivity and dispersion entries that
  // feed its current. The three passes below fill it and the last loop turns it into ujn2fin.
  Ujn2finEntry work[2][2][3][3];

  // Permittivity.
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      markBlockStarts(inst_eps8, I, J);
      if (matIndex[I][J] == -1) continue;
      TensorInstructionSet<gScalar>& set = MatData[I][J].eps8Inst;
      for (std::size_t k = 0; k < set.instructions.size(); ++k) {
        TensorFieldValue& inst = set.instructions[k];
        // spare counts the active components of this instruction. It is reset so that a repeated
        // build does not add to the old count.
        inst.spare = 0;
        for (int c = 0; c < inst.count && at(c) < inst.indices.size(); ++c) {
          const int m = inst.indices[at(c)][0], n = inst.indices[at(c)][1];
          if (!active(I, m, J, n) || !ownsComponent(set, k, inst, c)) continue;
          // Taken before the append, so s is the index that the new main entry will have; the
          // layer entries refer back to it.
          const int s = static_cast<int>(inst_eps8.instIJmnk.size());
          addInstBlockEntry(inst_eps8.startEndIJ, I, J, m, n, s);
          ++inst.spare;
          appendIJmnk(inst_eps8, I, J, m, n, static_cast<int>(k), 0, 0, 0);
          appendLayerEntries(inst_eps8, layer, I, J, m, n, s, false, work[I][J][m][n].iEpsIJmn);
        }
      }
    }
  inst_eps8.finalize();

  // Conductivity.
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      markBlockStarts(inst_sig, I, J);
      if (matIndex[I][J] == -1) continue;
      TensorInstructionSet<gScalar>& set = MatData[I][J].sigInst;
      for (std::size_t k = 0; k < set.instructions.size(); ++k) {
        TensorFieldValue& inst = set.instructions[k];
        inst.spare = 0;
        for (int c = 0; c < inst.count && at(c) < inst.indices.size(); ++c) {
          const int m = inst.indices[at(c)][0], n = inst.indices[at(c)][1];
          if (!active(I, m, J, n) || !ownsComponent(set, k, inst, c)) continue;
          const int s = static_cast<int>(inst_sig.instIJmnk.size());
          addInstBlockEntry(inst_sig.startEndIJ, I, J, m, n, s);
          ++inst.spare;
          work[I][J][m][n].iSigIJmn = s;
          appendIJmnk(inst_sig, I, J, m, n, static_cast<int>(k), 0, 0, 0);
          // With companions requested, appendLayerEntries leaves this argument untouched; it only
          // satisfies the signature.
          int unused = -1;
          appendLayerEntries(inst_sig, layer, I, J, m, n, s, true, unused);
        }
      }
    }
  inst_sig.finalize();

  // Dispersion: one entry per level-2 number of an instruction's value, each with its run of
  // auxiliary variables.
  int t = 0;
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      markBlockStarts(inst_epswl, I, J);
      if (matIndex[I][J] == -1) continue;
      TensorInstructionSet<gNumberL3>& set = MatData[I][J].epswlInst;
      for (std::size_t k = 0; k < set.instructions.size(); ++k) {
        TensorFieldValue& inst = set.instructions[k];
        inst.spare = 0;
        for (int c = 0; c < inst.count && at(c) < inst.indices.size(); ++c) {
          const int m = inst.indices[at(c)][0], n = inst.indices[at(c)][1];
          // ownsComponent is not consulted here: a dispersion entry later reads its own record
          // through instN and k, not a value of the built tensor, so overlapping instructions each
          // keep their entries.
          if (!active(I, m, J, n)) continue;
          if (k >= set.instructionValues.size() || set.instructionValues[k].numbers.empty())
            QB_FATAL("cannot have a numberl3 term with zero components\n");
          const std::vector<gNumberL2>& entries = set.instructionValues[k].numbers;
          // Registered once per component, outside the loop over k2, with the index of the first
          // of its entries; spare likewise rises by one however many level-2 numbers follow.
          addInstBlockEntry(inst_epswl.startEndIJ, I, J, m, n,
                            static_cast<int>(inst_epswl.instIJmnk.size()));
          ++inst.spare;
          for (std::size_t k2 = 0; k2 < entries.size(); ++k2) {
            const gADE* record = dynamic_cast<const gADE*>(entries[k2].ade.get());
            if (record == nullptr) QB_FATAL(kNoRecord);
            const int u = record->numVariables;
            // Each entry must own at least one variable, because the chain starts at start4k and
            // the current reads that first variable.
            if (u <= 0)
              QB_FATAL("no ADEs introduces. Either a bug in the code or a simple conductivity is "
                       "sent to epswl. Treat the latter as conductivity\n");
            const int s = static_cast<int>(inst_epswl.instIJmnk.size());
            // A record with kind >= 0 also carries a direct conductivity, so its entry is noted
            // for the current of this pair.
            if (record->kind >= 0) work[I][J][m][n].iaIJmnk.push_back(s);
            // t is the running total of variables, so the runs lie end to end: entries with 2 and
            // 3 variables get start4k 0 and 2, and t ends at 5.
            appendIJmnk(inst_epswl, I, J, m, n, static_cast<int>(k), static_cast<int>(k2), t, u);
            t += u;
            int unused = -1;
            appendLayerEntries(inst_epswl, layer, I, J, m, n, s, true, unused);
          }
        }
      }
    }
  inst_epswl.finalize();
  inst_epswl.szTotalTermsNoPML_dispersive = t;

  // Currents: one record per component pair that carries at least one current term.
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      // ujn2fin and instIJmnk grow together by one per record, so the size of either serves as the
      // index into both.
      inst_ujn2fin.startEndIJ[I][J].st = static_cast<int>(ujn2fin.size());
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) {
          if (work[I][J][m][n].numTerms() == 0) continue;
          ujn2fin.push_back(work[I][J][m][n]);
          appendIJmnk(inst_ujn2fin, I, J, m, n, 0, 0, 0, 0);
        }
    }
  inst_ujn2fin.finalize();
}

// Adds one entry each to auxFieldDescriptors, terms and extraFields and keeps the totals in step.
// The number of components is the number of auxiliary variables in the field.
void EMICMat::addExtraField(const std::array<int, 4>& descriptor, int fieldKind,
                            int componentCount) {
  auxFieldDescriptors.push_back(descriptor);
  PhySpecificTerm term;
  term.numComponents = componentCount;
  term.tOrder = 1;
  term.tDim = componentCount;
  term.tType = 0;
  term.field = PhyFldC(fieldKind, 0);
  term.source = PhyFldC(fieldKind, kSourceCompT);
  term.star = PhyFldC(fieldKind, kStarCompT);
  terms.push_back(term);
  extraFields.emplace_back(fieldKind, 0);
  ++numTermFields;
  numTermComponents += componentCount;
}

void EMICMat::createAuxiliaryFields() {
  for (auto& row : ADE_FEMFieldMap)
    for (int& f : row) f = -1;
  // Parallel to kAuxCases. The first-level count of inst_eps8 is left out on purpose of the
  // mapping: there is no case {0, 1}, as that part enters through ujn2fin.
  const int counts[6] = {inst_epswl.szTotalTermsNoPML_dispersive,
                         inst_epswl.szPML_l0,
                         inst_epswl.szPML_l1,
                         inst_eps8.szPML_l1,
                         inst_sig.szPML_l0,
                         inst_sig.szPML_l1};
  int f = 0;
  for (int c = 0; c < 6; ++c) {
    // A case without variables creates no field and keeps -1 in the map; the stages of
    // buildShapeInstructions test for this.
    if (counts[c] <= 0) continue;
    const int g = kAuxCases[c].group, l = kAuxCases[c].level;
    // f numbers only the fields really created: counts {0, 0, 0, 2, 3, 0} give index 0 to group 0
    // level 2 and index 1 to group 1 level 1. The map is set before the descriptor reads it, so a
    // level 0 or 1 field finds its own index there.
    ADE_FEMFieldMap[g][l] = f;
    const std::array<int, 4> descriptor{{l, g, ADE_FEMFieldMap[g][0], ADE_FEMFieldMap[g][1]}};
    addExtraField(descriptor, emAuxFieldPhyF(l, g), counts[c]);
    ++f;
  }
  for (int g = 0; g < 3; ++g)
    for (int l = 0; l < 3; ++l) {
      // Kind 0 stands in for a missing field. These keys must not be used before the map entry has
      // been checked.
      const int kind = ADE_FEMFieldMap[g][l] == -1 ? 0 : emAuxFieldPhyF(l, g);
      fld[at(g)][at(l)] = PhyFldC(kind, 0);
      src[at(g)][at(l)] = PhyFldC(kind, kSourceCompT);
    }
}

// Builds the fluxes first, then the currents stage by stage. Each stage appends terms to the
// shared JT sets and is followed by closeRun, so the order of the stages fixes where each group
// and level lies in a current.
void EMICMat::buildShapeInstructions(const EMFinalizeInputs& inputs) {
  PhySubConfig& owner = inputs.owner;
  const PMLBase* layer = findPMLBaseEntry(inputs.pml);
  const auto U = [&](int J, int n) { return componentOf(inputs.U[J], n); };
  const auto A = [&](int g, int l, int q) { return componentOf(fld[at(g)][at(l)], q); };
  const auto requireMaterial = [&](int I, int J) {
    if (matIndex[I][J] == -1) QB_FATAL(kNoMaterial);
  };
  const auto handOver = [&](const PhyFldC& key, const PhyFldCCombinationSet& set) {
    if (!owner.addTensorFieldShapeInstruction(flag, key, set)) QB_FATAL(kNoAuxTerm);
  };
  const auto ijmn = [](const EMInstIJmnk& e) { return std::vector<int>{e.I, e.J, e.m, e.n}; };
  // Here k comes before instN, the reverse of the argument order of EMInstIJmnk::set. The
  // dispersion chain appends the variable's number in its run as a seventh value.
  const auto dispersionOrigin = [](const EMInstIJmnk& e) {
    return std::vector<int>{e.I, e.J, e.m, e.n, e.k, e.instN};
  };

  // Fluxes.
  PhyFldCCombinationSet F[2];
  for (const EMInstIJmnk& e : inst_eps8.instIJmnk) {
    requireMaterial(e.I, e.J);
    const EMMatIJ& M = MatData[e.I][e.J];
    targetOf(F[e.I], inputs.F[e.I], e.m)
        .addTerm(U(e.J, e.n), M.eps8vt, entry2(M.eps8d, e.m, e.n), ijmn(e));
  }
  // Each of the two fluxes needs at least one term, whereas a current may stay empty.
  for (int I = 0; I < 2; ++I)
    if (!owner.addTensorFieldShapeInstruction(flag, inputs.F[I], F[I]))
      QB_FATAL("FI does not depend on any UJs!\n");

  for (auto& field : termRanges)
    for (auto& component : field)
      for (auto& group : component)
        for (StartEndSize& range : group) range = StartEndSize{0, 0, 0};

  // Currents of the effective conductivity.
  PhyFldCCombinationSet JT[2];
  // Uses find rather than indexing, which would insert an empty combination into JT just by
  // counting, and that would then be handed to the owner.
  const auto countOf = [&](int I, int m) {
    const auto found = JT[I].shapeInstructions.find(m);
    return found == JT[I].shapeInstructions.end() ? 0
                                                  : static_cast<int>(found->second.numDeps);
  };
  const auto current = [&](int I, int m) -> PhyFldCCombination& {
    return targetOf(JT[I], inputs.JTotals[I], m);
  };
  for (const EMInstIJmnk& e : inst_ujn2fin.instIJmnk) {
    requireMaterial(e.I, e.J);
    const EMMatIJ& M = MatData[e.I][e.J];
    current(e.I, e.m).addTerm(U(e.J, e.n), M.SIGMAvt, entry2(M.SIGMAd, e.m, e.n), ijmn(e));
  }
  int runEnd[2][3];
  for (int I = 0; I < 2; ++I)
    for (int m = 0; m < 3; ++m) {
      runEnd[I][m] = countOf(I, m);
      // The effective conductivity comes first, so its run, filed under group 1 level 0, starts at
      // zero in each component.
      termRanges[I][m][1][0] = StartEndSize{0, runEnd[I][m], runEnd[I][m]};
    }
  // The run of current terms that the stage of group g and level l added.
  // The second layer level of group g: each entry drives its own memory variable (S1) and the
  // first-level variable it follows (-S3), and adds that variable to its field's current.
  const auto secondLevel = [&](const EMInstMat& table, int g, bool dispersive) {
    PhyFldCCombinationSet sources;
    for (std::size_t q = 0; q < table.instPML_l1.size(); ++q) {
      const EMInstPML_l1& l1 = table.instPML_l1[q];
      const EMInstIJmnk& e = table.instIJmnk[at(l1.indexIn_noPML)];
      if (e.m != e.n) QB_FATAL("m must be equal to n for l1\n");
      const std::vector<int> origin = dispersive ? dispersionOrigin(e) : ijmn(e);
      const int qi = static_cast<int>(q);
      current(e.I, e.m).addTerm(A(g, 2, qi), vd_c, 1.0, origin);
      PhyFldCCombination& target = targetOf(sources, src[at(g)][2], qi);
      // With S1 = 2 and S3 = 5 the source of variable q is 2 times itself minus 5 times its
      // first-level companion; when S1 is zero the term on itself is left out.
      if (l1.addS1Term) target.addTerm(A(g, 2, qi), pmlvt, entry1(pmlS1, e.m), origin);
      target.addTerm(A(g, 1, l1.indexIn_PML_l0), pmlvt, -entry1(pmlS3, e.m), origin);
    }
    handOver(src[at(g)][2], sources);
  };

  // Records what was added since the previous call: with runEnd at 2 and 5 terms now, the range is
  // start 2, end 5, size 3. It is called after a skipped stage too, which gives an empty range at
  // the right position. It must run once per stage, before the next stage adds terms.
  const auto closeRun = [&](int g, int l) {
    for (int I = 0; I < 2; ++I)
      for (int m = 0; m < 3; ++m) {
        const int now = countOf(I, m);
        termRanges[I][m][g][l] = StartEndSize{runEnd[I][m], now, now - runEnd[I][m]};
        runEnd[I][m] = now;
      }
  };

  const bool hasDispersionEntries = inst_epswl.sz > 0;
  if (hasDispersionEntries != (ADE_FEMFieldMap[2][0] != -1))
    QB_FATAL("inconsistency in having dispersion\n");
  const TensorInstructionSet<gNumberL3>* dispersion[2][2] = {
      {&MatData[0][0].epswlInst, &MatData[0][1].epswlInst},
      {&MatData[1][0].epswlInst, &MatData[1][1].epswlInst}};

  // Dispersion variables: the chain of each dispersive term.
  if (ADE_FEMFieldMap[2][0] != -1) {
    PhyFldCCombinationSet sources;
    for (const EMInstIJmnk& e : inst_epswl.instIJmnk) {
      const std::vector<int> origin = dispersionOrigin(e);
      // Only the first variable of the chain enters the current; the others act through it.
      current(e.I, e.m).addTerm(A(2, 0, e.start4k), vd_c, 1.0, origin);
      requireMaterial(e.I, e.J);
      const gADE& record = dispersionRecord(*dispersion[e.I][e.J], e.instN, e.k);
      const std::size_t u = at(e.num4k);
      // Lists shorter than the variables would be read past their ends.
      if (record.numVariables != e.num4k || record.fieldCoefficientPresent.size() < u ||
          record.fieldCoefficient.size() < u || record.sourceCoefficientPresent.size() < u ||
          record.sourceCoefficient.size() < u)
        QB_FATAL("Inconsistency in data\n");
      if (record.valueDependence == vd_neval) QB_FATAL("value is not evaluated\n");
      // Each variable is driven by the first one, by its successor with factor -1 and by the
      // primary field. For start4k 4 and two variables, with field coefficients c0, c1 and source
      // coefficients b0, b1, the source of 4 is c0*q4 - q5 + b0*U and that of 5 is c1*q4 + b1*U.
      for (int a = 0; a < e.num4k; ++a) {
        const int q = e.start4k + a;
        std::vector<int> chainOrigin = origin;
        chainOrigin.push_back(a);
        PhyFldCCombination& target = targetOf(sources, src[2][0], q);
        // A negative marker means that the coefficient is absent, and then no term is made for it.
        if (record.fieldCoefficientPresent[at(a)] >= 0)
          target.addTerm(A(2, 0, e.start4k), record.valueDependence,
                         record.fieldCoefficient[at(a)], chainOrigin);
        if (a < e.num4k - 1) target.addTerm(A(2, 0, q + 1), vd_c, -1.0, chainOrigin);
        if (record.sourceCoefficientPresent[at(a)] >= 0)
          target.addTerm(U(e.J, e.n), record.valueDependence, record.sourceCoefficient[at(a)],
                         chainOrigin);
      }
    }
    handOver(src[2][0], sources);
  }
  closeRun(2, 0);

  // Dispersion in a layer, first level.
  if (ADE_FEMFieldMap[2][1] != -1) {
    if (layer == nullptr || inst_epswl.szNoPML == 0) QB_FATAL("inconsistency\n");
    if (inst_epswl.szPML_l0 > 0) specificGroupLevelMatPropvt[2][1] = vd_c;
    PhyFldCCombinationSet sources;
    for (std::size_t a = 0; a < inst_epswl.instPML_l0.size(); ++a) {
      const EMInstPML_l0& l0 = inst_epswl.instPML_l0[a];
      const int s = l0.indexIn_noPML;
      const EMInstIJmnk& e = inst_epswl.instIJmnk[at(s)];
      // start4k is the sum of the earlier runs, so it equals s only while each earlier entry has
      // exactly one variable. An earlier run of two would give the next entry s = 1 but start4k =
      // 2, and the build stops. The term below relies on this when it addresses the variable by s.
      if (e.start4k != s) QB_FATAL("inconsistency, previous position must be st4k\n");
      const std::vector<int> origin = dispersionOrigin(e);
      const int qa = static_cast<int>(a);
      if (l0.add2J)
        current(e.I, e.m).addTerm(A(2, 1, qa), pmlvt, entry2(pmlS2, e.m, e.n), origin);
      PhyFldCCombination& target = targetOf(sources, src[2][1], qa);
      // The source is minus the chain's first variable and, for a record with a direct
      // conductivity, also minus that conductivity times the primary field.
      target.addTerm(A(2, 0, s), vd_c, -1.0, origin);
      requireMaterial(e.I, e.J);
      const gADE& record = dispersionRecord(*dispersion[e.I][e.J], e.instN, e.k);
      if (record.kind >= 0) {
        if (record.valueDependence == vd_neval) QB_FATAL("value is not evaluated\n");
        // The group's dependence widens with each record's; the checks at the end compare it with
        // the number of current terms.
        specificGroupLevelMatPropvt[2][1] =
            combineValDep(specificGroupLevelMatPropvt[2][1], record.valueDependence);
        target.addTerm(U(e.J, e.n), record.valueDependence, -record.conductivity, origin);
      }
    }
    handOver(src[2][1], sources);
  }
  closeRun(2, 1);

  // Dispersion in a layer, second level.
  if (ADE_FEMFieldMap[2][2] != -1) {
    if (layer == nullptr || inst_epswl.szNoPML == 0) QB_FATAL("inconsistency\n");
    if (inst_epswl.szPML_l1 > 0) specificGroupLevelMatPropvt[2][2] = pmlvt;
    secondLevel(inst_epswl, 2, true);
  }
  closeRun(2, 2);

  // Permittivity in a layer, second level.
  if (ADE_FEMFieldMap[0][2] != -1) {
    if (layer == nullptr) QB_FATAL("inconsistency\n");
    PhyFldCCombinationSet sources;
    for (std::size_t q = 0; q < inst_eps8.instPML_l1.size(); ++q) {
      const EMInstPML_l1& l1 = inst_eps8.instPML_l1[q];
      const EMInstIJmnk& e = inst_eps8.instIJmnk[at(l1.indexIn_noPML)];
      if (e.m != e.n) QB_FATAL("m must be equal to n for l1\n");
      const std::vector<int> origin = ijmn(e);
      const int qi = static_cast<int>(q);
      current(e.I, e.m).addTerm(A(0, 2, qi), vd_c, 1.0, origin);
      PhyFldCCombination& target = targetOf(sources, src[0][2], qi);
      if (l1.addS1Term) target.addTerm(A(0, 2, qi), pmlvt, entry1(pmlS1, e.m), origin);
      requireMaterial(e.I, e.J);
      const EMMatIJ& M = MatData[e.I][e.J];
      const valDepT v = combineValDep(pmlvt, M.eps8vt);
      // Permittivity has no first-level variable, so the memory follows the primary field
      // directly. With S3 = 5 and a permittivity of 3 the factor is -15, and its dependence
      // combines those of the layer and the material.
      target.addTerm(U(e.J, e.n), v, -entry1(pmlS3, e.m) * entry2(M.eps8d, e.m, e.n), origin);
      specificGroupLevelMatPropvt[0][2] = combineValDep(specificGroupLevelMatPropvt[0][2], v);
    }
    handOver(src[0][2], sources);
  }
  closeRun(0, 2);

  // Conductivity in a layer, first level.
  if (ADE_FEMFieldMap[1][1] != -1) {
    if (layer == nullptr) QB_FATAL("inconsistency\n");
    PhyFldCCombinationSet sources;
    for (std::size_t a = 0; a < inst_sig.instPML_l0.size(); ++a) {
      const EMInstPML_l0& l0 = inst_sig.instPML_l0[a];
      const EMInstIJmnk& e = inst_sig.instIJmnk[at(l0.indexIn_noPML)];
      const std::vector<int> origin = ijmn(e);
      const int qa = static_cast<int>(a);
      if (l0.add2J)
        current(e.I, e.m).addTerm(A(1, 1, qa), pmlvt, entry2(pmlS2, e.m, e.n), origin);
      PhyFldCCombination& target = targetOf(sources, src[1][1], qa);
      requireMaterial(e.I, e.J);
      const EMMatIJ& M = MatData[e.I][e.J];
      // The first-level variable gathers minus the conductivity times the primary field; the S2
      // factor is applied where the variable enters the current, not here.
      target.addTerm(U(e.J, e.n), M.sigvt, -entry2(M.sigd, e.m, e.n), origin);
      specificGroupLevelMatPropvt[1][1] = combineValDep(specificGroupLevelMatPropvt[1][1], M.sigvt);
    }
    handOver(src[1][1], sources);
  }
  closeRun(1, 1);

  // Conductivity in a layer, second level.
  if (ADE_FEMFieldMap[1][2] != -1) {
    if (layer == nullptr) QB_FATAL("inconsistency\n");
    if (inst_sig.szPML_l1 > 0) specificGroupLevelMatPropvt[1][2] = pmlvt;
    secondLevel(inst_sig, 1, false);
  }
  closeRun(1, 2);

  // Total currents and their dependences.
  JPropvt = vd_z;
  for (int I = 0; I < 2; ++I) {
    // The result is not tested, since a current without terms is allowed.
    owner.addTensorFieldShapeInstruction(flag, inputs.JTotals[I], JT[I]);
    // This start value survives only if the current has no combination; the checks below then turn
    // it into vd_z.
    JsPropvt[I] = vd_neval;
    for (const auto& entry : JT[I].shapeInstructions)
      JsPropvt[I] = combineValDep(JsPropvt[I], entry.second.allFactor_vt);
    JPropvt = combineValDep(JPropvt, JsPropvt[I]);
  }

  // Checks: a current has terms exactly when it depends on something, and each layer group and
  // level has current terms exactly when its dependence is not zero.
  for (int I = 0; I < 2; ++I) {
    if (JsPropvt[I] == vd_neval) JsPropvt[I] = vd_z;
    int X = 0;
    for (int m = 0; m < 3; ++m) X += countOf(I, m);
    if ((X == 0) != (JsPropvt[I] == vd_z)) {
      console() << "sum\t" << X << "JsPropvt[" << I << "] = " << JsPropvt[I] << std::endl;
      QB_FATAL("inconsistency\n");
    }
  }
  for (int g = 1; g < 3; ++g)
    for (int l = 1; l < 3; ++l) {
      // Sums the runs over both fields and all three components, because the dependence is kept
      // per group and level and not per component.
      int numTermsNoI = 0;
      for (int I = 0; I < 2; ++I)
        for (int m = 0; m < 3; ++m) numTermsNoI += termRanges[I][m][g][l].sz;
      if ((numTermsNoI > 0) != (specificGroupLevelMatPropvt[g][l] != vd_z))
        QB_FATAL("inconsistency (numTermsNoI[adeType][adeLevel] > 0) != "
                 "(specificGroupLevelMatPropvt[adeType][adeLevel] != svZero)\n");
    }
}

}  // namespace qb

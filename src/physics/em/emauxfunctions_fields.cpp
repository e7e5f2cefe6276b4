// Material relation, Poynting vector, energy densities and currents at a point.
//
// Everything is read from and written to the value maps of one side of a point; nothing is kept
// between calls except the caller's holders. The per-point paths allocate nothing once the
// entries of the point exist: the combination lists are scratch kept per thread.
#include "physics/em/emauxfunctions_fields.h"

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyfldccombination.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emsubconfig.h"

namespace qb {

namespace {

const char* const kNoInstructions = "cannot find instructions\n";
const char* const kInconsistent = "inconsistent indices\n";
const char* const kBadFormulation = "invalid emicmat->emFT type\n";

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool inSet(EMFieldSet set, int I) { return set == kEMBothFields || (set & (1u << I)) != 0; }

PhyFldC withCT(const PhyFldC& key, compT c) { return PhyFldC(key.phyF, c); }

// A coefficient that the combination stores is used as it is when it does not vary.
bool isFixed(valDepT v) { return v == vd_c || v == vd_z; }

// The auxiliary field kinds (100 and above) have no names: they are written by number.
void writeKey(std::ostream& out, const PhyFldC& key) {
  if (static_cast<int>(key.phyF) >= 100)
    out << "phyF\t" << static_cast<int>(key.phyF) << "\tcT\t" << static_cast<int>(key.cT);
  else
    out << key;
}

[[noreturn]] void missingValue(const char* what, const PhyFldC& key) {
  std::ostringstream text;
  text << "the " << what << " ";
  writeKey(text, key);
  text << " has no value at the point\n";
  QB_FATAL(text.str());
}

// The value of key in values; stops naming it when the entry is absent or holds nothing.
const vTensor<double>& requiredValue(PhyFldCValueMap& values, const PhyFldC& key,
                                     const char* what) {
  const auto found = values.find(key);
  if (found == values.end() || found->second.isEmpty()) missingValue(what, key);
  return found->second;
}

// Entry (m, n) of a material tensor: an order-0 tensor stands for an isotropic one.
double entry2(const vTensor<double>& t, int m, int n) {
  if (t.getOrder() == 0) return m == n ? t() : 0.0;
  return t(m, n);
}

// Component i of a field vector; components a shorter vector lacks are zero.
double entry1(const vTensor<double>& t, int i) {
  if (t.getOrder() == 0) return i == 0 ? t() : 0.0;
  return i < t.numComponents() ? t(i) : 0.0;
}

// The same through a full vector's storage view.
double entry1(const vTensorView1<double>& v, int i) { return i < v.n0 ? v.data[i] : 0.0; }

// The entry of key in values as an order-1 tensor of dimension 3; a new one, or one of another
// shape, becomes zero. A missing entry that is zeroed anyway takes back the tensor its key held
// before the holder was emptied (unless that one shares its storage), so a point does not build it
// anew.
vTensor<double>& entryToZero(PhyFldCValueMap& values, const PhyFldC& key) {
  const auto found = values.find(key);
  if (found != values.end()) return found->second;
  vTensor<double>& kept = values.reuse(key);
  if (kept.sharesStorage()) kept.clear();
  return kept;
}

vTensor<double>& vector3(PhyFldCValueMap& values, const PhyFldC& key, bool zero) {
  vTensor<double>& v = zero ? entryToZero(values, key) : values[key];
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != 3) {
    v.setOrderDimType(1, 3, tenFULL);
    v.setValue(0.0);
  } else if (zero) {
    v.setValue(0.0);
  }
  return v;
}

// Scratch of one combination, kept per thread so that a point allocates nothing once warm.
struct CombinationScratch {
  std::vector<PhyFldCComponent> sources;
  std::vector<double> weights;
  std::vector<std::pair<int, int>> dependencies;
  std::vector<double> derivatives;
};
CombinationScratch& scratch() {
  thread_local CombinationScratch s;
  return s;
}

PhyFldCComponent componentAt(int e_Index, const PhyFldC& key, int i) {
  PhyFldCComponent c;
  c.set(e_Index, key.phyF, key.cT, i);
  return c;
}

// Hands one output component's combination to the holder as its derivative row on the side. The
// value-slot form (the compute cells' D and B) makes sure of the value entries first; its
// coefficients are the derivatives of the target with respect to the sources all the same, so it
// registers the row too: without it the time terms of a facet read D and B without rows, and an
// interior tent's system lost the terms of its top facets.
void registerCombination(PhyElementFields& holder, int e_Index, const PhyFldCComponent& target,
                         const std::vector<PhyFldCComponent>& sources,
                         const std::vector<double>& weights, bool valueSlotsOnly) {
  if (sources.empty()) return;
  if (valueSlotsOnly) {
    PhyFldCValueMap& values = *holder.atIndex(e_Index).eVals;
    values[target.key()];
    for (const PhyFldCComponent& s : sources) values[s.key()];
  }
  holder.setDValueComponentCombination(target, sources, weights, e_Index);
}

const std::map<PhyFldC, PhyFldCCombinationSet>& instructionsOf(EMSubConfig& subConfig,
                                                               const EMICMat& material) {
  const auto found = subConfig.tensorFieldShapeInstructions.find(material.flag);
  if (found == subConfig.tensorFieldShapeInstructions.end()) QB_FATAL(kNoInstructions);
  return found->second;
}

const PhyFldCCombinationSet* findSet(const std::map<PhyFldC, PhyFldCCombinationSet>& sets,
                                     const PhyFldC& key) {
  const auto found = sets.find(key);
  return found == sets.end() ? nullptr : &found->second;
}

void checkFormulationIndex(int k) {
  if (k < 0 || k > 2)
    QB_FATAL("the formulation index " + std::to_string(k) + " is none of 0, 1, 2\n");
}

}  // namespace

EMICMat& emMaterialBlock(EMSubConfig& subConfig, int materialKey) {
  const auto found = subConfig.specifics.find(materialKey);
  EMICMat* block = found == subConfig.specifics.end()
                       ? nullptr
                       : dynamic_cast<EMICMat*>(found->second.get());
  if (block == nullptr)
    QB_FATAL("no electromagnetic material block for the material key " +
             std::to_string(materialKey) + "\n");
  return *block;
}

// ---- material relation ----

void computeEMMaterialRelation(EMSubConfig& subConfig, PhyElementFields& target,
                               PhyElementFields& cartesian, int materialKey, int e_Index,
                               int materialIndex, const FlagPair& flags, compT c,
                               bool valueSlotsOnly, EMFieldSet fieldSet, int k) {
  EMICMat& material = emMaterialBlock(subConfig, materialKey);
  if (material.nonlinearF.isSet) {
    cartesian.ensureAuxTensorHolders();
    computeEMNonlinearMaterialRelation(material.nonlinearF, subConfig, material,
                                       *cartesian.auxTensorHolders[0], target, cartesian, e_Index,
                                       materialIndex, flags, valueSlotsOnly, fieldSet, c, true, k);
    return;
  }
  computeEMLinearMaterialRelation(subConfig, material, target, cartesian, e_Index, materialIndex,
                                  flags, c, valueSlotsOnly, fieldSet, k);
}

void computeEMLinearMaterialRelation(EMSubConfig& subConfig, EMICMat& material,
                                     PhyElementFields& target, PhyElementFields& cartesian,
                                     int e_Index, int materialIndex, const FlagPair& flags,
                                     compT c, bool valueSlotsOnly, EMFieldSet fieldSet, int k) {
  checkFormulationIndex(k);
  PhyFldCValueMap& values = *target.atIndex(e_Index).eVals;
  PhyFldCValueMap& materials = *cartesian.atIndex(materialIndex).eVals;
  const std::size_t kk = at(k);

  if (!flags.second || k == 1) {
    const EMInstMat& inst = material.inst_eps8;
    for (int I = 0; I < 2; ++I) {
      if (!inSet(fieldSet, I)) continue;
      vTensor<double>& F = vector3(values, withCT(subConfig.F[kk][at(I)], c), true);
      for (int J = 0; J < 2; ++J) {
        const EMInstBlock& block = inst.startEndIJ[I][J];
        if (block.sz <= 0) continue;
        const vTensor<double>& eps =
            requiredValue(materials, subConfig.eps[kk][at(I)][at(J)], "material tensor");
        const vTensor<double>& U =
            requiredValue(values, withCT(subConfig.U[kk][at(J)], c), "field");
        for (int s = block.st; s < block.en; ++s) {
          const EMInstIJmnk& e = inst.instIJmnk[at(s)];
          F(e.m) += entry2(eps, e.m, e.n) * entry1(U, e.n);
        }
      }
    }
    return;
  }

  const std::map<PhyFldC, PhyFldCCombinationSet>& sets = instructionsOf(subConfig, material);
  CombinationScratch& w = scratch();
  for (int I = 0; I < 2; ++I) {
    if (!inSet(fieldSet, I)) continue;
    const PhyFldC Fkey = withCT(subConfig.F[kk][at(I)], c);
    vTensor<double>& F = vector3(values, Fkey, true);
    const PhyFldCCombinationSet* set = findSet(sets, subConfig.F[0][at(I)]);
    if (set == nullptr) continue;
    // Each field and material tensor is looked up once for the output field, on first use
    // (nothing is inserted into the maps until the output's next field).
    const vTensor<double>* fieldOf[2] = {nullptr, nullptr};
    const vTensor<double>* tensorOf[2] = {nullptr, nullptr};
    for (const auto& entry : set->shapeInstructions) {
      const PhyFldCCombination& record = entry.second;
      const int m = record.inputComponent.index[0];
      w.sources.clear();
      w.weights.clear();
      for (std::size_t t = 0; t < record.dependentComponent.size(); ++t) {
        if (t >= record.indexInstructions.size() || record.indexInstructions[t].size() < 4)
          QB_FATAL(kInconsistent);
        const std::vector<int>& ijmn = record.indexInstructions[t];
        if (ijmn[0] != I || ijmn[2] != m) QB_FATAL(kInconsistent);
        const int J = ijmn[1], n = ijmn[3];
        const PhyFldC Ukey = withCT(subConfig.U[kk][at(J)], c);
        double coefficient = record.dependentFactor[t];
        if (!isFixed(record.factor_vt[t])) {
          if (tensorOf[at(J)] == nullptr)
            tensorOf[at(J)] =
                &requiredValue(materials, subConfig.eps[kk][at(I)][at(J)], "material tensor");
          coefficient = entry2(*tensorOf[at(J)], m, n);
        }
        if (fieldOf[at(J)] == nullptr) fieldOf[at(J)] = &requiredValue(values, Ukey, "field");
        F(m) += coefficient * entry1(*fieldOf[at(J)], n);
        w.sources.push_back(componentAt(e_Index, Ukey, n));
        w.weights.push_back(coefficient);
      }
      registerCombination(target, e_Index, componentAt(e_Index, Fkey, m), w.sources, w.weights,
                          valueSlotsOnly);
    }
  }
}

void computeEMNonlinearMaterialRelation(const EMNonlinearBlock& law, EMSubConfig& subConfig,
                                        EMICMat& material, PhyAuxTensorHolder& record,
                                        PhyElementFields& target, PhyElementFields& cartesian,
                                        int e_Index, int materialIndex, const FlagPair& flags,
                                        bool valueSlotsOnly, EMFieldSet fieldSet, compT c,
                                        bool useEps8, int k) {
  checkFormulationIndex(k);
  const std::size_t kk = at(k);
  PhyFldCValueMap& values = *target.atIndex(e_Index).eVals;
  PhyFldCValueMap& materials = *cartesian.atIndex(materialIndex).eVals;
  const EMInstMat& inst = useEps8 ? material.inst_eps8 : material.inst_sig;
  const EMSubConfig::BlockKeys& tensorKeys = useEps8 ? subConfig.eps : subConfig.sig;
  const auto targetKey = [&](int I) {
    return useEps8 ? withCT(subConfig.F[kk][at(I)], c) : withCT(subConfig.JTotals[at(I)], c);
  };
  const bool linearise = flags.second && k != 1;

  // The factors depend on the present values of E and H, whatever computation type is asked.
  const PhyFldC valueKeys[2] = {withCT(subConfig.U[kk][0], Val), withCT(subConfig.U[kk][1], Val)};
  const vTensor<double>* current[2] = {nullptr, nullptr};
  const vTensor<double>* U[2] = {nullptr, nullptr};
  for (int J = 0; J < 2; ++J) {
    current[J] = &requiredValue(values, valueKeys[J], "field");
    U[J] = &requiredValue(values, withCT(subConfig.U[kk][at(J)], c), "field");
  }

  // Block factors and their derivatives (one controlling component per block).
  CombinationScratch& w = scratch();
  double g[2][2] = {{1.0, 1.0}, {1.0, 1.0}};
  bool active[2][2] = {{false, false}, {false, false}};
  int dependsOn[2][2][2] = {{{-1, -1}, {-1, -1}}, {{-1, -1}, {-1, -1}}};
  double dg[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  bool logLaw = false;
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      const EMNonlinearOption& option = law.options[I][J];
      if (!option.hasOption) continue;
      active[I][J] = true;
      if (option.optionNumber == 10) logLaw = true;
      w.dependencies.clear();
      w.derivatives.clear();
      g[I][J] = option.evaluate(*current[0], *current[1], linearise, w.dependencies,
                                w.derivatives);
      if (linearise && !w.dependencies.empty()) {
        dependsOn[I][J][0] = w.dependencies[0].first;
        dependsOn[I][J][1] = w.dependencies[0].second;
        dg[I][J] = w.derivatives[0];
      }
    }

  // Scale the holder's tensors of the active blocks once, keeping the unscaled copies. The record
  // keeps the tensors of the material itself (the FEM and total rows share them); the incident
  // medium's tensors are never scaled in place, so that the order of the requests at a point
  // cannot decide which of them the flag covers: their factors are applied as they are used.
  const bool inPlace = k != 1;
  if (inPlace && !record.flag) {
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J) {
        if (!active[I][J] || inst.startEndIJ[I][J].sz <= 0) continue;
        const auto found = materials.find(tensorKeys[kk][at(I)][at(J)]);
        if (found == materials.end() || found->second.isEmpty())
          missingValue("material tensor", tensorKeys[kk][at(I)][at(J)]);
        vTensor<double>& M = found->second;
        record.tensors[at(2 * I + J)].assignValues(M);
        const int n = M.numComponents();
        for (int i = 0; i < n; ++i) M[i] *= g[I][J];
      }
    record.flag = true;
  }

  // The tensor of a block: the scaled one of the holder, or the unscaled copy.
  const auto tensorOf = [&](int I, int J, bool unscaled) -> const vTensor<double>& {
    if (unscaled && active[I][J]) return record.tensors[at(2 * I + J)];
    return requiredValue(materials, tensorKeys[kk][at(I)][at(J)], "material tensor");
  };

  for (int I = 0; I < 2; ++I) {
    if (!inSet(fieldSet, I)) continue;
    const PhyFldC tKey = targetKey(I);
    // Currents accumulate several contributions; a flux field is this product alone, so a second
    // request at the point must not add it twice.
    vTensor<double>& T = vector3(values, tKey, linearise || useEps8);
    if (!linearise) {
      for (int J = 0; J < 2; ++J) {
        const EMInstBlock& block = inst.startEndIJ[I][J];
        if (block.sz <= 0) continue;
        const vTensor<double>& M = tensorOf(I, J, false);
        const double factor = inPlace ? 1.0 : g[I][J];
        for (int s = block.st; s < block.en; ++s) {
          const EMInstIJmnk& e = inst.instIJmnk[at(s)];
          T(e.m) += factor * entry2(M, e.m, e.n) * entry1(*U[J], e.n);
        }
      }
    } else {
      // coefficients[kind][J][n]: kind 0 the field of computation type c, kind 1 its present
      // value (the factors' dependencies); the same key when c is the value itself.
      for (int m = 0; m < 3; ++m) {
        double coefficients[2][2][3] = {};
        bool any = false;
        for (int J = 0; J < 2; ++J) {
          const EMInstBlock& block = inst.startEndIJ[I][J];
          if (block.sz <= 0) continue;
          const vTensor<double>& M = tensorOf(I, J, true);
          double p = 0.0;
          bool rowHasEntries = false;
          for (int s = block.st; s < block.en; ++s) {
            const EMInstIJmnk& e = inst.instIJmnk[at(s)];
            if (e.m != m) continue;
            rowHasEntries = true;
            const double a = entry2(M, m, e.n);
            p += a * entry1(*U[J], e.n);
            coefficients[0][J][e.n] += g[I][J] * a;
          }
          if (!rowHasEntries) continue;
          any = true;
          T(m) += g[I][J] * p;
          if (dependsOn[I][J][0] >= 0) {
            const int kind = c == Val ? 0 : 1;
            coefficients[kind][dependsOn[I][J][0]][dependsOn[I][J][1]] += dg[I][J] * p;
          }
        }
        if (!any) continue;
        if (logLaw && I == 1 && m == 2) continue;  // replaced below
        w.sources.clear();
        w.weights.clear();
        for (int kind = 0; kind < 2; ++kind)
          for (int J = 0; J < 2; ++J)
            for (int n = 0; n < 3; ++n) {
              const double a = coefficients[kind][J][n];
              if (a == 0.0) continue;
              const PhyFldC key = kind == 0 ? withCT(subConfig.U[kk][at(J)], c) : valueKeys[J];
              w.sources.push_back(componentAt(e_Index, key, n));
              w.weights.push_back(a);
            }
        registerCombination(target, e_Index, componentAt(e_Index, tKey, m), w.sources, w.weights,
                            valueSlotsOnly);
      }
    }
  }

  // Law 10: the z component of the second target is ln(H_z), whose derivative is the law's
  // factor 1/H_z. A rate is the chain rule of it: dH_z/dt / H_z.
  if (logLaw && inSet(fieldSet, 1)) {
    const double h = entry1(*current[1], 2);
    if (!(h > 0.0)) QB_FATAL("log() invalid.\n");
    const PhyFldC tKey = targetKey(1);
    vTensor<double>& T = vector3(values, tKey, false);
    const double rate = entry1(*U[1], 2);
    T(2) = c == Val ? std::log(h) : rate / h;
    if (linearise) {
      w.sources.clear();
      w.weights.clear();
      w.sources.push_back(componentAt(e_Index, withCT(subConfig.U[kk][1], c), 2));
      w.weights.push_back(1.0 / h);
      if (c != Val) {
        w.sources.push_back(componentAt(e_Index, valueKeys[1], 2));
        w.weights.push_back(-rate / (h * h));
      }
      registerCombination(target, e_Index, componentAt(e_Index, tKey, 2), w.sources, w.weights,
                          valueSlotsOnly);
    }
  }
}

// ---- Poynting vector and energy densities ----

void computeEMPoyntingVector(const EMSubConfig& subConfig, const vTensor<double>& E,
                             const vTensor<double>& H, vTensor<double>& S) {
  if (S.isEmpty() || S.getOrder() != 1 || S.numComponents() != 3)
    S.setOrderDimType(1, 3, tenFULL);
  const vTensorView1<double> e = E.fullView1(), h = H.fullView1(), s = S.fullView1();
  if (!e || !h || !s) {
    S.setValue(0.0);
    for (int i = 0; i < 3; ++i)
      for (const EMPoyntingPair& p : subConfig.EH_fields.PoyntingVector[at(i)]) {
        const double product = entry1(E, p.EInd) * entry1(H, p.HInd);
        S(i) += p.positive1Factor ? product : -product;
      }
    return;
  }
  // Full vectors (the usual case): the same sums through the storage, without a virtual call
  // per component.
  for (int i = 0; i < 3; ++i) {
    double sum = 0.0;
    for (const EMPoyntingPair& p : subConfig.EH_fields.PoyntingVector[at(i)]) {
      const double product = entry1(e, p.EInd) * entry1(h, p.HInd);
      sum += p.positive1Factor ? product : -product;
    }
    s.data[i] = sum;
  }
}

double computeEMEnergyDensity(const EMSubConfig& subConfig, const vTensor<double>& E,
                              const vTensor<double>& H, const vTensor<double>& D,
                              const vTensor<double>& B, double& we, double& wm) {
  const EMFieldLayout& layout = subConfig.EH_fields;
  we = 0.0;
  wm = 0.0;
  const vTensorView1<double> e = E.fullView1(), h = H.fullView1(), d = D.fullView1(),
                             b = B.fullView1();
  for (int p = 0; p < layout.num[0]; ++p) {
    const int i = layout.indices[0][at(p)];
    we += (e ? entry1(e, i) : entry1(E, i)) * (d ? entry1(d, i) : entry1(D, i));
  }
  for (int p = 0; p < layout.num[1]; ++p) {
    const int j = layout.indices[1][at(p)];
    wm += (h ? entry1(h, j) : entry1(H, j)) * (b ? entry1(b, j) : entry1(B, j));
  }
  we *= 0.5;
  wm *= 0.5;
  return we + wm;
}

// ---- currents ----

namespace {

// What one evaluation of the currents of a side needs.
struct CurrentContext {
  EMSubConfig& sub;
  EMICMat& material;
  PhyElementFields& fields;
  PhyFldCValueMap& values;
  int e_Index;
  double U[2][3];  // the total field the material acts on
  const vTensor<double>* pml[3];  // S1, S2 (the first-level coefficient tensor), S3

  // The value of a dependency of an instruction: the FEM field itself stands for the working
  // (total) field; anything else is read from the side.
  double dependency(const PhyFldCComponent& d) const {
    for (int J = 0; J < 2; ++J)
      if (d.phyF == sub.U[0][at(J)].phyF && d.cT == sub.U[0][at(J)].cT) {
        if (d.index[0] < 0 || d.index[0] > 2) QB_FATAL(kInconsistent);
        return U[J][d.index[0]];
      }
    const auto found = values.find(d.key());
    if (found == values.end() || found->second.isEmpty())
      missingValue("auxiliary field", d.key());
    return entry1(found->second, d.index[0]);
  }

  const vTensor<double>& pmlValue(int i) const {
    if (pml[i] == nullptr) QB_FATAL("the layer coefficients were not read at the point\n");
    return *pml[i];
  }
};

// The indices (I, J, m, n) of term t, checked against the instruction's I and m.
const std::vector<int>& termEntry(const PhyFldCCombination& inst, std::size_t t, int I, int m) {
  if (t >= inst.indexInstructions.size() || inst.indexInstructions[t].size() < 4)
    QB_FATAL(kInconsistent);
  const std::vector<int>& e = inst.indexInstructions[t];
  if (e[0] != I || e[2] != m) QB_FATAL(kInconsistent);
  return e;
}

void ensureDependencyEntries(PhyFldCValueMap& values, const PhyFldCCombination& inst) {
  for (const PhyFldCComponent& d : inst.dependentComponent) values[d.key()];
}

void addLinearCurrents(CurrentContext& x, const std::map<PhyFldC, PhyFldCCombinationSet>& sets,
                       vTensor<double>* const J[2], const FlagPair& requestFlags) {
  EMICMat& mat = x.material;
  const auto present = [&](int g, int l) { return mat.specificGroupLevelMatPropvt[g][l] != vd_z; };
  const bool dispersive = mat.specificGroupMatPropvt[2] != vd_z;
  for (int I = 0; I < 2; ++I) {
    const PhyFldCCombinationSet* set = findSet(sets, x.sub.JTotals[at(I)]);
    if (set == nullptr) continue;
    for (const auto& entry : set->shapeInstructions) {
      const PhyFldCCombination& inst = entry.second;
      if (inst.numDeps <= 0 || inst.dependentComponent.empty())
        QB_FATAL("numTerms == 0 should not have been added to the class\n");
      const int m = inst.inputComponent.index[0];
      if (m < 0 || m > 2) QB_FATAL(kInconsistent);
      const int nTerms = static_cast<int>(inst.dependentComponent.size());
      // The component is summed locally in the order of the terms and stored once; with
      // derivatives the terms' sources and coefficients are kept, since J is linear in them.
      double sum = (*J[I])(m);
      thread_local std::vector<PhyFldCComponent> rowSources;
      thread_local std::vector<double> rowWeights;
      rowSources.clear();
      rowWeights.clear();
      // Adds the terms of group g and level l; coefficient rules per group.
      const auto walk = [&](int g, int l) {
        StartEndSize range = mat.termRanges[I][m][g][l];
        range.complete();
        for (int t = range.st; t < range.en && t < nTerms; ++t) {
          const std::size_t tt = at(t);
          const std::vector<int>& e = termEntry(inst, tt, I, m);
          const int Jf = e[1], n = e[3];
          if (l == 2 && n != m) QB_FATAL(kInconsistent);
          double coefficient = inst.dependentFactor[tt];
          const bool fixed = isFixed(inst.factor_vt[tt]);
          double value = 0.0;
          PhyFldCComponent source;
          if (g == 1 && l == 0) {
            if (!fixed)
              coefficient = entry2(requiredValue(x.values, x.sub.SIGMA[at(I)][at(Jf)],
                                                 "conduction tensor"),
                                   m, n);
            value = x.U[Jf][n];
            const PhyFldC& u = x.sub.U[0][at(Jf)];
            source.set(x.e_Index, u.phyF, u.cT, n);
          } else {
            if (l == 1) {
              if (!fixed) coefficient = entry2(x.pmlValue(1), m, n);
            } else if (!fixed) {
              QB_FATAL("The factor must be constant\n");
            }
            const PhyFldCComponent& d = inst.dependentComponent[tt];
            value = x.dependency(d);
            source.set(x.e_Index, d.phyF, d.cT, d.index[0]);
          }
          sum += coefficient * value;
          if (requestFlags.second && coefficient != 0.0) {
            rowSources.push_back(source);
            rowWeights.push_back(coefficient);
          }
        }
      };
      if (present(1, 0)) walk(1, 0);
      if (dispersive) {
        if (present(2, 0)) walk(2, 0);
        if (present(2, 1)) walk(2, 1);
        if (present(2, 2)) walk(2, 2);
      }
      if (mat.depthPML >= 2) {
        if (present(0, 2)) walk(0, 2);
        if (present(1, 1)) walk(1, 1);
        if (present(1, 2)) walk(1, 2);
      }
      (*J[I])(m) = sum;
      if (requestFlags.second) {
        ensureDependencyEntries(x.values, inst);
        // The current's derivative row: without it the conduction term of the weak form had no
        // stiffness, and a conducting run solved the equations without it.
        if (!rowSources.empty()) {
          PhyFldCComponent target;
          const PhyFldC& key = x.sub.JTotals[at(I)];
          target.set(x.e_Index, key.phyF, key.cT, m);
          x.fields.setDValueComponentCombination(target, rowSources, rowWeights, x.e_Index);
        }
      }
    }
  }
}

void addIncidentCurrents(CurrentContext& x, vTensor<double>* const J[2]) {
  EMICMat& mat = x.material;
  const vTensor<double>* rate[2] = {nullptr, nullptr};
  for (int I = 0; I < 2; ++I) {
    const auto found = x.values.find(x.sub.Udot[1][at(I)]);
    if (found == x.values.end() || found->second.isEmpty())
      QB_FATAL("Time derivative of the incident field is not provided\n");
    rate[I] = &found->second;
  }
  const auto declared = [](valDepT v) { return v != vd_z && v != vd_neval; };
  for (int I = 0; I < 2; ++I)
    for (int Jf = 0; Jf < 2; ++Jf) {
      if (mat.matIndex[I][Jf] == -1) continue;
      const EMMatIJ& data = mat.MatData[I][Jf];
      const bool own = declared(data.eps8vt);
      const vTensor<double>* eps =
          own ? &requiredValue(x.values, x.sub.eps[0][at(I)][at(Jf)], "material tensor")
              : nullptr;
      const vTensor<double>* epsInc = nullptr;
      if (declared(data.eps8Incvt)) {
        const auto found = x.values.find(x.sub.eps[1][at(I)][at(Jf)]);
        if (found == x.values.end() || found->second.isEmpty())
          QB_FATAL("Eps8IncIJ is supposed to be nonzero, yet it's not provided in the value "
                   "map\n");
        epsInc = &found->second;
      }
      if (eps == nullptr && epsInc == nullptr) continue;
      for (int l = 0; l < 3; ++l)
        for (int m = 0; m < 3; ++m) {
          const double a = (eps != nullptr ? entry2(*eps, l, m) : 0.0) -
                           (epsInc != nullptr ? entry2(*epsInc, l, m) : 0.0);
          J[I]->operator()(l) += a * entry1(*rate[Jf], m);
        }
    }
}

// The auxiliary cases in the order their sources are written: {group, level}.
struct AuxCase {
  int group;
  int level;
  bool onlyInLayers;
};
constexpr AuxCase kAuxSources[6] = {{2, 0, false}, {2, 1, true},  {2, 2, false},
                                    {0, 2, true},  {1, 1, false}, {1, 2, false}};

int auxComponentCount(const EMICMat& mat, int g, int l) {
  if (g == 2 && l == 0) return mat.inst_epswl.szTotalTermsNoPML_dispersive;
  const EMInstMat& inst = g == 0 ? mat.inst_eps8 : g == 1 ? mat.inst_sig : mat.inst_epswl;
  return l == 1 ? inst.szPML_l0 : inst.szPML_l1;
}

// One source instruction of a varying group and level: the fixed coefficient rules.
double auxSourceValue(CurrentContext& x, int g, int l, const PhyFldCCombination& inst) {
  const std::size_t nTerms = inst.dependentComponent.size();
  if (nTerms == 0) QB_FATAL("must have more than zero terms\n");
  const int q = inst.inputComponent.index[0];
  const auto entryOf = [&](std::size_t t) -> const std::vector<int>& {
    if (t >= inst.indexInstructions.size() || inst.indexInstructions[t].size() < 4)
      QB_FATAL(kInconsistent);
    return inst.indexInstructions[t];
  };
  double sum = 0.0;
  if (l == 2) {
    std::size_t t = 0;
    if (nTerms == 2) {
      const std::vector<int>& e = entryOf(0);
      if (e[2] != e[3]) QB_FATAL("m must be equal to n\n");
      if (inst.dependentComponent[0].index[0] != q)
        QB_FATAL("1st compontent of source term should have the same index as main field\n");
      sum += entry1(x.pmlValue(0), e[2]) * x.dependency(inst.dependentComponent[0]);
      t = 1;
    } else if (nTerms > 2) {
      QB_FATAL("Must only have two dependent components\n");
    }
    const std::vector<int>& e = entryOf(t);
    double coefficient = -entry1(x.pmlValue(2), e[2]);
    if (g == 0)
      coefficient *= entry2(requiredValue(x.values, x.sub.eps[0][at(e[0])][at(e[1])],
                                          "material tensor"),
                            e[2], e[3]);
    sum += coefficient * x.dependency(inst.dependentComponent[t]);
    return sum;
  }
  if (g == 1 && l == 1) {
    if (nTerms > 1) QB_FATAL("Must only have two dependent components\n");
    const std::vector<int>& e = entryOf(0);
    const double sigma =
        entry2(requiredValue(x.values, x.sub.sig[0][at(e[0])][at(e[1])], "material tensor"),
               e[2], e[3]);
    return -sigma * x.U[e[1]][e[3]];
  }
  if (g == 2 && l == 1) {
    if (nTerms > 2) QB_FATAL("Must only have two dependent components\n");
    for (std::size_t t = 0; t < nTerms; ++t) {
      const PhyFldCComponent& d = inst.dependentComponent[t];
      if (d.phyF == x.material.fld[2][0].phyF) {
        // The chain variable enters with -1 by construction.
        if (std::fabs(inst.dependentFactor[t] + 1.0) > 1e-6) QB_FATAL("indices messed up\n");
        sum -= x.dependency(d);
      } else {
        QB_FATAL("the field coefficient of a varying dispersive layer source is not "
                 "available\n");
      }
    }
    return sum;
  }
  QB_FATAL("the coefficients of a varying dispersive source are not available\n");
}

void writeAuxSources(CurrentContext& x, const std::map<PhyFldC, PhyFldCCombinationSet>& sets,
                     const FlagPair& requestFlags) {
  EMICMat& mat = x.material;
  for (const AuxCase& a : kAuxSources) {
    if (a.onlyInLayers && mat.depthPML <= 1) continue;
    if (mat.ADE_FEMFieldMap[a.group][a.level] == -1) continue;
    const PhyFldC srcKey = mat.src[at(a.group)][at(a.level)];
    const PhyFldCCombinationSet* set = findSet(sets, srcKey);
    if (set == nullptr || set->shapeInstructions.empty())
      QB_FATAL("must have more than numInstructions\n");
    const int count = auxComponentCount(mat, a.group, a.level);
    vTensor<double>& out = x.values[srcKey];
    if (out.isEmpty() || out.getOrder() != 1 || out.numComponents() != count)
      out.setOrderDimType(1, count, tenFULL);
    out.setValue(0.0);
    const bool constant = mat.specificGroupLevelMatPropvt[a.group][a.level] == vd_c;
    for (const auto& entry : set->shapeInstructions) {
      const PhyFldCCombination& inst = entry.second;
      const int q = inst.inputComponent.index[0];
      if (q < 0 || q >= count) QB_FATAL(kInconsistent);
      if (constant) {
        double sum = 0.0;
        for (std::size_t t = 0; t < inst.dependentComponent.size(); ++t)
          sum += inst.dependentFactor[t] * x.dependency(inst.dependentComponent[t]);
        out(q) = sum;
      } else {
        out(q) = auxSourceValue(x, a.group, a.level, inst);
      }
      if (requestFlags.second) ensureDependencyEntries(x.values, inst);
    }
  }
}

}  // namespace

void emComputeJ(EMSubConfig& subConfig, PhyElementFields& fields, int materialKey, int e_Index,
                const FlagPair& requestFlags, bool auxSourceFlag) {
  EMICMat& mat = emMaterialBlock(subConfig, materialKey);
  PhyFldCValueMap& values = *fields.atIndex(e_Index).eVals;
  CurrentContext x{subConfig, mat, fields, values, e_Index, {{0.0}}, {nullptr, nullptr, nullptr}};

  for (int I = 0; I < 2; ++I) {
    const vTensor<double>& u = requiredValue(values, subConfig.U[0][at(I)], "field");
    for (int c = 0; c < 3; ++c) x.U[I][c] = entry1(u, c);
  }
  if (mat.emFT == 1) {
    for (int I = 0; I < 2; ++I) {
      const auto found = values.find(subConfig.U[1][at(I)]);
      if (found == values.end() || found->second.isEmpty())
        QB_FATAL("Value of incident field is not provided\n");
      for (int c = 0; c < 3; ++c) x.U[I][c] += entry1(found->second, c);
    }
  } else if (mat.emFT != 0) {
    QB_FATAL(kBadFormulation);
  }

  const valDepT dispersion = mat.specificGroupMatPropvt[2];
  if (dispersion != vd_z && dispersion != vd_c)
    QB_FATAL("for nonconstant linear dispersion, add it to PhyFldVal and acccess it from here.\n");

  if (mat.depthPML >= 2) {
    const int kinds[3] = {pf_PML_S1, pf_PML_S2, pf_PML_S3};
    for (int i = 0; i < 3; ++i)
      x.pml[i] = &requiredValue(values, PhyFldC(kinds[i], Val), "layer coefficient");
  }

  const std::map<PhyFldC, PhyFldCCombinationSet>& sets = instructionsOf(subConfig, mat);
  vTensor<double>* J[2] = {nullptr, nullptr};
  for (int I = 0; I < 2; ++I) {
    vTensor<double>& j = values[subConfig.JTotals[at(I)]];
    if (j.isEmpty()) {
      j.setOrderDimType(1, 3, tenFULL);
      j.setValue(0.0);
    }
    J[I] = &j;
  }

  if (mat.nonlinearJ.isSet) {
    fields.ensureAuxTensorHolders();
    for (int I = 0; I < 2; ++I)
      computeEMNonlinearMaterialRelation(mat.nonlinearJ, subConfig, mat,
                                         *fields.auxTensorHolders[1], fields, fields, e_Index,
                                         e_Index, requestFlags, false, 1u << I, Val, false, 0);
    if (mat.inst_epswl.szPML_l0 > 0 || dispersion != vd_z || mat.depthPML > 1)
      QB_FATAL("The block below should be executed, but ShapeInst* si = &itComp->second should "
               "change to ShapeInst si = itComp->second and the parts from J = SIGMA E should be "
               "removed (as they are already taken care above), then PML, ... parts can be "
               "added\n");
    return;
  }

  addLinearCurrents(x, sets, J, requestFlags);
  if (mat.emFT == 1) addIncidentCurrents(x, J);
  if (auxSourceFlag) writeAuxSources(x, sets, requestFlags);
}

void emSetUpDivJFields(EMSubConfig& subConfig, std::array<bool, 2>& mask,
                       PhyElementFields& fields, int /*materialKey*/, int e_Index) {
  PhyFldCValueMap& values = *fields.atIndex(e_Index).eVals;
  mask = {{false, false}};
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) values[subConfig.SIGMA[at(I)][at(J)]];
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J)
      if (!values[subConfig.SIGMA[at(I)][at(J)]].isEmpty()) mask[at(J)] = true;
}

void emComputeDivJ(EMSubConfig& subConfig, PhyElementFields& fields, int materialKey,
                   int e_Index, bool auxSourceFlag) {
  EMICMat& mat = emMaterialBlock(subConfig, materialKey);
  PhyFldCValueMap& values = *fields.atIndex(e_Index).eVals;
  vTensor<double>* div[2] = {nullptr, nullptr};
  for (int I = 0; I < 2; ++I) {
    vTensor<double>& d = values[withCT(subConfig.JTotals[at(I)], Div)];
    if (d.isEmpty()) {
      d.setOrderType(0, tenFULL);
      d() = 0.0;
    }
    div[I] = &d;
  }
  if (mat.emFT == 1) QB_FATAL("Cannot add div of Jinc, update the function later\n");
  if (mat.emFT != 0) QB_FATAL(kBadFormulation);
  if (mat.specificGroupMatPropvt[2] != vd_z)
    QB_FATAL("Update the function for when dispersive terms exist\n");

  const std::map<PhyFldC, PhyFldCCombinationSet>& sets = instructionsOf(subConfig, mat);
  const bool plain = mat.specificGroupLevelMatPropvt[1][0] != vd_z;
  for (int I = 0; I < 2; ++I) {
    const PhyFldCCombinationSet* set = findSet(sets, subConfig.JTotals[at(I)]);
    if (set == nullptr) continue;
    for (const auto& entry : set->shapeInstructions) {
      const PhyFldCCombination& inst = entry.second;
      if (inst.numDeps <= 0 || inst.dependentComponent.empty())
        QB_FATAL("numTerms == 0 should not have been added to the class\n");
      const int m = inst.inputComponent.index[0];
      if (plain) {
        StartEndSize range = mat.termRanges[I][m][1][0];
        range.complete();
        const int nTerms = static_cast<int>(inst.dependentComponent.size());
        for (int t = range.st; t < range.en && t < nTerms; ++t) {
          const std::size_t tt = at(t);
          const std::vector<int>& e = termEntry(inst, tt, I, m);
          const int Jf = e[1], n = e[3];
          const vTensor<double>& grad =
              requiredValue(values, withCT(subConfig.U[0][at(Jf)], DX), "field gradient");
          const int directions = grad.getOrder() == 2 ? grad.numComponents() / 3 : 0;
          if (m >= directions) continue;
          double coefficient = inst.dependentFactor[tt];
          if (!isFixed(inst.factor_vt[tt]))
            coefficient = entry2(
                requiredValue(values, subConfig.SIGMA[at(I)][at(Jf)], "conduction tensor"), m, n);
          (*div[I])() += coefficient * grad(n, m);
        }
      }
      if (mat.specificGroupLevelMatPropvt[2][0] != vd_z)
        QB_FATAL("Update the function to compute div value of J rather than value\n");
      if (mat.specificGroupLevelMatPropvt[1][1] != vd_z)
        QB_FATAL("Update the function to compute div J rather than J\n");
      if (mat.specificGroupLevelMatPropvt[1][2] != vd_z)
        QB_FATAL("Update the function to compute Div J rather than J\n");
      if (mat.depthPML > 1) QB_FATAL("Compute Div J rather than J in this function\n");
    }
  }
  if (auxSourceFlag) QB_FATAL("update the function to compute div J rather than J\n");
}

}  // namespace qb

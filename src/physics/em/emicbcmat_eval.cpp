// The numerical side of the electromagnetic material blocks: evaluation of instruction sets, the
// constant wave speed, the constitutive products and the nonlinear laws.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/polycoefficients.h"
#include "config/pdepseudotimemngr.h"
#include "config/phyconfig.h"
#include "physics/em/ade.h"
#include "physics/em/emicbcmat.h"

namespace qb {

valDepT evaluateMaterialInstruction(TensorInstructionSet<gScalar>& set, const gEvalPoint* point) {
  if (set.valueDependence == vd_c || set.valueDependence == vd_z) return set.valueDependence;
  if (set.instructionSize == 0) {
    if (set.valueDependence == vd_neval) {
      set.valueDependence = vd_z;
      set.order = 0;
      set.dimension = 0;
    }
    return set.valueDependence;
  }
  const bool first = set.valueDependence == vd_neval;
  if (first) set.build(set.dimension);
  // Every evaluation starts from zero: a modifier other than "=" would otherwise work on the
  // previous point's values. A full order-2 set, the usual case, is reached through its storage.
  const vTensorView2<gScalar> full = set.values.fullView2();
  gScalar* const stored = full ? full.data : nullptr;
  const int n = set.values.numComponents();
  if (stored != nullptr)
    for (int c = 0; c < n; ++c) stored[c].value = 0.0;
  else
    for (int c = 0; c < n; ++c) set.values[c].value = 0.0;
  bool space = false, field = false, both = false;
  for (int k = 0; k < set.instructionSize; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const TensorFieldValue& inst = set.instructions[kk];
    if (inst.type == cs_mirror) continue;  // carries no value
    valDepT dependence = vd_c;
    const double v = set.instructionValues[kk].evaluate(dependence, point);
    if (dependence == vd_s) space = true;
    if (dependence == vd_f) field = true;
    if (dependence == vd_sf) both = true;
    for (int c = 0; c < inst.count; ++c) {
      const int flat = inst.components[static_cast<std::size_t>(c)];
      gScalar& component = stored != nullptr ? stored[flat] : set.values[flat];
      // "=", the usual modifier, sets the value and keeps generator and random index.
      if (set.valModifier == aop_assign)
        component.value = v;
      else
        applyValueModifier(component, v, set.valModifier);
    }
  }
  if (first) {
    if (both || (space && field))
      set.valueDependence = vd_sf;
    else if (field)
      set.valueDependence = vd_f;
    else if (space)
      set.valueDependence = vd_s;
    else
      set.valueDependence = vd_c;
  }
  return set.valueDependence;
}

double EMNonlinearOption::evaluate(const vTensor<double>& first, const vTensor<double>& second,
                                   bool wantDerivative,
                                   std::vector<std::pair<int, int>>& dependencies,
                                   std::vector<double>& derivatives) const {
  if (!isSingleDependency) QB_FATAL("Multiple dependency not implemented yet\n");
  const vTensor<double>& source = I == 0 ? first : second;
  if (m >= source.numComponents())
    QB_FATAL("component " + std::to_string(m) + " of a nonlinear law is beyond the " +
             std::to_string(source.numComponents()) + " components of its field");
  const double x = source[m];
  double f = 0.0, derivative = 0.0;
  switch (optionNumber) {
  case 10:
    f = safeDivide(1.0, x);
    derivative = -f * f;
    break;
  case 11:
    f = std::exp(x);
    derivative = f;
    break;
  case 12:
    f = 1.0 / std::exp(x);
    derivative = -f;
    break;
  default:
    console() << "optionNumber\n";
    QB_FATAL("Option number not implemented\n");
  }
  if (wantDerivative) {
    dependencies.emplace_back(I, m);
    derivatives.push_back(derivative);
  }
  return f;
}

bool EMICMat::isParabolicRun() {
  if (isParabolic == 2) {
    if (phyConf == nullptr) return false;
    isParabolic = phyConf->pdePseudoTimeMngr.pdeType == pdet_parabolic ? 1 : 0;
  }
  return isParabolic == 1;
}

double EMICMat::getMaxWaveSpeed(const vTensor<double>& eps00, const vTensor<double>&,
                                const vTensor<double>&, const vTensor<double>& eps11,
                                std::vector<double>& out, bool wantZY) {
  if (maxWaveSpeed > 0) {
    out.assign(1, maxWaveSpeed);
    if (wantZY) {
      out.push_back(Z);
      out.push_back(Y);
    }
    return maxWaveSpeed;
  }
  if (eps8IsotropyLevel != 2) QB_FATAL("Compute wave speed for more general case\n");
  const bool parabolic = isParabolicRun();
  // A block without material has no values to read.
  if ((!parabolic && eps00.isEmpty()) || eps11.isEmpty())
    QB_FATAL("the wave speed needs the permittivity and the permeability of the material\n");
  const double e = parabolic ? 1.0 : eps00[0];
  const double mu = eps11[0];
  const double speed = 1.0 / std::sqrt(mu * e);
  out.assign(1, speed);
  if (wantZY) {
    const double z = std::sqrt(mu / e);
    out.push_back(z);
    out.push_back(1.0 / z);
  }
  return speed;
}

namespace {

// Whether the range holds the nine entries (m, n) of a full 3 x 3 block in row order, as a full
// tensor gives them.
template <std::size_t... k>
inline bool isFullRowMajor(const EMInstIJmnk* e, std::index_sequence<k...>) {
  return (((e[k].m ^ static_cast<int>(k / 3)) | (e[k].n ^ static_cast<int>(k % 3))) | ...) == 0;
}
inline bool isFullRowMajorRange(const EMInstIJmnk* entries, int st, int en) {
  return en - st == 9 && isFullRowMajor(entries + st, std::make_index_sequence<9>());
}

// out (+)= for each block (I, J) of the table, coefficients[J](m, n) * values[J](n).
[[gnu::always_inline]] inline void addRowProduct(const EMInstMat& table, const vTensor<double>* const coefficients[2],
                          const vTensor<double>* const values[2], int I, vTensor<double>& out,
                          bool clear) {
  const bool fresh = out.isEmpty();
  if (fresh) out.setOrderDimType(1, 3, tenFULL);
  // Full tensors of dimension 3, the usual case, are read and written through their storage.
  const vTensorView1<double> o = out.fullView1();
  const bool plainOut = o && o.n0 == 3;
  if (fresh || clear) {
    if (plainOut)
      o.data[0] = o.data[1] = o.data[2] = 0.0;
    else
      out.setValue(0.0);
  }
  const EMInstIJmnk* entries = table.instIJmnk.data();
  for (int J = 0; J < 2; ++J) {
    const vTensor<double>* coefficient = coefficients[J];
    // A block without material, or whose values were never set, adds nothing.
    if (coefficient == nullptr || coefficient->isEmpty()) continue;
    const EMInstBlock& block = table.startEndIJ[I][J];
    const vTensor<double>& v = *values[J];
    const vTensorView2<double> a = coefficient->fullView2();
    const vTensorView1<double> x = v.fullView1();
    if (plainOut && a && a.n0 == 3 && a.n1 == 3 && x && x.n0 == 3) {
      if (isFullRowMajorRange(entries, block.st, block.en)) {
        // Each row summed in the order of its entries, as below, without a store between terms.
        const double x0 = x.data[0], x1 = x.data[1], x2 = x.data[2];
        for (int m = 0; m < 3; ++m) {
          double sum = o.data[m];
          sum += a.data[3 * m] * x0;
          sum += a.data[3 * m + 1] * x1;
          sum += a.data[3 * m + 2] * x2;
          o.data[m] = sum;
        }
        continue;
      }
      for (int e = block.st; e < block.en; ++e) {
        const EMInstIJmnk& entry = entries[e];
        o.data[entry.m] += a.data[3 * entry.m + entry.n] * x.data[entry.n];
      }
      continue;
    }
    for (int e = block.st; e < block.en; ++e) {
      const EMInstIJmnk& entry = entries[e];
      out(entry.m) += (*coefficient)(entry.m, entry.n) * v(entry.n);
    }
  }
}

}  // namespace

void EMICMat::applyMaterialRow(const vTensor<double>* const coefficients[2],
                               const vTensor<double>* const values[2], int I, vTensor<double>& out,
                               bool usePermittivity, bool clear) const {
  addRowProduct(usePermittivity ? inst_eps8 : inst_sig, coefficients, values, I, out, clear);
}

void EMICMat::applyMaterial(const vTensor<double>* const U[2], vTensor<double> D[2],
                            const vTensor<double>* const R[2], vTensor<double> DR[2],
                            vTensor<double> Jout[2], bool wantJ, bool wantR) const {
  for (int I = 0; I < 2; ++I) {
    const vTensor<double>* eps[2] = {nullptr, nullptr};
    const vTensor<double>* sig[2] = {nullptr, nullptr};
    for (int J = 0; J < 2; ++J)
      if (matIndex[I][J] != -1) {
        eps[J] = &MatData[I][J].eps8d;
        sig[J] = &MatData[I][J].sigd;
      }
    addRowProduct(inst_eps8, eps, U, I, D[I], true);
    if (!wantR) continue;
    addRowProduct(inst_eps8, eps, R, I, DR[I], true);
    if (!wantJ) continue;
    addRowProduct(inst_sig, sig, U, I, Jout[I], true);
    for (int m = 0; m < 3; ++m) Jout[I](m) += DR[I](m);
  }
}

namespace {

bool isConstant(valDepT v) { return v == vd_c || v == vd_z; }

// Gives t the order and dimension 3 (full storage) and zero values; a tensor of that shape keeps
// its storage. The shapes this file makes are tested through the typed views, without a call.
void zeroShape(vTensor<double>& t, int order) {
  if (order == 1) {
    const vTensorView1<double> v = t.fullView1();
    if (v && v.n0 == 3) {
      v.data[0] = v.data[1] = v.data[2] = 0.0;
      return;
    }
  } else if (order == 2) {
    const vTensorView2<double> v = t.fullView2();
    if (v && v.n0 == 3 && v.n1 == 3) {
      for (int c = 0; c < 9; ++c) v.data[c] = 0.0;
      return;
    }
  }
  const int n = order == 1 ? 3 : 9;
  if (t.isEmpty() || t.getOrder() != order || t.numComponents() != n)
    t.setOrderDimType(order, 3, tenFULL);
  t.setValue(0.0);
}

// The nine numeric values of an evaluated scalar set into an order-2 tensor.
void copyNumericValues(const TensorInstructionSet<gScalar>& set, vTensor<double>& t) {
  zeroShape(t, 2);
  double* out = t.fullView2().data;
  const vTensorView2<gScalar> full = set.values.fullView2();
  if (full && full.n0 == 3 && full.n1 == 3) {
    for (int c = 0; c < 9; ++c) out[c] = full.data[c].value;
    return;
  }
  const int n = set.values.isEmpty() ? 0 : set.values.numComponents();
  for (int c = 0; c < n && c < 9; ++c) out[c] = set.values[c].value;
}

// n values from one array to another: all are read before any is written, so that the copy is
// a few wide moves whether or not the two could overlap.
template <int n>
inline void copyFixed(const double* from, double* to) {
  double values[n];
  for (int c = 0; c < n; ++c) values[c] = from[c];
  for (int c = 0; c < n; ++c) to[c] = values[c];
}

// copyOrClear for a source or target that holds values.
[[gnu::always_inline]] inline void copyOrClearValues(const vTensor<double>& source, vTensor<double>& target) {
  if (&source == &target) return;
  if (source.isEmpty()) {
    target.clear();
    return;
  }
  const vTensorView2<double> from2 = source.fullView2(), to2 = target.fullView2();
  if (from2 && to2 && from2.n0 == to2.n0 && from2.n1 == to2.n1) {
    if (from2.n0 == 3 && from2.n1 == 3)
      copyFixed<9>(from2.data, to2.data);
    else
      std::copy_n(from2.data, from2.n0 * from2.n1, to2.data);
    return;
  }
  const vTensorView1<double> from1 = source.fullView1(), to1 = target.fullView1();
  if (from1 && to1 && from1.n0 == to1.n0) {
    if (from1.n0 == 3)
      copyFixed<3>(from1.data, to1.data);
    else
      std::copy_n(from1.data, from1.n0, to1.data);
    return;
  }
  target.assignValues(source);
}

// target := source (empty when source is); storage of the same shape is kept. Two empty tensors,
// as the layer outputs of a block without layers are, cost two tests.
inline void copyOrClear(const vTensor<double>& source, vTensor<double>& target) {
  if (source.isEmpty() && target.isEmpty()) return;
  copyOrClearValues(source, target);
}

// Permittivity or conductivity of a block: stored when constant and not overridden, else the
// override on the diagonal or the set evaluated at the point (a set without instructions is zero).
[[gnu::always_inline]] inline void materialTensor(valDepT storedvt, const vTensor<double>& stored,
                    TensorInstructionSet<gScalar>& set, const double* override,
                    const gEvalPoint* point, valDepT& outvt, vTensor<double>& out) {
  if (isConstant(storedvt) && override == nullptr) {
    outvt = storedvt;
    // Always copied: an output kept from point to point may hold another block's values.
    copyOrClear(stored, out);
    return;
  }
  zeroShape(out, 2);
  if (set.instructionSize <= 0) {
    outvt = vd_z;
    return;
  }
  if (override != nullptr) {
    for (int i = 0; i < 3; ++i) out(i, i) = *override;
    return;
  }
  outvt = evaluateMaterialInstruction(set, point);
  copyNumericValues(set, out);
}

// A dispersive term met without its record gets one made from its numerator and denominator.
// The record is shared (not owned), so every copy of the entry refers to this one record.
void attachDispersionRecord(gNumberL2& entry) {
  std::shared_ptr<datGL2> record(createDatGL2(kADEDataType));
  entry.ownsAde = false;
  entry.ade = record;
  static_cast<gADE&>(*record).setUpFromNumber(entry, 1);
}

// out takes the contents of src. An entry that owns its record keeps the record of its own that
// out already holds (same type), where a plain copy would make a new one at every call; records
// that are not owned are shared, as a copy shares them.
void copyEntry(const gNumberL2& src, gNumberL2& out) {
  const bool keepOwnRecord = src.ownsAde && out.ownsAde && src.ade && out.ade &&
                             out.ade != src.ade && out.ade->typeCode == src.ade->typeCode;
  if (!keepOwnRecord) {
    out = src;
    return;
  }
  out.valueDependence = src.valueDependence;
  out.numbers = src.numbers;  // same counts: the storage is reused
}

template <class T>
void copyTensor(const vTensor<T>& src, vTensor<T>& out) {
  if (src.isEmpty()) {
    if (!out.isEmpty()) out.clear();
  } else {
    out.assignValues(src);
  }
}

// out becomes a copy of src. Once out holds a copy of the same set, the next copy overwrites it in
// place (tensors of the same shape, lists of the same lengths), so points after the first allocate
// nothing.
void copyDispersiveSet(const TensorInstructionSet<gNumberL3>& src,
                       TensorInstructionSet<gNumberL3>& out) {
  if (&src == &out) return;
  out.order = src.order;
  out.dimension = src.dimension;
  out.tensorType = src.tensorType;
  copyTensor(src.values, out.values);
  out.shapeFlags = src.shapeFlags;
  out.valModifier = src.valModifier;
  copyTensor(src.componentInstruction, out.componentInstruction);
  out.instructionSize = src.instructionSize;
  out.valueDependence = src.valueDependence;
  // A block without dispersive terms, the usual case, has nothing more to copy.
  if (src.instructions.empty() && out.instructions.empty() && src.instructionValues.empty() &&
      out.instructionValues.empty())
    return;
  out.instructions = src.instructions;
  if (out.instructionValues.size() != src.instructionValues.size()) {
    out.instructionValues = src.instructionValues;
    return;
  }
  for (std::size_t k = 0; k < src.instructionValues.size(); ++k) {
    const gNumberL3& from = src.instructionValues[k];
    gNumberL3& to = out.instructionValues[k];
    to.valueDependence = from.valueDependence;
    if (to.numbers.size() != from.numbers.size()) {
      to.numbers = from.numbers;
      continue;
    }
    for (std::size_t e = 0; e < from.numbers.size(); ++e) copyEntry(from.numbers[e], to.numbers[e]);
  }
}

[[gnu::always_inline]] inline const double* findOverride(const EMMaterialOverrides* overrides, int key) {
  if (overrides == nullptr) return nullptr;
  const auto it = overrides->find(key);
  return it == overrides->end() ? nullptr : &it->second;
}

}  // namespace

void EMICMat::computeMaterialAt(EMMaterialOut& out, int I, int J, const PMLData* pml,
                                const gEvalPoint* point, const EMMaterialOverrides* overrides) {
  // At set-up the layer outputs are the block's own members, which hold the layers of its key
  // through every block.
  const bool ownLayers = &out.pmlS1 == &pmlS1;
  EMMatIJ& M = MatData[I][J];
  if (matIndex[I][J] == -1) {
    out.epsvt = out.sigvt = out.SIGMAvt = out.epswlvt = out.epsIncvt = vd_z;
    out.pmlDone = false;
    for (vTensor<double>* t : {&out.eps, &out.sig, &out.SIGMA, &out.epsInc})
      if (!t->isEmpty()) t->clear();
    if (!ownLayers)
      for (vTensor<double>* t : {&out.pmlS1, &out.pmlS2, &out.pmlS3})
        if (!t->isEmpty()) t->clear();
    // A missing block counts as isotropic.
    M.eps8Inst.shapeFlags.isSingleDiagonalValue = true;
    return;
  }
  const double* epsOverride = nullptr;
  const double* sigOverride = nullptr;
  if (I == J) {
    epsOverride = findOverride(overrides, I == 0 ? 0 : 1);
    sigOverride = findOverride(overrides, I == 0 ? 2 : 3);
  }
  materialTensor(M.eps8vt, M.eps8d, M.eps8Inst, epsOverride, point, out.epsvt, out.eps);
  if (I == 0 && J == 0 && isParabolicRun()) zeroShape(out.eps, 2);
  materialTensor(M.sigvt, M.sigd, M.sigInst, sigOverride, point, out.sigvt, out.sig);

  // Dispersion.
  if (!isConstant(M.epswlvt)) {
    out.epswlvt = vd_z;
    for (gNumberL3& value : M.epswlInst.instructionValues) {
      out.epswlvt = combineValDep(out.epswlvt, value.evaluate(point));
      for (gNumberL2& entry : value.numbers)
        if (!entry.ade) attachDispersionRecord(entry);
    }
  } else {
    out.epswlvt = M.epswlvt;
  }
  copyDispersiveSet(M.epswlInst, out.epswl);

  // Layers.
  if (!out.pmlDone) {
    if (!isConstant(pmlvt)) {
      PMLConstant work;
      const double* x = point == nullptr ? nullptr : point->spaceCoords;
      const int count = point == nullptr ? 0 : point->spaceDim;
      out.pmlvt = pml == nullptr ? vd_z : pml->evaluate(flag, work, x, count);
      zeroShape(out.pmlS1, 1);
      zeroShape(out.pmlS2, 2);
      zeroShape(out.pmlS3, 1);
      if (out.pmlvt != vd_z)
        for (int i = 0; i < 3; ++i) {
          out.pmlS1(i) = work.S1[static_cast<std::size_t>(i)];
          out.pmlS3(i) = work.S3[static_cast<std::size_t>(i)];
          for (int j = 0; j < 3; ++j)
            out.pmlS2(i, j) = work.S2[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
    } else {
      out.pmlvt = pmlvt;
      copyOrClear(pmlS1, out.pmlS1);
      copyOrClear(pmlS2, out.pmlS2);
      copyOrClear(pmlS3, out.pmlS3);
    }
  }

  // Effective conductivity: the stored conductivity with the layer and plain-conductivity terms.
  if (!isConstant(M.SIGMAvt)) {
    out.SIGMAvt = M.sigvt;
    zeroShape(out.SIGMA, 2);
    if (!M.sigd.isEmpty())
      for (int c = 0; c < 9 && c < M.sigd.numComponents(); ++c) out.SIGMA[c] = M.sigd[c];
    if (out.pmlvt != vd_z) {
      out.SIGMAvt = combineValDep(combineValDep(out.SIGMAvt, out.pmlvt), out.epsvt);
      if (!out.eps.isEmpty() && !out.pmlS2.isEmpty())
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) out.SIGMA(i, j) += out.eps(i, j) * out.pmlS2(i, j);
    }
    if (out.epswlvt != vd_z) {
      const TensorInstructionSet<gNumberL3>& set = out.epswl;
      for (std::size_t k = 0; k < set.instructionValues.size(); ++k) {
        const TensorFieldValue& inst = set.instructions[k];
        for (const gNumberL2& entry : set.instructionValues[k].numbers) {
          if (!entry.ade) QB_FATAL("numberl2->datG should not be NULL\n");
          const gADE* record = dynamic_cast<const gADE*>(entry.ade.get());
          if (record == nullptr || record->kind >= 0) continue;
          out.SIGMAvt = combineValDep(out.SIGMAvt, out.epswlvt);
          for (int c = 0; c < inst.count && c < static_cast<int>(inst.indices.size()); ++c) {
            const indexTriple& t = inst.indices[static_cast<std::size_t>(c)];
            out.SIGMA(t[0], t[1]) += record->conductivity;
          }
        }
      }
    }
  } else {
    out.SIGMAvt = M.SIGMAvt;
    copyOrClear(M.SIGMAd, out.SIGMA);
  }

  // Incident permittivity.
  if (isConstant(M.eps8Incvt)) {
    out.epsIncvt = M.eps8Incvt;
    if (M.eps8Incvt == vd_c)
      copyOrClear(M.eps8Incd, out.epsInc);
    else if (&out.epsInc != &M.eps8Incd && !out.epsInc.isEmpty())
      out.epsInc.clear();
  } else {
    const valDepT v = evaluateMaterialInstruction(M.eps8IncInst, point);
    if (M.eps8IncInst.instructionSize <= 0) {
      out.epsIncvt = vd_z;
      if (!out.epsInc.isEmpty()) out.epsInc.clear();
    } else {
      copyNumericValues(M.eps8IncInst, out.epsInc);
      out.epsIncvt = v;
    }
  }
}

void EMICMat::computeMaterialFlags(const PMLData* pml) {
  allMatPropvt = eps8IncIJAll = vd_z;
  depthMatGroupTypes = 0;
  for (int g = 0; g < 3; ++g) {
    specificGroupMatPropvt[g] = vd_z;
    for (int l = 0; l < 3; ++l) specificGroupLevelMatPropvt[g][l] = vd_z;
  }
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      EMMatIJ& M = MatData[I][J];
      bool pmlDone = false;
      EMMaterialOut out{M.eps8vt,   M.eps8d,   M.sigvt, M.sigd,  M.SIGMAvt,
                        M.SIGMAd,   M.epswlvt, M.epswlInst,      pmlS1,
                        pmlS2,      pmlS3,     pmlvt,   pmlDone, M.eps8Incvt,
                        M.eps8Incd};
      computeMaterialAt(out, I, J, pml, nullptr, nullptr);
      allMatPropvt = combineValDep(allMatPropvt, M.eps8vt);
      allMatPropvt = combineValDep(allMatPropvt, M.sigvt);
      allMatPropvt = combineValDep(allMatPropvt, M.SIGMAvt);
      allMatPropvt = combineValDep(allMatPropvt, M.epswlvt);
      specificGroupMatPropvt[0] = combineValDep(specificGroupMatPropvt[0], M.eps8vt);
      specificGroupLevelMatPropvt[0][0] = combineValDep(specificGroupLevelMatPropvt[0][0], M.eps8vt);
      specificGroupMatPropvt[1] = combineValDep(specificGroupMatPropvt[1], M.SIGMAvt);
      specificGroupLevelMatPropvt[1][0] =
          combineValDep(specificGroupLevelMatPropvt[1][0], M.SIGMAvt);
      specificGroupMatPropvt[2] = combineValDep(specificGroupMatPropvt[2], M.epswlvt);
      specificGroupLevelMatPropvt[2][0] =
          combineValDep(specificGroupLevelMatPropvt[2][0], M.epswlvt);
      eps8IncIJAll = combineValDep(eps8IncIJAll, M.eps8Incvt);
    }
  for (int g = 0; g < 3; ++g)
    if (specificGroupMatPropvt[g] != vd_z) ++depthMatGroupTypes;
  if (depthMatGroupTypes == 0) QB_FATAL("depthMatGroupTypes cannot be 0\n");
  depthPML = pmlvt != vd_z ? 3 : 1;
  allMatPropvt = combineValDep(allMatPropvt, pmlvt);

  if (emFT == 1 && eps8IncIJAll == vd_z)
    QB_FATAL("inconsistency, the formulation is scattered field and no eps8inc is provided.\n");
  if (eps8IncIJAll != vd_z) emFT = 1;

  if (MatData[0][0].eps8Inst.shapeFlags.isSingleDiagonalValue &&
      MatData[1][1].eps8Inst.shapeFlags.isSingleDiagonalValue) {
    const valDepT c01 = MatData[0][1].eps8vt, c10 = MatData[1][0].eps8vt;
    if (c01 == vd_z && c10 == vd_z)
      eps8IsotropyLevel = 2;
    else if (c01 != vd_z && c10 != vd_z)
      eps8IsotropyLevel = 1;
  }

  maxWaveSpeed = Z = Y = -1.0;
  if (!isConstant(MatData[0][0].eps8vt) || !isConstant(MatData[1][1].eps8vt)) return;
  if (eps8IsotropyLevel != 2 &&
      (!isConstant(MatData[0][1].eps8vt) || !isConstant(MatData[1][0].eps8vt)))
    return;
  std::vector<double> out;
  getMaxWaveSpeed(MatData[0][0].eps8d, MatData[0][1].eps8d, MatData[1][0].eps8d,
                  MatData[1][1].eps8d, out, true);
  maxWaveSpeed = out[0];
  Z = out[1];
  Y = out[2];
}

double EMICMat::getWaveSpeedAt(const gEvalPoint* point, std::vector<double>& out, bool wantZY) {
  const vTensor<double>* eps[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  if (maxWaveSpeed <= 0)
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J) {
        if (I != J && eps8IsotropyLevel >= 2) continue;
        EMMatIJ& M = MatData[I][J];
        if (isConstant(M.eps8vt)) {
          eps[I][J] = &M.eps8d;
          continue;
        }
        vTensor<double>& t = waveEps_[I][J];
        zeroShape(t, 2);
        if (M.eps8Inst.instructionSize > 0) {
          evaluateMaterialInstruction(M.eps8Inst, point);
          copyNumericValues(M.eps8Inst, t);
        }
        eps[I][J] = &t;
      }
  static const vTensor<double> none;
  auto at = [&](int I, int J) -> const vTensor<double>& {
    return eps[I][J] != nullptr ? *eps[I][J] : none;
  };
  return getMaxWaveSpeed(at(0, 0), at(0, 1), at(1, 0), at(1, 1), out, wantZY);
}

}  // namespace qb

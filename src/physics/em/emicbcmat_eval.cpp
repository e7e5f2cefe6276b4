// The numerical side of the electromagnetic material blocks: evaluation of instruction sets, the
// constant wave speed, the constitutive products and the nonlinear laws.
#include <cmath>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/polycoefficients.h"
#include "config/pdepseudotimemngr.h"
#include "config/phyconfig.h"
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
  // previous point's values.
  const int n = set.values.numComponents();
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
    for (int c = 0; c < inst.count; ++c)
      applyValueModifier(set.values[inst.components[static_cast<std::size_t>(c)]], v,
                         set.valModifier);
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
  const double e = isParabolicRun() ? 1.0 : eps00[0];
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

void EMICMat::applyMaterialRow(const vTensor<double>* const coefficients[2],
                               const vTensor<double>* const values[2], int I, vTensor<double>& out,
                               bool usePermittivity, bool clear) const {
  if (out.isEmpty()) {
    out.setOrderDimType(1, 3, tenFULL);
    out.setValue(0.0);
  } else if (clear) {
    out.setValue(0.0);
  }
  const EMInstMat& table = usePermittivity ? inst_eps8 : inst_sig;
  for (int J = 0; J < 2; ++J) {
    const vTensor<double>* coefficient = coefficients[J];
    // A block without material, or whose values were never set, adds nothing.
    if (coefficient == nullptr || coefficient->isEmpty()) continue;
    const EMInstBlock& block = table.startEndIJ[I][J];
    const vTensor<double>& v = *values[J];
    for (int e = block.st; e < block.en; ++e) {
      const EMInstIJmnk& entry = table.instIJmnk[static_cast<std::size_t>(e)];
      out(entry.m) += (*coefficient)(entry.m, entry.n) * v(entry.n);
    }
  }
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
    applyMaterialRow(eps, U, I, D[I], true, true);
    if (!wantR) continue;
    applyMaterialRow(eps, R, I, DR[I], true, true);
    if (!wantJ) continue;
    applyMaterialRow(sig, U, I, Jout[I], false, true);
    for (int m = 0; m < 3; ++m) Jout[I](m) += DR[I](m);
  }
}

}  // namespace qb

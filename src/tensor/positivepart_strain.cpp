/*
 * Computes the regularised positive part of a symmetric strain, the stress it gives with three
 * coefficients, and on request the tangent, the energy and the energy's derivative. Each getter
 * starts a chain in which energy calls stress and stress calls the positive part, and flags let
 * finished stages be skipped. The positive part depends on the strain alone, while stress and
 * energy are tied to the last coefficients. Stresses exist for one and two dimensions; three
 * stops.
 */
#include "tensor/positivepart_strain.h"

#include <cmath>

#include <blitz/array.h>

#include "common/fatalerror.h"
#include "tensor/symtensor.h"
#include "tensor/tensorops.h"
#include "functions/regularizationfunctions.h"

namespace qb {

// A negative width or tolerance selects the default, 1.0 or 0.001; zero is kept as given.
PositivePartStrain::PositivePartStrain(const vTensor<double>& s, double w, double relTol,
                                       bool strainDerivative, bool tangentWanted,
                                       bool energyDerivative)
    : width(w < 0.0 ? 1.0 : w), relTolerance(relTol < 0.0 ? 0.001 : relTol),
      product(width * relTolerance), strainDerivativeRequested(strainDerivative),
      tangentRequested(tangentWanted), energyDerivativeRequested(energyDerivative), strain(s) {
  QB_CHECK(!s.isEmpty() && s.getOrder() == 2 && s.tensorType == tenSYM,
           "the positive-part strain needs a symmetric second-order strain\n");
  dim = s.data->getDimensions()(0);
  order = s.getOrder();
  numComponents = s.numComponents();
}

// Compares with the coefficients of the last computation, not the last call, so small changes
// cannot add up unnoticed. After 1000, a value of 1000.0005 reuses the result; a zero matches only
// a stored zero.
bool PositivePartStrain::sameInputs(double k1, double k2, double k3) const {
  return std::fabs(k1 - lastK1) <= 1e-6 * k1 && std::fabs(k2 - lastK2) <= 1e-6 * k2 &&
         std::fabs(k3 - lastK3) <= 1e-6 * k3;
}

void PositivePartStrain::computePositivePart() {
  if (positivePartComputed) return;
  SymTensorEigen spectral(strain, relTolerance, width, strainDerivativeRequested);
  spectral.computeTensorFunction(regularizedPositivePart);
  positiveStrain = spectral.getTensorFunction();
  if (strainDerivativeRequested) {
    spectral.symTensorFunction(regularizedPositivePart);
    positiveStrainDerivative = spectral.getTensorFunctionDerivative();
  }
  positivePartComputed = true;
}

void PositivePartStrain::computeStress(double k1, double k2, double k3) {
  // This exit does not look at tangentRequested, so whoever switches the tangent on must also
  // clear stressComputed.
  if (stressComputed && sameInputs(k1, k2, k3)) return;
  lastK1 = k1;
  lastK2 = k2;
  lastK3 = k3;
  stressComputed = true;
  // The energy belongs to the stress it was computed from.
  energyComputed = false;
  if (tangentRequested) {
    strainDerivativeRequested = true;
    // A positive part found earlier without its derivative has to be computed again, because the
    // tangent multiplies by it.
    if (positivePartComputed && positiveStrainDerivative.isEmpty()) positivePartComputed = false;
  }
  computePositivePart();

  const int n = dim;
  const vTensor<double>& e = positiveStrain;
  positiveStress.setOrderDimType(2, n, tenSYM);
  positiveStress = 0.0;
  if (n == 1) {
    positiveStress(0, 0) = k1 * e(0, 0);
  } else if (n == 2) {
    // With k1 = 3, k2 = k3 = 1 and positive strain 0.2, 0 and shear 0.1, the stresses are 0.6, 0.2
    // and shear 0.2.
    positiveStress(0, 0) = k1 * e(0, 0) + k3 * e(1, 1);
    positiveStress(1, 1) = k3 * e(0, 0) + k1 * e(1, 1);
    positiveStress(0, 1) = 2.0 * k2 * e(0, 1);
  } else {
    QB_FATAL("The case dim=3 is not implemented\n");
  }

  if (!tangentRequested) return;
  const vTensor<double>& P = positiveStrainDerivative;
  if (n == 1) {
    stiffness.setScalar(k1);
    tangent.setScalar(P(0, 0) * k1);
  } else if (n == 2) {
    const int m = numComponents;
    stiffness.setOrderDimType(2, m, tenSYM);
    stiffness = 0.0;
    stiffness(0, 0) = k1;
    // Packed order is (0,0), (1,0), (1,1), so entry (0, 2) couples the two normal components and
    // index 1 is the shear.
    stiffness(0, 2) = k3;
    stiffness(1, 1) = 2.0 * k2;
    stiffness(2, 2) = k1;
    // Stored full because the product of stiffness and P need not be symmetric.
    tangent.setOrderDimType(2, m, tenFULL);
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) {
        double sum = 0.0;
        for (int b = 0; b < m; ++b) sum += stiffness(i, b) * P(b, j);
        tangent(i, j) = sum;
      }
    }
  } else {
    QB_FATAL("Not implemented\n");
  }
}

void PositivePartStrain::computeEnergy(double k1, double k2, double k3) {
  const bool same = sameInputs(k1, k2, k3);
  if (same && energyComputed) return;
  if (energyDerivativeRequested) {
    // The derivative needs the stiffness and P: a stress computed without them runs again.
    if (!tangentRequested) stressComputed = false;
    tangentRequested = true;
    strainDerivativeRequested = true;
  }
  computeStress(k1, k2, k3);

  const int n = dim;
  // Set only after computeStress, which clears this flag whenever it recomputes.
  energyComputed = true;
  double sum = 0.0;
  // Running over all index pairs counts the shear twice: the example in computeStress gives 0.5 *
  // (0.12 + 2 * 0.02) = 0.08.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) sum += positiveStrain(i, j) * positiveStress(i, j);
  energy = 0.5 * sum;

  if (!energyDerivativeRequested) return;
  const int m = numComponents;
  QB_CHECK(static_cast<int>(symTensorMaps.size()) > n && symTensorMaps[n].dim == n,
           "symmetric index maps are not built for this dimension\n");
  const SymTensorMap& map = symTensorMaps[n];
  // In one dimension the stiffness was stored as a scalar and takes no indices.
  auto C = [this, n](int I, int J) { return n == 1 ? stiffness() : stiffness(I, J); };
  energyDerivativePositive.setOrderDimType(2, n, tenSYM);
  energyDerivativePositive = 0.0;
  for (int J = 0; J < m; ++J) {
    double s = 0.0;
    for (int I = 0; I < m; ++I) {
      // Differentiates the energy by packed component: a diagonal term carries the factor 0.5, an
      // off-diagonal one 1.0 because it occurs twice in the sum. In the same example the shear
      // entry is 0.2 + 0.1 * 2 = 0.4.
      const double w = map.isDiagonal[I] ? 0.5 : 1.0;
      s += ((I == J ? positiveStress[I] : 0.0) + positiveStrain[I] * C(I, J)) * w;
    }
    energyDerivativePositive[J] = s;
  }
  const vTensor<double>& P = positiveStrainDerivative;
  energyDerivative.setOrderDimType(order, n, tenSYM);
  energyDerivative = 0.0;
  for (int J = 0; J < m; ++J) {
    double s = 0.0;
    // Chain rule back to the strain itself, hence the sum over the first index of P.
    for (int A = 0; A < m; ++A) s += P(A, J) * energyDerivativePositive[A];
    energyDerivative[J] = s;
  }
}

vTensor<double> PositivePartStrain::getPositiveStress(double k1, double k2, double k3) {
  computeStress(k1, k2, k3);
  return positiveStress;
}

vTensor<double> PositivePartStrain::getTangent(double k1, double k2, double k3) {
  if (!tangentRequested) {
    tangentRequested = true;
    stressComputed = false;
  }
  computeStress(k1, k2, k3);
  return tangent;
}

double PositivePartStrain::getEnergy(double k1, double k2, double k3) {
  computeEnergy(k1, k2, k3);
  return energy;
}

// The reference is to a member that a later computation overwrites. It is filled only if the
// energy derivative was requested at construction.
vTensor<double>& PositivePartStrain::getEnergyDerivative(double k1, double k2, double k3) {
  computeEnergy(k1, k2, k3);
  return energyDerivative;
}

}  // namespace qb

// A work object on one symmetric tensor (a strain or a stress) that computes, on demand and at most
// once each, the quantities the bulk damage needs: trace, J2, the volumetric-deviatoric split,
// the in-plane principal values with the Mohr circle, and the spectral positive and negative
// parts, each with its gradient by the tensor's stored components (an off-diagonal component is one
// independent variable). Every kink goes through the global regularization functions with the
// object's width, so every value has a derivative.
//
// The object keeps its storage between uses: setTensor starts a new evaluation without giving
// back the memory of the previous one.
#pragma once

#include <vector>

#include "tensor/mohrcircle.h"
#include "tensor/phytensor.h"
#include "tensor/symtensor.h"
#include "tensor/tensorops.h"

namespace qb {

class SLSymTensor {
public:
  // The analysed tensor: symmetric order 2 of dimension 1 to 3, or order 1 (the two anti-plane
  // shear components).
  vTensor<double> tensor;
  bool computeDerivatives = false;
  int dim = 2;
  double width = 0.0;
  int numComponents = 0;
  int order = 2;
  // Index maps of the dimension (order 2 only).
  const SymTensorMap* maps = nullptr;

  bool traceDone = false, j2Done = false, splitDone = false, principalDone = false,
       spectralDone = false;

  double trace = 0.0;
  double traceDerivative = 1.0;

  double J2 = 0.0;
  std::vector<double> J2Gradient;

  double meanValue = 0.0, meanPositive = 0.0, meanNegative = 0.0;
  double meanDerivative = 0.0, meanPositiveDerivative = 0.0, meanNegativeDerivative = 0.0;
  vTensor<double> devTensor;
  // numComponents x numComponents: d dev[J] / d A[K].
  vTensor<double> devDerivative;

  double sigmaMax = 0.0, sigmaMid = 0.0, sigmaMin = 0.0, radius = 0.0, principalAngle = 0.0;
  std::vector<double> sigmaMaxGradient, radiusGradient;

  vTensor<double> positivePart;
  // numComponents x numComponents: d A+[J] / d A[K].
  vTensor<double> positivePartDerivative;

  SLSymTensor() = default;

  // Copies A and starts a new evaluation. A negative width becomes 1e-4 times the largest absolute
  // component.
  void setTensor(const vTensor<double>& A, double width, bool computeDerivatives);
  // Whether flat component i is a diagonal one (order 2); an order-1 tensor has none.
  bool isDiagonal(int i) const;
  // Component i of the analysed tensor in flat order.
  double component(int i) const { return tensor[i]; }

  void computeTrace();
  void computeVolDevSplit();
  // nu and planeMode give the out-of-plane normal component of a 2-D tensor; the first call
  // decides the result.
  void computeJ2(double nu, int planeMode, bool isStrain);
  // Dimension 1 or 2 (the Mohr circle stops in three dimensions).
  void computePrincipal();
  void computePositivePart();
  // A- = A - A+ and, with withDerivative, dA-/dA = I - dA+/dA.
  void computeNegativePart(bool withDerivative, vTensor<double>& negPart,
                           vTensor<double>& negDerivative);
  // Dimension 1: [A00] with gradient [[1]]; dimension 2: [max, min] with their gradients; any
  // other dimension stops.
  void getPrincipalValues(std::vector<double>& values, std::vector<std::vector<double>>& gradients);
  // The regularized norm (normType of regularizedVectorNorm) of the principal values, or of their
  // positive parts.
  double principalValueNorm(std::vector<double>& gradient, bool withDerivative, int normType,
                            bool positiveOnly);

private:
  MohrCircle mohr_;
  std::vector<double> values_;
  std::vector<std::vector<double>> valueGradients_;
  std::vector<double> normGradient_;
};

}  // namespace qb

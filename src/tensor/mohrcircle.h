// Mohr circle of a second-order tensor: centre, radius and extreme principal values with their
// derivatives with respect to the tensor, in one and two dimensions. The radius uses the regularized
// square root of the global regularization functions.
#pragma once

#include "tensor/phytensor.h"

namespace qb {

class MohrCircle {
public:
  double width = 1.0;
  double tolerance = 1e-8;
  // 0 nothing, 1 values, 2 values and derivatives (centre and radius / extreme values).
  int centreOption = 2;
  int extremeOption = 2;
  // Merged into both options before a computation and reset to 0 after it.
  int request = 0;
  // The attached tensor (not owned; it must outlive the computations).
  const vTensor<double>* tensor = nullptr;
  double centre = 0.0;
  double radius = 0.0;
  double invDim = 0.0;
  vTensor<double> radiusDerivative;
  double minValue = 0.0;
  double midValue = 0.0;
  double maxValue = 0.0;
  vTensor<double> minDerivative;
  vTensor<double> midDerivative;
  vTensor<double> maxDerivative;
  int dim = 0;

  MohrCircle() = default;
  void setTensor(const vTensor<double>& A);
  void setWidth(double w) { width = w; }
  void compute();
};

}  // namespace qb

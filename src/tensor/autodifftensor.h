// Tensors of autodiff numbers: independent variables from a tensor of values, values back, scaled
// and combined tensors, and the norm and direction of an interface vector with the effective value
// the interface laws use.
#pragma once

#include <vector>

#include "tensor/autodiff.h"

namespace qb {

class RegularizationFunctions;

// x and ids take a's shape. first >= 0: component i becomes the independent variable first + i
// (ids[i] = first + i) and the next free index is returned; first < 0: constants, ids -1, first
// returned.
int setADiffIndependentVariables(const vTensor<double>& a, vTensor<ADiff>& x, vTensor<int>& ids,
                                 int first);
// a := the values of x (nothing when x is empty).
void getADiffTensorValues(const vTensor<ADiff>& x, vTensor<double>& a);
// out := s * a (nothing when a is empty).
void scaleTensorByADiff(vTensor<ADiff>& out, const ADiff& s, const vTensor<double>& a);
// out := sum of c[k] * t[k] over the positions where both are given (vectors of one length).
void linearCombinationADiffTensors(vTensor<ADiff>& out, const std::vector<const ADiff*>& c,
                                   const std::vector<const vTensor<ADiff>*>& t);

// Norm and direction of the selected components of v (all of them when sel is empty or as long as
// v). Returns the polar angle of two selected components when wantAngle, pi for a single negative
// component, else 0.
double computeNormAndDirectionADiff(const vTensor<ADiff>& v, const std::vector<int>& sel,
                                    vTensor<ADiff>& part, ADiff& normSquared, ADiff& norm,
                                    vTensor<ADiff>& direction, bool wantNorm, bool wantDirection,
                                    bool wantAngle, bool derivatives, bool regularize, double c,
                                    const RegularizationFunctions* regularization,
                                    const std::vector<double>& weights, bool positiveFirst);

// Normal part (component 0 of v), tangential norm and direction of the selected components, and
// the effective value w-weighted tangential norm combined with the (positive) normal part.
void evaluateTensorFunctionADiff(bool derivatives, const vTensor<ADiff>& v, bool hasNormal,
                                 const std::vector<int>& sel, ADiff& normal, ADiff& normalPositive,
                                 vTensor<ADiff>& part, ADiff& normSquared, ADiff& norm,
                                 vTensor<ADiff>& direction, ADiff& effective, double& angle,
                                 int /*notRead*/, bool wantNorm, bool wantDirection,
                                 bool wantEffective, bool wantAngle, double w,
                                 bool usePositivePart, double c, bool regularize,
                                 const RegularizationFunctions* regularization);

}  // namespace qb

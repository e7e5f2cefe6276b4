/*
 * Evaluates invariants, splits and principal values of one strain or stress tensor, with gradients
 * by its packed components. setTensor must come first: it stores the tensor, fixes the smoothing
 * width and clears the done flags. The guarded compute methods then work on their first call and
 * return at once on later ones, calling each other where one result builds on another. Writing to
 * tensor, width or computeDerivatives directly does not renew a finished result, because only the
 * flags decide that.
 */
#include "physics/frac/slsymtensor.h"

#include <algorithm>
#include <cmath>

#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

// Gives t the shape (order, dim, type), keeping its storage when it has that shape already, so
// that a warm work object allocates nothing.
void shapeAs(vTensor<double>& t, int order, int dim, tTensorType type) {
  // Storage that is kept also keeps its old values, so callers must write every entry or clear the
  // tensor first.
  if (!t.isEmpty() && t.getOrder() == order && t.tensorType == type &&
      t.data->dimensionEntries()[0] == dim)
    return;
  t.setOrderDimType(order, dim, type);
}

}  // namespace

void SLSymTensor::setTensor(const vTensor<double>& A, double w, bool derivatives) {
  QB_CHECK(!A.isEmpty(), "the symmetric tensor work object needs a tensor\n");
  order = A.getOrder();
  dim = A.data->dimensionEntries()[0];
  computeDerivatives = derivatives;
  // Results of the previous tensor stay in the members until their method runs again; these flags
  // are what marks them as out of date.
  traceDone = j2Done = splitDone = principalDone = spectralDone = false;
  if (order == 2) {
    // Stored packed whatever the source's storage, so that flat index k is always pair k.
    if (tensor.isEmpty() || tensor.getOrder() != 2 || tensor.tensorType != tenSYM ||
        tensor.data->dimensionEntries()[0] != dim)
      tensor.setOrderDimType(2, dim, tenSYM);
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j <= i; ++j) tensor(i, j) = A(i, j);
    // The map table is shared and indexed by dimension. It is filled on first need, and maps then
    // points into it rather than owning a copy.
    if (static_cast<int>(symTensorMaps.size()) <= dim || symTensorMaps[dim].dim != dim)
      initSymTensorMaps(3);
    maps = &symTensorMaps[dim];
    numComponents = maps->numComponents;
  } else {
    tensor = A;
    maps = nullptr;
    numComponents = dim;
  }
  // The default width follows the size of the tensor, so the smoothing is relative: components
  // 200, -50 and 30 give 0.02. A zero tensor gets width 0.
  if (w < 0.0) {
    double largest = 0.0;
    for (int i = 0; i < tensor.numComponents(); ++i)
      largest = std::max(largest, std::fabs(tensor[i]));
    w = 1e-4 * largest;
  }
  width = w;
}

bool SLSymTensor::isDiagonal(int i) const {
  return maps != nullptr && maps->isDiagonal[static_cast<std::size_t>(i)];
}

void SLSymTensor::computeTrace() {
  if (traceDone) return;
  traceDone = true;
  trace = 0.0;
  // An order-1 tensor has no diagonal, so its trace stays 0.
  if (order == 2)
    for (int i = 0; i < dim; ++i) trace += tensor(i, i);
  traceDerivative = 1.0;
}

void SLSymTensor::computeVolDevSplit() {
  if (splitDone) return;
  splitDone = true;
  computeTrace();
  // The mean is taken over the tensor's own dimension: diag(3, 1) has mean 2 and deviator diag(1,
  // -1), with no out-of-plane component counted.
  meanValue = trace / dim;
  double p = 0.0;
  meanPositive = regularizedPositivePart(meanValue, &p, computeDerivatives, width);
  // Taken as the remainder, so that both parts add up to the mean even where the positive part is
  // smoothed. The derivatives below follow the same subtraction.
  meanNegative = meanValue - meanPositive;
  if (computeDerivatives) {
    meanDerivative = 1.0 / dim;
    meanPositiveDerivative = p / dim;
    meanNegativeDerivative = 1.0 / dim - p / dim;
  }
  shapeAs(devTensor, 2, dim, tenSYM);
  if (computeDerivatives) {
    shapeAs(devDerivative, 2, numComponents, tenFULL);
    // The loops below write only the diagonal block and the unit entries of the shear components;
    // the coupling between the two has to be zero already.
    devDerivative = 0.0;
  }
  // A single component is all mean, so the deviator and its derivative are zero.
  if (dim == 1) {
    devTensor = 0.0;
    return;
  }
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) devTensor(i, j) = tensor(i, j) - (i == j ? meanValue : 0.0);
  if (!computeDerivatives) return;
  for (int J = 0; J < numComponents; ++J) {
    if (!isDiagonal(J)) {
      devDerivative(J, J) = 1.0;
      continue;
    }
    // Each diagonal component also moves the mean: in three dimensions the entries are 2/3 for J =
    // K and -1/3 otherwise, in two dimensions 1/2 and -1/2.
    for (int K = 0; K < numComponents; ++K)
      if (isDiagonal(K)) devDerivative(J, K) = (J == K ? 1.0 : 0.0) - 1.0 / dim;
  }
}

void SLSymTensor::computeJ2(double nu, int planeMode, bool isStrain) {
  if (j2Done) return;
  j2Done = true;
  // The two shear components are the whole deviator here, so J2 is the sum of their squares. The
  // gradient is filled whether or not derivatives were requested, as in the other branches.
  if (planeMode == slpm_antiPlane) {
    J2 = 0.0;
    J2Gradient.assign(static_cast<std::size_t>(dim), 0.0);
    for (int i = 0; i < dim; ++i) {
      J2 += tensor[i] * tensor[i];
      J2Gradient[static_cast<std::size_t>(i)] = 2.0 * tensor[i];
    }
    return;
  }
  J2Gradient.assign(static_cast<std::size_t>(numComponents), 0.0);
  if (dim == 1) {
    const double a = tensor(0, 0);
    J2 = a * a / 3.0;
    J2Gradient[0] = 2.0 * a / 3.0;
    return;
  }
  if (dim == 3) {
    const double a = tensor(0, 0), b = tensor(1, 1), c = tensor(2, 2);
    const double s01 = tensor(0, 1), s12 = tensor(1, 2), s20 = tensor(2, 0);
    J2 = (a * a + b * b + c * c - a * b - b * c - c * a) / 3.0 + s01 * s01 + s12 * s12 +
         s20 * s20;
    const auto& idx = maps->componentOfPair;
    J2Gradient[static_cast<std::size_t>(idx(0, 0))] = (2.0 * a - b - c) / 3.0;
    J2Gradient[static_cast<std::size_t>(idx(1, 1))] = (2.0 * b - c - a) / 3.0;
    J2Gradient[static_cast<std::size_t>(idx(2, 2))] = (2.0 * c - a - b) / 3.0;
    // One stored shear component stands for both A01 and A10, which is why s01 squared enters J2
    // with factor 1 and its derivative is 2 s01.
    J2Gradient[static_cast<std::size_t>(idx(0, 1))] = 2.0 * s01;
    J2Gradient[static_cast<std::size_t>(idx(1, 2))] = 2.0 * s12;
    J2Gradient[static_cast<std::size_t>(idx(2, 0))] = 2.0 * s20;
    return;
  }
  // Two dimensions: the out-of-plane normal component is k (A00 + A11).
  double k = 0.0;
  // Plane strain fixes the out-of-plane stress and plane stress the out-of-plane strain; in the
  // other two pairings that component is zero and k stays 0.
  if (!isStrain && planeMode == slpm_planeStrain) k = nu;
  else if (isStrain && planeMode == slpm_planeStress) k = nu / (nu - 1.0);
  // Putting c = k (a + b) into the three-dimensional formula adds l (a + b)^2 to the bracket. For
  // a plane-strain stress with nu = 0.3, a = 1 and b = s = 0, l = -0.21 and J2 = 0.79 / 3, the
  // same as using c = 0.3 directly.
  const double l = k * (k - 1.0);
  const double a = tensor(0, 0), b = tensor(1, 1), s = tensor(0, 1);
  J2 = ((1.0 + l) * (a * a + b * b) - (1.0 - 2.0 * l) * a * b) / 3.0 + s * s;
  const auto& idx = maps->componentOfPair;
  J2Gradient[static_cast<std::size_t>(idx(0, 0))] = (2.0 * (1.0 + l) * a - (1.0 - 2.0 * l) * b) / 3.0;
  J2Gradient[static_cast<std::size_t>(idx(1, 1))] = (2.0 * (1.0 + l) * b - (1.0 - 2.0 * l) * a) / 3.0;
  J2Gradient[static_cast<std::size_t>(idx(0, 1))] = 2.0 * s;
}

void SLSymTensor::computePrincipal() {
  if (principalDone) return;
  principalDone = true;
  sigmaMid = 0.0;
  principalAngle = 0.0;
  if (dim == 1) {
    sigmaMax = sigmaMin = tensor(0, 0);
    radius = 0.0;
    sigmaMaxGradient.assign(1, 1.0);
    radiusGradient.assign(1, 0.0);
    return;
  }
  mohr_.width = width;
  mohr_.centreOption = mohr_.extremeOption = computeDerivatives ? 2 : 1;
  mohr_.request = 0;
  mohr_.setTensor(tensor);
  mohr_.compute();
  sigmaMax = mohr_.maxValue;
  sigmaMin = mohr_.minValue;
  radius = (sigmaMax - sigmaMin) / 2.0;
  // With a negligible radius both arguments of atan2 are near zero and the direction means
  // nothing, so the angle stays 0. Equal normal components with positive shear give half of 90
  // degrees, that is 45.
  if (dim == 2 && std::fabs(radius) > 1e-5 * width)
    principalAngle = 0.5 * std::atan2(tensor(0, 1), (tensor(0, 0) - tensor(1, 1)) / 2.0);
  if (computeDerivatives) {
    sigmaMaxGradient.assign(static_cast<std::size_t>(numComponents), 0.0);
    radiusGradient.assign(static_cast<std::size_t>(numComponents), 0.0);
    const auto& idx = maps->componentOfPair;
    const int pairs[3][2] = {{0, 0}, {1, 1}, {0, 1}};
    // The circle's derivatives are addressed by index pair and the gradients by flat component, so
    // each in-plane pair goes through the map.
    for (const auto& p : pairs) {
      const auto f = static_cast<std::size_t>(idx(p[0], p[1]));
      sigmaMaxGradient[f] = mohr_.maxDerivative(p[0], p[1]);
      radiusGradient[f] = mohr_.radiusDerivative(p[0], p[1]);
    }
  }
}

void SLSymTensor::computePositivePart() {
  if (spectralDone) return;
  spectralDone = true;
  // Kept between points: the decomposition's storage serves every point once warm.
  thread_local SymTensorEigen eigen;
  // The decomposition is shared by all objects on this thread and the next tensor resets it, so
  // the results are put into this object's members below.
  eigen.reset(tensor, 1e-7, width, computeDerivatives);
  if (computeDerivatives) {
    eigen.symTensorFunction(regularizedPositivePart);
    positivePartDerivative.assignValues(eigen.tensorFunctionDerivative);
  } else {
    eigen.computeTensorFunction(regularizedPositivePart);
  }
  positivePart.assignValues(eigen.tensorFunction);
}

void SLSymTensor::computeNegativePart(bool withDerivative, vTensor<double>& negPart,
                                      vTensor<double>& negDerivative) {
  // The flag is raised only for the call to computePositivePart and put back afterwards, so other
  // quantities still follow the setting given to setTensor.
  const bool saved = computeDerivatives;
  if (withDerivative) computeDerivatives = true;
  // A positive part computed earlier without its derivative is computed again with it.
  if (withDerivative && !saved) spectralDone = false;
  computePositivePart();
  computeDerivatives = saved;
  shapeAs(negPart, 2, dim, tenSYM);
  // The negative part is the remainder, so the two parts add up to the tensor whatever the
  // smoothing does. negDerivative is left untouched when it is not requested.
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) negPart(i, j) = tensor(i, j) - positivePart(i, j);
  if (!withDerivative) return;
  shapeAs(negDerivative, 2, numComponents, tenFULL);
  for (int J = 0; J < numComponents; ++J)
    for (int K = 0; K < numComponents; ++K)
      negDerivative(J, K) = (J == K ? 1.0 : 0.0) - positivePartDerivative(J, K);
}

void SLSymTensor::getPrincipalValues(std::vector<double>& values,
                                     std::vector<std::vector<double>>& gradients) {
  if (dim == 1) {
    values.assign(1, tensor(0, 0));
    gradients.assign(1, std::vector<double>(1, 1.0));
    return;
  }
  computePrincipal();
  gradients.resize(static_cast<std::size_t>(dim));
  if (computeDerivatives)
    for (auto& g : gradients) g.resize(static_cast<std::size_t>(numComponents));
  if (dim != 2) QB_FATAL("Invalid dimension");
  values.resize(2);
  values[0] = sigmaMax;
  // A maximum of 5 with radius 2 gives 1. The minimum's gradient follows from the same expression,
  // so no separate one has to be stored.
  values[1] = sigmaMax - 2.0 * radius;
  if (!computeDerivatives) return;
  for (int i = 0; i < numComponents; ++i) {
    const auto f = static_cast<std::size_t>(i);
    gradients[0][f] = sigmaMaxGradient[f];
    gradients[1][f] = sigmaMaxGradient[f] - 2.0 * radiusGradient[f];
  }
}

double SLSymTensor::principalValueNorm(std::vector<double>& gradient, bool withDerivative,
                                       int normType, bool positiveOnly) {
  if (dim == 1) {
    double d = 0.0;
    const double a = tensor(0, 0);
    const double v = positiveOnly ? regularizedPositivePart(a, &d, computeDerivatives, width)
                                  : regularizedAbs(a, &d, computeDerivatives, width);
    if (computeDerivatives) gradient.assign(1, d);
    return v;
  }
  // Principal values found under the other setting lack gradients or carry unneeded ones, so they
  // are computed again. Unlike in computeNegativePart, the new setting stays on the object.
  if (computeDerivatives != withDerivative) principalDone = false;
  computeDerivatives = withDerivative;
  getPrincipalValues(values_, valueGradients_);
  const double v =
      positiveOnly
          ? regularizedPositivePartNorm(values_, withDerivative, width, normType, normGradient_)
          : regularizedVectorNorm(values_, withDerivative, width, normType, normGradient_);
  if (withDerivative) {
    gradient.assign(static_cast<std::size_t>(numComponents), 0.0);
    // Chain rule: the norm's derivative by each principal value times that value's gradient,
    // summed over the values. The gradient must start from zero because the loop adds to it.
    for (std::size_t j = 0; j < values_.size(); ++j)
      for (int i = 0; i < numComponents; ++i)
        gradient[static_cast<std::size_t>(i)] += normGradient_[j] * valueGradients_[j][static_cast<std::size_t>(i)];
  }
  return v;
}

}  // namespace qb

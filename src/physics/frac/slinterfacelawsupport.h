// Small helpers shared by the files of the interface law.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>
#include <map>

#include "common/fatalerror.h"
#include "physics/core/slinterfacestar.h"

namespace qb {
namespace interfacelaw {

// Entries of the star-field table of an interface record.
namespace starfield {
constexpr std::size_t kDisplacement = 0;
constexpr std::size_t kVelocity = 1;
constexpr std::size_t kStrain = 2;
constexpr std::size_t kMomentum = 3;
constexpr std::size_t kStress = 4;
constexpr std::size_t kVelocityStar = 6;
constexpr std::size_t kStrainStar = 7;
constexpr std::size_t kMomentumStar = 8;
constexpr std::size_t kStressStar = 9;
constexpr std::size_t kDamage = 12;
constexpr std::size_t kDamageRate = 13;
constexpr std::size_t kOutputs = 14;
}  // namespace starfield

// Lookups that never insert; an absent flag counts 0.
inline int flagOr(const std::map<int, int>* flags, int key, int fallback) {
  if (flags == nullptr) return fallback;
  const auto it = flags->find(key);
  return it == flags->end() ? fallback : it->second;
}

inline bool hasKey(const std::map<int, double>* values, int key) {
  return values != nullptr && values->find(key) != values->end();
}

inline double valueOr(const std::map<int, double>* values, int key, double fallback) {
  if (values == nullptr) return fallback;
  const auto it = values->find(key);
  return it == values->end() ? fallback : it->second;
}

// y := the sum of weights[k] numbers[k], value and row. The lists keep their room from call to
// call, so that the law's fixed combinations do not go to the allocator at every point.
inline void assignCombination(ADiff& y, std::initializer_list<const ADiff*> numbers,
                              std::initializer_list<double> weights) {
  static thread_local std::vector<const ADiff*> terms;
  static thread_local std::vector<double> factors;
  terms.assign(numbers);
  factors.assign(weights);
  y.assignLinearCombination(terms, factors);
}

// y := a number of value x whose row, when derivatives, is the sum of weights[k] rows of
// numbers[k] (no row otherwise).
inline void setChained(ADiff& y, double x, std::initializer_list<const ADiff*> numbers,
                       std::initializer_list<double> weights, bool derivatives) {
  static thread_local std::vector<const ADiff*> terms;
  static thread_local std::vector<double> factors;
  y = x;
  if (!derivatives) return;
  terms.assign(numbers);
  factors.assign(weights);
  y.setDerivativesWeightedSum(terms, factors);
}

// A scalar ADiff tensor of value x and no derivatives.
inline void setScalar(vTensor<ADiff>& t, double x) {
  if (t.isEmpty() || t.getOrder() != 0) t.setOrderDimType(0, 1, tenFULL);
  t[0] = x;
}

inline void setScalar(vTensor<double>& t, double x) {
  if (t.isEmpty() || t.getOrder() != 0) t.setOrderDimType(0, 1, tenFULL);
  t[0] = x;
}

// The first impedance of a side's material.
inline double firstImpedance(const SLInterfaceStarData& S, int side) {
  const SLInterfaceSideData& m =
      S.sides[static_cast<std::size_t>(S.materialSideOf[static_cast<std::size_t>(side)])];
  if (!S.isotropic) return m.impedanceMatrix(0, 0);
  QB_CHECK(!m.impedances.empty(), "an interface side has no impedance\n");
  return m.impedances[0];
}


// t takes order, dimension and type of shape {dimension, order, type} unless it has them already.
template <class T>
void takeVelocityShape(vTensor<T>& t, const std::array<int, 3>& shape) {
  const int order = shape[1];
  const int dim = shape[0];
  const tTensorType type = static_cast<tTensorType>(shape[2]);
  if (!t.isEmpty() && t.getOrder() == order && t.tensorType == type &&
      t.numComponents() == (order == 0 ? 1 : (order == 1 ? dim : dim * dim)))
    return;
  t.setOrderDimType(order, dim, type);
}

}  // namespace interfacelaw
}  // namespace qb

// The coordinate of a statistical grid point: a fixed room of components, of which the first
// `dimension` are in use.
#pragma once

#include <array>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

class PointCoordinate {
public:
  static constexpr int kCapacity = 2;

  int size() const { return dimension; }
  double& operator[](int k) {
    if (k < 0 || k >= dimension) QB_INPUT_ERROR("Index out of range");
    return components[static_cast<std::size_t>(k)];
  }
  double operator[](int k) const {
    if (k < 0 || k >= dimension) QB_INPUT_ERROR("Index out of range");
    return components[static_cast<std::size_t>(k)];
  }

  int dimension = kCapacity;
  std::array<double, kCapacity> components{};
};

// The components in use, in order.
inline std::vector<double> toVector(const PointCoordinate& c) {
  return std::vector<double>(c.components.begin(), c.components.begin() + c.dimension);
}

}  // namespace qb

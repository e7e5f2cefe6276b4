// Independent measures of simplices for the geometry tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

namespace qbtest {

inline double factorialOf(int n) { return n <= 1 ? 1.0 : n * factorialOf(n - 1); }

// The k-volume of a simplex from its edge lengths alone (Cayley-Menger determinant); 1 for a point.
inline double simplexVolume(const std::vector<std::vector<double>>& v) {
  const int k = static_cast<int>(v.size()) - 1;
  if (k == 0) return 1.0;
  Eigen::MatrixXd cm = Eigen::MatrixXd::Ones(k + 2, k + 2);
  cm(0, 0) = 0.0;
  for (int i = 0; i <= k; ++i)
    for (int j = 0; j <= k; ++j) {
      double d2 = 0.0;
      for (std::size_t r = 0; r < v[0].size(); ++r) d2 += std::pow(v[i][r] - v[j][r], 2);
      cm(i + 1, j + 1) = d2;
    }
  const double v2 = std::pow(-1.0, k + 1) * cm.determinant() /
                    (std::pow(2.0, k) * std::pow(factorialOf(k), 2));
  return std::sqrt(std::max(v2, 0.0));
}

} // namespace qbtest

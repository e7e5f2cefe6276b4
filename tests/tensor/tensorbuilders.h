// Small tensors of doubles written out in tests.
#pragma once

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qbtest {

inline qb::vTensor<double> scalarOf(double v) {
  qb::vTensor<double> t;
  t.setOrderType(0, qb::tenFULL);
  t() = v;
  return t;
}

inline qb::vTensor<double> vectorOf(const std::vector<double>& v) {
  qb::vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(v.size()), qb::tenFULL);
  for (std::size_t i = 0; i < v.size(); ++i) t(static_cast<int>(i)) = v[i];
  return t;
}

// Full matrix from its rows (all of one length).
inline qb::vTensor<double> matrixOf(const std::vector<std::vector<double>>& rows) {
  qb::vTensor<double> t;
  t.setOrderType(2, qb::tenFULL);
  blitz::Array<int, 1> d(3);
  d = static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()), -1;
  t.setDimensions(d);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      t(static_cast<int>(i), static_cast<int>(j)) = rows[i][j];
  return t;
}

// Packed symmetric matrix from its full rows (only the lower triangle is read).
inline qb::vTensor<double> symmetricOf(const std::vector<std::vector<double>>& rows) {
  qb::vTensor<double> t;
  const int n = static_cast<int>(rows.size());
  t.setOrderDimType(2, n, qb::tenSYM);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) t(i, j) = rows[i][j];
  return t;
}

// Full third-order tensor of dimensions a by b by c with entries f(i, j, k).
template <class F>
qb::vTensor<double> thirdOrderOf(int a, int b, int c, F&& f) {
  qb::vTensor<double> t;
  t.setOrderType(3, qb::tenFULL);
  blitz::Array<int, 1> d(3);
  d = a, b, c;
  t.setDimensions(d);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j)
      for (int k = 0; k < c; ++k) t(i, j, k) = f(i, j, k);
  return t;
}

// The stored components in flat order.
inline std::vector<double> componentsOf(const qb::vTensor<double>& t) {
  std::vector<double> v;
  for (int f = 0; f < t.numComponents(); ++f) v.push_back(t[f]);
  return v;
}

// An order record: alphaB and beta as given.
inline qb::PhyAlphaBeta alphaBetaOf(std::vector<int> alpha, std::map<int, int> beta = {}) {
  qb::PhyAlphaBeta ab;
  ab.alphaB = std::move(alpha);
  ab.beta = std::move(beta);
  return ab;
}

} // namespace qbtest

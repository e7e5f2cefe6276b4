// The order requirements of an element or a physics: one order per direction and further orders
// by key.
#pragma once

#include <map>
#include <type_traits>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

class PhyAlphaBeta {
public:
  std::vector<int> alphaB;
  std::map<int, int> beta;
  bool isSet = false;

  // alphaB := {a}; beta and the flag unchanged.
  void setSingleAlphaBase(int a) {
    alphaB.resize(1);
    alphaB[0] = a;
  }
};

// The single entry of list: fatal for more than one; for an empty list -1 (integers), 0 (doubles).
template <class E>
E singleAlphaEntry(const std::vector<E>& list) {
  if (list.size() == 1) return list[0];
  if (list.size() > 1) QB_FATAL("(alphaBase.size() != 1)\n");
  if constexpr (std::is_integral_v<E>)
    return E(-1);
  else if constexpr (std::is_floating_point_v<E>)
    return E(0);
  else
    QB_FATAL("Invalid type\n");
}

int getSingleAlphaBase(const PhyAlphaBeta& ab);

}  // namespace qb

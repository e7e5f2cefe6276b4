// The order requirements of an element or a physics: one order per direction and further orders
// by key.
#pragma once

#include <iosfwd>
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

  PhyAlphaBeta() = default;
  PhyAlphaBeta(const PhyAlphaBeta&) = default;
  // alphaB and the flag become the source's; every beta entry of the source is written into this
  // beta, and entries under keys the source lacks stay.
  PhyAlphaBeta& operator=(const PhyAlphaBeta& src);

  // Element-wise maximum over the common alphaB positions and the common beta keys of this record
  // and the source's entries raised by `raise`; entries only the source has are not added. An
  // empty record (no alphaB, no beta) takes the source, raised.
  void mergeMax(const PhyAlphaBeta& src, int raise = 0);
  // factor times the source's entries; beta is replaced, the flag is kept.
  void setScaled(const PhyAlphaBeta& src, int factor);
  // a P + b Q entry by entry over alphaB and over the beta keys of either record, a missing entry
  // counting as 0. An empty record first takes P.
  void setLinearCombination(const PhyAlphaBeta& P, int a, const PhyAlphaBeta& Q, int b);
  // alphaB[i] = offset + factor src.alphaB[i] over the common positions; code 1 or 3 sets beta[0],
  // code 2 or 3 beta[1], each to offset + factor g, g being the source's entry under that key or,
  // without one, the largest alphaB entry of this record as just set (-1 when alphaB is empty).
  // An empty record first takes the source.
  void addScaled(const PhyAlphaBeta& src, int factor, int offset, int code);

  // alphaB := {a}; beta and the flag unchanged.
  void setSingleAlphaBase(int a) {
    alphaB.resize(1);
    alphaB[0] = a;
  }

  // True when the lists or the maps differ in length, in an entry, or in a key; the set flag is
  // not compared.
  bool operator!=(const PhyAlphaBeta& other) const {
    return alphaB != other.alphaB || beta != other.beta;
  }
  // The value of the first beta pair (lowest key); -1 when beta is empty.
  int getFirstBeta() const { return beta.empty() ? -1 : beta.begin()->second; }

  // Raises the orders to at least value: mode 0 alphaB, mode 1 beta, any other mode both. A record
  // whose alphaB and beta are both empty gets alphaB = {value} (modes other than 1) and
  // beta[0] = value (modes other than 0).
  void raiseTo(int value, int mode);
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

// "alphaB\tsz\t<n>\t" and each entry followed by a tab, then "beta\tsz\t<m>\t" and each pair as
// "\t(<key> , <value> )".
std::ostream& printAlphaBeta(std::ostream& out, const PhyAlphaBeta& ab);
// Reads what printAlphaBeta writes: two label words, the count and the entries; two label words,
// the count and per pair "(" key "," value ")", where "(" may stand alone or lead the key. A
// repeated key keeps its last value. The set flag becomes true.
std::istream& operator>>(std::istream& in, PhyAlphaBeta& ab);

}  // namespace qb

// Small records and helpers that the physics, the field tensors and the run configuration share:
// the field-value request, the two-flag record, the on/off/partial merge and the array-to-list copy.
#pragma once

#include <iosfwd>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"

namespace qb {

// A request for one field value: which element side, which field and computation type, which
// tensor component and sub-index. `data` is borrowed and never deleted here.
struct PhyFldSelector {
  int e_Index = 0;
  int phyF = 0;
  int compT = 0;
  int component = 0;
  int subIndex = 0;
  void* data = nullptr;

  PhyFldSelector() = default;
  PhyFldSelector(int e_IndexIn, int phyFIn, int compTIn, int componentIn = 0, int subIndexIn = 0)
      : e_Index(e_IndexIn), phyF(phyFIn), compT(compTIn), component(componentIn),
        subIndex(subIndexIn) {}
};

// Two flags that are always set together (values wanted, derivatives wanted, and the like).
struct FlagPair {
  bool first = false;
  bool second = false;

  void set(bool firstIn, bool secondIn) {
    first = firstIn;
    second = secondIn;
  }
};

// "V <first> S <second>", each flag as 1 or 0; no line end.
std::ostream& operator<<(std::ostream& out, const FlagPair& pair);

// Merges value into accumulator: an equal value other than partial leaves it and returns false;
// anything else makes the accumulator partial and returns true.
bool combineOnOff(onOffT& accumulator, onOffT value);

// list becomes a copy of array, in index order (the array may be strided or have any base).
void arrayToVector(const blitz::Array<double, 1>& array, std::vector<double>& list);

}  // namespace qb

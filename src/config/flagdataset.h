// The flag-data set of a sub-configuration: per kind of data (material data, material flags,
// initial and boundary conditions, sources, geometry, or general) and per region key (a cell
// descriptor's flag, 0 for the default) one entry of integer flags and real data, which the scalar
// functions of a flag-data entry turn into time functions and tensor values.
//
// Text form, read inside a descriptor-data block after its "flagDataSet" word:
//   { flagData { Group 2 IC , BC { subGroup 2 0 , 3 { flag { 1 1 } data { 0 5.0 } } } number 0 } }
#pragma once

#include <iosfwd>
#include <map>

#include "common/flagdata.h"
#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

class ptCoords;

// One entry: flags and data by key (getFlag gives kUnsetFlagValue, getData 0.0 for an absent key).
using FlagDataEntry = flagData<double>;

struct FlagDataSubGroup {
  std::map<int, FlagDataEntry> entries; // by region key
  bool active = false;
  int number = 0;
};

struct FlagDataGroup {
  std::map<flagDataKeyT, FlagDataSubGroup> subGroups;
  bool active = false;
  int number = 0;

  // The sub-group's number when the data type has a sub-group, else the group's.
  int getNumber(flagDataKeyT dataType) const;
};

// The entry of (dataType, key): null when the data type has no sub-group, the key no entry, or the
// entry is empty. The active flags are not consulted.
const FlagDataEntry* findFlagData(const FlagDataGroup& group, flagDataKeyT dataType, int key);

template <class DataKey, class Key, class Value, class Point>
class TensorFieldDataSet;

// The one instance: data types, region keys, real values, points.
template <>
class TensorFieldDataSet<flagDataKeyT, int, double, ptCoords> {
public:
  virtual ~TensorFieldDataSet() = default;

  // Evaluates the entry of (dataType, key) at the point into the value tensor (and, with
  // wantFlags, the flag tensor), with the tensor index and the caller's dimension; see
  // ScalarFunctionSDG::evaluateFields. False, and nothing touched, when there is no entry.
  virtual bool evaluate(flagDataKeyT dataType, int key, ptCoords* point,
                        vTensor<double>& values, vTensor<int>& flags, bool wantFlags, int index,
                        int dimension) const;

  bool active = false; // a "flagData" block was read
  FlagDataGroup group;
};

using FlagDataSet = TensorFieldDataSet<flagDataKeyT, int, double, ptCoords>;

// Readers; each adds to what its record holds.
std::istream& operator>>(std::istream& in, FlagDataSet& set);
std::istream& operator>>(std::istream& in, FlagDataGroup& group);
std::istream& operator>>(std::istream& in, FlagDataSubGroup& subGroup);
// "{ flag { key value ... } data { key value ... } }"; the data values are read straight from the
// stream.
std::istream& operator>>(std::istream& in, FlagDataEntry& entry);

}  // namespace qb

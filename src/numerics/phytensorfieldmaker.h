// The description of one tensor field that a physics solves for: its physical field and flux
// field, tensor shape, coordinate system, regularity, value limits and, per component, the
// basis-order description the component uses. A sub-configuration reads and writes one block per
// field.
#pragma once

#include <climits>
#include <cstdint>
#include <iosfwd>

#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

// Value limits of a field. limitMode: 0 no bound given, 1 both, 2 only maxVal, 3 only minVal.
struct PhyFldLimits {
  int limitMode = 0;
  double minVal = 0.0;
  double maxVal = 1.0;
  // The magnitude of the given bounds; 1 when none is given.
  double limitScale = 1.0;
  double mxV4SrcZero = 1.0;
  bool srcZeroFldGtmxV = false;
  // Clamp inflow data into the bounds.
  bool limitInflowDat = false;

  // With limitInflowDat, clamps every component of t into the given bounds (a component that is no
  // number becomes maxVal, unless only minVal is given). Components above 1e-5 in magnitude are
  // noted on the debug log before ("tmp1") and after ("tmp2") clamping.
  void limitInflowValues(vTensor<double>& t) const;

  // The tracker of the values a field takes: the smallest and largest component given to
  // updateMinMax so far and how many tensors it was given (0: nothing tracked yet, and both
  // bounds 0).
  double trackedMin = 0.0;
  double trackedMax = 0.0;
  std::int64_t trackedCount = 0;

  // Widens the tracked bounds by every component of values; components that are no number are
  // passed over, and an empty tensor changes nothing.
  void updateMinMax(const vTensor<double>& values);
};

// "{", then until "}" (comments skipped): "minVal", "maxVal", "mxV4SrcZero" with a number,
// "srcZeroFldGtmxV" with a word (first character y/1 sets, n/0 clears, else unchanged),
// "limitInflowDat" with an int (negative: unchanged). Derives limitMode, limitScale and, when not
// given or negative, mxV4SrcZero = maxVal.
std::istream& operator>>(std::istream& in, PhyFldLimits& limits);
// One line of tab-separated keys and values: limitMode, minVal, maxVal, limitScale, mxV4SrcZero,
// srcZeroFldGtmxV, limitInflowDat, then trackedMin, trackedMax and trackedCount.
std::ostream& operator<<(std::ostream& out, const PhyFldLimits& limits);

class phyTensorFieldMaker {
public:
  // Size of every index; -1: the field has the single mapped value mappFld.
  int tDim = -1;
  int tOrder = 0;
  // tTensorType number.
  int tType = 0;
  // Per component: the number of the basis-order description it uses (when tDim is not -1).
  vTensor<int> mappFldTensor;
  int crdSys = 0;
  phyF phyFld = phyF{0};
  phyF phyFldFlux = phyF{0};
  // The basis-order description of a field with tDim -1.
  int mappFld = 0;
  int regularity = INT_MAX;
  PhyFldLimits mnmxsrc;

  // mappFld when tDim is -1, else the mapped value of flat component 0.
  int getFirstMappedField() const;
  // BDM and BDKappa fields (18, 19): scale 1 and true. Otherwise scale = limitScale and true when a
  // bound was given; the convergence check then multiplies the field's tolerances by the scale.
  bool getConvergenceScale(double& scale) const;
};

// Plain words, keys in any order until "}" ("{" is accepted anywhere): crdSys, phyFld, phyFldFlux,
// tOrder, tDim, regularity, tType, mnmxsrc (a limits block), mappFld (an int when tDim is -1, else
// the keyed listing of a tensor of shape tOrder, tDim, tType; those keys must come first). Any
// other word stops.
std::istream& operator>>(std::istream& in, phyTensorFieldMaker& maker);
// One line: the keys and values above, tType before mappFld so that the block reads back whole.
std::ostream& operator<<(std::ostream& out, const phyTensorFieldMaker& maker);

}  // namespace qb

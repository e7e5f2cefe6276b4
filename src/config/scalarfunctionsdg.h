// The scalar function of a flag-data entry: a constant, a single rise to a final value, or a
// periodic pulse train (rise, plateau, fall, rest) in the time coordinate of a point, and the
// filling of a value tensor (and an integer flag tensor) from one or more such functions.
//
// Function keys, relative to the offsets (flags fo+k, data do+k):
//   flag 1 type (absent or 0 constant = data 0; 1 time function), 3 rise shape (3), 4 periods
//   (present and >= -1: periodic; > 0: a limit), 5 duty mode (0 fraction of the period, 1 fraction
//   net of half ramps, other: absolute plateau), 6 fall shape (rise shape), 7 index of the time
//   coordinate (last), 8 values as multiples of A, 9 times as multiples of T (1) or of the duty (2);
//   data 0 A, 1 rise time, 2 period T, 3 duty, 4 value at the end of the plateau, 5 fall time
//   (negative: the rise time), 6 start value, 7 value after the fall, 8 value at the end of a
//   period and after the last one, 9 start time.
#pragma once

#include <vector>

#include "config/flagdataset.h"
#include "tensor/phytensor.h"

namespace qb {

class ptCoords;

// The coordinates of a point (space, then time), appended to coords. The physics core, which
// keeps a point's coordinates, installs it; evaluating a time function at a point without it
// stops.
using PointCoordinatesFunction = void (*)(ptCoords& point, std::vector<double>& coords);
void setFlagDataPointCoordinates(PointCoordinatesFunction function);
PointCoordinatesFunction getFlagDataPointCoordinates();

template <class T, class Point>
class ScalarFunction {
public:
  virtual ~ScalarFunction() = default;
  // The value at the point (which may be null).
  virtual T evaluate(Point* point) const = 0;
};

class ScalarFunctionSDG : public ScalarFunction<double, ptCoords> {
public:
  ScalarFunctionSDG() = default;
  ScalarFunctionSDG(const FlagDataEntry* entryIn, int flagOffsetIn, int dataOffsetIn)
      : entry(entryIn), flagOffset(flagOffsetIn), dataOffset(dataOffsetIn) {}

  // The function at the point's time coordinate; a null point stands for four zero coordinates.
  // Allocates nothing once the point-coordinate buffer of the thread has its size.
  double evaluate(ptCoords* point) const override;

  // Shapes the value tensor (and, with wantFlags, the flag tensor) when it has no shape, then
  // writes the value of each term into the components its instruction selects. Layout keys of the
  // entry (absolute flags): 1 block stride B (100000), 2 term stride S (1000), 3 instruction offset
  // I (100), 4 function offset O (200), 5 flag-value offset F (300); index i starts its keys at
  // base = i*B. Shape: flag base+10 order, base+11 storage type and, when base+12 is present and
  // non-zero, the dimension itself; otherwise the dimension is dimension - |base+11| (a full tensor
  // of the caller's dimension without base+11). Terms: flag base+20 of them (1); term t has its
  // function at base+t*S+O, its instruction (componentSetT) at base+t*S+I and its flag value at
  // base+t*S+F. True when the entry held a key that the call read; without one an unshaped value
  // tensor is left unshaped.
  virtual bool evaluateFields(ptCoords* point, vTensor<double>& values, vTensor<int>& flags,
                              bool wantFlags, int index, int dimension);

  const FlagDataEntry* entry = nullptr; // not owned
  int flagOffset = 0;
  int dataOffset = 0;
  int updateFlag = 0; // when non-zero, time functions are refused

private:
  int flag(int k) const { return entry->getFlag(flagOffset + k); }
  double datum(int k) const { return entry->getData(dataOffset + k); }
  bool anyFlagFrom(int start) const;
  void writeTerm(int instructionKey, int instruction, double value, int flagValue,
                 vTensor<double>& values, vTensor<int>& flags, bool wantFlags) const;
};

}  // namespace qb

/*
 * Evaluates functions of time described by numbered flags and data, and fills tensors with the
 * results. evaluateFields shapes the tensors from the entry's keys, then for each term points
 * flagOffset and dataOffset at that term's function, calls evaluate for its value and lets
 * writeTerm put it on the chosen components. evaluate yields a constant, a single delayed ramp or
 * a periodic pulse. Terms are written in order, so a later one overwrites an earlier one where
 * they meet. A non-constant function at a non-null point needs the coordinate function installed
 * beforehand.
 */
#include "config/scalarfunctionsdg.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "numerics/phytensorfieldmakerint.h"

namespace qb {

namespace {

// Default layout of the keys of a tensor filling.
constexpr int kBlockStride = 100000;
constexpr int kTermStride = 1000;
constexpr int kInstructionOffset = 100;
constexpr int kFunctionOffset = 200;
constexpr int kFlagValueOffset = 300;

bool present(int flagValue) { return flagValue != kUnsetFlagValue; }

// A stored value equal to kUnsetFlagValue counts as absent, just like a missing key.
int flagOr(const FlagDataEntry& entry, long long key, int absent) {
  const int v = entry.getFlag(static_cast<int>(key));
  return present(v) ? v : absent;
}

// A key of the filling layout, checked to stay an int.
int layoutKey(long long key) {
  // Keys are summed as long long so that the overflow is seen here: index 30000 with the default
  // stride gives 3000000000, which stops the run instead of wrapping to another entry's key.
  if (key > INT_MAX || key < INT_MIN)
    QB_FATAL("a key of the tensor filling does not fit an integer: " + std::to_string(key) + "\n");
  return static_cast<int>(key);
}

double ramp(double t, double duration, int shape) {
  return rampFunction(t, duration, shape, nullptr, false);
}

PointCoordinatesFunction gPointCoordinates = nullptr;

void resetPointCoordinates() { gPointCoordinates = nullptr; }

// Installed once by the physics core at start-up.
const StateResetRegistrar kPointCoordinatesReset("flag-data point coordinates",
                                                 StateScope::PerProcess, &resetPointCoordinates);

// The point's coordinates; the buffer keeps its size between calls.
const std::vector<double>& coordinatesOf(ptCoords* point) {
  // The returned reference is good until this thread's next call, which refills the same buffer. A
  // null point yields four zeros, so a function then sees time 0.
  thread_local std::vector<double> coords;
  coords.clear();
  if (point == nullptr) {
    coords.assign(4, 0.0);
  } else {
    if (gPointCoordinates == nullptr) QB_FATAL("the coordinates of a point are not available\n");
    gPointCoordinates(*point, coords);
  }
  return coords;
}

} // namespace

void setFlagDataPointCoordinates(PointCoordinatesFunction function) {
  gPointCoordinates = function;
}
PointCoordinatesFunction getFlagDataPointCoordinates() { return gPointCoordinates; }

double ScalarFunctionSDG::evaluate(ptCoords* point) const {
  QB_CHECK(entry != nullptr, "a scalar function has no flag-data entry\n");
  const int type = flag(1);
  // Constants are answered before the coordinates are fetched, so they work even when no
  // coordinate function is installed.
  if (!present(type) || type == 0) return datum(0);
  if (updateFlag != 0) QB_FATAL("update the function\n");
  const std::vector<double>& coords = coordinatesOf(point);
  if (type != 1) QB_FATAL("invalid type\n");

  const int timeKey = flag(7);
  // Without an explicit index the last coordinate is taken as the time.
  const int timeIndex = present(timeKey) ? timeKey : static_cast<int>(coords.size()) - 1;
  if (timeIndex < 0 || timeIndex >= static_cast<int>(coords.size()))
    QB_FATAL("the time coordinate " + std::to_string(timeIndex) + " of a scalar function is not one of the point's " +
             std::to_string(coords.size()) + " coordinates\n");
  double t = coords[static_cast<std::size_t>(timeIndex)];

  const int periods = flag(4);
  // A count of 0 or -1 repeats without end, since the limit further down applies to positive
  // counts only. An unset count means a single ramp.
  const bool periodic = present(periods) && periods >= -1;
  const int dutyModeKey = flag(5);
  const int dutyMode = present(dutyModeKey) ? dutyModeKey : 0;
  const double period = datum(2);
  const double duty = datum(3);
  double s = 1.0;
  bool timeScaled = false;
  if (periodic) {
    const int scaling = flag(9);
    timeScaled = present(scaling) && scaling != 0;
    // Delay, rise and fall may be given as fractions. With period 10, duty 0.4 and duty mode 0, a
    // rise of 0.1 lasts 1 under scaling 1 (of the period) and 0.4 under scaling 2 (of the duty
    // time 4). Modes other than 0 and 1 hold duty as a time already, so it is not multiplied by
    // the period.
    if (scaling == 1) s = period;
    else if (scaling == 2) s = (dutyMode == 0 || dutyMode == 1) ? duty * period : duty;
  }
  const double timeFactor = timeScaled ? s : 1.0;
  t -= datum(9) * timeFactor;

  const double A = datum(0);
  // When flag 8 is 1, the other levels are given as multiples of A.
  const double valueFactor = flag(8) == 1 ? A : 1.0;
  const double V0 = datum(6) * valueFactor;
  if (t < 0.0) return V0;

  const double rise = datum(1) * timeFactor;
  const int riseShapeKey = flag(3);
  const int riseShape = present(riseShapeKey) ? riseShapeKey : 3;
  if (!periodic) return t < rise ? ramp(t, rise, riseShape) * (A - V0) + V0 : A;

  // The period number would be meaningless for a period that is not positive.
  if (!(period > 0.0)) QB_FATAL("the period of a periodic scalar function is not positive\n");
  const double V2 = datum(8) * valueFactor;
  // With period 10, t = 23 gives k = 2 and a local time of 3. If only 2 periods are asked for, the
  // function has ended and stays at V2.
  const double k = std::floor(t / period);
  if (periods > 0 && k >= periods) return V2;
  t -= k * period;
  // Each period starts again from V0, so the value jumps at the boundary when V2 differs from V0.
  if (t < rise) return ramp(t, rise, riseShape) * (A - V0) + V0;

  double fall = datum(5);
  // A negative fall copies the rise, which is already scaled and must not be scaled twice.
  if (fall < 0.0) fall = rise;
  else fall *= timeFactor;
  const int fallShapeKey = flag(6);
  const int fallShape = present(fallShapeKey) ? fallShapeKey : riseShape;

  double plateau = 0.0;
  // Mode 1 counts half of each ramp as duty time: period 10, duty 0.5, rise 1 and fall 1 give f =
  // 0.5 - 0.05 - 0.05 = 0.4 and a plateau of 4. It accepts shapes 1 and 2 only, so the default
  // rise shape 3 stops here. Mode 0 gives the plateau the whole duty share, 5 in this example;
  // other modes read duty as the plateau's length.
  if (dutyMode == 1) {
    if (riseShape != 1 && riseShape != 2) QB_FATAL("invalid fcnT1\n");
    double f = duty - rise * 0.5 / period;
    if (fallShape != 1 && fallShape != 2) QB_FATAL("invalid fcnT2\n");
    f -= fall * 0.5 / period;
    if (f > 1.0) QB_FATAL("f should remain below 1\n");
    plateau = f * period;
  } else if (dutyMode == 0) {
    if (duty > 1.0) QB_FATAL("f should remain below 1\n");
    plateau = duty * period;
  } else {
    plateau = duty;
  }

  const double V3 = datum(4) * valueFactor;
  // The rest of the period goes from A to V3 over the plateau, from V3 to V4 over the fall and
  // from V4 to V2 over what remains. With rise 1, plateau 4, fall 1 and period 10, t = 7 is 1 into
  // a last stretch of 4.
  double d = t - rise;
  if (d < plateau) return ramp(d, plateau, 1) * (V3 - A) + A;
  d -= plateau;
  const double V4 = datum(7) * valueFactor;
  if (d < fall) return ramp(d, fall, fallShape) * (V4 - V3) + V3;
  return ramp(d - fall, period - rise - plateau - fall, 1) * (V2 - V4) + V4;
}

bool ScalarFunctionSDG::anyFlagFrom(int start) const {
  for (int k = 0; k < 10; ++k)
    if (entry->hasFlag(start + k)) return true;
  return false;
}

bool ScalarFunctionSDG::evaluateFields(ptCoords* point, vTensor<double>& values,
                                       vTensor<int>& flags, bool wantFlags, int index,
                                       int dimension) {
  QB_CHECK(entry != nullptr, "a scalar function has no flag-data entry\n");
  const FlagDataEntry& e = *entry;
  // These five layout keys are read without the block base, so all blocks of an entry share one
  // layout.
  const long long blockStride = flagOr(e, 1, kBlockStride);
  const long long termStride = flagOr(e, 2, kTermStride);
  const long long instructionOffset = flagOr(e, 3, kInstructionOffset);
  const long long functionOffset = flagOr(e, 4, kFunctionOffset);
  const long long flagValueOffset = flagOr(e, 5, kFlagValueOffset);
  // With the default layout, index 2 and term 1 have their instruction at 201100, function at
  // 201200 and flag value at 201300. An index of 0 or below uses the block at 0.
  const long long base = index > 0 ? index * blockStride : 0;

  bool found = false;
  // A tensor that arrives with a shape keeps it and its values; the terms write over them.
  const bool hadShape = !values.isEmpty();
  if (hadShape) {
    if (!wantFlags) found = true;
  } else {
    const int orderKey = layoutKey(base + 10);
    const int typeKey = layoutKey(base + 11);
    const int absoluteKey = layoutKey(base + 12);
    const int order = flagOr(e, orderKey, 0);
    int storage = static_cast<int>(tenFULL);
    int tensorDimension = dimension;
    if (e.hasFlag(typeKey)) {
      storage = e.getFlag(typeKey);
      const int absolute = e.getFlag(absoluteKey);
      tensorDimension = present(absolute) && absolute != 0 ? storage : dimension - std::abs(storage);
    }
    if (e.hasFlag(orderKey) || e.hasFlag(typeKey) || e.hasFlag(absoluteKey)) found = true;
    if (order < 0 || order > 3)
      QB_FATAL("tensor order " + std::to_string(order) + " of a flag-data entry is not 0 to 3\n");
    if (storage < static_cast<int>(tenFULL) || storage > static_cast<int>(tenSYM12))
      QB_FATAL("tensor storage type " + std::to_string(storage) +
               " of a flag-data entry is not 0 to 3\n");
    if (order > 0 && tensorDimension < 1)
      QB_FATAL("tensor dimension " + std::to_string(tensorDimension) +
               " of a flag-data entry is not positive\n");
    values.setOrderDimType(order, tensorDimension, static_cast<tTensorType>(storage));
    values.setValue(0.0);
    if (wantFlags) {
      flags.setOrderDimType(order, tensorDimension, static_cast<tTensorType>(storage));
      flags.setValue(0);
    }
  }

  const int termsKey = layoutKey(base + 20);
  // Without a count one term is still evaluated, so a lone function needs no extra key.
  const int terms = flagOr(e, termsKey, 1);
  if (e.hasFlag(termsKey)) found = true;
  if (terms > kMaxInputEntries)
    QB_FATAL("a flag-data entry asks for " + std::to_string(terms) + " terms\n");
  for (int term = 0; term < terms; ++term) {
    const long long termBase = base + term * termStride;
    const int instructionKey = layoutKey(termBase + instructionOffset);
    const int flagValueKey = layoutKey(termBase + flagValueOffset);
    // evaluate and anyFlagFrom work from these members, so they must be set before either is
    // called for the term.
    flagOffset = dataOffset = layoutKey(termBase + functionOffset);
    const double value = evaluate(point);
    int flagValue = 1;
    if (wantFlags && e.hasFlag(flagValueKey)) {
      flagValue = e.getFlag(flagValueKey);
      found = true;
    }
    // A term without an instruction fills the whole tensor when only values are wanted, but writes
    // nothing when flags are wanted too.
    int instruction = wantFlags ? static_cast<int>(cs_none) : static_cast<int>(cs_all);
    if (e.hasFlag(instructionKey)) {
      instruction = e.getFlag(instructionKey);
      found = true;
    }
    writeTerm(instructionKey, instruction, value, flagValue, values, flags, wantFlags);
    if (!found)
      found = anyFlagFrom(flagOffset) || anyFlagFrom(instructionKey) || anyFlagFrom(flagValueKey);
  }
  // Drops the zero tensor shaped above, so that an entry with no relevant key leaves values empty
  // as it came.
  if (!found && !hadShape) values.clear();
  return found;
}

void ScalarFunctionSDG::writeTerm(int instructionKey, int instruction, double value, int flagValue,
                                  vTensor<double>& values, vTensor<int>& flags,
                                  bool wantFlags) const {
  // Must come before the range check, so that a term that writes nothing needs no flag tensor
  // either.
  if (instruction == cs_none) return;
  if (instruction < cs_all || instruction >= cs_mirror) {
    console() << "instructionT\n";
    if (instruction == cs_mirror) console() << componentSetName(cs_mirror) << "\n";
    else console() << instruction << "\n";
    QB_FATAL("Invlaid instructionT\n");
  }
  if (wantFlags) {
    if (flags.isEmpty()) QB_FATAL("(data == NULL)!\n");
    if (flags.getOrder() != values.getOrder() || flags.numComponents() != values.numComponents())
      QB_FATAL("the flag tensor of a flag-data entry does not have the shape of its value tensor\n");
  }
  const int order = values.getOrder();
  // Component a of the first column (last index 0).
  const auto setFirstColumn = [&](int a) {
    *values.data->lastIndexZeroPtr(a) = value;
    if (wantFlags) *flags.data->lastIndexZeroPtr(a) = flagValue;
  };
  const auto setAt = [&](const indexTriple& at) {
    values(at) = value;
    if (wantFlags) flags(at) = flagValue;
  };
  const int firstColumn = values.numComponentsLastIndexZero();
  switch (static_cast<componentSetT>(instruction)) {
  case cs_all:
    values.setValue(value);
    if (wantFlags) flags.setValue(flagValue);
    break;
  case cs_lastZero:
    for (int a = 0; a < firstColumn; ++a) setFirstColumn(a);
    break;
  case cs_normal: setFirstColumn(0); break;
  case cs_tangential:
    // A vector's only index is also its last, so its tangential part is reached by index, from 1
    // on, and not through the first column.
    if (order == 1) {
      for (int i = 1; i < values.numComponents(); ++i) setAt({i, 0, 0});
    } else {
      for (int a = 1; a < firstColumn; ++a) setFirstColumn(a);
    }
    break;
  case cs_componentZeroIndexTangential:
    for (int a = 1; a < firstColumn; ++a) setFirstColumn(a);
    break;
  case cs_diagonal: {
    if (order != 2) QB_FATAL("(tensorOrder != 2)\n");
    const int n = values.data->dimensionEntries()[0];
    for (int k = 0; k < n; ++k) setAt({k, k, 0});
    break;
  }
  // Writes count = c2 * dims[0] + c1 components, the j-th at start + j * step in each index.
  // Without step keys that is the start component alone. With one, it runs to the end of the first
  // dimension: a 3 by 3 tensor, start (1, 0) and steps of 1 give count 2, hence (1, 0) and (2, 1).
  case cs_componentSetOneStepLoop: {
    if (order < 1)
      QB_FATAL("componentSetOneStepLoop needs a tensor of order 1 to 3\n");
    const int* dims = values.data->dimensionEntries();
    int start[3] = {0, 0, 0};
    int step[3] = {1, 1, 1};
    bool anyStep = false;
    for (int q = 0; q < order; ++q) {
      start[q] = flagOr(*entry, instructionKey + 10LL + q, 0);
      const int stepKey = layoutKey(instructionKey + 20LL + q);
      if (entry->hasFlag(stepKey)) {
        // Once one step key is given, an index without its own still advances by 1; holding it
        // fixed takes an explicit step of 0.
        step[q] = entry->getFlag(stepKey);
        anyStep = true;
      }
    }
    const long long c1 = flagOr(*entry, instructionKey + 1LL, anyStep ? -start[0] : 1);
    const long long c2 = flagOr(*entry, instructionKey + 2LL, anyStep ? 1 : 0);
    const long long count = c2 * dims[0] + c1;
    if (count > kMaxInputEntries)
      QB_FATAL("componentSetOneStepLoop asks for " + std::to_string(count) + " components\n");
    for (long long j = 0; j < count; ++j) {
      indexTriple at{0, 0, 0};
      for (int q = 0; q < order; ++q) {
        const long long i = start[q] + j * step[q];
        // Indices are not clipped: start 0 and step 2 in dimension 3 give count 3 by default and
        // stop at index 4. Setting c1 = 2 and c2 = 0 writes just 0 and 2.
        if (i < 0 || i >= dims[q])
          QB_FATAL("componentSetOneStepLoop reaches index " + std::to_string(i) + " of a dimension " +
                   std::to_string(dims[q]) + "\n");
        at[static_cast<std::size_t>(q)] = static_cast<int>(i);
      }
      setAt(at);
    }
    break;
  }
  default: break;
  }
}

}  // namespace qb

/*
 * Fills the prescribed stress, velocity and, in the action form, displacement of a boundary point
 * for a set of numbered test loads, together with the flags that mark prescribed entries. A load
 * number is looked up first among the loads that have a function of their own, then in a constant
 * table whose rows are chosen by boundary flag and hold actions applied in order. Both routes read
 * the point and run values through one LoadContext and write straight into the caller's tensors;
 * nothing is kept between calls. Entries a load does not address keep what the caller stored
 * there. An unknown number stops the run.
 */
#include "physics/sl/slboundaryloads.h"

#include <cmath>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/smoothsteps.h"

namespace qb {

double solidLoadRamp(double t, double T, double A) {
  if (t >= T) return A;
  const double s = t / T;
  return A * (3.0 - 2.0 * s) * s * s;
}

// The E entries of the table, load10 and load231 all take their time history from here, so a
// change to these arguments shifts every one of them.
double solidLoadTransition(double t, double T, double A) {
  return infinitelySmoothTransition(t, nullptr, T, A, 0.0, 0.0, false);
}

// Time factor of numbers 12 and 15; number 13 forms its own half sine in load12 instead.
double solidLoadPulse(double t, double T) { return cubicBSplineBump(t, T, true); }

namespace {

constexpr double kPi = 3.14159265358979323846;
// Slack that patchCoordinate allows below 0 and above 1, in normalised units, so that rounding at
// a patch edge does not stop the run.
constexpr double kPatchTolerance = 1e-6;

// ---- the loads that are plain assignments, as data ----

// value = offset + f(T, A) with f: the constant A, the ramp R(T, A), the transition E(T, A), or
// A times loadParameters[0].
enum class LoadFn : unsigned char { Const, Ramp, Transition, LoadParameter0 };
struct LoadValue {
  LoadFn fn = LoadFn::Const;
  double T = 0.0;
  double A = 0.0;
  double offset = 0.0;
};
constexpr LoadValue C(double value) { return {LoadFn::Const, 0.0, value, 0.0}; }
constexpr LoadValue R(double T, double A) { return {LoadFn::Ramp, T, A, 0.0}; }
// The offset is added to the transition. Number 227 pairs A = -0.0165 with offset 0.0165, so the
// two cancel once the transition has reached A.
constexpr LoadValue E(double T, double A, double offset = 0.0) {
  return {LoadFn::Transition, T, A, offset};
}
constexpr LoadValue LP0(double factor) { return {LoadFn::LoadParameter0, 0.0, factor, 0.0}; }

enum class Op : unsigned char {
  None,
  TractionFree,    // S := 0, fS := 1 (all)
  Clamped,         // V := 0, fV := 1 (all)
  ClampedU,        // clamped, and U := 0 (all) with the action form
  TractionFreeAndClamped,
  SetS,            // S(i, j) = value, fS(i, j) = flag (flag -1: untouched)
  SetV,            // V(i) = value, fV(i) = flag
  SetU,            // U(i) = value (action form only; flags follow the velocity's)
  FlagSAll,        // fS := 1 (all)
  ZeroSRows,       // S(k, 0) = 0, fS(k, 0) = 1 for i <= k < d
  FatalFlag        // prints the flag and stops with message i
};
// The index i has three uses: a component for the Set operations, the first row for ZeroSRows, and
// the position in kFlagMessages for FatalFlag. Only SetS reads the flag.
struct LoadAction {
  Op op = Op::None;
  int i = 0;
  int j = 0;
  LoadValue value{};
  int flag = 1;
};
constexpr LoadAction TF() { return {Op::TractionFree, 0, 0, {}, 1}; }
constexpr LoadAction Clamp() { return {Op::Clamped, 0, 0, {}, 1}; }
constexpr LoadAction ClampU() { return {Op::ClampedU, 0, 0, {}, 1}; }
constexpr LoadAction S(int i, int j, LoadValue v, int flag = 1) { return {Op::SetS, i, j, v, flag}; }
constexpr LoadAction V(int i, LoadValue v) { return {Op::SetV, i, 0, v, 1}; }
constexpr LoadAction U(int i, LoadValue v) { return {Op::SetU, i, 0, v, -1}; }

const char* const kFlagMessages[] = {"flag does not exist.\n", "invalid flag"};

// One row: the boundary flags it applies to (none listed: every flag no earlier row of the same
// number took) and its actions in order.
struct LoadRow {
  // Both ends of the number range are inclusive, so one row can serve 400 to 499.
  int icbcLow, icbcHigh;
  std::array<int, 4> flags;
  // Unused slots of flags hold 0, so the search must stop at this count; otherwise boundary flag 0
  // would match nearly every row. A count of 0 marks the row for unlisted flags.
  int numFlags;
  std::array<LoadAction, 4> actions;
  int numActions;
};

// Sizes come from the braced lists. A fifth flag or action would index past the arrays, which a
// constexpr table turns into a compile error rather than a bad write.
template <std::size_t NF, std::size_t NA>
constexpr LoadRow row(int low, int high, const int (&flags)[NF], const LoadAction (&actions)[NA]) {
  LoadRow r{low, high, {{0, 0, 0, 0}}, static_cast<int>(NF), {}, static_cast<int>(NA)};
  for (std::size_t k = 0; k < NF; ++k) r.flags[k] = flags[k];
  for (std::size_t k = 0; k < NA; ++k) r.actions[k] = actions[k];
  return r;
}
// Separate from row because an empty flag list cannot be passed as an array: its size would have
// to be zero.
template <std::size_t NA>
constexpr LoadRow otherwise(int low, int high, const LoadAction (&actions)[NA]) {
  LoadRow r{low, high, {{0, 0, 0, 0}}, 0, {}, static_cast<int>(NA)};
  for (std::size_t k = 0; k < NA; ++k) r.actions[k] = actions[k];
  return r;
}

constexpr LoadRow kLoadRows[] = {
    row(4, 4, {22, 26, 28}, {S(1, 0, C(0)), S(2, 0, C(0)), V(0, C(0)), U(0, C(0))}),
    row(4, 4, {24, 30, 32}, {TF()}),
    row(4, 4, {34}, {TF(), S(1, 0, C(1.0))}),
    otherwise(4, 4, {LoadAction{Op::FatalFlag, 0, 0, {}, 1}}),
    row(7, 7, {5}, {ClampU()}),
    row(7, 7, {4}, {TF(), S(0, 0, C(-1.0))}),
    otherwise(7, 7, {TF()}),
    row(14, 14, {3, 4, 6, 7}, {TF()}),
    row(14, 14, {5}, {S(1, 0, C(0)), V(0, C(0))}),
    row(14, 14, {8}, {S(1, 0, C(0)), V(0, E(0.002, 10))}),
    row(16, 16, {5}, {ClampU()}),
    row(16, 16, {3}, {TF(), S(1, 0, R(0.1, 0.5))}),
    otherwise(16, 16, {TF()}),
    otherwise(21, 21, {LoadAction{Op::FlagSAll}, LoadAction{Op::ZeroSRows, 0}}),
    row(111, 111, {3, 5}, {TF()}),
    row(111, 111, {4, 8}, {S(1, 0, C(0)), V(0, C(0))}),
    row(111, 111, {6, 7}, {S(1, 0, C(0), 0), V(0, E(0.002, 10))}),
    otherwise(111, 111, {LoadAction{Op::FatalFlag, 1, 0, {}, 1}}),
    row(200, 200, {3}, {S(0, 0, C(0)), S(1, 0, E(0.5, 0.1))}),
    row(200, 200, {5}, {V(0, C(0)), S(1, 0, C(0))}),
    otherwise(200, 200, {TF()}),
    row(201, 201, {3}, {V(1, C(0)), V(0, E(0.2, 0.1))}),
    row(201, 201, {5}, {V(0, C(0)), S(1, 0, C(0))}),
    otherwise(201, 201, {TF()}),
    row(202, 202, {3}, {S(0, 0, C(0)), V(1, E(0.2, 0.1))}),
    row(202, 202, {5}, {V(0, C(0)), S(1, 0, C(0))}),
    otherwise(202, 202, {TF()}),
    row(210, 210, {2, 4}, {S(1, 0, C(0)), S(0, 0, R(0.01, 0.0135))}),
    otherwise(210, 210, {TF()}),
    row(211, 211, {2, 4}, {S(1, 0, C(0)), S(0, 0, R(1, 0.057))}),
    otherwise(211, 211, {TF()}),
    row(212, 212, {2, 4}, {S(1, 0, C(0)), S(0, 0, R(0.01, 0.0135))}),
    otherwise(212, 212, {TF()}),
    row(213, 213, {3, 6}, {S(1, 0, C(0)), V(0, C(0))}),
    row(213, 213, {4}, {S(1, 0, C(0)), V(0, R(10, 0.005))}),
    otherwise(213, 213, {TF()}),
    row(214, 214, {4}, {S(0, 0, R(15, -0.05)), S(1, 0, C(0))}),
    row(214, 214, {2}, {V(0, C(0)), V(1, C(0))}),
    otherwise(214, 214, {TF()}),
    row(215, 215, {4}, {S(0, 0, C(0)), S(1, 0, R(10, 0.015))}),
    row(215, 215, {2}, {V(0, C(0)), V(1, C(0))}),
    otherwise(215, 215, {TF()}),
    row(216, 216, {2}, {V(0, C(0)), V(1, C(0))}),
    row(216, 216, {3}, {S(1, 0, C(0)), S(0, 0, R(0.01, 0.00675))}),
    row(217, 217, {5}, {V(0, R(100, -0.001)), V(1, C(0))}),
    row(217, 217, {2}, {V(0, C(0)), V(1, C(0))}),
    otherwise(217, 217, {TF()}),
    row(218, 218, {2, 5}, {V(0, C(0)), S(0, 1, C(0))}),
    row(218, 218, {4}, {V(0, R(0.1, -0.03)), S(0, 1, C(0))}),
    otherwise(218, 218, {TF()}),
    row(220, 220, {3, 6}, {V(0, C(0)), S(0, 1, C(0))}),
    row(220, 220, {5}, {V(0, E(0.02, 0.96)), S(0, 1, C(0))}),
    otherwise(220, 220, {TF()}),
    row(221, 221, {2, 3, 6}, {V(0, C(0)), S(0, 1, C(0))}),
    row(221, 221, {5}, {V(0, E(0.02, 1.92)), S(0, 1, C(0))}),
    otherwise(221, 221, {TF()}),
    row(222, 222, {2, 3, 6}, {V(0, C(0)), S(0, 1, C(0))}),
    row(222, 222, {5}, {S(0, 0, E(0.002, 10)), S(0, 1, C(0))}),
    otherwise(222, 222, {TF()}),
    row(223, 223, {4}, {S(0, 0, C(0)), S(0, 1, E(0.002, 10))}),
    row(223, 223, {6}, {V(0, C(0)), V(1, C(0))}),
    otherwise(223, 223, {TF()}),
    row(224, 224, {3, 7}, {V(0, C(0)), S(0, 1, C(0))}),
    row(224, 224, {5, 6}, {S(0, 0, E(0.002, 10)), S(0, 1, C(0))}),
    otherwise(224, 224, {TF()}),
    row(225, 225, {2, 3, 5}, {V(0, C(0)), S(0, 1, C(0))}),
    row(225, 225, {4}, {S(0, 1, C(0)), V(0, LP0(0.5))}),
    otherwise(225, 225, {TF()}),
    row(226, 226, {2, 4}, {S(1, 0, C(0)), V(0, E(0.2, 0.0125))}),
    otherwise(226, 226, {TF()}),
    row(227, 227, {6}, {S(1, 0, C(0)), V(0, E(0.1, -0.0165, 0.0165))}),
    row(227, 227, {2}, {S(1, 0, C(0)), V(0, C(0))}),
    otherwise(227, 227, {TF()}),
    row(228, 228, {5}, {S(1, 0, C(0)), S(0, 0, R(0.01, 0.003375))}),
    row(228, 228, {3}, {V(0, C(0)), S(0, 1, C(0))}),
    otherwise(228, 228, {TF()}),
    row(229, 229, {5}, {S(1, 0, C(0)), V(0, R(0.01, 0.0002325))}),
    row(229, 229, {3}, {V(0, C(0)), S(0, 1, C(0))}),
    otherwise(229, 229, {TF()}),
    otherwise(230, 230, {Clamp()}),
    otherwise(400, 499, {LoadAction{Op::TractionFreeAndClamped}}),
    row(2000, 2000, {3}, {S(1, 0, C(0)), S(0, 0, C(1))}),
    row(2000, 2000, {5}, {V(0, C(0)), V(1, C(0))}),
    otherwise(2000, 2000, {TF()}),
};

// ---- evaluation ----

struct LoadContext {
  const SLTestLoadPoint& p;
  const SLTestLoadRunValues& run;
  // Held by reference, so the tensors are written even through a const context. U is dereferenced
  // only when the formulation is 2.
  SLBoundaryTensors& out;
};

double valueOf(const LoadValue& v, const LoadContext& c) {
  switch (v.fn) {
    // The constant and load-parameter cases leave the offset out; C and LP0 set it to 0, so an
    // offset added to either would have no effect without a change here.
    case LoadFn::Const: return v.A;
    case LoadFn::Ramp: return v.offset + solidLoadRamp(c.p.t, v.T, v.A);
    case LoadFn::Transition: return v.offset + solidLoadTransition(c.p.t, v.T, v.A);
    // Number 225 on flag 4 uses factor 0.5, so a first load parameter of 2 gives a velocity of 1.
    case LoadFn::LoadParameter0: return v.A * c.run.loadParameters[0];
  }
  return 0.0;
}

[[noreturn]] void beyondDimension(const LoadContext& c, const std::string& component) {
  QB_FATAL("test load " + std::to_string(c.p.icbcNumber) + " on boundary flag " +
           std::to_string(c.p.boundaryFlag) + " addresses " + component +
           " beyond the dimension " + std::to_string(c.p.dim) + "\n");
}
// Tests the upper bound only; indices are expected to be non-negative, as they are throughout the
// table.
void requireStress(const LoadContext& c, int i, int j) {
  if (i >= c.p.dim || j >= c.p.dim)
    beyondDimension(c, "stress component (" + std::to_string(i) + ", " + std::to_string(j) + ")");
}
void requireVelocity(const LoadContext& c, int i) {
  if (i >= c.p.dim) beyondDimension(c, "velocity component " + std::to_string(i));
}

bool actionForm(const LoadContext& c) { return c.p.formulation == 2; }

// Leaves V and fV alone, just as clamped leaves S and fS alone. Applying both therefore marks
// stress and velocity as prescribed together, which is what TractionFreeAndClamped does.
void tractionFree(const LoadContext& c) {
  *c.out.S = 0.0;
  *c.out.fS = 1;
}
void clamped(const LoadContext& c) {
  *c.out.V = 0.0;
  *c.out.fV = 1;
}
void clampedU(const LoadContext& c) {
  clamped(c);
  if (actionForm(c)) *c.out.U = 0.0;
}
void setS(const LoadContext& c, int i, int j, double value, int flag = 1) {
  (*c.out.S)(i, j) = value;
  // A negative flag stores the value and keeps the mark that was there.
  if (flag >= 0) (*c.out.fS)(i, j) = flag;
}
void setV(const LoadContext& c, int i, double value) {
  (*c.out.V)(i) = value;
  (*c.out.fV)(i) = 1;
}
// S(k, 0) = 0 with flag 1 for from <= k < d.
void zeroStressRows(const LoadContext& c, int from) {
  // Empty when from reaches the dimension, so callers that start at row 1 need no special case in
  // one dimension.
  for (int k = from; k < c.p.dim; ++k) setS(c, k, 0, 0.0);
}

[[noreturn]] void invalidFlag(const LoadContext& c, const char* message) {
  console() << "flag\t" << c.p.boundaryFlag << "\n";
  QB_FATAL(message);
}

// Checks every component the row addresses against the dimension, then applies its actions.
void applyRow(const LoadRow& r, const LoadContext& c) {
  // All checks run before the first write, so a row that does not fit the dimension stops without
  // leaving half-filled tensors. Number 4 on flag 22 addresses S(2, 0), for example, and so needs
  // three dimensions.
  for (int k = 0; k < r.numActions; ++k) {
    const LoadAction& a = r.actions[static_cast<std::size_t>(k)];
    if (a.op == Op::SetS) requireStress(c, a.i, a.j);
    if (a.op == Op::SetV || a.op == Op::SetU) requireVelocity(c, a.i);
  }
  for (int k = 0; k < r.numActions; ++k) {
    const LoadAction& a = r.actions[static_cast<std::size_t>(k)];
    switch (a.op) {
      case Op::None: break;
      case Op::TractionFree: tractionFree(c); break;
      case Op::Clamped: clamped(c); break;
      case Op::ClampedU: clampedU(c); break;
      case Op::TractionFreeAndClamped:
        tractionFree(c);
        clamped(c);
        break;
      case Op::SetS: setS(c, a.i, a.j, valueOf(a.value, c), a.flag); break;
      case Op::SetV: setV(c, a.i, valueOf(a.value, c)); break;
      case Op::SetU:
        // Outside the action form the entry is skipped, though its index has already been checked
        // against the dimension.
        if (actionForm(c)) (*c.out.U)(a.i) = valueOf(a.value, c);
        break;
      case Op::FlagSAll: *c.out.fS = 1; break;
      case Op::ZeroSRows: zeroStressRows(c, a.i); break;
      case Op::FatalFlag: invalidFlag(c, kFlagMessages[a.i]);
    }
  }
}

// The row of the point's number and flag (the number's unlisted-flags row when no listed one
// matches); null when the number has rows but none for the flag.
const LoadRow* findRow(int icbc, int flag, bool& numberFound) {
  numberFound = false;
  const LoadRow* fallback = nullptr;
  for (const LoadRow& r : kLoadRows) {
    if (icbc < r.icbcLow || icbc > r.icbcHigh) continue;
    // Set on the number alone, before any flag is compared. This lets the caller tell an unknown
    // number from a known one without a row for the flag, and lets hasSolidTestLoad pass an
    // arbitrary flag.
    numberFound = true;
    if (r.numFlags == 0) {
      // Remembered rather than returned, because a row listing the flag may still follow; the
      // first such row wins over later ones.
      if (fallback == nullptr) fallback = &r;
      continue;
    }
    for (int k = 0; k < r.numFlags; ++k)
      if (r.flags[static_cast<std::size_t>(k)] == flag) return &r;
  }
  return fallback;
}

// ---- the loads with their own logic ----

// 5, 6: flags ending in 5 clamp; the others are traction-free, and flag 131 carries a pressure.
void load5(const LoadContext& c) {
  if (c.p.boundaryFlag % 10 == 5)
    clampedU(c);
  else
    tractionFree(c);
  // Has to follow the branch above: 131 does not end in 5, so tractionFree has just zeroed the
  // component set here. The pressure is -1, or 0 when the scale parameter is negative.
  if (c.p.boundaryFlag == 131) setS(c, 0, 0, c.run.scaleParameter < 0.0 ? 0.0 : -1.0);
}

// 10: a smoothly switched-on load on one side.
void load10(const LoadContext& c) {
  // Only a negative parameter overrides the default, by its magnitude: -0.2 gives a rise time of
  // 0.2, while 0.2 or 0 leaves it at 0.1. The amplitude below works the same way with default 1.
  const double T1 = c.run.loadParameters[0] < 0.0 ? -c.run.loadParameters[0] : 0.1;
  const double A1 = c.run.loadParameters[1] < 0.0 ? -c.run.loadParameters[1] : 1.0;
  const double g = solidLoadTransition(c.p.t, T1, A1);
  const int flag = c.p.boundaryFlag;
  switch (c.p.dim) {
    case 1:
      if (flag == 2)
        setV(c, 0, g);
      else if (flag == 3)
        tractionFree(c);
      else
        setV(c, 0, 0.0);
      return;
    case 2:
      // Each of the two components gets exactly one condition: on flags 2 and 4 a stress for
      // component 0 and zero velocity for component 1, elsewhere the reverse. Flag 2 carries the
      // load, flag 4 a zero stress.
      if (flag == 2 || flag == 4) {
        setS(c, 0, 0, flag == 4 ? 0.0 : g);
        setV(c, 1, 0.0);
      } else {
        setS(c, 1, 0, 0.0);
        setV(c, 0, 0.0);
      }
      return;
    default:
      if (flag == 100) {
        tractionFree(c);
        setS(c, 0, 0, g);
      } else if (flag == 200) {
        tractionFree(c);
      } else {
        // Sliding side: zero stress in the rows from 1 on and zero velocity in component 0.
        zeroStressRows(c, 1);
        setV(c, 0, 0.0);
      }
  }
}

// Normalised patch coordinate with its range check.
double patchCoordinate(double value, const char* message) {
  if (value < -kPatchTolerance || value - 1.0 > kPatchTolerance) QB_FATAL(message);
  return value;
}
const char* const kXRange = "((xNormalized < -tol) || ((xNormalized - 1.0) > tol))\n";
const char* const kYRange = "((yNormalized < -tol) || ((yNormalized - 1.0) > tol))\n";

// 12, 13: clamped on flags ending in 07, else traction-free, and a pressure pulse on a patch.
void load12(const LoadContext& c) {
  const int flag = c.p.boundaryFlag;
  const int icbc = c.p.icbcNumber;
  if (flag % 100 == 7)
    clampedU(c);
  else
    tractionFree(c);
  const double A = c.run.loadParameters[0];
  const double T = c.run.pulseDuration;
  if (icbc == 12 && flag == 1002) {
    requireStress(c, 0, 0);
    double xn = 0.0, yn = 0.0;
    if (c.run.wideLoadPatch) {
      // Maps x in [0.75, 1.25] and y in [0.25, 0.75] to [0, 1]; x = 1 gives 0.5. The narrow patch
      // below covers [1.35, 1.45] by [0.45, 0.55].
      xn = (c.p.x - 0.75) * 2.0;
      yn = (c.p.y - 0.25) * 2.0;
    } else {
      xn = (c.p.x - 1.35) / 0.1;
      yn = (c.p.y - 0.45) / 0.1;
    }
    patchCoordinate(xn, kXRange);
    patchCoordinate(yn, kYRange);
    // The product of sines averages 4/π² over the unit square, so the factor π²/4 makes the mean
    // pressure on the patch A times the pulse, with a peak of about 2.47 A at the centre.
    setS(c, 0, 0,
         -(std::sin(kPi * xn) * A * std::sin(kPi * yn) * (kPi * kPi / 4.0) *
           solidLoadPulse(c.p.t, T)));
  } else if (icbc == 13 && (flag == 1001 || flag == 1002)) {
    double g = 0.0;
    // Half sine in time, 1 at t = T/2; from t = T on g stays 0. The test also keeps T = 0 out of
    // the division for t >= 0.
    if (c.p.t < T) {
      const double pulse = std::sin(kPi * c.p.t / T);
      g = pulse;
      const double xn = (c.p.x - 1.35) / 0.1;
      const double yn = (c.p.y - 0.45) / 0.1;
      if (xn > 0.0 && xn < 1.0)
        g = std::sin(kPi * xn) * A * std::sin(kPi * yn) * (kPi * kPi / 4.0) * pulse;
    }
    setS(c, 0, 0, -g);
  }
}

// 15: clamped on flag 3, else traction-free; flag 11 carries a sine-shaped pulse over [0, 1].
void load15(const LoadContext& c) {
  if (c.p.boundaryFlag == 3) {
    clampedU(c);
    return;
  }
  tractionFree(c);
  if (c.p.boundaryFlag != 11) return;
  const double x = patchCoordinate(c.p.x, kXRange);
  // In one direction the sine averages 2/π, so π/2 makes the mean pressure over [0, 1] equal to
  // the first load parameter times the pulse.
  setS(c, 0, 0,
       -std::sin(kPi * x) * c.run.loadParameters[0] * (kPi / 2.0) *
           solidLoadPulse(c.p.t, c.run.pulseDuration));
}

// 17, 20: tractions everywhere except the normal one of vertical sides, which carry a velocity
// history on the side facing +x.
void load17(const LoadContext& c) {
  *c.out.fS = 1;
  *c.out.fV = 0;
  // Swaps the condition of component 0 from stress to velocity by turning one flag off and the
  // other on; both blanket assignments above must come first.
  if (std::fabs(c.p.nx) > 0.9) {
    (*c.out.fS)(0, 0) = 0;
    (*c.out.fV)(0) = 1;
    for (int k = 1; k < c.p.dim; ++k) (*c.out.S)(k, 0) = 0.0;
    double v = 0.0;
    if (c.p.nx > 0.0) {
      const double t = c.p.t;
      // The pieces join without a jump: 0.15 at t = 0.5 from both sides, then a linear fall
      // through 0 at t = 0.75 to -0.45 at t = 1.5, held afterwards. A side with negative nx keeps
      // velocity 0.
      v = t < 0.5 ? 0.3 * t : (t < 1.5 ? 0.6 * (1.5 - t) - 0.45 : -0.45);
    }
    (*c.out.V)(0) = v;
  } else {
    for (int k = 0; k < c.p.dim; ++k) (*c.out.S)(k, 0) = 0.0;
  }
}

// 22: clamped on flag 2; a slowly rising shear-free push on flag 4; traction-free row 0 elsewhere.
void load22(const LoadContext& c) {
  const int flag = c.p.boundaryFlag;
  if (flag == 2) {
    clamped(c);
    return;
  }
  // Needs at least two dimensions. Flag 2 has returned by now, so clamping alone works in one
  // dimension too.
  requireStress(c, 0, 1);
  // Linear rise capped at t = 100: 0.25 at t = 50, 0.5 from t = 100 on.
  const double push = flag == 4 ? 0.5 * std::fmin(c.p.t / 100.0, 1.0) : 0.0;
  setS(c, 0, 0, push);
  setS(c, 0, 1, 0.0);
}

// 112: unit pressure on the side facing -x, sliding on the others.
void load112(const LoadContext& c) {
  if (std::fabs(c.p.nx) > 0.9) {
    // Holds the tangential components; in one dimension there are none and the loop is empty.
    for (int k = 1; k < c.p.dim; ++k) setV(c, k, 0.0);
    setS(c, 0, 0, c.p.nx < 0.0 ? 1.0 : 0.0);
  } else {
    zeroStressRows(c, 1);
    setV(c, 0, 0.0);
  }
}

// 231: clamped, with a smoothly rising velocity on the loaded sides.
void load231(const LoadContext& c) {
  const int flag = c.p.boundaryFlag;
  bool active = false;
  if (c.p.dim == 1)
    active = flag == 3;
  else if (c.p.dim == 2)
    active = flag == 3 || flag == 4;
  else
    QB_FATAL("Invalid dimension\n");
  // Marks every velocity component as prescribed, so the loaded sides need only replace the value
  // of component 0 afterwards. Coming after the dimension test, it writes nothing when the run
  // stops there.
  clamped(c);
  if (!active) return;
  double A = 0.1, T = 0.0;
  // The parameter count decides which defaults survive: with none A = 0.1 and T = 0, with one only
  // A is replaced, with two or more both are.
  if (c.run.numMaterialParameters >= 1) A = c.run.materialParameters[0];
  if (c.run.numMaterialParameters >= 2) T = c.run.materialParameters[1];
  (*c.out.V)(0) = solidLoadTransition(c.p.t, T, A);
}

using LoadFunction = void (*)(const LoadContext&);
struct SpecialLoad {
  int icbcLow, icbcHigh;
  LoadFunction apply;
};
// Numbers whose component addressing depends on the dimension check it themselves.
constexpr SpecialLoad kSpecialLoads[] = {
    {5, 6, load5},    {10, 10, load10}, {12, 13, load12},   {15, 15, load15}, {17, 17, load17},
    {20, 20, load17}, {22, 22, load22}, {112, 112, load112}, {231, 231, load231},
};

const SpecialLoad* findSpecial(int icbc) {
  for (const SpecialLoad& s : kSpecialLoads)
    if (icbc >= s.icbcLow && icbc <= s.icbcHigh) return &s;
  return nullptr;
}

// The loads of the dimension-sensitive functions above address rows 0 and 1 at most, except 10
// and 112, which stay within the dimension by construction.
void checkSpecial(const LoadContext& c) {
  switch (c.p.icbcNumber) {
    case 10:
      if (c.p.dim == 2) {
        requireStress(c, 1, 0);
        requireVelocity(c, 1);
      }
      break;
    case 5:
    case 6:
      if (c.p.boundaryFlag == 131) requireStress(c, 0, 0);
      break;
    default: break;
  }
}

}  // namespace

// True says only that the number is known, not that every boundary flag is accepted: number 4
// still stops on a flag it does not list.
bool hasSolidTestLoad(int icbcNumber) {
  if (findSpecial(icbcNumber) != nullptr) return true;
  bool found = false;
  findRow(icbcNumber, 0, found);
  return found;
}

bool applySolidTestLoad(const SLTestLoadPoint& point, const SLTestLoadRunValues& run,
                        SLBoundaryTensors& out) {
  const LoadContext c{point, run, out};
  const int icbc = point.icbcNumber;
  // False for the numbers served by load17 and load22. The load functions return nothing, so a new
  // special load needs its answer decided here.
  const bool followsVelocity = icbc != 17 && icbc != 20 && icbc != 22;
  // Special loads take precedence: a table row for a number also listed in kSpecialLoads would
  // never be reached.
  if (const SpecialLoad* special = findSpecial(icbc)) {
    checkSpecial(c);
    special->apply(c);
    return followsVelocity;
  }
  bool found = false;
  const LoadRow* r = findRow(icbc, point.boundaryFlag, found);
  if (!found) {
    console() << "loadNumber\t" << icbc << "\n";
    QB_FATAL("invalid loadNumber !\n");
  }
  // Null means a known number without a row for this flag, such as number 216 on flag 5; the
  // tensors then stay as the caller left them.
  if (r != nullptr) applyRow(*r, c);
  return followsVelocity;
}

}  // namespace qb

/*
 * Builds and hands out a grid of splices, where a cell is a simple shape with its kink or jump
 * rounded off by polynomials. The constructor prepares shared constraint sets, widths and empty
 * cells; setUp must then run buildCell over the grid before a cell can be evaluated. Combinations
 * of end kinds that a row does not support stay empty, which getSplice reports as null and
 * evaluate treats as fatal.
 */
#include "functions/functionsplicetable.h"

#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

RTypeDecoded decodeRType(int rType) {
  if ((rType >= 0) && (rType <= 3)) return {rType, true};
  if ((rType >= 4) && (rType <= 7)) return {rType - 4, false};
  if (rType == 8) return {-1, false};
  QB_PAUSED_ERROR("invalie rType\n");
}

// Inverse of decodeRType: order 2 gives 2 with the flag and 6 without. A negative order gives 8
// whatever the flag.
int encodeRType(int order, bool flag) {
  if (order < 0) return 8;
  if (order > 3) QB_PAUSED_ERROR("too high an order for regularization match\n");
  return flag ? order : order + 4;
}

FunctionSpliceTable::FunctionSpliceTable(double regEps, double tanRegEps, int smoothnessLevel)
    : defaultWidth_(regEps), smoothnessLevel_(smoothnessLevel) {
  for (int k = 0; k < 4; ++k) {
    for (int n = 0; n <= k; ++n) {
      // Set k holds orders 0 to k, so k = 2 constrains value, slope and second derivative. Match
      // entries take their targets from the neighbouring piece, zero entries fix them at 0.
      matchSets_[k].addEntry(n, 0);
      zeroSets_[k].addEntry(n, 1, 0.0);
    }
    matchSets_[k].ensureOrders();
    zeroSets_[k].ensureOrders();
  }
  rowWidths_.fill(-1.0);
  rowWidths_[6] = 0.5;
  rowWidths_[9] = (tanRegEps >= 0.0) ? tanRegEps : regEps * kPi;
  rows_.reserve(numRows * numRTypes * numRTypes);
  for (int k = 0; k < numRows * numRTypes * numRTypes; ++k)
    rows_.push_back(std::make_unique<FunctionSplice>(0));
  setDefaultIndices(smoothnessLevel);
}

// For level 2, t is 2 and f is 6, so row 0 defaults to cell (6, 2), regularized on the right side
// only. A negative level turns both into 8, and one above 3 stops the run.
void FunctionSpliceTable::setDefaultIndices(int level) {
  const int f = encodeRType(level, false), t = encodeRType(level, true);
  defaultI_ = {f, t, f, t, 1, t, t, 8, 8, t, 0};
  defaultJ_ = {t, t, t, f, t, t, t, t, t, 8, 0};
}

const ConstraintSet& FunctionSpliceTable::getConstraintSet(int order, bool flag) const {
  if (order < 0) return defaultConstraintSet_;
  if (order > 3) QB_PAUSED_ERROR("too high an order for regularization match\n");
  // Here the flag picks matching or zero conditions; it is not the side flag of an rType.
  return flag ? matchSets_[order] : zeroSets_[order];
}

void FunctionSpliceTable::checkIndices(int row, int i, int j) const {
  if ((row < 0) || (row >= numRows) || (i < 0) || (i > kDefaultIndex) || (j < 0) ||
      (j > kDefaultIndex))
    QB_PAUSED_ERROR("the splice table has no cell row " + std::to_string(row) + ", i " +
                    std::to_string(i) + ", j " + std::to_string(j) + "\n");
}

FunctionSplice& FunctionSpliceTable::cell(int row, int i, int j) {
  return *rows_[(row * numRTypes + i) * numRTypes + j];
}

FunctionSplice* FunctionSpliceTable::getSplice(int row, int i, int j) {
  checkIndices(row, i, j);
  if (i == kDefaultIndex) i = defaultI_[row];
  if (j == kDefaultIndex) j = defaultJ_[row];
  FunctionSplice& s = cell(row, i, j);
  return s.functions[0].empty() ? nullptr : &s;
}

void FunctionSpliceTable::evaluate(int row, double x, double& value, double& slope,
                                   bool wantSlope, int i, int j) {
  FunctionSplice* s = getSplice(row, i, j);
  if (i == kDefaultIndex) i = defaultI_[row];
  if (j == kDefaultIndex) j = defaultJ_[row];
  if (s == nullptr)
    QB_PAUSED_ERROR("the splice table cell row " + std::to_string(row) + ", i " +
                    std::to_string(i) + ", j " + std::to_string(j) + " was not built\n");
  s->evaluate(x, value, slope, wantSlope);
}

double FunctionSpliceTable::width(int row) const {
  return (rowWidths_[row] > 0.0) ? rowWidths_[row] : defaultWidth_;
}

int FunctionSpliceTable::copySet(FunctionSplice& s, int order, bool flag) const {
  // The splice gets its own copy because its joins point into its own list. Copies must be added
  // before setUpAll, since growth afterwards could move the sets.
  s.constraintSets.push_back(getConstraintSet(order, flag));
  return static_cast<int>(s.constraintSets.size()) - 1;
}

void FunctionSpliceTable::setUp() {
  for (int row = 0; row < numRows; ++row)
    for (int i = 0; i < numRTypes; ++i)
      for (int j = 0; j < numRTypes; ++j) buildCell(row, i, j);
}

void FunctionSpliceTable::buildCell(int row, int i, int j) {
  RTypeDecoded left = decodeRType(i), right = decodeRType(j);
  int oL = left.order, oR = right.order;
  const bool fL = left.flag, fR = right.flag;
  const bool bothNone = (oL == -1) && (oR == -1);
  const bool bothOrders = (oL >= 0) && (oR >= 0);
  FunctionSplice& s = cell(row, i, j);
  auto regularize = [&](bool toLeft, bool toRight, int XIndex, double w, int leftSet,
                        int rightSet) {
    s.addRegularization(toLeft, toRight, XIndex, s.addWidth(w), 0, leftSet, rightSet, false);
  };
  auto begin = [&](int numNormal) {
    s.setNumNormalFunctions(numNormal);
    s.generatorFlags.push_back({1, 0});
  };

  switch (row) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 6: {
    // Row 6 needs both sides reached; the others take either no conditions at all or orders on
    // both sides with at least one side reached.
    if (row == 6) {
      if (!(bothOrders && fL && fR)) return;
    } else if (!(bothNone || (bothOrders && (fL || fR)))) {
      return;
    }
    begin(2);
    switch (row) {
    case 0: s.setNormalFunction(0, 0, 0.0); s.setNormalFunction(1, 0, 1.0); break;
    case 1: s.setNormalFunction(0, 0, -1.0); s.setNormalFunction(1, 0, 1.0); break;
    case 2: s.setNormalFunction(0, 0, 0.0); s.setNormalFunction(1, 1, 1.0); break;
    case 3: s.setNormalFunction(0, 1, -1.0); s.setNormalFunction(1, 0, 0.0); break;
    default: s.setNormalFunction(0, 0, 0.0); s.setNormalFunction(1, 0, 1.0); break;
    }
    s.xOriginal = {(row == 6) ? 0.5 : 0.0};
    regularize(fL, fR, 0, width(row), copySet(s, oL, true), copySet(s, oR, true));
    break;
  }
  case 4: {
    if (!(bothNone || (bothOrders && fL && fR))) return;
    begin(1);
    s.setNormalFunction(0, 1, 1.0);
    s.xOriginal = {0.0};
    s.leftSideEndType = 4;
    // The left set is a zero set: with order 1 the rounding piece starts at x = 0 with value and
    // slope 0, so the even mirror joins smoothly.
    if (oL != -1) regularize(false, true, 0, width(5), copySet(s, oL, false), copySet(s, oR, true));
    break;
  }
  case 5: {
    if (!fL && !fR && bothOrders) return;
    // An end of kind 8 borrows the other end's order: i = 8 with j = 2 gives order 2 for both
    // sets, while fL stays false.
    if (oL == -1) oL = oR;
    if (oR == -1) oR = oL;
    begin(3);
    s.setNormalFunction(0, 0, 0.0);
    s.setNormalFunction(1, 1, 1.0);
    s.setNormalFunction(2, 0, 1.0);
    s.xOriginal = {0.0, 1.0};
    const int inner = copySet(s, oL, true), outer = copySet(s, oR, true);
    s.addEndRegularizations(fL, fR, 0, s.addWidth(width(5)), 0, inner, outer, false);
    break;
  }
  case 7:
  case 8: {
    if (!((i == 8) && (fR || (oR == -1)))) return;
    if (row == 7) {
      begin(1);
      s.setNormalFunction(0, 2, 1.0, 0.0, -1.0);
      s.leftSideEndType = 5;
    } else {
      begin(2);
      s.setNormalFunction(0, 0, 0.0);
      s.setNormalFunction(1, 3, 1.0, 0.0, 0.5);
    }
    s.xOriginal = {0.0};
    // Row 8 pins the value to 0 at x = 0, where it meets the constant; row 7 has no set there and
    // relies on the odd mirror.
    const int leftSet = (row == 7) ? -1 : copySet(s, 0, false);
    if (oR >= 0) regularize(false, true, 0, width(row), leftSet, copySet(s, oR, true));
    break;
  }
  case 9: {
    if (!((j == 8) && (fL || (oL == -1)))) return;
    begin(1);
    s.setNormalFunction(0, 6, 1.0);
    // One branch from 0 to pi/2 is enough: the odd mirror gives the negative half and the periodic
    // end repeats it.
    s.xOriginal = {0.0, kPi / 2.0};
    s.leftSideEndType = 5;
    s.rightSideEndType = 6;
    if (oL >= 0) regularize(true, false, 1, width(9), copySet(s, oL, true), -1);
    break;
  }
  default: return;
  }
  s.setUpAll();
}

}  // namespace qb

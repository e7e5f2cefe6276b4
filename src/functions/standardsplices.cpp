// The standard shapes of FunctionSplice: absolute value, ramp, step, unit clamp, box and power,
// each with polynomial regularization pieces that meet their neighbours up to a given order.
#include <cmath>

#include "common/fatalerror.h"
#include "functions/functionsplice.h"

namespace qb {

namespace {

// Recipe of the regularization pieces: a polynomial on the monomial basis.
const Function1DGeneratorFlag kBasisRecipe{1, 0};
// Recipe of the closed-form pieces; the builder sets the form.
const Function1DGeneratorFlag kClosedFormRecipe{2, -1};

} // namespace

// beginShape must have sized the piece list first, since at() throws for an index outside it. The
// cast is unchecked, so kClosedFormRecipe must keep producing a Function1DtypicalFuncs.
void FunctionSplice::setNormalFunction(int index, int type, double a0, double a1, double a2,
                                       double a3) {
  auto f = createFunction1D(kClosedFormRecipe);
  auto* closed = static_cast<Function1DtypicalFuncs*>(f.get());
  closed->type = type;
  closed->a0 = a0;
  closed->a1 = a1;
  closed->a2 = a2;
  closed->a3 = a3;
  functions[0].at(index).function = std::move(f);
}

// Entries run from the value (0) up to the derivative of the given order, so order 2 gives three.
// A negative order adds nothing and returns -1, which stands for no set.
int FunctionSplice::addMatchSet(int order) {
  if (order < 0) return -1;
  ConstraintSet set;
  for (int n = 0; n <= order; ++n) set.addEntry(n, 0);
  constraintSets.push_back(set);
  return static_cast<int>(constraintSets.size()) - 1;
}

int FunctionSplice::addZeroSet(int order) {
  if (order < 0) return -1;
  ConstraintSet set;
  for (int n = 0; n <= order; ++n) set.addEntry(n, 1, 0.0);
  constraintSets.push_back(set);
  return static_cast<int>(constraintSets.size()) - 1;
}

int FunctionSplice::addWidth(double width) {
  regularizationWidths.push_back(width);
  return static_cast<int>(regularizationWidths.size()) - 1;
}

// Has to come first in a shape: setNormalFunction fills slots that must already exist. The recipe
// is appended, not replaced.
void FunctionSplice::beginShape(int numNormal) {
  setNumNormalFunctions(numNormal);
  generatorFlags.push_back(kBasisRecipe);
}

void FunctionSplice::makeAbsoluteValue(double width, int order) {
  beginShape(1);
  setNormalFunction(0, 1, 1.0);
  xOriginal = {0.0};
  leftSideEndType = 4;
  rightSideEndType = 2;
  // With order 1 the piece has four conditions: value and slope 0 at the kink, value and slope of
  // the line at its right end.
  if (order != -1)
    addRegularization(false, true, 0, addWidth(width), 0, addZeroSet(order), addMatchSet(order),
                      false);
  setUpAll();
}

void FunctionSplice::makeRamp(double width, bool positive, int order, bool toLeft, bool toRight) {
  beginShape(2);
  if (positive) {
    setNormalFunction(0, 0, 0.0);
    setNormalFunction(1, 1, 1.0);
  } else {
    setNormalFunction(0, 0, 1.0);
    setNormalFunction(1, 1, 0.0);
  }
  xOriginal = {0.0};
  if (order >= 0) {
    const int set = addMatchSet(order);
    addRegularization(toLeft, toRight, 0, addWidth(width), 0, set, set, false);
  }
  setUpAll();
}

void FunctionSplice::makeStep(double width, int order, bool toLeft, bool toRight) {
  beginShape(2);
  setNormalFunction(0, 0, 0.0);
  setNormalFunction(1, 0, 1.0);
  xOriginal = {0.0};
  // The value itself jumps at 0, so matching with order 0 is already enough for a continuous step;
  // a negative order keeps the jump.
  if (order >= 0) {
    const int set = addMatchSet(order);
    addRegularization(toLeft, toRight, 0, addWidth(width), 0, set, set, false);
  }
  setUpAll();
}

void FunctionSplice::makeUnitClamp(double width, int innerOrder, bool atLower, int outerOrder,
                                   int atUpper) {
  makeUnitClampTwoWidths(width, width, innerOrder, atLower, outerOrder, atUpper);
}

void FunctionSplice::makeUnitClampTwoWidths(double widthLower, double widthUpper, int innerOrder,
                                            bool atLower, int outerOrder, int atUpper) {
  // Here -1 means "same as the other setting": the outer order follows the inner one, and atUpper
  // follows atLower.
  if (outerOrder == -1) outerOrder = innerOrder;
  const bool upper = (atUpper == -1) ? atLower : (atUpper != 0);
  beginShape(3);
  setNormalFunction(0, 0, 0.0);
  setNormalFunction(1, 1, 1.0);
  setNormalFunction(2, 0, 1.0);
  xOriginal = {0.0, 1.0};
  if (innerOrder >= 0) {
    const int inner = addMatchSet(innerOrder), outer = addMatchSet(outerOrder);
    // Both pieces reach inward from their corner. At 0 the left end meets the constant and the
    // right end the line; at 1 this is reversed, hence the swapped sets. Inner order 1 with outer
    // order 2 gives 2 + 3 = 5 conditions per piece.
    if (atLower) addRegularization(false, true, 0, addWidth(widthLower), 0, outer, inner, false);
    if (upper) addRegularization(true, false, 1, addWidth(widthUpper), 0, inner, outer, false);
  }
  setUpAll();
}

void FunctionSplice::makeBox(double width, double x0, double x1, double vIn, double vOut,
                             int innerOrder, int outerOrder) {
  if (outerOrder == -1) outerOrder = innerOrder;
  beginShape(3);
  setNormalFunction(0, 0, vOut);
  setNormalFunction(1, 0, vIn);
  setNormalFunction(2, 0, vOut);
  xOriginal = {x0, x1};
  const int inner = addMatchSet(innerOrder), outer = addMatchSet(outerOrder);
  // One non-negative order is enough here; a side whose order is negative gets set -1 and so adds
  // no conditions.
  if (innerOrder >= 0 || outerOrder >= 0)
    addEndRegularizations(true, true, 0, addWidth(width), 0, inner, outer, false);
  setUpAll();
}

void FunctionSplice::makePower(double p, int order, double width, int endType) {
  const double t = 1e-10;
  const double tiny = 2.2250738585072014e-307;
  const bool isZero = std::fabs(p) < tiny;
  const bool isOne = std::fabs(p - 1.0) < tiny;
  const double absP = std::fabs(p);
  const bool positiveInteger = (p >= 1.0 - t) && (absP - std::floor(absP) < t);
  const bool needsRegularization = !(isZero || isOne || positiveInteger);
  // End type 8 asks for a choice based on p. For 0, 1 and positive integers it stays 8, so the
  // single piece gets no regularization below.
  if ((endType == 8) && needsRegularization) {
    // Negative integers split by parity: p = -2 gives type 4 and p = -3 type 5. A fraction such as
    // p = 2.5 gives type 7.
    if (absP >= 1.0 - t) {
      if (absP - std::floor(absP) < t)
        endType = 4 + static_cast<int>(std::fmod(std::floor(absP), 2.0));
      else
        endType = 7;
    } else {
      // Magnitudes below tiny already count as zero, so 1/p stays finite. p = 1/3 gives q = 3, an
      // odd root, hence type 5; p = 0.5 gives q = 2, hence type 7.
      const double q = 1.0 / p;
      const double fq = std::floor(q);
      const bool oddRoot = (q - fq < t) && (std::fmod(std::fabs(fq), 2.0) == 1.0);
      endType = oddRoot ? 5 : 7;
    }
  }
  const bool withZeroPiece = endType == 7;
  beginShape(withZeroPiece ? 2 : 1);
  const int powerIndex = withZeroPiece ? 1 : 0;
  if (withZeroPiece) setNormalFunction(0, 0, 0.0);
  if (isZero)
    setNormalFunction(powerIndex, 0, 1.0);
  else if (isOne)
    setNormalFunction(powerIndex, 1, 1.0);
  else if (std::fabs(p + 1.0) < t)
    setNormalFunction(powerIndex, 2, 1.0, 0.0, -1.0);
  else
    setNormalFunction(powerIndex, 3, 1.0, 0.0, (std::fabs(p) < 1e-7) ? 0.5 : p);

  if ((endType == 4) || (endType == 5) || (endType == 7)) {
    leftSideEndType = (endType == 7) ? 2 : endType;
    rightSideEndType = 2;
    xOriginal = {0.0};
    int left = -1;
    // A negative power is unbounded towards 0, so no value is prescribed there. For p = 0.5 and
    // order 1 the piece has three conditions: value 0 at x = 0, then value and slope at the right
    // end.
    if (p >= 0.0) {
      ConstraintSet zeroValue;
      zeroValue.addEntry(0, 1, 0.0);
      constraintSets.push_back(zeroValue);
      left = static_cast<int>(constraintSets.size()) - 1;
    }
    addRegularization(false, true, 0, addWidth(width), 0, left, addMatchSet(order), false);
  }
  setUpAll();
}

}  // namespace qb

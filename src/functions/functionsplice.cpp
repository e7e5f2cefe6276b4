/*
 * Builds and evaluates a one-dimensional function made of pieces over a row of points, with
 * optional short blending pieces around those points and mirrored or periodic continuation at the
 * ends. Callers queue instructions, then setUp sorts them from left to right, derives the
 * breakpoints between them and links neighbouring pieces through their joins. An evaluation finds
 * the stretch holding x, folding x back first where an end is mirrored or periodic, and asks that
 * piece for values and derivatives. A blending piece works out its coefficients on first use, by
 * evaluating its neighbours at the shared breakpoints.
 */
#include "functions/functionsplice.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/smoothsteps.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

// An argument whose magnitude is at or below this counts as zero in the power functions.
constexpr double kDblMin = 2.2250738585072014e-308;
// Returned in place of infinity when a negative power is taken at zero.
constexpr double kDblMax = 1.7976931348623157e308;
constexpr double kPi = 3.14159265358979323846;
// Points of the monomial basis that are taken as exactly 0 or 1.
constexpr double kBasisPointTol = 1.5e-8;
// Reflections at mirrored ends before a point counts as unreachable.
constexpr int kMaxMirrorSteps = 1 << 20;

const DerivativeOrders& valueOnlyOrders() {
  static const DerivativeOrders orders{0};
  return orders;
}

const DerivativeOrders& valueAndSlopeOrders() {
  static const DerivativeOrders orders{0, 1};
  return orders;
}

// The order of entry k, with an empty list not worked out standing for {0}.
int orderAt(const DerivativeOrders& orders, int k) {
  return orders.isValueOnly() ? 0 : orders[k];
}

// Must agree with orderAt: a list that reads as {0} there has to count as one entry here, or the
// loops over it would produce nothing.
int orderCount(const DerivativeOrders& orders) {
  return orders.isValueOnly() ? 1 : orders.size();
}

std::string ordersText(const ConstraintSet* set) {
  std::ostringstream out;
  out << "{";
  if (set != nullptr)
    for (int k = 0; k < set->orders.size(); ++k) out << (k ? ", " : "") << set->orders[k];
  out << "}";
  return out.str();
}

void printVector(std::ostream& out, const std::vector<double>& v) {
  out << "\nsz\t" << v.size() << '\n';
  for (double value : v) out << value << '\n';
}

} // namespace

// ---------------------------------------------------------------- orders and values

DerivativeOrders::DerivativeOrders(std::initializer_list<int> list) : orders(list) {
  updateMask();
}

void DerivativeOrders::updateMask() {
  // Sets one bit per listed order, so {0, 2} gives 1 + 4 = 5 and an empty list gives 0. The bits
  // are added rather than or-ed, so the list must not repeat an order.
  mask = 0;
  for (int order : orders) mask += 1 << order;
}

// The upper bound comes first: setRange(3, 1) lists 1, 2, 3. A last below first leaves an empty
// list with mask 0.
void DerivativeOrders::setRange(int last, int first) {
  orders.clear();
  for (int n = first; n <= last; ++n) orders.push_back(n);
  updateMask();
}

// Changes just the count and does not clear what is stored, so callers must write the entries they
// go on to read.
void DerivativeValues::resize(int n) {
  if ((n < 0) || (n > kMaxDerivativeOrders))
    QB_PAUSED_ERROR("at most " + std::to_string(kMaxDerivativeOrders) +
                    " derivative orders can be evaluated at once, asked for " +
                    std::to_string(n) + "\n");
  size_ = n;
}

void ConstraintSet::addEntry(int order, int source, double value) {
  entries.push_back(Constraint{order, source, value});
  numEntries = static_cast<int>(entries.size());
  // A mask of -1 marks the order list as stale; ensureOrders rebuilds it from the entries before
  // it is next needed.
  orders.mask = -1;
}

// Rebuilds the order list and the neighbour count from the entries. The list keeps the sequence of
// the entries, duplicates included, because position k in it must match entry k when join values
// and matrix rows are paired up.
void ConstraintSet::ensureOrders() {
  if (orders.mask != -1) return;
  orders.orders.clear();
  numFromNeighbour = 0;
  for (const Constraint& c : entries) {
    orders.orders.push_back(c.order);
    if (c.source == 0) ++numFromNeighbour;
  }
  numEntries = static_cast<int>(entries.size());
  orders.updateMask();
}

// ---------------------------------------------------------------- one-dimensional functions

void Function1D::print(std::ostream& out) const { out << "setUpT\t" << setUpT << '\n'; }

void BasisSet1D::print(std::ostream& out) const { out << "b1dPolyNomial"; }

// Fills row[k] with the derivative of the given order of u^k, for k below basisSize. With
// basisSize 4, order 2 and u = 0.5 the row is 0, 0, 2, 3. The caller provides room for basisSize
// entries.
void BasisSet1D::valueRow(int basisSize, double u, int order, double* row) const {
  for (int k = 0; k < basisSize; ++k) row[k] = 0.0;
  // Differentiating a polynomial more often than its highest power leaves zero, so the cleared row
  // is already the answer.
  if (order >= basisSize) return;
  double factorial = 1.0;
  for (int m = 2; m <= order; ++m) factorial *= m;
  // Near zero just the term with k equal to order survives, and its value is order factorial.
  // Writing it directly keeps tiny powers of u out of the condition matrix.
  if (std::fabs(u) < kBasisPointTol) {
    row[order] = factorial;
    return;
  }
  const bool atOne = std::fabs(u - 1.0) < kBasisPointTol;
  // k!/(k-n)! u^(k-n), both factors built up from k = n.
  double falling = factorial, power = 1.0;
  for (int k = order; k < basisSize; ++k) {
    if (k > order) {
      // Steps k!/(k-n)! from one k to the next. For order 2 it starts at 2, then 2 * 3/1 = 6, then
      // 6 * 4/2 = 12.
      falling *= static_cast<double>(k) / static_cast<double>(k - order);
      if (!atOne) power *= u;
    }
    row[k] = falling * power;
  }
}

// Writes one matrix row per order, starting at startRow, so the conditions of the two ends can be
// stacked in the same matrix.
void BasisSet1D::values(int basisSize, double u, blitz::Array<double, 2>& M, int startRow,
                        const DerivativeOrders& orders) const {
  double row[kMaxBasisSize];
  const int count = orderCount(orders);
  for (int i = 0; i < count; ++i) {
    valueRow(basisSize, u, orderAt(orders, i), row);
    for (int k = 0; k < basisSize; ++k) M(startRow + i, k) = row[k];
  }
}

// Sets up the square system that ties the coefficients to the end conditions and inverts it in A.
// There is one coefficient per condition: value and slope at both ends give four, hence a cubic.
// Rows for the left end come first, and numLeft tells the caller where the right ones begin. A
// nonzero result means that the inversion failed.
int BasisSet1D::buildInverse(int& basisSize, int& numLeft, blitz::Array<double, 2>& A,
                             const DerivativeOrders& leftOrders,
                             const DerivativeOrders& rightOrders, double uLeft,
                             double uRight) const {
  numLeft = leftOrders.size();
  basisSize = numLeft + rightOrders.size();
  // The rows are built in fixed arrays of kMaxBasisSize entries, so the size has to be checked
  // before values is called.
  if (basisSize > kMaxBasisSize)
    QB_PAUSED_ERROR("a basis polynomial can have at most " + std::to_string(kMaxBasisSize) +
                    " coefficients, its ends ask for " + std::to_string(basisSize) + "\n");
  A.resize(basisSize, basisSize);
  // With no conditions at either end there is nothing to invert, and the polynomial has no
  // coefficients and evaluates to zero.
  if (basisSize == 0) return 0;
  if (numLeft > 0) values(basisSize, uLeft, A, 0, leftOrders);
  if (rightOrders.size() > 0) values(basisSize, uRight, A, numLeft, rightOrders);
  return invertMatrixInPlace(A);
}

std::unique_ptr<BasisSet1D> createBasisSet1D(int b1DType) {
  if (b1DType != 0) QB_PAUSED_ERROR("invalid b1DType\n");
  return std::make_unique<BasisSet1D>();
}

Function1DBasisT::Function1DBasisT(std::unique_ptr<BasisSet1D> basisSet)
    : basis(std::move(basisSet)) {
  setUpT = 1;
}

// Takes x in the coordinate of the coefficients; scaling derivatives back to the splice's x is
// left to SplicePiece::evaluate. The coefficients must be in place first, which setUpT equal to 0
// signals.
void Function1DBasisT::evaluate(DerivativeValues& out, const DerivativeOrders& orders, double x) {
  if (setUpT != 0) QB_PAUSED_ERROR("function is not set yet\n");
  const int count = orderCount(orders);
  out.resize(count);
  double row[kMaxBasisSize];
  for (int i = 0; i < count; ++i) {
    basis->valueRow(basisSize, x, orderAt(orders, i), row);
    double sum = 0.0;
    for (int k = 0; k < basisSize; ++k) sum += coefficients(k) * row[k];
    out[i] = sum;
  }
}

// Solves for the coefficients from the join values of the piece. ensureSetUp must have run
// getJoinValues for both ends first, since that refreshes the order lists and fills the values
// read here. setUpT goes from 1 (not set) through 2 (in progress) to 0 (ready).
void Function1DBasisT::setCoefficientsFromNeighbours(SplicePiece& piece) {
  if ((setUpT == 0) && (coefficients.size() > 0)) return;
  if (setUpT == 2)
    QB_PAUSED_ERROR("circular dependency of adjacent functions, cannot set coefficients this way "
                    "(e.g. function left needs values from function right and vice versa\n");
  setUpT = 2;
  const SpliceJoin& left = piece.leftJoin;
  const SpliceJoin& right = piece.rightJoin;
  // The conditions are imposed in the piece's own coordinate. For a bounded local piece the two
  // ends land on 0 and 1, where valueRow takes its exact branches.
  const double uLeft = piece.scale * left.x + piece.offset;
  const double uRight = piece.scale * right.x + piece.offset;
  DerivativeOrders noOrders;
  // An empty list with mask 0 counts as worked out and means no conditions. Left unset it could be
  // read as the value-only list {0}.
  noOrders.mask = 0;
  const DerivativeOrders& leftOrders = left.constraints ? left.constraints->orders : noOrders;
  const DerivativeOrders& rightOrders = right.constraints ? right.constraints->orders : noOrders;
  int numLeft = 0;
  blitz::Array<double, 2> A;
  const int status =
      basis->buildInverse(basisSize, numLeft, A, leftOrders, rightOrders, uLeft, uRight);
  if (status != 0) {
    std::ostringstream message;
    message << "the join conditions of a basis polynomial cannot be met: its condition matrix is "
               "singular (left end "
            << left.x << " orders " << ordersText(left.constraints) << ", right end " << right.x
            << " orders " << ordersText(right.constraints) << ")\n";
    QB_PAUSED_ERROR(message.str());
  }
  coefficients.resize(basisSize);
  // Multiplies the inverse by the targets. Column c below numLeft belongs to a left condition, the
  // rest to the right, the same stacking that buildInverse used for the rows.
  for (int r = 0; r < basisSize; ++r) {
    double sum = 0.0;
    for (int c = 0; c < basisSize; ++c) {
      const double target =
          (c < numLeft) ? left.values[c] : right.values[c - numLeft];
      sum += A(r, c) * target;
    }
    coefficients(r) = sum;
  }
  setUpT = 0;
}

void Function1DBasisT::print(std::ostream& out) const {
  out << "basisSize\t" << basisSize << "\ncoefficients\n";
  writeArrayText(out, coefficients);
  out << "\nbasis\n";
  if (basis)
    basis->print(out);
  else
    out << "NULL";
  out << '\n';
}

// Evaluates a closed form of u = a0 * x + a1 and its derivatives with respect to x, so the n-th
// derivative carries a0 to the power n. The results start at zero, which is what orders a case
// does not fill in keep.
void Function1DtypicalFuncs::evaluate(DerivativeValues& out, const DerivativeOrders& orders,
                                      double x) {
  const int count = orderCount(orders);
  out.resize(count);
  for (int k = 0; k < count; ++k) out[k] = 0.0;
  const double u = a0 * x + a1;
  switch (type) {
  case 0:
    if (orderAt(orders, 0) == 0) out[0] = a0;
    return;
  case 1:
    for (int k = 0; k < count; ++k) {
      const int n = orderAt(orders, k);
      if (n == 0) out[k] = a0 * x + a1;
      if (n == 1) out[k] = a0;
    }
    return;
  case 2:
  case 3: {
    const bool atZero = std::fabs(u) <= kDblMin;
    // a2 (a2 - 1) ... (a2 - n + 1) a0^n, built up order by order.
    double factor = 1.0;
    // reached counts the factors already multiplied in, and it never steps back, so the orders
    // must be listed in ascending order. For a2 = 0.5, a0 = 2 and n = 2 the factor is (0.5 * 2) *
    // (-0.5 * 2) = -1.
    int reached = 0;
    for (int k = 0; k < count; ++k) {
      const int n = orderAt(orders, k);
      for (; reached < n; ++reached) factor *= (a2 - reached) * a0;
      const double exponent = a2 - n;
      // At zero a negative exponent would make pow return infinity, so the result is chosen by the
      // sign of the exponent instead.
      if (atZero)
        out[k] = (exponent == 0.0) ? 1.0 : ((exponent < 0.0) ? kDblMax : 0.0);
      else if ((type == 2) && (n == 0))
        out[k] = 1.0 / u;
      else
        out[k] = factor * std::pow(u, exponent);
    }
    return;
  }
  case 4:
  case 5: {
    // Type 5 is the cosine, written as a sine a quarter turn ahead. Each differentiation adds
    // another quarter turn and a factor a0, so one formula serves all orders: the slope of type 5
    // is a0 * sin(u + pi) = -a0 * sin(u).
    const double shift = (type == 4) ? 0.0 : kPi / 2.0;
    for (int k = 0; k < count; ++k) {
      const int n = orderAt(orders, k);
      out[k] = std::pow(a0, n) * std::sin(u + shift + n * kPi / 2.0);
    }
    return;
  }
  case 6: {
    // The derivatives of the tangent are polynomials in the tangent itself, since the derivative
    // of tan is 1 + tan^2; one call to tan is enough for the orders up to 3.
    const double t = std::tan(u), sec2 = 1.0 + t * t;
    for (int k = 0; k < count; ++k) {
      const int n = orderAt(orders, k);
      switch (n) {
      case 0: out[k] = t; break;
      case 1: out[k] = a0 * sec2; break;
      case 2: out[k] = 2.0 * a0 * a0 * t * sec2; break;
      case 3: out[k] = 2.0 * a0 * a0 * a0 * sec2 * (1.0 + 3.0 * t * t); break;
      default: QB_PAUSED_ERROR("value not implemented for der > 3\n");
      }
    }
    return;
  }
  // Blends from a3 at the start of the step to a3 + a2 at its end. smoothStep01 delivers the step
  // and its slope with respect to u, so the slope in x needs the extra factor a0.
  case 7: {
    const int first = orderAt(orders, 0);
    if (first >= 2) return;
    if ((first == 0) ? (count > 2) : (count > 1))
      QB_PAUSED_ERROR("function not implemented for higher derivatives\n");
    double dS = 0.0;
    const double S = smoothStep01(u, &dS, true);
    if (first == 0) {
      out[0] = a2 * S + a3;
      if ((count == 2) && (orderAt(orders, 1) == 1)) out[1] = a2 * a0 * dS;
    } else {
      out[0] = a2 * a0 * dS;
    }
    return;
  }
  default:
    QB_PAUSED_ERROR("closed-form function type " + std::to_string(type) + " is not defined\n");
  }
}

// Derives the parameters from one plain value at each end; other kinds of join condition are
// rejected. Functions that arrive with setUpT equal to 0 keep the parameters they have, which is
// why setJoins resets it to 1 for blending pieces.
void Function1DtypicalFuncs::setCoefficientsFromNeighbours(SplicePiece& piece) {
  if (setUpT == 0) return;
  if (setUpT == 2)
    QB_PAUSED_ERROR("circular dependency of adjacent functions, cannot set coefficients this way "
                    "(e.g. function left needs values from function right and vice versa\n");
  setUpT = 2;
  auto singleValue = [](const SpliceJoin& join) {
    const ConstraintSet* set = join.constraints;
    return (set != nullptr) && (set->numEntries == 1) && (set->entries[0].order == 0) &&
           (join.values.size() == 1);
  };
  if (!singleValue(piece.leftJoin) || !singleValue(piece.rightJoin))
    QB_PAUSED_ERROR("left side should have one constraint for now and that should be value (can "
                    "be generalized in future)\n");
  const double vL = piece.leftJoin.values[0], vR = piece.rightJoin.values[0];
  const double xL = piece.leftJoin.x, xR = piece.rightJoin.x;
  setUpT = 0;
  switch (type) {
  case 0: a0 = vL; break;
  case 1:
    // The straight line through both join points, in the x of the splice and not in a piece's
    // local coordinate. From (1, 2) to (3, 6) this gives a0 = 2 and a1 = (3 * 2 - 1 * 6) / 2 = 0.
    a0 = (vR - vL) / (xR - xL);
    a1 = (xR * vL - xL * vR) / (xR - xL);
    break;
  case 7:
    // Maps the stretch between the joins to 0..1 for the step. With xL = 1 and xR = 3, a0 = 0.5
    // and a1 = -0.5, so u is 0 at the left join and 1 at the right one.
    a0 = 1.0 / (xR - xL);
    a1 = -xL / (xR - xL);
    a2 = vR - vL;
    a3 = vL;
    break;
  default: QB_PAUSED_ERROR("function not implemented for other cases\n");
  }
}

void Function1DtypicalFuncs::print(std::ostream& out) const {
  out << "type\t" << type << "\ta0\t" << a0 << "\ta1\t" << a1 << "\ta2\t" << a2 << "\ta3\t"
      << a3;
}

// Makes a function from a recipe. Basis polynomials start out unset and need a piece to solve for
// their coefficients, while closed forms are marked ready with the exponent or height their type
// starts from.
std::unique_ptr<Function1D> createFunction1D(const Function1DGeneratorFlag& flag) {
  if (flag.f1d_type == 1)
    return std::make_unique<Function1DBasisT>(createBasisSet1D(flag.subType));
  if (flag.f1d_type == 2) {
    auto f = std::make_unique<Function1DtypicalFuncs>();
    f->setUpT = 0;
    f->type = flag.subType;
    if (f->type == 3) f->a2 = 0.5;
    if (f->type == 2) f->a2 = -1.0;
    if (f->type == 7) f->a2 = 1.0;
    return f;
  }
  QB_PAUSED_ERROR("generatorFlag.f1d_type is not defined\n");
}

// ---------------------------------------------------------------- pieces

void SplicePiece::evaluate(DerivativeValues& out, double x, const DerivativeOrders& orders) {
  // May set up this piece, and through its joins the neighbours too, so the first evaluation can
  // set off a chain of work.
  ensureSetUp();
  if (globalCoordinates) {
    function->evaluate(out, orders, x);
    return;
  }
  function->evaluate(out, orders, scale * x + offset);
  // Chain rule: the function differentiates with respect to u = scale * x + offset, and each order
  // brings out one factor of scale. On a piece from 2 to 4 the scale is 0.5, so a local slope of 6
  // becomes 3 in x.
  for (int k = 0; k < out.size(); ++k) {
    const int n = orderAt(orders, k);
    double factor = 1.0;
    for (int m = 0; m < n; ++m) factor *= scale;
    out[k] *= factor;
  }
}

// Sets the piece up once, on first demand. The state is 0 when ready and 2 while work is in
// progress. Fetching join values can evaluate a neighbour, which in turn calls this on itself;
// meeting state 2 there means two pieces wait for each other.
void SplicePiece::ensureSetUp() {
  if (setUpState == 0) return;
  if (setUpState == 2)
    QB_PAUSED_ERROR("circular dependency of neighbors; \"this\" and one the neighbor that calls "
                    "for set up of this function both are during set up\n");
  setUpState = 2;
  if (leftJoin.constraints != nullptr)
    getJoinValues(leftJoin.values, leftJoin.x, *leftJoin.constraints, leftJoin.neighbour);
  if (rightJoin.constraints != nullptr)
    getJoinValues(rightJoin.values, rightJoin.x, *rightJoin.constraints, rightJoin.neighbour);
  // Must follow both getJoinValues calls, because the function reads the values and order lists
  // they leave in the joins.
  function->setCoefficientsFromNeighbours(*this);
  setUpState = 0;
}

// Collects the targets for one end, one per constraint and in the same sequence. A source of 0
// takes the value from the neighbour at x, other sources use the constraint's own number. For a
// local piece the targets are converted to derivatives in u, except for source 2, whose numbers
// are taken as already local.
void SplicePiece::getJoinValues(std::vector<double>& out, double x, ConstraintSet& constraints,
                                SplicePiece* neighbour) {
  constraints.ensureOrders();
  out.assign(constraints.numEntries, 0.0);
  DerivativeValues fromNeighbour;
  if (constraints.numFromNeighbour > 0) {
    if (neighbour == nullptr)
      QB_PAUSED_ERROR("a join at " + std::to_string(x) +
                      " takes values from a neighbouring piece but has none\n");
    // Asks for the orders of all constraints, even those with fixed numbers, so that result k
    // lines up with entry k.
    neighbour->evaluate(fromNeighbour, x, constraints.orders);
  }
  for (int k = 0; k < constraints.numEntries; ++k) {
    const Constraint& c = constraints.entries[k];
    if (globalCoordinates) {
      out[k] = (c.source == 0) ? fromNeighbour[k] : c.value;
    } else if (c.source == 2) {
      out[k] = c.value;
    } else {
      const double target = (c.source == 0) ? fromNeighbour[k] : c.value;
      // Undoes the chain rule that evaluate applies: with scale 0.5, a slope of 3 in x becomes a
      // target of 6 in u.
      out[k] = target / std::pow(scale, c.order);
    }
  }
}

// ---------------------------------------------------------------- instructions

bool FunctionInstruction::sameFields(const FunctionInstruction& o) const {
  return (XIndex == o.XIndex) && (generatorIndex == o.generatorIndex) &&
         (globalCoordinates == o.globalCoordinates) &&
         (leftConstraintIndex == o.leftConstraintIndex) &&
         (rightConstraintIndex == o.rightConstraintIndex) &&
         (leftWidthIndex == o.leftWidthIndex) && (rightWidthIndex == o.rightWidthIndex) &&
         (careC == o.careC) && (caseSecondaryIndex == o.caseSecondaryIndex);
}

// Orders instructions from left to right for the sort in setUp. A normal function carries the
// index of the point where it starts, so at the same point a blending piece goes before it. Pairs
// whose sequence cannot be decided are reported as errors rather than left in arbitrary order.
bool FunctionInstruction::operator<(const FunctionInstruction& b) const {
  if (XIndex != b.XIndex) return XIndex < b.XIndex;
  // A sort may compare an element with itself, and that has to give false instead of running into
  // the errors below.
  if (sameFields(b)) return false;
  const bool aLeft = leftWidthIndex >= 0, bLeft = b.leftWidthIndex >= 0;
  // A piece reaching to the left of the point starts before anything that begins at the point, so
  // it goes first.
  if (aLeft) {
    if (bLeft)
      QB_PAUSED_ERROR("not both objects can refer to the left side of the same point (XIndex)!\n");
    return true;
  }
  if (bLeft) return false;
  auto isNormal = [](int c) { return (c == normalFiniteCFT) || (c == normalInfiniteCFT); };
  if (careC == regularizationCFT) {
    if (isNormal(b.careC)) return true;
    QB_PAUSED_ERROR("same start point for the two, this is regularization BUT the other is not "
                    "normal type (may not be a bug; may need closer investigation)!\n");
  }
  if (b.careC == regularizationCFT) {
    if (isNormal(careC)) return false;
    QB_PAUSED_ERROR("same start point for the two, other is regularization BUT this is not normal "
                    "type (may not be a bug; may need closer investigation)!\n");
  }
  QB_PAUSED_ERROR("we should not get to this point of the function. Objects are not equal, yet "
                  "their order cannot be determined");
}

// ---------------------------------------------------------------- the splice

FunctionSplice::FunctionSplice(int numNormal) { setNumNormalFunctions(numNormal); }

// Fixes the number of normal pieces and may run just once with a nonzero count. Instructions later
// hold pointers into this container, so it must not be resized after setUp.
void FunctionSplice::setNumNormalFunctions(int n) {
  if (!functions[0].empty())
    QB_PAUSED_ERROR("this function now caues a memory bug for nonempty function vector, take care "
                    "of this case later\n");
  functions[0].resize(n);
}

// Queues a blending piece around point XIndex and reports whether one was added. A side it does
// not reach into gets width index -1, which setUp reads as the piece ending at the point itself.
// Index ranges are not checked until setUp.
bool FunctionSplice::addRegularization(bool toLeft, bool toRight, int XIndex, int widthIndex,
                                       int generatorIndex, int leftConstraintIndex,
                                       int rightConstraintIndex, bool globalCoordinates) {
  if (!toLeft && !toRight) return false;
  FunctionInstruction inst;
  inst.XIndex = XIndex;
  inst.generatorIndex = generatorIndex;
  inst.globalCoordinates = globalCoordinates;
  inst.leftConstraintIndex = leftConstraintIndex;
  inst.rightConstraintIndex = rightConstraintIndex;
  inst.leftWidthIndex = toLeft ? widthIndex : -1;
  inst.rightWidthIndex = toRight ? widthIndex : -1;
  inst.careC = regularizationCFT;
  inst.caseSecondaryIndex = static_cast<int>(functionInstructions.size());
  functionInstructions.push_back(inst);
  return true;
}

// Queues blending pieces inside the interval from point XIndex to XIndex + 1. The one at the first
// point extends right and the one at the second extends left, so the inner condition set is the
// right one for the former and the left one for the latter.
bool FunctionSplice::addEndRegularizations(bool atFirst, bool atSecond, int XIndex,
                                           int widthIndex, int generatorIndex,
                                           int innerConstraintIndex, int outerConstraintIndex,
                                           bool globalCoordinates) {
  bool added = false;
  if (atFirst)
    added |= addRegularization(false, true, XIndex, widthIndex, generatorIndex,
                               outerConstraintIndex, innerConstraintIndex, globalCoordinates);
  if (atSecond)
    added |= addRegularization(true, false, XIndex + 1, widthIndex, generatorIndex,
                               innerConstraintIndex, outerConstraintIndex, globalCoordinates);
  return added;
}

// Turns the queued instructions into an ordered, linked splice; later calls return at once. The
// steps depend on each other: checks and end instructions, then normal functions, sorting,
// breakpoints, pieces and joins.
void FunctionSplice::setUp() {
  if (setUpState != 0) return;
  numRegularizations = static_cast<int>(functionInstructions.size());
  functions[1].clear();
  // Sized once before any piece address is taken, since growing the container later could
  // invalidate the pointers kept in instructions and joins.
  functions[1].resize(numRegularizations);
  const int numNormal = static_cast<int>(functions[0].size());
  const int numX = static_cast<int>(xOriginal.size());
  auto inRange = [](int index, std::size_t size) {
    return (index >= -1) && (index < static_cast<int>(size));
  };
  for (int i = 0; i < numRegularizations; ++i) {
    FunctionInstruction& inst = functionInstructions[i];
    // Remembers which entry of functions[1] belongs to the instruction, as its place in the list
    // changes with the sort.
    inst.caseSecondaryIndex = i;
    if (inst.careC != regularizationCFT)
      QB_PAUSED_ERROR("user should only enter regularizationCFT types\n");
    if ((inst.XIndex < 0) || (inst.XIndex >= numX) ||
        (inst.generatorIndex < 0) ||
        (inst.generatorIndex >= static_cast<int>(generatorFlags.size())) ||
        !inRange(inst.leftConstraintIndex, constraintSets.size()) ||
        !inRange(inst.rightConstraintIndex, constraintSets.size()) ||
        !inRange(inst.leftWidthIndex, regularizationWidths.size()) ||
        !inRange(inst.rightWidthIndex, regularizationWidths.size()))
      QB_PAUSED_ERROR("regularization " + std::to_string(i) +
                      " refers to a point, recipe, condition set or width the splice does not "
                      "have\n");
  }

  FunctionInstruction endInstruction;
  endInstruction.generatorIndex = -1;
  int shift = 0;
  switch (leftSideEndType) {
  // The first normal function then runs in from minus infinity and gets XIndex -1, so function L
  // starts at point L - 1.
  case 2: shift = -1; break;
  case 3: {
    if ((numRegularizations < 1) || (functionInstructions[0].XIndex != 0) ||
        (functionInstructions[0].leftConstraintIndex >= 0))
      QB_PAUSED_ERROR("wrong first regularization function, when left boundary condition is "
                      "infiniteRegularization\n");
    // From here caseSecondaryIndex means the side, 0 for left and 1 for right, and resolvePiece
    // picks the first or last blending piece by it.
    functionInstructions[0].careC = infiniteRegularization;
    functionInstructions[0].caseSecondaryIndex = 0;
    break;
  }
  case 4:
  case 5:
  case 6: {
    // The end type is used directly as careC. Such an instruction has no piece of its own;
    // evaluateOrders folds x back when it lands there. XIndex -1 makes it sort to the front.
    FunctionInstruction inst = endInstruction;
    inst.XIndex = -1;
    inst.careC = leftSideEndType;
    inst.caseSecondaryIndex = 0;
    functionInstructions.push_back(inst);
    break;
  }
  default: QB_PAUSED_ERROR("invalid minus infinity boundary condition\n");
  }

  // Checks the function count against the points. Three points with normal functions running to
  // infinity on both sides need four functions, 4 - 1 - 3 = 0; with both ends closed off two are
  // needed, 2 + 0 - 3 = -1.
  const int m = numNormal + shift - numX;
  int runsToPlusInfinity = -1;
  if (rightSideEndType == 2) {
    if (m != 0)
      QB_PAUSED_ERROR("right side infinite condition for normal function is set but number of "
                      "normal functions and points do not add up\n");
    runsToPlusInfinity = numNormal - 1;
  } else {
    if (m != -1)
      QB_PAUSED_ERROR("right side finite condition for normal function is set but number of "
                      "normal functions and points do not add up\n");
    switch (rightSideEndType) {
    case 3: {
      const int last = numRegularizations - 1;
      if ((last < 0) || (functionInstructions[last].XIndex != numX - 1) ||
          (functionInstructions[last].rightConstraintIndex >= 0))
        QB_PAUSED_ERROR("wrong last regularization function, when right boundary condition is "
                        "infiniteRegularization\n");
      functionInstructions[last].careC = infiniteRegularization;
      functionInstructions[last].caseSecondaryIndex = 1;
      break;
    }
    case 4:
    case 5:
    case 6: {
      FunctionInstruction inst = endInstruction;
      inst.XIndex = numX - 1;
      inst.careC = rightSideEndType;
      inst.caseSecondaryIndex = 1;
      functionInstructions.push_back(inst);
      break;
    }
    default: QB_PAUSED_ERROR("invalid plus infinity boundary condition\n");
    }
  }

  for (int L = 0; L < numNormal; ++L) {
    if (!functions[0][L].function)
      QB_PAUSED_ERROR("normal function " + std::to_string(L) + " of the splice is not set\n");
    FunctionInstruction inst;
    inst.XIndex = L + shift;
    inst.globalCoordinates = functions[0][L].globalCoordinates;
    inst.careC = ((inst.XIndex == -1) || (L == runsToPlusInfinity)) ? normalInfiniteCFT
                                                                     : normalFiniteCFT;
    inst.caseSecondaryIndex = L;
    functionInstructions.push_back(inst);
  }

  std::stable_sort(functionInstructions.begin(), functionInstructions.end());

  auto width = [this](int index) { return regularizationWidths[index]; };
  auto isRegularization = [](const FunctionInstruction& inst) {
    return (inst.careC == regularizationCFT) || (inst.careC == infiniteRegularization);
  };
  // Builds the breakpoints so that instruction i covers the stretch from nonInfinityXs[i - 1] to
  // nonInfinityXs[i]. For points 0, 1, 2 with normal functions to both infinities and a blend of
  // width 0.1 on both sides of 1, the five instructions give 0, 0.9, 1.1, 2.
  nonInfinityXs.clear();
  const int numInstructions = static_cast<int>(functionInstructions.size());
  for (int i = 0; i < numInstructions; ++i) {
    const FunctionInstruction& inst = functionInstructions[i];
    if (i == 0) {
      // The first stretch comes in from minus infinity and so adds no breakpoint of its own.
      if (inst.XIndex == -1) continue;
      if ((inst.XIndex != 0) && (inst.careC != infiniteRegularization) &&
          (inst.leftConstraintIndex != -1))
        QB_PAUSED_ERROR("the first function is regularization which is not set up right\n");
      double start = xOriginal[inst.XIndex];
      if (inst.rightWidthIndex >= 0) start += width(inst.rightWidthIndex);
      nonInfinityXs.push_back(start);
      continue;
    }
    const double X = xOriginal[inst.XIndex];
    if (isRegularization(inst)) {
      // A bounded blending piece adds both its ends here, and one that runs to plus infinity just
      // its left end.
      nonInfinityXs.push_back((inst.leftWidthIndex >= 0) ? X - width(inst.leftWidthIndex) : X);
      if (inst.careC == regularizationCFT) {
        if (inst.rightWidthIndex >= 0)
          nonInfinityXs.push_back(X + width(inst.rightWidthIndex));
        else if (inst.leftWidthIndex >= 0)
          nonInfinityXs.push_back(X);
        else
          QB_PAUSED_ERROR("not both sides of regularization can be x0");
      }
    } else if (!isRegularization(functionInstructions[i - 1])) {
      // After a blending piece the start of this stretch is already listed; adding the point again
      // would break the one-to-one match with the instructions.
      nonInfinityXs.push_back(X);
    }
  }
  numNonInfinityXs = static_cast<int>(nonInfinityXs.size());
  if (numNonInfinityXs != numInstructions - 1) {
    std::ostream& out = console();
    out << "numInstructions\t" << numInstructions << "\tnumNonInfinityXs\t" << numNonInfinityXs
        << '\n';
    out << "xOriginal\n";
    printVector(out, xOriginal);
    out << '\n' << "nonInfinityXs\n";
    printVector(out, nonInfinityXs);
    out << '\n';
    QB_PAUSED_ERROR("numbers of numInstructions  and numNonInfinityXs do not match");
  }
  // Has to be complete before setJoins, which reads the pieces on both sides of an instruction.
  for (int i = 0; i < numInstructions; ++i) functionInstructions[i].piece = resolvePiece(i);

  setJoins();

  // One periodic end is enough to repeat the whole splice. If the other end is a mirror, the
  // repeating unit is the splice plus its mirror image, so breakpoints from 0 to 3 give a period
  // of 6.
  isPeriodic = (leftSideEndType == 6) || (rightSideEndType == 6);
  periodOrigin = nonInfinityXs.empty() ? 0.0 : nonInfinityXs.front();
  const double span =
      (numNonInfinityXs < 2) ? 0.0 : nonInfinityXs.back() - nonInfinityXs.front();
  period = span;
  if (leftSideEndType == 6) {
    if (rightSideEndType == 6)
      period = span;
    else if ((rightSideEndType == 4) || (rightSideEndType == 5))
      period = 2.0 * span;
    else
      QB_PAUSED_ERROR("invalid rightSideEndType\n");
  } else if (rightSideEndType == 6) {
    if ((leftSideEndType != 4) && (leftSideEndType != 5))
      QB_PAUSED_ERROR("invalid leftSideEndType\n");
    // The mirror image lies to the left of the splice, so the repeating unit starts one span
    // before the first breakpoint.
    periodOrigin = nonInfinityXs.front() - span;
    period = 2.0 * span;
  }

  // Normal functions are supplied by the caller and need nothing from their neighbours. Marking
  // them ready lets blending pieces evaluate them without triggering further set-up.
  for (FunctionInstruction& inst : functionInstructions)
    if (!isRegularization(inst) && (inst.piece != nullptr)) inst.piece->setUpState = 0;
  setUpState = 1;
}

// Gives each piece its neighbours, the breakpoints where it meets them and its local coordinate.
// Blending pieces also get their function and condition sets here, but no coefficients yet; those
// wait for ensureSetUp.
void FunctionSplice::setJoins() {
  const int numInstructions = static_cast<int>(functionInstructions.size());
  auto pieceAt = [this](int i) { return functionInstructions[i].piece; };
  for (int i = 0; i < numInstructions; ++i) {
    FunctionInstruction& inst = functionInstructions[i];
    SplicePiece* P = inst.piece;
    const double a = (i > 0) ? nonInfinityXs[i - 1] : 0.0;
    const double b = (i < numNonInfinityXs) ? nonInfinityXs[i] : 0.0;
    switch (inst.careC) {
    case normalFiniteCFT:
    case normalInfiniteCFT: {
      const bool leftInfinite = inst.XIndex == -1;
      const bool rightInfinite = (rightSideEndType == 2) &&
                                 (inst.caseSecondaryIndex ==
                                  static_cast<int>(functions[0].size()) - 1);
      if (!leftInfinite) {
        if (i == 0) QB_PAUSED_ERROR("indexInst  cannot be zero\n");
        P->leftJoin.x = a;
        P->leftJoin.neighbour = pieceAt(i - 1);
      }
      if (!rightInfinite) {
        if (i >= numNonInfinityXs) QB_PAUSED_ERROR("indexInst  cannot indexInst >= numNonInfinityXs\n");
        P->rightJoin.x = b;
        P->rightJoin.neighbour = pieceAt(i + 1);
      }
      if (leftInfinite && rightInfinite) {
        P->intervalKind = 1;
      } else if (leftInfinite) {
        // An unbounded left piece counts its coordinate from the first point outwards, u = x1 - x,
        // so u grows towards minus infinity and odd derivatives change sign.
        P->intervalKind = 2;
        if (!P->globalCoordinates) {
          P->scale = -1.0;
          P->offset = xOriginal[inst.XIndex + 1];
        }
      } else if (rightInfinite) {
        P->intervalKind = 3;
        if (!P->globalCoordinates) {
          P->scale = 1.0;
          P->offset = -xOriginal[inst.XIndex];
        }
      } else {
        // The local coordinate runs from 0 to 1 between the original points, not between the
        // breakpoints, so a blending piece that cuts into the interval does not stretch the
        // function. For points 2 and 4, scale is 0.5 and offset -1, and x = 3 gives 0.5.
        P->intervalKind = 0;
        if (!P->globalCoordinates) {
          const double v = xOriginal[inst.XIndex], w = xOriginal[inst.XIndex + 1];
          P->scale = 1.0 / (w - v);
          P->offset = -v / (w - v);
        }
      }
      break;
    }
    case regularizationCFT:
    case infiniteRegularization: {
      P->function = createFunction1D(generatorFlags[inst.generatorIndex]);
      // A closed form is made ready to use; here its parameters still come from the joins.
      P->function->setUpT = 1;
      P->globalCoordinates = inst.globalCoordinates;
      bool first = false, last = false;
      if (inst.careC == infiniteRegularization) {
        if (inst.caseSecondaryIndex == 0)
          first = true;
        else if (inst.caseSecondaryIndex == 1)
          last = true;
        else
          QB_PAUSED_ERROR("invalid functionInstructions[indexInst].caseSecondaryIndex \n");
      }
      auto setOf = [this](int index) {
        return (index >= 0) ? &constraintSets[index] : nullptr;
      };
      // An end that runs to infinity has no join, so it contributes no conditions to the
      // coefficients.
      if (!first) {
        if (i == 0) QB_PAUSED_ERROR("indexInst  cannot be zero\n");
        P->leftJoin.x = a;
        P->leftJoin.neighbour = pieceAt(i - 1);
        P->leftJoin.constraints = setOf(inst.leftConstraintIndex);
      }
      if (!last) {
        if (i >= numNonInfinityXs) QB_PAUSED_ERROR("indexInst  cannot indexInst >= numNonInfinityXs\n");
        P->rightJoin.x = b;
        P->rightJoin.neighbour = pieceAt(i + 1);
        P->rightJoin.constraints = setOf(inst.rightConstraintIndex);
      }
      if (first && last) {
        P->intervalKind = 1;
      } else if (first) {
        P->intervalKind = 2;
        if (!P->globalCoordinates) {
          P->scale = -1.0;
          P->offset = b;
        }
      } else if (last) {
        P->intervalKind = 3;
        if (!P->globalCoordinates) {
          P->scale = 1.0;
          P->offset = -a;
        }
      } else {
        // Unlike a normal piece, a blending piece spans 0 to 1 between its breakpoints. From 0.9
        // to 1.1 the scale is 5 and the offset -4.5.
        P->intervalKind = 0;
        if (!P->globalCoordinates) {
          P->scale = 1.0 / (b - a);
          P->offset = -a / (b - a);
        }
      }
      break;
    }
    case evenMirrorCFT:
    case oddMirrorCFT:
    case periodicCFT: break;
    default: QB_PAUSED_ERROR("invalid careC\n");
    }
  }
}

// Works out the blending pieces up front instead of on their first evaluation, so conditions that
// cannot be met show up here.
void FunctionSplice::setUpAll() {
  if (setUpState == 2) return;
  if (setUpState == 0) setUp();
  for (FunctionInstruction& inst : functionInstructions)
    if ((inst.careC == regularizationCFT) || (inst.careC == infiniteRegularization))
      inst.piece->ensureSetUp();
  setUpState = 2;
}

// Finds the piece behind an instruction, or null for mirrored and periodic ends. The null is what
// tells evaluateOrders to fold x rather than evaluate.
SplicePiece* FunctionSplice::resolvePiece(int i) {
  const FunctionInstruction& inst = functionInstructions[i];
  switch (inst.careC) {
  case normalFiniteCFT:
  case normalInfiniteCFT: return &functions[0][inst.caseSecondaryIndex];
  case regularizationCFT: return &functions[1][inst.caseSecondaryIndex];
  case infiniteRegularization:
    if (inst.caseSecondaryIndex == 0) return &functions[1].front();
    if (inst.caseSecondaryIndex == 1) return &functions[1].back();
    QB_PAUSED_ERROR("invalid secIndex\n");
  default: return nullptr;
  }
}

// Counts the breakpoints at or below x, which is the index of the instruction covering it. A point
// exactly on a breakpoint belongs to the stretch on its right: with 0, 0.9, 1.1, 2 the result for
// 0.9 is 2.
int FunctionSplice::findStretch(double x) const {
  int index = 0;
  while ((index < numNonInfinityXs) && (nonInfinityXs[index] <= x)) ++index;
  return index;
}

// Evaluates the listed orders at any x the splice reaches, running setUp first if needed. Each
// pass wraps x into one period if there is one, then either evaluates the piece found or reflects
// x at a mirrored end and tries again.
void FunctionSplice::evaluateOrders(DerivativeValues& out, double x,
                                    const DerivativeOrders& orders) {
  if (setUpState == 0) setUp();
  // Signs that mirrored ends have collected for even and odd orders.
  double evenSign = 1.0, oddSign = 1.0;
  for (int step = 0;; ++step) {
    int stretch = -1;
    if (isPeriodic) {
      // e is the position within the period as a fraction, and f the fraction left to its end.
      // Both are kept at zero or above, within periodTol, before x is rebuilt from e.
      const double q = (x - periodOrigin) / period;
      double e = q - std::floor(q), f = 1.0 - e;
      if (e < -periodTol) QB_PAUSED_ERROR("(remaining_normalizedX < -periodTol)\n");
      if (e < 0.0) {
        e += 1.0;
        f -= 1.0;
      }
      if (f < -periodTol) QB_PAUSED_ERROR("(diff_remaining_normalizedX_1 > periodTol)\n");
      if (f < 0.0) {
        f += 1.0;
        e -= 1.0;
      }
      x = period * e + periodOrigin;
      const bool leftMirror = (leftSideEndType == 4) || (leftSideEndType == 5);
      const bool rightMirror = (rightSideEndType == 4) || (rightSideEndType == 5);
      // At the outer edge of the mirrored half x is moved by one period onto the splice's own
      // periodic end, and the stretch is set by hand. A search there could, through rounding, land
      // on the end instruction, which has no piece.
      if ((e < periodTol) && leftMirror) {
        x += period;
        if (numNonInfinityXs - 1 >= 0) stretch = numNonInfinityXs - 1;
      } else if ((e >= periodTol) && (f < periodTol) && rightMirror) {
        x -= period;
        stretch = 1;
      }
    }
    if (stretch < 0) stretch = findStretch(x);
    const FunctionInstruction& inst = functionInstructions[stretch];
    if (inst.piece != nullptr) {
      inst.piece->evaluate(out, x, orders);
      // The signs apply to the finished results, so the pieces themselves need to know nothing
      // about reflections.
      for (int k = 0; k < out.size(); ++k)
        out[k] *= (orderAt(orders, k) % 2 == 0) ? evenSign : oddSign;
      return;
    }
    if ((inst.careC != evenMirrorCFT) && (inst.careC != oddMirrorCFT))
      QB_PAUSED_ERROR("invalid careC\n");
    double h = 0.0;
    if (inst.caseSecondaryIndex == 0)
      h = nonInfinityXs.front();
    else if (inst.caseSecondaryIndex == 1)
      h = nonInfinityXs.back();
    else
      QB_PAUSED_ERROR("invalid infiniteSideFlag\n");
    // Two mirrored ends can pass x back and forth many times when it lies far away, and an
    // infinite x would never arrive, so the loop is bounded.
    if ((step >= kMaxMirrorSteps) || !std::isfinite(x))
      QB_PAUSED_ERROR("the mirror images of the splice do not reach x = " + std::to_string(x) +
                      "\n");
    // Reflects x at the end h. With mirrors at 0 and 1, x = 3.5 goes to -1.5, then 1.5, then 0.5,
    // where a piece can answer.
    x = 2.0 * h - x;
    // An even mirror keeps the value and flips the slope, so odd orders change sign. An odd mirror
    // negates the value but keeps the slope, so it is the even orders that change.
    if (inst.careC == evenMirrorCFT) {
      oddSign = -oddSign;
    } else {
      evenSign = -evenSign;
    }
  }
}

// Shortcut for the common case of a value with an optional slope. When wantSlope is false, slope
// is left untouched.
void FunctionSplice::evaluate(double x, double& value, double& slope, bool wantSlope) {
  static const DerivativeOrders& valueOnly = valueOnlyOrders();
  static const DerivativeOrders& valueAndSlope = valueAndSlopeOrders();
  DerivativeValues out;
  evaluateOrders(out, x, wantSlope ? valueAndSlope : valueOnly);
  value = out[0];
  if (wantSlope) slope = out[1];
}

}  // namespace qb

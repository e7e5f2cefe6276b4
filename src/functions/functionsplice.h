// Spliced piecewise functions of one variable.
//
// A FunctionSplice covers the real line with stretches. Each stretch holds a piece (SplicePiece)
// with a one-dimensional function (Function1D): either a closed form (constants, lines, powers,
// trigonometric functions, a smooth step) or a polynomial on a monomial basis whose coefficients
// are fixed so that it meets its neighbours in value and derivatives at its two joins (the
// regularization pieces that round off kinks and jumps). Beyond the outer points the splice runs
// on, mirrors itself evenly or oddly, or repeats periodically.
//
// Joins and instructions refer to the splice's own pieces and constraint sets by address: the
// lists are sized before set-up and never reallocated afterwards, and a splice cannot be copied
// (moving it keeps the lists' storage, so the addresses stay valid).
//
// Evaluating a set-up splice allocates nothing: derivative values go to a small fixed buffer
// (DerivativeValues).
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <vector>

#include <blitz/array.h>

namespace qb {

class SplicePiece;

// Requested derivative orders, ascending, with the sum of 2^order over them (-1: not worked out).
// An empty list that is not worked out asks for the value only.
struct DerivativeOrders {
  std::vector<int> orders;
  int mask = -1;

  DerivativeOrders() = default;
  DerivativeOrders(std::initializer_list<int> list);

  void updateMask();
  // first, first + 1, ..., last.
  void setRange(int last, int first = 0);
  int size() const { return static_cast<int>(orders.size()); }
  int operator[](int k) const { return orders[k]; }
  // An empty list that is not worked out stands for {0}.
  bool isValueOnly() const { return (mask == -1) && orders.empty(); }
};

// The most derivative orders evaluated at once.
constexpr int kMaxDerivativeOrders = 16;

// Derivative values, one per requested order, in a fixed buffer (no allocation).
class DerivativeValues {
public:
  // Asking for more than kMaxDerivativeOrders entries stops the run.
  void resize(int n);
  int size() const { return size_; }
  double& operator[](int k) { return values_[k]; }
  double operator[](int k) const { return values_[k]; }

private:
  std::array<double, kMaxDerivativeOrders> values_{};
  int size_ = 0;
};

// One condition at an end of a regularization piece. Source 0: the value comes from the
// neighbouring piece; 1: the value is given, as a derivative with respect to x; 2: the value is
// given with respect to the piece's own coordinate.
struct Constraint {
  int order = 0;
  int source = 0;
  double value = 0.0;
};

// The conditions at one end of a piece.
struct ConstraintSet {
  int numFromNeighbour = 0;
  int numEntries = 0;
  DerivativeOrders orders;
  std::vector<Constraint> entries;

  void addEntry(int order, int source, double value = 0.0);
  // Works out orders (and the count of entries taken from the neighbour) once.
  void ensureOrders();
};

// One end of a piece.
struct SpliceJoin {
  SplicePiece* neighbour = nullptr;  // borrowed; null when the end is open
  double x = 0.0;                    // the join point in the splice variable
  ConstraintSet* constraints = nullptr;  // borrowed; null when the end takes no conditions
  std::vector<double> values;        // the conditions' target values, filled at set-up
};

// How a regularization piece's function is made.
struct Function1DGeneratorFlag {
  int f1d_type = 1;  // 1 basis polynomial, 2 closed form
  int subType = 0;   // basis type for 1, closed-form type for 2 (-1: the builder chooses)
};

// A function of one variable answering derivatives of listed orders.
class Function1D {
public:
  virtual ~Function1D() = default;
  // out[k] = derivative of order orders[k] at x; out gets one entry per order.
  virtual void evaluate(DerivativeValues& out, const DerivativeOrders& orders, double x) = 0;
  // Fixes the coefficients from the piece's joins.
  virtual void setCoefficientsFromNeighbours(SplicePiece& piece) = 0;
  virtual void print(std::ostream& out) const;

  // 0 ready; 1 coefficients still to be fixed from the neighbours; 2 being fixed.
  int setUpT = 0;
};

// One-dimensional basis; the only type (0) is the monomials 1, u, u^2, ...
class BasisSet1D {
public:
  virtual ~BasisSet1D() = default;
  virtual int getType() const { return 0; }
  virtual void print(std::ostream& out) const;
  // row[k], k < basisSize: the derivative of order `order` of u^k at u.
  virtual void valueRow(int basisSize, double u, int order, double* row) const;

  // Rows startRow + i of M: valueRow for the i-th order (an empty list that is not worked out
  // means {0}).
  void values(int basisSize, double u, blitz::Array<double, 2>& M, int startRow,
              const DerivativeOrders& orders) const;
  // A gets the rows at uLeft for the left orders, then those at uRight for the right orders, and
  // is inverted in place; returns the inversion's status (0, or 1 for a singular matrix).
  int buildInverse(int& basisSize, int& numLeft, blitz::Array<double, 2>& A,
                   const DerivativeOrders& leftOrders, const DerivativeOrders& rightOrders,
                   double uLeft, double uRight) const;
};

std::unique_ptr<BasisSet1D> createBasisSet1D(int b1DType);

// The most coefficients of a basis polynomial.
constexpr int kMaxBasisSize = 2 * kMaxDerivativeOrders;

// Polynomial on a basis, fixed by the conditions at the two ends of its piece.
class Function1DBasisT : public Function1D {
public:
  explicit Function1DBasisT(std::unique_ptr<BasisSet1D> basisSet);
  void evaluate(DerivativeValues& out, const DerivativeOrders& orders, double x) override;
  void setCoefficientsFromNeighbours(SplicePiece& piece) override;
  void print(std::ostream& out) const override;

  std::unique_ptr<BasisSet1D> basis;
  blitz::Array<double, 1> coefficients;
  int basisSize = 0;
};

// Closed forms of u = a0 x + a1: 0 constant a0, 1 line a0 x + a1, 2 1/u, 3 u^a2, 4 sin u,
// 5 cos u, 6 tan u, 7 a2 S(u) + a3 with S the smooth step.
class Function1DtypicalFuncs : public Function1D {
public:
  void evaluate(DerivativeValues& out, const DerivativeOrders& orders, double x) override;
  void setCoefficientsFromNeighbours(SplicePiece& piece) override;
  void print(std::ostream& out) const override;

  double a0 = 1.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
  int type = -1;
};

std::unique_ptr<Function1D> createFunction1D(const Function1DGeneratorFlag& flag);

// One piece of a splice; its local coordinate is u = scale x + offset unless it is evaluated in
// global coordinates.
class SplicePiece {
public:
  SplicePiece() = default;
  SplicePiece(const SplicePiece&) = delete;
  SplicePiece& operator=(const SplicePiece&) = delete;
  SplicePiece(SplicePiece&&) = default;
  SplicePiece& operator=(SplicePiece&&) = default;

  // Derivatives with respect to x.
  void evaluate(DerivativeValues& out, double x, const DerivativeOrders& orders);
  // Fixes the function's coefficients from the neighbours (once).
  void ensureSetUp();
  void getJoinValues(std::vector<double>& out, double x, ConstraintSet& constraints,
                     SplicePiece* neighbour);

  std::unique_ptr<Function1D> function;
  double scale = 1.0;
  double offset = 0.0;
  bool globalCoordinates = true;
  int intervalKind = 1;  // 0 finite, 1 infinite both sides, 2 infinite left, 3 infinite right
  SpliceJoin leftJoin;
  SpliceJoin rightJoin;
  int setUpState = 1;  // 0 ready, 1 to be fixed from the neighbours, 2 being fixed
};

// Kinds of stretch.
enum SpliceCase {
  normalFiniteCFT = 0,
  regularizationCFT = 1,
  normalInfiniteCFT = 2,
  infiniteRegularization = 3,
  evenMirrorCFT = 4,
  oddMirrorCFT = 5,
  periodicCFT = 6
};

// One stretch of the line and what covers it.
struct FunctionInstruction {
  int XIndex = -1;
  int generatorIndex = -1;
  bool globalCoordinates = false;
  int leftConstraintIndex = -1;
  int rightConstraintIndex = -1;
  int leftWidthIndex = -1;
  int rightWidthIndex = -1;
  int careC = regularizationCFT;
  int caseSecondaryIndex = 0;
  SplicePiece* piece = nullptr;  // borrowed from the splice

  // Strict ordering of the stretches; an instruction and an identical one are not before each
  // other. Pairs that cannot be ordered stop the run.
  bool operator<(const FunctionInstruction& other) const;
  bool sameFields(const FunctionInstruction& other) const;
};

class FunctionSplice {
public:
  explicit FunctionSplice(int numNormal = 0);
  FunctionSplice(const FunctionSplice&) = delete;
  FunctionSplice& operator=(const FunctionSplice&) = delete;
  FunctionSplice(FunctionSplice&&) = default;
  FunctionSplice& operator=(FunctionSplice&&) = default;

  void setNumNormalFunctions(int n);
  bool addRegularization(bool toLeft, bool toRight, int XIndex, int widthIndex, int generatorIndex,
                         int leftConstraintIndex, int rightConstraintIndex,
                         bool globalCoordinates);
  bool addEndRegularizations(bool atFirst, bool atSecond, int XIndex, int widthIndex,
                             int generatorIndex, int innerConstraintIndex,
                             int outerConstraintIndex, bool globalCoordinates);

  void setUp();
  void setUpAll();
  void evaluate(double x, double& value, double& slope, bool wantSlope);
  void evaluateOrders(DerivativeValues& out, double x, const DerivativeOrders& orders);
  SplicePiece* resolvePiece(int i);

  // Standard shapes; each fills an empty splice and finishes with setUpAll. An order below 0
  // means no regularization.
  void makeAbsoluteValue(double width, int order);
  void makeRamp(double width, bool positive, int order, bool toLeft, bool toRight);
  void makeStep(double width, int order, bool toLeft, bool toRight);
  // outerOrder -1 means innerOrder; atUpper -1 means atLower.
  void makeUnitClamp(double width, int innerOrder, bool atLower, int outerOrder = -1,
                     int atUpper = -1);
  void makeUnitClampTwoWidths(double widthLower, double widthUpper, int innerOrder, bool atLower,
                              int outerOrder = -1, int atUpper = -1);
  // outerOrder -1 means innerOrder.
  void makeBox(double width, double x0, double x1, double vIn, double vOut, int innerOrder,
               int outerOrder);
  // endType 8 chooses the ends by the exponent.
  void makePower(double p, int order, double width, int endType);

  // The normal piece `index` becomes the closed form `type` with a0..a3.
  void setNormalFunction(int index, int type, double a0, double a1 = 0.0, double a2 = 0.0,
                         double a3 = 0.0);
  int addMatchSet(int order);
  int addZeroSet(int order);
  int addWidth(double width);

  int leftSideEndType = 2;
  int rightSideEndType = 2;
  bool isPeriodic = false;
  // [0] the normal pieces, [1] the regularization pieces.
  std::array<std::vector<SplicePiece>, 2> functions;
  std::vector<double> xOriginal;
  std::vector<Function1DGeneratorFlag> generatorFlags;
  std::vector<ConstraintSet> constraintSets;
  std::vector<double> regularizationWidths;
  std::vector<FunctionInstruction> functionInstructions;
  int numRegularizations = 0;
  int setUpState = 0;  // 0 not set up, 1 set up, 2 every piece ready
  int numNonInfinityXs = 0;
  std::vector<double> nonInfinityXs;
  double period = -1.0;
  double periodOrigin = 0.0;

private:
  void beginShape(int numNormal);
  void setJoins();
  int findStretch(double x) const;
};

// Tolerance of the periodic fold.
constexpr double periodTol = 1e-11;

}  // namespace qb

// Weak-form terms at a point: the residual against a contraction written out here, and every
// stiffness block against central differences of that residual in the coefficients of the
// elements (the terms are linear in the values, so the match is to rounding).
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/console.h"
#include "config/phyauxiliaryclasses.h"
#include "numerics/phyintcell.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace {

using namespace qb;

// Which holder method run() calls and which rows the term fills: Omega the interior element's,
// OneSdt and OneSdx those of facet element 0, TwoSdt and TwoSdx those of the element on
// Case::side. The sdt kinds scale by the time part of the facet normal, the sdx kinds contract
// with its space part.
enum class Kind { Omega, OneSdt, OneSdx, TwoSdt, TwoSdx };

// The weight and the field sit in the same derivative maps when the field is read from the row
// side, so their keys must differ. Here the weight is under pf_T and the field under pf_Vel.
const PhyFldC kWeight(pf_T, Val);
constexpr int kFieldF = pf_Vel;

// Two space coordinates in part 0, the time in part 1.
CoordinateFacts planeAndTime() {
  // The part indices must agree with buildGeometry, which puts the two space components in sdxi[0]
  // and the single time component in sdxi[1].
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = 2;
  return facts;
}

// ---- tensors by index tuples ----

using Tuple = std::array<int, 3>;

// Every index tuple of a tensor of these dimensions (one entry per index), last index fastest.
std::vector<Tuple> tuplesOf(const std::vector<int>& dims) {
  // Starting from one all-zero tuple gives a scalar (empty dims) exactly one entry. Each level
  // then multiplies the list: dims {2, 2} go from (0) and (1) to (0,0), (0,1), (1,0), (1,1).
  // Unused trailing positions stay 0, and a Tuple has room for three indices at most.
  std::vector<Tuple> out{{0, 0, 0}};
  for (std::size_t level = 0; level < dims.size(); ++level) {
    std::vector<Tuple> next;
    for (const Tuple& t : out)
      for (int i = 0; i < dims[level]; ++i) {
        Tuple n = t;
        n[level] = i;
        next.push_back(n);
      }
    // The extended list replaces the old one only after the loop over out has ended, since that
    // loop still iterates over it.
    out = next;
  }
  return out;
}

// A full tensor of equal dimensions (the shapes the terms here use).
vTensor<double> tensorOf(const std::vector<int>& dims) {
  vTensor<double> t;
  // A scalar has no dims[0] to read, so it takes the call without a dimension. For higher orders
  // dims[0] stands for every index, so a shape such as {2, 3} must not be passed.
  if (dims.empty()) t.setOrderType(0, tenFULL);
  else t.setOrderDimType(static_cast<int>(dims.size()), dims[0], tenFULL);
  return t;
}

// The order comes separately because a Tuple does not tell how many of its positions count:
// (0,0,0) is a valid index for a scalar, a vector and a matrix alike. The returned reference is
// used for writing as well as reading.
double& entry(vTensor<double>& t, int order, const Tuple& i) {
  switch (order) {
  case 0: return t();
  case 1: return t(i[0]);
  case 2: return t(i[0], i[1]);
  default: return t(i[0], i[1], i[2]);
  }
}

// ---- the linear model of the point's quantities ----

// Element ids: -1 the interior element, k >= 0 facet element k.
struct Dependency {
  // rows[t][j] multiplies coefficient start + j of this element, so a range starting at 1 with
  // four entries covers dofs 1 to 4 of the interior element's five.
  int element = 0;
  int start = 0;
  std::vector<std::vector<double>> rows;  // per tuple, one entry per dof from start
};

// One quantity that is linear in the coefficients: entry t equals constant[t] plus, over the deps,
// the sum of rows[t][j] times u[element][start + j]. The same rows are handed to the holder as
// derivatives, so values and derivatives agree by construction.
struct Quantity {
  PhyFldC key{0, 0};
  std::vector<int> dims;
  std::vector<double> constant;  // per tuple
  std::vector<Dependency> deps;
  vTensor<double>* value = nullptr;  // the entry in the holder
};

// One configuration of cell, term and shapes. The tables below initialise it by position, so a
// member added or moved here has to be matched in each of those rows.
struct Case {
  const char* name;
  Kind kind;
  wfProductT product;
  fCrdSys frame;
  int e_IndexField;
  bool starSource;
  bool fieldOnly;
  phyCell_t cell;
  int numFElements;
  int numFTotal;
  bool interior;
  int side;  // the side integrated by a two-sided term
  std::vector<int> weightDims;
  std::vector<int> fieldDims;
  int fieldCT;
};

// The interior element has 5 dofs, facet element 0 has 3 and facet element 1 has 4. With distinct
// sizes, a block taken for the wrong element or with rows and columns exchanged does not have the
// expected shape.
int dofCount(int element) { return element < 0 ? 5 : 3 + element; }

// Holds one case: geometry, field holder, cell blocks and a linear model of the quantities in
// terms of the coefficients u. A test constructs it, adds the weight and quantities, and then
// compares. Comparison evaluates the model into the holder, clears the blocks and runs the term,
// so one model feeds the hand-written residual, the term's residual and the difference quotients.
class TermHarness {
public:
  // The generator is seeded with the same number for each harness, so a case draws the same data
  // whatever ran before it. Within a case the draws follow the order of the calls, so reordering
  // them changes the numbers.
  explicit TermHarness(const Case& c) : cs(c), rng(1234567u) {
    // The lookup is shared by the whole program and the destructor resets it to nullptr. Two
    // harnesses alive at once would therefore leave the survivor without its lookup after the
    // first one is destroyed.
    setCoordinateFactsLookup(planeAndTime);
    fv.cVal.init(cs.numFElements, cs.numFTotal, cs.interior);
    fv.rVal.init(cs.numFElements, cs.numFTotal, cs.interior);
    fv.cellT = PhyCellType(cs.cell, false);
    cell.cellT = PhyCellType(cs.cell, false);
    buildGeometry();
    // The id -1 goes in only when the cell has an interior element. u gets entries for just these
    // ids, so a dependency on an element not listed here makes u.at() throw in writeValues.
    if (cs.interior) elements.push_back(-1);
    for (int k = 0; k < cs.numFElements; ++k) elements.push_back(k);
    for (int e : elements) u[e] = randomRow(dofCount(e));
    sizeBlocks();
    term.weight = kWeight;
    term.field = PhyFldC(kFieldF, cs.fieldCT);
    term.star = PhyFldC(kFieldF, Star);
    term.crdSys = cs.frame;
    term.StarSource_Val = cs.starSource;
    term.wfProductT = cs.product;
    term.e_IndexField = cs.e_IndexField;
    term.fieldOnlyFunctionOfOwningElement = cs.fieldOnly;
  }
  ~TermHarness() { setCoordinateFactsLookup(nullptr); }

  // The term reads the rotated or the Cartesian fields by its frame, so quantities, derivatives
  // and the weight must all be stored in the set chosen here.
  PhyElementFields& frame() { return cs.frame == rotSys ? fv.rVal : fv.cVal; }
  bool oneSided() const { return cs.kind == Kind::OneSdt || cs.kind == Kind::OneSdx; }
  // The element whose rows the term fills.
  int rowElement() const {
    if (cs.kind == Kind::Omega) return -1;
    return oneSided() ? 0 : cs.side;
  }
  // The block the field is read from.
  int fieldBlock() const {
    // An explicit index overrides the side the term belongs to. With side 1 and index 0 the rows
    // filled are those of element 1 while the field comes from slot 0; eItself makes both the
    // same.
    if (cs.e_IndexField != eItself) return cs.e_IndexField;
    return cs.kind == Kind::Omega ? eInteriorI : rowElement();
  }
  bool jumpOrAverage() const { return fieldBlock() == eJumpI || fieldBlock() == eAveI; }

  // The sets the block offers: the interior set (when the cell has an interior element and the
  // block is a side) and every facet element's set.
  std::vector<int> blockElements() const {
    std::vector<int> out;
    // The jump and the average have one derivative set per facet element and none for the
    // interior, so -1 must stay out for them: setOf would turn it into a huge vector index.
    if (cs.interior && !jumpOrAverage()) out.push_back(-1);
    for (int k = 0; k < cs.numFElements; ++k) out.push_back(k);
    return out;
  }

  // A block other than the three named ones is used directly as a slot of eF, so it must be a
  // valid slot. An index that the term is expected to refuse must not reach this point.
  PhyFldCValueMap& valuesOf(int block) {
    PhyElementFields& f = frame();
    if (block == eInteriorI) return f.eI.eVals;
    if (block == eJumpI) return f.delValF;
    if (block == eAveI) return f.aveValF;
    return f.eF[static_cast<std::size_t>(block)].eVals;
  }
  // Derivatives of the block's values with respect to one element's coefficients. For the jump and
  // average blocks the element must be a facet element, because -1 is handled only for the side
  // blocks.
  PhyFldCDValueMap& setOf(int block, int element) {
    PhyElementFields& f = frame();
    if (block == eJumpI) return f.DdelValF[static_cast<std::size_t>(element)];
    if (block == eAveI) return f.DaveValF[static_cast<std::size_t>(element)];
    PhySideFields& side = block == eInteriorI ? f.eI : f.eF[static_cast<std::size_t>(block)];
    return element < 0 ? side.eDValDeI : side.eDValDeF[static_cast<std::size_t>(element)];
  }

  // A quantity at the field's block depending on the given elements.
  Quantity& addQuantity(const PhyFldC& key, const std::vector<int>& dims,
                        const std::vector<int>& dependsOn) {
    Quantity q;
    q.key = key;
    q.dims = dims;
    const std::size_t n = tuplesOf(dims).size();
    q.constant = randomRow(static_cast<int>(n));
    for (int e : dependsOn) {
      Dependency d;
      d.element = e;
      d.start = 1;  // rows that skip the first dof, to exercise the ranges
      // One entry fewer than the element has dofs, because the range starts at 1. Coefficient 0
      // then has no influence on the quantity, and column 0 of the stiffness must come out as
      // zero.
      for (std::size_t t = 0; t < n; ++t) d.rows.push_back(randomRow(dofCount(e) - 1));
      q.deps.push_back(d);
      setOf(fieldBlock(), e)[key] = derivativeOf(dims, d);
    }
    vTensor<double>& slot = valuesOf(fieldBlock())[key];
    slot = tensorOf(dims);
    quantities.push_back(q);
    // The pointer is set on the stored copy, after push_back, because q is a local. The returned
    // reference lives in a vector and may dangle after the next addQuantity, so finish with it
    // before adding another.
    quantities.back().value = &slot;
    return quantities.back();
  }

  // The weight's basis values on the row side (its own element's set).
  void addWeight() {
    weight.dims = cs.weightDims;
    weight.deps.clear();
    Dependency d;
    d.element = rowElement();
    // The weight's rows cover the whole element, so each residual entry of the row element
    // receives something to compare. The quantities, in contrast, start at dof 1.
    d.start = 0;
    for (std::size_t t = 0; t < tuplesOf(cs.weightDims).size(); ++t)
      d.rows.push_back(randomRow(dofCount(d.element)));
    weight.deps.push_back(d);
    // The weight belongs to the side whose rows are filled, whatever block the field is read from.
    // It is stored as a derivative alone and is not in quantities, so writeValues does not touch
    // it and its value pointer stays null.
    const int side = cs.kind == Kind::Omega ? eInteriorI : rowElement();
    PhyElementFields& f = frame();
    PhyFldCDValueMap& set = side == eInteriorI
                                ? f.eI.eDValDeI
                                : f.eF[static_cast<std::size_t>(side)]
                                      .eDValDeF[static_cast<std::size_t>(side)];
    set[kWeight] = derivativeOf(cs.weightDims, d);
  }

  // The usual quantities of a case: the weight, the field and (with StarSource_Val) the star or
  // source, each depending on what the term reads of it.
  void addCaseQuantities() {
    addWeight();
    // The field-only flag counts only if the cell does not have both an interior and a facet
    // element. With interior set and numFElements 1 the flag is void, and the field depends on
    // elements -1 and 0 as if it were false.
    const bool effectiveFieldOnly =
        cs.fieldOnly && !(cs.interior && cs.numFElements >= 1);
    std::vector<int> fieldDeps = blockElements();
    // A one-sided facet has a single element, so the field depends on element 0 even when it is
    // read from the jump or the average.
    if (oneSided()) fieldDeps = {0};
    else if (effectiveFieldOnly) fieldDeps = {rowElement()};
    // The field has to be added before its star or source: handResidual takes quantities[0] as the
    // field and quantities[1] as what it is subtracted from.
    addQuantity(term.field, cs.fieldDims, fieldDeps);
    if (!cs.starSource) return;
    if (cs.kind == Kind::Omega) {
      addQuantity(PhyFldC(kFieldF, Src), cs.fieldDims,
                  cs.numFElements == 0 ? std::vector<int>{-1} : blockElements());
    } else {
      // A one-sided facet's star carries no stiffness: it depends on nothing here.
      addQuantity(term.star, cs.fieldDims, oneSided() ? std::vector<int>{} : blockElements());
    }
  }

  // Evaluates the linear model at the current coefficients and writes the results through the
  // stored pointers. A change to u reaches the term only after this has been called again.
  void writeValues() {
    for (Quantity& q : quantities) {
      const std::vector<Tuple> ts = tuplesOf(q.dims);
      for (std::size_t t = 0; t < ts.size(); ++t) {
        double v = q.constant[t];
        for (const Dependency& d : q.deps)
          for (std::size_t j = 0; j < d.rows[t].size(); ++j)
            v += d.rows[t][j] * u.at(d.element)[static_cast<std::size_t>(d.start) + j];
        entry(*q.value, static_cast<int>(q.dims.size()), ts[t]) = v;
      }
    }
  }

  // Terms add onto what the blocks hold, so a run whose result is examined starts from zero.
  // Otherwise the contributions of successive runs would pile up.
  void zeroBlocks() {
    cell.resI = 0.0;
    cell.stiffII = 0.0;
    for (auto& b : cell.resF) b = 0.0;
    for (auto& b : cell.stiffIF) b = 0.0;
    for (auto& b : cell.stiffFI) b = 0.0;
    for (auto& row : cell.stiffFF)
      for (auto& b : row) b = 0.0;
  }

  void run(const FlagPair& request) {
    switch (cs.kind) {
    case Kind::Omega: fv.addTerm_Omega(cell, term, f, w, request); break;
    case Kind::OneSdt: fv.addOneSidedTerm_sdt(cell, term, f, w, request); break;
    case Kind::OneSdx: fv.addOneSidedTerm_sdx(cell, term, f, w, request); break;
    case Kind::TwoSdt: fv.addTwoSidedTerm_sdt(cell, cs.side, term, f, w, request); break;
    case Kind::TwoSdx: fv.addTwoSidedTerm_sdx(cell, cs.side, term, f, w, request); break;
    }
  }

  // Element ids select the storage: -1 the interior residual, 0 and above a facet element's.
  VECTOR& residual(int r) { return r < 0 ? cell.resI : cell.resF[static_cast<std::size_t>(r)]; }
  // r is the element of the rows and e that of the columns. block(-1, 0) is thus stiffIF[0], with
  // 5 rows and 3 columns, and block(0, -1) is stiffFI[0], with 3 rows and 5 columns.
  blitz::Array<double, 2>& block(int r, int e) {
    if (r < 0) return e < 0 ? cell.stiffII : cell.stiffIF[static_cast<std::size_t>(e)];
    return e < 0 ? cell.stiffFI[static_cast<std::size_t>(r)]
                 : cell.stiffFF[static_cast<std::size_t>(r)][static_cast<std::size_t>(e)];
  }

  // The row element's residual at the current coefficients (values only).
  std::vector<double> residualNow() {
    writeValues();
    zeroBlocks();
    run(valuesOnly());
    const VECTOR& R = residual(rowElement());
    // A copy is returned because the next call clears and refills the same cell storage, and
    // difference() needs the results of two calls side by side.
    return std::vector<double>(R.begin(), R.end());
  }

  // The term's scalar: f w and the geometric factor of its kind.
  double scalar() const {
    // f w is 1.3 * 0.4 = 0.52. Omega gives 0.52 * 0.7 = 0.364, the sdt kinds give 0.26 on side 0
    // and -0.13 on side 1. The sdx kinds keep 0.52, since their normal enters through the
    // contraction instead.
    switch (cs.kind) {
    case Kind::Omega: return f * w * geom.omega2Alpha;
    case Kind::OneSdt: return f * w * kTime[0];
    case Kind::TwoSdt: return f * w * kTime[static_cast<std::size_t>(cs.side)];
    default: return f * w;
    }
  }

  // The spatial normal the product sees: the space part, or sdxn along the first local axis.
  std::vector<double> normal() const {
    const int a = oneSided() ? 0 : cs.side;
    const std::array<double, 2>& n = kSpace[static_cast<std::size_t>(a)];
    if (cs.frame != rotSys) return {n[0], n[1]};
    // The sign must follow the local side set in buildGeometry. Facet 0 has length 1.0 and gives
    // 1.0; facet 1 has length 0.5 and gives -0.5.
    const double sdxn = (a == 0 ? 1.0 : -1.0) * std::hypot(n[0], n[1]);
    return {sdxn};
  }

  // The residual written out: c times the weight rows contracted with the weighted quantity by
  // the term's product.
  std::vector<double> handResidual() {
    // The holder's values are compared at the same coefficients by both routes, so they are
    // refreshed before being read here.
    writeValues();
    // The weighted quantity, by tuple of the field's shape.
    const Quantity& field = quantities[0];
    const std::vector<Tuple> fts = tuplesOf(field.dims);
    std::map<Tuple, double> v;
    for (std::size_t t = 0; t < fts.size(); ++t) {
      const int order = static_cast<int>(field.dims.size());
      const double x = entry(*field.value, order, fts[t]);
      // With StarSource_Val the contracted quantity is star (or source) minus field, so the
      // field's stiffness carries a minus sign in those cases.
      v[fts[t]] = cs.starSource ? entry(*quantities[1].value, order, fts[t]) - x : x;
    }
    // In these kinds no normal enters the contraction, so weight and field have the same shape and
    // the entries pair up one to one. For the sdt kinds and Omega this holds whatever product the
    // case names.
    const bool plain = cs.kind == Kind::Omega || cs.kind == Kind::OneSdt ||
                       cs.kind == Kind::TwoSdt || cs.product == wfp_N;
    const std::vector<double> n = normal();
    // Components beyond the normal's length count as 0: the third one in the Cartesian frame, the
    // second and third in the local frame.
    auto nAt = [&n](int k) { return k < static_cast<int>(n.size()) ? n[static_cast<std::size_t>(k)] : 0.0; };
    const std::vector<Tuple> wts = tuplesOf(weight.dims);
    const int wOrder = static_cast<int>(weight.dims.size());
    std::vector<double> g(wts.size(), 0.0);
    for (std::size_t t = 0; t < wts.size(); ++t) {
      const Tuple& I = wts[t];
      if (plain) {
        g[t] = v.at(I);
      } else if (cs.product == wfp_L) {
        // Here the field has one index more than the weight, placed last, and it is summed against
        // the normal. For a vector weight and a matrix field g(i) is the sum over k of n(k)
        // v(i,k). In the local frame the normal has one component, so just k = 0 contributes.
        for (int k = 0; k < static_cast<int>(n.size()); ++k) {
          Tuple J = I;
          J[static_cast<std::size_t>(wOrder)] = k;
          g[t] += n[static_cast<std::size_t>(k)] * v.at(J);
        }
      } else if (cs.product == wfp_R) {
        // Here the weight has the extra last index and g(I,k) = n(k) v(I). That index is cleared
        // to form the field's tuple, so the weight must have order 1 or more. In the local frame
        // the entries with k = 1 are zero.
        Tuple J = I;
        const int k = J[static_cast<std::size_t>(wOrder - 1)];
        J[static_cast<std::size_t>(wOrder - 1)] = 0;
        g[t] = nAt(k) * v.at(J);
      } else {  // weight . (v x n)
        // Weight and field both need three components. With the Cartesian normal (0.6, -0.8, 0)
        // the product v x n is (0.8 v2, 0.6 v2, -0.8 v0 - 0.6 v1). With the local normal -0.5 of
        // side 1 it is (0, -0.5 v2, 0.5 v1).
        const double v0 = v.at({0, 0, 0}), v1 = v.at({1, 0, 0}), v2 = v.at({2, 0, 0});
        const double cross[3] = {v1 * nAt(2) - v2 * nAt(1), v2 * nAt(0) - v0 * nAt(2),
                                 v0 * nAt(1) - v1 * nAt(0)};
        g[t] = cross[I[0]];
      }
    }
    const Dependency& W = weight.deps[0];
    // Sized by the whole row element, so dofs outside the weight's range would keep the value 0
    // and still be compared.
    std::vector<double> R(static_cast<std::size_t>(dofCount(rowElement())), 0.0);
    for (std::size_t t = 0; t < wts.size(); ++t)
      for (std::size_t j = 0; j < W.rows[t].size(); ++j)
        R[static_cast<std::size_t>(W.start) + j] += scalar() * W.rows[t][j] * g[t];
    return R;
  }

  // Central differences of the row residual in dof j of element e.
  std::vector<double> difference(int e, int j) {
    // The residual is linear in the coefficients, so a large step brings no truncation error and
    // keeps cancellation small. With h = 0.5 the divisor 2h is exactly 1.
    const double h = 0.5;
    double& x = u.at(e)[static_cast<std::size_t>(j)];
    const double keep = x;
    x = keep + h;
    const std::vector<double> plus = residualNow();
    x = keep - h;
    const std::vector<double> minus = residualNow();
    // The coefficient is restored exactly from the saved copy, but the holder's values and the
    // cell blocks still belong to the minus step. Whoever needs them at u must call writeValues
    // and run the term again.
    x = keep;
    std::vector<double> d(plus.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = (plus[i] - minus[i]) / (2.0 * h);
    return d;
  }

  // Runs the term with the stiffness and checks every block: the row element's blocks equal the
  // differences, every other block and residual stays zero.
  void expectStiffnessIsDerivative() {
    writeValues();
    zeroBlocks();
    run(withStiffness());
    std::map<std::pair<int, int>, blitz::Array<double, 2>> K;
    std::map<int, std::vector<double>> R;
    for (int r : elements) {
      R[r] = std::vector<double>(residual(r).begin(), residual(r).end());
      // The blocks are copied because difference() clears the cell's own arrays. reference() binds
      // the new map entry, which starts as an empty array, to the copy; plain Blitz assignment
      // copies element by element and needs matching shapes.
      for (int e : elements) K[{r, e}].reference(block(r, e).copy());
    }
    const int row = rowElement();
    for (int r : elements) {
      // The term may add to the row element alone, so the residuals of the others must be exactly
      // zero, not merely small.
      if (r == row) continue;
      for (double x : R[r]) EXPECT_EQ(x, 0.0) << cs.name << ": residual of element " << r;
    }
    for (int r : elements)
      for (int e : elements) {
        const blitz::Array<double, 2>& B = K[{r, e}];
        for (int j = 0; j < dofCount(e); ++j) {
          // Rows of other elements are expected to be zero and need no runs of the term. For the
          // row element, column j comes from shifting coefficient j of element e.
          const std::vector<double> d = r == row ? difference(e, j)
                                                 : std::vector<double>(dofCount(r), 0.0);
          for (int i = 0; i < dofCount(r); ++i)
            EXPECT_NEAR(B(i, j), d[static_cast<std::size_t>(i)], 1e-12)
                << cs.name << ": block (" << r << ", " << e << ") entry (" << i << ", " << j
                << ")";
        }
      }
  }

  // The first flag asks for the residual and the second for the stiffness.
  static FlagPair valuesOnly() { return {true, false}; }
  static FlagPair withStiffness() { return {true, true}; }

  Case cs;
  std::mt19937 rng;
  // fv.gProp points to this member, and the quantities point into fv, so a copied harness would
  // still refer to the original's data. Being declared before fv, it is also destroyed after it.
  PhyGeomInterface geom;
  PhyFieldVals fv;
  PhyIntCellBASE cell;
  // A valid placeholder; the constructor overwrites the keys, frame, product, index and flags from
  // the case.
  FEMTerm term{kWeight.phyF, kWeight.cT, kFieldF, Val, cartSys, false, 1.0, true, false, wfp_L,
               eItself};
  std::vector<int> elements;
  // Coefficients by element id. difference() changes one entry at a time and puts it back.
  std::map<int, std::vector<double>> u;
  std::vector<Quantity> quantities;  // the field first, then its star or source
  Quantity weight;
  double f = 1.3;
  double w = 0.4;

  // The facet normals: space parts and time parts of facets 0 and 1.
  static constexpr std::array<std::array<double, 2>, 2> kSpace{{{0.6, -0.8}, {-0.3, 0.4}}};
  static constexpr std::array<double, 2> kTime{{0.5, -0.25}};

private:
  std::vector<double> randomRow(int n) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // A negative count gives an empty row rather than a huge allocation from the conversion to an
    // unsigned size.
    std::vector<double> out(static_cast<std::size_t>(std::max(n, 0)));
    for (double& x : out) x = dist(rng);
    return out;
  }

  // Turns the model's rows into the holder's form: one vector per tuple of the quantity's shape,
  // carrying the first dof of its range along with the entries. Dofs outside the range have no
  // stored entry.
  static dTensor derivativeOf(const std::vector<int>& dims, const Dependency& d) {
    dTensor D;
    D.setShapeFromTensor(tensorOf(dims));
    const std::vector<Tuple> ts = tuplesOf(dims);
    for (std::size_t t = 0; t < ts.size(); ++t) {
      gVector g(d.start, static_cast<int>(d.rows[t].size()));
      for (std::size_t j = 0; j < d.rows[t].size(); ++j) g.values(static_cast<int>(j)) = d.rows[t][j];
      D.referenceAt(ts[t].data(), g);
    }
    return D;
  }

  void buildGeometry() {
    geom.omega2Alpha = 0.7;
    geom.hasLocalCoord = true;
    geom.facet_dForms.resize(2);
    for (int a = 0; a < 2; ++a) {
      PhyFacetForm& form = geom.facet_dForms[static_cast<std::size_t>(a)];
      form.resize(2);
      const auto& n = kSpace[static_cast<std::size_t>(a)];
      form.sdxi[0].resize(2);
      // Blitz's comma list fills an array that already has its size, so the resize has to come
      // first.
      form.sdxi[0] = n[0], n[1];
      form.sdxi[1].resize(1);
      form.sdxi[1] = kTime[static_cast<std::size_t>(a)];
      form.sdxAll.resize(3);
      form.sdxAll = n[0], n[1], kTime[static_cast<std::size_t>(a)];
      // The components are set before the magnitudes are computed from them, so this call must
      // stay below the assignments.
      form.computeMagnitudes();
      // The signs +1 and -1 are repeated by hand in normal(); changing one side without the other
      // breaks the local-frame comparisons.
      form.setLocalSide(a == 0 ? 1 : -1);
    }
    fv.gProp = &geom;
  }

  void sizeBlocks() {
    // Without an interior element nI is 0, so the interior blocks and the interior dimension of
    // the mixed blocks are empty.
    const int nI = cs.interior ? dofCount(-1) : 0;
    const std::size_t nF = static_cast<std::size_t>(cs.numFElements);
    cell.resI.resize(nI);
    cell.stiffII.resize(nI, nI);
    cell.resF.assign(nF, VECTOR());
    cell.stiffIF.assign(nF, blitz::Array<double, 2>());
    cell.stiffFI.assign(nF, blitz::Array<double, 2>());
    cell.stiffFF.assign(nF, std::vector<blitz::Array<double, 2>>(nF));
    for (int a = 0; a < cs.numFElements; ++a) {
      const std::size_t i = static_cast<std::size_t>(a);
      cell.resF[i].resize(dofCount(a));
      cell.stiffIF[i].resize(nI, dofCount(a));
      cell.stiffFI[i].resize(dofCount(a), nI);
      // The coupling blocks are rectangular: rows follow the first facet element and columns the
      // second, so with two elements stiffFF[0][1] is 3 by 4.
      for (int k = 0; k < cs.numFElements; ++k)
        cell.stiffFF[i][static_cast<std::size_t>(k)].resize(dofCount(a), dofCount(k));
    }
  }
};

// Before C++17 a static constexpr member that is indexed like this also needs a definition at
// namespace scope; later standards accept it as a redundant redeclaration.
constexpr std::array<std::array<double, 2>, 2> TermHarness::kSpace;
constexpr std::array<double, 2> TermHarness::kTime;

void expectResidualMatches(TermHarness& h) {
  const std::vector<double> expected = h.handResidual();
  const std::vector<double> got = h.residualNow();
  // A size mismatch leaves this helper at once, as the loop below would read past the shorter
  // vector. The calling test goes on.
  ASSERT_EQ(got.size(), expected.size()) << h.cs.name;
  double scale = 0.0;
  for (double x : expected) scale = std::max(scale, std::abs(x));
  // Two all-zero residuals would agree trivially, so at least one expected entry has to be clearly
  // nonzero.
  EXPECT_GT(scale, 1e-3) << h.cs.name << ": the case adds nothing to compare";
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], 1e-13) << h.cs.name << ": residual entry " << i;
}

// An empty shape means order 0, for which tuplesOf still yields one entry.
const std::vector<int> kScalar{};
const std::vector<int> kVec2{2};
const std::vector<int> kVec3{3};
const std::vector<int> kMat2{2, 2};

// name, kind, product, frame, e_IndexField, StarSource_Val, field-only, cell type,
// numFElements, numFTotal, interior element, side, weight shape, field shape, field cT
const std::vector<Case> kCases = {
    {"interior scalar", Kind::Omega, wfp_L, cartSys, eItself, false, false, interiorT, 0, 0, true, 0, kScalar, kScalar, Val},
    {"interior vector in the local frame", Kind::Omega, wfp_L, rotSys, eItself, false, false, interiorT, 0, 0, true, 0, kVec2, kVec2, Val},
    {"interior source minus field", Kind::Omega, wfp_L, cartSys, eInteriorI, true, false, interiorT, 0, 0, true, 0, kVec2, kVec2, DT},
    {"interior coupled to a facet element, field-only overridden", Kind::Omega, wfp_L, cartSys, eItself, true, true, interiorT, 1, 1, true, 0, kScalar, kScalar, Val},
    {"interior reading facet slot 0", Kind::Omega, wfp_L, cartSys, 0, false, false, interiorT, 1, 1, true, 0, kVec2, kVec2, Val},
    {"interior reading the jump", Kind::Omega, wfp_L, cartSys, eJumpI, false, true, interiorT, 1, 1, true, 0, kScalar, kScalar, Val},
    {"inflow sdt", Kind::OneSdt, wfp_L, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kScalar, Val},
    {"outflow sdt star minus field", Kind::OneSdt, wfp_L, cartSys, eItself, true, false, outflowT, 1, 1, false, 0, kVec2, kVec2, DT},
    {"inflow sdt star minus field", Kind::OneSdt, wfp_L, cartSys, 0, true, false, inflowT, 1, 2, false, 0, kScalar, kScalar, Val},
    {"outflow sdt jump", Kind::OneSdt, wfp_L, cartSys, eJumpI, false, true, outflowT, 1, 1, false, 0, kScalar, kScalar, Val},
    {"outflow sdt average", Kind::OneSdt, wfp_L, cartSys, eAveI, false, true, outflowT, 1, 1, false, 0, kScalar, kScalar, Val},
    {"inflow sdx L", Kind::OneSdx, wfp_L, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kVec2, Val},
    {"outflow sdx R", Kind::OneSdx, wfp_R, cartSys, eItself, false, false, outflowT, 1, 1, false, 0, kVec2, kScalar, Val},
    {"inflow sdx X", Kind::OneSdx, wfp_X, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kVec3, kVec3, Val},
    {"outflow sdx L on a matrix, star minus field", Kind::OneSdx, wfp_L, cartSys, eItself, true, false, outflowT, 1, 1, false, 0, kVec2, kMat2, DT},
    {"interior facet sdt side 0", Kind::TwoSdt, wfp_L, cartSys, eItself, false, false, interiorT, 2, 2, false, 0, kScalar, kScalar, Val},
    {"interior facet sdt side 1, local frame", Kind::TwoSdt, wfp_L, rotSys, eItself, false, false, interiorT, 2, 2, false, 1, kVec2, kVec2, Val},
    {"boundary facet sdt star minus field", Kind::TwoSdt, wfp_L, cartSys, eItself, true, false, boundaryT, 1, 2, false, 0, kScalar, kScalar, Val},
    {"interior facet sdt side 1 reading slot 0", Kind::TwoSdt, wfp_L, cartSys, 0, false, false, interiorT, 2, 2, false, 1, kScalar, kScalar, Val},
    {"interior facet sdt side 1 reading the jump", Kind::TwoSdt, wfp_L, cartSys, eJumpI, false, true, interiorT, 2, 2, false, 1, kScalar, kScalar, Val},
    {"interior facet sdt side 0 reading the average, star minus field", Kind::TwoSdt, wfp_L, cartSys, eAveI, true, true, interiorT, 2, 2, false, 0, kScalar, kScalar, Val},
    {"facet of a cell with an interior element", Kind::TwoSdt, wfp_L, cartSys, eItself, true, true, interiorT, 2, 2, true, 1, kScalar, kScalar, Val},
    {"interior facet sdt field-only", Kind::TwoSdt, wfp_L, cartSys, eItself, false, true, interiorT, 2, 2, false, 1, kVec2, kVec2, Val},
    {"interior facet sdx L", Kind::TwoSdx, wfp_L, cartSys, eItself, false, false, interiorT, 2, 2, false, 0, kVec2, kMat2, Val},
    {"interior facet sdx R", Kind::TwoSdx, wfp_R, cartSys, eItself, false, false, interiorT, 2, 2, false, 1, kMat2, kVec2, Val},
    {"interior facet sdx X", Kind::TwoSdx, wfp_X, cartSys, eItself, false, false, interiorT, 2, 2, false, 1, kVec3, kVec3, Val},
    {"interior facet sdx N", Kind::TwoSdx, wfp_N, cartSys, eItself, false, false, interiorT, 2, 2, false, 0, kVec2, kVec2, Val},
    {"interior facet sdx L, local frame", Kind::TwoSdx, wfp_L, rotSys, eItself, false, false, interiorT, 2, 2, false, 1, kScalar, kVec2, Val},
    {"interior facet sdx R, local frame", Kind::TwoSdx, wfp_R, rotSys, eItself, false, false, interiorT, 2, 2, false, 0, kVec2, kScalar, Val},
    {"interior facet sdx X, local frame", Kind::TwoSdx, wfp_X, rotSys, eItself, false, false, interiorT, 2, 2, false, 1, kVec3, kVec3, Val},
    {"interior facet sdx N, local frame", Kind::TwoSdx, wfp_N, rotSys, eItself, false, false, interiorT, 2, 2, false, 1, kScalar, kScalar, Val},
    {"boundary facet sdx L star minus field", Kind::TwoSdx, wfp_L, cartSys, eItself, true, false, boundaryT, 1, 2, false, 0, kScalar, kVec2, Val},
    {"interior facet sdx R star minus field, local frame", Kind::TwoSdx, wfp_R, rotSys, eItself, true, false, interiorT, 2, 2, false, 1, kVec2, kScalar, Val},
    {"interior facet sdx L on the jump", Kind::TwoSdx, wfp_L, cartSys, eJumpI, false, true, interiorT, 2, 2, false, 0, kScalar, kVec2, Val},
    {"boundary facet sdx field-only", Kind::TwoSdx, wfp_L, cartSys, eItself, false, true, boundaryT, 1, 2, false, 0, kScalar, kVec2, Val},
    {"facet sdx with an interior element, local frame", Kind::TwoSdx, wfp_X, rotSys, eItself, false, false, interiorT, 2, 2, true, 0, kVec3, kVec3, Val},
};

// Each case gets a fresh harness. The residual is checked first because the stiffness check takes
// differences of that same residual and would not notice an error common to both.
TEST(WeakFormTerms, ResidualIsTheHandContractionAndStiffnessItsDerivative) {
  for (const Case& c : kCases) {
    TermHarness h(c);
    h.addCaseQuantities();
    expectResidualMatches(h);
    h.expectStiffnessIsDerivative();
  }
}

// Every residual and stiffness block of the cell is zero.
void expectCellUntouched(TermHarness& h) {
  // The blocks must have been cleared and the term run beforehand; this looks only at what was
  // left in them.
  for (int r : h.elements) {
    for (double x : h.residual(r)) EXPECT_EQ(x, 0.0) << h.cs.name;
    for (int e : h.elements)
      for (double x : h.block(r, e)) EXPECT_EQ(x, 0.0) << h.cs.name;
  }
}

// The residual is the hand contraction and no stiffness block receives anything.
void expectResidualWithoutStiffness(TermHarness& h) {
  expectResidualMatches(h);
  h.writeValues();
  h.zeroBlocks();
  // The earlier comparison asked for values only, so it says nothing about stiffness. The blocks
  // are cleared and the term runs once more with the stiffness requested.
  h.run(TermHarness::withStiffness());
  for (int r : h.elements)
    for (int e : h.elements)
      for (double x : h.block(r, e)) EXPECT_EQ(x, 0.0) << h.cs.name;
}

// Covers one-sided terms that contribute nothing at all, or a residual without stiffness,
// depending on cell type, component types and the slot read.
TEST(WeakFormTerms, OneSidedFacetRules) {
  struct Rule {
    Case c;
    PhyFldC star;
    bool addsNothing;  // else: the residual without stiffness
  };
  const PhyFldC star(kFieldF, Star);
  const std::vector<Rule> rules = {
      // An outflow star-source term on a plain value adds nothing, even in the local frame.
      {{"outflow star-source sdt on a plain value", Kind::OneSdt, wfp_L, cartSys, eItself, true, false, outflowT, 1, 1, false, 0, kScalar, kScalar, Val}, star, true},
      {{"outflow star-source sdx on a plain value, local frame", Kind::OneSdx, wfp_L, rotSys, eItself, true, false, outflowT, 1, 1, false, 0, kScalar, kVec2, Val}, star, true},
      // Slot -1: a facet of one element has no interior.
      {{"inflow sdt reading the interior", Kind::OneSdt, wfp_L, cartSys, eInteriorI, false, true, inflowT, 1, 2, false, 0, kScalar, kScalar, Val}, star, true},
      {{"outflow sdx reading the interior", Kind::OneSdx, wfp_R, cartSys, eInteriorI, false, true, outflowT, 1, 1, false, 0, kVec2, kScalar, Val}, star, true},
      // Field and star of one component type on an inflow facet: no stiffness.
      {{"inflow sdt, field and star of one type", Kind::OneSdt, wfp_L, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kScalar, DT}, PhyFldC(kFieldF, DT), false},
      {{"inflow sdx, field and star of one type", Kind::OneSdx, wfp_L, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kVec2, Star}, star, false},
      // Slot 1 holds the inflow data: values only.
      {{"inflow sdt reading slot 1", Kind::OneSdt, wfp_L, cartSys, 1, false, false, inflowT, 1, 2, false, 0, kVec2, kVec2, Val}, star, false},
      {{"inflow sdx reading slot 1", Kind::OneSdx, wfp_X, cartSys, 1, false, false, inflowT, 1, 2, false, 0, kVec3, kVec3, Val}, star, false},
  };
  for (const Rule& rule : rules) {
    TermHarness h(rule.c);
    // Replaces the star key set by the constructor. Two rules give the star the field's own
    // component type, and this has to happen before the star is added under its key.
    h.term.star = rule.star;
    h.addWeight();
    // Full derivatives everywhere they could be read: the rules alone keep them out.
    h.addQuantity(h.term.field, rule.c.fieldDims, {0});
    if (rule.c.starSource) h.addQuantity(h.term.star, rule.c.fieldDims, {0});
    if (rule.addsNothing) {
      // There is no hand contraction to compare with here, so the term is run directly and the
      // whole cell is checked for zeros.
      h.writeValues();
      h.zeroBlocks();
      h.run(TermHarness::withStiffness());
      expectCellUntouched(h);
    } else {
      expectResidualWithoutStiffness(h);
    }
  }
}

// Derivative entries that the term must pass over: the stiffness is then the derivative of the
// residual through the other entries alone.
TEST(WeakFormTerms, PassesOverDerivativesItMustNotUse) {
  // add plants derivative entries that the value model does not know about. If the term used one,
  // its stiffness would no longer match the differences.
  struct Decoy {
    Case c;
    std::function<void(TermHarness&)> add;
  };
  // A full derivative of key at the field's block for element e that the model leaves out.
  auto decoy = [](TermHarness& h, const PhyFldC& key, int e) {
    // The derivative is first built for an unrelated pf_Rho quantity and then stored under key as
    // well. The value under key keeps its own dependencies, so the differences do not see the
    // planted rows. This must follow addCaseQuantities, or quantities[0] would no longer be the
    // field.
    Quantity& q = h.addQuantity(PhyFldC(pf_Rho, Val), h.cs.fieldDims, {e});
    h.setOf(h.fieldBlock(), e)[key] = h.setOf(h.fieldBlock(), e)[q.key];
  };
  const std::vector<Decoy> decoys = {
      // Field-only on a facet without interior element: only the side's own element.
      {{"interior facet sdt field-only, other element present", Kind::TwoSdt, wfp_L, cartSys, eItself, false, true, interiorT, 2, 2, false, 1, kScalar, kScalar, Val},
       [&](TermHarness& h) { decoy(h, h.term.field, 0); }},
      {{"interior facet sdx field-only in the local frame, other element present", Kind::TwoSdx, wfp_R, rotSys, eItself, false, true, interiorT, 2, 2, false, 0, kVec2, kScalar, Val},
       [&](TermHarness& h) { decoy(h, h.term.field, 1); }},
      // A one-sided star-source term: the star's derivatives never enter.
      {{"outflow sdt star with derivatives", Kind::OneSdt, wfp_L, cartSys, eItself, true, false, outflowT, 1, 1, false, 0, kScalar, kScalar, DT},
       [&](TermHarness& h) { decoy(h, h.term.star, 0); }},
      {{"inflow sdx star with derivatives", Kind::OneSdx, wfp_L, cartSys, eItself, true, false, inflowT, 1, 2, false, 0, kScalar, kVec2, Val},
       [&](TermHarness& h) { decoy(h, h.term.star, 0); }},
      // Derivative entries that are zero (state 1) or unset (state 0, even holding rows).
      {{"interior facet sdt, zero and unset derivatives", Kind::TwoSdt, wfp_L, cartSys, eItself, false, false, interiorT, 2, 2, false, 0, kScalar, kScalar, Val},
       [&](TermHarness& h) {
         // Real rows are planted first and then marked zero or unset, which makes the state, not
         // missing data, decide whether they are used. Doing it the other way round would
         // overwrite the state.
         decoy(h, h.term.field, 0);
         h.setOf(h.fieldBlock(), 0)[h.term.field].makeZero();
         decoy(h, h.term.field, 1);
         h.setOf(h.fieldBlock(), 1)[h.term.field].state = 0;
       }},
  };
  for (const Decoy& d : decoys) {
    TermHarness h(d.c);
    h.addCaseQuantities();
    // The field of the zero-and-unset case depends on nothing the term may read.
    if (std::string(d.c.name).find("unset") != std::string::npos) h.quantities[0].deps.clear();
    d.add(h);
    expectResidualMatches(h);
    h.expectStiffnessIsDerivative();
  }
}

// Pairs each kind and cell type with field indices that are accepted or refused, and compares the
// message of the stop.
TEST(WeakFormTerms, FieldIndexTable) {
  struct Row {
    Kind kind;
    phyCell_t cell;
    int numFElements, numFTotal;
    bool interior;
    int e_IndexField;
    const char* stop;  // nullptr: the term is added
  };
  const char* wrong = "wrong suggested_e_IndexField !\n";
  const std::vector<Row> rows = {
      {Kind::OneSdt, inflowT, 1, 2, false, 2, wrong},
      {Kind::OneSdt, inflowT, 1, 2, false, -5, wrong},
      {Kind::OneSdt, outflowT, 1, 1, false, 1, wrong},  // an outflow facet has no slot 1
      {Kind::OneSdt, inflowT, 1, 2, false, 1, nullptr},
      {Kind::OneSdx, inflowT, 1, 2, false, 3, wrong},
      {Kind::TwoSdt, interiorT, 2, 2, false, -5, wrong},
      {Kind::TwoSdt, interiorT, 2, 2, false, 2, wrong},  // beyond the point's slots
      {Kind::TwoSdt, boundaryT, 1, 2, false, 1, nullptr},
      {Kind::TwoSdx, interiorT, 2, 2, false, -7, wrong},
      {Kind::Omega, interiorT, 1, 1, true, -5, wrong},
      {Kind::Omega, interiorT, 1, 1, true, 0, nullptr},
  };
  for (const Row& row : rows) {
    Case c{"index", row.kind, wfp_L, cartSys, row.e_IndexField, false, false, row.cell, row.numFElements, row.numFTotal, row.interior, 0, kScalar, kScalar, Val};
    // The sdx kinds use the L product here, which needs a field with one index more than the
    // scalar weight.
    if (row.kind == Kind::OneSdx || row.kind == Kind::TwoSdx) c.fieldDims = kVec2;
    TermHarness h(c);
    h.addWeight();
    // An accepted index finds the field in the block it names.
    if (row.stop == nullptr) h.addQuantity(h.term.field, c.fieldDims, {});
    h.writeValues();
    // When the run completes, the helper returns "(no stop)", which is what the accepted rows are
    // compared with.
    const std::string got = qbtest::stopMessageOf([&] { h.run(TermHarness::withStiffness()); });
    EXPECT_EQ(got, row.stop ? row.stop : "(no stop)")
        << "kind " << static_cast<int>(row.kind) << " e_IndexField " << row.e_IndexField;
  }
}

TEST(WeakFormTerms, OneSidedSdxWritesTheRefusedIndexThenStops) {
  Case c{"one-sided sdx index 2", Kind::OneSdx, wfp_L, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kVec2, Val};
  TermHarness h(c);
  h.addCaseQuantities();
  h.writeValues();
  // The index is changed on the term alone, after the quantities were stored. Had the case itself
  // carried 2, addQuantity would have tried to store the field in that slot.
  h.term.e_IndexField = 2;
  QB_EXPECT_ECHO_THEN_FATAL(h.run(TermHarness::withStiffness()), "suggested_e_IndexField\t2\n",
                            "wrong suggested_e_IndexField !\n");
  // A second call on the same harness must stop with the same message, so the refusal does not
  // depend on being the first.
  QB_EXPECT_FATAL(h.run(TermHarness::withStiffness()), "wrong suggested_e_IndexField !\n");
}

TEST(WeakFormTerms, RefusedProductsFramesAndMissingEntriesStop) {
  struct Row {
    Case c;
    // Applied after the quantities are stored, so the holder is complete and the altered key or
    // product is the one thing wrong. It is empty (nullptr) where the case itself already asks for
    // what is refused.
    std::function<void(TermHarness&)> change;
    const char* stop;
  };
  const char* invalid = "invalid weight field product option\n";
  const auto unknownProduct = [](TermHarness& h) { h.term.wfProductT = static_cast<wfProductT>(4); };
  const std::vector<Row> rows = {
      {{"two-sided sdx, unknown product", Kind::TwoSdx, wfp_L, cartSys, eItself, false, false, interiorT, 2, 2, false, 0, kScalar, kVec2, Val}, unknownProduct, invalid},
      {{"two-sided sdx, unknown product, local frame", Kind::TwoSdx, wfp_L, rotSys, eItself, false, false, interiorT, 2, 2, false, 1, kScalar, kVec2, Val}, unknownProduct, invalid},
      {{"one-sided sdx, unknown product", Kind::OneSdx, wfp_L, cartSys, eItself, false, false, outflowT, 1, 1, false, 0, kScalar, kVec2, Val}, unknownProduct, invalid},
      {{"one-sided sdx without normal", Kind::OneSdx, wfp_N, cartSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kScalar, Val}, nullptr,
       "This option should not be active for tempoal inflow/outflow faces\n"},
      {{"one-sided sdt in the local frame", Kind::OneSdt, wfp_L, rotSys, eItself, false, false, inflowT, 1, 2, false, 0, kScalar, kScalar, Val}, nullptr,
       "inflowT/outflowT uses local(rotated coordinate system!\n"},
      {{"interior term without its field", Kind::Omega, wfp_L, cartSys, eItself, false, false, interiorT, 0, 0, true, 0, kScalar, kScalar, Val},
       [](TermHarness& h) { h.term.field = PhyFldC(kFieldF, DX); },
       "(val.isEmpty() == true) in updateResidualLeftWeight_Omega_sdt!\n"},
      {{"facet term without its weight", Kind::TwoSdt, wfp_L, cartSys, eItself, false, false, interiorT, 2, 2, false, 1, kScalar, kScalar, Val},
       [](TermHarness& h) { h.term.weight = PhyFldC(pf_q, Val); },
       "the weight phyF\tq\tcT\t. has no basis values on the facet side\n"},
  };
  for (const Row& row : rows) {
    TermHarness h(row.c);
    h.addCaseQuantities();
    h.writeValues();
    // Calling an empty std::function would throw, so rows without a change skip this. Changing a
    // key here leaves the data under the old key, which is how an entry comes to be missing.
    if (row.change) row.change(h);
    EXPECT_EQ(qbtest::stopMessageOf([&] { h.run(TermHarness::withStiffness()); }), row.stop)
        << row.c.name;
  }
}

// A holder warmed by one pass adds terms, differences of star and field included, without
// allocating.
TEST(WeakFormTerms, WarmHolderAddsTermsWithoutAllocating) {
  const std::vector<Case> cases = {
      {"two-sided sdx star minus field", Kind::TwoSdx, wfp_L, cartSys, eItself, true, false, interiorT, 2, 2, false, 1, kVec2, kMat2, Val},
      {"interior source minus field", Kind::Omega, wfp_L, rotSys, eItself, true, false, interiorT, 0, 0, true, 0, kVec2, kVec2, DT},
      {"one-sided sdx", Kind::OneSdx, wfp_R, cartSys, eItself, true, false, outflowT, 1, 1, false, 0, kVec2, kScalar, DT},
      {"two-sided sdx local frame", Kind::TwoSdx, wfp_X, rotSys, eItself, true, false, interiorT, 2, 2, false, 0, kVec3, kVec3, Val},
  };
  for (const Case& c : cases) {
    TermHarness h(c);
    h.addCaseQuantities();
    h.writeValues();
    // This pass lets the holder create whatever working storage it needs. It must come before the
    // watch is constructed, or its allocations would be counted.
    h.run(TermHarness::withStiffness());
    qbtest::AllocationWatch watch;
    // The blocks are not cleared between passes because their contents do not matter here, just
    // the number of allocations.
    for (int pass = 0; pass < 5; ++pass) h.run(TermHarness::withStiffness());
    EXPECT_EQ(watch.count(), 0u) << c.name;
  }
}

}  // namespace

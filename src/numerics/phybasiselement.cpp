/*
 * Evaluates the shape functions of an element and their derivatives at a point, as the product of
 * a base factor and, where present, an extrusion factor. For each factor the code decides on its
 * own whether rows of the run's precomputed tables fit the point or the polynomials are evaluated
 * directly; intermediate results pass through one thread-local scratch. Outputs can end up as
 * views of table rows, so writes go into storage checked by ownVector. A basis must be set or read
 * before evaluation, and its counts are renewed after an order change. Text input and output,
 * rigid-body modes and a space-time basis in scaled coordinates complete the code.
 */
#include "numerics/phybasiselement.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "common/blitzstorageusers.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"

namespace qb {

namespace {

bool gExtrusionTrace = false;

void resetExtrusionTrace() { gExtrusionTrace = false; }

// Registers the reset with the process state, so that a per-process reset switches the trace off
// again.
const StateResetRegistrar kExtrusionTraceReset("extrusion trace output", StateScope::PerProcess,
                                               &resetExtrusionTrace);

// Gives v n entries of its own: storage that something else shares (a precomputed table, a
// caller's copy) is replaced, never written.
void ownVector(VECTOR& v, int n) {
  // reference() rebinds v and leaves the old storage to its other users, where an assignment would
  // write into it. The new entries are uninitialised, so the caller must fill all n.
  if (v.extent(0) != n || storageUsers(v) > 1) v.reference(VECTOR(n));
}

void sizeOuter(VectorArray& a, int n) {
  // Resizing only on a change keeps the inner vectors, whose storage is then reused at the next
  // point.
  if (a.extent(0) != n) a.resize(n);
}

void prepareFirst(VectorArray& first, int nDirs, int n) {
  sizeOuter(first, nDirs);
  for (int d = 0; d < nDirs; ++d) ownVector(first(d), n);
}

// Entries on and below the diagonal get storage of their own; those above are dropped, to be
// shared with their mirror by mirrorSecond.
void prepareSecond(VectorArray2& second, int nDirs, int n) {
  if (second.extent(0) != nDirs) second.resize(nDirs);
  const VECTOR none;
  // The upper entries must be dropped before ownVector looks at the lower ones. After an earlier
  // mirrorSecond each lower entry has a second user, its mirror, and ownVector would allocate it
  // anew at every point.
  for (int a = 0; a < nDirs; ++a) {
    if (second(a).extent(0) != nDirs) second(a).resize(nDirs);
    for (int b = a + 1; b < nDirs; ++b) second(a)(b).reference(none);
  }
  for (int a = 0; a < nDirs; ++a)
    for (int b = 0; b <= a; ++b) ownVector(second(a)(b), n);
}

// After this an upper entry and its mirror are one storage, so a write to either shows in both.
// With nDirs = 3, (0,1) takes (1,0), (0,2) takes (2,0) and (1,2) takes (2,1).
void mirrorSecond(VectorArray2& second, int nDirs) {
  for (int a = 0; a < nDirs; ++a)
    for (int b = a + 1; b < nDirs; ++b) second(a)(b).reference(second(b)(a));
}

// Scratch of the evaluation, reused from point to point.
struct EvaluationScratch {
  // Work space of computeBase: the coordinates, then derivatives ordered by function first, which
  // are turned into the direction-first order of the outputs.
  VECTOR x;
  VectorArray perDofFirst, factorPerDofFirst;
  VectorArray2 perDofSecond, factorPerDofSecond;
  // Results of the two factors, held until computeValuesAndDerivatives multiplies them. They may
  // be views of table rows and are only read there.
  VECTOR baseValues, extValues;
  VectorArray baseFirst, extFirst;
  VectorArray2 baseSecond, extSecond;
  // Per extrusion factor.
  std::vector<VECTOR> factorValues, factorFirst, factorSecond;
  VECTOR factorX;
  // Arguments of kroneckerProduct: which vector stands for each factor, and how many of its
  // entries count.
  std::vector<const VECTOR*> factors;
  std::vector<int> factorDofs;
};

// One instance per thread, so threads do not disturb each other. Within a thread the base and
// extrusion evaluations run one after the other and write different members, which keeps the base
// result intact while the extrusion is computed.
EvaluationScratch& scratch() {
  thread_local EvaluationScratch s;
  return s;
}

// The functions of a product of nf one-dimensional factors (the scratch's per-factor values and
// derivatives, cut to factorDofs) and their derivatives: direction i replaces factor i by its
// derivative, pair (a, b) both (or the second derivative when a = b).
void factorProducts(EvaluationScratch& s, int nf, int n, VECTOR& values, VectorArray& first,
                    VectorArray2& second, int m) {
  // The pointer list starts with the values of all factors. Each derivative below swaps in what it
  // needs and puts the values back, so the next product starts from the same list.
  s.factors.resize(nf);
  for (int i = 0; i < nf; ++i) s.factors[i] = &s.factorValues[i];
  ownVector(values, n);
  kroneckerProduct(values, s.factors, s.factorDofs);
  if (m >= 1) {
    prepareFirst(first, nf, n);
    for (int i = 0; i < nf; ++i) {
      s.factors[i] = &s.factorFirst[i];
      kroneckerProduct(first(i), s.factors, s.factorDofs);
      s.factors[i] = &s.factorValues[i];
    }
  }
  if (m >= 2) {
    prepareSecond(second, nf, n);
    // With two factors N0 and N1, (0,0) is N0'' N1, (1,0) is N0' N1' and (1,1) is N0 N1''. Only a
    // >= b is computed; the mirror supplies the rest.
    for (int a = 0; a < nf; ++a)
      for (int b = 0; b <= a; ++b) {
        if (a == b) {
          s.factors[a] = &s.factorSecond[a];
        } else {
          s.factors[a] = &s.factorFirst[a];
          s.factors[b] = &s.factorFirst[b];
        }
        kroneckerProduct(second(a)(b), s.factors, s.factorDofs);
        s.factors[a] = &s.factorValues[a];
        s.factors[b] = &s.factorValues[b];
      }
    mirrorSecond(second, nf);
  }
}

} // namespace

void setExtrusionTraceOutput(bool on) { gExtrusionTrace = on; }
bool extrusionTraceOutput() { return gExtrusionTrace; }

// dofExt starts at 1, the neutral factor of dof = dofExt * dofBase, while dof itself stays 0 until
// the basis is set or read.
PhyBasisElement::PhyBasisElement()
    : BASE(), EXT(), bExt(false), numExtrusions(0), dofBase(0), dofExt(1), dim(0), dof(0),
      basisOrder(), basisModeExtrusion(noBasisM), basisModeBase(noBasisM), m_numzt_base(0) {}

// The numzt directions in which the base is constant are taken off the dimension of BASE and added
// back in setDerivedCounts: dimension 3 with numzt 1 gives a two-dimensional BASE. EXT gets a
// single order, the first one in beta, for all its factors.
void PhyBasisElement::set(int dimension, const PhyAlphaBeta& order, BasisType baseType,
                          BasisMode baseMode, BasisType extType, BasisMode extMode,
                          int extrusions, int extLayers, int numzt) {
  m_numzt_base = numzt;
  numExtrusions = extrusions;
  basisOrder = order;
  BASE.set(dimension - numzt, baseType, getSingleAlphaBase(order), 1, 0);
  EXT.set(1, extType, order.getFirstBeta(), extLayers, numExtrusions);
  basisModeBase = baseMode;
  basisModeExtrusion = extMode;
  setDerivedCounts();
}

// Must run after each change of BASE or EXT, since the evaluation sizes its outputs from these
// counts. A negative EXT.p marks a basis without extrusion. With 6 base and 3 extrusion functions
// dof is 18.
void PhyBasisElement::setDerivedCounts() {
  dofBase = BASE.dof;
  if (EXT.p < 0) {
    bExt = false;
    dofExt = 1;
    dim = BASE.dim + m_numzt_base;
  } else {
    bExt = true;
    dofExt = EXT.dof;
    dim = BASE.dim + EXT.dim + m_numzt_base;
  }
  dof = dofExt * dofBase;
}

void PhyBasisElement::setOrder(int pBase) {
  BASE.setOrder(pBase);
  setDerivedCounts();
}

void PhyBasisElement::setOrders(int pBase, int pExt) {
  BASE.setOrder(pBase);
  if (pExt >= 0 && bExt) {
    // Asking a product for the order it already has is accepted; only a real change is refused.
    if (numExtrusions > 1 && pExt != EXT.p) {
      // A product of several factors would keep its old factor orders.
      std::ostringstream text;
      text << "the extrusion order of a product extrusion cannot be changed: " << *this << "\n";
      QB_FATAL(text.str());
    }
    EXT.setOrder(pExt);
  }
  setDerivedCounts();
}

int PhyBasisElement::getMaxOrder() const {
  if (!bExt) return BASE.p;
  return std::max(BASE.p, EXT.p);
}

BasisMode PhyBasisElement::getBasisMode() const {
  if (!bExt || basisModeBase == basisModeExtrusion) return basisModeBase;
  return noBasisM;
}

int PhyBasisElement::getBasisType() const {
  if (!bExt || BASE.m_basetype == EXT.m_basetype) return BASE.m_basetype;
  return 6;
}

// Compares the polynomial bases only: the modes, the set-up record basisOrder and m_numzt_base
// take no part.
bool PhyBasisElement::operator==(const PhyBasisElement& other) const {
  if (BASE != other.BASE) return false;
  return !bExt || !(EXT != other.EXT);
}

// Relies on the functions of order BASE.p - 1 coming first in the numbering. If there are 3 of
// them out of 6, the coefficients (1, 2, 3, 1, 1, 1) with lowerOrder passed in as 0 give
// lowerOrder 14 and total 17. lowerOrder is not cleared here, so the caller sets its starting
// value.
void PhyBasisElement::computeModalEnergies(const VECTOR& coef, double& total,
                                           double& lowerOrder) const {
  if (bExt) QB_FATAL(" shock capturing not yet implemented for extrusion\n");
  QB_CHECK(coef.extent(0) >= dof, "modal energies need one coefficient per function\n");
  int nLow = 0;
  // The count of lower functions comes from a temporary basis one order down. At order 0 there is
  // none, nLow stays 0 and the whole energy counts as highest order.
  if (BASE.p > 0) nLow = std::min(PhyBasis(BASE.dim, BASE.m_basetype, BASE.p - 1, 1, 0).dof, dof);
  for (int i = 0; i < nLow; ++i) lowerOrder += coef(i) * coef(i);
  total = lowerOrder;
  for (int i = nLow; i < dof; ++i) total += coef(i) * coef(i);
}

// ---- evaluation ----

void PhyBasisElement::computeValuesAndDerivatives(const CellCrd& point, VECTOR& values,
                                                  VectorArray& first, VectorArray2& second,
                                                  int m) const {
  // Only a point of an integration rule has the point number and cell link by which table rows are
  // found. Each factor then decides for itself, so a tabulated base can meet a directly computed
  // extrusion.
  const bool usePrecomputed = point.hasIntegrationBasedQuad();
  if (!bExt) {
    evaluateBase(point, usePrecomputed, values, first, second, m);
    return;
  }
  EvaluationScratch& s = scratch();
  evaluateBase(point, usePrecomputed, s.baseValues, s.baseFirst, s.baseSecond, m);
  evaluateExtrusion(point, usePrecomputed, s.extValues, s.extFirst, s.extSecond, m);
  const int nb = dofBase, ne = dofExt;
  // Directions are numbered base first, then those in which the base is constant, then one per
  // extrusion factor. The base evaluation already delivers the first two groups, hence nbDirs.
  const int nbDirs = BASE.dim + m_numzt_base;
  const int neDirs = numExtrusions;
  // The caller's vector may still be a view of a table row from an earlier call; it is replaced
  // here before the product is written.
  ownVector(values, nb * ne);
  outerProduct(s.baseValues, s.extValues, values, nb, ne);
  if (m >= 1) {
    prepareFirst(first, nbDirs + neDirs, nb * ne);
    for (int d = 0; d < nbDirs; ++d) outerProduct(s.baseFirst(d), s.extValues, first(d), nb, ne);
    for (int j = 0; j < neDirs; ++j)
      outerProduct(s.baseValues, s.extFirst(j), first(nbDirs + j), nb, ne);
  }
  if (m >= 2) {
    const int n = nbDirs + neDirs;
    prepareSecond(second, n, nb * ne);
    for (int a = 0; a < nbDirs; ++a)
      for (int b = 0; b <= a; ++b)
        outerProduct(s.baseSecond(a)(b), s.extValues, second(a)(b), nb, ne);
    // Mixed derivatives go to row nbDirs + i and column d, which lies below the diagonal because d
    // < nbDirs. With two base directions and one factor, (2,0) and (2,1) are mixed and (2,2) is
    // the pure extrusion derivative.
    for (int i = 0; i < neDirs; ++i) {
      for (int d = 0; d < nbDirs; ++d)
        outerProduct(s.baseFirst(d), s.extFirst(i), second(nbDirs + i)(d), nb, ne);
      for (int j = 0; j <= i; ++j)
        outerProduct(s.baseValues, s.extSecond(i)(j), second(nbDirs + i)(nbDirs + j), nb, ne);
    }
    mirrorSecond(second, n);
  }
}

bool PhyBasisElement::computePlainValuesAndFirst(const CellCrd& point, double* values,
                                                 double* first, int m) const {
  // The points computeBase evaluates, for the bases it evaluates alone.
  if (bExt || m_numzt_base != 0 || BASE.num_productBasis > 1 || BASE.dof != dofBase || m < 0 ||
      m > 1 || point.hasIntegrationBasedQuad())
    return false;
  const_cast<CellCrd&>(point).computeQuadCrd();
  const int fd = BASE.dim;
  // The coordinates are handed on as a bare pointer from which BASE.dim entries are read, so their
  // number is checked first.
  QB_CHECK(static_cast<int>(point.basisC.alphaB.size()) >= fd,
           "the point has fewer base coordinates than the base dimension\n");
  // For m = 0 a null pointer goes on whatever the caller passed, so first need not be sized then.
  BASE.evaluatePlainPoint(point.basisC.alphaB.data(), values, m >= 1 ? first : nullptr);
  return true;
}

// With order 0 the derivative arrays are left alone, so the two thread-local ones serve only to
// fill the argument list and stay empty. values may come back sharing a table row.
void PhyBasisElement::computeValuesAtCoords(const ptCoords& point, VECTOR& values) const {
  thread_local VectorArray first;
  thread_local VectorArray2 second;
  computeValuesAndDerivatives(point.eCrdInterior, values, first, second, 0);
}

void PhyBasisElement::evaluateBase(const CellCrd& point, bool usePrecomputed, VECTOR& values,
                                   VectorArray& first, VectorArray2& second, int m) const {
  bool exact = false;
  int intOrder = 0, pt = -1;
  // canUseBasePrecompute does more than test: it also finds exact, intOrder and pt, without which
  // tableBase cannot pick its row.
  if (usePrecomputed && canUseBasePrecompute(point, exact, intOrder, pt)) {
    tableBase(point, exact, intOrder, pt, values, first, second, m);
    return;
  }
  computeBase(point, values, first, second, m);
}

void PhyBasisElement::evaluateExtrusion(const CellCrd& point, bool usePrecomputed,
                                        VECTOR& values, VectorArray& first, VectorArray2& second,
                                        int m) const {
  bool exact = false;
  if (usePrecomputed && canUseExtrusionPrecompute(point, exact)) {
    tableExtrusion(point, exact, values, first, second, m);
    return;
  }
  computeExtrusion(point, values, first, second, m);
}

// ---- precomputed tables ----

namespace {

// The tables hold the simplex bases 0..2 of the types the run asked for.
bool isTabulatedType(const PhyPreCompute& pre, int type) {
  return type >= 0 && type <= 2 && type < static_cast<int>(pre.m_shapeBasisTypes.size()) &&
         pre.m_shapeBasisTypes[type] != 0;
}

// View of the first n entries of a table row (shares the table).
VECTOR leading(const VECTOR& row, int n) {
  if (n == row.extent(0)) return row;
  return row(blitz::Range(0, n - 1));
}

void printSideMap(const std::map<int, int>& sides) {
  console() << "f2cf_side4ExtrInt\n" << sides;
}

} // namespace

// Returns false where direct evaluation has to take over, and stops the run where link and basis
// contradict each other. exact tells tableBase that a row holds just this basis's functions, so it
// can be shared instead of copied.
bool PhyBasisElement::canUseBasePrecompute(const CellCrd& point, bool& exact, int& intOrder,
                                           int& pt) const {
  exact = false;
  const PhyPreCompute* pre = runPreCompute();
  if (pre == nullptr) return false;
  const int feD = BASE.dim;
  const IntCellBase& link = *point.i2ePtr;
  // A negative index means that no table permutation belongs to this link.
  if (link.c2cInfo.precomputePermutationIndex < 0) return false;
  // The tables serve the natural mode only and have no columns for directions in which the base is
  // constant.
  if (basisModeBase != naturalM || m_numzt_base != 0) return false;
  QB_CHECK(link.eh.peb != nullptr, "the point's cell link has no element\n");
  if (link.eh.peb->feDBaseComputed() != feD) QB_FATAL("(feDBaseComputed != feDBase)!\n");
  if (!isTabulatedType(*pre, BASE.m_basetype)) return false;
  const int pMax = pre->getFeOrderMax(feD);
  if (pMax < BASE.p) return false;
  exact = pMax == BASE.p;
  // Using the start of a longer row works only if the lower-order functions are the first ones of
  // the higher-order basis, which is what a hierarchical type provides.
  if (!exact && !isHierarchicalBasisType(BASE.m_basetype)) return false;
  const QCoord& quad = *point.quadCPtr;
  // Tables are chosen by the largest base integration order, with 0 as the floor: orders 2 and 3
  // give 3, while an empty list or negative orders give 0.
  intOrder = 0;
  if (!quad.order.alphaB.empty())
    intOrder = std::max(0, *std::max_element(quad.order.alphaB.begin(), quad.order.alphaB.end()));
  pt = getSingleAlphaBase(quad.int_number);
  // A point numbered along its extrusions only has no base point in the tables.
  return pt >= 0;
}

// Call only after canUseBasePrecompute returned true for the same point; the run's tables and the
// point's link are used here without a further test.
void PhyBasisElement::tableBase(const CellCrd& point, bool exact, int intOrder, int pt,
                                VECTOR& values, VectorArray& first, VectorArray2& second,
                                int m) const {
  const PhyPreCompute& pre = *runPreCompute();
  const IntCellBase& link = *point.i2ePtr;
  const int feD = BASE.dim, type = BASE.m_basetype, n = dofBase;
  const int perm = link.c2cInfo.precomputePermutationIndex;
  const bool interior = link.isInteriorIntegration();
  if (m >= 2 && !interior)
    QB_FATAL("face second derivative not implemented, if implemented, uncomment the line below\n");
  const PointRowTable& valueTable =
      pre.shapeTable(interior ? ShapeTableKind::Values : ShapeTableKind::FacetValues, feD, perm,
                     type, intOrder);
  if (exact) {
    // Shared with the table: read-only for the caller.
    values.reference(valueTable.row(pt));
  } else {
    // The row belongs to a higher order and is longer than n, so the leading n entries are copied.
    ownVector(values, n);
    const double* row = valueTable.rowData(pt);
    for (int k = 0; k < n; ++k) values(k) = row[k];
  }
  if (m >= 1) {
    const double* row =
        pre.shapeTable(interior ? ShapeTableKind::FirstDerivatives
                                : ShapeTableKind::FacetFirstDerivatives,
                       feD, perm, type, intOrder)
            .rowData(pt);
    // Derivatives are copied even for an exact match, because a row runs function by function
    // while the output runs direction by direction. With feD = 3, function 2 in direction 1 is
    // read from entry 2 * 3 + 1 = 7.
    prepareFirst(first, feD, n);
    for (int d = 0; d < feD; ++d)
      for (int k = 0; k < n; ++k) first(d)(k) = row[k * feD + d];
  }
  if (m >= 2) {
    const double* row =
        pre.shapeTable(ShapeTableKind::SecondDerivatives, feD, perm, type, intOrder).rowData(pt);
    prepareSecond(second, feD, n);
    // A row holds a full feD by feD block per function. With feD = 3, function 2 and pair (1,0)
    // are read from entry (2 * 3 + 1) * 3 + 0 = 21.
    for (int a = 0; a < feD; ++a)
      for (int b = 0; b <= a; ++b)
        for (int k = 0; k < n; ++k) second(a)(b)(k) = row[(k * feD + a) * feD + b];
    mirrorSecond(second, feD);
  }
}

// All directions must qualify, or the whole extrusion factor is evaluated directly. The side found
// for a direction selects its source in tableExtrusion: 1 takes the row of an integration point, 0
// and 2 take the row of an end, and 3 rules the tables out.
bool PhyBasisElement::canUseExtrusionPrecompute(const CellCrd& point, bool& exact) const {
  exact = false;
  if (basisModeExtrusion != naturalM) return false;
  const PhyPreCompute* pre = runPreCompute();
  if (pre == nullptr) return false;
  const IntCellBase& link = *point.i2ePtr;
  if (!link.c2cInfo.sideTypesValid) return false;
  if (!isTabulatedType(*pre, EXT.m_basetype)) return false;
  const int pMax1 = pre->getFeOrderMax(1);
  // Starts true and falls to false once the order lies below the tabulated one; the rows are then
  // longer than the basis and only their start is used.
  exact = true;
  const std::map<int, int>& sides = link.c2cInfo.f2cf_side4Extr;
  // Every direction has EXT's order (the set-up record may be older than an order change).
  const int order = EXT.p;
  for (const auto& entry : basisOrder.beta) {
    if (order > pMax1) return false;
    if (order != pMax1) exact = false;
    if (order < pMax1 && !isHierarchicalBasisType(EXT.m_basetype)) return false;
    const auto side = sides.find(entry.first);
    // A direction of the basis that the link does not know is an inconsistent set-up, so the run
    // stops instead of falling back to direct evaluation.
    if (side == sides.end()) {
      console() << "loc\t" << entry.first << "orderExtrusion\t" << order;
      printSideMap(sides);
      QB_FATAL("This particular location not found, (ite == f2cf_side4ExtrInt.end())\n");
    }
    if (side->second == 3) return false;
  }
  const QCoord& quad = *point.quadCPtr;
  for (const auto& number : quad.int_number.beta)
    if (number.second < 0) return false;
  // A point without an integration order along a direction is evaluated directly.
  for (const auto& entry : basisOrder.beta)
    if (quad.getExtrusionOrder(entry.first) < 0) return false;
  return true;
}

// Collects one set of row views per direction in the scratch, then either hands them out, copies
// them, or multiplies them in factorProducts. canUseExtrusionPrecompute must have accepted the
// point first.
void PhyBasisElement::tableExtrusion(const CellCrd& point, bool exact, VECTOR& values,
                                     VectorArray& first, VectorArray2& second, int m) const {
  const PhyPreCompute& pre = *runPreCompute();
  const IntCellBase& link = *point.i2ePtr;
  const QCoord& quad = *point.quadCPtr;
  const std::map<int, int>& sides = link.c2cInfo.f2cf_side4Extr;
  const int type = EXT.m_basetype;
  EvaluationScratch& s = scratch();
  if (static_cast<int>(basisOrder.beta.size()) != numExtrusions)
    QB_FATAL("Number of orders and extrusions don't match\n");
  s.factorValues.resize(numExtrusions);
  s.factorFirst.resize(numExtrusions);
  s.factorSecond.resize(numExtrusions);
  EXT.getFactorDofs(s.factorDofs);
  // f follows the key order of beta, so factorDofs[f] and the factor vectors must be in that same
  // order.
  int f = 0;
  for (const auto& entry : basisOrder.beta) {
    const int c = entry.first;
    const int n = s.factorDofs[f];
    const int intOrder = quad.getExtrusionOrder(c);
    const auto side = sides.find(c);
    if (side == sides.end()) QB_FATAL("(ite == f2cf_side4ExtrInt.end())\n");
    if (side->second == 1) {
      const auto number = quad.int_number.beta.find(c);
      if (number == quad.int_number.beta.end()) {
        console() << "loc\t" << c << "numsExtrusion\n" << quad.int_number.beta;
        printSideMap(sides);
        QB_FATAL("Cannot find quad number for a direction that is b2t\n");
      }
      const int pt = number->second;
      // The scratch only refers to the table row here, so nothing may write to factorValues until
      // it is rebound.
      s.factorValues[f].reference(pre.shapeValues(1, 0, type, intOrder, pt));
      if (m >= 1)
        s.factorFirst[f].reference(leading(pre.shapeFirstDerivatives(1, 0, type, intOrder, pt), n));
      if (m >= 2)
        s.factorSecond[f].reference(
            leading(pre.shapeSecondDerivatives(1, 0, type, intOrder, pt), n));
    } else if (side->second == 0 || side->second == 2) {
      // Side 0 selects end 0 and side 2 selects end 1. The point needs no number there, as an end
      // has a single row.
      const int end = side->second == 0 ? 0 : 1;
      s.factorValues[f].reference(pre.extrusionEndValues(type, end));
      if (m >= 1)
        s.factorFirst[f].reference(leading(pre.extrusionEndFirstDerivatives(type, end), n));
      if (m >= 2) QB_FATAL("Uncomment the line below and add the computation for it\n");
    } else {
      console() << "ext_s\t" << side->second;
      QB_FATAL("Invalid ext_s\n");
    }
    ++f;
  }
  if (numExtrusions == 1) {
    const int n = dofExt;
    if (exact) {
      // Shared with the table: read-only for the caller.
      values.reference(s.factorValues[0]);
      if (m >= 1) {
        sizeOuter(first, 1);
        first(0).reference(s.factorFirst[0]);
      }
      if (m >= 2) {
        // Sized by hand, since prepareSecond would allocate storage that the next reference
        // discards.
        if (second.extent(0) != 1) second.resize(1);
        if (second(0).extent(0) != 1) second(0).resize(1);
        second(0)(0).reference(s.factorSecond[0]);
      }
      if (m >= 1 && extrusionTraceOutput()) {
        console() << "DHExtrusion\n";
        printArrayOfArrays(console(), first);
        console() << "D2HExtrusion\n";
        printNestedArray(console(), second);
      }
      return;
    }
    // The rows are longer than the basis, so the first n entries are copied into storage of the
    // output's own.
    ownVector(values, n);
    for (int k = 0; k < n; ++k) values(k) = s.factorValues[0](k);
    if (m >= 1) {
      prepareFirst(first, 1, n);
      for (int k = 0; k < n; ++k) first(0)(k) = s.factorFirst[0](k);
    }
    if (m >= 2) {
      prepareSecond(second, 1, n);
      for (int k = 0; k < n; ++k) second(0)(0)(k) = s.factorSecond[0](k);
    }
    return;
  }
  // Products are written to the outputs' own storage, so with several factors nothing is shared
  // with the tables, exact or not.
  factorProducts(s, numExtrusions, dofExt, values, first, second, m);
}

void PhyBasisElement::computeBase(const CellCrd& point, VECTOR& values, VectorArray& first,
                                  VectorArray2& second, int m) const {
  // Basis coordinates are completed lazily on the point, as its owner would.
  const_cast<CellCrd&>(point).computeQuadCrd();
  EvaluationScratch& s = scratch();
  const int fd = BASE.dim;
  const int n = dofBase;
  QB_CHECK(static_cast<int>(point.basisC.alphaB.size()) >= fd,
           "the point has fewer base coordinates than the base dimension\n");
  if (s.x.extent(0) != fd) s.x.resize(fd);
  for (int j = 0; j < fd; ++j) s.x(j) = point.basisC.alphaB[j];
  ownVector(values, n);
  // BASE delivers derivatives as [function][direction]; the loops below transpose them to
  // [direction][function].
  BASE.computeValuesAndDerivatives(s.x, values, s.perDofFirst, s.perDofSecond, m);
  const int nDirs = fd + m_numzt_base;
  if (m >= 1) {
    prepareFirst(first, nDirs, n);
    for (int d = 0; d < fd; ++d)
      for (int k = 0; k < n; ++k) first(d)(k) = s.perDofFirst(k)(d);
    // The base does not vary along these extra directions, so their derivatives are zero. They
    // must be written because new storage is uninitialised.
    for (int d = fd; d < nDirs; ++d) first(d) = 0.0;
  }
  if (m >= 2) {
    prepareSecond(second, nDirs, n);
    for (int a = 0; a < nDirs; ++a)
      for (int b = 0; b <= a; ++b) {
        VECTOR& h = second(a)(b);
        // As b <= a, a row with a < fd has both directions within the base; from fd on at least
        // one direction is constant and the entry is zero.
        if (a < fd) {
          for (int k = 0; k < n; ++k) h(k) = s.perDofSecond(k)(a)(b);
        } else {
          h = 0.0;
        }
      }
    mirrorSecond(second, nDirs);
  }
}

void PhyBasisElement::computeExtrusion(const CellCrd& point, VECTOR& values, VectorArray& first,
                                       VectorArray2& second, int m) const {
  const_cast<CellCrd&>(point).computeQuadCrd();
  if (basisModeExtrusion == layerM) QB_FATAL("Function must be updated\n");
  EvaluationScratch& s = scratch();
  const int nf = numExtrusions;
  QB_CHECK(static_cast<int>(point.basisC.beta.size()) == nf,
           "the point's extrusion coordinates differ from the number of extrusions\n");
  // One factor per extrusion direction, in increasing direction order.
  s.factorValues.resize(nf);
  s.factorFirst.resize(nf);
  s.factorSecond.resize(nf);
  if (s.factorX.extent(0) != 1) s.factorX.resize(1);
  // A product keeps one child basis per factor; a single extrusion is EXT itself.
  const bool product = EXT.children.size() > 1;
  int f = 0;
  for (const auto& entry : point.basisC.beta) {
    const PhyBasis& factor = product ? EXT.children[f] : EXT;
    s.factorX(0) = entry.second;
    // factorValues may still refer to a table row from an earlier tableExtrusion on this thread.
    // ownVector detaches it, otherwise the evaluation would overwrite the table.
    ownVector(s.factorValues[f], factor.dof);
    factor.computeValuesAndDerivatives(s.factorX, s.factorValues[f], s.factorPerDofFirst,
                                       s.factorPerDofSecond, m);
    if (m >= 1) {
      ownVector(s.factorFirst[f], factor.dof);
      // A factor has one coordinate, so direction 0 is its only derivative.
      for (int k = 0; k < factor.dof; ++k) s.factorFirst[f](k) = s.factorPerDofFirst(k)(0);
    }
    if (m >= 2) {
      ownVector(s.factorSecond[f], factor.dof);
      for (int k = 0; k < factor.dof; ++k) s.factorSecond[f](k) = s.factorPerDofSecond(k)(0)(0);
    }
    ++f;
  }
  // Must be filled before factorProducts, which takes the number of entries of each factor from
  // it.
  EXT.getFactorDofs(s.factorDofs);
  factorProducts(s, nf, dofExt, values, first, second, m);
}

// ---- text ----

std::ostream& operator<<(std::ostream& out, const PhyBasisElement& basis) {
  out << "bExt\t" << (basis.bExt ? 1 : 0) << "\tBASE\t" << basis.BASE << "\tEXT\t" << basis.EXT
      << '\t';
  out << "numExtrusions\t" << basis.numExtrusions << '\t';
  out << "basisModeBase\t" << basis.basisModeBase << "\tbasisModeExtrusion\t"
      << basis.basisModeExtrusion << '\t';
  out << "dim\t" << basis.dim << "\tdof\t" << basis.dof;
  out << "\nbasisOrder\n";
  printAlphaBeta(out, basis.basisOrder);
  out << "\nm_numzt_base\n" << basis.m_numzt_base;
  return out;
}

namespace {

void skipLabel(std::istream& in) { readValueOrFatal<std::string>(in); }

} // namespace

std::istream& operator>>(std::istream& in, PhyBasisElement& basis) {
  skipLabel(in);
  std::string token;
  readFlag(in, token, basis.bExt);
  skipLabel(in);
  in >> basis.BASE;
  skipLabel(in);
  in >> basis.EXT;
  skipLabel(in);
  basis.numExtrusions = readValueOrFatal<int>(in);
  skipLabel(in);
  in >> basis.basisModeBase;
  skipLabel(in);
  in >> basis.basisModeExtrusion;
  skipLabel(in);
  basis.dim = readValueOrFatal<int>(in);
  skipLabel(in);
  basis.dof = readValueOrFatal<int>(in);
  skipLabel(in);
  in >> basis.basisOrder;
  skipLabel(in);
  basis.m_numzt_base = readValueOrFatal<int>(in);
  // dofBase and dofExt are not part of the text and are rebuilt from the bases just read, whereas
  // dim and dof are taken as written.
  basis.dofBase = basis.BASE.dof;
  // As the set-up counts it: a basis without extrusion has one extrusion dof.
  basis.dofExt = basis.bExt ? basis.EXT.dof : 1;
  return in;
}

std::ostream& operator<<(std::ostream& out, const std::map<int, int>& map) {
  out << "\nsz\t" << map.size() << std::endl;
  for (const auto& entry : map) out << entry.first << " -> \n\t" << entry.second << std::endl;
  return out;
}

// A linear search, so the first of several equal entries wins. For the list (4, 7), value 7
// returns 1, and value 9 is appended and returns 2.
int findOrAppend(std::vector<int>& list, int value) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return static_cast<int>(i);
  list.push_back(value);
  return static_cast<int>(list.size()) - 1;
}

// ---- rigid-body modes ----

void RigidBodyModes::setUp(const PhyElementAccess* elementIn, bool scalar) {
  element = elementIn;
  isScalar = scalar;
  QB_CHECK(element != nullptr, "rigid-body modes need an element\n");
  dim = element->getSpaceDim();
  // A scalar field has only the constant mode, and on a line there is a single translation and
  // nothing to rotate.
  if (isScalar || dim == 1) {
    numModes = 1;
    hasRotation = false;
    return;
  }
  hasRotation = true;
  // Two translations and one rotation in the plane, three of each in space.
  if (dim == 2)
    numModes = 3;
  else if (dim == 3)
    numModes = 6;
  else
    QB_FATAL("wrong dimension!\n");
}

void RigidBodyModes::evaluateAtPoint(const ptCoords& point,
                                     blitz::Array<vTensor<double>, 1>& modes) const {
  if (modes.extent(0) != numModes) modes.resize(numModes);
  // A mode that already has its shape (and storage of its own) is only overwritten: evaluating
  // the modes point after point into the same list allocates nothing.
  const auto shaped = [](const vTensor<double>& v, int order, int n) {
    return !v.isEmpty() && !v.sharesStorage() && v.tensorType == tenFULL &&
           v.getOrder() == order && v.numComponents() == n;
  };
  if (isScalar) {
    if (!shaped(modes(0), 0, 1)) modes(0).setOrderType(0, tenFULL);
    modes(0)() = 1.0;
    return;
  }
  for (int i = 0; i < numModes; ++i) {
    if (!shaped(modes(i), 1, dim)) modes(i).setOrderDimType(1, dim, tenFULL);
    // The translations and rotations below set only their nonzero components, so what the previous
    // point left has to be cleared.
    modes(i) = 0.0;
  }
  for (int i = 0; i < dim && i < numModes; ++i) modes(i)(i) = 1.0;
  if (dim != 2 && dim != 3) return;
  thread_local VECTOR X;
  double tau = 0.0;
  point.scaledCoordinates(X, tau, *element);
  QB_CHECK(X.extent(0) >= dim,
           "the point's scaled coordinates are fewer than the element's space\n");
  // Rotations follow the translations, starting at index dim, and each is a unit axis crossed with
  // X. For X = (1, 2, 3), mode 3 is (-2, 1, 0), mode 4 is (0, -3, 2) and mode 5 is (3, 0, -1). In
  // the plane X = (2, 5) gives (-5, 2).
  modes(dim)(0) = -X(1);
  modes(dim)(1) = X(0);
  if (dim == 3) {
    modes(4)(1) = -X(2);
    modes(4)(2) = X(1);
    modes(5)(0) = X(2);
    modes(5)(2) = -X(0);
  }
}

// ---- Cartesian space-time basis ----

PhyCartSpaceTimeBasis::PhyCartSpaceTimeBasis() : timeBasis(1, NATURALPOLY, 0, 1, 0) {}

PhyCartSpaceTimeBasis::PhyCartSpaceTimeBasis(const PhyElementAccess* elementIn, int p,
                                             bool withTime)
    : timeBasis(1, NATURALPOLY, 0, 1, 0) {
  set(elementIn, p, withTime);
}

void PhyCartSpaceTimeBasis::set(const PhyElementAccess* elementIn, int p, bool withTime) {
  element = elementIn;
  QB_CHECK(element != nullptr, "the Cartesian space-time basis needs an element\n");
  // The functions are evaluated at the point's scaled space coordinates: as many as the
  // element's cells span in space (time is the separate scaled coordinate).
  const int d = element->geometrySpaceDim();
  spaceBasis.set(d, CARTPOLY, p, 1, 0);
  numSpaceDof = dof = spaceBasis.dof;
  // The time functions have order p - 1 so that their product with the scaled time stays within
  // total order p; at p = 0 there are none. In two dimensions with p = 2 this gives 6 + 3 = 9
  // functions.
  if (withTime && p > 0) {
    timeBasis.set(d, CARTPOLY, p - 1, 1, 0);
    dof += timeBasis.dof;
  }
}

void PhyCartSpaceTimeBasis::computeValues(const ptCoords& point, VECTOR& values) const {
  thread_local VECTOR X, space, time;
  double tau = 0.0;
  point.computeScaledDim(X, tau, *element);
  QB_CHECK(X.extent(0) >= spaceBasis.dim,
           "the point's scaled coordinates are fewer than the basis dimension\n");
  // Without time functions the space values go straight to the output, with no copy through the
  // thread-local vector.
  if (dof == numSpaceDof) {
    ownVector(values, dof);
    spaceBasis.computeValues(X, values);
    return;
  }
  spaceBasis.computeValues(X, space);
  timeBasis.computeValues(X, time);
  ownVector(values, dof);
  for (int k = 0; k < numSpaceDof; ++k) values(k) = space(k);
  // Function numSpaceDof + j is tau times time function j. For tau = 0.5 and a time function of 4
  // the value is 2.
  for (int k = numSpaceDof; k < dof; ++k) values(k) = tau * time(k - numSpaceDof);
}

void PhyCartSpaceTimeBasis::computeVectorValues(const ptCoords& point,
                                                blitz::Array<vTensor<double>, 1>& values) const {
  thread_local VECTOR X, space, time;
  double tau = 0.0;
  point.computeScaledDim(X, tau, *element);
  QB_CHECK(X.extent(0) >= spaceBasis.dim,
           "the point's scaled coordinates are fewer than the basis dimension\n");
  spaceBasis.computeValues(X, space);
  // time is filled only if time functions exist; the loop below reads it only for k >=
  // numSpaceDof, which then cannot occur otherwise.
  if (dof > numSpaceDof) timeBasis.computeValues(X, time);
  if (values.extent(0) != dof) values.resize(dof);
  for (int k = 0; k < dof; ++k) {
    // Two components whatever the space dimension: the value and its derivative with respect to
    // the scaled time. Space functions do not depend on time, so their second component is 0; the
    // derivative of tau * psi is psi.
    values(k).setOrderDimType(1, 2, tenFULL);
    if (k < numSpaceDof) {
      values(k)(0) = space(k);
      values(k)(1) = 0.0;
    } else {
      const double psi = time(k - numSpaceDof);
      values(k)(0) = tau * psi;
      values(k)(1) = psi;
    }
  }
}

}  // namespace qb

#include "numerics/phybasiselement.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/phymath.h"
#include "common/processstate.h"

namespace qb {

namespace {

bool gExtrusionTrace = false;

void resetExtrusionTrace() { gExtrusionTrace = false; }

const StateResetRegistrar kExtrusionTraceReset("extrusion trace output", StateScope::PerProcess,
                                               &resetExtrusionTrace);

// Number of arrays that share v's storage (blitz keeps the count protected).
struct StorageUsers : blitz::MemoryBlockReference<double> {
  static int of(const VECTOR& v) {
    const blitz::MemoryBlockReference<double>& r = v;
    return (r.*(&StorageUsers::numReferences))();
  }
};

// Gives v n entries of its own: storage that something else shares (a precomputed table, a
// caller's copy) is replaced, never written.
void ownVector(VECTOR& v, int n) {
  if (v.extent(0) != n || StorageUsers::of(v) > 1) v.reference(VECTOR(n));
}

void sizeOuter(VectorArray& a, int n) {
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
  for (int a = 0; a < nDirs; ++a) {
    if (second(a).extent(0) != nDirs) second(a).resize(nDirs);
    for (int b = a + 1; b < nDirs; ++b) second(a)(b).reference(none);
  }
  for (int a = 0; a < nDirs; ++a)
    for (int b = 0; b <= a; ++b) ownVector(second(a)(b), n);
}

void mirrorSecond(VectorArray2& second, int nDirs) {
  for (int a = 0; a < nDirs; ++a)
    for (int b = a + 1; b < nDirs; ++b) second(a)(b).reference(second(b)(a));
}

// Scratch of the evaluation, reused from point to point.
struct EvaluationScratch {
  VECTOR x;
  VectorArray perDofFirst, factorPerDofFirst;
  VectorArray2 perDofSecond, factorPerDofSecond;
  VECTOR baseValues, extValues;
  VectorArray baseFirst, extFirst;
  VectorArray2 baseSecond, extSecond;
  // Per extrusion factor.
  std::vector<VECTOR> factorValues, factorFirst, factorSecond;
  VECTOR factorX;
  std::vector<const VECTOR*> factors;
  std::vector<int> factorDofs;
};

EvaluationScratch& scratch() {
  thread_local EvaluationScratch s;
  return s;
}

} // namespace

void setExtrusionTraceOutput(bool on) { gExtrusionTrace = on; }
bool extrusionTraceOutput() { return gExtrusionTrace; }

PhyBasisElement::PhyBasisElement()
    : BASE(), EXT(), bExt(false), numExtrusions(0), dofBase(0), dofExt(1), dim(0), dof(0),
      basisOrder(), basisModeExtrusion(noBasisM), basisModeBase(noBasisM), m_numzt_base(0) {}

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

bool PhyBasisElement::operator==(const PhyBasisElement& other) const {
  if (BASE != other.BASE) return false;
  return !bExt || !(EXT != other.EXT);
}

void PhyBasisElement::computeModalEnergies(const VECTOR& coef, double& total,
                                           double& lowerOrder) const {
  if (bExt) QB_FATAL(" shock capturing not yet implemented for extrusion\n");
  QB_CHECK(coef.extent(0) >= dof, "modal energies need one coefficient per function\n");
  int nLow = 0;
  if (BASE.p > 0) nLow = std::min(PhyBasis(BASE.dim, BASE.m_basetype, BASE.p - 1, 1, 0).dof, dof);
  for (int i = 0; i < nLow; ++i) lowerOrder += coef(i) * coef(i);
  total = lowerOrder;
  for (int i = nLow; i < dof; ++i) total += coef(i) * coef(i);
}

// ---- evaluation ----

void PhyBasisElement::computeValuesAndDerivatives(const CellCrd& point, VECTOR& values,
                                                  VectorArray& first, VectorArray2& second,
                                                  int m) const {
  const bool usePrecomputed = point.hasIntegrationBasedQuad();
  if (!bExt) {
    evaluateBase(point, usePrecomputed, values, first, second, m);
    return;
  }
  EvaluationScratch& s = scratch();
  evaluateBase(point, usePrecomputed, s.baseValues, s.baseFirst, s.baseSecond, m);
  evaluateExtrusion(point, usePrecomputed, s.extValues, s.extFirst, s.extSecond, m);
  const int nb = dofBase, ne = dofExt;
  const int nbDirs = BASE.dim + m_numzt_base;
  const int neDirs = numExtrusions;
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
    for (int i = 0; i < neDirs; ++i) {
      for (int d = 0; d < nbDirs; ++d)
        outerProduct(s.baseFirst(d), s.extFirst(i), second(nbDirs + i)(d), nb, ne);
      for (int j = 0; j <= i; ++j)
        outerProduct(s.baseValues, s.extSecond(i)(j), second(nbDirs + i)(nbDirs + j), nb, ne);
    }
    mirrorSecond(second, n);
  }
}

void PhyBasisElement::computeValuesAtCoords(const ptCoords& point, VECTOR& values) const {
  thread_local VectorArray first;
  thread_local VectorArray2 second;
  computeValuesAndDerivatives(point.eCrdInterior, values, first, second, 0);
}

void PhyBasisElement::evaluateBase(const CellCrd& point, bool usePrecomputed, VECTOR& values,
                                   VectorArray& first, VectorArray2& second, int m) const {
  (void)usePrecomputed;
  computeBase(point, values, first, second, m);
}

void PhyBasisElement::evaluateExtrusion(const CellCrd& point, bool usePrecomputed,
                                        VECTOR& values, VectorArray& first, VectorArray2& second,
                                        int m) const {
  (void)usePrecomputed;
  computeExtrusion(point, values, first, second, m);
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
  BASE.computeValuesAndDerivatives(s.x, values, s.perDofFirst, s.perDofSecond, m);
  const int nDirs = fd + m_numzt_base;
  if (m >= 1) {
    prepareFirst(first, nDirs, n);
    for (int d = 0; d < fd; ++d)
      for (int k = 0; k < n; ++k) first(d)(k) = s.perDofFirst(k)(d);
    for (int d = fd; d < nDirs; ++d) first(d) = 0.0;
  }
  if (m >= 2) {
    prepareSecond(second, nDirs, n);
    for (int a = 0; a < nDirs; ++a)
      for (int b = 0; b <= a; ++b) {
        VECTOR& h = second(a)(b);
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
  const bool product = EXT.children.size() > 1;
  int f = 0;
  for (const auto& entry : point.basisC.beta) {
    const PhyBasis& factor = product ? EXT.children[f] : EXT;
    s.factorX(0) = entry.second;
    ownVector(s.factorValues[f], factor.dof);
    factor.computeValuesAndDerivatives(s.factorX, s.factorValues[f], s.factorPerDofFirst,
                                       s.factorPerDofSecond, m);
    if (m >= 1) {
      ownVector(s.factorFirst[f], factor.dof);
      for (int k = 0; k < factor.dof; ++k) s.factorFirst[f](k) = s.factorPerDofFirst(k)(0);
    }
    if (m >= 2) {
      ownVector(s.factorSecond[f], factor.dof);
      for (int k = 0; k < factor.dof; ++k) s.factorSecond[f](k) = s.factorPerDofSecond(k)(0)(0);
    }
    ++f;
  }
  EXT.getFactorDofs(s.factorDofs);
  // values: Kronecker product of the factors; derivative i replaces factor i by its derivative.
  s.factors.resize(nf);
  for (int i = 0; i < nf; ++i) s.factors[i] = &s.factorValues[i];
  ownVector(values, dofExt);
  kroneckerProduct(values, s.factors, s.factorDofs);
  if (m >= 1) {
    prepareFirst(first, nf, dofExt);
    for (int i = 0; i < nf; ++i) {
      s.factors[i] = &s.factorFirst[i];
      kroneckerProduct(first(i), s.factors, s.factorDofs);
      s.factors[i] = &s.factorValues[i];
    }
  }
  if (m >= 2) {
    prepareSecond(second, nf, dofExt);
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
  basis.dofBase = basis.BASE.dof;
  basis.dofExt = basis.bExt ? basis.EXT.dof : -1;
  return in;
}

std::ostream& operator<<(std::ostream& out, const std::map<int, int>& map) {
  out << "\nsz\t" << map.size() << std::endl;
  for (const auto& entry : map) out << entry.first << " -> \n\t" << entry.second << std::endl;
  return out;
}

int findOrAppend(std::vector<int>& list, int value) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return static_cast<int>(i);
  list.push_back(value);
  return static_cast<int>(list.size()) - 1;
}

// ---- facet forms ----

namespace {

double norm2(const VECTOR& v) {
  double sum = 0.0;
  for (int i = 0; i < v.extent(0); ++i) sum += v(i) * v(i);
  return std::sqrt(sum);
}

} // namespace

void PhyFacetForm::computeMagnitudes() {
  sdxAll_mag = norm2(sdxAll);
  QB_CHECK(sdxi_mag.size() >= sdxi.size(), "facet part norms are not sized for the parts\n");
  for (std::size_t i = 0; i < sdxi.size(); ++i) sdxi_mag[i] = norm2(sdxi[i]);
}

void PhyFacetForm::computeCrdFlags(FacetCrdFlags& flags) const {
  const int n = static_cast<int>(sdxi.size());
  flags.flags.assign(n, 0);
  int significant = 0, last = -1;
  for (int i = 0; i < n; ++i) {
    if (1.0e-6 > sdxi_mag[i] / sdxAll_mag) {
      flags.flags[i] = 2;
    } else {
      flags.flags[i] = 0;
      ++significant;
      last = i;
    }
  }
  if (significant == 1) {
    flags.flags[last] = 1;
    flags.index = last;
  } else {
    flags.index = -1;
  }
}

}  // namespace qb

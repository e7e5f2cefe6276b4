// Evaluation of the basis values kept at a point (numerics/cellbasisvalues.h): it reads the run's
// coordinate parts and the point's element cells, which only the physics core reaches.
#include "numerics/cellbasisvalues.h"

#include <algorithm>
#include <string>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/coordmanager.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "numerics/ptcoords.h"
#include "physics/core/ptcoords.h"

namespace qb {

namespace {

std::uint64_t gEvaluations = 0;

void resetEvaluationCount() { gEvaluations = 0; }

const StateResetRegistrar kEvaluationCountReset("basis-value evaluation count",
                                                StateScope::PerProcess, &resetEvaluationCount);

void sizeArray(VECTOR& a, int n) {
  if (a.extent(0) != n) a.resize(n);
}

// Inlined: the list almost always has its size already.
template <class T>
inline __attribute__((always_inline)) void sizeList(std::vector<T>& list, int n) {
  if (static_cast<int>(list.size()) != n) list.resize(static_cast<std::size_t>(n));
}

// Every flag of the list off. A few flags, mostly off already (a reset record): only the raised
// ones are written.
void clearFlags(DerivFlagList& flags) {
  for (int& flag : flags)
    if (flag != 0) flag = 0;
}

// True when status holds everything request asks up to order m: the values, every requested
// part's first derivatives (m >= 1) and every requested pair's second derivatives (m >= 2).
// Inlined: most calls find a complete record and stop at the first flags.
inline __attribute__((always_inline)) bool covers(const DerivOrderFlags& status,
                                                  const DerivOrderFlags& request, int m) {
  if (request.computeH > 0 && status.computeH <= 0) return false;
  if (m < 1) return true;
  const std::size_t nFirst = request.computeDH.size();
  for (std::size_t i = 0; i < nFirst; ++i) {
    if (request.computeDH[i] <= 0) continue;
    if (i >= status.computeDH.size() || status.computeDH[i] <= 0) return false;
  }
  if (m < 2) return true;
  for (std::size_t u = 0; u < request.computeD2H.size(); ++u) {
    const DerivFlagList& row = request.computeD2H[u];
    for (std::size_t v = 0; v < row.size(); ++v) {
      if (row[v] <= 0) continue;
      if (u >= status.computeD2H.size() || v >= status.computeD2H[u].size() ||
          status.computeD2H[u][v] <= 0)
        return false;
    }
  }
  return true;
}

// The basis derivatives along the basis directions, kept between calls so that an evaluation
// allocates nothing once sized.
struct DirectionScratch {
  VectorArray first;
  VectorArray2 second;
  // The first derivatives of a plain evaluation, per function: flat[k numDirections + d]. Grows to
  // the largest basis met and keeps that size (one per thread, holding no run data).
  std::vector<double> flat;
};

DirectionScratch& directionScratch() {
  thread_local DirectionScratch scratch;
  return scratch;
}

// How derivatives with respect to the spacetime coordinates come from those along the basis
// directions: scaled by the element's geometry for a Cartesian basis, else through the inverse
// map of the block's cell (the chain rule; the map is affine, so no second-order term).
class CoordinateDerivatives {
public:
  CoordinateDerivatives(const PhyElementAccess& element, CellCrd& block, int numDirections,
                        int n)
      : element_(element), n_(n) {
    cartesian_ = element.cartesianBasis();
    if (cartesian_) return;
    if (!hasInverseMap(block))
      QB_FATAL("the point's block has no inverse cell map for basis derivatives\n");
    G_ = &block.geometry.geomPropPtr->grad_dAlpha_dX;
    if (G_->extent(0) != numDirections)
      QB_FATAL("the element's basis has " + std::to_string(numDirections) +
               " directions but its cell maps " + std::to_string(G_->extent(0)) + "\n");
  }

  void first(const VectorArray& d, int a, VECTOR& out) const {
    if (cartesian_) {
      element_.cartesianFirstDerivative(d, a, out, n_);
      return;
    }
    checkCoordinate(a);
    sizeArray(out, n_);
    const blitz::Array<double, 2>& G = *G_;
    const int nd = G.extent(0);
    // The first direction writes, the others add: no separate clearing pass.
    if (nd == 0) out = 0.0;
    for (int k = 0; k < nd; ++k) addScaled(out, d(k), G(k, a), k == 0);
  }

  // As first, from the per-function layout of a plain evaluation (d[f nd + k], nd directions) on
  // a basis that is not Cartesian; the same operations in the same order, so the same bits: per
  // function the first direction's term, then the terms of the directions whose factor is not
  // zero, added in direction order. One pass over the functions does every direction.
  void firstFromPlain(const double* d, int a, VECTOR& out) const {
    checkCoordinate(a);
    sizeArray(out, n_);
    const blitz::Array<double, 2>& G = *G_;
    const int nd = G.extent(0);
    double* o = out.data();
    const int os = out.stride(0);
    if (nd == 0) {
      for (int f = 0; f < n_; ++f) o[f * os] = 0.0;
      return;
    }
    const double g0 = G(0, a);
    if (nd > kFusedDirections + 1) {
      for (int f = 0; f < n_; ++f) o[f * os] = g0 * d[f * nd];
      for (int k = 1; k < nd; ++k) {
        const double g = G(k, a);
        if (g == 0.0) continue;
        for (int f = 0; f < n_; ++f) o[f * os] += g * d[f * nd + k];
      }
      return;
    }
    double g[kFusedDirections] = {};
    int dir[kFusedDirections] = {};
    int count = 0;
    for (int k = 1; k < nd; ++k) {
      const double gk = G(k, a);
      if (gk == 0.0) continue;
      g[count] = gk;
      dir[count] = k;
      ++count;
    }
    if (count == 0) {
      for (int f = 0; f < n_; ++f) o[f * os] = g0 * d[f * nd];
    } else if (count == 1) {
      const double g1 = g[0];
      const int k1 = dir[0];
      for (int f = 0; f < n_; ++f) {
        const double* df = d + f * nd;
        o[f * os] = g0 * df[0] + g1 * df[k1];
      }
    } else {
      const double g1 = g[0], g2 = g[1];
      const int k1 = dir[0], k2 = dir[1];
      for (int f = 0; f < n_; ++f) {
        const double* df = d + f * nd;
        o[f * os] = g0 * df[0] + g1 * df[k1] + g2 * df[k2];
      }
    }
  }

  void second(const VectorArray2& d, int a, int b, VECTOR& out) const {
    if (cartesian_) {
      element_.cartesianSecondDerivative(d, a, b, out, n_);
      return;
    }
    checkCoordinate(a);
    checkCoordinate(b);
    sizeArray(out, n_);
    const blitz::Array<double, 2>& G = *G_;
    const int nd = G.extent(0);
    if (nd == 0) out = 0.0;
    bool overwrite = true;
    for (int k = 0; k < nd; ++k)
      for (int l = 0; l < nd; ++l) {
        addScaled(out, d(k)(l), G(k, a) * G(l, b), overwrite);
        overwrite = false;
      }
  }

private:
  // True when the block's geometry reaches level 2 with a property, as ensureBlockGeometry(block,
  // 2) then tells; the block's basis coordinates have mostly brought it there already, and a
  // handle that holds the block's cell at that level is what ensureLevel answers at once.
  static bool hasInverseMap(CellCrd& block) {
    const CellGeom& geometry = block.geometry;
    if (geometry.geomPropPtr != nullptr && geometry.geomPropPtr->gccl >= 2 &&
        geometry.ch == block.geometryCell())
      return true;
    return ensureBlockGeometry(block, 2) >= 2 && block.geometry.geomPropPtr != nullptr;
  }

  // Directions past the first that firstFromPlain adds in one pass over the functions (bases of
  // up to three directions); more directions go one direction at a time.
  static constexpr int kFusedDirections = 2;

  void checkCoordinate(int a) const {
    if (a < 0 || a >= G_->extent(1)) noCoordinate(a, G_->extent(1));
  }
  [[noreturn]] __attribute__((noinline, cold)) static void noCoordinate(int a, int count) {
    QB_FATAL("coordinate " + std::to_string(a) + " is not one of the " + std::to_string(count) +
             " coordinates of the block's cell\n");
  }
  // out := g src (overwrite) or out += g src.
  void addScaled(VECTOR& out, const VECTOR& src, double g, bool overwrite) const {
    double* o = out.data();
    const double* s = src.data();
    const int stride = src.stride(0);
    if (overwrite) {
      for (int f = 0; f < n_; ++f) o[f] = g * s[f * stride];
    } else if (g != 0.0) {
      for (int f = 0; f < n_; ++f) o[f] += g * s[f * stride];
    }
  }

  const PhyElementAccess& element_;
  int n_;
  bool cartesian_ = false;
  const blitz::Array<double, 2>* G_ = nullptr;
};

// The run's kept evaluation of basis at the block's coordinates for derivative order m, made now
// when missing; null where the evaluation is not a function of the natural coordinates alone
// (extruded or non-natural bases, the element basis's own tables) or cannot be kept.
const ReferenceBasisEntry* referenceValues(const PhyBasisElement& basis, CellCrd& block, int m) {
  PhyPreCompute* pre = runPreCompute();
  if (pre == nullptr) return nullptr;
  const PhyBasis& base = basis.BASE;
  if (basis.bExt || basis.m_numzt_base != 0 || basis.basisModeBase != naturalM ||
      !base.children.empty() || base.m_basetype == CUBEORTHONORMAL)
    return nullptr;
  if (block.hasIntegrationBasedQuad() && block.i2ePtr->c2cInfo.precomputePermutationIndex >= 0)
    return nullptr;
  block.computeQuadCrd();
  if (static_cast<int>(block.basisC.alphaB.size()) < base.dim) return nullptr;
  ReferenceBasisKey key;
  key.type = base.m_basetype;
  key.order = base.p;
  key.dim = base.dim;
  key.layers = base.nlayerPt;
  key.derivativeOrder = m;
  if (!key.setCoordinates(block.basisC.alphaB.data(), base.dim)) return nullptr;
  ReferenceBasisTable& table = pre->referenceBasis;
  if (const ReferenceBasisEntry* kept = table.find(key)) return kept;
  ReferenceBasisEntry* entry = table.add(key);
  if (entry == nullptr) return nullptr;
  basis.computeValuesAndDerivatives(block, entry->values, entry->first, entry->second, m);
  return entry;
}

// The plain evaluation into values (sized to the basis, contiguous) and the scratch's flat first
// derivatives, which it returns; null when the basis or point is not one it serves.
const double* plainValuesAndFirst(const PhyBasisElement& basis, const CellCrd& block,
                                  VECTOR& values, int m, DirectionScratch& scratch) {
  const int dof = basis.getDof();
  const std::size_t need = static_cast<std::size_t>(dof) * static_cast<std::size_t>(basis.BASE.dim);
  if (scratch.flat.size() < need) scratch.flat.resize(need);
  if (values.extent(0) != dof || values.stride(0) != 1) values.resize(dof);
  if (!basis.computePlainValuesAndFirst(block, values.data(), scratch.flat.data(), std::max(m, 0)))
    return nullptr;
  return scratch.flat.data();
}

// A plain basis at a point off the rules, without second derivatives, is evaluated into flat
// storage and mapped from there: no array of arrays is filled on the way. The first derivatives
// (per function, along the base directions), or null when the basis or point asks for the general
// evaluation.
const double* plainEvaluation(const PhyElementAccess& owner, const PhyBasisElement& basis,
                              const CellCrd& block, BasisPointValues& record, int m,
                              DirectionScratch& scratch) {
  if (m > 1 || owner.cartesianBasis()) return nullptr;
  const int dof = basis.getDof();
  VECTOR& own = record.ownVals;
  if (plainValuesAndFirst(basis, block, own, m, scratch) == nullptr) return nullptr;
  if (record.vals.data() != own.data() || record.vals.extent(0) != dof ||
      record.vals.stride(0) != 1)
    record.vals.reference(own);
  return scratch.flat.data();
}

CellCrd& blockOf(ptCoords& point, int e_Index) {
  if (e_Index == -1) return point.eCrdInterior;
  // getBlock stops for an index that names no block, with its message.
  if (e_Index < -1 || static_cast<std::size_t>(e_Index) >= point.eCrdFacet.size())
    point.getBlock(e_Index);
  return point.eCrdFacet[static_cast<std::size_t>(e_Index)];
}

// True when a record already evaluated holds everything request asks up to order m, so that a
// reusing call has nothing to do. Only a request of the part count the record was evaluated for
// is judged here (a record's status is sized to the run's parts when it is first evaluated);
// any other goes through the full checks.
bool alreadyCovered(const BasisPointValues& record, const DerivOrderFlags& request, int asked,
                    int m, int dof) {
  if (record.orderComputed < m || record.vals.extent(0) != dof) return false;
  const int parts = record.status.getNumberCrds();
  if (request.getNumberCrds() != parts ||
      (asked >= 2 && static_cast<int>(request.computeD2H.size()) != parts))
    return false;
  return covers(record.status, request, m);
}

}  // namespace

std::uint64_t basisValueEvaluationCount() { return gEvaluations; }

namespace {

[[noreturn]] __attribute__((noinline, cold)) void noBlockElement(int e_Index) {
  QB_FATAL("block " + std::to_string(e_Index) + " of the point has no element for its bases\n");
}

[[noreturn]] __attribute__((noinline, cold)) void noBasis(int b, std::size_t sized) {
  QB_FATAL("basis " + std::to_string(b) + " is not among the " + std::to_string(sized) +
           " bases sized for the point\n");
}

[[noreturn]] __attribute__((noinline, cold)) void noDefaultRequest(int e_Index) {
  QB_FATAL("the element of block " + std::to_string(e_Index) +
           " has no default derivative request\n");
}

// Everything after the look-ups: the record sized and the basis evaluated for what request asks
// up to order m and the record does not hold yet. Kept out of line so that a call that finds its
// record complete costs only the look-ups.
__attribute__((noinline)) void evaluateRecord(BasisPointValues& record, CellCrd& block,
                                              const PhyElementAccess* owner,
                                              const PhyBasisElement* basis,
                                              const DerivOrderFlags* request, int asked, int m,
                                              int dof, bool reuse, bool pointsRecur) {
  const CoordManager& manager = runCoordManager();
  const int P = manager.numParts;
  if (request->getNumberCrds() != P ||
      (asked >= 2 && static_cast<int>(request->computeD2H.size()) != P))
    QB_FATAL("a derivative request for " + std::to_string(request->getNumberCrds()) +
             " coordinate parts, the run has " + std::to_string(P) + "\n");
  // A record of another basis size (the element's order changed) holds nothing of this basis.
  if (record.orderComputed >= 0 && record.vals.extent(0) != dof) record.reset();

  if (record.orderComputed < m) {
    if (record.status.getNumberCrds() != P) record.status = DerivOrderFlags(P);
    record.orderComputed = 0;
    if (m >= 1) {
      sizeList(record.dVals, P);
      clearFlags(record.status.computeDH);
      record.orderComputed = 1;
    }
    if (m >= 2) {
      sizeList(record.d2Vals, P);
      for (auto& row : record.d2Vals) sizeList(row, P);
      for (DerivFlagList& row : record.status.computeD2H) clearFlags(row);
      record.orderComputed = 2;
    }
  }
  if (reuse && covers(record.status, *request, m)) return;

  // One evaluation gives the values and the derivatives along the basis directions up to m;
  // at a reference point the run met before it is the run's kept one.
  const VectorArray* directions = nullptr;
  const VectorArray2* directionPairs = nullptr;
  const ReferenceBasisEntry* kept =
      pointsRecur ? referenceValues(*basis, block, std::max(m, 0)) : nullptr;
  DirectionScratch& scratch = directionScratch();
  const double* plainFirst =
      kept == nullptr ? plainEvaluation(*owner, *basis, block, record, m, scratch) : nullptr;
  if (kept != nullptr) {
    // The record reads the kept values where they are, as it reads a table row of the element
    // basis: nothing writes into either, and a record that held a table row allocates nothing.
    record.vals.reference(kept->values);
    directions = &kept->first;
    directionPairs = &kept->second;
  } else if (plainFirst == nullptr) {
    basis->computeValuesAndDerivatives(block, record.vals, scratch.first, scratch.second,
                                       std::max(m, 0));
    directions = &scratch.first;
    directionPairs = &scratch.second;
  }
  ++gEvaluations;
  record.status.computeH = 1;
  record.status.computeDerOrderMax = std::max(record.status.computeDerOrderMax, 0);
  if (m < 1) return;

  const int numDirections = plainFirst != nullptr ? basis->BASE.dim : directions->extent(0);
  const CoordinateDerivatives derivatives(*owner, block, numDirections, dof);
  for (int i = 0; i < P; ++i) {
    const auto pi = static_cast<std::size_t>(i);
    if (request->computeDH[pi] <= 0 || record.status.computeDH[pi] > 0) continue;
    const std::vector<int>& crds = manager.parts[pi].indices;
    std::vector<VECTOR>& list = record.dVals[pi];
    sizeList(list, static_cast<int>(crds.size()));
    for (std::size_t k = 0; k < crds.size(); ++k) {
      if (plainFirst != nullptr)
        derivatives.firstFromPlain(plainFirst, crds[k], list[k]);
      else
        derivatives.first(*directions, crds[k], list[k]);
    }
    record.status.computeDH[pi] = 1;
    record.status.computeDerOrderMax = std::max(record.status.computeDerOrderMax, 1);
  }
  if (m < 2) return;

  for (int u = 0; u < P; ++u) {
    for (int v = u; v < P; ++v) {
      const auto pu = static_cast<std::size_t>(u), pv = static_cast<std::size_t>(v);
      if (request->computeD2H[pu][pv] <= 0 || record.status.computeD2H[pu][pv] > 0) continue;
      const std::vector<int>& cu = manager.parts[pu].indices;
      const std::vector<int>& cv = manager.parts[pv].indices;
      auto& table = record.d2Vals[pu][pv];
      sizeList(table, static_cast<int>(cu.size()));
      for (auto& row : table) sizeList(row, static_cast<int>(cv.size()));
      for (std::size_t i = 0; i < cu.size(); ++i) {
        for (std::size_t j = (u == v ? i : 0); j < cv.size(); ++j) {
          VECTOR& entry = table[i][j];
          derivatives.second(*directionPairs, cu[i], cv[j], entry);
          if (u == v && j > i) table[j][i].reference(entry);
        }
      }
      record.status.computeD2H[pu][pv] = record.status.computeD2H[pv][pu] = 1;
      record.status.computeDerOrderMax = 2;
    }
  }
}

// Both entry points in one body, inlined into each: the look-ups are most of what a call that
// finds its record complete costs.
inline __attribute__((always_inline)) void computeAtBlock(BasisValuesAtPoint& values,
                                                          ptCoords& point, int b, int e_Index,
                                                          const DerivOrderFlags* request,
                                                          bool reuse, int maxOrder) {
  CellCrd& block = blockOf(point, e_Index);
  const PhyElementAccess* owner = blockElement(block);
  if (owner == nullptr) noBlockElement(e_Index);
  const PhyBasisElement* basis = owner->basisAt(b);
  if (basis == nullptr || b >= static_cast<int>(values.values.size()))
    noBasis(b, values.values.size());
  if (request == nullptr) request = owner->defaultDerivRequest(e_Index == -1);
  if (request == nullptr) noDefaultRequest(e_Index);
  const int asked = std::min(request->computeDerOrderMax, 2);
  const int m = std::min(asked, std::max(maxOrder, 0));
  BasisPointValues& record = values.values[static_cast<std::size_t>(b)];
  const int dof = basis->getDof();
  // Most calls ask again for what the point's build or an earlier field already evaluated.
  if (reuse && alreadyCovered(record, *request, asked, m, dof)) return;
  evaluateRecord(record, block, owner, basis, request, asked, m, dof, reuse, values.pointsRecur);
}

}  // namespace

void computeBasisValuesAtPoint(BasisValuesAtPoint& values, ptCoords& point, int b, int e_Index,
                               const DerivOrderFlags* request, bool reuse) {
  computeAtBlock(values, point, b, e_Index, request, reuse, 2);
}

void computeBasisValuesAtPoint(BasisValuesAtPoint& values, ptCoords& point, int b, int e_Index,
                               const DerivOrderFlags* request, bool reuse, int maxOrder) {
  computeAtBlock(values, point, b, e_Index, request, reuse, maxOrder);
}

bool evaluatePlainInteriorRows(ptCoords& point, int b, const int* coords, int numCoords,
                               PlainPointRows& rows) {
  CellCrd& block = point.eCrdInterior;
  const PhyElementAccess* owner = blockElement(block);
  if (owner == nullptr || owner->cartesianBasis()) return false;
  const PhyBasisElement* basis = owner->basisAt(b);
  const DerivOrderFlags* request = owner->defaultDerivRequest(true);
  // A record asked for no first derivatives would hold values of an evaluation without them.
  if (basis == nullptr || request == nullptr || request->computeDerOrderMax < 1) return false;
  DirectionScratch& scratch = directionScratch();
  const double* first = plainValuesAndFirst(*basis, block, rows.values, 1, scratch);
  if (first == nullptr) return false;
  const CoordinateDerivatives derivatives(*owner, block, basis->BASE.dim, basis->getDof());
  if (static_cast<int>(rows.first.size()) < numCoords)
    rows.first.resize(static_cast<std::size_t>(numCoords));
  for (int k = 0; k < numCoords; ++k)
    derivatives.firstFromPlain(first, coords[k], rows.first[static_cast<std::size_t>(k)]);
  return true;
}

void BasisValuesAtPoint::compute(const PhyElementAccess* owner, ptCoords& point, bool interior,
                                 int facetIndex, const DerivOrderFlags* request, int maxOrder) {
  if (owner != nullptr) resizeForElement(owner);
  const int e_Index = interior ? -1 : facetIndex;
  for (int b = 0; b < static_cast<int>(values.size()); ++b)
    computeBasisValuesAtPoint(*this, point, b, e_Index, request, true, maxOrder);
}

namespace {

// True when the element's default request of the block asks derivatives above maxOrder.
bool boundCutsDefault(const PhyElementAccess& owner, bool interior, int maxOrder) {
  const DerivOrderFlags* request = owner.defaultDerivRequest(interior);
  return request != nullptr && std::min(request->computeDerOrderMax, 2) > maxOrder;
}

}  // namespace

void CellBasisValues::buildFromCoords(ptCoords& point, int maxOrder) {
  bool whole = true;
  const PhyElementAccess* interiorOwner = blockElement(point.eCrdInterior);
  interior.pointsRecur = pointsRecur;
  if (interiorOwner != nullptr) {
    interior.compute(interiorOwner, point, true, -1, nullptr, maxOrder);
    if (boundCutsDefault(*interiorOwner, true, maxOrder)) whole = false;
  }
  if (facets.size() != point.eCrdFacet.size()) facets.resize(point.eCrdFacet.size());
  for (std::size_t k = 0; k < facets.size(); ++k) {
    facets[k].pointsRecur = pointsRecur;
    const PhyElementAccess* owner = blockElement(point.eCrdFacet[k]);
    // A facet block without an element leaves its entry unsized.
    if (owner == nullptr) continue;
    facets[k].compute(owner, point, false, static_cast<int>(k), nullptr, maxOrder);
    if (boundCutsDefault(*owner, false, maxOrder)) whole = false;
  }
  computed = whole;
}

}  // namespace qb

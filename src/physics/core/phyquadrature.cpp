#include "physics/core/phyquadrature.h"

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/ptcoords.h"

namespace qb {

namespace {

// One rule: n points of `dim` coordinates each (row-major) and their weights.
struct Rule {
  int n = 0;
  int dim = 0;
  std::vector<double> coords;
  std::vector<double> weights;
};

// Kept between calls so that a rebuild with the same orders allocates nothing.
struct Scratch {
  Rule base;
  Rule ext[2];
  blitz::Array<VECTOR, 1> genPoints;
  VECTOR genWeights;
  std::vector<std::pair<int, int>> newBeta;
  PhyAlphaBeta index;
  QuadPointCrd crd;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Number of rules the run's tables hold for dimension dim.
int tabledOrders(int dim) {
  const PhyPreCompute* pre = runPreCompute();
  if (pre == nullptr || dim < 0 || static_cast<std::size_t>(dim) >= pre->m_Integration_ngpts.size())
    return 0;
  return static_cast<int>(pre->m_Integration_ngpts[static_cast<std::size_t>(dim)].size());
}

void ruleFromTables(int dim, int order, Rule& rule) {
  const PhyPreCompute& pre = *runPreCompute();
  const PointRowTable& table = pre.integrationPoints(dim, order);
  const VECTOR& w = pre.m_Integration_weights[static_cast<std::size_t>(dim)]
                                             [static_cast<std::size_t>(order)];
  rule.n = table.numRows;
  rule.dim = dim;
  rule.coords.resize(static_cast<std::size_t>(rule.n * dim));
  rule.weights.resize(static_cast<std::size_t>(rule.n));
  for (int q = 0; q < rule.n; ++q) {
    const double* row = table.rowData(q);
    for (int k = 0; k < dim; ++k) rule.coords[static_cast<std::size_t>(q * dim + k)] = row[k];
    rule.weights[static_cast<std::size_t>(q)] = w(q);
  }
}

// Generated rules, kept per thread: generating one costs more than the points it serves, and the
// same few (dimension, order) pairs come back for every cell.
struct GeneratedRule {
  int dim = 0;
  int order = 0;
  Rule rule;
};

void ruleGenerated(int dim, int order, Rule& rule) {
  thread_local std::vector<GeneratedRule> generated;
  for (const GeneratedRule& g : generated)
    if (g.dim == dim && g.order == order) {
      rule.n = g.rule.n;
      rule.dim = g.rule.dim;
      rule.coords.assign(g.rule.coords.begin(), g.rule.coords.end());
      rule.weights.assign(g.rule.weights.begin(), g.rule.weights.end());
      return;
    }
  Scratch& s = scratch();
  rule.n = getQuadPts(dim, order, s.genPoints, s.genWeights);
  rule.dim = dim;
  rule.coords.resize(static_cast<std::size_t>(rule.n * dim));
  rule.weights.resize(static_cast<std::size_t>(rule.n));
  for (int q = 0; q < rule.n; ++q) {
    for (int k = 0; k < dim; ++k)
      rule.coords[static_cast<std::size_t>(q * dim + k)] = s.genPoints(q)(k);
    rule.weights[static_cast<std::size_t>(q)] = s.genWeights(q);
  }
  generated.push_back(GeneratedRule{dim, order, rule});
}

// The rule of (dim, order): from the run's tables when they hold it, else generated; with
// verbose a missing rule stops after the diagnosis.
void buildRule(int dim, int order, bool verbose, const char* label, Rule& rule) {
  const int tabled = tabledOrders(dim);
  if (order < tabled) {
    ruleFromTables(dim, order, rule);
    return;
  }
  if (verbose) {
    const bool isBase = std::string(label) == "Base";
    std::ostream& out = console();
    out << (isBase ? "dimCellBase\t" : "dimExt\t") << dim << "\n";
    out << "order" << label << "\t" << order << "\n";
    out << "phyConf->preCompute->m_Integration_ngpts(" << dim << ").size()\t" << tabled << "\n";
    QB_FATAL(isBase ? "increase precompute orders, for quad points orderBase >= "
                      "phyConf->preCompute->m_Integration_ngpts(dimCellBase).size()!\n"
                    : "increase precompute orders, for quad points orderExt >= "
                      "phyConf->preCompute->m_Integration_ngpts(1).size()!\n");
  }
  ruleGenerated(dim, order, rule);
}

// Makes the keys of m exactly those of keys (values of new keys value-initialised), keeping the
// nodes when they already match.
template <class T, class Keys, class KeyOf>
void matchKeys(std::map<int, T>& m, const Keys& keys, KeyOf keyOf) {
  bool same = m.size() == keys.size();
  if (same) {
    auto it = m.begin();
    for (const auto& k : keys) {
      if (it->first != keyOf(k)) {
        same = false;
        break;
      }
      ++it;
    }
  }
  if (same) return;
  m.clear();
  for (const auto& k : keys) m.emplace(keyOf(k), T());
}

template <class V>
void resizeIfDifferent(V& v, int n) {
  if (static_cast<int>(v.size()) != n) v.resize(n);
}

void copyInto(VECTOR& dst, const VECTOR& src) {
  resizeIfDifferent(dst, static_cast<int>(src.size()));
  dst = src;
}

void copyInto(VECTOR& dst, const std::vector<double>& src) {
  resizeIfDifferent(dst, static_cast<int>(src.size()));
  for (int i = 0; i < static_cast<int>(dst.size()); ++i) dst(i) = src[static_cast<std::size_t>(i)];
}

// A stamp no earlier build got. Stamps are only compared with stamps handed out before, so the
// counter is never reset: a reset would let a stale point match a new build.
std::uint64_t newBuildStamp() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The options and rules of a build as the record keeps them.
struct BuildKey {
  const PhyAlphaBeta& order;
  int D;
  int intType;
  bool verbose;
  // The fixed extrusion coordinates: numFixed values, one per direction in key order (a direction
  // past them takes the last); null for none.
  const double* fixed;
  int numFixed;
  const PhyPreCompute* tables;
  int tabledBase;
  int tabledExt;
};

bool sameBuild(const QuadratureBuild& b, const BuildKey& k) {
  return b.stamp != 0 && b.baseDim == k.D && b.intType == k.intType && b.verbose == k.verbose &&
         b.fixed == (k.fixed != nullptr) &&
         (k.fixed == nullptr ||
          std::equal(b.fixedValues.begin(), b.fixedValues.end(), k.fixed, k.fixed + k.numFixed)) &&
         b.tables == k.tables && b.tabledBase == k.tabledBase && b.tabledExt == k.tabledExt &&
         !(b.order != k.order);
}

// The points of the recorded build, when every one of them is still as that build left it:
// rewrites the weights and counts and returns true.
bool reuseBuild(const QuadratureBuild& b, std::vector<std::unique_ptr<ptCoords>>& points,
                VECTOR& weights, PhyAlphaBeta& counts) {
  const int N = static_cast<int>(b.weights.size());
  if (static_cast<int>(points.size()) != N) return false;
  for (const std::unique_ptr<ptCoords>& p : points)
    if (p == nullptr || p->quadratureStamp != b.stamp) return false;
  intCellStoragePool().lendWeights(weights, N);
  resizeIfDifferent(weights, N);
  for (int q = 0; q < N; ++q) weights(q) = b.weights[static_cast<std::size_t>(q)];
  counts.alphaB.assign(1, b.numBase);
  if (!b.fixed)
    for (const auto& [key, n] : b.extCounts) counts.beta[key] = n;
  return true;
}

void recordBuild(QuadratureBuild& b, const BuildKey& k, std::uint64_t stamp, int nB,
                 const std::vector<std::pair<int, int>>& newBeta, const Rule* ext,
                 const VECTOR& weights) {
  b.stamp = stamp;
  b.order.alphaB = k.order.alphaB;
  b.order.beta = k.order.beta;
  b.baseDim = k.D;
  b.intType = k.intType;
  b.verbose = k.verbose;
  b.fixed = k.fixed != nullptr;
  b.fixedValues.clear();
  if (k.fixed != nullptr) b.fixedValues.assign(k.fixed, k.fixed + k.numFixed);
  b.tables = k.tables;
  b.tabledBase = k.tabledBase;
  b.tabledExt = k.tabledExt;
  b.numBase = nB;
  b.extCounts.clear();
  if (k.fixed == nullptr)
    for (std::size_t e = 0; e < newBeta.size(); ++e) b.extCounts.emplace_back(newBeta[e].first, ext[e].n);
  b.weights.resize(static_cast<std::size_t>(weights.size()));
  for (int q = 0; q < static_cast<int>(weights.size()); ++q)
    b.weights[static_cast<std::size_t>(q)] = weights(q);
}

} // namespace

namespace {

bool buildQuadrature(QuadratureCell& cell, PhyAlphaBeta& int_order,
                     std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                     VECTOR& extWeights, VECTOR& baseWeights, unsigned char storeSeparate,
                     int intType, PhyAlphaBeta& counts, const double* fixedExtCoord, int numFixed,
                     bool verbose, bool fallbackToBaseOrder,
                     std::vector<VECTOR>* baseGlobalCoords) {
  if (baseGlobalCoords != nullptr)
    QB_FATAL("Update the function so that a vector of global coordinates for the base part is "
             "sent out, so in future calls to the function that can be used\n");
  // A request of 1 is ignored when base weights are already there.
  const bool separate = storeSeparate != 0 && !(storeSeparate == 1 && baseWeights.size() > 0);
  Scratch& s = scratch();

  // Normalise the order.
  const int D = cell.dimCellBase();
  int b = -1;
  int numParts = 0;
  if (D > 0) {
    b = singleAlphaEntry(int_order.alphaB);
    numParts = b >= 0 ? 1 : 0;
  } else {
    int_order.alphaB.clear();
    numParts = 1;
  }
  const QuadPointCrd& sample = cell.sampleQuadCrd();
  s.newBeta.clear();
  int fallback = b;
  for (const auto& entry : sample.beta) {
    const int key = entry.first;
    if (fixedExtCoord != nullptr) {
      s.newBeta.emplace_back(key, 0);
      continue;
    }
    int order = 0;
    const auto found = int_order.beta.find(key);
    if (found != int_order.beta.end()) {
      order = found->second;
      if (key == 0) fallback = order;
    } else if (fallbackToBaseOrder) {
      order = fallback;
    } else {
      std::ostream& out = console();
      out << "pos\t" << key << "\n" << "int_order\n";
      printAlphaBeta(out, int_order);
      out << "\n" << "sampleQuadCrd\n" << sample << "\n";
      QB_FATAL("pos in sample quad point not found in int order\n");
    }
    if (order >= 0) {
      s.newBeta.emplace_back(key, order);
      ++numParts;
    }
  }
  matchKeys(int_order.beta, s.newBeta, [](const std::pair<int, int>& p) { return p.first; });
  for (const auto& [key, order] : s.newBeta) int_order.beta[key] = order;
  cell.storeIntegrationOrder(int_order);

  QuadratureBuild* record = cell.lastBuild();
  if (numParts == 0) {
    if (record != nullptr) record->invalidate();
    // The points go back to the run's spare points, as a shorter list's surplus does.
    intCellStoragePool().resizePoints(points, 0);
    return false;
  }

  // A rebuild of the recorded build: its points are as it left them.
  const BuildKey key{int_order, D, intType, verbose, fixedExtCoord, numFixed, runPreCompute(),
                     tabledOrders(D), tabledOrders(1)};
  if (record != nullptr && !separate && sameBuild(*record, key) &&
      reuseBuild(*record, points, weights, counts))
    return true;
  if (record != nullptr) record->invalidate();
  const std::uint64_t stamp = record != nullptr && !separate ? newBuildStamp() : 0;

  // Base rule.
  Rule& base = s.base;
  if (D == 0 || b < 0) {
    base.n = 1;
    base.dim = 0;
    base.coords.clear();
    base.weights.assign(1, 1.0);
  } else {
    buildRule(D, b, verbose, "Base", base);
  }
  const int nB = base.n;
  counts.alphaB.assign(1, nB);
  if (separate) resizeIfDifferent(baseWeights, nB);

  // Extrusion rules.
  const int m = fixedExtCoord != nullptr ? 0 : static_cast<int>(s.newBeta.size());
  int N = nB;
  if (fixedExtCoord == nullptr) {
    for (int e = 0; e < m; ++e) {
      const auto [key, order] = s.newBeta[static_cast<std::size_t>(e)];
      Rule scratchRule;
      Rule& rule = e < 2 ? s.ext[e] : scratchRule;
      buildRule(1, order, verbose, "Ext", rule);
      counts.beta[key] = rule.n;
      N *= rule.n;
    }
  }
  if (m > 2) QB_FATAL("Update the function quad points for more number of extrusions are also set\n");

  // Weight factor.
  const double scale = 1.0 / factorial(D);
  auto factorOf = [&](const ptCoords& point) {
    if (intType == 1) return 1.0;
    if (intType == 5) return scale;
    return cell.quadWeightFunction(point, intType) * scale;
  };

  // Points: reuse existing objects, reset to a fresh state; surplus and missing points go to and
  // come from the run's spare points.
  IntCellStoragePool& pool = intCellStoragePool();
  const std::size_t count = static_cast<std::size_t>(N);
  if (points.size() > count) pool.resizePoints(points, count);
  for (std::unique_ptr<ptCoords>& p : points) p->resetKeepingStorage();
  if (points.size() < count) pool.resizePoints(points, count);
  pool.lendWeights(weights, N);
  resizeIfDifferent(weights, N);

  PhyAlphaBeta& index = s.index;
  QuadPointCrd& crd = s.crd;
  index.alphaB.resize(1);
  index.isSet = true;
  crd.setComputed(true);
  auto setBaseCoords = [&](int j) {
    crd.alphaB.resize(static_cast<std::size_t>(base.dim));
    for (int k = 0; k < base.dim; ++k)
      crd.alphaB[static_cast<std::size_t>(k)] =
          base.coords[static_cast<std::size_t>(j * base.dim + k)];
  };
  auto baseWeight = [&](int j) { return base.weights[static_cast<std::size_t>(j)]; };

  if (m == 0) {
    if (fixedExtCoord == nullptr) {
      index.beta.clear();
      crd.beta.clear();
    } else {
      matchKeys(index.beta, sample.beta, [](const auto& p) { return p.first; });
      matchKeys(crd.beta, sample.beta, [](const auto& p) { return p.first; });
      for (auto& e : index.beta) e.second = -1;
      int direction = 0;
      for (auto& e : crd.beta) {
        e.second = fixedExtCoord[std::min(direction, numFixed - 1)];
        ++direction;
      }
    }
    for (int i = 0; i < nB; ++i) {
      index.alphaB[0] = i;
      setBaseCoords(i);
      ptCoords& point = *points[static_cast<std::size_t>(i)];
      cell.setUpPoint(point, index, crd);
      point.quadratureStamp = stamp;
      weights(i) = baseWeight(i) * factorOf(point);
    }
    if (separate) copyInto(baseWeights, weights);
  } else if (m == 1) {
    const Rule& r1 = s.ext[0];
    matchKeys(index.beta, s.newBeta, [](const auto& p) { return p.first; });
    matchKeys(crd.beta, s.newBeta, [](const auto& p) { return p.first; });
    int& idx1 = index.beta.begin()->second;
    double& x1 = crd.beta.begin()->second;
    for (int e = 0; e < r1.n; ++e) {
      idx1 = e;
      x1 = r1.coords[static_cast<std::size_t>(e)];
      for (int j = 0; j < nB; ++j) {
        const int q = e * nB + j;
        index.alphaB[0] = j;
        setBaseCoords(j);
        ptCoords& point = *points[static_cast<std::size_t>(q)];
        cell.setUpPoint(point, index, crd);
        point.quadratureStamp = stamp;
        const double f = factorOf(point);
        weights(q) = baseWeight(j) * f * r1.weights[static_cast<std::size_t>(e)];
        if (separate) baseWeights(j) = baseWeight(j) * f;
      }
    }
    if (separate) copyInto(extWeights, r1.weights);
  } else {
    const Rule& r1 = s.ext[0];
    const Rule& r2 = s.ext[1];
    matchKeys(index.beta, s.newBeta, [](const auto& p) { return p.first; });
    matchKeys(crd.beta, s.newBeta, [](const auto& p) { return p.first; });
    int& idx1 = index.beta.begin()->second;
    int& idx2 = std::next(index.beta.begin())->second;
    double& x1 = crd.beta.begin()->second;
    double& x2 = std::next(crd.beta.begin())->second;
    for (int e1 = 0; e1 < r1.n; ++e1) {
      for (int e2 = 0; e2 < r2.n; ++e2) {
        idx1 = e1;
        idx2 = e2;
        x1 = r1.coords[static_cast<std::size_t>(e1)];
        x2 = r2.coords[static_cast<std::size_t>(e2)];
        const double w12 =
            r1.weights[static_cast<std::size_t>(e1)] * r2.weights[static_cast<std::size_t>(e2)];
        for (int j = 0; j < nB; ++j) {
          const int q = (e1 * r2.n + e2) * nB + j;
          index.alphaB[0] = j;
          setBaseCoords(j);
          ptCoords& point = *points[static_cast<std::size_t>(q)];
          cell.setUpPoint(point, index, crd);
          point.quadratureStamp = stamp;
          const double f = factorOf(point);
          weights(q) = baseWeight(j) * f * w12;
          if (separate) baseWeights(j) = baseWeight(j) * f;
        }
      }
    }
    if (separate) {
      resizeIfDifferent(extWeights, r1.n * r2.n);
      for (int e1 = 0; e1 < r1.n; ++e1)
        for (int e2 = 0; e2 < r2.n; ++e2)
          extWeights(e1 * r2.n + e2) =
              r1.weights[static_cast<std::size_t>(e1)] * r2.weights[static_cast<std::size_t>(e2)];
    }
  }
  if (stamp != 0) recordBuild(*record, key, stamp, nB, s.newBeta, s.ext, weights);
  return true;
}

} // namespace

bool getQuadPointsWeightFunctions(QuadratureCell& cell, PhyAlphaBeta& int_order,
                                  std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                                  VECTOR& extWeights, VECTOR& baseWeights,
                                  unsigned char storeSeparate, int intType, PhyAlphaBeta& counts,
                                  const double* fixedExtCoord, bool verbose,
                                  bool fallbackToBaseOrder,
                                  std::vector<VECTOR>* baseGlobalCoords) {
  return buildQuadrature(cell, int_order, points, weights, extWeights, baseWeights, storeSeparate,
                         intType, counts, fixedExtCoord, fixedExtCoord != nullptr ? 1 : 0,
                         verbose, fallbackToBaseOrder, baseGlobalCoords);
}

bool getQuadPointsWeightFunctions(QuadratureCell& cell, PhyAlphaBeta& int_order,
                                  std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                                  VECTOR& extWeights, VECTOR& baseWeights,
                                  unsigned char storeSeparate, int intType, PhyAlphaBeta& counts,
                                  const std::vector<double>& fixedExtCoords, bool verbose,
                                  bool fallbackToBaseOrder) {
  const bool fixed = !fixedExtCoords.empty();
  return buildQuadrature(cell, int_order, points, weights, extWeights, baseWeights, storeSeparate,
                         intType, counts, fixed ? fixedExtCoords.data() : nullptr,
                         static_cast<int>(fixedExtCoords.size()), verbose, fallbackToBaseOrder,
                         nullptr);
}

namespace {

// An integration cell as the quadrature sees it when only its points are wanted: no weight factor
// is asked for, and the order is kept here instead of in the cell.
class PointsOfIntCell : public QuadratureCell {
public:
  // sample and order are the caller's records, overwritten here (their storage is reused).
  PointsOfIntCell(const PhyIntCellBASE& cellIn, QuadPointCrd& sampleIn, PhyAlphaBeta& orderIn)
      : cell(cellIn), sample(sampleIn), order(orderIn) {
    QB_CHECK(!cell.geomCellBase.IsNull(), "the integration cell has no mesh cell\n");
    if (cell.cellCrds != nullptr)
      sample.beta = cell.cellCrds->quadC.Alpha.beta;
    else
      sample.beta.clear();
  }
  int dimCellBase() const override { return getCellDimension(cell.geomCellBase); }
  const QuadPointCrd& sampleQuadCrd() const override { return sample; }
  void storeIntegrationOrder(const PhyAlphaBeta& order) override {
    this->order.alphaB = order.alphaB;
    this->order.beta = order.beta;
    this->order.isSet = true;
  }
  void setUpPoint(ptCoords& point, const PhyAlphaBeta& index,
                  const QuadPointCrd& coordinates) override {
    point.quadC.order = order;
    point.quadC.int_number = index;
    point.quadC.Alpha = coordinates;
    point.quadC.Alpha.setComputed(true);
  }
  // Unweighted builds only (intType 1): the factor is never asked for.
  double quadWeightFunction(const ptCoords&, int) override { return 1.0; }

private:
  const PhyIntCellBASE& cell;
  QuadPointCrd& sample;
  PhyAlphaBeta& order;
};

// The point's blocks and geometry as a point of cell; the quadrature record is already set. alpha
// holds a copy of it while the point is set up.
void attachToIntCell(const PhyIntCellBASE& cell, ptCoords& point, QuadPointCrd& alpha) {
  alpha = point.quadC.Alpha;
  point.setIntCellQuadPoint(cell, alpha, false);
  // All points of a cell share the cell's geometry interface.
  if (cell.cellCrds != nullptr && cell.cellCrds->gpi.get() != nullptr)
    point.gpi.share(cell.cellCrds->gpi.get());
}

} // namespace

namespace {

// The points of the cell in scratch.points, quadrature records set, not yet attached to the cell;
// false when there is nothing to integrate.
bool buildPointCoords(const PhyIntCellBASE& cell, PointCoordsScratch& scratch, int a, int b) {
  PointsOfIntCell view(cell, scratch.sample, scratch.pointsOrder);
  PhyAlphaBeta& order = scratch.order;
  order.alphaB.assign(1, a);
  // Every extrusion direction of the cell's own coordinate at order b; the same directions as
  // the last call keep their entries.
  const auto& directions = view.sampleQuadCrd().beta;
  const bool sameDirections =
      order.beta.size() == directions.size() &&
      std::equal(order.beta.begin(), order.beta.end(), directions.begin(),
                 [](const auto& x, const auto& y) { return x.first == y.first; });
  if (!sameDirections) {
    order.beta.clear();
    for (const auto& entry : directions) order.beta.emplace(entry.first, b);
  }
  for (auto& entry : order.beta) entry.second = b;
  return getQuadPointsWeightFunctions(view, order, scratch.points, scratch.weights,
                                      scratch.extWeights, scratch.baseWeights, 0, 1, scratch.counts,
                                      nullptr, false, false);
}

} // namespace

int makePointCoords(const PhyIntCellBASE& cell, std::vector<ptCoords>& points, int a, int b) {
  PointCoordsScratch scratch;
  if (!buildPointCoords(cell, scratch, a, b)) return 0;
  const std::vector<std::unique_ptr<ptCoords>>& made = scratch.points;
  const std::size_t first = points.size();
  points.resize(first + made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    ptCoords& point = points[first + i];
    point = *made[i];
    attachToIntCell(cell, point, scratch.alpha);
  }
  const int count = static_cast<int>(made.size());
  releasePointCoords(scratch);
  return count;
}

int makePointCoords(const PhyIntCellBASE& cell, PointCoordsScratch& scratch, int a, int b) {
  if (!buildPointCoords(cell, scratch, a, b)) {
    releasePointCoords(scratch);
    return 0;
  }
  for (std::unique_ptr<ptCoords>& point : scratch.points)
    attachToIntCell(cell, *point, scratch.alpha);
  return static_cast<int>(scratch.points.size());
}

void releasePointCoords(PointCoordsScratch& scratch) {
  intCellStoragePool().resizePoints(scratch.points, 0);
}

}  // namespace qb

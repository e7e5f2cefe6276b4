// Star values of the solid on facet points: the entry checks of both variants, the workers, the
// one-dimensional Riemann solution per axis, the tangential stresses and the star strain.
#include "physics/sl/slstarvalue.h"

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/startupglobals.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/keptderivativerows.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "tensor/rowsharing.h"

namespace qb {

namespace {

const PhyFldC kStressVal(pf_StrsL, Val);
const PhyFldC kVelVal(pf_Vel, Val);
const PhyFldC kStrainVal(pf_StrnL, Val);
const PhyFldC kMomentumVal(pf_plm, Val);
const PhyFldC kDispVal(pf_Disp, Val);
const PhyFldC kRhoVal(pf_Rho, Val);

FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

std::string keyText(const PhyFldC& key) {
  std::ostringstream text;
  text << key;
  return text.str();
}

// The value of key on a side of the local frame; a missing one stops, naming it.
vTensor<double>& sideValue(PhyElementFields& rVal, const PhyFldC& key, int side) {
  if (side < 0 || side >= static_cast<int>(rVal.eF.size()))
    QB_FATAL("the star values need side " + std::to_string(side) + " of the facet point\n");
  PhyFldCValueMap& values = rVal.eF[static_cast<std::size_t>(side)].eVals;
  const auto it = values.find(key);
  if (it == values.end() || it->second.isEmpty())
    QB_FATAL("the star values need " + keyText(key) + " on side " + std::to_string(side) +
             " of the facet point\n");
  return it->second;
}

// Component (i, j) of a tensor of order 0, 1 (i) or 2 ((i, j)).
double& component(vTensor<double>& t, int i, int j) {
  switch (t.data->kind()) {
  case vTensorKind::scalar:
    return t();
  case vTensorKind::vector:
    return t(i);
  default:
    return t(i, j);
  }
}

// One source of a star component: component (i, j) of key on side `side`, weighted by w.
struct StarSource {
  int side;
  PhyFldC key;
  int i;
  int j;
  double w;
};

// A component (i, j) of key on side `side`.
struct StarComponent {
  int side = 0;
  PhyFldC key{0, 0};
  int i = 0;
  int j = 0;
};

bool sameComponent(const StarComponent& a, const StarComponent& b) {
  return a.side == b.side && a.key == b.key && a.i == b.i && a.j == b.j;
}

// The most targets and sources of one combination of the star values.
constexpr int kMaxStarTerms = 4;

// The row of component (i, j) of a derivative tensor (i of an order-1 tensor, the only one of an
// order-0 tensor), or null when the index lies outside its dimensions (the general combination
// then reports it).
const gVector* rowOf(const dTensor& d, int i, int j) {
  const vTensorGen<gVector>& g = *d.tensor.data;
  const int* dims = g.dimensionEntries();
  auto outside = [dims](int k, int index) { return index < 0 || (dims[k] > 0 && index >= dims[k]); };
  switch (g.kind()) {
  case vTensorKind::scalar:
    return g.components();
  case vTensorKind::vector:
    return outside(0, i) ? nullptr : g.components() + i;
  case vTensorKind::symMatrix:
    return outside(0, i) || outside(1, j) ? nullptr : g.components() + packedPairIndex(i, j);
  case vTensorKind::matrix:
    return outside(0, i) || outside(1, j) ? nullptr : g.components() + i * g.level(1) + j;
  default:  // order 3: (i, j, 0)
    return outside(0, i) || outside(1, j) || outside(2, 0) ? nullptr : &d.tensor(i, j, 0);
  }
}

// The derivative set `list` of a side (list 0 the interior element's when the frame has one, then
// one per facet element), or null when the side keeps no such set.
PhyFldCDValueMap* dependencySet(PhyElementFields& rVal, int side, int list) {
  PhySideFields& s = rVal.eF[static_cast<std::size_t>(side)];
  if (rVal.bInterior) {
    if (list == 0) return &s.eDValDeI;
    --list;
  }
  return static_cast<std::size_t>(list) < s.eDValDeF.size()
             ? &s.eDValDeF[static_cast<std::size_t>(list)]
             : nullptr;
}

// sum := the weighted sum of `used` rows of m entries, each entry's terms added in the listed
// order from 0 (as the general combination adds them). sum shares storage with no row.
void sumOneRow(double* __restrict sum, const double* __restrict v0, double w0, int m) {
  for (int k = 0; k < m; ++k) sum[k] = 0.0 + w0 * v0[k];
}
void sumTwoRows(double* __restrict sum, const double* __restrict v0, const double* __restrict v1,
                double w0, double w1, int m) {
  for (int k = 0; k < m; ++k) sum[k] = (0.0 + w0 * v0[k]) + w1 * v1[k];
}
void sumThreeRows(double* __restrict sum, const double* __restrict v0,
                  const double* __restrict v1, const double* __restrict v2, double w0, double w1,
                  double w2, int m) {
  for (int k = 0; k < m; ++k) sum[k] = ((0.0 + w0 * v0[k]) + w1 * v1[k]) + w2 * v2[k];
}
void sumRows(double* __restrict sum, const double* const* from, const double* scale, int used,
             int m) {
  if (used == 1) {
    sumOneRow(sum, from[0], scale[0], m);
  } else if (used == 2) {
    sumTwoRows(sum, from[0], from[1], scale[0], scale[1], m);
  } else if (used == 3) {
    sumThreeRows(sum, from[0], from[1], from[2], scale[0], scale[1], scale[2], m);
  } else {
    for (int k = 0; k < m; ++k) {
      double x = 0.0;
      for (int j = 0; j < used; ++j) x += scale[j] * from[j][k];
      sum[k] = x;
    }
  }
}

// sumRows into s0 and the same sums into s1 (another row sharing storage with none of them).
void sumRowsTwice(double* __restrict s0, double* __restrict s1, const double* const* from,
                  const double* w, int used, int m) {
  if (used == 1) {
    const double* __restrict x = from[0];
    for (int k = 0; k < m; ++k) s0[k] = s1[k] = 0.0 + w[0] * x[k];
  } else if (used == 2) {
    const double* __restrict x = from[0];
    const double* __restrict y = from[1];
    for (int k = 0; k < m; ++k) s0[k] = s1[k] = (0.0 + w[0] * x[k]) + w[1] * y[k];
  } else if (used == 3) {
    const double* __restrict x = from[0];
    const double* __restrict y = from[1];
    const double* __restrict z = from[2];
    for (int k = 0; k < m; ++k)
      s0[k] = s1[k] = ((0.0 + w[0] * x[k]) + w[1] * y[k]) + w[2] * z[k];
  } else {
    sumRows(s0, from, w, used, m);
    std::memcpy(s1, s0, static_cast<std::size_t>(m) * sizeof(double));
  }
}

// The traction and velocity rows of one axis from two source rows x and y, as sumTwoRows forms
// them (t = (0 + a0 x) + a1 y, v = (0 + b0 x) + b1 y), on side 0 and, with kBothSides, the same
// rows on side 1. No output shares storage with another or with a source.
template <bool kBothSides>
void axisRowsFromTwo(double* __restrict t0, double* __restrict v0, double* __restrict t1,
                     double* __restrict v1, const double* __restrict x,
                     const double* __restrict y, const double* a, const double* b, int m) {
  const double a0 = a[0], a1 = a[1], b0 = b[0], b1 = b[1];
  for (int k = 0; k < m; ++k) {
    const double t = (0.0 + a0 * x[k]) + a1 * y[k];
    const double v = (0.0 + b0 * x[k]) + b1 * y[k];
    t0[k] = t;
    v0[k] = v;
    if (kBothSides) {
      t1[k] = t;
      v1[k] = v;
    }
  }
}

constexpr int kMaxLists = 4;

// The rows of one star combination as the point's sets hold them: source i's row in set l (null
// when set l holds no full derivative entry of it), and target t's entry and row in set l (null
// when set l holds no full entry of it, or the row lies outside the entry's dimensions).
struct CombinationRows {
  const gVector* source[kMaxLists][kMaxStarTerms];
  dTensor* target[kMaxStarTerms][kMaxLists];
  gVector* targetRow[kMaxStarTerms][kMaxLists];
};

// The derivative entries of a star combination written straight into the rows a warm point left,
// when every set holds them as the general combination would rewrite them in place: each target
// entry present and full, the present source rows of a set all over one range, and each target
// row holding that many entries of its own. Gives false, having written nothing, otherwise (the
// first point of a holder, ranges that changed, anything unusual); the general combination then
// runs. The sums are those of the general combination, term by term in the same order. The
// caller has checked the sides, that every target has a value and that no target is a source.
bool sumRowsInPlace(const CombinationRows& rows, int lists, const StarComponent* targets,
                    int numTargets, const double* weights, int n) {
  for (int t = 0; t < numTargets; ++t)
    for (int u = 0; u < t; ++u)
      if (sameComponent(targets[u], targets[t])) return false;
  // The range of each set's non-empty source rows, and the storage of every source row.
  bool anyFull[kMaxLists] = {};
  int lo[kMaxLists], hi[kMaxLists];
  const double* sourceData[kMaxLists * kMaxStarTerms];
  const int* sourceLims[kMaxLists * kMaxStarTerms];
  int numSourceRows = 0;
  for (int l = 0; l < lists; ++l) {
    lo[l] = hi[l] = -1;
    for (int i = 0; i < n; ++i) {
      const gVector* row = rows.source[l][i];
      if (row == nullptr) continue;
      anyFull[l] = true;
      sourceData[numSourceRows] = row->values.data();
      sourceLims[numSourceRows] = row->lims.data();
      ++numSourceRows;
      if (row->isEmpty()) continue;
      if (lo[l] < 0) {
        lo[l] = row->start();
        hi[l] = row->end();
      } else if (row->start() != lo[l] || row->end() != hi[l]) {
        return false;
      }
    }
  }
  for (int t = 0; t < numTargets; ++t)
    for (int l = 0; l < lists; ++l) {
      if (!anyFull[l]) continue;
      if (lo[l] < 0) return false;  // every source row empty: the general path decides
      const gVector* r = rows.targetRow[t][l];
      if (r == nullptr || r->values.extent(0) != hi[l] - lo[l]) return false;
      for (int k = 0; k < numSourceRows; ++k)
        if (sourceData[k] == r->values.data() || sourceLims[k] == r->lims.data()) return false;
    }
  for (int t = 0; t < numTargets; ++t) {
    const double* w = weights + t * n;
    // A target of another side with the same component and weights (the star state is one for
    // both sides) has the same sums: its rows are copied.
    int twin = -1;
    for (int u = 0; u < t && twin < 0; ++u) {
      if (!(targets[u].key == targets[t].key) || targets[u].i != targets[t].i ||
          targets[u].j != targets[t].j)
        continue;
      bool same = true;
      for (int i = 0; i < n && same; ++i) same = weights[u * n + i] == w[i];
      if (same) twin = u;
    }
    for (int l = 0; l < lists; ++l) {
      if (!anyFull[l]) continue;
      gVector& out = *rows.targetRow[t][l];
      const int m = hi[l] - lo[l];
      double* __restrict sum = out.values.data();
      if (twin >= 0) {
        std::memcpy(sum, rows.targetRow[twin][l]->values.data(),
                    static_cast<std::size_t>(m) * sizeof(double));
      } else {
        const double* from[kMaxStarTerms];
        double scale[kMaxStarTerms];
        int used = 0;
        for (int i = 0; i < n; ++i) {
          const gVector* row = rows.source[l][i];
          if (row != nullptr && !row->isEmpty()) {
            from[used] = row->values.data();
            scale[used] = w[i];
            ++used;
          }
        }
        sumRows(sum, from, scale, used, m);
      }
      out.lims(0) = lo[l];
      out.lims(1) = hi[l];
      dTensor& entry = *rows.target[t][l];
      if (entry.lims(1) == 0 || entry.lims(0) > lo[l] || entry.lims(1) < hi[l])
        entry.growLims(lo[l], hi[l]);
    }
  }
  return true;
}

// The number of dependency sets of the frame's sides.
int dependencySetCount(const PhyElementFields& rVal) {
  return (rVal.bInterior ? 1 : 0) + rVal.numFElements;
}

// A full derivative entry (state 2 with a tensor) of key in a set, or null.
dTensor* fullEntry(PhyFldCDValueMap* set, const PhyFldC& key) {
  if (set == nullptr) return nullptr;
  const auto it = set->find(key);
  if (it == set->end() || it->second.state != 2 || it->second.tensor.isEmpty()) return nullptr;
  return &it->second;
}

// Whether a target is also a source.
bool anyTargetIsSource(const StarComponent* targets, int numTargets, const StarComponent* sources,
                       int n) {
  for (int t = 0; t < numTargets; ++t)
    for (int s = 0; s < n; ++s)
      if (sameComponent(targets[t], sources[s])) return true;
  return false;
}

// The rows of a combination from its entries: sourceEntry(i, l) and targetEntry(t, l) give the
// full entry of source i and of target t in set l, or null. False when a source's entry lacks the
// source's component.
template <class SourceEntry, class TargetEntry>
bool findCombinationRows(CombinationRows& rows, int lists, const StarComponent* targets,
                         int numTargets, const StarComponent* sources, int n,
                         SourceEntry sourceEntry, TargetEntry targetEntry) {
  for (int l = 0; l < lists; ++l) {
    for (int i = 0; i < n; ++i) {
      const dTensor* d = sourceEntry(i, l);
      rows.source[l][i] = nullptr;
      if (d == nullptr) continue;
      const gVector* row = rowOf(*d, sources[i].i, sources[i].j);
      if (row == nullptr) return false;
      rows.source[l][i] = row;
    }
    for (int t = 0; t < numTargets; ++t) {
      dTensor* d = targetEntry(t, l);
      rows.target[t][l] = d;
      rows.targetRow[t][l] =
          d == nullptr ? nullptr : const_cast<gVector*>(rowOf(*d, targets[t].i, targets[t].j));
    }
  }
  return true;
}

// sumRowsInPlace on the entries the point's maps hold now.
bool combineRowsInPlace(PhyElementFields& rVal, const StarComponent* targets, int numTargets,
                        const StarComponent* sources, const double* weights, int n) {
  const int sides = static_cast<int>(rVal.eF.size());
  const int lists = dependencySetCount(rVal);
  if (lists > kMaxLists) return false;
  auto sideOk = [&](int side) { return side >= 0 && side < sides && side < rVal.numFTotal; };
  for (int i = 0; i < n; ++i)
    if (!sideOk(sources[i].side)) return false;
  for (int t = 0; t < numTargets; ++t) {
    if (!sideOk(targets[t].side)) return false;
    const PhyFldCValueMap& values = rVal.eF[static_cast<std::size_t>(targets[t].side)].eVals;
    if (values.find(targets[t].key) == values.end()) return false;
  }
  if (anyTargetIsSource(targets, numTargets, sources, n)) return false;
  CombinationRows rows;
  auto sourceEntry = [&](int i, int l) {
    return fullEntry(dependencySet(rVal, sources[i].side, l), sources[i].key);
  };
  auto targetEntry = [&](int t, int l) {
    return fullEntry(dependencySet(rVal, targets[t].side, l), targets[t].key);
  };
  return findCombinationRows(rows, lists, targets, numTargets, sources, n, sourceEntry,
                             targetEntry) &&
         sumRowsInPlace(rows, lists, targets, numTargets, weights, n);
}

// The general combination of the derivative entries (any shapes and ranges).
void combineRowsGenerally(PhyElementFields& rVal, const StarComponent* targets, int numTargets,
                          const StarComponent* sources, const double* weights, int n) {
  PhyFldCComponent inputs[kMaxStarTerms], outputs[kMaxStarTerms];
  for (int s = 0; s < n; ++s)
    inputs[s].set(sources[s].side, sources[s].key.phyF, sources[s].key.cT, sources[s].i,
                  sources[s].j);
  for (int t = 0; t < numTargets; ++t)
    outputs[t].set(targets[t].side, targets[t].key.phyF, targets[t].key.cT, targets[t].i,
                   targets[t].j);
  rVal.setDValueComponentCombinationsAcrossSides(outputs, numTargets, inputs, weights, n,
                                                 targets[0].side);
}

// Target values := their combinations of the source values in, each tensor given once; a target
// that is also a source (overlap) is read again after it was written.
void combineValues(vTensor<double>* const* in, vTensor<double>* const* to,
                   const StarComponent* targets, int numTargets, const StarComponent* sources,
                   const double* weights, int n, bool overlap) {
  double x[kMaxStarTerms] = {};
  for (int t = 0; t < numTargets; ++t) {
    if (t == 0 || overlap)
      for (int s = 0; s < n; ++s) x[s] = component(*in[s], sources[s].i, sources[s].j);
    const double* w = weights + t * n;
    double sum = 0.0;
    for (int s = 0; s < n; ++s) sum += w[s] * x[s];
    component(*to[t], targets[t].i, targets[t].j) = sum;
  }
}

// Targets t < numTargets := sum over the sources s of weights[t * n + s] times source s: the
// values when asked, and the derivative entries of every dependency set as the same combinations
// of the sources' entries, in one call over all targets so that the sources' rows are found once.
// Each target gets what a combination of its own gives it, in the order listed.
void combineMany(PhyElementFields& rVal, const ValDValReq& req, const StarComponent* targets,
                 int numTargets, const StarComponent* sources, const double* weights, int n) {
  QB_CHECK(numTargets <= kMaxStarTerms && n <= kMaxStarTerms,
           "too many terms in a star combination\n");
  if (req.value) {
    vTensor<double>* in[kMaxStarTerms];
    vTensor<double>* to[kMaxStarTerms];
    for (int s = 0; s < n; ++s) in[s] = &sideValue(rVal, sources[s].key, sources[s].side);
    for (int t = 0; t < numTargets; ++t) to[t] = &sideValue(rVal, targets[t].key, targets[t].side);
    combineValues(in, to, targets, numTargets, sources, weights, n,
                  anyTargetIsSource(targets, numTargets, sources, n));
  }
  if (!req.derivative) return;
  if (combineRowsInPlace(rVal, targets, numTargets, sources, weights, n)) return;
  combineRowsGenerally(rVal, targets, numTargets, sources, weights, n);
}

// The Riemann solution of a point along every axis: the impedances of axis 0 (dilatational) and
// of the others (shear), and the data of the tangential stresses.
struct StarAxes {
  double Zd0, Zd1, Zs0, Zs1;
  bool tangential;
  double sdt, cd0, cd1, cs0, cs1;
  int dim;
  int sides;
};

// What the uniform check found, per dependency set l: whether any source entry is there (else
// the set is left alone) and the common range of every source row.
struct UniformRows {
  bool active[kMaxLists];
  int lo[kMaxLists];
  int hi[kMaxLists];
};

// The entries the Riemann solution of one point reads and writes (the stress and velocity of both
// sides and their stars), found once for all its combinations: per side the values (null when
// missing) and, with derivatives, the full entries of each dependency set (null otherwise). Only
// rows and their ranges change while combinations are written in place; one that takes the
// general path may add or reshape entries, so the entries are found again before the next one.
class StarPointEntries {
public:
  StarPointEntries(PhyElementFields& rVal, const ValDValReq& req, compT starCT)
      : rVal_(rVal), req_(req), keys_{kStressVal, kVelVal, PhyFldC(pf_StrsL, starCT),
                                      PhyFldC(pf_Vel, starCT)} {
    find();
  }

  // Component combinations as combineMany writes them.
  void combine(const StarComponent* targets, int numTargets, const StarComponent* sources,
               const double* weights, int n) {
    QB_CHECK(numTargets <= kMaxStarTerms && n <= kMaxStarTerms,
             "too many terms in a star combination\n");
    if (stale_) find();
    int sourceKind[kMaxStarTerms], targetKind[kMaxStarTerms];
    bool known = usable_;
    for (int s = 0; s < n && known; ++s) known = (sourceKind[s] = kindOf(sources[s])) >= 0;
    for (int t = 0; t < numTargets && known; ++t) known = (targetKind[t] = kindOf(targets[t])) >= 0;
    if (!known) {
      general(targets, numTargets, sources, weights, n);
      return;
    }
    const bool overlap = anyTargetIsSource(targets, numTargets, sources, n);
    if (req_.value) {
      vTensor<double>* in[kMaxStarTerms];
      vTensor<double>* to[kMaxStarTerms];
      bool present = true;
      for (int s = 0; s < n; ++s) present = present && held(in[s] = value(sources[s], sourceKind[s]));
      for (int t = 0; t < numTargets; ++t)
        present = present && held(to[t] = value(targets[t], targetKind[t]));
      if (!present) {  // the general path names what is missing
        general(targets, numTargets, sources, weights, n);
        return;
      }
      combineValues(in, to, targets, numTargets, sources, weights, n, overlap);
    }
    if (!req_.derivative) return;
    bool inPlace = !overlap;
    for (int t = 0; t < numTargets; ++t)
      inPlace = inPlace && value(targets[t], targetKind[t]) != nullptr;
    CombinationRows rows;
    auto sourceEntry = [&](int i, int l) { return rows_[sources[i].side][sourceKind[i]][l]; };
    auto targetEntry = [&](int t, int l) { return rows_[targets[t].side][targetKind[t]][l]; };
    if (inPlace &&
        findCombinationRows(rows, lists_, targets, numTargets, sources, n, sourceEntry,
                            targetEntry) &&
        sumRowsInPlace(rows, lists_, targets, numTargets, weights, n))
      return;
    combineRowsGenerally(rVal_, targets, numTargets, sources, weights, n);
    stale_ = true;
  }

  // Every axis and, with tangential, the tangential stresses of the point written straight over
  // its values and rows when they are uniform: what the combinations of riemannAxis and
  // tangentialStresses give, term by term in the same order, without their per-combination
  // checks. False, having written nothing, when the point is not uniform (see uniform()).
  bool allAxesDirect(const StarAxes& a);

private:
  static constexpr int kKinds = 4;

  bool uniform(const StarAxes& a, UniformRows& u) const;

  void find() {
    stale_ = false;
    lists_ = dependencySetCount(rVal_);
    usable_ = rVal_.eF.size() >= 2 && rVal_.numFTotal >= 2 && lists_ <= kMaxLists;
    if (!usable_) return;
    for (int side = 0; side < 2; ++side) {
      PhyFldCValueMap& values = rVal_.eF[static_cast<std::size_t>(side)].eVals;
      for (int k = 0; k < kKinds; ++k) {
        const auto it = values.find(keys_[k]);
        values_[side][k] = it == values.end() ? nullptr : &it->second;
        for (int l = 0; l < lists_; ++l)
          rows_[side][k][l] =
              req_.derivative ? fullEntry(dependencySet(rVal_, side, l), keys_[k]) : nullptr;
      }
    }
  }
  int kindOf(const StarComponent& c) const {
    if (c.side < 0 || c.side > 1) return -1;
    const int star = c.key.cT == Val ? 0 : c.key.cT == keys_[2].cT ? 2 : -1;
    if (star < 0) return -1;
    if (c.key.phyF == pf_StrsL) return star;
    if (c.key.phyF == pf_Vel) return star + 1;
    return -1;
  }
  vTensor<double>* value(const StarComponent& c, int kind) const { return values_[c.side][kind]; }
  static bool held(const vTensor<double>* v) { return v != nullptr && !v->isEmpty(); }
  void general(const StarComponent* targets, int numTargets, const StarComponent* sources,
               const double* weights, int n) {
    combineMany(rVal_, req_, targets, numTargets, sources, weights, n);
    stale_ = true;
  }

  PhyElementFields& rVal_;
  ValDValReq req_;
  PhyFldC keys_[kKinds];
  bool usable_ = false;
  bool stale_ = false;
  int lists_ = 0;
  vTensor<double>* values_[2][kKinds] = {};
  dTensor* rows_[2][kKinds][kMaxLists] = {};
};

// Whether a tensor is of class kind with every index running over dim.
template <class T>
bool shapedAs(const vTensorGen<T>& g, vTensorKind kind, int dim) {
  if (g.kind() != kind) return false;
  const int* d = g.dimensionEntries();
  return d[0] == dim && (kind == vTensorKind::vector || d[1] == dim);
}

// The weights of axis k: traction t (stress (k, 0)) and velocity v of the star state as
// combinations of (t_0, t_1, v_0, v_1), as riemannAxis forms them.
void axisWeights(const StarAxes& a, int k, double* t, double* v) {
  const double Z0 = k == 0 ? a.Zd0 : a.Zs0, Z1 = k == 0 ? a.Zd1 : a.Zs1;
  const double x = 1.0 / (Z0 + Z1);
  t[0] = x * Z1;
  t[1] = x * Z0;
  t[2] = -x * Z0 * Z1;
  t[3] = x * Z0 * Z1;
  v[0] = -x;
  v[1] = x;
  v[2] = x * Z0;
  v[3] = x * Z1;
}

// The uniaxial-strain factor q of the reference side, as tangentialStresses forms it.
double tangentialFactor(const StarAxes& a) {
  const int l = a.sdt >= 0.0 ? 0 : 1;
  const double cd = l == 0 ? a.cd0 : a.cd1;
  const double cs = l == 0 ? a.cs0 : a.cs1;
  return 1.0 - 2.0 * cs * cs / (cd * cd);
}

// The point is uniform when every combination of the axes and the tangential stresses would be
// written in place: all values there (and shaped, when asked), and per dependency set with a
// source entry every source row of one common range, stored contiguously, and every star row of
// the written sides holding that many entries in storage nothing else sees.
bool StarPointEntries::uniform(const StarAxes& a, UniformRows& u) const {
  if (!usable_ || stale_ || a.dim < 1 || a.dim > 3 || a.sides < 1 || a.sides > 2) return false;
  const vTensorKind kindOfKey[2] = {vTensorKind::symMatrix, vTensorKind::vector};
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < kKinds; ++k) {
      if (k >= 2 && side >= a.sides) continue;
      const vTensor<double>* v = values_[side][k];
      if (v == nullptr) return false;
      if (req_.value && !(held(v) && shapedAs(*v->data, kindOfKey[k % 2], a.dim))) return false;
    }
  if (!req_.derivative) return true;
  const bool tangential = a.tangential && a.dim >= 2;
  const int ref = a.sdt >= 0.0 ? 0 : 1;
  for (int l = 0; l < lists_; ++l) {
    u.active[l] = false;
    u.lo[l] = u.hi[l] = -1;
    for (int side = 0; side < 2; ++side)
      for (int k = 0; k < 2; ++k) {
        const dTensor* e = rows_[side][k][l];
        if (e == nullptr) continue;
        const vTensorGen<gVector>& g = *e->tensor.data;
        if (!shapedAs(g, kindOfKey[k], a.dim)) return false;
        const gVector* r = g.components();
        for (int c = 0, n = g.storedCount(); c < n; ++c) {
          if (r[c].isEmpty() || r[c].values.stride(0) != 1) return false;
          if (!u.active[l]) {
            u.active[l] = true;
            u.lo[l] = r[c].start();
            u.hi[l] = r[c].end();
          } else if (r[c].start() != u.lo[l] || r[c].end() != u.hi[l]) {
            return false;
          }
          if (r[c].values.extent(0) != u.hi[l] - u.lo[l]) return false;
        }
      }
    if (!u.active[l]) {
      // The axes leave this set alone; the tangential stresses would read the empty star normal
      // stress row of side 0 there, which the general path decides on.
      if (tangential && rows_[0][2][l] != nullptr) return false;
      continue;
    }
    // The star rows this set receives: stress (k, 0) and velocity k of every axis, and with the
    // tangential stresses (i, i), i >= 1, and (1, 2) when the reference side has rows here.
    int written[2][6];
    int numWritten[2] = {0, 0};
    for (int k = 0; k < a.dim; ++k) {
      written[0][numWritten[0]++] = packedPairIndex(k, 0);
      written[1][numWritten[1]++] = k;
    }
    if (tangential) {
      for (int i = 1; i < a.dim; ++i) written[0][numWritten[0]++] = packedPairIndex(i, i);
      if (a.dim == 3 && rows_[ref][0][l] != nullptr)
        written[0][numWritten[0]++] = packedPairIndex(1, 2);
    }
    const int m = u.hi[l] - u.lo[l];
    for (int side = 0; side < a.sides; ++side)
      for (int k = 2; k < kKinds; ++k) {
        const dTensor* e = rows_[side][k][l];
        if (e == nullptr || e->tensor.sharesStorage()) return false;
        const vTensorGen<gVector>& g = *e->tensor.data;
        if (!shapedAs(g, kindOfKey[k - 2], a.dim)) return false;
        if (!rowsWritableInPlace(g.components(), written[k - 2], numWritten[k - 2], m))
          return false;
      }
  }
  return true;
}

bool StarPointEntries::allAxesDirect(const StarAxes& a) {
  UniformRows u;
  if (!uniform(a, u)) return false;
  const bool tangential = a.tangential && a.dim >= 2;
  const int ref = a.sdt >= 0.0 ? 0 : 1;  // the reference side of the tangential stresses
  const double q = tangential ? tangentialFactor(a) : 0.0;
  double wt[4], wv[4];
  if (req_.value) {
    auto at = [this](int side, int k) { return values_[side][k]->data->components(); };
    const double* S[2] = {at(0, 0), at(1, 0)};
    const double* V[2] = {at(0, 1), at(1, 1)};
    double* TS[2] = {at(0, 2), a.sides > 1 ? at(1, 2) : nullptr};
    double* VS[2] = {at(0, 3), a.sides > 1 ? at(1, 3) : nullptr};
    for (int k = 0; k < a.dim; ++k) {
      axisWeights(a, k, wt, wv);
      const int f = packedPairIndex(k, 0);
      const double x[4] = {S[0][f], S[1][f], V[0][k], V[1][k]};
      double t = 0.0, v = 0.0;
      for (int s = 0; s < 4; ++s) t += wt[s] * x[s];
      for (int s = 0; s < 4; ++s) v += wv[s] * x[s];
      for (int side = 0; side < a.sides; ++side) {
        TS[side][f] = t;
        VS[side][k] = v;
      }
    }
    if (tangential) {
      const double* SL = S[ref];
      for (int i = 1; i < a.dim; ++i) {
        const int f = packedPairIndex(i, i);
        const int n = packedPairIndex(0, 0);
        const double x[3] = {SL[f], TS[0][n], SL[n]}, w[3] = {1.0, q, -q};
        double t = 0.0;
        for (int s = 0; s < 3; ++s) t += w[s] * x[s];
        for (int side = 0; side < a.sides; ++side) TS[side][f] = t;
      }
      if (a.dim == 3) {
        const int f = packedPairIndex(1, 2);
        double t = 0.0;
        t += 1.0 * SL[f];
        for (int side = 0; side < a.sides; ++side) TS[side][f] = t;
      }
    }
  }
  if (!req_.derivative) return true;
  for (int l = 0; l < lists_; ++l) {
    if (!u.active[l]) continue;
    const int lo = u.lo[l], hi = u.hi[l], m = hi - lo;
    auto rowsOf = [this, l](int side, int k) -> gVector* {
      dTensor* e = rows_[side][k][l];
      return e == nullptr ? nullptr : e->tensor.data->components();
    };
    const gVector* S[2] = {rowsOf(0, 0), rowsOf(1, 0)};
    const gVector* V[2] = {rowsOf(0, 1), rowsOf(1, 1)};
    gVector* TS[2] = {rowsOf(0, 2), a.sides > 1 ? rowsOf(1, 2) : nullptr};
    gVector* VS[2] = {rowsOf(0, 3), a.sides > 1 ? rowsOf(1, 3) : nullptr};
    // Row c of each written side := the sum (the star state is one for both sides).
    auto setRange = [&](gVector* const* to, int c) {
      for (int side = 0; side < a.sides; ++side) {
        to[side][c].lims(0) = lo;
        to[side][c].lims(1) = hi;
      }
    };
    auto write = [&](gVector* const* to, int c, const double* const* from, const double* w,
                     int used) {
      if (a.sides < 2)
        sumRows(to[0][c].values.data(), from, w, used, m);
      else
        sumRowsTwice(to[0][c].values.data(), to[1][c].values.data(), from, w, used, m);
      setRange(to, c);
    };
    for (int k = 0; k < a.dim; ++k) {
      axisWeights(a, k, wt, wv);
      const int f = packedPairIndex(k, 0);
      const double* from[4];
      double t[4], v[4];
      int used = 0;
      auto add = [&](const gVector* rows, int c, int s) {
        if (rows == nullptr) return;
        from[used] = rows[c].values.data();
        t[used] = wt[s];
        v[used] = wv[s];
        ++used;
      };
      add(S[0], f, 0);
      add(S[1], f, 1);
      add(V[0], k, 2);
      add(V[1], k, 3);
      if (used == 2) {
        if (a.sides < 2)
          axisRowsFromTwo<false>(TS[0][f].values.data(), VS[0][k].values.data(), nullptr,
                                 nullptr, from[0], from[1], t, v, m);
        else
          axisRowsFromTwo<true>(TS[0][f].values.data(), VS[0][k].values.data(),
                                TS[1][f].values.data(), VS[1][k].values.data(), from[0],
                                from[1], t, v, m);
        setRange(TS, f);
        setRange(VS, k);
      } else {
        write(TS, f, from, t, used);
        write(VS, k, from, v, used);
      }
    }
    if (tangential) {
      const gVector* SL = S[ref];
      for (int i = 1; i < a.dim; ++i) {
        const int f = packedPairIndex(i, i);
        const double* from[3];
        double w[3];
        int used = 0;
        if (SL != nullptr) {
          from[used] = SL[f].values.data();
          w[used++] = 1.0;
        }
        from[used] = TS[0][packedPairIndex(0, 0)].values.data();
        w[used++] = q;
        if (SL != nullptr) {
          from[used] = SL[packedPairIndex(0, 0)].values.data();
          w[used++] = -q;
        }
        write(TS, f, from, w, used);
      }
      if (a.dim == 3 && SL != nullptr) {
        const double* from[1] = {SL[packedPairIndex(1, 2)].values.data()};
        const double w[1] = {1.0};
        write(TS, packedPairIndex(1, 2), from, w, 1);
      }
    }
    for (int side = 0; side < a.sides; ++side)
      for (int k = 2; k < kKinds; ++k) {
        dTensor& entry = *rows_[side][k][l];
        if (entry.lims(1) == 0 || entry.lims(0) > lo || entry.lims(1) < hi) entry.growLims(lo, hi);
      }
  }
  return true;
}

// Combinations through the point's entries when given, else through the maps.
void combineVia(StarPointEntries* entries, PhyElementFields& rVal, const ValDValReq& req,
                const StarComponent* targets, int numTargets, const StarComponent* sources,
                const double* weights, int n) {
  if (entries != nullptr)
    entries->combine(targets, numTargets, sources, weights, n);
  else
    combineMany(rVal, req, targets, numTargets, sources, weights, n);
}

// Component (i, j) of target on each side below `sides` := the same combination of the sources.
void combine(PhyElementFields& rVal, const ValDValReq& req, int sides, const PhyFldC& target,
             int i, int j, const StarSource* sources, int n, StarPointEntries* entries = nullptr) {
  QB_CHECK(sides <= 2 && n <= kMaxStarTerms, "too many terms in a star combination\n");
  StarComponent in[kMaxStarTerms], out[2];
  double weights[2 * kMaxStarTerms];
  for (int s = 0; s < n; ++s) in[s] = {sources[s].side, sources[s].key, sources[s].i, sources[s].j};
  for (int side = 0; side < sides; ++side) {
    out[side] = {side, target, i, j};
    for (int s = 0; s < n; ++s) weights[side * n + s] = sources[s].w;
  }
  combineVia(entries, rVal, req, out, sides, in, weights, n);
}

// The traction and velocity components along axis k on each side below `sides` from one set of
// sources (both sides' stress (k, 0) and velocity k): the one-dimensional Riemann solution.
void combineTractionVelocity(PhyElementFields& rVal, const ValDValReq& req, int sides,
                             const PhyFldC& stressStar, const PhyFldC& velStar, int k,
                             const std::array<StarSource, 4>& traction,
                             const std::array<StarSource, 4>& velocity,
                             StarPointEntries* entries = nullptr) {
  StarComponent in[4], out[kMaxStarTerms];
  double weights[kMaxStarTerms * 4];
  // Both lists name the same sources in the same order; only their weights differ.
  for (int s = 0; s < 4; ++s) {
    const StarSource& a = traction[static_cast<std::size_t>(s)];
    in[s] = {a.side, a.key, a.i, a.j};
  }
  int t = 0;
  for (int side = 0; side < sides; ++side) {
    out[t] = {side, stressStar, k, 0};
    for (int s = 0; s < 4; ++s) weights[t * 4 + s] = traction[static_cast<std::size_t>(s)].w;
    ++t;
    out[t] = {side, velStar, k, 0};
    for (int s = 0; s < 4; ++s) weights[t * 4 + s] = velocity[static_cast<std::size_t>(s)].w;
    ++t;
  }
  combineVia(entries, rVal, req, out, t, in, weights, 4);
}

// Whether value already has the shape (order, dim, type): then it is rewritten in place.
bool hasStarShape(const vTensor<double>& value, int order, int dim, tTensorType type) {
  if (value.isEmpty() || value.getOrder() != order || value.tensorType != type) return false;
  const int* d = value.data->dimensionEntries();
  for (int k = 0; k < order; ++k)
    if (d[k] != dim) return false;
  return true;
}

// The star tensor of key on a side: shaped (order, spaceDim, type), every component 0; with
// derivatives its entries in every dependency set take the same shape with empty rows. A tensor
// that has the shape already and shares nothing keeps its storage, also one the point's holder
// kept from its last point.
void shapeStar(PhyElementFields& rVal, const PhyFldC& key, int side, int order, int dim,
               tTensorType type, bool derivatives) {
  PhySideFields& s = rVal.eF[static_cast<std::size_t>(side)];
  // Entries are rewritten whole here: those the holder kept from its last point come back.
  vTensor<double>& value = s.eVals.reuse(key);
  if (value.sharesStorage() || !hasStarShape(value, order, dim, type)) {
    if (order == 0)
      value.setOrderType(0, tenFULL);
    else
      value.setOrderDimType(order, dim, type);
  }
  value.setValue(0.0);
  if (!derivatives) return;
  auto shape = [&](PhyFldCDValueMap& set) {
    dTensor& d = set.reuse(key);
    if (rowsShapedLikeValue(d, value)) {
      emptyRowsKeepingStorage(d);
      return;
    }
    d.reset();
    d.setShapeFromTensor(value);
  };
  if (rVal.bInterior) shape(s.eDValDeI);
  for (int k = 0; k < rVal.numFElements && k < static_cast<int>(s.eDValDeF.size()); ++k)
    shape(s.eDValDeF[static_cast<std::size_t>(k)]);
}

// The displacement star: on a vertical facet of the action form each side takes the other
// side's displacement (nothing listed); otherwise the side upwind in time (0 when sdt >= 0).
void displacementStar(PhyFieldVals& fldVals, const SLPhysics& physics, const ValDValReq& req,
                      compT starCT, bool vertical, double sdt, bool twoSided,
                      std::vector<PhyFldC>& listA) {
  const FlagPair request = flagsOf(req);
  const PhyFldC star(pf_Disp, starCT);
  if (vertical && physics.solid.formulation == 2) {
    fldVals.Transfer_FldsC_Base_TargetSingle(kDispVal, star, 1, 0, request, 1);
    if (twoSided) fldVals.Transfer_FldsC_Base_TargetSingle(kDispVal, star, 0, 1, request, 1);
    return;
  }
  listA.push_back(star);
  const int w = sdt >= 0.0 ? 0 : 1;
  fldVals.Transfer_FldsC_Base_TargetSingle(kDispVal, star, w, 0, request, 1);
  if (twoSided) fldVals.Transfer_FldsC_Base_TargetSingle(kDispVal, star, w, 1, request, 1);
}

// The density of a side, made available by that side's momentum computation.
double sideDensity(SLPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, const ValDValReq& req, int side) {
  physics.Compute_Val_plm(crds, fldVals, basisShapes, side, req, 1);
  return component(sideValue(fldVals.rVal, kRhoVal, side), 0, 0);
}

// What both workers share before the Riemann solution.
struct StarSetUp {
  const GPDescriptor* desc0 = nullptr;
  const GPDescriptor* desc1 = nullptr;
  SLPhysics* other = nullptr;  // the physics of side 1 (side 0's on a boundary facet)
  bool sameMaterial = true;
  bool vertical = false;
  double sdt = 0.0;
  double sdxn = 0.0;
  double c0 = 0.0;
  double c1 = 0.0;
};

// Steps shared by both workers: the local frame, the speeds of side 0, the facet kind, the
// neighbour's solid physics and whether the two sides share their material. `speed` picks the
// shear (anti-plane) or dilatational speed.
template <class Speed>
StarSetUp setUpStar(ptCoords& crds, SLPhysics& physics, PhyFieldVals& fldVals,
                    const FacetCrdFlags& crdFlags, bool& twoSided, Speed speed) {
  if (fldVals.gProp == nullptr || !fldVals.gProp->hasLocalCoord)
    QB_FATAL("The solid solver requires local coordinate system, the fldVals does not have a "
             "local coordinate system!\n");
  StarSetUp s;
  s.vertical = crdFlags.isTimeNegligible();
  s.sdt = fldVals.gProp->facet_dForms.at(0).getSdxTime();
  s.sdxn = fldVals.gProp->getSdxn(0);
  s.desc0 = crds.getGPDescriptor(0);
  if (s.desc0 == nullptr) QB_FATAL("the facet point has no material descriptor on side 0\n");
  s.c0 = speed(physics, *s.desc0, 0);
  s.c1 = s.c0;
  s.other = &physics;
  s.desc1 = s.desc0;
  if (fldVals.cellT.ct == boundaryT) {
    if (fldVals.peFacet.size() != 1)
      QB_FATAL("boundary cell does not have exactly 1 facets on intCell!\n");
    twoSided = false;
    return s;
  }
  SLPhysics* neighbour = nullptr;
  if (fldVals.peFacet.size() > 1 && fldVals.peFacet[1] != nullptr)
    for (PhyPhysics* candidate : fldVals.peFacet[1]->physics)
      if (candidate != nullptr && candidate->subConfigIndex == physics.subConfigIndex) {
        neighbour = dynamic_cast<SLPhysics*>(candidate);
        break;
      }
  if (neighbour == nullptr) QB_FATAL("the other side element does not have a solid physics!\n");
  s.other = neighbour;
  s.desc1 = crds.getGPDescriptor(1);
  if (s.desc1 == nullptr) QB_FATAL("the facet point has no material descriptor on side 1\n");
  s.sameMaterial = *s.desc0 == *s.desc1;
  if (!s.sameMaterial && !s.vertical)
    QB_FATAL("a material interface with distinct material properties on the two sides is not "
             "vertical!\n");
  // A coordinate-dependent material differs across a vertical facet even under one descriptor.
  if (s.vertical && phyConf != nullptr && phyConf->g_inhomogeneousFunctionEvaluatorPtr)
    s.sameMaterial = false;
  if (!s.sameMaterial) s.c1 = speed(*neighbour, *s.desc1, 1);
  return s;
}

// The side every wave comes from: 0, 1, or -1 when waves cross the facet both ways. Equality
// counts as causal from side 0.
int causalSide(double sdt, double sdxn, double c0, double c1) {
  if (sdt >= sdxn * c0) return 0;
  if (sdt < -(sdxn * c1)) return 1;
  return -1;
}

// A vertical facet cannot be causal: the diagnostic lines, then the stop.
[[noreturn]] void verticalCausalStop(SLPhysics& physics, const StarSetUp& s, int upwind,
                                     const char* speedA, const char* speedB) {
  std::ostringstream line;
  line << "sdxn " << s.sdxn << "\tstd " << s.sdt << speedA << s.c0 << speedB << s.c1
       << " e_IndexS " << upwind << "\n";
  console() << line.str();
  std::ostream& db = debugStream();
  db << line.str();
  std::ostringstream ids;
  ids << "spA->peParent\t";
  if (physics.peParent != nullptr) physics.peParent->printInteriorCellIDs(ids);
  ids << "\nelement\n";
  if (physics.peParent != nullptr) physics.peParent->printID(ids);
  console() << ids.str();
  db << ids.str() << "patch\n";
  if (physics.patch != nullptr) physics.patch->printElementsAndIntCells(0);
  closeDebugStream();
  QB_FATAL("(vertical causal regions!\n");
}

// The causal facet: every listed value of the upwind side u becomes the star value of side 0
// (and of side 1 on a two-sided facet).
void upwindStars(PhyFieldVals& fldVals, const ValDValReq& req, compT starCT, int u,
                 bool computeStrain, bool computeLinearMomentum, bool computeU, bool twoSided,
                 std::vector<PhyFldC>& listA) {
  thread_local std::vector<PhyFldC> sources, targets;
  sources.assign({kStressVal, kVelVal});
  if (computeStrain) sources.push_back(kStrainVal);
  if (computeLinearMomentum) sources.push_back(kMomentumVal);
  if (computeU) sources.push_back(kDispVal);
  targets.clear();
  for (const PhyFldC& key : sources) targets.emplace_back(key.phyF, starCT);
  const FlagPair request = flagsOf(req);
  fldVals.Transfer_FldsC_Base_Target(sources, targets, u, 0, request, 1);
  if (twoSided) fldVals.Transfer_FldsC_Base_Target(sources, targets, u, 1, request, 1);
  listA.insert(listA.end(), targets.begin(), targets.end());
}

// Side 1's entry of key shares side 0's (value and derivative entries).
void shareSide0WithSide1(PhyElementFields& rVal, const PhyFldC& key, const FlagPair& request) {
  thread_local std::vector<PhyFldC> keys;
  keys.assign(1, key);
  rVal.Transfer_FldsC_Base_Target(keys, keys, 0, 1, request);
}


}  // namespace

// ---- Riemann solution along one axis ----

namespace {

void riemannAxis(StarPointEntries& entries, PhyElementFields& rVal, double Z0, double Z1, int k,
                 const ValDValReq& req, compT starCT, bool twoSided) {
  const double x = 1.0 / (Z0 + Z1);
  const PhyFldC stressStar(pf_StrsL, starCT);
  const PhyFldC velStar(pf_Vel, starCT);
  const std::array<StarSource, 4> traction{{{0, kStressVal, k, 0, x * Z1},
                                            {1, kStressVal, k, 0, x * Z0},
                                            {0, kVelVal, k, 0, -x * Z0 * Z1},
                                            {1, kVelVal, k, 0, x * Z0 * Z1}}};
  const std::array<StarSource, 4> velocity{{{0, kStressVal, k, 0, -x},
                                            {1, kStressVal, k, 0, x},
                                            {0, kVelVal, k, 0, x * Z0},
                                            {1, kVelVal, k, 0, x * Z1}}};
  combineTractionVelocity(rVal, req, twoSided ? 2 : 1, stressStar, velStar, k, traction,
                          velocity, &entries);
}

void tangentialStresses(StarPointEntries& entries, PhyElementFields& rVal, double sdt, double cd0,
                        double cd1, double cs0, double cs1, int spaceDim, const ValDValReq& req,
                        compT starCT, bool twoSided) {
  const int l = sdt >= 0.0 ? 0 : 1;
  const double cd = l == 0 ? cd0 : cd1;
  const double cs = l == 0 ? cs0 : cs1;
  const double q = 1.0 - 2.0 * cs * cs / (cd * cd);
  const PhyFldC stressStar(pf_StrsL, starCT);
  const int sides = twoSided ? 2 : 1;
  for (int i = 1; i < spaceDim; ++i) {
    // The star normal stress of side 0 is read before side 0's (i, i) is written: they differ.
    const std::array<StarSource, 3> terms{{{l, kStressVal, i, i, 1.0},
                                           {0, stressStar, 0, 0, q},
                                           {l, kStressVal, 0, 0, -q}}};
    combine(rVal, req, sides, stressStar, i, i, terms.data(), 3, &entries);
  }
  if (spaceDim == 3) {
    const StarSource shear{l, kStressVal, 1, 2, 1.0};
    combine(rVal, req, sides, stressStar, 1, 2, &shear, 1, &entries);
  }
}

}  // namespace

void slRiemannStarDirection(PhyElementFields& rVal, double Z0, double Z1, int k,
                            const ValDValReq& req, compT starCT, bool twoSided) {
  StarPointEntries entries(rVal, req, starCT);
  riemannAxis(entries, rVal, Z0, Z1, k, req, starCT, twoSided);
}

void slRiemannStarAllAxes(PhyElementFields& rVal, double Zd0, double Zd1, double Zs0, double Zs1,
                          bool tangential, double sdt, double cd0, double cd1, double cs0,
                          double cs1, int spaceDim, const ValDValReq& req, compT starCT,
                          bool twoSided) {
  StarPointEntries entries(rVal, req, starCT);
  const StarAxes axes{Zd0, Zd1, Zs0, Zs1, tangential, sdt, cd0, cd1, cs0, cs1, spaceDim,
                      twoSided ? 2 : 1};
  if (entries.allAxesDirect(axes)) return;
  riemannAxis(entries, rVal, Zd0, Zd1, 0, req, starCT, twoSided);
  for (int k = 1; k < spaceDim; ++k)
    riemannAxis(entries, rVal, Zs0, Zs1, k, req, starCT, twoSided);
  if (tangential && spaceDim >= 2)
    tangentialStresses(entries, rVal, sdt, cd0, cd1, cs0, cs1, spaceDim, req, starCT, twoSided);
}

// ---- stresses the normal solution leaves open ----

void slStarTangentialStresses(PhyElementFields& rVal, double sdt, double cd0, double cd1,
                              double cs0, double cs1, int spaceDim, const ValDValReq& req,
                              compT starCT, bool twoSided) {
  if (spaceDim < 2) return;
  StarPointEntries entries(rVal, req, starCT);
  tangentialStresses(entries, rVal, sdt, cd0, cd1, cs0, cs1, spaceDim, req, starCT, twoSided);
}

// ---- star strain ----

void slStarStrain(PhyElementFields& rVal, double E0, double nu0, int planeMode0, double E1,
                  double nu1, int planeMode1, int spaceDim, const ValDValReq& req, compT starCT,
                  bool twoSided, bool sameMaterial) {
  if (isDamagePhysicsPresent())
    QB_FATAL("This function should be updated, stressName should be correct as well as Riemann "
             "solutions\n");
  const PhyFldC strainStar(pf_StrnL, starCT);
  const PhyFldC stressStar(pf_StrsL, starCT);
  // Value in the low byte, derivative entries in the second; the entries span both sides.
  const int flags = (req.value ? 1 : 0) + (req.derivative ? 256 : 0);
  const int acrossSides = 2;
  isotropicStrainFromStress(rVal, 0, nu0, E0, planeMode0, spaceDim, flags, strainStar,
                            stressStar, acrossSides);
  if (!twoSided && sameMaterial) return;
  if (!sameMaterial) {
    if (twoSided)
      isotropicStrainFromStress(rVal, 1, nu1, E1, planeMode1, spaceDim, flags, strainStar,
                                stressStar, acrossSides);
    return;
  }
  shareSide0WithSide1(rVal, strainStar, flagsOf(req));
}

// ---- workers ----

bool slStarValuesAntiPlane(ptCoords& crds, SLPhysics& physics, PhyFieldVals& fldVals,
                           CellBasisValues& basisShapes, const ValDValReq& req, compT starCT,
                           bool& bothSidesSet, const FacetCrdFlags& crdFlags, bool computeStrain,
                           bool computeLinearMomentum, bool computeU, bool twoSided,
                           std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB) {
  bothSidesSet = twoSided;
  listA.clear();
  listB.clear();
  auto shearSpeed = [&crds](SLPhysics& p, const GPDescriptor& d, int side) {
    return p.computeShearSpeedAt(d, crds, side);
  };
  const StarSetUp s = setUpStar(crds, physics, fldVals, crdFlags, twoSided, shearSpeed);
  const int u = causalSide(s.sdt, s.sdxn, s.c0, s.c1);
  if (u >= 0) {
    if (s.vertical) verticalCausalStop(physics, s, u, " csA ", " csB ");
    upwindStars(fldVals, req, starCT, u, computeStrain, computeLinearMomentum, computeU, twoSided,
                listA);
    return true;
  }

  const PhyFldC stressStar(pf_StrsL, starCT), velStar(pf_Vel, starCT);
  const PhyFldC strainStar(pf_StrnL, starCT), momentumStar(pf_plm, starCT);
  listA.push_back(stressStar);
  listA.push_back(velStar);
  if (computeStrain) listB.push_back(strainStar);
  if (computeLinearMomentum) listB.push_back(momentumStar);
  if (computeU) displacementStar(fldVals, physics, req, starCT, s.vertical, s.sdt, twoSided, listA);

  const double rho0 = sideDensity(physics, crds, fldVals, basisShapes, req, 0);
  const double rho1 =
      s.sameMaterial ? rho0 : sideDensity(*s.other, crds, fldVals, basisShapes, req, 1);
  const double Z0 = rho0 * s.c0, Z1 = rho1 * s.c1;

  const int dim = slSpaceDim();
  PhyElementFields& rVal = fldVals.rVal;
  const int sides = twoSided ? 2 : 1;
  for (int side = 0; side < sides; ++side) {
    shapeStar(rVal, stressStar, side, 1, dim, tenFULL, twoSided && req.derivative);
    shapeStar(rVal, velStar, side, 0, dim, tenFULL, twoSided && req.derivative);
  }
  // The normal shear traction and the out-of-plane velocity from the Riemann solution.
  const double x = 1.0 / (Z0 + Z1);
  const std::array<StarSource, 4> traction{{{0, kStressVal, 0, 0, x * Z1},
                                            {1, kStressVal, 0, 0, x * Z0},
                                            {0, kVelVal, 0, 0, -x * Z0 * Z1},
                                            {1, kVelVal, 0, 0, x * Z0 * Z1}}};
  const std::array<StarSource, 4> velocity{{{0, kStressVal, 0, 0, -x},
                                            {1, kStressVal, 0, 0, x},
                                            {0, kVelVal, 0, 0, x * Z0},
                                            {1, kVelVal, 0, 0, x * Z1}}};
  combineTractionVelocity(rVal, req, sides, stressStar, velStar, 0, traction, velocity);
  // The shear stresses on the other planes stay each side's own.
  for (int side = 0; side < sides; ++side)
    for (int i = 1; i < dim; ++i) {
      const StarComponent own{side, kStressVal, i, 0}, star{side, stressStar, i, 0};
      const double one = 1.0;
      combineMany(rVal, req, &star, 1, &own, &one, 1);
    }

  const FlagPair request = flagsOf(req);
  if (computeStrain) {
    const double mu0 =
        computeShearModulus(physics.getMaterialScalar(*s.desc0, crds, 0, SL_E),
                            physics.getMaterialScalar(*s.desc0, crds, 0, SL_nu));
    const double mu1 =
        s.sameMaterial ? mu0
                       : computeShearModulus(s.other->getMaterialScalar(*s.desc1, crds, 1, SL_E),
                                             s.other->getMaterialScalar(*s.desc1, crds, 1, SL_nu));
    rVal.setFieldValueScaledAt(strainStar, 1.0 / mu0, stressStar, request, 0, false);
    if (twoSided) rVal.setFieldValueScaledAt(strainStar, 1.0 / mu1, stressStar, request, 1, false);
  }
  if (computeLinearMomentum) {
    rVal.setFieldValueScaledAt(momentumStar, rho0, velStar, request, 0, false);
    if (twoSided) rVal.setFieldValueScaledAt(momentumStar, rho1, velStar, request, 1, false);
  }
  return true;
}

bool slStarValuesVector(ptCoords& crds, SLPhysics& physics, PhyFieldVals& fldVals,
                        CellBasisValues& basisShapes, const ValDValReq& req, compT starCT,
                        bool& bothSidesSet, const FacetCrdFlags& crdFlags,
                        bool stressNotOnlyContracted, bool computeStrain,
                        bool computeLinearMomentum, bool computeU, bool twoSided,
                        std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB) {
  bothSidesSet = twoSided;
  listA.clear();
  listB.clear();
  const bool entireStress = computeStrain || stressNotOnlyContracted;
  auto dilatationalSpeed = [&crds](SLPhysics& p, const GPDescriptor& d, int side) {
    return p.computeDilatationalSpeedAt(d, crds, side);
  };
  const StarSetUp s = setUpStar(crds, physics, fldVals, crdFlags, twoSided, dilatationalSpeed);
  const int u = causalSide(s.sdt, s.sdxn, s.c0, s.c1);
  if (u >= 0) {
    if (s.vertical) verticalCausalStop(physics, s, u, " cdA ", " cdB ");
    if (!entireStress)
      QB_FATAL("the entire stress tensor is transferred! make sure there is no problem with this "
               "logic!\n");
    upwindStars(fldVals, req, starCT, u, computeStrain, computeLinearMomentum, computeU, twoSided,
                listA);
    return true;
  }

  const PhyFldC stressStar(pf_StrsL, starCT), velStar(pf_Vel, starCT);
  const PhyFldC strainStar(pf_StrnL, starCT), momentumStar(pf_plm, starCT);
  listA.push_back(stressStar);
  listA.push_back(velStar);
  std::vector<PhyFldC>& derivedList = s.sameMaterial ? listA : listB;
  if (computeStrain) derivedList.push_back(strainStar);
  if (computeLinearMomentum) derivedList.push_back(momentumStar);
  if (computeU) displacementStar(fldVals, physics, req, starCT, s.vertical, s.sdt, twoSided, listA);

  const double rho0 = sideDensity(physics, crds, fldVals, basisShapes, req, 0);
  const double rho1 =
      s.sameMaterial ? rho0 : sideDensity(*s.other, crds, fldVals, basisShapes, req, 1);

  const int dim = slSpaceDim();
  PhyElementFields& rVal = fldVals.rVal;
  const int sides = twoSided ? 2 : 1;
  for (int side = 0; side < sides; ++side) {
    shapeStar(rVal, stressStar, side, 2, dim, tenSYM, twoSided && req.derivative);
    shapeStar(rVal, velStar, side, 1, dim, tenFULL, twoSided && req.derivative);
  }
  if (dim == 1) {
    slRiemannStarDirection(rVal, rho0 * s.c0, rho1 * s.c1, 0, req, starCT, twoSided);
  } else {
    const double cs0 = physics.computeShearSpeedAt(*s.desc0, crds, 0);
    const double cs1 = s.sameMaterial ? cs0 : s.other->computeShearSpeedAt(*s.desc1, crds, 1);
    const int w = causalSide(s.sdt, s.sdxn, cs0, cs1);
    if (w < 0) {
      slRiemannStarAllAxes(rVal, rho0 * s.c0, rho1 * s.c1, rho0 * cs0, rho1 * cs1, entireStress,
                           s.sdt, s.c0, s.c1, cs0, cs1, dim, req, starCT, twoSided);
    } else {
      StarPointEntries entries(rVal, req, starCT);
      riemannAxis(entries, rVal, rho0 * s.c0, rho1 * s.c1, 0, req, starCT, twoSided);
      // Shear waves all come from side w: its tractions and velocities along the facet.
      for (int k = 1; k < dim; ++k) {
        const StarSource traction{w, kStressVal, k, 0, 1.0};
        const StarSource velocity{w, kVelVal, k, 0, 1.0};
        combine(rVal, req, sides, stressStar, k, 0, &traction, 1, &entries);
        combine(rVal, req, sides, velStar, k, 0, &velocity, 1, &entries);
      }
      if (entireStress)
        tangentialStresses(entries, rVal, s.sdt, s.c0, s.c1, cs0, cs1, dim, req, starCT,
                           twoSided);
    }
  }

  if (computeStrain) {
    const double E0 = physics.getMaterialScalar(*s.desc0, crds, 0, SL_E);
    const double nu0 = physics.getMaterialScalar(*s.desc0, crds, 0, SL_nu);
    const int pm0 = physics.getPlaneModeAt(*s.desc0, crds, 0);
    double E1 = E0, nu1 = nu0;
    int pm1 = pm0;
    if (!s.sameMaterial) {
      E1 = s.other->getMaterialScalar(*s.desc1, crds, 1, SL_E);
      nu1 = s.other->getMaterialScalar(*s.desc1, crds, 1, SL_nu);
      pm1 = s.other->getPlaneModeAt(*s.desc1, crds, 1);
    }
    slStarStrain(rVal, E0, nu0, pm0, E1, nu1, pm1, dim, req, starCT, twoSided, s.sameMaterial);
  } else if (!s.vertical) {
    QB_FATAL("strain values not computed for non-vertical facet, this still may not be an error "
             "if in fact only stress Riemann values are required for nonvertical facets (e.g. "
             "fracture surfaces) check this assumption later!\n");
  }

  if (!computeLinearMomentum) {
    if (s.vertical) return true;
    QB_FATAL("linear momentum values not computed for non-vertical facet, this still may not be "
             "an error if in fact only stress Riemann values are required for nonvertical facets "
             "(e.g. fracture surfaces) check this assumption later!\n");
  }
  const FlagPair request = flagsOf(req);
  rVal.setFieldValueScaledAt(momentumStar, rho0, velStar, request, 0, false);
  if (twoSided) {
    if (s.sameMaterial)
      shareSide0WithSide1(rVal, momentumStar, request);
    else
      rVal.setFieldValueScaledAt(momentumStar, rho1, velStar, request, 1, false);
  }
  return true;
}

// ---- entry operations of the solid physics ----

namespace {

// The star requests of the facet's stage table, and the checks both variants share.
struct StarRequests {
  bool computeStrain = false;
  bool computeLinearMomentum = false;
  bool computeU = false;
  bool stressNotOnlyContracted = true;
};

const std::vector<PhyFldC>& starListOf(const PhySubConfig& sub, int np, int stage, int cellType) {
  static const std::vector<PhyFldC> none;
  const auto& stages = sub.weakFormTerms.pfcStar_facet[static_cast<std::size_t>(np)];
  if (stage < 0 || stage >= static_cast<int>(stages.size())) return none;
  const auto& cells = stages[static_cast<std::size_t>(stage)];
  if (cellType < 0 || cellType >= static_cast<int>(cells.size())) return none;
  return cells[static_cast<std::size_t>(cellType)];
}

bool listHas(const std::vector<PhyFldC>& list, const PhyFldC& key) {
  for (const PhyFldC& k : list)
    if (k == key) return true;
  return false;
}

StarRequests checkStarRequests(const SLPhysics& physics, const PhyFieldVals& fldVals,
                               intStage intS, const FacetCrdFlags& crdFlags, bool vector) {
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  const int np = crdFlags.isNormalInSpacePart() ? 1 : 0;
  const int cellType = static_cast<int>(fldVals.cellT.ct);
  const std::vector<PhyFldC>& list = starListOf(sub, np, intS, cellType);
  StarRequests r;
  r.computeStrain = listHas(list, PhyFldC(pf_StrnL, Star));
  r.computeLinearMomentum = listHas(list, PhyFldC(pf_plm, Star));
  r.computeU = listHas(list, PhyFldC(pf_Disp, Star));
  if (vector) {
    const auto& sets = sub.weakFormTerms.pfcStarBndryTOnlyContracting_sdX[static_cast<std::size_t>(np)];
    bool onlyContracted = false;
    if (intS >= 0 && intS < static_cast<int>(sets.size()) && cellType >= 0 &&
        cellType < static_cast<int>(sets[static_cast<std::size_t>(intS)].size()))
      onlyContracted = sets[static_cast<std::size_t>(intS)][static_cast<std::size_t>(cellType)]
                           .count(PhyFldC(pf_StrsL, Star)) > 0;
    r.stressNotOnlyContracted = !onlyContracted;
    if (!sub.weakFormTerms.b_pfcStarOnlyContracting_sdx)
      QB_FATAL("phyConf->subConf[subConfigIndex]->b_pfcStarOnlyContracting_sdx == false!\n");
  }
  if (crdFlags.isTimeNegligible()) {
    // A displacement star is allowed on vertical facets.
    if (r.computeStrain || r.computeLinearMomentum)
      QB_FATAL("((computeStrain == true) || (computeLinearMomentum == true) || (computeU == "
               "true))\n");
    return r;
  }
  if (r.computeStrain && r.computeLinearMomentum && (r.computeU || intS != intSAssembly)) return r;
  std::ostringstream text;
  text << "computeStrain \t" << r.computeStrain << "\n"
       << "computeLinearMomentum \t" << r.computeLinearMomentum << "\n"
       << "computeU \t" << r.computeU << "\n"
       << "fldVals.cellT\t" << fldVals.cellT << "\n";
  const double sdt = fldVals.gProp != nullptr && !fldVals.gProp->facet_dForms.empty()
                         ? fldVals.gProp->facet_dForms[0].getSdxTime()
                         : 0.0;
  text << "sdt\t" << sdt << "\n";
  text << "sdxn\t";
  if (fldVals.gProp != nullptr && fldVals.gProp->hasLocalCoord &&
      !fldVals.gProp->facet_dForms.empty())
    text << fldVals.gProp->getSdxn(0);
  else
    text << 0.0;
  text << "\n"
       << "phyConf->subConf[" << physics.subConfigIndex << "]->pfcStar_facet[" << np << "]("
       << intS << ", " << fldVals.cellT.ct << ")\n"
       << list << "\n";
  console() << text.str();
  QB_FATAL("((computeStrain == false) || (computeLinearMomentum == false) || (computeU == false)) "
           "for nonvertical facet, this in general may not be a bug, but it's just a check to make "
           "sure the code is doing what it's supposed to do!\n");
}

void markStarComputed(PhyFieldVals& fldVals, int e_Index, int position) {
  if (e_Index < 0 || e_Index >= static_cast<int>(fldVals.bPPRiemann.size()) || position < 0 ||
      position >= fldVals.bPPRiemann[static_cast<std::size_t>(e_Index)].extent(0))
    QB_FATAL("the point keeps no star-done flag for physics " + std::to_string(position) +
             " of side " + std::to_string(e_Index) + "\n");
  fldVals.bPPRiemann[static_cast<std::size_t>(e_Index)](position) = true;
}

}  // namespace

bool SLPhysics::computeStarValuesAntiPlane(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index,
                                           intStage intS, ValDValReq req, bool& bothSidesSet,
                                           std::vector<PhyFldC>& listA,
                                           std::vector<PhyFldC>& listB,
                                           const FacetCrdFlags& crdFlags) {
  const StarRequests r = checkStarRequests(*this, fldVals, intS, crdFlags, false);
  slStarValuesAntiPlane(crds, *this, fldVals, basisShapes, req, Star, bothSidesSet, crdFlags,
                        r.computeStrain, r.computeLinearMomentum, r.computeU, true, listA, listB);
  markStarComputed(fldVals, e_Index, phyLocInElement);
  return true;
}

bool SLPhysics::computeStarValuesVector(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, intStage intS,
                                        ValDValReq req, bool& bothSidesSet,
                                        std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB,
                                        const FacetCrdFlags& crdFlags) {
  const StarRequests r = checkStarRequests(*this, fldVals, intS, crdFlags, true);
  slStarValuesVector(crds, *this, fldVals, basisShapes, req, Star, bothSidesSet, crdFlags,
                     r.stressNotOnlyContracted, r.computeStrain, r.computeLinearMomentum,
                     r.computeU, true, listA, listB);
  markStarComputed(fldVals, e_Index, phyLocInElement);
  return true;
}

}  // namespace qb

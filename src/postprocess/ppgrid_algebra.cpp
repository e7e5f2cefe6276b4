// Operations on the values that grids hold at their points: linear combinations of tensors of
// two grids on one mesh, the conversion of WaveHoltz instant samples into frequency components,
// norms over the grid, point location with evaluation of the element fields, the points of a box,
// and the transfer of tensors between grids by copy or interpolation.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/console.h"
#include "elliptic/waveholtzotherpdeconfig.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"

namespace qb {

namespace {

// Used for the error messages. In the calls here the row is a tenind0 and the column a tenind1.
std::string indexText(int p, int g, int s, int r, int c) {
  return "(physics " + std::to_string(p) + ", group " + std::to_string(g) + ", subgroup " +
         std::to_string(s) + ", row " + std::to_string(r) + ", column " + std::to_string(c) + ")";
}

GenPtData_PPWTens& resultData(SpatialPt* point) {
  // A null point, a point without data and data of another type all end as a null pointer here and
  // stop, so callers can use the reference unchecked. The point keeps ownership of the data.
  auto* data = point == nullptr ? nullptr : dynamic_cast<GenPtData_PPWTens*>(point->gpd.get());
  if (data == nullptr) QB_FATAL("a grid point holds no result point data\n");
  return *data;
}

// The tensor at the five indices, which must exist.
vTensor<double>& existingTensor(GenPtData_PPWTens& data, int p, int g, int s, int r, int c) {
  // The indices are tested from the outside in, with hasCell instead of at, so that a failed
  // lookup stops and never creates a table. A slot that exists but holds an empty tensor counts as
  // missing.
  if (p < 0 || p >= static_cast<int>(data.physicsTensors.size()))
    QB_FATAL("the grid point has no tensor " + indexText(p, g, s, r, c) + ": it holds " +
             std::to_string(data.physicsTensors.size()) + " physics\n");
  GroupTensorTable& table = data.physicsTensors[p];
  if (!table.hasCell(g, s))
    QB_FATAL("the grid point has no tensor " + indexText(p, g, s, r, c) + "\n");
  TensorTable& cell = table.groups[g][s];
  if (r < 0 || r >= cell.numRows || c < 0 || c >= cell.sizes[r] || cell.rows[r][c].isEmpty())
    QB_FATAL("the grid point has no tensor " + indexText(p, g, s, r, c) + "\n");
  return cell.rows[r][c];
}

// Point data holds at least physics p + 1 once initialised with it; data initialised before with
// fewer physics cannot take the entry.
void ensurePhysics(GenPtData_PPWTens& data, int p, int g, int s, int r, int c) {
  if (p < 0) QB_FATAL("no physics for the entry " + indexText(p, g, s, r, c) + "\n");
  // Growth is only requested here; the test that follows looks at what came of it, both in the
  // count and in the table itself.
  if (data.numPhys <= p) data.initialize(p + 1);
  if (data.numPhys <= p || static_cast<int>(data.physicsTensors.size()) <= p)
    QB_FATAL("the entry " + indexText(p, g, s, r, c) + " lies beyond the " +
             std::to_string(data.numPhys) + " physics of the grid point's data\n");
}

// The slot at the five indices, groups, subgroups and rows growing to it.
vTensor<double>& slotTensor(GenPtData_PPWTens& data, int p, int g, int s, int r, int c) {
  ensurePhysics(data, p, g, s, r, c);
  // at() creates what is missing, so a new slot comes back empty. Growing the same tables later
  // may move their contents, so take references only after the last growth.
  return data.physicsTensors[p].at(g, s).at(r, c);
}

// The callers let this point stand for the whole mesh: its tables decide which entries exist. Null
// means there is no point at all, and they then return without doing anything.
SpatialPt* firstPoint(SpatialMesh& mesh) {
  for (SpatialElement& element : mesh.dat)
    for (SpatialPt* point : element.dat)
      if (point != nullptr) return point;
  return nullptr;
}

// Two grids whose elements and points correspond by index.
void requireSameShape(const SpatialMesh& a, const SpatialMesh& b) {
  // Only counts are compared, never coordinates. After this check an element index and a point
  // index valid in one mesh are valid in the other.
  if (a.datSize != b.datSize)
    QB_FATAL("grids of " + std::to_string(a.datSize) + " and " + std::to_string(b.datSize) +
             " elements do not correspond point by point\n");
  for (int e = 0; e < a.datSize; ++e)
    if (a.dat[e].datSize != b.dat[e].datSize)
      QB_FATAL("element " + std::to_string(e) + " has " + std::to_string(a.dat[e].datSize) +
               " points in one grid and " + std::to_string(b.dat[e].datSize) + " in the other\n");
}

// Visits the points one after another in element order and skips null ones. A return inside the
// callback ends the work on that point only.
template <class F>
void forEachPoint(SpatialMesh& mesh, F f) {
  for (SpatialElement& element : mesh.dat)
    for (SpatialPt* point : element.dat)
      if (point != nullptr) f(*point);
}

// The destination subgroup of physics p, group G at one point: the given one, or a new one after
// those the point holds, the same for every entry of (p, G) at this point.
int destinationSubgroup(GenPtData_PPWTens& data, int p, int G, int subgroupOut,
                        std::vector<std::array<int, 3>>& met) {
  // Suppose the point holds 2 subgroups of group G and subgroupOut is -1. The first entry gets S =
  // 2 and is noted in met; storing it grows the group to 3. The next entry of the same (p, G)
  // finds the note and joins it in subgroup 2 instead of opening subgroup 3. The caller must clear
  // met at each new point.
  if (subgroupOut >= 0) return subgroupOut;
  for (const std::array<int, 3>& m : met)
    if (m[0] == p && m[1] == G) return m[2];
  // This indexes the physics unchecked, so ensurePhysics has to come first.
  const int S = data.physicsTensors[p].groupSize(G);
  met.push_back({{p, G, S}});
  return S;
}

// floor or ceil of a bucket coordinate kept inside [0, n] (a NaN counts as 0).
int boundedCell(double v, int n) {
  if (!(v > 0.0)) return 0;
  // The bound is n and not n - 1 because the upper end of a cell range is exclusive; a lower end
  // of n makes the range empty. Testing before the cast keeps values too large for an int away
  // from it.
  if (v > n) return n;
  return static_cast<int>(v);
}

}  // namespace

// ---- combination ----

void PPGrid::combineFields(int groupA, int groupB, int groupOut, PPGrid& other, bool storeInOther,
                           GenPtData_TensorExractionInst& list, double factorA, double factorB,
                           int subgroupA, int subgroupB, int subgroupOut) {
  enum Mode { difference, sum, general };
  Mode mode = general;
  if (std::abs(factorA - 1.0) < 1e-8) {
    if (std::abs(factorB + 1.0) < 1e-8)
      mode = difference;
    else if (std::abs(factorB - 1.0) < 1e-8)
      mode = sum;
  }
  // One index of 0 or more is enough to leave this mode. The three arguments are then used as
  // given, so none of them may be negative.
  const bool allSubgroups = subgroupA < 0 && subgroupB < 0 && subgroupOut < 0;
  if (meshNo != other.meshNo) QB_FATAL("This function is written for the same shape meshes\n");
  requireSameShape(actualMesh, other.actualMesh);
  SpatialPt* firstA = firstPoint(actualMesh);
  SpatialPt* firstB = firstPoint(other.actualMesh);
  if (firstA == nullptr || firstB == nullptr) return;

  // The entries present in both grids, from their first points.
  const int firstEntry = list.numEntries();
  GenPtData_PPWTens& a0 = resultData(firstA);
  GenPtData_PPWTens& b0 = resultData(firstB);
  // Physics that only one of the grids holds are left out.
  const int numPhys = std::min(a0.numPhys, b0.numPhys);
  for (int p = 0; p < numPhys; ++p) {
    GroupTensorTable& TA = a0.physicsTensors[p];
    GroupTensorTable& TB = b0.physicsTensors[p];
    // With 3 subgroups on one side and 5 on the other, the first 3 are paired by index.
    const int numSubgroups = allSubgroups ? std::min(TA.groupSize(groupA), TB.groupSize(groupB)) : 1;
    for (int s = 0; s < numSubgroups; ++s) {
      const int sa = allSubgroups ? s : subgroupA;
      const int sb = allSubgroups ? s : subgroupB;
      // Both lookups grow their tables first: the two may be one table.
      TA.at(groupA, sa);
      TB.at(groupB, sb);
      const TensorTable& A = TA.at(groupA, sa);
      const TensorTable& B = TB.at(groupB, sb);
      const int rows = std::min(A.numRows, B.numRows);
      for (int r = 0; r < rows; ++r) {
        // Rows can differ in length, so the shared columns are counted for each row. The entry is
        // listed only where both grids hold a tensor.
        const int columns = std::min(A.sizes[r], B.sizes[r]);
        for (int c = 0; c < columns; ++c)
          if (!A.rows[r][c].isEmpty() && !B.rows[r][c].isEmpty())
            list.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(p, groupOut, s, r, c);
      }
    }
  }
  // The list may arrive with entries from an earlier call. The loops below run over those added
  // above, from firstEntry up to lastEntry, and leave the older ones alone.
  const int lastEntry = list.numEntries();

  for (int e = 0; e < actualMesh.datSize; ++e) {
    SpatialElement& elementA = actualMesh.dat[e];
    SpatialElement& elementB = other.actualMesh.dat[e];
    for (int k = 0; k < elementA.datSize; ++k) {
      // A null point stops here, whereas forEachPoint would skip it: point k of one grid has to
      // have its partner in the other.
      GenPtData_PPWTens& da = resultData(elementA.dat[k]);
      GenPtData_PPWTens& db = resultData(elementB.dat[k]);
      GenPtData_PPWTens& dr = storeInOther ? db : da;
      for (int j = firstEntry; j < lastEntry; ++j) {
        const int p = list.phyi[j], r = list.tenind0[j], c = list.tenind1[j];
        const int sa = allSubgroups ? list.sgr[j] : subgroupA;
        const int sb = allSubgroups ? list.sgr[j] : subgroupB;
        const int so = allSubgroups ? list.sgr[j] : subgroupOut;
        // Every table grows before any reference is taken: A, B and R may share one.
        slotTensor(da, p, groupA, sa, r, c);
        slotTensor(db, p, groupB, sb, r, c);
        slotTensor(dr, p, groupOut, so, r, c);
        const vTensor<double>& A = da.physicsTensors[p].at(groupA, sa).at(r, c);
        const vTensor<double>& B = db.physicsTensors[p].at(groupB, sb).at(r, c);
        vTensor<double>& R = dr.physicsTensors[p].at(groupOut, so).at(r, c);
        switch (mode) {
          case difference: {
            // The entries were chosen at the first point. Where a later point lacks one, the
            // growth above has made an empty slot, and this test stops on it.
            if (A.isEmpty() || B.isEmpty() || A.getOrder() != B.getOrder() ||
                A.numComponents() != B.numComponents())
              QB_FATAL("wrong tensor orders being added\n");
            // The result is built apart and moved in at the end, since R may be the same tensor as
            // A or B.
            vTensor<double> result;
            result.setDifference(A, B);
            R = std::move(result);
            break;
          }
          case sum: {
            vTensor<double> result = A + B;
            R = std::move(result);
            break;
          }
          case general: {
            // A result that already holds a tensor keeps its shape, and that shape sets how many
            // components are computed. The operands may have more components than it, but not
            // fewer.
            if (R.isEmpty() && !A.isEmpty()) R.setShapeLike(A);
            const int n = R.isEmpty() ? 0 : R.numComponents();
            const int nA = A.isEmpty() ? 0 : A.numComponents();
            const int nB = B.isEmpty() ? 0 : B.numComponents();
            if (R.isEmpty() || n > nA || n > nB)
              QB_FATAL("the combination " + indexText(p, groupOut, so, r, c) + " has " +
                       std::to_string(n) + " components, its operands " + std::to_string(nA) +
                       " and " + std::to_string(nB) + "\n");
            // Both operands are read at i before R is written at i, so R may be A or B itself.
            // With factors 2 and 0.5, components 3 and 4 give 8.
            for (int i = 0; i < n; ++i) R[i] = factorA * A[i] + factorB * B[i];
            break;
          }
        }
      }
    }
  }
}

// ---- time samples to frequency components ----

namespace {

// The samples of one tensor at the instants 0 .. n - 1 of groupIn at a point.
void collectSamples(GenPtData_PPWTens& data, int p, int groupIn, int n, int r, int c,
                    std::vector<vTensor<double>>& samples) {
  samples.resize(static_cast<std::size_t>(n));
  // The subgroup index is the instant, so the samples come out in the order of time. An instant
  // missing at the point stops the run.
  for (int i = 0; i < n; ++i) samples[i] = existingTensor(data, p, groupIn, i, r, c);
}

void storeComponents(GenPtData_PPWTens& data, int p, int groupOut, int r, int c,
                     std::vector<vTensor<double>>& components) {
  // Component i goes to subgroup i of groupOut. How many there are is decided by the conversion
  // and not by the number of instants. The tensors are moved out, so the caller must refill the
  // vector for the next point.
  for (int i = 0; i < static_cast<int>(components.size()); ++i)
    slotTensor(data, p, groupOut, i, r, c) = std::move(components[i]);
}

}  // namespace

// Mind the argument order: the column index (tenind1) precedes the row index (tenind0) here, while
// the helpers above take the row first. The calls below swap them, and a slip would compile
// unnoticed because both are int.
void gridTimeToFrequencyComplex(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                                int valueTenind1, int rateTenind1, int valueTenind0,
                                int rateTenind0, int groupOut, int groupIn) {
  const int n = config.getNumInstants();
  std::vector<vTensor<double>> values, rates, re, im;
  forEachPoint(grid.actualMesh, [&](SpatialPt& point) {
    GenPtData_PPWTens& data = resultData(&point);
    // All samples are gathered before the first store, so writing into groupOut cannot disturb a
    // sample still to be read when it equals groupIn.
    collectSamples(data, phyi, groupIn, n, valueTenind0, valueTenind1, values);
    collectSamples(data, phyi, groupIn, n, rateTenind0, rateTenind1, rates);
    // The vectors live outside the loop to reuse their storage; clearing them keeps moved-out
    // tensors of the previous point away from the conversion.
    re.clear();
    im.clear();
    config.timeToFrequencyComplex(values, rates, re, im);
    storeComponents(data, phyi, groupOut, valueTenind0, valueTenind1, re);
    storeComponents(data, phyi, groupOut, rateTenind0, rateTenind1, im);
  });
}

namespace {

// The cosine-only conversions: one tensor's samples at every point through convert.
using CosineConversion = void (WaveHoltzOtherPDEConfig::*)(const std::vector<vTensor<double>>&,
                                                          std::vector<vTensor<double>>&) const;

// Carries both single-tensor conversions: the callers differ only in the member function they pass
// and in whether they name the value or the rate tensor. As above, tenind1 comes before tenind0.
void convertAtPoints(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, CosineConversion convert,
                     int phyi, int tenind1, int tenind0, int groupOut, int groupIn) {
  const int n = config.getNumInstants();
  std::vector<vTensor<double>> samples, out;
  forEachPoint(grid.actualMesh, [&](SpatialPt& point) {
    GenPtData_PPWTens& data = resultData(&point);
    collectSamples(data, phyi, groupIn, n, tenind0, tenind1, samples);
    out.clear();
    (config.*convert)(samples, out);
    storeComponents(data, phyi, groupOut, tenind0, tenind1, out);
  });
}

}  // namespace

void gridTimeToFrequencyReal(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                             int valueTenind1, int valueTenind0, int groupOut, int groupIn) {
  convertAtPoints(grid, config, &WaveHoltzOtherPDEConfig::timeToFrequencyReal, phyi, valueTenind1,
                  valueTenind0, groupOut, groupIn);
}

void gridTimeToFrequencyImaginary(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                                  int rateTenind1, int rateTenind0, int groupOut, int groupIn) {
  convertAtPoints(grid, config, &WaveHoltzOtherPDEConfig::timeToFrequencyImaginary, phyi,
                  rateTenind1, rateTenind0, groupOut, groupIn);
}

void gridSteadyStateToFrequency(PPGrid& grid, const WaveHoltzOtherPDEConfig& config, int phyi,
                                int valueTenind1, int rateTenind1, int valueTenind0,
                                int rateTenind0, int groupOut, int groupIn) {
  const bool hasValue = valueTenind0 >= 0 && valueTenind1 >= 0;
  const bool hasRate = rateTenind0 >= 0 && rateTenind1 >= 0;
  // Within one group the value is already where it belongs, so without a rate nothing is left to
  // do. From here on, equal groups imply that a rate exists, which the in-place branch relies on.
  if (!hasRate && groupOut == groupIn) return;
  // The rate becomes the imaginary part through -1 / wbase: a base frequency that is not
  // positive has no such part.
  if (hasRate && !(config.wbase > 0.0))
    QB_FATAL("the steady-state frequency components need a positive wbase, not " +
             std::to_string(config.wbase) + "\n");
  // With wbase = 4 the factor is -0.25, and a rate of 8 becomes -2.
  const double factor = hasRate ? -1.0 / config.wbase : 0.0;
  forEachPoint(grid.actualMesh, [&](SpatialPt& point) {
    GenPtData_PPWTens& data = resultData(&point);
    if (groupOut == groupIn) {
      // The rate is overwritten, so a second call on the same group would scale it again.
      vTensor<double>& rate = existingTensor(data, phyi, groupIn, 0, rateTenind0, rateTenind1);
      const int n = rate.numComponents();
      for (int i = 0; i < n; ++i) rate[i] *= factor;
      return;
    }
    if (hasValue) {
      // The value is taken into a local before slotTensor runs, because growing groupOut may move
      // the tables the source lies in. The rate below goes through a temporary for the same
      // reason.
      vTensor<double> value = existingTensor(data, phyi, groupIn, 0, valueTenind0, valueTenind1);
      slotTensor(data, phyi, groupOut, 0, valueTenind0, valueTenind1) = std::move(value);
    }
    if (hasRate) {
      vTensor<double> scaled;
      scaled.setScaled(existingTensor(data, phyi, groupIn, 0, rateTenind0, rateTenind1), factor);
      slotTensor(data, phyi, groupOut, 0, rateTenind0, rateTenind1) = std::move(scaled);
    }
  });
}

// ---- norms ----

void PPGrid::computeNorms(GenPtData_TensorExractionInst& request, int normType,
                          GenPtData_PPWTens& result) {
  if (normType < 0 || normType > 2) QB_FATAL("Invalid norm option\n");
  SpatialPt* first = firstPoint(actualMesh);
  if (first == nullptr) return;
  GenPtData_PPWTens& d0 = resultData(first);
  // Expansion needs the field map to know the tensors at the points, so the map is brought up to
  // the first point before it. A request that is already expanded is used as it stands, and the
  // map is not touched.
  if (!request.b_expanded) {
    mapTensorFields->initFrom(d0);
    request.expand(*mapTensorFields);
  }
  result.initialize(d0.numPhys);
  const int n = request.numIndividualTensors;
  // At the first point each scalar is set instead of added to, so figures left in result by an
  // earlier call do not leak into the new ones.
  bool atFirst = true;
  forEachPoint(actualMesh, [&](SpatialPt& point) {
    GenPtData_PPWTens& data = resultData(&point);
    const double w = point.spatial_quad_weight;
    for (int j = 0; j < n; ++j) {
      const int p = request.phyi[j], g = request.gr[j], s = request.sgr[j];
      const int r = request.tenind0[j], c = request.tenind1[j];
      const vTensor<double>& v = existingTensor(data, p, g, s, r, c);
      // For components 3 and -4 at a point of weight 0.5, norm 0 adds 0.5 * 7 = 3.5, norm 1 adds
      // 0.5 * 25 = 12.5, and norm 2 offers 4.
      double value = 0.0;
      const int count = v.numComponents();
      for (int i = 0; i < count; ++i) {
        const double x = v[i];
        if (normType == 0)
          value += std::abs(x);
        else if (normType == 1)
          value += x * x;
        else
          value = std::max(value, std::abs(x));
      }
      vTensor<double>& out = slotTensor(result, p, g, s, r, c);
      if (atFirst || out.isEmpty()) {
        // The maximum is stored without the weight, since it is a bound over the points and not an
        // integral.
        out.setScalar(normType == 2 ? value : w * value);
      } else if (out.getOrder() != 0) {
        QB_FATAL("sameShape(dat1) == false for operator+=!\n");
      } else if (normType == 2) {
        out[0] = std::max(out[0], value);
      } else {
        out[0] += w * value;
      }
    }
    atFirst = false;
  });
  // The root is taken once, after the last point, because the squares have to be summed over the
  // whole grid first. It runs over all tensors in result, not just the requested ones.
  if (normType == 1)
    for (GroupTensorTable& table : result.physicsTensors) table.applyToAll(kSqrtAbsComponents);
}

// ---- point location ----

bool PPGrid::locatePoint(const std::vector<double>& x, SpatialElement*& hint,
                         std::vector<double>& local, bool hintFirst, double tolerance) {
  if (structuredMesh == nullptr) QB_FATAL("a grid without a bucket mesh locates no point\n");
  const SpatialMesh& buckets = *structuredMesh;
  const int d = buckets.spaceDim;
  const int xCount = static_cast<int>(x.size());
  // The bucket cell, clamped into the divisions; missing coordinates count as 0.
  int linear = 0;
  int cell[3] = {0, 0, 0};
  for (int i = 0; i < d && i < 3; ++i) {
    const double xi = i < xCount ? x[i] : 0.0;
    // With a box from 0 to 1 in 10 divisions, x = 1 gives floor(10) = 10, one past the last cell,
    // and is clamped to 9. Points outside the box are clamped to a border cell as well, so the
    // tests further down must reject them. The negated comparison below sends a NaN to cell 0.
    double c = std::floor((xi - buckets.minCrdDomain[i]) / buckets.delXs[i]);
    if (!(c > 0.0)) c = 0.0;
    cell[i] = static_cast<int>(std::min(c, static_cast<double>(buckets.numberDivs[i] - 1)));
    linear += cell[i] * buckets.strides[i];
  }

  if (actualMesh.meshT == structured_elements || actualMesh.meshT == structured_points) {
    // A structured grid serves as its own bucket mesh, so the bucket index is at once the element
    // index and no candidate search is needed.
    hint = &actualMesh.dat[linear];
    if (static_cast<int>(local.size()) != d) local.resize(static_cast<std::size_t>(d));
    bool inside = true;
    for (int i = 0; i < d; ++i) {
      const double xi = i < xCount ? x[i] : 0.0;
      const double h = buckets.delXs[i];
      // Scaled to the unit cell, so that the tolerance means the same for every cell size.
      local[i] = (xi - buckets.minCrdDomain[i] - cell[i] * h) / h;
      // In the example above x = 1 in cell 9 has the local coordinate 1 and is accepted, while x =
      // 1.05 has 1.5 and is refused.
      inside = inside && local[i] >= -tolerance && local[i] <= 1.0 + tolerance;
    }
    return inside;
  }

  // Barycentric test: every local coordinate and the remaining one, 1 - their sum, at least
  // -tolerance; the local coordinates alone also accept the parallelogram spanned at the first
  // vertex.
  auto contains = [&](const SpatialElement& element) {
    const gCellGeomProp& g = element.spatialSimplexFlds->geometry;
    if (g.gccl < 2)
      QB_FATAL("the grid element " + std::to_string(element.cellID) +
               " has no geometry to locate a point in\n");
    const blitz::Array<double, 2>& inverse = g.grad_dAlpha_dX;
    const int cellDim = inverse.rows();
    const int crdDim = inverse.columns();
    // Fewer coordinates than the geometry has are allowed and filled up with zeros below; surplus
    // ones would have no column in the inverse.
    if (xCount > crdDim)
      QB_FATAL("a point of " + std::to_string(xCount) + " coordinates cannot be located in the " +
               std::to_string(crdDim) + " coordinates of the grid element " +
               std::to_string(element.cellID) + "\n");
    if (static_cast<int>(local.size()) != cellDim) local.resize(static_cast<std::size_t>(cellDim));
    // The matrix is walked through its data pointer and strides, which works for either storage
    // order: rowStride leads to the next local coordinate and columnStride to the next space
    // coordinate.
    const double* row = inverse.data();
    const int rowStride = inverse.stride(0), columnStride = inverse.stride(1);
    const double* origin = g.v0.data();
    double sum = 0.0;
    bool inside = true;
    for (int a = 0; a < cellDim; ++a, row += rowStride) {
      double v = 0.0;
      int h = 0;
      // Local coordinate a is row a of the inverse times (x - origin), with origin the first
      // vertex.
      for (; h < xCount; ++h) v += row[h * columnStride] * (x[h] - origin[h]);
      // Missing coordinates count as 0.
      for (; h < crdDim; ++h) v -= row[h * columnStride] * origin[h];
      local[a] = v;
      sum += v;
      inside = inside && v >= -tolerance && v <= 1.0 + tolerance;
    }
    // Take an identity inverse and origin (1, 1). The point (1.25, 1.5) has locals 0.25 and 0.5
    // with 0.25 remaining, so it is inside. The point (1.75, 1.75) has 0.75 twice, each within
    // range, but -0.5 remaining, and is refused.
    return inside && 1.0 - sum >= -tolerance;
  };

  const bool useHint = hintFirst && hint != nullptr;
  // The list holds positions in actualMesh.dat, put there when the elements were registered in the
  // buckets. Changing the mesh without registering again would leave these positions stale.
  const std::vector<int>& candidates = buckets.dat[linear].possOfActualElements;
  // The hint is tried even when it is not registered in this bucket. The test itself fills local,
  // so a hit needs no further work.
  if (useHint && contains(*hint)) return true;
  // The first hit wins. A point on a face shared by two simplices therefore goes to the one listed
  // earlier, unless the hint already claimed it.
  for (int k : candidates) {
    SpatialElement* element = &actualMesh.dat[k];
    if (useHint && element == hint) continue;
    if (contains(*element)) {
      hint = element;
      return true;
    }
  }
  // Neighbouring buckets are not searched, so the answer depends on each element being registered
  // in every bucket it touches. After a miss, local may hold the coordinates from the last
  // candidate tested and has no meaning.
  return false;
}

bool PPGrid::locateAndEvaluate(const std::vector<double>& x, SpatialElement*& hint,
                               PP_PtData& data, const PP_CompTypes4FldPos& search, bool hintFirst,
                               double tolerance) {
  if (!actualMesh.simpBasis)
    QB_FATAL("a grid without a simplex basis has no element fields to evaluate\n");
  // The local coordinates go into a member that the next location overwrites, so two calls on one
  // grid must not overlap in time. On a miss, data is left as it was.
  if (!locatePoint(x, hint, locateLocal_, hintFirst, tolerance)) return false;
  const int xCount = static_cast<int>(x.size());
  const int localCount = static_cast<int>(locateLocal_.size());
  // Arrays are resized only when their length changes, so passing the same data object from point
  // to point avoids new allocations.
  if (data.X.extent(0) != xCount) data.X.resize(xCount);
  for (int i = 0; i < xCount; ++i) data.X(i) = x[i];
  if (data.alphaTen.extent(0) != localCount) data.alphaTen.resize(localCount);
  if (data.alpha.extent(0) != localCount) data.alpha.resize(localCount);
  for (int i = 0; i < localCount; ++i) data.alphaTen(i) = data.alpha(i) = locateLocal_[i];
  hint->spatialSimplexFlds->evaluatePoint(data, search, actualMesh.simpBasis->basis,
                                          actualMesh.spaceDim, -1);
  return true;
}

int PPGrid::collectPointsInBox(const double* lower, const double* upper,
                               std::vector<SpatialPt*>& points, bool exact, double tolerance) {
  if (structuredMesh == nullptr) QB_FATAL("a grid without a bucket mesh has no points to collect\n");
  SpatialMesh& buckets = *structuredMesh;
  const int d = buckets.spaceDim;
  if (d < 1 || d > 3) QB_FATAL("space dimension is not implemented\n");
  // Dimensions the grid lacks keep the range from 0 to 1, so the three nested loops below serve
  // one, two and three dimensions alike.
  int lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  for (int i = 0; i < d; ++i) {
    const double h = buckets.delXs[i];
    const int n = buckets.numberDivs[i];
    // With cells of 0.1 starting at 0 and a tolerance of 1e-6, the box from 0.25 to 0.42 gives
    // floor(2.499999) = 2 and ceil(4.200001) = 5, that is cells 2, 3 and 4. A box wholly off the
    // grid by more than the tolerance ends with both bounds at 0 or both at n and yields no cell.
    lo[i] = boundedCell(std::floor((lower[i] - buckets.minCrdDomain[i]) / h - tolerance), n);
    hi[i] = boundedCell(std::ceil((upper[i] - buckets.minCrdDomain[i]) / h + tolerance), n);
  }
  for (int a = lo[0]; a < hi[0]; ++a)
    for (int b = lo[1]; b < hi[1]; ++b)
      for (int c = lo[2]; c < hi[2]; ++c) {
        // The second and third strides are read only when the grid has those dimensions.
        int linear = a * buckets.strides[0];
        if (d > 1) linear += b * buckets.strides[1];
        if (d > 2) linear += c * buckets.strides[2];
        for (SpatialPt* point : buckets.dat[linear].dat) {
          if (point == nullptr) continue;
          if (exact) {
            // The exact test includes both ends of the box and ignores the tolerance, which widens
            // only the range of cells.
            bool inside = true;
            for (int j = 0; j < d; ++j)
              inside = inside && point->spatialX[j] >= lower[j] && point->spatialX[j] <= upper[j];
            if (!inside) continue;
          }
          points.push_back(point);
        }
      }
  return static_cast<int>(points.size());
}

void PPGrid::collectPointsInBox(const std::vector<double>& lower,
                                const std::vector<double>& upper,
                                std::vector<TimeLinePoint*>& points, int flag, double tolerance) {
  // Without a bucket mesh the dimension counts as 0, which lets the size test pass; the call below
  // then stops with its own message.
  const int d = structuredMesh == nullptr ? 0 : structuredMesh->spaceDim;
  if (static_cast<int>(lower.size()) < d || static_cast<int>(upper.size()) < d)
    QB_FATAL("a box of " + std::to_string(lower.size()) + " and " + std::to_string(upper.size()) +
             " coordinates cannot be searched in a grid of dimension " + std::to_string(d) + "\n");
  // The other overload appends, so the working list has to be emptied first.
  boxPoints_.clear();
  collectPointsInBox(lower.data(), upper.data(), boxPoints_, flag != 0, tolerance);
  // A vector of SpatialPt pointers cannot be passed as one of TimeLinePoint pointers, so the
  // points are gathered in the working list and converted one by one here. Entries already in
  // points stay.
  points.insert(points.end(), boxPoints_.begin(), boxPoints_.end());
}

// ---- transfer ----

void PPGrid::transferFields(GenPtData_TensorExractionInst& request, PPGrid& destination,
                            int groupOut, bool interpolate,
                            GenPtData_TensorExractionInst* destinationList, int subgroupOut,
                            bool release, bool repeat) {
  if (!repeat && destination.cumulative_ks_transferred.count(cumulative_k) > 0) return;
  prepareSelection(request);
  // Point-by-point copying relies on matching indices, so different mesh numbers lead to
  // interpolation even when it was not asked for.
  if (interpolate || meshNo != destination.meshNo)
    interpolateFields(request, destination, groupOut, destinationList, subgroupOut, release);
  else
    copyFields(request, destination, groupOut, destinationList, subgroupOut, release);
  // Noted only once the values have arrived, and under this grid's number, so a later call without
  // repeat returns at the top.
  destination.cumulative_ks_transferred.insert(cumulative_k);
}

void PPGrid::copyFields(GenPtData_TensorExractionInst& request, PPGrid& destination,
                        int groupOut, GenPtData_TensorExractionInst* destinationList,
                        int subgroupOut, bool release) {
  // Repeated here because this method can also be called directly. A direct call neither consults
  // nor updates the record of transferred numbers.
  prepareSelection(request);
  requireSameShape(actualMesh, destination.actualMesh);
  const int n = request.numIndividualTensors;
  std::vector<std::array<int, 3>> met;
  bool atFirst = true;
  for (int e = 0; e < destination.actualMesh.datSize; ++e) {
    SpatialElement& to = destination.actualMesh.dat[e];
    SpatialElement& from = actualMesh.dat[e];
    for (int k = 0; k < to.datSize; ++k) {
      GenPtData_PPWTens& dst = resultData(to.dat[k]);
      GenPtData_PPWTens& src = resultData(from.dat[k]);
      if (dst.numPhys < src.numPhys) dst.initialize(src.numPhys);
      met.clear();
      for (int j = 0; j < n; ++j) {
        const int p = request.phyi[j], g = request.gr[j], s = request.sgr[j];
        const int r = request.tenind0[j], c = request.tenind1[j];
        const int G = groupOut >= 0 ? groupOut : g;
        // The physics must exist before the subgroup is chosen, because that step indexes the
        // destination's tables unchecked.
        ensurePhysics(dst, p, G, s, r, c);
        const int S = destinationSubgroup(dst, p, G, subgroupOut, met);
        // The destination grows before the source is read: the two may be one point.
        slotTensor(dst, p, G, S, r, c);
        vTensor<double>& value = existingTensor(src, p, g, s, r, c);
        // The slot was created above, so this lookup grows nothing and the reference to the source
        // tensor stays good.
        vTensor<double>& out = dst.physicsTensors[p].at(G, S).at(r, c);
        // When a grid is transferred onto itself, source and target can be one tensor. Skipping it
        // matters most with release, which would otherwise empty the value just stored.
        if (&out != &value) {
          out = value;
          if (release) value.clear();
        }
        if (atFirst && destinationList != nullptr)
          destinationList->DirectAdd_Phy_Grp_Subgrp_ten0_ten1(p, G, S, r, c);
      }
      // The list records the destinations of the first point only. With new subgroups, their
      // numbers hold for the other points only if those held equally many subgroups before.
      atFirst = false;
    }
  }
}

void PPGrid::interpolateFields(GenPtData_TensorExractionInst& request, PPGrid& destination,
                               int groupOut, GenPtData_TensorExractionInst* destinationList,
                               int subgroupOut, bool release) {
  prepareSelection(request);
  const int n = request.numIndividualTensors;
  if (n == 0) return;
  // The field record of every requested tensor, projected now when it is not there yet: its
  // position in the map.
  extractSimplexFields(request);
  // Positions are resolved after the projection, so that tensors projected just now are found as
  // well.
  request.resolve(*mapTensorFields);
  PP_CompTypes4FldPos search;
  for (int j = 0; j < n; ++j) {
    const int position = request.pos[j];
    // The sign is tested before the position serves as an unsigned index below.
    if (position < 0)
      QB_FATAL("the source grid holds no tensor " +
               indexText(request.phyi[j], request.gr[j], request.sgr[j], request.tenind0[j],
                         request.tenind1[j]) +
               " to interpolate\n");
    // The search is indexed by map position, not by request entry. Positions 4 and 1 make it 5
    // long, with a value request at 1 and 4, while 0, 2 and 3 stay as constructed.
    if (static_cast<int>(search.compTypes4Pos.size()) <= position)
      search.compTypes4Pos.resize(static_cast<std::size_t>(position) + 1);
    search.compTypes4Pos[position].compTypes.assign(1, ctp_val);
  }
  // Count and flags are derived from the finished list, so they have to come after the loop.
  search.numEntries = static_cast<int>(search.compTypes4Pos.size());
  search.updateFlags();

  PP_PtData located;
  std::vector<std::array<int, 3>> met;
  bool atFirst = true;
  for (SpatialElement& to : destination.actualMesh.dat)
    for (SpatialPt* point : to.dat) {
      if (point == nullptr) continue;
      SpatialElement* hint = nullptr;
      // A destination point that lies in no source element stops the run. Points handled before it
      // already have their new values by then.
      if (!locateAndEvaluate(point->spatialX, hint, located, search, true, 1e-6))
        QB_FATAL("Cannot find the point inside this mesh\n");
      GenPtData_PPWTens& dst = resultData(point);
      met.clear();
      for (int j = 0; j < n; ++j) {
        const int p = request.phyi[j], g = request.gr[j], s = request.sgr[j];
        const int r = request.tenind0[j], c = request.tenind1[j];
        const int G = groupOut >= 0 ? groupOut : g;
        ensurePhysics(dst, p, G, s, r, c);
        const int S = destinationSubgroup(dst, p, G, subgroupOut, met);
        // The reference points into the evaluation buffer that the next point reuses, so the value
        // has to be stored before moving on.
        vTensor<double>& value = located.rawTensorsAll[request.pos[j]][ctp_val];
        vTensor<double>& out = slotTensor(dst, p, G, S, r, c);
        // With release the evaluated value moves over; the source's tensors stay.
        if (release)
          out = std::move(value);
        else
          out = value;
        if (atFirst && destinationList != nullptr)
          destinationList->DirectAdd_Phy_Grp_Subgrp_ten0_ten1(p, G, S, r, c);
      }
      atFirst = false;
    }
}

}  // namespace qb

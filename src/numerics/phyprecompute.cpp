/*
 * Tabulates, once per run, what elements on reference simplices need at fixed orders: quadrature
 * rules, vertex permutations, basis values and derivatives at permuted points, and projection
 * matrices. setPreCompute derives an order range per dimension and fills the tables in dependency
 * order: rules and permutations first, then the shape tables that read both, then the projections,
 * whose points come from the stored rules through RefSimplexCell. Afterwards the table lookups
 * take dimension, permutation, basis type and order, and an entry that was not built is a fatal
 * error. One file-level pointer names the tables of the current run.
 */
#include "numerics/phyprecompute.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "common/blitzarrayio.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "numerics/phybasis.h"
#include "numerics/phygauss.h"
#include "numerics/phyinnerproductprojection.h"

namespace qb {

namespace {

// Borrowed, nothing here deletes it. Tables destroyed before the per-run reset have to be
// withdrawn with setRunPreCompute(nullptr) first, because the reset reads through this pointer.
PhyPreCompute* runTables = nullptr;

void clearRunPreCompute() {
  if (runTables != nullptr) runTables->referenceBasis.clear();
  runTables = nullptr;
}

// The registration happens during static initialisation, so a later run in the same process starts
// without tables instead of with those of the run before.
const StateResetRegistrar kRunPreComputeReset("run precomputed tables", StateScope::PerRun,
                                              clearRunPreCompute);

const char* shapeTableName(ShapeTableKind kind) {
  switch (kind) {
  case ShapeTableKind::Values: return "m_shapeValues";
  case ShapeTableKind::FirstDerivatives: return "m_shapeFirstDerivatives";
  case ShapeTableKind::SecondDerivatives: return "m_shapeSecondDerivatives";
  case ShapeTableKind::FacetValues: return "m_facetShapeValues";
  case ShapeTableKind::FacetFirstDerivatives: return "m_facetShapeFirstDerivatives";
  }
  return "shape table";
}

// Builds the key part of an error text: the pairs ("d", 2) and ("perm", 1) give "(d 2, perm 1)".
std::string keyText(std::initializer_list<std::pair<const char*, int>> keys) {
  std::ostringstream text;
  text << "(";
  bool first = true;
  for (const auto& key : keys) {
    text << (first ? "" : ", ") << key.first << " " << key.second;
    first = false;
  }
  text << ")";
  return text.str();
}

// The tables are nested vectors whose inner lists stay empty for an absent dimension or a basis
// type that is switched off, so a lookup has to test each level with this before it indexes the
// next.
template <class T>
bool inRange(const std::vector<T>& list, int i) {
  return i >= 0 && i < static_cast<int>(list.size());
}

// The reference point of x (d coordinates) after moving vertex i of the simplex to vertex
// perm[i]: lambda = (1 - sum x, x_0 .. x_{d-1}), lambda'[perm[i]] = lambda[i], x'_j = lambda'_{j+1}.
// A facet point y (d - 1 coordinates) lies on the facet opposite vertex perm[d].
void permutedPoint(const double* y, int numCoords, const int* perm, int d, VECTOR& out) {
  // Five entries are enough for the vertices of a simplex of dimension 4, the largest that
  // setPreCompute accepts. The zeros of mapped matter, because a facet point writes d of its d + 1
  // entries and relies on the last one being 0.
  double lambda[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  double mapped[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  double sum = 0.0;
  for (int j = 0; j < numCoords; ++j) sum += y[j];
  lambda[0] = 1.0 - sum;
  for (int j = 0; j < numCoords; ++j) lambda[j + 1] = y[j];
  // With d = 2 and perm = (1, 2, 0), the interior point (0.2, 0.3) has lambda = (0.5, 0.2, 0.3),
  // so mapped = (0.3, 0.5, 0.2) and out = (0.5, 0.2). The facet point 0.25 has lambda = (0.75,
  // 0.25), so mapped = (0, 0.75, 0.25) and out = (0.75, 0.25), on the edge opposite vertex 0.
  for (int i = 0; i <= numCoords; ++i) mapped[perm[i]] = lambda[i];
  // An interior point has d coordinates and fills every vertex; a facet point leaves perm[d] at 0.
  for (int j = 0; j < d; ++j) out(j) = mapped[j + 1];
}

}  // namespace

// Sizes the flat storage without giving it values; the caller fills it afterwards. The built flag
// is separate from the sizes because a finished table may have width 0, as the point table of
// dimension 0 does.
void PointRowTable::build(int rows, int rowWidth) {
  numRows = rows;
  width = rowWidth;
  data.resize(rows * rowWidth);
  built = true;
}

VECTOR PointRowTable::row(int q) const {
  QB_CHECK(q >= 0 && q < numRows,
           "precomputed row " + std::to_string(q) + " outside a table of " +
               std::to_string(numRows) + " rows\n");
  // A range from 0 to -1 is no valid slice, so the rows of a table of width 0 are returned as an
  // empty vector.
  if (width == 0) return VECTOR();
  // A Blitz slice shares the storage of the table, so writing through the returned row would
  // change the table for all later readers.
  return data(blitz::Range(q * width, q * width + width - 1));
}

// Gives the row as a raw pointer without making a slice. The pointer holds until the table is
// built again, and for width 0 it must not be read.
const double* PointRowTable::rowData(int q) const {
  QB_CHECK(q >= 0 && q < numRows,
           "precomputed row " + std::to_string(q) + " outside a table of " +
               std::to_string(numRows) + " rows\n");
  return data.data() + static_cast<std::ptrdiff_t>(q) * width;
}

PhyPreCompute::PhyPreCompute() {
  // Unbuilt index maps name no permutation.
  std::fill(&m_permutationIndex2[0][0], &m_permutationIndex2[0][0] + 9, -1);
  // The fills treat the nested arrays as one block: 3^2 = 9, 4^3 = 64 and 5^4 = 625 entries.
  // getPermutationIndex relies on the -1 to recognise repeated vertices.
  std::fill(&m_permutationIndex3[0][0][0], &m_permutationIndex3[0][0][0] + 64, -1);
  std::fill(&m_permutationIndex4[0][0][0][0], &m_permutationIndex4[0][0][0][0] + 625, -1);
}

void PhyPreCompute::setPreCompute(const std::vector<int>& shapeBasisTypes,
                                  const std::vector<int>& projBasisTypes, int feDimMin,
                                  int feDimMax, const std::vector<int>& feOrderMax,
                                  bool bExtrusion, int interiorFactor, int interiorOffset,
                                  int facetFactor, int facetOffset) {
  QB_CHECK(!m_isSet, "the precomputed tables are set up once per run\n");
  // The shape and projection loops index this list with the basis types 0 to 2.
  QB_CHECK(shapeBasisTypes.size() >= 3, "(shapeBasisTypes.size() < 3)!\n");
  // The upper limit 4 is built into fixed arrays: the five barycentric coordinates in
  // permutedPoint, the five digits in setPermutationPrecompute and the index maps. A higher
  // dimension needs all of them enlarged.
  QB_CHECK(0 <= feDimMin && feDimMin <= feDimMax && feDimMax <= 4,
           "fe dimensions " + std::to_string(feDimMin) + " to " + std::to_string(feDimMax) +
               " are not a range within 0 to 4\n");
  m_isSet = true;

  // 1.
  m_shapeBasisTypes = shapeBasisTypes;
  // Until step 9 stores the real list, every basis type reads as not projected, since no
  // projection table exists yet.
  m_projBasisTypes.assign(projBasisTypes.size(), 0);
  m_bExtrusion = bExtrusion;
  m_feDimMin = feDimMin;
  m_feDimMax = feDimMax;

  // 2.
  const int numFeOrders = static_cast<int>(feOrderMax.size());
  // feOrderMax is indexed by dimension, so it needs m_feDimMax + 1 entries even when m_feDimMin is
  // above 0. The inputs are printed before the run stops.
  if (numFeOrders < m_feDimMax + 1) {
    std::ostream& out = console();
    out << "feDimMin\t" << feDimMin << '\n';
    out << "feDimMax\t" << feDimMax << '\n';
    out << "feOrderMax.size() \t" << numFeOrders << '\n';
    out << "m_feDimMax\t" << m_feDimMax << '\n';
    out << "feOrderMax\t";
    writeArrayText(out, numFeOrders, [&feOrderMax](std::ostream& o, int i) { o << feOrderMax[i]; });
    out << '\n';
    out << "bExtrusion\t" << bExtrusion << '\n';
    QB_FATAL("(feOrderMax.size() < (m_feDimMax + 1))!\n");
  }
  // Extrusion tables read the one-dimensional order even when no element is one-dimensional.
  QB_CHECK(!bExtrusion || numFeOrders >= 2,
           "extruded bases need the order of dimension 1: (feOrderMax.size() < 2)!\n");

  // 3.
  const int numFeDims = bExtrusion ? std::max(m_feDimMax + 1, 2) : m_feDimMax + 1;
  // The range 0 to -1 is empty and marks a dimension without elements; the later loops skip
  // dimensions whose maximum is negative.
  m_feOrderMin.assign(numFeDims, 0);
  m_feOrderMax.assign(numFeDims, -1);
  for (int d = m_feDimMin; d <= m_feDimMax; ++d) m_feOrderMax[d] = feOrderMax[d];
  if (bExtrusion) m_feOrderMax[1] = feOrderMax[1];

  // 4.
  m_intDimMin = std::max(m_feDimMin - 1, 0);
  m_intDimMax = m_feDimMax;
  // With extrusion one more entry is made, so that index 1 exists in step 6 even when m_feDimMax
  // is 0.
  const int numIntDims = bExtrusion ? m_feDimMax + 2 : m_feDimMax + 1;
  m_intOrderMax.assign(numIntDims, -1);
  m_intOrderMin.assign(numIntDims, 0);

  // 5. Interiors of dimension d integrate on d-simplices, their facets on (d-1)-simplices.
  for (int d = m_feDimMin; d <= m_feDimMax; ++d) {
    // The loop has to go upwards: this plain assignment would otherwise overwrite the facet order
    // that dimension d + 1 puts into the same entry. With factors 2, offsets 0 (interior) and 1
    // (facet), dimensions 2 to 3 and orders 3 and 2, d = 2 sets entry 2 to 6 and entry 1 to 7; d =
    // 3 sets entry 3 to 4 and keeps entry 2 at max(6, 5) = 6.
    m_intOrderMax[d] = interiorOffset + interiorFactor * feOrderMax[d];
    if (d > 0)
      m_intOrderMax[d - 1] =
          std::max(m_intOrderMax[d - 1], facetOffset + facetFactor * feOrderMax[d]);
  }

  // 6. An extruded one-dimensional factor is integrated like an interior, and dimension 1 may also
  // carry the facet rules of dimension 2: the larger of both serves both.
  m_projDimMin = m_feDimMin;
  m_projDimMax = m_feDimMax;
  int numProjDims = m_feDimMax + 1;
  if (bExtrusion) {
    m_intOrderMax[1] = std::max(m_intOrderMax[1], interiorOffset + interiorFactor * feOrderMax[1]);
    // With elements of dimension 3 only, m_intDimMin was 2 and the quadrature loop would pass over
    // the line rules that the extruded factor needs.
    m_intDimMin = std::min(m_intDimMin, 1);
    numProjDims = m_feDimMax + 2;
  }
  m_projOrderMinTarget.assign(numProjDims, 0);
  m_projOrderMaxTarget.assign(numProjDims, -1);
  for (int d = 0; d <= m_feDimMax; ++d) m_projOrderMaxTarget[d] = m_feOrderMax[d];
  // The public projection ranges stay empty while the tables are being built; step 10 copies the
  // target ranges into them once the matrices exist.
  m_projOrderMin.assign(numProjDims, 0);
  m_projOrderMax.assign(numProjDims, -1);

  // 7.
  setQuadraturePrecompute();
  setPermutationPrecompute();

  // 8.
  if (!noConsoleOutput()) console() << "start of precomputed shape functions!\n";
  setShapeFunctionPrecompute();
  if (!noConsoleOutput()) {
    console() << "end of precomputed shape functions!\n";
    console() << "start of precomputed projection and innerproduct matrices!\n";
  }

  // 9. The exactness test is skipped.
  m_projBasisTypes = projBasisTypes;
  setProjectionPrecompute(projBasisTypes, true);

  // 10.
  m_projOrderMin = m_projOrderMinTarget;
  m_projOrderMax = m_projOrderMaxTarget;
  if (!noConsoleOutput()) console() << "end of precomputed projection and innerproduct matrices!\n";
}

void PhyPreCompute::setQuadraturePrecompute() {
  m_Integration_ngpts.assign(m_intDimMax + 1, {});
  m_Integration_weights.assign(m_intDimMax + 1, {});
  m_Integration_points.assign(m_intDimMax + 1, {});
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  for (int intD = m_intDimMin; intD <= m_intDimMax; ++intD) {
    const int orderMax = m_intOrderMax[intD];
    // Gaps are possible: with extrusion and elements of dimension 4 only, dimension 1 serves the
    // extruded factor and dimension 3 the facets, while dimension 2 keeps order -1 and gets no
    // rules.
    if (orderMax < 0) continue;
    // The highest order is checked before any rule of this dimension is made, so an unsupported
    // request is reported with the dimension and both orders.
    const int supported = getMaxIntOrder(intD);
    if (supported < orderMax) {
      std::ostringstream message;
      message << "\n intOrder not supported Order in PhyPreCompute::setQuadraturePrecompute"
              << "intD " << intD << "\tm_intOrderMax(intD)\t" << orderMax
              << "\tgetMaxIntOrder(intD)\t" << supported << '\n';
      QB_QUAD_ERROR(message.str());
    }
    m_Integration_ngpts[intD].assign(orderMax + 1, 0);
    m_Integration_weights[intD].assign(orderMax + 1, VECTOR());
    m_Integration_points[intD].assign(orderMax + 1, PointRowTable());
    for (int order = m_intOrderMin[intD]; order <= orderMax; ++order) {
      const int n = getQuadPts(intD, order, points, weights);
      m_Integration_ngpts[intD][order] = n;
      VECTOR& w = m_Integration_weights[intD][order];
      // Sized first and then assigned, because Blitz assignment copies elements. Each order thus
      // owns its weights, while the local buffer is handed to the next getQuadPts call.
      w.resize(n);
      w = weights;
      PointRowTable& table = m_Integration_points[intD][order];
      table.build(n, intD);
      // Points are stored one after the other, coordinate j of point q at q * intD + j. For
      // dimension 0 the inner loop does nothing, but the row count is still kept.
      for (int q = 0; q < n; ++q)
        for (int j = 0; j < intD; ++j) table.data(q * intD + j) = points(q)(j);
    }
  }
}

// Lists the permutations of the d + 1 vertices of each dimension in use, one after the other in
// lexicographic order, and then builds the maps from vertices back to list positions. Permutation
// 0 is the identity, which the shape tables of the top dimension depend on.
void PhyPreCompute::setPermutationPrecompute() {
  m_numPermutations.assign(m_feDimMax + 1, 0);
  m_permutations.assign(m_feDimMax + 1, {});
  for (int d = 1; d <= m_feDimMax; ++d) {
    if (!(d >= m_feDimMin || (m_bExtrusion && d == 1)) || m_feOrderMax[d] < 0) continue;
    const int n = d + 1;
    m_numPermutations[d] = factorialInt(n);
    std::vector<int>& list = m_permutations[d];
    list.reserve(static_cast<std::size_t>(m_numPermutations[d]) * n);
    int total = 1;
    for (int i = 0; i < n; ++i) total *= n;
    int digits[5];
    // Counts through all n-digit numbers in base n and keeps those without a repeated digit. For d
    // = 2 these are t = 5, 7, 11, 15, 19 and 21 of 27, that is 012, 021, 102, 120, 201 and 210.
    // The largest case, n = 5, takes 3125 steps.
    for (int t = 0; t < total; ++t) {
      // Digits of t in base n, the most significant first.
      int rest = t;
      for (int i = n - 1; i >= 0; --i) {
        digits[i] = rest % n;
        rest /= n;
      }
      bool distinct = true;
      for (int i = 0; i < n && distinct; ++i)
        for (int j = i + 1; j < n; ++j)
          if (digits[i] == digits[j]) {
            distinct = false;
            break;
          }
      if (distinct) list.insert(list.end(), digits, digits + n);
    }
  }
  // The first k vertices determine the last one, so a map needs k indices, not k + 1. Dimension 1
  // needs no map, because there the position equals the first vertex.
  for (int k = 2; k <= 4; ++k) {
    if (!(m_feDimMin <= k && k <= m_feDimMax) || m_numPermutations[k] == 0) continue;
    const std::vector<int>& list = m_permutations[k];
    for (int i = 0; i < m_numPermutations[k]; ++i) {
      const int* p = &list[static_cast<std::size_t>(i) * (k + 1)];
      if (k == 2) m_permutationIndex2[p[0]][p[1]] = i;
      if (k == 3) m_permutationIndex3[p[0]][p[1]][p[2]] = i;
      if (k == 4) m_permutationIndex4[p[0]][p[1]][p[2]][p[3]] = i;
    }
    m_permutationMapBuilt[k] = true;
  }
}

// Fills the tables in the nesting dimension, permutation, basis type, quadrature order, with one
// row per quadrature point. The basis is evaluated once per dimension and type at its highest
// order m_feOrderMax[d], so the order index of a table is that of the quadrature rule and not that
// of the basis.
void PhyPreCompute::setShapeFunctionPrecompute() {
  const int numDims = m_feDimMax + 1;
  for (ShapeTables* family : {&m_shapeValues, &m_shapeFirstDerivatives, &m_shapeSecondDerivatives,
                              &m_facetShapeValues, &m_facetShapeFirstDerivatives})
    family->assign(numDims, {});
  blitz::Array<VECTOR, 1> permuted;
  for (int d = 1; d <= m_feDimMax; ++d) {
    if (!(d >= m_feDimMin || (m_bExtrusion && d == 1)) || m_feOrderMax[d] < 0) continue;
    const int N = m_numPermutations[d];
    // The top dimension's elements are never seen through a permutation of their own interior.
    const int NI = (d == m_feDimMax) ? 1 : N;
    m_shapeValues[d].assign(NI, {});
    m_shapeFirstDerivatives[d].assign(NI, {});
    m_shapeSecondDerivatives[d].assign(NI, {});
    m_facetShapeValues[d].assign(N, {});
    m_facetShapeFirstDerivatives[d].assign(N, {});
    const bool quiet = noConsoleOutput();
    if (!quiet) console() << "caseN:\t";
    const int pMax = m_feOrderMax[d];
    const int interiorOrderMax = inRange(m_intOrderMax, d) ? m_intOrderMax[d] : -1;
    // This maximum also covers interiors of dimension d - 1, so there may be more facet orders
    // than the facets alone need. For an extruded dimension 1 below m_feDimMin it is -1, and the
    // facet lists stay empty.
    const int facetOrderMax = m_intOrderMax[d - 1];
    for (int F = 0; F < N; ++F) {
      if (!quiet && F % 5 == 0) console() << F << ' ';
      const int* perm = &m_permutations[d][static_cast<std::size_t>(F) * (d + 1)];
      if (F < NI) {
        for (ShapeTables* family : {&m_shapeValues, &m_shapeFirstDerivatives,
                                    &m_shapeSecondDerivatives})
          (*family)[d][F].assign(3, {});
      }
      for (ShapeTables* family : {&m_facetShapeValues, &m_facetShapeFirstDerivatives})
        (*family)[d][F].assign(3, {});
      for (int G = 0; G <= 2; ++G) {
        // A type that is switched off keeps an empty list of orders, which shapeTable reports as a
        // missing entry.
        if (m_shapeBasisTypes[G] == 0) continue;
        const PhyBasis basis(d, static_cast<BasisType>(G), pMax, 1, 0);
        const int dof = basis.dof;
        if (F < NI) {
          std::vector<PointRowTable>& values = m_shapeValues[d][F][G];
          std::vector<PointRowTable>& first = m_shapeFirstDerivatives[d][F][G];
          std::vector<PointRowTable>& second = m_shapeSecondDerivatives[d][F][G];
          values.assign(std::max(interiorOrderMax + 1, 0), PointRowTable());
          first.assign(values.size(), PointRowTable());
          second.assign(values.size(), PointRowTable());
          for (int order = 0; order <= interiorOrderMax; ++order) {
            const PointRowTable& rule = m_Integration_points[d][order];
            permuted.resize(rule.numRows);
            for (int q = 0; q < rule.numRows; ++q) {
              permuted(q).resize(d);
              permutedPoint(rule.rowData(q), d, perm, d, permuted(q));
            }
            // The tables are sized before the evaluation, which writes into their raw storage: per
            // point dof values, dof * d first derivatives and dof * d * d second derivatives.
            values[order].build(rule.numRows, dof);
            first[order].build(rule.numRows, dof * d);
            second[order].build(rule.numRows, dof * d * d);
            basis.evaluateAtPoints(permuted, values[order].data.data(), first[order].data.data(),
                                   second[order].data.data());
          }
        }
        std::vector<PointRowTable>& facetValues = m_facetShapeValues[d][F][G];
        std::vector<PointRowTable>& facetFirst = m_facetShapeFirstDerivatives[d][F][G];
        facetValues.assign(std::max(facetOrderMax + 1, 0), PointRowTable());
        facetFirst.assign(facetValues.size(), PointRowTable());
        for (int order = 0; order <= facetOrderMax; ++order) {
          const PointRowTable& rule = m_Integration_points[d - 1][order];
          permuted.resize(rule.numRows);
          for (int q = 0; q < rule.numRows; ++q) {
            permuted(q).resize(d);
            // For d = 1 the rule has dimension 0 and no coordinates to pass. permutedPoint then
            // reads nothing through the null pointer and puts the whole weight on vertex perm[0],
            // so the point is x = 0 for permutation 0 and x = 1 for permutation 1.
            permutedPoint(rule.width > 0 ? rule.rowData(q) : nullptr, d - 1, perm, d,
                          permuted(q));
          }
          facetValues[order].build(rule.numRows, dof);
          facetFirst[order].build(rule.numRows, dof * d);
          // The null pointer leaves out second derivatives, for which there is no facet table.
          basis.evaluateAtPoints(permuted, facetValues[order].data.data(),
                                 facetFirst[order].data.data(), nullptr);
        }
      }
    }
  }

  if (!m_bExtrusion) return;
  const int pMax = m_feOrderMax[1];
  QB_CHECK(pMax >= 0, "pMax >= 0");
  // The end tables are filled for all three basis types, whether or not m_shapeBasisTypes switches
  // them on. They hold the one-dimensional basis at x = 0 and x = 1.
  m_extrusionEndValues.assign(3, std::vector<VECTOR>(2));
  m_extrusionEndFirstDerivatives.assign(3, std::vector<VECTOR>(2));
  VECTOR x(1);
  VectorArray first;
  VectorArray2 second;
  for (int G = 0; G <= 2; ++G) {
    const PhyBasis basis(1, static_cast<BasisType>(G), pMax, 1, 0);
    for (int end = 0; end <= 1; ++end) {
      x(0) = end;
      // Declared inside the loop on purpose: reference() shares storage, so one vector kept across
      // the iterations could leave several entries pointing at the same numbers.
      VECTOR values;
      basis.computeValuesAndDerivatives(x, values, first, second, 1);
      m_extrusionEndValues[G][end].reference(values);
      VECTOR derivatives(basis.dof);
      // The derivative of each function is a vector with one component here; it is flattened to
      // one number per function.
      for (int k = 0; k < basis.dof; ++k) derivatives(k) = first(k)(0);
      m_extrusionEndFirstDerivatives[G][end].reference(derivatives);
    }
  }
}

void PhyPreCompute::setProjectionPrecompute(const std::vector<int>& projBasisTypes,
                                            bool skipCheck) {
  // A type is projected when its shape functions are switched on and its entry in projBasisTypes
  // is exactly 1. A list shorter than three counts as not projected for the types it lacks.
  auto projected = [&](int G) {
    return m_shapeBasisTypes[G] != 0 && inRange(projBasisTypes, G) && projBasisTypes[G] == 1;
  };
  // Without a projected type the tables stay empty, and hasProjectionTable answers false for every
  // key.
  if (!projected(0) && !projected(1) && !projected(2)) return;
  m_innerProductInverses.assign(m_projDimMax + 1, {});
  m_projectionMatrices.assign(m_projDimMax + 1, {});
  for (int d = m_projDimMin; d <= m_projDimMax; ++d) {
    // Dimension 0 has no basis.
    if (d == 0 || m_projOrderMaxTarget[d] < 0) continue;
    m_innerProductInverses[d].assign(3, {});
    m_projectionMatrices[d].assign(3, {});
    for (int G = 0; G <= 2; ++G) {
      if (!projected(G)) continue;
      if (!noConsoleOutput()) console() << "baaseType\t" << static_cast<BasisType>(G) << '\n';
      m_innerProductInverses[d][G].assign(m_projOrderMaxTarget[d] + 1, blitz::Array<double, 2>());
      m_projectionMatrices[d][G].assign(m_projOrderMaxTarget[d] + 1, blitz::Array<double, 2>());
      for (int k = m_projOrderMinTarget[d]; k <= m_projOrderMaxTarget[d]; ++k)
        buildReferenceProjection(d, G, k, skipCheck);
    }
  }
}

void PhyPreCompute::buildReferenceProjection(int d, int type, int order, bool skipCheck) {
  // The cell takes its points from the rules already stored in this object. The cell, the
  // quadrature and the basis source are handed on by address, so they are declared before the
  // projection and outlive it.
  RefSimplexCell cell{d, this};
  PhyIntCellQuad<RefSimplexCell> quad(&cell, measure1);
  SimplexBasisSource source(d, order, type);
  // The tables are what is being built: the projection computes everything itself.
  InnerProductProjection<double, SimplexBasisSource, PhyIntCellQuad<RefSimplexCell>> projection;
  projection.usePreCompute = false;
  projection.set(&source, &quad);
  projection.computeBasisInnerProductsInverse();
  projection.computeProjectionMatrix(-1);
  // L2HIERARCHIC callers ask for the projection matrix only.
  if (type != L2HIERARCHIC) {
    blitz::Array<double, 2>& inverse = m_innerProductInverses[d][type][order];
    inverse.resize(projection.basisInnerProductsInverse.shape());
    inverse = projection.basisInnerProductsInverse;
  }
  blitz::Array<double, 2>& matrix = m_projectionMatrices[d][type][order];
  // The results belong to the local projection object, so they are copied element by element into
  // the table before it goes out of scope.
  matrix.resize(projection.quadPtVals2ProjectionCoefficientsMatrix.shape());
  matrix = projection.quadPtVals2ProjectionCoefficientsMatrix;
  if (!skipCheck &&
      !NaturalBasisQuadratureMatchesExactQuadrature(projection.basisInnerProducts, d, type, order))
    QB_FATAL("NaturalBasisQuadratureMatchesExactQuadrature(naturalBasisOnSimplex."
             "basisInnerProducts, feD, baseType, polyOrder) !\n");
}

bool PhyPreCompute::permutationMapBuilt(int feD) const {
  if (feD == 1) return inRange(m_numPermutations, 1) && m_numPermutations[1] > 0;
  return feD >= 2 && feD <= 4 && m_permutationMapBuilt[feD];
}

// Turns a vertex permutation into its position in the list of setPermutationPrecompute, the perm
// key of the shape tables. Only the first feD entries are read: for feD = 2, (1, 2, 0) looks up
// [1][2] and gives 3.
int PhyPreCompute::getPermutationIndex(int feD, const std::vector<int>& permutation) const {
  if (feD < 0 || feD > 4) QB_QUAD_ERROR("\n Wrong feD (finite element dimension) in PhyPreCompute");
  if (feD == 0) return 0;
  if (!permutationMapBuilt(feD))
    QB_QUAD_ERROR("\n No permutations of dimension " + std::to_string(feD) +
                  " were built in PhyPreCompute");
  if (static_cast<int>(permutation.size()) < feD)
    QB_QUAD_ERROR("\n A permutation of dimension " + std::to_string(feD) + " needs " +
                  std::to_string(feD) + " entries in PhyPreCompute");
  // The maps are plain arrays without bounds checks, so each vertex has to be verified before it
  // is used as an index.
  for (int i = 0; i < feD; ++i)
    if (permutation[i] < 0 || permutation[i] > feD)
      QB_QUAD_ERROR("\n Vertex " + std::to_string(permutation[i]) +
                    " is not a vertex of the reference simplex of dimension " +
                    std::to_string(feD) + " in PhyPreCompute");
  const std::vector<int>& p = permutation;
  int index = -1;
  switch (feD) {
  case 1: index = p[0]; break;
  case 2: index = m_permutationIndex2[p[0]][p[1]]; break;
  case 3: index = m_permutationIndex3[p[0]][p[1]][p[2]]; break;
  default: index = m_permutationIndex4[p[0]][p[1]][p[2]][p[3]]; break;
  }
  // A repeated vertex such as (1, 1) hits an entry that still holds the -1 of the constructor.
  // This cannot happen for dimension 1, where a single vertex is read.
  if (index < 0)
    QB_QUAD_ERROR("\n Repeated vertices are not a permutation of dimension " +
                  std::to_string(feD) + " in PhyPreCompute");
  return index;
}

// The inverse of getPermutationIndex, with all d + 1 vertices: d = 2 and i = 3 start at entry 9 of
// the list and give (1, 2, 0). Dimension 0 has no list and stops here.
std::vector<int> PhyPreCompute::getPermutation(int d, int i) const {
  QB_CHECK(inRange(m_numPermutations, d) && i >= 0 && i < m_numPermutations[d],
           "no precomputed permutation " + keyText({{"d", d}, {"perm", i}}) + "\n");
  const auto start = m_permutations[d].begin() + static_cast<std::ptrdiff_t>(i) * (d + 1);
  return std::vector<int>(start, start + d + 1);
}

const PointRowTable& PhyPreCompute::integrationPoints(int intD, int order) const {
  if (!inRange(m_Integration_points, intD) || !inRange(m_Integration_points[intD], order) ||
      !m_Integration_points[intD][order].built)
    QB_FATAL("no precomputed quadrature rule " + keyText({{"intD", intD}, {"order", order}}) +
             "\n");
  return m_Integration_points[intD][order];
}

int PhyPreCompute::integrationNumPoints(int intD, int order) const {
  return integrationPoints(intD, order).numRows;
}

VECTOR PhyPreCompute::integrationWeights(int intD, int order) const {
  // Called for its check alone, so that a missing rule ends in the same fatal error as in
  // integrationPoints instead of an index out of range.
  integrationPoints(intD, order);
  return m_Integration_weights[intD][order];
}

VECTOR PhyPreCompute::integrationPoint(int intD, int order, int q) const {
  return integrationPoints(intD, order).row(q);
}

const PointRowTable& PhyPreCompute::shapeTable(ShapeTableKind kind, int d, int perm, int type,
                                               int order) const {
  const ShapeTables* family = nullptr;
  switch (kind) {
  case ShapeTableKind::Values: family = &m_shapeValues; break;
  case ShapeTableKind::FirstDerivatives: family = &m_shapeFirstDerivatives; break;
  case ShapeTableKind::SecondDerivatives: family = &m_shapeSecondDerivatives; break;
  case ShapeTableKind::FacetValues: family = &m_facetShapeValues; break;
  case ShapeTableKind::FacetFirstDerivatives: family = &m_facetShapeFirstDerivatives; break;
  }
  const ShapeTables& t = *family;
  // Each test guards the index of the next, so the order of the conditions matters. An interior
  // table of the top dimension with perm above 0 ends here, since only permutation 0 is stored for
  // it.
  if (!inRange(t, d) || !inRange(t[d], perm) || !inRange(t[d][perm], type) ||
      !inRange(t[d][perm][type], order) || !t[d][perm][type][order].built)
    QB_FATAL(std::string("no precomputed ") + shapeTableName(kind) + " entry " +
             keyText({{"d", d}, {"perm", perm}, {"type", type}, {"order", order}}) + "\n");
  return t[d][perm][type][order];
}

VECTOR PhyPreCompute::shapeRow(ShapeTableKind kind, int d, int perm, int type, int order,
                               int q) const {
  return shapeTable(kind, d, perm, type, order).row(q);
}

VECTOR PhyPreCompute::extrusionEndValues(int type, int end) const {
  // Without extrusion the outer list is empty, so any type is rejected here.
  if (!inRange(m_extrusionEndValues, type) || end < 0 || end > 1)
    QB_FATAL("no precomputed m_extrusionEndValues entry " + keyText({{"type", type}, {"end", end}}) +
             "\n");
  return m_extrusionEndValues[type][end];
}

VECTOR PhyPreCompute::extrusionEndFirstDerivatives(int type, int end) const {
  if (!inRange(m_extrusionEndFirstDerivatives, type) || end < 0 || end > 1)
    QB_FATAL("no precomputed m_extrusionEndFirstDerivatives entry " +
             keyText({{"type", type}, {"end", end}}) + "\n");
  return m_extrusionEndFirstDerivatives[type][end];
}

int PhyPreCompute::getFeOrderMax(int d) const {
  // The value -1 stands both for a dimension outside the tables and for one without elements.
  return inRange(m_feOrderMax, d) ? m_feOrderMax[d] : -1;
}

bool PhyPreCompute::hasProjectionTable(int d, int type, int order) const {
  // An entry that was sized but never computed is still an empty array, so the size test tells it
  // from a finished matrix.
  return inRange(m_projectionMatrices, d) && inRange(m_projectionMatrices[d], type) &&
         inRange(m_projectionMatrices[d][type], order) &&
         m_projectionMatrices[d][type][order].size() > 0;
}

bool PhyPreCompute::hasInnerProductInverse(int d, int type, int order) const {
  return inRange(m_innerProductInverses, d) && inRange(m_innerProductInverses[d], type) &&
         inRange(m_innerProductInverses[d][type], order) &&
         m_innerProductInverses[d][type][order].size() > 0;
}

const blitz::Array<double, 2>& PhyPreCompute::innerProductInverse(int d, int type,
                                                                  int order) const {
  if (!hasInnerProductInverse(d, type, order))
    QB_FATAL("no precomputed m_innerProductInverses entry " +
             keyText({{"d", d}, {"type", type}, {"order", order}}) + "\n");
  return m_innerProductInverses[d][type][order];
}

const blitz::Array<double, 2>& PhyPreCompute::projectionMatrix(int d, int type, int order) const {
  if (!hasProjectionTable(d, type, order))
    QB_FATAL("no precomputed m_projectionMatrices entry " +
             keyText({{"d", d}, {"type", type}, {"order", order}}) + "\n");
  return m_projectionMatrices[d][type][order];
}

// Compares inner products found by quadrature with their exact values and stops at the first
// difference. Only the leading dof by dof block is looked at, and of it the lower triangle with
// the diagonal; an unsymmetric upper part would go unnoticed.
bool NaturalBasisQuadratureMatchesExactQuadrature(const blitz::Array<double, 2>& basisInnerProducts,
                                                  int feD, int baseType, int polyOrder) {
  const PhyBasis basis(feD, static_cast<BasisType>(baseType), polyOrder, 1, 0);
  const blitz::Array<double, 2>& G = basisInnerProducts;
  QB_CHECK(G.extent(0) >= basis.dof && G.extent(1) >= basis.dof,
           "the inner products have fewer rows or columns than the basis has functions\n");
  // Indices start at the array's own lower bounds, so a matrix that does not begin at 0 is read
  // correctly.
  const int r0 = G.lbound(0), c0 = G.lbound(1);
  const double tol = 1e-8;
  // This type is expected to be orthonormal, so the exact matrix is the identity.
  if (baseType == L2HIERARCHIC) {
    for (int i = 0; i < basis.dof; ++i)
      for (int j = 0; j <= i; ++j)
        if (!areClose(G(r0 + i, c0 + j), i == j ? 1.0 : 0.0, tol)) return false;
    return true;
  }
  if (baseType != MONOMIALHIER && baseType != NATURALPOLY)
    QB_FATAL("((baseType != MONOMIALHIER) && (baseType != NATURALPOLY))!\n");
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  basis.getMonomialPowers(powers);
  blitz::Array<int, 1> sum(feD + 1);
  for (int i = 0; i < basis.dof; ++i)
    for (int j = 0; j <= i; ++j) {
      // The product of two monomials is a monomial with added exponents: (0, 1, 0) times (0, 1, 1)
      // gives (0, 2, 1), whose exact integral over the simplex is the reference value.
      for (int k = 0; k <= feD; ++k) sum(k) = powers(i)(k) + powers(j)(k);
      if (!areClose(G(r0 + i, c0 + j), simplexMonomialIntegral(sum, feD, 1.0), tol)) return false;
    }
  return true;
}

// Serves quadrature requests of the projection from the stored rules. Of the orders only the first
// is used, and counts gets a single entry, the number of points. False means that the rule has no
// points.
bool RefSimplexCell::getIntegrationPoints(const std::vector<int>& orders,
                                          blitz::Array<SimplexCrd, 1>& points, VECTOR& weights,
                                          intTypeT intType, std::vector<int>& counts,
                                          void* context) const {
  (void)context;
  if (intType != measure1) QB_FATAL("(intType != measure1)!\n");
  QB_CHECK(preCompute != nullptr, "the reference cell has no precomputed tables\n");
  QB_CHECK(!orders.empty(), "no integration order given to the reference cell\n");
  const int order = orders[0];
  const PhyPreCompute& pc = *preCompute;
  const int numOrders =
      inRange(pc.m_Integration_ngpts, dim) ? static_cast<int>(pc.m_Integration_ngpts[dim].size()) : 0;
  // The list has one entry per order from 0 to the maximum, so an order equal to its size is
  // already too high. This happens when a projection asks for a higher order than setPreCompute
  // derived.
  if (order < 0 || order >= numOrders) {
    console() << "dimension\t" << dim << '\n';
    console() << "pOrder\t" << order << '\n';
    console() << "preCompute->m_Integration_ngpts(" << dim << ").size()\t" << numOrders << '\n';
    QB_FATAL("increase precompute orders, for quad points dimension >= "
             "preCompute->m_Integration_ngpts(dimension).size()!\n");
  }
  const PointRowTable& rule = pc.integrationPoints(dim, order);
  const int n = rule.numRows;
  counts.assign(1, n);
  weights.resize(n);
  points.resize(n);
  const VECTOR w = pc.integrationWeights(dim, order);
  for (int i = 0; i < n; ++i) {
    SimplexCrd& point = points(i);
    // Coordinates and weights are copied, so the caller may change them without touching the
    // tables. Each point keeps the address of this cell, which therefore has to outlive the
    // points.
    point.crd.resize(dim);
    for (int j = 0; j < dim; ++j) point.crd(j) = rule.data(i * dim + j);
    point.intOrder = order;
    point.quadPtNum = i;
    point.cell = this;
    weights(i) = w(i);
  }
  return n > 0;
}

void setRunPreCompute(PhyPreCompute* preCompute) {
  // Clears referenceBasis of the incoming tables before they are published; those of the tables
  // being replaced are left as they are. A null argument just withdraws the current tables.
  if (preCompute != nullptr) preCompute->referenceBasis.clear();
  runTables = preCompute;
}

PhyPreCompute* runPreCompute() { return runTables; }

}  // namespace qb

// Polynomial fields from point values: the points of a simplicial grid are the quadrature points of
// its one simplex basis, so the basis's projection turns the values of a tensor at an element's
// points into the coefficients of a field record of the element, and its derivative table turns
// them into spatial gradients at the same points.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "postprocess/ppgrid.h"
#include "postprocess/ppgrid_pointdata.h"

namespace qb {

using ppgrid_detail::findEntry;
using ppgrid_detail::resultData;

namespace {

void requireSimplicial(const SpatialMesh& mesh) {
  if (mesh.meshT != simplicial_elements && mesh.meshT != simplicial_points)
    QB_FATAL("Invalid mesh type, needs simplicial basis. The function can be extended to tensor "
             "product case later\n");
  if (!mesh.simpBasis) QB_FATAL("a simplicial grid without its simplex basis has no fields\n");
}

// The checks every element operation makes first, in this order: geometry, point count, point
// data.
void checkElement(const SpatialElement& element, const SimplexBasis& basis) {
  if (!element.spatialSimplexFlds || element.spatialSimplexFlds->geometry.isNotSet())
    QB_FATAL("Function is supposed to only work for simplicial meshes\n");
  if (element.datSize != basis.numQuadPts)
    QB_FATAL("Number of quads don't match. This is perhaps a mess up with polyorder basis and "
             "polyorder for integration (should be twice of the former)\n");
  for (const SpatialPt* point : element.dat)
    if (point == nullptr || !point->gpd)
      QB_FATAL("For this function to work, gen point data must be non-NULL\n");
}

// What the first point's Retrieve hands back, counted: result data expands the request (the map
// set up from it when it is not yet) and returns one tensor per entry; other point data is asked
// through its own Retrieve.
int retrievedCount(SpatialPt& first, GenPtData_TensorExractionInst& request, TensorFieldMap& map) {
  if (GenPtData_PPWTens* d = resultData(first.gpd.get())) {
    if (!request.b_expanded) {
      if (!map.b_initialized) map.initFrom(*d);
      request.expand(map);
    }
    return request.numIndividualTensors;
  }
  std::vector<vTensor<double>> out;
  first.gpd->Retrieve(request, map, out);
  return static_cast<int>(out.size());
}

void checkRetrievedCount(int count, const GenPtData_TensorExractionInst& request) {
  if (count != request.numIndividualTensors)
    QB_FATAL("(numTenRetrieved != instructionsInsersionExtraction->numIndividualTensors)\n");
}

// The set tensor of entry t at point j of the element.
const vTensor<double>& pointTensor(const SpatialElement& element, int j,
                                   const GenPtData_TensorExractionInst& request, int t) {
  const vTensor<double>* v = findEntry(resultData(element.dat[j]->gpd.get()), request, t);
  if (v == nullptr || v->isEmpty())
    QB_FATAL("point " + std::to_string(j) + " of grid element " + std::to_string(element.cellID) +
             " has no set tensor at physics " + std::to_string(request.phyi[t]) + ", group " +
             std::to_string(request.gr[t]) + ", subgroup " + std::to_string(request.sgr[t]) +
             ", row " + std::to_string(request.tenind0[t]) + ", column " +
             std::to_string(request.tenind1[t]) + "\n");
  return *v;
}

}  // namespace

// ---- extraction ----

void SpatialElement::extractSimplexFields(GenPtData_TensorExractionInst& request,
                                          TensorFieldMap& map, const SimplexBasis& basis) {
  checkElement(*this, basis);
  const ProjectionMatrix& P = basis.getProjectionMatrix();
  const int nq = datSize;
  const int nb = P.extent(0);
  if (P.extent(1) != nq)
    QB_FATAL("the projection of the grid basis takes " + std::to_string(P.extent(1)) +
             " point values, grid element " + std::to_string(cellID) + " has " +
             std::to_string(nq) + " points\n");
  const int count = retrievedCount(*dat[0], request, map);
  if (count == 0) return;
  checkRetrievedCount(count, request);

  SliceSimplex& record = *spatialSimplexFlds;
  VisFieldTensorList& fields = record.fields;
  fields.blocks.reserve(fields.blocks.size() + static_cast<std::size_t>(request.numToExtract));
  // The point values of one tensor, point after point; kept between elements.
  thread_local std::vector<double> values;
  const double* p = P.data();
  const std::ptrdiff_t si = P.stride(0), sj = P.stride(1);
  for (int t = 0; t < request.numIndividualTensors; ++t) {
    if (t >= static_cast<int>(request.toExtract.size()) || !request.toExtract[t]) continue;
    const vTensor<double>& v0 = pointTensor(*this, 0, request, t);
    const int m = v0.numComponents();
    values.resize(static_cast<std::size_t>(nq) * static_cast<std::size_t>(m));
    for (int j = 0; j < nq; ++j) {
      const vTensor<double>& v = j == 0 ? v0 : pointTensor(*this, j, request, t);
      // A point whose tensor is of another size would be read beyond its components.
      if (v.numComponents() != m)
        QB_FATAL("point " + std::to_string(j) + " of grid element " + std::to_string(cellID) +
                 " holds " + std::to_string(v.numComponents()) + " components where point 0 holds " +
                 std::to_string(m) + "\n");
      double* row = values.data() + static_cast<std::ptrdiff_t>(j) * m;
      for (int e = 0; e < m; ++e) row[e] = v[e];
    }

    const int index = static_cast<int>(fields.blocks.size());
    fields.blocks.emplace_back();
    VisFieldTensor& block = fields.blocks.back();
    block.tensorType = v0.tensorType;
    block.order = v0.getOrder();
    block.leadingSize = block.order >= 1 ? v0.data->dimensionEntries()[0] : record.dimension;
    block.dimension = record.dimension;
    block.entryCount = m;
    block.offset = fields.blockTotal;
    block.fieldId = order;
    block.valuesPerEntry = nb;
    block.rows.resize(static_cast<std::size_t>(m));
    for (int e = 0; e < m; ++e) {
      std::vector<double>& row = block.rows[e];
      row.resize(static_cast<std::size_t>(nb));
      for (int i = 0; i < nb; ++i) {
        const double* Pi = p + i * si;
        double sum = 0.0;
        for (int j = 0; j < nq; ++j) sum += Pi[j * sj] * values[static_cast<std::size_t>(j) * m + e];
        row[i] = sum;
      }
    }
    fields.blockTotal += m;

    // The map records where the tensor went and the slot of each of its components.
    TensorPositionTable& cell = map.physicsTensorsPos[request.phyi[t]].at(request.gr[t], request.sgr[t]);
    cell.positionAt(request.tenind0[t], request.tenind1[t]) = index;
    vTensor<int>& slots = cell.at(request.tenind0[t], request.tenind1[t]);
    if (slots.isEmpty() || slots.numComponents() != m) {
      slots.setOrderType(block.order, v0.tensorType);
      slots.setDimensions(v0.data->getDimensions());
    }
    for (int e = 0; e < m; ++e) slots[e] = block.offset + e;
    request.pos[t] = index;
  }
  map.szTenComp = static_cast<int>(fields.blocks.size());
}

int PPGrid::extractSimplexFields(GenPtData_TensorExractionInst& request) {
  prepareSelection(request);
  TensorFieldMap& map = *mapTensorFields;
  const int n = request.resolve(map);
  if (n == 0) return 0;
  requireSimplicial(actualMesh);
  for (SpatialElement& element : actualMesh.dat)
    element.extractSimplexFields(request, map, *actualMesh.simpBasis);
  std::fill(request.toExtract.begin(), request.toExtract.end(), false);
  request.numToExtract = 0;
  fieldsExtracted = true;
  return n;
}

// ---- gradients ----

void SpatialElement::computeGradients(GenPtData_TensorExractionInst& request, TensorFieldMap& map,
                                      SimplexBasis& basis) {
  checkElement(*this, basis);
  gCellGeomProp& geometry = spatialSimplexFlds->geometry;
  if (geometry.gccl < 2 && !geometry.computeGeometry(2))
    QB_FATAL("grid element " + std::to_string(cellID) + " has no inverse Jacobian\n");
  // Kept between elements: the shapes repeat, so nothing is allocated again.
  thread_local QuadDerivativeTable D;
  basis.getQuadVal2QuadDer(geometry.grad_dAlpha_dX, D);

  const int m = retrievedCount(*dat[0], request, map);
  if (m == 0) return;
  checkRetrievedCount(m, request);
  const int nq = datSize;
  thread_local std::vector<std::vector<vTensor<double>>> values, gradients;
  thread_local std::vector<vTensor<double>> atPoint;
  if (static_cast<int>(values.size()) < m) {
    values.resize(static_cast<std::size_t>(m));
    gradients.resize(static_cast<std::size_t>(m));
  }
  for (int t = 0; t < m; ++t) {
    values[t].resize(static_cast<std::size_t>(nq));
    for (int j = 0; j < nq; ++j) values[t][j].assignValues(pointTensor(*this, j, request, t));
    computeQuadPtNaturalGradients(D, values[t], gradients[t]);
  }
  // The gradients of every entry go to their point; swapped in and out, not copied.
  atPoint.resize(static_cast<std::size_t>(m));
  for (int j = 0; j < nq; ++j) {
    for (int t = 0; t < m; ++t) std::swap(atPoint[t], gradients[t][j]);
    dat[j]->gpd->Store(request, map, atPoint);
    for (int t = 0; t < m; ++t) std::swap(atPoint[t], gradients[t][j]);
  }
}

void PPGrid::computeGradients(GenPtData_TensorExractionInst& request) {
  requireSimplicial(actualMesh);
  for (SpatialElement& element : actualMesh.dat)
    element.computeGradients(request, *mapTensorFields, *actualMesh.simpBasis);
}

}  // namespace qb

// The set-up of grids and their spatial meshes: elements and points with weights that integrate
// over the domain, point data, and the bucket mesh with its point lists and element
// registrations.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/keywordblock.h"
#include "common/filenames.h"
#include "common/phymath.h"
#include "numerics/phygauss.h"
#include "postprocess/phymesh.h"
#include "postprocess/ppgrid.h"

namespace qb {

namespace {

// The result is compared with "meshn" and "mesho" in initialize, so it is expected without a
// leading dot.
std::string extensionOf(const std::string& name) {
  std::string folder, base, extension, separator;
  splitFileName(name, folder, base, extension, separator);
  return extension;
}

// The one-dimensional rule of an order on [0, 1]; orders 0 and 1 are the midpoint.
void unitIntervalRule(int order, std::vector<double>& points, std::vector<double>& weights) {
  // One point in the middle with weight 1 integrates linear functions exactly, so order 1 needs
  // nothing more. Grids of kind structured_points pass order 0 and so get one point per cell.
  if (order <= 1) {
    points.assign(1, 0.5);
    weights.assign(1, 1.0);
    return;
  }
  blitz::Array<VECTOR, 1> pts;
  VECTOR w;
  // The points and weights are copied unscaled. buildStructured multiplies each weight by the cell
  // width, so the weights of a cell add up to its size on condition that these add up to 1.
  const int n = getQuadPts(1, order, pts, w);
  points.resize(static_cast<std::size_t>(n));
  weights.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    points[i] = pts(i)(0);
    weights[i] = w(i);
  }
}

// The cell range [lo, hi) per dimension that the box [bmin, bmax], widened by tolerance cells,
// meets in the bucket mesh.
void bucketRange(const SpatialMesh& buckets, const std::vector<double>& bmin,
                 const std::vector<double>& bmax, double tolerance, std::vector<int>& lo,
                 std::vector<int>& hi) {
  const int d = buckets.spaceDim;
  lo.assign(static_cast<std::size_t>(d), 0);
  hi.assign(static_cast<std::size_t>(d), 0);
  for (int i = 0; i < d; ++i) {
    // Both ends are measured in cells from the mesh corner. With cells of width 0.5 from 0 and a
    // tolerance of 1e-6, the box [0.6, 1.2] gives about 1.2 and 2.4, hence the range [1, 3). A box
    // ending exactly at 1.0 gives 2.000001 and still takes in cell 2, which it merely touches.
    const double a = (bmin[i] - buckets.minCrdDomain[i]) / buckets.delXs[i] - tolerance;
    const double b = (bmax[i] - buckets.minCrdDomain[i]) / buckets.delXs[i] + tolerance;
    const double n = buckets.numberDivs[i];
    // Kept inside [0, n] before the conversion: a box far outside the mesh meets no cell.
    lo[i] = static_cast<int>(std::clamp(std::floor(a), 0.0, n));
    // The upper end is exclusive, so it may reach n, while the last cell is n - 1.
    hi[i] = static_cast<int>(std::clamp(std::ceil(b), 0.0, n));
  }
}

}  // namespace

// Aims at buckets a fifth as wide as the mean cell of the mesh. A 2 by 1 box with 8 cells has h =
// sqrt(2 / 8) = 0.5, so buckets are 0.1 wide and the divisions are 20 and 10. That makes 200
// buckets, or 25 per mesh cell.
void deriveBucketDivisions(const std::vector<double>& minCrd, const std::vector<double>& maxCrd,
                           int dim, int numCells, std::vector<int>& divs) {
  if (static_cast<int>(minCrd.size()) < dim || static_cast<int>(maxCrd.size()) < dim)
    QB_FATAL("the grid box needs " + std::to_string(dim) + " coordinates per corner\n");
  if (numCells < 1) QB_FATAL("a grid without cells has no bucket divisions\n");
  double volume = 1.0;
  for (int i = 0; i < dim; ++i) volume *= maxCrd[i] - minCrd[i];
  const double h = std::pow(volume / numCells, 1.0 / dim);
  divs.resize(static_cast<std::size_t>(dim));
  for (int i = 0; i < dim; ++i) {
    // Rounding up makes the buckets slightly narrower than h / 5 where the side is not a multiple
    // of it.
    const double cells = std::ceil((maxCrd[i] - minCrd[i]) / (h / 5.0));
    // The comparison is negated so that a NaN, as from a box of zero volume, stops here too. The
    // upper limit is tested before the conversion because a double beyond the range of int has no
    // defined result.
    if (!(cells >= 1.0) || cells > static_cast<double>(kMaxInputEntries))
      QB_FATAL("the grid box over [" + std::to_string(minCrd[i]) + ", " +
               std::to_string(maxCrd[i]) + "] gives no sound bucket division\n");
    divs[i] = static_cast<int>(cells);
  }
}

// ---- spatial meshes ----

void SpatialMesh::setup(int newMeshT, int newSpaceDim, std::vector<double>& minCrd,
                        std::vector<double>& maxCrd, const std::vector<int>& order,
                        bool orderInIsHalfIntegrationOrder, std::vector<int>& divs,
                        const std::string& name, int meshNo, bool createPoints) {
  // This comes first because the build steps read the box, orders and divisions it stores. The
  // corner lists and divs are references: where they arrive empty and a mesh file is read, they go
  // back to the caller filled.
  initialize(newMeshT, newSpaceDim, minCrd, maxCrd, order, orderInIsHalfIntegrationOrder, divs,
             name, meshNo);
  switch (newMeshT) {
    case simplicial_elements:
    case simplicial_points:
      buildSimplicial();
      break;
    case structured_elements:
    case structured_points:
      buildStructured(createPoints);
      break;
    default:
      QB_FATAL("Invalid mesh option\n");
  }
  // The bounds are taken from the finished points, so this has to follow the build step.
  computePointBounds();
}

// Settles what the caller left open before anything is built. A mesh file, if there is one,
// supplies a missing dimension, box and division counts. The results are then checked, cut to the
// grid's dimension and stored together with the spans and basis orders.
void SpatialMesh::initialize(int newMeshT, int newSpaceDim, std::vector<double>& minCrd,
                             std::vector<double>& maxCrd, const std::vector<int>& order,
                             bool orderInIsHalfIntegrationOrder, std::vector<int>& divs,
                             const std::string& name, int meshNo) {
  if (newMeshT < 0 || newMeshT >= SpatialMeshT_SIZE) QB_FATAL("Invalid mesh option\n");
  // The orders are copied so that doubling leaves the caller's list alone. A half order of 2
  // becomes integration order 4, and the basis order computed at the end is 2 again.
  std::vector<int> orders = order;
  if (orderInIsHalfIntegrationOrder)
    for (int& o : orders) o *= 2;
  meshT = static_cast<SpatialMeshT>(newMeshT);
  const bool simplicial = meshT == simplicial_elements || meshT == simplicial_points;
  if (simplicial) {
    addNumberToFileName(name, meshName, meshNo, "_meshNo_", true);
    addNumberToFileName(name, meshNameWithIncrementedNo, meshNo + 1, "_meshNo_", false);
  }

  int dim = newSpaceDim;
  // Opening the file here is just a test that it exists. It is closed again before the mesh object
  // reads it by name.
  std::ifstream file(meshName);
  if (!meshName.empty() && file) {
    file.close();
    meshNameWOExt = removeExtension(meshName);
    const std::string extension = extensionOf(meshName);
    // The extension picks the reader and its fixed kind and dimension: 3 for meshn, 2 for mesho.
    // Another extension adopts no mesh here.
    if (extension == "meshn") {
      auto mesh = std::make_unique<PhyMeshNew>();
      mesh->m_meshType = 2;
      mesh->m_dim = 3;
      adoptPhyMesh(std::move(mesh));
    } else if (extension == "mesho") {
      auto mesh = std::make_unique<PhyMeshOld>();
      mesh->m_meshType = 1;
      mesh->m_dim = 2;
      adoptPhyMesh(std::move(mesh));
    }
    if (phyMesh) {
      phyMesh->setMeshFileNames(meshNameWOExt);
      phyMesh->readMesh();
      // The coordinate count of the first vertex becomes the global one. Structured grids built
      // later, the bucket mesh among them, pad their box corners to this count.
      if (!phyMesh->m_vertexCoords.empty())
        globalCrdSz() = static_cast<int>(phyMesh->m_vertexCoords.begin()->second.size());
      // A positive dimension from the caller wins over that of the mesh. The range test has to
      // come before the corner copies below, which use dim as an offset.
      if (dim <= 0) dim = phyMesh->m_dim;
      if (dim < 1 || dim > 3)
        QB_FATAL("the grid mesh " + meshName + " has the dimension " + std::to_string(dim) +
                 "\n");
      // The lower corner alone decides: if it is empty, both corners are taken from the mesh and a
      // given upper corner is replaced.
      if (minCrd.empty()) {
        minCrd.assign(phyMesh->m_xmin.begin(), phyMesh->m_xmin.begin() + dim);
        maxCrd.assign(phyMesh->m_xmax.begin(), phyMesh->m_xmax.begin() + dim);
      }
      // Derived counts leave through the reference, and PPGrid::setup passes them on to the bucket
      // mesh. The simplicial grid itself does not use them, since its numberDivs is cleared below
      // and later set to the cell count.
      if (divs.empty()) {
        const int n = phyMesh->numEntitiesOfDim(dim);
        QB_CHECK(n > 0, "the grid mesh " + meshName + " has no cell of dimension " +
                            std::to_string(dim) + "\n");
        deriveBucketDivisions(minCrd, maxCrd, dim, n, divs);
      }
    }
  }

  // Without a physics mesh a simplicial grid has nothing to build from.
  if (simplicial && !phyMesh) QB_FATAL("Option not implemented yet\n");
  // Without a mesh file a dimension of zero or less is still unresolved at this point and stops
  // here.
  spaceDim = dim;
  if (spaceDim < 1 || spaceDim > 3)
    QB_FATAL("a grid of dimension " + std::to_string(spaceDim) + " cannot be built\n");
  if (static_cast<int>(minCrd.size()) < spaceDim || static_cast<int>(maxCrd.size()) < spaceDim) {
    console() << "minCrdDomain\n";
    writeVectorDouble(console(), minCrd);
    console() << "\nmaxCrdDomain\n";
    writeVectorDouble(console(), maxCrd);
    console() << "\n";
    QB_FATAL("the grid box needs " + std::to_string(spaceDim) + " coordinates per corner\n");
  }
  // Longer corner lists are accepted, and the coordinates beyond spaceDim are dropped.
  minCrdDomain.assign(minCrd.begin(), minCrd.begin() + spaceDim);
  maxCrdDomain.assign(maxCrd.begin(), maxCrd.begin() + spaceDim);

  if (orders.empty()) QB_FATAL("a grid needs at least one integration order\n");
  if (simplicial) {
    // One order serves the whole simplex. The divisions stay empty until buildSimplicial knows the
    // number of cells.
    integrationPolyOrder.assign(1, orders[0]);
    numberDivs.clear();
  } else {
    // A direction without an order of its own uses the first one: orders 4 and 2 in three
    // dimensions become 4, 2, 4. Points grids get order 0 throughout, whatever was asked for.
    integrationPolyOrder.resize(static_cast<std::size_t>(spaceDim));
    for (int i = 0; i < spaceDim; ++i)
      integrationPolyOrder[i] =
          meshT == structured_points ? 0 : orders[i < static_cast<int>(orders.size()) ? i : 0];
    // Unlike the orders, the division counts have no fallback and must match the dimension
    // exactly.
    if (static_cast<int>(divs.size()) != spaceDim)
      QB_FATAL("a structured grid needs " + std::to_string(spaceDim) + " division counts, not " +
               std::to_string(divs.size()) + "\n");
    for (int d : divs)
      if (d < 1) QB_FATAL("a structured grid needs at least one cell per direction\n");
    numberDivs = divs;
    meshName = meshNameWOExt = meshNameWithIncrementedNo = "none";
  }
  spanCrdDomain.resize(static_cast<std::size_t>(spaceDim));
  for (int i = 0; i < spaceDim; ++i) spanCrdDomain[i] = maxCrdDomain[i] - minCrdDomain[i];
  // The basis order is half the integration order, because a product of two basis functions of
  // order p has order 2p.
  basisPolyOrder.resize(integrationPolyOrder.size());
  for (std::size_t i = 0; i < integrationPolyOrder.size(); ++i)
    basisPolyOrder[i] = integrationPolyOrder[i] / 2;
  // An odd order would lose a unit in the halving: 3 gives basis order 1, which belongs to
  // integration order 2. Structured grids are not held to this.
  if (simplicial && integrationPolyOrder[0] % 2 != 0) {
    console() << "integrationPolyOrder\n";
    writeVectorInt(console(), integrationPolyOrder);
    console() << "\n";
    QB_FATAL("integration order rather than basis order must have been provided in "
             "integrationPolyOrder\n");
  }
}

// Cuts the box into equal cells and gives each element the corners of its cell. With createPoints
// it also places tensor-product integration points in them. The bucket mesh is built without
// points and borrows those of the actual mesh afterwards.
void SpatialMesh::buildStructured(bool createPoints) {
  spanCrdPts = spanCrdDomain;
  delXs.resize(static_cast<std::size_t>(spaceDim));
  for (int i = 0; i < spaceDim; ++i) {
    delXs[i] = spanCrdDomain[i] / numberDivs[i];
    // The negated test also stops a NaN width. A box of zero or negative extent ends here, before
    // the widths are used as divisors in bucketCell and bucketRange.
    if (!(delXs[i] > 0.0) || !std::isfinite(delXs[i]))
      QB_FATAL("a structured grid over [" + std::to_string(minCrdDomain[i]) + ", " +
               std::to_string(maxCrdDomain[i]) + "] in direction " + std::to_string(i) +
               " has no cells of positive size\n");
  }
  minCrdPts.resize(static_cast<std::size_t>(spaceDim), 0.0);
  maxCrdPts.resize(static_cast<std::size_t>(spaceDim), 0.0);
  // Points grids shift the cells by half a width so that the cell midpoints fall on the grid
  // nodes. On [0, 1] with 4 divisions the width stays 0.25, there are 5 cells over [-0.125,
  // 1.125], and the midpoints are 0, 0.25, 0.5, 0.75 and 1.
  if (meshT == structured_points)
    for (int i = 0; i < spaceDim; ++i) {
      numberDivs[i] += 1;
      spanCrdDomain[i] += delXs[i];
      maxCrdDomain[i] += delXs[i] / 2;
      minCrdDomain[i] -= delXs[i] / 2;
    }
  // The counts must be final here, because points grids have just gained one cell per direction.
  setDirectionalSizes(numberDivs);

  std::vector<std::vector<double>> rulePts(static_cast<std::size_t>(spaceDim));
  std::vector<std::vector<double>> ruleWts(static_cast<std::size_t>(spaceDim));
  std::vector<int> ruleSizes(static_cast<std::size_t>(spaceDim));
  for (int i = 0; i < spaceDim; ++i) {
    // The rules are per direction and are computed once for the whole grid. An element has as many
    // points as the product of the rule sizes.
    unitIntervalRule(integrationPolyOrder[i], rulePts[i], ruleWts[i]);
    ruleSizes[i] = static_cast<int>(rulePts[i].size());
  }

  // A grid text written before any mesh set the vertex coordinate count must still hold its
  // element boxes when read back.
  if (globalCrdSz() < spaceDim) globalCrdSz() = spaceDim;
  const int crdCount = globalCrdSz();
  std::vector<int> m, q;
  for (int e = 0; e < datSize; ++e) {
    SpatialElement& element = dat[e];
    multiIndex(e, m);
    element.releasePoints();
    element.cellID = e;
    // An element owns the points it is given below. Without createPoints it must not delete, since
    // the points that bucketPoints puts in later belong to another mesh.
    element.deletePts = createPoints;
    element.facetIndex = element.order = element.dof = -1;
    // A box without simplex geometry: written as a "noSimp" record whose corners the element
    // reader takes with globalCrdSz coordinates, so the corners hold that many (0 beyond the
    // grid's dimensions).
    SliceSimplex& record = *element.spatialSimplexFlds;
    record.id = e;
    record.dimension = -1;
    record.crdCount = crdCount;
    record.ownFacetFlag = 1;
    record.lowerCorner.assign(static_cast<std::size_t>(crdCount), 0.0);
    record.upperCorner.assign(static_cast<std::size_t>(crdCount), 0.0);
    record.span = delXs;
    for (int i = 0; i < spaceDim; ++i) {
      // The corner is computed from the cell index instead of by adding widths up, so rounding
      // errors do not pile up along a row.
      record.lowerCorner[i] = m[i] * delXs[i] + minCrdDomain[i];
      record.upperCorner[i] = record.lowerCorner[i] + delXs[i];
    }
    // A bucket mesh needs no more than the boxes.
    if (!createPoints) continue;
    // Cells at the border of a points grid lie half outside the original box, so each border
    // direction halves the weight, and a corner in two dimensions keeps a quarter. In the example
    // on [0, 1] the weights are 0.125, three times 0.25 and 0.125, which add up to 1. There are at
    // least two cells per direction, so one direction never halves twice.
    double factor = 1.0;
    if (meshT == structured_points)
      for (int i = 0; i < spaceDim; ++i)
        if (m[i] == 0 || m[i] == numberDivs[i] - 1) factor *= 0.5;
    element.setDirectionalSizes(ruleSizes);
    for (int k = 0; k < element.datSize; ++k) {
      element.multiIndex(k, q);
      // The unique_ptr holds the point until its slot takes it over, so an exception in between
      // does not leak it.
      auto point = std::make_unique<SpatialPt>();
      point->spatialAlpha.resize(static_cast<std::size_t>(spaceDim));
      point->spatialX.resize(static_cast<std::size_t>(spaceDim));
      double weight = factor;
      for (int i = 0; i < spaceDim; ++i) {
        // spatialAlpha is the position within the cell from 0 to 1, and spatialX is the same point
        // in grid coordinates.
        point->spatialAlpha[i] = rulePts[i][q[i]];
        point->spatialX[i] = record.lowerCorner[i] + rulePts[i][q[i]] * delXs[i];
        // The product over the directions carries the cell size: a midpoint in a 0.5 by 0.25 cell
        // gets the weight 0.125.
        weight *= ruleWts[i][q[i]] * delXs[i];
      }
      point->spatial_quad_weight = weight;
      element.dat[k] = point.release();
    }
  }
}

// Makes one element per mesh cell of the grid's dimension. The cells are collected first, because
// the element count must be known before the element array can be sized. The points and weights of
// one reference rule are then mapped into each cell.
void SpatialMesh::buildSimplicial() {
  simpBasis = std::make_unique<SimplexBasis>();
  simpBasis->setup(spaceDim, basisPolyOrder[0], CARTPOLY, true);
  meshNameWOExt = removeExtension(meshName);
  if (!phyMesh) QB_FATAL("Option not implemented yet\n");

  struct Cell {
    std::int64_t id;
    int flag;
    std::vector<std::vector<double>> vertices;
  };
  std::vector<Cell> cells;
  for (const auto& [id, dim] : phyMesh->m_entityDim) {
    // Entities of another dimension, such as the edges and faces of a tetrahedral mesh, do not
    // become elements.
    if (dim != spaceDim) continue;
    Cell cell{id, 0, {}};
    const auto descriptor = phyMesh->m_entityDescriptor.find(id);
    // A cell without a descriptor keeps the flag 0.
    if (descriptor != phyMesh->m_entityDescriptor.end()) cell.flag = descriptor->second.getFlag();
    for (std::int64_t v : phyMesh->m_entityVertices.at(id)) {
      const auto coords = phyMesh->m_vertexCoords.find(v);
      if (coords == phyMesh->m_vertexCoords.end())
        QB_FATAL("the grid mesh " + meshName + " has no coordinates for vertex " +
                 std::to_string(v) + " of cell " + std::to_string(id) + "\n");
      cell.vertices.push_back(coords->second);
    }
    cells.push_back(std::move(cell));
  }
  if (meshT == simplicial_points) QB_FATAL("This option is not implemented yet.\n");

  const int count = static_cast<int>(cells.size());
  // A simplicial grid has a single index direction, so an element's position is its place in the
  // collected list.
  numberDivs.assign(1, count);
  setDirectionalSizes(numberDivs);

  blitz::Array<VECTOR, 1> rule;
  VECTOR weights;
  const int numPts = getQuadPts(spaceDim, integrationPolyOrder[0], rule, weights);
  // This is the volume of the unit simplex, 1/2 for a triangle and 1/6 for a tetrahedron. It
  // scales the point weights below.
  const double simplexFactor = 1.0 / factorial(spaceDim);
  // The number of polynomials up to order p in d variables is (d + p)! / (d! p!). For d = 2 and p
  // = 2 that is 24 / (2 * 2) = 6. Rounding to nearest keeps a quotient slightly below 6 from being
  // cut to 5.
  const int numBasis = static_cast<int>(
      std::lround(factorial(spaceDim + basisPolyOrder[0]) /
                  (factorial(spaceDim) * factorial(basisPolyOrder[0]))));

  // Cell ids need not run from 0 without gaps, so this map leads from an id to its element. It is
  // cleared so that no id of an earlier set-up remains.
  elementID2PosMap.clear();
  for (int k = 0; k < count; ++k) {
    SpatialElement& element = dat[k];
    element.releasePoints();
    element.cellID = cells[k].id;
    elementID2PosMap[cells[k].id] = k;
    element.facetIndex = -1;
    element.deletePts = true;
    element.order = basisPolyOrder[0];
    element.dof = numBasis;
    SliceSimplex& record = *element.spatialSimplexFlds;
    // The vertices must be set before the points are made, because the mapping and the weight
    // factor are read from the record's geometry. A degenerate cell stops the set-up.
    if (!record.setVertices(cells[k].vertices, false))
      QB_FATAL("the cell " + std::to_string(cells[k].id) + " of the grid mesh " + meshName +
               " is degenerate\n");
    record.id = cells[k].id;
    record.ownFacetFlag = cells[k].flag;
    // A simplex has one facet more than its dimension, such as 3 edges for a triangle.
    record.facetFlags.assign(static_cast<std::size_t>(spaceDim + 1), -1);

    element.setDirectionalSizes({numPts});
    VECTOR alpha(spaceDim), X;
    for (int j = 0; j < numPts; ++j) {
      auto point = std::make_unique<SpatialPt>();
      point->spatialAlpha.resize(static_cast<std::size_t>(spaceDim));
      for (int i = 0; i < spaceDim; ++i) alpha(i) = point->spatialAlpha[i] = rule(j)(i);
      // The rule's local coordinates become a point of this cell, so the same rule serves cells of
      // different shapes.
      record.geometry.localToGlobalCrd(alpha, X);
      point->spatialX.assign(X.begin(), X.end());
      point->spatial_quad_weight = weights(j) * record.geometry.omega2Alpha * simplexFactor;
      element.dat[j] = point.release();
    }
  }

  // The box of the cell vertices replaces the one given by the caller. The bucket mesh is laid
  // over this box, so it covers the elements even where the given box was smaller.
  if (count > 0 && numPts > 0) {
    minCrdDomain.assign(static_cast<std::size_t>(spaceDim), 0.0);
    maxCrdDomain.assign(static_cast<std::size_t>(spaceDim), 0.0);
    bool first = true;
    for (const Cell& cell : cells)
      for (const std::vector<double>& v : cell.vertices)
        for (int i = 0; i < spaceDim; ++i) {
          minCrdDomain[i] = first ? v[i] : std::min(minCrdDomain[i], v[i]);
          maxCrdDomain[i] = first ? v[i] : std::max(maxCrdDomain[i], v[i]);
          // The flag drops after the last coordinate of the first vertex, so that each direction
          // starts from that vertex. Dropping it sooner would compare the remaining directions
          // with the 0.0 filled in above.
          if (i == spaceDim - 1) first = false;
        }
    spanCrdDomain.resize(static_cast<std::size_t>(spaceDim));
    for (int i = 0; i < spaceDim; ++i) spanCrdDomain[i] = maxCrdDomain[i] - minCrdDomain[i];
  }
}

// Finds the box of the integration points, which can be smaller than the domain because the points
// may lie inside the cells.
void SpatialMesh::computePointBounds() {
  if (datSize > 0 && dat[0].datSize > 0) {
    minCrdPts.assign(static_cast<std::size_t>(spaceDim), 0.0);
    maxCrdPts.assign(static_cast<std::size_t>(spaceDim), 0.0);
    bool first = true;
    for (const SpatialElement& element : dat)
      for (const SpatialPt* point : element.dat) {
        if (point == nullptr) continue;
        // Extra coordinates are ignored, but a missing one would be read beyond the end of the
        // list.
        if (static_cast<int>(point->spatialX.size()) < spaceDim)
          QB_FATAL("a grid point has " + std::to_string(point->spatialX.size()) +
                   " coordinates in a mesh of dimension " + std::to_string(spaceDim) + "\n");
        for (int i = 0; i < spaceDim; ++i) {
          const double x = point->spatialX[i];
          minCrdPts[i] = first ? x : std::min(minCrdPts[i], x);
          maxCrdPts[i] = first ? x : std::max(maxCrdPts[i], x);
        }
        first = false;
      }
  }
  spanCrdPts.resize(minCrdPts.size());
  for (std::size_t i = 0; i < minCrdPts.size() && i < maxCrdPts.size(); ++i)
    spanCrdPts[i] = maxCrdPts[i] - minCrdPts[i];
}

// Gives a separate clone of the template to points that have no data or data of the empty kind.
// Data of another kind is kept, so calling this again does not wipe stored values.
void SpatialMesh::assignPointData(const GenPtData* pointTemplate) {
  for (SpatialElement& element : dat)
    for (SpatialPt* point : element.dat) {
      if (point == nullptr) continue;
      if (point->gpd && point->gpd->gpdt != gpdt_empty) continue;
      point->gpd = cloneGenPtData(pointTemplate);
    }
}

// Returns the cell numbers per direction, always within the mesh. Points outside go to the nearest
// border cell. On [0, 1] with 4 cells, x = 1 gives 4 and is pulled back to 3, so the upper border
// belongs to the last cell.
void SpatialMesh::bucketCell(const std::vector<double>& x, std::vector<int>& cell) const {
  cell.resize(static_cast<std::size_t>(spaceDim));
  for (int i = 0; i < spaceDim; ++i) {
    double c = std::floor((x[i] - minCrdDomain[i]) / delXs[i]);
    // A NaN passes through clamp unchanged, and its conversion to int is undefined, so it is
    // replaced first.
    if (std::isnan(c)) c = 0.0;
    cell[i] = static_cast<int>(std::clamp(c, 0.0, static_cast<double>(numberDivs[i] - 1)));
  }
}

// Sorts the points of the actual mesh into the buckets as borrowed pointers. The lists are
// gathered first so that a bucket can be sized once. Null slots are left out.
void SpatialMesh::bucketPoints(SpatialMesh& actual) {
  std::vector<std::vector<SpatialPt*>> lists(static_cast<std::size_t>(datSize));
  std::vector<int> cell;
  for (SpatialElement& element : actual.dat)
    for (SpatialPt* point : element.dat) {
      if (point == nullptr) continue;
      if (static_cast<int>(point->spatialX.size()) < spaceDim)
        QB_FATAL("a grid point with " + std::to_string(point->spatialX.size()) +
                 " coordinates cannot go to a bucket of dimension " + std::to_string(spaceDim) +
                 "\n");
      bucketCell(point->spatialX, cell);
      int linear = 0;
      // bucketCell keeps the cell numbers in range, so the index needs no test of its own.
      for (int i = 0; i < spaceDim; ++i) linear += cell[i] * strides[i];
      lists[linear].push_back(point);
    }
  // Buckets without points are reset as well, so a repeated call leaves nothing from the previous
  // lists.
  for (int c = 0; c < datSize; ++c) {
    SpatialElement& bucket = dat[c];
    bucket.releasePoints();
    // The points belong to the elements of the actual mesh. Deleting them here too would free them
    // twice.
    bucket.deletePts = false;
    bucket.setDirectionalSizes({static_cast<int>(lists[c].size())});
    std::copy(lists[c].begin(), lists[c].end(), bucket.dat.begin());
  }
}

// ---- grids ----

void PPGrid::setup(int newMeshT, int spaceDim, std::vector<double>& minCrd,
                   std::vector<double>& maxCrd, const std::vector<int>& order,
                   bool orderInIsHalfIntegrationOrder, std::vector<int>& divs,
                   const std::string& name, int newMeshNo, const GenPtData* pointTemplate,
                   double tolerance) {
  meshNo = newMeshNo;
  // The grid keeps its own clone because callers such as setupFrom destroy their template on
  // return.
  initialPts_gpd = cloneGenPtData(pointTemplate);
  actualMesh.setup(newMeshT, spaceDim, minCrd, maxCrd, order, orderInIsHalfIntegrationOrder, divs,
                   name, newMeshNo, true);
  // divs may have been filled from the mesh file by the call above, so the two steps cannot be
  // swapped.
  finishSetup(divs, tolerance);
}

// The order matters: registration needs the bucket mesh, and the bucket mesh needs the finished
// points and box of the actual mesh. The tolerance is counted in bucket widths, not in lengths.
void PPGrid::finishSetup(const std::vector<int>& divs, double tolerance) {
  actualMesh.assignPointData(initialPts_gpd.get());
  buildSearchMesh(divs);
  registerElementsInBuckets(tolerance);
}

// Rebuilds a grid from the source's initalizer, not from its points: stored values are not carried
// over, and the new points start from fresh data of kind genPtDataT. A negative newMeshNo keeps
// the source's number.
void PPGrid::setupFrom(const PPGrid& source, int newMeshNo) {
  initalizer = source.initalizer;
  if (newMeshNo >= 0) initalizer.meshNo = newMeshNo;
  const std::unique_ptr<GenPtData> pointTemplate = createGenPtData(initalizer.genPtDataT);
  // setup receives references into this grid's own initalizer. A box or division list that was
  // empty is therefore stored there once derived, and a later setupFrom passes it on as given.
  PPGridInitializer& i = initalizer;
  setup(i.meshT, i.spaceDim, i.minCrdDomain, i.maxCrdDomain, i.order,
        i.orderInIsHalfIntegrationOrder, i.numberDivs, i.meshName, i.meshNo, pointTemplate.get(),
        1e-6);
}

void PPGrid::setupFromStream(std::istream& in, int newMeshNo) {
  PPGridInitializer read;
  in >> read;
  // The record is read into a separate object first, so nothing of the previous initalizer mixes
  // with it.
  initalizer = read;
  if (newMeshNo >= 0) initalizer.meshNo = newMeshNo;
  const std::unique_ptr<GenPtData> pointTemplate = createGenPtData(initalizer.genPtDataT);
  PPGridInitializer& i = initalizer;
  setup(i.meshT, i.spaceDim, i.minCrdDomain, i.maxCrdDomain, i.order,
        i.orderInIsHalfIntegrationOrder, i.numberDivs, i.meshName, i.meshNo, pointTemplate.get(),
        1e-6);
}

// Prepares the projection between nodal and Gauss-point values. A gtd_gp grid needs none and
// returns false with nothing changed. The actual mesh must already be set up, since its element
// count and interval are used here.
bool PPGrid::setupContinuousFEM(bool left, bool right, double leftValue, double rightValue) {
  if (initalizer.grid_dof_type == gtd_gp) return false;
  leftDirichlet = left;
  rightDirichlet = right;
  leftDirichletValue = leftValue;
  rightDirichletValue = rightValue;
  // This kind of grid overrides the caller's boundary flags. The two values are stored all the
  // same.
  if (initalizer.grid_dof_type == gtd_cfem_woDirichlet) leftDirichlet = rightDirichlet = false;
  if (initalizer.order.empty()) QB_FATAL("a continuous-FEM grid needs an order\n");
  if (actualMesh.minCrdDomain.empty() || actualMesh.maxCrdDomain.empty())
    QB_FATAL("a continuous-FEM grid needs the interval of its mesh\n");
  cfem = std::make_unique<ContinuousFEM1D>();
  // The Gauss-point values of the projection are the grid's point values: within an element they
  // must run in the order of the grid's points, which is taken from the first element.
  for (bool reversed : {false, true}) {
    // The first pass keeps the rule's own order, and the second runs when that order opposes the
    // grid's.
    cfem->setup(initalizer.order[0], actualMesh.datSize, leftDirichlet, rightDirichlet,
                leftDirichletValue, rightDirichletValue, actualMesh.minCrdDomain[0],
                actualMesh.maxCrdDomain[0], false, reversed);
    // The reversed pass is final. With fewer than two points there is no direction to compare, so
    // the first pass stands.
    if (reversed || actualMesh.datSize == 0 || actualMesh.dat[0].datSize < 2 ||
        cfem->gaussPts.size() < 2)
      break;
    const SpatialElement& first = actualMesh.dat[0];
    const bool gridRises = first.dat[0]->spatialX[0] < first.dat[first.datSize - 1]->spatialX[0];
    const bool ruleRises = cfem->gaussPts.front() < cfem->gaussPts.back();
    if (gridRises == ruleRises) break;
  }
  return true;
}

// A structured grid serves as its own bucket mesh, while a simplicial one gets a separate mesh
// built over its box. ownsStructuredMesh tells the two apart.
void PPGrid::buildSearchMesh(const std::vector<int>& divs) {
  // The mesh is deleted just when it is owned, since otherwise the pointer may refer to the member
  // actualMesh. Clearing pointer and flag at once leaves nothing dangling if the build below
  // stops.
  if (ownsStructuredMesh) delete structuredMesh;
  structuredMesh = nullptr;
  ownsStructuredMesh = false;
  if (actualMesh.meshT == structured_elements || actualMesh.meshT == structured_points) {
    structuredMesh = &actualMesh;
    return;
  }
  auto buckets = std::make_unique<SpatialMesh>();
  // setup takes these lists by non-const reference, so copies protect the values of the actual
  // mesh.
  std::vector<double> minCrd = actualMesh.minCrdDomain, maxCrd = actualMesh.maxCrdDomain;
  std::vector<int> bucketDivs = divs;
  // The orders are already integration orders, hence no doubling. The single order of a simplicial
  // mesh serves each direction, and no points are created because they are borrowed next.
  buckets->setup(structured_elements, actualMesh.spaceDim, minCrd, maxCrd,
                 actualMesh.integrationPolyOrder, false, bucketDivs, actualMesh.meshName, meshNo,
                 false);
  buckets->bucketPoints(actualMesh);
  buckets->computePointBounds();
  structuredMesh = buckets.release();
  ownsStructuredMesh = true;
}

// Lists in each bucket the elements whose box meets it. Such a list holds candidates, not hits:
// the box of a triangle also covers buckets that the triangle does not touch.
void PPGrid::registerElementsInBuckets(double tolerance) {
  if (actualMesh.meshT == structured_elements || actualMesh.meshT == structured_points) return;
  if (structuredMesh == nullptr) QB_FATAL("a grid registers its elements after its bucket mesh\n");
  SpatialMesh& buckets = *structuredMesh;
  const int d = buckets.spaceDim;
  if (d < 1 || d > 3) QB_FATAL("space dimension is not implemented\n");
  std::vector<int> lo, hi;
  for (int k = 0; k < actualMesh.datSize; ++k) {
    const SliceSimplex& record = *actualMesh.dat[k].spatialSimplexFlds;
    if (static_cast<int>(record.lowerCorner.size()) < d ||
        static_cast<int>(record.upperCorner.size()) < d)
      QB_FATAL("the grid element " + std::to_string(actualMesh.dat[k].cellID) +
               " has no box of " + std::to_string(d) + " coordinates to register\n");
    bucketRange(buckets, record.lowerCorner, record.upperCorner, tolerance, lo, hi);
    // Missing directions get the range [0, 1), so the triple loop passes through them once. In two
    // dimensions the ranges [1, 3) and [0, 2) give 2 * 2 * 1 = 4 buckets.
    lo.resize(3, 0);
    hi.resize(3, 1);
    for (int a = lo[0]; a < hi[0]; ++a)
      for (int b = lo[1]; b < hi[1]; ++b)
        for (int c = lo[2]; c < hi[2]; ++c) {
          int linear = a * buckets.strides[0];
          // The strides of missing directions are not read, as the mesh may have none.
          if (d > 1) linear += b * buckets.strides[1];
          if (d > 2) linear += c * buckets.strides[2];
          // What is stored is the position in actualMesh.dat, not the cell ID. An element can
          // appear in several buckets.
          buckets.dat[linear].possOfActualElements.push_back(k);
        }
  }
}

}  // namespace qb

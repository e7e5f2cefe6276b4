// Integration cells of a spacetime triangle (1+1 D) and tetrahedron (2+1 D), interior and facet
// cells, element bases of order p = 1..4.
//
// Basis-value cache: building the cached basis values of every quadrature point (values and first
// spacetime derivatives, reset first as a rebuild does) against the batched evaluation of the same
// basis at the same points (values and first derivatives along the basis directions, into
// caller-owned tables). The smoke run checks that both give the same values, that the cached
// derivatives are the batched ones through the cell's inverse map, and that a rebuild allocates
// nothing.
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/coordmanager.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phybasiselement.h"
#include "numerics/phygauss.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

// ---- shared set-up: a natural-mode element on one simplex and the points of a cell ----

struct Shape {
  const char* name;
  int spaceDim;
  bool tetrahedron;
};

const Shape kShapes[] = {{"triangle", 1, false}, {"tetrahedron", 2, true}};

// The element of the complex's cell with one basis, the natural polynomials of order p; its
// physics ask for values and first derivatives of every coordinate part.
void setUpElement(PhyElementBase& element, const newMesh::CellH& cell, int dim, int p) {
  element.initFromCells({cell}, 0, naturalM);
  qbtest::linkElementCells(element, 0);
  qbtest::setNaturalBasis(element, dim, p);
  DerivOrderFlags request(runCoordManager().numParts);
  request.computeH = 1;
  request.computeDerOrderMax = 0;
  request.setAllFirst(1);
  element.descProp.interiorCompL = request;
  element.descProp.facetCompL = request;
}

// The quadrature points of order 2p of the element's interior (facet false) or of the facet of
// its first facet cell, as points of that cell, with their natural coordinates in the element's
// simplex.
struct CellPoints {
  std::vector<std::unique_ptr<ptCoords>> points;
  blitz::Array<VECTOR, 1> alpha;
};

void makeCellPoints(const PhyElementBase& element, const newMesh::CellH& cell, bool facet, int p,
                    CellPoints& out) {
  std::vector<std::vector<double>> V;
  collectCellVertexCoords(cell, V);
  const int d = static_cast<int>(V.size()) - 1;
  const int f = facet ? element.elementCellAccess(false, 0)->facetIndex() : -1;
  blitz::Array<VECTOR, 1> rule;
  VECTOR weights;
  const int n = getQuadPts(facet ? d - 1 : d, 2 * p, rule, weights);
  out.alpha.resize(n);
  out.points.clear();
  for (int q = 0; q < n; ++q) {
    // Barycentric coordinates in the element's simplex; a facet point has lambda_f = 0 and the
    // facet rule's coordinates on the other vertices.
    std::vector<double> lambda(static_cast<std::size_t>(d + 1), 0.0);
    const VECTOR& r = rule(q);
    std::vector<double> mu(static_cast<std::size_t>(r.extent(0) + 1));
    double sum = 0.0;
    for (int j = 0; j < r.extent(0); ++j) sum += (mu[static_cast<std::size_t>(j + 1)] = r(j));
    mu[0] = 1.0 - sum;
    for (int j = 0, k = 0; j <= d; ++j)
      if (j != f) lambda[static_cast<std::size_t>(j)] = mu[static_cast<std::size_t>(k++)];
    out.alpha(q).resize(d);
    for (int j = 0; j < d; ++j) out.alpha(q)(j) = lambda[static_cast<std::size_t>(j + 1)];
    std::vector<double> X(V[0].size(), 0.0);
    for (int j = 0; j <= d; ++j)
      for (std::size_t a = 0; a < X.size(); ++a)
        X[a] += lambda[static_cast<std::size_t>(j)] * V[static_cast<std::size_t>(j)][a];

    auto point = std::make_unique<ptCoords>();
    if (facet) {
      point->setInteriorCell(nullptr);
      point->eCrdFacet.resize(1);
      point->eCrdFacet[0].pei = element.elementCellAccess(false, 0);
      point->eCrdFacet[0].XC = &point->XC;
    } else {
      point->setInteriorCell(element.elementCellAccess(true, 0));
    }
    point->setCartesianCrd(X);
    out.points.push_back(std::move(point));
  }
}

// ---- basis-value cache against the batched evaluation ----

void cacheAgainstBatched(qbbench::Report& rep, const qbbench::Options& opt) {
  for (const Shape& shape : kShapes) {
    qbtest::ElementRun run(shape.spaceDim, true);
    qbtest::PhysicsComplex mesh =
        shape.tetrahedron ? qbtest::PhysicsComplex::tetrahedron() : qbtest::PhysicsComplex::twoTriangles();
    const newMesh::CellH cell = mesh.top(shape.tetrahedron ? 0 : 1);
    const int d = shape.spaceDim + 1;
    const CoordManager& manager = runCoordManager();
    for (int facet = 0; facet < 2; ++facet) {
      for (int p = 1; p <= 4; ++p) {
        PhyElementBase element;
        setUpElement(element, cell, d, p);
        CellPoints cellPoints;
        makeCellPoints(element, cell, facet == 1, p, cellPoints);
        const int nq = static_cast<int>(cellPoints.points.size());
        const PhyBasis& basis = element.dBasis[0].BASE;
        const int dof = basis.dof;
        std::vector<CellBasisValues> cache(static_cast<std::size_t>(nq));
        std::vector<double> values(static_cast<std::size_t>(nq * dof));
        std::vector<double> first(static_cast<std::size_t>(nq * dof * d));

        auto ours = [&] {
          for (int q = 0; q < nq; ++q) {
            CellBasisValues& entry = cache[static_cast<std::size_t>(q)];
            entry.reset();
            entry.buildFromCoords(*cellPoints.points[static_cast<std::size_t>(q)]);
          }
          qbbench::keep(cache[0].computed);
        };
        auto base = [&] {
          basis.evaluateAtPoints(cellPoints.alpha, values.data(), first.data());
          qbbench::keep(values[0]);
        };
        ours();
        base();

        // Same values; the cached derivatives are the batched ones through the inverse map.
        const CellCrd& block0 = facet == 1 ? cellPoints.points[0]->eCrdFacet[0]
                                           : cellPoints.points[0]->eCrdInterior;
        const blitz::Array<double, 2>& G = block0.geometry.geomPropPtr->grad_dAlpha_dX;
        double worst = 0.0;
        for (int q = 0; q < nq; ++q) {
          const CellBasisValues& entry = cache[static_cast<std::size_t>(q)];
          const BasisPointValues& r =
              facet == 1 ? entry.facets[0].values[0] : entry.interior.values[0];
          for (int k = 0; k < dof; ++k) {
            const std::size_t at = static_cast<std::size_t>(q * dof + k);
            worst = std::max(worst, std::fabs(r.vals(k) - values[at]));
            for (int part = 0; part < manager.numParts; ++part) {
              const std::vector<int>& crds = manager.parts[static_cast<std::size_t>(part)].indices;
              for (std::size_t i = 0; i < crds.size(); ++i) {
                double expected = 0.0;
                for (int j = 0; j < d; ++j) expected += first[at * d + j] * G(j, crds[i]);
                worst = std::max(worst, std::fabs(r.dVals[static_cast<std::size_t>(part)][i](k) -
                                                  expected));
              }
            }
          }
        }
        const std::string name = std::string(shape.name) + (facet == 1 ? " facet" : " interior") +
                                 " p=" + std::to_string(p) + ", " + std::to_string(nq) +
                                 " points x " + std::to_string(dof) + " functions";
        rep.check(worst < 1e-11, name + ": cache equals the batched values and derivatives");
        const qbtest::AllocationWatch watch;
        ours();
        const std::uint64_t allocations = watch.count();
        rep.check(allocations == 0, name + ": a rebuild allocates nothing");
        rep.add(qbbench::comparePair("cache build, " + name, opt, ours, base));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  registerPhysicsCore();
  qbtest::ScopedScalarPhysics physicsMaker;
  qbbench::Report rep("Integration cells: basis-value cache against the batched evaluation", opt);
  cacheAgainstBatched(rep, opt);
  return rep.finish();
}

// Tensor-field computations of a physics: the value and the spatial gradient of a scalar and of a
// three-component field of order p = 1..4 at every quadrature point (order 2p) of one spacetime
// triangle (1+1 D) and one spacetime tetrahedron (2+1 D), through the dispatch tables into one
// reused field-value holder, against plain dot products of the same cached basis rows with the
// same coefficients in the same order. The smoke run checks that both give the same numbers, that
// the derivative rows are the cached basis rows, and that a warm pass allocates nothing.
#include <cmath>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/coordmanager.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phygauss.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

struct Shape {
  const char* name;
  int spaceDim;
  bool tetrahedron;
};

const Shape kShapes[] = {{"triangle", 1, false}, {"tetrahedron", 2, true}};

// The interior quadrature points of order 2p of the element's simplex, with the cached basis
// values (values and first derivatives of every coordinate part) of each.
struct CellPoints {
  std::vector<std::unique_ptr<ptCoords>> points;
  std::vector<CellBasisValues> shapes;
};

void makeInteriorPoints(const PhyElementBase& element, const newMesh::CellH& cell, int p,
                        CellPoints& out) {
  std::vector<std::vector<double>> V;
  collectCellVertexCoords(cell, V);
  const int d = static_cast<int>(V.size()) - 1;
  blitz::Array<VECTOR, 1> rule;
  VECTOR weights;
  const int n = getQuadPts(d, 2 * p, rule, weights);
  for (int q = 0; q < n; ++q) {
    std::vector<double> lambda(static_cast<std::size_t>(d + 1));
    double sum = 0.0;
    for (int j = 0; j < d; ++j) sum += (lambda[static_cast<std::size_t>(j + 1)] = rule(q)(j));
    lambda[0] = 1.0 - sum;
    std::vector<double> X(V[0].size(), 0.0);
    for (int j = 0; j <= d; ++j)
      for (std::size_t a = 0; a < X.size(); ++a)
        X[a] += lambda[static_cast<std::size_t>(j)] * V[static_cast<std::size_t>(j)][a];
    auto point = std::make_unique<ptCoords>();
    point->setInteriorCell(element.elementCellAccess(true, 0));
    point->setCartesianCrd(X);
    out.points.push_back(std::move(point));
  }
  out.shapes.resize(out.points.size());
  for (std::size_t q = 0; q < out.points.size(); ++q) out.shapes[q].buildFromCoords(*out.points[q]);
}

phyField component(int start, int dof, int seed) {
  phyField f;
  f.pBasisIndex = 0;
  f.pDof.pos.resize(2);
  f.pDof.pos = 0, start;
  f.pDof.dof = dof;
  f.pCoef.resize(dof);
  for (int k = 0; k < dof; ++k) f.pCoef(k) = std::sin(0.7 * k + 1.3 * seed) + 0.05 * seed;
  return f;
}

// The baseline's dot product: the same grouping as the computations (groups of four summed left
// to right into one sum, then the rest), written out on contiguous arrays.
inline double plainDot(const double* v, const double* c, int n) {
  double sum = 0.0;
  int k = 0;
  for (; k + 4 <= n; k += 4) sum += v[k] * c[k] + v[k + 1] * c[k + 1] + v[k + 2] * c[k + 2] + v[k + 3] * c[k + 3];
  for (; k < n; ++k) sum += v[k] * c[k];
  return sum;
}

void tensorFieldsAgainstDotProducts(qbbench::Report& rep, const qbbench::Options& opt) {
  initPhysicsDispatchTables();
  for (const Shape& shape : kShapes) {
    qbtest::ElementRun run(shape.spaceDim, true);
    qbtest::PhysicsComplex mesh = shape.tetrahedron ? qbtest::PhysicsComplex::tetrahedron()
                                                    : qbtest::PhysicsComplex::triangle();
    const newMesh::CellH cell = mesh.top(0);
    const CoordManager& manager = runCoordManager();
    const int space = manager.spaceIndex;
    const int d = shape.spaceDim;
    for (int p = 1; p <= 4; ++p) {
      PhyElementBase element;
      element.initFromCells({cell}, 0, naturalM);
      qbtest::linkElementCells(element, 0);
      qbtest::setNaturalBasis(element, d + 1, p);
      DerivOrderFlags request(manager.numParts);
      request.computeH = 1;
      request.computeDerOrderMax = 0;
      request.setAllFirst(1);
      element.descProp.interiorCompL = request;
      CellPoints cellPoints;
      makeInteriorPoints(element, cell, p, cellPoints);
      const int nq = static_cast<int>(cellPoints.points.size());
      const int dof = element.dBasis[0].BASE.dof;

      PhyTensorField scalar;
      scalar.pFld = pf_T;
      scalar.fieldTensor.setOrderType(0, tenFULL);
      scalar.fieldTensor() = component(0, dof, 1);
      PhyTensorField vec;
      vec.pFld = pf_Vel;
      vec.fieldTensor.setOrderDimType(1, 3, tenFULL);
      for (int i = 0; i < 3; ++i) vec.fieldTensor(i) = component(dof * (1 + i), dof, 2 + i);
      std::vector<const phyField*> comps = {&scalar.fieldTensor()};
      for (int i = 0; i < 3; ++i) comps.push_back(&vec.fieldTensor(i));

      const PhyFldC kSV(pf_T, Val), kSD(pf_T, DX), kVV(pf_Vel, Val), kVD(pf_Vel, DX);
      PhyFieldVals holder(&element, qbtest::descriptorOf(1));
      const ValDValReq both{true, true};
      // Per point: value and gradient of every component, in the order of comps.
      const int resultsPerPoint = 4 * (1 + d);
      std::vector<double> oursOut(static_cast<std::size_t>(nq * resultsPerPoint));
      std::vector<double> baseOut(oursOut.size());

      auto ours = [&] {
        double* out = oursOut.data();
        for (int q = 0; q < nq; ++q) {
          holder.cVal.init(0, 0, true);
          ptCoords& crds = *cellPoints.points[static_cast<std::size_t>(q)];
          CellBasisValues& shapes = cellPoints.shapes[static_cast<std::size_t>(q)];
          const PhyTensorFieldOp value = PhyTensorFieldCompute[Val];
          const PhyTensorFieldOp gradient = PhyTensorFieldCompute[DX];
          value(scalar, crds, holder, shapes, -1, both, 0);
          gradient(scalar, crds, holder, shapes, -1, both, 0);
          value(vec, crds, holder, shapes, -1, both, 0);
          gradient(vec, crds, holder, shapes, -1, both, 0);
          PhyFldCValueMap& vals = holder.cVal.eI.eVals;
          const vTensor<double>& sv = vals[kSV];
          const vTensor<double>& sd = vals[kSD];
          const vTensor<double>& vv = vals[kVV];
          const vTensor<double>& vd = vals[kVD];
          *out++ = sv();
          for (int k = 0; k < d; ++k) *out++ = sd(k);
          for (int i = 0; i < 3; ++i) {
            *out++ = vv(i);
            for (int k = 0; k < d; ++k) *out++ = vd(i, k);
          }
        }
        qbbench::keep(oursOut[0]);
      };
      auto base = [&] {
        double* out = baseOut.data();
        for (int q = 0; q < nq; ++q) {
          const BasisPointValues& r = cellPoints.shapes[static_cast<std::size_t>(q)].interior.values[0];
          const std::vector<VECTOR>& first = r.dVals[static_cast<std::size_t>(space)];
          for (const phyField* c : comps) {
            const double* coef = c->pCoef.data();
            *out++ = plainDot(r.vals.data(), coef, dof);
            for (int k = 0; k < d; ++k)
              *out++ = plainDot(first[static_cast<std::size_t>(k)].data(), coef, dof);
          }
        }
        qbbench::keep(baseOut[0]);
      };
      ours();
      base();

      const std::string name = std::string(shape.name) + " p=" + std::to_string(p) + ", " +
                               std::to_string(nq) + " points x " + std::to_string(dof) +
                               " functions";
      double worst = 0.0;
      for (std::size_t i = 0; i < oursOut.size(); ++i)
        worst = std::max(worst, std::fabs(oursOut[i] - baseOut[i]));
      rep.check(worst <= 1e-12, name + ": values and gradients equal the plain dot products");
      // The rows of the last point are views of its cached basis rows on each component's range.
      const BasisPointValues& last = cellPoints.shapes.back().interior.values[0];
      const dTensor& rows = holder.cVal.eI.eDValDeI[kVD];
      bool views = rows.lims(0) == dof && rows.lims(1) == 4 * dof;
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < d; ++k)
          views = views && rows.tensor(i, k).values.data() ==
                               last.dVals[static_cast<std::size_t>(space)][static_cast<std::size_t>(k)].data();
      rep.check(views, name + ": derivative rows view the cached basis rows");
      // The holder's init empties its maps; the next point's tensors, rows and limits come from
      // kept storage, so a warm pass allocates nothing.
      const qbtest::AllocationWatch watch;
      ours();
      const auto allocations = watch.count();
      rep.check(allocations == 0, name + ": a warm pass allocates nothing (" +
                                      std::to_string(allocations) + " allocations in " +
                                      std::to_string(nq) + " points)");
      rep.add(qbbench::comparePair("value and gradient, " + name, opt, ours, base));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  registerPhysicsCore();
  qbtest::ScopedScalarPhysics physicsMaker;
  qbbench::Report rep("Tensor-field computations: tables into a reused holder against plain dot "
                      "products",
                      opt);
  tensorFieldsAgainstDotProducts(rep, opt);
  return rep.finish();
}

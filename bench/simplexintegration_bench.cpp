// Integration over level-3 post-processing simplices: PhySimplex::integrate over sub-tetrahedra of
// jittered 2+1-D tetrahedral elements with the test physics (polynomial reference values), at
// orders 2, 4 and 6, against a plain loop that makes the same field evaluations at the same
// precomputed points and sums weight x value. Also one level-set cut of a tetrahedron.
//
// The smoke run checks that both sides give the same integrals, that the constant integrates to
// the pieces' measure, and that an integration allocates per simplex the same at two orders (no
// allocation per quadrature point).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "numerics/gcellgeomprop.h"
#include "numerics/phyinnerproductprojection.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyelement.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/quadraturetables.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "postprocess/phypostprocess.h"
#include "postprocess/simplexsolver.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// Reference values 1, x t and y^2 at a point (x, y, t).
class PolynomialPhysics : public qbtest::ScalarTestPhysics {
public:
  int computeExactSolutionValues(ptCoords& crds, PhyFieldVals&, int, PhyIntCellBASE*,
                                 CellBasisValues&, std::vector<vTensor<double>>& values, intStage,
                                 const ppComputeFlag*) override {
    crds.update();
    const std::vector<double>& X = crds.XC.X;
    values.resize(3);
    for (vTensor<double>& v : values)
      if (v.isEmpty()) v = qbtest::scalarOf(0.0);
    values[0]() = 1.0;
    values[1]() = X[0] * X[2];
    values[2]() = X[1] * X[1];
    return 3;
  }
};

std::unique_ptr<PhyPhysics> makePolynomialPhysics(int subConfigIndex) {
  auto physics = std::make_unique<PolynomialPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The four sub-tetrahedra of a tetrahedron around a jittered inner point.
std::vector<std::vector<std::vector<double>>> subTetrahedra(const double (&c)[4][3],
                                                             std::mt19937& rng) {
  std::uniform_real_distribution<double> w(0.15, 0.35);
  double b[4];
  double sum = 0.0;
  for (double& v : b) sum += (v = w(rng));
  std::vector<double> inner(3, 0.0);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) inner[static_cast<std::size_t>(k)] += b[i] / sum * c[i][k];
  std::vector<std::vector<std::vector<double>>> out;
  for (int skip = 0; skip < 4; ++skip) {
    std::vector<std::vector<double>> tet;
    for (int i = 0; i < 4; ++i)
      if (i != skip) tet.push_back({c[i][0], c[i][1], c[i][2]});
    tet.push_back(inner);
    out.push_back(tet);
  }
  return out;
}

double tetVolume(const std::vector<std::vector<double>>& v) {
  double u[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) u[i][k] = v[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(k)] - v[0][static_cast<std::size_t>(k)];
  return std::fabs(u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                   u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                   u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0])) /
         6.0;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Post-processing simplices: integration over level-3 pieces and a cut", opt);
  qbtest::ScopedScalarPhysics scoped;
  registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makePolynomialPhysics);
  installPpComputeFlagHandlers();
  fillComputeIntegrandTable();

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (auto& c : corners)
    for (double& x : c) x += jitter(rng);
  qbtest::CellPatch patch(2, qbtest::PhysicsComplex::tetrahedronAt(corners), 1);
  qbtest::RunQuadratureTables tables(6, 6, 8);
  std::unique_ptr<PhyIntCellBASE> interior = patch.interiorCell(0);
  PhyElementBase& element = patch.element(0);
  element.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();

  std::vector<PhySimplex> pieces;
  for (const auto& tet : subTetrahedra(corners, rng)) {
    PhySimplex s;
    s.level = simSubSimplexL;
    s.pe = &element;
    s.pei = element.interiorCellsBase[0];
    s.intCells = {interior.get()};
    s.numIntCells = 1;
    s.setVertexCoordinates(tet);
    pieces.push_back(s);
  }
  PhyPostProcessFields fields({interior.get()}, intSFreePostProcess, 0);

  for (int order : {2, 4, 6}) {
    std::vector<vTensor<double>> out;
    double oursSum = 0.0;
    auto ours = [&] {
      for (PhySimplex& s : pieces) {
        s.integrate(fields, out, order, Omega, 0);
        oursSum = out[1]();
      }
      qbbench::keep(oursSum);
    };
    // The baseline: the same points, made once per piece, and a plain weighted sum.
    std::vector<std::unique_ptr<GeomCellSet>> sets;
    std::vector<std::unique_ptr<PhyQuadBasisData>> quads;
    for (PhySimplex& s : pieces) {
      s.computeGeomProp();
      sets.push_back(std::make_unique<GeomCellSet>(*interior, s.geomProp.get()));
      std::vector<GeomCellSet*> list = {sets.back().get()};
      quads.push_back(std::make_unique<PhyQuadBasisData>(list, Omega));
      quads.back()->setIntegrationOrder(order);
    }
    std::vector<vTensor<double>> value;
    std::vector<double> sums(3);
    double baseSum = 0.0;
    auto base = [&] {
      for (auto& q : quads) {
        sums.assign(3, 0.0);
        for (int k = 0; k < q->numQuad; ++k) {
          fields.EvaluateTensorFields(q->quadPts(k), value, 0, 0);
          const double w = q->quadWeights(k);
          for (std::size_t b = 0; b < 3; ++b) sums[b] += w * value[b]();
        }
        baseSum = sums[1];
      }
      qbbench::keep(baseSum);
    };
    ours();
    base();
    const std::string name = "order " + std::to_string(order) + ", " +
                             std::to_string(pieces.size()) + " pieces of " +
                             std::to_string(quads[0]->numQuad) + " points";
    rep.check(std::fabs(oursSum - baseSum) < 1e-13, name + ": the same integrals");
    double volume = 0.0, measured = 0.0;
    std::vector<std::vector<double>> v;
    for (PhySimplex& s : pieces) {
      s.getVertexCoordinates(v);
      volume += tetVolume(v);
      s.integrate(fields, out, order, Omega, 0);
      measured += out[0]();
    }
    rep.check(std::fabs(volume - measured) < 1e-13, name + ": 1 integrates to the measure");
    rep.add(qbbench::comparePair("integrate, " + name, opt, ours, base));
  }
  // Allocations per simplex at two orders: the same count, so none per point.
  std::vector<vTensor<double>> out;
  std::uint64_t counts[2] = {0, 0};
  const int orders[2] = {2, 6};
  for (int k = 0; k < 2; ++k) {
    pieces[0].integrate(fields, out, orders[k], Omega, 0);
    const qbtest::AllocationWatch watch;
    pieces[1].integrate(fields, out, orders[k], Omega, 0);
    counts[k] = watch.count();
  }
  rep.check(counts[0] == counts[1], "allocations per simplex at orders 2 and 6: " +
                                        std::to_string(counts[0]) + " and " +
                                        std::to_string(counts[1]));

  // One cut of a tetrahedron at t = 0.3 (1 against 3), timed against copying its vertices.
  PhySimplex tet = pieces[0];
  SignD<double> sign;
  ConvergenceDouble conv;
  conv.maxNumIter = 50;
  conv.sign4Val.tol = 1e-12;
  conv.tolX = 1e-14;
  std::vector<PhySimplex> cut;
  int made = 0;
  auto cutOnce = [&] {
    cut.clear();
    SimplexSignPartition partition;
    int offIndex = 0, offSign = 0;
    made = solveSimplex(0.3, tet, -1, sign, conv, linLineSln, cut, partition, offIndex, offSign);
    qbbench::keep(made);
  };
  auto copyVertices = [&] {
    PhySimplex copy(tet);
    qbbench::keep(copy.vertices.size());
  };
  cutOnce();
  rep.check(made >= 1, "the cut gives " + std::to_string(made) + " pieces");
  const qbtest::AllocationWatch watch;
  cutOnce();
  std::printf("allocations of one cut of a tetrahedron: %llu\n",
              static_cast<unsigned long long>(watch.count()));
  rep.add(qbbench::comparePair("solveSimplex cut of a tetrahedron vs a copy of it", opt, cutOnce,
                               copyVertices));
  return rep.finish();
}

// Integration over level-3 post-processing simplices: PhySimplex::integrate over the pieces of
// every element of a 2+1-D tent (the tent of the middle vertex of a jittered 2-D Kuhn mesh) with
// the test physics (polynomial reference values), at orders 2, 4 and 6, against a plain loop that
// makes the same field evaluations at the same precomputed points and sums weight x value. Also
// the projection of those fields on the order-2 basis of a level-2 simplex (an element interior)
// against the same evaluations multiplied by the same projection matrix with Eigen; the walk of
// an element through a configuration of two divisions, a five-value time solution set and one
// integration process against plain loops of splitInterior, solveSimplex and integrate; and one
// level-set cut of a tetrahedron of the tent.
//
// The smoke run checks that both sides give the same integrals, coefficients and slice measures,
// that every piece integrates 1, x t and y^2 to their closed forms and that the projection gives
// them back at its points, and that an integration allocates the same at two orders (no
// allocation per quadrature point); it prints the allocations of a projection and of a walk.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "common/console.h"
#include "config/phyconfig.h"
#include "numerics/elementphysicsset.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyinnerproductprojection.h"
#include "physics/core/patchsetupfixture.h"
#include "physics/core/phyelement.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/quadraturetables.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "postprocess/phypostprocess.h"
#include "postprocess/phypostprocessconfig.h"
#include "postprocess/simplexsolver.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

constexpr int kFields = 3;

// Reference values 1, x t and y^2 at a point (x, y, t).
double fieldAt(int b, const std::vector<double>& X) {
  switch (b) {
    case 0: return 1.0;
    case 1: return X[0] * X[2];
    default: return X[1] * X[1];
  }
}

class PolynomialPhysics : public qbtest::ScalarTestPhysics {
public:
  int computeExactSolutionValues(ptCoords& crds, PhyFieldVals&, int, PhyIntCellBASE*,
                                 CellBasisValues&, std::vector<vTensor<double>>& values, intStage,
                                 const ppComputeFlag*) override {
    crds.update();
    const std::vector<double>& X = crds.XC.X;
    values.resize(kFields);
    for (int b = 0; b < kFields; ++b) {
      vTensor<double>& v = values[static_cast<std::size_t>(b)];
      if (v.isEmpty()) v = qbtest::scalarOf(0.0);
      v() = fieldAt(b, X);
    }
    return kFields;
  }
};

std::unique_ptr<PhyPhysics> makePolynomialPhysics(int subConfigIndex) {
  auto physics = std::make_unique<PolynomialPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

using Tet = std::vector<std::vector<double>>;

double tetVolume(const Tet& v) {
  double u[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) u[i][k] = v[i + 1][k] - v[0][k];
  return std::fabs(u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                   u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                   u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0])) /
         6.0;
}

// The integral of a polynomial of degree at most 2 over a tetrahedron: the volume times
// -1/20 of the vertex values plus 1/5 of the edge-midpoint values (exact for degree 2).
double tetQuadratic(const Tet& v, int b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    sum -= fieldAt(b, v[i]) / 20.0;
    for (std::size_t j = i + 1; j < 4; ++j) {
      std::vector<double> m(3);
      for (std::size_t k = 0; k < 3; ++k) m[k] = 0.5 * (v[i][k] + v[j][k]);
      sum += fieldAt(b, m) / 5.0;
    }
  }
  return tetVolume(v) * sum;
}

// The level-3 pieces of every element of a patch: each element divided into its interiors,
// each interior into the simplices of its integration cells.
std::vector<PhySimplex> piecesOf(PhyPatch& patch) {
  PhySimplex2PhySimplexDivide divide(false, true, true);
  std::vector<PhySimplex> pieces;
  for (const auto& element : patch.phyElementsBase) {
    PhySimplex whole;
    whole.level = simElementL;
    whole.pe = element.get();
    std::vector<PhySimplex> parts;
    divide.apply({}, 0, 0, whole, parts);
    for (PhySimplex& part : parts) divide.apply({}, 1, 0, part, pieces);
  }
  return pieces;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Post-processing simplices: integration over the pieces of a tent and a cut",
                      opt);
  // The fixture writes its mesh files into the working folder; a folder of our own keeps them
  // apart from other programs of the fixture run at the same time.
  const std::filesystem::path work = std::filesystem::current_path() / "simplexintegration.work";
  std::filesystem::create_directories(work);
  std::filesystem::current_path(work);
  qbtest::TentPatchOptions options;
  options.spaceDim = 2;
  options.cells = {{4, 4, 1}};
  options.jitter = 0.1;
  options.seed = 5;
  qbtest::TentPatchRun run(options);
  registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makePolynomialPhysics);
  installPpComputeFlagHandlers();
  fillComputeIntegrandTable();
  // The elements' default derivative needs: values and first derivatives in space and time.
  bool found = false;
  ElementPhysicsSet& set = run.config().getElementPhysicsSet(qbtest::descriptorOf(1), found);
  set.interiorCompL.set(2, 1, 1, 1, 0);
  set.facetCompL.set(2, 1, 1, 1, 0);
  // After the run, which installs its own (empty) tables.
  qbtest::RunQuadratureTables tables(6, 6, 8);
  // The projection tables of the three-dimensional MONOMIALHIER bases up to order 2, as a run
  // that writes its cells at order 2 holds them: the projection of a simplex with one cell takes
  // its matrix from them.
  tables.pre.m_shapeBasisTypes = {1, 1, 1};
  tables.pre.m_projDimMin = 3;
  tables.pre.m_projDimMax = 3;
  tables.pre.m_projOrderMinTarget = {0, 0, 0, 0};
  tables.pre.m_projOrderMaxTarget = {-1, -1, -1, 2};
  tables.pre.m_projBasisTypes = {1, 0, 0};
  tables.pre.m_projOrderMin = {0, 0, 0, 0};
  tables.pre.m_projOrderMax = {-1, -1, -1, 2};
  {
    bool quiet = true;
    setNoConsoleOutputSwitch(&quiet);
    tables.pre.setProjectionPrecompute({1, 0, 0}, false);
    setNoConsoleOutputSwitch(nullptr);
  }

  // The tent of the middle vertex: every element around it; it stays set up after the pitch.
  const bool accepted = run.pitchVertex(run.vertexNear({{0.5, 0.5, 0.0}}));
  rep.check(accepted && run.link.lastPatch != nullptr, "the middle tent is pitched and set up");
  if (!accepted || run.link.lastPatch == nullptr) return rep.finish();
  PhyPatch& patch = *run.link.lastPatch;

  std::vector<PhySimplex> pieces = piecesOf(patch);
  rep.check(pieces.size() >= 4, "the tent gives " + std::to_string(pieces.size()) + " pieces");
  std::vector<Tet> coords(pieces.size());
  std::vector<PhyPostProcessFields> fields;
  fields.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    PhySimplex& s = pieces[i];
    rep.check(s.level == simSubSimplexL && s.getVertexCoordinates(coords[i]) &&
                  coords[i].size() == 4,
              "piece " + std::to_string(i) + " is a level-3 tetrahedron");
    fields.emplace_back(s.intCells, intSFreePostProcess, 0);
  }

  for (int order : {2, 4, 6}) {
    std::vector<vTensor<double>> out;
    double oursSum = 0.0;
    auto ours = [&] {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].integrate(fields[i], out, order, Omega, 0);
        oursSum += out[1]();
      }
      qbbench::keep(oursSum);
    };
    // The baseline: the same points, made once per piece, and a plain weighted sum.
    std::vector<std::unique_ptr<GeomCellSet>> sets;
    std::vector<std::unique_ptr<PhyQuadBasisData>> quads;
    for (PhySimplex& s : pieces) {
      s.computeGeomProp();
      sets.push_back(std::make_unique<GeomCellSet>(*s.intCells[0], s.geomProp.get()));
      std::vector<GeomCellSet*> list = {sets.back().get()};
      quads.push_back(std::make_unique<PhyQuadBasisData>(list, Omega));
      quads.back()->setIntegrationOrder(order);
    }
    std::vector<vTensor<double>> value;
    double sums[kFields];
    double baseSum = 0.0;
    auto base = [&] {
      for (std::size_t i = 0; i < quads.size(); ++i) {
        PhyQuadBasisData& q = *quads[i];
        for (double& s : sums) s = 0.0;
        for (int k = 0; k < q.numQuad; ++k) {
          fields[i].EvaluateTensorFields(q.quadPts(k), value, q.quadPtCellIndex(k), 0);
          const double w = q.quadWeights(k);
          for (std::size_t b = 0; b < kFields; ++b) sums[b] += w * value[b]();
        }
        baseSum += sums[1];
      }
      qbbench::keep(baseSum);
    };
    const std::string name = "order " + std::to_string(order) + ", " +
                             std::to_string(pieces.size()) + " pieces of " +
                             std::to_string(quads[0]->numQuad) + " points";
    // Each piece on both sides, and against the closed forms.
    double worstSide = 0.0, worstExact = 0.0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      pieces[i].integrate(fields[i], out, order, Omega, 0);
      PhyQuadBasisData& q = *quads[i];
      for (int b = 0; b < kFields; ++b) {
        double sum = 0.0;
        for (int k = 0; k < q.numQuad; ++k) {
          fields[i].EvaluateTensorFields(q.quadPts(k), value, q.quadPtCellIndex(k), 0);
          sum += q.quadWeights(k) * value[static_cast<std::size_t>(b)]();
        }
        const double ourValue = out.at(static_cast<std::size_t>(b))();
        worstSide = std::max(worstSide, std::fabs(ourValue - sum));
        worstExact = std::max(worstExact, std::fabs(ourValue - tetQuadratic(coords[i], b)));
      }
    }
    rep.check(worstSide < 1e-14, name + ": the same integrals on both sides");
    rep.check(worstExact < 1e-13, name + ": 1, x t and y^2 integrate to their closed forms");
    rep.add(qbbench::comparePair("integrate, " + name, opt, ours, base));
  }

  // Allocations per simplex at two orders: the same count, so none per point.
  {
    std::vector<vTensor<double>> out;
    std::uint64_t counts[2] = {0, 0};
    const int orders[2] = {2, 6};
    for (int k = 0; k < 2; ++k) {
      pieces[0].integrate(fields[0], out, orders[k], Omega, 0);
      const qbtest::AllocationWatch watch;
      pieces[1].integrate(fields[1], out, orders[k], Omega, 0);
      counts[k] = watch.count();
    }
    rep.check(counts[0] == counts[1], "allocations per simplex at orders 2 and 6: " +
                                          std::to_string(counts[0]) + " and " +
                                          std::to_string(counts[1]));
    std::printf("allocations of one integration of a piece at orders 2 and 6: %llu and %llu\n",
                static_cast<unsigned long long>(counts[0]),
                static_cast<unsigned long long>(counts[1]));
  }

  // ---- projection of an order-2 field on a level-2 simplex ----
  {
    PhyElementBase& element = *patch.phyElementsBase[0];
    PhySimplex part;
    part.setFromInterior(element.interiorCellsBase[0]);
    part.getIntCells(part.intCells);
    PhyPostProcessFields projected(part.intCells, intSFreePostProcess, 0);
    constexpr int kOrder = 2;
    std::vector<dTensor> coefficients;
    auto ours = [&] {
      part.project(projected, 3, MONOMIALHIER, naturalM, kOrder, coefficients, -1, 0);
      qbbench::keep(coefficients[1].tensor[0].values(0));
    };
    // The baseline: the same points, basis and projection matrix, made once, and the same field
    // evaluations into a plain matrix that the projection matrix multiplies.
    PhyQuadBasisData quad(part.intCells, part.intCells.size() == 1 ? measure1 : Omega);
    const gCellGeomProp* geometry =
        part.intCells.size() >= 2 ? element.interiorCellsBase[0]->getGeomProp() : nullptr;
    PhyModeBasis basis(3, MONOMIALHIER, kOrder, naturalM, geometry);
    ModeBasisProjection projection;
    projection.set(&basis, &quad);
    quad.resetIntegrationOrder();
    projection.computeProjectionMatrix();
    const int numQuad = quad.numQuad;
    const int dof = basis.getDof();
    Eigen::MatrixXd P(dof, numQuad);
    for (int j = 0; j < dof; ++j)
      for (int q = 0; q < numQuad; ++q)
        P(j, q) = projection.quadPtVals2ProjectionCoefficientsMatrix(j, q);
    Eigen::MatrixXd V(numQuad, kFields);
    Eigen::MatrixXd C(dof, kFields);
    std::vector<vTensor<double>> value;
    auto base = [&] {
      for (int q = 0; q < numQuad; ++q) {
        projected.EvaluateTensorFields(quad.quadPts(q), value, quad.quadPtCellIndex(q),
                                       projected.intS);
        for (int b = 0; b < kFields; ++b) V(q, b) = value[static_cast<std::size_t>(b)]();
      }
      C.noalias() = P * V;
      qbbench::keep(C(0, 1));
    };
    ours();
    base();
    // The same coefficients on both sides, and fields of the basis order given back exactly at
    // the points.
    double worstSide = 0.0, worstField = 0.0;
    VECTOR phi;
    for (int b = 0; b < kFields; ++b)
      for (int j = 0; j < dof; ++j)
        worstSide = std::max(worstSide, std::fabs(coefficients[static_cast<std::size_t>(b)]
                                                      .tensor[0]
                                                      .values(j) -
                                                  C(j, b)));
    for (int q = 0; q < numQuad; ++q) {
      basis.computeValues(quad.quadPts(q), phi);
      quad.quadPts(q).update();
      for (int b = 0; b < kFields; ++b) {
        double sum = 0.0;
        for (int j = 0; j < dof; ++j) sum += C(j, b) * phi(phi.lbound(0) + j);
        worstField = std::max(worstField, std::fabs(sum - fieldAt(b, quad.quadPts(q).XC.X)));
      }
    }
    const std::string name = "project, order 2 on a level-2 simplex of " +
                             std::to_string(numQuad) + " points";
    rep.check(worstSide < 1e-12, name + ": the same coefficients on both sides");
    rep.check(worstField < 1e-10, name + ": 1, x t and y^2 given back at the points");
    // Allocations of a projection with the run's tables (the cell output's projection) at basis
    // orders 1 and 2, and at two raised quadrature orders, which build the projection matrix anew
    // with the basis values at every point. The values of the points are kept from call to call;
    // what the counts still grow by comes from the basis and, at raised orders, from its values
    // at the points.
    std::uint64_t counts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      part.project(projected, 3, MONOMIALHIER, naturalM, k + 1, coefficients, -1, 0);
      const qbtest::AllocationWatch watch;
      part.project(projected, 3, MONOMIALHIER, naturalM, k + 1, coefficients, -1, 0);
      counts[k] = watch.count();
    }
    std::printf("allocations of one projection on the tables at basis orders 1 and 2: %llu and "
                "%llu\n",
                static_cast<unsigned long long>(counts[0]),
                static_cast<unsigned long long>(counts[1]));
    for (int fieldOrder : {4, 6}) {
      part.project(projected, 3, MONOMIALHIER, naturalM, kOrder, coefficients, fieldOrder, 0);
      const qbtest::AllocationWatch watch;
      part.project(projected, 3, MONOMIALHIER, naturalM, kOrder, coefficients, fieldOrder, 0);
      std::printf("allocations of one projection at quadrature order %d: %llu\n",
                  fieldOrder + kOrder, static_cast<unsigned long long>(watch.count()));
    }
    rep.add(qbbench::comparePair(name, opt, ours, base));
  }

  // ---- the walk of an element through two divisions, five slices and one integration ----
  {
    // The values span the tent's times.
    double top = 0.0;
    for (const Tet& t : coords)
      for (const auto& v : t) top = std::max(top, v[2]);
    run.config().finalTime = top;
    run.config().runName = "walk";
    run.config().outputDirectory = ".";
    PhyPostProcessConfig config;
    config.exactSolutionAvailable = true;
    config.integrationOrder = 4;
    config.printInto1File = false;
    for (int k = 0; k < 2; ++k) {
      auto divider = std::make_unique<simp2SimpConfigGeneratorDiv>();
      divider->defaultNo = 0;
      config.s2sGenerators.push_back(std::move(divider));
    }
    // Five values over the tent's times: 0, 1/4, ..., 1 of its top.
    auto slices = std::make_unique<simp2SimpConfigGeneratorSln>();
    std::istringstream block("ptSequence { numSegments 4 } }");
    slices->read(block);
    config.s2sGenerators.push_back(std::move(slices));
    auto integrator = std::make_unique<simp2VoidConfigGeneratorIntegration>();
    integrator->defaultNo = 1;
    integrator->s2sIndices4s2vGenerators = {2};
    integrator->tvidGen.opSetFixedStartVal = 0;
    config.s2vGenerators.push_back(std::move(integrator));
    // The assembly prints the trees.
    testing::internal::CaptureStdout();
    config.assembleTrees();
    testing::internal::GetCapturedStdout();
    auto& sln = static_cast<simp2SimpSetSln&>(*config.simp2SimpVec[2]);
    auto& integration = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[0]);
    rep.check(sln.solutionValuesSize == 5, "the solution set has " +
                                               std::to_string(sln.solutionValuesSize) + " values");
    PhyElementBase& element = *patch.phyElementsBase[0];
    auto ours = [&] {
      config.processElement(element);
      qbbench::keep(integration.treeIntegralVals.access({0, 0, 2}).size());
    };
    // The baseline: the interiors split into their integration-cell simplices, each cut at every
    // value in its range (the kept side as the set keeps it) and each cut integrated, in plain
    // loops, the integrals summed per value.
    std::vector<PhySimplex> pieces;
    std::vector<PhySimplex> cut;
    std::vector<vTensor<double>> values;
    std::vector<double> sums(5, 0.0);
    auto base = [&] {
      pieces.clear();
      for (PhyElementBaseInterior* interior : element.interiorCellsBase)
        splitInterior(interior, pieces, SimplexSelection(), false, true, true);
      for (PhySimplex& piece : pieces) {
        double lo = piece.vertices[0].getValue(-1), hi = lo;
        for (int k = 1; k < piece.getNumVertices(); ++k) {
          const double t = piece.vertices[static_cast<std::size_t>(k)].getValue(-1);
          lo = std::min(lo, t);
          hi = std::max(hi, t);
        }
        for (int i = 0; i < 5; ++i) {
          const double y = sln.solutionValues[static_cast<std::size_t>(i)];
          if (y - lo < -sln.signF.tol || y - hi > sln.signF.tol) continue;
          cut.clear();
          SimplexSignPartition partition;
          int offIndex = -1, offSign = 0;
          solveSimplex(y, piece, -1, sln.signF, sln.conv, sln.solT, cut, partition, offIndex,
                       offSign);
          if (offIndex >= 0 && offSign == -sln.signSide2Keep[static_cast<std::size_t>(i)]) continue;
          for (PhySimplex& slice : cut) {
            PhyPostProcessFields f(slice.intCells, intSFreePostProcess, 0);
            slice.integrate(f, values, 4, Omega, 0);
            sums[static_cast<std::size_t>(i)] += values[0]();
          }
        }
      }
      qbbench::keep(sums[2]);
    };
    // Both sides give every slice's measure alike: one walk against one baseline pass.
    for (int i = 0; i < 5; ++i) integration.treeIntegralVals.access({0, 0, i}).clear();
    std::fill(sums.begin(), sums.end(), 0.0);
    ours();
    base();
    double worst = 0.0;
    for (int i = 0; i < 5; ++i) {
      const std::vector<vTensor<double>>& walked = integration.treeIntegralVals.access({0, 0, i});
      const double measure = walked.empty() ? 0.0 : walked[0]();
      worst = std::max(worst, std::fabs(measure - sums[static_cast<std::size_t>(i)]));
    }
    rep.check(worst < 1e-14, "processElement: the slices' measures agree with the plain loops");
    std::uint64_t walkAllocations = 0;
    {
      const qbtest::AllocationWatch watch;
      ours();
      walkAllocations = watch.count();
    }
    std::printf("allocations of one walk of an element: %llu\n",
                static_cast<unsigned long long>(walkAllocations));
    rep.add(qbbench::comparePair("processElement, two divisions, 5 slices, one integration", opt,
                                 ours, base));
  }

  // One cut of a piece at the mean time of its vertices, timed against copying it.
  PhySimplex tet = pieces[0];
  double target = 0.0;
  for (const auto& v : coords[0]) target += v[2] / 4.0;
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
    made = solveSimplex(target, tet, -1, sign, conv, linLineSln, cut, partition, offIndex,
                        offSign);
    qbbench::keep(made);
  };
  auto copyVertices = [&] {
    PhySimplex copy(tet);
    qbbench::keep(copy.vertices.size());
  };
  cutOnce();
  rep.check(made >= 1, "the cut gives " + std::to_string(made) + " pieces");
  std::uint64_t cutAllocations = 0;
  {
    const qbtest::AllocationWatch watch;
    cutOnce();
    cutAllocations = watch.count();
  }
  std::printf("allocations of one cut of a tetrahedron: %llu\n",
              static_cast<unsigned long long>(cutAllocations));
  rep.add(qbbench::comparePair("solveSimplex cut of a tetrahedron vs a copy of it", opt, cutOnce,
                               copyVertices));
  return rep.finish();
}

// The Assembly stage of one element interior cell: a spacetime triangle in (x, t) and a
// tetrahedron in (x, y, t), basis orders p = 1..4 with quadrature of order 2p, the test physics
// adding u v and grad_x u . grad_x v through the term operations, from computeStage to the
// appended triplets and residual. The baseline is a plain loop over the same points, weights and
// cached basis values and gradients that forms K_ij = sum_q w_q (phi_i phi_j + grad_x phi_i .
// grad_x phi_j) and r = K u and appends the same triplets. The smoke run checks that both give
// the same numbers (1e-12 relative) and that a pass allocates as often at two quadrature orders
// of the same element (no allocation per point).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/coordmanager.h"
#include "common/commonclasses.h"
#include "linalg/lasparsesolve.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

PhyIntCellBASE* currentCell = nullptr;
// Off: the integrand computes no value and the physics adds no term, which leaves the cell's own
// loop and assembly (the holder's set-up included) to be measured alone. withTerms off: values
// without terms.
bool fullPath = true;
bool withTerms = true;

FEMTerm termOf(compT c) {
  return FEMTerm(pf_T, c, pf_T, c, cartSys, true, 1.0, true, false, wfp_L, eItself);
}

// The test physics with the two interior terms.
class AssemblyPhysics : public qbtest::ScalarTestPhysics {
public:
  AssemblyPhysics() : mass(termOf(Val)), gradient(termOf(DX)) {}
  bool addTerms_Assembly_Interior(double w, int, ptCoords&, CellBasisValues&,
                                  const FacetCrdFlags&, PhyFieldVals& fldVals) override {
    FlagPair request;
    request.set(true, currentCell->computeStiffness);
    if (!fullPath || !withTerms) return true;
    fldVals.addTerm_Omega(*currentCell, mass, 1.0, w, request);
    fldVals.addTerm_Omega(*currentCell, gradient, 1.0, w, request);
    return true;
  }

private:
  FEMTerm mass;
  FEMTerm gradient;
};

std::unique_ptr<PhyPhysics> makeAssemblyPhysics(int subConfigIndex) {
  auto physics = std::make_unique<AssemblyPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The interior integrand entry: the value and gradient of the tensor field with their rows.
struct BenchIntegrands : PhyFieldVals {
  bool interiorValues(ptCoords& crds, CellBasisValues& shapes) {
    const ValDValReq both{true, true};
    if (!fullPath) return true;
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, Val, pf_T, both, 0);
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, DX, pf_T, both, 0);
    return true;
  }
};

struct Shape {
  const char* name;
  int spaceDim;
  qbtest::PhysicsComplex (*mesh)();
};

// The plain loop's dense work arrays, kept between passes.
struct PlainWork {
  std::vector<double> K;
};

void plainAssembly(const PhyIntCellBASE& cell, const VECTOR& u, int space, int spaceDim,
                   double omega, int offset, PlainWork& work, SparsePatchSystem& system,
                   Eigen::VectorXd& residual) {
  const int N = u.extent(0);
  work.K.assign(static_cast<std::size_t>(N) * N, 0.0);
  double* K = work.K.data();
  for (int q = 0; q < cell.intNumQuadsTotal; ++q) {
    const double w = cell.intWeights(q) * omega;
    const BasisPointValues& b = cell.quadBasisVals[static_cast<std::size_t>(q)].interior.values[0];
    const double* phi = b.vals.data();
    const std::vector<VECTOR>& grad = b.dVals[static_cast<std::size_t>(space)];
    for (int i = 0; i < N; ++i) {
      double* row = K + static_cast<std::size_t>(i) * N;
      const double wi = w * phi[i];
      for (int j = 0; j < N; ++j) row[j] += wi * phi[j];
      for (int k = 0; k < spaceDim; ++k) {
        const double* g = grad[static_cast<std::size_t>(k)].data();
        const double wg = w * g[i];
        for (int j = 0; j < N; ++j) row[j] += wg * g[j];
      }
    }
  }
  const double* c = u.data();
  for (int i = 0; i < N; ++i) {
    const double* row = K + static_cast<std::size_t>(i) * N;
    double r = 0.0;
    for (int j = 0; j < N; ++j) {
      system.triplets.emplace_back(offset + i, offset + j, row[j]);
      r += row[j] * c[j];
    }
    residual(offset + i) += r;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Assembly stage of an element interior cell against a plain loop", opt);
  registerPhysicsCore();
  qbtest::ScopedScalarPhysics scalarProbe;
  const PhysicsMaker previous = physicsMakerOf(qbtest::kScalarTestPhysicsType);
  registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeAssemblyPhysics);
  const ComputeIntegrandOp savedEntry = ComputeIntegrand[intSAssembly][interiorT];
  ComputeIntegrand[intSAssembly][interiorT] =
      static_cast<ComputeIntegrandOp>(&BenchIntegrands::interiorValues);
  initElementStageTables();

  const Shape shapes[] = {
      {"triangle", 1, [] { return qbtest::PhysicsComplex::triangle(); }},
      {"tetrahedron", 2, &qbtest::PhysicsComplex::tetrahedron},
  };
  struct Line {
    std::string text;
  };
  std::vector<Line> lines;
  for (const Shape& shape : shapes) {
    for (int p = 1; p <= 4; ++p) {
      qbtest::CellPatch setup(shape.spaceDim, shape.mesh(), p);
      const std::string label = std::string(shape.name) + " p " + std::to_string(p);
      rep.check(setup.ok, label + ": the element sets up");
      PhyPatch& patch = setup.patch;
      const int N = setup.element(0).dofCount();
      const int offset = 1;
      const int total = N + 2;
      patch.dofStart = {offset, offset + N};
      startSparsePatch(patch.stiffness_lin, total);
      patch.residual_lin = Eigen::VectorXd::Zero(total);
      VECTOR& u = setup.element(0).physics.at(0)->tensorFld.at(0).fieldTensor().pCoef;
      for (int i = 0; i < N; ++i) u(i) = std::sin(0.9 * i + 0.4) - 0.3;

      auto cell = setup.interiorCell(0);
      cell->intFlags.resize(5);
      cell->intFlags = 1;
      cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
      currentCell = cell.get();
      const int points = cell->intNumQuadsTotal;
      const int space = runCoordManager().spaceIndex;
      const PhyGeomInterface* geom = cell->cellCrds->gpi.get();
      const double omega = geom != nullptr ? geom->omega2Alpha : 1.0;

      SparsePatchSystem plainSystem;
      startSparsePatch(plainSystem, total);
      Eigen::VectorXd plainResidual = Eigen::VectorXd::Zero(total);
      PlainWork work;
      bool stageOk = true;
      auto ours = [&] {
        patch.stiffness_lin.triplets.clear();
        patch.residual_lin.setZero();
        stageOk = cell->computeStage(intSAssembly, nullptr, nullptr) && stageOk;
        qbbench::keep(patch.residual_lin(offset));
      };
      auto base = [&] {
        plainSystem.triplets.clear();
        plainResidual.setZero();
        plainAssembly(*cell, u, space, shape.spaceDim, omega, offset, work, plainSystem,
                      plainResidual);
        qbbench::keep(plainResidual(offset));
      };
      ours();
      base();
      rep.check(stageOk, label + ": the stage succeeds");
      const auto& a = patch.stiffness_lin.triplets;
      const auto& b = plainSystem.triplets;
      bool same = a.size() == b.size() && a.size() == static_cast<std::size_t>(N) * N;
      double scale = 0.0, worst = 0.0;
      for (std::size_t k = 0; same && k < a.size(); ++k) {
        same = a[k].row() == b[k].row() && a[k].col() == b[k].col();
        scale = std::max(scale, std::fabs(b[k].value()));
        worst = std::max(worst, std::fabs(a[k].value() - b[k].value()));
      }
      double rScale = 0.0, rWorst = 0.0;
      for (int i = 0; i < total; ++i) {
        rScale = std::max(rScale, std::fabs(plainResidual(i)));
        rWorst = std::max(rWorst, std::fabs(patch.residual_lin(i) - plainResidual(i)));
      }
      rep.check(same && worst <= 1e-12 * scale && rWorst <= 1e-12 * rScale,
                label + ": the same triplets and residual as the plain loop");

      // Allocations of a warm pass at quadrature order 2p and at 2p + 2 of the same element: of
      // the cell's own loop and assembly (no values, no terms), and of the whole stage.
      std::uint64_t atOrder[2][2] = {{0, 0}, {0, 0}};
      int pointsAt[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        setup.setFieldOrder(0, p + k);
        cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
        pointsAt[k] = cell->intNumQuadsTotal;
        for (int path = 0; path < 2; ++path) {
          fullPath = path == 1;
          ours();
          ours();
          const qbtest::AllocationWatch watch;
          ours();
          atOrder[path][k] = watch.count();
        }
      }
      fullPath = true;
      rep.check(pointsAt[1] > pointsAt[0] && atOrder[0][0] == atOrder[0][1],
                label + ": the cell's loop and assembly allocate as often at " +
                    std::to_string(pointsAt[0]) + " points as at " + std::to_string(pointsAt[1]) +
                    " (" + std::to_string(atOrder[0][0]) + " and " +
                    std::to_string(atOrder[0][1]) + ")");
      char counts[200];
      std::snprintf(counts, sizeof counts,
                    "%-12s p=%d  allocations of a whole pass: %llu at %d points, %llu at %d points",
                    shape.name, p, static_cast<unsigned long long>(atOrder[1][0]), pointsAt[0],
                    static_cast<unsigned long long>(atOrder[1][1]), pointsAt[1]);
      lines.push_back({counts});
      setup.setFieldOrder(0, p);
      cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
      rep.check(cell->intNumQuadsTotal == points, label + ": back at order 2p");

      // Where the time goes: the stage without the cell's timer, then without the terms, then
      // without the values (the cell's loop, the holder's set-up and the assembly alone).
      if (!opt.smoke) {
        RunTimer* timer = cell->intTimer;
        cell->intTimer = nullptr;
        double split[3] = {0, 0, 0};
        for (int mode = 0; mode < 3; ++mode) {
          fullPath = mode < 2;
          withTerms = mode == 0;
          split[mode] = qbbench::comparePair("split", opt, ours, base).ours.median;
        }
        fullPath = true;
        withTerms = true;
        cell->intTimer = timer;
        char text[256];
        std::snprintf(text, sizeof text,
                      "%-12s p=%d  per point without the cell timer: %7.1f ns; values %7.1f ns, "
                      "terms %7.1f ns, loop+set-up+assembly %7.1f ns",
                      shape.name, p, split[0] / points, (split[1] - split[2]) / points,
                      (split[0] - split[1]) / points, split[2] / points);
        lines.push_back({text});
      }
      const std::string name = label + ", " + std::to_string(points) + " points x " +
                               std::to_string(N) + " functions";
      const qbbench::PairResult r = qbbench::comparePair(name, opt, ours, base);
      rep.add(r);
      if (!opt.smoke) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%-12s p=%d  ratio %5.2f  ours %8.1f ns/point %7.2f ns/entry  plain %8.1f "
                      "ns/point %7.2f ns/entry",
                      shape.name, p, r.ratio(), r.ours.median / points,
                      r.ours.median / (static_cast<double>(N) * N), r.base.median / points,
                      r.base.median / (static_cast<double>(N) * N));
        lines.push_back({text});
      }
    }
  }
  for (const Line& l : lines) std::printf("%s\n", l.text.c_str());
  ComputeIntegrand[intSAssembly][interiorT] = savedEntry;
  registerPhysicsMaker(qbtest::kScalarTestPhysicsType, previous);
  return rep.finish();
}

// hp-adaptivity per patch: the decision after a solve (hpAdaptPatch: the error values, bounds,
// error-model constants, regularity and the check of every element) and the transfer of the error
// state to the outflow cells (carryToNextFront), on the 2+1-D tetrahedron of the physics fixture
// with two adaptive terms per physics, against a plain loop that makes the same bound, constant,
// check and order arithmetic and the same copies on flat arrays. The errors lie within their
// bounds, as for most patches of a run, so the patch is accepted without a new decision; the
// order the model would need is computed on both sides. The smoke run checks that both sides
// reach the same verdict, bounds and constants.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "config/phyconfig.h"
#include "config/physubconfigservices.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phycell.h"
#include "physics/core/phyerror_hpadaptive.h"
#include "physics/core/phypatch.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

constexpr int kTerms = 2;
constexpr double kTarget[kTerms] = {1e-3, 5e-3};
constexpr double kErrors[kTerms] = {0.7e-3, 3.1e-3};
constexpr double kLower = 0.5;
constexpr double kUpper = 1.0;

vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

// The plain side: one element's adaptive terms as flat arrays.
struct FlatTerm {
  double E = 0, lowerMaker = 0, upperMaker = 0, e = 0, C = 0, lower = 0, upper = 0, h = 0;
  int a = 2, b = 2, p = 1, s = 2147483647;
  int order = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("hp-adaptivity: decision and front transfer vs a plain loop", opt);

  qbtest::ScopedScalarPhysics scoped;
  qbtest::CellPatch cells(2, qbtest::PhysicsComplex::tetrahedron(), 1);
  installPhySubConfigServices();
  fillTensorOpTables();
  auto* ops = new PhyPostSolutionConfig();
  cells.run.config().subConf[0]->psOps.reset(ops);
  ops->evalMax = 3;
  ops->nFieldsForTerm = 1;
  ops->nPostSolTermsIntegrals = kTerms;
  ops->nAdaptiveTerms = kTerms;
  for (int k = 0; k < kTerms; ++k) {
    PhyErrorTol tol;
    tol.eT = oe_Adap;
    tol.Nm = mo_Iden;
    tol.relF = {{kLower, kUpper}};
    tol.setTarget(kTarget[k]);
    ops->errorVarInt.push_back({tol});
    ops->errorParFixedsInt.push_back(PhyErrorParFixed());
    ops->adaptiveNormTypes.push_back(mo_None);
    ops->adaptiveDFactors.push_back(1.0);
    ops->adaptiveConstants.push_back(0.0);
  }
  PhyConfig& run = cells.run.config();
  run.hp_adaptive = true;
  run.hp_adaptiveElementOrders = true;
  run.frontOrderTransfer = true;
  PhyPatch& patch = cells.patch;
  patch.runOptions.hpAdaptive = true;
  PhyElementBase& element = cells.element(0);
  element.geomPropBase.maxSpanGroups.at(static_cast<std::size_t>(runCoordManager().spaceIndex)) =
      0.25;
  if (!hpInitPatchOrders(patch)) {
    std::fprintf(stderr, "the orders of the patch could not be set\n");
    return 1;
  }
  PhyPhysics& physics = *element.physics[0];
  physics.postSolAccumulators.assign(kTerms, std::vector<PhyPostSolAccumulator>(1));
  for (int k = 0; k < kTerms; ++k)
    physics.postSolAccumulators[static_cast<std::size_t>(k)][0].parts[tp_total] =
        scalar(kErrors[k]);
  std::vector<PhyCell*> outflow;
  for (PhyElementBaseFacet* facet : element.facetCellsBase)
    if (facet != nullptr && facet->facetCellType.ct == outflowT)
      outflow.push_back(physicsCellOf(facet->geomCell));

  auto ours = [&] {
    const bool accepted = hpAdaptPatch(patch, 0);
    qbbench::keep(accepted);
    carryToNextFront(patch, 1);
    // The outflow cells keep one computation per term, as a new front cell has.
    for (PhyCell* cell : outflow)
      for (auto& queue : cell->error.physics_errorTerms[0].error_errorTerms)
        while (queue.size() > 1) queue.pop_back();
  };

  // The plain side: the same arithmetic on flat arrays, copied into flat outflow arrays.
  std::vector<FlatTerm> flat(kTerms);
  std::vector<FlatTerm> flatOutflow(kTerms * std::max<std::size_t>(outflow.size(), 1));
  int flatVerdict = 2;
  const femError_physicsTerm& X = element.elementError.physics_errorTerms[0];
  for (int k = 0; k < kTerms; ++k) {
    const femError_computation& G = X.error_errorTerms[static_cast<std::size_t>(k)].front();
    flat[k].E = G.E;
    flat[k].lowerMaker = G.E_lowerMaker;
    flat[k].upperMaker = G.E_upperMaker;
    flat[k].a = G.a;
    flat[k].b = G.b;
    flat[k].h = G.hSize;
    flat[k].p = X.p;
  }
  const double* values = kErrors;
  auto base = [&] {
    int verdict = 2;
    for (int k = 0; k < kTerms; ++k) {
      FlatTerm& t = flat[static_cast<std::size_t>(k)];
      t.e = values[k];
      t.lower = t.E * t.lowerMaker;
      t.upper = t.E * t.upperMaker;
      t.C = t.e / std::pow(t.h, t.a * std::min(t.p, t.s) + t.b);
      if (t.e > t.upper)
        verdict = 1;
      else if (t.e > t.lower && verdict != 1)
        verdict = 0;
      const double pUncut = (std::log(t.E / t.C) / std::log(t.h) - t.b) / t.a;
      t.order = pUncut <= 0 ? 0 : static_cast<int>(std::min(std::ceil(pUncut), double(t.s)));
    }
    flatVerdict = verdict;
    for (std::size_t c = 0; c * kTerms < flatOutflow.size(); ++c)
      for (int k = 0; k < kTerms; ++k) flatOutflow[c * kTerms + k] = flat[static_cast<std::size_t>(k)];
    qbbench::keep(flatOutflow.data());
  };

  // Results: the same verdict, bounds and constants on both sides, and the state on the outflow.
  ours();
  base();
  bool same = element.elementError.adaptivtyFlag == flatVerdict && patch.accepted;
  for (int k = 0; k < kTerms; ++k) {
    const femError_computation& F = X.error_errorTerms[static_cast<std::size_t>(k)].front();
    same = same && std::abs(X.E_lower[k] - flat[k].lower) <= 1e-15 &&
           std::abs(X.E_upper[k] - flat[k].upper) <= 1e-15 &&
           std::abs(F.C - flat[k].C) <= 1e-12 * flat[k].C;
  }
  rep.check(same, "the decision gives the plain loop's verdict, bounds and constants");
  rep.check(!outflow.empty() && outflow[0] != nullptr &&
                outflow[0]->error.physics_errorTerms.size() == 1 &&
                outflow[0]->error.physics_errorTerms[0].error_errorTerms[1].front().e == kErrors[1],
            "the error state reaches the outflow cells");

  rep.add(qbbench::comparePair("hpAdaptPatch + carryToNextFront, 2 terms", opt, ours, base));
  return rep.finish();
}

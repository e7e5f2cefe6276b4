// Element set-up on a patch of twenty 3+1-D elements (one Kuhn simplex of the unit 4-cube each,
// sharing their lower cells, one scalar tensor field of order 2): construction from the cells with
// the facet cells, the patch link, the geometry, the physics objects and field maps, the inflow
// level, the degree-of-freedom chain and the element orders, each over all elements before the
// next, as the patch does it. Prints the time and the allocations per element; the smoke run checks
// what the set-up built.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

constexpr int kElements = 20;

struct SetUpResult {
  int dofPerElement = 0;      // the same for every element, or -1
  int facetCellsPerElement = 0;  // the same for every element, or -1
  bool ordersMerged = true;
};

// One patch set-up of every element; the elements are destroyed before the next repetition.
SetUpResult setUpPatch(const qbtest::PhysicsComplex& mesh) {
  PhyPatch patch;
  std::vector<std::unique_ptr<PhyElementBase>> elements;
  elements.reserve(kElements);
  for (int i = 0; i < kElements; ++i) {
    elements.push_back(std::make_unique<PhyElementBase>());
    elements.back()->initFromCells({mesh.top(i)}, i, naturalM);
  }
  for (auto& e : elements) e->setPatch(&patch);
  for (auto& e : elements) e->setupGeometry(&patch);
  SetUpResult result;
  for (auto& e : elements) result.ordersMerged = e->setupPhysics() && result.ordersMerged;
  for (auto& e : elements) e->computeInflowLevel();
  DofLayout patchLayout;
  patchLayout.pos.resize(1);
  patchLayout.pIndices.resize(1);
  patchLayout.pos = 0;
  patchLayout.pIndices = 0;
  for (int i = 0; i < kElements; ++i) {
    PhyElementBase& e = *elements[static_cast<std::size_t>(i)];
    if (i == 0) e.peDof.initChildLevel(patchLayout, 0);
    else e.peDof.initNextAtLevel(elements[static_cast<std::size_t>(i) - 1]->peDof, 1);
    const int dof = e.chainDofLayouts();
    if (i == 0) result.dofPerElement = dof;
    else if (dof != result.dofPerElement) result.dofPerElement = -1;
    if (i == 0) result.facetCellsPerElement = e.numFacetCellsBase;
    else if (e.numFacetCellsBase != result.facetCellsPerElement) result.facetCellsPerElement = -1;
  }
  for (auto& e : elements) result.ordersMerged = e->setMaxElementOrder() && result.ordersMerged;
  // The elements release their links to the cells before the patch goes.
  elements.clear();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Element set-up: twenty 3+1-D elements of a patch", opt);

  qbtest::ScopedScalarPhysics physics;
  qbtest::ElementRun run(3, true);
  registerPhysicsCore();
  registerPhysicsElement();
  PhyBasisOrderDesc basis;
  basis.dim = -1;
  basis.order = 2;
  run.sub(0).setScalarTensorField(basis, pf_T);
  const qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::kuhnPentatopes(kElements);

  const SetUpResult first = setUpPatch(mesh);
  // The complete basis of order 2 on a 4-simplex has binomial(2 + 4, 4) = 15 functions; every
  // element has five facet cells, since every tetrahedron of it bounds it.
  rep.check(first.dofPerElement == 15, "every element numbers the 15 functions of its field");
  rep.check(first.facetCellsPerElement == 5, "every element has a facet cell per tetrahedron");
  rep.check(first.ordersMerged, "every element's physics set up and merged its orders");

  std::uint64_t allocations = 0;
  {
    const qbtest::AllocationWatch watch;
    setUpPatch(mesh);
    allocations = watch.count();
  }
  rep.check(allocations > 0, "the allocation count sees the set-up");

  const int rounds = opt.smoke ? 1 : 200;
  std::vector<double> perElement;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    setUpPatch(mesh);
    const auto t1 = std::chrono::steady_clock::now();
    perElement.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kElements);
  }
  std::sort(perElement.begin(), perElement.end());
  std::printf("set-up steps per element: min %.2f us, median %.2f us, max %.2f us (%d rounds)\n",
              perElement.front(), perElement[perElement.size() / 2], perElement.back(), rounds);
  std::printf("allocations per element (construction to orders, destruction included): %.1f\n",
              static_cast<double>(allocations) / kElements);
  return rep.finish();
}

// Per-stage preparation of integration cells whose order did not change: interior and inflow
// facet cells of a spacetime triangle (1+1-D) and tetrahedron (2+1-D), field orders p = 1 ... 4.
// Two rows per cell:
// - "untimed": ours is the preparation of stage InitialGuess (no cell timer) with the order it
//   already has (no quadrature, no basis evaluation, no allocation); the baseline is one plain
//   pass over the same points (weight times first coordinate), the least any per-point
//   preparation would cost. Ours should not grow with the point count.
// - "Assembly": ours is the preparation of stage Assembly with an unchanged order, which runs the
//   cell's patch timer (seven clocks read twice); the baseline is the same preparation after an
//   order change and back, two rebuilds of points, weights and basis values.
// The smoke run checks the results and that nothing is allocated.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "numerics/cellbasisvalues.h"
#include "physics/core/intcellpatch.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

struct Shape {
  const char* name;
  int spaceDim;
  qbtest::PhysicsComplex (*mesh)();
};

double plainPass(const PhyIntCellBASE& cell) {
  double sum = 0.0;
  for (int q = 0; q < cell.intNumQuadsTotal; ++q)
    sum += cell.intWeights(q) * cell.intCrds[static_cast<std::size_t>(q)]->XC.X[0];
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Integration-cell preparation with an unchanged order", opt);
  qbtest::ScopedScalarPhysics physics;

  const Shape shapes[] = {
      {"triangle", 1, [] { return qbtest::PhysicsComplex::triangle(); }},
      {"tetrahedron", 2, &qbtest::PhysicsComplex::tetrahedron},
  };
  for (const Shape& shape : shapes) {
    for (int p = 1; p <= 4; ++p) {
      qbtest::CellPatch setup(shape.spaceDim, shape.mesh(), p);
      rep.check(setup.ok, std::string(shape.name) + ": the elements set up");
      for (bool interior : {true, false}) {
        auto cell = interior ? setup.interiorCell(0) : setup.facetCell(0, inflowT);
        const std::string label = std::string(shape.name) + (interior ? " interior" : " inflow") +
                                  " p " + std::to_string(p);
        // Warm-up: the first preparation builds points, cache and blocks; the second sizes the
        // working records that later ones reuse.
        cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
        cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
        for (auto& point : cell->intCrds) point->update();
        const int points = cell->intNumQuadsTotal;
        rep.check(points > 0 && cell->intOrder.alphaB == std::vector<int>{2 * p},
                  label + ": order 2p with points");
        const std::uint64_t evaluations = basisValueEvaluationCount();
        std::uint64_t allocations = 0;
        {
          qbtest::AllocationWatch watch;
          for (int r = 0; r < 10; ++r) cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
          allocations = watch.count();
        }
        rep.check(allocations == 0, label + ": an unchanged order allocates nothing");
        rep.check(basisValueEvaluationCount() == evaluations,
                  label + ": an unchanged order evaluates no basis");
        rep.check(cell->intNumQuadsTotal == points, label + ": the points stay");
        PhyIntCellBASE& c = *cell;
        const std::string name = label + " (" + std::to_string(points) + " points)";
        c.setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess);
        rep.add(qbbench::comparePair(
            name + " untimed", opt,
            [&c] { qbbench::keep(c.setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess)); },
            [&c] { qbbench::keep(plainPass(c)); }));
        rep.add(qbbench::comparePair(
            name + " Assembly", opt,
            [&c] { qbbench::keep(c.setAfterElementPolyOrderSetBeginingEachStage(intSAssembly)); },
            [&c, &setup, p] {
              setup.setFieldOrder(0, p + 1);
              c.setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
              setup.setFieldOrder(0, p);
              qbbench::keep(c.setAfterElementPolyOrderSetBeginingEachStage(intSAssembly));
            }));
        rep.check(c.intNumQuadsTotal == points && c.intOrder.alphaB == std::vector<int>{2 * p},
                  label + ": the order and points are back after the rebuilds");
      }
    }
  }
  return rep.finish();
}

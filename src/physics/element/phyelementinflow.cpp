// The initial projection of an element with the inflow values of its upwind elements and initial
// data, as the inflow-neighbour evaluator gives them.
#include <cstddef>
#include <memory>
#include <vector>

#include "physics/element/phyelementbase.h"
#include "physics/element/phyinflowneighbourevaluator.h"

namespace qb {

namespace {

// One evaluator per dBasis row over the element's inflow cells, made when the row is first asked
// for. The tensor form asks each physics for the row's fields and their time rates.
class NeighbourInflow : public PhyElementBase::InflowValueSource {
public:
  explicit NeighbourInflow(PhyElementBase& element) : pe(element) {
    pe.collectInflowTFacetIntCells(cells);
    evaluators.resize(pe.dBasis.size());
  }

  void scalarValues(int r, ptCoords& point, int cell,
                    std::vector<std::vector<std::vector<double>>>& out) override {
    evaluatorOf(r, false).evaluateByBasisFields(point, out, cell);
  }
  void tensorValues(int r, ptCoords& point, int cell,
                    std::vector<std::vector<std::vector<vTensor<double>>>>& out) override {
    evaluatorOf(r, true).evaluateByFieldLists(point, out, cell);
  }

private:
  PhyInflowNeighbourEvaluator& evaluatorOf(int r, bool withRates) {
    std::unique_ptr<PhyInflowNeighbourEvaluator>& slot =
        evaluators[static_cast<std::size_t>(r)];
    if (!slot) {
      slot = std::make_unique<PhyInflowNeighbourEvaluator>(&pe, r, cells);
      if (withRates) {
        const auto& lists = pe.dBasisCorrespondingFlds[static_cast<std::size_t>(r)];
        slot->pfcs.resize(lists.size());
        for (std::size_t phy = 0; phy < lists.size(); ++phy)
          for (const PhyFldC& field : lists[phy]) {
            slot->pfcs[phy].push_back(field);
            slot->pfcs[phy].emplace_back(field.phyF, DT);
          }
      }
    }
    return *slot;
  }

  PhyElementBase& pe;
  std::vector<PhyIntCellBASE*> cells;
  std::vector<std::unique_ptr<PhyInflowNeighbourEvaluator>> evaluators;
};

}  // namespace

int PhyElementBase::projectInitialValues(bool facetMode, int basisSel, int orderMode,
                                         bool singleNaturalCell) {
  if (dBasis.empty()) return 0;
  NeighbourInflow source(*this);
  return projectInitialValues(facetMode, basisSel, orderMode, singleNaturalCell, source);
}

}  // namespace qb

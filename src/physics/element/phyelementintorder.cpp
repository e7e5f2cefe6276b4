// What the integration cells ask of an element: the merged integration-order requirement of its
// physics for a stage and cell type, and the integration-cell handles of its cells.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

// Bounds an inflow order below by the run's minimum inflow orders (negative: none).
void applyMinimumInflowOrders(const PhyElementBase& element, PhyAlphaBeta& target) {
  QB_CHECK(phyConf != nullptr, "an element asked the run configuration without one\n");
  const int minBase = phyConf->slabMinOrders[0];
  const int minExtrusion = phyConf->slabMinOrders[1];
  if (minBase < 0) return;
  if (target.alphaB.empty()) {
    // No physics asked for a base order: raising nothing to the minimum would invent an order.
    std::ostringstream text;
    text << "element";
    element.printInteriorCellIDs(text);
    text << "has no base integration order on its inflow facet to raise to the minimum inflow "
            "order "
         << minBase << "\n";
    QB_FATAL(text.str());
  }
  target.alphaB.resize(1);
  target.alphaB[0] = std::max(target.alphaB[0], minBase);
  if (minExtrusion >= 0)
    for (auto& entry : target.beta) entry.second = std::max(entry.second, minExtrusion);
}

} // namespace

void PhyElementBase::addIntOrder(int cellType, intStage s, PhyAlphaBeta& target, bool flag,
                                 bool applyInflowMinimum) {
  for (PhyPhysics* p : physics) {
    switch (cellType) {
    case 0:
      p->addFields_Interior(s, target, flag);
      break;
    case inflowT:
      p->addFields_inflowT(s, target, flag);
      break;
    case outflowT:
      p->addFields_outflowT(s, target, flag);
      break;
    case interiorT:
      p->addFields_interiorT(s, target, flag);
      break;
    case boundaryT:
      p->addFields_boundaryT(s, target, flag);
      break;
    default:
      QB_FATAL("unknown facet type!\n");
    }
  }
  if (cellType == inflowT && applyInflowMinimum) applyMinimumInflowOrders(*this, target);
}

std::vector<PhyIntCellH>* PhyElementBase::intCellHandles(bool interior, int position) {
  if (interior) {
    if (position < 0 || position >= static_cast<int>(interiorCellsBase.size())) return nullptr;
    PhyElementBaseInterior* cell = interiorCellsBase[static_cast<std::size_t>(position)];
    return cell == nullptr ? nullptr : &cell->interiorIntCellsBase;
  }
  if (position < 0 || position >= static_cast<int>(facetCellsBase.size())) return nullptr;
  PhyElementBaseFacet* cell = facetCellsBase[static_cast<std::size_t>(position)];
  return cell == nullptr ? nullptr : &cell->facetIntCellsBase;
}

} // namespace qb

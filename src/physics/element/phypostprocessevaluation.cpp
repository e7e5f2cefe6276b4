// Tensor fields at single points of an element's integration cells, outside the patch assembly:
// the post-processing requests of the sub-configurations, the fields that the printing on
// selected cells projects, and the inflow data of an element.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/cellselectiveprinting.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "numerics/cellgeom.h"
#include "physics/core/phyelement.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyintcellsimplex.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phyinflowneighbourevaluator.h"
#include "physics/element/phypostprocessfields.h"

namespace qb {

// The basis values and field values of one point, kept by an evaluator from point to point so
// that a point costs no new holder.
struct PostProcessScratch {
  CellBasisValues basisShapes;
  PhyFieldVals fldVals;
};

namespace {

DroppedTableTaker gDroppedTableTaker = nullptr;
DirectNormPoint gDirectNormPoint = nullptr;

void resetDroppedTableTaker() {
  gDroppedTableTaker = nullptr;
  gDirectNormPoint = nullptr;
}

const StateResetRegistrar kDroppedTableTakerReset("norm-table hooks of the point evaluation",
                                                  StateScope::PerProcess, resetDroppedTableTaker);

PhyIntCellBASE* cellAt(const std::vector<PhyIntCellBASE*>& cells, int cellIndex) {
  QB_CHECK(cellIndex >= 0 && cellIndex < static_cast<int>(cells.size()) &&
               cells[static_cast<std::size_t>(cellIndex)] != nullptr,
           "no integration cell " + std::to_string(cellIndex) + " among " +
               std::to_string(cells.size()) + " of the evaluation\n");
  return cells[static_cast<std::size_t>(cellIndex)];
}

// True when a block of the point is linked to an integration cell, whose rule places the point
// at natural coordinates that recur from element to element. A point placed by its Cartesian
// coordinate alone (the sampling points of post-processing simplices) has no link: its natural
// coordinates come from the inverse cell map and do not recur.
bool placedByARule(const ptCoords& crds) {
  if (crds.eCrdInterior.i2ePtr != nullptr) return true;
  for (const CellCrd& block : crds.eCrdFacet)
    if (block.i2ePtr != nullptr) return true;
  return false;
}

// Fresh values for the point: the basis values rebuilt (derivatives up to maxOrder), every value
// of the previous point gone (the tensors handed out keep their storage).
PostProcessScratch& setUpPoint(std::shared_ptr<PostProcessScratch>& scratch, ptCoords& crds,
                               PhyIntCellBASE& cell, int maxOrder = 2) {
  if (!scratch) scratch = std::make_shared<PostProcessScratch>();
  PostProcessScratch& s = *scratch;
  crds.update();
  s.basisShapes.reset();
  s.basisShapes.resizeForIntCell(cell);
  s.basisShapes.pointsRecur = placedByARule(crds);
  s.basisShapes.buildFromCoords(crds, maxOrder);
  s.fldVals.bcFlagVals.clear();
  s.fldVals.bcForcesRiemannStar = false;
  s.fldVals.initForPoint(&cell, &crds);
  return s;
}

const FieldRequestSet& requestSetOf(const PhyPhysics& physics, int tableIndex) {
  QB_CHECK(phyConf != nullptr, "post-processing requests need a run configuration\n");
  const int i = physics.subConfigIndex;
  QB_CHECK(i >= 0 && i < static_cast<int>(phyConf->subConf.size()) &&
               phyConf->subConf[static_cast<std::size_t>(i)] != nullptr,
           "no sub-configuration " + std::to_string(i) + " for post-processing requests\n");
  const PhySubConfig& sub = *phyConf->subConf[static_cast<std::size_t>(i)];
  QB_CHECK(tableIndex >= 0 && tableIndex < static_cast<int>(sub.fieldRequests.size()),
           "no post-processing request set " + std::to_string(tableIndex) + "\n");
  return sub.fieldRequests[static_cast<std::size_t>(tableIndex)];
}

// The value of a request entry in a frame after the integrand computation; absent stops naming
// the entry.
const vTensor<double>& requestedValue(PhyElementFields& frame, const FieldRequest& request) {
  const PhyFldCValueMap* map = nullptr;
  const int e = request.e_Index;
  if (e == -4 || e == -1) {
    map = &frame.eI.eVals;
  } else if (e == -2) {
    map = &frame.delValF;
  } else if (e == -3) {
    map = &frame.aveValF;
  } else if (e >= 0 && e < frame.numFTotal) {
    map = &frame.eF[static_cast<std::size_t>(e)].eVals;
  } else {
    QB_FATAL("invalid e_Index!");
  }
  const auto it = map->find(request.pfc);
  if (it == map->end() || it->second.isEmpty()) {
    std::ostringstream text;
    text << "the post-processing value of field " << request.pfc.phyF << " (computation type "
         << request.pfc.cT << ") at e_Index " << e
         << " is absent after the integrand computation\n";
    QB_FATAL(text.str());
  }
  return it->second;
}

// The next outputs of one request entry: cVal unless the frame flag is 1, then rVal unless it
// is 0; each shares its source's storage.
void handOut(PhyFieldVals& values, const FieldRequest& request, std::vector<vTensor<double>>& out,
             std::size_t& next) {
  if (request.rT != oo_on) shareFieldValue(out[next++], requestedValue(values.cVal, request));
  if (request.rT != oo_off) shareFieldValue(out[next++], requestedValue(values.rVal, request));
}

// Request value -> the positions of the index list that hold it.
std::map<int, std::vector<int>> positionsByValue(const std::vector<int>& indices) {
  std::map<int, std::vector<int>> positions;
  for (std::size_t k = 0; k < indices.size(); ++k)
    positions[indices[k]].push_back(static_cast<int>(k));
  return positions;
}

const std::vector<int>& indexListOf(const std::vector<std::vector<int>>& lists, std::size_t r) {
  static const std::vector<int> kNone;
  return r < lists.size() ? lists[r] : kNone;
}

}  // namespace

void setDroppedTableTaker(DroppedTableTaker taker) { gDroppedTableTaker = taker; }

void setDirectNormPoint(DirectNormPoint evaluator) { gDirectNormPoint = evaluator; }

DroppedTableTaker droppedTableTaker() { return gDroppedTableTaker; }

namespace {

// The norm values read values and first derivatives of the fields (temperature and flux,
// displacement, velocity and strain, the electromagnetic fields); their points get no second
// derivatives ahead. A field that reads more gets it from its own basis-setting computation, as
// the build then leaves the basis values incomplete. The requested fields and the element
// points read whatever their request sets name: they keep the elements' default requests.
int basisOrderOfPoints(int intS) { return intS == intSFreePostProcess ? 1 : 2; }

}  // namespace

PostProcessScratch& PhyPostProcessFields::pointScratch(ptCoords& crds, int cellIndex) {
  return setUpPoint(scratch, crds, *cellAt(cells, cellIndex), basisOrderOfPoints(intS));
}

void PhyPostProcessFields::EvaluateTensorFields(ptCoords& crds, ValueList& out, int cellIndex,
                                                int flag) {
  PhyIntCellBASE* cell = cellAt(cells, cellIndex);
  if (intS == 6) {
    evaluateElementPointFields(crds, out, cellIndex);
    return;
  }
  if (intS != intSPostProcess && intS != intSFreePostProcess)
    QB_FATAL("intS != intSPostProcess!");
  // A point whose basis values would not recur takes the norms' own evaluation when it can: it
  // needs neither the point's basis records nor its field values.
  if (intS == intSFreePostProcess && gDirectNormPoint != nullptr && !placedByARule(crds) &&
      gDirectNormPoint(*cell, crds, out, flags.get()))
    return;
  PostProcessScratch& s = setUpPoint(scratch, crds, *cell, basisOrderOfPoints(intS));
  PhyFieldVals& values = s.fldVals;
  if (intS == intSPostProcess) {
    const ComputeIntegrandOp integrand = ComputeIntegrand[intSPostProcess][cell->cellT.ct];
    if (integrand == nullptr || !(values.*integrand)(crds, s.basisShapes))
      QB_FATAL("((fldVals.*ComputeIntegrand[intS][pics->cellT.ct])(crds, basisShapes) == false)!");
    PhyElementBase* interior = values.peInterior;
    if (interior == nullptr)
      QB_FATAL("PhyPostProcessFields::EvaluateTensorFields called for a fuction that does not "
               "have interior!");
    std::size_t total = 0;
    for (PhyPhysics* p : interior->physics)
      total += static_cast<std::size_t>(requestSetOf(*p, tableIndex).numValues);
    out.resize(total);
    std::size_t next = 0;
    for (PhyPhysics* p : interior->physics) {
      const FieldRequestSet& set = requestSetOf(*p, tableIndex);
      for (const FieldRequest& request : set.requests) {
        QB_CHECK(next + static_cast<std::size_t>(request.width()) <= total,
                 "post-processing requests give more values than their count\n");
        handOut(values, request, out, next);
      }
    }
    return;
  }
  // Reference-solution values: the interior element's physics, then each facet element's, into
  // an empty list. The one table of the previous point goes to the norm evaluation, which makes
  // this point's table in its storage when the shape agrees.
  if (out.size() == 1 && gDroppedTableTaker != nullptr) gDroppedTableTaker(out.front());
  out.clear();
  if (values.peInterior != nullptr)
    values.peInterior->sumExactSolutionValues(crds, values, cell, s.basisShapes, out,
                                              static_cast<intStage>(flag), flags.get());
  for (std::size_t i = 0; i < values.peFacet.size(); ++i)
    if (values.peFacet[i] != nullptr)
      values.peFacet[i]->sumExactSolutionValuesAt(crds, values, static_cast<int>(i), cell,
                                                  s.basisShapes, out,
                                                  static_cast<intStage>(flag));
}

void PhyPostProcessFields::evaluateOwnElementFields(ptCoords& crds, int cellIndex,
                                                    CellBasisValues& basisShapes,
                                                    PhyFieldVals& fldVals) {
  (void)cellIndex;
  for (std::size_t r = 0; r < physicsRequests.size(); ++r) {
    const std::map<int, std::vector<int>> slots = positionsByValue(indexListOf(requestIndices, r));
    for (const FieldRequest& request : physicsRequests[r].requests) {
      const ValDValReq both{true, true};
      if (request.e_Index == -4) {
        QB_CHECK(fldVals.peInterior != nullptr,
                 "an element-point request on a cell without interior element\n");
        // The interior element owns its interior side.
        fldVals.peInterior->computeFieldValue(crds, fldVals, basisShapes, eInteriorI,
                                              request.pfc.cT, request.pfc.phyF, both, request.rT);
      } else if (request.e_Index >= 0) {
        const auto it = slots.find(request.e_Index);
        if (it == slots.end()) continue;
        for (int slot : it->second) {
          QB_CHECK(slot < static_cast<int>(fldVals.peFacet.size()) &&
                       fldVals.peFacet[static_cast<std::size_t>(slot)] != nullptr,
                   "no facet element in slot " + std::to_string(slot) + "\n");
          fldVals.peFacet[static_cast<std::size_t>(slot)]->computeFieldValue(
              crds, fldVals, basisShapes, slot, request.pfc.cT, request.pfc.phyF, both,
              request.rT);
        }
      } else {
        QB_FATAL("option e_Index is not implemented");
      }
    }
  }
}

void PhyPostProcessFields::evaluateElementPointFields(ptCoords& crds, ValueList& out,
                                                      int cellIndex) {
  PostProcessScratch& s = pointScratch(crds, cellIndex);
  evaluateOwnElementFields(crds, cellIndex, s.basisShapes, s.fldVals);
  std::size_t total = 0;
  for (const FieldRequestSet& set : physicsRequests)
    total += static_cast<std::size_t>(set.numValues);
  out.resize(total);
  std::size_t next = 0;
  for (std::size_t r = 0; r < physicsRequests.size(); ++r) {
    const std::map<int, std::vector<int>> slots = positionsByValue(indexListOf(requestIndices, r));
    for (const FieldRequest& request : physicsRequests[r].requests) {
      if (request.e_Index == -4) {
        QB_CHECK(next + static_cast<std::size_t>(request.width()) <= total,
                 "element-point requests give more values than their count\n");
        handOut(s.fldVals, request, out, next);
      } else if (request.e_Index >= 0) {
        const auto it = slots.find(request.e_Index);
        if (it == slots.end()) continue;
        for (int slot : it->second) {
          FieldRequest atSlot = request;
          atSlot.e_Index = slot;
          if (next + static_cast<std::size_t>(request.width()) > out.size())
            out.resize(next + static_cast<std::size_t>(request.width()));
          handOut(s.fldVals, atSlot, out, next);
        }
      } else {
        QB_FATAL("option e_Index is not implemented");
      }
    }
  }
  out.resize(next);
}

// ---- fields printed on selected cells ----

namespace {

// The facet-link slots of the element-point evaluation from a set's side order (side i on link
// order[i]): the entry of link j is the side it carries, -1 for a link that carries none.
void slotsOfSides(const std::vector<int>& order, std::vector<int>& slots) {
  slots.clear();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int link = order[i];
    QB_CHECK(link >= 0, "a printed side on facet link " + std::to_string(link) + "\n");
    if (slots.size() <= static_cast<std::size_t>(link))
      slots.resize(static_cast<std::size_t>(link) + 1, -1);
    slots[static_cast<std::size_t>(link)] = static_cast<int>(i);
  }
}

void projectPrintedFields(PhyIntCellBASE& cell, const PrintFlds4Cells& printer,
                          const std::vector<cellPrintInst*>& sets,
                          const std::vector<std::vector<int>>& sideOrders,
                          std::vector<std::vector<dTensor>>& blocks) {
  QB_CHECK(sideOrders.size() == sets.size(), "printed sets without their side orders\n");
  // The natural coordinates of a mesh cell come from its own geometry, which its physics cell
  // owns.
  CellGeom handle;
  const gCellGeomProp* geometry = nullptr;
  if (printer.basisMode == naturalM) {
    handle.ensureLevel(cell.geomCellBase, 2);
    geometry = handle.geomPropPtr;
  }
  thread_local PhyQuadBasisData quad;
  std::vector<PhyIntCellBASE*> cells{&cell};
  quad.setIntCells(cells, measure1);
  PhyModeBasis basis(cell.getCellDim(), printer.baseType, printer.basisOrder, printer.basisMode,
                     geometry);
  ModeBasisProjection projection;
  projection.set(&basis, &quad);
  quad.resetIntegrationOrder();
  projection.computeProjectionMatrix();
  // Element points: each set's requests on the interior element or on the sides it names.
  PhyPostProcessFields fields(&cell, 6, 0);
  fields.physicsRequests.resize(1);
  fields.requestIndices.resize(1);
  blocks.resize(sets.size());
  for (std::size_t k = 0; k < sets.size(); ++k) {
    QB_CHECK(sets[k] != nullptr && sets[k]->fldSet != nullptr,
             "a printed set without its field set\n");
    fields.physicsRequests[0] = *sets[k]->fldSet;
    slotsOfSides(sideOrders[k], fields.requestIndices[0]);
    projectQuadPtValues(fields, quad, projection.quadPtVals2ProjectionCoefficientsMatrix,
                        blocks[k], 6);
  }
}

}  // namespace

void installPrintedFieldsProjector() { printedFieldsProjector() = &projectPrintedFields; }

// ---- inflow data of an element ----

PhyInflowNeighbourEvaluator::PhyInflowNeighbourEvaluator(PhyElementBase* element, int basisIndex,
                                                         const std::vector<PhyIntCellBASE*>& cells)
    : pe(element), distinctBasisIndex(basisIndex), inflowCells(cells) {}

PostProcessScratch& PhyInflowNeighbourEvaluator::pointScratch(ptCoords& crds, int cellIndex) {
  return setUpPoint(scratch, crds, *cellAt(inflowCells, cellIndex));
}

namespace {

const std::vector<std::vector<PhyFldC>>& basisFieldsOf(const PhyElementBase& pe, int b) {
  QB_CHECK(b >= 0 && b < static_cast<int>(pe.dBasisCorrespondingFlds.size()) &&
               b < static_cast<int>(pe.dBasisCorrespondingComps.size()),
           "no field list of basis " + std::to_string(b) + " on the element\n");
  return pe.dBasisCorrespondingFlds[static_cast<std::size_t>(b)];
}

// The inflow computation writes the values from below the facet (the earlier element or the
// initial condition) on side 1 of the inflow cell; side 0 is the element being started.
const vTensor<double>* inflowValue(PhyFieldVals& values, const PhyFldC& key) {
  if (values.cVal.eF.size() < 2) return nullptr;
  const PhyFldCValueMap& map = values.cVal.eF[1].eVals;
  const auto it = map.find(key);
  return it == map.end() || it->second.isEmpty() ? nullptr : &it->second;
}

const vTensor<double>& requireInflowValue(PhyFieldVals& values, const PhyFldC& key) {
  const vTensor<double>* v = inflowValue(values, key);
  if (v == nullptr) {
    std::ostringstream text;
    text << "the inflow value of field " << key.phyF << " is absent after the inflow computation\n";
    QB_FATAL(text.str());
  }
  return *v;
}

}  // namespace

void PhyInflowNeighbourEvaluator::evaluateByBasisFields(
    ptCoords& crds, std::vector<std::vector<std::vector<double>>>& out, int cellIndex) {
  QB_CHECK(pe != nullptr, "the inflow evaluator has no element\n");
  PostProcessScratch& s = pointScratch(crds, cellIndex);
  const std::vector<std::vector<PhyFldC>>& lists = basisFieldsOf(*pe, distinctBasisIndex);
  const auto& comps = pe->dBasisCorrespondingComps[static_cast<std::size_t>(distinctBasisIndex)];
  const std::size_t numPhysics = static_cast<std::size_t>(pe->numPhysics);
  out.resize(numPhysics);
  for (std::size_t phy = 0; phy < numPhysics; ++phy) {
    const std::vector<PhyFldC> none;
    const std::vector<PhyFldC>& fields = phy < lists.size() ? lists[phy] : none;
    out[phy].resize(fields.size());
    if (fields.empty()) continue;
    if (!pe->physics[phy]->Compute_Facet_inflowT_Nbr(fields, crds, s.fldVals, s.basisShapes, 0,
                                                     0, intSInitialGuess))
      QB_FATAL("pe->physics[phy]->Compute_Facet_inflowT_Nbr(pe->dBasisCorrespondingFlds["
               "distinctBasisIndex][phy], crds, fldVals, basisShapes, e_Index, rT, intS) == "
               "false!");
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const vTensor<double>& value = requireInflowValue(s.fldVals, fields[f]);
      const std::vector<int>& listed = comps[phy][f];
      std::vector<double>& target = out[phy][f];
      target.resize(listed.size());
      for (std::size_t c = 0; c < listed.size(); ++c) target[c] = value[listed[c]];
    }
  }
}

void PhyInflowNeighbourEvaluator::evaluateByFieldLists(
    ptCoords& crds, std::vector<std::vector<std::vector<vTensor<double>>>>& out, int cellIndex) {
  QB_CHECK(pe != nullptr, "the inflow evaluator has no element\n");
  PostProcessScratch& s = pointScratch(crds, cellIndex);
  const std::vector<std::vector<PhyFldC>>& lists = basisFieldsOf(*pe, distinctBasisIndex);
  const auto& comps = pe->dBasisCorrespondingComps[static_cast<std::size_t>(distinctBasisIndex)];
  const std::size_t numPhysics = static_cast<std::size_t>(pe->numPhysics);
  for (std::size_t phy = 0; phy < numPhysics && phy < pfcs.size(); ++phy) {
    if (pfcs[phy].empty()) continue;
    if (!pe->physics[phy]->Compute_Facet_inflowT_Nbr(pfcs[phy], crds, s.fldVals, s.basisShapes, 0,
                                                     0, intSInitialGuess))
      QB_FATAL("pe->physics[phy]->Compute_Facet_inflowT_Nbr(pfcs[phy], crds, fldVals, "
               "basisShapes, e_Index, rT, intS) == false!");
  }
  const double T = PhyGeomInterface::getBaseTime(pe->geomPropBase);
  out.resize(numPhysics);
  for (std::size_t phy = 0; phy < numPhysics; ++phy) {
    const std::vector<PhyFldC> none;
    const std::vector<PhyFldC>& fields = phy < lists.size() ? lists[phy] : none;
    out[phy].resize(fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const vTensor<double>& value = requireInflowValue(s.fldVals, fields[f]);
      const vTensor<double>* rate = inflowValue(s.fldVals, PhyFldC(fields[f].phyF, DT));
      const std::vector<int>& listed = comps[phy][f];
      std::vector<vTensor<double>>& target = out[phy][f];
      target.resize(listed.size());
      for (std::size_t c = 0; c < listed.size(); ++c) {
        vTensor<double>& pair = target[c];
        if (pair.isEmpty() || pair.getOrder() != 1 || pair.numComponents() != 2)
          pair.setOrderDimType(1, 2, tenFULL);
        pair[0] = value[listed[c]];
        pair[1] = rate != nullptr ? (*rate)[listed[c]] * T : 0.0;
      }
    }
  }
}

}  // namespace qb

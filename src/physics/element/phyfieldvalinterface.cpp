// The values of a facet point where an interface law is active: the interface work record is
// filled from the point's field values, the law's star computation runs, and on facets that are
// not vertical every side takes the upwind value as its star value.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/runcounts.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/slinterfacestar.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// Keys of the sub-configuration's field table that the interface reads.
constexpr std::size_t kPrimaryValue = 0;
constexpr std::size_t kBoundaryFlagsA = 1;
constexpr std::size_t kBoundaryFlagsB = 4;
constexpr std::size_t kPrimaryStar = 5;

FlagPair asFlags(ValDValReq req) {
  FlagPair flags;
  flags.set(req.value, req.derivative);
  return flags;
}

PhySubConfig& subConfigAt(int subConfigIndex) {
  QB_CHECK(phyConf != nullptr, "interface facet values need a run configuration\n");
  QB_CHECK(subConfigIndex >= 0 &&
               subConfigIndex < static_cast<int>(phyConf->subConf.size()) &&
               phyConf->subConf[static_cast<std::size_t>(subConfigIndex)] != nullptr,
           "interface facet values asked for sub-configuration " +
               std::to_string(subConfigIndex) + ", which the run does not have\n");
  return *phyConf->subConf[static_cast<std::size_t>(subConfigIndex)];
}

// The physics of the element that belongs to the sub-configuration, or null.
PhyPhysics* physicsOfSubConfig(const PhyElementBase& element, int subConfigIndex) {
  for (PhyPhysics* physics : element.physics)
    if (physics != nullptr && physics->subConfigIndex == subConfigIndex) return physics;
  return nullptr;
}

const vTensor<int>& boundaryFlagsOf(const PhyFieldVals& point, const PhyFldC& key) {
  const auto it = point.bcFlagVals.find(key);
  if (it == point.bcFlagVals.end()) {
    std::ostringstream text;
    text << "the boundary facet has no boundary-condition flags for " << key << "\n";
    QB_FATAL(text.str());
  }
  return it->second;
}

}  // namespace

void PhyFieldVals::computeInterfaceFacetValues(SLInterfaceStarData& S, int subConfigIndex,
                                               ptCoords& crds, CellBasisValues& basisShapes,
                                               int frames, int flag, ValDValReq req) {
  PhySubConfig& sub = subConfigAt(subConfigIndex);
  const PhyFldCTable& T = sub.phyFldCTable;
  const PhyFldC primary = T.slots[kPrimaryValue];
  const int n = rVal.numFElements;
  QB_CHECK(gProp != nullptr, "interface facet values need the point's geometry\n");
  QB_CHECK(static_cast<int>(peFacet.size()) >= n,
           "interface facet values need the element of every facet side\n");

  // The local frame.
  const int rows = localCoordBasis.extent(0);
  const int cols = localCoordBasis.extent(1);
  S.rotation.resize(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    std::vector<double>& row = S.rotation[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(cols));
    for (int j = 0; j < cols; ++j) row[static_cast<std::size_t>(j)] = localCoordBasis(i, j);
  }

  // The normal and the point.
  QB_CHECK(!gProp->facet_dForms.empty(), "interface facet values need the facet's normal\n");
  S.sdxTime = gProp->facet_dForms.front().getSdxTime();
  S.sdxn = gProp->getSdxn(0);
  S.vertical = gProp->picFInfo.isTimeNegligible();
  S.callerFlag = flag;
  S.request = req;
  S.bndryT = bndryT;
  crds.update();
  S.timeCoordinate = crds.XC.getSpaceAndTime(S.spaceCoordinates);

  // The primary field on every side, computed by the side's element where it is missing.
  if (!S.vertical || sub.phyFT == pt_SL) {
    for (int i = 0; i < n; ++i) {
      ValDValReq sideReq = req;
      // Inflow data carry no derivatives.
      if (cellT.ct == inflowT && i == 1) sideReq.derivative = false;
      if (ComputedValDVal(primary, i, frames, asFlags(sideReq), true)) continue;
      PhyElementBase* element = peFacet[static_cast<std::size_t>(i)];
      QB_CHECK(element != nullptr, "facet side " + std::to_string(i) +
                                       " of an interface point has no element\n");
      element->computeFieldValue(crds, *this, basisShapes, i, static_cast<compT>(primary.cT),
                                 static_cast<phyF>(primary.phyF), sideReq, frames);
    }
  }

  // The values and the side records.
  S.fieldValues = &rVal;
  S.sides.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    const GPDescriptor* descriptor = crds.getGPDescriptor(i);
    QB_CHECK(descriptor != nullptr, "facet side " + std::to_string(i) +
                                        " of an interface point has no descriptor\n");
    side.materialDescriptor = *descriptor;
    side.owner = &S;
  }

  // How many sides bring material data: one unless a vertical interior facet separates two
  // materials.
  const bool onBoundary = cellT.ct == boundaryT;
  int m = n;
  if (onBoundary || !S.vertical)
    m = 1;
  else if (n >= 2 && S.sides[0].materialDescriptor == S.sides[1].materialDescriptor)
    m = 1;
  m = std::min(m, n);
  S.boundaryFacet = onBoundary;

  if (onBoundary) {
    S.fixedComponentMasks[0] = boundaryFlagsOf(*this, T.slots[kBoundaryFlagsA]);
    S.fixedComponentMasks[1] = S.fixedComponentMasks[0];
    const vTensor<int>& second = boundaryFlagsOf(*this, T.slots[kBoundaryFlagsB]);
    if (second.getOrder() == 2) {
      const int count = S.fixedComponentMasks[1].numComponents();
      for (int i = 0; i < count; ++i) S.fixedComponentMasks[1][i] = second(i, 0);
    } else if (S.fixedComponentMasks[1].numComponents() > 0 && second.numComponents() > 0) {
      S.fixedComponentMasks[1][0] = second[0];
    }
  }

  for (int i = 0; i < m; ++i) {
    PhyElementBase* element = peFacet[static_cast<std::size_t>(i)];
    QB_CHECK(element != nullptr, "facet side " + std::to_string(i) +
                                     " of an interface point has no element\n");
    PhyPhysics* physics = physicsOfSubConfig(*element, subConfigIndex);
    QB_CHECK(physics != nullptr, "the element of facet side " + std::to_string(i) +
                                     " has no physics of sub-configuration " +
                                     std::to_string(subConfigIndex) + "\n");
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    physics->setInterfaceSideData(i, side.materialDescriptor, crds, side);
  }

  // Interfacial damage on vertical facets of the solid.
  if (S.vertical) {
    if (sub.phyFT != pt_SL) {
      S.fractureData = nullptr;
    } else {
      if (S.fractureData == nullptr) {
        // The point's cell material data are made on first use: only points of cells in a
        // local frame have them made beforehand, and without them every interface was bonded.
        const PhyCellMatData* cellData = crds.materialValues.get();
        if (cellData == nullptr && !crds.materialDone && phyConf != nullptr)
          cellData = crds.getMaterialPointData(0, nullptr, *phyConf);
        const PhyPhysics* caller =
            n > 0 && peFacet[0] != nullptr ? physicsOfSubConfig(*peFacet[0], subConfigIndex)
                                           : nullptr;
        if (cellData != nullptr && caller != nullptr)
          S.fractureData = cellData->getEntryData(1, -1, caller->phyLocInElement);
      }
      if (S.fractureData != nullptr && cVal.bInterior && peInterior != nullptr) {
        std::pair<int, PhyPhysics*> found = peInterior->findPhysicsByType(pt_ODE);
        if (found.second == nullptr) found = peInterior->findPhysicsByType(pt_DM);
        PhyPhysics* damage = found.second;
        if (damage != nullptr && !damage->tensorFld.empty()) {
          const PhyFldLimits& limits = damage->tensorFld.front().fld_mnmxsrc;
          S.damageUpperBound = limits.maxVal;
          S.mxV4SrcZero = limits.mxV4SrcZero;
          S.srcZeroFldGtmxV = limits.srcZeroFldGtmxV;
          PhyElementBase* owner = damage->peParent != nullptr ? damage->peParent : peInterior;
          owner->computeFieldValue(crds, *this, basisShapes, -1, Val, pf_ID, req, frames);
        }
      }
    }
  }

  S.starFieldTable = &T;
  S.computeStarValues();
  addRunCount(RunCount::interfaceLawPoints);

  // Upwind star values: every side shares the value of the side the flow comes from.
  if (!S.vertical) {
    const int base = S.sdxTime < 0.0 ? 1 : 0;
    const std::vector<PhyFldC> source{primary};
    const std::vector<PhyFldC> target{T.slots[kPrimaryStar]};
    for (int i = 0; i < n; ++i)
      Transfer_FldsC_Base_Target(source, target, base, i, asFlags(req), frames);
  }

  // The patch sums the interface quantity once per rule.
  if (getSingleAlphaBase(crds.quadC.int_number) == 0) {
    QB_CHECK(pPatch != nullptr, "an interface point adds to its patch and has none\n");
    pPatch->interfaceSum += S.inSituEnergy * gProp->omega2Alpha;
  }
}

}  // namespace qb

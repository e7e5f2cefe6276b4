// The per-point work of the advection-diffusion physics allocates nothing once a point's holder
// is warm: the fluxes with their rows and the characteristic star values with theirs.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "physics/cl/advdiffphysics.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"

using namespace qb;

namespace {

CoordinateFacts plane() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = 2;
  return facts;
}

const PhyFldC kConc(pf_conc, Val), kFlux(pf_concFlx, Val);

// u and q with one-coefficient rows (u on coefficient base, q_j on base + 1 + j) at side e_Index.
void setState(PhyElementFields& set, int e_Index, int eDeF, int base, double u, double q0,
              double q1) {
  set.getFieldValue(kConc, e_Index).setScalar(u);
  vTensor<double>& q = set.getFieldValue(kFlux, e_Index);
  q.setOrderDimType(1, 2, tenFULL);
  q(0) = q0;
  q(1) = q1;
  for (const PhyFldC& key : {kConc, kFlux}) {
    const vTensor<double>& v = set.getFieldValue(key, e_Index);
    dTensor& d = set.getFieldDValue(key, e_Index, eDeF);
    d.reset();
    d.setShapeFromTensor(v);
    for (int c = 0; c < v.numComponents(); ++c) {
      blitz::Array<double, 1> row(1);
      row(0) = 1.0;
      d.setComponentFrom(c, row, base + (key.phyF == pf_conc ? 0 : 1 + c), 1);
    }
  }
}

class AdvDiffAllocation : public ::testing::Test {
protected:
  void SetUp() override { setCoordinateFactsLookup(&plane); }
  void TearDown() override { setCoordinateFactsLookup(nullptr); }
  AdvDiffPhysics physics;
  ptCoords crds;
  CellBasisValues basis;
};

}  // namespace

TEST_F(AdvDiffAllocation, FluxesWithRowsOnAWarmPoint) {
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  setState(fv.cVal, -1, -1, 0, 2.0, 0.5, -0.25);
  GPDescriptor desc;
  const ValDValReq req{true, true};
  {
    // The first call creates the entries: the watch sees this path's allocations.
    qbtest::AllocationWatch first;
    physics.computeFluxes(desc, crds, fv, basis, -1, 0, req);
    EXPECT_GT(first.count(), 0u);
  }
  physics.computeFluxes(desc, crds, fv, basis, -1, 0, req);
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 20; ++i) physics.computeFluxes(desc, crds, fv, basis, -1, 0, req);
  EXPECT_EQ(watch.count(), 0u);
  // Still the fluxes of the point.
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(PhyFldC(pf_concFlx, TFlux), -1)(1), -0.25);
}

TEST_F(AdvDiffAllocation, StarValuesWithRowsOnAWarmPoint) {
  PhyGeomInterface geom;
  geom.resizeFacets(1, 1);
  geom.hasLocalCoord = true;
  PhyFacetForm& form = geom.facet_dForms[0];
  VECTOR space(2), time(1);
  space(0) = 0.8;
  space(1) = 0.0;
  time(0) = 0.3;
  form.sdxAll.resize(3);
  form.sdxAll(0) = 0.8;
  form.sdxAll(1) = 0.0;
  form.sdxAll(2) = 0.3;
  form.sdxi = {space, time};
  form.sdxi_mag = {0.0, 0.0};
  form.computeMagnitudes();
  form.setLocalSide(1);
  PhyFieldVals fv;
  fv.gProp = &geom;
  fv.cellT = PhyCellType(boundaryT);
  fv.rVal.init(2, 2, false);
  setState(fv.rVal, 0, 0, 0, 1.5, 0.2, -0.4);
  setState(fv.rVal, 1, 1, 4, -0.5, 0.6, 0.9);
  vTensor<double>& v = fv.rVal.getFieldValue(PhyFldC(pf_Vel, Src), 0);
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = 0.1;  // slower than the facet: part of the state comes from side 1
  FacetCrdFlags flags;
  physics.Compute_StarFluxes(crds, fv, basis, 0, flags);
  physics.Compute_StarFluxes(crds, fv, basis, 0, flags);
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 20; ++i) physics.Compute_StarFluxes(crds, fv, basis, 0, flags);
  EXPECT_EQ(watch.count(), 0u);
}

// A solid point of a coupled run whose damage is carried by an ODE physics, through the installed
// bulk damage law: the law accepts the ODE as the driving physics (its limits give the driving
// settings); on the initial front the ODE's zero initial value is the damage it is handed.
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slfracdamagephasefield.h"
#include "physics/ode/odephysics.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slstresscoupled.h"
#include "physics/sl/slsubconfig.h"
#include "support/testsupport.h"
#include "support/physics/materialsolid.h"

namespace {

using namespace qb;

const PhyFldC kStrain(pf_StrnL, Val);
const PhyFldC kStress(pf_StrsL, Val);
const PhyFldC kSource(pf_BDM, Src);
const PhyFldC kDamage(pf_BDM, Val);

class ODECarrierTest : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    fillPhyComputeTables();
    installPhySubConfigs();
    installCoupledDamageLaw();
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    previous = phyConf;
    run = std::make_unique<PhyConfig>();
    run->coordMng.setUp(true, 3, 2);
    run->physicsTypes = {pt_SL, pt_ODE};
    auto* sub = new SLSubConfig(0);
    sub->pConf = run.get();
    sub->physics_options.resize(3);
    sub->physics_options = 0;
    run->subConf.emplace_back(sub);
    run->numConfig = 1;
    phyConf = run.get();

    solid = new qbtest::MaterialSolid;
    qbtest::MaterialSolid* material = solid;
    material->otherKey = [material](int key, vTensor<double>& target) {
      if (key != StfCrt2Dn) return false;
      qbtest::planeStrainStiffness(material->scalars.at(SL_E), material->scalars.at(SL_nu), target);
      return true;
    };
    carrier = new ODEPhysics;
    carrier->subConfigIndex = 1;
    carrier->tensorFld.resize(1);
    carrier->tensorFld[0].pFld = pf_BDM;
    carrier->tensorFld[0].fieldTensor.setOrderType(0, tenFULL);
    element.physics = {solid, carrier};
    solid->peParent = &element;
    carrier->peParent = &element;

    // The damage material of each side: a strength, the elastic driving-force scale, a
    // brittleness, a relaxation time and the rate's exponent factor; the rest reads 0.
    cellData = std::make_unique<PhyCellMatData>(nullptr, 1);
    cellData->entries[0].interior.resize(2);
    cellData->entries[0].facets.resize(2);
    for (int side = -1; side < 2; ++side) {
      MatDataSlots& part = cellData->entries[0].part(side);
      if (side >= 0) part.resize(2);
      part.own(1, std::make_unique<PhyMatPtData>());
      PhyMatPtData& m = *part.data[1];
      m.properties[11].setOrderType(0, tenFULL);  // sn
      m.properties[11]() = 0.5;
      m.properties[22].setOrderType(0, tenFULL);  // YScaleElastic
      m.properties[22]() = 1.0;
      m.properties[17].setOrderType(0, tenFULL);  // brittleness
      m.properties[17]() = 1.0;
      m.properties[40].setOrderType(0, tenFULL);  // taun
      m.properties[40]() = 0.1;
      m.properties[120].setOrderType(0, tenFULL);  // the rate's exponent factor
      m.properties[120]() = 10.0;
    }
    crds.materialValues.share(cellData.get());
    crds.setCartesianCrd(std::vector<double>{0.25, 0.5, 0.0});
  }
  void TearDown() override {
    setSLCoupledDamageLaw(nullptr);
    phyConf = previous;
    resetVoigtIndexMaps();
  }

  // A point with a stretching strain: side 1 of a facet on the initial front, or the interior
  // with the damage field at the given value.
  void evaluate(bool initialFront, double damage = 0.0) {
    fv = PhyFieldVals();
    const int side = initialFront ? 1 : eInteriorI;
    const int sides = initialFront ? 2 : 0;
    fv.cVal.init(sides, sides, !initialFront);
    fv.rVal.init(sides, sides, !initialFront);
    fv.cellT.ini = initialFront;
    vTensor<double>& e = fv.cVal.getFieldValue(kStrain, side);
    e.setOrderDimType(2, 2, tenSYM);
    e(0, 0) = 0.02;
    e(1, 0) = 0.0;
    e(1, 1) = 0.01;
    if (!initialFront) {
      vTensor<double>& d = fv.cVal.getFieldValue(kDamage, side);
      d.setOrderType(0, tenFULL);
      d() = damage;
    }
    ValDValReq req;
    req.value = true;
    req.derivative = false;
    CellBasisValues shapes;
    solid->computeStressWithDamage(crds, fv, shapes, side, req, 0, 1, 1, 1, pf_BDM, pf_BDM);
    at = side;
  }
  double source() { return fv.cVal.getFieldValue(kSource, at)(); }

  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  PhyElementBase element;
  qbtest::MaterialSolid* solid = nullptr;
  ODEPhysics* carrier = nullptr;
  std::unique_ptr<PhyCellMatData> cellData;
  ptCoords crds;
  PhyFieldVals fv;
  int at = eInteriorI;
};

// On the initial front the damage is the ODE's initial value, 0: the stress is the undamaged
// plane-strain stress of the strain. Away from it the damage of the field values degrades it by
// the default degradation 1 - d.
TEST_F(ODECarrierTest, TheODEsDamageDegradesTheStressFromItsZeroInitialValue) {
  const double E = 200.0, nu = 0.25;
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  const double xx = (lambda + 2 * mu) * 0.02 + lambda * 0.01;
  const double yy = lambda * 0.02 + (lambda + 2 * mu) * 0.01;
  struct Case {
    bool initialFront;
    double damage, factor;
  };
  const Case cases[] = {{true, 0.0, 1.0}, {false, 0.3, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initialFront);
    evaluate(c.initialFront, c.damage);
    const vTensor<double>& sigma = fv.cVal.getFieldValue(kStress, at);
    ASSERT_EQ(sigma.numComponents(), 3);
    EXPECT_NEAR(sigma(0, 0), c.factor * xx, 1e-10);
    EXPECT_NEAR(sigma(1, 1), c.factor * yy, 1e-10);
    EXPECT_NEAR(sigma(1, 0), 0.0, 1e-12);
  }
}

}  // namespace

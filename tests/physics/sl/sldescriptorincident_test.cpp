/*
 * Checks the solid flags and constants when the sub-configuration holds an incident wave. The
 * Fixture builds a three-layer wave by hand, and its values method runs the flag function, then
 * the property function, and returns E, nu, rho and damping. Tests vary the icbc, descriptor and
 * wave settings to separate materials taken from the layers, from the interior map and from
 * built-in numbers. Some calls also change physics_options on the shared sub-configuration, so the
 * table rows each use a fresh Fixture. The last test works through a global configuration maker
 * that it has to reset.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "incident/physcatteringincident.h"
#include "physics/sl/sldescriptordata.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slsubconfig.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

// A two-dimensional solid run whose sub-configuration holds a hand-built incident wave with three
// layers 1001, 1002, 1003 given as E and rho.
struct Fixture {
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  SLSubConfig sub;
  IncidentWaveC* wave = nullptr;

  Fixture() {
    registerIncidentWave();
    sub.pConf = run.get();
    run->coordMng.spaceDim = 2;
    run->scaleParameter = 1e-7;  // the incident wave still gives s = 1
    run->loadParameters[0] = 0.6;
    sub.incidentWave.reset(new IncidentWaveC(run.get()));
    // The sub-configuration owns the wave; this pointer is only a shortcut for the tests and is
    // valid as long as sub keeps that object.
    wave = sub.incidentWave.get();
    // Form 3 means the layers are given as E and rho. The last check of the material test sets
    // form 1 and expects a stop.
    wave->matPropsInput = 3;
    wave->pm = 2;
    wave->wmode = 1;
    for (int k = 0; k < 3; ++k) {
      wave->interiorFlags[k].setFlag(1001 + k);
      wave->E[k] = 10.0 + k;
      wave->nu[k] = 0.1 * k;
      // Only the middle entry is the density expected back (2, 3 and 4 for the three layers). The
      // -5 on either side would show up at once if the wrong entry were read.
      wave->rho[k] = {{-5.0, 2.0 + k, -5.0}};
    }
    // Only the middle layer has an active loss, so a nonzero 0.25 can come from descriptor 1002
    // alone.
    wave->lossPara = {0.0, 0.25, 0.0};
    wave->lossActive = {{false, true, false}};
  }
  // The result order is E, nu, rho, damping, and at() throws if one was not written. The calls may
  // resize sub.physics_options, which LayerMaterials inspects afterwards.
  std::vector<double> values(int icbc, int desc) {
    std::map<int, vTensor<int>> flags;
    getSolidMaterialFlags(sub, descriptorOf(desc), icbc, nullptr, flags, 2);
    std::map<int, vTensor<double>> p;
    getSolidMaterialProperties(sub, descriptorOf(desc), flags, icbc, nullptr, p, 2);
    return {p.at(SL_E)(), p.at(SL_nu)(), p.at(SL_rho0)(), p.at(SL_dampingCoef)()};
  }
};

TEST(SLDescriptorIncident, PlaneModeComesFromTheWave) {
  Fixture f;
  std::map<int, vTensor<int>> flags;
  getSolidMaterialFlags(f.sub, descriptorOf(1002), 1001, nullptr, flags, 2);
  EXPECT_EQ(flags.at(SLPlaneM)(), 2);
  // Anti-plane shear takes precedence over the wave's own plane mode 2. The same map is passed
  // again, so the second call must overwrite the old entry.
  f.sub.physics_options.resize(2);
  f.sub.physics_options = 0, 1;
  getSolidMaterialFlags(f.sub, descriptorOf(1002), 1001, nullptr, flags, 2);
  EXPECT_EQ(flags.at(SLPlaneM)(), 4);
}

TEST(SLDescriptorIncident, LayerMaterials) {
  struct Case {
    int icbc, desc;
    bool homogeneous;
    std::vector<double> values;  // E, nu, rho, damping
    int dampingSwitch;           // physics_options entry 2 afterwards (-1: list untouched)
  };
  // For the centre layer 1002 the icbc decides the damping: 1001 uses the layer's loss 0.25, 1003
  // gives 1, and 1006 takes loadParameters[0] = 0.6. The outer layers get zero.
  const std::vector<Case> cases = {
      {1001, 1001, false, {10, 0, 2, 0}, -1},
      {1001, 1002, false, {11, 0.1, 3, 0.25}, -1},
      {1001, 1003, false, {12, 0.2, 4, 0}, -1},
      {1003, 1002, false, {11, 0.1, 3, 1}, 1},
      {1003, 1001, false, {10, 0, 2, 0}, -1},
      {1006, 1002, false, {11, 0.1, 3, 0.6}, 1},
      {1008, 1003, false, {12, 0.2, 4, 0}, 1},
      // A homogenised unit cell takes every other interior descriptor as the centre.
      {1001, 77, true, {11, 0.1, 3, 0.25}, -1},
      {1001, 1003, true, {12, 0.2, 4, 0}, -1}};
  for (const Case& c : cases) {
    Fixture f;
    f.wave->makeUnitCellHomog = c.homogeneous;
    const std::vector<double> v = f.values(c.icbc, c.desc);
    SCOPED_TRACE(::testing::Message() << c.icbc << " " << c.desc);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], c.values[i], 1e-15) << i;
    if (c.dampingSwitch < 0) {
      EXPECT_EQ(f.sub.physics_options.extent(0), 0);
    } else {
      // The list started empty, so a length of 3 shows that the call itself grew it to reach entry
      // 2. The length is asserted first because the next line indexes that entry.
      ASSERT_EQ(f.sub.physics_options.extent(0), 3);
      EXPECT_EQ(f.sub.physics_options(2), 1);
    }
  }
}

TEST(SLDescriptorIncident, InteriorMapAndTestProblemMaterials) {
  Fixture mapped;
  // The entry lists density before nu: 1.5 is returned as rho and 0.2 as nu. Once the map has this
  // entry, descriptor 6 stops instead of falling back to a built-in material.
  mapped.wave->interiorMatDesc2Props[5] = {im_general, 7.0, 1.5, 0.2, 0.05};
  EXPECT_EQ(mapped.values(1001, 5), (std::vector<double>{7.0, 0.2, 1.5, 0.05}));
  QB_EXPECT_FATAL(mapped.values(1001, 6), "Could not find the material with the new format");

  struct Case {
    int icbc, desc;
    double load0;
    std::vector<double> values;
  };
  // For icbc 1001 with descriptor 2 the damping is the load parameter 0.6, but a load parameter of
  // 1 gives sqrt(E rho) / 10, where 0.05 * 2.3 = 0.115. Descriptor 9 shows the default material.
  const std::vector<Case> cases = {
      {1001, 1, 0.6, {16, 0.44, 11.34, 0}},        {1001, 2, 0.6, {0.05, 0.47, 2.3, 0.6}},
      {1001, 2, 1.0, {0.05, 0.47, 2.3, std::sqrt(0.115) / 10}}, {1001, 9, 0.6, {1, 0.3, 1, 0}},
      {1002, 1, 0.6, {320, 0, 7.954, 0}},          {1005, 1, 0.6, {3, 0.4, 1.2, 0.6}},
      {1007, 1, 0.6, {16, 0.3, 11.34, 0.6}},       {1009, 1, 0.6, {1.381, 0.35, 1.161, 0.6}},
      {1010, 1, 0.6, {320, 0, 8, 0}},              {1010, 2, 0.6, {2.2, 0, 1.1, 0}},
      {1011, 2, 0.6, {1, 0, 1.1, 0}},              {1012, 2, 0.6, {0.2, 0, 1.1, 0}},
      {1013, 2, 0.6, {0.02, 0, 1.1, 0}},           {1000, 9, 0.6, {1, 0.3, 1, 0}},
      {17, 9, 0.6, {1, 0.3, 1, 0}}};
  for (const Case& c : cases) {
    Fixture f;
    f.run->loadParameters[0] = c.load0;
    const std::vector<double> v = f.values(c.icbc, c.desc);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], c.values[i], 1e-15) << c.icbc << " " << c.desc << " " << i;
  }
  // These numbers have built-in materials for descriptor 1, but descriptor 3 has none, so the
  // index is echoed before the stop.
  for (int icbc : {1002, 1005, 1010}) {
    Fixture f;
    QB_EXPECT_ECHO_THEN_FATAL(f.values(icbc, 3), "matIndex\t3\n",
                              "Material property must have already been set\n");
  }
  Fixture unknown;
  QB_EXPECT_FATAL(unknown.values(1004, 1), "Add values for internal parts of the mid section\n");
  Fixture wrongForm;
  wrongForm.wave->matPropsInput = 1;
  QB_EXPECT_FATAL(wrongForm.values(1001, 1001), "Values entered for solid should  be in E, rho format\n");
}

TEST(SLDescriptorIncident, WaveDampingFromTheConfigurationMaker) {
  // An instance that sets "wdamp" replaces the damping of descriptor 1 (and 1002 of ICBC 1000).
  configMakerInstance.found = true;
  // The three lists are parallel: group 0 is "wdamp", and index 0 picks its only alternative,
  // "0.125".
  configMakerInstance.groupNames = {"wdamp"};
  configMakerInstance.alternatives = {"0.125"};
  configMakerInstance.indices = {0};
  double probe = 0.0;
  // Confirms that the lookup finds the value; otherwise the rows below would be testing the
  // ordinary damping.
  ASSERT_GE(configMakerInstance.getValue("wdamp", probe), 0);
  struct Case {
    int icbc, desc;
    double damping;
  };
  // The last two kinds of row guard the limits: layer 1002 under icbc 1001 keeps its loss 0.25,
  // and descriptor 2 keeps the load parameter 0.6.
  for (const Case& c : std::vector<Case>{{1001, 1, 0.125}, {1000, 1002, 0.125}, {1001, 1002, 0.25},
                                         {1007, 1, 0.125}, {1001, 2, 0.6}}) {
    Fixture f;
    EXPECT_NEAR(f.values(c.icbc, c.desc)[3], c.damping, 1e-15) << c.icbc << " " << c.desc;
  }
  // The instance is global, so without this reset later tests in the same process would still pick
  // up the replaced damping.
  resetConfigMakerInstance();
}

}  // namespace

// The heat-conduction physics on a hand-made run: its material parameters by material number
// through the physics' material query, its wave speed, its field lists and its refusals.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsubconfig.h"
#include "physics/element/phyfieldvals.h"
#include "numerics/ptcoords.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

int gSpaceDim = 2;
CoordinateFacts factsOfTest() {
  CoordinateFacts facts;
  facts.spaceDim = gSpaceDim;
  return facts;
}

// A run with one thermal sub-configuration whose descriptor data (flag data off) gives every
// descriptor the material number.
class ThermalRun : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    auto sub = std::make_unique<CLSubConfig>();
    sub->pConf = &run;
    sub->physics_options.resize(1);
    sub->physics_options(0) = 2;
    run.subConf.emplace_back(sub.release());
    setCoordinateFactsLookup(&factsOfTest);
    physics = std::unique_ptr<ThermalPhysics>(
        dynamic_cast<ThermalPhysics*>(makeCLPhysicsOfType(2).release()));
    ASSERT_NE(physics, nullptr);
  }
  void TearDown() override {
    setCoordinateFactsLookup(nullptr);
    gSpaceDim = 2;
  }
  void setMaterial(int number) { run.subConf[0]->descData.icbcNo = number; }
  GPDescriptor descriptorWithFlag(int flag) {
    GPDescriptor d;
    d.flags = {flag};
    return d;
  }

  PhyConfig run;
  std::unique_ptr<ThermalPhysics> physics;
  ptCoords crds;
};

}  // namespace

TEST_F(ThermalRun, MaterialParametersAndWaveSpeedByMaterialNumber) {
  struct Row {
    int number, flag;
    double C, tau, k;
  };
  const Row rows[] = {{1, 1, 2.0, 0.1, 0.8}, {9, 1, 1.0, 1.0, 1.0}, {52, 3, 1.0, 1.0, 1.0},
                      {60, 1, 0.1, 1.0, 0.1}, {60, 2, 10.0, 1.0, 10.0}, {60, 4, 1.0, 1.0, 1.0}};
  for (int dim : {1, 2, 3}) {
    gSpaceDim = dim;
    for (const Row& r : rows) {
      SCOPED_TRACE("material " + std::to_string(r.number) + " flag " + std::to_string(r.flag) +
                   " dimension " + std::to_string(dim));
      setMaterial(r.number);
      const GPDescriptor desc = descriptorWithFlag(r.flag);
      EXPECT_DOUBLE_EQ(physics->getHeatCapacity(desc, crds), r.C);
      EXPECT_DOUBLE_EQ(physics->getRelaxationTime(desc, crds), r.tau);
      vTensor<double> K, Kinv, k;
      physics->getConductivity(desc, crds, K);
      physics->getInverseConductivity(desc, crds, Kinv);
      ASSERT_EQ(K.numComponents(), dim * dim);
      ASSERT_EQ(Kinv.numComponents(), dim * dim);
      for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) {
          EXPECT_DOUBLE_EQ(K(i, j), i == j ? r.k : 0.0);
          EXPECT_DOUBLE_EQ(Kinv(i, j), i == j ? 1.0 / r.k : 0.0);
        }
      ASSERT_TRUE(physics->getMatDBScalarPhysics(desc, crds, 0, 4, k, 0, 0));
      EXPECT_DOUBLE_EQ(k[0], r.k);
      EXPECT_DOUBLE_EQ(physics->getWaveSpeed(desc, crds, 0),
                       std::sqrt(r.k / (r.tau * r.C)));
    }
  }
}

TEST_F(ThermalRun, UncomputableAndWrongRequestsStop) {
  setMaterial(3);  // below 50 and without a table row: no capacity, no relaxation time
  const GPDescriptor desc = descriptorWithFlag(1);
  vTensor<double> t;
  for (int index : {0, 1, 4})
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { physics->getMatDBScalarPhysics(desc, crds, 0, index, t, 0, 0); }),
              "material property cannot be computed\n");
  // The conductivity tensors need the scalar conductivity from elsewhere; there is none here.
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics->getMatDBScalarPhysics(desc, crds, 0, 2, t, 0, 0); }),
            "material property cannot be computed\n");
  setMaterial(9);
  for (int index : {-1, 5})
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { physics->getMatDBScalarPhysics(desc, crds, 0, index, t, 0, 0); }),
              "Wrong Material Parameter Request \n");
}

TEST_F(ThermalRun, FieldListsAndRefusals) {
  std::vector<PhyFldC> fields = {PhyFldC(pf_Vel, Val)};
  EXPECT_EQ(physics->getFieldList(fields), 2);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields[0].matches(pf_T, Val));
  EXPECT_TRUE(fields[1].matches(pf_q, Val));

  std::vector<PhyFldC> appended = {PhyFldC(pf_Vel, Val)};
  physics->callGetFieldList(appended);
  const std::vector<PhyFldC> expected = {PhyFldC(pf_Vel, Val), PhyFldC(pf_T, Val),
                                         PhyFldC(pf_q, Val),   PhyFldC(pf_T, DT),
                                         PhyFldC(pf_q, DT),    PhyFldC(pf_T, DX),
                                         PhyFldC(pf_q, DX)};
  ASSERT_EQ(appended.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(appended[i].matches(expected[i].phyF, expected[i].cT)) << i;

  PhyFieldVals fldVals;
  CellBasisValues basis;
  FacetCrdFlags flags;
  bool both = false;
  std::vector<PhyFldC> a, b;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_RiemannStarValues(crds, fldVals, basis, 0, 0, intSAssembly, flags,
                                                 ValDValReq{}, both, a, b);
            }),
            "this function is NOT YET DEBUGGED\n");
}

// Shared pieces of the advection-diffusion-reaction route tests: a two-dimensional run with one
// electromagnetic sub-configuration and the route installed, and hand-filled facet point holders.
#pragma once

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/em/emsubconfig.h"

namespace qb::adrtest {

// One side of a facet point: in-plane E, H along z and the side's material.
struct SideState {
  double ex, ey, hz, sigmaE, eps, mu;
  double Z() const { return std::sqrt(mu / eps); }
};

class AdrRouteTest : public ::testing::Test {
protected:
  PhyConfig run;
  PhyConfig* previous = nullptr;
  EMSubConfig* sub = nullptr;

  void SetUp() override {
    installPhySubConfigs();
    previous = phyConf;
    auto made = std::make_unique<EMSubConfig>();
    made->phyFT = pt_EM;
    made->physics_options.resize(9);
    made->physics_options = 0;
    sub = made.get();
    run.subConf.emplace_back(made.release());
    run.coordMng.spaceDim = 2;
    phyConf = &run;
    installAdvDiffReactionRoute();
  }
  void TearDown() override {
    phyConf = previous;
    setReactionRecordFactory(nullptr);
  }

  static void vector3(PhyFieldVals& v, int field, int side, double a, double b, double c) {
    vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
    t.setOrderDimType(1, 3, tenFULL);
    t[0] = a;
    t[1] = b;
    t[2] = c;
    // The unknowns' derivative rows the star records are combined from.
    v.cVal.getFieldDValue(PhyFldC(field, Val), side, side).setShapeFromTensor(t);
  }
  static void scalar(PhyFieldVals& v, int field, int side, double x) {
    vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
    t.setOrderDimType(0, 1, tenFULL);
    t() = x;
  }
  static void fill(PhyFieldVals& v, int side, const SideState& s) {
    vector3(v, pf_EME, side, s.ex, s.ey, 0.0);
    vector3(v, pf_EMH, side, 0.0, 0.0, s.hz);
    scalar(v, pf_sig00FEM, side, s.sigmaE);
    scalar(v, pf_eps800FEM, side, s.eps);
    scalar(v, pf_eps811FEM, side, s.mu);
  }
  static double star(PhyFieldVals& v, int field, int side, int component) {
    return v.cVal.getFieldValue(PhyFldC(field, Star), side)[component];
  }
};

}  // namespace qb::adrtest

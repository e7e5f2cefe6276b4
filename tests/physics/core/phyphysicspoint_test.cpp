// The point operations of a physics: advection-diffusion-reaction values and their term list,
// incident-wave values, the electromagnetic point values copied into the rotated frame, the
// inflow data of auxiliary fields, the interface stiffness, and the conservation-law sweeps of
// tensor-field values and derivatives at a side.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "incident/physcatteringincident.h"
#include "numerics/advdiffreactionevaluation.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/core/phycell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/consoleecho.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"
#include "physics/core/tensorfieldcomponents.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::ElementRun;

namespace {

// A sub-configuration with two primary fields and an extra field as a test sets it.
class PointSubConfig : public qbtest::ScalarTestSubConfig {
public:
  // The order matters: the first key is the field the incident tests call first, and the second is
  // its partner. In the solid cases these hold velocity and stress, whatever the field names say.
  void getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const override {
    keys = {PhyFldC(pf_Disp, Val), PhyFldC(pf_Vel, Val)};
  }
  bool hasExtraField() const override { return extraField; }
  // The three outputs are written even when the answer is false, so a caller has to go by the
  // return value. Field number 53 is the key under which the zero-flux test stores its auxiliary
  // field.
  bool getExtraField(int& kind, int& field, int& third) const override {
    kind = extraFlag;
    field = 53;
    third = 0;
    return extraField;
  }
  bool extraField = true;
  int extraFlag = 1;
};

// Sub-configuration 0 of the run becomes a PointSubConfig.
PointSubConfig& usePointSubConfig(ElementRun& run) {
  // The run takes ownership, and the returned reference lasts until the slot is filled again. A
  // second call therefore also drops whatever the old sub-configuration owned, such as its
  // incident wave. The back pointer and the index are filled in by hand because the object is
  // created directly here.
  auto* sub = new PointSubConfig;
  sub->pConf = &run.config();
  sub->subConfigIndex = 0;
  run.config().subConf[0].reset(sub);
  return *sub;
}

// Frame 1 is the rotated frame, and any other number the Cartesian one. The returned entry can be
// assigned to even if the key was not set before, so a test of absence must go through hasValueAt
// instead.
vTensor<double>& valueAt(PhyFieldVals& fv, int frame, const PhyFldC& key, int side) {
  return (frame == 1 ? fv.rVal : fv.cVal).getFieldValue(key, side);
}

bool hasValueAt(PhyFieldVals& fv, int frame, const PhyFldC& key, int side) {
  return fv.hasFieldValue(key, side, frame);
}

// ---- incident-wave values ----

class IncidentValues : public ::testing::Test {
protected:
  // Tests also call this by hand to start over: it replaces the sub-configuration, initializes
  // both frames again and writes every value anew, including entries a test has erased.
  void SetUp() override {
    usePointSubConfig(run);
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    // Side 1 of both frames: incident values, the field values and star values of both fields,
    // the rotated ones ten times the Cartesian ones.
    for (int frame : {0, 1}) {
      // The factor applies to the incident values alone; field and star values are the same in
      // both frames. A wave taken from the wrong frame is thus off by a factor of ten.
      const double s = frame == 1 ? 10.0 : 1.0;
      valueAt(fv, frame, {pf_Disp, Inc}, 1) = qbtest::vectorOf({s * 1.0, s * 2.0});
      valueAt(fv, frame, {pf_Vel, Inc}, 1) = qbtest::scalarOf(s * 4.0);
      valueAt(fv, frame, {pf_Disp, Val}, 1) = qbtest::vectorOf({100.0, 200.0});
      valueAt(fv, frame, {pf_Vel, Val}, 1) = qbtest::scalarOf(300.0);
      valueAt(fv, frame, {pf_Disp, Star}, 1) = qbtest::vectorOf({50.0, 60.0});
      valueAt(fv, frame, {pf_Vel, Star}, 1) = qbtest::scalarOf(70.0);
    }
  }

  // Works on side 1 throughout. As the cases show, rT 0 means the Cartesian frame, 1 the rotated
  // frame, and 2 or 5 both; addOnly selects the plus sign and leaves the star values alone.
  void add(int rT, bool addOnly, const std::vector<compT>& targets) {
    physics.addIncidentFieldValues(crds, fv, basis, 1, rT, Val, Inc, targets, addOnly);
  }
  double at(int frame, phyF f, compT c, int k) { return valueAt(fv, frame, {f, c}, 1)[k]; }

  qbtest::ScopedScalarPhysics registered;
  ElementRun run{1};
  PhyPhysics physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
};

// Adding puts the incident value on the field only, while subtracting takes it from the field and
// from each listed target that is present. Every case checks both frames, so a change in a frame
// that was not asked for also fails.
TEST_F(IncidentValues, SignTargetsAndFramesAsTheCallerAsks) {
  struct Case {
    const char* name;
    int rT;
    bool addOnly;
    std::vector<compT> targets;
    // Expected change of (Disp, Val)[0] and (Disp, Star)[0] per frame (Cartesian, rotated).
    double valChange[2];
    double starChange[2];
  };
  const std::vector<Case> cases = {
      // Before the star values: the incident wave joins the field, the list is not read.
      {"add only, both frames", 2, true, {Star}, {1.0, 10.0}, {0.0, 0.0}},
      {"add only, Cartesian", 0, true, {}, {1.0, 0.0}, {0.0, 0.0}},
      // After them: field and star values go back to the scattered field.
      {"subtract, rotated", 1, false, {Star}, {0.0, -10.0}, {0.0, -10.0}},
      {"subtract, both frames", 5, false, {Star}, {-1.0, -10.0}, {-1.0, -10.0}},
      // A target that is not present is passed over.
      {"subtract, absent target", 0, false, {Star, StarDot}, {-1.0, 0.0}, {-1.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes the values in place, so the next one has to start from newly written ones.
    SetUp();
    add(c.rT, c.addOnly, c.targets);
    for (int frame : {0, 1}) {
      const double s = frame == 1 ? 10.0 : 1.0;
      EXPECT_EQ(at(frame, pf_Disp, Val, 0), 100.0 + c.valChange[frame]);
      EXPECT_EQ(at(frame, pf_Disp, Val, 1), 200.0 + 2.0 * c.valChange[frame]);
      // The second primary field takes its own incident value with the same sign.
      EXPECT_EQ(at(frame, pf_Vel, Val, 0), 300.0 + 4.0 * c.valChange[frame]);
      EXPECT_EQ(at(frame, pf_Disp, Star, 1), 60.0 + 2.0 * c.starChange[frame]);
      EXPECT_EQ(at(frame, pf_Vel, Star, 0), 70.0 + 4.0 * c.starChange[frame]);
      // The incident values stay as they are.
      EXPECT_EQ(at(frame, pf_Disp, Inc, 1), 2.0 * s);
    }
    // Being named as a target must not create the entry.
    EXPECT_FALSE(hasValueAt(fv, 0, {pf_Disp, StarDot}, 1));
  }
}

TEST_F(IncidentValues, AddingAndSubtractingAgainRestoresTheField) {
  add(2, true, {Star});
  // The empty target list keeps the star values out of the subtraction, so they stay at 70 while
  // the field returns to its start. The numbers are small integers, so adding and subtracting is
  // exact and plain equality can be used.
  add(2, false, {});
  for (int frame : {0, 1}) {
    EXPECT_EQ(at(frame, pf_Disp, Val, 0), 100.0);
    EXPECT_EQ(at(frame, pf_Vel, Val, 0), 300.0);
    EXPECT_EQ(at(frame, pf_Vel, Star, 0), 70.0);
  }
}

TEST_F(IncidentValues, MissingIncidentOrFieldValueStops) {
  // Erased directly from the side's map, which makes the key truly absent and not merely zero.
  fv.cVal.eF[1].eVals.erase(PhyFldC(pf_Vel, Inc));
  EXPECT_EQ(qbtest::stopMessageOf([&] { add(0, true, {}); }),
            "Tensor incedent must have been set by now\n");
  // The rotated frame alone is complete.
  add(1, true, {});
  // The Cartesian entry is still absent here, so success shows that a call for the rotated frame
  // does not ask for it: 300 + 10 * 4 = 340.
  EXPECT_EQ(at(1, pf_Vel, Val, 0), 340.0);

  SetUp();
  fv.rVal.eF[1].eVals.erase(PhyFldC(pf_Disp, Val));
  EXPECT_EQ(qbtest::stopMessageOf([&] { add(1, false, {Star}); }),
            "Value must have been computed");
  // An incident value whose components differ from the field's is refused.
  SetUp();
  // Three components against the two of the field value, which leaves the sum without a meaning.
  valueAt(fv, 0, {pf_Disp, Inc}, 1) = qbtest::vectorOf({1.0, 2.0, 3.0});
  EXPECT_EQ(qbtest::stopMessageOf([&] { add(0, true, {}); }),
            "the incident value and field Disp differ in their components\n");
}

TEST_F(IncidentValues, MissingIncidentValueEndsTheProcess) {
  // The gap is in the rotated frame while the Cartesian one is complete, so a call for both frames
  // has to check each of them.
  fv.rVal.eF[1].eVals.erase(PhyFldC(pf_Disp, Inc));
  QB_EXPECT_FATAL(add(2, true, {}), "Tensor incedent must have been set by now\n");
}

// ---- incident values from the sub-configuration's incident wave ----

// A marked facet side of a 2-D point with the base values of the two primary fields, and a
// record whose wave is f(y, t) = t * a cos(2 pi k (y - y0) / B) across the propagation direction.
class IncidentFromWave : public ::testing::Test {
protected:
  // The offset from y0 is 0.3 - 0.1 = 0.2 with a period of 2, which makes the cosine's argument
  // 0.2 pi. The value is neither zero nor a full amplitude, so a slip in offset, period or time
  // shows in the result.
  static constexpr double kA = 2.0, kB = 2.0, kY0 = 0.1;
  static constexpr double kX = 0.25, kY = 0.3, kT = 1.5;
  static constexpr int kSide = 1;

  void SetUp() override {
    registerIncidentWave();
    usePointSubConfig(run);
    physics.subConfigIndex = 0;
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    // The order is x, y, time. The wave varies with y and time alone; x is the propagation
    // direction and does not enter the closed form.
    crds.setCartesianCrd(std::vector<double>{kX, kY, kT});
  }

  // The sub-configuration owns the wave and releases an earlier one. Since SetUp replaces that
  // sub-configuration, a test that calls SetUp again must also call addWave again.
  IncidentWaveC& addWave(physicsT ft, int wmode, bool sigmaLoad, int sign) {
    auto* w = new IncidentWaveC(&run.config());
    run.config().subConf[0]->incidentWave.reset(w);
    w->ft = ft;
    w->wmode = wmode;
    w->sigmaLoad = sigmaLoad;
    w->impedanceSign = sign;
    w->incidentSide = 0;
    // One impedance per wave mode, all different: mode 0 uses 2, mode 1 uses 3 and mode 2 uses 5,
    // so a result shows which one was picked.
    w->Z[0] = {{2.0, 3.0, 5.0}};
    SpaceTimeIndicentFunction& st = w->spacetime_incidentFunction;
    st.timeVariation.signalType = Fouriersimple1d::gen;
    st.general_time_load_number = 1;
    SpatialAllDirsVariationFunction& s = st.spatialFunction;
    // In two dimensions just one direction lies across the propagation, so a single cosine
    // describes the whole spatial part.
    s.inPlaneDimension = 1;
    s.allDimensionsTheSame = true;
    Spatial1DirVariationFunction cosine;
    cosine.funType = fun_cos;
    cosine.B = kB;
    cosine.x0 = kY0;
    cosine.spatialFunctionFactor = kA;
    cosine.flags[0] = 1;
    cosine.normalizationType = nrm_specified;
    s.directionalFunctions = {cosine};
    return *w;
  }

  // The wave's value at the point, from its closed form.
  static double waveValue() {
    // With the constants above this is 1.5 * 2 * cos(0.2 pi), about 2.427.
    const double pi = 3.14159265358979323846;
    return kT * kA * std::cos(2.0 * pi * (kY - kY0) / kB);
  }

  // Both frames get the same base values, so the same expected incident entries hold for both. The
  // base also fixes the shape that the incident entries take, which is why tests vary it between
  // scalar, vector and matrix.
  void setBase(const vTensor<double>& first, const vTensor<double>& second) {
    for (int frame : {0, 1}) {
      valueAt(fv, frame, {pf_Disp, Val}, kSide) = first;
      valueAt(fv, frame, {pf_Vel, Val}, kSide) = second;
    }
  }

  // Fills the incident entries that addIncidentFieldValues later reads. The return value is true
  // with and without a wave, so it does not tell whether entries were made.
  bool compare(int rT, bool derivatives) {
    ValDValReq req;
    req.value = true;
    req.derivative = derivatives;
    return physics.compareWithBase(crds, fv, basis, req, kSide, rT, Val, Inc);
  }

  qbtest::ScopedScalarPhysics registered;
  ElementRun run{2};
  PhyPhysics physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
};

// The wave gives one of the two fields directly and the impedance gives the other. The sign
// setting enters that conversion, and the wave mode picks both the impedance and the component;
// the remaining components must be exactly zero.
TEST_F(IncidentFromWave, IncidentEntriesHoldTheWaveInTheComponentsItsKindNames) {
  const double f = waveValue();
  struct Case {
    const char* name;
    physicsT ft;
    int wmode;
    bool sigmaLoad;
    int sign;
    // The numbers in the base values do not reach the expected results; what counts is their order
    // and dimension.
    vTensor<double> firstBase, secondBase;
    // Expected incident entries, component by component in flat order.
    std::vector<double> first, second;
  };
  // With f about 2.427, the stress load gives a velocity of f / -3, about -0.809, and puts f at
  // flat index 2, which is row 1, column 0 of the 2 by 2 matrix. The acoustic case has sign +1, so
  // its second field is 3 f in component 1. In the electromagnetic case mode 2 puts H in component
  // 3 - 2 = 1.
  const std::vector<Case> cases = {
      // Solid, shear mode, stress given: velocity = stress / (-Z), in component 1 of the
      // velocity vector and entry (1, 0) of the stress matrix.
      {"solid, stress load", pt_SL, 1, true, -1, qbtest::vectorOf({7.0, 8.0}),
       qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}), {0.0, f / -3.0}, {0.0, 0.0, f, 0.0}},
      // Solid, longitudinal mode, velocity given: stress = -Z velocity in entry (0, 0).
      {"solid, velocity load", pt_SL, 0, false, -1, qbtest::vectorOf({7.0, 8.0}),
       qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}), {f, 0.0}, {-2.0 * f, 0.0, 0.0, 0.0}},
      // A scalar first field takes the value whatever the component.
      {"acoustic, scalar pressure", pt_ACOUSTIC, 1, false, 1, qbtest::scalarOf(9.0),
       qbtest::vectorOf({1.0, 2.0}), {f}, {0.0, 3.0 * f}},
      // Electromagnetics: H in component 3 - wmode, E in component wmode.
      {"electromagnetic", pt_EM, 2, true, 1, qbtest::vectorOf({1.0, 2.0, 3.0}),
       qbtest::vectorOf({4.0, 5.0, 6.0}), {0.0, f / 5.0, 0.0}, {0.0, 0.0, f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Must follow SetUp, which would otherwise discard the wave along with its sub-configuration.
    addWave(c.ft, c.wmode, c.sigmaLoad, c.sign);
    setBase(c.firstBase, c.secondBase);
    EXPECT_TRUE(compare(2, false));
    for (int frame : {0, 1}) {
      EXPECT_EQ(qbtest::componentsOf(valueAt(fv, frame, {pf_Disp, Inc}, kSide)), c.first);
      EXPECT_EQ(qbtest::componentsOf(valueAt(fv, frame, {pf_Vel, Inc}, kSide)), c.second);
      // The base values are read, not changed.
      EXPECT_EQ(qbtest::componentsOf(valueAt(fv, frame, {pf_Disp, Val}, kSide)),
                qbtest::componentsOf(c.firstBase));
    }
  }
}

TEST_F(IncidentFromWave, EarlierIncidentValuesAreReplacedNotAddedTo) {
  addWave(pt_SL, 1, true, -1);
  setBase(qbtest::vectorOf({7.0, 8.0}), qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}));
  valueAt(fv, 0, {pf_Disp, Inc}, kSide) = qbtest::vectorOf({100.0, 100.0});
  // The base is a 2 by 2 matrix, so this entry has to be rebuilt with four components and not just
  // overwritten. Any sum with the old values would show up as something near 100.
  valueAt(fv, 0, {pf_Vel, Inc}, kSide) = qbtest::vectorOf({100.0, 100.0});  // wrong shape
  compare(0, false);
  const double f = waveValue();
  EXPECT_EQ(qbtest::componentsOf(valueAt(fv, 0, {pf_Disp, Inc}, kSide)),
            (std::vector<double>{0.0, f / -3.0}));
  EXPECT_EQ(qbtest::componentsOf(valueAt(fv, 0, {pf_Vel, Inc}, kSide)),
            (std::vector<double>{0.0, 0.0, f, 0.0}));
}

// Covers two requests. With rT 0 and no derivatives the rotated frame and all derivative rows stay
// empty; with rT 1 and derivatives the rows must be present in both frames.
TEST_F(IncidentFromWave, FramesAndDerivativesAsTheCallerAsks) {
  addWave(pt_SL, 1, true, -1);
  setBase(qbtest::vectorOf({7.0, 8.0}), qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}));
  // Cartesian frame only, no derivatives.
  compare(0, false);
  EXPECT_TRUE(hasValueAt(fv, 0, {pf_Disp, Inc}, kSide));
  EXPECT_FALSE(hasValueAt(fv, 1, {pf_Disp, Inc}, kSide));
  EXPECT_FALSE(fv.cVal.eF[kSide].hasDValueFacetDep(PhyFldC(pf_Disp, Inc), kSide));

  // Both frames with derivatives: the wave does not depend on the unknowns, so every dependency
  // set of the side holds a zero derivative.
  SetUp();
  // The second SetUp has replaced the sub-configuration, so the wave has to be put back before
  // comparing again.
  addWave(pt_SL, 1, true, -1);
  setBase(qbtest::vectorOf({7.0, 8.0}), qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}));
  compare(1, true);
  // Here rT 1 also leaves derivative rows in the Cartesian frame, unlike in
  // addIncidentFieldValues, where 1 touches the rotated frame alone.
  for (PhyElementFields* frame : {&fv.cVal, &fv.rVal})
    for (phyF field : {pf_Disp, pf_Vel})
      for (int k = 0; k < 2; ++k) {
        // Filled by the lookup with the stored record, so that its state can be read; state 1 is
        // the mark of a zero derivative.
        const dTensor* d = nullptr;
        ASSERT_TRUE(frame->eF[kSide].hasDValueFacetDep(PhyFldC(field, Inc), k, &d));
        EXPECT_EQ(d->state, 1);
      }
  EXPECT_EQ(qbtest::componentsOf(valueAt(fv, 1, {pf_Disp, Inc}, kSide)),
            (std::vector<double>{0.0, waveValue() / -3.0}));
}

TEST_F(IncidentFromWave, WithoutAWaveNothingIsAdded) {
  // The base values are set, so the only reason for the absence of incident entries is that no
  // wave was attached.
  setBase(qbtest::vectorOf({7.0, 8.0}), qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}));
  EXPECT_TRUE(compare(2, true));
  for (int frame : {0, 1})
    for (phyF field : {pf_Disp, pf_Vel}) {
      EXPECT_FALSE(hasValueAt(fv, frame, {field, Inc}, kSide));
      EXPECT_FALSE(fv.cVal.eF[kSide].hasDValueFacetDep(PhyFldC(field, Inc), 0));
    }
  EXPECT_EQ(qbtest::componentsOf(valueAt(fv, 0, {pf_Vel, Val}, kSide)),
            (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

// Runs the two steps in the order a caller needs: compareWithBase creates the incident entries,
// then addIncidentFieldValues adds them to the field. With f about 2.427 the velocity component
// goes from 8 to about 7.191 and the stress entry from 3 to about 5.427.
TEST_F(IncidentFromWave, ThenTheFieldsTakeTheWaveWithTheirSign) {
  addWave(pt_SL, 1, true, -1);
  setBase(qbtest::vectorOf({7.0, 8.0}), qbtest::matrixOf({{1.0, 2.0}, {3.0, 4.0}}));
  compare(2, false);
  physics.addIncidentFieldValues(crds, fv, basis, kSide, 2, Val, Inc, {}, true);
  const double f = waveValue();
  for (int frame : {0, 1}) {
    EXPECT_EQ(qbtest::componentsOf(valueAt(fv, frame, {pf_Disp, Val}, kSide)),
              (std::vector<double>{7.0, 8.0 + f / -3.0}));
    EXPECT_EQ(qbtest::componentsOf(valueAt(fv, frame, {pf_Vel, Val}, kSide)),
              (std::vector<double>{1.0, 2.0, 3.0 + f, 4.0}));
  }
  // After the star values the same entries take it away again.
  physics.addIncidentFieldValues(crds, fv, basis, kSide, 2, Val, Inc, {}, false);
  for (int frame : {0, 1}) {
    // Adding and subtracting a value that is not a round binary number can lose the last digits,
    // so the comparison allows a few units in the last place instead of asking for equality.
    EXPECT_DOUBLE_EQ(valueAt(fv, frame, {pf_Disp, Val}, kSide)[1], 8.0);
    EXPECT_DOUBLE_EQ(valueAt(fv, frame, {pf_Vel, Val}, kSide)[2], 3.0);
  }
}

TEST_F(IncidentFromWave, MissingBaseValueOrAHigherOrderFieldStops) {
  addWave(pt_SL, 1, true, -1);
  // Only the first field gets a base value. The stop therefore comes from the second one, which
  // shows that both primary fields are needed.
  valueAt(fv, 0, {pf_Disp, Val}, kSide) = qbtest::vectorOf({7.0, 8.0});
  // The second field has no value and no element can compute it.
  EXPECT_EQ(qbtest::stopMessageOf([&] { compare(0, false); }),
            "The base (FEM) solution is NULL. Needed to be set up before getting to this "
            "function.\n");
  // A third-order base is present but has no rule for placing a wave component, so the call stops
  // with a different message from the one for an absent value.
  valueAt(fv, 0, {pf_Vel, Val}, kSide) =
      qbtest::thirdOrderOf(2, 2, 2, [](int, int, int) { return 1.0; });
  EXPECT_EQ(qbtest::stopMessageOf([&] { compare(0, false); }), "Update the function\n");
}

TEST_F(IncidentFromWave, MissingBaseValueEndsTheProcess) {
  addWave(pt_SL, 1, true, -1);
  QB_EXPECT_FATAL(compare(0, false),
                  "The base (FEM) solution is NULL. Needed to be set up before getting to this "
                  "function.\n");
}

// ---- advection-diffusion-reaction values ----

struct ReactionSeen {
  // The side fields start at -9 because -1 already stands for the interior; a recorder that did
  // not run can thus be told from one that ran with the interior index.
  int calls = 0;
  int kind = -1;
  bool value = false;
  bool derivative = false;
  int side = -9;
  bool boundary = false;
  const PhyPseudoTimeMass* record = nullptr;
  int contributionCalls = 0;
  int contributionSide = -9;
  // The order of the two: 1 when the contribution came before the evaluation.
  int contributionFirst = 0;
};
// The hooks are plain functions without a context argument, so what they see has to go into a
// global. Each case must reset it, or the counts of the previous case would carry over.
ReactionSeen gReaction;

int recordReaction(const PhyPseudoTimeMass& record, int kind, PhyFieldVals&, ptCoords&,
                   const ValDValReq& req, int side, bool boundary) {
  ++gReaction.calls;
  gReaction.kind = kind;
  gReaction.value = req.value;
  gReaction.derivative = req.derivative;
  gReaction.side = side;
  gReaction.boundary = boundary;
  gReaction.record = &record;
  // Any value other than 0 would do: a result of 7 means that the evaluation's answer was passed
  // on, and 0 means that it was not called.
  return 7;
}

void recordContribution(PhyPhysics&, ptCoords&, CellBasisValues&, PhyFieldVals&, int e_Index,
                        intStage, int) {
  ++gReaction.contributionCalls;
  gReaction.contributionSide = e_Index;
  // The evaluation's counter is still zero only if the contribution ran first. That order is
  // required on vertical facets.
  if (gReaction.calls == 0) gReaction.contributionFirst = 1;
}

// The base physics with an exact solution at every facet when exact is set.
class ReactionPhysics : public PhyPhysics {
public:
  // The answer is the same for every descriptor, so a test switches the whole physics between
  // having and not having an exact solution.
  int hasExactSolutionAt(const GPDescriptor&) override { return exact; }
  int exact = 0;
};

class ReactionValues : public ::testing::Test {
protected:
  // The defaults describe an interior cell that takes part with kind 2. Tests change single
  // settings from there, such as the cell type, the kind list or the extra field.
  void SetUp() override {
    sub = &usePointSubConfig(run);
    run.config().extraFieldFlags = {true};
    run.config().advDiffReactionKinds = {2};
    physics.subConfigIndex = 0;
    physics.patch = &patch;
    // Assembly asks the third pair; the second differs so that a mix-up shows.
    patch.runOptions.stageFlagPairs[1] = ValDValReq{true, true};
    // Post-solution and post-processing do not use this pair; they ask for values without
    // derivatives.
    patch.runOptions.stageFlagPairs[2] = ValDValReq{false, true};
    fv.cVal.init(2, 2, true);
    fv.rVal.init(2, 2, true);
    fv.cellT.ct = interiorT;
    setAdvDiffReactionEvaluation(&recordReaction);
    setFacetReactionContribution(&recordContribution);
    gReaction = ReactionSeen{};
  }
  void TearDown() override {
    // The hooks are shared by the whole process, so leaving them installed would let later tests
    // call the recorders.
    setAdvDiffReactionEvaluation(nullptr);
    setFacetReactionContribution(nullptr);
  }

  // In these tests a facet counts as vertical when the flag of the time coordinate is 2. The other
  // coordinate parts keep 1, and the index of time comes from the run's coordinate facts, so the
  // run must exist first.
  void setVertical(bool vertical) {
    const CoordinateFacts facts = currentCoordinateFacts();
    fv.crdFlags.flags.assign(static_cast<std::size_t>(facts.numParts), 1);
    if (vertical) fv.crdFlags.flags[static_cast<std::size_t>(facts.timeIndex)] = 2;
  }
  int compute(int e_Index, intStage intS) {
    return physics.computeAdvDiffReactionValues(crds, fv, basis, e_Index, intS, 0);
  }

  qbtest::ScopedScalarPhysics registered;
  ElementRun run{1};
  PointSubConfig* sub = nullptr;
  PhyPatch patch;
  ReactionPhysics physics;
  // Only its address is used, to mark that an element lies on the far side of an inflow facet.
  PhyElementBase neighbour;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
};

// Several gates act in turn: membership in the reaction set, the stage, then the extra field,
// whose absence stops inflow and outflow facets but not interior and boundary ones. What passes is
// evaluated with a request that depends on stage and side.
TEST_F(ReactionValues, WhoTakesPartAndWithWhichRequest) {
  struct Case {
    const char* name;
    bool inSet;
    bool extraField;
    phyCell_t ct;
    bool ini;
    bool withNeighbour;
    int side;
    intStage intS;
    bool evaluated;
    // The assembly request starts as {false, true}. On side 1 of an inflow facet that is initial
    // or has no element the derivative is dropped as well, and the evaluation is still called
    // although neither is asked for. The boundary mark is set for side 1 of a boundary facet.
    bool value, derivative, boundary;
  };
  const std::vector<Case> cases = {
      {"not in the reaction set", false, true, interiorT, false, false, -1, intSAssembly, false,
       false, false, false},
      {"initial guess", true, true, interiorT, false, false, -1, intSInitialGuess, false, false,
       false, false},
      {"pre-assembly", true, true, interiorT, false, false, -1, intSPreAssembly, false, false,
       false, false},
      {"assembly: the third pair", true, true, interiorT, false, false, -1, intSAssembly, true,
       false, true, false},
      {"post-solution: values only", true, true, interiorT, false, false, 0, intSPostSol, true,
       true, false, false},
      {"post-processing: values only", true, true, interiorT, false, false, 1, intSPostProcess,
       true, true, false, false},
      {"no extra field on an inflow facet", true, false, inflowT, false, false, 0, intSAssembly,
       false, false, false, false},
      {"no extra field on an outflow facet", true, false, outflowT, false, false, 0,
       intSAssembly, false, false, false, false},
      {"no extra field on an interior facet", true, false, interiorT, false, false, 1,
       intSAssembly, true, false, true, false},
      {"no extra field on a boundary facet", true, false, boundaryT, false, false, 0,
       intSAssembly, true, false, true, false},
      {"side 1 of a boundary facet", true, true, boundaryT, false, false, 1, intSAssembly, true,
       false, true, true},
      {"initial inflow side: no derivatives", true, true, inflowT, true, false, 1, intSAssembly,
       true, false, false, false},
      {"inflow side without element: no derivatives", true, true, inflowT, false, false, 1,
       intSAssembly, true, false, false, false},
      {"inflow side of a neighbour", true, true, inflowT, false, true, 1, intSAssembly, true,
       false, true, false},
      {"inflow facet, own side", true, true, inflowT, true, false, 0, intSAssembly, true, false,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gReaction = ReactionSeen{};
    run.config().extraFieldFlags = {c.inSet};
    sub->extraField = c.extraField;
    fv.cellT.ct = c.ct;
    fv.cellT.ini = c.ini;
    // Both sides start without an element, so a neighbour set by an earlier case does not remain.
    fv.peFacet.assign(2, nullptr);
    if (c.withNeighbour) fv.peFacet[1] = &neighbour;
    const int result = compute(c.side, c.intS);
    EXPECT_EQ(gReaction.calls, c.evaluated ? 1 : 0);
    EXPECT_EQ(result, c.evaluated ? 7 : 0);
    // Without a call the recorder still holds its starting values, which say nothing about the
    // request.
    if (!c.evaluated) continue;
    EXPECT_EQ(gReaction.record, &physics.adrData);
    EXPECT_EQ(gReaction.kind, 2);
    EXPECT_EQ(gReaction.side, c.side);
    EXPECT_EQ(gReaction.value, c.value);
    EXPECT_EQ(gReaction.derivative, c.derivative);
    EXPECT_EQ(gReaction.boundary, c.boundary);
    EXPECT_EQ(gReaction.contributionCalls, 0);
  }
}

// The two lists treat a short length differently: an index beyond the flags means no part in the
// reaction, while an index beyond the kinds still evaluates, with kind 0.
TEST_F(ReactionValues, ASubConfigurationBeyondTheSetOrTheKindsTakesNoPartOrKindZero) {
  physics.subConfigIndex = 0;
  run.config().extraFieldFlags.clear();
  EXPECT_EQ(compute(-1, intSAssembly), 0);
  EXPECT_EQ(gReaction.calls, 0);
  run.config().extraFieldFlags = {true};
  run.config().advDiffReactionKinds.clear();
  EXPECT_EQ(compute(-1, intSAssembly), 7);
  EXPECT_EQ(gReaction.kind, 0);
}

// The extra contribution needs kind 4, a vertical facet and a side that belongs to the domain:
// either side of an interior facet, but only side 0 of a boundary facet. The inflow side and the
// interior index -1 get none. The evaluation itself runs in every case.
TEST_F(ReactionValues, ElectromagneticContributionOnVerticalFacetsOfKindFour) {
  run.config().advDiffReactionKinds = {4};
  struct Case {
    const char* name;
    phyCell_t ct;
    int side;
    bool vertical;
    bool contribution;
  };
  const std::vector<Case> cases = {
      {"vertical interior facet, side 1", interiorT, 1, true, true},
      {"vertical interior facet, side 0", interiorT, 0, true, true},
      {"vertical boundary facet, side 0", boundaryT, 0, true, true},
      {"vertical boundary facet, side 1", boundaryT, 1, true, false},
      {"vertical inflow facet, side 1", inflowT, 1, true, false},
      {"interior facet that is not vertical", interiorT, 0, false, false},
      {"the interior", interiorT, -1, true, false},
  };
  // An exact solution keeps the boundary facets out of the zero-flux shortcut.
  physics.exact = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gReaction = ReactionSeen{};
    fv.cellT.ct = c.ct;
    setVertical(c.vertical);
    EXPECT_EQ(compute(c.side, intSAssembly), 7);
    EXPECT_EQ(gReaction.calls, 1);
    EXPECT_EQ(gReaction.kind, 4);
    EXPECT_EQ(gReaction.contributionCalls, c.contribution ? 1 : 0);
    if (c.contribution) {
      EXPECT_EQ(gReaction.contributionSide, c.side);
      // The contribution has to be in place before the evaluation runs, since the evaluation comes
      // second on the same side.
      EXPECT_EQ(gReaction.contributionFirst, 1);
    }
  }
  // Another kind never asks for it.
  run.config().advDiffReactionKinds = {3};
  gReaction = ReactionSeen{};
  fv.cellT.ct = interiorT;
  setVertical(true);
  compute(0, intSAssembly);
  EXPECT_EQ(gReaction.contributionCalls, 0);

  // Not installed, the vertical side of kind 4 stops.
  run.config().advDiffReactionKinds = {4};
  // The facet is still interior and vertical from the lines above, so with kind 4 restored the
  // contribution is required and its absence must stop the call instead of being passed over.
  setFacetReactionContribution(nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([&] { compute(0, intSAssembly); }),
            "the electromagnetic reaction terms of a facet are not available\n");
}

// The shortcut applies to side 0 of a boundary facet that is not vertical, for kind 4 and without
// an exact solution. A zero vector is the same in every frame, so the rotated entry and its
// derivative rows can be copied without a rotation.
TEST_F(ReactionValues, ZeroFluxShortcutCopiesTheRotatedAuxiliaryFieldUnrotated) {
  run.config().advDiffReactionKinds = {4};
  fv.cellT.ct = boundaryT;
  setVertical(false);
  const PhyFldC aux(53, Val);
  // Only the rotated frame gets the auxiliary field, so its appearance in the Cartesian frame can
  // come from nothing but the copy.
  fv.rVal.eF[0].eVals[aux] = qbtest::vectorOf({0.0, 0.0});
  dTensor& rows = fv.rVal.eF[0].eDValDeF[0][aux];
  rows.tensor.setOrderDimType(1, 2, tenFULL);
  rows.state = 2;
  EXPECT_EQ(compute(0, intSAssembly), 7);
  // The presence check comes before the indexing below, because indexing a map creates an entry
  // for an absent key and would hide a copy that did not happen.
  ASSERT_TRUE(fv.cVal.eF[0].eVals.count(aux));
  EXPECT_EQ(fv.cVal.eF[0].eVals[aux].numComponents(), 2);
  EXPECT_EQ(fv.cVal.eF[0].eVals[aux][1], 0.0);
  ASSERT_TRUE(fv.cVal.eF[0].eDValDeF[0].count(aux));
  EXPECT_EQ(fv.cVal.eF[0].eDValDeF[0][aux].state, 2);

  // Side 1, or a facet with an exact solution, takes no shortcut.
  fv.cVal.eF[0].eVals.erase(aux);
  // The rotated entry is still there, so a shortcut taken here or in the call after it would bring
  // the erased Cartesian entry back.
  compute(1, intSAssembly);
  physics.exact = 1;
  compute(0, intSAssembly);
  EXPECT_FALSE(fv.cVal.eF[0].eVals.count(aux));
}

TEST_F(ReactionValues, ZeroFluxShortcutWithAnotherExtraFieldFlagEndsTheProcess) {
  run.config().advDiffReactionKinds = {4};
  // The shortcut is valid for an extra field of flag 1, as in the test above. Any setting that
  // reaches it with flag 2 has to end the process, because the copy skips the rotation.
  sub->extraFlag = 2;
  fv.cellT.ct = boundaryT;
  setVertical(false);
  QB_EXPECT_FATAL(compute(0, intSAssembly),
                  "Invalid nonzero flux, here for zero flux is shortcut is taken and value for C "
                  "is set to that of R which is zero!. Also, shape is not computed as shape is "
                  "zere. For nonzero flux this should be done by actual rotation of Value and "
                  "Shape of fxnl\n");
}

// The third entry of the item puts the state into a changed condition and the fourth tells whether
// the reset has undone it. With process scope, the installation must be gone after a process
// reset.
TEST(FacetReactionContribution, InstallationIsResetPerProcess) {
  qbtest::expectStateItemsReset(
      {{"electromagnetic facet reaction contribution", StateScope::PerProcess,
        [] { setFacetReactionContribution(&recordContribution); },
        [] { return !hasFacetReactionContribution(); }}});
}

// ---- the term list of the reaction record ----

PhyTensorField fieldOf(phyF pf, const std::vector<phyField>& comps) {
  // One component makes a scalar of order 0, and more make a vector with as many entries. An empty
  // list has no use here, since it would ask for a vector of dimension 0.
  PhyTensorField t;
  t.pFld = pf;
  if (comps.size() == 1) {
    t.fieldTensor.setOrderType(0, tenFULL);
    t.fieldTensor() = comps[0];
  } else {
    t.fieldTensor.setOrderDimType(1, static_cast<int>(comps.size()), tenFULL);
    for (std::size_t i = 0; i < comps.size(); ++i) t.fieldTensor(static_cast<int>(i)) = comps[i];
  }
  return t;
}

class ReactionTerms : public ::testing::Test {
protected:
  // The arguments of each component are its basis index, its first dof and its coefficients. The
  // temperature-like field pf_T owns dofs 0 to 2 and the four components of pf_Vel start at 3, 5,
  // 6 and 6; the third owns no dof, so the fourth starts at the same place.
  void SetUp() override {
    physics.tensorFld.push_back(
        fieldOf(pf_T, {qbtest::tensorFieldComponent(0, 0, {1.0, 2.0, 3.0})}));
    // The second component has no basis, the third no coefficients.
    physics.tensorFld.push_back(fieldOf(pf_Vel, {qbtest::tensorFieldComponent(1, 3, {1.0, 1.0}),
                                                 qbtest::tensorFieldComponent(-1, 5, {2.0}),
                                                 qbtest::tensorFieldComponent(1, 6, {}),
                                                 qbtest::tensorFieldComponent(2, 6, {4.0})}));
    // Kept by hand alongside the list, so it has to match the two fields pushed above.
    physics.numTFields = 2;
    physics.adrData.coefficient = 0.25;
  }
  PhyPhysics physics;
};

// Terms come in the order of the pairs and, within a pair, in the order of the components. Of the
// four pf_Vel components two qualify and pf_T adds one, which makes three terms. The first pair is
// weighted with 1 and the third with the record's coefficient of 0.25.
TEST_F(ReactionTerms, OneTermPerComponentWithCoefficientsAndABasis) {
  physics.adrData.pairs[0] = PhyFldC(pf_Vel, DT);
  physics.adrData.pairs[1] = PhyFldC(pf_Void, Val);  // absent
  physics.adrData.pairs[2] = PhyFldC(pf_T, Val);
  // The fourth pair is never read, whatever it names.
  physics.adrData.pairs[3] = PhyFldC(pf_Rho, Val);
  physics.adrData.terms.resize(9);  // an earlier list is replaced
  physics.setUpAdvDiffReaction();
  struct Term {
    PhyFldC pfc;
    double weight;
    int basis, first, count;
  };
  // The basis index and the dof range are taken over from the component: {1, 3, 2} reads basis 1,
  // dofs 3 and 4. The skipped components leave no placeholder, so the list is dense.
  const std::vector<Term> expected = {
      {{pf_Vel, DT}, 1.0, 1, 3, 2}, {{pf_Vel, DT}, 1.0, 2, 6, 1}, {{pf_T, Val}, 0.25, 0, 0, 3}};
  ASSERT_EQ(physics.adrData.terms.size(), expected.size());
  EXPECT_EQ(physics.adrData.numTerms, 3);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const PhyAdvDiffReactionTerm& t = physics.adrData.terms[i];
    EXPECT_TRUE(t.pfc.matches(expected[i].pfc.phyF, expected[i].pfc.cT));
    EXPECT_EQ(t.weight, expected[i].weight);
    EXPECT_EQ(t.basisIndex, expected[i].basis);
    EXPECT_EQ(t.firstDof, expected[i].first);
    EXPECT_EQ(t.numDof, expected[i].count);
  }

  // No pair at all: an empty list.
  physics.adrData.pairs[0] = physics.adrData.pairs[2] = PhyFldC(pf_Void, Val);
  // The fourth pair still names pf_Rho, which this physics does not interpolate. That it neither
  // adds a term nor stops the call shows again that it is not read.
  physics.setUpAdvDiffReaction();
  EXPECT_TRUE(physics.adrData.terms.empty());
  EXPECT_EQ(physics.adrData.numTerms, 0);
}

// An absent pair is marked with pf_Void and skipped, but a pair that names a real field must find
// it among the interpolated ones. The field's name is echoed before the process ends.
TEST_F(ReactionTerms, AFieldThePhysicsDoesNotInterpolateStops) {
  physics.adrData.pairs[1] = PhyFldC(pf_Rho, Val);
  QB_EXPECT_ECHO_THEN_FATAL(physics.setUpAdvDiffReaction(), "pFld\tRho",
                            "dtmm->pfc.phyF cannot be found as an interpolated field in the "
                            "given physics\n");
  QB_EXPECT_FATAL(physics.setUpAdvDiffReaction(),
                  "dtmm->pfc.phyF cannot be found as an interpolated field in the given "
                  "physics\n");
}

// ---- the electromagnetic point values ----

// A physics that reports point values as a test lists them: each listed key gets a value and
// derivative rows in cVal at the side.
class PointValuesPhysics : public PhyPhysics {
public:
  // Writes to the Cartesian frame alone; bringing entries over to the rotated frame is left to
  // addPointValues. The map returned in computed tells that caller which entries to copy and how.
  bool Compute_PointValues_EM(const GPDescriptor&, ptCoords&, PhyFieldVals& fldVals,
                              CellBasisValues&, int e_Index, int, intStage, int kind,
                              PhyPointValueMap& computed) override {
    ++calls;
    lastKind = kind;
    for (const auto& entry : listed) {
      // The value is the number of the field itself, so a copy can be checked for having come from
      // the right key.
      fldVals.cVal.getFieldValue(entry.first, e_Index) = qbtest::scalarOf(entry.first.phyF);
      dTensor& rows = fldVals.cVal.getFieldDValue(entry.first, e_Index, e_Index);
      rows.tensor.setOrderType(0, tenFULL);
      rows.state = 2;
      computed[entry.first] = entry.second;
    }
    return answer;
  }
  // Three flags per key: the first two must both be set for the value to reach the rotated frame,
  // and the third adds the derivative rows to the copy.
  PhyPointValueMap listed;
  bool answer = true;
  int calls = 0;
  int lastKind = -1;
};

class PointValues : public ::testing::Test {
protected:
  void SetUp() override {
    // The four entries cover the combinations that matter: copied with rows, copied without rows,
    // and one entry for each of the first two flags being off. The third flag is set in the last
    // two, so rows alone must not cause a copy.
    physics.listed = {{{pf_Vel, Val}, {true, true, true}},
                      {{pf_Disp, Val}, {true, true, false}},
                      {{pf_T, Val}, {true, false, true}},
                      {{pf_Rho, Val}, {false, true, true}}};
    fv.cVal.init(1, 1, true);
    fv.rVal.init(1, 1, true);
  }
  void add(int e_Index, int rT) {
    physics.addPointValues(desc, crds, fv, basis, e_Index, rT, intSAssembly, 3,
                           ValDValReq{true, true});
  }
  bool rotatedValue(phyF f, int e_Index) { return fv.hasFieldValue({f, Val}, e_Index, 1); }
  // The interior and a facet side keep their derivative rows in different containers, so each
  // index needs its own lookup. For the facet, the dependency on side 0 itself is asked.
  bool rotatedRows(phyF f, int e_Index) {
    PhySideFields& side = e_Index < 0 ? fv.rVal.eI : fv.rVal.eF[0];
    return e_Index < 0 ? side.hasDValueInterior({f, Val}) : side.hasDValueFacetDep({f, Val}, 0);
  }

  PointValuesPhysics physics;
  PhyFieldVals fv;
  GPDescriptor desc;
  ptCoords crds;
  CellBasisValues basis;
};

// Runs once for the interior and once for side 0, since the copy has to work on both storage
// places.
TEST_F(PointValues, EntriesReachTheRotatedFrameByTheirKindFlags) {
  for (int e_Index : {-1, 0}) {
    SCOPED_TRACE(e_Index);
    SetUp();
    add(e_Index, 2);
    EXPECT_EQ(physics.lastKind, 3);
    // Both flags: copied, with its rows when the entry asks for them.
    EXPECT_TRUE(rotatedValue(pf_Vel, e_Index));
    EXPECT_TRUE(rotatedRows(pf_Vel, e_Index));
    EXPECT_EQ(fv.rVal.getFieldValue({pf_Vel, Val}, e_Index)(), static_cast<double>(pf_Vel));
    EXPECT_TRUE(rotatedValue(pf_Disp, e_Index));
    EXPECT_FALSE(rotatedRows(pf_Disp, e_Index));
    // One flag missing: not copied.
    EXPECT_FALSE(rotatedValue(pf_T, e_Index));
    EXPECT_FALSE(rotatedValue(pf_Rho, e_Index));
  }
}

// Looks at three reasons for an empty rotated frame: the caller asked for the Cartesian frame
// only, the physics answered that it computed nothing, or the physics has no point values of its
// own.
TEST_F(PointValues, NothingIsCopiedForTheCartesianFrameOrWhenNothingWasComputed) {
  add(-1, 0);
  EXPECT_EQ(physics.calls, 1);
  EXPECT_TRUE(fv.hasFieldValue({pf_Vel, Val}, -1, 0));
  EXPECT_FALSE(rotatedValue(pf_Vel, -1));

  SetUp();
  // The physics still lists and writes its Cartesian entries, so it is the answer alone that holds
  // back the copy.
  physics.answer = false;
  add(-1, 1);
  EXPECT_FALSE(rotatedValue(pf_Vel, -1));

  // The base physics computes nothing.
  PhyPhysics base;
  // Both frames must be empty again, or the Cartesian entries of the calls above would be mistaken
  // for work of the base physics.
  SetUp();
  base.addPointValues(desc, crds, fv, basis, -1, 2, intSPostSol, 0, ValDValReq{true, false});
  EXPECT_TRUE(fv.rVal.eI.eVals.empty());
  EXPECT_TRUE(fv.cVal.eI.eVals.empty());
}

// ---- inflow data of auxiliary fields ----

class InflowData : public ::testing::Test {
protected:
  // Three recorded shapes are prepared: a vector whose dimension is not given and so follows the
  // run, a scalar, and a matrix of dimension 3, which differs from the run's 2 to show that a
  // given dimension wins.
  void SetUp() override {
    auto record = std::make_unique<PhySubConfigSpecific>();
    PhySpecificTerm vector;  // one entry per spatial direction of the run (2)
    vector.tOrder = 1;
    vector.field = PhyFldC(pf_Vel, Val);
    PhySpecificTerm scalar;
    scalar.tOrder = 0;
    scalar.tDim = 1;
    scalar.field = PhyFldC(pf_T, Val);
    PhySpecificTerm matrix;
    matrix.tOrder = 2;
    matrix.tDim = 3;
    matrix.field = PhyFldC(pf_StrsL, Val);
    record->terms = {vector, scalar, matrix};
    // The record is stored under 4, and the physics must carry the same number to find it. The map
    // owns the record from here on.
    run.sub(0).specifics[4] = std::move(record);
    physics.specificIndex = 4;
    fv.cVal.init(1, 2, false);
    fv.rVal.init(1, 2, false);
  }

  qbtest::ScopedScalarPhysics registered;
  ElementRun run{2};
  PhyPhysics physics;
  PhyFieldVals fv;
  ptCoords crds;
};

TEST_F(InflowData, EveryAuxiliaryFieldIsZeroOfItsRecordedShapeInTheAskedFrames) {
  // A present entry keeps its shape and is zeroed.
  valueAt(fv, 0, {pf_T, Val}, 1) = qbtest::vectorOf({5.0, 6.0});
  // Side 1 in both frames. The pf_T entry exists in the Cartesian frame only, so the same call has
  // to keep one shape and create another.
  physics.fillFromInitialData(crds, fv, 1, 2);
  for (int frame : {0, 1}) {
    SCOPED_TRACE(frame);
    const vTensor<double>& v = valueAt(fv, frame, {pf_Vel, Val}, 1);
    ASSERT_EQ(v.getOrder(), 1);
    EXPECT_EQ(v.numComponents(), 2);
    const vTensor<double>& m = valueAt(fv, frame, {pf_StrsL, Val}, 1);
    ASSERT_EQ(m.getOrder(), 2);
    EXPECT_EQ(m.numComponents(), 9);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], 0.0);
    EXPECT_EQ(valueAt(fv, frame, {pf_Vel, Val}, 1)[1], 0.0);
  }
  // The old shape of two components wins over the recorded scalar here, while the rotated frame,
  // which had no entry, gets the scalar of order 0.
  const vTensor<double>& kept = valueAt(fv, 0, {pf_T, Val}, 1);
  EXPECT_EQ(kept.numComponents(), 2);
  EXPECT_EQ(kept[0], 0.0);
  EXPECT_EQ(kept[1], 0.0);
  EXPECT_EQ(valueAt(fv, 1, {pf_T, Val}, 1).getOrder(), 0);
  // Side 0 is not touched.
  EXPECT_TRUE(fv.cVal.eF[0].eVals.empty());
}

// Follows the frame argument through 0 and 1 and then the two ways of having no record: index -1
// means there is no auxiliary data and the call returns quietly, while an index without a record
// stops it.
TEST_F(InflowData, FramesNoRecordAndAMissingRecord) {
  physics.fillFromInitialData(crds, fv, 1, 0);
  EXPECT_TRUE(fv.hasFieldValue({pf_Vel, Val}, 1, 0));
  EXPECT_TRUE(fv.rVal.eF[1].eVals.empty());

  SetUp();
  physics.fillFromInitialData(crds, fv, 1, 1);
  EXPECT_TRUE(fv.cVal.eF[1].eVals.empty());
  EXPECT_TRUE(fv.hasFieldValue({pf_Vel, Val}, 1, 1));

  // A physics without auxiliary data has nothing to fill.
  SetUp();
  physics.specificIndex = -1;
  physics.fillFromInitialData(crds, fv, 1, 2);
  EXPECT_TRUE(fv.cVal.eF[1].eVals.empty());
  EXPECT_TRUE(fv.rVal.eF[1].eVals.empty());

  physics.specificIndex = 9;
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.fillFromInitialData(crds, fv, 1, 2); }),
            "the sub-configuration has no specific record 9 for the inflow data of its auxiliary "
            "fields\n");
  // The lookup must not insert an empty record under the number it failed to find.
  EXPECT_EQ(run.sub(0).specifics.count(9), 0u);
}

// ---- interface stiffness ----

class StiffPhysics : public PhyPhysics {
public:
  // The first entry comes from the descriptor, so the test can tell that the caller's descriptor
  // was passed on and not a default one.
  void getStiffness(const GPDescriptor& desc, ptCoords&, vTensor<double>& stiffness) override {
    stiffness = qbtest::vectorOf({static_cast<double>(desc.getFlag()), 2.5});
  }
};

// One call has to fill two parts of the record: the stiffness, which comes from the overriding
// physics, and the point's coordinates, time included, which come from the point itself.
TEST(InterfaceStiffness, StiffnessAndThePointCoordinatesGoIntoTheRecord) {
  qbtest::ScopedScalarPhysics registered;
  ElementRun run{1};
  StiffPhysics physics;
  ptCoords crds;
  crds.setCartesianCrd(std::vector<double>{0.5, 0.75});
  SLInterfaceSideData record;
  const GPDescriptor desc = qbtest::descriptorOf(3);
  physics.getInterfaceStiffness(1, desc, crds, record);
  // A fatal check, since the lines below dereference the pointer.
  ASSERT_TRUE(record.stiffness);
  EXPECT_EQ((*record.stiffness)[0], static_cast<double>(desc.getFlag()));
  EXPECT_EQ((*record.stiffness)[1], 2.5);
  EXPECT_EQ(record.pointCoordinates, (std::vector<double>{0.5, 0.75}));

  // The base physics has no stiffness.
  PhyPhysics base;
  EXPECT_EQ(qbtest::stopMessageOf([&] { base.getInterfaceStiffness(0, desc, crds, record); }),
            "Subclass must provide the function\n");
}

// ---- conservation-law sweeps ----

// u(x, t) = a + b x + c t on the triangle (0, 0), (1, 0), (0, 1) of the natural basis of order 1.
struct Linear {
  // For a linear function the natural basis of order 1 is exact, so value, gradient (b) and time
  // derivative (c) can be compared with the closed form up to rounding.
  double a, b, c;
  double at(const std::vector<double>& X) const { return a + b * X[0] + c * X[1]; }
};

class CLSweeps : public ::testing::Test {
protected:
  // The steps depend on each other: the vertices must be collected and the basis set before
  // scalar() can compute coefficients, and the point must be placed before the basis values are
  // evaluated there.
  void SetUp() override {
    registerPhysicsCore();
    element.initFromCells({mesh.top(0)}, 0, naturalM);
    qbtest::linkElementCells(element, 0);
    qbtest::setNaturalBasis(element, 2, 1);
    collectCellVertexCoords(mesh.top(0), V);
    // The triangle has three dofs per field at order 1, so the second field starts at 3. Different
    // coefficients in the two fields keep one from passing for the other.
    physics.tensorFld.push_back(scalar(pf_T, {0.5, 2.0, -3.0}, 0));
    physics.tensorFld.push_back(scalar(pf_Rho, {-1.0, 0.25, 4.0}, 3));
    physics.numTFields = 2;
    qbtest::placePointOnElement(crds, element, X);
    const DerivOrderFlags all = qbtest::everyDerivative(runCoordManager().numParts);
    // The basis values and the derivatives of every kind are computed here once and marked as
    // computed, so the sweeps under test read them from this record.
    basis.interior = BasisValuesAtPoint(&element);
    computeBasisValuesAtPoint(basis.interior, crds, 0, -1, &all, true);
    basis.computed = true;
    freshValues();
  }
  // Starts from a new record and not just from zeroed values, because the tests also check that
  // certain entries are absent.
  void freshValues() {
    fv = PhyFieldVals();
    fv.cellT.ct = interiorT;
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
  }

  // The field u on the element's one basis: for a linear u the coefficient of lambda_j is u at
  // vertex j.
  PhyTensorField scalar(phyF pf, const Linear& u, int start) {
    // The coefficients must follow the order of the basis functions, not that of the vertices.
    // Each function of order 1 has a single power of 1, and its position names the vertex. For
    // pf_T the values are 0.5 at (0, 0), 2.5 at (1, 0) and -2.5 at (0, 1).
    const std::vector<std::vector<int>> powers = qbtest::naturalBasisPowers(element);
    std::vector<double> coef;
    for (const std::vector<int>& e : powers) {
      int vertex = -1, degree = 0;
      for (std::size_t j = 0; j < e.size(); ++j) {
        degree += e[j];
        if (e[j] == 1) vertex = static_cast<int>(j);
      }
      EXPECT_EQ(degree, 1);
      coef.push_back(u.at(V[static_cast<std::size_t>(vertex)]));
    }
    PhyTensorField t = fieldOf(pf, {qbtest::tensorFieldComponent(0, start, coef)});
    // The field points back to the physics that will hold it, so both belong to this fixture and
    // share its lifetime.
    t.pp = &physics;
    return t;
  }
  double value(int frame, phyF f, compT c, int k = 0) {
    return valueAt(fv, frame, {f, c}, -1)[k];
  }

  qbtest::ScopedScalarPhysics registered;
  ElementRun run{1};
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangle();
  PhyElementBase element;
  std::vector<std::vector<double>> V;
  AdvDiffPhysics physics;
  // An interior point of the triangle, since 0.2 + 0.3 is below 1, with two different coordinates
  // so that swapping them changes the results.
  std::vector<double> X{0.2, 0.3};
  ptCoords crds;
  CellBasisValues basis;
  PhyFieldVals fv;
};

TEST_F(CLSweeps, ValuesOfEveryFieldAgainstTheClosedForm) {
  physics.computeTensorFieldValuesAtSide(crds, fv, basis, -1, 0, ValDValReq{true, true});
  // The expected value is 0.5 + 0.4 - 0.9, which is zero up to rounding, so the tolerance has to
  // be absolute. For the second field it is -1 + 0.05 + 1.2 = 0.25.
  EXPECT_NEAR(value(0, pf_T, Val), 0.5 + 2.0 * 0.2 - 3.0 * 0.3, 1e-14);
  EXPECT_NEAR(value(0, pf_Rho, Val), -1.0 + 0.25 * 0.2 + 4.0 * 0.3, 1e-14);
  // Derivative rows on each field's own dofs.
  EXPECT_EQ(fv.cVal.eI.eDValDeI[PhyFldC(pf_Rho, Val)].tensor().start(), 3);
  // rT 0: the Cartesian fields stay out of the rotated frame.
  EXPECT_TRUE(fv.rVal.eI.eVals.empty());

  // The first call has filled the Cartesian frame, so a new record is needed to see what the
  // second call alone produces.
  freshValues();
  physics.computeTensorFieldValuesAtSide(crds, fv, basis, -1, 2, ValDValReq{true, false});
  EXPECT_NEAR(value(1, pf_T, Val), 0.5 + 2.0 * 0.2 - 3.0 * 0.3, 1e-14);
  EXPECT_NEAR(value(1, pf_Rho, Val), -1.0 + 0.25 * 0.2 + 4.0 * 0.3, 1e-14);
}

TEST_F(CLSweeps, GradientAndTimeDerivativeOfEveryField) {
  // With rT 1 the sweep fills both frames, and the loop below expects the same numbers in each of
  // them: b for the space derivative and c for the time derivative. These hold at any point of the
  // triangle, because the fields are linear.
  physics.computeTensorFieldDerivativesAtSide(crds, fv, basis, -1, 1, ValDValReq{true, true});
  for (int frame : {0, 1}) {
    SCOPED_TRACE(frame);
    EXPECT_NEAR(value(frame, pf_T, DX), 2.0, 1e-13);
    EXPECT_NEAR(value(frame, pf_T, DT), -3.0, 1e-13);
    EXPECT_NEAR(value(frame, pf_Rho, DX), 0.25, 1e-13);
    EXPECT_NEAR(value(frame, pf_Rho, DT), 4.0, 1e-13);
  }
  // No value was asked for.
  EXPECT_FALSE(fv.hasFieldValue({pf_T, Val}, -1, 0));
}

}  // namespace

// The solid elliptic manager against independent truth: its sources satisfy the time-harmonic
// equation with its exact solutions (second derivatives by central differences here, the wave
// speeds from the material constants), its boundary values are the exact value or traction, the
// time-domain sums equal Σ (Re cos ωt − Im sin ωt) of closed forms written here, and the plane
// wave equals A cos(ω x / c).
#include "elliptic/slellipticbvpmanager.h"

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatptdatabase.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/spatialmesh.h"
#include "support/testsupport.h"

namespace {

using namespace qb;
using Tensor = vTensor<double>;
using cplx = std::complex<double>;

// These constants are the keys into the flag and value maps throughout; PhyFldC pairs a field with
// Val, and sources use the same type with Src.
const PhyFldC kDisp(pf_Disp, Val);
const PhyFldC kVel(pf_Vel, Val);
const PhyFldC kStrain(pf_StrnL, Val);
const PhyFldC kStress(pf_StrsL, Val);

// In these texts the useOnlyU and factor4Residual_DT entries go with the constructor's complex
// argument: texts with useOnlyU y are used with false, the others with true. A new case has to
// keep the two in step.
const char* const kRealOne = "{ wbase 1.7 useOnlyU y }";
const char* const kComplexOne = "{ wbase 1.7 factor4Residual_DT 1 useOnlyU n }";
const char* const kComplexThree =
    "{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } "
    "factor4Residual_DT 1 useOnlyU n }";
const char* const kRealThree =
    "{ wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } useOnlyU y }";
const char* const kSteadyComplex = "{ pdeSlnMode SteadyState Tbase 2 "
                                   "T4RampBumpFunctionsSteadyState 1.6 factor4Residual_DT 1 "
                                   "useOnlyU n }";

// A descriptor that differs from others only in its flag. In these tests 1 is the interior, 2 the
// left end, 3 the right end or loaded face, 4 the homogeneous material and 5 the impedance
// boundary.
GPDescriptor descOf(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// A manager with its own set-up data, configuration and maps.
struct SL {
  // Passed by address to initializeBVP, as is config, and both are changed there: tests read
  // physics_options and the residual factor back after init. Both are declared before m, so m is
  // destroyed first while they still exist.
  Elliptic_BVP_Manager_EssentialSetupData data;
  WaveHoltzOtherPDEConfig config;
  PP_FldPosMap maps;
  PP_CompTypes4FldPos setting;
  std::vector<PhyFldC> keys;
  SLWaveElliptic_BVP_Manager m;

  // Fills the set-up data but does not initialise the manager, so a test can still set load
  // parameters, materials or impedance data before it calls init.
  SL(const char* configText, int load, bool complex, int dim = 1, bool vector = false) {
    // Read in place: a copied configuration would lose its conversion arrays.
    std::istringstream in(configText);
    readWaveHoltzConfig(in, config);
    data.loadNumber = load;
    data.complexST = complex ? cm_complex : cm_realAll;
    data.spaceDim_BVP = dim;
    // Without vector the options stay empty, and init then fills them with [1, 1]; the explicit
    // [0, 0] selects the one-field vector solid.
    if (vector) {
      data.physics_options.resize(2);
      data.physics_options(0) = 0;
      data.physics_options(1) = 0;
    }
  }
  // A material of the database: cell or boundary level, properties by key, flag 0 when given.
  void material(int flag, bool cell, const std::map<int, double>& props,
                const std::vector<int>& flag0) {
    // Created on the first call only, so a set-up that never calls material leaves the pointer
    // null. The stop for a missing database depends on that.
    if (!data.matPtDatabase) data.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
    PhyMatPtData& entry = data.matPtDatabase->matDatabase[descOf(flag)];
    entry.cellLevel = cell;
    for (const auto& p : props) {
      Tensor t;
      // Order 1 and dimension 1 give one component, the form in which each scalar property is
      // stored.
      t.setOrderDimType(1, 1, tenFULL);
      t[0] = p.second;
      entry.properties[p.first] = t;
    }
    // An empty list leaves the entry without key 0 at all, which differs from a flag of value 0:
    // the harmonic loads stop on the missing key but accept {0}.
    if (!flag0.empty()) {
      vTensor<int> t;
      t.setOrderDimType(1, static_cast<int>(flag0.size()), tenFULL);
      for (std::size_t c = 0; c < flag0.size(); ++c) t[static_cast<int>(c)] = flag0[c];
      entry.flags[0] = t;
    }
  }
  // dim has to equal the constructor's dim, which went into spaceDim_BVP; the two-dimensional
  // tests therefore pass 2 in both places.
  void init(int dim = 1) {
    m.initializeBVP(&data, dim, &config, false, maps, setting, keys, at_Unspecified);
  }
  // Frequencies in instant order. The time-domain calls take this whole list, while the shape
  // calls take one instant with its frequency.
  std::vector<double> ws() const {
    std::vector<double> w;
    for (int i = 0; i < config.getNumInstants(); ++i) w.push_back(config.getFrequency(i));
    return w;
  }
  // Component c of the exact solution at x for one instant.
  cplx exact(const std::vector<double>& x, int instant, int c = 0) {
    std::vector<Tensor> re, im;
    m.getExactSolution(x, re, im, instant, config.getFrequency(instant), false);
    // A real problem may return no imaginary tensors, so an empty list counts as zero and callers
    // can work with complex numbers in both cases.
    return {re[0][c], im.empty() ? 0.0 : im[0][c]};
  }
  // Returns the source as the manager gives it, without the sign or scale of the equation; callers
  // multiply by sourceFactors[0] to obtain F.
  cplx source(const std::vector<double>& x, int instant, int c = 0) {
    std::vector<Tensor> re, im;
    EXPECT_TRUE(m.getSourceShape(descOf(1), x, re, im, instant, config.getFrequency(instant)));
    return {re[0][c], im.empty() ? 0.0 : im[0][c]};
  }
};

// Material constants as keys of the database: density, damping, Young's modulus, Poisson ratio.
std::map<int, double> props(double E, double rho, double nu = 0.3, double damping = 0.0) {
  // The argument order is not the key order: props(2.0, 0.5) stores 0.5 under key 0, 0 under key
  // 1, 2.0 under key 2 and 0.3 under key 3.
  return {{0, rho}, {1, damping}, {2, E}, {3, nu}};
}

// A compromise between two errors: h^4 is about 2.6e-10, while rounding of about 1e-16 divided by
// (h/2)^2 = 4e-6 gives about 3e-11. A much smaller step would let rounding dominate the second
// derivative.
constexpr double kH = 4e-3;

// u'' and u' of the manager's exact solution along x (1-D): central differences at h and h/2
// combined (Richardson) so that the truncation error is of order h^4.
cplx second1D(SL& s, double x, int instant) {
  auto d2 = [&](double h) {
    return (s.exact({x + h}, instant) - 2.0 * s.exact({x}, instant) + s.exact({x - h}, instant)) /
           (h * h);
  };
  // If d2(h) = u'' + C h^2, then 4 d2(h/2) - d2(h) = 3 u'' because the C terms cancel, which
  // leaves the division by 3.
  return (4.0 * d2(0.5 * kH) - d2(kH)) / 3.0;
}
// At x = 0 or 1 this samples up to kH outside the bar, so the closed form must also be defined
// just beyond the ends.
cplx first1D(SL& s, double x, int instant) {
  auto d1 = [&](double h) {
    return (s.exact({x + h}, instant) - s.exact({x - h}, instant)) / (2.0 * h);
  };
  return (4.0 * d1(0.5 * kH) - d1(kH)) / 3.0;
}

// ------------------------------------------------------------------------------- set-up

TEST(SLEllipticManagerSetup, FormulationShapesAndRecords) {
  {
    SCOPED_TRACE("options empty, order in time zero: three fields, scalar solid");
    SL s(kRealOne, 10020, false);
    // Has to be set after the configuration text is read and before init, which derives the
    // formulation from it.
    s.config.orderInTimeZero = true;
    s.init();
    ASSERT_EQ(s.data.physics_options.extent(0), 2);
    EXPECT_EQ(s.data.physics_options(0), 1);
    EXPECT_EQ(s.data.physics_options(1), 1);
    EXPECT_FALSE(s.m.b_oneField);
    EXPECT_TRUE(s.m.b_scalarField);
    EXPECT_EQ(s.m.dispOrder, 0);
    EXPECT_EQ(s.m.stressOrder, 1);
    EXPECT_EQ(s.m.strainCompT, DX);
    ASSERT_EQ(s.m.numSlns, 1);
    EXPECT_EQ(s.m.slns[0].kind, 0);
    // Three fields: the imaginary part is sampled as the velocity itself.
    EXPECT_EQ(s.m.slns[0].femFld[3], kVel);
    EXPECT_EQ(s.m.slns[0].sampleDtFlag[1], 0);
    // A real WaveHoltz problem has no rate residual.
    EXPECT_TRUE(s.config.useOnlyU);
    EXPECT_FALSE(s.config.b_factor4Residual_DT);
    EXPECT_EQ(s.config.factor4Residual_DT, 0.0);
  }
  {
    SCOPED_TRACE("options [0, 0]: one field, vector solid, complex");
    SL s(kComplexOne, 10020, true, 2, true);
    s.init(2);
    EXPECT_TRUE(s.m.b_oneField);
    EXPECT_FALSE(s.m.b_scalarField);
    EXPECT_EQ(s.m.dispOrder, 1);
    EXPECT_EQ(s.m.stressOrder, 2);
    EXPECT_EQ(s.m.stressTensorType, tenSYM);
    EXPECT_EQ(s.m.strainCompT, DXY);
    EXPECT_EQ(s.m.slns[0].kind, 2);
    EXPECT_EQ(s.m.slns[0].femFld[0], kDisp);
    EXPECT_EQ(s.m.slns[0].femFld[1], kVel);
    // Together with the rate flag below, this says that the imaginary part is sampled as the time
    // derivative of displacement, since one field has no separate velocity unknown. The
    // three-field case above has kVel and flag 0 instead.
    EXPECT_EQ(s.m.slns[0].femFld[3], kDisp);
    EXPECT_EQ(s.m.slns[0].sampleDtFlag[1], 1);
    EXPECT_EQ(s.m.fldToRateFld.at(kDisp), kVel);
    ASSERT_EQ(s.m.sourceFlds.size(), 1u);
    EXPECT_EQ(s.m.sourceFlds[0], PhyFldC(pf_Vel, Src));
    EXPECT_EQ(s.m.sourceFactors[0], -1.0);
    // Boundary flags take the vector shapes.
    EllipticFlagMap flags;
    EllipticValueMap re, im;
    s.m.getEssentialBCShape(descOf(2), descOf(1), {0.3, 0.2}, flags, re, im, 0, 0, {1.0, 0.0}, 0,
                            1.7, true);
    // Displacement flags are one per component and stress flags have the shape of the symmetric
    // stress tensor, so later tests index them as [c] and (i, j).
    EXPECT_EQ(flags[kDisp].getOrder(), 1);
    EXPECT_EQ(flags[kStress].getOrder(), 2);
    EXPECT_EQ(flags[kStress].tensorType, tenSYM);
    EXPECT_EQ(flags[kDisp][0], 1);
    EXPECT_EQ(flags[kDisp][1], 1);
    std::vector<PhyFldC> render;
    s.m.getRenderFields(render);
    EXPECT_EQ(render, (std::vector<PhyFldC>{kDisp, kVel}));
    std::vector<int> a, b, c;
    s.m.getLoadLists(a, b, c);
    EXPECT_EQ(a, std::vector<int>{0});
    EXPECT_EQ(b, std::vector<int>{0});
    EXPECT_EQ(c, std::vector<int>{DXY});
  }
}

TEST(SLEllipticManagerSetup, FactoryMakesTheSolidManager) {
  std::unique_ptr<Elliptic_BVP_Manager> m = createEllipticBVPManager(pt_SL);
  // The factory returns a base pointer, so the cast checks the dynamic type that pt_SL selects.
  ASSERT_NE(dynamic_cast<SLWaveElliptic_BVP_Manager*>(m.get()), nullptr);
  EXPECT_TRUE(m->mustMaintainImaginaryParts4IC);
}

TEST(SLEllipticManagerSetup, ExactSolutionAvailability) {
  // Loads without an exact solution still have to pass init; for 12345 the stop comes later, when
  // a boundary without data asks for its values.
  const struct {
    int load;
    bool expected;
  } cases[] = {{10010, true}, {10018, true}, {10020, true}, {20000, true}, {20001, true},
               {10431, false}, {12345, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.load);
    SL s(kRealOne, c.load, false);
    s.init();
    EXPECT_EQ(s.m.hasExactSolution(), c.expected);
  }
}

// --------------------------------------------------- manufactured sources, catalogue loads

// Unit bar, unit material: -w^2 U = U'' + F with F = factor * source.
TEST(SLEllipticManagerManufactured, CatalogueSourcesSatisfyTheHarmonicEquation) {
  const struct {
    int load;
    std::vector<double> params;
  } cases[] = {{10010, {}}, {10014, {}}, {10018, {}}, {10020, {}}, {20000, {2.0, 4.0}},
               {20001, {-1.5, 3.0}}};
  for (const auto& c : cases) {
    for (const char* text : {kRealOne, kRealThree}) {
      SCOPED_TRACE(std::to_string(c.load) + " " + text);
      SL s(text, c.load, false);
      s.data.loadParameters = c.params;
      s.init();
      // Taken from the manager and not written as a number, so the check covers the source and its
      // factor as one product, whatever sign convention they share.
      const double factor = s.m.sourceFactors[0];
      for (int i = 0; i < s.config.getNumInstants(); ++i) {
        const double w = s.config.getFrequency(i);
        for (double x : {0.13, 0.5, 0.77}) {
          const cplx U = s.exact({x}, i);
          const cplx lhs = -w * w * U;
          const cplx rhs = second1D(s, x, i) + factor * s.source({x}, i);
          // These configurations are real, so only real parts are compared. The tolerance grows
          // with |lhs|, because w^2 U is larger at the higher frequencies and the difference error
          // scales with U.
          EXPECT_NEAR(lhs.real(), rhs.real(), 2e-4 * (1.0 + std::abs(lhs))) << x << " " << i;
        }
      }
    }
  }
}

// Load 20002, a damped bar: -w^2 U + i w (c/rho) U = (E/rho) U'' + F, and at the far end the
// impedance relation E U' + i w sqrt(rho E) U = p0 + w p1.
TEST(SLEllipticManagerManufactured, DampedBarSatisfiesItsEquationAndImpedanceEnd) {
  const double E = 2.5, rho = 1.6, damping = 0.7;
  // The first two entries are p0 and p1 of the end condition; at w = 2 they would give 0.4 + 2 *
  // 0.3 = 1.0.
  const std::vector<double> params = {0.4, 0.3, 1.2, 1.0};
  SL s(kComplexThree, 20002, true);
  s.data.loadParameters = params;
  // Stored under flag 1, the descriptor under which load 20002 looks up its material; the harmonic
  // loads below use flag 4.
  s.material(1, true, props(E, rho, 0.3, damping), {0});
  s.init();
  // One bar solution for each frequency. ASSERT stops the test here, since the loop below relies
  // on all three instants.
  ASSERT_EQ(s.m.barInstants.size(), 3u);
  const double factor = s.m.sourceFactors[0];
  for (int i = 0; i < 3; ++i) {
    const double w = s.config.getFrequency(i);
    for (double x : {0.2, 0.6}) {
      const cplx U = s.exact({x}, i);
      // Damping enters as i w c / rho, here 0.4375 i w, so U is complex and the residual is
      // compared by its modulus, which covers both parts.
      const cplx lhs = -w * w * U + cplx(0.0, w * damping / rho) * U;
      const cplx rhs = E / rho * second1D(s, x, i) + factor * s.source({x}, i);
      EXPECT_NEAR(std::abs(lhs - rhs), 0.0, 1e-4 * (1.0 + std::abs(lhs))) << x << " " << i;
    }
    EllipticFlagMap flags;
    EllipticValueMap re, im;
    s.m.getEssentialBCShape(descOf(3), descOf(1), {1.0}, flags, re, im, 0, 0, {1.0}, i, w, true);
    EXPECT_EQ(flags[kDisp][0], 1);
    EXPECT_EQ(flags[kStress][0], 1);
    // At this end the stress entry does not hold E U' alone but the combination E U' + i w Z U,
    // which is why displacement and stress flags are both set.
    const cplx tau(re[kStress][0], im[kStress][0]);
    EXPECT_NEAR(tau.real(), params[0] + w * params[1], 1e-12);
    // The impedance Z = sqrt(rho E) is sqrt(1.6 * 2.5) = 2 here. The larger tolerance is for the
    // difference quotient; the prescribed value itself is checked to 1e-12.
    const cplx end = E * first1D(s, 1.0, i) + cplx(0.0, w * std::sqrt(rho * E)) * s.exact({1.0}, i);
    EXPECT_NEAR(std::abs(end - tau), 0.0, 1e-5) << i;
    // Fixed at x = 0.
    s.m.getEssentialBCShape(descOf(2), descOf(1), {0.0}, flags, re, im, 0, 0, {-1.0}, i, w, true);
    EXPECT_EQ(flags[kDisp][0], 1);
    // The prescribed value must be exactly zero, whereas the closed form only has to reach zero
    // within rounding.
    EXPECT_EQ(re[kDisp][0], 0.0);
    EXPECT_NEAR(std::abs(s.exact({0.0}, i)), 0.0, 1e-14);
  }
}

// ------------------------------------------------------------------ boundary values, bar

TEST(SLEllipticManagerBoundary, FlagRulesAndExactValuesOnTheBar) {
  // k = load - 10010: c = k / 3 on flag-2 boundaries, k mod 3 elsewhere; 0 displacement,
  // 1 traction, 2 both.
  for (int k = 0; k <= 8; ++k) {
    SL s(kRealOne, 10010 + k, false);
    s.init();
    for (int flag : {2, 3}) {
      // Both flags are tried at both ends, because the kind of condition follows from the flag
      // alone and not from the position.
      for (double x : {0.0, 1.0}) {
        SCOPED_TRACE("k " + std::to_string(k) + " flag " + std::to_string(flag));
        // For k = 5, load 10015, flag 2 gives 5 / 3 = 1, traction only, and flag 3 gives 5 mod 3 =
        // 2, displacement and traction.
        const int c = flag == 2 ? k / 3 : k % 3;
        EllipticFlagMap flags;
        EllipticValueMap re, im;
        s.m.getEssentialBCShape(descOf(flag), descOf(1), {x}, flags, re, im, 0, 0,
                                {x == 0.0 ? -1.0 : 1.0}, 0, 1.7, true);
        EXPECT_EQ(flags[kDisp][0], c == 0 || c == 2 ? 1 : 0);
        EXPECT_EQ(flags[kStress][0], c == 1 || c == 2 ? 1 : 0);
        // (4x(1-x))^2 and its derivative vanish at both ends.
        EXPECT_NEAR(re[kDisp][0], s.exact({x}, 0).real(), 1e-12);
        // With E = 1 the traction is U' n. Since U' is zero at both ends, the factor n = -1 at x =
        // 0 does not need to appear.
        EXPECT_NEAR(re[kStress][0], first1D(s, x, 0).real(), 1e-5);
        // A real problem leaves the imaginary side unset, either as an empty map or as an empty
        // tensor for the field; both forms are accepted.
        EXPECT_TRUE(im.empty() || im[kDisp].isEmpty());
      }
    }
  }
}

TEST(SLEllipticManagerBoundary, BarEndsGetTheExactValueOrStress) {
  const std::vector<double> params = {2.0, 4.0};
  for (int load : {20000, 20001}) {
    SL s(kRealThree, load, false);
    s.data.loadParameters = params;
    s.init();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::to_string(load) + " instant " + std::to_string(i));
      const double w = s.config.getFrequency(i);
      EllipticFlagMap flags;
      EllipticValueMap re, im;
      s.m.getEssentialBCShape(descOf(3), descOf(1), {1.0}, flags, re, im, 0, 0, {1.0}, i, w,
                              true);
      // The loads differ only at x = 1: 20000 prescribes the traction, equal to U' for unit E and
      // n = 1, and 20001 the displacement. Both prescribe the displacement at x = 0.
      if (load == 20000) {
        EXPECT_EQ(flags[kStress][0], 1);
        EXPECT_NEAR(re[kStress][0], first1D(s, 1.0, i).real(), 1e-6);
      } else {
        EXPECT_EQ(flags[kDisp][0], 1);
        EXPECT_NEAR(re[kDisp][0], s.exact({1.0}, i).real(), 1e-12);
      }
      s.m.getEssentialBCShape(descOf(2), descOf(1), {0.0}, flags, re, im, 0, 0, {-1.0}, i, w,
                              true);
      EXPECT_EQ(flags[kDisp][0], 1);
      EXPECT_NEAR(re[kDisp][0], s.exact({0.0}, i).real(), 1e-12);
    }
    // Instant 0 keeps a, instant 1 drops it: u(1) = a + b/2 = 4, then b/2 = 2.
    EXPECT_NEAR(s.exact({1.0}, 0).real(), 4.0, 1e-12);
    EXPECT_NEAR(s.exact({1.0}, 1).real(), 2.0, 1e-12);
  }
}

TEST(SLEllipticManagerBoundary, BarEndFlags) {
  // The left end follows the rule for flag 2 and the right end the rule for flag 3. The flags say
  // whether displacement is prescribed there, so load 10013, with c = 1 on the left, gives false
  // and true.
  const struct {
    int load;
    bool left, right;
    double leftNumber, rightNumber;
  } cases[] = {{10010, true, true, 1.0, 1.0},   // c 0 everywhere
               {10011, true, false, 1.0, 0.0},  // flag 2: c 0, flag 3: c 1
               {10013, false, true, 0.0, 1.0},  // flag 2: c 1, flag 3: c 0
               {29999, true, true, 0.0, 0.0},
               {29998, false, false, 0.0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.load);
    SL s(kRealOne, c.load, false);
    s.init();
    // Each output starts at the opposite of the expected flag, and the numbers at -1, so an output
    // that the call leaves untouched fails the check.
    bool left = !c.left, right = !c.right;
    double ln = -1.0, rn = -1.0;
    // The return value is true even when neither end is prescribed, as for 29998; it does not tell
    // which flags are set.
    EXPECT_TRUE(s.m.getBarEndEssentialFlags(left, right, ln, rn));
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(ln, c.leftNumber);
    EXPECT_EQ(rn, c.rightNumber);
  }
}

TEST(SLEllipticManagerBoundary, MaterialFlagsAndImpedanceBoundaries) {
  {
    SCOPED_TRACE("unknown load on a boundary with material flags: accepted, zero values");
    SL s(kRealOne, 12345, false, 2, true);
    // A boundary-level entry with flag 0 = {1, 0} prescribes the first displacement component and
    // leaves the second free. Without this entry the same load stops with an invalid load number.
    s.material(7, false, {}, {1, 0});
    s.init(2);
    EllipticFlagMap flags;
    EllipticValueMap re, im;
    s.m.getEssentialBCShape(descOf(7), descOf(1), {0.5, 0.0}, flags, re, im, 0, 0, {0.0, -1.0},
                            0, 1.7, true);
    EXPECT_EQ(flags[kDisp][0], 1);
    EXPECT_EQ(flags[kDisp][1], 0);
    EXPECT_EQ(re[kDisp][0], 0.0);
    // The free component gets no traction flag either, so every stress component stays 0.
    for (int c = 0; c < flags[kStress].numComponents(); ++c) EXPECT_EQ(flags[kStress][c], 0);
  }
  {
    SCOPED_TRACE("impedance boundary with the zero mode: every flag, zero values");
    SL s(kComplexOne, 12345, true, 2, true);
    s.data.impedanceBCs = {5};
    // With the zero mode init needs no material, unlike iwf_direct with impedance boundaries
    // present, which stops without one.
    s.data.impedanceWaveFactorMode = iwf_zero;
    s.init(2);
    EllipticFlagMap flags;
    EllipticValueMap re, im;
    s.m.getEssentialBCShape(descOf(5), descOf(1), {0.5, 0.2}, flags, re, im, 0, 0, {1.0, 0.0},
                            0, 1.7, false);
    // The last argument of the call is false here, and the flags are read for velocity; the
    // impedance test that passes true reads displacement.
    EXPECT_EQ(flags[kVel][0], 1);
    EXPECT_EQ(flags[kVel][1], 1);
    // For the normal (1, 0) the traction is the first column of the stress, (0, 0) and (1, 0).
    // Component (1, 1) does not enter it and stays unflagged, so "every flag" means every traction
    // component.
    EXPECT_EQ(flags[kStress](0, 0), 1);
    EXPECT_EQ(flags[kStress](1, 0), 1);
    EXPECT_EQ(flags[kStress](1, 1), 0);
    EXPECT_EQ(re[kVel][0], 0.0);
    EXPECT_EQ(im[kStress](1, 0), 0.0);
  }
}

// ------------------------------------------------------------------ harmonic-object loads

// -w^2 U + i w (c/rho) U = cs^2 lap U + (cd^2 - cs^2) grad div U + F, with the speeds from the
// material constants (1-D: cd^2 = cs^2 = E/rho; plane strain otherwise).
TEST(SLEllipticManagerManufactured, ShapeLoadsSatisfyTheElasticEquation1D) {
  const double E = 2.0, rho = 0.5, damping = 0.3;
  // Load 18 runs with and without damping, since the source has to absorb the i w term; load 20010
  // runs with given and with default parameters.
  const struct {
    int load;
    std::vector<double> params;
    double damping;
  } cases[] = {{18, {}, 0.0}, {18, {}, damping}, {20010, {5.0, 3.0}, 0.0}, {20010, {}, 0.0},
               {20003, {}, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.load) + " damping " + std::to_string(c.damping));
    SL s(kComplexThree, c.load, true);
    s.data.loadParameters = c.params;
    // The material sits under flag 4 while source() asks for flag 1, so the wave speeds have to
    // come from the single homogeneous material and not from the queried descriptor.
    s.material(4, true, props(E, rho, 0.3, c.damping), {0});
    s.init();
    ASSERT_EQ(s.m.harmonicSlns.size(), 3u);
    const double factor = s.m.sourceFactors[0];
    for (int i = 0; i < 3; ++i) {
      const double w = s.config.getFrequency(i);
      for (double x : {0.1, 0.45, 0.8}) {
        const cplx U = s.exact({x}, i);
        const cplx lhs = -w * w * U + cplx(0.0, w * c.damping / rho) * U;
        const cplx rhs = E / rho * second1D(s, x, i) + factor * s.source({x}, i);
        EXPECT_NEAR(std::abs(lhs - rhs), 0.0, 2e-4 * (1.0 + std::abs(lhs))) << x << " " << i;
      }
    }
    // The closed forms of the shapes.
    const double x = 0.37;
    if (c.load == 18) {
      EXPECT_NEAR(s.exact({x}, 0).real(), std::sin(M_PI * x), 1e-14);
    }
    if (c.load == 20003) {
      EXPECT_NEAR(s.exact({x}, 1).real(), x * (1.0 - x), 1e-14);
      EXPECT_NEAR(s.exact({x}, 1).imag(), x * (2.0 - x), 1e-14);
    }
    if (c.load == 20010) {
      // 9 and 8 are the values that apply when no load parameters are given.
      const double a = c.params.empty() ? 9.0 : c.params[0];
      const double b = c.params.empty() ? 8.0 : c.params[1];
      EXPECT_NEAR(s.exact({x}, 2).real(), std::exp(-a * x * x) * std::cos(b * x), 1e-14);
    }
  }
}

TEST(SLEllipticManagerManufactured, ComplexParabolasSatisfyTheElasticEquation2D) {
  const double E = 3.0, rho = 1.5, nu = 0.25;
  // The constants come out as mu = 3 / 2.5 = 1.2 and lambda = 0.75 / 0.625 = 1.2, so cs2 = 0.8 and
  // cd2 = 3.6 / 1.5 = 2.4. The two speeds differ clearly, so an exchange of them would show in the
  // residual.
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double cs2 = mu / rho, cd2 = (lambda + 2.0 * mu) / rho;
  SL s(kComplexOne, 20003, true, 2, true);
  s.material(4, true, props(E, rho, nu), {1});  // plane strain
  s.init(2);
  const double w = s.config.getFrequency(0);
  const double factor = s.m.sourceFactors[0];
  // Central differences are exact for polynomials of degree two apart from rounding, which is why
  // a single step is enough here, without the combination of two steps used in 1-D.
  const double h = 1e-3;
  auto U = [&](double x, double y, int c) { return s.exact({x, y}, 0, c); };
  for (const auto& p : std::vector<std::pair<double, double>>{{0.3, 0.6}, {0.8, 0.1}}) {
    const double x = p.first, y = p.second;
    for (int c = 0; c < 2; ++c) {
      const cplx lap = (U(x + h, y, c) + U(x - h, y, c) + U(x, y + h, c) + U(x, y - h, c) -
                        4.0 * U(x, y, c)) / (h * h);
      // d/dx_c of (d U_0/dx + d U_1/dy), by differences of differences.
      auto div = [&](double px, double py) {
        return (U(px + h, py, 0) - U(px - h, py, 0)) / (2.0 * h) +
               (U(px, py + h, 1) - U(px, py - h, 1)) / (2.0 * h);
      };
      // Differentiates div along the direction of component c, so the displacement is sampled up
      // to 2h away from the point.
      const cplx gradDiv = c == 0 ? (div(x + h, y) - div(x - h, y)) / (2.0 * h)
                                  : (div(x, y + h) - div(x, y - h)) / (2.0 * h);
      const cplx lhs = -w * w * U(x, y, c);
      const cplx rhs = cs2 * lap + (cd2 - cs2) * gradDiv + factor * s.source({x, y}, 0, c);
      EXPECT_NEAR(std::abs(lhs - rhs), 0.0, 1e-5) << x << " " << y << " " << c;
    }
  }
  // Boundary: traction prescribed, the traction sigma n of the exact field on the face.
  const double x = 1.0, y = 0.35;
  EllipticFlagMap flags;
  EllipticValueMap re, im;
  s.m.getEssentialBCShape(descOf(3), descOf(1), {x, y}, flags, re, im, 0, 0, {1.0, 0.0}, 0, w,
                          true);
  EXPECT_EQ(flags[kDisp][0], 0);
  EXPECT_EQ(flags[kStress](0, 0), 1);
  EXPECT_EQ(flags[kStress](1, 0), 1);
  // Derivative of displacement component comp in direction dir; only one of the two offsets is
  // nonzero.
  auto d = [&](int comp, int dir) {
    const double hx = dir == 0 ? h : 0.0, hy = dir == 1 ? h : 0.0;
    return (U(x + hx, y + hy, comp) - U(x - hx, y - hy, comp)) / (2.0 * h);
  };
  // Normal (1, 0): t0 = (lambda + 2 mu) u0,x + lambda u1,y; t1 = mu (u0,y + u1,x).
  const cplx t0 = (lambda + 2.0 * mu) * d(0, 0) + lambda * d(1, 1);
  const cplx t1 = mu * (d(0, 1) + d(1, 0));
  EXPECT_NEAR(re[kStress](0, 0), t0.real(), 1e-6);
  EXPECT_NEAR(im[kStress](0, 0), t0.imag(), 1e-6);
  EXPECT_NEAR(re[kStress](1, 0), t1.real(), 1e-6);
  EXPECT_NEAR(im[kStress](1, 0), t1.imag(), 1e-6);
}

// Load 8 through the time-harmonic wave: an undamped 1-D wave A cos(w x / c), c = sqrt(E/rho).
TEST(SLEllipticManagerManufactured, PlaneWaveAgainstItsClosedForm) {
  // The speed is sqrt(4 / 1) = 2, which is the 2.0 in the boundary check at the end of this test.
  const double E = 4.0, rho = 1.0, A = 0.6;
  SL s(kRealThree, 8, false);
  s.data.planarWaveFactor = A;
  s.data.n = {1.0};
  s.material(4, true, props(E, rho), {0});
  s.init();
  ASSERT_EQ(s.m.harmonicSlns.size(), 3u);
  EXPECT_TRUE(s.m.hasExactSolution());
  for (int i = 0; i < 3; ++i) {
    const double w = s.config.getFrequency(i);
    for (double x : {0.0, 0.3, 0.9})
      EXPECT_NEAR(s.exact({x}, i).real(), A * std::cos(w * x / std::sqrt(E / rho)), 1e-13);
    std::vector<Tensor> re, im;
    // The undamped wave already satisfies -w^2 U = c^2 U'' with no load, so the call returns
    // false. The helper source() expects true and cannot be used here.
    EXPECT_FALSE(s.m.getSourceShape(descOf(1), {0.3}, re, im, i, w));
    // A boundary without material data: the displacement is prescribed with the wave's value.
    EllipticFlagMap flags;
    EllipticValueMap bre, bim;
    s.m.getEssentialBCShape(descOf(2), descOf(1), {0.4}, flags, bre, bim, 0, 0, {1.0}, i, w,
                            true);
    EXPECT_EQ(flags[kDisp][0], 1);
    EXPECT_EQ(flags[kStress][0], 0);
    EXPECT_NEAR(bre[kDisp][0], A * std::cos(w * 0.4 / 2.0), 1e-13);
  }
}

// An impedance boundary takes value and traction of the plane wave U = A exp(-i k x), k = w / c:
// U and E U' n, every flag set.
TEST(SLEllipticManagerBoundary, ImpedanceBoundaryTakesThePlaneWave) {
  const double E = 4.0, rho = 1.0, A = 0.8;
  SL s(kComplexThree, 10020, true);
  s.data.impedanceBCs = {5};
  s.data.impedanceWaveFactorMode = iwf_direct;
  // The impedance set-up consists of the list of flags, the mode and this switch, all set before
  // init, which builds the wave solutions.
  s.data.hasImpedanceBCs = true;
  s.data.planarWaveFactor = A;
  s.material(4, true, props(E, rho), {0});
  s.init();
  // The load itself is a catalogue load without need of a material; the harmonic solutions exist
  // here for the impedance wave, one per frequency.
  ASSERT_EQ(s.m.harmonicSlns.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const double w = s.config.getFrequency(i);
    const double k = w / std::sqrt(E / rho);
    for (const auto& xn : std::vector<std::pair<double, double>>{{0.0, -1.0}, {0.7, 1.0}}) {
      EllipticFlagMap flags;
      EllipticValueMap re, im;
      s.m.getEssentialBCShape(descOf(5), descOf(1), {xn.first}, flags, re, im, 0, 0, {xn.second},
                              i, w, true);
      const cplx U = A * std::exp(cplx(0.0, -k * xn.first));
      // U' = -i k U, so at x = 0 with n = -1 the traction is 4 * i k * 0.8 = 3.2 i k, and with k =
      // w / 2 that is 1.6 i w: real part 0.
      const cplx traction = E * cplx(0.0, -k) * U * xn.second;
      EXPECT_EQ(flags[kDisp][0], 1);
      EXPECT_EQ(flags[kStress][0], 1);
      EXPECT_NEAR(re[kDisp][0], U.real(), 1e-13);
      EXPECT_NEAR(im[kDisp][0], U.imag(), 1e-13);
      EXPECT_NEAR(re[kStress][0], traction.real(), 1e-12);
      EXPECT_NEAR(im[kStress][0], traction.imag(), 1e-12);
    }
    // Elsewhere the catalogue's rule stands: the parabola's displacement, zero at the ends.
    EllipticFlagMap flags;
    EllipticValueMap re, im;
    s.m.getEssentialBCShape(descOf(2), descOf(1), {0.0}, flags, re, im, 0, 0, {-1.0}, i, w, true);
    EXPECT_EQ(flags[kDisp][0], 1);
    EXPECT_EQ(flags[kStress][0], 0);
    EXPECT_EQ(re[kDisp][0], 0.0);
  }
}

// ------------------------------------------------------------------------------ in time

// Load 20003 on the bar, unit material: U = x(1-x) + i x(2-x) at every frequency, so the traction
// at x = 0 (normal -1) is -(1 + 2i), the source times its factor -w^2 U + 2 (1 + i), and the
// time-domain values Σ (Re cos wt - Im sin wt).
TEST(SLEllipticManagerInTime, SumsOverOneAndThreeFrequencies) {
  for (const char* text : {kComplexOne, kComplexThree}) {
    SCOPED_TRACE(text);
    SL s(text, 20003, true);
    s.material(4, true, props(1.0, 1.0), {0});
    s.init();
    const std::vector<double> ws = s.ws();
    for (double t : {0.0, 0.41, 1.9}) {
      // Sums Re(z e^(i w t)) over the frequencies, where shape returns the complex amplitude z for
      // one w. Passing the shape in lets value, rate, source and traction share the same sum.
      auto sum = [&](auto shape) {
        double v = 0.0;
        for (double w : ws) {
          const cplx z = shape(w);
          v += z.real() * std::cos(w * t) - z.imag() * std::sin(w * t);
        }
        return v;
      };
      const double x = 0.3;
      // U = 0.21 + 0.51 i. At t = 0 only real parts remain, so the value is 0.21 for one frequency
      // and 0.63 for three.
      const cplx U(x * (1.0 - x), x * (2.0 - x));
      std::vector<Tensor> values, rates;
      s.m.computeExactSolutions({x}, t, values, rates, ws, false);
      EXPECT_NEAR(values[0][0], sum([&](double) { return U; }), 1e-12) << t;
      // The time derivative multiplies each amplitude by i w, so at t = 0 each frequency
      // contributes -0.51 w.
      EXPECT_NEAR(rates[0][0], sum([&](double w) { return cplx(0.0, w) * U; }), 1e-12) << t;

      std::vector<Tensor> sources;
      ASSERT_TRUE(s.m.getSourceValues(descOf(1), {x}, t, sources, ws));
      // With U'' = -2 (1 + i), F = -w^2 U - U'' gives this amplitude. It is F itself, so
      // getSourceValues is compared without sourceFactors, unlike the shape from source().
      EXPECT_NEAR(sources[0][0], sum([&](double w) { return -w * w * U + cplx(2.0, 2.0); }),
                  1e-11)
          << t;

      EllipticFlagMap flags;
      EllipticValueMap values2;
      s.m.getEssentialBCValues(descOf(2), descOf(1), {0.0}, t, flags, values2, 0, 0, {-1.0}, ws,
                               false, false);
      EXPECT_EQ(flags[kStress][0], 1);
      // The amplitude is the same for all frequencies, so at t = 0 the traction is -1 for one
      // frequency and -3 for three.
      EXPECT_NEAR(values2[kStress][0], sum([&](double) { return cplx(-1.0, -2.0); }), 1e-12)
          << t;
    }
  }
}

// ------------------------------------------------------------------ grid and sizing

TEST(SLEllipticManagerGrid, InitialFieldsFromGridPoint) {
  SL s(kComplexOne, 10020, true);
  s.init();
  PP_FldPosMap gridMaps;
  // The positions are the reverse of the natural order, so the values come out right only if the
  // fields are found through the map.
  gridMaps.phyName2Pos[kDisp] = 1;
  gridMaps.phyName2Pos[kVel] = 0;
  PP_PtData point;
  // The first index is the position from the map and the second the component type, Val or DX; the
  // inner size has to exceed both.
  point.rawTensorsAll.assign(2, std::vector<Tensor>(11));
  auto scalar = [](double v) {
    Tensor t;
    t.setOrderDimType(0, 1, tenFULL);
    t[0] = v;
    return t;
  };
  auto vec1 = [](double v) {
    Tensor t;
    t.setOrderDimType(1, 1, tenFULL);
    t[0] = v;
    return t;
  };
  point.rawTensorsAll[1][Val] = scalar(0.25);
  // The displacement gradient serves as the strain, so the grid needs no strain field of its own.
  point.rawTensorsAll[1][DX] = vec1(-1.5);
  point.rawTensorsAll[0][Val] = scalar(3.5);
  EllipticValueMap out;
  s.m.getInitialFieldsFromGrid(point, false, gridMaps, out);
  EXPECT_EQ(out[kDisp][0], 0.25);
  EXPECT_EQ(out[kVel][0], 3.5);
  EXPECT_EQ(out[kStrain][0], -1.5);
  // With the second argument true the grid values are ignored and the entries already in out are
  // overwritten with zeros.
  s.m.getInitialFieldsFromGrid(point, true, gridMaps, out);
  EXPECT_EQ(out[kDisp][0], 0.0);
  EXPECT_EQ(out[kVel][0], 0.0);
  EXPECT_EQ(out[kStrain][0], 0.0);

  // A real problem takes no velocity from the grid: zero, of the displacement's shape.
  SL r(kRealOne, 10020, false);
  r.init();
  EllipticValueMap realOut;
  // The same point still holds 3.5 as velocity, so the zero shows that the value is left out on
  // purpose and not absent.
  r.m.getInitialFieldsFromGrid(point, false, gridMaps, realOut);
  EXPECT_EQ(realOut[kDisp][0], 0.25);
  EXPECT_EQ(realOut[kVel].getOrder(), 0);
  EXPECT_EQ(realOut[kVel][0], 0.0);
  EXPECT_EQ(realOut[kStrain][0], -1.5);

  std::vector<Tensor> tensors;
  SpatialPt gridPoint;
  // The call returns false but still sizes the list: the two tensors have their shapes when it
  // returns. The last argument selects an option, and 5 is one that stops.
  EXPECT_FALSE(
      s.m.Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(gridPoint, tensors, 0));
  EXPECT_EQ(tensors.size(), 2u);
  EXPECT_EQ(tensors[0].getOrder(), 0);
}

// ---------------------------------------------------------------------------- stops

// Each case runs in its own death-test child.
void barInteriorPoint() {
  SL s(kRealOne, 20000, false);
  s.data.loadParameters = {1.0, 1.0};
  s.init();
  EllipticFlagMap flags;
  EllipticValueMap re, im;
  // The position 0.5 is neither end of the unit bar, and load 20000 defines boundary values only
  // at x = 0 and x = 1.
  s.m.getEssentialBCShape(descOf(3), descOf(1), {0.5}, flags, re, im, 0, 0, {1.0}, 0, 1.7, true);
}
void unknownLoadWithoutData() {
  SL s(kRealOne, 12345, false);
  s.init();
  EllipticFlagMap flags;
  EllipticValueMap re, im;
  s.m.getEssentialBCShape(descOf(3), descOf(1), {0.5}, flags, re, im, 0, 0, {1.0}, 0, 1.7, true);
}
void harmonicWithoutMaterial() {
  SL s(kComplexOne, 18, true);
  s.init();
}
void harmonicWithoutPlaneModeFlag() {
  SL s(kComplexOne, 18, true);
  // The material is complete except for flag 0, so the stop can come only from that missing key.
  s.material(4, true, props(1.0, 1.0), {});
  s.init();
}
void impedanceWithoutMaterial() {
  SL s(kComplexOne, 10020, true);
  s.data.impedanceBCs = {5};
  s.data.impedanceWaveFactorMode = iwf_direct;
  s.data.hasImpedanceBCs = true;
  s.init();
}
void dampedBarWithoutDatabase() {
  SL s(kComplexOne, 20002, true);
  s.init();
}
void dampedBarWithoutDensity() {
  SL s(kComplexOne, 20002, true);
  // Gives Young's modulus alone, so the lookup of density under key 0 fails although the material
  // is found.
  s.material(1, true, {{2, 1.0}}, {0});
  s.init();
}
void dampedBarInSteadyState() {
  SL s(kSteadyComplex, 20002, true);
  // The material is complete, which leaves the steady-state mode as the only reason to stop.
  s.material(1, true, props(1.0, 1.0), {0});
  s.init();
}
void sizingOptionFive() {
  SL s(kRealOne, 10020, false);
  s.init();
  std::vector<Tensor> tensors;
  SpatialPt gridPoint;
  s.m.Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(gridPoint, tensors, 5);
}
void gridWithoutDisplacement() {
  SL s(kRealOne, 10020, false);
  s.init();
  // The map stays empty, so displacement has no position; the point can be empty too, as there is
  // nothing to look up in it.
  PP_FldPosMap gridMaps;
  PP_PtData point;
  EllipticValueMap out;
  s.m.getInitialFieldsFromGrid(point, false, gridMaps, out);
}
void stabilityFaceOffAxis() {
  SL s(kRealOne, 29999, false);
  s.init();
  EllipticFlagMap flags;
  // The normal has unit length, 0.36 + 0.64 = 1, but lies along no axis, so the face belongs to no
  // side of a cube.
  s.m.getStabilityAnalysisBC(descOf(2), descOf(1), {0.5}, flags, 0, 0, {0.6, 0.8});
}

TEST(SLEllipticManagerDeathTest, StopsNameWhatIsMissing) {
  // Each stop is tied to its message, so a case that ends for another reason does not pass.
  // Rewording a message in the manager means changing the text here too.
  QB_EXPECT_FATAL(barInteriorPoint(), "Length of the bar must be one");
  QB_EXPECT_FATAL(unknownLoadWithoutData(), "Invalid loadNumber for BC of Elliptic problem");
  QB_EXPECT_FATAL(harmonicWithoutMaterial(), "Only can have one homogeneous material");
  QB_EXPECT_FATAL(harmonicWithoutPlaneModeFlag(),
                  "the material descriptor f4 of the time-harmonic solid problem has no "
                  "material flag 0");
  QB_EXPECT_FATAL(impedanceWithoutMaterial(),
                  "the time-harmonic solid problem has no homogeneous material and no impedance "
                  "descriptor (descHarmonicImpedance)");
  QB_EXPECT_FATAL(dampedBarWithoutDatabase(), "initializer->matDB should not be NULL");
  QB_EXPECT_FATAL(dampedBarWithoutDensity(),
                  "load 20002: the material of descriptor f1 has no density (property 0)");
  QB_EXPECT_FATAL(dampedBarInSteadyState(),
                  "This exact solution only applies for (whoPDEConf->pdeSlnMode != "
                  "pdet_WaveHoltz)");
  QB_EXPECT_FATAL(sizingOptionFive(), "Implement this option");
  QB_EXPECT_FATAL(gridWithoutDisplacement(), "Field displacement is not computed in spatial grid");
  QB_EXPECT_FATAL(stabilityFaceOffAxis(),
                  "Implement the rest of the function for non-simple cubic entirely one-kind of "
                  "BC (for all directions) for one of the faces of a cube stability analysis.");
}

}  // namespace

/*
 * Checks the integer flags and material constants that getSolidMaterialFlags and
 * getSolidMaterialProperties give for an icbc number, a descriptor and a dimension. A Fixture
 * supplies the run and the sub-configuration, a test changes the settings that override the
 * built-in numbers, and propertiesFor hands the flags of the first function to the second.
 * Expected results stand in tables of literal numbers, while cd3 recomputes the wave-speed damping
 * independently. Refused combinations are matched by their stop message. The last test takes flags
 * and constants from descriptor data read out of a text stream instead.
 */
#include "physics/sl/sldescriptordata.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slabinstantsupport.h"
#include <sstream>
#include "config/phydescriptordata.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slsubconfig.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

// The sub-configuration keeps a bare pointer to the run, so the run is declared first and is
// destroyed last. The scale parameter starts at 1, which leaves the damping unscaled unless a test
// changes it.
struct Fixture {
  std::unique_ptr<PhyConfig> run = qbtest::makeRun();
  SLSubConfig sub;
  explicit Fixture(int dim = 2) {
    sub.pConf = run.get();
    run->coordMng.spaceDim = dim;
    run->scaleParameter = 1.0;
  }
  void antiPlane() {
    // The comma list writes into entries that already exist, so the array is sized first. Entry 1
    // set to 1 is what the anti-plane tests rely on.
    sub.physics_options.resize(2);
    sub.physics_options = 0, 1;
  }
};

// Lists the flags in key order 0 to 4, the order used by the expected vectors. Since at() throws
// on an absent key, a flag that was never written fails the test instead of reading as zero.
std::vector<int> flagValues(const std::map<int, vTensor<int>>& flags) {
  std::vector<int> out;
  for (int key = 0; key < 5; ++key) out.push_back(flags.at(key)());
  return out;
}

std::map<int, vTensor<int>> flagsFor(Fixture& f, int icbc, int desc, int dim) {
  std::map<int, vTensor<int>> flags;
  getSolidMaterialFlags(f.sub, descriptorOf(desc), icbc, nullptr, flags, dim);
  return flags;
}

TEST(SLDescriptorFlags, ByIcbcNumberAndDimension) {
  struct Case {
    int icbc, desc, dim;
    std::vector<int> flags;  // SLPlaneM, SLLocAxes, SLPrincAxT, SLHomoT, SLE2SParaT
  };
  // The same icbc can depend on the descriptor and on the dimension: icbc 5 sets SLLocAxes to 1
  // for descriptors 1 and 21 but to 0 for 2, and icbc 11 has plane mode 2 in two dimensions and 0
  // in one. Icbc 13 keeps plane mode 3 even when the dimension is 2, and the last row shows that
  // dimension 4 also gives 3.
  const std::vector<Case> cases = {
      {4, 1, 3, {3, 0, 0, 0, 0}},      {4, 1, 1, {0, 0, 0, 0, 0}},      {6, 3, 3, {3, 0, 0, 0, 0}},
      {5, 1, 3, {3, 1, 0, 0, 0}},      {5, 21, 3, {3, 1, 0, 0, 0}},     {5, 2, 3, {3, 0, 0, 0, 0}},
      {7, 1, 2, {1, 0, 0, 0, 0}},      {200, 1, 2, {1, 0, 0, 0, 0}},    {213, 1, 2, {1, 0, 0, 0, 0}},
      {227, 1, 2, {1, 0, 0, 0, 0}},    {232, 1, 2, {1, 0, 0, 0, 0}},    {11, 1, 2, {2, 0, 0, 0, 0}},
      {11, 1, 1, {0, 0, 0, 0, 0}},     {15, 1, 2, {2, 0, 0, 0, 0}},     {112, 1, 2, {2, 0, 0, 0, 0}},
      {223, 1, 2, {2, 0, 0, 0, 0}},    {12, 2, 3, {3, 1, 0, 0, 0}},     {12, 102, 3, {3, 0, 0, 0, 0}},
      {13, 1, 2, {3, 1, 0, 0, 0}},     {2000, 1, 2, {1, 3, 0, 1, 1}},   {230, 1, 2, {1, 0, 0, 0, 0}},
      {230, 1, 3, {3, 0, 0, 0, 0}},    {219, 1, 2, {1, 0, 0, 0, 0}},    {0, 1, 4, {3, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    Fixture f(c.dim);
    EXPECT_EQ(flagValues(flagsFor(f, c.icbc, c.desc, c.dim)), c.flags)
        << "icbc " << c.icbc << " desc " << c.desc << " dim " << c.dim;
  }
  // Icbc 12 accepts descriptors 2 and 102 in the table above; descriptor 5 belongs to neither kind
  // and must stop rather than fall back to zeros.
  Fixture bad;
  QB_EXPECT_FATAL(flagsFor(bad, 12, 5, 3), "invalid material flag\n");
}

TEST(SLDescriptorFlags, AntiPlaneUniformStressAndEvaluatorPlaneModes) {
  // These numbers have different flags without anti-plane shear, for example {1, 3, 0, 1, 1} for
  // 2000. Anti-plane shear overrides them all with plane mode 4 and zeros.
  for (int icbc : {13, 2000, 230}) {
    Fixture f;
    f.antiPlane();
    EXPECT_EQ(flagValues(flagsFor(f, icbc, 1, 2)), (std::vector<int>{4, 0, 0, 0, 0})) << icbc;
  }
  struct Case {
    bool uniStress, evaluator, planeStrain;
    int icbc, dim, planeMode;
  };
  // For icbc 230 the plane mode follows the plane-strain switch, not the dimension: with dimension
  // 3 it is 1 for plane strain and 2 otherwise, yet dimension 1 still gives 0. In the last row the
  // evaluator leaves icbc 4 at the three-dimensional mode 3.
  const std::vector<Case> cases = {{true, false, false, 230, 2, 2}, {true, false, true, 230, 3, 1},
                                   {true, false, false, 230, 1, 0}, {false, true, false, 230, 3, 2},
                                   {false, true, true, 230, 2, 1},  {true, true, false, 7, 2, 1},
                                   {false, true, false, 4, 3, 3}};
  for (const Case& c : cases) {
    Fixture f(c.dim);
    f.sub.uniStress.active = c.uniStress;
    f.sub.uniStress.planeStrain = c.planeStrain;
    if (c.evaluator) {
      f.run->fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
      f.run->fakeInhomogeneousData->isPlaneStrain = !c.planeStrain;  // the loading wins
      if (!c.uniStress) f.run->fakeInhomogeneousData->isPlaneStrain = c.planeStrain;
    }
    EXPECT_EQ(flagsFor(f, c.icbc, 1, c.dim).at(SLPlaneM)(), c.planeMode)
        << c.uniStress << c.evaluator << c.planeStrain << " " << c.icbc << " " << c.dim;
  }
}

// ---- properties ----

struct Props {
  std::map<int, vTensor<double>> map;
  // A property can be present in the map as an empty tensor, so finding the key is not enough to
  // say that a value was written.
  bool has(int key) const { return map.count(key) != 0 && !map.at(key).isEmpty(); }
  double operator[](int key) const { return map.at(key)(); }
  std::vector<double> vector(int key) const {
    std::vector<double> out;
    const vTensor<double>& t = map.at(key);
    for (int i = 0; i < t.numComponents(); ++i) out.push_back(t(i));
    return out;
  }
};

// The flags must be computed first, because the property function takes them as input. Both calls
// get the same icbc, descriptor and dimension; different ones would pair constants with the wrong
// symmetry or plane mode.
Props propertiesFor(Fixture& f, int icbc, int desc, int dim) {
  std::map<int, vTensor<int>> flags;
  getSolidMaterialFlags(f.sub, descriptorOf(desc), icbc, nullptr, flags, dim);
  Props p;
  getSolidMaterialProperties(f.sub, descriptorOf(desc), flags, icbc, nullptr, p.map, dim);
  return p;
}

// c_d(rho, nu, E) in three dimensions, from the Lame constants.
double cd3(double rho, double nu, double E) {
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu));
  const double mu = E / (2 * (1 + nu));
  return std::sqrt((lambda + 2 * mu) / rho);
}

TEST(SLDescriptorProperties, BuiltInMaterials) {
  struct Case {
    int icbc, desc;
    double E, nu, rho, c;
  };
  // The nonzero wave-speed damping is 2 rho c_d; with rho = 1 this is about 2.320. It uses the
  // three-dimensional c_d although these cases run in two dimensions. The last row of the table
  // has a density other than 1, so there the factor rho shows.
  const double cBar = 2 * cd3(1, 0.3, 1);
  const std::vector<Case> cases = {
      {1, 1, 1, 0.3, 1, cBar},           {6, 4, 1, 0.3, 1, cBar},          {9, 1, 1, 0.3, 1, cBar},
      {4, 1, 1, 0.3, 1, 0},              {8, 1, 1, 0.3, 1, 0},              {10, 2, 1, 0.3, 1, 0},
      {11, 1, 1, 0, 1, 0},               {11, 3, 0.1, 0, 1, 0},             {112, 3, 0.1, 0, 1, 0},
      {14, 1, 10, 0.3, 2, 0},            {111, 1, 10, 0.3, 2, 0},           {17, 1, 1, 0.3, 1, 0},
      {21, 1, 1, 0.3, 1, 0},             {22, 1, 1, 0.3, 1, 0},             {22, 12, 10, 0.3, 1, 0},
      {22, 13, 0.1, 0.3, 1, 0},          {22, 14, 10, 0.3, 10, 0},          {200, 1, 1, 0.3, 1, 0},
      {200, 101, 10, 0.32, 1, 1},        {205, 8, 79.9, 0.249, 2.67, 0},    {210, 1, 65, 0.27, 2.6, 0},
      {229, 1, 65, 0.27, 2.6, 0},        {211, 1, 57, 0, 2.28, 0},          {213, 1, 75, 0.23, 2.22, 0},
      {214, 1, 11.92, 0.49, 5, 0},       {215, 1, 57, 0.3, 2.28, 0},        {217, 1, 20, 0.18, 2.4, 0},
      {218, 1, 211, 0.3, 7.8, 0},        {222, 1, 10, 0.3, 2, 0},           {226, 1, 70, 0.3, 7.8, 0},
      {227, 1, 190, 0.3, 8, 0},          {230, 5, 1, 0.27, 1, 0},           {232, 5, 300, 0.27, 3.985, 0},
      {400, 3, 3.24, 0.33, 1.19, 0},     {499, 3, 3.24, 0.33, 1.19, 0},     {12, 1, 1, 0.3, 1, 0},
      {3, 1, 1, 0.3, 1, 0},              {500, 1, 1, 0.3, 1, 0},
      {5, 11, 0.104, 0.3, 0.1399999473925, 2 * 0.1399999473925 * cd3(0.1399999473925, 0.3, 0.104)}};
  for (const Case& c : cases) {
    Fixture f;
    const Props p = propertiesFor(f, c.icbc, c.desc, 2);
    SCOPED_TRACE(::testing::Message() << "icbc " << c.icbc << " desc " << c.desc);
    EXPECT_DOUBLE_EQ(p[SL_E], c.E);
    EXPECT_DOUBLE_EQ(p[SL_nu], c.nu);
    EXPECT_DOUBLE_EQ(p[SL_rho0], c.rho);
    // The damping is recomputed here along its own path, so it is compared within a tolerance,
    // while the tabulated constants are compared as doubles.
    EXPECT_NEAR(p[SL_dampingCoef], c.c, 1e-14);
    EXPECT_EQ(p[SL_shearFactorXZ], 1.0);
    EXPECT_EQ(p[SL_shearFactorYZ], 1.0);
    // The principal axes have three components even though the dimension passed is 2.
    EXPECT_EQ(p.vector(SLPrincAxes0), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(p.vector(SLPrincAxes1), (std::vector<double>{0, 1, 0}));
  }
}

TEST(SLDescriptorProperties, PulseScaledAndOrthotropicMaterials) {
  Fixture pulse(3);
  // The expected modulus 0.26 is 2.5 times 0.104, the modulus listed above for icbc 5 with
  // descriptor 11. An isotropic material has a parameter vector of two entries, against nine for
  // the orthotropic ones below.
  pulse.run->pulseParameter = 2.5;
  const Props p12 = propertiesFor(pulse, 12, 101, 3);
  EXPECT_DOUBLE_EQ(p12[SL_E], 0.26);
  EXPECT_DOUBLE_EQ(p12[SL_nu], 0.3);
  EXPECT_EQ(p12.vector(SL_E2SPara).size(), 2u);

  Fixture ortho(3);
  const Props p5 = propertiesFor(ortho, 5, 1, 3);
  // An orthotropic material has no single E and nu, so those keys must stay unwritten and the
  // constants are found in SL_E2SPara.
  EXPECT_FALSE(p5.has(SL_E));
  EXPECT_FALSE(p5.has(SL_nu));
  EXPECT_DOUBLE_EQ(p5[SL_rho0], 161.84529);
  // The number under the root is the density times the first stiffness entry, 161.84529 * 157.9 =
  // 25555.371291, so this is again 2 rho c with c = sqrt(157.9 / rho).
  EXPECT_DOUBLE_EQ(p5[SL_dampingCoef], 2 * std::sqrt(25555.371291));
  EXPECT_EQ(p5.vector(SL_E2SPara),
            (std::vector<double>{157.9, 9.584, 9.584, 0.32, 0.32, 0.49, 5.93, 5.93, 3.227}));
  // The run's pitchFactor is checked along with the material because it depends on the icbc too:
  // 1.001 here and 0 after icbc 13 below.
  EXPECT_EQ(ortho.run->pitchFactor, 1.001);

  Fixture ortho13(3);
  const Props p13 = propertiesFor(ortho13, 13, 1, 3);
  EXPECT_FALSE(p13.has(SL_E));
  EXPECT_DOUBLE_EQ(p13[SL_rho0], 1.6);
  EXPECT_EQ(p13.vector(SL_E2SPara)[8], 3.227);
  EXPECT_EQ(ortho13.run->pitchFactor, 0.0);
}

TEST(SLDescriptorProperties, MissingMaterialsStop) {
  struct Case {
    int icbc, desc;
    std::string message;
  };
  // Icbc 200, 210 and 227 are known numbers with a material for descriptor 1, so there it is the
  // descriptor that is missing. A silent default would hide a wrong mesh label.
  for (const Case& c : std::vector<Case>{{200, 2, "Material cannot be found\n"},
                                         {210, 2, "Material cannot be found\n"},
                                         {225, 3, "Material cannot be found\n"},
                                         {227, 9, "Material cannot be found\n"}}) {
    Fixture f;
    QB_EXPECT_FATAL(propertiesFor(f, c.icbc, c.desc, 2), c.message);
  }
  // ICBC 12 with a descriptor of neither kind (flags given by hand).
  Fixture f(3);
  // The flags come from icbc 13 because the flag function itself stops for icbc 12 with descriptor
  // 5. Passing them by hand lets the call reach the property function's own check.
  std::map<int, vTensor<int>> flags = flagsFor(f, 13, 1, 3);
  std::map<int, vTensor<double>> properties;
  QB_EXPECT_FATAL(getSolidMaterialProperties(f.sub, descriptorOf(5), flags, 12, nullptr, properties, 3),
                  "invalid material property options\n");
}

// The order has to be set before the assignment, since order 0 is what gives the tensor the single
// component that t() writes.
vTensor<int> intScalar(int v) {
  vTensor<int> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

TEST(SLDescriptorProperties, GridOfSymmetryAndParameterKinds) {
  struct Case {
    int symmetry, kind, planeMode, dim;
    bool writesEN;
    double rho;
    std::vector<double> para;  // the whole vector
  };
  const std::vector<double> p9 = {1.579, 9.584, 9.584, 0.32, 0.32, 0.49, 5.93, 5.93, 3.227};
  // The vector length follows the symmetry and the plane mode. Symmetry 1 keeps nine entries and
  // in a plane mode fills four, padding with zeros; symmetry 2 has five; symmetry 3 has 6 in the
  // plane and 21 in space, the independent entries of a symmetric 3x3 and 6x6 matrix (6 * 7 / 2 =
  // 21).
  const std::vector<Case> cases = {
      {0, 0, 1, 2, true, 2, {0.8, 0.3}},
      {0, 1, 1, 2, false, 2, {10, 20}},
      {0, 2, 1, 2, true, 2, {0, 0}},
      {1, 0, 2, 2, false, 1.6, {1.579, 9.584, 0.32, 5.93, 0, 0, 0, 0, 0}},
      {1, 1, 1, 2, false, 1.6, {1.579, 9.584, 0.32, 3.227, 0, 0, 0, 0, 0}},
      {1, 0, 3, 3, false, 1.6, p9},
      {1, 1, 3, 3, false, 1.6, p9},
      {2, 0, 3, 3, false, 1.6, {1.579, 9.584, 0.32, 0.32, 5.93}},
      {2, 1, 3, 3, false, 1.6, {1.579, 9.584, 0.32, 0.49, 5.93}},
      {3, 1, 1, 2, false, 1, {10, 40, 50, 20, 60, 30}},
      {3, 1, 3, 3, false, 1, {10, 40, 50, 20, 60, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    Fixture f(c.dim);
    // The flags are built by hand because the flag function gives icbc 2000 only one symmetry and
    // kind, which would leave the other rows out of reach.
    std::map<int, vTensor<int>> flags = {{SLPlaneM, intScalar(c.planeMode)},
                                         {SLLocAxes, intScalar(c.symmetry)},
                                         {SLPrincAxT, intScalar(0)},
                                         {SLHomoT, intScalar(1)},
                                         {SLE2SParaT, intScalar(c.kind)}};
    Props p;
    getSolidMaterialProperties(f.sub, descriptorOf(1), flags, 2000, nullptr, p.map, c.dim);
    SCOPED_TRACE(::testing::Message() << c.symmetry << " " << c.kind << " " << c.planeMode);
    EXPECT_EQ(p.has(SL_E), c.writesEN);
    if (c.writesEN) {
      // Only symmetry 0 writes E and nu, and not for kind 1. Kind 0 gives the 0.8 that also heads
      // its parameter vector, and kind 2 gives 1.
      EXPECT_EQ(p[SL_E], c.symmetry == 0 && c.kind == 0 ? 0.8 : 1.0);
    }
    EXPECT_EQ(p[SL_rho0], c.rho);
    EXPECT_EQ(p.vector(SL_E2SPara), c.para);
  }
  // The flags ICBC 2000 gives itself: general anisotropy with stiffness constants.
  Fixture own;
  const Props grid = propertiesFor(own, 2000, 1, 2);
  EXPECT_EQ(grid.vector(SL_E2SPara), (std::vector<double>{10, 40, 50, 20, 60, 30}));
  // General anisotropy given by engineering constants is not available.
  Fixture general;
  // Symmetry 3 works above with kind 1; the same symmetry with kind 0 has to stop.
  std::map<int, vTensor<int>> flags = {{SLPlaneM, intScalar(1)}, {SLLocAxes, intScalar(3)},
                                       {SLE2SParaT, intScalar(0)}};
  std::map<int, vTensor<double>> properties;
  QB_EXPECT_FATAL(getSolidMaterialProperties(general.sub, descriptorOf(1), flags, 2000, nullptr,
                                             properties, 2),
                  "NOT IMPLEMENTED.");
}

TEST(SLDescriptorProperties, DampingScale) {
  struct Case {
    double scale;
    bool slab;
    bool constantDamping;
    int icbc;
    double damping;  // as a multiple of the material's c
  };
  const double cBar = 2 * cd3(1, 0.3, 1);
  qbtest::TestSlabInstant instant;
  // The scale acts by magnitude, so -2 doubles the damping, while 1e-7 and 3.9e-6 give zero. A
  // slab instant makes the factor 1 whatever the scale: 1e-7 then yields the full cBar, and a
  // scale of 0 keeps the constant 4. Icbc 16 takes loadParameters[0] = 0.75 unscaled, and icbc 200
  // stays at zero because its material has no damping to scale.
  const std::vector<Case> cases = {{1e-7, false, false, 1, 0.0},     {-2.0, false, false, 1, 2 * cBar},
                                   {3.9e-6, false, false, 6, 0.0},   {1e-7, true, false, 1, cBar},
                                   {1e-7, false, false, 16, 0.75},   {0.5, false, true, 1, 0.5 * 4.0},
                                   {0.0, true, true, 205, 4.0},      {0.5, false, false, 200, 0.0}};
  for (const Case& c : cases) {
    Fixture f;
    f.run->scaleParameter = c.scale;
    f.run->loadParameters[0] = 0.75;
    if (c.slab) {
      f.run->slabInstant = &instant;
      // The slab instant is a local shared by the rows, so the run must not take ownership and
      // delete it.
      f.run->ownsSlabInstant = false;
    }
    if (c.constantDamping) {
      f.run->pdePseudoTimeMngr.visDmpT = vdmp_const;
      f.run->pdePseudoTimeMngr.visousDampingPara0 = 4.0;
    }
    const Props p = propertiesFor(f, c.icbc, 1, 2);
    EXPECT_NEAR(p[SL_dampingCoef], c.damping, 1e-14) << c.scale << " " << c.slab << " " << c.icbc;
    // The borrowed pointer is dropped before the fixture and its run are destroyed at the end of
    // the iteration.
    f.run->slabInstant = nullptr;
  }
}

TEST(SLDescriptorProperties, AntiPlaneLoadingEvaluatorAndReferenceSources) {
  // Anti-plane shear: a unit shear modulus whatever the table says.
  for (int icbc : {205, 13, 2000}) {
    Fixture f;
    f.antiPlane();
    // The three numbers would otherwise give different materials, icbc 13 even an orthotropic one.
    // The pair E = 1, nu = -1 cannot be put through E / (2 (1 + nu)), whose denominator is zero.
    const Props p = propertiesFor(f, icbc, 1, 2);
    EXPECT_EQ((std::vector<double>{p[SL_E], p[SL_nu], p[SL_rho0], p[SL_dampingCoef]}),
              (std::vector<double>{1, -1, 1, 0}))
        << icbc;
  }
  // The uniform-stress loading, then the evaluator, give E, nu, rho to numbers outside the table.
  Fixture loading;
  loading.sub.uniStress.active = true;
  loading.sub.uniStress.E = 4;
  loading.sub.uniStress.nu = 0.1;
  loading.sub.uniStress.rho = 3;
  // An evaluator is present as well, so the first result shows that the loading takes precedence
  // over it; switching the loading off below lets the evaluator's numbers through.
  loading.run->fakeInhomogeneousData = std::make_unique<InhomogeneousFunctionEvaluator>();
  Props p = propertiesFor(loading, 3, 1, 2);
  EXPECT_EQ((std::vector<double>{p[SL_E], p[SL_nu], p[SL_rho0]}), (std::vector<double>{4, 0.1, 3}));
  loading.sub.uniStress.active = false;
  loading.run->fakeInhomogeneousData->E = 6;
  loading.run->fakeInhomogeneousData->nu = 0.2;
  loading.run->fakeInhomogeneousData->rho = 5;
  p = propertiesFor(loading, 3, 1, 2);
  EXPECT_EQ((std::vector<double>{p[SL_E], p[SL_nu], p[SL_rho0]}), (std::vector<double>{6, 0.2, 5}));
  // Reference-solution mode.
  struct Case {
    int icbc, desc;
    bool anti;
    std::vector<double> values;  // E, nu, rho, damping
  };
  // In this mode icbc 8 has damping 0.75 from loadParameters[0], whereas the built-in table gives
  // it 0. Icbc 11 and 112 keep zero damping with the same load parameter set.
  for (const Case& c : std::vector<Case>{{11, 1, false, {1, 0, 1, 0}},
                                         {112, 3, false, {0.1, 0, 1, 0}},
                                         {8, 1, false, {1, 0.3, 1, 0.75}},
                                         {18, 2, true, {1, -1, 1, 0.75}}}) {
    Fixture f;
    if (c.anti) f.antiPlane();
    f.sub.phyExactRefSlnsMode = 1;
    f.run->loadParameters[0] = 0.75;
    const Props r = propertiesFor(f, c.icbc, c.desc, 2);
    EXPECT_EQ((std::vector<double>{r[SL_E], r[SL_nu], r[SL_rho0], r[SL_dampingCoef]}), c.values)
        << c.icbc;
    // Reference mode supplies only the scalar constants; the parameter vector must stay unwritten.
    EXPECT_FALSE(r.has(SL_E2SPara));
  }
  // A non-elliptic reference: the one-dimensional bar of its family member, modulus AxxRef,
  // density eps^2 AxxRef / betaAbs, damping AxxRef / betaAbs.
  Fixture nonElliptic;
  nonElliptic.sub.phyExactRefSlnsMode = 1;
  PhyRefSln& ref = nonElliptic.sub.refSln;
  ref.pdeNonElliptic = true;
  ref.dim = ref.pde_nonE.dim = 1;
  ref.pde_nonE.AxxRef = 2.0;
  ref.pde_nonE.betaAbs = 0.5;
  ref.pde_nonE.epsilon = 0.5;
  const Props r = propertiesFor(nonElliptic, 8, 1, 2);
  // With AxxRef = 2, betaAbs = 0.5 and epsilon = 0.5 the density is 0.25 * 2 / 0.5 = 1 and the
  // damping 2 / 0.5 = 4.
  EXPECT_EQ((std::vector<double>{r[SL_E], r[SL_nu], r[SL_rho0], r[SL_dampingCoef]}),
            (std::vector<double>{2.0, 0.0, 1.0, 4.0}));
  // Its elasticity holds only in one dimension.
  ref.pde_nonE.dim = 2;
  // Only the dimension inside pde_nonE was raised to 2; ref.dim is still 1, so the stop depends on
  // the inner value.
  EXPECT_EQ(qbtest::stopMessageOf([&] { propertiesFor(nonElliptic, 8, 1, 2); }),
            "Elasticity eqn only works for d == 1\n");
}

}  // namespace

namespace {

using namespace qb;

// Uses icbc 0 with descriptor data read from text, so the flags and constants come from the
// entries for descriptor 2. The flags found first are passed on to the property call, as in
// propertiesFor.
TEST(SLDescriptorData, DescriptorDataSupplyFlagsAndProperties) {
  Fixture f;
  DescriptorDataRunContext context;
  context.spaceDim = 2;
  context.inputGeometryFileName = "inputMesh/square.meshn";
  f.sub.descData.setCrdSpaceDim(2);
  std::istringstream in(
      "PhyDescriptorData_v1 a 0 b 0 c 0 f NONE flagDataSet { flagData {\n"
      " Group 1 matData { subGroup 1 2 { flag { 10 0 100010 0 } data { 200 1.5 100200 4 } } }\n"
      " Group 1 matFlag { subGroup 1 2 { flag { 10 0 100 2 300 2 100010 0 100100 2 100300 1 } data { 200 0 } } }\n"
      "} }\n");
  f.sub.descData.read(in, context);
  ASSERT_TRUE(f.sub.descData.isFlagDataNumberZero1());
  ASSERT_TRUE(f.sub.descData.isFlagDataNumberZero2());
  std::map<int, vTensor<int>> flags;
  getSolidMaterialFlags(f.sub, qbtest::descriptorOf(2), 0, nullptr, flags, 2);
  EXPECT_EQ(flagValues(flags), (std::vector<int>{2, 1, 0, 0, 0}));
  // A descriptor without entries gets the dimension's plane mode and zeros.
  std::map<int, vTensor<int>> none;
  // Descriptor 3 is not listed in the text, and passing dimension 3 shows that the default plane
  // mode follows the argument, although the run is two-dimensional.
  getSolidMaterialFlags(f.sub, qbtest::descriptorOf(3), 0, nullptr, none, 3);
  EXPECT_EQ(flagValues(none), (std::vector<int>{3, 0, 0, 0, 0}));
  std::map<int, vTensor<double>> properties;
  getSolidMaterialProperties(f.sub, qbtest::descriptorOf(2), flags, 0, nullptr, properties, 2);
  // The map gets an entry for each key from 0 to 33, but only density and damping hold values. The
  // loop below expects the rest to exist as empty tensors, which is why Props::has tests for
  // emptiness too.
  ASSERT_EQ(properties.size(), 34u);
  EXPECT_EQ(properties.at(SL_rho0)(), 1.5);
  EXPECT_EQ(properties.at(SL_dampingCoef)(), 4.0);
  for (int key = 2; key < 34; ++key) EXPECT_TRUE(properties.at(key).isEmpty()) << key;
}

}  // namespace

/*
 * Checks a uniform loading of a plane elastic solid, in which each of the xx, yy and xy entries is
 * given as a stress rate or a strain rate. setUp works out the elastic constants, the full stress
 * and strain rates, the time offset and the ramp; the boundary and initial values are then linear
 * in position and built from those rates. Most tests therefore fill in the fields, call setUp and
 * compare with values worked out again in the test. Reading only stores what the block says and
 * leaves setUp to the caller.
 */
#include "physics/sl/slauxfunctions.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace {

using namespace qb;

// Each letter stands for one entry in the order xx, yy, xy: s marks a stress and another letter a
// strain, so the string needs at least three characters. The record comes back already set up with
// E 2.5 and nu 0.3.
SLUniStress madeUp(std::array<double, 3> dirVal, std::string entries, bool planeStrain = true) {
  SLUniStress u;
  u.dirVal = dirVal;
  for (int i = 0; i < 3; ++i) u.strsEntry[i] = entries[i] == 's';
  u.planeStrain = planeStrain;
  u.E = 2.5;
  u.nu = 0.3;
  u.setUp();
  return u;
}

TEST(SLUniStress, PlaneConstantsAreTheLameFormsAndInvert) {
  for (bool planeStrain : {true, false}) {
    // The value 0 makes lambda vanish, so B must be 0 in both plane cases. Values must stay below
    // 0.5, where the 1 - 2 nu in lambda becomes zero.
    for (double nu : {0.0, 0.2, 0.35}) {
      SLUniStress u;
      u.E = 3.0;
      u.nu = nu;
      u.planeStrain = planeStrain;
      u.setUp();
      // Worked for nu 0.2: mu is 3 / 2.4 = 1.25 and lambda 0.6 / 0.72 = 0.8333. Plane strain then
      // gives A = 3.3333, while in plane stress lambda* is 0.625 and A = 3.125.
      const double mu = 3.0 / (2 * (1 + nu));
      const double lambda = 3.0 * nu / ((1 + nu) * (1 - 2 * nu));
      // Plane stress: lambda* = 2 lambda mu / (lambda + 2 mu).
      const double lam = planeStrain ? lambda : 2 * lambda * mu / (lambda + 2 * mu);
      SCOPED_TRACE(::testing::Message() << "planeStrain " << planeStrain << " nu " << nu);
      EXPECT_NEAR(u.A, lam + 2 * mu, 1e-13);
      EXPECT_NEAR(u.B, lam, 1e-13);
      // C is 2 mu, not mu, so the shear strain here is the tensor entry, half of the engineering
      // shear angle.
      EXPECT_NEAR(u.C, 2 * mu, 1e-13);
      // [[Ap Bp][Bp Ap]] [[A B][B A]] = identity.
      EXPECT_NEAR(u.Ap * u.A + u.Bp * u.B, 1.0, 1e-13);
      EXPECT_NEAR(u.Ap * u.B + u.Bp * u.A, 0.0, 1e-13);
    }
  }
}

TEST(SLUniStress, EntryCombinationsSatisfyThePlaneLaw) {
  // s: stress given, e: strain given (xx, yy, xy).
  for (const std::string entries : {"ees", "sss", "ses", "ess", "eee", "sse"}) {
    for (bool planeStrain : {true, false}) {
      const std::array<double, 3> d{{0.7, -0.4, 0.25}};
      const SLUniStress u = madeUp(d, entries, planeStrain);
      SCOPED_TRACE(entries + (planeStrain ? " plane strain" : " plane stress"));
      // Whatever mix was given, the full rates must obey the same law, so the three lines hold for
      // each combination. The loop after them checks that the given entries come through
      // unchanged, which the law alone would not show.
      EXPECT_NEAR(u.stsRate[0], u.A * u.stnRate[0] + u.B * u.stnRate[1], 1e-13);
      EXPECT_NEAR(u.stsRate[1], u.B * u.stnRate[0] + u.A * u.stnRate[1], 1e-13);
      EXPECT_NEAR(u.stsRate[2], u.C * u.stnRate[2], 1e-13);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(entries[i] == 's' ? u.stsRate[i] : u.stnRate[i], d[i], 1e-13) << i;
    }
  }
}

TEST(SLUniStress, DefaultsAndTractionFreeSide) {
  SLUniStress defaults;
  defaults.setUp();
  // By default all three entries are stress rates, with only xx nonzero. The strain rates are then
  // the first column of the inverse law, Ap and Bp.
  EXPECT_EQ(defaults.stsRate, (std::array<double, 3>{{1.0, 0.0, 0.0}}));
  EXPECT_DOUBLE_EQ(defaults.stnRate[0], defaults.Ap);
  EXPECT_DOUBLE_EQ(defaults.stnRate[1], defaults.Bp);
  EXPECT_EQ(defaults.tractionFreeDir, 1);
  EXPECT_TRUE(defaults.applyTractionFreeBC);
  EXPECT_TRUE(defaults.active);

  struct Case {
    std::array<double, 3> dirVal;
    std::string entries;
    bool applyIn;
    bool applyOut;
    int dir;
  };
  // The direction is 0 when the xx stress vanishes, 1 when yy does and 2 when neither does; -1
  // means that the traction-free treatment is off. It needs a stress state without shear: 1e-9
  // counts as zero, but 0.01 switches it off. The "ees" case gives strains (1, 0), whose yy stress
  // is B and so not zero.
  const std::vector<Case> cases = {
      {{{0, 1, 0}}, "sss", true, true, 0},   {{{1, 0, 0}}, "sss", true, true, 1},
      {{{1, 2, 0}}, "sss", true, true, 2},   {{{1, 0, 0}}, "ees", true, true, 2},
      {{{1, 0, 1e-9}}, "sss", true, true, 1}, {{{1, 0, 0.01}}, "sss", true, false, -1},
      {{{0, 1, 0}}, "sss", false, false, -1}};
  for (const Case& c : cases) {
    SLUniStress u;
    u.dirVal = c.dirVal;
    for (int i = 0; i < 3; ++i) u.strsEntry[i] = c.entries[i] == 's';
    u.applyTractionFreeBC = c.applyIn;
    u.setUp();
    SCOPED_TRACE(::testing::Message() << c.dirVal[0] << " " << c.dirVal[1] << " " << c.dirVal[2]
                                      << " " << c.entries);
    EXPECT_EQ(u.applyTractionFreeBC, c.applyOut);
    EXPECT_EQ(u.tractionFreeDir, c.dir);
  }
}

TEST(SLUniStress, TimeOffsetAndStressLevel) {
  struct Case {
    double t0In, sigma0In, t0, sigma0;
  };
  // Stress rates (3, 0, 0): m = 3.
  const std::vector<Case> cases = {{-1, -1, 0, 0}, {2, -1, 2, 6}, {2, 1.5, 0.5, 1.5},
                                   {-1, 6, 2, 6},  {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SLUniStress u;
    u.dirVal = {{3, 0, 0}};
    u.t0 = c.t0In;
    u.sigma0 = c.sigma0In;
    u.setUp();
    EXPECT_DOUBLE_EQ(u.t0, c.t0) << c.t0In << " " << c.sigma0In;
    EXPECT_DOUBLE_EQ(u.sigma0, c.sigma0) << c.t0In << " " << c.sigma0In;
  }
}

TEST(SLUniStress, RampScalesBoundaryVelocitiesCubically) {
  SLUniStress u;
  u.dirVal = {{0.5, 0.2, 0}};
  u.strsEntry.reset();  // strains
  u.applyTractionFreeBC = false;
  u.t0 = 4.0;
  u.rampType = bit_absolute;
  u.rampValue = 2.0;
  u.setUp();
  EXPECT_TRUE(u.rampOn);
  // A ramp starts from rest, so the offset of 4 set above is dropped and the stress level becomes
  // 0 with it.
  EXPECT_EQ(u.t0, 0.0);
  EXPECT_EQ(u.sigma0, 0.0);
  const double x = 1.5, y = -2.0;
  const double vx = 0.5 * x, vy = 0.2 * y;
  struct Case {
    double t, factor;
  };
  // With s = t / 2 the factor is 3 s^2 - 2 s^3, held at 1 once the ramp time is over. At t = 0.5,
  // s is 0.25 and the factor 0.1875 - 0.03125 = 0.15625.
  for (const Case& c : std::vector<Case>{{0, 0}, {0.5, 0.15625}, {1, 0.5}, {2, 1}, {7, 1}}) {
    std::vector<double> values;
    std::vector<int> kinds;
    u.getBoundaryValues(x, y, c.t, values, kinds, 3, 2);
    EXPECT_NEAR(values[0], c.factor * vx, 1e-14) << c.t;
    EXPECT_NEAR(values[1], c.factor * vy, 1e-14) << c.t;
  }
  // A second set-up keeps the ramp as it was set up.
  u.rampType = bit_rel_a;
  u.setUp();
  EXPECT_EQ(u.rampValue, 2.0);
  // A relative ramp is divided by the largest normal strain rate once.
  SLUniStress r;
  r.dirVal = {{0.5, -0.8, 0}};
  r.strsEntry.reset();
  r.rampType = bit_rel_a;
  r.rampValue = 0.4;
  r.setUp();
  r.setUp();
  // The largest rate in size is 0.8, so 0.4 / 0.8 = 0.5. Dividing again in the second set-up would
  // give 0.625.
  EXPECT_DOUBLE_EQ(r.rampValue, 0.5);
}

TEST(SLUniStress, BoundaryValuesPerSide) {
  const double x = 0.3, y = 0.7;
  struct Case {
    std::array<double, 3> dirVal;  // strains
    bool apply;
    int dim, side;
    std::vector<int> kinds;
    // The values as multiples of (vx, vy): {a, b} means a vx + b vy for each entry.
    std::vector<std::array<double, 2>> of;
  };
  using V = std::vector<std::array<double, 2>>;
  // The two entries are the normal and the tangential component, the tangent being the normal
  // turned a quarter counterclockwise. In two dimensions sides 2, 3, 4 and 5 face -y, +x, +y and
  // -x; in one dimension side 2 faces -x. Kind 0 gives a velocity and kind 1 a zero traction. When
  // a normal stress vanishes, the sides facing along it are wholly free; the others keep their
  // normal velocity and have no shear traction.
  const std::vector<Case> cases = {
      // Sides fixed by velocity.
      {{{1, 2, 0.5}}, false, 2, 2, {0, 0}, V{{0, -1}, {1, 0}}},
      {{{1, 2, 0.5}}, false, 2, 3, {0, 0}, V{{1, 0}, {0, 1}}},
      {{{1, 2, 0.5}}, false, 2, 4, {0, 0}, V{{0, 1}, {-1, 0}}},
      {{{1, 2, 0.5}}, false, 2, 5, {0, 0}, V{{-1, 0}, {0, -1}}},
      {{{1, 2, 0.5}}, false, 2, 1, {0, 0}, V{{0, 0}, {0, 0}}},
      {{{1, 2, 0.5}}, false, 1, 2, {0, 0}, V{{-1, 0}, {0, -1}}},
      {{{1, 2, 0.5}}, false, 1, 4, {0, 0}, V{{0, 0}, {0, 0}}},
      {{{1, 2, 0.5}}, false, 1, 5, {0, 0}, V{{0, 0}, {0, 0}}},
      // xx stress zero (plane strain, nu 0.3): exx = -B/A eyy.
      {{{-0.3 / 0.7, 1, 0}}, true, 2, 5, {1, 1}, V{{0, 0}, {0, 0}}},
      {{{-0.3 / 0.7, 1, 0}}, true, 2, 3, {1, 1}, V{{0, 0}, {0, 0}}},
      {{{-0.3 / 0.7, 1, 0}}, true, 2, 2, {0, 1}, V{{0, -1}, {0, 0}}},
      {{{-0.3 / 0.7, 1, 0}}, true, 2, 4, {0, 1}, V{{0, 1}, {0, 0}}},
      {{{-0.3 / 0.7, 1, 0}}, true, 2, 1, {0, 1}, V{{0, 0}, {0, 0}}},
      // yy stress zero.
      {{{1, -0.3 / 0.7, 0}}, true, 2, 2, {1, 1}, V{{0, 0}, {0, 0}}},
      {{{1, -0.3 / 0.7, 0}}, true, 2, 4, {1, 1}, V{{0, 0}, {0, 0}}},
      {{{1, -0.3 / 0.7, 0}}, true, 2, 3, {0, 1}, V{{1, 0}, {0, 0}}},
      {{{1, -0.3 / 0.7, 0}}, true, 2, 5, {0, 1}, V{{-1, 0}, {0, 0}}},
      {{{1, -0.3 / 0.7, 0}}, true, 1, 2, {0, 1}, V{{-1, 0}, {0, 0}}},
      // Neither vanishes.
      {{{1, 2, 0}}, true, 2, 2, {0, 1}, V{{0, -1}, {0, 0}}},
      {{{1, 2, 0}}, true, 2, 4, {0, 1}, V{{0, 1}, {0, 0}}},
      {{{1, 2, 0}}, true, 2, 3, {0, 1}, V{{1, 0}, {0, 0}}},
      {{{1, 2, 0}}, true, 2, 5, {0, 1}, V{{-1, 0}, {0, 0}}},
      {{{1, 2, 0}}, true, 2, 0, {0, 1}, V{{0, 0}, {0, 0}}}};
  for (const Case& c : cases) {
    SLUniStress u;
    u.dirVal = c.dirVal;
    u.strsEntry.reset();
    u.applyTractionFreeBC = c.apply;
    u.setUp();
    // Three nines are put in so that a wrong size or an entry left unwritten shows: the call must
    // shrink the list to two and fill both.
    std::vector<double> values{9, 9, 9};
    std::vector<int> kinds;
    u.getBoundaryValues(x, y, 0.25, values, kinds, c.side, c.dim);
    // The velocity is the symmetric strain-rate matrix times the position. For strains (1, 2, 0.5)
    // this gives vx = 0.3 + 0.35 = 0.65 and vy = 0.15 + 1.4 = 1.55, so side 2 expects (-1.55,
    // 0.65).
    const double vx = u.stnRate[0] * x + u.stnRate[2] * y;
    const double vy = u.stnRate[2] * x + u.stnRate[1] * y;
    SCOPED_TRACE(::testing::Message() << "dirVal " << c.dirVal[0] << " " << c.dirVal[1] << " "
                                      << c.dirVal[2] << " dim " << c.dim << " side " << c.side);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(kinds, c.kinds);
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(values[i], c.of[i][0] * vx + c.of[i][1] * vy, 1e-14) << i;
  }
}

TEST(SLUniStress, InvalidTractionFreeDirectionStops) {
  SLUniStress u;
  u.setUp();
  // Set after setUp, which chooses the direction itself and would overwrite it. The value is
  // echoed before the stop, so that the message can be traced to it.
  u.tractionFreeDir = 7;
  std::vector<double> values;
  std::vector<int> kinds;
  QB_EXPECT_ECHO_THEN_FATAL(u.getBoundaryValues(0, 0, 0, values, kinds, 3, 2), "tractionFreeDir\t7\n",
                            "Invalid tractionFreeDir\n");
}

TEST(SLUniStress, InitialValues) {
  SLUniStress u;
  u.dirVal = {{0.4, -0.1, 0.3}};
  // The bits run from the lowest: xx and yy are stresses, and the zero in the third place makes xy
  // a strain.
  u.strsEntry = 0b011;  // xy given as a strain
  u.t0 = 1.5;
  u.setUp();
  // T is the time since loading began, t + t0 = 0.5 + 1.5. Displacement, strain and stress grow
  // with it while the velocity stays constant: the xx stress is 2 * 0.4 = 0.8.
  const double x = 2.0, y = -1.0, t = 0.5, T = 2.0;
  std::vector<double> disp, vel, strain, stress;
  u.getInitialValues(x, y, t, &disp, &vel, &strain, &stress);
  const double vx = u.stnRate[0] * x + u.stnRate[2] * y;
  const double vy = u.stnRate[1] * y + u.stnRate[2] * x;
  EXPECT_EQ(vel, (std::vector<double>{vx, vy}));
  EXPECT_NEAR(disp[0], T * vx, 1e-14);
  EXPECT_NEAR(disp[1], T * vy, 1e-14);
  ASSERT_EQ(strain.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(strain[i], T * u.stnRate[i], 1e-14);
  // The stress of a homogeneous state is its stress rate times T.
  ASSERT_EQ(stress.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(stress[i], T * u.stsRate[i], 1e-13);
  // Only what is requested is written; zeros under a ramp.
  std::vector<double> onlyStress;
  // A null pointer means that the quantity is not wanted, so each of the four must be written
  // independently of the others.
  u.getInitialValues(x, y, t, nullptr, nullptr, nullptr, &onlyStress, true);
  EXPECT_EQ(onlyStress.size(), 3u);
  // The flag is set by hand, without a new setUp. The lists still hold the nonzero values from
  // above, so the zeros show that they are overwritten and not just left alone.
  u.rampOn = true;
  u.getInitialValues(x, y, t, &disp, &vel, &strain, &stress, true);
  EXPECT_EQ(disp, (std::vector<double>{0, 0}));
  EXPECT_EQ(vel, (std::vector<double>{0, 0}));
  EXPECT_EQ(strain, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(stress, (std::vector<double>{0, 0, 0}));
}

TEST(SLUniStress, WithoutAnyRateALevelOrRelativeRampStops) {
  const std::string message = "uniform-stress loading without any stress or strain rate cannot "
                              "reach a stress level or scale a relative ramp\n";
  SLUniStress level;
  level.dirVal = {{0, 0, 0}};
  // Reaching a level takes the time sigma0 / m, and a relative ramp is divided by the largest
  // strain rate. With all rates zero both would divide by zero, so setUp must stop in either case.
  level.sigma0 = 2.0;
  QB_EXPECT_FATAL(level.setUp(), message);
  SLUniStress ramp;
  ramp.dirVal = {{0, 0, 0}};
  ramp.rampType = bit_rel_a;
  QB_EXPECT_FATAL(ramp.setUp(), message);
  // The default rates are not zero, so it is the ramp type alone that stops this one.
  SLUniStress wave;
  wave.rampType = bit_wave_time;
  QB_EXPECT_FATAL(wave.setUp(),
                  "Not implemented. Need to implement rampTime setting based on wave travel time\n");
  // No level and no ramp: a state at rest is fine.
  SLUniStress rest;
  // With nothing to divide, the missing rates do no harm: both the offset and the level simply end
  // at 0.
  rest.dirVal = {{0, 0, 0}};
  rest.setUp();
  EXPECT_EQ(rest.t0, 0.0);
  EXPECT_EQ(rest.sigma0, 0.0);
}

TEST(SLUniStress, ReadsItsBlock) {
  std::istringstream in(
      "{ # comment\n xx n 0.5 yy 1 -0.25 xy y 0.1 applyTractionFreeBC 0 E 4 rho 2.5 t0 3 "
      "sigma0 -2 rampType absolute rampValue 0.75 nu 0.2 planeStrain n } after");
  SLUniStress u;
  u.read(in);
  EXPECT_EQ(u.dirVal, (std::array<double, 3>{{0.5, -0.25, 0.1}}));
  // The word after the entry's name tells stress from strain: n for xx clears bit 0, while 1 for
  // yy and y for xy set bits 1 and 2.
  EXPECT_EQ(u.strsEntry.to_ulong(), 0b110u);
  EXPECT_FALSE(u.applyTractionFreeBC);
  EXPECT_EQ(u.E, 4.0);
  EXPECT_EQ(u.rho, 2.5);
  EXPECT_EQ(u.t0, 3.0);
  // The level is kept as a magnitude, so -2 is read as 2. The offset of 3 is still there beside
  // the absolute ramp, because the reader does not run setUp.
  EXPECT_EQ(u.sigma0, 2.0);
  EXPECT_EQ(u.rampType, bit_absolute);
  EXPECT_EQ(u.rampValue, 0.75);
  EXPECT_EQ(u.nu, 0.2);
  EXPECT_FALSE(u.planeStrain);
  std::string rest;
  in >> rest;
  // The reader must stop right behind its closing brace, leaving the rest of the stream to whoever
  // reads next.
  EXPECT_EQ(rest, "after");
}

TEST(SLUniStress, UnknownFlagWordKeepsTheFlagWithANote) {
  std::istringstream in("{ xx maybe 2 planeStrain perhaps }");
  SLUniStress u;
  ::testing::internal::CaptureStderr();
  u.read(in);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The unknown word leaves the default stress flag in place, but the number after it is still
  // taken as the value. Skipping it would put the reader out of step with the rest of the block.
  EXPECT_TRUE(u.strsEntry[0]);
  EXPECT_EQ(u.dirVal[0], 2.0);
  EXPECT_TRUE(u.planeStrain);
  EXPECT_THAT(err, ::testing::HasSubstr("maybe"));
  EXPECT_THAT(err, ::testing::HasSubstr("perhaps"));
  EXPECT_THAT(err, ::testing::HasSubstr("uniStress"));
}

TEST(SLUniStress, ReadingFailures) {
  auto readText = [](const std::string& text) {
    std::istringstream in(text);
    SLUniStress u;
    u.read(in);
  };
  QB_EXPECT_FATAL(readText("xx"), "istream should start with {");
  QB_EXPECT_FATAL(readText(""), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readText("{ E 2"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readText("{ E two }"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readText("{ planeStrain"), "invalid file format for reading boolean\n");
  // An unknown keyword stops the reading, while an unknown flag word only leaves a note, since
  // without knowing the keyword the reader cannot tell what follows it. The word is echoed first.
  QB_EXPECT_ECHO_THEN_FATAL(readText("{ Young 2 }"), "buf:\tYoung\n", "invalid option\n");
  QB_EXPECT_ECHO_THEN_FATAL(readText("{ rampType linear }"), "buf\tlinear\n", "Invalid format\n");
}

TEST(SLUniStress, PrintsItsRecord) {
  SLUniStress u;
  u.E = 2;
  u.nu = 0.25;
  u.dirVal = {{1, 0, 0}};
  u.t0 = 2;
  u.setUp();
  std::ostringstream out;
  u.print(out);
  std::ostringstream expected;
  // C is written out as E / (1 + nu) = 2 / 1.25 = 1.6, whereas A, B and the rates come from the
  // record, so this test is about layout and not about their values. The factor 2 further down is
  // t0, and sigma0 is 2 because the largest rate is 1.
  expected << "E\t2\tnu\t0.25\tplaneStrain\t1\tactive\t1\n"
           << "A\t" << u.A << "\tB\t" << u.B << "\tC\t1.6\n"
           << "Ap\t" << u.Ap << "\tBp\t" << u.Bp << "\n";
  const char* names[3] = {"xx", "yy", "xy"};
  for (int i = 0; i < 3; ++i)
    expected << "fld\t" << names[i] << "\tdirVal\t" << u.dirVal[i] << "\tstrsEntry\t1\tstnRate\t"
             << u.stnRate[i] << "\tstsRate\t" << u.stsRate[i] << "\tstn(t0)\t" << u.stnRate[i] * 2
             << "\tsts(t0)\t" << u.stsRate[i] * 2 << "\n";
  expected << "t0\t2\tsigma0\t2\tapplyTractionFreeBC\t1\ttractionFreeDir\t1\n";
  EXPECT_EQ(out.str(), expected.str());
}

TEST(SLUniStress, RampTypeNames) {
  const std::vector<std::string> names = {"none", "rel_a", "wave_time", "absolute"};
  // The function and the stream operator must give the same word for each code. Codes outside the
  // list stop with the number in the message, instead of printing an empty or wrong name.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(baseInputTypeName(i), names[i]);
    std::ostringstream out;
    out << static_cast<base_input_type>(i);
    EXPECT_EQ(out.str(), names[i]);
  }
  QB_EXPECT_FATAL(baseInputTypeName(4), "Invalid 'base_input_type' enumeration ::[4].\n");
  QB_EXPECT_FATAL(baseInputTypeName(-2), "Invalid 'base_input_type' enumeration ::[-2].\n");
}

}  // namespace

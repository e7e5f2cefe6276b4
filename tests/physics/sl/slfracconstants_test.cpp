// The manager of fracture material points: key conversion, completion of entries read through the
// scalar database reader (against the formulas worked out here with the solid's wave speeds),
// the per-run bulk registry, random scaling, the rational degradation and the crack exponent.
#include "physics/sl/slfracconstants.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "config/phymatpropertiesscalar.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The normal energy factor of the default relation is e and the tangential one is 1/e. Several
// expectations below use it to a relative 1e-12, so it comes from exp and not from a short typed
// decimal.
const double kE = std::exp(1.0);

// Two solid materials: descriptor 1 and descriptor 2, both plane strain.
struct Bulk {
  double rho, E, nu;
};
const Bulk kBulk1{2500.0, 3.0e10, 0.2};
// Differs from the first material in each value. With equal sides the harmonic mean would equal
// the impedance of either side, and the two-sided test could not tell a mean from a plain copy.
const Bulk kBulk2{2000.0, 1.0e10, 0.3};

// Only the flag is set and the rest stays as constructed. The registry is looked up by descriptor,
// so this has to compare equal to what the reader builds from "descriptorSet { flag 1 }".
GPDescriptor descriptor(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// The ten bulk values of a plane-strain material, from the solid's wave speeds.
struct BulkValues {
  double rho, E, nu, Cn, Ct, Zn, Zt, cn, ct, cR;
};
// Speeds come first, since impedances are rho times speed and the moduli are impedance times
// speed, so Cn = rho cn^2 and Ct = rho ct^2. The argument pair 1, 2 goes with the plane-strain
// value 1 that the fixture passes to AddBulkProperties, and the two have to change together.
BulkValues bulkValues(const Bulk& b) {
  BulkValues v{};
  v.rho = b.rho;
  v.E = b.E;
  v.nu = b.nu;
  v.cn = computeDilatationalWaveSpeed(b.rho, b.nu, b.E, 1, 2);
  v.ct = computeShearWaveSpeed(b.rho, b.nu, b.E, 1, 2);
  v.cR = computeRayleighWaveSpeed(b.rho, b.nu, b.E, 1, 2);
  v.Zn = b.rho * v.cn;
  v.Zt = b.rho * v.ct;
  v.Cn = v.cn * v.Zn;
  v.Ct = v.Zt * v.ct;
  return v;
}

// Handed over as a plain function pointer under pt_SLFrac. The reader can then make the right
// manager when the text says "ft SLFrac".
std::unique_ptr<PhyMatPtDataScalarManager> makeFracManager() {
  return std::make_unique<SLFracConstants>();
}

// The look-up is installed as a plain function pointer and so can't carry state. The wanted answer
// travels through this global, which is read at each call of phaseFieldFacts and not when the
// look-up is installed.
bool gPhaseField = false;
CoordinateFacts phaseFieldFacts() {
  CoordinateFacts facts;
  facts.phaseFieldCoupling = gPhaseField;
  return facts;
}

class FracConstantsTest : public ::testing::Test {
protected:
  // Runs before each test, because completion looks up bulk values by descriptor and the registry
  // is frozen once a read has used it. Repeating the registration with the same numbers is
  // harmless. A test that needs another material has to register it before its first completion,
  // not after.
  void SetUp() override {
    registerScalarMatManager(pt_SLFrac, &makeFracManager);
    SLFracConstants::AddBulkProperties(descriptor(1), kBulk1.rho, kBulk1.E, kBulk1.nu, 1, 0);
    SLFracConstants::AddBulkProperties(descriptor(2), kBulk2.rho, kBulk2.E, kBulk2.nu, 1, 0);
  }
  // Removes the look-up so that a phase-field setting can't reach the next test. PhaseFieldSwitch
  // starts from the state with no look-up installed.
  void TearDown() override { setCoordinateFactsLookup(nullptr); }

  // May be called repeatedly within a test. The second call only has to change the global, since
  // the installed function reads it afresh.
  static void setPhaseField(bool on) {
    gPhaseField = on;
    setCoordinateFactsLookup(&phaseFieldFacts);
  }

  // One entry of descriptor 1 read through the scalar database reader and completed.
  static PhyMatPtDataScalar complete(const std::string& flags, const std::string& properties,
                                     const std::string& extra = "") {
    // The database is local, so the completed entry is returned by value. The extra text lands
    // inside PhyMatPtDataScalar ahead of the flags, where "bulk1" and "bulk2" name the materials
    // of the two sides.
    PhyMatPtScalarDatabase db;
    std::istringstream in("{ ft SLFrac data { descriptorSet { flag 1 } PhyMatPtDataScalar { " +
                          extra + " ScalarFlags { " + flags + " } ScalarProperties { " +
                          properties + " } } } }");
    readScalarMatDatabase(in, db);
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and can't be used
    // in a function that returns one.
    EXPECT_EQ(db.data.size(), 1u);
    // Reading the text and completing the entry are separate steps. Up to here the entry holds
    // only the typed keys, and this call derives the others in place. Input faults may stop the
    // program in either step, and for that reason the fatal tests wrap the whole helper.
    db.manager->read(db.data.front());
    return db.data.front();
  }
};

// An absent key is reported here with its number and gives NaN, which compares unequal to any
// number. The caller's own check then fails too, and the test runs on to its remaining checks
// instead of throwing.
double P(const PhyMatPtDataScalar& d, int key) {
  const auto it = d.ScalarProperties.find(key);
  if (it == d.ScalarProperties.end()) {
    ADD_FAILURE() << "property " << key << " is absent";
    return std::nan("");
  }
  return it->second;
}
int F(const PhyMatPtDataScalar& d, int key) {
  const auto it = d.ScalarFlags.find(key);
  if (it == d.ScalarFlags.end()) {
    ADD_FAILURE() << "flag " << key << " is absent";
    // Equals none of the flag values expected in these tests, so the caller's comparison fails as
    // well.
    return -999;
  }
  return it->second;
}
// Absent and zero are different results: completion leaves some keys out altogether, and later
// steps then use their own substitute values.
bool hasP(const PhyMatPtDataScalar& d, int key) { return d.ScalarProperties.count(key) != 0; }

void expectRel(double actual, double expected, const char* what) {
  // The tolerance is relative for magnitudes above 1 and absolute below. An expected 3e6 may be
  // off by 3e-6, while an expected time scale of 2e-6 may still be off by 1e-12, which is half a
  // millionth of it.
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

}  // namespace

// ---- Key conversion ----

TEST(FracKeyConversion, FlagWordsToKeysAndValues) {
  const SLFracConstants manager;
  struct Row {
    const char* key;
    const char* value;
    bool ok;
    int expectedKey, expectedValue;
  };
  // The expected key is checked in refused rows too. A known key with a bad value still reports
  // its number (TSR gives 27), whereas an unknown key word leaves -1. Matching is case-sensitive,
  // and integer flags take a leading integer, so "3abc" gives 3 and "x1" is refused.
  const Row rows[] = {
      {"isBulkDamage", "1", true, 11, 1},
      {"td_pn", "3abc", true, 44, 3},        // the leading integer of the word
      {"td_pc", "-2", true, 45, -2},
      {"FrictionPropertiesAreIso", "x1", false, 38, 0},
      {"TSR", "tsr_hyperbolic", true, 27, 6},
      {"TSR", "tsr_Hyperbolic", false, 27, 0},
      {"PF_velOptionV", "pfv_cs", true, 28, 2},
      {"OmegaD", "1md2", true, 25, 1},
      {"funH", "PavroHExp", true, 51, 0},
      {"InterfaceType", "transmittingBndryT", true, 30, 4},
      {"InterfaceType", "BndryFT_SIZE", false, 30, 0},
      {"Contac", "contact_on", false, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.value);
    int key = -1, value = 0;
    EXPECT_EQ(manager.readEnumKey(r.key, r.value, key, value), r.ok);
    EXPECT_EQ(key, r.expectedKey);
    if (r.ok) {
      EXPECT_EQ(value, r.expectedValue);
    }
    // A refused row has no valid pair to write back, so the round trip applies to accepted rows
    // only.
    if (!r.ok) continue;
    std::string keyName, valueName;
    EXPECT_TRUE(manager.writeEnumKey(key, value, keyName, valueName));
    EXPECT_EQ(keyName, r.key);
    // Integer words write their number back.
    int again = -1, valueAgain = -1;
    // The round trip compares values and not words, since "3abc" comes back as "3".
    EXPECT_TRUE(manager.readEnumKey(keyName, valueName, again, valueAgain));
    EXPECT_EQ(valueAgain, value);
  }
}

TEST(FracKeyConversion, ParameterWords) {
  const SLFracConstants manager;
  int key = -1;
  EXPECT_TRUE(manager.isKnownKey("dt_slip", key));
  EXPECT_EQ(key, 83);
  key = -1;
  // The word none fills the places of unused indices. setByIndex succeeds with it for 89, but
  // isKnownKey refuses it, so such a name can't be read back as a parameter. "Sn" is refused
  // because only the lower-case spelling is a key.
  EXPECT_FALSE(manager.isKnownKey("none", key));
  EXPECT_FALSE(manager.isKnownKey("Sn", key));
  std::string name;
  EXPECT_TRUE(manager.setByIndex(131, name));
  EXPECT_EQ(name, "pf_rhoTilde");
  EXPECT_TRUE(manager.setByIndex(89, name));
  EXPECT_EQ(name, "none");
}

TEST_F(FracConstantsTest, ParameterWordNoneIsRefusedByTheReader) {
  // The stop comes while the text is read, before completion. The missing strength in this input
  // therefore plays no part, and the echo names the offending word.
  QB_EXPECT_ECHO_THEN_FATAL(complete("", "( none 1 )"), "propertyKeyName\tnone\n",
                            "Could not do the transfer from string key,val for flags to integer "
                            "values");
}

TEST(FracKeyConversionDeathTest, KeysWithoutAValueTableStop) {
  const SLFracConstants manager;
  int key = 0, value = 0;
  // Unlike an unknown word, which makes readEnumKey return false, none resolves to key 0. That key
  // has no table of values, so the call stops the program. Key 40 below does the same in the
  // writing direction.
  QB_EXPECT_ECHO_THEN_FATAL(manager.readEnumKey("none", "1", key, value),
                            "enumKey\t0\nenumKey\tnone\n", "Invalid enumKey");
  std::string k, v;
  QB_EXPECT_ECHO_THEN_FATAL(manager.writeEnumKey(40, 1, k, v), "enumKey\t40\nenumKey\tnone\n",
                            "Invalid enumKey");
  // Key 27 does have a value table, but 9 is outside it, hence the different message.
  QB_EXPECT_FATAL(manager.writeEnumKey(27, 9, k, v), "Invalid value");
}

// ---- Completion: strengths ----

TEST_F(FracConstantsTest, MohrCoulombStrengthsFromCohesionAndAngle) {
  const double c = 2.0e6;
  const PhyMatPtDataScalar d = complete("", "( c 2e6 ) ( phiDegree 30 ) ( Gn 100 )");
  // With phi = 30 degrees, sn = 2c cos/(1 + sin) = 1.1547c = 2.309e6, st = 0.8660c = 1.732e6 and
  // sc = 2c cos/(1 - sin) = 3.464c = 6.928e6. The cohesion cancels in the ratios: beta = sn/st =
  // 4/3 and eta = sc/sn = 1.5/0.5 = 3.
  const double phi = kPi / 6.0;
  EXPECT_EQ(F(d, sff_Eeffective_Sts), effSs_mct);
  expectRel(P(d, sfp_sn), c * std::sqrt(3.0) / 1.5, "sn");
  expectRel(P(d, sfp_st), c * std::cos(phi), "st");
  expectRel(P(d, sfp_sc), 2.0 * c * std::cos(phi) / (1.0 - std::sin(phi)), "sc");
  expectRel(P(d, sfp_beta), 4.0 / 3.0, "beta");
  expectRel(P(d, sfp_eta), 3.0, "eta");
  // Exact comparison, because the typed cohesion is passed on to s and c without arithmetic.
  EXPECT_EQ(P(d, sfp_s), c);
  EXPECT_EQ(P(d, sfp_c), c);
  expectRel(P(d, sfp_k), std::tan(phi), "k");
  expectRel(P(d, sfp_phi), phi, "phi");
}

TEST_F(FracConstantsTest, FrictionAngleDefaultsAndPrecedence) {
  struct Row {
    const char* properties;
    double k, phiDegree, phi;
  };
  // A typed k wins over a typed angle, and whichever one is used determines the other: 45 degrees
  // gives k = 1, and k = 0.5 gives 26.57 degrees. The default pair isn't linked in this way, since
  // tan 30 degrees is 0.577 and not 0.3. The strengths follow the angle.
  const Row rows[] = {
      // Neither: the stored pair of defaults, and the angle of 30 degrees.
      {"( s 1e6 ) ( Gn 1 )", 0.3, 30.0, kPi / 6.0},
      {"( s 1e6 ) ( Gn 1 ) ( phiDegree 45 )", 1.0, 45.0, kPi / 4.0},
      {"( s 1e6 ) ( Gn 1 ) ( phiDegree 45 ) ( k 0.5 )", 0.5, std::atan(0.5) * 180.0 / kPi,
       std::atan(0.5)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.properties);
    const PhyMatPtDataScalar d = complete("", r.properties);
    expectRel(P(d, sfp_k), r.k, "k");
    expectRel(P(d, sfp_phiDegree), r.phiDegree, "phiDegree");
    expectRel(P(d, sfp_phi), r.phi, "phi");
    // The Mohr-Coulomb strengths use that angle (s stands for c).
    expectRel(P(d, sfp_st), 1e6 * std::cos(r.phi), "st");
  }
}

TEST_F(FracConstantsTest, MohrCoulombRatioRules) {
  const double c = 2.0, phi = kPi / 6.0;
  // For c = 2 these are 2.309 and 6.928. A negative strength is a ratio of its own Mohr-Coulomb
  // value, so -0.5 gives sn = 1.155 and -0.25 gives sc = 1.732.
  const double tensile = 2.0 * c * std::cos(phi) / (1.0 + std::sin(phi));
  const double compressive = 2.0 * c * std::cos(phi) / (1.0 - std::sin(phi));
  PhyMatPtDataScalar d = complete("", "( c 2 ) ( sn -0.5 ) ( sc -0.25 ) ( Gn 1 )");
  expectRel(P(d, sfp_sn), 0.5 * tensile, "sn");
  expectRel(P(d, sfp_sc), 0.25 * compressive, "sc");
  // A positive sn is kept as typed, and eta then sets sc from that sn and not from the
  // Mohr-Coulomb value: 4 * 1.5 = 6. beta is worked out last, as 1.5 / 1.732 = 0.866.
  d = complete("", "( c 2 ) ( sn 1.5 ) ( eta 4 ) ( Gn 1 )");
  EXPECT_EQ(P(d, sfp_sn), 1.5);
  expectRel(P(d, sfp_sc), 6.0, "sc from eta");
  expectRel(P(d, sfp_beta), 1.5 / (c * std::cos(phi)), "beta");
}

TEST_F(FracConstantsTest, OtherStrengthRules) {
  struct Row {
    const char* properties;
    double sn, st, sc, beta, s;
  };
  // A positive beta gives st = sn/beta, here 3/1.5 = 2. A negative beta is stored as typed but
  // leaves st equal to sn. A negative sn is a ratio of s and a negative sc a ratio of sn, where
  // 0.995 still passes although 0.98 is refused in the fatal tests. When both sc and eta are
  // given, eta wins: 4 * 3 = 12, not 7.
  const Row rows[] = {
      {"( sn 3 ) ( beta 1.5 )", 3, 2, 3, 1.5, 3},
      {"( sn 3 ) ( beta -1 )", 3, 3, 3, -1, 3},
      {"( sn 3 ) ( st 1 )", 3, 1, 3, 3, 3},
      {"( sn 3 )", 3, 3, 3, 1, 3},
      {"( s 2 )", 2, 2, 2, 1, 2},
      {"( s 2 ) ( sn -1 )", 2, 2, 2, 1, 2},
      {"( sn 3 ) ( sc -0.995 )", 3, 3, 0.995 * 3, 1, 3},
      {"( sn 3 ) ( sc -2 )", 3, 3, 6, 1, 3},
      {"( sn 3 ) ( sc 7 )", 3, 3, 7, 1, 3},
      {"( sn 3 ) ( sc 7 ) ( eta 4 )", 3, 3, 12, 1, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.properties);
    // effSs_Off takes the Mohr-Coulomb rules out, so sn, st and sc follow the typed values alone.
    // Gn is supplied only because completion with the default driving force stops without energy
    // data.
    const PhyMatPtDataScalar d =
        complete("( Eeffective_Sts effSs_Off )", std::string(r.properties) + " ( Gn 1 )");
    expectRel(P(d, sfp_sn), r.sn, "sn");
    expectRel(P(d, sfp_st), r.st, "st");
    expectRel(P(d, sfp_sc), r.sc, "sc");
    expectRel(P(d, sfp_beta), r.beta, "beta");
    expectRel(P(d, sfp_c), r.st, "c");
    expectRel(P(d, sfp_eta), r.sc / r.sn, "eta");
    expectRel(P(d, sfp_s), r.s, "s");
  }
}

// ---- Completion: bulk values, energies, openings, lengths ----

TEST_F(FracConstantsTest, BulkValuesAndScales) {
  const BulkValues b = bulkValues(kBulk1);
  // The typed SLFF_E of 5 has to lose: bulk values are taken from the registry, so a value in the
  // entry can't make a fracture point disagree with its solid.
  const PhyMatPtDataScalar d = complete("( Eeffective_Sts effSs_Off )",
                                        "( sn 3e6 ) ( st 2e6 ) ( dn 1e-4 ) ( SLFF_E 5 )");
  // Listed in the order of keys 0 to 9, since the loop uses its counter as the property key.
  const double expected[10] = {b.rho, b.E, b.nu, b.Cn, b.Ct, b.Zn, b.Zt, b.cn, b.ct, b.cR};
  for (int k = 0; k < 10; ++k) expectRel(P(d, k), expected[k], "bulk value");
  const double vn = 3e6 / b.Zn, vt = 2e6 / b.Zt;
  expectRel(P(d, sfp_vn), vn, "vn");
  expectRel(P(d, sfp_vt), vt, "vt");
  // Xu-Needleman by default: Gn = e sn dn; the time scale of the opening.
  expectRel(P(d, sfp_taun), 1e-4 / vn, "taun");
  // e * 3e6 * 1e-4 is about 815.5, from which ln = 815.5 * 3e10 / 9e12 = 2.718. The tangential
  // length is scaled with Ct instead of E. YScaleElastic is sn^2/(2E) = 9e12 / 6e10 = 150.
  expectRel(P(d, sfp_Gn), kE * 3e6 * 1e-4, "Gn");
  // The tangential time scale follows the normal one; Gt = st dt / e.
  expectRel(P(d, sfp_taut), 1e-4 / vn, "taut");
  expectRel(P(d, sfp_dt), 1e-4 / vn * vt, "dt");
  expectRel(P(d, sfp_Gt), 2e6 * P(d, sfp_dt) / kE, "Gt");
  expectRel(P(d, sfp_ln), P(d, sfp_Gn) * b.E / (3e6 * 3e6), "ln");
  expectRel(P(d, sfp_lt), P(d, sfp_Gt) * b.Ct / (2e6 * 2e6), "lt");
  expectRel(P(d, sfp_YScaleElastic), 3e6 * 3e6 * 0.5 / b.E, "YScaleElastic");
}

TEST_F(FracConstantsTest, HarmonicMeanOfTwoSidesImpedances) {
  const BulkValues b1 = bulkValues(kBulk1), b2 = bulkValues(kBulk2);
  // bulk1 is not typed, so the first side stays the entry's own descriptor 1, and bulk2 names
  // material 2 as the other side. Only the impedances are averaged. Whatever is derived from them,
  // such as vn, uses the mean, while E stays that of the first side.
  const PhyMatPtDataScalar d = complete("", "( s 1e6 ) ( Gn 1 )", "bulk2 1 2");
  expectRel(P(d, SLFF_Zn), 2.0 * b1.Zn * b2.Zn / (b1.Zn + b2.Zn), "Zn");
  expectRel(P(d, SLFF_Zt), 2.0 * b1.Zt * b2.Zt / (b1.Zt + b2.Zt), "Zt");
  expectRel(P(d, SLFF_E), b1.E, "E of side 1");
  expectRel(P(d, sfp_vn), P(d, sfp_sn) / P(d, SLFF_Zn), "vn with the mean");
}

TEST_F(FracConstantsTest, NormalAndTangentialPrecedence) {
  const BulkValues b = bulkValues(kBulk1);
  // No st is typed, so st equals sn and vt is sn over the shear impedance.
  const double sn = 4e6, vn = sn / b.Zn, vt = sn / b.Zt;
  const std::string base = "( sn 4e6 ) ";
  struct Row {
    const char* flags;
    const char* properties;
    double dn, taun, Gn, dt, taut, Gt;
  };
  const double taun = 2e-6, dn = taun * vn;
  // The chain runs from the normal to the tangential side: dn = taun vn, then taut = taun unless
  // given, then dt = taut vt. With tsr_linear the energy factor is 0.5 on both sides, so Gn = 8
  // gives dn = 16 / 4e6 = 4e-6. A typed energy isn't recomputed.
  const Row rows[] = {
      // taun wins over dn; Gn from the Xu-Needleman factor; taut follows taun.
      {"", "( taun 2e-6 ) ( dn 5 )", dn, taun, kE * sn * dn, taun * vt, taun, sn * taun * vt / kE},
      // taut given: dt from it.
      {"", "( taun 2e-6 ) ( taut 3e-6 )", dn, taun, kE * sn * dn, 3e-6 * vt, 3e-6,
       sn * 3e-6 * vt / kE},
      // Gn alone with tsr_linear: dn = 2 Gn / sn; nothing tangential: the normal time scale.
      {"( TSR tsr_linear )", "( Gn 8 )", 2 * 8 / sn, 2 * 8 / sn / vn, 8, 2 * 8 / sn / vn * vt,
       2 * 8 / sn / vn, 0.5 * sn * (2 * 8 / sn / vn * vt)},
      // A typed dt stays when the normal time scale was derived from dn: taut from it.
      {"", "( dn 5 ) ( dt 7 )", 5, 5 / vn, kE * sn * 5, 7, 7 / vt, sn * 7 / kE},
      // Gn and Gt given stay.
      {"( TSR tsr_linear )", "( Gn 8 ) ( Gt 3 )", 2 * 8 / sn, 2 * 8 / sn / vn, 8,
       2 * 8 / sn / vn * vt, 2 * 8 / sn / vn, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.flags) + r.properties);
    const PhyMatPtDataScalar d =
        complete(std::string("( Eeffective_Sts effSs_Off ) ") + r.flags, base + r.properties);
    expectRel(P(d, sfp_dn), r.dn, "dn");
    expectRel(P(d, sfp_taun), r.taun, "taun");
    expectRel(P(d, sfp_Gn), r.Gn, "Gn");
    expectRel(P(d, sfp_dt), r.dt, "dt");
    expectRel(P(d, sfp_taut), r.taut, "taut");
    expectRel(P(d, sfp_Gt), r.Gt, "Gt");
  }
}

TEST_F(FracConstantsTest, NoEnergyDataWithAStressDrivingForce) {
  const BulkValues b = bulkValues(kBulk1);
  // The stress driving force is what allows an entry without Gn and dn; the default one stops in
  // that case. The normal keys stay absent instead of being filled with a placeholder, while Gt
  // and dt are stored as 1, which gives taut = dt/vt with vt = 2/Zt.
  const PhyMatPtDataScalar d =
      complete("( Eeffective_Sts effSs_Off ) ( EpsE2Ybar stress )", "( sn 2 )");
  EXPECT_FALSE(hasP(d, sfp_Gn));
  EXPECT_FALSE(hasP(d, sfp_dn));
  EXPECT_FALSE(hasP(d, sfp_taun));
  EXPECT_EQ(P(d, sfp_Gt), 1.0);
  EXPECT_EQ(P(d, sfp_dt), 1.0);
  expectRel(P(d, sfp_taut), 1.0 / (2.0 / b.Zt), "taut");
  // The later steps take 1 for Gn and dn.
  expectRel(P(d, sfp_ln), b.E / 4.0, "ln");
  EXPECT_EQ(P(d, sfp_dvn), 1.0);
}

TEST_F(FracConstantsTest, OpeningRatios) {
  struct Row {
    const char* properties;
    double dvn, dvt, dcont, dsep;
  };
  // dn = 2 and the typed dt = 3 in every row.
  const double dt = 3.0;
  // A negative dvn is a ratio of dn, and dvt takes over the same ratio if it isn't typed: 1.5 * 2
  // = 3 and 1.5 * 3 = 4.5. For dcont the sign works the other way: a positive value is a ratio and
  // is stored negative (0.5 gives -1), and a negative value is kept as a length. For dsep a
  // negative value is the ratio: -3 gives 6.
  const Row rows[] = {
      {"", 2, dt, 0, 0},
      {"( dvn -1.5 )", 3, 1.5 * dt, 0, 0},
      {"( dvn -1.5 ) ( dvt 7 )", 3, 7, 0, 0},
      {"( dvn 5 ) ( dvt -2 )", 5, 2 * dt, 0, 0},
      {"( dcont 0.5 ) ( dsep -3 )", 2, dt, -1, 6},
      {"( dcont -0.25 ) ( dsep 0.75 )", 2, dt, -0.25, 0.75},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.properties);
    const PhyMatPtDataScalar d = complete("( Eeffective_Sts effSs_Off )",
                                          std::string("( sn 1 ) ( dn 2 ) ( dt 3 ) ") +
                                              r.properties);
    EXPECT_EQ(P(d, sfp_dn), 2.0);
    EXPECT_DOUBLE_EQ(P(d, sfp_dvn), r.dvn);
    EXPECT_DOUBLE_EQ(P(d, sfp_dvt), r.dvt);
    EXPECT_DOUBLE_EQ(P(d, sfp_dcont), r.dcont);
    EXPECT_DOUBLE_EQ(P(d, sfp_dsep), r.dsep);
  }
}

TEST_F(FracConstantsTest, CrackFunctionSwitchesTheRelationAfterTheEnergies) {
  const double sn = 1.0;
  struct Row {
    const char* flags;
    int alpha, omega, tsr;
    double GnFactor;
  };
  // Choosing either the cohesive-zone crack function or the rational degradation brings in the
  // other. The default Xu-Needleman and the Zero relation then become exponential, but linear
  // stays. Gn was already worked out with the relation in force before the switch, so the Zero row
  // keeps factor 1 although its final relation is exponential.
  const Row rows[] = {
      {"", xi_1_AT1, omega_1md2, tsr_Xu_Needleman, kE},
      {"( AlphaD xi_2_PZ_CZM )", xi_2_PZ_CZM, omega_rational, tsr_exponential, kE},
      {"( OmegaD rational )", xi_2_PZ_CZM, omega_rational, tsr_exponential, kE},
      {"( OmegaD rational ) ( TSR tsr_Zero )", xi_2_PZ_CZM, omega_rational, tsr_exponential, 1.0},
      {"( AlphaD xi_2_PZ_CZM ) ( TSR tsr_linear )", xi_2_PZ_CZM, omega_rational, tsr_linear, 0.5},
      {"( AlphaD xi_0_AT2 )", xi_0_AT2, omega_1md2, tsr_Xu_Needleman, kE},
  };
  // Indexed by the crack function's value, so the order has to follow xi_0_AT2, xi_1_AT1,
  // xi_2_PZ_CZM. In the first row ln = 1.359 * 3e10 = 4.08e10 and bn = 0.375 ln = 1.53e10. The
  // reciprocal, here 2.667, is stored as lOverbn.
  const double coefficient[3] = {27.0 / 256.0, 0.375, 8.0 / (3.0 * kPi)};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    const PhyMatPtDataScalar d =
        complete(std::string("( Eeffective_Sts effSs_Off ) ") + r.flags, "( sn 1 ) ( dn 0.5 )");
    EXPECT_EQ(F(d, sff_AlphaD), r.alpha);
    EXPECT_EQ(F(d, sff_OmegaD), r.omega);
    EXPECT_EQ(F(d, sff_TSR), r.tsr);
    expectRel(P(d, sfp_Gn), r.GnFactor * sn * 0.5, "Gn");
    const double ln = P(d, sfp_Gn) * kBulk1.E / (sn * sn);
    expectRel(P(d, sfp_bn), coefficient[r.alpha] * ln, "bn");
    expectRel(P(d, sfp_lOverbn), 1.0 / coefficient[r.alpha], "lOverbn");
  }
  // A negative length is a ratio of the default.
  const PhyMatPtDataScalar d = complete("( Eeffective_Sts effSs_Off )",
                                        "( sn 1 ) ( dn 0.5 ) ( bn -2 ) ( bt 0.125 )");
  const double ln = kE * 0.5 * kBulk1.E;
  // The ratio applies to the default 0.375 ln, so -2 gives 0.75 ln. A positive bt is kept as
  // typed, and lOverbt is then derived from it instead of from the coefficient.
  expectRel(P(d, sfp_bn), 2.0 * 0.375 * ln, "bn ratio");
  EXPECT_EQ(P(d, sfp_bt), 0.125);
  expectRel(P(d, sfp_lOverbt), P(d, sfp_lt) / 0.125, "lOverbt");
}

// ---- Completion: phase-field coefficients and the phase-field switch ----

TEST_F(FracConstantsTest, PhaseFieldCoefficientsByWaveSpeed) {
  const BulkValues b = bulkValues(kBulk1);
  struct Row {
    const char* flags;
    double speed;
  };
  const Row rows[] = {{"", b.cn}, {"( PF_velOptionV pfv_cr )", b.cR}, {"( PF_velOptionV pfv_cs )", b.ct}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    const PhyMatPtDataScalar d = complete(std::string("( Eeffective_Sts effSs_Off ) ") + r.flags,
                                          "( sn 1 ) ( dn 0.5 )");
    // The speed enters only through tau = bn / speed. A slower speed therefore raises the time
    // scale and dTilde in proportion and rhoTilde with the square, and leaves ETilde and YScalePF
    // as they are.
    const double bn = P(d, sfp_bn), tau = bn / r.speed;
    expectRel(P(d, sfp_YScalePF), P(d, sfp_Gn) / bn, "YScalePF");
    expectRel(P(d, pf_timescale), tau, "timescale");
    expectRel(P(d, pf_ETilde), bn * bn, "ETilde");
    // The + 1 and - 1 cancel, so the root is 2 pi and dTilde = 4 pi tau, about 12.57 tau.
    expectRel(P(d, pf_dTilde), 2.0 * tau * std::sqrt(4.0 * kPi * kPi + 1.0 - 1.0), "dTilde");
    expectRel(P(d, pf_rhoTilde), tau * tau, "rhoTilde");
  }
  // A negative coefficient multiplies the default, here three times, and a positive one replaces
  // it.
  const PhyMatPtDataScalar d = complete("( Eeffective_Sts effSs_Off )",
                                        "( sn 1 ) ( dn 0.5 ) ( pf_dTilde -3 ) ( pf_rhoTilde 7 )");
  const double tau = P(d, sfp_bn) / b.cn;
  expectRel(P(d, pf_dTilde), 3.0 * 2.0 * tau * std::sqrt(4.0 * kPi * kPi), "dTilde ratio");
  EXPECT_EQ(P(d, pf_rhoTilde), 7.0);
}

TEST_F(FracConstantsTest, PhaseFieldSwitch) {
  // Each typed value is one the switch has to override or normalize. With the switch off, the
  // point stays an interface point, -0.5 is stored as 0.5 and the flag 5 as 1. With the switch on,
  // isBulkDamage becomes 1 although 0 was typed, and both other values become 0.
  const std::string flags =
      "( Eeffective_Sts effSs_Off ) ( isBulkDamage 0 ) ( DamageTarget_boundedBy1 5 )";
  const std::string properties = "( sn 1 ) ( dn 0.5 ) ( brittleness -0.5 )";
  // No look-up installed: the switch is off.
  PhyMatPtDataScalar d = complete(flags, properties);
  EXPECT_EQ(F(d, sff_isBulkDamage), 0);
  EXPECT_EQ(P(d, sfp_brittleness), 0.5);
  EXPECT_EQ(F(d, sff_DamageTarget_boundedBy1), 1);
  EXPECT_EQ(P(d, pf_timescale), 0.0);
  EXPECT_EQ(P(d, pf_ETilde), 0.0);
  EXPECT_EQ(P(d, sfp_YScalePF), 0.0);
  // A look-up that answers false has to act like no look-up at all.
  setPhaseField(false);
  d = complete(flags, properties);
  EXPECT_EQ(F(d, sff_isBulkDamage), 0);
  setPhaseField(true);
  d = complete(flags, properties);
  EXPECT_EQ(F(d, sff_isBulkDamage), 1);
  EXPECT_EQ(P(d, sfp_brittleness), 0.0);
  EXPECT_EQ(F(d, sff_DamageTarget_boundedBy1), 0);
  EXPECT_GT(P(d, pf_timescale), 0.0);
  // A bulk-damage point gets no interface defaults.
  EXPECT_EQ(d.ScalarFlags.count(sff_InterfaceType), 0u);
}

TEST_F(FracConstantsTest, FlagDefaults) {
  const PhyMatPtDataScalar d = complete("( Contact contact_on )", "( s 1 ) ( Gn 1 )");
  // The whole map is compared, so a flag that completion adds or stops adding fails here even if
  // its value is harmless. Interface flags are absent on purpose, since the point is a bulk-damage
  // one by default.
  const std::map<int, int> expected = {
      {sff_scalarRandomMultiplier, 0}, {sff_isBulkDamage, 1}, {sff_BulkDamagePF, 1},
      {sff_Eeffective_Sts, 3},         {sff_Eeffective_Stn, 1}, {sff_EpsEl2Sigma, 0},
      {sff_EpsE2Ybar, 2},              {sff_YbarEnergy, 2},   {sff_OmegaD, 1},
      {sff_AlphaD, 1},                 {sff_TSR, 1},          {sff_PF_velOptionV, 0},
      {sff_PF_fieldOptionSrcLV, 0},    {sff_Contact, 1},      {sff_Slip, 1},
      {sff_Friction, 0},               {sff_ContactSeparationRegularizationV, 1},
      {sff_applyFactor_k_2YReduction, 0}, {sff_applyYReductionBy_wPrime_d, 0},
      {sff_DamageTarget_boundedBy1, 0}, {sff_td_pn, 0},       {sff_td_pc, 0},
      {sff_funH, 0},                   {sff_RBH_VelDDotV, 0}};
  EXPECT_EQ(d.ScalarFlags, expected);
  EXPECT_EQ(P(d, sfp_brittleness), 0.8);
  EXPECT_EQ(P(d, sfp_factor_k), 0.0);
  EXPECT_EQ(P(d, sfp_td_kn), 0.05);
  EXPECT_EQ(P(d, sfp_td_kc), 0.0);
  EXPECT_EQ(P(d, sfp_Hpara0_Pavro_a), 10.0);
  EXPECT_FALSE(hasP(d, sfp_dt_slip));
  EXPECT_FALSE(hasP(d, sfp_damaged_kUpper));
}

// ---- Completion: interface points ----

TEST_F(FracConstantsTest, InterfaceDefaults) {
  const double k = 0.3;
  // isBulkDamage 0 is what makes this an interface point and brings in the interface flags and the
  // damaged parameters. Both damaged friction coefficients fall back to the default k of 0.3, and
  // beta_delU falls back to the typed beta of 4.
  const PhyMatPtDataScalar d =
      complete("( isBulkDamage 0 ) ( Eeffective_Sts effSs_Off )", "( sn 2 ) ( beta 4 ) ( Gn 1 )");
  EXPECT_EQ(F(d, sff_FrictionPropertiesAreIso), 1);
  EXPECT_EQ(F(d, sff_InterfaceType), 3);
  EXPECT_EQ(F(d, sff_InterfaceHasInSitu), 0);
  EXPECT_EQ(F(d, sff_ForceU_SlipSlns), 1);
  EXPECT_EQ(F(d, sff_InterfacialDamageMode), interfacial_damage_mixed);
  EXPECT_EQ(F(d, sff_InterfacialDamageTraction), 0);
  for (int key : {sfp_InSitu_sn, sfp_InSitu_st0, sfp_InSitu_st1}) EXPECT_EQ(P(d, key), 0.0);
  EXPECT_EQ(P(d, sfp_beta_delU), 4.0);
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kUpper), k);
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kLower), k);
  EXPECT_EQ(P(d, sfp_damaged_para0_epsSW), 0.0);
  EXPECT_EQ(P(d, sfp_damaged_c), 0.0);
  EXPECT_EQ(P(d, sfp_damaged_sn), 0.0);
  // Isotropy not given: the anisotropic parameters get their defaults, the flag stays 1.
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kUpper_para1), k);
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kLower_para1), k);
  EXPECT_EQ(P(d, sfp_damaged_kUpper_para2), 0.0);
  EXPECT_EQ(P(d, sfp_damaged_kLower_para3), 0.0);
  // Each phase-field coefficient is 0 at an interface point.
  EXPECT_EQ(P(d, pf_dTilde), 0.0);
}

TEST_F(FracConstantsTest, InterfaceRatiosAndDamagedStrength) {
  const double k = 0.3, sn = 2.0;
  struct Row {
    const char* properties;
    double kUpper, kLower, damagedC, damagedSn, betaDelU;
  };
  // Friction ratios refer to k: -2 gives 0.6 and -0.5 gives 0.15. With effSs_Off the reference
  // strength for damaged_c and damaged_sn is sn = 2, so damaged_c -0.5 gives 1. Its damaged_sn,
  // first -0.5/0.3 = -1.667, is then read as a ratio itself and gives 3.333.
  const Row rows[] = {
      // damaged_sn = given damaged_c / given kUpper.
      {"( damaged_c 1 ) ( damaged_kUpper 0.5 )", 0.5, k, 1, 2, 1},
      // Taken before the ratio rules: -0.5 / 0.3 is negative and becomes (0.5 / 0.3) sn.
      {"( damaged_c -0.5 )", k, k, 0.5 * sn, 0.5 / k * sn, 1},
      {"( damaged_kUpper -2 ) ( damaged_kLower -0.5 ) ( beta_delU -1 )", 2 * k, 0.5 * k, 0, 0, 1},
      {"( damaged_sn -0.25 ) ( beta_delU 3 )", k, k, 0, 0.25 * sn, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.properties);
    const PhyMatPtDataScalar d = complete("( isBulkDamage 0 ) ( Eeffective_Sts effSs_Off )",
                                          std::string("( sn 2 ) ( Gn 1 ) ") + r.properties);
    EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kUpper), r.kUpper);
    EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kLower), r.kLower);
    EXPECT_DOUBLE_EQ(P(d, sfp_damaged_c), r.damagedC);
    EXPECT_DOUBLE_EQ(P(d, sfp_damaged_sn), r.damagedSn);
    EXPECT_DOUBLE_EQ(P(d, sfp_beta_delU), r.betaDelU);
  }
  // The Mohr-Coulomb reference strength of damaged_c is c.
  const PhyMatPtDataScalar d = complete("( isBulkDamage 0 )", "( c 4 ) ( Gn 1 ) ( damaged_c -0.5 )");
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_c), 2.0);
}

TEST_F(FracConstantsTest, InSituAndAnisotropicFriction) {
  // A single typed in-situ component sets the flag and fills the other components with 0.
  // Likewise, one anisotropic parameter without an isotropy flag marks the friction as
  // anisotropic. The lower para2 then takes the upper one's 0.1 and not 0.
  PhyMatPtDataScalar d = complete("( isBulkDamage 0 )",
                                  "( s 1 ) ( Gn 1 ) ( InSitu_st0 5 ) ( damaged_kUpper_para2 0.1 )");
  EXPECT_EQ(F(d, sff_InterfaceHasInSitu), 1);
  EXPECT_EQ(P(d, sfp_InSitu_st0), 5.0);
  EXPECT_EQ(P(d, sfp_InSitu_sn), 0.0);
  EXPECT_EQ(F(d, sff_FrictionPropertiesAreIso), 0);
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kUpper_para1), 0.3);
  EXPECT_DOUBLE_EQ(P(d, sfp_damaged_kLower_para1), 0.3);
  EXPECT_EQ(P(d, sfp_damaged_kLower_para2), 0.1);
  EXPECT_EQ(P(d, sfp_damaged_kUpper_para3), 0.0);
  EXPECT_EQ(P(d, sfp_damaged_kLower_para3), 0.0);
  // Given as isotropic: complete without the anisotropic keys.
  d = complete("( isBulkDamage 0 ) ( FrictionPropertiesAreIso 1 )",
               "( s 1 ) ( Gn 1 ) ( damaged_kUpper_para2 0.1 )");
  EXPECT_EQ(F(d, sff_FrictionPropertiesAreIso), 1);
  EXPECT_FALSE(hasP(d, sfp_damaged_kUpper_para1));
  // Given as anisotropic: stays 0, defaults filled.
  d = complete("( isBulkDamage 0 ) ( FrictionPropertiesAreIso 0 )", "( s 1 ) ( Gn 1 )");
  EXPECT_EQ(F(d, sff_FrictionPropertiesAreIso), 0);
  EXPECT_EQ(P(d, sfp_damaged_kUpper_para2), 0.0);
}

TEST_F(FracConstantsTest, SlipWeakeningInputs) {
  // A negative dt_slip is a ratio of dn, so -0.5 with dn = 2 gives 1. The other two weakening
  // inputs are typed and have to come through unchanged.
  const PhyMatPtDataScalar d = complete(
      "( isBulkDamage 0 ) ( Slip slip_on ) ( Friction friction_slip_weakeningLinear )",
      "( s 1 ) ( dn 2 ) ( dt_slip -0.5 ) ( damaged_kLower 0.1 ) ( damaged_para0_epsSW 0.01 )");
  EXPECT_EQ(P(d, sfp_dt_slip), 1.0);
  EXPECT_EQ(P(d, sfp_damaged_kLower), 0.1);
  EXPECT_EQ(P(d, sfp_damaged_para0_epsSW), 0.01);
  // Slip on with constant friction: kLower 0.
  const PhyMatPtDataScalar e = complete("( isBulkDamage 0 ) ( Slip slip_on )",
                                        "( s 1 ) ( dn 2 ) ( damaged_para0_epsSW 0.01 )");
  EXPECT_EQ(P(e, sfp_damaged_kLower), 0.0);
}

// ---- Fatal paths ----

TEST_F(FracConstantsTest, EveryInputFaultStops) {
  struct Row {
    const char* flags;
    const char* properties;
    const char* extra;
    const char* message;
  };
  // The rows below keep pointers from c_str(), so this string has to outlive them and stay
  // unmodified until the loop ends.
  const std::string weakening =
      "( isBulkDamage 0 ) ( Slip slip_on ) ( Friction friction_slip_weakeningPower )";
  // Each row supplies enough to get past the earlier checks, so that the intended one stops it.
  // The three weakening rows leave out one input each. A typed 0 counts as given there, since the
  // checks ask whether the key is present and not what its value is. Flags 7 and 8 are descriptors
  // the fixture didn't register.
  const Row rows[] = {
      {"", "( Gn 1 )", "", "neither c or s(as substitute for c) are provided"},
      {"", "( c 1 ) ( sn -1.5 ) ( Gn 1 )", "",
       "Ratio of tensile strength reduction (factor) must be less than 1.0"},
      {"", "( c 1 ) ( sc -1.5 ) ( Gn 1 )", "",
       "Ratio of compressive strength reduction (factor) must be less than 1.0"},
      {"( Eeffective_Sts effSs_Off )", "( Gn 1 )", "",
       "neither sn or s(as substitute for sn) are provided"},
      {"( Eeffective_Sts effSs_Off )", "( sn -1 ) ( Gn 1 )", "",
       "negative sn does not make sense when s is not provided"},
      {"( Eeffective_Sts effSs_Off )", "( sn 1 ) ( sc -0.98 ) ( Gn 1 )", "",
       "Ratio of compressive strength to tensile strength must be greater than equal to 1.0"},
      {"( Eeffective_Sts effSs_Off ) ( EpsE2Ybar sqrtEnergy )", "( sn 1 )", "",
       "((!bYType) || ((SLFF_EpsE2YbarType)itYType->second == Ybar_energy) || "
       "((SLFF_EpsE2YbarType)itYType->second == Ybar_sqrtEnergy))"},
      {weakening.c_str(), "( s 1 ) ( dn 1 ) ( damaged_kLower 0 ) ( damaged_para0_epsSW 0 )", "",
       "dtslip is not provided for slip on, and slip weakening model"},
      {weakening.c_str(), "( s 1 ) ( dn 1 ) ( dt_slip 1 ) ( damaged_para0_epsSW 0 )", "",
       "kLower is not provided for slip on, and slip weakening model"},
      {weakening.c_str(), "( s 1 ) ( dn 1 ) ( dt_slip 1 ) ( damaged_kLower 0 )", "",
       "fric_para2 is not provided for slip on, and slip weakening model"},
      {"( isBulkDamage 0 ) ( Slip slip_mixed )", "( s 1 ) ( dn 1 )", "",
       "Cannot assign default parameter"},
      {"", "( s 1 ) ( Gn 1 )", "bulk1 1 7", "Bulk elastic properties for this fracture object not provided"},
      {"", "( s 1 ) ( Gn 1 )", "bulk2 1 8", "Bulk elastic properties for this fracture object not provided"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    QB_EXPECT_FATAL(complete(r.flags, r.properties, r.extra), r.message);
  }
  // The stop is the same as in the square-root-energy row, which shows that the default driving
  // force needs energy data too. Here the echo ahead of the stop is checked as well.
  QB_EXPECT_ECHO_THEN_FATAL(complete("( Eeffective_Sts effSs_Off )", "( sn 1 )"),
                            "Energy calculation is needed, but there is no means to do that! dn "
                            "and Gn are not provided\n",
                            "((!bYType) || ((SLFF_EpsE2YbarType)itYType->second == Ybar_energy) "
                            "|| ((SLFF_EpsE2YbarType)itYType->second == Ybar_sqrtEnergy))");
  // The missing descriptor, then the whole registry, each material with its ten values.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        complete("", "( s 1 ) ( Gn 1 )", "bulk1 1 7");
      },
      ::testing::ExitedWithCode(2),
      ::testing::HasSubstr("pmpds.bulk1\n1\t\t7\t\nbulkElasticProperties\n\nsz\t2\n1\t\t1\t -> "
                           "\n\t\nsz\t10\n2500\n3e+10\n0.2\n"));
}

TEST(FracRegistryDeathTest, EmptyRegistryStops) {
  // Needs a registry that nothing has filled yet. GoogleTest runs suites whose names end in
  // DeathTest ahead of the others, so this comes before the fixture tests register their
  // materials. Renaming the suite would lose that order.
  SLFracConstants manager;
  PhyMatPtDataScalar data;
  data.bulk1 = descriptor(1);
  QB_EXPECT_FATAL(manager.read(data),
                  "bulk properties are not provided. Function SLFracConstants::AddBulkProperties "
                  "should have been called beforehand. See the end of function void "
                  "SLMatPtDatabase::Finalize_matDatabase_Virtual(const GPDescriptor& desc, "
                  "PhyMatPtData& pmpd) for an example how this should be done");
}

// ---- The registry is per run ----

TEST(FracRegistry, EachRunCompletesWithItsOwnBulkValues) {
  // The same descriptor gets a different modulus in each pass. A value left over from the first
  // run would show up as E = 3e10 in the second.
  const double moduli[2] = {3.0e10, 7.0e10};
  for (double E : moduli) {
    // Clears the registry and its frozen state. Without it the second AddBulkProperties would be
    // ignored, since the first pass has already frozen the values.
    resetRunState(); // a script start
    SLFracConstants::AddBulkProperties(descriptor(4), 2000.0, E, 0.25, 3, 0);
    SLFracConstants manager;
    PhyMatPtDataScalar data;
    data.bulk1 = descriptor(4);
    // The least that completion accepts with the default flags: a strength, with s standing for c,
    // and an energy.
    data.ScalarProperties = {{sfp_s, 1.0}, {sfp_Gn, 1.0}};
    // This first read is what freezes the registry.
    manager.read(data);
    EXPECT_EQ(data.ScalarProperties.at(SLFF_E), E);
    expectRel(data.ScalarProperties.at(SLFF_cn),
              computeDilatationalWaveSpeed(2000.0, 0.25, E, 3, 3), "cn");
    // Frozen for the rest of the run: a later registration changes nothing.
    SLFracConstants::AddBulkProperties(descriptor(4), 2000.0, 2.0 * E, 0.25, 3, 0);
    // Index 1 is E, as the ten values are stored in key order. The doubled modulus was registered
    // after the freeze and must not appear. A count of 1 in both passes shows that the reset
    // covers the counter too.
    EXPECT_EQ(SLFracConstants::bulkElasticProperties().at(descriptor(4))[1], E);
    EXPECT_EQ(SLFracConstants::finalizedCount(), 1);
  }
}

// ---- Random scaling ----

TEST(FracRandomScaling, PresentKeysScaleByTheirFactor) {
  // A perfect square, so that its root in the Gx_tauconst row is exactly 2.
  const double x = 4.0;
  struct Row {
    int type;
    double fs, fd, fG, ftau;
  };
  // Two relations hold in each row: fG = fs fd, as energy is strength times opening, and ftau = fd
  // / fs. For sx_Gconst that is 4 * 1/4 = 1 and (1/4) / 4 = 1/16. A new type should satisfy both.
  const Row rows[] = {
      {sx_dconst, x, 1, x, 1 / x},   {sx_Gconst, x, 1 / x, 1, 1 / (x * x)},
      {sx_tauconst, x, x, x * x, 1}, {Gx_sconst, 1, x, x, x},
      {Gx_dconst, x, 1, x, 1 / x},   {Gx_tauconst, 2, 2, x, 1},
  };
  PhyMatPtDataScalar data;
  // Every scaled key except dt_slip, which stays absent, and some that never scale.
  const std::vector<int> strengths = {sfp_s, sfp_sn, sfp_st, sfp_sc, sfp_c, sfp_YScaleElastic,
                                      sfp_YScalePF};
  const std::vector<int> openings = {sfp_dn, sfp_dt, sfp_dvn, sfp_dvt, sfp_dcont, sfp_dsep};
  // Counting up gives each key its own value, so a result taken from the wrong key can't pass
  // unnoticed.
  int value = 1;
  for (const auto* keys : {&strengths, &openings})
    for (int key : *keys) data.ScalarProperties[key] = value++;
  for (int key : {sfp_Gn, sfp_Gt, sfp_taun, sfp_taut, sfp_vn, sfp_vt, sfp_ln, sfp_lt, sfp_bn,
                  sfp_k, pf_dTilde, SLFF_E})
    data.ScalarProperties[key] = value++;
  data.bulk1 = descriptor(3);
  SLFracConstants manager;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    data.ScalarFlags[sff_scalarRandomMultiplier] = r.type;
    bool made = false;
    // Only the first random value counts; the 99 is there to show that the second is ignored. When
    // made is true the result is a new object that the caller owns, hence the unique_ptr. The
    // source is only read and can serve the next row.
    std::unique_ptr<PhyMatPtDataScalar> scaled(manager.makePtData(&data, {x, 99.0}, made));
    ASSERT_TRUE(made);
    ASSERT_NE(scaled.get(), &data);
    // Lengths scale as G / s^2, because the modulus is not scaled: for sx_Gconst that is 1/16.
    // Velocities scale with strength, as the impedance is fixed too.
    const double fl = r.fG / (r.fs * r.fs), fv = r.fs;
    const auto& in = data.ScalarProperties;
    const auto& out = scaled->ScalarProperties;
    for (int key : strengths) EXPECT_DOUBLE_EQ(out.at(key), in.at(key) * r.fs) << key;
    for (int key : openings) EXPECT_DOUBLE_EQ(out.at(key), in.at(key) * r.fd) << key;
    for (int key : {sfp_Gn, sfp_Gt}) EXPECT_DOUBLE_EQ(out.at(key), in.at(key) * r.fG);
    for (int key : {sfp_taun, sfp_taut}) EXPECT_DOUBLE_EQ(out.at(key), in.at(key) * r.ftau);
    for (int key : {sfp_vn, sfp_vt}) EXPECT_DOUBLE_EQ(out.at(key), in.at(key) * fv);
    for (int key : {sfp_ln, sfp_lt}) EXPECT_DOUBLE_EQ(out.at(key), in.at(key) * fl);
    // The typed length scale bn stays although ln scales, so a scaled point keeps its
    // regularization length. Friction, phase-field and bulk values are not random either.
    for (int key : {sfp_bn, sfp_k, pf_dTilde, SLFF_E}) EXPECT_EQ(out.at(key), in.at(key));
    // Scaling touches only keys that are present. It doesn't create an absent one, so the number
    // of properties stays the same.
    EXPECT_EQ(out.count(sfp_dt_slip), 0u);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(scaled->ScalarFlags, data.ScalarFlags);
    EXPECT_EQ(scaled->bulk1, data.bulk1);
    double fs, fd, fG, ftau, flo, fvo;
    ASSERT_TRUE(SLFracConstants::computeMultipliers(x, r.type, fs, fd, fG, ftau, flo, fvo));
    EXPECT_DOUBLE_EQ(flo, fG / (fs * fs));
    EXPECT_EQ(fvo, fs);
  }
}

TEST(FracRandomScaling, NothingToScaleReturnsTheDataItself) {
  SLFracConstants manager;
  PhyMatPtDataScalar data;
  data.ScalarProperties[sfp_sn] = 2.0;
  // Set to true ahead of each call so that the check proves the call writes false. In these cases
  // the returned pointer is the argument itself, and a caller who deleted it would destroy the
  // original data.
  bool made = true;
  // No random value; no multiplier flag (and none is added); the types that scale nothing.
  EXPECT_EQ(manager.makePtData(&data, {}, made), &data);
  EXPECT_FALSE(made);
  made = true;
  EXPECT_EQ(manager.makePtData(&data, {3.0}, made), &data);
  EXPECT_FALSE(made);
  EXPECT_TRUE(data.ScalarFlags.empty());
  for (int type : {srm_none, ICDamagex}) {
    data.ScalarFlags[sff_scalarRandomMultiplier] = type;
    made = true;
    EXPECT_EQ(manager.makePtData(&data, {3.0}, made), &data);
    EXPECT_FALSE(made);
  }
  EXPECT_EQ(data.ScalarProperties.at(sfp_sn), 2.0);
  // The -1 markers show that the outputs are left untouched when the function returns false.
  // Callers must not use them in that case.
  double f[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_FALSE(SLFracConstants::computeMultipliers(3.0, ICDamagex, f[0], f[1], f[2], f[3], f[4], f[5]));
  for (double v : f) EXPECT_EQ(v, -1.0);
}

TEST(FracRandomScalingDeathTest, UndeclaredTypeStops) {
  double f[6];
  // An undeclared type stops the program, whereas a declared type that scales nothing returns
  // false.
  QB_EXPECT_ECHO_THEN_FATAL(
      SLFracConstants::computeMultipliers(2.0, 9, f[0], f[1], f[2], f[3], f[4], f[5]),
      "multType\t9\nmultType\t", "Invalid value");
}

// ---- Rational degradation and the crack exponent ----

TEST(FracDegradation, EndValuesForEveryRelation) {
  const SLFracConstants constants;
  for (int t = 0; t < kNumTSRTypes; ++t) {
    SCOPED_TRACE(t);
    double omega = -1, d1 = -1, d2 = -1;
    // The last two arguments ask for the first and second derivative separately. An output that
    // isn't asked for keeps its -1.
    constants.tsrConstants[static_cast<std::size_t>(t)].computeOmega(0.7, 0.0, omega, d1, d2,
                                                                       false, false);
    EXPECT_DOUBLE_EQ(omega, 1.0);
    EXPECT_EQ(d1, -1.0); // not asked for
    constants.tsrConstants[static_cast<std::size_t>(t)].computeOmega(0.7, 1.0, omega, d1, d2,
                                                                       true, false);
    // Exact zero, since the numerator is a power of 1 - d and vanishes at d = 1. At d = 0
    // numerator and denominator are equal, which gives 1.
    EXPECT_EQ(omega, 0.0);
    EXPECT_EQ(d2, -1.0);
  }
}

TEST(FracDegradation, ClosedFormsAndDerivatives) {
  const SLFracConstants constants;
  // The first argument of computeOmega enters only through a1 = 4x/pi, here about 1.655.
  const double x = 1.3, a1 = 4.0 / kPi * x;
  struct Row {
    int type;
    std::function<double(double)> closed;
  };
  // The second coefficients of the exponential and the hyperbolic relation, about 0.1748 and
  // 0.5397. Their numerators have the powers 2.5 and 4, while the linear and bilinear ones have 2.
  const double a2e = std::pow(2.0, 5.0 / 3.0) - 3.0, a2h = std::pow(2.0, 7.0 / 3.0) - 4.5;
  const Row rows[] = {
      {tsr_linear,
       [&](double d) {
         const double g = (1 - d) * (1 - d);
         return g / (g + a1 * d * (1 - 0.5 * d));
       }},
      {tsr_exponential,
       [&](double d) {
         const double g = std::pow(1 - d, 2.5);
         return g / (g + a1 * d * (1 + a2e * d));
       }},
      {tsr_hyperbolic,
       [&](double d) {
         const double g = std::pow(1 - d, 4.0);
         return g / (g + a1 * d * (1 + a2h * d));
       }},
      {tsr_bilinear,
       [&](double d) {
         const double g = (1 - d) * (1 - d);
         return g / (g + a1 * d * (1 + 0.03687 * d + 0.03687 * 20.8343 * d * d));
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const TSRConstants& t = constants.tsrConstants[static_cast<std::size_t>(r.type)];
    // The samples stay well inside 0 to 1, so d + h and d - h do too and the fractional power of 1
    // - d remains defined.
    for (double d : {0.05, 0.3, 0.55, 0.8}) {
      double omega = 0, d1 = 0, d2 = 0;
      t.computeOmega(x, d, omega, d1, d2, true, true);
      EXPECT_NEAR(omega, r.closed(d), 1e-13) << d;
      const double h = 1e-5;
      const double fd1 = (r.closed(d + h) - r.closed(d - h)) / (2 * h);
      // Dividing by h^2 = 1e-10 magnifies rounding errors of about 1e-16 to about 1e-6 or more,
      // hence the much wider tolerance for the second derivative than for the first.
      const double fd2 = (r.closed(d + h) - 2 * r.closed(d) + r.closed(d - h)) / (h * h);
      EXPECT_NEAR(d1, fd1, 1e-7 * std::max(1.0, std::fabs(fd1))) << d;
      EXPECT_NEAR(d2, fd2, 2e-4 * std::max(1.0, std::fabs(fd2))) << d;
    }
  }
}

TEST(FracDegradation, CrackExponent) {
  struct Row {
    int alphaD;
    double xi;
    bool linear;
  };
  const Row rows[] = {{xi_0_AT2, 0, false}, {xi_1_AT1, 1, true}, {xi_2_PZ_CZM, 2, false}};
  for (const Row& r : rows) {
    // Starts as the opposite of the expected answer, so the check fails if the call doesn't write
    // it.
    bool linear = !r.linear;
    EXPECT_EQ(SLFracConstants::getAlphaXi(r.alphaD, linear), r.xi);
    EXPECT_EQ(linear, r.linear);
  }
}

// ---- The echo of a completed database ----

TEST_F(FracConstantsTest, CompletedEchoReadsBack) {
  PhyMatPtScalarDatabase db;
  std::istringstream in(
      "{ ft SLFrac data { descriptorSet { flag 1 } PhyMatPtDataScalar { ScalarFlags { "
      "( isBulkDamage 0 ) ( InterfaceType transmittingBndryT ) ( Friction friction_constant ) } "
      "ScalarProperties { ( c 2e6 ) ( Gn 100 ) } } } }");
  // The data comes from the stream. The file name only supplies the stem of the echo file, so
  // "fracture.mat" becomes out/fracture.scalarMatdb.
  db.readAndEcho(in, "fracture.mat", "out");
  const std::string echo = qbtest::readFileOrEmpty("out/fracture.scalarMatdb");
  EXPECT_NE(echo.find("InterfaceType , transmittingBndryT\t)"), std::string::npos) << echo;
  // This flag was not typed, so finding it shows that the echo is written after completion.
  EXPECT_NE(echo.find("Eeffective_Sts , effSs_mct\t)"), std::string::npos) << echo;
  EXPECT_NE(echo.find("td_pn , 0\t)"), std::string::npos) << echo;
  // The completed entry's text reads back through the same manager.
  const PhyMatPtDataScalar& first = db.data.front();
  std::ostringstream entryText;
  first.write(entryText, *db.manager, "");
  PhyMatPtDataScalar second;
  std::istringstream back(entryText.str());
  // Only reads the text, without completing it again. Equal flags and an equal number of
  // properties therefore show that the written text alone holds the full entry.
  second.read(back, *db.manager);
  EXPECT_EQ(second.ScalarFlags, first.ScalarFlags);
  ASSERT_EQ(second.ScalarProperties.size(), first.ScalarProperties.size());
  // The text carries rounded numbers, so the match is relative to 1e-5. For a stored 0 the
  // tolerance is 0 as well, and the value has to come back exactly.
  for (const auto& [key, value] : first.ScalarProperties)
    EXPECT_NEAR(second.ScalarProperties.at(key), value, 1e-5 * std::fabs(value)) << key;
}

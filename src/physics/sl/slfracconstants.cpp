/*
 * Completes the parameters of a fracture entry from the few values given for it and from the
 * elastic data of the bulk materials beside it. Materials are gathered in a run-wide registry
 * through AddBulkProperties; the first read closes that registry, derives wave speeds and
 * impedances for each material, and then fills the entry's flag and property maps step by step.
 * Later steps use what earlier ones stored, so their order matters. Once an entry is complete,
 * makePtData can produce a randomly scaled copy of it, and computeOmega evaluates the rational
 * degradation function from the coefficient table built in the constructor.
 */
#include "physics/sl/slfracconstants.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "common/processstate.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

// Inverts by cofactors over the determinant, reading just the diagonal and upper triangle of A.
// Its entries are copied to locals before B is reshaped, so B may be the same object as A. For
// diag(2, 4, 5), det is 40 and the first entry becomes 20 / 40 = 0.5.
void invertSymmetricTensor3(const vTensor<double>& A, vTensor<double>& B) {
  QB_CHECK(!A.isEmpty() && A.getOrder() == 2 && A.numComponents() >= 6,
           "invertSymmetricTensor3 needs a 3 x 3 matrix\n");
  const double a00 = A(0, 0), a01 = A(0, 1), a02 = A(0, 2), a11 = A(1, 1), a12 = A(1, 2),
               a22 = A(2, 2);
  // These are minors of the first row without their alternating sign; the minus for c01 appears in
  // det and again in the inverse entry.
  const double c00 = a11 * a22 - a12 * a12;
  const double c01 = a01 * a22 - a02 * a12;
  const double c02 = a01 * a12 - a02 * a11;
  const double det = a00 * c00 - a01 * c01 + a02 * c02;
  const double r = 1.0 / det;
  // Testing the reciprocal as well catches a determinant so small that 1 / det overflows, and a
  // NaN, which compares unequal to zero.
  if (det == 0.0 || !std::isfinite(r))
    QB_FATAL("invertSymmetricTensor3: the matrix is singular or not finite, it has no inverse\n");
  const double b[6] = {c00 * r,
                       -c01 * r,
                       c02 * r,
                       (a00 * a22 - a02 * a02) * r,
                       -(a00 * a12 - a01 * a02) * r,
                       (a00 * a11 - a01 * a01) * r};
  // A finite reciprocal can still overflow when multiplied by a large cofactor. The check comes
  // before B is touched, so a refused matrix leaves B as it was.
  for (double x : b)
    if (!std::isfinite(x))
      QB_FATAL("invertSymmetricTensor3: the matrix is singular or not finite, it has no inverse\n");
  B.setOrderDimType(2, 3, tenSYM);
  B(0, 0) = b[0];
  B(0, 1) = b[1];
  B(0, 2) = b[2];
  B(1, 1) = b[3];
  B(1, 2) = b[4];
  B(2, 2) = b[5];
}

SLFracConstants::SLFracConstants()
    : cAlpha{{2.0, 2.6666666666666665, 3.141592653589793}},
      lengthCoefficient{{0.10546875, 0.375, 0.8488263631567751}} {
  const double e = std::exp(1.0);
  // The records are indexed by the TSR type, the same number that read uses to pick GnFactor and
  // GtFactor. Fields not assigned here keep the defaults of their type.
  TSRConstants* t = tsrConstants.data();
  t[0].GnFactor = 1.0;
  t[0].GtFactor = 1.0;
  t[1].GnFactor = e;
  t[1].GtFactor = 1.0 / e;
  t[3].a2 = -0.5;
  t[4].a2 = 0.03687;
  t[4].a3 = 20.8343;
  t[5].pIsReal = true;
  t[5].pReal = 2.5;
  t[5].a2 = std::pow(2.0, 5.0 / 3.0) - 3.0;
  t[6].p = 4;
  t[6].a2 = std::pow(2.0, 7.0 / 3.0) - 4.5;
  t[7].a2 = 1.3868;
  t[7].a3 = 0.6567;
  // Has to come after the coefficients above are set: computeOmega reads the stored product for
  // its cubic term and does not form it again.
  for (TSRConstants& record : tsrConstants) record.a2a3 = record.a2 * record.a3;
}

// Evaluates omega = g / (g + Q) with g = (1 - d)^q and Q = a1 d (1 + a2 d + a2 a3 d^2), where a1
// is a1Factor times x. With q = 2, a1 = 4, a2 = -0.5, a3 = 0 and d = 0.5, g is 0.25 and Q is 1.5,
// so omega is 0.25 / 1.75 = 0.143. Derivatives not asked for leave their outputs untouched, and
// the second is given only together with the first. An exponent that is not whole needs d at most
// 1.
void TSRConstants::computeOmega(double x, double d, double& omega, double& dOmega,
                                double& d2Omega, bool wantFirst, bool wantSecond) const {
  const double a1 = a1Factor * x;
  const double q = pIsReal ? pReal : static_cast<double>(p);
  const double oneMinus = 1.0 - d;
  double g, g1, g2;
  if (q < 2.0) {
    // Exponents below 2 (none is tabled): 0 and 1 have no curvature, also at d = 1.
    g = std::pow(oneMinus, q);
    // Without the test, q = 0 at d = 1 would multiply zero by an infinite power and give NaN.
    g1 = q == 0.0 ? 0.0 : -q * std::pow(oneMinus, q - 1.0);
    g2 = (q == 0.0 || q == 1.0) ? 0.0 : q * (q - 1.0) * std::pow(oneMinus, q - 2.0);
  } else {
    // (1 - d)^(q - 2) once, the two higher powers by products: integer and half-integer exponents
    // (the tabled ones) need no library power at all.
    const double qm2 = q - 2.0;
    // The cap bounds the loop below and keeps the cast in range for huge exponents. Above 16.5 the
    // remaining fraction is neither 0 nor 0.5, so the library power takes over.
    const int whole = qm2 < 16.0 ? static_cast<int>(qm2) : 16; // q >= 2: truncation is floor
    const double fraction = qm2 - whole;
    double pm2;
    if (fraction == 0.0 || fraction == 0.5) {
      // For q = 2.5, whole is 0 and fraction 0.5: pm2 is sqrt(1 - d), and the two products below
      // bring g to (1 - d)^2.5. Halves are exact in binary, so comparing with == is reliable here.
      pm2 = fraction == 0.0 ? 1.0 : std::sqrt(oneMinus);
      for (int i = 0; i < whole; ++i) pm2 *= oneMinus;
    } else {
      pm2 = std::pow(oneMinus, qm2);
    }
    const double pm1 = pm2 * oneMinus;
    g = pm1 * oneMinus;
    g1 = -q * pm1;
    g2 = q * (q - 1.0) * pm2;
  }
  const double Q = a1 * d * (1.0 + a2 * d + a2a3 * d * d);
  const double sum = g + Q;
  omega = g / sum;
  if (!wantFirst) return;
  const double Q1 = a1 * (1.0 + 2.0 * a2 * d + 3.0 * a2a3 * d * d);
  // The quotient rule gives g1 (g + Q) - g (g1 + Q1); the g g1 terms cancel and leave this shorter
  // form.
  const double numerator = g1 * Q - g * Q1;
  dOmega = numerator / (sum * sum);
  if (!wantSecond) return;
  const double Q2 = a1 * (2.0 * a2 + 6.0 * a2a3 * d);
  // The numerator's own derivative is g2 Q - g Q2, since its g1 Q1 terms cancel too; the rest is
  // the quotient rule over sum squared, with one factor of sum divided out.
  d2Omega = ((g2 * Q - g * Q2) * sum - 2.0 * numerator * (g1 + Q1)) / (sum * sum * sum);
}

namespace {

// The registry is read by the fracture constants of the same run only.
struct BulkRegistry {
  // Slots 0 to 2 hold the given rho, E and nu; slots 3 to 9 stay zero until FinalizeBulkProperties
  // derives them.
  std::map<GPDescriptor, std::vector<double>> properties;
  std::map<GPDescriptor, std::vector<int>> flags;
  // Zero while materials may still be added, afterwards the number of materials that were
  // finalized.
  int finalized = 0;
};

// A function-local static is built on first use, so code running during static initialization in
// another source can reach the registry whatever the initialization order.
BulkRegistry& bulkRegistry() {
  static BulkRegistry registry;
  return registry;
}

// Registers the reset with per-run scope during static initialization, so that one run's materials
// and closed state are not carried into the next.
const StateResetRegistrar kResetBulkRegistry("bulk elastic properties of the fracture constants",
                                             StateScope::PerRun,
                                             &SLFracConstants::resetBulkProperties);

}  // namespace

// Takes effect only while the registry is open: once finalized, a call returns without storing
// anything. Adding the same descriptor again before that replaces its earlier values.
void SLFracConstants::AddBulkProperties(const GPDescriptor& desc, double rho, double E, double nu,
                                        int planeMode, int flag2) {
  BulkRegistry& registry = bulkRegistry();
  if (registry.finalized > 0) return;
  std::vector<double>& values = registry.properties[desc];
  values.resize(SLMatProp4Frac_SIZE, 0.0);
  values[0] = rho;
  values[1] = E;
  values[2] = nu;
  std::vector<int>& flags = registry.flags[desc];
  flags.assign(SLMatFlag4Frac_SIZE, 0);
  flags[0] = planeMode;
  flags[1] = flag2;
}

const std::map<GPDescriptor, std::vector<double>>& SLFracConstants::bulkElasticProperties() {
  return bulkRegistry().properties;
}

const std::map<GPDescriptor, std::vector<int>>& SLFracConstants::bulkElasticFlags() {
  return bulkRegistry().flags;
}

// Handed out by reference, so a caller can change the state. Writing 0 reopens the registry, and
// the next FinalizeBulkProperties derives its slots again from rho, E and nu.
int& SLFracConstants::finalizedCount() { return bulkRegistry().finalized; }

// The three members go together: a positive count left beside empty maps would make
// AddBulkProperties drop the next run's materials.
void SLFracConstants::resetBulkProperties() {
  BulkRegistry& registry = bulkRegistry();
  registry.properties.clear();
  registry.flags.clear();
  registry.finalized = 0;
}


// ---- Flag and parameter words ----

namespace {

// Lists the flags whose value is written as a plain integer instead of an option word. Both
// readEnumKey and writeEnumKey branch on it, so a key added here changes reading and writing
// alike.
bool isIntegerFlag(int key) {
  switch (key) {
  case sff_isBulkDamage:
  case sff_InterfaceHasInSitu:
  case sff_ForceU_SlipSlns:
  case sff_FrictionPropertiesAreIso:
  case sff_applyFactor_k_2YReduction:
  case sff_applyYReductionBy_wPrime_d:
  case sff_DamageTarget_boundedBy1:
  case sff_td_pn:
  case sff_td_pc: return true;
  default: return false;
  }
}

[[noreturn]] void invalidEnumKey(int key) {
  console() << "enumKey\t" << key << "\n"
            << "enumKey\t" << static_cast<SLFracScalarFlg>(key) << "\n";
  QB_FATAL("Invalid enumKey");
}

}  // namespace

bool SLFracConstants::isKnownKey(const std::string& keyName, int& key) const {
  // "none" names every unnamed key; storing a value under one of them would hide a typo.
  if (keyName == "none") return false;
  return SLFracScalarParaFromName(keyName, key);
}

// Resolves the flag name first, then reads the value according to the kind of flag: integer,
// option word or boundary type. An unknown name or an unreadable value returns false, and in the
// second case key has already been set. A flag that belongs to none of the kinds stops the run, so
// a new flag needs a branch here and in writeEnumKey.
bool SLFracConstants::readEnumKey(const std::string& keyName, const std::string& valueName,
                                  int& key, int& value) const {
  int found = 0;
  if (!SLFracScalarFlgFromName(keyName, found)) return false;
  key = found;
  if (isIntegerFlag(key)) {
    std::istringstream in(valueName);
    in >> value;
    return !in.fail() && !in.bad();
  }
  if (const SLFracOptionWords* words = slFracOptionWords(key)) return words->fromName(valueName, value);
  if (key == sff_InterfaceType) {
    BndryFT type = noneBndryT;
    if (!findBndryFT(valueName, type)) return false;
    value = static_cast<int>(type);
    return true;
  }
  invalidEnumKey(key);
}

bool SLFracConstants::setByIndex(int key, std::string& keyName) const {
  SLFracScalarParaName(key, keyName);
  return true;
}

// The inverse of readEnumKey, with the kinds tested in the same order, so that a written value
// reads back as the same number.
bool SLFracConstants::writeEnumKey(int key, int value, std::string& keyName,
                                   std::string& valueName) const {
  SLFracScalarFlgName(key, keyName);
  if (isIntegerFlag(key)) {
    valueName = std::to_string(value);
  } else if (const SLFracOptionWords* words = slFracOptionWords(key)) {
    words->name(value, valueName);
  } else if (key == sff_InterfaceType) {
    getName(static_cast<BndryFT>(value), valueName);
  } else {
    invalidEnumKey(key);
  }
  return true;
}

// ---- Bulk registry ----

namespace {

template <class T>
void printRegistryMap(std::ostream& out, const std::map<GPDescriptor, std::vector<T>>& map) {
  out << "\nsz\t" << map.size() << "\n";
  for (const auto& [desc, values] : map) {
    out << desc << " -> \n\t"
        << "\nsz\t" << values.size() << "\n";
    for (const T& v : values) out << v << "\n";
    out << "\n";
  }
}

template <class T>
void reportMissizedVector(const GPDescriptor& desc, const std::vector<T>& values,
                          const char* label, const char* sizeName, int size,
                          const char* message) {
  std::ostream& out = console();
  out << "desc\t" << desc << "\n" << label << "\nsz\t" << values.size() << "\n";
  for (const T& v : values) out << v << "\n";
  out << "\n" << sizeName << "\t" << size << "\n" << message;
  // Going on would read the missing entries out of range.
  QB_FATAL(message);
}

}  // namespace

// Does its work once and returns at once on later calls, which lets read call it for every entry.
// An empty registry stops the run, because no entry could be completed from it.
bool SLFracConstants::FinalizeBulkProperties() {
  BulkRegistry& registry = bulkRegistry();
  if (registry.finalized >= 1) return true;
  registry.finalized = static_cast<int>(registry.properties.size());
  if (registry.finalized == 0)
    QB_FATAL("bulk properties are not provided. Function SLFracConstants::AddBulkProperties should "
             "have been called beforehand. See the end of function void "
             "SLMatPtDatabase::Finalize_matDatabase_Virtual(const GPDescriptor& desc, "
             "PhyMatPtData& pmpd) for an example how this should be done");
  for (auto& [desc, values] : registry.properties) {
    // A material without flags gets an empty vector from this lookup, which the size check below
    // then reports.
    std::vector<int>& flags = registry.flags[desc];
    if (values.size() != static_cast<std::size_t>(SLMatProp4Frac_SIZE))
      reportMissizedVector(desc, values, "*propPtr\n", "SLMatProp4Frac_SIZE", SLMatProp4Frac_SIZE,
                           "vector of material properties is not sized to SLMatProp4Frac_SIZE\n");
    if (flags.size() != static_cast<std::size_t>(SLMatFlag4Frac_SIZE))
      reportMissizedVector(desc, flags, "*flgPtr\n", "SLMatFlag4Frac_SIZE", SLMatFlag4Frac_SIZE,
                           "vector of material flag is not sized to SLMatFlag4Frac_SIZE\n");
    const int planeMode = flags[0];
    // Plane mode 0 is treated as one-dimensional, 3 as three-dimensional and the others as
    // two-dimensional.
    const int dim = planeMode == 0 ? 1 : (planeMode == 3 ? 3 : 2);
    const double rho = values[0], E = values[1], nu = values[2];
    const double cn = computeDilatationalWaveSpeed(rho, nu, E, planeMode, dim);
    const double ct = computeShearWaveSpeed(rho, nu, E, planeMode, dim);
    const double cR = computeRayleighWaveSpeed(rho, nu, E, planeMode, dim);
    // Plane mode 4 stores the shear speed in the normal slot as well, so the normal impedance and
    // modulus below follow ct too.
    values[7] = planeMode == 4 ? ct : cn;
    values[8] = ct;
    values[9] = cR;
    // Speeds come first, then impedances rho c, then moduli rho c^2 as speed times impedance. With
    // rho = 2 and a normal speed of 3, the impedance is 6 and the modulus 18.
    values[5] = rho * values[7];
    values[6] = rho * ct;
    values[3] = values[7] * values[5];
    values[4] = values[6] * ct;
  }
  return true;
}

// ---- Completion of an entry ----

namespace {

// The flag and property maps of one entry, with the reads the completion steps need. Lookups do
// not insert: an absent key reads as its stated default.
struct EntryMaps {
  // References, not copies: whatever a completion step writes lands directly in the entry being
  // read.
  std::map<int, int>& F;
  std::map<int, double>& P;

  bool has(int key) const { return P.count(key) != 0; }
  bool hasFlag(int key) const { return F.count(key) != 0; }
  // Throws when the key is absent, so it belongs after a has() test or after the step that stores
  // the key.
  double get(int key) const { return P.at(key); }
  double getOr(int key, double fallback) const {
    const auto it = P.find(key);
    return it == P.end() ? fallback : it->second;
  }
  int flag(int key) const { return F.at(key); }
  int flagOr(int key, int fallback) const {
    const auto it = F.find(key);
    return it == F.end() ? fallback : it->second;
  }
  // emplace does nothing when the key exists, so a given value survives. Steps that must override
  // what was given assign through F or P instead.
  void setFlagDefault(int key, int value) { F.emplace(key, value); }
  void setDefault(int key, double value) { P.emplace(key, value); }
};

[[noreturn]] void missingBulk(const char* side, const GPDescriptor& desc, const char* mapName,
                              bool flags, const char* message) {
  std::ostream& out = console();
  out << side << desc << "\n" << mapName;
  if (flags)
    printRegistryMap(out, SLFracConstants::bulkElasticFlags());
  else
    printRegistryMap(out, SLFracConstants::bulkElasticProperties());
  QB_FATAL(message);
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Completes one entry in place. A derived value, once stored, looks just like a typed one, so
// whether something was given has to be found out before the step that fills it in; several locals
// below exist for that reason. The material of bulk1 must be registered. Entries with bulk damage
// return before the interface parameters of step 24.
void SLFracConstants::read(PhyMatPtDataScalar& data) {
  // 1. The bulk quantities of the run's materials.
  FinalizeBulkProperties();
  EntryMaps m{data.ScalarFlags, data.ScalarProperties};
  const bool phaseField = currentCoordinateFacts().phaseFieldCoupling;
  const auto& properties = bulkElasticProperties();
  const auto& flagsOfBulk = bulkElasticFlags();

  // 2-3. Bulk values on each side.
  const char* const kNoBulkProps = "Bulk elastic properties for this fracture object not provided";
  const auto it1 = properties.find(data.bulk1);
  if (it1 == properties.end())
    missingBulk("pmpds.bulk1\n", data.bulk1, "bulkElasticProperties\n", false, kNoBulkProps);
  if (flagsOfBulk.find(data.bulk1) == flagsOfBulk.end())
    missingBulk("pmpds.bulk1\n", data.bulk1, "bulkElasticFlags\n", true,
                "Bulk elastic flags for this fracture object not provided");
  // Stays null when bulk2 is unset or the same material as bulk1; side 1's values then serve
  // unmixed.
  const std::vector<double>* side2 = nullptr;
  if (data.bulk2.getFlag() != 0 && data.bulk2 != data.bulk1) {
    const auto it2 = properties.find(data.bulk2);
    if (it2 == properties.end())
      missingBulk("pmpds.bulk2\n", data.bulk2, "bulkElasticProperties\n", false, kNoBulkProps);
    side2 = &it2->second;
  }

  // 4. Side 1's values; two different sides share the harmonic means of their impedances.
  std::vector<double> bulk = it1->second;
  if (side2 != nullptr) {
    const double zn2 = (*side2)[5], zt2 = (*side2)[6];
    // bulk is a copy, so the registry keeps its single-material values. Impedances 3 and 6 give 2
    // * 3 * 6 / 9 = 4. Modulus, density and wave speeds remain those of side 1.
    bulk[5] = 2.0 * bulk[5] * zn2 / (bulk[5] + zn2);
    bulk[6] = 2.0 * bulk[6] * zt2 / (bulk[6] + zt2);
  }
  // The registry slots double as the first property keys of the entry, and a value already held
  // under one of them is overwritten.
  for (int k = 0; k < SLMatProp4Frac_SIZE; ++k) m.P[k] = bulk[static_cast<std::size_t>(k)];
  const double E = bulk[SLFF_E], Ct = bulk[SLFF_Ct], Zn = bulk[SLFF_Zn], Zt = bulk[SLFF_Zt];
  const double cn = bulk[SLFF_cn], ct = bulk[SLFF_ct], cR = bulk[SLFF_cR];

  // 5. Friction: k wins over phiDegree; with neither, the angle of phiDegree 30.
  double k = 0.3, phiDegree = 30.0, phi = kPi / 6.0;
  if (m.has(sfp_phiDegree)) {
    phiDegree = m.get(sfp_phiDegree);
    phi = phiDegree * kPi / 180.0;
    k = std::tan(phi);
  }
  if (m.has(sfp_k)) {
    k = m.get(sfp_k);
    phi = std::atan(k);
    phiDegree = phi * 180.0 / kPi;
  }
  m.P[sfp_k] = k;
  m.P[sfp_phiDegree] = phiDegree;
  m.P[sfp_phi] = phi;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);

  // 6. Random multiplier, bulk damage and the effective stress type.
  m.setFlagDefault(sff_scalarRandomMultiplier, 0);
  m.setFlagDefault(sff_isBulkDamage, 1);
  // Phase-field coupling overrides even a typed 0, so such an entry never reaches the interface
  // step.
  if (phaseField) m.F[sff_isBulkDamage] = 1;
  const bool isBulkDamage = m.flag(sff_isBulkDamage) != 0;
  m.setFlagDefault(sff_Eeffective_Sts, effSs_mct);

  // 7-8. Strengths.
  double sn = 0.0, st = 0.0, sc = 0.0, c = 0.0, beta = 1.0, referenceStrength = 0.0;
  if (isMohrCoulombStsType(m.flag(sff_Eeffective_Sts))) {
    if (m.has(sfp_c))
      c = m.get(sfp_c);
    else if (m.has(sfp_s))
      c = m.get(sfp_s);
    else
      QB_FATAL("neither c or s(as substitute for c) are provided");
    m.P[sfp_s] = c;
    // Uniaxial strengths of the Mohr-Coulomb criterion. With c = 10 and phi at 30 degrees, tensile
    // is 17.32 / 1.5 = 11.55 and compressive is 17.32 / 0.5 = 34.64; st is then 8.66 and beta
    // 1.33.
    const double tensile = 2.0 * c * cosPhi / (1.0 + sinPhi);
    const double compressive = 2.0 * c * cosPhi / (1.0 - sinPhi);
    if (m.has(sfp_sn)) {
      sn = m.get(sfp_sn);
      // A negative sn is a fraction of the Mohr-Coulomb tensile strength: -0.5 with a tensile
      // strength of 11.55 gives 5.77.
      if (sn < 0.0) {
        const double r = -sn;
        if (r > 1.0) QB_FATAL("Ratio of tensile strength reduction (factor) must be less than 1.0");
        sn = r * tensile;
      }
    } else {
      sn = tensile;
    }
    st = c * cosPhi;
    beta = sn / st;
    // eta wins over sc and multiplies sn after any reduction, so lowering sn lowers the
    // compressive strength with it.
    if (m.has(sfp_eta)) {
      sc = m.get(sfp_eta) * sn;
    } else if (m.has(sfp_sc)) {
      sc = m.get(sfp_sc);
      if (sc < 0.0) {
        const double r = -sc;
        if (r > 1.0)
          QB_FATAL("Ratio of compressive strength reduction (factor) must be less than 1.0");
        sc = r * compressive;
      }
    } else {
      sc = compressive;
    }
    referenceStrength = c;
  } else {
    if (m.has(sfp_sn)) {
      sn = m.get(sfp_sn);
      // In this branch a negative sn only redirects to s, whereas the branch above takes its size
      // as a ratio.
      if (sn >= 0.0) {
        m.P[sfp_s] = sn;
      } else {
        if (!m.has(sfp_s)) QB_FATAL("negative sn does not make sense when s is not provided");
        sn = m.get(sfp_s);
      }
    } else if (m.has(sfp_s)) {
      sn = m.get(sfp_s);
    } else {
      QB_FATAL("neither sn or s(as substitute for sn) are provided");
    }
    if (m.has(sfp_beta)) {
      beta = m.get(sfp_beta);
      // beta is the ratio of normal to tangential strength: sn = 10 and beta = 2 give st = 5. Zero
      // or a negative beta cannot serve as a divisor, so st takes sn.
      st = beta > 0.0 ? sn / beta : sn;
    } else if (m.has(sfp_st)) {
      st = m.get(sfp_st);
      beta = sn / st;
    } else {
      st = sn;
      beta = 1.0;
    }
    c = st;
    if (m.has(sfp_eta)) {
      sc = m.get(sfp_eta) * sn;
    } else if (m.has(sfp_sc)) {
      sc = m.get(sfp_sc);
      if (sc < 0.0) {
        // Here the ratio refers to the tensile strength and enlarges it: sc = -10 with sn = 3
        // gives 30.
        const double r = -sc;
        // The bound is 0.99, so that a ratio written as 0.995 still passes.
        if (r < 0.99)
          QB_FATAL("Ratio of compressive strength to tensile strength must be greater than equal "
                   "to 1.0");
        sc = r * sn;
      }
    } else {
      sc = sn;
    }
    referenceStrength = sn;
  }

  // 9.
  m.P[sfp_sn] = sn;
  m.P[sfp_st] = st;
  m.P[sfp_sc] = sc;
  m.P[sfp_c] = c;
  m.P[sfp_beta] = beta;
  // Recomputed from the final strengths, so eta agrees with sc and sn whichever of them was given.
  m.P[sfp_eta] = sc / sn;

  // 10.
  if (!m.has(sfp_brittleness)) {
    m.P[sfp_brittleness] = 0.8;
  } else if (m.get(sfp_brittleness) < 0.0) {
    // -0.6 becomes 0.6 without phase-field coupling and 0 with it.
    m.P[sfp_brittleness] = phaseField ? 0.0 : std::fabs(m.get(sfp_brittleness));
  }

  // 11.
  const double vn = sn / Zn, vt = st / Zt;
  m.P[sfp_vn] = vn;
  m.P[sfp_vt] = vt;

  // 12.
  m.setFlagDefault(sff_TSR, tsr_Xu_Needleman);
  m.setFlagDefault(sff_PF_velOptionV, pfv_cd);
  m.setFlagDefault(sff_PF_fieldOptionSrcLV, pfsrc_history);
  int T = m.flag(sff_TSR);
  // T indexes the constants table on the next lines, so a bad type must stop here.
  QB_CHECK(T >= 0 && T < kNumTSRTypes, "TSR type " + std::to_string(T) + " is out of range\n");
  const double a = tsrConstants[static_cast<std::size_t>(T)].GnFactor;
  const double b = tsrConstants[static_cast<std::size_t>(T)].GtFactor;

  // 13. Normal energy, opening and time scale; a time scale given wins over an opening given.
  const bool taunTyped = m.has(sfp_taun);
  {
    const bool taunGiven = taunTyped, dnGiven = m.has(sfp_dn), GnGiven = m.has(sfp_Gn);
    if (taunGiven)
      m.P[sfp_dn] = m.get(sfp_taun) * vn;
    else if (dnGiven)
      m.P[sfp_taun] = m.get(sfp_dn) / vn;
    if (taunGiven || dnGiven) {
      // With sn = 10, vn = 2, taun = 0.5 and a = 1, dn becomes 1 and Gn 10. A Gn given beside taun
      // or dn is kept as it is.
      if (!GnGiven) m.P[sfp_Gn] = a * sn * m.get(sfp_dn);
    } else if (GnGiven) {
      // The same relation solved for the opening when the energy is the one thing known.
      m.P[sfp_dn] = m.get(sfp_Gn) / (sn * a);
      m.P[sfp_taun] = m.get(sfp_dn) / vn;
    } else {
      const auto itY = m.F.find(sff_EpsE2Ybar);
      // An absent flag counts as needing the energy, because its default of Ybar_stress is not
      // stored until step 23.
      const bool energyNeeded =
          itY == m.F.end() || itY->second == Ybar_energy || itY->second == Ybar_sqrtEnergy;
      if (energyNeeded) {
        console() << "Energy calculation is needed, but there is no means to do that! dn and Gn "
                     "are not provided\n";
        QB_FATAL("((!bYType) || ((SLFF_EpsE2YbarType)itYType->second == Ybar_energy) || "
                 "((SLFF_EpsE2YbarType)itYType->second == Ybar_sqrtEnergy))");
      }
    }
  }
  // The fallback of 1.0 feeds the later steps but is not stored, so the entry itself still lacks
  // Gn and dn.
  const double Gn = m.getOr(sfp_Gn, 1.0), dn = m.getOr(sfp_dn, 1.0);

  // 14. Tangential energy, opening and time scale. A normal time scale that step 13 derived from
  // an opening or an energy sets the tangential one only when the entry gives neither taut nor dt:
  // a tangential value the user typed is never replaced by a derived one.
  {
    // True when step 13 obtained taun from an opening or from an energy.
    const bool taunDerived = !taunTyped && m.has(sfp_taun);
    const bool tautGiven = m.has(sfp_taut), dtGiven = m.has(sfp_dt);
    const bool GtGiven = m.has(sfp_Gt);
    if (taunTyped) {
      if (!tautGiven) m.P[sfp_taut] = m.get(sfp_taun);
      m.P[sfp_dt] = m.get(sfp_taut) * vt;
    } else if (tautGiven) {
      m.P[sfp_dt] = m.get(sfp_taut) * vt;
    } else if (dtGiven) {
      m.P[sfp_taut] = m.get(sfp_dt) / vt;
    } else if (taunDerived) {
      m.P[sfp_taut] = m.get(sfp_taun);
      m.P[sfp_dt] = m.get(sfp_taut) * vt;
    }
    if (taunTyped || taunDerived || tautGiven || dtGiven) {
      if (!GtGiven) m.P[sfp_Gt] = b * st * m.get(sfp_dt);
    } else {
      // Reached only when no normal scale was given either, since step 13 would otherwise have
      // stored taun. Without Gt, the values copied here are therefore the fallbacks of 1.0.
      if (GtGiven) {
        m.P[sfp_dt] = m.get(sfp_Gt) / (st * b);
      } else {
        m.P[sfp_Gt] = Gn;
        m.P[sfp_dt] = dn;
      }
      m.P[sfp_taut] = m.get(sfp_dt) / vt;
    }
  }
  const double Gt = m.get(sfp_Gt), dt = m.get(sfp_dt);

  // 15. Opening scales; a negative entry is a ratio of its reference opening.
  {
    // A ratio given for dvn also applies to an absent dvt. With dn = 2, dt = 4 and dvn = -0.5, dvn
    // becomes 1 and dvt 2; a positive dvn leaves dvt at dt.
    bool dvnIsRatio = false;
    double dvnRatio = 1.0;
    if (!m.has(sfp_dvn)) {
      m.P[sfp_dvn] = dn;
    } else if (m.get(sfp_dvn) < 0.0) {
      dvnIsRatio = true;
      dvnRatio = -m.get(sfp_dvn);
      m.P[sfp_dvn] = dn * dvnRatio;
    }
    if (!m.has(sfp_dvt))
      m.P[sfp_dvt] = dvnIsRatio ? dt * dvnRatio : dt;
    else if (m.get(sfp_dvt) < 0.0)
      m.P[sfp_dvt] = -dt * m.get(sfp_dvt);
    // The sign rule is reversed for dcont, whose stored value is zero or negative: 0.1 with dn = 2
    // becomes -0.2, while a negative entry is taken as the opening itself.
    if (!m.has(sfp_dcont))
      m.P[sfp_dcont] = 0.0;
    else if (m.get(sfp_dcont) > 0.0)
      m.P[sfp_dcont] = -dn * m.get(sfp_dcont);
    if (!m.has(sfp_dsep))
      m.P[sfp_dsep] = 0.0;
    else if (m.get(sfp_dsep) < 0.0)
      m.P[sfp_dsep] = -dn * m.get(sfp_dsep);
  }

  // 16. Lengths.
  const double ln = Gn * E / (sn * sn), lt = Gt * Ct / (st * st);
  m.P[sfp_ln] = ln;
  m.P[sfp_lt] = lt;

  // 17. Contact, slip and friction.
  m.setFlagDefault(sff_Contact, contact_off);
  // Read before the default is stored: an entry without a slip flag counts as 0 in the checks
  // below, even when the flag then inherits a nonzero contact setting.
  const int slipValue = m.flagOr(sff_Slip, 0);
  m.setFlagDefault(sff_Slip, m.flag(sff_Contact));
  m.setFlagDefault(sff_Friction, friction_constant);
  const bool slipWeakening = isSlipWeakeningFriction(m.flag(sff_Friction));
  m.setFlagDefault(sff_ContactSeparationRegularizationV, reg_sqrt1);

  // 18.
  if (m.has(sfp_dt_slip)) {
    if (m.get(sfp_dt_slip) < 0.0) m.P[sfp_dt_slip] = -dn * m.get(sfp_dt_slip);
  } else if (slipValue != 0 && slipWeakening) {
    QB_FATAL("dtslip is not provided for slip on, and slip weakening model");
  }

  // 19.
  m.setDefault(sfp_factor_k, 0.0);
  m.setDefault(sfp_td_kn, 0.05);
  m.setDefault(sfp_td_kc, 0.0);
  m.setFlagDefault(sff_td_pn, 0);
  m.setFlagDefault(sff_td_pc, 0);
  m.setDefault(sfp_Hpara0_Pavro_a, 10.0);

  // 20. Crack function and degradation; the energies above used the relation of step 12.
  int A = m.flagOr(sff_AlphaD, xi_1_AT1);
  const int omegaType = m.flagOr(sff_OmegaD, omega_1md2);
  m.F[sff_AlphaD] = A;
  m.F[sff_OmegaD] = omegaType;
  // This crack function and the rational degradation come as a pair, so choosing either one sets
  // both.
  if (A == xi_2_PZ_CZM || omegaType == omega_rational) {
    m.F[sff_OmegaD] = omega_rational;
    m.F[sff_AlphaD] = A = xi_2_PZ_CZM;
    if (T == tsr_Zero || T == tsr_Xu_Needleman) m.F[sff_TSR] = T = tsr_exponential;
  }
  QB_CHECK(A >= 0 && A < kNumAlphaDTypes, "AlphaD type " + std::to_string(A) + " is out of range\n");
  // Taken after the pairing above, so the coefficient belongs to the crack function finally
  // stored.
  const double lengthFactor = lengthCoefficient[static_cast<std::size_t>(A)];

  // 21. Regularisation lengths.
  const auto lengthOf = [&](int key, double l) {
    if (!m.has(key))
      m.P[key] = lengthFactor * l;
    else if (m.get(key) < 0.0)
      m.P[key] = -m.get(key) * lengthFactor * l;
  };
  lengthOf(sfp_bn, ln);
  lengthOf(sfp_bt, lt);
  const double bn = m.get(sfp_bn);
  m.P[sfp_lOverbn] = ln / bn;
  m.P[sfp_lOverbt] = lt / m.get(sfp_bt);

  // 22. Energy scales and phase-field coefficients.
  m.P[sfp_YScaleElastic] = sn * sn * 0.5 / E;
  m.P[sfp_YScalePF] = 0.0;
  if (isBulkDamage) {
    m.P[sfp_YScalePF] = Gn / bn;
    const int speedOption = m.flag(sff_PF_velOptionV);
    // Options other than pfv_cr and pfv_cs use the normal wave speed. The time scale is the time a
    // wave of that speed takes to cross bn.
    const double speed = speedOption == pfv_cr ? cR : (speedOption == pfv_cs ? ct : cn);
    const double tau = bn / speed;
    m.P[pf_timescale] = tau;
    m.P[pf_ETilde] = bn * bn;
    // 4 pi^2 + 1.
    const double D = 2.0 * tau * std::sqrt(40.47841760435743 - A);
    const auto coefficient = [&](int key, double reference) {
      if (!m.has(key))
        m.P[key] = reference;
      else if (m.get(key) < 0.0)
        m.P[key] = -m.get(key) * reference;
    };
    coefficient(pf_dTilde, D);
    coefficient(pf_rhoTilde, tau * tau);
  } else {
    // Relies on the pf_ keys being consecutive: each key from pf_timescale to pf_ETilde is zeroed.
    for (int key = pf_timescale; key <= pf_ETilde; ++key) m.P[key] = 0.0;
  }

  // 23. Bulk damage flags.
  m.setFlagDefault(sff_BulkDamagePF, PavroTimeDelay);
  m.setFlagDefault(sff_Eeffective_Stn, effSn_Mazars);
  m.setFlagDefault(sff_EpsEl2Sigma, noBreakDown);
  m.setFlagDefault(sff_EpsE2Ybar, Ybar_stress);
  m.setFlagDefault(sff_YbarEnergy, energy_TotalStress);
  // Stores strictly 0 or 1, with an absent flag as 0. The phase-field override follows the loop
  // because the loop would otherwise keep a typed 1.
  for (int key : {sff_applyFactor_k_2YReduction, sff_applyYReductionBy_wPrime_d,
                  sff_DamageTarget_boundedBy1})
    m.F[key] = m.flagOr(key, 0) != 0 ? 1 : 0;
  if (phaseField) m.F[sff_DamageTarget_boundedBy1] = 0;
  m.setFlagDefault(sff_funH, PavroHExp);
  m.setFlagDefault(sff_RBH_VelDDotV, RBH_VelDDot_none);

  // 24. Interface points only.
  if (isBulkDamage) return;
  // Remembered before the default makes the flag present; the last lines treat a typed choice
  // differently from the default.
  const bool isoGiven = m.hasFlag(sff_FrictionPropertiesAreIso);
  m.setFlagDefault(sff_FrictionPropertiesAreIso, 1);
  m.setFlagDefault(sff_InterfaceType, reflectionBndryT);
  // Must precede the three defaults below, after which the in-situ keys are always present and
  // their presence says nothing.
  if (!m.hasFlag(sff_InterfaceHasInSitu))
    m.F[sff_InterfaceHasInSitu] =
        (m.has(sfp_InSitu_sn) || m.has(sfp_InSitu_st0) || m.has(sfp_InSitu_st1)) ? 1 : 0;
  m.setDefault(sfp_InSitu_sn, 0.0);
  m.setDefault(sfp_InSitu_st0, 0.0);
  m.setDefault(sfp_InSitu_st1, 0.0);
  m.setFlagDefault(sff_ForceU_SlipSlns, 1);
  m.setFlagDefault(sff_InterfacialDamageMode, interfacial_damage_mixed);
  m.setFlagDefault(sff_InterfacialDamageTraction, interfacial_damage_traction_zero);

  if (!m.has(sfp_beta_delU) || m.get(sfp_beta_delU) < 0.0) m.P[sfp_beta_delU] = beta;
  // damaged_sn's default reads these two as given, before the ratio rules below.
  const double givenDamagedC = m.getOr(sfp_damaged_c, 0.0);
  const double givenKUpper = m.getOr(sfp_damaged_kUpper, k);
  const auto ratioOf = [&](int key, double reference) {
    if (m.get(key) < 0.0) m.P[key] = -m.get(key) * reference;
  };
  m.setDefault(sfp_damaged_kUpper, k);
  // A negative coefficient is a ratio of k: -0.5 with k = 0.6 gives 0.3.
  ratioOf(sfp_damaged_kUpper, k);
  if (!m.has(sfp_damaged_kLower)) {
    // Without slip the lower coefficient equals k, so friction does not drop. A slip-weakening
    // model cannot do without the value, so there its absence stops the run.
    if (slipValue == 0)
      m.P[sfp_damaged_kLower] = k;
    else if (slipWeakening)
      QB_FATAL("kLower is not provided for slip on, and slip weakening model");
    else
      m.P[sfp_damaged_kLower] = 0.0;
  }
  ratioOf(sfp_damaged_kLower, k);
  if (!m.has(sfp_damaged_para0_epsSW)) {
    if (slipValue == 0)
      m.P[sfp_damaged_para0_epsSW] = 0.0;
    else if (slipWeakening)
      QB_FATAL("fric_para2 is not provided for slip on, and slip weakening model");
    else
      QB_FATAL("Cannot assign default parameter");
  }
  m.setDefault(sfp_damaged_c, 0.0);
  // The reference is c for Mohr-Coulomb stress types and sn for the others.
  ratioOf(sfp_damaged_c, referenceStrength);
  m.setDefault(sfp_damaged_sn, givenDamagedC / givenKUpper);
  ratioOf(sfp_damaged_sn, sn);

  // A typed isotropic choice ends here and the directional parameters are not filled in.
  if (isoGiven && m.flag(sff_FrictionPropertiesAreIso) != 0) return;
  const bool anisotropicGiven = m.has(sfp_damaged_kUpper_para1) ||
                                m.has(sfp_damaged_kUpper_para2) || m.has(sfp_damaged_kUpper_para3);
  // Each upper value is settled before its lower one, which falls back to it. The first upper
  // value falls back to kUpper after its ratio has been resolved.
  m.setDefault(sfp_damaged_kUpper_para1, m.get(sfp_damaged_kUpper));
  m.setDefault(sfp_damaged_kLower_para1, m.get(sfp_damaged_kUpper_para1));
  m.setDefault(sfp_damaged_kUpper_para2, 0.0);
  m.setDefault(sfp_damaged_kLower_para2, m.get(sfp_damaged_kUpper_para2));
  m.setDefault(sfp_damaged_kUpper_para3, 0.0);
  m.setDefault(sfp_damaged_kLower_para3, m.get(sfp_damaged_kUpper_para3));
  // With the flag not given, one typed upper directional parameter is enough to make the friction
  // anisotropic. That was noted before the defaults above stored those keys.
  if (!isoGiven && anisotropicGiven) m.F[sff_FrictionPropertiesAreIso] = 0;
}

// ---- Random scaling ----

bool SLFracConstants::computeMultipliers(double x, int multType, double& fs, double& fd,
                                         double& fG, double& ftau, double& fl, double& fv) {
  // Each case keeps fG = fs fd and ftau = fd / fs, matching the relations in read of energy to
  // strength times opening and of time scale to opening over velocity. For sx_Gconst and x = 2, fs
  // is 2, fd 0.5, fG 1 and ftau 0.25. x must be positive, as it is divided by or put under a root.
  // The two unscaled types return false and leave the outputs alone.
  switch (multType) {
  case srm_none:
  case ICDamagex: return false;
  case sx_dconst:
  case Gx_dconst: fs = x, fd = 1.0, fG = x, ftau = 1.0 / x; break;
  case sx_Gconst: fs = x, fd = 1.0 / x, fG = 1.0, ftau = 1.0 / (x * x); break;
  case sx_tauconst: fs = x, fd = x, fG = x * x, ftau = 1.0; break;
  case Gx_sconst: fs = 1.0, fd = x, fG = x, ftau = x; break;
  case Gx_tauconst: fs = std::sqrt(x), fd = std::sqrt(x), fG = x, ftau = 1.0; break;
  default: {
    console() << "multType\t" << multType << "\n";
    console() << "multType\t" << static_cast<SLFF_ScalarRandomMultiplierType>(multType) << "\n";
    QB_FATAL("Invalid value");
  }
  }
  // Follows from the length G E / s^2 at a fixed modulus; the velocity s / Z scales with strength
  // at a fixed impedance.
  fl = fG / (fs * fs);
  fv = fs;
  return true;
}

// Returns current itself with made false when there is nothing to scale, including a null current
// or no random values. Otherwise it returns a new object with made true, which the caller must
// delete, and current is unchanged. Only the first random value is used. The copy keeps its
// multiplier flag, so passing it in again would scale it twice.
PhyMatPtDataScalar* SLFracConstants::makePtData(PhyMatPtDataScalar* current,
                                                const std::vector<double>& randomValues,
                                                bool& made) {
  made = false;
  if (current == nullptr || randomValues.empty()) return current;
  const auto itType = current->ScalarFlags.find(sff_scalarRandomMultiplier);
  const int multType = itType == current->ScalarFlags.end() ? srm_none : itType->second;
  double fs = 1, fd = 1, fG = 1, ftau = 1, fl = 1, fv = 1;
  if (!computeMultipliers(randomValues[0], multType, fs, fd, fG, ftau, fl, fv)) return current;
  // The unique_ptr frees the copy if something throws during scaling; release hands it over at the
  // end.
  auto copy = std::make_unique<PhyMatPtDataScalar>(*current);
  std::map<int, double>& P = copy->ScalarProperties;
  // Only keys that are present scale: an absent opening stays absent rather than becoming 0.
  const auto scale = [&P](std::initializer_list<int> keys, double factor) {
    for (int key : keys) {
      const auto it = P.find(key);
      if (it != P.end()) it->second *= factor;
    }
  };
  scale({sfp_s, sfp_sn, sfp_st, sfp_sc, sfp_c, sfp_YScaleElastic, sfp_YScalePF}, fs);
  scale({sfp_Gn, sfp_Gt}, fG);
  scale({sfp_dn, sfp_dt, sfp_dvn, sfp_dvt, sfp_dcont, sfp_dsep, sfp_dt_slip}, fd);
  scale({sfp_taun, sfp_taut}, ftau);
  scale({sfp_vn, sfp_vt}, fv);
  scale({sfp_ln, sfp_lt}, fl);
  made = true;
  return copy.release();
}

// isLinear is reset first, so it is true only for xi_1_AT1; types not listed return 0.
double SLFracConstants::getAlphaXi(int alphaD, bool& isLinear) {
  isLinear = false;
  switch (alphaD) {
  case xi_1_AT1: isLinear = true; return 1.0;
  case xi_2_PZ_CZM: return 2.0;
  default: return 0.0;
  }
}

}  // namespace qb

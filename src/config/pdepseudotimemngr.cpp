/*
 * Reads the block of pseudo-time, penalty and damping options and computes the time scale, the
 * pseudo time step and the parabolic coefficient from it. Each keyword fills a public member,
 * which a value of the current slab instant may then replace; once the block has ended, read
 * brings the dependent options into line. The computing methods are const and use only these
 * members, so before a read they work with the defaults. Enum options travel as words through name
 * tables that readers and writers share.
 */
#include "config/pdepseudotimemngr.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <vector>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/lasettingsreading.h"

namespace qb {

namespace {

// The numbers in these tables must equal the enumerators in the header, because readName casts the
// number it finds straight to the enum.
const EnumNameEntry kLDGOptionNames[] = {{0, "ave"}, {1, "LDGBeta"}, {2, "Lorcher"}};
const EnumNameEntry kKinDmpFreqNames[] = {
    {0, "off"}, {1, "always"}, {2, "maxKineticEnergy"}, {3, "nLevels"}};
const EnumNameEntry kPseudoTimeScaleNames[] = {
    {0, "constant"}, {1, "same_d_a_Speeds"}, {2, "domain_size_a_speed"},
    {3, "domain_size_d_speed"}};
const EnumNameEntry kVisDmpNames[] = {{0, "unspecified"}, {1, "off"}, {2, "const"}};

// Limit that p0 and p2 must exceed before read divides by them; a p0 below it also makes the
// equation parabolic.
const double kTiny = 2.2250738585072014e-306;

template <typename E, std::size_t N>
std::string nameOf(const EnumNameEntry (&table)[N], E value) {
  std::string text;
  QB_ENUM_NAME_OR_INVALID_DAT(table, value, text);
  return text;
}

template <typename E, std::size_t N>
void readName(std::istream& in, const EnumNameEntry (&table)[N], E& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) QB_FATAL("invalid file format for reading double\n");
  int v = 0;
  if (!enumValueOf(table, word, v)) {
    console() << "name\t" << word << "\n";
    QB_FATAL("invalid input parameter\n");
  }
  value = static_cast<E>(v);
}


void readCpParabolicFactor(std::istream& in, std::map<int, std::map<int, double>>& factors) {
  if (readCommentedToken(in) != "{") QB_FATAL("CpParabolicFactor should start with {");
  for (;;) {
    const std::string word = readCommentedToken(in);
    if (word == "}") return;
    int dim = 0;
    // The end of the input gives an empty word, so a list without its closing brace stops here
    // instead of looping on.
    if (word.empty() || !fromString(word, dim)) QB_FATAL("Must read an integer for dimension\n");
    std::map<int, double> byOrder;
    readMapIntDouble(in, byOrder);
    // Replaces the whole map of that dimension: given twice, the last one counts, while dimensions
    // not named keep their factors.
    factors[dim] = byOrder;
  }
}

} // namespace

std::string getLDGOptionName(LDGOptionT value) { return nameOf(kLDGOptionNames, value); }
std::string getKinDmpFreqTName(KinDmpFreqT value) { return nameOf(kKinDmpFreqNames, value); }
std::string getPseudoTimeScaleTName(PseudoTimeScaleT value) {
  return nameOf(kPseudoTimeScaleNames, value);
}
std::string getVisDmpTName(VisDmpT value) { return nameOf(kVisDmpNames, value); }

std::ostream& operator<<(std::ostream& out, LDGOptionT value) { return out << getLDGOptionName(value); }
std::ostream& operator<<(std::ostream& out, KinDmpFreqT value) {
  return out << getKinDmpFreqTName(value);
}
std::ostream& operator<<(std::ostream& out, PseudoTimeScaleT value) {
  return out << getPseudoTimeScaleTName(value);
}
std::ostream& operator<<(std::ostream& out, VisDmpT value) { return out << getVisDmpTName(value); }

std::istream& operator>>(std::istream& in, LDGOptionT& value) {
  readName(in, kLDGOptionNames, value);
  return in;
}
std::istream& operator>>(std::istream& in, KinDmpFreqT& value) {
  readName(in, kKinDmpFreqNames, value);
  return in;
}
std::istream& operator>>(std::istream& in, PseudoTimeScaleT& value) {
  readName(in, kPseudoTimeScaleNames, value);
  return in;
}
std::istream& operator>>(std::istream& in, VisDmpT& value) {
  readName(in, kVisDmpNames, value);
  return in;
}

// An instant value takes effect only when its keyword occurs in the block. The handler still reads
// the block's own value first, so that the stream stands at the next keyword.
void PdePseudoTimeMngr::read(std::istream& in, const PseudoTimeInstantValues* instant) {
  // A null instant becomes a record with its flags all false, which spares the handlers a null
  // test.
  const PseudoTimeInstantValues none;
  const PseudoTimeInstantValues& inst = instant ? *instant : none;
  auto flag = [](bool& target) { return [&target](std::istream& from) { lareading::readSwitch(from, target); }; };

  KeywordBlock block("PDE-type block");
  block.opening(BlockOpen::ReadOrEmpty, "istream should start with {")
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("pdeType",
           [this, &inst](std::istream& from) {
             from >> pdeType;
             if (inst.hasMaterial) pdeType = inst.p0 < kTiny ? pdet_parabolic : pdet_hyperbolic;
           })
      .key("hasPseudoTime", flag(hasPseudoTime))
      .streamKey("pts_type", pts_type)
      .key("L", L)
      .key("nu",
           [this, &inst](std::istream& from) {
             nu = readValueOrFatal<double>(from);
             // With p1 = 2 and p2 = 4 this gives 1 / 4 / 2 = 0.125, whatever the block said.
             if (inst.hasMaterial && inst.p2 > kTiny) nu = 1.0 / inst.p2 / inst.p1;
           })
      .key("ca",
           [this, &inst](std::istream& from) {
             ca = readValueOrFatal<double>(from);
             // With p0 = 4 and p1 = 1 this gives sqrt(0.25) = 0.5.
             if (inst.hasMaterial && inst.p0 > kTiny) ca = std::sqrt(1.0 / inst.p0 / inst.p1);
           })
      .key("tauFactor", tauFactor)
      .key("startNonzeroDelTauFromISlnCnt0", flag(startNonzeroDelTauFromISlnCnt0))
      .key("delTauMax", delTauMax)
      .key("delTau_factorSlnCnt", delTau_factorSlnCnt)
      .key("delTau_factorIterN", delTau_factorIterN)
      .key("parabolicAlphaBar", parabolicAlphaBar)
      .key("hPower", hPower)
      .key("V_LDG",
           [this](std::istream& from) {
             std::vector<double> values;
             readVectorDouble(from, values);
             // Clears the defaults first, so a shorter list leaves zeros: a single value 3 gives
             // {3, 0, 0}. Values beyond the third are ignored.
             V_LDG = {{0.0, 0.0, 0.0}};
             for (std::size_t i = 0; i < values.size() && i < V_LDG.size(); ++i) V_LDG[i] = values[i];
           })
      .streamKey("epa", epa)
      .key("CpParabolicFactor",
           [this](std::istream& from) { readCpParabolicFactor(from, CpParabolicFactor); })
      .key("hUniform", hUniform)
      .key("pUniform", pUniform)
      .key("make_zero_fxnlLinear", flag(make_zero_fxnlLinear))
      .key("make_basisFunctions_xDepOnly",
           [this, &inst](std::istream& from) {
             lareading::readSwitch(from, make_basisFunctions_xDepOnly);
             if (inst.hasXDepOnlyBasis) make_basisFunctions_xDepOnly = inst.xDepOnlyBasis;
           })
      .key("velocityReductionFactor",
           [this, &inst](std::istream& from) {
             velocityReductionFactor = readValueOrFatal<double>(from);
             if (inst.hasVelocityReduction) velocityReductionFactor = inst.velocityReductionFactor;
             // A factor other than 1 turns the damping on if it is off so far. The order in the
             // text matters: a kinDmpFreqT keyword after this one still overrides the choice.
             if (kinDmpFreqT == kdf_off && std::fabs(velocityReductionFactor - 1.0) > 1e-7)
               kinDmpFreqT = kdf_always;
           })
      .streamKey("kinDmpFreqT", kinDmpFreqT)
      .key("visousDampingPara0",
           [this, &inst](std::istream& from) {
             visousDampingPara0 = readValueOrFatal<double>(from);
             if (inst.hasSolidDamping) visousDampingPara0 = inst.solidDamping;
             if (visDmpT == vdmp_unspecified || visDmpT == vdmp_off)
               visDmpT = visousDampingPara0 > 1e-50 ? vdmp_const : vdmp_off;
           })
      .streamKey("visDmpT", visDmpT);
  if (!block.read(in)) return;

  // These corrections need the final values, so they wait for the end of the block and win over
  // the keywords: a factor of 1 means no damping even if kinDmpFreqT named one.
  if (std::fabs(velocityReductionFactor - 1.0) < 1e-7) kinDmpFreqT = kdf_off;
  if (std::fabs(visousDampingPara0) < 1e-14) visDmpT = vdmp_off;
  parabolicActive = parabolicAlphaBar > 0.0 && !hasPseudoTime && pdeType != pdet_hyperbolic;
  // The inactive value is stored as 0, so a later read that makes the terms active must give
  // parabolicAlphaBar again.
  if (!parabolicActive) parabolicAlphaBar = 0.0;
  hPowerActive = parabolicActive && hPower > 0.0;
  if (!hPowerActive) hPower = 0.0;
  isRead = true;
}

std::istream& operator>>(std::istream& in, PdePseudoTimeMngr& mngr) {
  mngr.read(in);
  return in;
}

double PdePseudoTimeMngr::computeTimeScale() const {
  switch (pts_type) {
  case pts_constant: return tauFactor;
  // With tauFactor 1, nu 2 and ca 4 this is 2 / 16 = 0.125. The scales below use L: with L 3, the
  // same nu and ca give 3 / 4 = 0.75 and 9 / 2 = 4.5.
  case pts_same_d_a_Speeds: return tauFactor * nu / (ca * ca);
  case pts_domain_size_a_speed: return tauFactor * L / ca;
  case pts_domain_size_d_speed: return tauFactor * L * L / nu;
  }
  console() << "pts_type\t" << static_cast<int>(pts_type) << "\n";
  QB_FATAL("invalid pseudo-time scale option\n");
}

double PdePseudoTimeMngr::getPseudoTimeStep(int k, int n, bool& infinite) const {
  if (k == 0 && !startNonzeroDelTauFromISlnCnt0) {
    infinite = true;
    return 8.988465674311579e307;
  }
  infinite = false;
  // Shifts the count so that the first finite step has the exponent 0. With the defaults, k = 1,
  // 2, 3 give 16, 8, 4; with the start flag set, k = 0 already gives 16.
  if (!startNonzeroDelTauFromISlnCnt0) --k;
  return delTauMax / std::pow(delTau_factorSlnCnt, k) * std::pow(delTau_factorIterN, n);
}

double PdePseudoTimeMngr::getParabolicCoefficient(int dim, double h, int p) const {
  if (pdeType == pdet_none) {
    std::string name;
    getName(pdeType, name);
    console() << "pdeType\t" << name;
    QB_FATAL("Invalid pdeType\n");
  }
  // Depends on pdeType and the factor table alone, not on parabolicActive. With nu 1, h 0.5 and a
  // constant of 4 the result is 1 / 0.5 / 4 = 0.5.
  if (pdeType != pdet_parabolic) return -1.0;
  const auto byDim = CpParabolicFactor.find(dim);
  if (byDim == CpParabolicFactor.end()) return -1.0;
  const auto byOrder = byDim->second.find(p);
  if (byOrder == byDim->second.end()) return -1.0;
  return nu / h / byOrder->second;
}

double PdePseudoTimeMngr::getUniformParabolicCoefficient() const {
  // Negative values, the defaults, mean that no uniform mesh was given. The block has no keyword
  // for dimUniform, so other code must set it before the call.
  if (pUniform < 0 || hUniform < 0.0) return -1.0;
  return getParabolicCoefficient(dimUniform, hUniform, pUniform);
}

}  // namespace qb

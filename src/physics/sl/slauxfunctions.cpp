#include "physics/sl/slauxfunctions.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

constexpr const char* kBaseInputTypeNames[base_input_type_SIZE] = {"none", "rel_a", "wave_time",
                                                                   "absolute"};
constexpr const char* kComponentNames[3] = {"xx", "yy", "xy"};

// A switch word of the block: "y"/"1" true, "n"/"0" false; any other word leaves the switch and is
// noted on the error stream.
template <class Set>
void readSwitchWord(std::istream& in, const std::string& key, Set set) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) QB_FATAL("invalid file format for reading boolean\n");
  if (word == "y" || word == "1") {
    set(true);
  } else if (word == "n" || word == "0") {
    set(false);
  } else {
    std::cerr << "uniStress block: flag word " << word << " of " << key
              << " is neither y/1 nor n/0, flag kept\n";
  }
}

}  // namespace

std::string baseInputTypeName(int value) {
  if (value < 0 || value >= base_input_type_SIZE)
    QB_FATAL("Invalid 'base_input_type' enumeration ::[" + std::to_string(value) + "].\n");
  return kBaseInputTypeNames[value];
}

std::ostream& operator<<(std::ostream& out, base_input_type value) {
  return out << baseInputTypeName(static_cast<int>(value));
}

void SLUniStress::readRampType(std::istream& in, int& rampTypeOut) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) QB_FATAL("invalid file format for reading double\n");
  for (int i = 0; i < base_input_type_SIZE; ++i) {
    if (word == kBaseInputTypeNames[i]) {
      rampTypeOut = i;
      return;
    }
  }
  console() << "buf\t" << word << '\n';
  QB_FATAL("Invalid format\n");
}

std::istream& SLUniStress::read(std::istream& in) {
  KeywordBlock block("uniStress block");
  block.words(BlockTokens::Commented)
      .values(BlockValues::Typed)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"),
               BlockFailure("invalid file format for reading double\n"))
      .endOfInput(BlockFailure("invalid file format for reading double\n"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"));
  for (int i = 0; i < 3; ++i) {
    block.key(kComponentNames[i], [this, i](std::istream& s) {
      readSwitchWord(s, kComponentNames[i], [this, i](bool v) { strsEntry[i] = v; });
      dirVal[i] = readValueOrFatal<double>(s);
    });
  }
  block.key("applyTractionFreeBC", [this](std::istream& s) {
    readSwitchWord(s, "applyTractionFreeBC", [this](bool v) { applyTractionFreeBC = v; });
  });
  block.key("E", E).key("rho", rho).key("t0", t0);
  block.key("sigma0", [this](std::istream& s) { sigma0 = std::fabs(readValueOrFatal<double>(s)); });
  block.key("rampType", [this](std::istream& s) { readRampType(s, rampType); });
  block.key("rampValue", rampValue).key("nu", nu);
  block.key("planeStrain", [this](std::istream& s) {
    readSwitchWord(s, "planeStrain", [this](bool v) { planeStrain = v; });
  });
  block.read(in);
  return in;
}

void SLUniStress::setUp() {
  if (planeStrain) {
    const double f = E / (1.0 + nu) / (1.0 - 2.0 * nu);
    A = (1.0 - nu) * f;
    B = nu * f;
  } else {
    A = E / (1.0 - nu * nu);
    B = nu * A;
  }
  C = E / (1.0 + nu);
  const double d = A * A - B * B;
  Ap = A / d;
  Bp = -B / d;

  stnRate[2] = strsEntry[2] ? dirVal[2] / C : dirVal[2];
  stsRate[2] = C * stnRate[2];

  const double d0 = dirVal[0], d1 = dirVal[1];
  if (!strsEntry[0] && !strsEntry[1]) {
    stnRate[0] = d0;
    stnRate[1] = d1;
    stsRate[0] = A * d0 + B * d1;
    stsRate[1] = B * d0 + A * d1;
  } else if (strsEntry[0] && strsEntry[1]) {
    stsRate[0] = d0;
    stsRate[1] = d1;
    stnRate[0] = Ap * d0 + Bp * d1;
    stnRate[1] = Bp * d0 + Ap * d1;
  } else if (strsEntry[0]) {
    stsRate[0] = d0;
    stnRate[1] = d1;
    stnRate[0] = (d0 - B * d1) / A;
    stsRate[1] = B * stnRate[0] + A * d1;
  } else {
    stnRate[0] = d0;
    stsRate[1] = d1;
    stnRate[1] = (d1 - B * d0) / A;
    stsRate[0] = A * d0 + B * stnRate[1];
  }

  tractionFreeDir = -1;
  const double m = std::max({std::fabs(stsRate[0]), std::fabs(stsRate[1]), std::fabs(stsRate[2])});
  if (applyTractionFreeBC) {
    const double tol = 1e-7 * m;
    if (std::fabs(stsRate[2]) >= tol)
      applyTractionFreeBC = false;
    else if (std::fabs(stsRate[0]) < tol)
      tractionFreeDir = 0;
    else
      tractionFreeDir = std::fabs(stsRate[1]) < tol ? 1 : 2;
  }

  // Without any rate a stress level cannot be reached in finite time, nor can a ramp relative to
  // the strain rate be formed.
  if (m == 0.0 && (sigma0 > 0.0 || (!rampOn && rampType == bit_rel_a)))
    QB_FATAL("uniform-stress loading without any stress or strain rate cannot reach a stress level "
             "or scale a relative ramp\n");
  if (sigma0 > 0.0) {
    t0 = sigma0 / m;
  } else if (t0 > 0.0) {
    sigma0 = t0 * m;
  } else {
    t0 = 0.0;
    sigma0 = 0.0;
  }
  active = true;

  if (!rampOn && rampType != bit_none) {
    rampOn = true;
    if (rampType == bit_rel_a) {
      rampValue /= std::max(std::fabs(stnRate[0]), std::fabs(stnRate[1]));
    } else if (rampType == bit_wave_time) {
      QB_FATAL("Not implemented. Need to implement rampTime setting based on wave travel time\n");
    }
    // A ramped load starts from rest.
    t0 = 0.0;
    sigma0 = 0.0;
  }
}

void SLUniStress::print(std::ostream& out) const {
  out << "E\t" << E << "\t" << "nu\t" << nu << "\t" << "planeStrain\t" << planeStrain << "\t"
      << "active\t" << active << '\n';
  out << "A\t" << A << "\t" << "B\t" << B << "\t" << "C\t" << C << '\n';
  out << "Ap\t" << Ap << "\t" << "Bp\t" << Bp << '\n';
  for (int i = 0; i < 3; ++i) {
    out << "fld\t" << kComponentNames[i] << "\t" << "dirVal\t" << dirVal[i] << "\t"
        << "strsEntry\t" << strsEntry[i] << "\t" << "stnRate\t" << stnRate[i] << "\t"
        << "stsRate\t" << stsRate[i] << "\t" << "stn(t0)\t" << stnRate[i] * t0 << "\t"
        << "sts(t0)\t" << stsRate[i] * t0 << '\n';
  }
  out << "t0\t" << t0 << "\t" << "sigma0\t" << sigma0 << "\t" << "applyTractionFreeBC\t"
      << applyTractionFreeBC << "\t" << "tractionFreeDir\t" << tractionFreeDir << '\n';
}

void SLUniStress::rampedVelocity(double x, double y, double t, double& vx, double& vy) const {
  vx = stnRate[0] * x + stnRate[2] * y;
  vy = stnRate[2] * x + stnRate[1] * y;
  if (rampOn && t < rampValue) {
    const double s = t / rampValue;
    const double factor = (3.0 - 2.0 * s) * s * s;
    vx *= factor;
    vy *= factor;
  }
}

void SLUniStress::getBoundaryValues(double x, double y, double t, std::vector<double>& values,
                                    std::vector<int>& kinds, int side, int dim) const {
  values.assign(2, 0.0);
  kinds.resize(2);
  double vx = 0.0, vy = 0.0;
  rampedVelocity(x, y, t, vx, vy);
  const int m = dim == 1 ? -1 : 2;
  const int l = dim == 1 ? -1 : 4;
  const int h = dim == 1 ? 2 : 5;
  auto set = [&](int k0, int k1, double v0, double v1) {
    kinds[0] = k0;
    kinds[1] = k1;
    values[0] = v0;
    values[1] = v1;
  };

  if (!applyTractionFreeBC) {
    if (side == m)
      set(0, 0, -vy, vx);
    else if (side == 3)
      set(0, 0, vx, vy);
    else if (side == l)
      set(0, 0, vy, -vx);
    else if (side == h)
      set(0, 0, -vx, -vy);
    else
      set(0, 0, 0.0, 0.0);
    return;
  }
  switch (tractionFreeDir) {
    case 0:
      if (side == h || side == 3)
        set(1, 1, 0.0, 0.0);
      else if (side == m)
        set(0, 1, -vy, 0.0);
      else if (side == l)
        set(0, 1, vy, 0.0);
      else
        set(0, 1, 0.0, 0.0);
      return;
    case 1:
      if (side == m || side == l)
        set(1, 1, 0.0, 0.0);
      else if (side == 3)
        set(0, 1, vx, 0.0);
      else if (side == h)
        set(0, 1, -vx, 0.0);
      else
        set(0, 1, 0.0, 0.0);
      return;
    case 2:
      if (side == m)
        set(0, 1, -vy, 0.0);
      else if (side == l)
        set(0, 1, vy, 0.0);
      else if (side == 3)
        set(0, 1, vx, 0.0);
      else if (side == h)
        set(0, 1, -vx, 0.0);
      else
        set(0, 1, 0.0, 0.0);
      return;
    default:
      console() << "tractionFreeDir\t" << tractionFreeDir << '\n';
      QB_FATAL("Invalid tractionFreeDir\n");
  }
}

void SLUniStress::getInitialValues(double x, double y, double t, std::vector<double>* displacement,
                                   std::vector<double>* velocity, std::vector<double>* strain,
                                   std::vector<double>* stress, bool zeroUnderRamp) const {
  if (zeroUnderRamp && rampOn) {
    if (displacement) displacement->assign(2, 0.0);
    if (velocity) velocity->assign(2, 0.0);
    if (strain) strain->assign(3, 0.0);
    if (stress) stress->assign(3, 0.0);
    return;
  }
  const double T = t0 + t;
  if (velocity || displacement) {
    const double vx = stnRate[0] * x + stnRate[2] * y;
    const double vy = stnRate[1] * y + stnRate[2] * x;
    if (velocity) *velocity = {vx, vy};
    if (displacement) *displacement = {T * vx, T * vy};
  }
  if (strain || stress) {
    const double exx = T * stnRate[0], eyy = T * stnRate[1], exy = T * stnRate[2];
    if (strain) *strain = {exx, eyy, exy};
    if (stress) *stress = {A * exx + B * eyy, B * exx + A * eyy, C * exy};
  }
}

}  // namespace qb

/*
 * Works out the material flags and properties of a solid descriptor. The flags must be built
 * first, because the property step reads them back: the symmetry kind sizes the vector SL_E2SPara
 * and ICBC 2000 picks its constants by them. Descriptor data, a reference solution and anti-plane
 * shear leave early; otherwise a Working record starts from defaults, is overwritten in turn by
 * incident wave, uniform stress or evaluator, and the built-in tables, and is written to the map
 * last. Property lookup has side effects: some materials switch damping on in the
 * sub-configuration or set the run's pitch factor.
 */
#include "physics/sl/sldescriptordata.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "incident/physcatteringincident.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

// NaN is unequal even to itself, so a table entry holding it has to be tested with std::isnan, not
// with ==.
constexpr double kKeep = std::numeric_limits<double>::quiet_NaN();

std::string descriptorText(const GPDescriptor& desc) {
  std::ostringstream out;
  out << desc;
  return out.str();
}

vTensor<int> intScalar(int value) {
  vTensor<int> t;
  t.setOrderType(0, tenFULL);
  t() = value;
  return t;
}

void setScalar(std::map<int, vTensor<double>>& properties, int key, double value) {
  vTensor<double>& t = properties[key];
  t.setOrderType(0, tenFULL);
  t() = value;
}

void setVector(std::map<int, vTensor<double>>& properties, int key, const std::vector<double>& v) {
  vTensor<double>& t = properties[key];
  t.setOrderDimType(1, static_cast<int>(v.size()), tenFULL);
  for (std::size_t i = 0; i < v.size(); ++i) t(static_cast<int>(i)) = v[i];
}

// Writes the leading entries of SL_E2SPara; entries beyond its length are dropped, those the list
// lacks stay 0.
void setE2SParaEntries(std::map<int, vTensor<double>>& properties, const std::vector<double>& v) {
  // Does nothing when the vector is missing; getSolidMaterialProperties sizes it for symmetry
  // kinds 0 to 3 before it applies the materials.
  const auto found = properties.find(SL_E2SPara);
  if (found == properties.end() || found->second.isEmpty()) return;
  vTensor<double>& t = found->second;
  const int n = std::min(t.numComponents(), static_cast<int>(v.size()));
  for (int i = 0; i < n; ++i) t(i) = v[static_cast<std::size_t>(i)];
}

int dimensionDefaultPlaneMode(int d) {
  if (d == 1) return slpm_1D;
  if (d == 2) return slpm_planeStrain;
  return slpm_3D;
}

bool isAntiPlane(const SLSubConfig& sub) { return sub.option(1) == 1; }

// Sets physics_options entry 2 (the damping switch), growing the list when it is shorter.
void switchDampingOn(SLSubConfig& sub) {
  // A list of one entry grows to three: entries 1 and 2 become 0, then entry 2 becomes 1. The
  // change stays in the sub-configuration, so it outlasts the descriptor that caused it.
  if (sub.physics_options.extent(0) < 3) {
    const int n = sub.physics_options.extent(0);
    sub.physics_options.resizeAndPreserve(3);
    for (int i = n; i < 3; ++i) sub.physics_options(i) = 0;
  }
  sub.physics_options(2) = 1;
}

// ---- flags by ICBC number: plane mode m and symmetry kind o (h 0 unless stated) ----

struct FlagRow {
  int lo, hi;
  int planeMode;
  int symmetry;  // -1: by descriptor (ICBC 5 and 12)
  int homogeneity;
};

// The ranges do not overlap, so the order of the rows is free; a new row must keep to that or
// stand before the one it overrides, since the first match wins.
const FlagRow kFlagRows[] = {
    {4, 4, 3, 0, 0},       {6, 6, 3, 0, 0},       {5, 5, 3, -1, 0},      {7, 7, 1, 0, 0},
    {200, 200, 1, 0, 0},   {210, 218, 1, 0, 0},   {226, 229, 1, 0, 0},   {232, 232, 1, 0, 0},
    {11, 11, 2, 0, 0},     {14, 16, 2, 0, 0},     {111, 112, 2, 0, 0},   {220, 225, 2, 0, 0},
    {12, 12, 3, -1, 0},    {13, 13, 3, 1, 0},     {2000, 2000, 1, 3, 1}};

// ICBC 5 gives kind 1 to flags 1 and 21 and kind 0 to the rest, whereas ICBC 12 accepts just 1, 2,
// 101 and 102 and stops on others.
int symmetryByDescriptor(int icbc, int flag) {
  if (icbc == 5) return (flag == 1 || flag == 21) ? 1 : 0;
  // ICBC 12.
  if (flag == 1 || flag == 2) return 1;
  if (flag == 101 || flag == 102) return 0;
  QB_FATAL("invalid material flag\n");
}

// ---- built-in materials by ICBC number and descriptor flag ----

enum class CKind { Keep, Value, TwiceBarCd, Load0, TwiceRhoCd };
// PulseScaled multiplies the row's E by the run's pulseParameter: 0.104 with a parameter of 10
// gives 1.04.
enum class EKind { Value, PulseScaled };
enum class Extra { None, Orthotropic, OrthotropicPitch, UnitScale, Grid };

// The c field counts only with CKind::Value; the other kinds compute the damping, read it from the
// run or keep it. A row for any descriptor must stand after the specific rows of its number, or it
// would hide them.
struct MaterialRow {
  int lo, hi;
  int desc;  // -1: any descriptor
  double E, nu, rho;  // kKeep: unchanged
  CKind cKind;
  double c;
  EKind eKind;
  Extra extra;
};

// In lookup order: the first row of the ICBC number whose descriptor matches applies; a number
// with rows but no matching row has no material for the descriptor.
const MaterialRow kMaterialRows[] = {
    {1, 1, -1, 1, 0.3, 1, CKind::TwiceBarCd, 0, EKind::Value, Extra::None},
    {6, 7, -1, 1, 0.3, 1, CKind::TwiceBarCd, 0, EKind::Value, Extra::None},
    {9, 9, -1, 1, 0.3, 1, CKind::TwiceBarCd, 0, EKind::Value, Extra::None},
    {4, 4, -1, 1, 0.3, 1, CKind::Keep, 0, EKind::Value, Extra::None},
    {5, 5, 11, 0.104, 0.3, 0.1399999473925, CKind::TwiceRhoCd, 0, EKind::Value, Extra::None},
    {5, 5, -1, kKeep, kKeep, 161.84529, CKind::Value, 2.0 * std::sqrt(25555.371291), EKind::Value,
     Extra::OrthotropicPitch},
    {8, 8, -1, 1, 0.3, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {10, 10, -1, 1, 0.3, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {15, 15, -1, 1, 0.3, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {11, 11, 1, 1, 0, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {11, 11, -1, 0.1, 0, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {112, 112, 1, 1, 0, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {112, 112, -1, 0.1, 0, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {12, 12, 101, 0.104, 0.3, kKeep, CKind::Keep, 0, EKind::PulseScaled, Extra::None},
    {12, 12, 102, 0.104, 0.3, kKeep, CKind::Keep, 0, EKind::PulseScaled, Extra::None},
    {12, 12, 1, kKeep, kKeep, kKeep, CKind::Keep, 0, EKind::Value, Extra::None},
    {12, 12, 2, kKeep, kKeep, kKeep, CKind::Keep, 0, EKind::Value, Extra::None},
    {13, 13, -1, kKeep, kKeep, 1.6, CKind::Keep, 0, EKind::Value, Extra::Orthotropic},
    {14, 14, -1, 10, 0.3, 2, CKind::Value, 0, EKind::Value, Extra::None},
    {111, 111, -1, 10, 0.3, 2, CKind::Value, 0, EKind::Value, Extra::None},
    {16, 16, -1, 1, 0.3, 1, CKind::Load0, 0, EKind::Value, Extra::UnitScale},
    {17, 17, -1, 1, 0.3, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {20, 21, -1, 1, 0.3, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {22, 22, 12, 10, 0.3, 1, CKind::Keep, 0, EKind::Value, Extra::None},
    {22, 22, 13, 0.1, 0.3, 1, CKind::Keep, 0, EKind::Value, Extra::None},
    {22, 22, 14, 10, 0.3, 10, CKind::Keep, 0, EKind::Value, Extra::None},
    {22, 22, -1, 1, 0.3, 1, CKind::Keep, 0, EKind::Value, Extra::None},
    {200, 200, 1, 1, 0.3, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {200, 200, 101, 10, 0.32, 1, CKind::Value, 1, EKind::Value, Extra::None},
    {205, 205, -1, 79.9, 0.249, 2.67, CKind::Value, 0, EKind::Value, Extra::None},
    {210, 210, 1, 65, 0.27, 2.6, CKind::Value, 0, EKind::Value, Extra::None},
    {212, 212, 1, 65, 0.27, 2.6, CKind::Value, 0, EKind::Value, Extra::None},
    {216, 216, 1, 65, 0.27, 2.6, CKind::Value, 0, EKind::Value, Extra::None},
    {228, 229, 1, 65, 0.27, 2.6, CKind::Value, 0, EKind::Value, Extra::None},
    {211, 211, 1, 57, 0, 2.28, CKind::Value, 0, EKind::Value, Extra::None},
    {213, 213, 1, 75, 0.23, 2.22, CKind::Value, 0, EKind::Value, Extra::None},
    {214, 214, 1, 11.92, 0.49, 5, CKind::Value, 0, EKind::Value, Extra::None},
    {215, 215, 1, 57, 0.3, 2.28, CKind::Value, 0, EKind::Value, Extra::None},
    {217, 217, 1, 20, 0.18, 2.4, CKind::Value, 0, EKind::Value, Extra::None},
    {218, 218, 1, 211, 0.3, 7.8, CKind::Value, 0, EKind::Value, Extra::None},
    {220, 225, 1, 10, 0.3, 2, CKind::Value, 0, EKind::Value, Extra::None},
    {226, 226, 1, 70, 0.3, 7.8, CKind::Value, 0, EKind::Value, Extra::None},
    {227, 227, 1, 190, 0.3, 8, CKind::Value, 0, EKind::Value, Extra::None},
    {230, 230, -1, 1, 0.27, 1, CKind::Value, 0, EKind::Value, Extra::None},
    {232, 232, -1, 300, 0.27, 3.985, CKind::Value, 0, EKind::Value, Extra::None},
    {400, 499, -1, 3.24, 0.33, 1.19, CKind::Value, 0, EKind::Value, Extra::None},
    {2000, 2000, -1, kKeep, kKeep, kKeep, CKind::Keep, 0, EKind::Value, Extra::Grid}};

// c is the damping and s the factor it is multiplied by when written. writeEN turns false when a
// material is given by SL_E2SPara instead, so E and nu are then not written.
struct Working {
  double E = 1.0, nu = 0.3, rho = 1.0, c = 0.0, s = 0.0;
  bool writeEN = true;
};

const std::vector<double> kOrthotropicConstants = {157.9, 9.584, 9.584, 0.32, 0.32,
                                                   0.49,  5.93,  5.93,  3.227};
const std::vector<double> kGridP9 = {1.579, 9.584, 9.584, 0.32, 0.32, 0.49, 5.93, 5.93, 3.227};


// ---- incident-wave materials of the test problems, when no layer matches ----

enum class IncidentC { Value, Load0, Load0OrDefault };

struct IncidentRow {
  int lo, hi;
  int desc;  // -1: any other descriptor (start values)
  double E, nu, rho;
  IncidentC cKind;
  double c;
};

const IncidentRow kIncidentRows[] = {
    {1001, 1001, 1, 16, 0.44, 11.34, IncidentC::Value, 0},
    {1001, 1001, 2, 0.05, 0.47, 2.3, IncidentC::Load0OrDefault, 0},
    {1001, 1001, -1, 1, 0.3, 1, IncidentC::Value, 0},
    {1002, 1002, 1, 320, 0, 7.954, IncidentC::Value, 0},
    {1005, 1005, 1, 3, 0.4, 1.2, IncidentC::Load0, 0},
    {1007, 1007, 1, 16, 0.3, 11.34, IncidentC::Load0, 0},
    {1009, 1009, 1, 1.381, 0.35, 1.161, IncidentC::Load0, 0},
    {1010, 1013, 1, 320, 0, 8, IncidentC::Value, 0},
    {1010, 1010, 2, 2.2, 0, 1.1, IncidentC::Value, 0},
    {1011, 1011, 2, 1, 0, 1.1, IncidentC::Value, 0},
    {1012, 1012, 2, 0.2, 0, 1.1, IncidentC::Value, 0},
    {1013, 1013, 2, 0.02, 0, 1.1, IncidentC::Value, 0}};

// ICBC 2000: the material follows the descriptor's symmetry kind, parameter kind and plane mode.
void applyGridMaterial(const std::map<int, vTensor<int>>& flags, const GPDescriptor& desc,
                       std::map<int, vTensor<double>>& properties, Working& w) {
  const int symmetry = solidFlagOf(flags, SLLocAxes, desc);
  const int kind = solidFlagOf(flags, SLE2SParaT, desc);
  const int planeMode = solidFlagOf(flags, SLPlaneM, desc);
  const bool plane = planeMode == slpm_planeStrain || planeMode == slpm_planeStress;
  switch (symmetry) {
    case 0:
      // Kind 0 gives E and nu both as scalars and in the vector; kind 1 gives the vector alone, so
      // writeEN is cleared.
      if (kind == 0) {
        w.E = 0.8;
        w.nu = 0.3;
        setE2SParaEntries(properties, {0.8, 0.3});
      } else if (kind == 1) {
        w.writeEN = false;
        setE2SParaEntries(properties, {10, 20});
      }
      w.rho = 2;
      w.c = 0;
      return;
    case 1:
      // Plane modes take four constants, which go into the first places of the 9-entry vector;
      // other modes take all nine. The two kinds differ in the fourth plane constant, and c is
      // left as it came.
      if (kind == 0) setE2SParaEntries(properties, plane ? std::vector<double>{1.579, 9.584, 0.32, 5.93} : kGridP9);
      if (kind == 1) setE2SParaEntries(properties, plane ? std::vector<double>{1.579, 9.584, 0.32, 3.227} : kGridP9);
      w.writeEN = false;
      w.rho = 1.6;
      return;
    case 2:
      if (kind == 0) setE2SParaEntries(properties, {1.579, 9.584, 0.32, 0.32, 5.93});
      if (kind == 1) setE2SParaEntries(properties, {1.579, 9.584, 0.32, 0.49, 5.93});
      w.writeEN = false;
      w.rho = 1.6;
      return;
    case 3:
      if (kind == 0) QB_FATAL("NOT IMPLEMENTED.");
      // The flag table gives ICBC 2000 symmetry kind 3 and parameter kind 1, which leads here. The
      // six constants fill the vector below 3-D; in 3-D it has 21 entries and the other 15 stay 0.
      if (kind == 1) setE2SParaEntries(properties, {10, 40, 50, 20, 60, 30});
      w.writeEN = false;
      w.rho = 1;
      return;
    default:
      return;
  }
}

// Applies the first row that fits the ICBC number and descriptor flag to w; kKeep and CKind::Keep
// leave what earlier steps put there. A number without rows passes through unchanged, which is how
// ICBC 1001 keeps its incident-wave material. A number that has rows but none for the flag stops,
// for instance ICBC 210 with flag 2.
void applyBuiltInMaterial(SLSubConfig& sub, const GPDescriptor& desc,
                          const std::map<int, vTensor<int>>& flags, int icbc,
                          std::map<int, vTensor<double>>& properties, Working& w) {
  const int flag = desc.getFlag();
  bool icbcListed = false;
  for (const MaterialRow& row : kMaterialRows) {
    if (icbc < row.lo || icbc > row.hi) continue;
    icbcListed = true;
    if (row.desc != -1 && row.desc != flag) continue;
    PhyConfig& run = sub.runConfig();
    if (!std::isnan(row.E)) w.E = row.eKind == EKind::PulseScaled ? row.E * run.pulseParameter : row.E;
    if (!std::isnan(row.nu)) w.nu = row.nu;
    if (!std::isnan(row.rho)) w.rho = row.rho;
    switch (row.cKind) {
      case CKind::Keep:
        break;
      case CKind::Value:
        w.c = row.c;
        break;
      case CKind::TwiceBarCd:
        w.c = 2.0 * computeDilatationalWaveSpeed(1, 0.3, 1, slpm_3D, 3);
        break;
      case CKind::TwiceRhoCd:
        // Uses the E, nu and rho just assigned, so it has to come after them; TwiceBarCd above
        // takes fixed values instead.
        w.c = 2.0 * w.rho * computeDilatationalWaveSpeed(w.rho, w.nu, w.E, slpm_3D, 3);
        break;
      case CKind::Load0:
        w.c = run.loadParameters[0];
        break;
    }
    switch (row.extra) {
      case Extra::None:
        break;
      case Extra::OrthotropicPitch:
        // This changes the run configuration itself, so the value stays after this descriptor is
        // done. Falling through then applies the same axes and constants as ICBC 13.
        run.pitchFactor = 1.001;
        [[fallthrough]];
      case Extra::Orthotropic:
        w.writeEN = false;
        setVector(properties, SLPrincAxes0, {std::cos(0.0), std::sin(0.0), 0.0});
        setVector(properties, SLPrincAxes1, {-std::sin(0.0), std::cos(0.0), 0.0});
        setE2SParaEntries(properties, kOrthotropicConstants);
        break;
      case Extra::UnitScale:
        // Overrides the scale taken from the run, so load parameter 0 enters the damping unscaled
        // even when scaleParameter is 0.
        w.s = 1.0;
        break;
      case Extra::Grid:
        applyGridMaterial(flags, desc, properties, w);
        break;
    }
    return;
  }
  if (!icbcListed) return;
  if (icbc == 12) QB_FATAL("invalid material property options\n");
  QB_FATAL("Material cannot be found\n");
}

// The material of a layer of the incident-wave configuration, of its interior-material map, or of
// the incident-wave test problems.
void applyIncidentMaterial(SLSubConfig& sub, const IncidentWaveC& wave, const GPDescriptor& desc,
                           int icbc, Working& w) {
  if (wave.matPropsInput != 3) QB_FATAL("Values entered for solid should  be in E, rho format\n");
  const int flag = desc.getFlag();
  GPDescriptor compared = desc;
  // With a homogenised cell, every flag but 1001 and 1003 is matched as 1002. Only the copy
  // changes; the tests on desc and flag below still see the original.
  if (wave.makeUnitCellHomog) compared.setFlag(flag == 1001 || flag == 1003 ? flag : 1002);
  PhyConfig& run = sub.runConfig();
  for (int k = 0; k < 3; ++k) {
    if (!(compared == wave.interiorFlags[static_cast<std::size_t>(k)])) continue;
    // The mode selects one of the densities kept per layer, so it is checked before it indexes
    // them.
    QB_CHECK(wave.wmode >= 0 && wave.wmode < 3,
             "the wave mode " + std::to_string(wave.wmode) + " of the incident wave is not 0, 1 or 2\n");
    w.E = wave.E[static_cast<std::size_t>(k)];
    w.nu = wave.nu[static_cast<std::size_t>(k)];
    w.rho = wave.rho[static_cast<std::size_t>(k)][static_cast<std::size_t>(wave.wmode)];
    w.c = 0.0;
    if (wave.lossActive[static_cast<std::size_t>(k)] && static_cast<int>(wave.lossPara.size()) > k)
      w.c = wave.lossPara[static_cast<std::size_t>(k)];
    if (icbc == 1003 && desc == wave.interiorFlags[1]) {
      w.c = 1.0;
      switchDampingOn(sub);
    } else if (icbc == 1006 || icbc == 1008) {
      w.c = flag == 1002 ? run.loadParameters[0] : 0.0;
      switchDampingOn(sub);
    }
    w.s = 1.0;
    return;
  }
  w.s = 1.0;
  if (!wave.interiorMatDesc2Props.empty()) {
    // Once the map has entries it is the only source left: a flag it lacks stops instead of going
    // on to the table. The lookup uses the descriptor's own flag, not the homogenised one.
    const auto found = wave.interiorMatDesc2Props.find(flag);
    if (found == wave.interiorMatDesc2Props.end())
      QB_FATAL("Could not find the material with the new format");
    w.E = found->second.youngsModulus;
    w.rho = found->second.density;
    w.nu = found->second.poissonRatio;
    w.c = found->second.damping;
    return;
  }
  if (icbc <= 1000) return;
  bool listed = false;
  for (const IncidentRow& row : kIncidentRows) {
    if (icbc < row.lo || icbc > row.hi) continue;
    listed = true;
    if (row.desc != -1 && row.desc != flag) continue;
    w.E = row.E;
    w.nu = row.nu;
    w.rho = row.rho;
    switch (row.cKind) {
      case IncidentC::Value:
        w.c = row.c;
        break;
      case IncidentC::Load0:
        w.c = run.loadParameters[0];
        break;
      case IncidentC::Load0OrDefault:
        // A load parameter of 1 stands for the default sqrt(0.115) / 10, about 0.0339; other
        // values are the damping themselves, 0 included.
        w.c = std::fabs(run.loadParameters[0] - 1.0) < 1e-12 ? std::sqrt(0.115) / 10.0
                                                             : run.loadParameters[0];
        break;
    }
    return;
  }
  // Reached when no row fits. A number outside the table and a listed number with an unlisted
  // flag, such as 1002 with flag 2, stop with different messages.
  if (!listed) QB_FATAL("Add values for internal parts of the mid section\n");
  console() << "matIndex\t" << flag << '\n';
  QB_FATAL("Material property must have already been set\n");
}

}  // namespace

namespace {

// The scalar under key; a missing or empty entry stops naming the descriptor and the key.
template <class T, class KeyName>
T scalarEntryOf(const std::map<int, vTensor<T>>& entries, int key, const GPDescriptor& desc,
                const char* kind) {
  // An entry may exist and still be empty, as the descriptor-data step of
  // getSolidMaterialProperties can leave it; both cases stop here. KeyName serves just to print
  // the key by its enumeration and cannot be deduced, so callers name it.
  const auto found = entries.find(key);
  if (found == entries.end() || found->second.isEmpty()) {
    std::ostringstream name;
    name << static_cast<KeyName>(key);
    QB_FATAL("the solid material of descriptor " + descriptorText(desc) + " has no " + kind + " " +
             name.str() + "\n");
  }
  return found->second();
}

}  // namespace

int solidFlagOf(const std::map<int, vTensor<int>>& flags, int key, const GPDescriptor& desc) {
  return scalarEntryOf<int, SLMaterialFlagKey>(flags, key, desc, "flag");
}

double solidPropertyOf(const std::map<int, vTensor<double>>& properties, int key,
                       const GPDescriptor& desc) {
  return scalarEntryOf<double, SLMaterialPropertyKey>(properties, key, desc, "property");
}

// Descriptor data and anti-plane shear leave early. Otherwise the plane mode is settled by
// overwriting: the dimension default or the wave's pm, then uniform stress or the evaluator, then
// the ICBC row, and finally slpm_1D in one dimension. ICBC 14 in 2-D therefore gets mode 2 even
// with a uniform stress.
void getSolidMaterialFlags(const SLSubConfig& sub, const GPDescriptor& desc, int icbcNumber,
                           const FlagDataEntry* flagData, std::map<int, vTensor<int>>& flags,
                           int d) {
  (void)flagData;
  if (icbcNumber == 0 && sub.descData.isFlagDataNumberZero2()) {
    for (int key = 0; key < SLMaterialFlagKey_SIZE; ++key) {
      vTensor<int> value;
      // The data may cover just some keys; those without a value take the default, so every key
      // ends up with an entry.
      if (sub.descData.evaluateFlagData(desc, nullptr, key, value, d) && !value.isEmpty()) {
        flags[key] = value;
      } else {
        flags[key] = intScalar(key == SLPlaneM ? dimensionDefaultPlaneMode(d) : 0);
      }
    }
    return;
  }
  if (isAntiPlane(sub)) {
    const int values[SLMaterialFlagKey_SIZE] = {slpm_antiPlane, 0, 0, 0, 0};
    for (int key = 0; key < SLMaterialFlagKey_SIZE; ++key) flags[key] = intScalar(values[key]);
    return;
  }
  int m = sub.incidentWave ? sub.incidentWave->pm : dimensionDefaultPlaneMode(d);
  if (sub.uniStress.active) {
    m = d == 1 ? slpm_1D : (sub.uniStress.planeStrain ? slpm_planeStrain : slpm_planeStress);
  } else if (const InhomogeneousFunctionEvaluator* evaluator =
                 sub.runConfig().fakeInhomogeneousData.get()) {
    m = evaluator->isPlaneStrain ? slpm_planeStrain : slpm_planeStress;
  }
  int o = 0, h = 0;
  for (const FlagRow& row : kFlagRows) {
    if (icbcNumber < row.lo || icbcNumber > row.hi) continue;
    m = row.planeMode;
    o = row.symmetry >= 0 ? row.symmetry : symmetryByDescriptor(icbcNumber, desc.getFlag());
    h = row.homogeneity;
    break;
  }
  flags[SLPlaneM] = intScalar(d == 1 ? slpm_1D : m);
  flags[SLLocAxes] = intScalar(o);
  flags[SLPrincAxT] = intScalar(0);
  flags[SLHomoT] = intScalar(h);
  flags[SLE2SParaT] = intScalar(h);
}

// Steps 1, 2 and 7 write their properties and return; the others work on w, each overriding the
// one before, and step 9 writes it. The flags must be those of the same descriptor, since the
// symmetry kind is read from them. Keys that a path does not write keep what the map held.
void getSolidMaterialProperties(SLSubConfig& sub, const GPDescriptor& desc,
                                const std::map<int, vTensor<int>>& flags, int icbcNumber,
                                const FlagDataEntry* flagData,
                                std::map<int, vTensor<double>>& properties, int d) {
  (void)flagData;
  PhyConfig& run = sub.runConfig();
  // 1. The descriptor data give the properties themselves.
  if (icbcNumber == 0 && sub.descData.isFlagDataNumberZero1()) {
    std::vector<int> items;
    for (int key = 0; key < SLMaterialPropertyKey_SIZE; ++key) items.push_back(key);
    std::vector<bool> bits;
    std::map<int, vTensor<double>> values;
    sub.descData.evaluateFlagDataList(desc, nullptr, items, bits, values, d);
    for (auto& entry : values)
      if (!entry.second.isEmpty()) properties[entry.first] = entry.second;
    // Creates an empty entry for each key the data gave no value for, so that all keys exist;
    // solidPropertyOf still stops on an empty one.
    for (int key : items) properties[key];
    return;
  }
  // 2. The reference solution.
  if (sub.phyExactRefSlnsMode == 1) {
    // The defaults of the record serve where no branch sets a value: in the last branch E = 1, nu
    // = 0.3 and rho = 1 stay and the damping is load parameter 0. This step returns without
    // writing axes, shear factors or SL_E2SPara.
    Working w;
    if (icbcNumber == 11 || icbcNumber == 112) {
      w.E = desc.getFlag() == 1 ? 1.0 : 0.1;
      w.nu = 0.0;
      w.rho = 1.0;
      w.c = 0.0;
    } else if (sub.refSln.pdeNonElliptic) {
      sub.refSln.getSolidMaterialConstants(w.E, w.nu, w.rho, w.c);
    } else {
      w.c = run.loadParameters[0];
    }
    if (isAntiPlane(sub)) w.nu = -1.0;
    setScalar(properties, SL_E, w.E);
    setScalar(properties, SL_nu, w.nu);
    setScalar(properties, SL_rho0, w.rho);
    setScalar(properties, SL_dampingCoef, w.c);
    return;
  }
  // 3. Start values.
  Working w;
  // The sign is dropped and a tiny scale counts as none: -0.01 gives 0.01, 1e-6 gives 0.
  w.s = std::fabs(run.scaleParameter);
  if (w.s < 4e-6) w.s = 0.0;
  // 4. Incident-wave layers.
  if (const IncidentWaveC* wave = sub.incidentWave.get()) applyIncidentMaterial(sub, *wave, desc, icbcNumber, w);
  // 5. Uniform stress or the run's evaluator.
  if (sub.uniStress.active) {
    w.E = sub.uniStress.E;
    w.nu = sub.uniStress.nu;
    w.rho = sub.uniStress.rho;
  } else if (const InhomogeneousFunctionEvaluator* evaluator = run.fakeInhomogeneousData.get()) {
    w.E = evaluator->E;
    w.nu = evaluator->nu;
    w.rho = evaluator->rho;
  }
  // 6. The parameter vector, sized by the symmetry kind.
  const int symmetry = solidFlagOf(flags, SLLocAxes, desc);
  // Entry counts for symmetry kinds 0 to 3. The last is the number of independent constants of a
  // symmetric matrix, 3 * 4 / 2 = 6 or, in 3-D, 6 * 7 / 2 = 21. Writing zeros here also keeps
  // constants of an earlier call from surviving.
  const int lengths[4] = {2, 9, 5, d == 3 ? 21 : 6};
  if (symmetry >= 0 && symmetry <= 3)
    setVector(properties, SL_E2SPara, std::vector<double>(static_cast<std::size_t>(lengths[symmetry]), 0.0));
  // 7. Anti-plane shear: a unit shear modulus.
  if (isAntiPlane(sub)) {
    setScalar(properties, SL_E, 1.0);
    setScalar(properties, SL_nu, -1.0);
    setScalar(properties, SL_rho0, 1.0);
    setScalar(properties, SL_dampingCoef, 0.0);
    return;
  }
  // 8. Axes, shear factors and the built-in materials.
  setVector(properties, SLPrincAxes0, {1, 0, 0});
  setVector(properties, SLPrincAxes1, {0, 1, 0});
  setScalar(properties, SL_shearFactorXZ, 1.0);
  setScalar(properties, SL_shearFactorYZ, 1.0);
  // Comes after the axes, which the orthotropic materials overwrite, and after the vector is
  // sized, which they fill.
  applyBuiltInMaterial(sub, desc, flags, icbcNumber, properties, w);
  // 9. Final writes.
  if (w.writeEN) {
    setScalar(properties, SL_E, w.E);
    setScalar(properties, SL_nu, w.nu);
  }
  setScalar(properties, SL_rho0, w.rho);
  if (sub.incidentWave) {
    // An incident-wave run takes its damping unscaled. The configuration value wdamp is looked up
    // just for flag 1, and for flag 1002 with ICBC 1000; a negative return keeps c.
    w.s = 1.0;
    const int flag = desc.getFlag();
    double wdamp = 0.0;
    if ((flag == 1 || (icbcNumber == 1000 && flag == 1002)) &&
        configMakerInstance.getValue("wdamp", wdamp) >= 0)
      w.c = wdamp;
  }
  // Comes after the other sources of c, so constant viscous damping replaces the table value and
  // wdamp alike; it is still multiplied by s.
  if (run.pdePseudoTimeMngr.visDmpT == vdmp_const) w.c = run.pdePseudoTimeMngr.visousDampingPara0;
  if (run.slabInstant != nullptr) w.s = 1.0;
  // With no override above, ICBC 200 with flag 101 has c = 1: a run scale of 0.5 writes 0.5, a
  // scale of 0 writes 0.
  setScalar(properties, SL_dampingCoef, w.c * w.s);
  setScalar(properties, SL_shearFactorXZ, 1.0);
  setScalar(properties, SL_shearFactorYZ, 1.0);
}

}  // namespace qb

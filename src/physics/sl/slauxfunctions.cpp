/*
 * Supplies linear-elastic helpers: a uniform stress or strain-rate load with its boundary and
 * initial values, point maps between strain and stress, the stress divergence, and fields taken
 * from exact solutions. The load is filled by read, then setUp turns its entries into matching
 * stress and strain rates, which the value queries use, so setUp must run before them. The point
 * maps write values into a PhyElementFields and, when the flags ask, derivative entries as
 * weighted sums of input components. The exact-solution functions fill the caller's map in stages:
 * displacement, then the state built from first derivatives, then the divergence and source.
 */
#include "physics/sl/slauxfunctions.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/sinemodefields.h"
#include "physics/sl/slgenmaterialpropsexactparams.h"
#include "physics/sl/slphysics.h"
#include "config/voigtmaps.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slpointlaws.h"
#include "physics/sl/slstiffness.h"

namespace qb {

namespace {

// Indexed by the enum value, both when a name is printed and when readRampType searches for a
// word, so the order here must follow the order of base_input_type.
constexpr const char* kBaseInputTypeNames[base_input_type_SIZE] = {"none", "rel_a", "wave_time",
                                                                   "absolute"};
// Position i is also the index into dirVal, strsEntry, stnRate and stsRate, and the names double
// as the input keys of the block.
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
  // The check precedes the lookup because the table access itself has no bounds test.
  if (value < 0 || value >= base_input_type_SIZE)
    QB_FATAL("Invalid 'base_input_type' enumeration ::[" + std::to_string(value) + "].\n");
  return kBaseInputTypeNames[value];
}

std::ostream& operator<<(std::ostream& out, base_input_type value) {
  return out << baseInputTypeName(static_cast<int>(value));
}

// Matches the word against the name table and stores the matching index; rampTypeOut is left
// untouched when nothing matches, and the run stops with the offending word printed.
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

// Only stores what the block contains; the derived stiffness, rates and start level stay stale
// until setUp runs.
std::istream& SLUniStress::read(std::istream& in) {
  KeywordBlock block("uniStress block");
  block.words(BlockTokens::Commented)
      .values(BlockValues::Typed)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"),
               BlockFailure("invalid file format for reading double\n"))
      .endOfInput(BlockFailure("invalid file format for reading double\n"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"));
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the handler runs later, inside block.read, when the
    // loop variable no longer exists.
    block.key(kComponentNames[i], [this, i](std::istream& s) {
      readSwitchWord(s, kComponentNames[i], [this, i](bool v) { strsEntry[i] = v; });
      // Each component key takes two words: the switch, then the number. With "xx y 2.5" the value
      // 2.5 is a stress entry for xx, with "xx n 2.5" it is a strain entry.
      dirVal[i] = readValueOrFatal<double>(s);
    });
  }
  block.key("applyTractionFreeBC", [this](std::istream& s) {
    readSwitchWord(s, "applyTractionFreeBC", [this](bool v) { applyTractionFreeBC = v; });
  });
  block.key("E", E).marks(materialGiven).key("rho", rho).marks(materialGiven).key("t0", t0);
  // The magnitude is kept because setUp compares sigma0 with the largest absolute stress rate and
  // treats only a positive value as given.
  block.key("sigma0", [this](std::istream& s) { sigma0 = std::fabs(readValueOrFatal<double>(s)); });
  block.key("rampType", [this](std::istream& s) { readRampType(s, rampType); });
  block.key("rampValue", rampValue).key("nu", nu).marks(materialGiven);
  block.key("planeStrain", [this](std::istream& s) {
    readSwitchWord(s, "planeStrain", [this](bool v) { planeStrain = v; });
  });
  block.read(in);
  return in;
}

// Works in a fixed order: stiffness, then the missing half of the rates, then the traction-free
// direction, then the start time, and last the ramp, which overrides the start time. Each step
// reads results of the ones before it.
void SLUniStress::setUp() {
  if (planeStrain) {
    // Plane strain stiffness. The factor 1 - 2 nu is zero at nu = 0.5, so nu must stay away from
    // that value here. For E = 1 and nu = 0.25, f = 1.6, A = 1.2 and B = 0.4.
    const double f = E / (1.0 + nu) / (1.0 - 2.0 * nu);
    A = (1.0 - nu) * f;
    B = nu * f;
  } else {
    A = E / (1.0 - nu * nu);
    B = nu * A;
  }
  // The shear modulus doubled, because the shear entry is the tensor component exy and not the
  // engineering strain 2 exy.
  C = E / (1.0 + nu);
  // Inverts the 2 by 2 normal block [A B; B A]. With A = 1.2 and B = 0.4, d = 1.28, so Ap = 0.9375
  // and Bp = -0.3125.
  const double d = A * A - B * B;
  Ap = A / d;
  Bp = -B / d;

  // Shear is decoupled from the normal components, so it is settled alone: a stress entry is
  // divided by C, a strain entry is taken as it is, and the stress rate then follows from the
  // strain rate either way.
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
    // Mixed entry: stress is known in x and strain in y, so the first row is solved for the x
    // strain and the second row then gives the y stress. With A = 1.2, B = 0.4, d0 = 0 and d1 = 1,
    // the x strain rate is -1/3 and the y stress rate about 1.067.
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

  // Reset on every call so that no direction from an earlier set-up survives when the condition is
  // dropped.
  tractionFreeDir = -1;
  const double m = std::max({std::fabs(stsRate[0]), std::fabs(stsRate[1]), std::fabs(stsRate[2])});
  if (applyTractionFreeBC) {
    // The tolerance is relative to the largest stress rate. A shear rate at or above it cancels
    // the traction-free option, since the faces would then carry shear traction. With all rates
    // zero the tolerance is zero too, the test 0 >= 0 holds and the option is also dropped.
    // Otherwise 0 or 1 names the axis whose normal stress vanishes, and 2 means both normal
    // stresses are present.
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
  // A stress level takes precedence over a given t0; the other quantity is derived so that sigma0
  // = t0 * m holds. For a largest rate m = 2, sigma0 = 6 gives t0 = 3. If neither is positive,
  // both become zero and the load starts at time zero.
  if (sigma0 > 0.0) {
    t0 = sigma0 / m;
  } else if (t0 > 0.0) {
    sigma0 = t0 * m;
  } else {
    t0 = 0.0;
    sigma0 = 0.0;
  }
  active = true;

  // The rampOn test makes the scaling below happen once: a second setUp call would otherwise
  // divide rampValue again.
  if (!rampOn && rampType != bit_none) {
    rampOn = true;
    if (rampType == bit_rel_a) {
      // Turns a strain-like amount into a time by dividing it by the larger normal strain rate.
      // With rampValue 0.01 and rates 2 and -5 the ramp lasts 0.002.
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
    // The last two columns are the strain and stress reached at t0; they print as zero for a load
    // whose ramp was set up, because setUp resets t0 in that case.
    out << "fld\t" << kComponentNames[i] << "\t" << "dirVal\t" << dirVal[i] << "\t"
        << "strsEntry\t" << strsEntry[i] << "\t" << "stnRate\t" << stnRate[i] << "\t"
        << "stsRate\t" << stsRate[i] << "\t" << "stn(t0)\t" << stnRate[i] * t0 << "\t"
        << "sts(t0)\t" << stsRate[i] * t0 << '\n';
  }
  out << "t0\t" << t0 << "\t" << "sigma0\t" << sigma0 << "\t" << "applyTractionFreeBC\t"
      << applyTractionFreeBC << "\t" << "tractionFreeDir\t" << tractionFreeDir << '\n';
}

// The velocity is the strain rate applied to the position, with the same shear rate in both
// components, so the field has no rotation and vanishes at the origin.
void SLUniStress::rampedVelocity(double x, double y, double t, double& vx, double& vy) const {
  vx = stnRate[0] * x + stnRate[2] * y;
  vy = stnRate[2] * x + stnRate[1] * y;
  if (rampOn && t < rampValue) {
    const double s = t / rampValue;
    // Cubic ramp 3s^2 - 2s^3, which runs from 0 to 1 with zero slope at both ends, so the velocity
    // joins the constant level without a jump in acceleration. At s = 0.25 the factor is 0.15625,
    // at s = 0.5 it is 0.5.
    const double factor = (3.0 - 2.0 * s) * s * s;
    vx *= factor;
    vy *= factor;
  }
}

// Fills two values in the frame of the side: first the component along the outward normal, then
// the one along the tangent a quarter turn counterclockwise from it. Kind 0 marks a velocity value
// and kind 1 a traction, and the tractions set here are zero.
void SLUniStress::getBoundaryValues(double x, double y, double t, std::vector<double>& values,
                                    std::vector<int>& kinds, int side, int dim) const {
  values.assign(2, 0.0);
  kinds.resize(2);
  double vx = 0.0, vy = 0.0;
  rampedVelocity(x, y, t, vx, vy);
  // Side numbers depend on dim. In 2D, side 2 faces -y, 3 faces +x, 4 faces +y and 5 faces -x; in
  // 1D only 3 (+x) and 2 (-x) are used, and -1 keeps the y sides from matching a real side number.
  const int m = dim == 1 ? -1 : 2;
  const int l = dim == 1 ? -1 : 4;
  const int h = dim == 1 ? 2 : 5;
  auto set = [&](int k0, int k1, double v0, double v1) {
    kinds[0] = k0;
    kinds[1] = k1;
    values[0] = v0;
    values[1] = v1;
  };

  // Velocity on each side. For the side facing -y the normal is (0, -1) and the tangent (1, 0),
  // which gives the pair (-vy, vx). An unknown side number gets zero velocity.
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
    // The x stress vanishes, so both sides facing x are free of traction; the y sides are driven
    // by their normal velocity with zero shear traction, which lets them slide.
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
    // The same arrangement with the axes exchanged: the y sides are free and the x sides are
    // driven.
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
    // Both normal stresses are present, so no side is fully free: each one gets its normal
    // velocity and zero shear traction.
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
    // Reached when the option is on but setUp has not chosen a direction.
    default:
      console() << "tractionFreeDir\t" << tractionFreeDir << '\n';
      QB_FATAL("Invalid tractionFreeDir\n");
  }
}

// Each output pointer may be null, and only the requested fields are written. With zeroUnderRamp
// set, a ramped load reports a body at rest and free of stress.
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
  // The load is treated as having run at a constant rate for t0 before time zero. Displacement,
  // strain and stress therefore scale with T while the velocity does not; with t0 = 3 and t = 1,
  // displacement is four times the velocity.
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

// ---- Field kernels ----

namespace qb {

namespace {

// A linear map between the components of two tensors of one side: out[r] = sum_c K[r][c] in[c].
// Components are index pairs; vectors use the first index only.
struct ComponentMap {
  int nOut = 0;
  // The number of used entries of inC and of columns of K; the rest of the fixed arrays is
  // ignored.
  int nIn = 0;
  int outOrder = 2;  // 1: a vector of crdSpaceDim entries, 2: a symmetric tensor
  int dim = 0;
  std::array<std::array<int, 2>, 6> outC{};
  std::array<std::array<int, 2>, 6> inC{};
  // Starts at zero, which the antiplane map relies on: it fills only the diagonal.
  std::array<std::array<double, 6>, 6> K{};
};

// The symmetric components of dimension d in the order xx, yy (zz), then xy (xz, yz); the order of
// the isotropic maps.
void isotropicComponents(int d, std::array<std::array<int, 2>, 6>& c, int& n) {
  if (d == 1) {
    c[0] = {{0, 0}};
    n = 1;
  } else if (d == 2) {
    c[0] = {{0, 0}};
    c[1] = {{1, 1}};
    c[2] = {{0, 1}};
    n = 3;
  } else {
    c[0] = {{0, 0}};
    c[1] = {{1, 1}};
    c[2] = {{2, 2}};
    c[3] = {{0, 1}};
    c[4] = {{0, 2}};
    c[5] = {{1, 2}};
    n = 6;
  }
}

// The Voigt components of dimension d: (0,0), (1,1), (0,1) or (0,0), (1,1), (2,2), (1,2), (0,2),
// (0,1).
void voigtComponents(int d, std::array<std::array<int, 2>, 6>& c, int& n) {
  if (d == 1) {
    c[0] = {{0, 0}};
    n = 1;
  } else if (d == 2) {
    for (int v = 0; v < 3; ++v) c[static_cast<std::size_t>(v)] = {{kVoigtPairs2D[v][0], kVoigtPairs2D[v][1]}};
    n = 3;
  } else {
    for (int v = 0; v < 6; ++v) c[static_cast<std::size_t>(v)] = {{kVoigtPairs3D[v][0], kVoigtPairs3D[v][1]}};
    n = 6;
  }
}

// The flags pack two requests, the value in the lowest byte and the derivative in the next one. 1
// asks for the value, 256 for the derivative and 257 for both; a byte other than 1 counts as not
// asked here.
bool valueAsked(int flags) { return (flags & 0xff) == 1; }
bool derivativeAsked(int flags) { return ((flags >> 8) & 0xff) == 1; }

// Sources and weights of one derivative entry, kept between calls: the kernels run per point.
struct EntryScratch {
  std::vector<PhyFldCComponent> sources;
  std::vector<double> weights;
  std::vector<PhyFldCComponent> targets;
  // The largest list built from this scratch has 27 entries, three directions times nine index
  // pairs in 3D, so these reservations spare the loops from reallocating.
  EntryScratch() {
    sources.reserve(32);
    weights.reserve(64);
    targets.reserve(8);
  }
};
EntryScratch& entryScratch() {
  // One instance per thread. Callers clear the lists before filling them and must finish with them
  // before another user of the scratch runs, since all users on a thread share the same buffers.
  thread_local EntryScratch scratch;
  return scratch;
}

// Gives the output its shape unless it has it already (an existing tensor is rewritten in place).
vTensor<double>& shapedOutput(PhyElementFields& fields, const PhyFldC& key, int e_Index, int order,
                              int dim) {
  vTensor<double>& out = fields.getFieldValue(key, e_Index);
  const tTensorType type = order == 2 ? tenSYM : tenFULL;
  // An output is reshaped if it is empty or differs in order, storage type or extent. A scalar
  // (order 0) has no extents to compare, so the loop is skipped for it.
  bool reshape = out.isEmpty() || out.getOrder() != order || out.tensorType != type;
  if (!reshape && order > 0) {
    const int* dims = out.data->dimensionEntries();
    for (int k = 0; k < order; ++k)
      if (dims[k] != dim) reshape = true;
  }
  if (reshape) out.setOrderDimType(order, dim, type);
  return out;
}

// The output of a map that writes every component: the entry key held at the holder's last point
// comes back and keeps its storage when it has the shape and shares nothing.
vTensor<double>& rewrittenOutput(PhyElementFields& fields, const PhyFldC& key, int e_Index,
                                 int order, int dim) {
  vTensor<double>& kept = fields.atIndex(e_Index).eVals->reuse(key);
  // Clearing detaches the output from storage it shares with another tensor, which the write below
  // would otherwise change as well.
  if (kept.sharesStorage()) kept.clear();
  return shapedOutput(fields, key, e_Index, order, dim);
}

double componentOf(const vTensor<double>& t, int order, const std::array<int, 2>& c) {
  return order == 2 ? t(c[0], c[1]) : t(c[0]);
}

// Applies one map in two independent parts: the value out = K in, and the derivative entries, for
// which K supplies the weights because the map is linear. Callers that compute the value by
// another kernel pass value as false and use only the second part.
void applyComponentMap(PhyElementFields& fields, int e_Index, const PhyFldC& inKey,
                       const PhyFldC& outKey, const ComponentMap& m, bool value, bool derivative,
                       int derivativeMode) {
  if (value) {
    const vTensor<double>& in = fields.getFieldValue(inKey, e_Index);
    vTensor<double>& out = rewrittenOutput(fields, outKey, e_Index, m.outOrder, m.dim);
    // Input and output have the same order, so outOrder also decides how the input is indexed.
    const int inOrder = m.outOrder;
    // Each input component is read once.
    std::array<double, 6> x;
    for (int c = 0; c < m.nIn; ++c)
      x[static_cast<std::size_t>(c)] = componentOf(in, inOrder, m.inC[static_cast<std::size_t>(c)]);
    for (int r = 0; r < m.nOut; ++r) {
      double sum = 0.0;
      for (int c = 0; c < m.nIn; ++c)
        sum += m.K[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] *
               x[static_cast<std::size_t>(c)];
      const std::array<int, 2>& oc = m.outC[static_cast<std::size_t>(r)];
      if (m.outOrder == 2)
        out(oc[0], oc[1]) = sum;
      else
        out(oc[0]) = sum;
    }
  }
  if (!derivative) return;
  // If the value was not asked for, the output may not exist yet; it is given its shape before
  // derivative entries refer to its components.
  if (!fields.hasValue(outKey, e_Index)) shapedOutput(fields, outKey, e_Index, m.outOrder, m.dim);
  // Every output component combines the same input components: one call for all of them finds
  // the inputs' rows once. Row r of the weights is K's row r. At most six components each way:
  // the lists live on the stack.
  std::array<PhyFldCComponent, 6> sources;
  std::array<PhyFldCComponent, 6> targets;
  std::array<double, 36> weights;
  for (int c = 0; c < m.nIn; ++c) {
    const std::array<int, 2>& ic = m.inC[static_cast<std::size_t>(c)];
    PhyFldCComponent& src = sources[static_cast<std::size_t>(c)];
    if (m.outOrder == 2)
      src.set(e_Index, inKey.phyF, inKey.cT, ic[0], ic[1]);
    else
      src.set(e_Index, inKey.phyF, inKey.cT, ic[0]);
  }
  for (int r = 0; r < m.nOut; ++r) {
    // Rows are packed with stride nIn and not with the array width of six: for nIn = 3, row 1 and
    // column 2 land at index 5.
    for (int c = 0; c < m.nIn; ++c)
      weights[static_cast<std::size_t>(r * m.nIn + c)] =
          m.K[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    const std::array<int, 2>& oc = m.outC[static_cast<std::size_t>(r)];
    PhyFldCComponent& target = targets[static_cast<std::size_t>(r)];
    if (m.outOrder == 2)
      target.set(e_Index, outKey.phyF, outKey.cT, oc[0], oc[1]);
    else
      target.set(e_Index, outKey.phyF, outKey.cT, oc[0]);
  }
  // Both calls take the same lists; mode 1 selects the plain combination, and any other mode the
  // one that works across sides.
  if (derivativeMode == 1)
    fields.setDValueComponentCombinations(targets.data(), m.nOut, sources.data(), weights.data(),
                                          m.nIn, e_Index);
  else
    fields.setDValueComponentCombinationsAcrossSides(targets.data(), m.nOut, sources.data(),
                                                     weights.data(), m.nIn, e_Index);
}

// The isotropic map of the solid field kernels: stiffness (stress from strain) or compliance.
void isotropicMap(PhyElementFields& fields, int e_Index, double nu, double E, int planeMode,
                  int crdSpaceDim, int flags, const PhyFldC& inKey, const PhyFldC& outKey,
                  int derivativeMode, bool stiffness) {
  ComponentMap m;
  m.dim = crdSpaceDim;
  // In antiplane shear, strain and stress are vectors with one entry per space direction, coupled
  // by G alone, so the map is diagonal and planeMode is tested before the dimension.
  if (planeMode == slpm_antiPlane) {
    const double G = computeShearModulus(E, nu);
    m.outOrder = 1;
    m.nOut = m.nIn = crdSpaceDim;
    for (int i = 0; i < crdSpaceDim; ++i) {
      m.outC[static_cast<std::size_t>(i)] = m.inC[static_cast<std::size_t>(i)] = {{i, 0}};
      m.K[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = stiffness ? G : 1.0 / G;
    }
  } else {
    // a is the diagonal normal coefficient, b couples different normal components and s acts on
    // tensor shear. For the plane strain stiffness with E = 1 and nu = 0.25 they are 1.2, 0.4 and
    // 0.8; the compliance gives 0.9375, -0.3125 and 1.25, its exact inverse.
    double a = 0.0, b = 0.0, s = 0.0;
    if (crdSpaceDim == 1) {
      a = stiffness ? E : 1.0 / E;
    } else if (crdSpaceDim == 2) {
      if (planeMode == slpm_planeStrain) {
        if (stiffness) {
          a = E * (1.0 - nu) / ((1.0 + nu) * (1.0 - 2.0 * nu));
          b = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
        } else {
          a = (1.0 - nu) * (1.0 + nu) / E;
          b = -nu * (1.0 + nu) / E;
        }
      } else if (planeMode == slpm_planeStress) {
        if (stiffness) {
          a = E / (1.0 - nu * nu);
          b = nu * a;
        } else {
          a = 1.0 / E;
          b = -nu / E;
        }
      } else {
        QB_FATAL("unknown planeMode for 2D setting!\n");
      }
      // The same in plane strain and plane stress, because shear does not involve the out-of-plane
      // direction.
      s = stiffness ? E / (1.0 + nu) : (1.0 + nu) / E;
    } else if (crdSpaceDim == 3) {
      if (stiffness) {
        a = E * (1.0 - nu) / ((1.0 + nu) * (1.0 - 2.0 * nu));
        b = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
        s = E / (1.0 + nu);
      } else {
        a = 1.0 / E;
        b = -nu / E;
        s = (1.0 + nu) / E;
      }
    } else {
      QB_FATAL("invalid crdSpaceDim!\n");
    }
    int n = 0;
    isotropicComponents(crdSpaceDim, m.outC, n);
    m.inC = m.outC;
    m.nOut = m.nIn = n;
    // Relies on isotropicComponents listing the normal components first: an index below
    // crdSpaceDim is normal and the remaining ones are shear, which couple only to themselves.
    const int nNormal = crdSpaceDim;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        double k = 0.0;
        if (r < nNormal && c < nNormal)
          k = r == c ? a : b;
        else if (r == c)
          k = s;
        m.K[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = k;
      }
  }
  applyComponentMap(fields, e_Index, inKey, outKey, m, valueAsked(flags), derivativeAsked(flags),
                    derivativeMode);
}

// The Voigt matrix M (any storage) as the coefficients of a component map of dimension d.
void voigtComponentMap(const vTensor<double>& M, int d, bool stiffness, double fXZ, double fYZ,
                       ComponentMap& m) {
  int n = 0;
  voigtComponents(d, m.outC, n);
  m.inC = m.outC;
  m.nOut = m.nIn = n;
  m.dim = d;
  m.outOrder = 2;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // A Voigt matrix works on engineering shear, twice the tensor component. Stiffness therefore
      // doubles the shear columns, while compliance halves the shear rows. In 2D a shear stiffness
      // of 0.4 becomes 0.8, and its inverse 2.5 becomes 1.25, so the two maps still invert each
      // other.
      double k = M(r, c);
      if (d == 2) {
        if (stiffness && c == 2) k *= 2.0;
        if (!stiffness && r == 2) k *= 0.5;
      } else if (d == 3) {
        if (stiffness) {
          // fYZ and fXZ scale the yz and xz stress rows, which are Voigt rows 3 and 4. Compliance
          // undoes this by dividing the matching columns. With fYZ = 2 and M(3,3) = 0.4 the
          // stiffness coefficient is 1.6; the inverse entry 2.5 gives 2.5 / 2 * 0.5 = 0.625 = 1 /
          // 1.6.
          if (r == 3) k *= fYZ;
          if (r == 4) k *= fXZ;
          if (c >= 3) k *= 2.0;
        } else {
          if (c == 3) k /= fYZ;
          if (c == 4) k /= fXZ;
          if (r >= 3) k *= 0.5;
        }
      }
      m.K[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = k;
    }
}

// The value comes from the point kernels, the derivative from the component map built out of the
// same matrix and factors. A change to the shear or scale convention in one of the two paths must
// be made in the other as well.
void voigtMap(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
              PhyElementFields& fields, int e_Index, int flags, int derivativeMode, bool stiffness,
              double fXZ, double fYZ, int d) {
  if (valueAsked(flags)) {
    const vTensor<double>& in = fields.getFieldValue(inKey, e_Index);
    vTensor<double>& out = shapedOutput(fields, outKey, e_Index, 2, d);
    if (d == 1)
      applyVoigt1D(in, out, M);
    else if (d == 2)
      applyVoigt2D(in, out, M, stiffness);
    else
      applyVoigt3D(in, out, M, fXZ, fYZ, stiffness);
  }
  if (!derivativeAsked(flags)) return;
  ComponentMap m;
  voigtComponentMap(M, d, stiffness, fXZ, fYZ, m);
  applyComponentMap(fields, e_Index, inKey, outKey, m, false, true, derivativeMode);
}

// Unlike the tests used for the point maps, any nonzero byte counts as a request here, so a byte
// value of 2 also asks for the value or derivative.
bool divergenceValueAsked(int flags) { return (flags & 0xff) != 0; }
bool divergenceDerivativeAsked(int flags) { return ((flags >> 8) & 0xff) != 0; }

const PhyFldC kDispDXY(pf_Disp, DXY);
const PhyFldC kStressDiv(pf_StrsL, Div);

void refuseDivergenceWithDamage() {
  // The divergence here uses undamaged stiffness, so a configuration that includes damage is
  // refused before anything is written.
  if (isDamagePhysicsPresent())
    QB_FATAL("Need to update the function to compute Div. stress for a model with damage.\n");
}

// The (p, q) pairs of a divergence entry in their listing order.
int divergencePairs(int d, std::array<std::array<int, 2>, 9>& pairs) {
  // Both orders of a shear pair are listed, (0,1) and (1,0), so their sum gives the engineering
  // shear u_p,q + u_q,p. That is why the divergence weights need no factor of two.
  if (d == 1) {
    pairs[0] = {{0, 0}};
    return 1;
  }
  if (d == 2) {
    pairs[0] = {{0, 0}};
    pairs[1] = {{1, 1}};
    pairs[2] = {{0, 1}};
    pairs[3] = {{1, 0}};
    return 4;
  }
  const int list[9][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 1}, {0, 2}, {2, 0}, {0, 1}, {1, 0}};
  for (int k = 0; k < 9; ++k) pairs[static_cast<std::size_t>(k)] = {{list[k][0], list[k][1]}};
  return 9;
}

// Must agree with the order of voigtComponents, since the result indexes rows and columns of the
// same stiffness matrix.
int voigtIndexOf(int d, int i, int j) {
  if (d == 1) return 0;
  if (d == 2) return i == j ? i : 2;
  if (i == j) return i;
  const int other = 3 - i - j;  // the index that (i, j) leaves out: (1,2) -> 0, (0,2) -> 1, (0,1) -> 2
  return 3 + other;
}

// Derivative entries of the anisotropic divergence: output j lists (p, q, r) with C[V(j,r)][V(p,q)].
void anisotropicDivergenceEntries(const vTensor<double>& C, PhyElementFields& fields, int e_Index,
                                  int d, double fXZ, double fYZ) {
  std::array<std::array<int, 2>, 9> pairs{};
  const int nPairs = divergencePairs(d, pairs);
  EntryScratch& s = entryScratch();
  PhyFldCComponent target;
  // Component j is the sum over r of d(sigma_jr)/dx_r, and each stress is a matrix row applied to
  // the displacement gradient. In 2D, j = 0 takes row 0 differentiated in x and row 2
  // differentiated in y, four pairs each, so eight sources.
  for (int j = 0; j < d; ++j) {
    s.sources.clear();
    s.weights.clear();
    for (int r = 0; r < d; ++r) {
      const int row = voigtIndexOf(d, j, r);
      double factor = 1.0;
      // The same scale on the xz and yz stress rows as in voigtComponentMap: for j = 0 and r = 2
      // the row is 4 and takes fXZ.
      if (d == 3 && row == 4) factor = fXZ;
      if (d == 3 && row == 3) factor = fYZ;
      for (int k = 0; k < nPairs; ++k) {
        const std::array<int, 2>& pq = pairs[static_cast<std::size_t>(k)];
        PhyFldCComponent src;
        src.set(e_Index, pf_Disp, DXY, pq[0], pq[1], r);
        s.sources.push_back(src);
        s.weights.push_back(factor * C(row, voigtIndexOf(d, pq[0], pq[1])));
      }
    }
    target.set(e_Index, pf_StrsL, Div, j);
    fields.setDValueComponentCombination(target, s.sources, s.weights, e_Index);
  }
}

void shapeDivergence(PhyElementFields& fields, int e_Index, int order, int d) {
  // An entry already present, for example from the value step, is kept so that its contents are
  // not lost.
  if (!fields.hasValue(kStressDiv, e_Index)) shapedOutput(fields, kStressDiv, e_Index, order, d);
}

}  // namespace

// The output key comes before the input key here, the reverse of isotropicStressFromStrain; both
// have the same type, so swapped arguments would compile.
void isotropicStrainFromStress(PhyElementFields& fields, int e_Index, double nu, double E,
                               int planeMode, int crdSpaceDim, int flags, const PhyFldC& outKey,
                               const PhyFldC& inKey, int derivativeMode) {
  isotropicMap(fields, e_Index, nu, E, planeMode, crdSpaceDim, flags, inKey, outKey,
               derivativeMode, false);
}

void isotropicStressFromStrain(PhyElementFields& fields, int e_Index, double nu, double E,
                               int planeMode, int crdSpaceDim, int flags, const PhyFldC& inKey,
                               const PhyFldC& outKey, int derivativeMode) {
  isotropicMap(fields, e_Index, nu, E, planeMode, crdSpaceDim, flags, inKey, outKey,
               derivativeMode, true);
}

void voigtMap1D(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
                PhyElementFields& fields, int e_Index, int flags, int derivativeMode) {
  // In one dimension there is no shear, so the stiffness argument changes no coefficient: M alone
  // decides whether this is a stiffness or a compliance.
  voigtMap(inKey, outKey, M, fields, e_Index, flags, derivativeMode, true, 1.0, 1.0, 1);
}

void voigtMap2D(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
                PhyElementFields& fields, int e_Index, int flags, int derivativeMode,
                bool stiffness) {
  voigtMap(inKey, outKey, M, fields, e_Index, flags, derivativeMode, stiffness, 1.0, 1.0, 2);
}

void voigtMap3D(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
                PhyElementFields& fields, int e_Index, int flags, int derivativeMode,
                bool stiffness, double fXZ, double fYZ) {
  voigtMap(inKey, outKey, M, fields, e_Index, flags, derivativeMode, stiffness, fXZ, fYZ, 3);
}

void stressDivergence1D(const vTensor<double>& C, PhyElementFields& fields, int e_Index,
                        int flags) {
  refuseDivergenceWithDamage();
  if (divergenceValueAsked(flags))
    computeStressDivergence1D(fields.getFieldValue(kDispDXY, e_Index),
                              fields.getFieldValue(kStressDiv, e_Index), C);
  if (!divergenceDerivativeAsked(flags)) return;
  shapeDivergence(fields, e_Index, 1, 1);
  anisotropicDivergenceEntries(C, fields, e_Index, 1, 1.0, 1.0);
}

void stressDivergence2D(const vTensor<double>& C, PhyElementFields& fields, int e_Index,
                        int flags) {
  refuseDivergenceWithDamage();
  if (divergenceValueAsked(flags))
    computeStressDivergence2D(fields.getFieldValue(kDispDXY, e_Index),
                              fields.getFieldValue(kStressDiv, e_Index), C);
  if (!divergenceDerivativeAsked(flags)) return;
  shapeDivergence(fields, e_Index, 1, 2);
  anisotropicDivergenceEntries(C, fields, e_Index, 2, 1.0, 1.0);
}

// Value and derivative parts are independent, and both must receive the same fXZ and fYZ for the
// derivative to belong to the value.
void stressDivergence3D(const vTensor<double>& C, PhyElementFields& fields, int e_Index, int flags,
                        double fXZ, double fYZ) {
  refuseDivergenceWithDamage();
  if (divergenceValueAsked(flags))
    computeStressDivergence3D(fields.getFieldValue(kDispDXY, e_Index),
                              fields.getFieldValue(kStressDiv, e_Index), C, fXZ, fYZ);
  if (!divergenceDerivativeAsked(flags)) return;
  shapeDivergence(fields, e_Index, 1, 3);
  anisotropicDivergenceEntries(C, fields, e_Index, 3, fXZ, fYZ);
}

void stressDivergenceIsotropic(PhyElementFields& fields, int e_Index, double nu, double E,
                               int planeMode, int crdSpaceDim, int flags) {
  refuseDivergenceWithDamage();
  if (divergenceValueAsked(flags))
    computeIsotropicStressDivergence(fields.getFieldValue(kDispDXY, e_Index),
                                     fields.getFieldValue(kStressDiv, e_Index), nu, E, planeMode,
                                     crdSpaceDim);
  if (!divergenceDerivativeAsked(flags)) return;
  EntryScratch& s = entryScratch();
  PhyFldCComponent target;
  // The displacement is a single scalar here, so the divergence is G times the sum of its unmixed
  // second derivatives and is stored as a tensor of order zero.
  if (planeMode == slpm_antiPlane) {
    shapeDivergence(fields, e_Index, 0, crdSpaceDim);
    const double G = computeShearModulus(E, nu);
    s.sources.clear();
    s.weights.clear();
    for (int i = 0; i < crdSpaceDim; ++i) {
      PhyFldCComponent src;
      src.set(e_Index, pf_Disp, DXY, i, i, 0);
      s.sources.push_back(src);
      s.weights.push_back(G);
    }
    target.set(e_Index, pf_StrsL, Div, 0);
    fields.setDValueComponentCombination(target, s.sources, s.weights, e_Index);
    return;
  }
  shapeDivergence(fields, e_Index, 1, crdSpaceDim);
  double d = 0.0, o = 0.0, sh = 0.0;
  isotropicStiffnessEntries(nu, E, planeMode, crdSpaceDim, d, o, sh);
  // Writes the divergence in the form m1 * u_i,ij + m2 * u_j,kk, summed over i and k. With d = 1.2
  // and o = 0.4, m1 = 0.8 and m2 = 0.4.
  const double m1 = 0.5 * (d + o);
  const double m2 = 0.5 * (d - o);
  for (int j = 0; j < crdSpaceDim; ++j) {
    s.sources.clear();
    s.weights.clear();
    for (int i = 0; i < crdSpaceDim; ++i) {
      PhyFldCComponent src;
      src.set(e_Index, pf_Disp, DXY, i, i, j);
      s.sources.push_back(src);
      s.weights.push_back(m1);
    }
    for (int k = 0; k < crdSpaceDim; ++k) {
      PhyFldCComponent src;
      // The unmixed derivative u_j,jj occurs in this list and in the one above, and its two
      // weights add up to m1 + m2 = d.
      src.set(e_Index, pf_Disp, DXY, j, k, k);
      s.sources.push_back(src);
      s.weights.push_back(m2);
    }
    target.set(e_Index, pf_StrsL, Div, j);
    fields.setDValueComponentCombination(target, s.sources, s.weights, e_Index);
  }
}

bool isDamagePhysicsPresent() {
  // Without a configuration there are no physics types to search, so the answer is no.
  if (phyConf == nullptr) return false;
  for (int type : phyConf->physicsTypes)
    if (type == pt_DM) return true;
  return false;
}

// ---- Fields of exact solutions ----

namespace {

// Creates an empty entry when the key is new, so callers can use it directly as an output
// argument.
vTensor<double>& entryOf(SLFieldValueMap& out, int pf, int cT) { return out[PhyFldC(pf, cT)]; }

// The last path component of a file name (after the last "/" or backslash).
std::string lastPathComponent(const std::string& name) {
  // Accepts both separators, and a name without one is returned whole; "cfg/a.txt" gives "a.txt".
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

// Derives the state in dependency order: strain and velocity from the gradient and rate, momentum
// as rho times velocity, then stress from the strain through the material of desc. The references
// into out are held while further keys are inserted, so the map type must keep references valid as
// it grows.
void setStateFromGradient(SLPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                          int e_Index, const vTensor<double>& gradient,
                          const vTensor<double>& timeRate, const PhyFldC& strainKey,
                          const PhyFldC& velocityKey, const PhyFldC& stressKey,
                          const PhyFldC& momentumKey, double rho, int crdSpaceDim,
                          SLFieldValueMap& out) {
  vTensor<double>& strain = out[strainKey];
  vTensor<double>& velocity = out[velocityKey];
  strainFromDisplacementGradient(gradient, timeRate, strain, velocity, crdSpaceDim);
  out[momentumKey].setScaled(velocity, rho);
  physics.stressFromStrain(desc, crds, e_Index, strain, out[stressKey]);
}

// derivativeOrder decides how far the evaluation goes: 0 stores the displacement, 1 adds strain,
// velocity, stress, momentum and damping force, and 2 adds the stress divergence, momentum rate
// and velocity source. Later stages read entries that earlier ones stored in out.
void evaluatePolyFields(SLPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int e_Index,
                        const PolyFields& polyFields, SLFieldValueMap& out, int derivativeOrder,
                        double rho, int crdSpaceDim, const VECTOR& x, double t, compT cT) {
  if (crdSpaceDim != polyFields.crdSpaceDim) {
    console() << "crdSpaceDim\t" << crdSpaceDim << "\n";
    console() << "polyFields.crdSpaceDim\t" << polyFields.crdSpaceDim << "\n";
    QB_FATAL("(crdSpaceDim != polyFields.crdSpaceDim)!\n");
  }
  const std::set<int> none;
  polyFields.value(entryOf(out, pf_Disp, cT), x, t, 0, none);
  if (derivativeOrder < 1) return;

  vTensor<double> gradient, rate;
  polyFields.firstDerivatives(gradient, rate, x, t, 0, none);
  setStateFromGradient(physics, desc, crds, e_Index, gradient, rate, PhyFldC(pf_StrnL, cT),
                       PhyFldC(pf_Vel, cT), PhyFldC(pf_StrsL, cT), PhyFldC(pf_plm, cT), rho,
                       crdSpaceDim, out);
  const double damping = physics.getViscousDampingAt(desc, crds, e_Index);
  // The damping force opposes the velocity, hence the minus sign, and it reads the velocity stored
  // just above.
  entryOf(out, pf_dampingF, cT).setScaled(entryOf(out, pf_Vel, cT), -damping);
  if (derivativeOrder < 2) return;

  // The second-order stage writes and reads fixed keys such as (pf_StrsL, Div) and (pf_dampingF,
  // Val). Any other cT would have stored the first-order fields under different keys.
  if (cT != Val)
    QB_FATAL("in the following line ctDiv should be ctDivExact which does not exist for ct == "
             "ctExact, expand compT\n");
  vTensor<double> hessian, spaceTime, timeTime;
  polyFields.secondDerivatives(hessian, spaceTime, timeTime, x, t, 0, none);
  vTensor<double>& divergence = entryOf(out, pf_StrsL, Div);
  physics.stressDivergenceAt(desc, crds, e_Index, hessian, divergence);

  // The material's own gradient adds to the divergence of an inhomogeneous material.
  bool inhomogeneous = false;
  vTensor<double> correction;
  PhyMatPtDatabase* database =
      phyConf != nullptr ? phyConf->getMatDatabase(physics.subConfigIndex) : nullptr;
  // The divergence above holds the stiffness constant. When it varies in space, the product rule
  // adds a term with the gradient of the stiffness acting on the strain, which is computed here as
  // a correction.
  if (database != nullptr && !database->isHomogeneous(desc)) {
    if (physics.solid.antiPlaneShear)
      QB_FATAL("Inhomogeneous not implemented for anti-shear. Need to calculate grad G . grad u "
               "for isotropic OR div G . grad u for anisotropic\n");
    PhyMatPtData* data = database->findData(desc);
    if (data == nullptr) QB_FATAL("Invalid material descriptor.");
    const auto symmetry = data->flags.find(SLLocAxes);
    // A missing or empty symmetry flag falls back to model 0.
    const int model =
        symmetry == data->flags.end() || symmetry->second.isEmpty() ? 0 : symmetry->second[0];
    // The kind of material variation is recognised by the bare file name, so the directory does
    // not matter but the spelling must match exactly; any other name leaves kind at 0.
    const std::string file = lastPathComponent(database->inhomogeneousInstructionsName);
    int kind = 0;
    if (file == "Material_Inhomogenous_Isotropic_Polynomial_ElasticModulus.txt") kind = 1;
    else if (file == "Material_Inhomogenous_Anisotropic_Polynomial_Stiffness.txt") kind = 2;
    std::vector<double> coordinates(static_cast<std::size_t>(crdSpaceDim));
    for (int i = 0; i < crdSpaceDim; ++i) coordinates[static_cast<std::size_t>(i)] = x(i);
    inhomogeneous = computeMaterialGradientStressTerm(
        correction, phyConf->g_inhomogeneousFunctionEvaluatorPtr.get(), coordinates, crdSpaceDim,
        entryOf(out, pf_StrsL, Val), entryOf(out, pf_StrnL, Val), model, kind);
  }

  vTensor<double>& momentumRate = entryOf(out, pf_plm, DT);
  vTensor<double>& source = entryOf(out, pf_Vel, Src);
  // Needs the divergence, the second time derivative and the damping force, so it comes after all
  // three; the material correction is applied to its result afterwards.
  computeVelocitySource(timeTime, divergence, momentumRate, entryOf(out, pf_dampingF, Val),
                        source, rho, crdSpaceDim);
  if (inhomogeneous)
    for (int i = 0; i < source.numComponents() && i < correction.numComponents(); ++i)
      source[i] -= correction[i] / rho;
}

// Writes only the components that the polynomial input flags for this facet; other components in
// data and flags keep what the caller put there. Keys the input does not prescribe are skipped,
// but a prescribed key must already exist in both maps.
void polyFieldsBoundaryValues(SLPhysics& physics, const GPDescriptor& facetDesc,
                              const GPDescriptor& elementDesc, ptCoords& crds, int e_Index,
                              const std::vector<PhyFldC>& keys, SLFieldValueMap& data,
                              std::map<PhyFldC, vTensor<int>>& flags, bool localCrd,
                              const vTensorArray2<double>& rotation, const PolyFields& polyFields,
                              double rho, int crdSpaceDim, const VECTOR& x, double t) {
  SLFieldValueMap evaluated;
  // First order is enough, since it provides displacement, velocity, strain, stress, momentum and
  // damping force without forming the second-order terms.
  evaluatePolyFields(physics, elementDesc, crds, e_Index, polyFields, evaluated, 1, rho,
                     crdSpaceDim, x, t, Val);
  const auto flagIt = polyFields.bc_flags.find(facetDesc);
  if (flagIt == polyFields.bc_flags.end()) QB_FATAL("(iter == polyFields.bc_flags.end())!\n");
  const auto localIt = polyFields.bc_localCrd.find(facetDesc);
  const bool localCrdInput = localIt != polyFields.bc_localCrd.end() && localIt->second;
  // The input and the caller must agree on the frame, because the flags are given per component
  // and would select the wrong ones after a rotation. A facet without an entry counts as global.
  if (localCrdInput != localCrd) QB_FATAL("(localCrd != localCrdInput)!\n");
  for (const PhyFldC& key : keys) {
    const auto prescribed = flagIt->second.find(key);
    if (prescribed == flagIt->second.end()) continue;
    vTensor<double>& source = evaluated[key];
    vTensor<double> rotated;
    const vTensor<double>* tensor = &source;
    if (localCrd) {
      // The whole tensor is rotated before components are picked, since a local component
      // generally mixes several global ones.
      source.data->Rotate(rotated, rotation);
      tensor = &rotated;
    }
    const auto actualData = data.find(key);
    if (actualData == data.end()) QB_FATAL("(itrActualData == data.end())!\n");
    const auto actualFlag = flags.find(key);
    if (actualFlag == flags.end()) QB_FATAL("(itrActualFlag == flags.end())!\n");
    const vTensor<int>& flagTensor = prescribed->second;
    if (flagTensor.getOrder() == 2) {
      // The input's flags, the evaluated stress and the output may store a matrix differently
      // (symmetric or full): components are matched by their indices, not their storage.
      const int n = flagTensor.data->dimensionEntries()[0];
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const int flagI = flagTensor(i, j);
          if (flagI == 0) continue;
          // Flags are strictly 0 or 1; 0 leaves the output component alone and anything else stops
          // the run.
          if (flagI != 1) QB_FATAL("(flagI != 1)!\n");
          actualFlag->second(i, j) = 1;
          actualData->second(i, j) = (*tensor)(i, j);
        }
      continue;
    }
    // Tensors of other orders are matched by storage position, so input flags, evaluated field and
    // outputs need the same layout here.
    for (int i = 0; i < flagTensor.numComponents(); ++i) {
      const int flagI = flagTensor[i];
      if (flagI == 0) continue;
      if (flagI != 1) QB_FATAL("(flagI != 1)!\n");
      actualFlag->second[i] = 1;
      actualData->second[i] = (*tensor)[i];
    }
  }
}

// Same stages as evaluatePolyFields up to first order, but without a damping force or source. The
// displacement is stored first, so order 0 returns before any gradient is formed.
void evaluateSenData(SLPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int e_Index,
                     const SineModeFields& senData, SLFieldValueMap& out, int derivativeOrder,
                     double rho, int crdSpaceDim, const VECTOR& x, double t, compT cT) {
  if (crdSpaceDim != senData.crdSpaceDim) QB_FATAL("(crdSpaceDim != senData.crdSpaceDim)!\n");
  senData.displacement(entryOf(out, pf_Disp, cT), x, t);
  if (derivativeOrder == 0) return;
  if (derivativeOrder > 1) QB_FATAL("highestDiffOrder > 1 is not supported!\n");
  vTensor<double> gradient, rate;
  senData.velocityAndGradient(gradient, rate, x, t);
  setStateFromGradient(physics, desc, crds, e_Index, gradient, rate, PhyFldC(pf_StrnL, cT),
                       PhyFldC(pf_Vel, cT), PhyFldC(pf_StrsL, cT), PhyFldC(pf_plm, cT), rho,
                       crdSpaceDim, out);
}

}  // namespace qb

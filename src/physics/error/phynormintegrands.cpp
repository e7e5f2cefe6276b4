// Norm integrands at a point: per comparison slot the squared and absolute values of the fields
// of one solution or of the difference of two, the energies, and the test integrand whose first
// entry integrates to the measure of the domain. They run per quadrature point: the scratch
// vectors keep their storage from point to point.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "common/phymath.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"

namespace qb {

namespace {

using Rows = std::vector<std::vector<double>>;

// Scratch of the integrands, kept between points so that no point allocates once the sizes are
// known (one per thread; it holds no run data).
struct IntegrandScratch {
  // Output argument of computeSolidSolution that no integrand reads back; it lives here only so
  // that its storage survives from point to point.
  std::vector<double> extra;
  // Differences of displacement and velocity, resized on each computeSolidIntegrands call because
  // one thread may serve runs of different dimension. dv is empty when neither energies nor
  // velocity norms are asked for.
  std::vector<double> du, dv;
  Rows dStrain;
  // Differences of the four electromagnetic fields, three entries each.
  std::vector<double> dE, dH, dD, dB;
};
// The returned object still holds the last point's values, so a user must resize and overwrite a
// member before reading it.
IntegrandScratch& scratch() {
  thread_local IntegrandScratch s;
  return s;
}

// The stiffness entries of the last material seen. A run's points share their material, and the
// entries are a pure function of their inputs: a repeat of the inputs reads them back. One per
// thread; the thread owns it and it holds no run data, only that function's last value.
struct LastStiffness {
  // Stays false until the first computation, so that the zero inputs below cannot pass for a
  // remembered material.
  bool held = false;
  double nu = 0.0, E = 0.0;
  int planeMode = 0, dim = 0;
  double C11 = 0.0, C12 = 0.0, C11mC12 = 0.0;
};

// Calls isotropicStiffnessEntries only when one of the four inputs differs from the previous call
// on this thread. Just one set is remembered: points that alternate between two materials
// recompute every time, with the same results.
void stiffnessEntries(double nu, double E, int planeMode, int dim, double& C11, double& C12,
                      double& C11mC12) {
  thread_local LastStiffness last;
  // Bit patterns, not values, decide a repeat (-0.0 is not 0.0, a NaN is never a repeat).
  const bool same = last.held && std::memcmp(&last.nu, &nu, sizeof nu) == 0 &&
                    std::memcmp(&last.E, &E, sizeof E) == 0 && last.planeMode == planeMode &&
                    last.dim == dim;
  if (!same) {
    isotropicStiffnessEntries(nu, E, planeMode, dim, last.C11, last.C12, last.C11mC12);
    last.nu = nu;
    last.E = E;
    last.planeMode = planeMode;
    last.dim = dim;
    last.held = true;
  }
  C11 = last.C11;
  C12 = last.C12;
  C11mC12 = last.C11mC12;
}

// The run's spatial dimension; it must be unique.
int runSpaceDim() {
  // The dimension fixes how many flux, displacement and strain entries are read, so a run whose
  // sub-problems differ in dimension stops here instead of being given one of them.
  if (phyConf == nullptr) QB_FATAL("cannot compute unique spatial dimension for the problem\n");
  const CoordManager& crd = phyConf->coordMng;
  if (crd.spaceDimMin != crd.spaceDimMax || crd.spaceDimMax < 1)
    QB_FATAL("cannot compute unique spatial dimension for the problem\n");
  return crd.spaceDimMax;
}

// The dimension of the integrands: the reference's when it gives the exact values, else the
// run's.
int integrandDim(const ppComputeFlag& flags, const PhyRefSln* refSln, bool exactGiven) {
  // The null test belongs here because the thermal and solid integrands dereference refSln under
  // the same condition without testing it again; they must therefore call this function first.
  if (flags.computeExact && !exactGiven) {
    if (refSln == nullptr) QB_FATAL("the exact values of the norms need a reference solution\n");
    return refSln->dim;
  }
  return runSpaceDim();
}

// Appends, at the running position, the sum of squares (L2) and then the sum of absolute values
// (L1) of the first n entries of v.
template <class Vec>
void addVectorNorms(const ppComputeFlag& flags, blitz::Array<double, 1>& slot, int& pos,
                    const Vec& v, std::size_t n) {
  // The squares are left without a root, since they are integrated first and processNorms takes
  // the root afterwards. For v = (3, -4) with both flags set this appends 25 and then 7, and pos
  // moves on by two; with only L1 it appends 7. The order L2 before L1 must stay the same as in
  // addNormNames and processFieldNorm. n is not tested against the length of v, so callers check
  // it beforehand.
  if (flags.computeL2) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += v[i] * v[i];
    slot(pos++) = s;
  }
  if (flags.computeL1) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += std::fabs(v[i]);
    slot(pos++) = s;
  }
}

// Allocates only when the table is empty, so the storage of the first point serves the later ones.
// A table of any other size is left alone and judged by checkSlots.
void sizeSlots(const ppComputeFlag& flags, vTensorArray2<double>& slots) {
  if (slots.extent(0) != 0) return;
  slots.resize(flags.numSlns);
  for (int i = 0; i < flags.numSlns; ++i) slots(i).resize(flags.numNormsBase);
}

// The fills write entries through a running position without testing it, so too small a table has
// to be refused before them. Larger tables are accepted.
void checkSlots(const ppComputeFlag& flags, const vTensorArray2<double>& slots) {
  if (slots.extent(0) < flags.numSlns)
    QB_FATAL("the norm values hold " + std::to_string(slots.extent(0)) + " slots of " +
             std::to_string(flags.numSlns) + "\n");
  for (int i = 0; i < flags.numSlns; ++i)
    if (slots(i).extent(0) < flags.numNormsBase)
      QB_FATAL("slot " + std::to_string(i) + " of the norm values holds " +
               std::to_string(slots(i).extent(0)) + " values of " +
               std::to_string(flags.numNormsBase) + "\n");
}

// The number of solution slots (fem, exct, references) before the first difference slot.
int firstDifferenceSlot(const ppComputeFlag& flags) {
  // Must mirror the order in which setComparisonNames adds slots. With norms, exact values and
  // four references it gives 2 + 4 = 6, so the differences begin at slot 6; with no norms they
  // begin at slot 0.
  if (!flags.computeNorms) return 0;
  if (!flags.computeExact) return 1;
  return 2 + (flags.computeReference ? flags.numReferenceSlns : 0);
}

// An indx1 of -1 marks a slot that holds a single solution. Meeting one among the difference slots
// means that the index lists and firstDifferenceSlot disagree.
int checkedSln1(int sln1) {
  if (sln1 < 0) QB_FATAL("sln1 cannot be negative\n");
  return sln1;
}

// Reference j of a list that must hold the comparison's references.
template <class List>
const typename List::value_type& referenceAt(const List& list, int j) {
  if (j >= static_cast<int>(list.size()))
    QB_FATAL("reference solution " + std::to_string(j) + " of the comparison has no values\n");
  return list[static_cast<std::size_t>(j)];
}

[[noreturn]] __attribute__((noinline, cold)) void sizeFails(std::size_t have, std::size_t need,
                                                             const char* what) {
  QB_FATAL(std::string("the norms need ") + std::to_string(need) + " values of " + what +
           " and have " + std::to_string(have) + "\n");
}

// Runs many times per point: the test stays inline, the message is built out of line.
inline void requireSize(std::size_t have, std::size_t need, const char* what) {
  if (__builtin_expect(have < need, 0)) sizeFails(have, need, what);
}

}  // namespace

// Kinetic and strain energy density of one set of fields. The scalar case reads v[0] and one
// strain row of dim entries and needs only G; the other case reads dim velocities and dim by dim
// strains and needs only the C entries. Sizes are not tested here, so the caller must have checked
// them.
void computeSolidEnergyDensities(int dim, double C11, double C12, double C11mC12, double G,
                                 bool scalar, double rho, const std::vector<double>& v,
                                 const Rows& strain, double& U, double& K) {
  const std::size_t n = static_cast<std::size_t>(dim);
  if (scalar) {
    K = 0.5 * rho * v[0] * v[0];
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += strain[0][j] * strain[0][j];
    // The anti-plane strain energy is the solid's own 1/2 sigma . epsilon, sigma_j = G eps_j.
    U = 0.5 * G * s;
    return;
  }
  double k = 0.0;
  for (std::size_t i = 0; i < n; ++i) k += v[i] * v[i];
  K = 0.5 * rho * k;
  double u = 0.0;
  // Each pair i < k2 is visited once, so its terms carry full weight instead of one half, and only
  // the upper triangle of the strain is read. With C11 = 3, C12 = 1, C11mC12 = 2 and strain rows
  // (1, 0.5) and (0.5, 2) the sum is 1.5 + 2 + 0.5 + 6 = 10.
  for (std::size_t i = 0; i < n; ++i) {
    u += 0.5 * C11 * strain[i][i] * strain[i][i];
    for (std::size_t k2 = i + 1; k2 < n; ++k2)
      u += C12 * strain[i][i] * strain[k2][k2] + C11mC12 * strain[i][k2] * strain[i][k2];
  }
  U = u;
}

// Stores 1, t, the coordinates and then their squares, as far as the slot has room. The leading 1
// must stay first, because writeNormTable compares its integral with the domain measure.
void ppComputeFlag::computeTestIntegrand(const std::vector<double>& x, double t,
                                         blitz::Array<double, 1>& slot) const {
  if (slot.extent(0) == 0) slot.resize(numNormsBase);
  zeroSlot(slot);
  // The number of norms depends on the flags and not on the dimension, so surplus values are
  // dropped and missing ones stay zero. With four entries, t = 5 and x = (2, 3) the slot holds 1,
  // 5, 2, 3, and the squares 4 and 9 are left out.
  const int limit = std::min(numNormsBase, static_cast<int>(slot.extent(0)));
  int pos = 0;
  auto put = [&](double value) {
    if (pos < limit) slot(pos++) = value;
  };
  put(1.0);
  put(t);
  for (double xi : x) put(xi);
  for (double xi : x) put(xi * xi);
}

// Fills the solution slots, then the difference slots, then the test slots. With exactGiven the
// exact and reference arguments are read as the caller filled them; otherwise they are outputs
// that refSln writes when computeExact is set.
void ppComputeFlag::computeThermalIntegrands(int pointTag, const std::vector<double>& x, double t,
                                             double Tfem, const std::vector<double>& qFem,
                                             PhyRefSln* refSln, double& Texact,
                                             std::vector<double>& qExact,
                                             std::vector<double>& refT, Rows& refQ,
                                             bool exactGiven,
                                             vTensorArray2<double>& slots) const {
  (void)pointTag;
  const int dim = integrandDim(*this, refSln, exactGiven);
  const std::size_t n = static_cast<std::size_t>(dim);
  if (computeExact && !exactGiven)
    refSln->computeThermalValues(x, t, Texact, qExact, refT, refQ, computeReference,
                                 computationIndexStart, computationIndexEnd);
  sizeSlots(*this, slots);
  checkSlots(*this, slots);

  // Solution numbers, as stored in indx0 and indx1: 0 is the finite element value, 1 the exact one
  // and 2 + j reference j, so number 4 reads refT[2]. The accessors of the solid and
  // electromagnetic integrands use the same numbering.
  auto temperature = [&](int s) -> double {
    if (s == 0) return Tfem;
    if (s == 1) return Texact;
    return referenceAt(refT, s - 2);
  };
  auto flux = [&](int s) -> const std::vector<double>& {
    if (s == 0) return qFem;
    if (s == 1) return qExact;
    return referenceAt(refQ, s - 2);
  };
  // q is generic because solution slots pass a vector and difference slots a fixed array. The
  // writing order has to match the names that setComparisonNames gives for pType 1.
  auto fill = [&](blitz::Array<double, 1>& slot, double T, auto&& q) {
    zeroSlot(slot);
    int pos = 0;
    if (computeL2) slot(pos++) = T * T;
    if (computeL1) slot(pos++) = std::fabs(T);
    if (compute_q) addVectorNorms(*this, slot, pos, q, n);
  };

  const int firstDiff = firstDifferenceSlot(*this);
  for (int i = 0; i < firstDiff; ++i) {
    const int s = indx0[static_cast<std::size_t>(i)];
    if (compute_q) requireSize(flux(s).size(), n, "the flux");
    // The flux is looked up even when compute_q is off, so refQ needs an entry for each compared
    // reference, although that entry may then be empty.
    fill(slots(i), temperature(s), flux(s));
  }
  if (computeErrors) {
    // Held on the stack so that no point allocates; three entries cover up to three space
    // dimensions.
    std::array<double, 3> dq{};
    for (int i = firstDiff; i < numSlnsPhysics; ++i) {
      const int s0 = indx0[static_cast<std::size_t>(i)];
      const int s1 = checkedSln1(indx1[static_cast<std::size_t>(i)]);
      // The difference is solution indx1 minus solution indx0. For "fem-exct" these are 0 and 1,
      // so Tfem = 305 and Texact = 300 give 5, stored as 25 for L2 and 5 for L1.
      const double dT = temperature(s1) - temperature(s0);
      if (compute_q) {
        const std::vector<double>& q1 = flux(s1);
        const std::vector<double>& q0 = flux(s0);
        requireSize(std::min(q1.size(), q0.size()), n, "the flux");
        for (std::size_t k = 0; k < n; ++k) dq[k] = q1[k] - q0[k];
      }
      fill(slots(i), dT, dq);
    }
  }
  for (int i = numSlnsPhysics; i < numSlns; ++i) computeTestIntegrand(x, t, slots(i));
}

// Same course as the thermal integrands, with material constants added when energies are wanted.
// The numbered steps depend on one another: the exact values and constants must be ready before
// the accessors and fill below read them.
void ppComputeFlag::computeSolidIntegrands(
    int pointTag, const std::vector<double>& x, double t, bool scalar,
    const std::vector<double>& uFem, const std::vector<double>& vFem, const Rows& strainFem,
    PhyRefSln* refSln, std::vector<double>& uExact, std::vector<double>& vExact,
    Rows& strainExact, Rows& refU, Rows& refV, std::vector<Rows>& refStrain, bool exactGiven,
    vTensorArray2<double>& slots) const {
  const int dim = integrandDim(*this, refSln, exactGiven);
  const std::size_t nd = static_cast<std::size_t>(dim);
  // A scalar displacement has one component but still one strain entry per space direction. In two
  // dimensions that means one row of two strains, against two displacements and two rows
  // otherwise.
  const std::size_t n = scalar ? 1 : nd;
  // The kinetic energy reads the velocity, so it is needed for energies even when no velocity
  // norms are asked for.
  const bool withVelocity = computeEnergies || computeVSL_HEM;
  IntegrandScratch& work = scratch();

  // 1. Exact and reference values.
  if (computeExact && !exactGiven) {
    refSln->computeSolidSolution(pointTag, x, t, uExact, vExact, strainExact, work.extra, true,
                                 withVelocity, withVelocity, false);
    if (computeReference && refSln->exactSlnMode != 0) {
      // Both ends of the range belong to it, so 0 to 3 counts four references and the empty range
      // 0 to -1 counts none.
      const int count = computationIndexEnd - computationIndexStart + 1;
      if (count > 0) {
        const std::size_t c = static_cast<std::size_t>(count);
        refU.resize(c);
        refV.resize(c);
        refStrain.resize(c);
        for (int k = computationIndexStart; k <= computationIndexEnd; ++k) {
          // Entries are numbered from the start of the range, which is what the accessors expect
          // when they read solution s from entry s - 2.
          const std::size_t j = static_cast<std::size_t>(k - computationIndexStart);
          // Clearing drops the previous point's values but keeps the capacity. Whatever length
          // computeDerivedSolution leaves is tested by requireSize before the entries are read.
          refU[j].clear();
          refV[j].clear();
          refStrain[j].clear();
          refSln->computeDerivedSolution(pointTag, x, t, refU[j], refV[j], refStrain[j], k);
        }
      }
    }
  }

  // 2. and 3. Material constants and stiffness; only the energies read them, so a run without
  // energies needs no material at its points.
  double C11 = 0.0, C12 = 0.0, C11mC12 = 0.0, G = 0.0;
  double rho = 1.0;
  if (computeEnergies) {
    // These values, and rho = 1 above, stay in force for each key that the material record does
    // not hold.
    double E = 1.0, nu = 0.3, damping = 0.0;
    int planeMode = 1;
    // The constants come from the reference solution unless there is none or the caller supplied
    // the exact values; then the material database is asked. No sub-configuration index reaches
    // this function, so the database path works only for a run with fewer than two of them.
    if (refSln == nullptr || exactGiven) {
      if (phyConf == nullptr || phyConf->subConf.size() >= 2)
        QB_FATAL("make sure this function get's the right subConfigIndex\n");
      PhyMatPtDatabase* db = phyConf->getMatDatabase(0);
      GPDescriptor desc;
      // The point's tag is the key by which its material record is found.
      desc.setFlag(pointTag);
      PhyMatPtData* data = db != nullptr ? db->findData(desc) : nullptr;
      if (data == nullptr) QB_FATAL("Could not find pmpd\n");
      auto read = [&](int key, double& value) {
        if (vTensor<double>* p = data->find(key)) value = (*p)[0];
      };
      read(SL_E, E);
      read(SL_rho0, rho);
      read(SL_nu, nu);
      read(SL_dampingCoef, damping);
      const auto flag = data->flags.find(SLPlaneM);
      if (flag != data->flags.end() && !flag->second.isEmpty()) planeMode = flag->second[0];
    } else {
      refSln->getSolidMaterialConstants(E, nu, rho, damping);
    }
    // Only the constants that the chosen branch of computeSolidEnergyDensities reads are computed;
    // the others stay zero.
    if (scalar)
      G = computeShearModulus(E, nu);
    else
      stiffnessEntries(nu, E, planeMode, dim, C11, C12, C11mC12);
  }

  // 4. Slots.
  sizeSlots(*this, slots);
  checkSlots(*this, slots);

  auto disp = [&](int s) -> const std::vector<double>& {
    if (s == 0) return uFem;
    if (s == 1) return uExact;
    return referenceAt(refU, s - 2);
  };
  auto vel = [&](int s) -> const std::vector<double>& {
    if (s == 0) return vFem;
    if (s == 1) return vExact;
    return referenceAt(refV, s - 2);
  };
  auto strn = [&](int s) -> const Rows& {
    if (s == 0) return strainFem;
    if (s == 1) return strainExact;
    return referenceAt(refStrain, s - 2);
  };
  const std::size_t strainRows = scalar ? 1 : nd;
  // The energy densities index the strain without tests, so both the number of rows and the length
  // of each row are checked first.
  auto checkStrain = [&](const Rows& e) {
    requireSize(e.size(), strainRows, "strain rows");
    for (std::size_t r = 0; r < strainRows; ++r) requireSize(e[r].size(), nd, "a strain row");
  };
  // The order u, v, K, U is the order of the names for pType 2, and processNorms reads the
  // energies back from the last two base entries. With L2, L1, velocity norms and energies a slot
  // takes 2 + 2 + 2 = 6 values.
  auto fill = [&](blitz::Array<double, 1>& slot, const std::vector<double>& u,
                  const std::vector<double>& v, const Rows& e) {
    zeroSlot(slot);
    int pos = 0;
    addVectorNorms(*this, slot, pos, u, n);
    if (computeVSL_HEM) addVectorNorms(*this, slot, pos, v, n);
    if (computeEnergies) {
      double U = 0.0, K = 0.0;
      computeSolidEnergyDensities(dim, C11, C12, C11mC12, G, scalar, rho, v, e, U, K);
      slot(pos++) = K;
      slot(pos++) = U;
    }
  };

  // 5. Solution slots.
  const int firstDiff = firstDifferenceSlot(*this);
  for (int i = 0; i < firstDiff; ++i) {
    const int s = indx0[static_cast<std::size_t>(i)];
    requireSize(disp(s).size(), n, "the displacement");
    if (withVelocity) requireSize(vel(s).size(), n, "the velocity");
    if (computeEnergies) checkStrain(strn(s));
    // Velocity and strain are looked up even when unused, so refV and refStrain need an entry for
    // each compared reference; the sizes of those entries matter only under the flags tested
    // above.
    fill(slots(i), disp(s), vel(s), strn(s));
  }

  // 6. Difference slots.
  if (computeErrors) {
    work.du.resize(n);
    work.dv.resize(withVelocity ? n : 0);
    work.dStrain.resize(computeEnergies ? strainRows : 0);
    for (std::vector<double>& row : work.dStrain) row.resize(nd);
    for (int i = firstDiff; i < numSlnsPhysics; ++i) {
      const int s0 = indx0[static_cast<std::size_t>(i)];
      const int s1 = checkedSln1(indx1[static_cast<std::size_t>(i)]);
      const std::vector<double>& u1 = disp(s1);
      const std::vector<double>& u0 = disp(s0);
      requireSize(std::min(u1.size(), u0.size()), n, "the displacement");
      for (std::size_t k = 0; k < n; ++k) work.du[k] = u1[k] - u0[k];
      if (withVelocity) {
        const std::vector<double>& v1 = vel(s1);
        const std::vector<double>& v0 = vel(s0);
        requireSize(std::min(v1.size(), v0.size()), n, "the velocity");
        for (std::size_t k = 0; k < n; ++k) work.dv[k] = v1[k] - v0[k];
      }
      if (computeEnergies) {
        const Rows& e1 = strn(s1);
        const Rows& e0 = strn(s0);
        checkStrain(e1);
        checkStrain(e0);
        for (std::size_t r = 0; r < strainRows; ++r)
          for (std::size_t k = 0; k < nd; ++k) work.dStrain[r][k] = e1[r][k] - e0[r][k];
      }
      // The energies of this slot are those of the difference field, not the difference of two
      // energies. With rho = 1 and scalar velocities 3 and 1, K is 0.5 * 2 * 2 = 2, while the DelK
      // column of processNorms is built from 4.5 - 0.5 = 4.
      fill(slots(i), work.du, work.dv, work.dStrain);
    }
  }

  // 7. Test slots.
  for (int i = numSlnsPhysics; i < numSlns; ++i) computeTestIntegrand(x, t, slots(i));
}

// Unlike the thermal and solid integrands, this one reads the reference fields as given and
// expects slots that the caller has already sized. Only the exact fields may be computed here.
void ppComputeFlag::computeEMIntegrands(
    int pointTag, const std::vector<double>& x, double t, const std::vector<double>& Efem,
    const std::vector<double>& Hfem, const std::vector<double>& Dfem,
    const std::vector<double>& Bfem, PhyRefSln* refSln, std::vector<double>& Eexact,
    std::vector<double>& Hexact, std::vector<double>& Dexact, std::vector<double>& Bexact,
    const Rows& refE, const Rows& refH, const Rows& refD, const Rows& refB, bool exactGiven,
    bool withDB, vTensorArray2<double>& slots) const {
  (void)pointTag;
  if (computeExact && !exactGiven) {
    if (refSln == nullptr) QB_FATAL("the exact values of the norms need a reference solution\n");
    refSln->computeEMSolution(x, t, withDB, Eexact, Hexact, Dexact, Bexact);
  }
  if (slots.extent(0) == 0) QB_FATAL("size cannot be zero at this point\n");
  checkSlots(*this, slots);

  auto pick = [&](int s, const std::vector<double>& fem, const std::vector<double>& exact,
                  const Rows& refs) -> const std::vector<double>& {
    if (s == 0) return fem;
    if (s == 1) return exact;
    return referenceAt(refs, s - 2);
  };
  // D and B are read only for the energies.
  auto fill = [&](blitz::Array<double, 1>& slot, const std::vector<double>& E,
                  const std::vector<double>& H, const std::vector<double>* D,
                  const std::vector<double>* B) {
    zeroSlot(slot);
    int pos = 0;
    addVectorNorms(*this, slot, pos, E, E.size());
    if (computeVSL_HEM) addVectorNorms(*this, slot, pos, H, H.size());
    if (computeEnergies) {
      slot(pos++) = 0.5 * dotProduct(E, *D);
      slot(pos++) = 0.5 * dotProduct(H, *B);
    }
  };

  const int firstDiff = firstDifferenceSlot(*this);
  for (int i = 0; i < firstDiff; ++i) {
    const int s = indx0[static_cast<std::size_t>(i)];
    // D and B are picked only for the energies, so a comparison without energies needs no entries
    // in refD and refB.
    fill(slots(i), pick(s, Efem, Eexact, refE), pick(s, Hfem, Hexact, refH),
         computeEnergies ? &pick(s, Dfem, Dexact, refD) : nullptr,
         computeEnergies ? &pick(s, Bfem, Bexact, refB) : nullptr);
  }
  if (computeErrors) {
    for (int i = firstDiff; i < numSlnsPhysics; ++i) zeroSlot(slots(i));
    IntegrandScratch& work = scratch();
    auto difference = [&](std::vector<double>& d, const std::vector<double>& a,
                          const std::vector<double>& b) {
      // Exactly three components are compared; a shorter field stops the run instead of being read
      // past its end.
      requireSize(std::min(a.size(), b.size()), 3, "an electromagnetic field");
      d.resize(3);
      for (std::size_t k = 0; k < 3; ++k) d[k] = a[k] - b[k];
    };
    for (int i = firstDiff; i < numSlnsPhysics; ++i) {
      const int s0 = indx0[static_cast<std::size_t>(i)];
      const int s1 = checkedSln1(indx1[static_cast<std::size_t>(i)]);
      difference(work.dE, pick(s1, Efem, Eexact, refE), pick(s0, Efem, Eexact, refE));
      difference(work.dH, pick(s1, Hfem, Hexact, refH), pick(s0, Hfem, Hexact, refH));
      // Without D and B their differences are set to zero, which replaces what an earlier point
      // left in the scratch and makes both energies of the difference slot zero. refD and refB are
      // then not looked up for these slots.
      if (withDB) {
        difference(work.dD, pick(s1, Dfem, Dexact, refD), pick(s0, Dfem, Dexact, refD));
        difference(work.dB, pick(s1, Bfem, Bexact, refB), pick(s0, Bfem, Bexact, refB));
      } else {
        work.dD.assign(3, 0.0);
        work.dB.assign(3, 0.0);
      }
      fill(slots(i), work.dE, work.dH, &work.dD, &work.dB);
    }
  }
  // Test slots follow the physical ones and need no field values, only the point and the time.
  for (int i = numSlnsPhysics; i < numSlns; ++i) computeTestIntegrand(x, t, slots(i));
}

}  // namespace qb

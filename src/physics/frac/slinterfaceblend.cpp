// The candidate solutions of the interface and their blend: the bonded solution, the velocities
// that go with a candidate traction, and the weights of the candidates by damage, contact and
// stick or slip.
#include <array>
#include <vector>

#include "common/fatalerror.h"
#include "linalg/lafuncs.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/frac/slinterfacelawsupport.h"
#include "physics/frac/slinterfacestar.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "tensor/autodifftensor.h"

namespace qb {
using namespace interfacelaw;

namespace {

// out := inverse of the n x n matrix in.
void invertSmall(const SLSmallMatrix& in, SLSmallMatrix& out) {
  // The input is copied before out is resized, so in and out may be the same object. b is not
  // sized here; that is left to invertMatrix.
  const int n = in.rows;
  // Kept from call to call; sized again only when the size changes.
  static thread_local blitz::Array<double, 2> a, b;
  if (a.rows() != n || a.columns() != n) a.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a(i, j) = in(i, j);
  invertMatrix(a, b);
  out.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out(i, j) = b(i, j);
}

// out := a b for n x n matrices.
void multiply(const SLSmallMatrix& a, const SLSmallMatrix& b, SLSmallMatrix& out) {
  const int n = a.rows;
  // out is resized and written while a and b are still being read, so it must be neither of them.
  out.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a(i, k) * b(k, j);
      out(i, j) = s;
    }
}

// out := a + b (or 2 a when b is null).
void addMatrices(const SLSmallMatrix& a, const SLSmallMatrix* b, SLSmallMatrix& out) {
  const int n = a.rows;
  out.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out(i, j) = a(i, j) + (b != nullptr ? (*b)(i, j) : a(i, j));
}

}  // namespace

// Finds the traction T and velocity that satisfy both sides' characteristic relations, v* = vp +
// (T - sp) / Zp and v* = vr - (T - sr) / Zr, and stores them in slot 0 of the primary side's
// candidates. The secondary side's whole velocity candidate list is then replaced by the
// primary's, except on a boundary facet, so this has to run before velocities that differ between
// the sides are stored.
void SLInterfaceLaw::computeBondedSolution() {
  SLInterfaceStarData& S = m_record;
  const int p = S.primarySide;
  const int r = S.secondarySide;
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(p)];
  SLInterfaceSideData& secondary = S.sides[static_cast<std::size_t>(r)];
  // Impedances come from the side named by materialSideOf, while the traces are still those of p
  // and r themselves.
  const SLInterfaceSideData& mp =
      S.sides[static_cast<std::size_t>(S.materialSideOf[static_cast<std::size_t>(p)])];
  const SLInterfaceSideData& mr =
      S.sides[static_cast<std::size_t>(S.materialSideOf[static_cast<std::size_t>(r)])];
  const vTensor<ADiff>& sp = primary.quantities[sliq_traction].parts.components;
  const vTensor<ADiff>& vp = primary.quantities[sliq_velocity].parts.components;
  const vTensor<ADiff>& sr = secondary.quantities[sliq_traction].parts.components;
  const vTensor<ADiff>& vr = secondary.quantities[sliq_velocity].parts.components;
  vTensor<ADiff>& sigmaStar = primary.quantities[sliq_traction].candidates[0].components;
  vTensor<ADiff>& velocityStar = primary.quantities[sliq_velocity].candidates[0].components;
  takeVelocityShape(sigmaStar, S.velocityShape);
  takeVelocityShape(velocityStar, S.velocityShape);
  const int count = velocityStar.numComponents();

  if (S.isotropic || !S.vectorMode) {
    for (int i = 0; i < count; ++i) {
      const std::size_t ii = static_cast<std::size_t>(i);
      QB_CHECK(ii < mp.impedances.size() && ii < mr.impedances.size(),
               "an interface side has fewer impedances than velocity components\n");
      const double Zp = mp.impedances[ii];
      const double Zr = mr.impedances[ii];
      const double sum = Zp + Zr;
      // With Zp = 1, Zr = 3, sp = 4 and the other traces zero, the traction is 3 * 4 / 4 = 3 and
      // the velocity -4 / 4 = -1. Both relations return that velocity: 0 + (3 - 4) / 1 and 0 - (3
      // - 0) / 3.
      assignCombination(sigmaStar[i], {&sp[i], &sr[i], &vr[i], &vp[i]},
                        {Zr / sum, Zp / sum, Zp * Zr / sum, -Zp * Zr / sum});
      assignCombination(velocityStar[i], {&vp[i], &vr[i], &sr[i], &sp[i]},
                        {Zp / sum, Zr / sum, 1.0 / sum, -1.0 / sum});
    }
  } else {
    // Coupled components need the matrix form: the traction is (Yp + Yr)^-1 (Yp sp + Yr sr + vr -
    // vp) and the velocity (Zp + Zr)^-1 (Zp vp + Zr vr + sr - sp), with Y the admittances. The
    // inverse stays on the left, as the matrices need not commute.
    const int n = count;
    SLSmallMatrix Wsp, Wsr, Wvp, Wvr;
    if (S.sameMaterial) {
      // For one material the weights reduce to (2 Y)^-1 Y = I / 2, so no products are formed. The
      // doubled sums are still inverted because their inverses weight the cross terms below.
      addMatrices(mp.impedanceMatrix, nullptr, S.impedanceSum);
      addMatrices(mp.admittanceMatrix, nullptr, S.admittanceSum);
      for (SLSmallMatrix* W : {&Wsp, &Wsr, &Wvp, &Wvr}) {
        W->resize(n, n);
        // Only the diagonal is written, so resize has to leave the other entries at zero.
        for (int i = 0; i < n; ++i) (*W)(i, i) = 0.5;
      }
      invertSmall(S.impedanceSum, S.impedanceSumInv);
      invertSmall(S.admittanceSum, S.admittanceSumInv);
    } else {
      addMatrices(mp.impedanceMatrix, &mr.impedanceMatrix, S.impedanceSum);
      addMatrices(mp.admittanceMatrix, &mr.admittanceMatrix, S.admittanceSum);
      invertSmall(S.impedanceSum, S.impedanceSumInv);
      invertSmall(S.admittanceSum, S.admittanceSumInv);
      multiply(S.admittanceSumInv, mp.admittanceMatrix, Wsp);
      multiply(S.admittanceSumInv, mr.admittanceMatrix, Wsr);
      multiply(S.impedanceSumInv, mp.impedanceMatrix, Wvp);
      multiply(S.impedanceSumInv, mr.impedanceMatrix, Wvr);
    }
    // Kept from point to point with their room.
    static thread_local std::vector<const ADiff*> numbers;
    static thread_local std::vector<double> weights;
    for (int L = 0; L < n; ++L) {
      // Both lists are filled in step, entry i of one belonging to entry i of the other.
      numbers.clear();
      weights.clear();
      for (int j = 0; j < n; ++j) {
        numbers.push_back(&sp[j]);
        weights.push_back(Wsp(L, j));
      }
      for (int j = 0; j < n; ++j) {
        numbers.push_back(&vp[j]);
        weights.push_back(-S.admittanceSumInv(L, j));
      }
      for (int j = 0; j < n; ++j) {
        numbers.push_back(&sr[j]);
        weights.push_back(Wsr(L, j));
      }
      for (int j = 0; j < n; ++j) {
        numbers.push_back(&vr[j]);
        weights.push_back(S.admittanceSumInv(L, j));
      }
      sigmaStar[L].assignLinearCombination(numbers, weights);
    }
    for (int j = 0; j < n; ++j) {
      numbers.clear();
      weights.clear();
      for (int k = 0; k < n; ++k) {
        numbers.push_back(&sp[k]);
        weights.push_back(-S.impedanceSumInv(j, k));
      }
      for (int k = 0; k < n; ++k) {
        numbers.push_back(&vp[k]);
        weights.push_back(Wvp(j, k));
      }
      for (int k = 0; k < n; ++k) {
        numbers.push_back(&sr[k]);
        weights.push_back(S.impedanceSumInv(j, k));
      }
      for (int k = 0; k < n; ++k) {
        numbers.push_back(&vr[k]);
        weights.push_back(Wvr(j, k));
      }
      velocityStar[j].assignLinearCombination(numbers, weights);
    }
  }

  // The bonded velocity is continuous.
  if (!S.boundaryFacet)
    secondary.quantities[sliq_velocity].candidates = primary.quantities[sliq_velocity].candidates;
  evaluateVectorParts(primary.quantities[sliq_traction].candidates[0], S.computeDerivatives,
                      primary.planeMode, S.stressScale, S.beta, S.regularize);
}

// Gives each side the velocity its own relation pairs with traction candidate k, v + s (T - sigma)
// / Z, and then the jump, secondary minus primary. With v = 0, sigma = 1 and Z = 2 on both sides
// and T = 3, the velocities are 1 and -1 and the jump is -2; the bonded traction would give no
// jump.
void SLInterfaceLaw::computeVelocitiesForTraction(int k) {
  SLInterfaceStarData& S = m_record;
  const int p = S.primarySide;
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(p)];
  const std::size_t kk = static_cast<std::size_t>(k);
  const vTensor<ADiff>& T = primary.quantities[sliq_traction].candidates[kk].components;
  // An empty velocity counts as -1, which no traction can match, so the check below stops on
  // missing velocity traces as well as on an unset traction.
  const int count = primary.quantities[sliq_velocity].parts.components.isEmpty()
                        ? -1
                        : primary.quantities[sliq_velocity].parts.components.numComponents();
  if (T.isEmpty() || T.numComponents() != count) QB_FATAL("Stress star is not set yet");
  for (int i = 0; i < 2; ++i) {
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    const SLInterfaceSideData& m =
        S.sides[static_cast<std::size_t>(S.materialSideOf[static_cast<std::size_t>(i)])];
    const double s = i == p ? 1.0 : -1.0;
    const vTensor<ADiff>& sigma = side.quantities[sliq_traction].parts.components;
    const vTensor<ADiff>& v = side.quantities[sliq_velocity].parts.components;
    vTensor<ADiff>& out = side.quantities[sliq_velocity].candidates[kk].components;
    takeVelocityShape(out, S.velocityShape);
    for (int e = 0; e < count; ++e) {
      if (S.isotropic || !S.vectorMode) {
        const double Z = m.impedances[static_cast<std::size_t>(e)];
        assignCombination(out[e], {&v[e], &T[e], &sigma[e]}, {1.0, s / Z, -s / Z});
      } else {
        static thread_local std::vector<const ADiff*> numbers;
        static thread_local std::vector<double> weights;
        // assign restarts both lists with the side's own trace at weight 1. T and sigma then enter
        // with opposite signs, so T = sigma leaves the trace velocity unchanged.
        numbers.assign(1, &v[e]);
        weights.assign(1, 1.0);
        for (int t = 0; t < count; ++t) {
          numbers.push_back(&T[t]);
          weights.push_back(s * m.admittanceMatrix(e, t));
          numbers.push_back(&sigma[t]);
          weights.push_back(-s * m.admittanceMatrix(e, t));
        }
        out[e].assignLinearCombination(numbers, weights);
      }
    }
  }
  SLInterfaceQuantity& jump = primary.quantities[sliq_velocityJump];
  // The list is grown before the reference d is taken, because a resize would invalidate it.
  if (jump.candidates.size() < 3) jump.candidates.resize(3);
  const vTensor<ADiff>& a = primary.quantities[sliq_velocity].candidates[kk].components;
  const vTensor<ADiff>& b =
      S.sides[static_cast<std::size_t>(S.secondarySide)].quantities[sliq_velocity]
          .candidates[kk].components;
  vTensor<ADiff>& d = jump.candidates[kk].components;
  d = b;
  for (int e = 0; e < d.numComponents(); ++e) d[e] = b[e] - a[e];
  if (d.getOrder() == 1)
    evaluateVectorParts(jump.candidates[kk], S.computeDerivatives, primary.planeMode,
                        S.velocityScale, S.betaDelU, S.regularize);
}

// Writes the star traction and both star velocities as a weighted sum of the bonded, slip and
// separated candidates. With mixed damage D, contact fraction c and slip the weights are 1 - D, D
// c and D (1 - c); when sticking, the slip share goes to the bonded candidate. D = 0.4 and c =
// 0.25 give 0.6, 0.1 and 0.3, or 0.7 bonded and 0.3 separated when sticking.
void SLInterfaceLaw::blendSolutions() {
  SLInterfaceStarData& S = m_record;
  const int p = S.primarySide;
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(p)];
  takeVelocityShape(primary.quantities[sliq_traction].target, S.velocityShape);
  // The record keeps raw pointers into its own sides, which hold only while those sides and their
  // quantities stay in place.
  S.starTractionTarget = &primary.quantities[sliq_traction].target;
  S.starVelocityTargets.resize(2);
  for (int i = 0; i < 2; ++i) {
    SLInterfaceQuantity& v = S.sides[static_cast<std::size_t>(i)].quantities[sliq_velocity];
    takeVelocityShape(v.target, S.velocityShape);
    S.starVelocityTargets[static_cast<std::size_t>(i)] = &v.target;
  }
  // Only the number of each weight is carried over, not its derivatives, and an empty weight
  // becomes 0, so that element 0 exists for the assignments below. A path that does not write a
  // weight leaves this number standing.
  for (int w = slio_wBonded; w <= slio_wSeparated; ++w) {
    vTensor<ADiff>& c = S.outputs[static_cast<std::size_t>(w)].parts.components;
    const double x = c.isEmpty() ? 0.0 : c[0].value;
    setScalar(c, x);
  }
  if (S.bondedRequired) computeBondedSolution();

  // Without interface damage the bonded solution is the answer, so this mode needs bondedRequired
  // to be set for slot 0 to belong to this point.
  if (S.damageMode == interfacial_damage_off) {
    *S.starTractionTarget = primary.quantities[sliq_traction].candidates[0].components;
    for (int i = 0; i < 2; ++i)
      *S.starVelocityTargets[static_cast<std::size_t>(i)] =
          primary.quantities[sliq_velocity].candidates[0].components;
    setScalar(S.outputs[slio_wBonded].parts.components, 1.0);
    return;
  }

  const std::size_t kBonded = 0, kSlip = 1, kSeparated = 2;
  const ADiff D = S.outputs[slio_damage].parts.components[0];
  // Fills the output that c is copied from, so it has to come first. D and c carry derivatives,
  // which the weights pass on to the targets.
  computeContactFraction();
  const ADiff c = S.outputs[slio_contactFraction].parts.components[0];
  const bool separatedListed = S.contactMode != contact_on;
  // Marks the candidates that combine reads; an unlisted one is skipped together with its weight.
  // Slip joins only once computeSlipSolution has reported it.
  std::array<bool, 3> listed{{S.bondedRequired, false, separatedListed}};
  vTensor<ADiff>& w0 = S.outputs[slio_wBonded].parts.components;
  vTensor<ADiff>& w1 = S.outputs[slio_wSlip].parts.components;
  vTensor<ADiff>& w2 = S.outputs[slio_wSeparated].parts.components;
  const bool mixedDamage = S.damageMode == interfacial_damage_mixed;

  // The target := the candidate of one index, with weight 1.
  auto single = [&](std::size_t k, vTensor<ADiff>& weight) {
    *S.starTractionTarget = primary.quantities[sliq_traction].candidates[k].components;
    // Bonded velocities are read from the primary side for both targets: they are continuous, and
    // on a boundary facet computeBondedSolution gives the secondary side no copy.
    for (int i = 0; i < 2; ++i) {
      const SLInterfaceSideData& from =
          k == kBonded ? primary : S.sides[static_cast<std::size_t>(i)];
      *S.starVelocityTargets[static_cast<std::size_t>(i)] =
          from.quantities[sliq_velocity].candidates[k].components;
    }
    setScalar(weight, 1.0);
  };
  // The targets := the weighted sums of the listed candidates.
  auto combine = [&]() {
    static thread_local std::vector<const ADiff*> weights;
    static thread_local std::vector<const vTensor<ADiff>*> tractions;
    weights.clear();
    tractions.clear();
    const vTensor<ADiff>* w[3] = {&w0, &w1, &w2};
    for (std::size_t k = 0; k < 3; ++k) {
      // The velocity loop below uses the same test, which keeps weights, tractions and velocities
      // matched by position.
      if (!listed[k]) continue;
      weights.push_back(&(*w[k])[0]);
      tractions.push_back(&primary.quantities[sliq_traction].candidates[k].components);
    }
    linearCombinationADiffTensors(*S.starTractionTarget, weights, tractions);
    for (int i = 0; i < 2; ++i) {
      static thread_local std::vector<const vTensor<ADiff>*> velocities;
      velocities.clear();
      for (std::size_t k = 0; k < 3; ++k) {
        if (!listed[k]) continue;
        const SLInterfaceSideData& from =
            k == kBonded ? primary : S.sides[static_cast<std::size_t>(i)];
        velocities.push_back(&from.quantities[sliq_velocity].candidates[k].components);
      }
      linearCombinationADiffTensors(*S.starVelocityTargets[static_cast<std::size_t>(i)], weights,
                                    velocities);
    }
  };
  auto oneMinus = [](const ADiff& x) {
    ADiff y = -x;
    y += 1.0;
    return y;
  };

  // With contact off the damaged share D is all separated, so neither slip nor the contact
  // fraction plays a part.
  if (S.contactMode == contact_off) {
    S.slipMode = 0;
    if (!mixedDamage) {
      single(kSeparated, w2);
      return;
    }
    w2[0] = D;
    w0[0] = oneMinus(D);
    combine();
    return;
  }

  const ADiff h = oneMinus(D);
  if (S.slipMode != 0) {
    // Only a return of 1 means slip; anything else falls through to sticking. The slip traction
    // has to be in slot 1 before computeVelocitiesForTraction(1) reads it.
    const int slipping = computeSlipSolution(S.slipMode);
    vTensor<ADiff>& stick = S.outputs[slio_stickFraction].parts.components;
    if (slipping == 1) {
      computeVelocitiesForTraction(1);
      setScalar(stick, 0.0);
      listed[kSlip] = true;
      if (!mixedDamage) {
        if (S.contactMode == contact_on) {
          single(kSlip, w1);
          return;
        }
        // Without mixed damage the bonded candidate drops out: the share c in contact slips and 1
        // - c is separated.
        w0[0] = 0.0;
        w1[0] = c;
        w2[0] = oneMinus(c);
        listed[kBonded] = false;
      } else {
        w0[0] = h;
        if (S.contactMode == contact_on) {
          w1[0] = D;
          w2[0] = 0.0;
          listed[kSeparated] = false;
        } else {
          w1[0] = D * c;
          w2[0] = D * oneMinus(c);
        }
      }
      combine();
      return;
    }
    // A sticking interface moves as if bonded, so slot 1 of both sides takes the bonded velocity
    // in place of what an earlier point left there.
    S.slipMode = 0;
    for (int i = 0; i < 2; ++i)
      S.sides[static_cast<std::size_t>(i)].quantities[sliq_velocity].candidates[kSlip] =
          primary.quantities[sliq_velocity].candidates[kBonded];
    setScalar(stick, 1.0);
  }
  if (S.contactMode == contact_on) {
    single(kBonded, w0);
    return;
  }
  // Reached when sticking or when no slip mode was set. The undamaged share and the damaged share
  // in contact both use the bonded candidate; D = 1 leaves c for bonded and 1 - c for separated.
  w0[0] = h + D * c;
  w2[0] = D * oneMinus(c);
  combine();
}

}  // namespace qb

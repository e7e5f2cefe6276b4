// Star values of interface facets that are not vertical in spacetime: the upwind side's traces
// where the facet is spacelike for the fastest wave, else linear characteristic combinations of
// both sides' traces, with the stress, momentum and strain stars derived from them.
#include <cmath>
#include <iterator>
#include <vector>

#include <blitz/array.h>

#include "common/fatalerror.h"
#include "config/voigtrotation.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/frac/slinterfacelawsupport.h"
#include "physics/frac/slinterfacesides.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "tensor/tensorops.h"

namespace qb {
using namespace interfacelaw;

namespace {

using namespace interfacelaw::starfield;

// Indexes into a side's combinations. The first two sets read the traces, apart from none of the
// stars, while momentum and strain read the stars those two produce, which fixes the order of
// evaluation.
enum CombinationSet { kTractionSet = 0, kVelocitySet = 1, kMomentumSet = 2, kStrainSet = 3 };

// Component k of a traction ((k, 0) of the stress in vector form, k in scalar form) or of a
// velocity (k, or the scalar), on side s.
PhyFldCComponent tractionComponent(const PhyFldC& key, int s, int k, bool vectorMode) {
  PhyFldCComponent c;
  if (vectorMode)
    c.set(s, key.phyF, key.cT, k, 0);
  else
    c.set(s, key.phyF, key.cT, k);
  return c;
}

PhyFldCComponent velocityComponent(const PhyFldC& key, int s, int k, bool scalar) {
  PhyFldCComponent c;
  if (scalar)
    c.set(s, key.phyF, key.cT);
  else
    c.set(s, key.phyF, key.cT, k);
  return c;
}

// The combinations are rebuilt at every point into the entries and lists of the last one, so that
// a point shaped like the previous one does not go to the allocator. An entry keeps the slots of
// its old terms until settleSlots; everything else starts as a fresh entry would.
void clearEntry(PhyFldCCombination& c) {
  // A field added to the combination needs its reset here too, or its value from the last point
  // would carry over.
  c.inputComponent = PhyFldCComponent();
  c.val_eIndex1EqeIndex0 = false;
  c.dependentComponent.clear();
  c.dependentFactor.clear();
  c.indexInstructions.clear();
  c.specificFlags.clear();
  c.factor_vt.clear();
  c.allFactor_vt = vd_neval;
  c.functionOfItsOwnElement = false;
  c.numDeps = 0;
}

// Every entry emptied; entries the point does not fill stay without terms, and finalize drops
// them before the set is evaluated.
void clearForRebuild(PhyFldCCombinationSet& set) {
  set.allFactor_vt = vd_neval;
  set.numInstructions = 0;
  set.tensor_eIndex1EqeIndex0 = false;
  for (auto& entry : set.shapeInstructions) clearEntry(entry.second);
}

// The slots of each entry become exactly those of its terms (addTerm has added them; the ones
// only an earlier point's terms had go).
void settleSlots(PhyFldCCombinationSet& set) {
  for (auto& entry : set.shapeInstructions) {
    PhyFldCCombination& c = entry.second;
    // If an earlier point left slots 0 and 1 and the terms now come from side 0 only, slot 1 is
    // erased. The walk continues from the iterator erase returns, since the erased one is no
    // longer valid.
    for (auto it = c.dep_eIndex.begin(); it != c.dep_eIndex.end();) {
      bool used = false;
      for (const PhyFldCComponent& d : c.dependentComponent) used = used || d.e_Index == *it;
      it = used ? std::next(it) : c.dep_eIndex.erase(it);
    }
  }
}

// The entry of target with no terms.
PhyFldCCombination& entryOf(PhyFldCCombinationSet& set, int key, const PhyFldCComponent& target) {
  PhyFldCCombination& c = set.shapeInstructions[key];
  clearEntry(c);
  c.inputComponent = target;
  return c;
}

}  // namespace

// Splits the identity into P0 + P1, the shares of the star state (velocities, then tractions)
// taken from side 0 and side 1. The columns of M are the 2n waves: in the first n velocity and
// traction have the same sign, in the last n opposite signs. Modes 0 to c of the group chosen by
// forward move from one side's projector to the other's. For n = 1, R = 1, Ya = 0.5, Zb = 2,
// forward and c = 0, P0 has rows (0.5, -0.25) and (-1, 0.5), P1 rows (0.5, 0.25) and (1, 0.5).
void computeCharacteristicProjectors(SLInterfaceSideData& side, bool forward, int c,
                                     SLSmallMatrix& P0, SLSmallMatrix& P1) {
  const int n = side.n;
  const SLSmallMatrix& R = side.polarizations;
  const SLSmallMatrix& Ya = side.scaledByAdmittance;
  const SLSmallMatrix& Zb = side.scaledByImpedance;
  SLSmallMatrix& M = side.characteristicMatrix;
  SLSmallMatrix& Minv = side.characteristicInverse;
  // Both matrices are built once and kept with the side, so M.rows has to return to 0 whenever R,
  // Ya or Zb change.
  if (M.rows == 0) {
    M.resize(2 * n, 2 * n);
    Minv.resize(2 * n, 2 * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        M(i, j) = Ya(j, i);
        M(i, n + j) = Ya(j, i);
        M(n + i, j) = R(j, i);
        M(n + i, n + j) = -R(j, i);
        // This closed form is the inverse of M only if R has orthonormal rows and Ya and Zb scale
        // them by reciprocal factors.
        Minv(i, j) = 0.5 * Zb(j, i);
        Minv(i, n + j) = 0.5 * R(j, i);
        Minv(n + i, j) = 0.5 * Zb(j, i);
        Minv(n + i, n + j) = -0.5 * R(j, i);
      }
  }
  const int base = forward ? 0 : n;
  // The upwind side gets the projector Pi and keeps everything except the modes 0 to c that reach
  // the facet from the other side.
  SLSmallMatrix& Pi = forward ? P0 : P1;
  SLSmallMatrix& other = forward ? P1 : P0;
  Pi.resize(2 * n, 2 * n);
  other.resize(2 * n, 2 * n);
  for (int i = 0; i < 2 * n; ++i)
    for (int j = 0; j < 2 * n; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int k = 0; k <= c; ++k) s -= M(i, base + k) * Minv(base + k, j);
      Pi(i, j) = s;
      other(i, j) = (i == j ? 1.0 : 0.0) - s;
    }
}

// Adds what follows from the star traction and velocity: the stress components outside the
// traction, the momentum and the strain. Material data comes from side 0 whichever side a is, so
// both sides share one density and one compliance. Momentum is left out when nonVertical is false.
void addDerivedStarCombinations(SLInterfaceStarData& S, int a, bool nonVertical) {
  const PhyFldCTable& table = S.fieldTable();
  SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(a)];
  SLInterfaceSideData& material = S.sides[0];
  const int n = material.n;
  // The characteristics do not determine the stress components outside the traction, so those are
  // taken unchanged from the upwind side: side 1 for negative sdxTime, else side 0.
  const int u = S.sdxTime < 0.0 ? 1 : 0;
  const PhyFldC stress = table.slots[kStress];
  const PhyFldC stressStar = table.slots[kStressStar];
  PhyFldCCombinationSet& tractions = side.combinations[kTractionSet];
  if (S.vectorMode) {
    const int extra[3][2] = {{1, 1}, {2, 2}, {1, 2}};
    // The traction holds the components (k, 0), so 2D lacks only (1, 1), 3D lacks all three pairs
    // and 1D none. Their keys follow the traction's 0 to n - 1; for n = 3 they are 3, 4 and 5.
    const int count = n == 2 ? 1 : (n == 3 ? 3 : 0);
    for (int e = 0; e < count; ++e) {
      PhyFldCComponent target, source;
      target.set(a, stressStar.phyF, stressStar.cT, extra[e][0], extra[e][1]);
      source.set(u, stress.phyF, stress.cT, extra[e][0], extra[e][1]);
      entryOf(tractions, n + e, target).addTerm(source, 1.0);
    }
  } else {
    // In scalar form only component 0 is the traction. entryOf empties the others first, so the
    // upwind trace replaces any terms already built under these keys.
    for (int k = 1; k < n; ++k) {
      PhyFldCComponent target, source;
      target.set(a, stressStar.phyF, stressStar.cT, k);
      source.set(u, stress.phyF, stress.cT, k);
      entryOf(tractions, k, target).addTerm(source, 1.0);
    }
  }
  const int l = S.vectorMode ? n : 1;
  const bool scalarVelocity = !S.vectorMode;
  if (nonVertical) {
    const PhyFldC momentumStar = table.slots[kMomentumStar];
    const PhyFldC velocityStar = table.slots[kVelocityStar];
    PhyFldCCombinationSet& momentum = side.combinations[kMomentumSet];
    for (int k = 0; k < l; ++k)
      entryOf(momentum, k, velocityComponent(momentumStar, a, k, scalarVelocity))
          .addTerm(velocityComponent(velocityStar, a, k, scalarVelocity), material.rho);
  }
  const PhyFldC strainStar = table.slots[kStrainStar];
  PhyFldCCombinationSet& strain = side.combinations[kStrainSet];
  if (S.vectorMode && n == 1) {
    PhyFldCComponent target, source;
    target.set(a, strainStar.phyF, strainStar.cT, 0, 0);
    source.set(a, stressStar.phyF, stressStar.cT, 0, 0);
    entryOf(strain, 0, target).addTerm(source, 1.0 / material.E);
    return;
  }
  // The stiffness is computed once and kept on side 0, so a change of material or rotation takes
  // effect only after it is reset. materialObject is needed only for this computation.
  if (!material.stiffness) {
    QB_CHECK(material.materialObject != nullptr, "None of the stiffnesses are provided");
    material.stiffness = std::make_unique<vTensor<double>>();
    vTensorArray2<double> R(n);
    for (int i = 0; i < n; ++i) {
      R(i).resize(n);
      // Entries the record's rotation does not supply fall back to the identity, so an empty
      // rotation means none.
      for (int j = 0; j < n; ++j)
        R(i)(j) = i < static_cast<int>(S.rotation.size()) &&
                          j < static_cast<int>(S.rotation[static_cast<std::size_t>(i)].size())
                      ? S.rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]
                      : (i == j ? 1.0 : 0.0);
    }
    computeVoigtStiffness(*material.materialObject, *material.stiffness, R,
                          S.vectorMode ? mtt_stiffness : mtt_unrotated);
  }
  if (S.vectorMode) {
    if (!material.compliance) material.compliance = std::make_unique<vTensor<double>>();
    tensorInverse(*material.stiffness, *material.compliance);
    const vTensor<double>& C = *material.compliance;
    // These pairs must follow the row order of the stiffness from computeVoigtStiffness, because k
    // and mm index both.
    static const int voigt2[3][2] = {{0, 0}, {1, 1}, {0, 1}};
    static const int voigt3[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    const int m = n == 2 ? 3 : 6;
    const int(*pairs)[2] = n == 2 ? voigt2 : voigt3;
    for (int k = 0; k < m; ++k) {
      PhyFldCComponent target;
      target.set(a, strainStar.phyF, strainStar.cT, pairs[k][0], pairs[k][1]);
      PhyFldCCombination& entry = entryOf(strain, k, target);
      // Voigt compliance yields the engineering shear strain, twice the tensor component, so shear
      // rows are halved: with a compliance of 1 / G a shear stress s gives the strain s / (2 G).
      // Voigt stress holds the tensor components themselves, so the columns need no factor.
      const double half = pairs[k][0] != pairs[k][1] ? 0.5 : 1.0;
      double largest = 0.0;
      for (int mm = 0; mm < m; ++mm) largest = std::max(largest, std::fabs(C(k, mm)));
      for (int mm = 0; mm < m; ++mm) {
        const double w = C(k, mm);
        // Entries below a millionth of the row's largest are skipped, so round-off from the
        // inversion does not add terms.
        if (w == 0.0 || std::fabs(w) < 1e-6 * largest) continue;
        PhyFldCComponent source;
        source.set(a, stressStar.phyF, stressStar.cT, pairs[mm][0], pairs[mm][1]);
        entry.addTerm(source, half * w);
      }
    }
    return;
  }
  if (S.isotropic) {
    const double G = computeShearModulus(material.E, material.nu);
    for (int k = 0; k < n; ++k) {
      PhyFldCComponent target, source;
      target.set(a, strainStar.phyF, strainStar.cT, k);
      source.set(a, stressStar.phyF, stressStar.cT, k);
      entryOf(strain, k, target).addTerm(source, 1.0 / G);
    }
    return;
  }
  if (!material.compliance) material.compliance = std::make_unique<vTensor<double>>();
  tensorInverse(*material.stiffness, *material.compliance);
  const vTensor<double>& C = *material.compliance;
  for (int k = 0; k < n; ++k) {
    PhyFldCComponent target;
    target.set(a, strainStar.phyF, strainStar.cT, k);
    PhyFldCCombination& entry = entryOf(strain, k, target);
    for (int i = 0; i < n; ++i) {
      PhyFldCComponent source;
      source.set(a, stressStar.phyF, stressStar.cT, i);
      entry.addTerm(source, C(k, i));
    }
  }
}

// Returns 0 or 1 when that side alone determines the star, and -1 once the combinations are built,
// which is the meaning evaluateLinearStar gives to its r. With N = 1 and c0 = 2, nt = 2 returns 0,
// nt = -2.5 returns 1, and nt = -2 is still built. An early return leaves the combinations of an
// earlier point in place.
int SLInterfaceLaw::buildCharacteristicCombinations() {
  SLInterfaceStarData& S = m_record;
  const PhyFldCTable& table = S.fieldTable();
  SLInterfaceSideData& side0 = S.sides[0];
  const double N = S.sdxn;
  const double nt = S.sdxTime;
  QB_CHECK(!side0.waveSpeeds.empty(), "interface side 0 has no wave speeds\n");
  // This has to be the fastest speed: only then does passing the two tests below mean that every
  // slower wave is upwind too.
  const double c0 = side0.waveSpeeds[0];
  if (nt >= N * c0) return 0;
  if (nt < -N * c0) return 1;
  S.isotropic = side0.anisotropic == 0;
  setTensorShapes(side0.planeMode, side0.n);
  const int n = side0.n;
  const int W = S.vectorMode ? n : 1;
  const bool scalarVelocity = !S.vectorMode;
  const PhyFldC stress = table.slots[kStress];
  const PhyFldC velocity = table.slots[kVelocity];
  const PhyFldC stressStar = table.slots[kStressStar];
  const PhyFldC velocityStar = table.slots[kVelocityStar];
  for (SLInterfaceSideData& side : S.sides)
    for (PhyFldCCombinationSet& set : side.combinations) clearForRebuild(set);
  PhyFldCCombinationSet& tractions = side0.combinations[kTractionSet];
  PhyFldCCombinationSet& velocities = side0.combinations[kVelocitySet];

  auto sigma = [&](int s, int k) { return tractionComponent(stress, s, k, S.vectorMode); };
  auto v = [&](int s, int k) { return velocityComponent(velocity, s, k, scalarVelocity); };
  if (S.isotropic) {
    // Component k from both sides' characteristics with impedance Z.
    auto mixed = [&](int k, double Z) {
      // Half the sum of side 0's sigma - Z v and side 1's sigma + Z v is the traction; half their
      // difference over Z is the velocity. With Z = 2, sigma = 4 on side 0 and all else zero, the
      // traction is 2 and the velocity -1.
      PhyFldCCombination& t =
          entryOf(tractions, k, tractionComponent(stressStar, 0, k, S.vectorMode));
      t.addTerm(sigma(0, k), 0.5);
      t.addTerm(v(0, k), -0.5 * Z);
      t.addTerm(sigma(1, k), 0.5);
      t.addTerm(v(1, k), 0.5 * Z);
      PhyFldCCombination& w =
          entryOf(velocities, k, velocityComponent(velocityStar, 0, k, scalarVelocity));
      w.addTerm(sigma(0, k), -0.5 / Z);
      w.addTerm(v(0, k), 0.5);
      w.addTerm(sigma(1, k), 0.5 / Z);
      w.addTerm(v(1, k), 0.5);
    };
    const double rho = side0.rho;
    mixed(0, rho * c0);
    for (int k = 1; k < W; ++k) {
      QB_CHECK(side0.waveSpeeds.size() > 1, "interface side 0 has no shear wave speed\n");
      const double c1 = side0.waveSpeeds[1];
      // The shear wave can be upwind while the fastest is not: with N = 1, c0 = 2, c1 = 1 and nt =
      // 1.5, component 0 is mixed and the shear components come from side 0 alone.
      if (nt >= N * c1 || nt < -N * c1) {
        const int from = nt >= N * c1 ? 0 : 1;
        entryOf(tractions, k, tractionComponent(stressStar, 0, k, S.vectorMode))
            .addTerm(sigma(from, k), 1.0);
        entryOf(velocities, k, velocityComponent(velocityStar, 0, k, scalarVelocity))
            .addTerm(v(from, k), 1.0);
      } else {
        mixed(k, rho * c1);
      }
    }
  } else {
    if (side0.polarizations.rows == 0) computeAnisotropicWaveData(side0);
    const bool forward = nt >= 0.0;
    // In vector form c ends at the last mode whose speed times N exceeds |nt|, which relies on
    // speeds sorted from fast to slow. With speeds 3, 2, 1, N = 1 and nt = 1.5, c drops from 2 to
    // 1: modes 0 and 1 are split between the sides and mode 2 comes from side 0 alone.
    int c = n - 1;
    if (S.vectorMode) {
      while (c >= 0 && std::fabs(nt) >= side0.waveSpeeds[static_cast<std::size_t>(c)] * N) --c;
      if (c < 0) c = n - 1;
    }
    SLSmallMatrix P0, P1;
    computeCharacteristicProjectors(side0, forward, c, P0, P1);
    for (int G = 0; G < 2 * n; ++G) {
      double largest = 0.0;
      for (int i = 0; i < 2 * n; ++i)
        largest = std::max({largest, std::fabs(P0(G, i)), std::fabs(P1(G, i))});
      const double threshold = 1e-6 * largest;
      // Projector rows 0 to n - 1 are velocities and the rest tractions. The columns have the same
      // order, hence the i < n test when the source is picked.
      PhyFldCCombination& entry =
          G < n ? entryOf(velocities, G, velocityComponent(velocityStar, 0, G, scalarVelocity))
                : entryOf(tractions, G - n,
                          tractionComponent(stressStar, 0, G - n, S.vectorMode));
      for (int s = 0; s < 2; ++s) {
        const SLSmallMatrix& P = s == 0 ? P0 : P1;
        for (int i = 0; i < 2 * n; ++i) {
          const double w = P(G, i);
          if (w == 0.0 || std::fabs(w) < threshold) continue;
          entry.addTerm(i < n ? v(s, i) : sigma(s, i - n), w);
        }
      }
    }
  }
  // The star is common to both sides.
  for (int set : {kTractionSet, kVelocitySet}) {
    PhyFldCCombinationSet& copy = S.sides[1].combinations[static_cast<std::size_t>(set)];
    for (int k = 0; k < W; ++k) {
      // Assigned in place: the copy reuses the entry's lists and slot nodes.
      PhyFldCCombination& entry = copy.shapeInstructions[k];
      entry = side0.combinations[static_cast<std::size_t>(set)].shapeInstructions[k];
      // Only the target moves to side 1; the terms still read both sides' traces, so the two stars
      // agree.
      entry.inputComponent.e_Index = 1;
    }
  }
  for (int a = 0; a < 2; ++a) addDerivedStarCombinations(S, a, true);
  // This comes last because slots are judged by the finished terms, including the copied and
  // derived entries.
  for (SLInterfaceSideData& side : S.sides)
    for (PhyFldCCombinationSet& set : side.combinations) settleSlots(set);
  return -1;
}

// Writes the star fields. A non-negative r transfers the traces of side r; a negative one
// evaluates the combinations, which buildCharacteristicCombinations must have built for this
// point. On a boundary facet only side 0 is written.
void SLInterfaceLaw::evaluateLinearStar(int r) {
  SLInterfaceStarData& S = m_record;
  QB_CHECK(S.fieldValues != nullptr, "the interface record has no field values\n");
  PhyElementFields& values = *S.fieldValues;
  const PhyFldCTable& table = S.fieldTable();
  const int numSides = 2 - (S.boundaryFacet ? 1 : 0);
  FlagPair flags;
  flags.set(S.request.value, S.request.derivative);
  if (r >= 0) {
    // The key lists keep their room from point to point.
    thread_local std::vector<PhyFldC> base, target;
    // base and target list their fields in the same order, so each trace lines up with its own
    // star.
    base.assign({table.slots[kStress], table.slots[kVelocity], table.slots[kMomentum],
                 table.slots[kStrain]});
    target.assign({table.slots[kStressStar], table.slots[kVelocityStar],
                   table.slots[kMomentumStar], table.slots[kStrainStar]});
    for (int i = 0; i < numSides; ++i)
      values.Transfer_FldsC_Base_Target(base, target, r, i, flags);
    return;
  }
  // An upwind point leaves each star a view of the upwind side's trace; written through, the
  // combinations would overwrite the traces they read. Such a star starts afresh.
  if (flags.first) {
    static constexpr std::size_t kPairs[4][2] = {{kStressStar, kStress},
                                                 {kVelocityStar, kVelocity},
                                                 {kMomentumStar, kMomentum},
                                                 {kStrainStar, kStrain}};
    for (int i = 0; i < numSides; ++i)
      for (const auto& pair : kPairs) {
        // Shared storage is recognised by the address of the first element. Both sides' traces are
        // tried, because either side may have been the upwind one.
        vTensor<double>* star = nullptr;
        if (!values.findFieldValue(table.slots[pair[0]], i, star) || star == nullptr ||
            star->isEmpty() || !star->sharesStorage())
          continue;
        for (int j = 0; j < 2; ++j) {
          vTensor<double>* trace = nullptr;
          if (values.findFieldValue(table.slots[pair[1]], j, trace) && trace != nullptr &&
              !trace->isEmpty() && &(*star)[0] == &(*trace)[0]) {
            star->clear();
            break;
          }
        }
      }
  }
  const int stressDim = S.stressShape[2];
  // Tractions and velocities are finished in this loop because the strain and momentum
  // combinations of the next one take these stars as input.
  for (int i = 0; i < numSides; ++i) {
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    side.combinations[kTractionSet].finalize();
    side.combinations[kVelocitySet].finalize();
    side.combinations[kTractionSet].computeValues(values, flags, true, S.stressShape[1],
                                                  stressDim,
                                                  static_cast<tTensorType>(S.stressShape[3]));
    side.combinations[kVelocitySet].computeValues(values, flags, true, S.velocityShape[1],
                                                  S.velocityShape[0],
                                                  static_cast<tTensorType>(S.velocityShape[2]));
  }
  for (int i = 0; i < numSides; ++i) {
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    side.combinations[kStrainSet].finalize();
    side.combinations[kMomentumSet].finalize();
    // finalize has dropped the entries without terms, so a set this point did not fill is empty
    // here and is not evaluated.
    if (!side.combinations[kStrainSet].shapeInstructions.empty())
      side.combinations[kStrainSet].computeValues(values, flags, true, S.stressShape[1],
                                                  stressDim,
                                                  static_cast<tTensorType>(S.stressShape[3]));
    if (!side.combinations[kMomentumSet].shapeInstructions.empty())
      side.combinations[kMomentumSet].computeValues(values, flags, true, S.velocityShape[1],
                                                    S.velocityShape[0],
                                                    static_cast<tTensorType>(S.velocityShape[2]));
  }
}

}  // namespace qb

/*
 * Checks the star state of electromagnetic facets, meaning the single or per-side interface values
 * of E and H computed from the traces of the two sides. The first tests call the solvers on plain
 * arrays and compare them with an independently solved Maxwell interface, with closed formulas and
 * with central differences for the derivative rows. The later tests take the same path through a
 * PhyElementFields holder: traces are put in, read, solved, stored as total and FEM stars, and
 * their rows registered against each side's degrees of freedom. The final ones drive
 * emComputeFacetStars as a whole, the causal shortcut that copies the upwind trace, and the
 * allocation count of a repeated point. In the trace and star arrays the indices are field (E,
 * then H), side and component, with component 0 normal to the facet.
 */
#include "physics/em/emauxfunctions_stars.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/element/fieldvaluetestsupport.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/phydtensor.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

namespace qb {
namespace {

// A nonzero shift moves entries by different amounts, so the jumps between the sides change as
// well as the values. For field 1, side 1, component 2 and shift 0.1 the entry is 0.25 + 0.1 * (1
// + 1 + 2 + 2) = 0.85.
EMStarTraces sampleTraces(double shift = 0.0) {
  EMStarTraces t;
  // No base value is zero and no two are equal. A mixed-up field, side or component index
  // therefore changes a result, and an exact 0.0 in a star can be read as an entry that was not
  // written.
  const double base[2][2][3] = {{{0.3, -1.1, 0.7}, {-0.4, 0.9, 1.6}},
                                {{1.2, 0.5, -0.8}, {0.6, -1.3, 0.25}}};
  for (int f = 0; f < 2; ++f)
    for (int s = 0; s < 2; ++s)
      for (int m = 0; m < 3; ++m) t.v[f][s][m] = base[f][s][m] + shift * (1 + f + 2 * s + m);
  return t;
}

// Sets the flags of components 1 and 2 of both fields and leaves component 0 at its default,
// because the normal component is handled by emNormalStarComponents, which takes no flags.
EMStarCompFlags allTangential(int value) {
  EMStarCompFlags flags;
  for (int f = 0; f < 2; ++f)
    for (int m = 1; m < 3; ++m) flags.flag[f][m] = value;
  return flags;
}

// Coefficient of trace (side, field, comp) in a row (terms naming one trace twice add up).
double rowCoefficient(const EMStarRow& row, int side, int field, int comp) {
  // Starting from zero makes a trace that the row does not name read as coefficient 0, so a
  // missing dependence can be compared with a finite difference in the same way as a present one.
  double c = 0.0;
  for (int i = 0; i < row.count; ++i)
    if (row.terms[i].side == side && row.terms[i].field == field && row.terms[i].comp == comp)
      c += row.terms[i].coef;
  return c;
}

using Solver = std::function<void(const EMStarTraces&, EMStarState&)>;

// Every row that is filled equals the central difference of its star value with respect to every
// trace (zero for the traces it does not name); sides listed in `sides`, components in `comps`.
void expectRowsAreDerivatives(const Solver& solve, const EMStarTraces& at,
                              const std::vector<int>& sides, const std::vector<int>& comps) {
  EMStarState base;
  solve(at, base);
  // The stars are linear in the traces, so the central difference has no truncation error at any
  // step. What remains is rounding, of the order of 1e-16 / 1e-6 = 1e-10, well inside the 1e-7
  // tolerance below.
  const double h = 1e-6;
  for (int f = 0; f < 2; ++f)
    for (int side : sides)
      for (int m : comps) {
        const EMStarRow& row = side == 0 ? base.rowA[f][m] : base.rowB[f][m];
        // An empty row would otherwise read as all zeros and pass wherever the true derivative is
        // zero. The assertion leaves this helper only; the calling test carries on after it.
        ASSERT_GT(row.count, 0) << "no row for field " << f << " side " << side << " comp " << m;
        // The loops run over all twelve traces, not just those named in the row, so a dependence
        // that the row omits also shows up as a mismatch.
        for (int g = 0; g < 2; ++g)
          for (int ts = 0; ts < 2; ++ts)
            for (int c = 0; c < 3; ++c) {
              EMStarTraces plus = at, minus = at;
              plus.v[g][ts][c] += h;
              minus.v[g][ts][c] -= h;
              // New states for each solve keep a value from one perturbation out of the next.
              EMStarState sp, sm;
              solve(plus, sp);
              solve(minus, sm);
              const double fd = (sp.star[f][side][m] - sm.star[f][side][m]) / (2 * h);
              EXPECT_NEAR(fd, rowCoefficient(row, ts, g, c), 1e-7)
                  << "star (" << f << "," << side << "," << m << ") wrt trace (" << g << "," << ts
                  << "," << c << ")";
            }
      }
}

TEST(EMStarUpwindSide, CausalityAtTheEdgesOfBothInequalities) {
  // The expected sides amount to this rule: side 0 if sdt >= cs0 * sdxn, side 1 if sdt < -cs1 *
  // sdxn, otherwise -1. The first bound includes equality and the second does not. With sdxn = 0
  // both bounds become 0 and the sign of sdt decides. The offset 1e-12 is far above the spacing of
  // doubles near 2 and 3, so the shifted cases are really distinct.
  struct Case {
    double sdt, sdxn, cs0, cs1;
    int side;
  } cases[] = {
      {2.0, 1.0, 2.0, 3.0, 0},           // sdt == cs0 sdxn: causal from side 0
      {2.0 - 1e-12, 1.0, 2.0, 3.0, -1},  // just below
      {-3.0, 1.0, 2.0, 3.0, -1},         // sdt == -cs1 sdxn: not causal
      {-3.0 - 1e-12, 1.0, 2.0, 3.0, 1},  // just beyond
      {0.0, 1.0, 2.0, 3.0, -1},          // vertical facet
      {0.5, 0.0, 2.0, 3.0, 0},           // space-like facet (no spatial normal)
      {-0.5, 0.0, 2.0, 3.0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.side, emStarUpwindSide(c.sdt, c.sdxn, c.cs0, c.cs1))
        << c.sdt << " " << c.sdxn << " " << c.cs0 << " " << c.cs1;
}

// The star state of the tangential pair (E_a, H_b) of a Maxwell interface, from the
// characteristics: with normal e_0, eps dE_a/dt = -s dH_b/dx and mu dH_b/dt = -s dE_a/dx, so a wave
// leaving side 0 carries E + s Z0 H and one leaving side 1 carries E - s Z1 H. With a surface
// conductivity alpha, E is continuous and H jumps by the surface current:
// H1* - H0* = -s alpha E*. Unknowns (E*, H0*, H1*), solved by elimination.
struct InterfaceState {
  // E has one value because it is continuous across the interface, while H needs one per side
  // because a surface current makes it jump.
  double E, H0, H1;
};
// Z0, Z1 and s must be nonzero, since the elimination divides by them. For Z0 = Z1 = 1, alpha = 0,
// s = 1, E = (-1.1, 0.9) and H = (-0.8, 0.25): r0 = -1.9, r1 = 0.65, E* = (0.65 - 1.9) / 2 =
// -0.625 and H0* = -1.9 + 0.625 = -1.275. Putting these back in the second relation gives -0.625 +
// 1.275 = 0.65, which is r1.
InterfaceState interfaceSolution(double Z0, double Z1, double alpha, double s, double E0,
                                 double E1, double H0, double H1) {
  // E* + s Z0 H0* = r0, E* - s Z1 H1* = r1, H1* = H0* - s alpha E*.
  const double r0 = E0 + s * Z0 * H0;
  const double r1 = E1 - s * Z1 * H1;
  // From the first: H0* = (r0 - E*)/(s Z0). Second: E* - s Z1 ((r0 - E*)/(s Z0) - s alpha E*) = r1
  // -> E* (1 + Z1/Z0 + alpha Z1) = r1 + Z1 r0 / Z0.
  const double E = (r1 + Z1 * r0 / Z0) / (1.0 + Z1 / Z0 + alpha * Z1);
  // Back-substitution in the first relation; the jump condition then gives H1*, which equals H0*
  // when alpha is 0.
  const double Hs0 = (r0 - E) / (s * Z0);
  return {E, Hs0, Hs0 - s * alpha * E};
}

TEST(EMRiemannStar, TangentialPairsMatchTheUpwindStateOfAMaxwellInterface) {
  // Matched media, matched media with an impedance other than 1, and a mismatch in each direction,
  // so that swapping Z0 with Z1 or an impedance with its inverse cannot go unnoticed.
  const struct {
    double Z0, Z1;
  } media[] = {{1.0, 1.0}, {2.5, 2.5}, {1.0, 3.0}, {4.0, 0.5}};
  for (const auto& md : media) {
    SCOPED_TRACE("Z0 " + std::to_string(md.Z0) + " Z1 " + std::to_string(md.Z1));
    const EMStarTraces t = sampleTraces();
    EMStarCompFlags flags = allTangential(1);
    EMStarState out;
    // The three switches before the flags are, in order: interior facet, copy to side 1, and fill
    // the derivative rows. Impedance and admittance are passed separately, so the caller has to
    // keep them inverse to each other.
    emRiemannTangentialStar(md.Z0, 1.0 / md.Z0, md.Z1, 1.0 / md.Z1, EMSurfaceConductivity{}, t,
                            true, true, true, flags, out);
    // Each entry holds the E component a, the H component b and the sign s. Exchanging the two
    // tangential directions reverses the cross product with the normal e_0, hence s = -1 for (E_2,
    // H_1).
    const int pairs[2][3] = {{1, 2, 1}, {2, 1, -1}};
    for (const auto& p : pairs) {
      const int a = p[0], b = p[1];
      const InterfaceState ref =
          interfaceSolution(md.Z0, md.Z1, 0.0, p[2], t.v[0][0][a], t.v[0][1][a], t.v[1][0][b],
                            t.v[1][1][b]);
      EXPECT_NEAR(ref.E, out.star[kEMStarE][0][a], 1e-13);
      EXPECT_NEAR(ref.H0, out.star[kEMStarH][0][b], 1e-13);
      // Without a surface current the state is single-valued: side 1 copies side 0.
      EXPECT_EQ(out.star[kEMStarE][0][a], out.star[kEMStarE][1][a]);
      EXPECT_EQ(out.star[kEMStarH][0][b], out.star[kEMStarH][1][b]);
      // Flag 1 after the solve means that both sides share one star; the surface conductivity case
      // below turns it into 2.
      EXPECT_EQ(1, flags.flag[kEMStarH][b]);
    }
    // Normal components are not the tangential solver's.
    EXPECT_EQ(0.0, out.star[kEMStarE][0][0]);
    EXPECT_EQ(0.0, out.star[kEMStarH][0][0]);
  }
}

TEST(EMRiemannStar, EqualImpedancesGiveTheMeanPlusTheJumpTerm) {
  // For Z0 = Z1 = Z: E* = mean(E) + s Z/2 (H0 - H1), H* = mean(H) + s/(2Z) (E0 - E1).
  const double Z = 2.0;
  // The admittances differ from the impedances here (0.5 against 2), so using one for the other
  // would be visible, which unit values would hide.
  const EMStarTraces t = sampleTraces();
  EMStarCompFlags flags = allTangential(1);
  EMStarState out;
  emRiemannTangentialStar(Z, 1 / Z, Z, 1 / Z, EMSurfaceConductivity{}, t, true, false, false,
                          flags, out);
  // With the sample values: mean(E_1) = -0.1 and H_2 jumps by -0.8 - 0.25 = -1.05, so E_1* = -0.1
  // + 0.5 * 2 * (-1.05) = -1.15.
  EXPECT_NEAR(0.5 * (t.v[0][0][1] + t.v[0][1][1]) + 0.5 * Z * (t.v[1][0][2] - t.v[1][1][2]),
              out.star[0][0][1], 1e-14);
  // Likewise H_2* = -0.275 + 0.25 * (-1.1 - 0.9) = -0.775.
  EXPECT_NEAR(0.5 * (t.v[1][0][2] + t.v[1][1][2]) + 0.5 / Z * (t.v[0][0][1] - t.v[0][1][1]),
              out.star[1][0][2], 1e-14);
  // The jump terms of this pair and of the H_1 check below change sign, because s is -1 for (E_2,
  // H_1).
  EXPECT_NEAR(0.5 * (t.v[0][0][2] + t.v[0][1][2]) - 0.5 * Z * (t.v[1][0][1] - t.v[1][1][1]),
              out.star[0][0][2], 1e-14);
  EXPECT_NEAR(0.5 * (t.v[1][0][1] + t.v[1][1][1]) - 0.5 / Z * (t.v[0][0][2] - t.v[0][1][2]),
              out.star[1][0][1], 1e-14);
  // Without copyToSide1 side 1 is left to the caller.
  EXPECT_EQ(0.0, out.star[0][1][1]);
  EXPECT_EQ(0.0, out.star[1][1][2]);
}

TEST(EMRiemannStar, SurfaceConductivityGivesTheJumpOfTheInterfaceCondition) {
  // One case with equal conductivities, one with a different value per direction, and one where
  // the values are as good as zero but still supplied. The last shows that the supplied mark, not
  // the size of alpha, gives side 1 its own magnetic star. Its trace label prints as 0.000000,
  // since std::to_string keeps six decimals.
  const struct {
    double Z0, Z1, alpha0, alpha1;
  } cases[] = {{1.0, 1.0, 1.12, 1.12}, {1.5, 0.7, 0.3, 2.0}, {2.0, 3.0, 1e-320, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Z0) + " " + std::to_string(c.Z1) + " " +
                 std::to_string(c.alpha0));
    const EMStarTraces t = sampleTraces(0.1);
    EMSurfaceConductivity sigma;
    sigma.supplied = true;
    sigma.alpha[0] = c.alpha0;
    sigma.alpha[1] = c.alpha1;
    for (bool copy : {false, true}) {
      // The flags are made anew for each run because the solver raises the magnetic ones to 2;
      // reusing them would start the second run from changed input.
      EMStarCompFlags flags = allTangential(1);
      EMStarState out;
      emRiemannTangentialStar(c.Z0, 1 / c.Z0, c.Z1, 1 / c.Z1, sigma, t, true, copy, true, flags,
                              out);
      const int pairs[2][3] = {{1, 2, 1}, {2, 1, -1}};
      for (const auto& p : pairs) {
        // The conductivity is indexed by tangential direction starting at 0, so E_a takes alpha[a
        // - 1]: alpha[0] goes with (E_1, H_2) and alpha[1] with (E_2, H_1).
        const int a = p[0], b = p[1];
        const InterfaceState ref =
            interfaceSolution(c.Z0, c.Z1, sigma.alpha[a - 1], p[2], t.v[0][0][a], t.v[0][1][a],
                              t.v[1][0][b], t.v[1][1][b]);
        EXPECT_NEAR(ref.E, out.star[kEMStarE][0][a], 1e-13);
        EXPECT_NEAR(ref.H0, out.star[kEMStarH][0][b], 1e-13);
        EXPECT_NEAR(ref.H1, out.star[kEMStarH][1][b], 1e-13);
        // Side 1 has its own magnetic star whatever copyToSide1 says.
        EXPECT_EQ(2, flags.flag[kEMStarH][b]);
        // The electric flag stays 1 even with a conductivity, because E is continuous and side 1
        // needs no star of its own.
        EXPECT_EQ(1, flags.flag[kEMStarE][a]);
      }
    }
  }
  // These two values bracket the cut-off of negligible(). It judges each direction separately and
  // does not need supplied to be set.
  EMSurfaceConductivity tiny;
  tiny.alpha[0] = 2.2e-306;
  tiny.alpha[1] = 2.3e-306;
  EXPECT_TRUE(tiny.negligible(0));
  EXPECT_FALSE(tiny.negligible(1));
}

TEST(EMRiemannStar, BoundaryAndUnflaggedPairsLeaveTheirEntriesAlone) {
  const EMStarTraces t = sampleTraces();
  // A conductivity is supplied on purpose: on an interior facet it would write side 1's magnetic
  // star and raise the flag to 2, and neither may happen on a boundary.
  EMSurfaceConductivity sigma;
  sigma.supplied = true;
  sigma.alpha[0] = sigma.alpha[1] = 0.5;
  EMStarCompFlags flags = allTangential(1);
  // Clearing the electric flag is enough to drop the whole pair. H_1 keeps flag 1, yet its star is
  // expected to stay 0.0 below.
  flags.flag[kEMStarE][2] = 0;  // pair (E_2, H_1) not computed
  EMStarState out;
  emRiemannTangentialStar(1.0, 1.0, 2.0, 0.5, sigma, t, false, false, true, flags, out);
  // Boundary: only side 0 is written, and its flags stay.
  EXPECT_NE(0.0, out.star[kEMStarE][0][1]);
  EXPECT_NE(0.0, out.star[kEMStarH][0][2]);
  EXPECT_EQ(0.0, out.star[kEMStarH][1][2]);
  EXPECT_EQ(0, out.rowB[kEMStarH][2].count);
  EXPECT_EQ(1, flags.flag[kEMStarH][2]);
  EXPECT_EQ(0.0, out.star[kEMStarE][0][2]);
  EXPECT_EQ(0.0, out.star[kEMStarH][0][1]);
  EXPECT_EQ(0, out.rowA[kEMStarE][2].count);
}

TEST(EMTangentialStar, AverageAndTrace) {
  const EMStarTraces t = sampleTraces();
  EMStarCompFlags flags = allTangential(1);
  // Here each component follows its own flag, unlike the pairs of the Riemann solver: with H_1
  // off, E_2 is still averaged and still traced.
  flags.flag[kEMStarH][1] = 0;
  EMStarState ave;
  emAverageTangentialStar(t, true, true, flags, ave);
  EMStarState tr;
  emTraceTangentialStar(t, true, flags, tr);
  for (int f = 0; f < 2; ++f)
    for (int m = 1; m < 3; ++m) {
      if (flags.flag[f][m] == 0) {
        EXPECT_EQ(0.0, ave.star[f][0][m]);
        EXPECT_EQ(0.0, tr.star[f][0][m]);
        continue;
      }
      EXPECT_DOUBLE_EQ((t.v[f][0][m] + t.v[f][1][m]) / 2, ave.star[f][0][m]);
      EXPECT_EQ(ave.star[f][0][m], ave.star[f][1][m]);
      // The trace option takes side 1's value as the star of side 0 and leaves side 1's star
      // unset. On a boundary the side 1 slot carries the exterior data, so this imposes that data.
      EXPECT_EQ(t.v[f][1][m], tr.star[f][0][m]);
      EXPECT_EQ(0.0, tr.star[f][1][m]);
    }
  // "other" runs the average; an unknown option stops.
  EMStarState other;
  // A separate copy, because the dispatcher takes flags that the upwind solver may rewrite, while
  // the loop above relied on the original ones.
  EMStarCompFlags f2 = flags;
  emTangentialStar(kEMStarOther, 1, 1, 1, 1, {}, t, true, true, false, f2, other);
  EXPECT_EQ(ave.star[0][0][1], other.star[0][0][1]);
  EMStarState trace2;
  emTangentialStar(kEMStarTrace, 1, 1, 1, 1, {}, t, true, true, false, f2, trace2);
  EXPECT_EQ(t.v[1][1][2], trace2.star[1][0][2]);
  // 4 is not one of the options, so the dispatcher must stop rather than leave the star at zero.
  QB_EXPECT_FATAL(
      {
        EMStarState s;
        EMStarCompFlags f3;
        emTangentialStar(4, 1, 1, 1, 1, {}, t, true, true, false, f3, s);
      },
      "Invalid starOpt\n");
}

TEST(EMNormalStar, TimeUpwindVerticalBoundaryAndAveragedFlux) {
  const EMStarTraces t = sampleTraces();
  // Not vertical: the time-upwind side's trace on every side.
  struct Case {
    // The sign of sdt picks the side: zero or positive gives side 0, negative gives side 1. With
    // one side there is nothing to switch to, so the third case keeps side 0 although sdt is
    // negative.
    double sdt;
    int sides, upwind;
  } cases[] = {{0.4, 2, 0}, {-0.4, 2, 1}, {-0.4, 1, 0}, {0.0, 2, 0}};
  for (const auto& c : cases) {
    EMStarNormalInput in;
    in.sdt = c.sdt;
    in.numSides = c.sides;
    EMStarState out;
    emNormalStarComponents(in, t, true, out);
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < c.sides; ++side)
        EXPECT_EQ(t.v[f][c.upwind][0], out.star[f][side][0]) << c.sdt << " " << side;
    // On a boundary the side 1 entry must not be written.
    if (c.sides == 1) {
      EXPECT_EQ(0.0, out.star[0][1][0]);
    }
  }
  // Vertical boundary: the own trace.
  EMStarNormalInput bnd;
  // sdt is not set for this facet, because the vertical branch does not choose by time direction.
  bnd.vertical = true;
  bnd.numSides = 1;
  EMStarState ob;
  emNormalStarComponents(bnd, t, true, ob);
  EXPECT_EQ(t.v[0][0][0], ob.star[0][0][0]);
  EXPECT_EQ(t.v[1][0][0], ob.star[1][0][0]);
  // Vertical interior: m_i star_i is the mean of the sides' normal flux, on both sides.
  EMStarNormalInput in;
  in.vertical = true;
  in.numSides = 2;
  // Different weights on the two sides give different stars for the same flux. For field 0 the
  // mean flux is 0.5 * (2 * 0.3 + 5 * (-0.4)) = -0.7, so the stars are -0.35 on side 0 and -0.14
  // on side 1. The weights must be nonzero, since the flux is divided by them.
  in.m[0][0] = 2.0;
  in.m[0][1] = 5.0;
  in.m[1][0] = 0.5;
  in.m[1][1] = 3.0;
  EMStarState out;
  emNormalStarComponents(in, t, true, out);
  for (int f = 0; f < 2; ++f) {
    const double meanFlux = 0.5 * (in.m[f][0] * t.v[f][0][0] + in.m[f][1] * t.v[f][1][0]);
    EXPECT_NEAR(meanFlux, in.m[f][0] * out.star[f][0][0], 1e-14);
    EXPECT_NEAR(meanFlux, in.m[f][1] * out.star[f][1][0], 1e-14);
  }
  // Both sides are listed because each one divides by its own weight and so has a row of its own.
  expectRowsAreDerivatives(
      [&](const EMStarTraces& tr, EMStarState& s) { emNormalStarComponents(in, tr, true, s); }, t,
      {0, 1}, {0});
  EMStarNormalInput timeLike;
  // A negative sdt selects side 1, so each row should be a coefficient 1 on that side's normal
  // trace of the same field and 0 for every other trace.
  timeLike.sdt = -0.3;
  timeLike.numSides = 2;
  expectRowsAreDerivatives(
      [&](const EMStarTraces& tr, EMStarState& s) { emNormalStarComponents(timeLike, tr, true, s); },
      t, {0, 1}, {0});
}

TEST(EMNormalStar, FatalPaths) {
  const EMStarTraces t = sampleTraces();
  EMStarNormalInput in;
  in.vertical = true;
  in.numSides = 2;
  // One side that is not isotropic is enough to refuse the averaged flux, even with side 0 left at
  // its default.
  in.isotropic[1] = false;
  QB_EXPECT_FATAL(
      {
        EMStarState s;
        emNormalStarComponents(in, t, false, s);
      },
      "If still want to compute F for vertical facets when one of the sides is not an isotropic "
      "material need to update the function based on the notes in the beginning of the file\n");
  // Restored so that the side count is the one remaining reason to stop.
  in.isotropic[1] = true;
  in.numSides = 3;
  QB_EXPECT_FATAL(
      {
        EMStarState s;
        emNormalStarComponents(in, t, false, s);
      },
      "The interface cannot have more than two facets");
}

TEST(EMStarRows, EveryRowIsTheDerivativeOfItsStarValue) {
  const EMStarTraces t = sampleTraces(0.2);
  EMSurfaceConductivity sigma;
  sigma.supplied = true;
  sigma.alpha[0] = 0.7;
  sigma.alpha[1] = 1.9;
  // The sides member names the sides whose rows the solver fills for both fields; listing a side
  // with empty rows would trip the row count assertion in the helper.
  struct Named {
    const char* name;
    Solver solve;
    std::vector<int> sides;
  } solvers[] = {
      {"riemann copied",
       [](const EMStarTraces& tr, EMStarState& s) {
         // Built inside the lambda because the solver is called many times per check and may
         // change its flags.
         EMStarCompFlags f = allTangential(1);
         emRiemannTangentialStar(1.3, 1 / 1.3, 0.6, 1 / 0.6, {}, tr, true, true, true, f, s);
       },
       {0, 1}},
      {"riemann with conductivity",
       [&](const EMStarTraces& tr, EMStarState& s) {
         EMStarCompFlags f = allTangential(1);
         emRiemannTangentialStar(1.3, 1 / 1.3, 0.6, 1 / 0.6, sigma, tr, true, false, true, f, s);
       },
       {0}},
      {"average",
       [](const EMStarTraces& tr, EMStarState& s) {
         emAverageTangentialStar(tr, true, true, allTangential(1), s);
       },
       {0, 1}},
      {"trace",
       [](const EMStarTraces& tr, EMStarState& s) {
         emTraceTangentialStar(tr, true, allTangential(1), s);
       },
       {0}},
  };
  for (const auto& s : solvers) {
    SCOPED_TRACE(s.name);
    expectRowsAreDerivatives(s.solve, t, s.sides, {1, 2});
  }
  // The two-sided magnetic rows of side 1.
  EMStarState st;
  // The magnetic rows of side 1 need their own loop: without the copy the electric rows of side 1
  // are not filled, and the shared helper would ask for those too.
  EMStarCompFlags f = allTangential(1);
  emRiemannTangentialStar(1.3, 1 / 1.3, 0.6, 1 / 0.6, sigma, t, true, false, true, f, st);
  const double h = 1e-6;
  for (int b = 1; b < 3; ++b)
    for (int ts = 0; ts < 2; ++ts)
      for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 3; ++c) {
          EMStarTraces p = t, m = t;
          p.v[g][ts][c] += h;
          m.v[g][ts][c] -= h;
          EMStarState sp, sm;
          EMStarCompFlags fp = allTangential(1), fm = allTangential(1);
          // The perturbed solves leave the rows off, as only values enter the difference.
          emRiemannTangentialStar(1.3, 1 / 1.3, 0.6, 1 / 0.6, sigma, p, true, false, false, fp, sp);
          emRiemannTangentialStar(1.3, 1 / 1.3, 0.6, 1 / 0.6, sigma, m, true, false, false, fm, sm);
          EXPECT_NEAR((sp.star[1][1][b] - sm.star[1][1][b]) / (2 * h),
                      rowCoefficient(st.rowB[1][b], ts, g, c), 1e-7);
        }
}

TEST(EMStarTotals, MixedSidesGetTheirFEMStarFromTheTotalStar) {
  // A total-field side keeps the total star; a scattered-field side gets star minus incident, so
  // that its FEM star plus the incident field is the single total star of the facet.
  const double totalStar = 1.75, incident = 0.5;
  // Formulation 0 returns the total star unchanged and 1 returns 1.75 - 0.5 = 1.25; any other code
  // stops.
  EXPECT_EQ(totalStar, emStarTotalToFEM(totalStar, incident, 0));
  EXPECT_DOUBLE_EQ(totalStar, emStarTotalToFEM(totalStar, incident, 1) + incident);
  QB_EXPECT_FATAL(emStarTotalToFEM(totalStar, incident, 2), "Invalid formulationType[e_Index]\n");
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(EMSurfaceConductivityOf, EntryCountsAndRefusal) {
  const double one[] = {0.8};
  const double two[] = {0.8, 1.5};
  // A count of zero means that no conductivity was given, and the pointer may then be null.
  EXPECT_FALSE(emSurfaceConductivityOf(0, nullptr).supplied);
  // A single entry is isotropic and is used for both tangential directions.
  const EMSurfaceConductivity a = emSurfaceConductivityOf(1, one);
  EXPECT_TRUE(a.supplied);
  EXPECT_EQ(0.8, a.alpha[0]);
  EXPECT_EQ(0.8, a.alpha[1]);
  const EMSurfaceConductivity b = emSurfaceConductivityOf(2, two);
  EXPECT_EQ(0.8, b.alpha[0]);
  EXPECT_EQ(1.5, b.alpha[1]);
  const double three[] = {1, 2, 3};
  QB_EXPECT_FATAL(emSurfaceConductivityOf(3, three),
                  "a surface conductivity has 3 entries; one or two are expected\n");
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// Keys of the hand-filled holder: traces, stars and FEM stars of E and H.
const PhyFldC kTraceKeys[2] = {PhyFldC(40, 0), PhyFldC(41, 0)};
// A star key keeps the first number of its trace key and changes the second. The FEM stars have
// other first numbers, so total and FEM stars can sit in one holder without overwriting each
// other.
const PhyFldC kStarKeys[2] = {PhyFldC(40, 14), PhyFldC(41, 14)};
const PhyFldC kFEMStarKeys[2] = {PhyFldC(42, 14), PhyFldC(43, 14)};

void putVector(PhyElementFields& f, const PhyFldC& key, int side, const double v[3]) {
  // The entry may be new or hold something from before, so it is cleared and shaped as a 3-vector
  // before the components are written.
  vTensor<double>& t = f.getFieldValue(key, side);
  t.clear();
  t.setOrderDimType(1, 3, tenFULL);
  for (int m = 0; m < 3; ++m) t[m] = v[m];
}

std::vector<double> vectorAt(PhyElementFields& f, const PhyFldC& key, int side) {
  vTensor<double>* t = nullptr;
  std::vector<double> out;
  // An absent entry, a null pointer and an empty tensor all give an empty vector. Tests use that
  // to prove that a star was not stored, and should check the size before indexing a result that
  // might be missing.
  if (!f.findFieldValue(key, side, t) || t == nullptr || t->isEmpty()) return out;
  for (int m = 0; m < t->numComponents(); ++m) out.push_back((*t)[m]);
  return out;
}

TEST(EMStarHolder, UpwindStarsOfTracesInTheRotatedHolder) {
  const EMStarTraces t = sampleTraces(0.3);
  PhyElementFields rotated;
  rotated.init(2, 2, true);
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side) putVector(rotated, kTraceKeys[f], side, t.v[f][side]);
  // A star left from an earlier point must not survive where nothing is computed.
  const double stale[3] = {9.0, 9.0, 9.0};
  putVector(rotated, kStarKeys[kEMStarE], 0, stale);

  EMStarTraces read;
  emReadStarTraces(rotated, kTraceKeys, read);
  EMStarCompFlags flags = allTangential(1);
  // Switches off the pair (E_2, H_1), leaving (E_1, H_2) as the one that is computed.
  flags.flag[kEMStarE][2] = 0;
  flags.flag[kEMStarH][1] = 0;
  EMStarState state;
  const double Z0 = 1.5, Z1 = 0.5;
  emRiemannTangentialStar(Z0, 1 / Z0, Z1, 1 / Z1, {}, read, true, true, false, flags, state);
  // Storing writes all three components, including zeros where nothing was solved; that is what
  // removes the stale 9.0 from E[0] and E[2].
  emStoreStarValues(rotated, kStarKeys, 2, state);

  const InterfaceState ref = interfaceSolution(Z0, Z1, 0.0, 1.0, t.v[0][0][1], t.v[0][1][1],
                                               t.v[1][0][2], t.v[1][1][2]);
  for (int side = 0; side < 2; ++side) {
    const std::vector<double> E = vectorAt(rotated, kStarKeys[kEMStarE], side);
    const std::vector<double> H = vectorAt(rotated, kStarKeys[kEMStarH], side);
    ASSERT_EQ(3u, E.size());
    ASSERT_EQ(3u, H.size());
    EXPECT_NEAR(ref.E, E[1], 1e-13);
    EXPECT_NEAR(ref.H0, H[2], 1e-13);
    EXPECT_EQ(0.0, E[0]);
    EXPECT_EQ(0.0, E[2]);
    EXPECT_EQ(0.0, H[1]);
  }
}

TEST(EMStarHolder, AMissingTraceStopsNamingFieldAndSide) {
  PhyElementFields rotated;
  rotated.init(2, 2, true);
  const double v[3] = {1, 2, 3};
  // Three of the four traces are present, so the message must name exactly the gap: field key 41
  // on side 1.
  putVector(rotated, kTraceKeys[0], 0, v);
  putVector(rotated, kTraceKeys[0], 1, v);
  putVector(rotated, kTraceKeys[1], 0, v);
  QB_EXPECT_FATAL(
      {
        EMStarTraces out;
        emReadStarTraces(rotated, kTraceKeys, out);
      },
      "the facet trace of field 41 on side 1 is not a 3-vector\n");
}

TEST(EMStarHolder, MixedSidesStoreTotalStarOnTheTotalSideAndStarMinusIncidentOnTheOther) {
  // Side 0 solves total fields, side 1 scattered fields. The stars come from total traces; the
  // scattered side's FEM star plus the incident field must give back the total star.
  const EMStarTraces totals = sampleTraces(0.1);
  EMStarCompFlags flags = allTangential(1);
  flags.flag[kEMStarH][1] = 0;
  EMStarState state;
  emRiemannTangentialStar(1.0, 1.0, 2.0, 0.5, {}, totals, true, true, false, flags, state);
  EMStarNormalInput in;
  in.vertical = true;
  in.numSides = 2;
  // The normal solver adds component 0 to the state that already holds the tangential stars. The
  // two write different components and can share it.
  emNormalStarComponents(in, totals, false, state);

  PhyElementFields rotated;
  rotated.init(2, 2, true);
  // Unlike emStoreStarValues, the FEM store must skip a component whose flag is 0, so the -7.0
  // placed here has to survive in H_1.
  const double kept[3] = {-7.0, -7.0, -7.0};
  putVector(rotated, kFEMStarKeys[kEMStarH], 1, kept);
  const double incident[2][3] = {{0.1, 0.2, 0.3}, {-0.4, -0.5, -0.6}};
  const int formulation[2] = {0, 1};
  emStoreFEMStarsFromTotal(rotated, kFEMStarKeys, 2, formulation, flags, true, state, incident);
  for (int f = 0; f < 2; ++f) {
    const std::vector<double> s0 = vectorAt(rotated, kFEMStarKeys[f], 0);
    const std::vector<double> s1 = vectorAt(rotated, kFEMStarKeys[f], 1);
    ASSERT_EQ(3u, s0.size());
    ASSERT_EQ(3u, s1.size());
    for (int m = 0; m < 3; ++m) {
      if (f == kEMStarH && m == 1) {
        EXPECT_EQ(-7.0, s1[1]);  // not computed: left as it was
        continue;
      }
      // The total side is a plain copy and can be compared exactly; the scattered side goes
      // through a subtraction and needs a tolerance.
      EXPECT_EQ(state.star[f][0][m], s0[m]) << f << " " << m;
      EXPECT_NEAR(state.star[f][1][m], s1[m] + incident[f][m], 1e-15) << f << " " << m;
    }
  }
  // The invalid code is on side 1, so the check has to cover both sides and not just the first.
  const int bad[2] = {0, 3};
  QB_EXPECT_FATAL(emStoreFEMStarsFromTotal(rotated, kFEMStarKeys, 2, bad, flags, true, state,
                                           incident),
                  "Invalid formulationType[e_Index]\n");
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

const PhyFldC kFEMKeys[2] = {PhyFldC(44, 0), PhyFldC(45, 0)};

// Traces on both slots whose derivative in the set of their own side's element is the unit row of
// dof 3 f + m: a star's registered row in set j must then read, at dof 3 g + c, the coefficient
// of trace (j, g, c).
void fillTracesWithUnitRows(PhyElementFields& rotated, const EMStarTraces& t) {
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side) {
      putVector(rotated, kFEMKeys[f], side, t.v[f][side]);
      dTensor d;
      d.tensor.setOrderDimType(1, 3, tenFULL);
      // State 2 marks a derivative that holds actual rows; registeredEntry reads any other state
      // as zero.
      d.state = 2;
      for (int m = 0; m < 3; ++m) {
        // A row with one entry, placed at dof 3 f + m. E occupies dofs 0 to 2 and H dofs 3 to 5,
        // so H_2 lands on dof 5.
        gVector row(3 * f + m, 1);
        row.values(0) = 1.0;
        d.tensor(m) = row;
        // The limits of the tensor must cover the rows of its components, so they are widened as
        // each one is added.
        d.growLims(row.start(), row.end());
      }
      auto& sideFields = rotated.eF[static_cast<std::size_t>(side)];
      sideFields.eDValDeF[static_cast<std::size_t>(side)][kFEMKeys[f]] = d;
      // A trace does not depend on the other element's unknowns. That set is marked as zero
      // explicitly, so both sets have an entry for the key.
      sideFields.eDValDeF[static_cast<std::size_t>(1 - side)][kFEMKeys[f]].makeZero();
    }
}

double registeredEntry(PhyElementFields& rotated, const PhyFldC& key, int side, int set, int m,
                       int dof) {
  auto& map = rotated.eF[static_cast<std::size_t>(side)].eDValDeF[static_cast<std::size_t>(set)];
  auto it = map.find(key);
  // A missing key or a derivative marked as zero counts as 0.0, which lets it match a coefficient
  // that the row does not contain.
  if (it == map.end() || it->second.state != 2) return 0.0;
  return it->second.tensor(m)(dof);
}

TEST(EMStarHolder, RegisteredRowsAreTheStarRowsOnEachSide) {
  const EMStarTraces t = sampleTraces(0.4);
  EMSurfaceConductivity sigma;
  sigma.supplied = true;
  sigma.alpha[0] = 0.6;
  sigma.alpha[1] = 0.9;
  for (bool withSigma : {false, true}) {
    SCOPED_TRACE(withSigma ? "surface conductivity" : "no surface conductivity");
    PhyElementFields rotated;
    rotated.init(2, 2, false);
    fillTracesWithUnitRows(rotated, t);
    EMStarCompFlags flags = allTangential(1);
    EMStarState state;
    emRiemannTangentialStar(1.2, 1 / 1.2, 0.4, 1 / 0.4, withSigma ? sigma : EMSurfaceConductivity{},
                            t, true, true, true, flags, state);
    EMStarNormalInput in;
    in.vertical = true;
    in.numSides = 2;
    // Unequal weights separate the normal rows of the two sides. For E, side 0 gets 0.5 and 3 / 2
    // * 0.5 = 0.75 on the traces of sides 0 and 1, while side 1 gets 2 / 3 * 0.5 = 1/3 and 0.5.
    in.m[0][0] = 2.0;
    in.m[0][1] = 3.0;
    emNormalStarComponents(in, t, true, state);
    emStoreStarValues(rotated, kFEMStarKeys, 2, state);
    // Registration combines the star rows with the derivatives of the traces under kFEMKeys, so
    // fillTracesWithUnitRows has to run first.
    emRegisterStarRows(rotated, kFEMStarKeys, kFEMKeys, true, flags, true, state);
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < 2; ++side)
        for (int m = 0; m < 3; ++m) {
          // Side 1 shares side 0's row when a tangential flag is 1. It uses its own row when the
          // flag is 2, and for the normal component whatever the flag.
          const EMStarRow& row = side == 0 || (m > 0 && flags.flag[f][m] == 1)
                                     ? state.rowA[f][m]
                                     : state.rowB[f][m];
          ASSERT_GT(row.count, 0);
          for (int set = 0; set < 2; ++set)
            for (int g = 0; g < 2; ++g)
              for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rowCoefficient(row, set, g, c),
                            registeredEntry(rotated, kFEMStarKeys[f], side, set, m, 3 * g + c),
                            1e-14)
                    << "star (" << f << "," << side << "," << m << ") set " << set << " trace ("
                    << g << "," << c << ")";
        }
    if (withSigma) {
      // Side 1's magnetic rows are its own, not side 0's.
      EXPECT_NE(registeredEntry(rotated, kFEMStarKeys[1], 0, 0, 2, 1),
                registeredEntry(rotated, kFEMStarKeys[1], 1, 0, 2, 1));
    }
  }
}

TEST(EMStarHolder, AnUnknownCompFlagOnSideOneStops) {
  const EMStarTraces t = sampleTraces();
  PhyElementFields rotated;
  rotated.init(2, 2, false);
  fillTracesWithUnitRows(rotated, t);
  EMStarCompFlags flags = allTangential(1);
  EMStarState state;
  emAverageTangentialStar(t, true, true, flags, state);
  emStoreStarValues(rotated, kFEMStarKeys, 2, state);
  // Changed after the solve and the store, so both run with valid flags and the stop comes from
  // the registration.
  flags.flag[kEMStarH][1] = 3;
  QB_EXPECT_FATAL(emRegisterStarRows(rotated, kFEMStarKeys, kFEMKeys, true, flags, false, state),
                  "invalid compFlag\n");
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

const PhyFldC kTotalKeys[2] = {PhyFldC(46, 0), PhyFldC(47, 0)};
const PhyFldC kTotalStarKeys[2] = {PhyFldC(46, 14), PhyFldC(47, 14)};

// Keys for a facet without separate total fields: the traces solved on are the FEM traces, and the
// stars are stored directly as FEM stars.
EMStarFacetKeys femKeysOnly() {
  EMStarFacetKeys k;
  for (int f = 0; f < 2; ++f) {
    k.trace[f] = kFEMKeys[f];
    k.star[f] = kFEMStarKeys[f];
    k.fem[f] = kFEMKeys[f];
    k.femStar[f] = kFEMStarKeys[f];
  }
  return k;
}

TEST(EMFacetStars, InteriorUpwindPassOnTheHolder) {
  const EMStarTraces t = sampleTraces(0.2);
  PhyElementFields rotated;
  rotated.init(2, 2, false);
  fillTracesWithUnitRows(rotated, t);
  EMStarFacetSetting setting;
  setting.interior = true;
  setting.linearise = true;
  // Z and Y are independent settings, so each side's pair is given here as exact inverses, 2 with
  // 0.5 and 0.5 with 2.
  setting.Z[0] = 2.0;
  setting.Y[0] = 0.5;
  setting.Z[1] = 0.5;
  setting.Y[1] = 2.0;
  EMStarState work;
  emComputeFacetStars(rotated, femKeysOnly(), setting, allTangential(1), work);
  const int pairs[2][3] = {{1, 2, 1}, {2, 1, -1}};
  for (const auto& p : pairs) {
    const int a = p[0], b = p[1];
    const InterfaceState ref = interfaceSolution(2.0, 0.5, 0.0, p[2], t.v[0][0][a], t.v[0][1][a],
                                                 t.v[1][0][b], t.v[1][1][b]);
    for (int side = 0; side < 2; ++side) {
      EXPECT_NEAR(ref.E, vectorAt(rotated, kFEMStarKeys[0], side)[a], 1e-13);
      EXPECT_NEAR(ref.H0, vectorAt(rotated, kFEMStarKeys[1], side)[b], 1e-13);
      // d E*_a / d H_b of side 1 on side 1's set: -s / (Y0 + Y1).
      EXPECT_NEAR(-p[2] / 2.5, registeredEntry(rotated, kFEMStarKeys[0], side, 1, a, 3 + b),
                  1e-14);
    }
  }
  // Without computeF the normal components are not touched.
  EXPECT_EQ(0.0, vectorAt(rotated, kFEMStarKeys[0], 0)[0]);
}

TEST(EMFacetStars, AnisotropicFirstSideFallsBackToTheAverage) {
  const EMStarTraces t = sampleTraces(0.2);
  PhyElementFields rotated;
  rotated.init(2, 2, false);
  fillTracesWithUnitRows(rotated, t);
  EMStarFacetSetting setting;
  setting.interior = true;
  // The star option stays at its default, which is the upwind solver in the test above; a first
  // side that is not isotropic must replace it by the average.
  setting.isotropic0 = false;
  EMStarState work;
  emComputeFacetStars(rotated, femKeysOnly(), setting, allTangential(1), work);
  for (int f = 0; f < 2; ++f)
    for (int m = 1; m < 3; ++m)
      EXPECT_DOUBLE_EQ(0.5 * (t.v[f][0][m] + t.v[f][1][m]),
                       vectorAt(rotated, kFEMStarKeys[f], 1)[m]);
}

TEST(EMFacetStars, BoundaryPassWritesSideZeroOnly) {
  const EMStarTraces t = sampleTraces(0.2);
  PhyElementFields rotated;
  rotated.init(2, 2, false);
  fillTracesWithUnitRows(rotated, t);
  EMStarFacetSetting setting;
  // The interior switch is left at its default, which makes this a boundary facet. The side 1 slot
  // filled above then plays the part of the exterior data.
  setting.starOpt = kEMStarTrace;
  setting.computeF = true;
  setting.normal.vertical = true;
  EMStarState work;
  emComputeFacetStars(rotated, femKeysOnly(), setting, allTangential(1), work);
  const std::vector<double> E0 = vectorAt(rotated, kFEMStarKeys[0], 0);
  EXPECT_EQ(t.v[0][0][0], E0[0]);  // own normal trace
  EXPECT_EQ(t.v[0][1][1], E0[1]);  // exterior tangential data
  EXPECT_TRUE(vectorAt(rotated, kFEMStarKeys[0], 1).empty());
}

TEST(EMFacetStars, MixedSidesSolveOnTotalsAndStoreFEMStars) {
  // Side 0 solves scattered fields, side 1 total fields; traces are the totals.
  const EMStarTraces totals = sampleTraces(0.5);
  PhyElementFields rotated;
  rotated.init(2, 2, false);
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side)
      putVector(rotated, kTotalKeys[f], side, totals.v[f][side]);
  EMStarFacetKeys keys = femKeysOnly();
  // Solving now runs on the total keys, while fem and femStar still name the FEM fields. Only the
  // total traces are put in the holder, and no rows are requested.
  for (int f = 0; f < 2; ++f) {
    keys.trace[f] = kTotalKeys[f];
    keys.star[f] = kTotalStarKeys[f];
  }
  EMStarFacetSetting setting;
  setting.interior = true;
  setting.computeF = true;
  setting.normal.vertical = true;
  // The roles are reversed compared with the earlier holder test, so a store that assumes the
  // scattered field is on side 1 would fail here.
  setting.formulationType[0] = 1;
  setting.formulationType[1] = 0;
  const double inc[2][3] = {{0.5, -0.25, 1.0}, {2.0, 0.75, -1.5}};
  for (int f = 0; f < 2; ++f)
    for (int m = 0; m < 3; ++m) setting.incident[f][m] = inc[f][m];
  EMStarState work;
  emComputeFacetStars(rotated, keys, setting, allTangential(1), work);
  // Impedances were not set, so the reference uses the default of 1 on both sides.
  const InterfaceState ref = interfaceSolution(1.0, 1.0, 0.0, 1.0, totals.v[0][0][1],
                                               totals.v[0][1][1], totals.v[1][0][2],
                                               totals.v[1][1][2]);
  EXPECT_NEAR(ref.E, vectorAt(rotated, kTotalStarKeys[0], 0)[1], 1e-13);
  for (int f = 0; f < 2; ++f)
    for (int m = 0; m < 3; ++m) {
      const double total = vectorAt(rotated, kTotalStarKeys[f], 0)[m];
      EXPECT_NEAR(total, vectorAt(rotated, kFEMStarKeys[f], 0)[m] + inc[f][m], 1e-14);
      // Side 1 is the total side, where the FEM star is the same number as the total star, hence
      // the exact comparison.
      EXPECT_EQ(vectorAt(rotated, kTotalStarKeys[f], 1)[m],
                vectorAt(rotated, kFEMStarKeys[f], 1)[m]);
    }
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(EMCausalFacet, FatalPaths) {
  // Each refused facet differs from the default in one setting, so the message can be tied to that
  // setting; the unchanged default must pass.
  EMCausalFacet vertical;
  vertical.vertical = true;
  QB_EXPECT_FATAL(emCheckCausalFacet(vertical), "vertical causal regions!\n");
  EMCausalFacet mixed;
  mixed.formulationType[1] = 1;
  QB_EXPECT_FATAL(emCheckCausalFacet(mixed),
                  "Cannot have an interior facet that is causal with two types of total and "
                  "scattered formulas on the two sides");
  EMCausalFacet noF;
  noF.computeF = false;
  QB_EXPECT_FATAL(emCheckCausalFacet(noF), "causal facet requires computation of F(D, B)");
  EMCausalFacet fine;
  emCheckCausalFacet(fine);  // returns
  SUCCEED();
}

TEST(EMCausalFacet, EveryStarIsTheUpwindTrace) {
  // E, H, D, B of both sides; the upwind side's values and rows become the stars of both sides.
  const std::vector<PhyFldC> base = {PhyFldC(50, 0), PhyFldC(51, 0), PhyFldC(52, 0),
                                     PhyFldC(53, 0)};
  // The two lists are matched by position, so star[i] must belong to base[i].
  const std::vector<PhyFldC> star = {PhyFldC(50, 14), PhyFldC(51, 14), PhyFldC(52, 14),
                                     PhyFldC(53, 14)};
  for (int upwind = 0; upwind < 2; ++upwind)
    for (bool interior : {false, true}) {
      SCOPED_TRACE(std::to_string(upwind) + (interior ? " interior" : " boundary"));
      PhyElementFields rotated;
      rotated.init(2, 2, false);
      for (std::size_t i = 0; i < base.size(); ++i)
        for (int side = 0; side < 2; ++side) {
          // The sides differ by 10, -1 and 3 in the three components, so a star taken from the
          // wrong side fails in each of them. For i = 2 and side 1 the vector is (12, 3, 2).
          const double v[3] = {1.0 * i + 10 * side, 2.0 * i - side, -0.5 * i + 3 * side};
          putVector(rotated, base[i], side, v);
        }
      emTransferCausalStars(rotated, base, star, upwind, interior, qbtest::request(true, false));
      for (std::size_t i = 0; i < base.size(); ++i) {
        // Compared exactly, since the transfer copies without arithmetic. With upwind = 1 on a
        // boundary, side 0's star must still come from the side 1 slot.
        const std::vector<double> expected = vectorAt(rotated, base[i], upwind);
        EXPECT_EQ(expected, vectorAt(rotated, star[i], 0));
        if (interior) {
          EXPECT_EQ(expected, vectorAt(rotated, star[i], 1));
        } else {
          EXPECT_TRUE(vectorAt(rotated, star[i], 1).empty());
        }
      }
    }
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(EMFacetStars, AWarmPointOfValuesAllocatesNothing) {
  const EMStarTraces t = sampleTraces(0.2);
  PhyElementFields rotated;
  EMStarFacetSetting setting;
  setting.interior = true;
  setting.computeF = true;
  setting.normal.vertical = true;
  setting.formulationType[1] = 1;  // mixed sides: the FEM stars are written too
  // Kept outside the loop, like the holder, so that storage obtained at the first point can be
  // reused by the later ones.
  EMStarState work;
  for (int point = 0; point < 3; ++point) {
    rotated.init(2, 2, false);
    fillTracesWithUnitRows(rotated, t);
    // Counting starts after the holder has been reset and filled, so those steps may allocate. The
    // keys and flags built in the call below do fall inside the count.
    qbtest::AllocationWatch watch;
    emComputeFacetStars(rotated, femKeysOnly(), setting, allTangential(1), work);
    // The first point may allocate while the star entries are being created; from the second one
    // on the count must be zero.
    if (point > 0) {
      EXPECT_EQ(0u, watch.count()) << "point " << point;
    }
  }
}

}  // namespace
}  // namespace qb

/*
 * Turns the E and H traces on the two sides of a facet point into star values, with optional rows
 * giving their dependence on the traces. On a facet that is not causal, emComputeFacetStars copies
 * the traces to plain arrays, solves the tangential and then the normal components into a reused
 * EMStarState, and writes values and rows back to the holder. The flag table links the steps: the
 * tangential solver may change it, and the later steps read it to decide what side 1 receives.
 * Values are stored before rows are registered. A causal facet takes the other path,
 * emCheckCausalFacet and then emTransferCausalStars, which shares the upwind traces without
 * solving.
 */
#include "physics/em/emauxfunctions_stars.h"

#include <cmath>
#include <iostream>
#include <string>

#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace qb {

// Appends to the row, so a solver clears it first; otherwise the terms of an earlier point would
// stay in the sum. The limit of four matches the terms array and the fixed arrays in registerRow.
void EMStarRow::add(int side, int field, int comp, double coef) {
  if (count >= 4) QB_FATAL("a star value depends on more than four traces\n");
  terms[count].side = side;
  terms[count].field = field;
  terms[count].comp = comp;
  terms[count].coef = coef;
  ++count;
}

// Emptying a row only sets its count to zero, which is enough because registerRow reads no term
// beyond the count and skips an empty row.
void EMStarState::reset() {
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side)
      for (int m = 0; m < 3; ++m) star[f][side][m] = 0.0;
  for (int f = 0; f < 2; ++f)
    for (int m = 0; m < 3; ++m) {
      rowA[f][m].clear();
      rowB[f][m].clear();
    }
}

bool EMSurfaceConductivity::negligible(int k) const {
  return std::fabs(alpha[k]) < 2.2250738585072014e-306;
}

EMSurfaceConductivity emSurfaceConductivityOf(int numEntries, const double* entries) {
  EMSurfaceConductivity out;
  // Returns before entries is read, so a null pointer is fine when the count is zero.
  if (numEntries <= 0) return out;
  if (numEntries > 2)
    QB_FATAL("a surface conductivity has " + std::to_string(numEntries) +
             " entries; one or two are expected\n");
  // An entry of value zero still counts as supplied, so the Riemann solver then computes a
  // separate magnetic star for side 1, equal to side 0's up to rounding.
  out.supplied = true;
  out.alpha[0] = entries[0];
  out.alpha[1] = numEntries == 2 ? entries[1] : entries[0];
  return out;
}

int emStarUpwindSide(double sdt, double sdxn, double cs0, double cs1) {
  // With cs0 = cs1 = 1 and sdxn = 0.6, sdt = 0.8 gives side 0, sdt = -0.8 gives side 1 and sdt =
  // 0.3 gives -1. Equality counts as causal only in this first test; sdt = -0.6 still gives -1.
  if (sdt >= cs0 * sdxn) return 0;
  if (sdt < -cs1 * sdxn) return 1;
  return -1;
}

namespace {

// star = w . (E0[a], E1[a], H0[b], H1[b]) with its row.
double applyPair(const double w[4], const EMStarTraces& t, int a, int b, bool linearise,
                 EMStarRow& row) {
  // Value and row use the same four weights, so the row is the exact derivative of the value with
  // respect to the traces.
  const double value =
      w[0] * t.v[kEMStarE][0][a] + w[1] * t.v[kEMStarE][1][a] + w[2] * t.v[kEMStarH][0][b] +
      w[3] * t.v[kEMStarH][1][b];
  if (linearise) {
    row.clear();
    row.add(0, kEMStarE, a, w[0]);
    row.add(1, kEMStarE, a, w[1]);
    row.add(0, kEMStarH, b, w[2]);
    row.add(1, kEMStarH, b, w[3]);
  }
  return value;
}

}  // namespace

// Solves each tangential pair as two impedances meeting at the interface, with the conductivity as
// an extra admittance alpha between them. For Z = Y = 1, s = 1, E0 = 2 and other traces zero, E* =
// 1 and H* = 1 without conductivity. With alpha = 1, E* = 2/3, H* is 4/3 on side 0 and 2/3 on side
// 1, and the jump 2/3 equals alpha E*. The E and H formulas agree with each other only if Y is 1/Z
// on each side.
void emRiemannTangentialStar(double Z0, double Y0, double Z1, double Y1,
                             const EMSurfaceConductivity& sigma, const EMStarTraces& traces,
                             bool interior, bool copyToSide1, bool linearise,
                             EMStarCompFlags& flags, EMStarState& out) {
  // Each entry holds the E component, the H component paired with it and the sign s that the cross
  // product with the normal gives the pair.
  static const int pairs[2][3] = {{1, 2, 1}, {2, 1, -1}};
  for (const auto& p : pairs) {
    const int a = p[0], b = p[1], k = a - 1;
    const double s = p[2];
    // The E flag decides for the whole pair: when it is 0, neither E_a nor H_b is written here,
    // and both keep what the state held before.
    if (flags.flag[kEMStarE][a] == 0) continue;
    const double alpha = sigma.supplied ? sigma.alpha[k] : 0.0;

    // Y0 + Y1 + alpha must not be zero.
    const double invD = 1.0 / (Y0 + Y1 + alpha);
    const double wE[4] = {Y0 * invD, Y1 * invD, s * invD, -s * invD};
    out.star[kEMStarE][0][a] = applyPair(wE, traces, a, b, linearise, out.rowA[kEMStarE][a]);
    // Tangential E stays continuous even across a conducting interface, so side 1 can take side
    // 0's value and row with or without a conductivity.
    if (copyToSide1) {
      out.star[kEMStarE][1][a] = out.star[kEMStarE][0][a];
      if (linearise) out.rowB[kEMStarE][a] = out.rowA[kEMStarE][a];
    }

    // This is the denominator of E* multiplied by Z0 Z1; g1 and g0 carry the conductivity seen
    // together with the opposite side's impedance. With alpha = 0 both are 1 and the two magnetic
    // stars coincide.
    const double invDen = 1.0 / (Z0 + Z1 + alpha * Z0 * Z1);
    const double g1 = 1.0 + alpha * Z1;
    const double wH0[4] = {s * g1 * invDen, -s * invDen, g1 * Z0 * invDen, Z1 * invDen};
    out.star[kEMStarH][0][b] = applyPair(wH0, traces, a, b, linearise, out.rowA[kEMStarH][b]);
    if (!interior) continue;
    if (sigma.supplied) {
      // The conductivity's surface current makes tangential H jump: side 1 has its own value.
      const double g0 = 1.0 + alpha * Z0;
      const double wH1[4] = {s * invDen, -s * g0 * invDen, Z0 * invDen, g0 * Z1 * invDen};
      out.star[kEMStarH][1][b] = applyPair(wH1, traces, a, b, linearise, out.rowB[kEMStarH][b]);
      // Without this mark, emComputeFacetStars could overwrite side 1's star with side 0's, and
      // emRegisterStarRows would register rowA where rowB belongs.
      flags.flag[kEMStarH][b] = 2;
    } else if (copyToSide1) {
      out.star[kEMStarH][1][b] = out.star[kEMStarH][0][b];
      if (linearise) out.rowB[kEMStarH][b] = out.rowA[kEMStarH][b];
    }
  }
}

// Uses neither impedance nor surface conductivity, so both sides share one value and no flag
// changes. Without copyToSide1 only side 0 is written.
void emAverageTangentialStar(const EMStarTraces& traces, bool copyToSide1, bool linearise,
                             const EMStarCompFlags& flags, EMStarState& out) {
  for (int f = 0; f < 2; ++f)
    for (int m = 1; m < 3; ++m) {
      if (flags.flag[f][m] == 0) continue;
      out.star[f][0][m] = 0.5 * (traces.v[f][0][m] + traces.v[f][1][m]);
      if (copyToSide1) out.star[f][1][m] = out.star[f][0][m];
      if (linearise) {
        EMStarRow& row = out.rowA[f][m];
        row.clear();
        row.add(0, f, m, 0.5);
        row.add(1, f, m, 0.5);
        // Copied only after both terms are in, because row refers to rowA itself and rowB needs
        // the finished terms.
        if (copyToSide1) out.rowB[f][m] = row;
      }
    }
}

// Side 0's own trace does not enter, so the rows name side 1 alone; side 1's star is not written
// here.
void emTraceTangentialStar(const EMStarTraces& traces, bool linearise,
                           const EMStarCompFlags& flags, EMStarState& out) {
  for (int f = 0; f < 2; ++f)
    for (int m = 1; m < 3; ++m) {
      if (flags.flag[f][m] == 0) continue;
      out.star[f][0][m] = traces.v[f][1][m];
      if (linearise) {
        out.rowA[f][m].clear();
        out.rowA[f][m].add(1, f, m, 1.0);
      }
    }
}

void emTangentialStar(int starOpt, double Z0, double Y0, double Z1, double Y1,
                      const EMSurfaceConductivity& sigma, const EMStarTraces& traces,
                      bool interior, bool copyToSide1, bool linearise, EMStarCompFlags& flags,
                      EMStarState& out) {
  switch (starOpt) {
    case kEMStarRiemann:
      emRiemannTangentialStar(Z0, Y0, Z1, Y1, sigma, traces, interior, copyToSide1, linearise,
                              flags, out);
      return;
    case kEMStarAverage:
    case kEMStarOther:
      emAverageTangentialStar(traces, copyToSide1, linearise, flags, out);
      return;
    case kEMStarTrace:
      emTraceTangentialStar(traces, linearise, flags, out);
      return;
    default:
      QB_FATAL("Invalid starOpt\n");
  }
}

void emNormalStarComponents(const EMStarNormalInput& in, const EMStarTraces& traces,
                            bool linearise, EMStarState& out) {
  if (in.numSides > 2) QB_FATAL("The interface cannot have more than two facets");
  // A count below one is treated as a boundary with one side.
  const int nSides = in.numSides < 1 ? 1 : in.numSides;
  if (!in.vertical) {
    // A negative time part selects side 1, but only when that side exists; zero or positive
    // selects side 0. Both sides then receive the same trace, so the normal component is
    // single-valued here.
    const int upwind = (in.sdt < 0.0 && nSides == 2) ? 1 : 0;
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < nSides; ++side) {
        out.star[f][side][0] = traces.v[f][upwind][0];
        if (linearise) {
          EMStarRow& row = side == 0 ? out.rowA[f][0] : out.rowB[f][0];
          row.clear();
          row.add(upwind, f, 0, 1.0);
        }
      }
    return;
  }
  if (nSides == 1) {
    for (int f = 0; f < 2; ++f) {
      out.star[f][0][0] = traces.v[f][0][0];
      if (linearise) {
        out.rowA[f][0].clear();
        out.rowA[f][0].add(0, f, 0, 1.0);
      }
    }
    return;
  }
  // The formula below uses only the (0,0) material entry. In an anisotropic material the normal D
  // or B can also depend on the tangential components, which that entry leaves out.
  if (!in.isotropic[0] || !in.isotropic[1]) {
    std::cout << "For a vertical facet the two sides are not isotropic. This should not be a "
                 "problem because in the first place we do not need to compute F for vertical "
                 "facets. Make should computeF is false (i.e. computation of F is not FORCED) "
                 "then we don't get to this point\n";
    QB_FATAL("If still want to compute F for vertical facets when one of the sides is not an "
             "isotropic material need to update the function based on the notes in the beginning "
             "of the file\n");
  }
  // m_i star_i is the mean of the sides' normal D (or B).
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side) {
      const int other = 1 - side;
      // With m = 2 and 4 and traces 3 and 1, the stars are 1.5 + 1 = 2.5 on side 0 and 0.5 + 0.75
      // = 1.25 on side 1. Both products with m are 5, the mean of 6 and 4. The star therefore
      // differs between the sides, and m must not be zero.
      const double cOther = 0.5 * in.m[f][other] / in.m[f][side];
      out.star[f][side][0] = 0.5 * traces.v[f][side][0] + cOther * traces.v[f][other][0];
      if (linearise) {
        EMStarRow& row = side == 0 ? out.rowA[f][0] : out.rowB[f][0];
        row.clear();
        row.add(side, f, 0, 0.5);
        row.add(other, f, 0, cOther);
      }
    }
}

double emStarTotalToFEM(double totalStar, double incident, int formulationType) {
  if (formulationType == 1) return totalStar - incident;
  if (formulationType == 0) return totalStar;
  QB_FATAL("Invalid formulationType[e_Index]\n");
}

namespace {

// Keeps the storage when the entry already is a 3-vector and rebuilds it otherwise; either way the
// result starts at zero.
vTensor<double>& freshVector(PhyElementFields& rotated, const PhyFldC& key, int side) {
  vTensor<double>& t = rotated.getFieldValue(key, side);
  if (t.isEmpty() || t.getOrder() != 1 || t.numComponents() != 3) {
    t.clear();
    t.setOrderDimType(1, 3, tenFULL);
  }
  for (int m = 0; m < 3; ++m) t[m] = 0.0;
  return t;
}

}  // namespace

// Both slots are read even on a boundary, so the exterior data must be in slot 1 before this call.
void emReadStarTraces(PhyElementFields& rotated, const PhyFldC traceKeys[2], EMStarTraces& out) {
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side) {
      vTensor<double>* t = nullptr;
      if (!rotated.findFieldValue(traceKeys[f], side, t) || t == nullptr || t->isEmpty() ||
          t->numComponents() != 3)
        QB_FATAL("the facet trace of field " + std::to_string(static_cast<int>(traceKeys[f].phyF)) +
                 " on side " + std::to_string(side) + " is not a 3-vector\n");
      for (int m = 0; m < 3; ++m) out.v[f][side][m] = (*t)[m];
    }
}

// Writes all three components, including zeros for those not computed, so anything stored earlier
// under these keys is lost.
void emStoreStarValues(PhyElementFields& rotated, const PhyFldC starKeys[2], int numSides,
                       const EMStarState& state) {
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < numSides && side < 2; ++side) {
      vTensor<double>& t = freshVector(rotated, starKeys[f], side);
      for (int m = 0; m < 3; ++m) t[m] = state.star[f][side][m];
    }
}

void emStoreFEMStarsFromTotal(PhyElementFields& rotated, const PhyFldC femStarKeys[2],
                              int numSides, const int formulationType[2],
                              const EMStarCompFlags& flags, bool normalComputed,
                              const EMStarState& state, const double incident[2][3]) {
  for (int side = 0; side < numSides && side < 2; ++side)
    for (int f = 0; f < 2; ++f) {
      vTensor<double>* existing = nullptr;
      // An existing 3-vector is used as it stands, not zeroed, so components skipped below keep
      // their earlier values; only an absent or misshapen one starts from zero.
      vTensor<double>& t = rotated.findFieldValue(femStarKeys[f], side, existing) &&
                                   existing != nullptr && !existing->isEmpty() &&
                                   existing->numComponents() == 3
                               ? *existing
                               : freshVector(rotated, femStarKeys[f], side);
      for (int m = 0; m < 3; ++m) {
        if (flags.flag[f][m] == 0 && !(m == 0 && normalComputed)) continue;
        // Each side converts by its own formulation: a total star 5 with incident value 2 is
        // stored as 5 on a total-field side and 3 on a scattered-field side.
        t[m] = emStarTotalToFEM(state.star[f][side][m], incident[f][m], formulationType[side]);
      }
    }
}

namespace {

void registerRow(PhyElementFields& rotated, const PhyFldC& starKey, const PhyFldC femKeys[2],
                 int side, int m, const EMStarRow& row) {
  // An empty row registers nothing and leaves the target's derivative records as they were.
  if (row.count == 0) return;
  PhyFldCComponent target;
  target.set(side, starKey.phyF, starKey.cT, m);
  PhyFldCComponent sources[4];
  double weights[4];
  for (int i = 0; i < row.count; ++i) {
    const EMStarTerm& t = row.terms[i];
    sources[i].set(t.side, femKeys[t.field].phyF, femKeys[t.field].cT, t.comp);
    weights[i] = t.coef;
  }
  rotated.setDValueComponentCombinationsAcrossSides(&target, 1, sources, weights, row.count, 0);
}

}  // namespace

// The rows found on total fields also serve the FEM fields, because the incident value is a fixed
// shift that does not change the coefficients.
void emRegisterStarRows(PhyElementFields& rotated, const PhyFldC femStarKeys[2],
                        const PhyFldC femKeys[2], bool interior, const EMStarCompFlags& flags,
                        bool normalComputed, const EMStarState& state) {
  if (interior) {
    // Zero rows in every set of both sides, so that no row of an earlier point survives in a set
    // no trace reaches. A row tensor of this point's shape that shares nothing is zeroed in place
    // (a warm point allocates nothing); any other is made afresh.
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < 2; ++side)
        for (int set = 0; set < rotated.numFElements; ++set) {
          dTensor& d = rotated.getFieldDValue(femStarKeys[f], side, set);
          if (d.state == 2 && !d.tensor.isEmpty() && d.tensor.getOrder() == 1 &&
              d.tensor.numComponents() == 3 && !d.sharesStorage()) {
            for (int m = 0; m < 3; ++m)
              if (!d.tensor[m].isEmpty()) d.tensor[m] = 0.0;
            continue;
          }
          d.reset();
          d.tensor.setOrderDimType(1, 3, tenFULL);
          d.state = 2;
        }
  }
  for (int f = 0; f < 2; ++f)
    for (int m = 0; m < 3; ++m) {
      // The normal component is registered whenever it was computed, even if its flag is 0.
      const bool normal = m == 0 && normalComputed;
      if (flags.flag[f][m] == 0 && !normal) continue;
      registerRow(rotated, femStarKeys[f], femKeys, 0, m, state.rowA[f][m]);
      if (!interior) continue;
      // The normal solver fills rowB itself, since on a vertical facet the two sides' coefficients
      // can differ.
      if (normal || flags.flag[f][m] == 2) {
        registerRow(rotated, femStarKeys[f], femKeys, 1, m, state.rowB[f][m]);
      } else if (flags.flag[f][m] == 1) {
        // Side 1 takes side 0's row as a row of its own (the same entries): a shared row would
        // tie the two sides' storage together and make every later point build both afresh.
        registerRow(rotated, femStarKeys[f], femKeys, 1, m, state.rowA[f][m]);
      } else {
        QB_FATAL("invalid compFlag\n");
      }
    }
  if (!interior) return;
  // A set that no trace reached (the trace option takes nothing of side 0) holds zero rows
  // without a range: it is a zero derivative, and the frame copies refuse a range-less one.
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side)
      for (int set = 0; set < rotated.numFElements; ++set) {
        dTensor& d = rotated.getFieldDValue(femStarKeys[f], side, set);
        if (d.state == 2 && d.lims(1) == 0) d.makeZero();
      }
}

// The flags are taken by value, so a change to 2 by the Riemann solver lasts for this pass only
// and does not reach the caller's table.
void emComputeFacetStars(PhyElementFields& rotated, const EMStarFacetKeys& keys,
                         const EMStarFacetSetting& setting, EMStarCompFlags flags,
                         EMStarState& work) {
  const int numSides = setting.interior ? 2 : 1;
  int starOpt = setting.starOpt;
  // The Riemann solver takes one scalar impedance per side, which does not describe an anisotropic
  // material. The average used instead ignores the surface conductivity.
  if (starOpt == kEMStarRiemann && !setting.isotropic0) starOpt = kEMStarAverage;
  EMStarTraces traces;
  emReadStarTraces(rotated, keys.trace, traces);
  // The state is reused between points, and the solvers skip components whose flag is 0; without
  // the reset those would carry the previous point's values and rows.
  work.reset();
  const bool copyToSide1 = setting.interior && setting.computeF;
  emTangentialStar(starOpt, setting.Z[0], setting.Y[0], setting.Z[1], setting.Y[1], setting.sigma,
                   traces, setting.interior, copyToSide1, setting.linearise, flags, work);
  if (setting.computeF) {
    // A local copy, because the setting is const and its side count must follow the interior flag.
    EMStarNormalInput normal = setting.normal;
    normal.numSides = numSides;
    emNormalStarComponents(normal, traces, setting.linearise, work);
  }
  // Only values are completed here: for flag 1 the registration gives side 1 the row of side 0, so
  // rowB is not needed. Flag 2 is left alone, as side 1 already has its own value.
  if (setting.interior && !copyToSide1)
    for (int f = 0; f < 2; ++f)
      for (int m = 1; m < 3; ++m)
        if (flags.flag[f][m] == 1) work.star[f][1][m] = work.star[f][0][m];
  emStoreStarValues(rotated, keys.star, numSides, work);
  // With equal formulations no conversion runs, so keys.star must then name the same entries as
  // keys.femStar, where the rows are registered.
  if (setting.formulationType[0] != setting.formulationType[1])
    emStoreFEMStarsFromTotal(rotated, keys.femStar, numSides, setting.formulationType, flags,
                             setting.computeF, work, setting.incident);
  if (setting.linearise)
    emRegisterStarRows(rotated, keys.femStar, keys.fem, setting.interior, flags,
                       setting.computeF, work);
}

// Call this before emTransferCausalStars, which makes none of these checks.
void emCheckCausalFacet(const EMCausalFacet& facet) {
  if (facet.vertical) {
    std::cout << "sdxn " << facet.sdxn << "\tstd " << facet.sdt << " cs[e_IndexA] " << facet.cs[0]
              << " cs[e_IndexB] " << facet.cs[1] << " e_IndexS " << facet.upwindSide << "\n";
    QB_FATAL("vertical causal regions!\n");
  }
  // One side's trace becomes the star of both sides, and a single value cannot be a total field
  // for one and a scattered field for the other.
  if (facet.formulationType[0] != facet.formulationType[1])
    QB_FATAL("Cannot have an interior facet that is causal with two types of total and scattered "
             "formulas on the two sides");
  if (!facet.computeF) QB_FATAL("causal facet requires computation of F(D, B)");
}

// base and star run in parallel, entry i feeding entry i. upwindSide must be 0 or 1, so the -1 of
// emStarUpwindSide has to be handled before this call.
void emTransferCausalStars(PhyElementFields& rotated, const std::vector<PhyFldC>& base,
                           const std::vector<PhyFldC>& star, int upwindSide, bool interior,
                           const FlagPair& request) {
  rotated.Transfer_FldsC_Base_Target(base, star, upwindSide, 0, request);
  if (interior) rotated.Transfer_FldsC_Base_Target(base, star, upwindSide, 1, request);
}

}  // namespace qb

// Star (single-valued) values of E and H at one facet point, as pure functions over plain numbers.
//
// Everything here works in the facet's rotated frame: component 0 is the facet normal, 1 and 2 are
// tangential. Side 0 owns the point, side 1 is the neighbour (or, on a boundary, the exterior data
// placed there). Field index 0 is E, 1 is H.
//
// Each star value comes with its linearisation as a short row of (side, field, component,
// coefficient) terms: the star value is the sum of coefficient times trace. The record-keeping
// code turns these rows into the holder's derivative records. Nothing here allocates.
#pragma once

#include <vector>

#include "common/smallrecords.h"
#include "numerics/phyauxiliaryclasses.h"

namespace qb {

struct PhyElementFields;

constexpr int kEMStarE = 0;
constexpr int kEMStarH = 1;

// Star options of a facet (same numbering as the sub-configuration's star type).
constexpr int kEMStarRiemann = 0;
constexpr int kEMStarAverage = 1;
constexpr int kEMStarTrace = 2;
constexpr int kEMStarOther = 3;

// Per field and component: 0 not computed; 1 computed on side 0, side 1 takes the same value;
// 2 computed separately for each side. Callers pass a copy: the Riemann solver may turn (H, b)
// into 2.
struct EMStarCompFlags {
  int flag[2][3] = {{0, 0, 0}, {0, 0, 0}};
};

struct EMStarTerm {
  int side = 0;
  int field = 0;
  int comp = 0;
  double coef = 0.0;
};

// At most four traces enter one star value.
struct EMStarRow {
  int count = 0;
  EMStarTerm terms[4];
  void clear() { count = 0; }
  void add(int side, int field, int comp, double coef);
};

// Traces of both fields on both sides: v[field][side][comp].
struct EMStarTraces {
  double v[2][2][3] = {};
};

// Star values star[field][side][comp] and the rows of side 0 (rowA) and side 1 (rowB).
struct EMStarState {
  double star[2][2][3] = {};
  EMStarRow rowA[2][3];
  EMStarRow rowB[2][3];
  // Resets every star value to 0 and every row to empty.
  void reset();
};

// Surface conductivity of a material interface: supplied only when the physics gives a value;
// alpha[k] belongs to the tangential pair k (k = 0: E_1 with H_2, k = 1: E_2 with H_1).
struct EMSurfaceConductivity {
  bool supplied = false;
  double alpha[2] = {0.0, 0.0};
  // Magnitudes below the smallest normal double count as negligible.
  bool negligible(int k) const;
};

// The surface conductivity of a physics' answer: no entry, none supplied; one entry, both pairs
// take it; two entries, pair k takes entry k. More entries stop.
EMSurfaceConductivity emSurfaceConductivityOf(int numEntries, const double* entries);

// The side whose traces become every star value of a causal facet: 0 when sdt >= cs0 * sdxn,
// 1 when sdt < -cs1 * sdxn, -1 (not causal) otherwise.
int emStarUpwindSide(double sdt, double sdxn, double cs0, double cs1);

// Upwind (Riemann) tangential stars of the pairs (E_1, H_2) with s = +1 and (E_2, H_1) with
// s = -1, for the pairs whose (E, a) flag is set. Z and Y are impedance and admittance of each
// side. interior: the facet has two sides (the two-sided magnetic star needs them).
// copyToSide1: side 1 gets side 0's values and rows. With a supplied surface conductivity an
// interior facet gives side 1 its own magnetic star (the jump the conductivity imposes) and its
// (H, b) flag becomes 2.
void emRiemannTangentialStar(double Z0, double Y0, double Z1, double Y1,
                             const EMSurfaceConductivity& sigma, const EMStarTraces& traces,
                             bool interior, bool copyToSide1, bool linearise,
                             EMStarCompFlags& flags, EMStarState& out);

// The mean of the two sides' tangential traces.
void emAverageTangentialStar(const EMStarTraces& traces, bool copyToSide1, bool linearise,
                             const EMStarCompFlags& flags, EMStarState& out);

// Side 0 takes side 1's tangential traces (boundary data imposed as they are).
void emTraceTangentialStar(const EMStarTraces& traces, bool linearise,
                           const EMStarCompFlags& flags, EMStarState& out);

// Runs the tangential solver of starOpt (Riemann, average, trace, other = average); any other
// value stops with "Invalid starOpt\n".
void emTangentialStar(int starOpt, double Z0, double Y0, double Z1, double Y1,
                      const EMSurfaceConductivity& sigma, const EMStarTraces& traces,
                      bool interior, bool copyToSide1, bool linearise, EMStarCompFlags& flags,
                      EMStarState& out);

// Geometry and material of the normal components.
struct EMStarNormalInput {
  bool vertical = false;  // the facet normal has a negligible time part
  int numSides = 1;
  double sdt = 0.0;       // time part of the facet normal
  bool isotropic[2] = {true, true};
  // m[field][side]: (0,0) entry of the permittivity (E) or permeability (H) of the side.
  double m[2][2] = {{1.0, 1.0}, {1.0, 1.0}};
};

// Component 0 of both fields: the time-upwind trace on a facet that is not vertical, the own
// trace on a vertical boundary, and on a vertical interior the value whose material product is
// the mean normal D (or B) of the two sides. More than two sides, or a vertical interior with a
// side that is not isotropic, stop.
void emNormalStarComponents(const EMStarNormalInput& in, const EMStarTraces& traces,
                            bool linearise, EMStarState& out);

// The FEM star of a side from its total star: formulation 0 (total field) keeps it, 1 (scattered
// field) subtracts the incident value; anything else stops.
double emStarTotalToFEM(double totalStar, double incident, int formulationType);

// ---- on the rotated field values of a facet point (sides are the facet slots 0 and 1) ----

// trace[f][side] from the 3-vectors of traceKeys[f] on slots 0 and 1. A trace that is absent or
// not a 3-vector stops naming the field and the side: a star of missing data would be garbage.
void emReadStarTraces(PhyElementFields& rotated, const PhyFldC traceKeys[2], EMStarTraces& out);

// Writes the star values of the first numSides sides: each starKeys[f] entry becomes a fresh
// 3-vector (created when absent) holding state.star[f][side].
void emStoreStarValues(PhyElementFields& rotated, const PhyFldC starKeys[2], int numSides,
                       const EMStarState& state);

// With mixed formulations the stars are computed on total fields: femStarKeys[f] on each of the
// first numSides sides receives, for every component whose flag is not 0 (component 0 too when
// normalComputed), the total star minus the incident value incident[f] on a scattered-field side
// (formulationType 1) and the total star on a total-field side (0).
void emStoreFEMStarsFromTotal(PhyElementFields& rotated, const PhyFldC femStarKeys[2],
                              int numSides, const int formulationType[2],
                              const EMStarCompFlags& flags, bool normalComputed,
                              const EMStarState& state, const double incident[2][3]);

// Registers the rows of state as the derivative rows of the FEM star components (femStarKeys[f],
// component m, on the facet slots), each term naming trace component (side, femKeys[field],
// comp): every (f, m) whose flag is not 0 (and component 0 when normalComputed) gets rowA on
// side 0; on an interior facet side 1 follows, a tangential component of flag 1 taking rowA as
// a row of its own and flag 2 or the normal component taking rowB. A tangential flag other than
// 1 or 2 on side 1 stops with "invalid compFlag\n". Star values must be present where rows go.
// Rows of a warm point are rewritten in place: nothing is allocated.
void emRegisterStarRows(PhyElementFields& rotated, const PhyFldC femStarKeys[2],
                        const PhyFldC femKeys[2], bool interior, const EMStarCompFlags& flags,
                        bool normalComputed, const EMStarState& state);

// The keys of one facet pass: traces (total fields when the sides' formulations differ, else the
// FEM fields), their stars, the FEM fields and the FEM stars, per field.
struct EMStarFacetKeys {
  PhyFldC trace[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
  PhyFldC star[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
  PhyFldC fem[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
  PhyFldC femStar[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
};

// What a facet pass that is not causal needs beyond the holder, resolved by the caller.
struct EMStarFacetSetting {
  int starOpt = kEMStarRiemann;
  bool isotropic0 = true;  // side 0's material is isotropic (else Riemann becomes the average)
  double Z[2] = {1.0, 1.0};
  double Y[2] = {1.0, 1.0};
  EMSurfaceConductivity sigma;
  bool interior = false;
  bool computeF = false;   // normal components too (D and B follow from the stars)
  bool linearise = false;
  int formulationType[2] = {0, 0};
  double incident[2][3] = {};  // incident E and H of the point, rotated frame
  EMStarNormalInput normal;    // its numSides is set from interior
};

// The star values of a facet point that is not causal, on the rotated field values: traces read,
// tangential stars by the star option, normal components when computeF, side 1 of an interior
// facet completed, mixed formulations converted to FEM stars, and with linearise the rows
// registered. flags is the working copy of the compFlag table for this pass.
void emComputeFacetStars(PhyElementFields& rotated, const EMStarFacetKeys& keys,
                         const EMStarFacetSetting& setting, EMStarCompFlags flags,
                         EMStarState& work);

// A causal facet (emStarUpwindSide >= 0): the checks before its traces become the stars. A
// vertical facet cannot be causal (console line with the geometry, then "vertical causal
// regions!\n"); sides of different formulations stop; so does a pass without computeF.
struct EMCausalFacet {
  int upwindSide = 0;
  bool vertical = false;
  bool computeF = true;
  int formulationType[2] = {0, 0};
  double sdxn = 0.0, sdt = 0.0;
  double cs[2] = {0.0, 0.0};
};
void emCheckCausalFacet(const EMCausalFacet& facet);

// Every star of a causal facet is the upwind side's trace: base[i] (E, H, D, B with the base
// computation type) of side upwindSide is shared into star[i] on side 0 and, on an interior facet,
// on side 1, values and (with request.second) derivatives.
void emTransferCausalStars(PhyElementFields& rotated, const std::vector<PhyFldC>& base,
                           const std::vector<PhyFldC>& star, int upwindSide, bool interior,
                           const FlagPair& request);

}  // namespace qb

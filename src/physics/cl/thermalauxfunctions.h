// Point kernels of the heat-conduction physics (temperature T, relaxed heat flux q): the material
// table by material number, the writing of one material parameter, the upwind test and the exact
// two-state solution on a facet, and the generated one-dimensional load with its exact fields.
// They work on plain numbers so that the physics and its tests share one formula each.
#pragma once

#include <map>
#include <vector>

#include "common/flagdata.h"
#include "common/gpdescriptor.h"
#include "common/vectortype.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

// Heat capacity C (coefficient of T in the time flux), relaxation time tau and scalar
// conductivity k of a material. When capacityKnown is false only k can be asked, and it comes
// from elsewhere (conductivityKnown false as well).
struct ThermalMaterial {
  double C = 1.0;
  double tau = 1.0;
  double k = 1.0;
  bool capacityKnown = true;
  bool conductivityKnown = true;
};

// The material of a material number: 1 (2.0, 0.1, 0.8); 9 and 50-54 unit values; 10-12 the
// entry's properties 0, 1 and 4; 55 and above C = k = 0.1 on descriptor flag 1, 10.0 on flag 2,
// else 1.0, tau 1.0; any other number below 50 has neither C nor tau, and k from elsewhere.
ThermalMaterial thermalMaterialOfNumber(int materialNumber, const flagData<double>* entry,
                                        int firstDescriptorFlag);

// Writes parameter index of the material into target: 0 C, 1 tau (scalars), 2 K = k I,
// 3 K^-1 = I / k (dim x dim), 4 k. Another index stops with "Wrong Material Parameter Request \n".
void writeThermalParameter(int index, double C, double tau, double k, int dim,
                           vTensor<double>& target);

// The characteristic speed sqrt(k / (tau C)).
double thermalWaveSpeed(double C, double tau, double k);

// The impedance that weights the two sides of the star state: C sqrt(k / tau). It is the ratio of
// the jumps of q and T across a wave, C c = sqrt(C k / tau), only for C = 1; for other heat
// capacities the star state is the two-state solution with these weights, which stays consistent
// (equal states give that state) but is not the exact Riemann state of the relaxed system.
double thermalImpedance(double C, double tau, double k);

// The upwind side of a facet point with time part sdt and space part sdxn of its normal (side A
// to side B) and the speeds cA, cB: 0 when sdt >= sdxn cA, 1 when sdt < -sdxn cB, else -1 (both
// waves cross the facet).
int thermalUpwindSide(double sdt, double sdxn, double cA, double cB);

// The star state of the two-state problem (T and the normal q on each side) and its rows with
// respect to (T_A, T_B, q_A, q_B).
struct ThermalStarState {
  double T = 0.0;
  double q = 0.0;
  double rowT[4] = {0.0, 0.0, 0.0, 0.0};
  double rowQ[4] = {0.0, 0.0, 0.0, 0.0};
};
ThermalStarState thermalStarState(double ZA, double ZB, double TA, double TB, double qA,
                                  double qB);

// One monomial a x^p t^q of the generated load.
struct ThermalLoadMonomial {
  int p = 0;
  int q = 0;
  double a = 0.0;
};

// The generated load at (x, t): temperature T, heat-source term R (T's source is -R) and the
// first component q0 of the heat flux, for the monomials given, with ax 1 in axisymmetric runs.
// They satisfy tau dq0/dt + q0 = -k dT/dx and C dT/dt + dq0/dx + ax q0 / x = R.
struct ThermalGeneratedValues {
  double T = 0.0;
  double heatSource = 0.0;
  double q0 = 0.0;
};
ThermalGeneratedValues thermalGeneratedLoadValues(const std::vector<ThermalLoadMonomial>& terms,
                                                  double C, double tau, double k, int ax,
                                                  double x, double t);

// The ramp of the square boundary problems: (3 - 2 s) s^2 with s = t / rampTime before rampTime,
// 1 from then on (and always 1 without a positive ramp time).
double thermalRamp(double t, double rampTime);

// Boundary values of one boundary point: T and q each prescribed or free, with the flag each
// prescribed component gets (1, or 2 for the second kind of prescription).
struct ThermalBoundaryValues {
  bool prescribeT = false;
  int flagT = 1;
  double T = 0.0;
  bool prescribeQ = false;
  int flagQ = 1;
  double q[3] = {0.0, 0.0, 0.0};
};

// The fixed test problems selected by a boundary load number (0, 2-5, 7, 9 and the square
// problems 50-53, 55-58) for boundary flag f at the point x (dim coordinates) and time t. Loads 1,
// 10, 11 and 12 take their values from data of the run: the answer is false and out is left as
// it is. Any other load stops with "Invalid Load Number in Boundary \n"; a square problem that
// needs the side coordinate on a flag other than 12-15 stops naming the load and the flag.
bool thermalTestBoundaryValues(int load, int f, const double* x, int dim, double t,
                               double rampTime, ThermalBoundaryValues& out);

// Boundary fluxes from prescribed values: from T, F_t(T) = C T and F_x(q) = T I; from q (first
// component q0 along the facet normal), F_x(T) = (q0, 0, ...) and F_t(q)_i = tau K^-1(i, 0) q0.
// Both prescribed with flag 1 on a boundary that does not transmit: only the T fluxes.
struct ThermalBoundaryFluxes {
  bool fromT = false;
  bool fromQ = false;
  double timeFluxT = 0.0;        // C T
  double spaceFluxQDiagonal = 0.0;  // T, the diagonal of F_x(q)
  double spaceFluxT0 = 0.0;      // q0, component 0 of F_x(T)
  double timeFluxQ[3] = {0.0, 0.0, 0.0};
};
ThermalBoundaryFluxes thermalBoundaryFluxes(int flagT, int flagQ, bool transmitting, double T,
                                            double q0, double C, double tau,
                                            const double* inverseConductivityColumn0, int dim);

// One flux of the heat-conduction system at a point, with at most 3 x 3 components, and, when
// asked for, its rows with respect to the unknowns (T, q_0, ..., q_{d-1}): row[c][0] is
// dF_c/dT and row[c][1 + j] is dF_c/dq_j. Fixed size so that a point needs no heap.
struct ThermalFlux {
  int dim = 0;         // space dimension d
  int components = 0;  // 1 (scalar), d (vector) or d * d (matrix, row-major)
  double value[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double row[9][4] = {};
  bool hasRows = false;
};

// The four fluxes of C dT/dt + div q = ..., tau K^-1 dq/dt + grad T = ...; each resets out and
// fills the rows only when rows is true. A dimension outside 1-3 stops.
// Time flux of T: C T.
void thermalTemperatureTimeFlux(double C, double T, int dim, bool rows, ThermalFlux& out);
// Time flux of q: tau K^-1 q, with K^-1 given row-major (dim x dim).
void thermalHeatFluxTimeFlux(double tau, const double* inverseConductivity, const double* q,
                             int dim, bool rows, ThermalFlux& out);
// Space flux of T: q.
void thermalTemperatureSpatialFlux(const double* q, int dim, bool rows, ThermalFlux& out);
// Space flux of q: T I (dim x dim).
void thermalHeatFluxSpatialFlux(double T, int dim, bool rows, ThermalFlux& out);

class PolyFields;

// The heat-conduction fields of the scalar polynomial phi (field 0 of polyFields) at the point x
// (dim coordinates) and time t: (T, value) = dphi/dt and (q, value)_i = -sum_j K(i,j)
// dphi/dx_j / tau; with highest order 2 or more also (T, source) = sum_ij K(i,j)
// d2phi/dx_i dx_j / tau - C d2phi/dt2. With the flux law's source of q taken as 0 they satisfy
// both balance laws for constant C, tau and K. Stops when dim is not the fields' dimension or
// the order is 0.
// Built for std::map and PhyFldCKeyedMap.
template <class FieldMap>
void thermalPolySolution(const PolyFields& polyFields, FieldMap& values, int highestOrder, double C, double tau, const vTensor<double>& K, int dim,
                         const VECTOR& x, double t);

// Boundary values from the polynomial solution at the point (x, t) for the facet descriptor: each
// requested field that the polynomial fields' boundary flags list for the descriptor gets the
// listed components (flag 1) of the solution's value, rotated into the facet frame (localFrame,
// dim x dim row-major, rows the frame's axes) when localFrameSelector is 1. Entries the maps
// lack are made. Stops: "(iter == polyFields.bc_flags.end())!\n" for an unlisted descriptor,
// "(localCrd != localCrdInput)!\n" when the descriptor's frame flag differs from the selector,
// "(flagI != 1)!\n" for a listed flag other than 0 and 1.
void thermalPolyBoundaryValues(const GPDescriptor& facetDesc, const std::vector<PhyFldC>& fieldKeys,
                               std::map<PhyFldC, vTensor<double>>& values,
                               std::map<PhyFldC, vTensor<int>>& flags, int localFrameSelector,
                               const double* localFrame, const PolyFields& polyFields, double C,
                               double tau, const vTensor<double>& K, int dim, const VECTOR& x,
                               double t);

}  // namespace qb

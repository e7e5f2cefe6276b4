// Point kernels of the heat-conduction physics (temperature T, relaxed heat flux q): the material
// table by material number, the writing of one material parameter, the upwind test and the exact
// two-state solution on a facet, and the generated one-dimensional load with its exact fields.
// They work on plain numbers so that the physics and its tests share one formula each.
#pragma once

#include <vector>

#include "common/flagdata.h"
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

// The acoustic impedance of the relaxed heat system along a facet normal, C c = sqrt(C k / tau):
// the ratio of the jump of q to the jump of T across a wave.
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

}  // namespace qb

#include "physics/cl/thermalauxfunctions.h"

#include <cmath>

#include "common/fatalerror.h"

namespace qb {

ThermalMaterial thermalMaterialOfNumber(int materialNumber, const flagData<double>* entry,
                                        int firstDescriptorFlag) {
  ThermalMaterial m;
  if (materialNumber == 1) {
    m.C = 2.0;
    m.tau = 0.1;
    m.k = 0.8;
  } else if (materialNumber == 9 || (materialNumber >= 50 && materialNumber <= 54)) {
    // unit material
  } else if (materialNumber >= 10 && materialNumber <= 12) {
    // An absent property reads 0.0, as every flag-data property does.
    m.C = entry != nullptr ? entry->getData(0) : 0.0;
    m.tau = entry != nullptr ? entry->getData(1) : 0.0;
    m.k = entry != nullptr ? entry->getData(4) : 0.0;
  } else if (materialNumber >= 55) {
    m.C = firstDescriptorFlag == 1 ? 0.1 : firstDescriptorFlag == 2 ? 10.0 : 1.0;
    m.k = m.C;
  } else {
    m.capacityKnown = false;
    m.conductivityKnown = false;
  }
  return m;
}

void writeThermalParameter(int index, double C, double tau, double k, int dim,
                           vTensor<double>& target) {
  switch (index) {
    case 0: target.setScalar(C); return;
    case 1: target.setScalar(tau); return;
    case 4: target.setScalar(k); return;
    case 2:
    case 3: {
      target.setOrderDimType(2, dim, tenFULL);
      target.setValue(0.0);
      const double diagonal = index == 2 ? k : 1.0 / k;
      for (int i = 0; i < dim; ++i) target(i, i) = diagonal;
      return;
    }
    default: QB_FATAL("Wrong Material Parameter Request \n");
  }
}

double thermalWaveSpeed(double C, double tau, double k) { return std::sqrt(k / (tau * C)); }

double thermalImpedance(double C, double tau, double k) { return std::sqrt(C * k / tau); }

int thermalUpwindSide(double sdt, double sdxn, double cA, double cB) {
  if (sdt >= sdxn * cA) return 0;
  if (sdt < -sdxn * cB) return 1;
  return -1;
}

ThermalStarState thermalStarState(double ZA, double ZB, double TA, double TB, double qA,
                                  double qB) {
  const double s = 1.0 / (ZA + ZB);
  ThermalStarState star;
  star.T = s * (ZA * TA + ZB * TB + qA - qB);
  star.q = s * (ZA * ZB * (TA - TB) + ZB * qA + ZA * qB);
  const double rowT[4] = {s * ZA, s * ZB, s, -s};
  const double rowQ[4] = {s * ZA * ZB, -s * ZA * ZB, s * ZB, s * ZA};
  for (int i = 0; i < 4; ++i) {
    star.rowT[i] = rowT[i];
    star.rowQ[i] = rowQ[i];
  }
  return star;
}

namespace {

// x^n for the small exponents of the load, 0^0 = 1; negative exponents never reach it.
double power(double x, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

}  // namespace

ThermalGeneratedValues thermalGeneratedLoadValues(const std::vector<ThermalLoadMonomial>& terms,
                                                  double C, double tau, double k, int ax,
                                                  double x, double t) {
  ThermalGeneratedValues out;
  for (const ThermalLoadMonomial& m : terms) {
    const int p = m.p;
    const int q = m.q;
    const double xp2 = power(x, p + 2) / (k * (p + 2));
    double timeQ = power(t, q);
    if (q > 0) timeQ += q * tau * power(t, q - 1);
    const double Q = -xp2 * timeQ;
    double R = (ax + p + 1) * power(x, p) * power(t, q);
    if (q > 0) {
      double timeR = power(t, q - 1);
      if (q > 1) timeR += (q - 1) * tau * power(t, q - 2);
      R -= C * q * xp2 * timeR;
    }
    const double S = power(x, p + 1) * power(t, q);
    out.T += m.a * Q;
    out.heatSource += m.a * R;
    out.q0 += m.a * S;
  }
  return out;
}

}  // namespace qb

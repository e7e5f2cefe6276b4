/*
 * Evaluates a heat-conduction model with finite wave speed at single points, with temperature T
 * and heat flux q as unknowns and C, tau and k as constants. The material lookup supplies the
 * constants for the wave speeds, the upwind choice, the star state between two sides and the
 * fluxes. A monomial load, a polynomial potential and a table of numbered test loads give sources
 * and boundary data. The flux functions return values and, on request, derivative rows with column
 * 0 for T and column 1 + j for component j of q. Apart from thread-local scratch storage, nothing
 * is carried from one call to the next.
 */
#include "physics/cl/thermalauxfunctions.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "common/fatalerror.h"
#include "numerics/phyfldcmap.h"
#include "numerics/physecondaryclasses.h"

namespace qb {

// Maps a material number to its constants by range. Numbers outside the listed ranges, such as 5
// or 20, come back with the known flags cleared instead of stopping, so a caller must test those
// flags before using C or k.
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
    // The data positions 0, 1 and 4 are the same indices that writeThermalParameter uses for the
    // scalars C, tau and k.
    m.k = entry != nullptr ? entry->getData(4) : 0.0;
  } else if (materialNumber >= 55) {
    // With k set equal to C, the ratio k / C stays 1 for all three choices, so the wave speed
    // depends on tau alone.
    m.C = firstDescriptorFlag == 1 ? 0.1 : firstDescriptorFlag == 2 ? 10.0 : 1.0;
    m.k = m.C;
  } else {
    m.capacityKnown = false;
    m.conductivityKnown = false;
  }
  return m;
}

// Indices 0, 1 and 4 give scalars; 2 and 3 give dim x dim tensors with k or 1 / k on the diagonal,
// so index 3 needs a nonzero k. For k = 0.8 the diagonal of index 3 is 1.25.
void writeThermalParameter(int index, double C, double tau, double k, int dim,
                           vTensor<double>& target) {
  switch (index) {
    case 0: target.setScalar(C); return;
    case 1: target.setScalar(tau); return;
    case 4: target.setScalar(k); return;
    case 2:
    case 3: {
      target.setOrderDimType(2, dim, tenFULL);
      // Only the diagonal is assigned below, so the other entries must be cleared here.
      target.setValue(0.0);
      const double diagonal = index == 2 ? k : 1.0 / k;
      for (int i = 0; i < dim; ++i) target(i, i) = diagonal;
      return;
    }
    default: QB_FATAL("Wrong Material Parameter Request \n");
  }
}

double thermalWaveSpeed(double C, double tau, double k) { return std::sqrt(k / (tau * C)); }

double thermalImpedance(double C, double tau, double k) { return C * std::sqrt(k / tau); }

// Compares the time part of the facet with the distance the waves of each side cover. With sdxn =
// 1 and both speeds 2, sdt = 3 gives 0 (side A alone decides), sdt = -3 gives 1 (side B), and sdt
// = 1 gives -1, where neither side decides alone.
int thermalUpwindSide(double sdt, double sdxn, double cA, double cB) {
  if (sdt >= sdxn * cA) return 0;
  if (sdt < -sdxn * cB) return 1;
  return -1;
}

// Solves the two wave relations between sides A and B for one common T and q. With ZA = 1, ZB = 3,
// TA = 4, TB = 0 and no heat flux, s is 0.25, T is 1 and q is 3. Equal states on both sides come
// back unchanged. ZA + ZB must not be zero.
ThermalStarState thermalStarState(double ZA, double ZB, double TA, double TB, double qA,
                                  double qB) {
  const double s = 1.0 / (ZA + ZB);
  ThermalStarState star;
  star.T = s * (ZA * TA + ZB * TB + qA - qB);
  star.q = s * (ZA * ZB * (TA - TB) + ZB * qA + ZA * qB);
  // The rows hold the derivatives with respect to TA, TB, qA and qB, in this order. The result is
  // linear in these four, so the rows must change together with the formulas above.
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

// Each term a x^p t^q starts from the flux q0 = a x^(p+1) t^q; T then follows from tau dq/dt + q =
// -k dT/dx, and the heat source from C dT/dt plus the divergence of q. For a = C = tau = k = 1, p
// = 0, q = 1, ax = 0, x = 2 and t = 3, this gives T = -8, heat source 1 and q0 = 6.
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
    // This is the divergence of the flux; ax = 1 adds the extra q / x part of the axisymmetric
    // form, already divided out so that x = 0 needs no special case.
    double R = (ax + p + 1) * power(x, p) * power(t, q);
    if (q > 0) {
      double timeR = power(t, q - 1);
      if (q > 1) timeR += (q - 1) * tau * power(t, q - 2);
      // Subtracting adds C dT/dt, because T itself carries a minus sign.
      R -= C * q * xp2 * timeR;
    }
    const double S = power(x, p + 1) * power(t, q);
    out.T += m.a * Q;
    out.heatSource += m.a * R;
    out.q0 += m.a * S;
  }
  return out;
}

// Rises smoothly from 0 to 1 with zero slope at both ends; half the ramp time gives 0.5. A ramp
// time of zero or less means full load at once and also avoids the division.
double thermalRamp(double t, double rampTime) {
  if (rampTime <= 0.0 || t >= rampTime) return 1.0;
  const double s = t / rampTime;
  return (3.0 - 2.0 * s) * s * s;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

double coordinate(const double* x, int dim, int i) {
  if (i >= dim)
    QB_FATAL("the square boundary problems need " + std::to_string(i + 1) +
             " space coordinates, the point has " + std::to_string(dim) + "\n");
  return x[i];
}

void prescribeT(ThermalBoundaryValues& out, double T) {
  out.prescribeT = true;
  out.T = T;
}

// Callers with a nonzero normal flux overwrite q[0] after this call; the reverse order would lose
// their value.
void prescribeZeroQ(ThermalBoundaryValues& out) {
  out.prescribeQ = true;
  out.q[0] = out.q[1] = out.q[2] = 0.0;
}

}  // namespace

// Returns false with out untouched for loads that have no boundary values here. Otherwise it only
// sets what the flag f prescribes and never clears the prescribe flags, so out must arrive fresh.
// Some flags prescribe both T and a zero flux.
bool thermalTestBoundaryValues(int load, int f, const double* x, int dim, double t,
                               double rampTime, ThermalBoundaryValues& out) {
  switch (load) {
    case 0: prescribeT(out, 2.0); return true;
    case 1:
    case 10:
    case 11:
    case 12: return false;
    case 2:
    case 3:
      if (f == (load == 2 ? 3 : 7)) prescribeT(out, 10.0);
      else prescribeZeroQ(out);
      return true;
    case 4:
      if (f == 25) prescribeT(out, 10.0);
      else if (f == 33) prescribeT(out, 0.0);
      else prescribeZeroQ(out);
      return true;
    case 5:
      if (f == 34) {
        prescribeT(out, 10.0);
      } else if (f == 24 || f == 30 || f == 32) {
        prescribeT(out, 0.0);
        prescribeZeroQ(out);
      } else {
        prescribeZeroQ(out);
      }
      return true;
    case 7:
      if (f == 7) {
        prescribeT(out, 10.0);
      } else if (f == 5) {
        prescribeT(out, 0.0);
        prescribeZeroQ(out);
      } else {
        prescribeZeroQ(out);
      }
      return true;
    case 9:
      if (f == 5) {
        prescribeT(out, 0.0);
      } else {
        prescribeZeroQ(out);
        if (f == 3) out.q[0] = 1.0;
      }
      return true;
    default: break;
  }
  const bool square = (load >= 50 && load <= 53) || (load >= 55 && load <= 58);
  if (!square) QB_FATAL("Invalid Load Number in Boundary \n");
  // Loads 55 to 58 repeat the boundary values of 50 to 53, so 52 and 57 both give m = 2. Load 54
  // has already stopped above.
  const int m = load <= 53 ? load - 50 : load - 55;
  const double R = thermalRamp(t, rampTime);
  if (m == 0) {
    if (f == 15) {
      prescribeT(out, 0.0);
    } else {
      prescribeZeroQ(out);
      if (f == 13) out.q[0] = R;
    }
    return true;
  }
  if (m == 1) {
    // Flags 13 and 15 vary along coordinate 1, any other flag along coordinate 0. The cosine below
    // falls to zero at w = 2 and w = -2.
    const double w = (f == 13 || f == 15) ? coordinate(x, dim, 1) : coordinate(x, dim, 0);
    prescribeT(out, std::cos(w * kPi / 4.0) * R * R);
    return true;
  }
  // The side coordinate runs along the four sides of the square only.
  double v = 0.0;
  switch (f) {
    case 15: v = coordinate(x, dim, 1); break;
    case 13: v = -coordinate(x, dim, 1); break;
    case 14: v = coordinate(x, dim, 0); break;
    case 12: v = -coordinate(x, dim, 0); break;
    default:
      QB_FATAL("boundary load " + std::to_string(load) + " is defined on the sides 12-15 of the "
               "square only, not on boundary flag " + std::to_string(f) + "\n");
  }
  // Grows linearly along a side, from R at v = -2 to 2R at v = 2; the signs of v chosen above set
  // the direction of growth.
  const double value = ((v + 2.0) / 4.0 + 1.0) * R;
  if (m == 2) {
    prescribeT(out, value);
  } else {
    prescribeZeroQ(out);
    out.q[0] = value;
  }
  return true;
}

ThermalBoundaryFluxes thermalBoundaryFluxes(int flagT, int flagQ, bool transmitting, double T,
                                            double q0, double C, double tau,
                                            const double* inverseConductivityColumn0, int dim) {
  ThermalBoundaryFluxes out;
  bool both = false;
  // When both quantities are given and the boundary is not transmitting, T alone enters the fluxes
  // and the function returns before the q part. A transmitting boundary with both flags gets both
  // parts.
  if (flagT == 1 && flagQ == 1 && !transmitting) {
    both = true;
    flagT = 0;
  }
  if (both || flagT != 0) {
    out.fromT = true;
    out.timeFluxT = C * T;
    out.spaceFluxQDiagonal = T;
    if (both) return out;
  }
  if (flagQ != 0) {
    out.fromQ = true;
    out.spaceFluxT0 = q0;
    // The prescribed flux has only component 0, so the product with the inverse conductivity needs
    // just that tensor's column 0.
    for (int i = 0; i < dim && i < 3; ++i)
      out.timeFluxQ[i] = tau * inverseConductivityColumn0[i] * q0;
  }
  return out;
}

// Treats the polynomial as a potential: its time rate is T and -K gradient / tau is q, so tau
// dq/dt = -K grad T holds by construction for constant K. Order 1 gives T and q; order 2 or more
// also gives the source of T. tau must not be zero.
template <class FieldMap>
void thermalPolySolution(const PolyFields& polyFields, FieldMap& values, int highestOrder, double C, double tau, const vTensor<double>& K, int dim,
                         const VECTOR& x, double t) {
  if (dim != polyFields.crdSpaceDim) QB_FATAL("(crdSpaceDim != polyFields.crdSpaceDim)!\n");
  if (highestOrder == 0) QB_FATAL("Invalid Highest Diff. order for Thermal Problem\n");
  // Reused between points: the evaluations reshape them only once.
  thread_local vTensor<double> gradient, rate, spaceSpace, spaceTime, timeTime;
  static const std::set<int> kNoZeros;
  polyFields.firstDerivatives(gradient, rate, x, t, 0, kNoZeros);
  values[PhyFldC(pf_T, Val)].setScalar(rate());
  vTensor<double>& q = values[PhyFldC(pf_q, Val)];
  // Reshapes only when the stored entry does not fit; every component is assigned below, so old
  // values need no clearing.
  if (q.isEmpty() || q.getOrder() != 1 || q.numComponents() != dim)
    q.setOrderDimType(1, dim, tenFULL);
  for (int i = 0; i < dim; ++i) {
    double sum = 0.0;
    for (int j = 0; j < dim; ++j) sum += K(i, j) * gradient(j);
    q(i) = -sum / tau;
  }
  if (highestOrder < 2) return;
  polyFields.secondDerivatives(spaceSpace, spaceTime, timeTime, x, t, 0, kNoZeros);
  double divergence = 0.0;
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) divergence += K(i, j) * spaceSpace(i, j);
  values[PhyFldC(pf_T, Src)].setScalar(divergence / tau - C * timeTime());
}

// The template body is visible only in this source file, so another map type needs its own
// instantiation here.
template void thermalPolySolution(const PolyFields&, std::map<PhyFldC, vTensor<double>>&, int,
                                  double, double, const vTensor<double>&, int, const VECTOR&,
                                  double);
template void thermalPolySolution(const PolyFields&, PhyFldCKeyedMap<vTensor<double>>&, int,
                                  double, double, const vTensor<double>&, int, const VECTOR&,
                                  double);

namespace {
// Clears out for a flux of the given number of components in dim dimensions.
void startFlux(int dim, int components, bool rows, ThermalFlux& out) {
  if (dim < 1 || dim > 3)
    QB_FATAL("heat-conduction flux asked in dimension " + std::to_string(dim) + "\n");
  // Discards values and rows of an earlier use; the flux functions with diagonal entries write
  // only those and rely on this reset for the rest.
  out = ThermalFlux();
  out.dim = dim;
  out.components = components;
  out.hasRows = rows;
}
}  // namespace

void thermalTemperatureTimeFlux(double C, double T, int dim, bool rows, ThermalFlux& out) {
  startFlux(dim, 1, rows, out);
  out.value[0] = C * T;
  if (rows) out.row[0][0] = C;
}

// The matrix is read row by row as dim x dim entries. With tau = 0.5, a diagonal of 2 and q = (3,
// 4), each factor on the diagonal is 1 and the value is (3, 4).
void thermalHeatFluxTimeFlux(double tau, const double* inverseConductivity, const double* q,
                             int dim, bool rows, ThermalFlux& out) {
  startFlux(dim, dim, rows, out);
  for (int i = 0; i < dim; ++i) {
    double sum = 0.0;
    for (int j = 0; j < dim; ++j) {
      const double a = tau * inverseConductivity[i * dim + j];
      sum += a * q[j];
      if (rows) out.row[i][1 + j] = a;
    }
    out.value[i] = sum;
  }
}

void thermalTemperatureSpatialFlux(const double* q, int dim, bool rows, ThermalFlux& out) {
  startFlux(dim, dim, rows, out);
  for (int i = 0; i < dim; ++i) {
    out.value[i] = q[i];
    if (rows) out.row[i][1 + i] = 1.0;
  }
}

void thermalHeatFluxSpatialFlux(double T, int dim, bool rows, ThermalFlux& out) {
  startFlux(dim, dim * dim, rows, out);
  for (int i = 0; i < dim; ++i) {
    // Component (i, i) lies at i * dim + i of the flat storage, so in two dimensions T goes to
    // entries 0 and 3.
    out.value[i * dim + i] = T;
    if (rows) out.row[i * dim + i][0] = 1.0;
  }
}

}  // namespace qb

namespace qb {

// Fills values and flags for the listed fields of one facet from the polynomial solution. Fields
// not listed for the facet are skipped, while a listed field other than T or q stops, because
// order 1 computes only those two.
void thermalPolyBoundaryValues(const GPDescriptor& facetDesc, const std::vector<PhyFldC>& fieldKeys,
                               std::map<PhyFldC, vTensor<double>>& values,
                               std::map<PhyFldC, vTensor<int>>& flags, int localFrameSelector,
                               const double* localFrame, const PolyFields& polyFields, double C,
                               double tau, const vTensor<double>& K, int dim, const VECTOR& x,
                               double t) {
  thread_local std::map<PhyFldC, vTensor<double>> computed;
  thermalPolySolution(polyFields, computed, 1, C, tau, K, dim, x, t);
  const auto listed = polyFields.bc_flags.find(facetDesc);
  if (listed == polyFields.bc_flags.end()) QB_FATAL("(iter == polyFields.bc_flags.end())!\n");
  const auto local = polyFields.bc_localCrd.find(facetDesc);
  const bool localCrd = local != polyFields.bc_localCrd.end() && local->second;
  // A facet without an entry in the local-frame table counts as using global components, and the
  // caller's selector must agree with that.
  if (localCrd != (localFrameSelector == 1)) QB_FATAL("(localCrd != localCrdInput)!\n");
  if (localFrameSelector == 1 && localFrame == nullptr)
    QB_FATAL("polynomial boundary values in the facet frame need the facet's frame\n");
  for (const PhyFldC& key : fieldKeys) {
    const auto entry = listed->second.find(key);
    if (entry == listed->second.end()) continue;
    const vTensor<int>& given = entry->second;
    vTensor<double> value = computed[key];
    if (value.isEmpty())
      QB_FATAL("the polynomial solution gives no value of a listed boundary field\n");
    if (localFrameSelector == 1 && value.getOrder() == 1) {
      // Components along the rows of the facet frame.
      double rotated[3] = {0.0, 0.0, 0.0};
      for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) rotated[i] += localFrame[i * dim + j] * value[j];
      // Written back only after the whole product is done, since each rotated component reads all
      // the old ones. Frame rows (0, 1) and (-1, 0) turn (3, 4) into (4, -3).
      for (int i = 0; i < dim; ++i) value[i] = rotated[i];
    }
    // The caller's maps get the entries the polynomial solution prescribes.
    vTensor<double>& target = values[key];
    // A new or misfitting target starts at zero; one that fits keeps its components, so entries
    // not prescribed here survive from the caller.
    if (target.isEmpty() || target.numComponents() != value.numComponents()) {
      target = value;
      target.setValue(0.0);
    }
    vTensor<int>& flag = flags[key];
    if (flag.isEmpty() || flag.numComponents() != value.numComponents()) {
      if (value.getOrder() == 0)
        flag.setOrderType(0, tenFULL);
      else
        flag.setOrderDimType(value.getOrder(), dim, tenFULL);
      flag.setValue(0);
    }
    // Components beyond the shorter of the two lists stay unprescribed.
    const int n = std::min(given.numComponents(), value.numComponents());
    for (int i = 0; i < n; ++i) {
      if (given[i] == 0) continue;
      if (given[i] != 1) QB_FATAL("(flagI != 1)!\n");
      flag[i] = 1;
      target[i] = value[i];
    }
  }
}

}  // namespace qb

// Direction power records, their coefficient lists, and the reflection/transmission file of the
// layered-medium sweep, whose lines share the labels of the power records.
#include "incident/directionpower.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>

#include "common/fatalerror.h"
#include "incident/multilayer1dconfig.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Wraps a complex number so that << uses writeComplexText instead of the standard "(re,im)" form.
// It holds only a reference, so it should live no longer than the output expression it is made in.
struct C {
  const cplx& z;
};
std::ostream& operator<<(std::ostream& out, C c) {
  writeComplexText(out, c.z);
  return out;
}

}  // namespace

// The coefficients are added rather than recomputed from the powers, so the sum is a true ratio
// only for groups normalised by the same incident power.
PowerGroup& PowerGroup::operator+=(const PowerGroup& o) {
  pr += o.pr;
  pt += o.pt;
  prc += o.prc;
  ptc += o.ptc;
  return *this;
}

// Each mode's power is the conjugate of its first coefficient times its second, scaled by a / b,
// the direction code and s0 or s1. Modes are overwritten in compTR but added to sumTR, so sumTR
// must start at zero to equal their sum. Neither incidentPower nor b may be zero.
void DirectionPowerRecord::accumulateModes(double incidentPower, double a, double b,
                                           const InterfaceModeCoefficients& i0,
                                           const InterfaceModeCoefficients& ii, int directionCode,
                                           double s0, double s1, bool withReflection) {
  // Interface 0 sets the number of modes even without reflection, when its values are not used.
  const std::size_t K = i0.first.size();
  QB_CHECK(i0.second.size() >= K && ii.first.size() >= K && ii.second.size() >= K,
           "the coefficient lists of a direction have " + std::to_string(K) +
               " modes on interface 0 and fewer elsewhere\n");
  compTR.resize(K);
  const double f = a / b;
  const double q = 1.0 / incidentPower;
  for (std::size_t j = 0; j < K; ++j) {
    const cplx prod0 = withReflection ? std::conj(i0.first[j]) * i0.second[j] : cplx(0.0, 0.0);
    const cplx prodI = std::conj(ii.first[j]) * ii.second[j];
    PowerGroup& g = compTR[j];
    g.pr = withReflection ? (s0 * directionCode * f) * prod0 : cplx(0.0, 0.0);
    g.pt = (s1 * directionCode * f) * prodI;
    g.prc = g.pr * q;
    g.ptc = g.pt * q;
    sumTR += g;
  }
}

DirectionPowerRecord& DirectionPowerRecord::operator+=(const DirectionPowerRecord& o) {
  // The incident and slab powers are taken from the record added last; only the group sums
  // accumulate.
  incp = o.incp;
  refSSlabp = o.refSSlabp;
  transSSlabp = o.transSSlabp;
  sumTR += o.sumTR;
  // An empty record takes the other's size and then its values. If only the other is empty, the
  // sizes differ without an error and the loop below is skipped, keeping this record's modes.
  if (compTR.empty()) compTR.resize(o.compTR.size());
  else if (!o.compTR.empty() && compTR.size() != o.compTR.size()) QB_FATAL("sizes don't match\n");
  if (compTR.size() == o.compTR.size())
    for (std::size_t j = 0; j < compTR.size(); ++j) compTR[j] += o.compTR[j];
  return *this;
}

// Slot 0 holds the totals and slot j + 1 holds mode j. A is what remains of the incident power: in
// the incident direction R 0.3 and T 0.6 leave 0.1, while in another direction A is just -R - T.
void DirectionPowerRecord::coefficientLists(std::vector<cplx>& R, std::vector<cplx>& T,
                                            std::vector<cplx>& A, bool incidentDirection) const {
  const std::size_t K = compTR.size();
  R.assign(K + 1, cplx(0.0, 0.0));
  T.assign(K + 1, cplx(0.0, 0.0));
  A.assign(K + 1, cplx(0.0, 0.0));
  R[0] = sumTR.prc;
  T[0] = sumTR.ptc;
  A[0] = -R[0] - T[0] + (incidentDirection ? 1.0 : 0.0);
  for (std::size_t j = 0; j < K; ++j) {
    R[j + 1] = compTR[j].prc;
    T[j + 1] = compTR[j].ptc;
    // The incident unit belongs to mode 0, so slot 1 gets it as the total in slot 0 does.
    A[j + 1] = -R[j + 1] - T[j + 1] + (incidentDirection && j == 0 ? 1.0 : 0.0);
  }
}

// Adds up the first count entries, skipping empty ones; a negative count is taken as 0. Returns
// the common list length, or 0 with empty sums when there is nothing to add.
int sumCoefficientLists(const std::vector<CoefficientLists>& outputs, int count,
                        CoefficientLists& sum) {
  const std::size_t n = std::min(outputs.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::size_t q = 0;
  bool any = false;
  for (std::size_t d = 0; d < n; ++d)
    if (!outputs[d].R.empty()) {
      // The last non-empty list sets the length, and the loop below stops on one that differs.
      q = outputs[d].R.size();
      any = true;
    }
  sum.R.assign(q, cplx(0.0, 0.0));
  sum.T.assign(q, cplx(0.0, 0.0));
  sum.A.assign(q, cplx(0.0, 0.0));
  if (!any) return 0;
  for (std::size_t d = 0; d < n; ++d) {
    const CoefficientLists& o = outputs[d];
    if (o.R.empty()) continue;
    if (o.R.size() != q || o.T.size() != q) QB_FATAL("sizes don't match\n");
    for (std::size_t j = 0; j < q; ++j) {
      sum.R[j] += o.R[j];
      sum.T[j] += o.T[j];
    }
  }
  // A is rebuilt from the sums, so the incident unit enters once for the total and once for the
  // first mode, however many directions were added.
  for (std::size_t j = 0; j < q; ++j)
    sum.A[j] = -sum.R[j] - sum.T[j] + (j <= 1 ? 1.0 : 0.0);
  return static_cast<int>(q);
}

std::ostream& operator<<(std::ostream& out, const PowerGroup& g) {
  return out << "pr\t" << C{g.pr} << "\tprc\t" << C{g.prc} << "\tpt\t" << C{g.pt} << "\tptc\t"
             << C{g.ptc};
}

std::ostream& operator<<(std::ostream& out, const DirectionPowerRecord& r) {
  out << "incp\t" << C{r.incp} << "\trefSSlabp\t" << C{r.refSSlabp} << "\ttransSSlabp\t"
      << C{r.transSSlabp} << "\tsumTR\t" << r.sumTR << "\tcompTR\tsz\t" << r.compTR.size();
  for (std::size_t j = 0; j < r.compTR.size(); ++j) out << "\t" << j << "\t" << r.compTR[j];
  return out;
}

// Folder and file name are joined as they are, so the folder must carry its own trailing
// separator. One labelled, tab-separated line is written per frequency solution.
void multilayer1DConfig::writeIrtr() const {
  const std::string name = outputFolder + outputFilename + ".irtr";
  std::ofstream out(name);
  if (!out.is_open()) QB_FATAL("cannot open the reflection/transmission file " + name + " for writing\n");
  out << "numW\t" << numW << "\tretrievalDone\t" << 1 << "\n";
  const double w1 = wMinIncidentCalc, w2 = wMaxIncidentCalc;
  // The middle of the frequency range and the inverse of its half width: a range of 2 to 6 gives m
  // = 4 and a = 0.5. The two ends must differ.
  const double m = 0.5 * (w1 + w2);
  const double a = 2.0 / (w2 - w1);
  const cplx zero(0.0, 0.0);
  for (const multilayer1DFreqSolution& s : freqSolutions) {
    const SParaRetrieval& r = s.retrieval;
    // Gives 0 only when the retrieval was done and had a small denominator; a retrieval that was
    // not done gives 1.
    const int acc = !r.retrievalDone ? 1 : (r.denomSmall ? 0 : 1);
    const double omega = s.w;
    // The difference of two Gaussians centred at -m and m. With m = 4 and a = 0.5, omega = 4 gives
    // 0.25 (e^-8 - 1), about -0.25.
    const double A = 0.5 * a *
                     (std::exp(-0.5 * std::pow((omega + m) * a, 2)) -
                      std::exp(-0.5 * std::pow((omega - m) * a, 2)));
    const double theta = 2.0 * n * a * omega;
    // The phase doesn't change the size, so |inc| = |A|.
    const cplx inc(A * std::sin(theta), A * std::cos(theta));
    const cplx ref = inc * s.S11;
    const cplx trans = inc * s.S21;
    out << "acc\t" << acc << "\tw\t" << omega << "\tf\t" << omega / (2.0 * kPi);
    // These columns appear only on lines with a retrieval, so positions vary between lines and
    // values must be found by label.
    if (r.retrievalDone) {
      out << "\t";
      r.print(out);
    }
    out << "\tinc\t" << C{inc} << "\tref\t" << C{ref} << "\trefCoef\t" << C{s.S11} << "\ttrans\t"
        << C{trans} << "\ttransCoef\t" << C{s.S21};
    out << "\tpComp\t" << 1 << "\tincp\t" << C{zero} << "\trcp\t" << C{s.reflectance} << "\ttcp\t"
        << C{s.transmittance} << "\tacp\t" << C{s.absorbance};
    for (int k = 0; k < 4; ++k) {
      // Slot 3 and the slot of the wave mode carry the values; the others are written as zero to
      // keep the labels present.
      const bool on = k == 3 || k == wmode;
      out << "\tact" << k << "\t" << 1 << "\tprcSum" << k << "\t" << C{on ? s.reflectance : zero}
          << "\tptcSum" << k << "\t" << C{on ? s.transmittance : zero} << "\tpacSum" << k << "\t"
          << C{on ? s.absorbance : zero};
    }
    out << "\tdeltaSumaDirMainConst\t" << C{zero};
    for (int k = 0; k < 4; ++k) out << "\tdeltaSumaConst" << k << "\t" << C{zero};
    out << "\n";
  }
  // Closing flushes the buffer first, so the check below also catches a write that fails only
  // then.
  out.close();
  if (!out) QB_FATAL("cannot write the reflection/transmission file " + name + "\n");
}

}  // namespace qb

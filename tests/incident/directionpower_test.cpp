// Direction power records: mode accumulation, totals over directions, coefficient lists, their
// sum and the record line.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "incident/directionpower.h"
#include "incident/multilayer1dconfig.h"
#include "support/testsupport.h"

using namespace qb;
using cplx = std::complex<double>;

namespace {

// Pairs two per-mode amplitude lists into the coefficients of one interface. Entry j of both lists
// belongs to the same mode, so they must have equal length.
InterfaceModeCoefficients coefficients(std::vector<cplx> first, std::vector<cplx> second) {
  return {first, second};
}

}  // namespace

// Two modes: pr = s0 dir (a / b) conj(first0) second0, pt likewise on interface i, fractions over
// the incident power, and the sums over the modes.
TEST(DirectionPowerTest, ModesAccumulateWithTheirSignsAndNormalisation) {
  // Interface 0 enters pr and interface i enters pt. The amplitudes are small whole numbers, so
  // the products below can be worked out by hand and compared exactly.
  const InterfaceModeCoefficients i0 = coefficients({{1.0, 1.0}, {0.0, 2.0}}, {{2.0, 0.0}, {0.0, 1.0}});
  const InterfaceModeCoefficients ii = coefficients({{3.0, 0.0}, {1.0, -1.0}}, {{1.0, 0.0}, {1.0, 1.0}});
  struct Case {
    bool withReflection;
    int direction;
    double s0, s1;
  };
  // The sign products s0 dir and s1 dir are (-1, 1), (-1, 1) and (-1, -1). The middle case passes
  // no reflection, so its pr must stay zero whatever s0 is.
  for (const Case& c : {Case{true, 1, -1.0, 1.0}, Case{false, -1, 1.0, -1.0}, Case{true, -1, 1.0, 1.0}}) {
    DirectionPowerRecord r;
    // Two different factors come out as 0.25 here: 0.5 / 2.0 scales pr and pt, and 1 / 4.0 turns
    // them into the fractions prc and ptc.
    r.accumulateModes(4.0, 0.5, 2.0, i0, ii, c.direction, c.s0, c.s1, c.withReflection);
    ASSERT_EQ(r.compTR.size(), 2u);
    const double f = 0.25;
    // conj(1 + i) 2 = 2 - 2i, conj(2i) i = 2; conj(3) 1 = 3, conj(1 - i)(1 + i) = 2i.
    const cplx prod0[] = {{2.0, -2.0}, {2.0, 0.0}};
    const cplx prodI[] = {{3.0, 0.0}, {0.0, 2.0}};
    cplx sumPr, sumPt;
    for (int j = 0; j < 2; ++j) {
      // In the first case mode 0 gives pr = -1 * 0.25 * (2 - 2i) = -0.5 + 0.5i and pt = 0.25 * 3 =
      // 0.75. Scaling by powers of two is exact, which is why EXPECT_EQ works on these doubles.
      const cplx pr = c.withReflection ? c.s0 * c.direction * f * prod0[j] : cplx(0.0, 0.0);
      const cplx pt = c.s1 * c.direction * f * prodI[j];
      EXPECT_EQ(r.compTR[j].pr, pr);
      EXPECT_EQ(r.compTR[j].pt, pt);
      EXPECT_EQ(r.compTR[j].prc, pr * 0.25);
      EXPECT_EQ(r.compTR[j].ptc, pt * 0.25);
      sumPr += pr;
      sumPt += pt;
    }
    EXPECT_EQ(r.sumTR.pr, sumPr);
    EXPECT_EQ(r.sumTR.pt, sumPt);
    EXPECT_EQ(r.sumTR.ptc, sumPt * 0.25);
  }
}

TEST(DirectionPowerTest, TotalsAndCoefficientLists) {
  DirectionPowerRecord d;
  d.incp = 2.0;
  d.refSSlabp = 0.3;
  d.transSSlabp = 0.6;
  d.compTR.resize(3);
  for (int j = 0; j < 3; ++j) {
    d.compTR[j].prc = 0.1 * (j + 1);
    d.compTR[j].ptc = cplx(0.2, 0.01 * j);
    d.sumTR += d.compTR[j];
  }
  DirectionPowerRecord total;
  // A fresh total has no modes, so the first addition takes over the length 3 of d. Later
  // additions must match that length.
  total += d;
  ASSERT_EQ(total.compTR.size(), 3u);
  EXPECT_EQ(total.compTR[2].prc, d.compTR[2].prc);
  EXPECT_EQ(total.incp, cplx(2.0, 0.0));
  EXPECT_EQ(total.transSSlabp, cplx(0.6, 0.0));
  // The second addition goes entry by entry; x + x equals 2x exactly in floating point, so no
  // tolerance is needed.
  total += d;
  EXPECT_EQ(total.compTR[1].ptc, 2.0 * d.compTR[1].ptc);
  EXPECT_EQ(total.sumTR.prc, 2.0 * d.sumTR.prc);

  std::vector<cplx> R, T, A;
  // The lists hold one entry more than there are modes: index 0 is the sum over the modes and
  // index j + 1 is mode j.
  d.coefficientLists(R, T, A, true);
  ASSERT_EQ(R.size(), 4u);
  EXPECT_EQ(R[0], d.sumTR.prc);
  EXPECT_EQ(T[3], d.compTR[2].ptc);
  // With the flag set, the incident 1 is counted in the sum and in mode 0, but not in the higher
  // modes. A[1] is 1 - 0.1 - 0.2 = 0.7, while A[2] is -0.2 - (0.2 + 0.01i) = -0.4 - 0.01i.
  EXPECT_EQ(A[0], 1.0 - R[0] - T[0]);
  EXPECT_EQ(A[1], 1.0 - R[1] - T[1]);
  EXPECT_EQ(A[2], -R[2] - T[2]);
  // The same vectors are passed again, so the call must replace their old contents rather than
  // append. Without the flag no entry gets the 1.
  d.coefficientLists(R, T, A, false);
  EXPECT_EQ(A[0], -R[0] - T[0]);
  EXPECT_EQ(A[1], -R[1] - T[1]);

  // Without modes just the sum entry remains; it is zero, so A[0] is the full 1.
  DirectionPowerRecord empty;
  empty.coefficientLists(R, T, A, true);
  EXPECT_EQ(R.size(), 1u);
  EXPECT_EQ(A[0], cplx(1.0, 0.0));
}

TEST(DirectionPowerTest, SumsOverDirections) {
  std::vector<CoefficientLists> outputs(3);
  outputs[0].R = {0.1, 0.2};
  outputs[0].T = {0.3, 0.4};
  outputs[2].R = {0.05, 0.06};
  outputs[2].T = {cplx(0.0, 1.0), 0.0};
  CoefficientLists sum;
  // outputs[1] has empty lists and is skipped instead of counting as a length mismatch. The return
  // value is the common list length, 2.
  EXPECT_EQ(sumCoefficientLists(outputs, 3, sum), 2);
  // 0.1 + 0.05 need not round to the literal 0.15, hence the tolerance.
  EXPECT_NEAR(std::abs(sum.R[0] - cplx(0.15, 0.0)), 0.0, 1e-15);
  EXPECT_EQ(sum.T[0], cplx(0.3, 1.0));
  // A is derived from the summed R and T; the A lists of the inputs were never filled.
  EXPECT_EQ(sum.A[0], 1.0 - sum.R[0] - sum.T[0]);
  EXPECT_EQ(sum.A[1], 1.0 - sum.R[1] - sum.T[1]);
  // Only the first count outputs take part.
  EXPECT_EQ(sumCoefficientLists(outputs, 1, sum), 2);
  EXPECT_EQ(sum.R[0], cplx(0.1, 0.0));

  std::vector<CoefficientLists> none(2);
  // When all inputs are empty the result is 0, and the values left in sum by the previous call
  // must be cleared.
  EXPECT_EQ(sumCoefficientLists(none, 2, sum), 0);
  EXPECT_TRUE(sum.R.empty());
  EXPECT_TRUE(sum.T.empty());
  EXPECT_TRUE(sum.A.empty());
}

TEST(DirectionPowerTest, RecordLine) {
  DirectionPowerRecord d;
  d.incp = cplx(1.0, 0.0);
  d.compTR.resize(1);
  d.compTR[0].pr = cplx(0.5, 0.0);
  d.compTR[0].prc = cplx(0.25, 0.0);
  d.sumTR = d.compTR[0];
  std::ostringstream out;
  out << d;
  // The same text is expected twice, for sumTR and for mode 0, because sumTR was set to a copy of
  // that entry. In the list, "sz 1" is the length and the 0 after it the index.
  const std::string g = "pr\t( 0.5 , 0 )\tprc\t( 0.25 , 0 )\tpt\t( 0 , 0 )\tptc\t( 0 , 0 )";
  EXPECT_EQ(out.str(), "incp\t( 1 , 0 )\trefSSlabp\t( 0 , 0 )\ttransSSlabp\t( 0 , 0 )\tsumTR\t" + g +
                           "\tcompTR\tsz\t1\t0\t" + g);
}

TEST(DirectionPowerDeathTest, MismatchedLengthsStop) {
  DirectionPowerRecord three, two;
  three.compTR.resize(3);
  two.compTR.resize(2);
  DirectionPowerRecord total;
  // This fixes the length of total at 3, so that adding two modes stops.
  total += three;
  QB_EXPECT_FATAL(total += two, "sizes don't match\n");
  std::vector<CoefficientLists> outputs(2);
  outputs[0].R = {0.1, 0.2};
  outputs[0].T = {0.1, 0.2};
  outputs[1].R = {0.1};
  outputs[1].T = {0.1};
  CoefficientLists sum;
  QB_EXPECT_FATAL(sumCoefficientLists(outputs, 2, sum), "sizes don't match\n");
}

// The layered sweep's ".irtr" lines: the power sums sit on act k = wmode and on k = 3 only; the
// incident term follows the Gaussian difference of the incident band.
TEST(DirectionPowerTest, LayeredSweepPowerLinesFollowTheWaveMode) {
  for (int wmode : {0, 3}) {
    multilayer1DConfig c;
    c.wmode = wmode;
    c.outputFolder = "";
    // A name per wave mode keeps the second pass from reading the file of the first.
    c.outputFilename = "sweep" + std::to_string(wmode);
    layer1Dmat slab;
    slab.eps = 4.0;
    slab.l = 1.0;
    c.layerProps = {layer1Dmat(), slab, layer1Dmat()};
    c.numLayers = 3;
    c.slabThickness = 1.0;
    c.wMin = 0.0;  // the first frequency is 0
    c.wMax = 2.0;
    c.wMinIncidentCalc = 1.0;
    c.wMaxIncidentCalc = 3.0;
    c.numWDiv = 2;
    c.numW = 3;
    c.wVals = {0.0, 1.0, 2.0};
    c.freqSolutions.resize(3);
    for (int j = 0; j < 3; ++j) {
      multilayer1DFreqSolution& s = c.freqSolutions[static_cast<std::size_t>(j)];
      // The layers are solved at 1e-3 in place of frequency 0. s.w is set back to 0 below, so the
      // incident term is still checked at 0.
      s.setUpLayers(j == 0 ? 1e-3 : c.wVals[static_cast<std::size_t>(j)], c);
      s.computeTransferMatrix();
      s.computeCoefficients();
      s.w = c.wVals[static_cast<std::size_t>(j)];
    }
    c.writeIrtr();
    std::istringstream in(qbtest::readFileOrEmpty("sweep" + std::to_string(wmode) + ".irtr"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "numW\t3\tretrievalDone\t1");
    for (int j = 0; j < 3; ++j) {
      ASSERT_TRUE(std::getline(in, line));
      const multilayer1DFreqSolution& s = c.freqSolutions[static_cast<std::size_t>(j)];
      // Not retrieved: acc 1 and no retrieval line.
      EXPECT_EQ(line.rfind("acc\t1\tw\t", 0), 0u) << line;
      EXPECT_EQ(line.find("\tp\t"), std::string::npos);
      for (int k = 0; k < 4; ++k) {
        // Wave mode 0 switches on k = 0 and k = 3; wave mode 3 switches on k = 3 alone.
        const bool on = k == 3 || k == wmode;
        std::ostringstream expected;
        expected << "\tact" << k << "\t1\tprcSum" << k << "\t( "
                 << (on ? s.reflectance.real() : 0.0) << " , 0 )";
        EXPECT_NE(line.find(expected.str()), std::string::npos) << line << "\n" << expected.str();
      }
      // Incident term: A = (a / 2)(exp(-((w + 2) a)^2 / 2) - exp(-((w - 2) a)^2 / 2)), a = 1.
      const double w = s.w;
      // The band 1 to 3 has centre 2 and half width 1. At w = 0 both exponentials are equal and A
      // is 0; at w = 2 it is 0.5 (exp(-8) - 1), about -0.49983.
      const double A = 0.5 * (std::exp(-0.5 * (w + 2) * (w + 2)) - std::exp(-0.5 * (w - 2) * (w - 2)));
      const double theta = 2.0 * 4.0 * w;
      std::ostringstream inc;
      inc << "\tinc\t( " << A * std::sin(theta) << " , " << A * std::cos(theta) << " )";
      EXPECT_NE(line.find(inc.str()), std::string::npos) << line << "\n" << inc.str();
    }
  }
}

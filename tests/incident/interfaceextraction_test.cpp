// Interface field extraction against closed forms: polynomial fields of the basis degree written
// on a spacetime strip give spatial Fourier coefficients equal to
// (1/sqrt(2 pi)) int int f phi_k e^(-i w t), products with their signs, statistics with their
// measures and slice coefficients int f phi_k dx at the slice times; degenerate, truncated and
// mismatched records; the coefficient file read back bit for bit.
#include <cmath>
#include <algorithm>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "incident/phyfreqdomainconfig.h"
#include "interfacedatasupport.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::Point;
using qbtest::StoredField;
using cplx = std::complex<double>;

namespace {

constexpr double kL = 1.5;  // interface width
constexpr double kT = 2.0;  // time span

// A configuration set up by hand for an interface of dimension d (0 or 1): a solid whose primary
// group pairs component 0 of the two stored fields, Fourier sets of five functions (constant,
// cos 1, sin 1, cos 2, sin 2) over [0, kL], and the given frequencies.
struct Extraction {
  PhyFreqDomainConfig config;
  InterfaceDataHolder& holder() { return config.dataHolder[0]; }

  // The order matters: the wave's settings come before setUpValueMap, the direction sets before
  // the function counts, and the extractor's setUp after both. The holder is touched last, because
  // holder() refers to an element that exists only after the resize.
  Extraction(int d, const std::vector<double>& omegas, bool products, int sign = 1) {
    // The root folder is given as ext/ but the files appear under ../ext/, so that is the folder
    // to create.
    std::filesystem::create_directories("../ext");
    config.outputRootFolder = "ext/";
    // A point interface stores (x, t) and a strip stores (x, y, z, t). Time is the last coordinate
    // in both, hence index 1 or 3.
    config.spaceTimeCrdReadSize = d == 0 ? 2 : 4;
    config.timeCrdInd = config.spaceTimeCrdReadSize - 1;
    IncidentWaveC& wave = config.waveConf;
    wave.ft = pt_SL;
    wave.wmode = 0;
    wave.pm = 4;
    InterfaceFieldExtractor& e = config.extractor;
    e.dimension = d;
    // With products on, the two field values are followed by their product, so each frequency
    // holds three values instead of two.
    e.interfaceIntegrateEnergy = products;
    if (d == 1) {
      e.spaceCoordInd = {1};
      PhixBasis1D set;
      set.symmetricInXOn = set.aSymmetricInXOn = true;
      set.widthX = kL;
      // Two harmonics, each with a cosine and a sine, plus the constant give the 1 + 2 * 2 = 5
      // functions that phiK lists.
      set.indMaxOption = 2;
      set.setUp(0.0);
      e.directionSets = {set};
    }
    e.setUpValueMap(wave);
    for (double w : omegas) {
      FrequencyEntry entry;
      entry.value = w;
      config.setFunctionCounts(entry, w);
      config.frequencyList.push_back(entry);
    }
    config.numW = static_cast<int>(omegas.size());
    e.setUp();
    config.dataHolder.resize(1);
    holder().rootFolder = config.outputRootFolder;
    holder().interfaceFlag = 5;
    holder().normalDir4Energy = sign;
  }

  void run(const std::string& text) {
    // The text takes the place of the data file's content, while the output files are still
    // written under the root folder.
    holder().setDataText(text);
    holder().processDataFile(config, config.extractor);
  }
};

// Field 0 a two-vector, field 1 a symmetric 2 x 2 tensor; component 0 of each is what the
// primary group takes.
std::vector<StoredField> stripFields(const qbtest::FieldFunction& f0, const qbtest::FieldFunction& f1) {
  // Both fields have two as their size, but the symmetric tensor stores 2 * 3 / 2 = 3 components.
  return {{1, 2, f0}, {2, 2, f1}};
}

double phiK(int k, double y) {
  // The functions are orthonormal over [0, kL]: the constant squared integrates to 1, and the
  // others need the extra factor sqrt(2) because a squared cosine or sine averages one half over
  // whole periods.
  const double f = 1.0 / std::sqrt(kL), s = std::sqrt(2.0) * f;
  const double k1 = 2.0 * M_PI / kL;
  switch (k) {
  case 0: return f;
  case 1: return s * std::cos(k1 * y);
  case 2: return s * std::sin(k1 * y);
  case 3: return s * std::cos(2 * k1 * y);
  default: return s * std::sin(2 * k1 * y);
  }
}

// (1/sqrt(2 pi)) int_0^kT int_0^kL g(y, t) phi_k(y) e^(-i w t) dy dt by Simpson's rule.
cplx closedFormCoefficient(const std::function<double(double, double)>& g, int k, double w) {
  const double c = 1.0 / std::sqrt(2.0 * M_PI);
  // The real and imaginary parts are integrated separately. The minus before the sine comes from
  // e^(-i w t) = cos(w t) - i sin(w t).
  auto inner = [&](double t, bool imaginary) {
    return qbtest::simpson([&](double y) { return g(y, t) * phiK(k, y); }, 0.0, kL, 120) *
           (imaginary ? -std::sin(w * t) : std::cos(w * t));
  };
  const double re = qbtest::simpson([&](double t) { return inner(t, false); }, 0.0, kT, 120);
  const double im = qbtest::simpson([&](double t) { return inner(t, true); }, 0.0, kT, 120);
  return c * cplx(re, im);
}

// Both functions have total degree 3, from t^3 here and y^2 t below. The order-3 records therefore
// hold them exactly, and remaining differences come from the integration and not from the stored
// data.
double f0(double y, double t) { return 1.0 + 2.0 * y - 0.5 * t * y + 0.25 * t * t * t; }
double f1(double y, double t) { return 0.3 - y * y * t + 0.7 * t; }

}  // namespace

TEST(InterfaceExtraction, StripCoefficientsAreTheClosedFormProjections) {
  const std::vector<double> omegas = {0.5, 2.0};
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    Extraction x(1, omegas, true, sign);
    ASSERT_EQ(x.config.extractor.numValues, 3);
    // The components other than 0 hold the constants 9 and -4, so taking the wrong component would
    // change the coefficients clearly.
    const std::vector<StoredField> fields = stripFields(
        [](const Point& X, int c) { return c == 0 ? f0(X[1], X[3]) : 9.0; },
        [](const Point& X, int c) { return c == 0 ? f1(X[1], X[3]) : -4.0; });
    // The strip has 6 * 16 rectangles, which makes 192 triangles. Fine time steps matter because
    // the factor e^(-i w t) is not a polynomial and is integrated numerically in each cell.
    x.run(qbtest::dataFile(qbtest::stripTriangles(0.5, kL, 0.0, kT, 6, 16), 3, fields));
    const auto& coef = x.holder().spatialCoefficients;
    ASSERT_EQ(coef.size(), 2u);
    // The product carries the energy sign and the solid's group factor -1.
    const std::vector<std::function<double(double, double)>> values = {
        f0, f1, [sign](double y, double t) { return -sign * f0(y, t) * f1(y, t); }};
    for (std::size_t f = 0; f < omegas.size(); ++f)
      for (std::size_t v = 0; v < 3; ++v) {
        ASSERT_EQ(coef[f][v].size(), 5u);
        for (int k = 0; k < 5; ++k) {
          const cplx expected = closedFormCoefficient(values[v], k, omegas[f]);
          EXPECT_NEAR(coef[f][v][static_cast<std::size_t>(k)].real(), expected.real(), 2e-6)
              << f << " " << v << " " << k;
          EXPECT_NEAR(coef[f][v][static_cast<std::size_t>(k)].imag(), expected.imag(), 2e-6)
              << f << " " << v << " " << k;
        }
      }
    // Statistics weigh by the measure: the strip's area and the mean value of f0.
    const ExtrmmStat& s = x.holder().spaceTimeStatistics;
    EXPECT_NEAR(s.measure, kL * kT, 1e-12);
    // Simpson's rule is exact for cubics, so this mean over the area 3 has only rounding error and
    // can be compared tightly.
    const double mean0 =
        qbtest::simpson([](double t) { return qbtest::simpson([t](double y) { return f0(y, t); }, 0, kL, 40); },
                        0, kT, 40) / (kL * kT);
    EXPECT_NEAR(s.getAverage(0), mean0, 1e-10);
  }
}

TEST(InterfaceExtraction, PointInterfaceGivesTheTimeTransform) {
  const std::vector<double> omegas = {1.0, 3.0};
  Extraction x(0, omegas, false);
  // With no space direction there is a single function, so each value has one coefficient per
  // frequency: the plain time transform.
  ASSERT_EQ(x.config.frequencyList[0].numModes, 1);
  auto g = [](double t) { return 2.0 - t + 0.5 * t * t * t; };
  const std::vector<StoredField> fields = {{1, 1, [&](const Point& X, int) { return g(X[1]); }},
                                           {2, 1, [](const Point&, int) { return 0.0; }}};
  x.run(qbtest::dataFile(qbtest::timeSegments(0.2, 0.0, kT, 40), 3, fields));
  for (std::size_t f = 0; f < omegas.size(); ++f) {
    const double w = omegas[f];
    const double re = qbtest::simpson([&](double t) { return g(t) * std::cos(w * t); }, 0, kT, 400);
    const double im = qbtest::simpson([&](double t) { return -g(t) * std::sin(w * t); }, 0, kT, 400);
    const cplx c = x.holder().spatialCoefficients[f][0][0];
    EXPECT_NEAR(c.real(), re / std::sqrt(2 * M_PI), 1e-9);
    EXPECT_NEAR(c.imag(), im / std::sqrt(2 * M_PI), 1e-9);
    // A zero field must give exact zeros, which also shows that nothing of field 0 leaks into the
    // second value.
    EXPECT_EQ(x.holder().spatialCoefficients[f][1][0], cplx(0.0, 0.0));
  }
  // An interface point: the normal axis is 1.
  EXPECT_TRUE(x.holder().normalKnown);
  EXPECT_EQ(x.holder().normalAxis, 1);
  // The measure is the length of the time line, 2, as there is no space extent to multiply with.
  EXPECT_NEAR(x.holder().spaceTimeStatistics.measure, kT, 1e-12);
}

TEST(InterfaceExtraction, SliceCoefficientsAndStatisticsAtTheSliceTimes) {
  Extraction x(1, {1.0}, false);
  PhyFreqDomainConfig& c = x.config;
  c.b_doTimeSlice = true;
  c.b_doTimePhix = true;
  // The strip below has time steps of 1 / 8, so each slice cuts through the inside of a row of
  // cells: 0.3 lies between 0.25 and 0.375, 0.55 between 0.5 and 0.625, and 0.8 between 0.75 and
  // 0.875.
  c.waveConf.tValsFinal.vals = {0.3, 0.55, 0.8};
  // The times were filled by hand, so the stored spacing has to be brought up to date before the
  // run; here it is 0.25.
  c.waveConf.tValsFinal.updateMinSpacing();
  c.numSlices = 3;
  c.finalSliceTime = 0.8;
  c.wEnd = 1.0;
  c.sliceEntries.assign(3, FrequencyEntry());
  for (int h = 0; h < 3; ++h) {
    c.sliceEntries[static_cast<std::size_t>(h)].value = c.waveConf.tValsFinal.vals[static_cast<std::size_t>(h)];
    c.setFunctionCounts(c.sliceEntries[static_cast<std::size_t>(h)], c.wEnd);
  }
  InterfaceDataHolder& h = x.holder();
  // The slice arrays are sized here by hand before the run: three slices, two values without the
  // product, and five functions each.
  h.timeCoefficients.assign(3, std::vector<std::vector<cplx>>(2, std::vector<cplx>(5)));
  h.sliceStatistics.assign(3, ExtrmmStat(true));
  h.sliceValueTables.assign(3, vTensor<double>());
  h.sliceIntegrals.assign(3, vTensor<double>());
  const std::vector<StoredField> fields = stripFields(
      [](const Point& X, int) { return f0(X[1], X[3]); },
      [](const Point& X, int) { return f1(X[1], X[3]); });
  x.run(qbtest::dataFile(qbtest::stripTriangles(0.5, kL, 0.0, 1.0, 5, 8), 3, fields));
  for (int s = 0; s < 3; ++s) {
    const double t = c.waveConf.tValsFinal.vals[static_cast<std::size_t>(s)];
    for (int k = 0; k < 5; ++k) {
      // A slice coefficient is an integral over y alone, without the time factor and without 1 /
      // sqrt(2 pi), so its imaginary part is exactly 0.
      const double expected0 = qbtest::simpson([&](double y) { return f0(y, t) * phiK(k, y); }, 0, kL, 200);
      const double expected1 = qbtest::simpson([&](double y) { return f1(y, t) * phiK(k, y); }, 0, kL, 200);
      EXPECT_NEAR(h.timeCoefficients[static_cast<std::size_t>(s)][0][static_cast<std::size_t>(k)].real(), expected0, 1e-7);
      EXPECT_NEAR(h.timeCoefficients[static_cast<std::size_t>(s)][1][static_cast<std::size_t>(k)].real(), expected1, 1e-7);
      EXPECT_EQ(h.timeCoefficients[static_cast<std::size_t>(s)][0][static_cast<std::size_t>(k)].imag(), 0.0);
    }
    // On a slice the measure is the width 1.5 and not an area: the pieces that the cells cut from
    // the line must cover it once.
    EXPECT_NEAR(h.sliceStatistics[static_cast<std::size_t>(s)].measure, kL, 1e-12);
  }
  // All three slices pass the completeness test: the time files list all of them.
  EXPECT_EQ(h.completeSliceIndex, 3);
  const std::string history = qbtest::readFileOrEmpty("../ext/cellPhysics_Interiorf5.time_history");
  EXPECT_NE(history.find("numTimes\t3\n"), std::string::npos) << history;
  const std::string stats = qbtest::readFileOrEmpty("../ext/cellPhysics_Interiorf5.time_stat");
  // The last slice has index 2 and time 0.8, so finding its entry shows that the statistics file
  // runs to the end.
  EXPECT_NE(stats.find("ti\t2\ttime\t0.8\nuseMeasure1"), std::string::npos) << stats;
}

TEST(InterfaceExtraction, DegenerateCellIsSkippedAndBadEndsKeepTheResults) {
  const std::vector<StoredField> fields = stripFields(
      [](const Point& X, int) { return f0(X[1], X[3]); },
      [](const Point& X, int) { return f1(X[1], X[3]); });
  const auto cells = qbtest::stripTriangles(0.5, kL, 0.0, kT, 2, 3);
  const std::string whole = qbtest::dataFile(cells, 3, fields);
  Extraction reference(1, {0.7}, false);
  reference.run(whole);
  const auto expected = reference.holder().spatialCoefficients;

  // A cell whose vertices do not span a triangle is skipped.
  {
    Extraction x(1, {0.7}, false);
    // The first two vertices coincide, so the area is 0. The record itself is complete, and
    // reading can go on with the cell that follows.
    const std::vector<Point> flat = {{0.5, 0.1, 0, 0.2}, {0.5, 0.1, 0, 0.2}, {0.5, 0.3, 0, 0.2}};
    testing::internal::CaptureStderr();
    x.run(qbtest::cellRecord(99, flat, 3, fields) + whole);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The count is 12, the cells of the good file: the skipped record is not counted, and it
    // causes no message.
    EXPECT_EQ(x.holder().cellsRead(), static_cast<std::int64_t>(cells.size()));
    for (int k = 0; k < 5; ++k)
      EXPECT_NEAR(std::abs(x.holder().spatialCoefficients[0][0][static_cast<std::size_t>(k)] -
                           expected[0][0][static_cast<std::size_t>(k)]),
                  0.0, 1e-14);
  }
  // Truncated inside the last record, and a record of another dimension: the cells before are
  // kept, the coefficient file is written, and one line names the file, the count and the reason.
  const std::string firstCells = qbtest::dataFile({cells.begin(), cells.end() - 1}, 3, fields);
  const std::string last = qbtest::cellRecord(50, cells.back(), 3, fields);
  // This run on the first 11 cells is the reference for the cases below, which must end with the
  // same sums.
  Extraction partial(1, {0.7}, false);
  partial.run(firstCells);
  const auto partialCoef = partial.holder().spatialCoefficients;
  struct Case {
    const char* name;
    std::string tail;
    std::string reason;
  };
  // The truncated case ends the text inside a record. The other two append the whole file after
  // the bad record: if reading resumed there, the count would exceed 11 and the coefficients would
  // change. The inserted x falls among the first vertex's coordinates, after the id 50 has been
  // read, which is why the message can name it.
  const std::vector<Case> cases = {
      {"truncated", last.substr(0, last.size() / 2), "end of file"},
      {"bad number", last.substr(0, 20) + " x " + last.substr(20) + whole,
       "bad record after cell id 50"},
      {"other dimension",
       qbtest::cellRecord(51, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}, 3, fields) +
           whole,
       "dimension mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file from an earlier case must go first, or the final check would pass without this run
    // having written anything.
    std::filesystem::remove("../ext/cellPhysics_Interiorf5.coef");
    Extraction x(1, {0.7}, false);
    testing::internal::CaptureStderr();
    x.run(firstCells + c.tail);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("interface data file ../ext/cellPhysics_Interiorf5.txt: reading stopped after " +
                       std::to_string(cells.size() - 1) + " cells: " + c.reason),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(x.holder().spatialCoefficients[0][1][static_cast<std::size_t>(k)],
                partialCoef[0][1][static_cast<std::size_t>(k)]);
    EXPECT_FALSE(qbtest::readFileOrEmpty("../ext/cellPhysics_Interiorf5.coef").empty());
  }
}

TEST(InterfaceExtractionDeathTest, BasisSizeMismatchAndMissingFileStop) {
  Extraction x(1, {0.7}, false);
  const std::vector<StoredField> fields = stripFields(
      [](const Point&, int) { return 1.0; }, [](const Point&, int) { return 1.0; });
  // An order-2 triangle record has 6 coefficients per component, where the order-3 basis used by
  // the other tests has 10. This stops the run, unlike a damaged record, which only ends the
  // reading.
  const std::string order2 = qbtest::dataFile(qbtest::stripTriangles(0.5, kL, 0.0, kT, 1, 1), 2, fields);
  QB_EXPECT_FATAL(x.run(order2), "(dofTmp != dof)");
  x.holder().interfaceFlag = 77;
  QB_EXPECT_FATAL(x.holder().openDataFile(), "Cannot open input file name for interface");
}

TEST(InterfaceHolderFiles, CoefficientFileReadsBackBitForBitWithNaN) {
  Extraction x(1, {0.5, 2.0}, false);
  InterfaceDataHolder& h = x.holder();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  h.spatialCoefficients = {{{cplx(0.1, 1.0 / 3.0), cplx(nan, -inf)}, {cplx(-1e-300, 7.0)}},
                           {{cplx(inf, -nan)}, {}}};
  // The lists have different lengths, 2 and 1 and then 1 and 0, so the reader has to take the
  // sizes from the file, including an empty list.
  h.writeCoefficients(x.config);
  const std::string text = qbtest::readFileOrEmpty("../ext/cellPhysics_Interiorf5.coef");
  EXPECT_EQ(text.rfind("spatialFldCoef\t2\ni\t0\tw\t0.5\tsz\t2\n\tncoef\t2\t ( 0.10000000000000001 , ", 0), 0u)
      << text;
  // The new holder shares only the folder and the interface flag, which together name the file;
  // all else must come from reading.
  InterfaceDataHolder back;
  back.rootFolder = h.rootFolder;
  back.interfaceFlag = 5;
  back.readCoefficients(x.config);
  ASSERT_EQ(back.spatialCoefficients.size(), 2u);
  for (std::size_t f = 0; f < 2; ++f) {
    ASSERT_EQ(back.spatialCoefficients[f].size(), h.spatialCoefficients[f].size());
    for (std::size_t v = 0; v < h.spatialCoefficients[f].size(); ++v) {
      ASSERT_EQ(back.spatialCoefficients[f][v].size(), h.spatialCoefficients[f][v].size());
      for (std::size_t k = 0; k < h.spatialCoefficients[f][v].size(); ++k) {
        const cplx a = h.spatialCoefficients[f][v][k], b = back.spatialCoefficients[f][v][k];
        for (auto [p, q] : {std::pair<double, double>{a.real(), b.real()}, {a.imag(), b.imag()}}) {
          // NaN compares unequal to itself, so it is tested by kind, and its sign is not checked.
          // Infinities go through the normal comparison, sign included.
          if (std::isnan(p)) EXPECT_TRUE(std::isnan(q));
          else EXPECT_EQ(p, q);
        }
      }
    }
  }
  back.interfaceFlag = 6;
  QB_EXPECT_FATAL(back.readCoefficients(x.config), "Cannot open file");
}

// The point accumulation runs for each quadrature point of each cell, so it must work in buffers
// that already have their size. Reading a cell is outside the watched part.
TEST(InterfaceExtraction, NoAllocationPerQuadraturePoint) {
  Extraction x(1, {0.5, 1.0, 2.0}, true);
  const std::vector<StoredField> fields = stripFields(
      [](const Point& X, int) { return f0(X[1], X[3]); },
      [](const Point& X, int) { return f1(X[1], X[3]); });
  InterfaceCell cell;
  const std::string text = qbtest::dataFile(qbtest::stripTriangles(0.5, kL, 0.0, kT, 2, 2), 3, fields);
  x.holder().setDataText(text);
  x.holder().processDataFile(x.config, x.config.extractor);  // warm-up: sizes every buffer
  std::istringstream in(text);
  ASSERT_EQ(x.holder().readCell(in, x.config, x.config.extractor, cell), 1);
  // One call for this cell before the watch starts leaves only repeated work to be counted.
  x.holder().accumulateSpaceTimePoint(x.config, x.config.extractor, cell, 0);
  qbtest::AllocationWatch watch;
  for (int repeat = 0; repeat < 3; ++repeat)
    for (int q = 0; q < x.config.extractor.numSpaceTimePoints; ++q)
      x.holder().accumulateSpaceTimePoint(x.config, x.config.extractor, cell, q);
  EXPECT_EQ(watch.count(), 0u);
}
// The fuzzing seed is a strip of this fixture's fields: its coefficients are the closed forms.
TEST(InterfaceExtraction, TheFuzzingSeedHoldsTheStripFields) {
  Extraction x(1, {0.5, 2.0}, true);
  x.run(qbtest::fuzzSeed("interface_data", "seed-strip"));
  EXPECT_EQ(x.holder().cellsRead(), 48);
  // An empty reason means that the text ended after a whole record, in contrast to the damaged
  // files above.
  EXPECT_EQ(x.holder().stopReason(), "");
  const std::vector<std::function<double(double, double)>> values = {
      f0, f1, [](double y, double t) { return -f0(y, t) * f1(y, t); }};
  for (std::size_t f = 0; f < 2; ++f)
    for (std::size_t v = 0; v < 3; ++v)
      for (int k = 0; k < 5; ++k) {
        const cplx expected = closedFormCoefficient(values[v], k, f == 0 ? 0.5 : 2.0);
        // The absolute value of the complex difference bounds both parts at once. The tolerance is
        // wider than for the first strip, which has 192 cells against 48 here.
        EXPECT_NEAR(std::abs(x.holder().spatialCoefficients[f][v][static_cast<std::size_t>(k)] - expected),
                    0.0, 5e-4)
            << f << " " << v << " " << k;
      }
}

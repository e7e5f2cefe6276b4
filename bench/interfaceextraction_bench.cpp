// Interface extraction: the accumulation of the Fourier coefficients of 10^4 interface cells
// (interface dimension 1, basis order 3, 20 frequencies, 6 values, 9 modes) against a plain loop
// doing the same sums with the same basis values and kernels on flat arrays, run interleaved.
// Beside it: the parse time per cell of the data file, the whole pass (parse, sums, statistics
// and the coefficient files) per cell, and the allocations per quadrature point (none).
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "incident/phyfreqdomainconfig.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// The strip has 10 columns in y and kCells / 20 steps in t, with each rectangle cut into two
// triangles: 10 x 500 x 2 = 10000. The count must stay a multiple of 20, or the integer division
// for nt yields fewer records than the cells main tries to read.
constexpr int kCells = 10000;
constexpr int kFrequencies = 20;
// Serves both as the extent of the strip in y and as widthX of the Fourier set, so the cells cover
// exactly one width, y from 0 to 2.
constexpr double kWidth = 2.0;

// A strip of kCells triangles at x = 0.5 in (y, t), with polynomial coefficients of order 3 for a
// velocity (two components) and a symmetric stress (three).
std::string dataText(int dof) {
  std::ostringstream out;
  // 17 significant digits let a double be written as text and read back unchanged.
  out.precision(17);
  const int ny = 10, nt = kCells / (2 * ny);
  long long id = 0;
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nt; ++j)
      for (int half = 0; half < 2; ++half) {
        const double ya = kWidth * i / ny, yb = kWidth * (i + 1) / ny;
        // Time covers 0 to 8. With nt = 500 a step is 0.016, so the last one, j = 499, runs from
        // 7.984 to 8.
        const double ta = 1.0 * j / nt * 8.0, tb = 1.0 * (j + 1) / nt * 8.0;
        // The id advances here, so id % 17 in the velocity coefficients below already sees the
        // next one: the first cell is written as 0 but uses 1. The velocity thus varies from cell
        // to cell, while the stress coefficients are the same in all cells.
        out << id++ << " 2 simplex\n";
        // Both halves start at (ya, ta), share the diagonal to (yb, tb) and run round in the same
        // sense, so together they tile the rectangle without overlap.
        if (half == 0)
          out << "0.5 " << ya << " 0 " << ta << " 0\n0.5 " << yb << " 0 " << ta << " 0\n0.5 " << yb << " 0 " << tb << " 0\n";
        else
          out << "0.5 " << ya << " 0 " << ta << " 0\n0.5 " << yb << " 0 " << tb << " 0\n0.5 " << ya << " 0 " << tb << " 0\n";
        out << "2\n1 3 2\n";
        for (int c = 0; c < 2; ++c) {
          for (int k = 0; k < dof; ++k) out << 0.1 * (k + 1) + 0.01 * c + 1e-4 * static_cast<double>(id % 17) << " ";
          out << "\n";
        }
        out << "2 3 1 2 2\n";
        // The plain loop uses only the first two of these three stress components; the third costs
        // parse time but does not enter its sums.
        for (int c = 0; c < 3; ++c) {
          for (int k = 0; k < dof; ++k) out << -0.05 * (k + 2) + 0.02 * c << " ";
          out << "\n";
        }
      }
  return out.str();
}

// The configuration both sides are built from. The steps of the constructor depend on each other:
// the Fourier set is set up before it is copied into the extractor, the wave settings are filled
// before the value map reads them, and the extractor's own setUp comes after its directions, value
// map and the frequencies.
struct Setup {
  PhyFreqDomainConfig config;
  Setup() {
    config.outputRootFolder = "bench_extraction/";
    config.spaceTimeCrdReadSize = 4;
    config.timeCrdInd = 3;
    config.waveConf.ft = pt_SL;
    config.waveConf.wmode = 0;
    config.waveConf.pm = 1;
    InterfaceFieldExtractor& e = config.extractor;
    e.dimension = 1;
    e.interFaceComputeNormal = true;
    e.interfaceComputeTangent = {true, false};
    e.interfaceIntegrateEnergy = true;
    e.spaceCoordInd = {1};
    PhixBasis1D set;
    set.symmetricInXOn = set.aSymmetricInXOn = true;
    set.widthX = kWidth;
    set.indMaxOption = 4;
    set.setUp(0.0);
    e.directionSets = {set};
    e.setUpValueMap(config.waveConf);
    for (int f = 0; f < kFrequencies; ++f) {
      FrequencyEntry entry;
      // The 20 values run from 0.5 to 5.25 in steps of 0.25.
      entry.value = 0.5 + 0.25 * f;
      config.setFunctionCounts(entry, entry.value);
      config.frequencyList.push_back(entry);
    }
    // Repeats the length of frequencyList, so the two must change together.
    config.numW = kFrequencies;
    e.setUp();
    config.dataHolder.resize(1);
    config.dataHolder[0].rootFolder = config.outputRootFolder;
    config.dataHolder[0].interfaceFlag = 1;
    config.dataHolder[0].normalDir4Energy = 1;
  }
};

// The plain loop: per cell its origin, Jacobian and coefficients in flat arrays; per point the
// coordinates, the direction functions, the kernels of every frequency, the six values and their
// products, and the sums into two flat arrays.
struct Plain {
  // The six values and nine modes are fixed here and not read from the extractor. Main checks both
  // numbers first; a change of the Fourier set or the value map also has to reach these constants
  // and the literal 6 and 9 in the comparison of the coefficients.
  int dof = 0, nq = 0, nv = 6, K = 9;
  std::vector<double> origin, jac, coef;  // per cell: 4, 4 x 2, 5 components x dof
  std::vector<double> phi, weights, alpha;  // per point
  std::vector<double> measure;
  std::vector<double> w;
  std::vector<double> kind, wave, fac;    // the Fourier set
  std::vector<double> re, im, modes, kre, kim, values;

  // Copies everything the loop needs out of the extractor and the parsed cells, so run touches
  // flat arrays only and the copying stays outside the timing. The extractor must be set up and
  // the cells read before this.
  Plain(const PhyFreqDomainConfig& c, const std::vector<InterfaceCell>& cells) {
    const InterfaceFieldExtractor& e = c.extractor;
    dof = e.dof;
    nq = e.numSpaceTimePoints;
    phi = e.basisValues;
    for (int q = 0; q < nq; ++q) {
      weights.push_back(e.spaceTimeWeights(q));
      alpha.push_back(e.spaceTimePoints(q)(0));
      alpha.push_back(e.spaceTimePoints(q)(1));
    }
    for (const FrequencyEntry& f : c.frequencyList) w.push_back(f.value);
    const PhixBasis1D& s = e.directionSets[0];
    for (int i = 0; i < s.numFunctions; ++i) {
      kind.push_back(s.kinds[static_cast<std::size_t>(i)]);
      wave.push_back(s.waveNumbers[static_cast<std::size_t>(i)]);
      fac.push_back(s.factors[static_cast<std::size_t>(i)]);
    }
    for (const InterfaceCell& cell : cells) {
      for (double x : cell.geometry.v0) origin.push_back(x);
      // Stored row by row, two entries per coordinate: row r starts at J[2 * r], so y (row 1) uses
      // J[2] and J[3], and t (row 3) uses J[6] and J[7].
      for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 2; ++j) jac.push_back(cell.geometry.grad_dX_dAlpha(r, j));
      // The halving is folded in once per cell, so a point only multiplies its quadrature weight
      // by this number.
      measure.push_back(cell.geometry.omega2Alpha / 2.0);
      // Velocity x, stress xx, (product), velocity y, stress (1,0), (product).
      for (auto [f, comp] : {std::pair<int, int>{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        for (double x : cell.coefficients[static_cast<std::size_t>(f)][static_cast<std::size_t>(comp)]) coef.push_back(x);
    }
    // One slot per frequency, value and mode, 20 x 6 x 9 = 1080, with the mode running fastest.
    // Frequency 2, value 3, mode 4 lies at (2 * 6 + 3) * 9 + 4 = 139.
    re.assign(static_cast<std::size_t>(kFrequencies * nv * K), 0.0);
    im = re;
    modes.assign(static_cast<std::size_t>(K), 0.0);
    kre.assign(static_cast<std::size_t>(kFrequencies * K), 0.0);
    kim = kre;
    values.assign(static_cast<std::size_t>(nv), 0.0);
  }

  // Adds one pass over all cells to re and im without clearing them. A caller that wants the sums
  // of a single pass must zero both arrays first; the buffers are all sized by the constructor, so
  // nothing is allocated here.
  void run() {
    const double c0 = 1.0 / std::sqrt(2.0 * M_PI);
    const std::size_t ncell = measure.size();
    for (std::size_t cell = 0; cell < ncell; ++cell) {
      const double* o = &origin[4 * cell];
      const double* J = &jac[8 * cell];
      // Four components of dof coefficients are stored per cell, so with dof = 10 the block of
      // cell 3 starts at entry 120.
      const double* cf = &coef[4 * static_cast<std::size_t>(dof) * cell];
      for (int q = 0; q < nq; ++q) {
        const double* p = &phi[static_cast<std::size_t>(q * dof)];
        const double a0 = alpha[static_cast<std::size_t>(2 * q)], a1 = alpha[static_cast<std::size_t>(2 * q + 1)];
        const double y = o[1] + J[2] * a0 + J[3] * a1;
        const double t = o[3] + J[6] * a0 + J[7] * a1;
        for (int k = 0; k < K; ++k) {
          const double u = y;
          modes[static_cast<std::size_t>(k)] =
              kind[static_cast<std::size_t>(k)] == 0 ? fac[static_cast<std::size_t>(k)]
              : kind[static_cast<std::size_t>(k)] == 1 ? fac[static_cast<std::size_t>(k)] * std::cos(wave[static_cast<std::size_t>(k)] * u)
                                                       : fac[static_cast<std::size_t>(k)] * std::sin(wave[static_cast<std::size_t>(k)] * u);
        }
        // The kernel is the mode times exp(-i w t) / sqrt(2 pi), which gives the sine part its
        // minus sign. Building all 180 products once per point lets the six values share them,
        // with one cosine and one sine per frequency.
        for (int f = 0; f < kFrequencies; ++f) {
          const double c = std::cos(w[static_cast<std::size_t>(f)] * t) * c0;
          const double s = -std::sin(w[static_cast<std::size_t>(f)] * t) * c0;
          for (int k = 0; k < K; ++k) {
            kre[static_cast<std::size_t>(f * K + k)] = modes[static_cast<std::size_t>(k)] * c;
            kim[static_cast<std::size_t>(f * K + k)] = modes[static_cast<std::size_t>(k)] * s;
          }
        }
        double v[4];
        for (int a = 0; a < 4; ++a) {
          double sum = 0.0;
          for (int k = 0; k < dof; ++k) sum += cf[a * dof + k] * p[k];
          v[a] = sum;
        }
        // The order is velocity, stress and minus their product, first for x and then for y. It
        // must match the extractor's value order, because the coefficients are compared index by
        // index.
        values[0] = v[0];
        values[1] = v[1];
        values[2] = -v[0] * v[1];
        values[3] = v[2];
        values[4] = v[3];
        values[5] = -v[2] * v[3];
        const double wq = weights[static_cast<std::size_t>(q)] * measure[cell];
        for (int f = 0; f < kFrequencies; ++f)
          for (int a = 0; a < nv; ++a) {
            // Value and weight are multiplied outside the mode loop, leaving two multiply-adds per
            // mode inside it.
            const double vw = values[static_cast<std::size_t>(a)] * wq;
            double* r = &re[static_cast<std::size_t>((f * nv + a) * K)];
            double* i = &im[static_cast<std::size_t>((f * nv + a) * K)];
            const double* kr = &kre[static_cast<std::size_t>(f * K)];
            const double* ki = &kim[static_cast<std::size_t>(f * K)];
            for (int k = 0; k < K; ++k) {
              r[k] += vw * kr[k];
              i[k] += vw * ki[k];
            }
          }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Interface extraction of 10^4 cells against a plain loop", opt);
  std::filesystem::create_directories("../bench_extraction");
  Setup setup;
  PhyFreqDomainConfig& config = setup.config;
  InterfaceDataHolder& holder = config.dataHolder[0];
  const InterfaceFieldExtractor& e = config.extractor;
  rep.check(e.numValues == 6 && config.frequencyList[0].numModes == 9 && e.dof == 10,
            "6 values, 9 modes, 10 basis functions");
  const std::string text = dataText(e.dof);

  // Parse time per cell: the second reading, into cells whose buffers the first one sized.
  std::vector<InterfaceCell> cells(kCells);
  // The stream is built from the text on each call, so the measured parse time includes that copy.
  // Reading stops at the first cell for which readCell does not return 1.
  auto readAll = [&] {
    std::istringstream in(text);
    for (InterfaceCell& cell : cells)
      if (holder.readCell(in, config, e, cell) != 1) break;
  };
  readAll();
  const auto p0 = std::chrono::steady_clock::now();
  readAll();
  const auto p1 = std::chrono::steady_clock::now();
  // The ids in the text run from 0 to 9999 in order.
  rep.check(cells.back().id == kCells - 1, "every cell is read");
  // Parsing allocates nothing per number: a cell of about 70 numbers costs the few allocations of
  // its geometry (the cell-geometry record sizes its own arrays), whatever its size.
  double allocationsPerCell = 0.0;
  {
    std::istringstream in(text);
    InterfaceCell cell;
    holder.readCell(in, config, e, cell);
    // The watch starts after one cell has been read, so the first sizing of the cell's buffers is
    // not counted.
    const qbtest::AllocationWatch watch;
    for (int i = 0; i < 100; ++i) holder.readCell(in, config, e, cell);
    allocationsPerCell = static_cast<double>(watch.count()) / 100.0;
    rep.check(allocationsPerCell < 10.0, "reading a cell allocates less than once per ten numbers");
  }

  // The whole pass once: it sizes every buffer and writes the files.
  const auto w0 = std::chrono::steady_clock::now();
  holder.setDataText(text);
  holder.processDataFile(config, e);
  const auto w1 = std::chrono::steady_clock::now();

  // The plain loop gathers no statistics, so they are switched off for both sides to do the same
  // sums.
  holder.spaceTimeStatisticsOn = false;
  Plain plain(config, cells);
  auto ours = [&] {
    for (const InterfaceCell& cell : cells)
      for (int q = 0; q < e.numSpaceTimePoints; ++q) holder.accumulateSpaceTimePoint(config, e, cell, q);
  };
  // The sums of one pass agree with the plain loop's.
  {
    // run only adds, so both arrays must be zero for the comparison to hold exactly one pass.
    std::fill(plain.re.begin(), plain.re.end(), 0.0);
    std::fill(plain.im.begin(), plain.im.end(), 0.0);
    plain.run();
    // The first holder already carries the sums of the whole pass above. A new one, given the same
    // text and energy direction, holds those of a single pass.
    InterfaceDataHolder fresh;
    fresh.rootFolder = config.outputRootFolder;
    fresh.interfaceFlag = 2;
    fresh.normalDir4Energy = 1;
    fresh.spaceTimeStatisticsOn = false;
    fresh.setDataText(text);
    fresh.processDataFile(config, e);
    double worst = 0.0;
    for (int f = 0; f < kFrequencies; ++f)
      for (int a = 0; a < 6; ++a)
        for (int k = 0; k < 9; ++k) {
          const std::complex<double> z = fresh.spatialCoefficients[static_cast<std::size_t>(f)][static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
          // The same index formula as in Plain::run, with its nv and K written as numbers.
          const std::size_t at = static_cast<std::size_t>((f * 6 + a) * 9 + k);
          worst = std::max(worst, std::abs(z - std::complex<double>(plain.re[at], plain.im[at])));
        }
    rep.check(worst < 1e-9, "the coefficients equal the plain loop's");
  }
  std::uint64_t withoutStatistics = 0, withStatistics = 0;
  {
    const qbtest::AllocationWatch watch;
    for (int q = 0; q < e.numSpaceTimePoints; ++q) holder.accumulateSpaceTimePoint(config, e, cells[0], q);
    withoutStatistics = watch.count();
  }
  {
    // Switched on before the watch starts, so only the work at the points is counted, and off
    // again afterwards because the timed runs use this same holder.
    holder.spaceTimeStatisticsOn = true;
    const qbtest::AllocationWatch watch;
    for (int q = 0; q < e.numSpaceTimePoints; ++q) holder.accumulateSpaceTimePoint(config, e, cells[1], q);
    withStatistics = watch.count();
    holder.spaceTimeStatisticsOn = false;
  }
  std::printf("allocations over the points of one cell: %llu, with statistics %llu\n",
              static_cast<unsigned long long>(withoutStatistics),
              static_cast<unsigned long long>(withStatistics));
  rep.check(withoutStatistics == 0 && withStatistics == 0, "no allocation per quadrature point");
  // The plain sums are not cleared between repetitions and keep growing; the agreement was checked
  // above on a single pass.
  rep.add(qbbench::comparePair("10^4 cells x 20 frequencies x 6 values x 9 modes", opt, [&] {
    ours();
    qbbench::clobber();
  }, [&] {
    plain.run();
    qbbench::keep(plain.re.back());
  }));
  // The smoke run stops at the checks and the comparison and prints no timings of its own. The
  // parse time is that of the second reading, while the whole pass includes the first sizing of
  // the holder's buffers.
  if (!opt.smoke) {
    std::printf("parse: %.0f ns per cell, %.1f allocations per cell\n",
                std::chrono::duration<double, std::nano>(p1 - p0).count() / kCells, allocationsPerCell);
    std::printf("whole pass (parse, sums, statistics, files): %.0f ns per cell\n",
                std::chrono::duration<double, std::nano>(w1 - w0).count() / kCells);
    std::printf("quadrature points per cell: %d\n", e.numSpaceTimePoints);
  }
  return rep.finish();
}

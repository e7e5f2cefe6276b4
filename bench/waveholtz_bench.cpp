// One step of the WaveHoltz GMRES iteration against the slab run it calls.
//
// Ours: one GMRES step (`LAIndirectMatrixSolve::runStage`), that is one application of the
// spacetime-slab operator: the instant is set up, its grids are opened and written, x goes into
// the grid, the slab is run (`runSimulation` through `runSlabStepForReal`), its time lines are
// sampled, the residual is formed and the state file is written, plus the Krylov step itself.
// Baseline (the cost floor): the same `runSimulation` call on the same instant, timed alone,
// right after each step (the rounds alternate which side goes first).
//
// The problem is the harmonic bar of examples/waveholtz/harmonic-bar-1d (load 10020, order 2) on
// two of its meshes. The rest of a step (ours minus the slab run) is split by timing its parts on
// the instant the step leaves: the time lines (inside the step, through the slab runner), the grid
// text out and in, the residual and the state file; what is left is the Krylov step with its logs
// and the instant's set-up.
//
// --seam puts a plain affine map at the grid points in place of the slab run and its time lines
// (the operator's test seam): the figures are then the operator's own cost around a slab run of
// almost no cost, and the baseline is that map alone. --real (the default) runs the real slabs.
//
// --smoke: the smallest mesh, two steps; checks that a step gives finite, non-zero slab values and
// residual, that the floor's run writes the step's slab data file again (with the map: gives the
// step's values again), and prints the allocations of a step and of a slab run.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/programstart.h"
#include "elliptic/slabsetuprecord.h"
#include "elliptic/waveslabsolver_csdg.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"
#include "linalg/laindirectmatrixsolve.h"
#include "linalg/laindirectsolver.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/phytensor.h"

namespace fs = std::filesystem;
using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "waveholtz_bench: %s\n", why.c_str());
  std::exit(2);
}

// A fresh folder under the system's temporary folder with a working folder inside: the slab files
// go to "../output<run>", beside the working folder.
fs::path makeWorkFolder() {
  std::string pattern = (fs::temp_directory_path() / "qbwaveholtz-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) stop("cannot make a temporary folder");
  const fs::path work = fs::path(buffer.data()) / "work";
  fs::create_directories(work);
  return work;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  if (!in) stop("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example's solver configuration with the mesh and the run name of this size; the solver is
// told not to stop on its tolerance, so that every step is a full step.
std::string configFor(const std::string& exampleConfig, const std::string& mesh) {
  std::string text = exampleConfig;
  const std::string from = "meshes/bar16.meshn";
  const std::size_t at = text.find(from);
  if (at == std::string::npos) stop("the example's configuration names no meshes/bar16.meshn");
  text.replace(at, from.size(), "meshes/" + mesh + ".meshn");
  // The run name (the word after "runName") becomes one of this size.
  const std::string key = "runName";
  const std::size_t r = text.find(key);
  if (r == std::string::npos) stop("the example's configuration has no runName");
  std::size_t begin = r + key.size();
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  if (end == begin) stop("the example's configuration gives runName no word");
  text.replace(begin, end - begin, "bench_" + mesh);
  return text;
}

// Per grid tensor position j: the diagonal of S and c, for the map that stands in for the slab.
double sEntry(double x, int j) { return 0.6 * std::cos(2.3 * x + j); }
double cEntry(double x, int j) { return 1.0 + x * (1.0 - x) + 0.25 * j; }

GenPtData_PPWTens& dataOf(SpatialPt* p) { return dynamic_cast<GenPtData_PPWTens&>(*p->gpd); }

// Pi x = S x + c at every grid point, read where a slab run reads its initial data and written
// where the time lines write; the simulation step does nothing.
void affineSlab(WaveSlabSolverOneInstant& instant, SlabRunStep step) {
  if (step == SlabRunStep::Simulation) return;
  const int out = instant.intOutT >= 0 && instant.intOutT != lao_none ? instant.intOutT
                                                                       : instant.finalTimeOutT;
  std::vector<int> positions;
  for (const EllipticBVPSln& sln : instant.ellipticManagers[0]->slns)
    for (int part : {ri_real, ri_imag})
      if (sln.gridSubInd[part] >= 0) positions.push_back(sln.gridSubInd[part]);
  for (SpatialElement& e : instant.grid->actualMesh.dat)
    for (SpatialPt* p : e.dat) {
      GenPtData_PPWTens& d = dataOf(p);
      if (d.numPhys < 1) d.initialize(1);
      GroupTensorTable& table = d.physicsTensors[0];
      const double xp = p->spatialX[0];
      for (int j : positions) {
        double x0 = 0.0;
        if (instant.mIni.icT != sict_z && table.hasCell(instant.slnField, 1)) {
          TensorTable& cell = table.at(instant.slnField, 1);
          if (cell.numRows > 0 && j < cell.sizes[0] && !cell.at(0, j).isEmpty())
            x0 = cell.at(0, j)[0];
        }
        vTensor<double>& v = table.at(out, 0).at(0, j);
        v.setOrderType(0, tenFULL);
        v() = sEntry(xp, j) * x0 + cEntry(xp, j);
      }
    }
}

// The slab values on an instant's grid (the group its time lines fill).
std::vector<double> slabValues(WaveSlabSolverOneInstant& instant) {
  const int group = instant.intOutT >= 0 && instant.intOutT != lao_none ? instant.intOutT
                                                                         : instant.finalTimeOutT;
  std::vector<double> v;
  instant.getVectorFromGrid(group, v, 0, true);
  return v;
}

// The text of the slab's data file (what its run wrote for the time lines); empty when missing.
std::string slabDataText(const WaveSlabSolverOneInstant& instant) {
  if (!instant.timeLines) return std::string();
  std::ifstream in(instant.timeLines->baseName + "." + instant.timeLines->dataExt);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Times the slab runner's two parts inside a step; with capture, keeps the slab values the time
// lines leave (the step goes on to write other vectors into that group).
struct TimedRunner {
  SlabRunner inner;
  double simulation = 0.0, timeLines = 0.0;
  bool capture = false;
  std::vector<double> captured;
  std::string capturedData;  // the slab's data file as the step's run wrote it
  void operator()(WaveSlabSolverOneInstant& instant, SlabRunStep step) {
    const Clock::time_point t0 = Clock::now();
    inner(instant, step);
    (step == SlabRunStep::Simulation ? simulation : timeLines) += secondsSince(t0);
    if (capture && step == SlabRunStep::TimeLines && instant.mIni.icT == sict_nz) {
      captured = slabValues(instant);
      capturedData = slabDataText(instant);
    }
  }
};

struct SizeResult {
  std::string mesh;
  int points = 0;
  std::vector<double> step, floor, simInStep, timeLines, gridOut, gridIn, residual, state;
  std::uint64_t stepAllocs = 0, floorAllocs = 0;
};

SizeResult benchSize(const std::string& mesh, const std::string& exampleConfig, int steps,
                     bool seam, bool smoke, qbbench::Report& report) {
  SizeResult result;
  result.mesh = mesh;
  const std::string configName = "TestFiles/bench_" + mesh + ".txt";
  {
    std::ofstream out(configName);
    out << configFor(exampleConfig, mesh);
  }
  WaveSlabSolverManager manager;
  std::ifstream in;
  manager.readConfigFile(configName, in, false);
  if (manager.matrixSolveType != mst_GMRES) stop("the example does not solve by GMRES");
  manager.residualVectorConvTol = 0.0;
  manager.residualTensorFieldConvTol.assign(manager.residualTensorFieldConvTol.size(), 0.0);
  if (manager.m < steps + 2) manager.m = steps + 2;  // no restart among the timed steps
  manager.mAsRead = manager.m;

  LinearAffineOperatorSpaceTimeSlab op;
  TimedRunner timed;
  timed.inner = seam ? SlabRunner(&affineSlab) : SlabRunner(&runSlabStepForReal);
  timed.capture = smoke;
  op.setSlabRunner(std::ref(timed));
  std::unique_ptr<LAIndirectMatrixSolve> solver =
      createLAIndirectMatrixSolve(manager.matrixSolveType);
  solver->setUp(&manager, &op);
  bool stopped = false;
  // The first stage forms b and the first Krylov vector: not timed.
  solver->runStage(-1.0, stopped);
  if (!op.nonZeroInstant || !op.nonZeroInstant->grid) stop("the first stage left no slab instant");
  result.points = op.nonZeroInstant->grid->actualMesh.getNumPoints();

  const std::string scratchGrid = "../outputbench_" + mesh + "/scratch_grid.sout";
  for (int s = 0; s < steps; ++s) {
    if (solver->converged) stop("the solver converged although its tolerance is zero");
    // The floor's slab run on the instant a step leaves.
    // With the map in place of the slab, the floor is the map's arithmetic (both parts).
    auto floorRun = [&]() {
      WaveSlabSolverOneInstant& instant = *op.nonZeroInstant;
      const qbtest::AllocationWatch watch;
      const Clock::time_point t0 = Clock::now();
      timed.inner(instant, SlabRunStep::Simulation);
      if (seam) timed.inner(instant, SlabRunStep::TimeLines);
      result.floor.push_back(secondsSince(t0));
      result.floorAllocs = watch.count();
    };
    auto step = [&]() {
      timed.simulation = timed.timeLines = 0.0;
      const qbtest::AllocationWatch watch;
      const Clock::time_point t0 = Clock::now();
      solver->runStage(-1.0, stopped);
      result.step.push_back(secondsSince(t0));
      result.stepAllocs = watch.count();
      result.simInStep.push_back(timed.simulation);
      result.timeLines.push_back(timed.timeLines);
    };
    // The floor needs the instant of a step: the first round runs the step first.
    if (s % 2 == 0) {
      step();
      floorRun();
    } else {
      floorRun();
      step();
    }
    WaveSlabSolverOneInstant& instant = *op.nonZeroInstant;
    if (smoke) {
      const std::vector<double> before = timed.captured;
      double scale = 0.0;
      bool finite = !before.empty();
      for (double v : before) {
        finite = finite && std::isfinite(v);
        scale = std::max(scale, std::fabs(v));
      }
      report.check(finite && scale > 0.0, mesh + ": the step left finite, non-zero slab values");
      if (seam) {
        // The map alone gives the step's slab values again.
        timed.inner(instant, SlabRunStep::TimeLines);
        const std::vector<double> after = slabValues(instant);
        double diff = before.size() == after.size() ? 0.0 : 1.0;
        for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
          diff = std::max(diff, std::fabs(before[i] - after[i]));
        report.check(diff <= 1e-14 * scale, mesh + ": the map alone gives the step's values");
      } else {
        // The floor's run writes the slab's data file of the step again, to the last digit (the
        // time lines of an instant run once, so the file is compared, not their values).
        timed.inner(instant, SlabRunStep::Simulation);
        const std::string again = slabDataText(instant);
        report.check(!timed.capturedData.empty() && again == timed.capturedData,
                     mesh + ": the floor's run writes the step's slab data again");
      }
      std::vector<double> residual;
      instant.getVectorFromGrid(instant.residualOutT, residual, 0, true);
      double norm = 0.0;
      for (double r : residual) norm += r * r;
      report.check(!residual.empty() && std::isfinite(norm) && norm > 0.0,
                   mesh + ": the step's residual is finite and not zero");
    }
    // The parts of the rest, on the instant the step left.
    {
      std::ofstream out;
      const Clock::time_point t0 = Clock::now();
      writeGridFile(*instant.grid, scratchGrid, out, false);
      out.close();
      result.gridOut.push_back(secondsSince(t0));
    }
    {
      const Clock::time_point t0 = Clock::now();
      // Through the instant, as the operator opens its grid files.
      std::ifstream gridIn;
      bool exists = false;
      instant.openGridFileForReading(scratchGrid, instant.mIni.current_cumulative_k, gridIn,
                                     exists);
      if (!exists) stop("the grid text just written cannot be opened: " + scratchGrid);
      PPGrid back;
      gridIn >> back;
      result.gridIn.push_back(secondsSince(t0));
      if (smoke)
        report.check(back.actualMesh.getNumPoints() == result.points,
                     mesh + ": the grid text reads back with every point");
    }
    {
      const Clock::time_point t0 = Clock::now();
      instant.computeResiduals();
      result.residual.push_back(secondsSince(t0));
    }
    {
      const Clock::time_point t0 = Clock::now();
      instant.mIni.writeStateFile();
      result.state.push_back(secondsSince(t0));
    }
  }
  return result;
}

void printSize(const SizeResult& r) {
  const double step = median(r.step), floor = median(r.floor), sim = median(r.simInStep);
  const double lines = median(r.timeLines), out = median(r.gridOut), in = median(r.gridIn);
  const double res = median(r.residual), state = median(r.state);
  const double rest = step - sim;
  const double other = rest - lines - out - in - res - state;
  std::printf("%-6s %6d points  step %9.3f ms  floor %9.3f ms  ratio %6.3f  (slab run in the step "
              "%9.3f ms)\n",
              r.mesh.c_str(), r.points, step * 1e3, floor * 1e3, floor > 0 ? step / floor : 0.0,
              sim * 1e3);
  std::printf("       rest %8.3f ms: time lines %8.3f, grid text out %8.3f, in %8.3f, residual "
              "%8.3f, state file %8.3f, other (set-up, x in and out, Krylov step, logs) %8.3f\n",
              rest * 1e3, lines * 1e3, out * 1e3, in * 1e3, res * 1e3, state * 1e3, other * 1e3);
  std::printf("       allocations: step %llu, slab run alone %llu\n",
              static_cast<unsigned long long>(r.stepAllocs),
              static_cast<unsigned long long>(r.floorAllocs));
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  bool seam = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seam") == 0) seam = true;
    if (std::strcmp(argv[i], "--real") == 0) seam = false;
  }
  const fs::path example = fs::path(QB_SOURCE_DIR) / "examples" / "waveholtz" / "harmonic-bar-1d";
  if (!fs::is_directory(example)) stop("no example folder " + example.string());
  const fs::path work = makeWorkFolder();
  fs::copy(example, work, fs::copy_options::recursive);
  const std::string exampleConfig = readText(work / "TestFiles" / "LAIndirectMatrixSolveConfig.txt");
  const fs::path start = fs::current_path();
  fs::current_path(work);
  startProgram();

  qbbench::Report report(seam ? "WaveHoltz GMRES step, slab runs replaced by an affine map"
                              : "WaveHoltz GMRES step against its slab run",
                         opt);
  const std::vector<std::string> meshes =
      opt.smoke ? std::vector<std::string>{"bar8"} : std::vector<std::string>{"bar8", "bar16"};
  const int steps = opt.smoke ? 2 : std::max(3, opt.rounds);
  std::vector<SizeResult> results;
  for (const std::string& mesh : meshes)
    results.push_back(benchSize(mesh, exampleConfig, steps, seam, opt.smoke, report));
  for (const SizeResult& r : results) {
    auto figures = [](std::vector<double> v) {
      qbbench::Figures f;
      if (v.empty()) return f;
      std::sort(v.begin(), v.end());
      f.min = v.front() * 1e9;
      f.max = v.back() * 1e9;
      f.median = median(v) * 1e9;
      return f;
    };
    qbbench::PairResult row;
    row.name = r.mesh + ": GMRES step / slab runSimulation";
    row.ours = figures(r.step);
    row.base = figures(r.floor);
    report.add(row);
  }
  if (!opt.smoke) {
    std::printf("%s (medians of %d steps; the floor is the slab's runSimulation alone)\n",
                seam ? "WaveHoltz GMRES step, slab runs replaced by an affine map"
                     : "WaveHoltz GMRES step against its slab run",
                steps);
    for (const SizeResult& r : results) printSize(r);
  } else {
    for (const SizeResult& r : results)
      std::printf("%s: step allocations %llu, slab run alone %llu\n", r.mesh.c_str(),
                  static_cast<unsigned long long>(r.stepAllocs),
                  static_cast<unsigned long long>(r.floorAllocs));
  }
  fs::current_path(start);
  std::error_code ignored;
  fs::remove_all(work.parent_path(), ignored);
  return report.finish();
}

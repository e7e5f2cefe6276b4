// The whole run: the standing-wave example (problem 8 of the solid reference solutions) at
// h = 1/8 and 1/16 for p = 1 and 2, and the same wave with f = (1, 1, 1) on a 6 x 6 x 6 Kuhn cube
// to an eighth of its period at p = 1 and 2, each run in-process through the program's library
// (the same command-line reading and run driver as the program, the per-run state reset between
// runs) in a fresh temporary working folder that holds copies of the example's inputs.
//
// Beside each tent the plain tent runs: the link lends every patch an observer that records what
// the tent is made of (elements, integration cells with their rules, the elements below, the
// material), and once our solve of tent k returns, plain code (plaintent.h) builds, solves and,
// with the post-solution stage on, integrates the errors of the record of tent k.
//
// Per run it prints: tents, mean unknowns per tent, our CPU time per tent (user + system of the
// whole run, pitch included, without the recording and the plain solves) with the share of pitch
// and accept beside it, the plain tent's CPU time per tent, wall time per tent, the median over
// the warm tents (after the first 5 %) of ours / plain tent by tent (tent k's own solve with the
// pitch and accept before it, over the plain solve of its record), heap allocations per warm tent
// inside the link's solve and outside it, run-timer clock readings and read / write system calls
// per tent, and the run's two error sums (the space-time integrals of the squared displacement and
// velocity errors) to 17 digits, with the plain tents' sums beside them.
//
// --runs a,b,...  the runs to do (h8p1, h16p2, cube6p1, ...; --list names them)
// --compare       also compare every plain matrix and right-hand side with ours (not timed)
// --keep          leave the working folder in place (its path is printed)
// --smoke         h = 1/4, p = 1 to T/8 and the cube at p = 1 to T/64, checking their error sums
//                 against a separate run of the program on the same scripts, the plain systems
//                 against ours to 1e-12 (max norm, relative) and the plain error sums against the
//                 run's (never timed)
// With QB_RUN_BENCH_TRACE set in the environment, a comparison that finds a difference above 1e-12
// writes the first three such tents (cells, elements, both matrices and right-hand sides) to the
// error stream.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/QR>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/commandline.h"
#include "app/programstart.h"
#include "common/commonclasses.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "mesh/realphysicslink.h"
#include "mesh/runoptions.h"
#include "mesh/runsimulation.h"
#include "mesh/sdgpatch.h"
#include "meshgen/kuhnmesh.h"
#include "physics/core/phypatch.h"
#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "numerics/phybasiselement.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/sl/slsubconfig.h"
#include "plaintent.h"
#include "support/allocationcounter.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void stop(const std::string& what) {
  std::fprintf(stderr, "run_bench: %s\n", what.c_str());
  std::exit(2);
}

// ---------------------------------------------------------------------------------------------
// Process figures

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct IoCounts {
  long long syscr = 0, syscw = 0;
};

// The read and write system calls of this process so far (the reading itself makes a few, the
// same for every run, left in: they are a handful against thousands of tents).
IoCounts ioCounts() {
  IoCounts c;
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") c.syscr = value;
    if (key == "syscw:") c.syscw = value;
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Inputs

fs::path exampleFolder() {
  return fs::path(QB_SOURCE_DIR) / "examples" / "elastodynamics" / "standing-wave-2d";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) stop("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) stop("cannot write " + path.string());
}

// Replaces the value of the script entry whose comment holds marker (the text before the "#" of
// that one line); the example's scripts name their entries in comments.
std::string replaceEntry(const std::string& text, const std::string& marker,
                         const std::string& value) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos || text.find(marker, at + 1) != std::string::npos)
    stop("the example script has no single entry \"" + marker + "\"");
  const std::size_t begin = text.rfind('\n', at) + 1;  // npos + 1 == 0 on the first line
  const std::size_t hash = text.find('#', begin);
  std::string field = value;
  const std::size_t width = hash - begin;
  if (field.size() + 1 < width) field.append(width - field.size(), ' ');
  else field += ' ';
  return text.substr(0, begin) + field + text.substr(hash);
}

// The example's scripts turn its norm-table post-processing on; the plain tent does none of that
// work, so the timed runs leave it out.
std::string withoutPostProcessing(const std::string& script) {
  return replaceEntry(script, "# 49 post-processing", "NONE");
}

std::string replaceOnce(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
    stop("the example solid file has no single \"" + from + "\"");
  return text.substr(0, at) + to + text.substr(at + from.size());
}

std::string digits17(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// The period of problem 8 (E = 1, nu = 0.3, rho = 1, f = 1 on every axis) in d dimensions:
// T = 2 pi / (|m| c_d), |m| = 2 pi sqrt(d), c_d = sqrt((1 - nu) E / ((1 + nu)(1 - 2 nu) rho)).
double standingWavePeriod(int d) {
  const double cd = std::sqrt(0.7 / (1.3 * 0.4));
  return 1.0 / (std::sqrt(static_cast<double>(d)) * cd);
}

struct RunSpec {
  std::string label;   // what --runs and the table call it
  std::string name;    // the run name of the script, so its output folder
  std::string script;  // file name in the working folder
};

// Copies the example's inputs and writes the scripts of the runs that are not the example's own:
// h = 1/4 to T/8, and the cube runs (6 x 6 x 6 Kuhn cube made here) to T/8 and T/64.
void prepareFolder(const fs::path& work) {
  const fs::path ex = exampleFolder();
  for (const auto& entry : fs::directory_iterator(ex)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() <= 4 || name.substr(name.size() - 4) != ".txt")
      continue;
    if (name.rfind("PhyStandingWave_", 0) == 0)
      writeText(work / name, withoutPostProcessing(readText(entry.path())));
    else
      fs::copy_file(entry.path(), work / name);
  }
  fs::copy_file(ex / "_LatexFileStart.tex", work / "_LatexFileStart.tex");
  for (const char* folder : {"formConfig", "config"})
    fs::copy(ex / folder, work / folder, fs::copy_options::recursive);
  // The scripts' meshes live with the examples' shared meshes.
  fs::copy(ex / "../../meshes", work / "meshes", fs::copy_options::recursive);

  // The cube: tetrahedra flag 1; sides x-min 5, x-max 3, y-min 2, y-max 4 as in the square, and
  // z-min 6, z-max 7; every other cell flag 9, which no physics serves.
  const meshgen::KuhnMesh cube = meshgen::makeKuhnMesh(3, {{6, 6, 6}});
  cube.writeMeshFile((work / "meshes" / "cube6.meshn").string());
  meshgen::KuhnMesh::CellFlags flags;
  flags.material = 1;
  flags.other = 9;
  flags.sides = {{5, 3, 2, 4, 6, 7}};
  cube.writePhyFile((work / "meshes" / "cube6.phy").string(), flags);

  const std::string h4 = withoutPostProcessing(readText(ex / "PhyStandingWave_h4_p1.txt"));
  std::string s = replaceEntry(h4, "# 4 run name", "h4p1_T8");
  s = replaceEntry(s, "# 10 final time", digits17(standingWavePeriod(2) / 8));
  writeText(work / "Bench_h4p1_T8.txt", s);

  for (int p = 1; p <= 2; ++p) {
    const std::string ps = std::to_string(p);
    const std::string h8 =
        withoutPostProcessing(readText(ex / ("PhyStandingWave_h8_p" + ps + ".txt")));
    std::string solid = readText(ex / ("SLStandingWave_p" + ps + ".txt"));
    solid = replaceOnce(solid, "{ Base { dim 3 type", "{ Base { dim 4 type");
    solid = replaceOnce(solid, "tDim 2 tType 0 mappFld nEntries 2 I 0 V 0 I 1 V 0",
                        "tDim 3 tType 0 mappFld nEntries 3 I 0 V 0 I 1 V 0 I 2 V 0");
    writeText(work / ("SLCube_p" + ps + ".txt"), solid);
    for (int fraction : {8, 64}) {
      const std::string name = "cube6p" + ps + "_T" + std::to_string(fraction);
      std::string c = replaceEntry(h8, "# 1 input mesh", "meshes/cube6.meshn");
      c = replaceEntry(c, "# 2 physics file", "meshes/cube6.phy");
      c = replaceEntry(c, "# 4 run name", name);
      c = replaceEntry(c, "# 10 final time", digits17(standingWavePeriod(3) / fraction));
      c = replaceEntry(c, "# 12, 13 space dimensions", "3 3");
      c = replaceEntry(c, "# 46 sub-configurations", "1 2 SLCube_p" + ps + ".txt");
      writeText(work / ("Bench_" + name + ".txt"), c);
    }
  }
}

std::vector<RunSpec> allRuns() {
  std::vector<RunSpec> runs;
  for (int p = 1; p <= 2; ++p)
    for (int n : {8, 16}) {
      const std::string tag = "h" + std::to_string(n) + "_p" + std::to_string(p);
      runs.push_back({"h" + std::to_string(n) + "p" + std::to_string(p), "sw_" + tag,
                      "PhyStandingWave_" + tag + ".txt"});
    }
  for (int p = 1; p <= 2; ++p) {
    const std::string name = "cube6p" + std::to_string(p) + "_T8";
    runs.push_back({"cube6p" + std::to_string(p), name, "Bench_" + name + ".txt"});
  }
  for (const char* name : {"h4p1_T8", "cube6p1_T64", "cube6p2_T64"})
    runs.push_back({name, name, std::string("Bench_") + name + ".txt"});
  return runs;
}

// ---------------------------------------------------------------------------------------------
// The error sums of a finished run: the accepted sums of the two integral terms in the run's
// statistics file (written with more digits than a double holds).

struct ErrorSums {
  bool found = false;
  std::string u, v;  // as written
  double uValue = 0.0, vValue = 0.0;
};

std::string acceptedSum(const std::string& text, const std::string& term) {
  const std::size_t at = text.find("\n" + term + "_accepted\t");
  if (at == std::string::npos) return "";
  const std::size_t sum = text.find("\nsum\t", at);
  if (sum == std::string::npos) return "";
  const std::size_t begin = sum + 5;
  const std::size_t end = text.find_first_of("\t\n", begin);
  return text.substr(begin, end - begin);
}

ErrorSums readErrorSums(const fs::path& folder, const std::string& runName) {
  ErrorSums sums;
  const fs::path file = folder / runName / (runName + "StatisticsPhysics_0_Final.txt");
  std::ifstream in(file);
  if (!in) return sums;
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  sums.u = acceptedSum(text, "eu_Disp");
  sums.v = acceptedSum(text, "ev_Disp");
  sums.found = !sums.u.empty() && !sums.v.empty();
  if (sums.found) {
    sums.uValue = std::strtod(sums.u.c_str(), nullptr);
    sums.vValue = std::strtod(sums.v.c_str(), nullptr);
  }
  return sums;
}

// ---------------------------------------------------------------------------------------------
// The record of a tent for the plain solve, taken from the patch as it solves.

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void copyVertices(const std::vector<std::vector<double>>& from, plaintent::Vertices& to,
                  int& count) {
  if (from.size() > to.size()) stop("a cell with more vertices than a 4-simplex");
  count = static_cast<int>(from.size());
  for (std::size_t a = 0; a < from.size(); ++a) {
    if (from[a].size() > to[a].size()) stop("a vertex with more than four coordinates");
    for (std::size_t k = 0; k < from[a].size(); ++k) to[a][k] = from[a][k];
  }
}

// Barycentric coordinates of X in the simplex (least squares on a facet, exact in the span).
void barycentricOf(const plaintent::Vertices& x, int vertexCount, int D, const std::vector<double>& X,
                   double* lambda) {
  const int k = vertexCount - 1;
  Eigen::MatrixXd A(D, k);
  Eigen::VectorXd b(D);
  for (int c = 0; c < D; ++c) {
    for (int a = 0; a < k; ++a) A(c, a) = x[static_cast<std::size_t>(a + 1)][static_cast<std::size_t>(c)] - x[0][static_cast<std::size_t>(c)];
    b(c) = X[static_cast<std::size_t>(c)] - x[0][static_cast<std::size_t>(c)];
  }
  const Eigen::VectorXd l = A.colPivHouseholderQr().solve(b);
  double sum = 0.0;
  for (int a = 0; a < k; ++a) {
    lambda[a + 1] = l(a);
    sum += l(a);
  }
  lambda[0] = 1.0 - sum;
}

// The cell's points as a rule of its simplex; rules equal to an earlier one of the tent are
// shared.
int recordRule(const qb::PhyIntCellBASE& cell, const plaintent::Vertices& x, int vertexCount,
               int D, std::vector<plaintent::Rule>& rules) {
  plaintent::Rule rule;
  rule.vertexCount = vertexCount;
  const int n = static_cast<int>(cell.intCrds.size());
  double total = 0.0;
  for (int q = 0; q < n; ++q) total += cell.intWeights(cell.intWeights.lbound(0) + q);
  double lambda[plaintent::kMaxVertices];
  for (int q = 0; q < n; ++q) {
    qb::ptCoords& point = *cell.intCrds[static_cast<std::size_t>(q)];
    point.update();
    barycentricOf(x, vertexCount, D, point.XC.X, lambda);
    rule.barycentric.insert(rule.barycentric.end(), lambda, lambda + vertexCount);
    rule.weights.push_back(cell.intWeights(cell.intWeights.lbound(0) + q) / total);
  }
  for (std::size_t r = 0; r < rules.size(); ++r)
    if (plaintent::sameRule(rules[r], rule)) return static_cast<int>(r);
  rules.push_back(std::move(rule));
  return static_cast<int>(rules.size()) - 1;
}

void recordElement(qb::PhyElementBase& element, plaintent::Element& out) {
  // The vertices of its cell in the mesh's order: the basis lives in the cell's natural
  // coordinates.
  std::vector<std::vector<double>> vertices;
  qb::collectCellVertexCoords(element.geomPropBase.firstCell, vertices);
  copyVertices(vertices, out.x, out.vertexCount);
  out.order = element.dBasis.at(0).getMaxOrder();
  std::vector<double> c;
  out.coefficients.clear();
  for (const qb::PhyTensorField& field : element.physics.at(0)->tensorFld) {
    qb::PhyTensorField::gatherCoefficients(field, c);
    out.coefficients.insert(out.coefficients.end(), c.begin(), c.end());
  }
}

qb::PhyElementBase* linkedElement(const qb::IntCellBase& link) {
  return dynamic_cast<qb::PhyElementBase*>(link.eh.peb);
}

// What the tent is made of, read from the patch after its system is built.
void recordTent(const qb::PhyPatch& patch, plaintent::Tent& tent) {
  tent.elements.clear();
  tent.below.clear();
  tent.cells.clear();
  tent.rules.clear();
  tent.errorCells.clear();
  tent.errorRules.clear();
  tent.projectionRules.clear();
  tent.unknowns = patch.patchDof.dof;
  for (std::size_t e = 0; e < patch.phyElementsBase.size(); ++e) {
    qb::PhyElementBase& element = *patch.phyElementsBase[e];
    plaintent::Element rec;
    recordElement(element, rec);
    rec.first = patch.dofStart.at(e);
    tent.elements.push_back(std::move(rec));
    if (e == 0) {
      tent.spaceDim = element.getSpaceDim();
      qb::PhyPhysics* physics = element.physics.at(0);
      auto& sub = dynamic_cast<qb::SLSubConfig&>(qb::subConfigOfPhysics(physics->subConfigIndex));
      tent.maxE = sub.maxE;
      tent.material.E = sub.refSln.harmonic.E;
      tent.material.nu = sub.refSln.harmonic.nu;
      tent.material.rho = sub.refSln.harmonic.rho;
    }
  }
  const int D = tent.spaceDim + 1;
  // The rules of the elements' rigid-body projection: the run's element rules of order 2 and of
  // each element order plus 1.
  std::vector<int> orders{2};
  for (const plaintent::Element& e : tent.elements) orders.push_back(e.order + 1);
  for (const int order : orders) {
    if (static_cast<int>(tent.projectionRules.size()) <= order) tent.projectionRules.resize(static_cast<std::size_t>(order) + 1);
    plaintent::Rule& rule = tent.projectionRules[static_cast<std::size_t>(order)];
    if (!rule.weights.empty()) continue;
    blitz::Array<qb::VECTOR, 1> points;
    qb::VECTOR weights;
    qb::getQuadPts(D, order, points, weights);
    rule.vertexCount = D + 1;
    double total = 0.0;
    for (int q = 0; q < weights.extent(0); ++q) total += weights(weights.lbound(0) + q);
    for (int q = 0; q < points.extent(0); ++q) {
      const qb::VECTOR& p = points(points.lbound(0) + q);
      double sum = 0.0;
      for (int k = 0; k < D; ++k) sum += p(p.lbound(0) + k);
      rule.barycentric.push_back(1.0 - sum);
      for (int k = 0; k < D; ++k) rule.barycentric.push_back(p(p.lbound(0) + k));
      rule.weights.push_back(weights(weights.lbound(0) + q) / total);
    }
  }
  std::vector<std::vector<double>> vertices;
  for (const std::unique_ptr<qb::PhyIntCellBASE>& cellPtr : patch.phyIntsBase) {
    const qb::PhyIntCellBASE& cell = *cellPtr;
    if (cell.intCrds.empty()) continue;
    plaintent::Cell rec;
    if (cell.InteriorInt) {
      rec.kind = plaintent::CellKind::interior;
      rec.side0 = cell.interiorIntBase.eh.locInPatch;
    } else {
      rec.side0 = cell.facetsBase.at(0).eh.locInPatch;
      switch (cell.cellT.ct) {
      case qb::inflowT:
        if (cell.facetsBase.size() > 1) {
          rec.kind = plaintent::CellKind::inflow;
          plaintent::Element below;
          recordElement(*linkedElement(cell.facetsBase[1]), below);
          tent.below.push_back(std::move(below));
          rec.side1 = static_cast<int>(tent.below.size()) - 1;
        } else {
          rec.kind = plaintent::CellKind::initial;
        }
        break;
      case qb::outflowT: rec.kind = plaintent::CellKind::outflow; break;
      case qb::interiorT:
        rec.kind = plaintent::CellKind::interiorFacet;
        rec.side1 = cell.facetsBase.at(1).eh.locInPatch;
        break;
      case qb::boundaryT: rec.kind = plaintent::CellKind::boundary; break;
      default: stop("an integration cell of an unknown kind");
      }
    }
    if (rec.kind == plaintent::CellKind::outflow) continue;
    qb::collectCellVertexCoords(cell.geomCellBase, vertices);
    copyVertices(vertices, rec.x, rec.vertexCount);
    rec.rule = recordRule(cell, rec.x, rec.vertexCount, D, tent.rules);
    tent.cells.push_back(rec);
  }
}

// The post-solution stage's element cells and rules.
void recordErrorCells(const qb::PhyPatch& patch, plaintent::Tent& tent) {
  const int D = tent.spaceDim + 1;
  std::vector<std::vector<double>> vertices;
  for (const std::unique_ptr<qb::PhyIntCellBASE>& cellPtr : patch.phyIntsBase) {
    const qb::PhyIntCellBASE& cell = *cellPtr;
    if (!cell.InteriorInt || cell.intCrds.empty()) continue;
    plaintent::Cell rec;
    rec.kind = plaintent::CellKind::interior;
    rec.side0 = cell.interiorIntBase.eh.locInPatch;
    qb::collectCellVertexCoords(cell.geomCellBase, vertices);
    copyVertices(vertices, rec.x, rec.vertexCount);
    rec.rule = recordRule(cell, rec.x, rec.vertexCount, D, tent.errorRules);
    tent.errorCells.push_back(rec);
  }
}

// Our matrix and right-hand side of the tent, kept for the comparison of the smoke run.
struct OurSystem {
  Eigen::MatrixXd matrix;
  Eigen::VectorXd rhs;
  Eigen::VectorXd solution;
  int solves = 0;
};

class TentRecorder : public qb::PhyPatchObserver {
public:
  plaintent::Tent tent;
  OurSystem ours;
  bool keepSystem = false;
  double cpu = 0.0;                 // spent recording
  std::uint64_t allocations = 0;    // made recording

  void systemSolved(const qb::PhyPatch& patch, const qb::SparsePatchSystem& system,
                    const Eigen::VectorXd& rhs, const Eigen::VectorXd& solution) override {
    const double t0 = threadCpuSeconds();
    const std::uint64_t a0 = qbtest::allocationCount();
    recordTent(patch, tent);
    ++ours.solves;
    if (keepSystem) {
      ours.matrix = Eigen::MatrixXd(system.matrix);
      ours.rhs = rhs;
      ours.solution = solution;
    }
    allocations += qbtest::allocationCount() - a0;
    cpu += threadCpuSeconds() - t0;
  }
  void patchSolved(const qb::PhyPatch& patch) override {
    const double t0 = threadCpuSeconds();
    const std::uint64_t a0 = qbtest::allocationCount();
    if (patch.runOptions.errorAnalysis) recordErrorCells(patch, tent);
    allocations += qbtest::allocationCount() - a0;
    cpu += threadCpuSeconds() - t0;
  }
};

// ---------------------------------------------------------------------------------------------
// The run's link: the program's own, with the bench's counters around each patch solve.

struct TentFigures {
  int unknowns = 0;
  std::uint64_t solveAllocations = 0;
  std::uint64_t asideAllocations = 0;  // since the previous solve returned: accept and pitch
  double solveCpu = 0.0;
  double asideCpu = 0.0;
  double plainCpu = -1.0;  // the plain solve of the tent's record; -1 when not solved plainly
  double recordCpu = 0.0;
  bool solved = false;
};

struct RunRecord {
  std::vector<TentFigures> tents;
  // Marks of the previous solve's return.
  std::uint64_t lastAllocations = 0;
  double lastCpu = 0.0;
  // The smoke run compares the plain matrices with ours.
  bool compare = false;
  double worstMatrix = 0.0, worstRhs = 0.0, worstSolution = 0.0;
  long long compared = 0;
  double plainErrorU = 0.0, plainErrorV = 0.0;
  int plainSolves = 0;
  bool errorsOn = false;
};

// Largest entry of |a - b| over the largest entry of |b|.
double relativeMaxDifference(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return std::numeric_limits<double>::infinity();
  const double scale = b.cwiseAbs().maxCoeff();
  const double diff = (a - b).cwiseAbs().maxCoeff();
  return scale > 0.0 ? diff / scale : diff;
}

class BenchLink : public qb::RealPhysicsLink {
public:
  explicit BenchLink(RunRecord& record) : record_(record) {
    recorder_.keepSystem = record.compare;
    setPatchObserver(&recorder_);
  }

  bool SolvePatch(qb::newMesh::SDGPatch* patch) override {
    TentFigures tent;
    const double cpu0 = threadCpuSeconds();
    const std::uint64_t alloc0 = qbtest::allocationCount();
    tent.asideAllocations = alloc0 - record_.lastAllocations;
    tent.asideCpu = cpu0 - record_.lastCpu;
    recorder_.cpu = 0.0;
    recorder_.allocations = 0;
    recorder_.ours.solves = 0;

    tent.solved = qb::RealPhysicsLink::SolvePatch(patch);

    const std::uint64_t alloc1 = qbtest::allocationCount();
    const double cpu1 = threadCpuSeconds();
    tent.solveAllocations = alloc1 - alloc0 - recorder_.allocations;
    tent.recordCpu = recorder_.cpu;
    tent.solveCpu = cpu1 - cpu0 - recorder_.cpu;
    if (auto* physics = dynamic_cast<qb::PhyPatch*>(patch->GetPhyPatchData()))
      tent.unknowns = physics->dofStart.empty() ? 0 : physics->dofStart.back();

    // The plain tent solves the record of the same tent.
    if (tent.solved && recorder_.ours.solves == 1) {
      const double p0 = threadCpuSeconds();
      solver_.solve(recorder_.tent, result_);
      tent.plainCpu = threadCpuSeconds() - p0;
      ++record_.plainSolves;
      record_.plainErrorU += result_.errorU;
      record_.plainErrorV += result_.errorV;
      record_.errorsOn = record_.errorsOn || !recorder_.tent.errorCells.empty();
      if (record_.compare) compare(recorder_.ours, result_);
    }
    record_.tents.push_back(tent);
    record_.lastAllocations = qbtest::allocationCount();
    record_.lastCpu = threadCpuSeconds();
    return tent.solved;
  }

private:
  void compare(const OurSystem& ours, const plaintent::Result& plain) {
    const double m = relativeMaxDifference(plain.matrix, ours.matrix);
    const double r = relativeMaxDifference(plain.rhs, ours.rhs);
    const double x = relativeMaxDifference(plain.solution, ours.solution);
    ++record_.compared;
    if (std::getenv("QB_RUN_BENCH_TRACE") != nullptr && (m > 1e-12 || r > 1e-12) &&
        traced_ < 3) {
      ++traced_;
      std::fprintf(stderr, "tent %lld: matrix %.3g rhs %.3g solution %.3g\n", record_.compared,
                   m, r, x);
      for (const plaintent::Cell& c : recorder_.tent.cells)
        std::fprintf(stderr, "  cell kind %d sides %d %d rule %d\n", static_cast<int>(c.kind),
                     c.side0, c.side1, c.rule);
      for (const plaintent::Element& e : recorder_.tent.elements)
        std::fprintf(stderr, "  element first %d order %d\n", e.first, e.order);
      Eigen::Index r = 0, c = 0;
      (plain.matrix - ours.matrix).cwiseAbs().maxCoeff(&r, &c);
      std::fprintf(stderr, "  largest matrix difference at (%ld, %ld): ours %.17g plain %.17g\n",
                   static_cast<long>(r), static_cast<long>(c), ours.matrix(r, c),
                   plain.matrix(r, c));
      std::cerr << "ours\n" << ours.matrix << "\nplain\n" << plain.matrix << "\nours rhs "
                << ours.rhs.transpose() << "\nplain rhs " << plain.rhs.transpose() << "\n";
    }
    record_.worstMatrix = std::max(record_.worstMatrix, m);
    record_.worstRhs = std::max(record_.worstRhs, r);
    record_.worstSolution = std::max(record_.worstSolution, x);
  }

  RunRecord& record_;
  TentRecorder recorder_;
  plaintent::Solver solver_;
  plaintent::Result result_;
  int traced_ = 0;
};

// ---------------------------------------------------------------------------------------------
// One run

struct RunResult {
  std::string name;
  int tents = 0, rejected = 0;
  double unknowns = 0.0;
  double cpuPerTent = 0.0, wallPerTent = 0.0, asideShare = 0.0;
  double solveAllocations = 0.0, asideAllocations = 0.0;  // per warm tent
  double clockReads = 0.0, syscr = 0.0, syscw = 0.0;       // per tent
  double plainPerTent = 0.0;  // mean over the tents solved plainly
  double ratio = 0.0;         // median over warm tents of ours / plain
  double recordPerTent = 0.0;
  ErrorSums sums;
  RunRecord record;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  double m = v[mid];
  if (v.size() % 2 == 0) {
    const double below = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    m = 0.5 * (m + below);
  }
  return m;
}

RunResult runOne(const RunSpec& spec, const fs::path& work, bool first, bool compare) {
  // The run's console text goes to a file beside it; the table goes to the bench's own output.
  std::ofstream consoleFile(work / ("console_" + spec.name + ".txt"));
  std::streambuf* const saved = std::cout.rdbuf(consoleFile.rdbuf());

  if (!first) qb::resetRunState();
  qb::RunOptions sims;
  std::string program = "quillbrook", option = "-c", script = spec.script;
  char* argv[] = {program.data(), option.data(), script.data(), nullptr};
  qb::parseCommandLine(3, argv, sims);
  qb::scriptNumber = sims.configModifier_first;

  RunResult r;
  RunRecord& record = r.record;
  record.compare = compare;
  const IoCounts io0 = ioCounts();
  const std::uint64_t clocks0 = qb::runTimerClockReadings();
  const double wall0 = wallSeconds();
  const double cpu0 = cpuSeconds();
  record.lastAllocations = qbtest::allocationCount();
  record.lastCpu = threadCpuSeconds();

  qb::runSimulation(sims, sims.configModifier_first, std::make_unique<BenchLink>(record));

  const double cpu1 = cpuSeconds();
  const double wall1 = wallSeconds();
  const std::uint64_t clocks1 = qb::runTimerClockReadings();
  const IoCounts io1 = ioCounts();
  std::cout.flush();
  std::cout.rdbuf(saved);

  r.name = spec.label;
  r.tents = static_cast<int>(record.tents.size());
  if (r.tents == 0) return r;
  const double n = r.tents;
  double unknowns = 0.0, aside = 0.0, plain = 0.0, recording = 0.0;
  int plainCount = 0;
  for (std::size_t k = 0; k < record.tents.size(); ++k) {
    const TentFigures& t = record.tents[k];
    unknowns += t.unknowns;
    // Before the first solve lies the run's set-up, not a pitch.
    if (k > 0) aside += t.asideCpu;
    if (!t.solved) ++r.rejected;
    recording += t.recordCpu;
    if (t.plainCpu >= 0.0) {
      plain += t.plainCpu;
      ++plainCount;
    }
  }
  // Ours: the whole run's CPU time without what the bench spent recording and solving plainly.
  const double ours = (cpu1 - cpu0) - plain - recording;
  r.unknowns = unknowns / n;
  r.cpuPerTent = ours / n;
  r.wallPerTent = (wall1 - wall0 - plain - recording) / n;
  r.asideShare = aside / ours;
  r.recordPerTent = recording / n;
  r.plainPerTent = plainCount > 0 ? plain / plainCount : 0.0;
  const std::size_t warm = record.tents.size() / 20;
  double solveAlloc = 0.0, asideAlloc = 0.0;
  std::vector<double> ratios;
  for (std::size_t k = warm; k < record.tents.size(); ++k) {
    const TentFigures& t = record.tents[k];
    solveAlloc += static_cast<double>(t.solveAllocations);
    asideAlloc += static_cast<double>(t.asideAllocations);
    // Tent k's own CPU time: its solve and the pitch and accept before it.
    if (t.plainCpu > 0.0 && k > 0) ratios.push_back((t.solveCpu + t.asideCpu) / t.plainCpu);
  }
  r.ratio = median(ratios);
  const double warmCount = static_cast<double>(record.tents.size() - warm);
  r.solveAllocations = solveAlloc / warmCount;
  r.asideAllocations = asideAlloc / warmCount;
  r.clockReads = static_cast<double>(clocks1 - clocks0) / n;
  r.syscr = static_cast<double>(io1.syscr - io0.syscr) / n;
  r.syscw = static_cast<double>(io1.syscw - io0.syscw) / n;
  r.sums = readErrorSums(work, spec.name);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The program as a separate process on the same script, in a folder of its own (smoke mode).

pid_t startProgramRun(const fs::path& folder, const std::string& script) {
  const std::string program = QB_APP_PATH;
  const std::string log = (folder / ("process_" + script + ".log")).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The child starts in folder: posix_spawn has no working-folder action everywhere, so the
  // bench changes its own for the call and back.
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  std::string a0 = program, a1 = "-c", a2 = script;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) stop("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

bool finishProgramRun(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path makeWorkFolder() {
  std::string pattern = (fs::temp_directory_path() / "qb_run_bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) stop("cannot make a temporary folder");
  return fs::path(pattern);
}

void printHeader() {
  std::printf("%-12s %6s %6s %9s %6s %9s %9s %7s %9s %9s %8s %7s %7s  %-23s %-23s\n", "run",
              "tents", "unkn", "ours", "pitch", "plain", "wall", "ratio", "alloc/sv", "alloc/pa",
              "clocks", "syscr", "syscw", "error sum u", "error sum v");
  std::printf("%-12s %6s %6s %9s %6s %9s %9s %7s %9s %9s %8s %7s %7s\n", "", "", "mean",
              "ms/tent", "%", "ms/tent", "ms/tent", "median", "warm", "warm", "/tent", "/tent",
              "/tent");
}

void printRow(const RunResult& r) {
  std::printf("%-12s %6d %6.1f %9.3f %6.1f %9.4f %9.3f %7.1f %9.1f %9.1f %8.1f %7.1f %7.1f  %-23s "
              "%-23s\n",
              r.name.c_str(), r.tents, r.unknowns, 1e3 * r.cpuPerTent, 100.0 * r.asideShare,
              1e3 * r.plainPerTent, 1e3 * r.wallPerTent, r.ratio, r.solveAllocations,
              r.asideAllocations, r.clockReads, r.syscr, r.syscw,
              digits17(r.sums.uValue).c_str(), digits17(r.sums.vValue).c_str());
  if (r.rejected > 0) std::printf("  %s: %d tents rejected\n", r.name.c_str(), r.rejected);
  if (r.record.errorsOn)
    std::printf("  %s: plain error sums %s %s\n", r.name.c_str(),
                digits17(r.record.plainErrorU).c_str(), digits17(r.record.plainErrorV).c_str());
  if (r.record.compare)
    std::printf("  %s: %lld tents compared; largest relative differences: matrix %.3g, "
                "right-hand side %.3g, solution %.3g\n",
                r.name.c_str(), r.record.compared, r.record.worstMatrix, r.record.worstRhs,
                r.record.worstSolution);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  bool smoke = false, keep = false, list = false, compareAll = false;
  std::vector<std::string> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--smoke") smoke = true;
    else if (a == "--keep") keep = true;
    else if (a == "--list") list = true;
    else if (a == "--compare") compareAll = true;
    else if (a == "--runs" && i + 1 < argc) {
      std::stringstream s(argv[++i]);
      std::string name;
      while (std::getline(s, name, ',')) if (!name.empty()) chosen.push_back(name);
    } else {
      stop("unknown option " + a + " (--smoke, --runs a,b,..., --list, --keep)");
    }
  }
  const std::vector<RunSpec> all = allRuns();
  if (list) {
    for (const RunSpec& r : all) std::printf("%s\n", r.label.c_str());
    return 0;
  }
  if (chosen.empty()) {
    if (smoke) chosen = {"h4p1_T8", "cube6p1_T64"};
    else chosen = {"h8p1", "h8p2", "h16p1", "h16p2", "cube6p1", "cube6p2"};
  }
  std::vector<RunSpec> runs;
  for (const std::string& name : chosen) {
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const RunSpec& r) { return r.label == name; });
    if (it == all.end()) stop("no run named " + name + " (--list names them)");
    runs.push_back(*it);
  }

  const fs::path work = makeWorkFolder();
  const fs::path inProcess = work / "inprocess";
  const fs::path separate = work / "process";
  fs::create_directories(inProcess);
  prepareFolder(inProcess);
  std::vector<pid_t> children;
  if (smoke) {
    // The program's own runs go alongside (they are checked, not timed), each in a folder of its
    // own: a run writes its start-up files and the run log into its working folder.
    for (const RunSpec& r : runs) {
      fs::create_directories(separate / r.name);
      prepareFolder(separate / r.name);
      children.push_back(startProgramRun(separate / r.name, r.script));
    }
  }

  const fs::path start = fs::current_path();
  fs::current_path(inProcess);
  qb::startProgram();
  std::printf("whole runs in %s (%s)\n", inProcess.string().c_str(),
              smoke ? "smoke: checked, not timed" : "timed");
  printHeader();
  std::vector<RunResult> results;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    results.push_back(runOne(runs[i], inProcess, i == 0, smoke || compareAll));
    printRow(results.back());
  }
  fs::current_path(start);

  int failed = 0, passed = 0;
  const auto check = [&](bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      std::printf("check failed: %s\n", what.c_str());
    }
  };
  for (const RunResult& r : results) {
    const RunRecord& rec = r.record;
    if (rec.compare) {
      // The plain tent builds the same system as ours, to round-off.
      check(rec.compared == r.tents - r.rejected && rec.compared > 0,
            r.name + ": every solved tent compared with its plain solve");
      check(rec.worstMatrix <= 1e-12, r.name + ": plain matrices equal ours to 1e-12 (" +
                                          digits17(rec.worstMatrix) + ")");
      check(rec.worstRhs <= 1e-12, r.name + ": plain right-hand sides equal ours to 1e-12 (" +
                                       digits17(rec.worstRhs) + ")");
      // The sums add the errors of solutions that round-off separates by up to about 1e-11 of
      // their size on the capped tents (condition numbers near 1e7): 1e-10 leaves room for that.
      const auto close = [](double a, double b) {
        return std::fabs(a - b) <= 1e-10 * std::max(std::fabs(a), std::fabs(b));
      };
      check(rec.errorsOn && close(rec.plainErrorU, r.sums.uValue) &&
                close(rec.plainErrorV, r.sums.vValue),
            r.name + ": plain error sums equal the run's (" + digits17(rec.plainErrorU) + ", " +
                digits17(rec.plainErrorV) + ")");
    }
    check(r.tents > 0, r.name + ": tents solved");
    check(r.rejected == 0, r.name + ": no tent rejected");
    check(r.sums.found, r.name + ": error sums in the statistics file");
    check(std::isfinite(r.sums.uValue) && std::isfinite(r.sums.vValue) && r.sums.uValue > 0 &&
              r.sums.vValue > 0,
          r.name + ": error sums finite and positive");
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    const bool ok = finishProgramRun(children[i]);
    check(ok, runs[i].name + ": the program's own run ends with status 0");
    const ErrorSums own = readErrorSums(separate / runs[i].name, runs[i].name);
    check(own.found && own.u == results[i].sums.u && own.v == results[i].sums.v,
          runs[i].name + ": error sums equal to the program's own run (" + own.u + ", " + own.v +
              " against " + results[i].sums.u + ", " + results[i].sums.v + ")");
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  if (keep || failed > 0) {
    std::printf("working folder kept: %s\n", work.string().c_str());
  } else {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return failed == 0 ? 0 : 1;
}

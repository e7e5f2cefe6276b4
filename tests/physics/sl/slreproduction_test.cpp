// Exact solutions of linear elastodynamics reproduced through the program's own run: a
// configuration script and a solid sub-configuration file are read as a run reads them, a Kuhn
// mesh of the unit square (sides flagged 2 at y = 0, 3 at x = 1, 4 at y = 1 and 5 at x = 0) is
// pitched tent by tent, and every tent is solved by the real patch solve. After each solve the
// displacement of every element is compared, at points spread over the element, with the closed
// form the loading drives.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/programstart.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "mesh/realphysicslink.h"
#include "mesh/runsimulation.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "meshgen/kuhnmesh.h"
#include "numerics/cellgeom.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phybasis.h"
#include "numerics/phybasiselement.h"
#include "numerics/ptcoords.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// The closed-form displacement (x, y, t) -> (u_x, u_y).
using Displacement = std::function<std::array<double, 2>(double, double, double)>;

// What a reproduction run is made of.
struct RunInputs {
  std::string form = "formConfig/_EDLin1FieldForm";
  int order = 2;          // basis order of the displacement
  int divisions = 2;      // Kuhn cells per side of the unit square
  double finalTime = 0.1;
  std::string solidBlock; // "{ uniStress { ... } }" or empty
  int loadKind = 0;       // the descriptor data's generated-load entry
  std::string loadFile = "NONE";
  // The script's reflection boundaries and other boundary types: each a count, then one line per
  // boundary flag.
  std::string boundaryTypes = "0\n0";
  // The solid file's material-database entry: "none" or a "MaterialDB { ... }" block.
  std::string materialDatabase = "none";
};

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The files a run opens from its working folder: the weak forms, the LaTeX preamble and the
// regularization configuration of the repository.
void installRunFiles() {
  const fs::path source = QB_SOURCE_DIR;
  copyTree(source / "config/physics/formConfig", "formConfig");
  fs::copy_file(source / "config/physics/_LatexFileStart.tex", "_LatexFileStart.tex",
                fs::copy_options::overwrite_existing);
  copyTree(source / "config/Regularization", "config/Regularization");
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// The tensor fields of a formulation, all on basis 0: the displacement; the three-field forms add
// the velocity and the strain as fields of their own.
std::string tensorFields(const std::string& form) {
  const std::string displacement =
      "0 { crdSys 0 phyFld 0 phyFldFlux 0 tOrder 1 tDim 2 tType 0 mappFld nEntries 2 I 0 V 0 I 1 "
      "V 0 }\n";
  if (form.find("3Field") == std::string::npos) return "1\n" + displacement;
  return "3\n" + displacement +
         "1 { crdSys 0 phyFld 2 phyFldFlux 0 tOrder 1 tDim 2 tType 0 mappFld nEntries 2 I 0 V 0 "
         "I 1 V 0 }\n"
         "2 { crdSys 0 phyFld 3 phyFldFlux 0 tOrder 2 tDim 2 tType 1 mappFld nEntries 3 I 0 0 V "
         "0 I 0 1 V 0 I 1 1 V 0 }\n";
}

void writeSolidFile(const RunInputs& inputs) {
  std::ostringstream s;
  s << "2 0 0\n";
  if (!inputs.solidBlock.empty()) s << inputs.solidBlock << "\n";
  s << inputs.form << "\n"
    << "0\n0\n0\n1\nn n n\n0\ny\n"
    << "1 Disp\n"
    << "5 Vel StrnL StrsL plm Rho\n"
    << "1\n"
    << "0 { Base { dim 3 type 0 order " << inputs.order << " maxP 5 startP -1 } }\n"
    << tensorFields(inputs.form)
    << "ERROR NONE\n"
    << "0 0.8 0 1.2 0 0 0 L2 1 Eval 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }\n"
    << "POSTPROCESS\nrequests 0\n"
    << "none\n0\ny\n-1\n"
    << "PhyDescriptorData crdSysBC 0 crdSysSource 0 crdSysMatProp 0 numDescriptors 0\n"
    << "  genLoadT " << inputs.loadKind << " genLoadFile " << inputs.loadFile << "\n"
    << inputs.materialDatabase << "\n";
  writeText("solid.txt", s.str());
}

void writeScript(const RunInputs& inputs) {
  const int p = inputs.order;
  std::ostringstream s;
  s << "square.meshn\nsquare.phy\n1 1 1 1\nrepro\n./\nnone\nnone none\nnone\n"
    << inputs.finalTime << "\ny\n2 2\nn\n"
    << p << " " << p << " " << p << " " << p << "\n"
    << 2 * p + 2 << " " << 2 * p + 2 << " " << 2 * p + 2 << " " << 2 * p + 2 << "\n"
    << "-1\nn n\n{ inequalityConstraint 0 fluxCorrection 0 }\n{ }\n"
    << "n\n1.0\nIG\nfirst ig average param 0\nsecond ig average param 0\n"
    << "0 0 1 1\n"
    << inputs.boundaryTypes << "\n"
    << "25 1e-12 1e-12 n 2 n n 0 0.0 n\n"
    << "1 2 solid.txt\n"
    << "none none\nNONE\n{ }\n0\n{ coefficient n pointWise n }\nn n 0 0\n{ }\n"
    << "0 fdVar2 0 compT 0\n"
    << "n\nloadParameter0 0 loadParameter1 0 loadParameter2 0\n"
    << "0\nnone\nend\n";
  writeText("run.txt", s.str());
}

void writeMesh(int divisions) {
  const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(2, {{divisions, divisions, 1}});
  km.writeMeshFile("square.meshn");
  meshgen::KuhnMesh::CellFlags flags;
  flags.material = 1;
  flags.other = 0;
  // x-min, x-max, y-min, y-max.
  flags.sides = {{5, 3, 2, 4, 0, 0}};
  km.writePhyFile("square.phy", flags);
}

// The program's physics link; after each solved tent the error of every element is measured.
class MeasuringLink : public qb::RealPhysicsLink {
public:
  std::function<void(qb::PhyPatch&)> measure;
  int solved = 0;
  int failed = 0;

  // Heap allocations of each solve, from the link's solve entry to its return.
  std::vector<std::uint64_t> solveAllocations;

  bool SolvePatch(qb::newMesh::SDGPatch* patch) override {
    const qbtest::AllocationWatch watch;
    const bool ok = qb::RealPhysicsLink::SolvePatch(patch);
    solveAllocations.push_back(watch.count());
    ok ? ++solved : ++failed;
    auto* physics = static_cast<qb::PhyPatch*>(patch->GetPhyPatchData());
    if (ok && physics != nullptr && measure) measure(*physics);
    return ok;
  }
};

// Global points of the element where the displacement is compared: its vertices' centroid and
// a point near each vertex (weight 0.9 there, the rest shared by the other vertices).
std::vector<std::vector<double>> samplePoints(const qb::PhyElementBase& element) {
  std::vector<std::vector<double>> vertices;
  for (const auto& entry : element.geomPropBase.e_vertices) vertices.push_back(entry.second);
  const std::size_t n = vertices.size();
  std::vector<std::vector<double>> weights;
  weights.push_back(std::vector<double>(n, 1.0 / static_cast<double>(n)));
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> w(n, 0.1 / static_cast<double>(n - 1));
    w[i] = 0.9;
    weights.push_back(w);
  }
  std::vector<std::vector<double>> points;
  for (const auto& w : weights) {
    std::vector<double> X(vertices.front().size(), 0.0);
    for (std::size_t v = 0; v < n; ++v)
      for (std::size_t k = 0; k < X.size(); ++k) X[k] += w[v] * vertices[v][k];
    points.push_back(X);
  }
  return points;
}

// The element's basis coordinates of a global point: the natural coordinates of its first cell
// for a cell-based basis, else the element's own (centred and scaled) map.
qb::QuadPointCrd basisCoordinates(qb::PhyElementBase& element, const std::vector<double>& X) {
  qb::QuadPointCrd q;
  if (element.basisMode() == qb::naturalM) {
    qb::CellGeom geometry;
    geometry.ensureLevel(element.geomPropBase.firstCell, 2);
    geometry.geomPropPtr->globalToLocalPoint(X, q);
  } else {
    element.globalToBasisCrd(X, q);
  }
  q.setComputed(true);
  return q;
}

// The components of a field of an element at basis coordinates q.
std::vector<double> computedComponents(qb::PhyElementBase& element, const qb::QuadPointCrd& q,
                                       std::size_t fieldIndex, int components) {
  qb::ptCoords point;
  point.eCrdInterior.basisC = q;
  qb::PhyTensorField& field = element.physics.at(0)->tensorFld.at(fieldIndex);
  std::vector<double> c;
  qb::PhyTensorField::gatherCoefficients(field, c);
  const qb::PhyBasisElement& basis = element.dBasis[0];
  qb::VECTOR phi;
  basis.computeValuesAtCoords(point, phi);
  const int dof = basis.dof;
  std::vector<double> out(static_cast<std::size_t>(components), 0.0);
  for (int comp = 0; comp < components; ++comp)
    for (int j = 0; j < dof; ++j)
      out[static_cast<std::size_t>(comp)] +=
          c.at(static_cast<std::size_t>(comp * dof + j)) * phi(phi.lbound(0) + j);
  return out;
}

// The computed value of a two-component field of an element (the displacement by default) at
// basis coordinates q.
std::array<double, 2> computedDisplacement(qb::PhyElementBase& element,
                                           const qb::QuadPointCrd& q, std::size_t fieldIndex = 0) {
  const std::vector<double> u = computedComponents(element, q, fieldIndex, 2);
  return {{u[0], u[1]}};
}

// Runs the script with the measuring link; returns the largest displacement error over the
// sample points of every solved element.
struct RunResult {
  int solved = 0;
  int failed = 0;
  double maxError = 0.0;
  double maxVelocityError = 0.0;  // when a closed-form velocity is given
  int points = 0;
  // L2 norms over the final front (t = final time) of the displacement and velocity errors, and
  // the front's area that the solved elements' top faces cover.
  double frontError = 0.0;
  double frontVelocityError = 0.0;
  double frontArea = 0.0;
  std::vector<std::uint64_t> solveAllocations;  // per solve, in solve order
};

// The velocity of an element at a global point: the three-field forms carry it as their second
// field; the one-field forms give it as the time derivative of the displacement, a central
// difference that is exact for the quadratic time dependence of an order-2 basis and accurate to
// h^2 otherwise.
std::array<double, 2> computedVelocity(qb::PhyElementBase& element, const std::vector<double>& X,
                                       bool velocityField) {
  if (velocityField) return computedDisplacement(element, basisCoordinates(element, X), 1);
  const double h = 1e-3;
  std::vector<double> above = X, below = X;
  above[2] += h;
  below[2] -= h;
  const std::array<double, 2> ua = computedDisplacement(element, basisCoordinates(element, above));
  const std::array<double, 2> ub = computedDisplacement(element, basisCoordinates(element, below));
  return {{(ua[0] - ub[0]) / (2 * h), (ua[1] - ub[1]) / (2 * h)}};
}

// Degree-5 rule of the reference triangle: barycentric coordinates and weights summing to 1.
struct TrianglePoint {
  double l0, l1, l2, w;
};
const std::array<TrianglePoint, 7>& triangleRule() {
  static const std::array<TrianglePoint, 7> rule = [] {
    const double a1 = 0.059715871789770, b1 = 0.470142064105115, w1 = 0.132394152788506;
    const double a2 = 0.797426985353087, b2 = 0.101286507323456, w2 = 0.125939180544827;
    return std::array<TrianglePoint, 7>{{{1.0 / 3, 1.0 / 3, 1.0 / 3, 0.225},
                                         {a1, b1, b1, w1},
                                         {b1, a1, b1, w1},
                                         {b1, b1, a1, w1},
                                         {a2, b2, b2, w2},
                                         {b2, a2, b2, w2},
                                         {b2, b2, a2, w2}}};
  }();
  return rule;
}

// Adds the squared L2 errors of the displacement and velocity over the element's top face when
// that face lies on the final time: the degree-5 rule on each of the face's four midpoint
// sub-triangles.
void addFrontError(qb::PhyElementBase& element, double finalTime, const Displacement& exact,
                   const Displacement& exactVelocity, bool velocityField, RunResult& result) {
  std::vector<std::array<double, 2>> top;
  for (const auto& entry : element.geomPropBase.e_vertices)
    if (std::abs(entry.second.at(2) - finalTime) < 1e-9)
      top.push_back({{entry.second[0], entry.second[1]}});
  if (top.size() != 3) return;
  const auto mid = [](const std::array<double, 2>& a, const std::array<double, 2>& b) {
    return std::array<double, 2>{{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])}};
  };
  const std::array<double, 2> m01 = mid(top[0], top[1]), m12 = mid(top[1], top[2]),
                              m20 = mid(top[2], top[0]);
  const std::array<std::array<std::array<double, 2>, 3>, 4> parts{{{{top[0], m01, m20}},
                                                                   {{m01, top[1], m12}},
                                                                   {{m20, m12, top[2]}},
                                                                   {{m01, m12, m20}}}};
  for (const auto& tri : parts) {
    const double area = 0.5 * std::abs((tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) -
                                       (tri[2][0] - tri[0][0]) * (tri[1][1] - tri[0][1]));
    result.frontArea += area;
    for (const TrianglePoint& r : triangleRule()) {
      const std::vector<double> X{r.l0 * tri[0][0] + r.l1 * tri[1][0] + r.l2 * tri[2][0],
                                  r.l0 * tri[0][1] + r.l1 * tri[1][1] + r.l2 * tri[2][1],
                                  finalTime};
      const std::array<double, 2> u = computedDisplacement(element, basisCoordinates(element, X));
      const std::array<double, 2> e = exact(X[0], X[1], X[2]);
      result.frontError += r.w * area * ((u[0] - e[0]) * (u[0] - e[0]) +
                                         (u[1] - e[1]) * (u[1] - e[1]));
      if (!exactVelocity) continue;
      const std::array<double, 2> v = computedVelocity(element, X, velocityField);
      const std::array<double, 2> ev = exactVelocity(X[0], X[1], X[2]);
      result.frontVelocityError += r.w * area * ((v[0] - ev[0]) * (v[0] - ev[0]) +
                                                 (v[1] - ev[1]) * (v[1] - ev[1]));
    }
  }
}

RunResult runAndCompare(const RunInputs& inputs, const Displacement& exact,
                        const Displacement& exactVelocity = {},
                        const std::function<void(qb::PhyConfig&)>& beforeRun = {},
                        const std::function<void(qb::PhyElementBase&)>& onEachElement = {},
                        qb::PhyPatchObserver* observer = nullptr) {
  installRunFiles();
  writeMesh(inputs.divisions);
  writeSolidFile(inputs);
  writeScript(inputs);
  qb::startProgram();
  // The solve needs no selective field output; its request completion is not part of the
  // patch solve.
  qb::PhyConfigSetupSteps& steps = qb::phyConfigSetupSteps();
  steps.setOutputNames = [](qb::PhyConfig& config) {
    config.selectiveFieldsOutput.reset();
    config.setOutputNames();
  };
  qb::RunOptions options;
  options.flags[0] = true;
  options.flags[1] = false;
  options.configName = "run.txt";
  auto config = std::make_unique<qb::PhyConfig>();
  config->setPhyConfigFiles(options, -1, nullptr, false, nullptr, false);

  if (beforeRun) beforeRun(*config);
  RunResult result;
  const bool velocityField = inputs.form.find("3Field") != std::string::npos;
  auto link = std::make_unique<MeasuringLink>();
  link->setPatchObserver(observer);
  link->measure = [&](qb::PhyPatch& patch) {
    for (const auto& element : patch.phyElementsBase) {
      for (const std::vector<double>& X : samplePoints(*element)) {
        const qb::QuadPointCrd q = basisCoordinates(*element, X);
        const std::array<double, 2> u = computedDisplacement(*element, q);
        const std::array<double, 2> e = exact(X[0], X[1], X[2]);
        result.maxError =
            std::max({result.maxError, std::abs(u[0] - e[0]), std::abs(u[1] - e[1])});
        if (exactVelocity) {
          const std::array<double, 2> v = computedVelocity(*element, X, velocityField);
          const std::array<double, 2> ev = exactVelocity(X[0], X[1], X[2]);
          result.maxVelocityError = std::max(
              {result.maxVelocityError, std::abs(v[0] - ev[0]), std::abs(v[1] - ev[1])});
        }
        ++result.points;
      }
      addFrontError(*element, inputs.finalTime, exact, exactVelocity, velocityField, result);
      if (onEachElement) onEachElement(*element);
    }
  };
  std::vector<double> scale = config->xScale;
  auto mesh = std::make_unique<qb::newMesh::SDGMesh>(config->m_strInputGeometryFileName,
                                                     config->m_strInputPhysicsFileName,
                                                     config->constFileName,
                                                     config->constmapFileName, link.get(), scale);
  mesh->limitToFinalTime = true;
  qb::runSpacetimeMesh(*mesh, *link);
  result.solved = link->solved;
  result.failed = link->failed;
  result.solveAllocations = link->solveAllocations;
  result.frontError = std::sqrt(result.frontError);
  result.frontVelocityError = std::sqrt(result.frontVelocityError);
  mesh.reset();
  config.reset();
  qb::phyConf = nullptr;
  return result;
}

// ---- uniform stress ----

// Plane strain, E = 1, nu = 0.3, a unit xx stress rate from t0 = 0.5 on: the displacement is
// (t0 + t) * strain rate applied to x, which an order-2 basis (it holds x t) represents exactly.
Displacement uniformStressDisplacement() {
  const double E = 1.0, nu = 0.3, t0 = 0.5;
  const double f = E / (1 + nu) / (1 - 2 * nu);
  const double A = (1 - nu) * f, B = nu * f;
  const double d = A * A - B * B;
  const double exx = A / d, eyy = -B / d;  // strain rates of a unit xx stress rate
  return [=](double x, double y, double t) {
    return std::array<double, 2>{{(t0 + t) * exx * x, (t0 + t) * eyy * y}};
  };
}

RunResult runUniformStress(const std::string& form, int divisions, double finalTime) {
  RunInputs inputs;
  inputs.form = form;
  inputs.divisions = divisions;
  inputs.finalTime = finalTime;
  inputs.solidBlock = "{ uniStress { xx y 1 yy y 0 xy y 0 t0 0.5 } }";
  return runAndCompare(inputs, uniformStressDisplacement());
}

// Meshes and final times: whole tents only, tents capped at the final time, many layers.
TEST(SolidReproduction, UniformStressIsReproducedByEveryForm) {
  struct Case {
    int divisions;
    double finalTime;
  };
  for (const std::string form : {"formConfig/_EDLin1FieldForm", "formConfig/_EDLin3FieldForm",
                                 "formConfig/_EDLin1FieldActionForm"}) {
    for (const Case c : {Case{2, 0.1}, Case{4, 0.05}, Case{1, 0.7}, Case{4, 0.3}}) {
      SCOPED_TRACE(form + ", " + std::to_string(c.divisions) + " divisions, final time " +
                   std::to_string(c.finalTime));
      const RunResult r = runUniformStress(form, c.divisions, c.finalTime);
      EXPECT_EQ(r.failed, 0);
      EXPECT_GT(r.solved, 0);
      EXPECT_GT(r.points, 0);
      EXPECT_LT(r.maxError, 1e-10);
    }
  }
}

// ---- energy on a closed square ----

// Plane strain, E = 1, nu = 0.3, density 1: the material of the runs here.
struct PlaneStrain {
  double lambda = 0.3 / (1.3 * 0.4);
  double mu = 1.0 / 2.6;
  double rho = 1.0;
  // Kinetic plus stored energy density of velocity v and strain (exx, exy, eyy).
  double energy(double vx, double vy, double exx, double exy, double eyy) const {
    const double trace = exx + eyy;
    return 0.5 * rho * (vx * vx + vy * vy) +
           0.5 * (lambda * trace * trace + 2 * mu * (exx * exx + 2 * exy * exy + eyy * eyy));
  }
};

// The energy of an element's state on its top face when that face lies on the final time. The
// one-field forms give velocity and strain as central differences of the displacement (exact for
// its order-2 basis); the three-field forms carry them as fields of their own.
double frontEnergy(qb::PhyElementBase& element, double finalTime, bool ownFields,
                   double& area) {
  std::vector<std::array<double, 2>> top;
  for (const auto& entry : element.geomPropBase.e_vertices)
    if (std::abs(entry.second.at(2) - finalTime) < 1e-9)
      top.push_back({{entry.second[0], entry.second[1]}});
  if (top.size() != 3) return 0.0;
  const PlaneStrain m;
  const double h = 1e-3;
  auto displacementAt = [&](double x, double y, double t) {
    return computedDisplacement(element, basisCoordinates(element, {x, y, t}));
  };
  const double a = 0.5 * std::abs((top[1][0] - top[0][0]) * (top[2][1] - top[0][1]) -
                                  (top[2][0] - top[0][0]) * (top[1][1] - top[0][1]));
  area += a;
  double sum = 0.0;
  for (const TrianglePoint& r : triangleRule()) {
    const double x = r.l0 * top[0][0] + r.l1 * top[1][0] + r.l2 * top[2][0];
    const double y = r.l0 * top[0][1] + r.l1 * top[1][1] + r.l2 * top[2][1];
    double vx, vy, exx, exy, eyy;
    if (ownFields) {
      const qb::QuadPointCrd q = basisCoordinates(element, {x, y, finalTime});
      const std::vector<double> v = computedComponents(element, q, 1, 2);
      const std::vector<double> e = computedComponents(element, q, 2, 3);
      vx = v[0];
      vy = v[1];
      exx = e[0];
      exy = e[1];
      eyy = e[2];
    } else {
      const auto above = displacementAt(x, y, finalTime + h);
      const auto below = displacementAt(x, y, finalTime - h);
      const auto east = displacementAt(x + h, y, finalTime);
      const auto west = displacementAt(x - h, y, finalTime);
      const auto north = displacementAt(x, y + h, finalTime);
      const auto south = displacementAt(x, y - h, finalTime);
      vx = (above[0] - below[0]) / (2 * h);
      vy = (above[1] - below[1]) / (2 * h);
      exx = (east[0] - west[0]) / (2 * h);
      eyy = (north[1] - south[1]) / (2 * h);
      exy = 0.5 * ((north[0] - south[0]) + (east[1] - west[1])) / (2 * h);
    }
    sum += r.w * a * m.energy(vx, vy, exx, exy, eyy);
  }
  return sum;
}

// The standing wave of reference problem 8 (plane strain, E = 1, nu = 0.3, density 1) as the
// initial state of a square whose sides are transmitting: their outside state is at rest, so
// energy can leave through them but never enter. The wave has no body force, so the discrete
// energy on the final front cannot exceed the initial energy, which the test integrates from the
// closed-form initial state.
struct SquareEnergy {
  double initial = 0.0;
  double final = 0.0;
  double area = 0.0;
  int solved = 0;
  int failed = 0;
};

SquareEnergy runSquareWithTransmittingSides(const std::string& form, int order, int divisions,
                                            double finalTime) {
  RunInputs inputs;
  inputs.form = form;
  inputs.order = order;
  inputs.divisions = divisions;
  inputs.finalTime = finalTime;
  inputs.loadKind = 8;
  inputs.boundaryTypes = "0\n4\n2 4\n3 4\n4 4\n5 4";
  SquareEnergy out;
  const bool ownFields = form.find("3Field") != std::string::npos;
  const auto initialEnergy = [&](qb::PhyConfig& config) {
    const qb::SLHarmonicSln& wave = config.subConf.at(0)->refSln.harmonic;
    const PlaneStrain m;
    // A 64 x 64 grid of cells, each with the 3 x 3 Gauss rule: exact to far below the test's
    // tolerance for the trigonometric state of one mode.
    const int n = 64;
    const double g[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
    const double w[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    std::vector<double> value, rate, extra;
    std::vector<std::vector<double>> gradient;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            const double x = (i + 0.5 + 0.5 * g[a]) / n, y = (j + 0.5 + 0.5 * g[b]) / n;
            value.clear();
            rate.clear();
            wave.computeSolution({x, y}, 0.0, value, rate, gradient, extra, true, true, true,
                                 false);
            out.initial += 0.25 * w[a] * w[b] / (n * n) *
                           m.energy(rate[0], rate[1], gradient[0][0],
                                    0.5 * (gradient[0][1] + gradient[1][0]), gradient[1][1]);
          }
  };
  const auto onElement = [&](qb::PhyElementBase& element) {
    out.final += frontEnergy(element, finalTime, ownFields, out.area);
  };
  const RunResult r = runAndCompare(inputs, [](double, double, double) {
    return std::array<double, 2>{{0.0, 0.0}};
  }, {}, initialEnergy, onElement);
  out.solved = r.solved;
  out.failed = r.failed;
  return out;
}

TEST(SolidEnergy, NoFormGainsEnergyOnASquareWithTransmittingSides) {
  for (const std::string form : {"formConfig/_EDLin1FieldForm", "formConfig/_EDLin3FieldForm",
                                 "formConfig/_EDLin1FieldActionForm"})
    for (const int order : {1, 2}) {
      SCOPED_TRACE(form + ", order " + std::to_string(order));
      const SquareEnergy e = runSquareWithTransmittingSides(form, order, 4, 0.15);
      std::cout << form << " order " << order << " initial " << e.initial << " final "
                << e.final << "\n";
      EXPECT_EQ(e.failed, 0);
      EXPECT_GT(e.solved, 0);
      EXPECT_NEAR(e.area, 1.0, 1e-12);
      EXPECT_GT(e.initial, 0.0);
      EXPECT_LE(e.final, e.initial * (1 + 1e-12));
    }
}

// ---- polynomial displacement ----

// One term c x^a y^b t^e of a displacement component.
struct Term {
  int a, b, e;
  double c;
};
using Polynomial = std::vector<Term>;

double power(double x, int n) { return n == 0 ? 1.0 : std::pow(x, n); }

double evaluate(const Polynomial& p, double x, double y, double t) {
  double sum = 0.0;
  for (const Term& m : p) sum += m.c * power(x, m.a) * power(y, m.b) * power(t, m.e);
  return sum;
}

double evaluateRate(const Polynomial& p, double x, double y, double t) {
  double sum = 0.0;
  for (const Term& m : p)
    if (m.e > 0) sum += m.c * m.e * power(x, m.a) * power(y, m.b) * power(t, m.e - 1);
  return sum;
}

int degreeOf(const Polynomial& p) {
  int d = 0;
  for (const Term& m : p) d = std::max(d, m.a + m.b + m.e);
  return d;
}

struct PolynomialDisplacement {
  Polynomial ux, uy;
  Displacement displacement() const {
    return [ux = ux, uy = uy](double x, double y, double t) {
      return std::array<double, 2>{{evaluate(ux, x, y, t), evaluate(uy, x, y, t)}};
    };
  }
  Displacement velocity() const {
    return [ux = ux, uy = uy](double x, double y, double t) {
      return std::array<double, 2>{{evaluateRate(ux, x, y, t), evaluateRate(uy, x, y, t)}};
    };
  }
};

// Every monomial of degree at most 2 in x, y and t, with unrelated coefficients.
PolynomialDisplacement quadraticDisplacement() {
  return {{{0, 0, 0, 0.1}, {1, 0, 0, 0.2}, {0, 1, 0, -0.3}, {0, 0, 1, 0.4}, {2, 0, 0, 0.5},
           {1, 1, 0, -0.2}, {1, 0, 1, 0.3}, {0, 2, 0, 0.25}, {0, 1, 1, -0.15}, {0, 0, 2, 0.35}},
          {{0, 0, 0, -0.2}, {1, 0, 0, 0.1}, {0, 1, 0, 0.3}, {0, 0, 1, -0.25}, {2, 0, 0, -0.4},
           {1, 1, 0, 0.45}, {1, 0, 1, -0.1}, {0, 2, 0, 0.2}, {0, 1, 1, 0.3}, {0, 0, 2, -0.3}}};
}

// A linear displacement, for an order-1 basis.
PolynomialDisplacement linearDisplacement() {
  return {{{0, 0, 0, 0.1}, {1, 0, 0, 0.2}, {0, 1, 0, -0.3}, {0, 0, 1, 0.4}},
          {{0, 0, 0, -0.2}, {1, 0, 0, 0.1}, {0, 1, 0, 0.3}, {0, 0, 1, -0.25}}};
}

// The quadratic displacement with every cubic monomial added: degree 3.
PolynomialDisplacement cubicDisplacement() {
  PolynomialDisplacement d = quadraticDisplacement();
  const Polynomial cx{{3, 0, 0, 0.3}, {2, 1, 0, -0.2}, {2, 0, 1, 0.25}, {1, 2, 0, 0.15},
                      {1, 1, 1, -0.3}, {1, 0, 2, 0.2}, {0, 3, 0, -0.25}, {0, 2, 1, 0.1},
                      {0, 1, 2, 0.35}, {0, 0, 3, -0.4}};
  const Polynomial cy{{3, 0, 0, -0.2}, {2, 1, 0, 0.3}, {2, 0, 1, -0.15}, {1, 2, 0, 0.25},
                      {1, 1, 1, 0.2}, {1, 0, 2, -0.35}, {0, 3, 0, 0.3}, {0, 2, 1, -0.25},
                      {0, 1, 2, 0.15}, {0, 0, 3, 0.45}};
  d.ux.insert(d.ux.end(), cx.begin(), cx.end());
  d.uy.insert(d.uy.end(), cy.begin(), cy.end());
  return d;
}

// Displacements without body force or acceleration in any isotropic material: u = grad phi for a
// harmonic phi has a trace-free strain, so div sigma = 2 mu grad(laplace phi) = 0, and u is at most
// linear in t. The quadratic one is grad(x^3 - 3 x y^2) + t grad(x^2 - y^2); the cubic one is
// t grad(x^3 - 3 x y^2) + grad(x^3 y - x y^3).
PolynomialDisplacement sourceFreeQuadraticDisplacement() {
  return {{{2, 0, 0, 3.0}, {0, 2, 0, -3.0}, {1, 0, 1, 2.0}},
          {{1, 1, 0, -6.0}, {0, 1, 1, -2.0}}};
}
PolynomialDisplacement sourceFreeCubicDisplacement() {
  return {{{2, 0, 1, 3.0}, {0, 2, 1, -3.0}, {2, 1, 0, 3.0}, {0, 3, 0, -1.0}},
          {{1, 1, 1, -6.0}, {3, 0, 0, 1.0}, {1, 2, 0, -3.0}}};
}

// How the polynomial's boundary values are prescribed: the velocity on every side (global
// frame), or the velocity on sides 2 and 5 and the traction (facet frame: the normal row of the
// stress) on sides 3 and 4. The action form's boundary data carry the displacement, which then
// prescribes the velocity as well: its kinematic sides give the displacement instead.
enum class Sides { velocity, mixed };

// The coefficients of a component in the load file's Cartesian basis of x, y and t.
std::string coefficientsOf(const Polynomial& p, int degree) {
  const qb::PhyBasis basis(3, qb::CARTPOLY, degree, 1, 0);
  std::vector<double> c(static_cast<std::size_t>(basis.dof), 0.0);
  for (const Term& m : p) {
    blitz::Array<int, 1> powers(3);
    powers(0) = m.a;
    powers(1) = m.b;
    powers(2) = m.e;
    c.at(static_cast<std::size_t>(basis.getDofIndex(powers))) += m.c;
  }
  std::ostringstream s;
  s << "p " << degree << " numCoef is " << c.size();
  s.precision(17);
  for (const double v : c) s << " " << v;
  return s.str();
}

void writeLoadFile(const std::string& path, const PolynomialDisplacement& d, Sides sides,
                   const std::string& kinematic) {
  const int degree = std::max(degreeOf(d.ux), degreeOf(d.uy));
  std::ostringstream s;
  s << "dim 2 numFields 1\n"
    << "field u order 1 type 0 entries 2\n"
    << " e 0 " << coefficientsOf(d.ux, degree) << "\n"
    << " e 1 " << coefficientsOf(d.uy, degree) << "\n"
    << "numBC 4\n";
  for (const int side : {2, 3, 4, 5}) {
    const bool traction = sides == Sides::mixed && (side == 3 || side == 4);
    if (traction)
      s << "bc 1 " << side << " local 1 numValues 1\n"
        << " 0 phyF StrsL cT 0 numComponents 2 c 0 0 f 1 c 1 0 f 1\n";
    else
      s << "bc 1 " << side << " local 0 numValues 1\n"
        << " 0 phyF " << kinematic << " cT 0 numComponents 2 c 0 f 1 c 1 f 1\n";
  }
  writeText(path, s.str());
}

RunResult runPolynomial(const std::string& form, int order, int divisions, double finalTime,
                        const PolynomialDisplacement& d, Sides sides) {
  writeLoadFile("poly.txt", d, sides,
                form.find("ActionForm") != std::string::npos ? "Disp" : "Vel");
  RunInputs inputs;
  inputs.form = form;
  inputs.order = order;
  inputs.divisions = divisions;
  inputs.finalTime = finalTime;
  inputs.loadKind = 1;
  inputs.loadFile = "poly.txt";
  return runAndCompare(inputs, d.displacement(), d.velocity());
}

struct PolynomialCase {
  std::string form;
  int order;
  int divisions;
  double finalTime;
  Sides sides;
  double tolerance = 1e-10;
};

// Runs the case with the displacement of its basis order and checks that displacement and
// velocity are reproduced to round-off, over every solved element and the whole final front.
void expectReproduced(const PolynomialCase& c) {
  SCOPED_TRACE(c.form + ", order " + std::to_string(c.order) + ", " +
               std::to_string(c.divisions) + " divisions, final time " +
               std::to_string(c.finalTime) +
               (c.sides == Sides::mixed ? ", mixed sides" : ", velocity sides"));
  const PolynomialDisplacement d = c.order == 2 ? quadraticDisplacement() : linearDisplacement();
  const RunResult r = runPolynomial(c.form, c.order, c.divisions, c.finalTime, d, c.sides);
  EXPECT_EQ(r.failed, 0);
  EXPECT_GT(r.solved, 0);
  EXPECT_GT(r.points, 0);
  EXPECT_NEAR(r.frontArea, 1.0, 1e-12);
  EXPECT_LT(r.maxError, c.tolerance);
  EXPECT_LT(r.maxVelocityError, c.tolerance);
  EXPECT_LT(r.frontError, c.tolerance);
}

const std::string kOneField = "formConfig/_EDLin1FieldForm";
const std::string kThreeField = "formConfig/_EDLin3FieldForm";
const std::string kAction = "formConfig/_EDLin1FieldActionForm";

// A displacement of degree at most the basis order, with its sources, initial and boundary
// values (velocity on every side, or traction on two of them), is reproduced to round-off.
TEST(SolidReproduction, PolynomialOfTheBasisOrderIsReproduced) {
  for (const PolynomialCase& c : {PolynomialCase{kThreeField, 2, 2, 0.1, Sides::velocity},
                                  PolynomialCase{kThreeField, 2, 4, 0.3, Sides::mixed},
                                  PolynomialCase{kThreeField, 2, 1, 0.7, Sides::mixed},
                                  PolynomialCase{kThreeField, 1, 2, 0.2, Sides::velocity},
                                  PolynomialCase{kOneField, 2, 2, 0.1, Sides::velocity},
                                  PolynomialCase{kOneField, 2, 1, 0.7, Sides::mixed},
                                  PolynomialCase{kAction, 2, 2, 0.1, Sides::velocity},
                                  PolynomialCase{kAction, 2, 4, 0.3, Sides::mixed},
                                  PolynomialCase{kAction, 2, 1, 0.7, Sides::mixed}})
    expectReproduced(c);
}

// Tents capped at the final time can be slivers. The patch systems of the forms whose only field
// is the displacement carry the time derivatives of its basis, so a sliver's system is badly
// conditioned, and round-off grows with it. In the one-field order-1 case below the condition
// numbers are about 1e3 and the errors below 1e-14 up to the capped layer, then 3e7 to 4e7 and
// errors up to 4.7e-10; the action form reaches 1.3e-10 there, the one-field order-2 case 1.2e-10.
// The three-field form, whose velocity is a field of its own, keeps 5e-13 on the same meshes.
TEST(SolidReproduction, PolynomialIsReproducedByTheDisplacementFormsOnLongerRuns) {
  for (const PolynomialCase& c : {PolynomialCase{kOneField, 2, 4, 0.3, Sides::mixed, 1e-9},
                                  PolynomialCase{kOneField, 1, 2, 0.2, Sides::velocity, 1e-9},
                                  PolynomialCase{kAction, 1, 2, 0.2, Sides::velocity, 1e-9}})
    expectReproduced(c);
}

// The L2 errors at the final front of a displacement one degree above the basis order, on the
// Kuhn meshes of 2, 4 and 8 divisions; their rate between the two finest meshes.
struct RateStudy {
  std::array<double, 3> displacement{};
  std::array<double, 3> velocity{};
  double displacementRate = 0.0;
  double velocityRate = 0.0;
  bool complete = true;  // every mesh solved every tent and covered the whole front
};

RateStudy runRateStudy(const std::string& form, int order, double finalTime,
                       bool sourceFree = false) {
  const PolynomialDisplacement d =
      sourceFree ? (order == 2 ? sourceFreeCubicDisplacement() : sourceFreeQuadraticDisplacement())
                 : (order == 2 ? cubicDisplacement() : quadraticDisplacement());
  RateStudy study;
  const std::array<int, 3> divisions{{2, 4, 8}};
  for (std::size_t k = 0; k < divisions.size(); ++k) {
    const RunResult r = runPolynomial(form, order, divisions[k], finalTime, d, Sides::mixed);
    study.complete = study.complete && r.failed == 0 && r.solved > 0 &&
                     std::abs(r.frontArea - 1.0) < 1e-12;
    study.displacement[k] = r.frontError;
    study.velocity[k] = r.frontVelocityError;
    std::cout << form << (sourceFree ? " source-free" : "") << " p " << order << " divisions "
              << divisions[k] << " L2 u " << r.frontError << " L2 v " << r.frontVelocityError
              << "\n";
  }
  study.displacementRate = std::log2(study.displacement[1] / study.displacement[2]);
  study.velocityRate = std::log2(study.velocity[1] / study.velocity[2]);
  std::cout << form << (sourceFree ? " source-free" : "") << " p " << order << " rate u "
            << study.displacementRate << " rate v " << study.velocityRate << "\n";
  return study;
}

// An order-1 one-field element integrates its interior at order 0 although its stress and
// momentum terms vanish there: the body force of a quadratic displacement must be taken in, so the
// errors fall with h (with no interior point they grew: velocity 2.16e-1 on 4 divisions, 2.35e-1 on
// 8).
TEST(SolidReproduction, OrderOneOneFieldRunsTakeInTheBodyForce) {
  const PolynomialDisplacement d = quadraticDisplacement();
  const RunResult coarse = runPolynomial(kOneField, 1, 4, 0.2, d, Sides::mixed);
  const RunResult fine = runPolynomial(kOneField, 1, 8, 0.2, d, Sides::mixed);
  for (const RunResult* r : {&coarse, &fine}) {
    EXPECT_EQ(r->failed, 0);
    EXPECT_GT(r->solved, 0);
    EXPECT_NEAR(r->frontArea, 1.0, 1e-12);
  }
  EXPECT_GE(std::log2(coarse.frontError / fine.frontError), 0.7);
  EXPECT_GE(std::log2(coarse.frontVelocityError / fine.frontVelocityError), 0.7);
}

// Holds a rate study to the rates each form controls. The displacement's time derivative has one
// degree less than the displacement and cannot follow the velocity better than h^p, whether the
// velocity is that derivative (one-field, action) or a field of its own (three-field); the
// difference adds up from tent layer to tent layer, so the displacement converges at p, not p + 1.
// Between the two finest meshes the displacement rate is at least p - 0.3, and so is the velocity
// rate of the one-field and action forms; every such error falls with h. The three-field velocity
// of degree p lies in its basis: it is held at round-off on every mesh instead.
void expectFormRates(const RateStudy& study, const std::string& form, int order) {
  EXPECT_TRUE(study.complete);
  for (std::size_t k = 1; k < study.displacement.size(); ++k)
    EXPECT_LT(study.displacement[k], study.displacement[k - 1]) << "mesh " << k;
  EXPECT_GE(study.displacementRate, order - 0.3);
  if (form == kThreeField) {
    for (const double error : study.velocity) EXPECT_LE(error, 1e-10);
    return;
  }
  for (std::size_t k = 1; k < study.velocity.size(); ++k)
    EXPECT_LT(study.velocity[k], study.velocity[k - 1]) << "mesh " << k;
  EXPECT_GE(study.velocityRate, order - 0.3);
}

// L2 errors at t = 0.2 (mixed sides) of the displacement with every monomial up to degree p + 1
// (sources from its second derivatives):
//   form        p   u: 2 div   4 div     8 div     rate   v: 2 div   4 div     8 div     rate
//   one-field   1   2.20e-2    9.25e-3   4.67e-3   0.99   1.03e-1    6.33e-2   3.62e-2   0.81
//   one-field   2   5.04e-3    1.28e-3   3.28e-4   1.97   2.78e-2    7.76e-3   2.04e-3   1.93
//   three-field 1   1.24e-2    4.42e-3   1.98e-3   1.16   (v is in the basis: 1e-13)
//   three-field 2   1.33e-3    2.13e-4   4.63e-5   2.20   (v is in the basis: 2e-13)
//   action      1   2.18e-2    9.16e-3   4.58e-3   1.00   1.03e-1    6.23e-2   3.51e-2   0.83
//   action      2   2.88e-3    6.27e-4   1.43e-4   2.13   2.21e-2    5.57e-3   1.33e-3   2.07
TEST(SolidReproduction, DisplacementOfOneDegreeMoreConvergesAtTheRatesOfEachForm) {
  for (const std::string& form : {kOneField, kThreeField, kAction})
    for (const int order : {1, 2}) {
      SCOPED_TRACE(form + ", order " + std::to_string(order));
      expectFormRates(runRateStudy(form, order, 0.2), form, order);
    }
}

// The same without body force or acceleration. L2 errors at t = 0.2 (mixed sides; the velocity
// sides give the same to two digits):
//   form        p   u: 2 div   4 div     8 div     rate   v: 2 div   4 div     8 div     rate
//   one-field   1   1.40e-1    4.87e-2   2.12e-2   1.20   4.41e-1    2.56e-1   1.55e-1   0.73
//   one-field   2   1.47e-2    2.69e-3   5.72e-4   2.23   1.09e-1    2.82e-2   7.79e-3   1.85
//   three-field 1   9.81e-2    3.27e-2   1.36e-2   1.27   (v is in the basis: 3e-13)
//   three-field 2   1.34e-2    3.18e-3   7.84e-4   2.02   (v is in the basis: 2e-13)
TEST(SolidReproduction, SourceFreeDisplacementOfOneDegreeMoreConvergesAtTheRatesOfEachForm) {
  for (const std::string& form : {kOneField, kThreeField})
    for (const int order : {1, 2}) {
      SCOPED_TRACE(form + ", order " + std::to_string(order));
      expectFormRates(runRateStudy(form, order, 0.2, true), form, order);
    }
}

// ---- the standing wave in the solid's own material ----

struct IsotropicMaterial {
  std::string name;
  double E, nu, rho;
  int planeMode;  // 1 plane strain, 2 plane stress
};

// A material-database block of the given descriptors (flags), each with its isotropic material
// (symmetry flag 0).
std::string materialDatabaseOf(const std::vector<std::pair<int, IsotropicMaterial>>& entries) {
  std::ostringstream s;
  s.precision(17);
  s << "{\n";
  for (const auto& [flag, m] : entries)
    s << "  { Desc sz 1 1 " << flag << " fp { Flags sz 2 key 0 val ( " << m.planeMode
      << " ) key 1 val ( 0 ) Properties sz 4 key 0 val ( " << m.rho
      << " ) key 1 val ( 0 ) key 2 val ( " << m.E << " ) key 3 val ( " << m.nu << " ) } }\n";
  s << "}\n";
  writeText("material.txt", s.str());
  return "MaterialDB { homogeneousPropertyFlagsIn_configName material.txt }";
}

// The dilatational wave speed of the material in its plane mode.
double dilatationalSpeed(const IsotropicMaterial& m) {
  const double modulus = m.planeMode == 2 ? m.E / (1.0 - m.nu * m.nu)
                                          : m.E * (1.0 - m.nu) / ((1.0 + m.nu) * (1.0 - 2.0 * m.nu));
  return std::sqrt(modulus / m.rho);
}

// The standing dilatational wave u = grad(-cos(2 pi x) sin(2 pi y) / (2 pi)) sin(alpha t): without
// body force it solves the wave equation when alpha = 2 pi sqrt(2) c_d.
struct StandingWave {
  double alpha;
  Displacement displacement() const {
    const double a = alpha, k = 2.0 * M_PI;
    return [a, k](double x, double y, double t) {
      return std::array<double, 2>{{std::sin(k * x) * std::sin(k * y) * std::sin(a * t),
                                    -std::cos(k * x) * std::cos(k * y) * std::sin(a * t)}};
    };
  }
  Displacement velocity() const {
    const double a = alpha, k = 2.0 * M_PI;
    return [a, k](double x, double y, double t) {
      return std::array<double, 2>{{a * std::sin(k * x) * std::sin(k * y) * std::cos(a * t),
                                    -a * std::cos(k * x) * std::cos(k * y) * std::cos(a * t)}};
    };
  }
};

// The standing wave of reference problem 8 on a solid given a material of its own: the reference
// supplies the initial and boundary values, and the run must converge to the wave of that material,
// at least at the order of the basis less 0.3 in displacement and velocity, every error falling.
// Two divisions per wavelength are still pre-asymptotic (a velocity rate of 1.5 from 4 to 8
// divisions, in the reference's own material too), so the meshes are 4, 8 and 16.
TEST(SolidReproduction, StandingWaveFollowsTheSolidsOwnIsotropicMaterial) {
  const IsotropicMaterial materials[] = {{"stiffer, lighter, plane strain", 2.5, 0.25, 0.8, 1},
                                         {"reference constants, plane stress", 1.0, 0.3, 1.0, 2}};
  const int order = 2;
  for (const IsotropicMaterial& m : materials) {
    SCOPED_TRACE(m.name);
    const StandingWave wave{2.0 * M_PI * std::sqrt(2.0) * dilatationalSpeed(m)};
    std::array<RunResult, 3> runs;
    const std::array<int, 3> divisions{{4, 8, 16}};
    for (std::size_t k = 0; k < runs.size(); ++k) {
      RunInputs inputs;
      inputs.order = order;
      inputs.divisions = divisions[k];
      inputs.finalTime = 0.15;
      inputs.loadKind = 8;
      inputs.materialDatabase = materialDatabaseOf({{1, m}});
      runs[k] = runAndCompare(inputs, wave.displacement(), wave.velocity());
      EXPECT_EQ(runs[k].failed, 0);
      EXPECT_GT(runs[k].solved, 0);
      EXPECT_NEAR(runs[k].frontArea, 1.0, 1e-12);
      std::cout << m.name << " divisions " << divisions[k] << " L2 u " << runs[k].frontError
                << " L2 v " << runs[k].frontVelocityError << "\n";
    }
    for (std::size_t k = 1; k < runs.size(); ++k) {
      EXPECT_LT(runs[k].frontError, runs[k - 1].frontError) << divisions[k];
      EXPECT_LT(runs[k].frontVelocityError, runs[k - 1].frontVelocityError) << divisions[k];
    }
    EXPECT_GE(std::log2(runs[1].frontError / runs[2].frontError), order - 0.3);
    EXPECT_GE(std::log2(runs[1].frontVelocityError / runs[2].frontVelocityError), order - 0.3);
  }
}

// A material the reference cannot take stops the set-up, naming it: one that is not isotropic,
// and two materials that differ.
TEST(SolidReproductionDeathTest, StandingWaveStopsOnAMaterialItCannotFollow) {
  const IsotropicMaterial base{"base", 2.0, 0.25, 1.0, 1};
  IsotropicMaterial other = base;
  other.E = 3.0;
  const auto descriptorText = [](int flag) {
    qb::GPDescriptor desc;
    desc.setFlag(flag);
    std::ostringstream s;
    s << desc;
    return s.str();
  };
  const auto message = [&](int flag, const std::string& why) {
    return "sub-configuration file solid.txt, material of descriptor " + descriptorText(flag) +
           ": the reference solution of problem 8 cannot follow it: " + why;
  };
  const auto run = [](const std::string& database) {
    RunInputs inputs;
    inputs.order = 1;
    inputs.divisions = 1;
    inputs.finalTime = 0.05;
    inputs.loadKind = 8;
    inputs.materialDatabase = database;
    runAndCompare(inputs, [](double, double, double) { return std::array<double, 2>{}; });
  };
  QB_EXPECT_INPUT_ERROR(run(materialDatabaseOf({{1, base}, {2, other}})),
                        message(2, "it differs from the material of descriptor " +
                                       descriptorText(1)));
  IsotropicMaterial stress = base;
  stress.planeMode = 2;
  QB_EXPECT_INPUT_ERROR(run(materialDatabaseOf({{1, base}, {2, stress}})),
                        message(2, "it differs from the material of descriptor " +
                                       descriptorText(1)));
}

// ---- integration-cell storage reused from patch to patch ----

// Every coefficient of every field of every element, after each solve, in solve order.
struct SolvedCoefficients {
  std::vector<double> values;
  RunResult run;
};

// The standing wave of reference problem 8 on a square of 4 x 4 Kuhn cells with transmitting
// sides: tents of one to six elements, with and without boundary facets. before (when given) runs
// once the run's configuration is read, after its per-run state was reset.
SolvedCoefficients solveStandingWave(int order, const std::function<void()>& before = {}) {
  RunInputs inputs;
  inputs.order = order;
  inputs.divisions = 4;
  inputs.finalTime = 0.08;
  inputs.loadKind = 8;
  inputs.boundaryTypes = "0\n4\n2 4\n3 4\n4 4\n5 4";
  SolvedCoefficients out;
  const auto gather = [&out](qb::PhyElementBase& element) {
    std::vector<double> c;
    for (const auto& physics : element.physics)
      for (const qb::PhyTensorField& field : physics->tensorFld) {
        qb::PhyTensorField::gatherCoefficients(field, c);
        out.values.insert(out.values.end(), c.begin(), c.end());
      }
  };
  const auto beforeRun = [&before](qb::PhyConfig&) {
    if (before) before();
  };
  out.run = runAndCompare(inputs, [](double, double, double) {
    return std::array<double, 2>{{0.0, 0.0}};
  }, {}, beforeRun, gather);
  return out;
}

// Turns the pool back on when a test ends, also after a failed assertion.
struct PoolSwitchGuard {
  ~PoolSwitchGuard() { qb::intCellStoragePool().setEnabled(true); }
};

// Patches solved through integration-cell storage that earlier patches released (points, basis
// values, field-value holders, the cell records, the cells' own points and their local-system
// blocks, the element cells' handle lists, the facet
// forms of their interfaces, the tensor fields of gone elements' physics and the geometry of gone
// mesh cells and elements, of cells with other elements, other
// facet kinds and, carried over from a run of the other order, another basis order) give the
// same coefficients, bit for bit, as patches whose cells build everything fresh.
TEST(IntCellStorageReuse, PooledSolvesEqualFreshSolvesBitForBit) {
  const PoolSwitchGuard guard;
  qb::IntCellStoragePool& pool = qb::intCellStoragePool();
  std::vector<double> fresh[3];
  pool.setEnabled(false);
  for (const int order : {1, 2}) {
    const SolvedCoefficients run = solveStandingWave(order);
    ASSERT_EQ(run.run.failed, 0);
    ASSERT_GT(run.run.solved, 10);
    fresh[order] = run.values;
  }
  pool.setEnabled(true);
  // Each pooled run after the first starts with the storage that the previous pooled run left,
  // of the other order.
  qb::IntCellStoragePool carried;
  bool first = true;
  for (const int order : {1, 2, 1}) {
    SCOPED_TRACE("order " + std::to_string(order));
    std::size_t lent = 0;
    const SolvedCoefficients run = solveStandingWave(order, [&] {
      lent = carried.parkedPointLists();
      std::swap(carried, pool);
    });
    EXPECT_TRUE(first || lent > 0);
    first = false;
    std::swap(carried, pool);
    EXPECT_GT(carried.parkedPointLists(), 0u);
    EXPECT_GT(carried.parkedBasisValueLists(), 0u);
    EXPECT_GT(carried.parkedHolders(), 0u);
    EXPECT_GT(carried.parkedCellPoints(), 0u);
    EXPECT_GT(carried.parkedLocalSystems(), 0u);
    EXPECT_GT(carried.parkedCellGeometries(), 0u);
    EXPECT_GT(carried.parkedFacetForms(), 0u);
    EXPECT_GT(carried.parkedWeights(), 0u);
    EXPECT_GT(carried.parkedFlags(), 0u);
    // Released cells keep their descriptor lists; the facet descriptors wait as spares.
    EXPECT_GT(carried.spareDescriptors(), 0u);
    EXPECT_GT(carried.parkedTensorFieldLists(), 0u);
    EXPECT_GT(carried.parkedCells(), 0u);
    EXPECT_GT(carried.parkedHandleLists(), 0u);
    EXPECT_GT(carried.parkedCellLists(), 0u);
    EXPECT_GT(qb::keptElementGeometryVertices(), 0u);
    EXPECT_GT(qb::keptElementGeometryLists(), 0u);
    ASSERT_EQ(run.values.size(), fresh[order].size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < run.values.size(); ++i)
      if (std::memcmp(&run.values[i], &fresh[order][i], sizeof(double)) != 0) ++differing;
    EXPECT_EQ(differing, 0u);
  }
  pool.clear();
}

// The heap allocations of a warm solve (after the first 5 % of the run's solves), with the pool
// against fresh storage for every cell, and against the count the pool reaches today.
TEST(IntCellStorageReuse, PooledSolvesAllocateFarLess) {
  const PoolSwitchGuard guard;
  const auto warmMean = [](const std::vector<std::uint64_t>& counts) {
    const std::size_t first = counts.size() / 20 + 1;
    double sum = 0.0;
    for (std::size_t i = first; i < counts.size(); ++i) sum += static_cast<double>(counts[i]);
    return sum / static_cast<double>(counts.size() - first);
  };
  for (const int order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    qb::intCellStoragePool().setEnabled(false);
    const SolvedCoefficients fresh = solveStandingWave(order);
    qb::intCellStoragePool().setEnabled(true);
    const SolvedCoefficients pooled = solveStandingWave(order);
    ASSERT_GT(pooled.run.solveAllocations.size(), 20u);
    const double before = warmMean(fresh.run.solveAllocations);
    const double after = warmMean(pooled.run.solveAllocations);
    std::cout << "order " << order << ": heap allocations per warm solve " << before
              << " fresh, " << after << " pooled\n";
    EXPECT_LT(after, 0.5 * before);
    // Today's warm count with a margin of about 5 %, so that storage that stops being reused
    // shows (the aim is far lower: see the run benchmark's "alloc/sv" column).
    EXPECT_LT(after, order == 1 ? 685.0 : 805.0);
  }
}


// ---- watching a patch solve from outside ----

// Every coefficient of every element of the patch, in element order.
std::vector<double> patchCoefficients(const qb::PhyPatch& patch) {
  std::vector<double> all, c;
  for (const auto& element : patch.phyElementsBase)
    for (const auto& physics : element->physics)
      for (const qb::PhyTensorField& field : physics->tensorFld) {
        qb::PhyTensorField::gatherCoefficients(field, c);
        all.insert(all.end(), c.begin(), c.end());
      }
  return all;
}

// Checks what an observer is shown: a square system of the patch's unknowns that its solution
// solves, then, once the patch is accepted, coefficients moved by exactly that solution.
class CheckingObserver : public qb::PhyPatchObserver {
public:
  int systems = 0, accepted = 0, wrongOrder = 0;
  double worstResidual = 0.0, worstUpdate = 0.0;
  int wrongSize = 0;

  void systemSolved(const qb::PhyPatch& patch, const qb::SparsePatchSystem& system,
                    const Eigen::VectorXd& rhs, const Eigen::VectorXd& solution) override {
    ++systems;
    if (pending_) ++wrongOrder;  // the previous patch was never shown accepted
    pending_ = true;
    const Eigen::Index n = patch.patchDof.dof;
    if (system.matrix.rows() != n || system.matrix.cols() != n || rhs.size() != n ||
        solution.size() != n) {
      ++wrongSize;
      return;
    }
    const Eigen::VectorXd r = system.matrix * solution - rhs;
    const double scale = std::max(rhs.cwiseAbs().maxCoeff(), 1e-300);
    worstResidual = std::max(worstResidual, r.cwiseAbs().maxCoeff() / scale);
    before_ = patchCoefficients(patch);
    solution_ = solution;
  }

  void patchSolved(const qb::PhyPatch& patch) override {
    ++accepted;
    if (!pending_) ++wrongOrder;
    pending_ = false;
    const std::vector<double> after = patchCoefficients(patch);
    if (after.size() != before_.size() ||
        static_cast<Eigen::Index>(after.size()) != solution_.size()) {
      ++wrongSize;
      return;
    }
    for (std::size_t i = 0; i < after.size(); ++i)
      worstUpdate = std::max(
          worstUpdate, std::abs(after[i] - before_[i] - solution_[static_cast<Eigen::Index>(i)]));
  }

private:
  bool pending_ = false;
  std::vector<double> before_;
  Eigen::VectorXd solution_;
};

// The standing wave of order 1 and 2 watched by an observer: one system per solved tent, each
// solved to round-off by the solution shown, and each accepted tent's coefficients moved by it.
// A run without an observer solves the same tents to the same coefficients, bit for bit.
TEST(PatchObserver, SeesEverySolvedSystemAndTheUpdateItBrings) {
  for (const int order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    RunInputs inputs;
    inputs.order = order;
    inputs.divisions = 4;
    inputs.finalTime = 0.08;
    inputs.loadKind = 8;
    inputs.boundaryTypes = "0\n4\n2 4\n3 4\n4 4\n5 4";
    const auto zero = [](double, double, double) { return std::array<double, 2>{{0.0, 0.0}}; };
    std::vector<double> watched, plain;
    const auto gather = [](std::vector<double>& out) {
      return [&out](qb::PhyElementBase& element) {
        std::vector<double> c;
        for (const auto& physics : element.physics)
          for (const qb::PhyTensorField& field : physics->tensorFld) {
            qb::PhyTensorField::gatherCoefficients(field, c);
            out.insert(out.end(), c.begin(), c.end());
          }
      };
    };
    CheckingObserver observer;
    const RunResult run = runAndCompare(inputs, zero, {}, {}, gather(watched), &observer);
    ASSERT_EQ(run.failed, 0);
    ASSERT_GT(run.solved, 10);
    EXPECT_EQ(observer.systems, run.solved);
    EXPECT_EQ(observer.accepted, run.solved);
    EXPECT_EQ(observer.wrongOrder, 0);
    EXPECT_EQ(observer.wrongSize, 0);
    EXPECT_LT(observer.worstResidual, 1e-10);
    EXPECT_LT(observer.worstUpdate, 1e-13);

    const RunResult unwatched = runAndCompare(inputs, zero, {}, {}, gather(plain));
    EXPECT_EQ(unwatched.solved, run.solved);
    ASSERT_EQ(plain.size(), watched.size());
    EXPECT_EQ(0, std::memcmp(plain.data(), watched.data(), plain.size() * sizeof(double)));
  }
}

}  // namespace


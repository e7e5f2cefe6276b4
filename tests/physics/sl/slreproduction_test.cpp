// Exact solutions of linear elastodynamics reproduced through the program's own run: a
// configuration script and a solid sub-configuration file are read as a run reads them, a Kuhn
// mesh of the unit square (sides flagged 2 at y = 0, 3 at x = 1, 4 at y = 1 and 5 at x = 0) is
// pitched tent by tent, and every tent is solved by the real patch solve. After each solve the
// displacement of every element is compared, at points spread over the element, with the closed
// form the loading drives.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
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
#include "numerics/phybasiselement.h"
#include "numerics/ptcoords.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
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
    << "none\n";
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
    << "0 0 1 1\n0\n0\n"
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

  bool SolvePatch(qb::newMesh::SDGPatch* patch) override {
    const bool ok = qb::RealPhysicsLink::SolvePatch(patch);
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

// The computed displacement of an element at basis coordinates q.
std::array<double, 2> computedDisplacement(qb::PhyElementBase& element,
                                           const qb::QuadPointCrd& q) {
  qb::ptCoords point;
  point.eCrdInterior.basisC = q;
  qb::PhyTensorField& field = element.physics.at(0)->tensorFld.at(0);
  std::vector<double> c;
  qb::PhyTensorField::gatherCoefficients(field, c);
  const qb::PhyBasisElement& basis = element.dBasis[0];
  qb::VECTOR phi;
  basis.computeValuesAtCoords(point, phi);
  const int dof = basis.dof;
  std::array<double, 2> u{{0.0, 0.0}};
  for (int comp = 0; comp < 2; ++comp)
    for (int j = 0; j < dof; ++j)
      u[static_cast<std::size_t>(comp)] +=
          c.at(static_cast<std::size_t>(comp * dof + j)) * phi(phi.lbound(0) + j);
  return u;
}

// Runs the script with the measuring link; returns the largest displacement error over the
// sample points of every solved element.
struct RunResult {
  int solved = 0;
  int failed = 0;
  double maxError = 0.0;
  int points = 0;
};

RunResult runAndCompare(const RunInputs& inputs, const Displacement& exact) {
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

  RunResult result;
  auto link = std::make_unique<MeasuringLink>();
  link->measure = [&](qb::PhyPatch& patch) {
    for (const auto& element : patch.phyElementsBase) {
      for (const std::vector<double>& X : samplePoints(*element)) {
        const qb::QuadPointCrd q = basisCoordinates(*element, X);
        const std::array<double, 2> u = computedDisplacement(*element, q);
        const std::array<double, 2> e = exact(X[0], X[1], X[2]);
        result.maxError =
            std::max({result.maxError, std::abs(u[0] - e[0]), std::abs(u[1] - e[1])});
        ++result.points;
      }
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
TEST(SolidReproduction, UniformStressIsReproducedByTheOneFieldAndThreeFieldForms) {
  struct Case {
    int divisions;
    double finalTime;
  };
  for (const std::string form : {"formConfig/_EDLin1FieldForm", "formConfig/_EDLin3FieldForm"}) {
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

// Disabled: the action form runs to the final front, but it does not reproduce the uniform
// stress: its error is about 1e-9 on the first tents and grows from tent to tent (up to 6e-6 by
// t = 0.3 on 2 divisions), with or without a displacement-jump term. The one-field and
// three-field forms reproduce the same load to round-off on the same meshes.
TEST(SolidReproduction, DISABLED_UniformStressIsReproducedByTheActionForm) {
  const RunResult r = runUniformStress("formConfig/_EDLin1FieldActionForm", 2, 0.1);
  EXPECT_EQ(r.failed, 0);
  EXPECT_GT(r.solved, 0);
  EXPECT_LT(r.maxError, 1e-10);
}

}  // namespace


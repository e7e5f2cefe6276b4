// The conservation-law form files assembled and solved through the program's own run: a
// configuration script and a sub-configuration file are read as a run reads them, a Kuhn mesh of
// the unit square is pitched tent by tent and every tent is solved by the real patch solve with
// the weak form of the shipped form file.
//
// Heat conduction with the unit material (C = tau = k = 1), initial values T = 2, q = (1, 1) and
// T = 2 on the boundary: C dT/dt + div q = 0, tau dq/dt + grad T + q = 0 (the relaxation term is
// the source of q) have the solution T = 2, q = e^-t (1, 1), smooth, so the computed T and q
// converge to it at about p + 1 under refinement (the tents shrink with the mesh).
//
// Advection-diffusion with zero initial values, no source and conc = 0 on the inflow sides has
// the solution 0, which the patch solves give only when every assembled system is regular.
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

namespace {

namespace fs = std::filesystem;

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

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

struct Physics {
  std::string clType;         // the first physics option
  std::string form;           // the form file, without ".txt"
  std::string fields;         // the conserved fields
  int scalarField, vectorField;  // their phyF numbers
  std::string descriptorData;  // the flag data that chooses material, initial, boundary, source
  std::array<int, 4> sides;    // boundary flags of x-min, x-max, y-min, y-max
};

void writeSubConfig(const Physics& p, int order) {
  std::ostringstream s;
  s << "1 " << p.clType << "\n"
    << p.form << "\n"
    << "0\n1\n0\n1\nn n n\n0\ny\n"
    << "2 " << p.fields << "\n"
    << "0\n"
    << "1\n"
    << "0 { Base { dim 3 type 0 order " << order << " maxP 5 startP -1 } }\n"
    << "2\n"
    << "0 { crdSys 0 phyFld " << p.scalarField
    << " phyFldFlux 0 tOrder 0 tDim 1 tType 0 mappFld nEntries 1 I V 0 }\n"
    << "1 { crdSys 0 phyFld " << p.vectorField
    << " phyFldFlux 0 tOrder 1 tDim 2 tType 0 mappFld nEntries 2 I 0 V 0 I 1 V 0 }\n"
    << "ERROR NONE\n"
    << "0 0.8 0 1.2 0 0 0 L2 1 Eval 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }\n"
    << "POSTPROCESS\nrequests 0\n"
    << "none\n0\ny\n-1\n"
    << p.descriptorData << "\n"
    << "none\n";
  writeText("cl.txt", s.str());
}

void writeScript(int order, double finalTime) {
  const int p = order;
  std::ostringstream s;
  s << "square.meshn\nsquare.phy\n1 1 1 1\nclrun\n./\nnone\nnone none\nnone\n"
    << finalTime << "\ny\n2 2\nn\n"
    << p << " " << p << " " << p << " " << p << "\n"
    << 2 * p + 2 << " " << 2 * p + 2 << " " << 2 * p + 2 << " " << 2 * p + 2 << "\n"
    << "-1\nn n\n{ inequalityConstraint 0 fluxCorrection 0 }\n{ }\n"
    << "n\n1.0\nIG\nfirst ig average param 0\nsecond ig average param 0\n"
    << "0 0 1 1\n"
    << "0\n0\n"
    << "25 1e-12 1e-12 n 2 n n 0 0.0 n\n"
    << "1 1 cl.txt\n"
    << "none none\nNONE\n{ }\n0\n{ coefficient n pointWise n }\nn n 0 0\n{ }\n"
    << "0 fdVar2 0 compT 0\n"
    << "n\nloadParameter0 0 loadParameter1 0 loadParameter2 0\n"
    << "0\nnone\nend\n";
  writeText("run.txt", s.str());
}

// Side flags in the order x-min, x-max, y-min, y-max.
void writeMesh(int divisions, const std::array<int, 4>& sides) {
  const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(2, {{divisions, divisions, 1}});
  km.writeMeshFile("square.meshn");
  meshgen::KuhnMesh::CellFlags flags;
  flags.material = 1;
  flags.other = 0;
  flags.sides = {{sides[0], sides[1], sides[2], sides[3], 0, 0}};
  km.writePhyFile("square.phy", flags);
}

// The program's physics link; after each solved tent every element is measured.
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

// The element's vertices' centroid and a point near each vertex.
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

// The components of tensor field fieldIndex of an element at basis coordinates q.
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

struct RunResult {
  int solved = 0;
  int failed = 0;
  int points = 0;
  double scalarError = 0.0;  // largest over the sample points
  double vectorError = 0.0;
};

// Exact fields (x, y, t) -> (scalar, vector).
using Exact = std::function<std::array<double, 3>(double, double, double)>;

RunResult run(const Physics& physics, int order, int divisions, double finalTime,
              const Exact& exact) {
  installRunFiles();
  writeMesh(divisions, physics.sides);
  writeSubConfig(physics, order);
  writeScript(order, finalTime);
  qb::startProgram();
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
    for (const auto& element : patch.phyElementsBase)
      for (const std::vector<double>& X : samplePoints(*element)) {
        const qb::QuadPointCrd q = basisCoordinates(*element, X);
        const std::vector<double> s = computedComponents(*element, q, 0, 1);
        const std::vector<double> v = computedComponents(*element, q, 1, 2);
        const std::array<double, 3> e = exact(X[0], X[1], X[2]);
        result.scalarError = std::max(result.scalarError, std::abs(s[0] - e[0]));
        result.vectorError =
            std::max({result.vectorError, std::abs(v[0] - e[1]), std::abs(v[1] - e[2])});
        ++result.points;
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

// Material 9 (C = tau = k = 1), initial values 0 (T = 2, q = (1, 1)), boundary load 0 (T = 2)
// and source 0, chosen through the flag-data numbers.
const char* const kThermalDescriptors =
    "PhyDescriptorData_v1 crdSysBC 0 crdSysSource 0 crdSysMatProp 0 genLoadFile NONE "
    "flagDataSet { flagData { Group 1 matData { number 9 } Group 1 IC { number 0 } "
    "Group 1 BC { number 0 } Group 1 Source { number 0 } } }";

}  // namespace

double rate(double coarse, double fine) { return std::log2(coarse / fine); }

// The run reaches the final time only when the point's coordinates are computed before the
// initial, boundary and source values read them and the fluxes of the weak form are formed by the
// physics before the facet terms ask for them.
TEST(ConservationLawFormRun, HeatConductionConvergesToTheRelaxingFlux) {
  const Physics thermal{"2", "formConfig/_CLThermal2FieldForm", "T q", 9, 10,
                        kThermalDescriptors, {{5, 3, 2, 4}}};
  const Exact exact = [](double, double, double t) {
    return std::array<double, 3>{{2.0, std::exp(-t), std::exp(-t)}};
  };
  for (int p : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(p));
    const RunResult coarse = run(thermal, p, 2, 0.5, exact);
    const RunResult fine = run(thermal, p, 4, 0.5, exact);
    for (const RunResult* r : {&coarse, &fine}) {
      EXPECT_EQ(r->failed, 0);
      EXPECT_GT(r->solved, 10);
      EXPECT_GT(r->points, 0);
    }
    // Smooth data: upwind discontinuous Galerkin through the tents converges at about p + 1 in
    // each unknown; a wrong sign or a missing term of the weak form gives no convergence at all.
    EXPECT_GT(rate(coarse.scalarError, fine.scalarError), p + 0.5)
        << coarse.scalarError << " " << fine.scalarError;
    EXPECT_GT(rate(coarse.vectorError, fine.vectorError), p + 0.5)
        << coarse.vectorError << " " << fine.vectorError;
    EXPECT_LT(fine.vectorError, p == 1 ? 1e-2 : 1e-3);
  }
}

// Initial values 0, source 0 and conc = 0 prescribed on the inflow sides x = 0 and y = 0 (the
// velocity (1, 1) / sqrt(2) leaves through x = 1 and y = 1, which prescribe nothing): the
// solution is conc = 0, concFlx = 0, and the assembled patch systems must be regular to give it.
const char* const kAdvDiffDescriptors =
    "PhyDescriptorData_v1 crdSysBC 0 crdSysSource 0 crdSysMatProp 0 genLoadFile NONE "
    "flagDataSet { flagData { Group 1 matData { number 0 } Group 1 IC { number 0 } "
    "Group 1 BC { number 0 } Group 1 Source { number 0 } } }";

// Besides the above, the interior traces must form the fluxes (the element asks the physics'
// field-value hook, not the flux hook) and the fluxes of the initial values must be formed from
// the given values, without basis values below the first front.
TEST(ConservationLawFormRun, AdvectionDiffusionWithZeroDataStaysZero) {
  const Physics advDiff{"3", "formConfig/_CLAdvDiff2FieldForm", "conc concFlx", 15, 16,
                        kAdvDiffDescriptors, {{5, 3, 5, 4}}};
  const RunResult r = run(advDiff, 1, 2, 0.5, [](double, double, double) {
    return std::array<double, 3>{{0.0, 0.0, 0.0}};
  });
  EXPECT_EQ(r.failed, 0);
  EXPECT_GT(r.solved, 10);
  EXPECT_GT(r.points, 0);
  EXPECT_LT(r.scalarError, 1e-12);
  EXPECT_LT(r.vectorError, 1e-12);
}

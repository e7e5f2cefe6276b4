// Test doubles for the stage passes and the patch system: a test physics whose Assembly terms add a
// residual with a closed form in the element coefficients (linear r = A c - b, or cubic
// r_i = c_i^3 + c_i + (S c)_i - b_i) with its exact Jacobian, an interior facet that couples two
// elements linearly, and stage hooks that log their calls. The patch is the two 1+1-D triangles of
// the shared test physics, with integration cells built and prepared as the patch set-up does.
//
// Every quadrature point adds w r(c) and w J(c), so a cell adds W r(c) with W its measure: the roots
// of the assembled system are those of r, whatever the quadrature.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "config/phyconfig.h"
#include "linalg/lasparsesolve.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phypatch.h"
#include "physics/core/phypatchstages.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"
#include "support/physics/physicsfixture.h"

namespace qbtest {

// The residual of an element's interior cell.
enum class ResidualKind { Linear, Cubic };

// What the doubles compute and what they saw.
struct SystemModel {
  std::vector<ResidualKind> kind;    // per element
  std::vector<Eigen::MatrixXd> A;    // per element: A (linear) or S (cubic)
  std::vector<Eigen::VectorXd> b;    // per element
  // The blocks of the coupling facet: side a adds (M[a][0] c_0 + M[a][1] c_1).
  std::array<std::array<Eigen::MatrixXd, 2>, 2> M;
  // Calls in order: "begin <stage> e<k>", "end <stage> e<k>", "cell e<k>" (interior terms),
  // "facet" (coupling terms, once per point and side).
  std::vector<std::string> log;
  // The patch coefficients (elements in order) each time element 0 opens the Assembly stage.
  std::vector<Eigen::VectorXd> iterates;
  // The element whose opening (closing) hook answers false; -1 none.
  int failingBegin = -1;
  int failingEnd = -1;
  bool integrandAnswer = true;
  // Added to the residual tolerance of every field (the physics' scalar parameter).
  double residualSlack = 0.0;
};

inline SystemModel& systemModel() {
  static SystemModel model;
  return model;
}

inline qb::VECTOR& coefficientsOf(qb::PhyElementBase& element) {
  return element.physics.at(0)->tensorFld.at(0).fieldTensor().pCoef;
}

inline Eigen::VectorXd elementCoefficients(qb::PhyElementBase& element) {
  qb::VECTOR& c = coefficientsOf(element);
  Eigen::VectorXd v(c.extent(0));
  for (int i = 0; i < c.extent(0); ++i) v(i) = c(c.lbound(0) + i);
  return v;
}

inline Eigen::VectorXd patchCoefficients(qb::PhyPatch& patch) {
  Eigen::VectorXd all(patch.dofStart.back());
  for (std::size_t e = 0; e < patch.phyElementsBase.size(); ++e) {
    const Eigen::VectorXd c = elementCoefficients(*patch.phyElementsBase[e]);
    all.segment(patch.dofStart[e], c.size()) = c;
  }
  return all;
}

inline void setPatchCoefficients(qb::PhyPatch& patch, const Eigen::VectorXd& all) {
  for (std::size_t e = 0; e < patch.phyElementsBase.size(); ++e) {
    qb::VECTOR& c = coefficientsOf(*patch.phyElementsBase[e]);
    for (int i = 0; i < c.extent(0); ++i) c(c.lbound(0) + i) = all(patch.dofStart[e] + i);
  }
}

// The residual and Jacobian of element e's interior cell per unit weight.
inline void interiorResidual(int e, const Eigen::VectorXd& c, Eigen::VectorXd& r,
                             Eigen::MatrixXd& J) {
  const SystemModel& m = systemModel();
  const auto k = static_cast<std::size_t>(e);
  if (m.kind[k] == ResidualKind::Linear) {
    J = m.A[k];
    r = m.A[k] * c - m.b[k];
    return;
  }
  J = m.A[k];
  r = m.A[k] * c - m.b[k];
  for (int i = 0; i < c.size(); ++i) {
    r(i) += c(i) * c(i) * c(i) + c(i);
    J(i, i) += 3.0 * c(i) * c(i) + 1.0;
  }
}

class SystemTestPhysics : public ScalarTestPhysics {
public:
  bool addTerms_Assembly_Interior(double w, int, qb::ptCoords&, qb::CellBasisValues&,
                                  const qb::FacetCrdFlags&, qb::PhyFieldVals& fldVals) override {
    qb::PhyIntCellBASE& cell = *fldVals.intCell;
    const int e = peParent->locInPatch;
    systemModel().log.push_back("cell e" + std::to_string(e));
    Eigen::VectorXd r;
    Eigen::MatrixXd J;
    interiorResidual(e, elementCoefficients(*peParent), r, J);
    for (int i = 0; i < r.size(); ++i) {
      cell.resI(cell.resI.lbound(0) + i) += w * r(i);
      if (!cell.computeStiffness) continue;
      for (int j = 0; j < r.size(); ++j)
        cell.stiffII(cell.stiffII.lbound(0) + i, cell.stiffII.lbound(1) + j) += w * J(i, j);
    }
    return true;
  }
  bool addTerms_Assembly_interiorT(double w, int a, qb::ptCoords&, qb::CellBasisValues&,
                                   const qb::FacetCrdFlags&, qb::PhyFieldVals& fldVals) override {
    qb::PhyIntCellBASE& cell = *fldVals.intCell;
    SystemModel& m = systemModel();
    m.log.push_back("facet");
    const auto sa = static_cast<std::size_t>(a);
    qb::VECTOR& r = cell.resF[sa];
    for (std::size_t s = 0; s < 2; ++s) {
      const int e = cell.facetsBase[s].eh.locInPatch;
      const Eigen::VectorXd c =
          elementCoefficients(*cell.phyPatch->phyElementsBase[static_cast<std::size_t>(e)]);
      const Eigen::VectorXd add = m.M[sa][s] * c;
      for (int i = 0; i < add.size(); ++i) r(r.lbound(0) + i) += w * add(i);
      if (!cell.computeStiffness) continue;
      auto& k = cell.stiffFF[sa][s];
      for (int i = 0; i < add.size(); ++i)
        for (int j = 0; j < c.size(); ++j)
          k(k.lbound(0) + i, k.lbound(1) + j) += w * m.M[sa][s](i, j);
    }
    return true;
  }
  bool beginStage_PreAssembly() override { return hook("begin PreAssembly", systemModel().failingBegin); }
  bool beginStage_Assembly() override {
    SystemModel& m = systemModel();
    if (peParent->locInPatch == 0) m.iterates.push_back(patchCoefficients(*peParent->pPatch));
    return hook("begin Assembly", m.failingBegin);
  }
  bool beginStage_PostSol() override { return hook("begin PostSol", systemModel().failingBegin); }
  bool endStage_PreAssembly() override { return hook("end PreAssembly", systemModel().failingEnd); }
  bool endStage_Assembly() override { return hook("end Assembly", systemModel().failingEnd); }
  bool endStage_PostSol() override { return hook("end PostSol", systemModel().failingEnd); }
  double getScalarParameter(int) override { return systemModel().residualSlack; }

private:
  bool hook(const std::string& what, int failing) {
    const int e = peParent->locInPatch;
    systemModel().log.push_back(what + " e" + std::to_string(e));
    return e != failing;
  }
};

inline std::unique_ptr<qb::PhyPhysics> makeSystemPhysics(int subConfigIndex) {
  auto physics = std::make_unique<SystemTestPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The point values of the test cells: the physics reads the coefficients itself.
struct SystemIntegrands : qb::PhyFieldVals {
  bool none(qb::ptCoords&, qb::CellBasisValues&) { return systemModel().integrandAnswer; }
};

// The two-triangle patch of order p with the doubles installed (all restored afterwards), its
// unknowns numbered element after element, the stage tables filled, and a run configuration
// with l2 norms and tolerances of 1e-12. One at a time: the model and the run are process-wide.
class SystemPatch {
public:
  explicit SystemPatch(int p = 1)
      : previousMaker(qb::physicsMakerOf(kScalarTestPhysicsType)),
        installed(installMaker()),
        setup(1, PhysicsComplex::twoTriangles(), p) {
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) savedIntegrands[s][t] = qb::ComputeIntegrand[s][t];
    qb::ComputeIntegrand[qb::intSAssembly][qb::interiorT] =
        static_cast<qb::ComputeIntegrandOp>(&SystemIntegrands::none);
    qb::initElementStageTables();
    qb::setPhyPatchStagePost();
    systemModel() = SystemModel();
    qb::PhyPatch& p0 = setup.patch;
    p0.dofStart = {0};
    for (int e = 0; e < p0.num_elementsBase; ++e)
      p0.dofStart.push_back(p0.dofStart.back() + setup.element(e).dofCount());
    n = p0.dofStart.back();
    p0.patchDof.dof = n;
    qb::PhyConfig& conf = setup.run.config();
    conf.m_l1orl2normForConvergence = 2;
    conf.TOL_R = 1e-12;
    conf.TOL_X = 1e-12;
    conf.relaxationOn = false;
    conf.addDiffusion = false;
    p0.patchStats.startSolve();
    p0.patchStats.startIteration();
  }
  ~SystemPatch() {
    for (int s = 0; s < 5; ++s)
      for (int t = 0; t < 5; ++t) qb::ComputeIntegrand[s][t] = savedIntegrands[s][t];
    qb::registerPhysicsMaker(kScalarTestPhysicsType, previousMaker);
  }
  SystemPatch(const SystemPatch&) = delete;
  SystemPatch& operator=(const SystemPatch&) = delete;

  qb::PhyPatch& patch() { return setup.patch; }
  qb::PhyConfig& config() { return setup.run.config(); }
  int dofs(int e) { return setup.element(e).dofCount(); }

  // Element e's interior cell, or the facet between the two elements, of the given kind; owned
  // by the patch and listed by kind. With prepare, its Assembly quadrature and blocks are set.
  qb::PhyIntCellBASE& addInterior(int e, bool nonlinear, bool prepare = true) {
    return add(setup.interiorCell(e), nonlinear, prepare);
  }
  qb::PhyIntCellBASE& addCouplingFacet(bool nonlinear, bool prepare = true) {
    return add(setup.sharedFacetCell(), nonlinear, prepare);
  }

  // The part flags from the cells, and in a mixed patch the element couplings.
  void finishCells() {
    qb::PhyPatch& p0 = setup.patch;
    p0.runOptions.hasLinearPart = !p0.linearIntCells.empty();
    p0.runOptions.hasNonlinearPart = !p0.nonlinearIntCells.empty();
    p0.runOptions.isMixed = p0.runOptions.hasLinearPart && p0.runOptions.hasNonlinearPart;
    p0.intCellStageFlags[qb::intSAssembly] = 1;
    if (p0.runOptions.isMixed)
      for (auto& cell : p0.phyIntsBase) cell->registerElementCouplings();
  }

  // What the solve pass does before the nonlinear iteration: sized systems and vectors
  // (sizeSystems), and the linear part assembled at the current coefficients.
  bool startPass() {
    sizeSystems();
    if (!setup.patch.runOptions.hasLinearPart) return true;
    return setup.patch.computeStage(qb::intSAssembly, 0, false);
  }
  void sizeSystems() {
    qb::PhyPatch& p0 = setup.patch;
    qb::startSparsePatch(p0.stiffness_lin, n);
    qb::startSparsePatch(p0.stiffness, n);
    p0.residual_lin = Eigen::VectorXd::Zero(n);
    p0.residual = Eigen::VectorXd::Zero(n);
    p0.residualScale = Eigen::VectorXd::Zero(n);
    p0.solutionUpdate = Eigen::VectorXd::Zero(n);
  }

  // Every field of the patch takes its tolerances scaled by its bounds (scale s).
  void useBoundScale(double s) {
    for (auto& element : setup.patch.phyElementsBase)
      for (qb::PhyPhysics* p : element->physics)
        for (qb::PhyTensorField& f : p->tensorFld) {
          f.fld_mnmxsrc.limitMode = 1;
          f.fld_mnmxsrc.limitScale = s;
        }
  }

  qb::PhysicsMaker previousMaker;
  ScopedScalarPhysics scalarProbe;
  bool installed;
  CellPatch setup;
  int n = 0;

private:
  static bool installMaker() {
    qb::registerPhysicsMaker(kScalarTestPhysicsType, &makeSystemPhysics);
    return true;
  }

  qb::PhyIntCellBASE& add(std::unique_ptr<qb::PhyIntCellBASE> cell, bool nonlinear, bool prepare) {
    cell->setDescriptors();
    cell->setupCellGeomInterface();
    cell->intFlags.resize(5);
    cell->intFlags = 0;
    cell->intFlags(qb::intSAssembly) = 1;
    cell->have_nonlinear = nonlinear;
    cell->have_linear = !nonlinear;
    if (prepare) cell->setAfterElementPolyOrderSetBeginingEachStage(qb::intSAssembly);
    qb::PhyPatch& p0 = setup.patch;
    qb::PhyIntCellBASE& ref = *cell;
    (nonlinear ? p0.nonlinearIntCells : p0.linearIntCells).push_back(&ref);
    p0.phyIntsBase.push_back(std::move(cell));
    p0.num_phyIntsBase = static_cast<int>(p0.phyIntsBase.size());
    p0.num_linearIntCells = static_cast<int>(p0.linearIntCells.size());
    p0.num_nonlinearIntCells = static_cast<int>(p0.nonlinearIntCells.size());
    return ref;
  }

  qb::ComputeIntegrandOp savedIntegrands[5][5] = {};
};

// A well-conditioned non-symmetric n x n matrix with entries from a fixed formula.
inline Eigen::MatrixXd chosenMatrix(int n, double shift) {
  Eigen::MatrixXd A(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A(i, j) = 0.3 * std::sin(1.7 * i + 0.9 * j + shift);
  A += Eigen::MatrixXd::Identity(n, n) * (2.0 + 0.1 * shift);
  return A;
}

inline Eigen::VectorXd chosenVector(int n, double shift) {
  Eigen::VectorXd v(n);
  for (int i = 0; i < n; ++i) v(i) = std::cos(1.3 * i + shift) - 0.2;
  return v;
}

// The sum of the triplets as a dense n x n matrix.
inline Eigen::MatrixXd denseOf(const qb::SparsePatchSystem& system, int n) {
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
  for (const auto& t : system.triplets) K(t.row(), t.col()) += t.value();
  return K;
}

}  // namespace qbtest

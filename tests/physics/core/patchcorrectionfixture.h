// Test doubles for the positivity correction of a patch: a physics whose constraints are linear
// in its own coefficients, and a patch of bare elements that carry such physics over a given
// linear operator, without mesh set-up or assembly.
//
//   qbtest::CorrectionPatch p(spaceDim);
//   p.addElement(true, {coefficients}, W, G);   // constraint k = sum_l W(l, k) coefficient l
//   p.setOperator(diagonal); p.patch.constrainedCorrection();
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "config/phyconfig.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/sdgcell.h"
#include "numerics/phyfield.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"

namespace qbtest {

// A physics of one scalar field whose coefficients sit at patch positions first .. first + n - 1.
// Its constraint k has the value sum_l W(l, k) * coefficient l (so its gradient is column k of W
// on the physics' unknowns) and the data G(i, k). It counts the calls of its hooks.
class PositivityTestPhysics : public qb::PhyPhysics {
public:
  PositivityTestPhysics(qb::PhyPatch* owner, int first, const Eigen::VectorXd& coefficients,
                        Eigen::MatrixXd gradients, Eigen::MatrixXd data)
      : W(std::move(gradients)), G(std::move(data)) {
    patch = owner;
    qb::phyField component;
    component.pDof.pos.resize(1);
    component.pDof.pos(0) = first;
    component.pDof.dof = static_cast<int>(coefficients.size());
    component.pCoef.resize(static_cast<int>(coefficients.size()));
    for (int l = 0; l < coefficients.size(); ++l) component.pCoef(l) = coefficients(l);
    qb::PhyTensorField field;
    field.pFld = qb::pf_T;
    field.fieldTensor.setOrderDimType(1, 1, qb::tenFULL);
    field.fieldTensor[0] = component;
    field.num_physicsFs = 1;
    field.tenFDof.pos.resize(1);
    field.tenFDof.pos(0) = first;
    field.tenFDof.dof = component.pDof.dof;
    tensorFld.push_back(field);
    numTFields = 1;
  }

  Eigen::VectorXd coefficients() const {
    const qb::phyField& c = tensorFld.front().fieldTensor[0];
    Eigen::VectorXd v(c.pCoef.extent(0));
    for (int l = 0; l < v.size(); ++l) v(l) = c.pCoef(l);
    return v;
  }
  void setCoefficients(const Eigen::VectorXd& v) {
    qb::phyField& c = tensorFld.front().fieldTensor[0];
    for (int l = 0; l < v.size(); ++l) c.pCoef(l) = v(l);
  }
  int first() const { return tensorFld.front().fieldTensor[0].pDof.pos(0); }
  Eigen::VectorXd constraintValues() const { return W.transpose() * coefficients(); }

  void advDiffHook0(double&, void*, void*) override { ++clears; }
  void advDiffHook1(void* count, void* flag, double) override {
    ++checks;
    *static_cast<int*>(count) += static_cast<int>(W.cols());
    const Eigen::VectorXd u = constraintValues();
    for (int k = 0; k < u.size(); ++k)
      if (u(k) < checkThreshold) *static_cast<int*>(flag) = 0;
  }
  void advDiffHook3(qb::PhyConstraintRegistry& registry) override {
    registry.numConstraints += static_cast<int>(W.cols());
  }
  void advDiffHook4(void* gradients, void* values, void* data, void* counter) override {
    ++evaluations;
    auto& V = *static_cast<Eigen::MatrixXd*>(gradients);
    auto& u = *static_cast<Eigen::VectorXd*>(values);
    auto& g = *static_cast<Eigen::MatrixXd*>(data);
    int& k0 = *static_cast<int*>(counter);
    const Eigen::VectorXd own = constraintValues();
    for (int k = 0; k < W.cols(); ++k) {
      V.block(first(), k0 + k, W.rows(), 1) = W.col(k);
      u(k0 + k) = own(k);
      for (int i = 0; i < g.rows() && i < G.rows(); ++i) g(i, k0 + k) = G(i, k);
    }
    k0 += static_cast<int>(W.cols());
  }

  Eigen::MatrixXd W;
  Eigen::MatrixXd G;
  // A point value below it is reported as violated.
  double checkThreshold = -5e-10;
  int clears = 0, checks = 0, evaluations = 0;
};

// A run of the given space dimension, and a patch of bare elements on the two triangles of the
// test complex: elements taking part in the correction sit on the first triangle, whose current
// location is an interior element of the patch; the others on the second, which is not.
class CorrectionPatch {
public:
  explicit CorrectionPatch(int spaceDim)
      : run(spaceDim), mesh(PhysicsComplex::twoTriangles()) {
    run.config().TOL_R = 1e-8;
    run.config().TOL_X = 1e-6;
    run.config().m_l1orl2normForConvergence = 2;
    locate(0, true);
    locate(1, false);
  }
  ~CorrectionPatch() {
    patch.phyElementsBase.clear();
    patch.num_elementsBase = 0;
    for (qb::newMesh::SDGCell* cell : located) {
      cell->patches.pop_back();
      cell->patchLocations.pop_back();
    }
  }
  CorrectionPatch(const CorrectionPatch&) = delete;
  CorrectionPatch& operator=(const CorrectionPatch&) = delete;

  // An element of measure `measure` whose physics owns the next coefficients.size() unknowns.
  PositivityTestPhysics& addElement(bool interior, const Eigen::VectorXd& coefficients,
                                    const Eigen::MatrixXd& W, const Eigen::MatrixXd& G,
                                    double measure = 1.0) {
    auto element = std::make_unique<qb::PhyElementBase>();
    element->initFromCells({mesh.top(interior ? 0 : 1)}, patch.num_elementsBase, qb::naturalM);
    element->setPatch(&patch);
    element->geomPropBase.cellMeasure = measure;
    auto* physics = new PositivityTestPhysics(&patch, numUnknowns, coefficients, W, G);
    element->physics.push_back(physics);
    element->numPhysics = 1;
    patch.phyElementsBase.push_back(std::move(element));
    ++patch.num_elementsBase;
    numUnknowns += static_cast<int>(coefficients.size());
    physicsList.push_back(physics);
    return *physics;
  }

  // The linear system of the patch: the given operator, assembled as the linear solve leaves it,
  // and the vectors the solve sizes.
  void setOperator(const Eigen::MatrixXd& K) {
    const Eigen::Index n = K.rows();
    qb::startSparsePatch(patch.stiffness_lin, n);
    for (Eigen::Index i = 0; i < n; ++i)
      for (Eigen::Index j = 0; j < n; ++j)
        if (K(i, j) != 0.0) patch.stiffness_lin.triplets.emplace_back(i, j, K(i, j));
    patch.stiffness_lin.matrix.setFromTriplets(patch.stiffness_lin.triplets.begin(),
                                               patch.stiffness_lin.triplets.end());
    patch.residual_lin = Eigen::VectorXd::Zero(n);
    patch.residual = Eigen::VectorXd::Zero(n);
    patch.residualScale = Eigen::VectorXd::Ones(n);
    patch.solutionUpdate = Eigen::VectorXd::Zero(n);
  }
  void setDiagonalOperator(const Eigen::VectorXd& d) {
    setOperator(Eigen::MatrixXd(d.asDiagonal()));
  }

  // All coefficients of the patch in unknown order.
  Eigen::VectorXd solution() const {
    Eigen::VectorXd x(numUnknowns);
    for (const PositivityTestPhysics* p : physicsList)
      x.segment(p->first(), p->W.rows()) = p->coefficients();
    return x;
  }

  ElementRun run;
  PhysicsComplex mesh;
  qb::PhyPatch patch;
  std::vector<PositivityTestPhysics*> physicsList;  // owned by their elements
  int numUnknowns = 0;

private:
  void locate(int top, bool interior) {
    qb::newMesh::SDGCell* cell = mesh.top(top).get();
    cell->patches.push_back(nullptr);
    cell->patchLocations.push_back(
        qb::newMesh::CellPatchLocation(false, false, interior, false));
    located.push_back(cell);
  }
  std::vector<qb::newMesh::SDGCell*> located;
};

// The identity as constraint gradients: one constraint per coefficient, its value.
inline Eigen::MatrixXd identityConstraints(int n) { return Eigen::MatrixXd::Identity(n, n); }

}  // namespace qbtest

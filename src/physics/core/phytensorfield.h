// A tensor field of a physics: a tensor whose components are scalar polynomial fields, each with its
// own basis, coefficients and degree-of-freedom range, and the evaluations of it that assembly asks.
#pragma once

#include "common/phyauxfunctions.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phyfield.h"
#include "numerics/phytensorfieldmaker.h"
#include "physics/core/phyphysics.h"
#include "tensor/gcoord.h"
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyPhysics;
class PhyFieldVals;
class ptCoords;

class PhyTensorField {
public:
  vTensor<phyField> fieldTensor;
  int num_physicsFs = 0;
  DofLayout tenFDof;
  PhyAlphaBeta maxTenFOrder;
  // 0: the field lives in the global frame; otherwise in the rotated frame of the facet.
  int crdSys = 0;
  phyF pFld = static_cast<phyF>(0);
  phyF pFldFlux = static_cast<phyF>(0);
  PhyPhysics* pp = nullptr; // the owning physics, borrowed
  // Bounds of the field's values; tracking is on when its inflow flag is set.
  PhyFldLimits fld_mnmxsrc;

  // The computations that the tensor-field tables call, with the arguments of a field computation
  // of a physics. Not available yet: each stops, naming itself (the derivative family also names
  // its computation type).
  void ComputeValueIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT);
  void ComputeDerivativeIntegrand(compT cT, ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT);
  // The flux of a conservation-law field, through the owning physics.
  void ComputeXFluxIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT);
  // Brings the basis values of every component up to date at the point, for the interior
  // (e_Index -1) or a facet, with the run's basis-value request `request`.
  void setComponentBasisValues(ptCoords& crds, CellBasisValues& basisShapes, int e_Index,
                               int request);

  // Second spatial derivatives at one point of one side (interior or a facet) whose basis values
  // are `side`, in coordinate part `part` (-1: the run's space part). d2 receives, per field
  // component and unordered direction pair, a view of the component's basis second derivatives on
  // its dof range; with computeValue 1, value receives their contractions with the coefficients.
  // A d2 or value that already has the result's shape is reused: after the first call nothing is
  // allocated. d2 stays valid while the side's basis values stay unchanged.
  void ComputeDXY(const BasisValuesAtPoint& side, vTensor<double>& value, dTensor& d2,
                  char computeValue, int part) const;

  // The symmetric space-time derivative (DXSymDT) of a scalar field, computed by the field itself:
  // the arguments of a field computation, the computation type under which the result is kept and
  // the indices of the run's space part and time part. Runs the computation that the physics
  // library installs with setTensorFieldDXSymDT; without one it stops, naming itself.
  void ComputeDXSymDT(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                      int e_Index, ValDValReq req, int rT, compT cT, int spacePart,
                      int timePart);
};

// The computation behind PhyTensorField::ComputeDXSymDT, with the field first.
using PhyTensorFieldDXSymDTFn = void (*)(PhyTensorField& field, ptCoords& crds,
                                         PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                         int e_Index, ValDValReq req, int rT, compT cT,
                                         int spacePart, int timePart);
// Installs it (null removes it); the process reset removes it too.
void setTensorFieldDXSymDT(PhyTensorFieldDXSymDTFn fn);

}  // namespace qb

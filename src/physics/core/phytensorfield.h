// A tensor field of a physics: a tensor whose components are scalar polynomial fields, each with its
// own basis, coefficients and degree-of-freedom range, and the evaluations of it that assembly asks.
#pragma once

#include <iosfwd>
#include <vector>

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
class PhyBasis;
class PhyElementBase;
class PhySubConfig;
struct PhyBasisOrderDescPair;

// The value of the first beta entry (lowest key) of an order record; -1 when beta is empty.
int getFirstBetaValue(const PhyAlphaBeta& ab);

// The binary form of tensor-field components in a patch's restart stream: fixed-width
// little-endian fields, 4-byte integers, 8-byte doubles and one-byte flags. An order record is
// the alphaB count and entries, then the beta count and (key, value) pairs. A basis node is its
// type, dimension, order, dof count and layer count, then its child count and the children. A
// component is its base and extrusion basis nodes, the basis' order record, the extrusion flag,
// five counts (extrusions, base dofs, extrusion dofs, dimension, dofs), the extrusion and base
// basis modes and the count of base dimensions left out, then the coefficient count and the
// coefficients; the long form adds the target and largest order records, the basis index, the
// layout's dof and group counts, and its position and index lists.
//
// Readers check every read: a stream that ends early, a negative or oversized count, a code out
// of range, basis nodes nested deeper than 16 levels, or a coefficient count that differs from the
// basis' dof count stops, naming what was being read.
void writeAlphaBetaBinary(std::ostream& out, const PhyAlphaBeta& ab);
void readAlphaBetaBinary(std::istream& in, PhyAlphaBeta& ab);
void writeBasisNodeBinary(std::ostream& out, const PhyBasis& node);
void readBasisNodeBinary(std::istream& in, PhyBasis& node);
void writeTensorComponentBinary(std::ostream& out, const phyField& component, bool shortForm);
void readTensorComponentBinary(std::istream& in, phyField& component, bool shortForm);

// The text form of a component in a restart stream is the component's print form, written with
// 17 significant digits so that its coefficients read back exactly. The reader takes the print
// form's first word and basis, then its coefficient array; the array's count must be the basis'
// dof count.
void writeTensorComponentText(std::ostream& out, const phyField& component);
void readTensorComponentText(std::istream& in, phyField& component);
// The flag before each component of a restart stream: one byte in the binary form, one integer
// token in the text form; true when it is not 0.
bool readTensorComponentFlag(std::istream& in, bool binary);

// Where a tensor-field set-up takes its components from: built from the makers (no stream), or
// read back from a patch's restart stream in text or binary form (not owned).
struct TensorFieldSource {
  std::istream* restart = nullptr;
  bool binary = false;
};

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

  // Set-up on an element of a patch (the bodies are in the physics library): the field takes its
  // description from the sub-configuration for the element's dimension, then builds or reads
  // every component; listed inactive components are skipped.
  void setupOnPatch(PhySubConfig& subConfig, PhyPhysics& physics, int position,
                    const TensorFieldSource& source);
  // Builds the component from its maker for the element, or reads it from the source.
  void setupComponent(phyField& component, const PhyBasisOrderDescPair& maker,
                      const PhyElementBase& element, const TensorFieldSource& source);
  // A component without degrees of freedom: a restart stream holds only its inactive flag.
  void skipInactiveComponent(phyField& component, const TensorFieldSource& source);
  // Drops the own tensor; when other holds one, takes its order and shape and a copy of every
  // component (coefficients included).
  void assignFrom(const PhyTensorField& other);
  // The state of a new field, keeping storage for the next set-up: the component tensor with its
  // shape, and per component the basis tables, the layout lists and the coefficient array, all
  // but arrays that a copy still shares (those are dropped, never rewritten). Orders, indices,
  // owner and bounds return to their defaults; the value tensors of value holders are dropped.
  void resetKeepingStorage();

  // The first component's layout is a child level of tenFDof, each later one continues after its
  // predecessor, and each component's coefficients are reset. tenFDof takes the total (the end of
  // the last component) and the component count; the total is returned. tenFDof must be placed.
  int numberDofs();
  // The coefficients of the field in one list: out takes the field's dof count (resized only when
  // it differs), then component 0 gives its dof count of coefficients, component 1 the next, and
  // so on; a component without dofs gives none.
  static void gatherCoefficients(const PhyTensorField& field, std::vector<double>& out);

  // The computations that the tensor-field tables call, with the arguments of a field computation
  // of a physics (bodies in the physics library, phytensorfieldcompute.cpp). Each looks the result
  // {pFld, compT} up at side e_Index (-1 the interior, k facet slot k) in rVal when the field
  // lives in the rotated frame, else in cVal; computes it there when missing, from the side's
  // basis values; then mirrors it into the other frame (rotated field: unless rT is 1; Cartesian
  // field: unless rT is 0). A result is the value tensor (when req.value) and one derivative row
  // per component: a view of the component's basis row on its dof range. Components without a
  // basis are skipped (value 0, empty row).
  void ComputeValueIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT);
  // The entry of computation type cT: DT, DX, DT2, DXDT, DXY, DXSym, Div or Curl; any other type
  // stops naming it.
  void ComputeDerivativeIntegrand(compT cT, ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT);
  // Time derivatives: same shape as the field.
  void ComputeDTIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, ValDValReq req, int rT);
  void ComputeDT2Integrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT);
  // Spatial gradient (and its time derivative): the field's indices, then the direction. Fields of
  // order 3 and second-order fields other than full or symmetric stop.
  void ComputeDXIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                          int e_Index, ValDValReq req, int rT);
  void ComputeDXDTIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, ValDValReq req, int rT);
  // Second spatial derivatives, through ComputeDXY.
  void ComputeDXYIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                           int e_Index, ValDValReq req, int rT);
  // Symmetric gradient of a vector field with one component per spatial direction.
  void ComputeSymDXIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT);
  // Not computed: stops unless the result is already present (then only the frame copies run).
  void ComputeDivHDVXIntegrand(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT);
  // Curl of a vector field: three components.
  void ComputeCurlIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                            int e_Index, ValDValReq req, int rT);
  // The gradient of the field within coordinate part `part` (the field's indices, then the part's
  // coordinates) at a side whose basis values `side` hold that part's first derivatives; value may
  // be null (rows only). Nothing is kept in the field values: the caller owns both results, and
  // one that already has the shape is rewritten in place.
  void computePartDerivative(const BasisValuesAtPoint& side, int part, vTensor<double>* value,
                             dTensor& dep) const;
  // The flux of a conservation-law field, through the owning physics.
  void ComputeXFluxIntegrand(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT);
  // Brings the basis values of every component up to date at the point, for the interior
  // (e_Index -1) or a facet, with the run's basis-value request `request` (the coordinate
  // manager's default request of that level: 1 values, 2 first time derivative, 3 first space
  // derivatives, 4 time-time, 5 space-time, 6 space-space second derivatives).
  void setComponentBasisValues(ptCoords& crds, CellBasisValues& basisShapes, int e_Index,
                               int request);
  // The value at the points of facet side e_Index (or the interior, -1), its value basis values
  // set up first.
  void evaluateAtFacetPoints(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, ValDValReq req, int rT);
  // The value at one coordinate set, through basis values of its own that last for the call.
  void evaluateAtCoords(ptCoords& crds, PhyFieldVals& fldVals, int e_Index, ValDValReq req,
                        int rT);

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

// An empty target takes the order and shape of model with every entry value; a target that
// holds a tensor is left as it is.
void vTensorInitShapeFilled(vTensor<double>& target, const vTensor<double>& model, double value);
// Row g becomes a view of the basis table entries on the dof range [s, s + c): its entries are
// entries' (no copy), its limits {s, s + c} rewritten in place when it has them.
void viewBasisRow(gVector& g, const VECTOR& entries, int s, int c);

// The computation behind PhyTensorField::ComputeDXSymDT, with the field first.
using PhyTensorFieldDXSymDTFn = void (*)(PhyTensorField& field, ptCoords& crds,
                                         PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                                         int e_Index, ValDValReq req, int rT, compT cT,
                                         int spacePart, int timePart);
// Installs it (null removes it); the process reset removes it too.
void setTensorFieldDXSymDT(PhyTensorFieldDXSymDTFn fn);
// Installs the physics library's computation: the mixed space-time gradient of the scalar field
// (the layout of DXDT), kept under the given computation type (physics library).
void installTensorFieldDXSymDT();

// The tensor fields of a physics as one list of degree-of-freedom blocks.
class PhyTensorFieldList {
public:
  // Nests the fields' layouts under physicsLayout (the first a child level, each later one after
  // its predecessor) and their components' layouts under each field; sizes and zeroes every
  // component's coefficients. Returns the end of the last field: the physics' dof count.
  static int numberDofs(std::vector<PhyTensorField>& fields, DofLayout& physicsLayout);
};

}  // namespace qb

// The link of an integration cell, a physics cell or a facet link to the element cell it belongs
// to: the element, interior or facet, the cell's position in the element's list and the element's
// position in its patch, with the mesh cells taken from the element. Polynomial-based fields: a
// scalar given as a polynomial in the spatial coordinates and time, its coefficients over a
// Cartesian polynomial basis whose last coordinate is time. Basis-order descriptions: the bases
// that a sub-configuration lists for its fields' directions. Field requests: which field values a
// physics is asked for, singly and as ordered sets. Polynomial fields of a load file, with the
// components they prescribe on boundaries, and their evaluation at points.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phybasis.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyElementAccess;
class PhyElementBaseInterior;
class PhyElementBaseFacet;

class IntCell2ElementInfo {
public:
  int locInPatch = -1;
  int locInElement = -1;
  bool elementInterior = true;
  PhyElementAccess* peb = nullptr;  // not owned
  newMesh::CellH geomCell;
  newMesh::CellH interiorGeomCell;
  // The facet geometry of the link has been matched with the integration cell, and the match is
  // perfect (the element facet and the integration cell coincide).
  bool facetMatched = false;
  bool facetMatchPerfect = false;
  bool isPerfectMatch() const { return facetMatched && facetMatchPerfect; }

  // Nulls both mesh cells, then as update.
  void set(int locInPatchIn, int locInElementIn, bool interior, PhyElementAccess* element);
  // Stores the four values; with an element the mesh cells are taken from its cell locInElement
  // (a position that is not one of its cells is fatal); without one they keep their values.
  void update(int locInPatchIn, int locInElementIn, bool interior, PhyElementAccess* element);
  // Positions -1, interior, no element; the mesh cells stay.
  void clear();
  // set(-1, -1, true, no element): no element and no mesh cells.
  void reset() { set(-1, -1, true, nullptr); }

  bool hasElement() const { return peb != nullptr; }
  bool isInterior() const { return elementInterior; }
  bool isFacet() const { return !elementInterior; }

  // The linked interior cell, or null for a facet link, a negative position or no element.
  PhyElementBaseInterior* getInteriorCell() const;
  // The linked facet cell, or null for an interior link, a negative position or no element.
  PhyElementBaseFacet* getFacetCell() const;
  // The interior cell of an interior link; for a facet link the interior cell the facet belongs
  // to. A link without an element or a position is fatal.
  PhyElementBaseInterior* getCellBase() const;
  // The facet index of a facet link in its interior cell; -1 for an interior link. A link
  // without an element or a position is fatal.
  int getFacetIndexBase() const;

private:
  // Fatal unless the link names an element and one of its cells.
  void checkLinkedCell(const char* operation) const;
};

// "locInPatch\t<n>\tlocInElement\t<n>\telementInterior\t<0|1>" and a line end, then
// "peb\t<address>\tids\t", the element's interior cell ids when it has one, and a line end.
std::ostream& operator<<(std::ostream& out, const IntCell2ElementInfo& link);

// Plain whitespace-separated reads (no comments) of the load files. A missing word stops with
// `failure`; a token that is not an int (double) is echoed and stops with the typed-read message.
std::string plainWord(std::istream& in, const char* failure);
template <class T>
T plainValue(std::istream& in);  // int and double

// Scratch of the point evaluations of polynomial fields. The caller keeps it between calls, so
// that evaluating at every integration point allocates nothing once the sizes have settled. A copy
// starts empty: the scratch is no part of its holder's value.
struct PolyFieldWorkspace {
  blitz::Array<VECTOR, 1> point;  // one point of the basis: spatial coordinates, then time
  std::vector<double> values;     // [function]
  std::vector<double> first;      // [function][coordinate]
  std::vector<double> second;     // [function][coordinate][coordinate]
  VECTOR gradient;
  VectorArray hessian;

  PolyFieldWorkspace() = default;
  PolyFieldWorkspace(const PolyFieldWorkspace&) {}
  PolyFieldWorkspace& operator=(const PolyFieldWorkspace&) { return *this; }
};

// A polynomial in space and time over a Cartesian basis; an element type of the tensor template.
class polyBasedField {
public:
  // One per basis function, in basis order. Copies share it; assignment copies it.
  VECTOR coefficients;
  PhyBasis basis;

  polyBasedField();
  // The tensor template's zero: the number is ignored.
  explicit polyBasedField(double);
  polyBasedField(const polyBasedField& src);
  polyBasedField& operator=(const polyBasedField& src);
  ~polyBasedField() = default;

  // "<word> order <word> <word> numCoef c0 c1 ...": a Cartesian basis over crdSpaceDim spatial
  // coordinates and time; coefficients beyond the basis size are read and dropped. Returns the order.
  int read(std::istream& in, int crdSpaceDim);
  // Value, gradient (spatial derivatives, then time) and Hessian at (x, t), in a spacetime run.
  // The forms without a workspace use one of their own.
  double value(const VECTOR& x, double t) const;
  void gradient(const VECTOR& x, double t, VECTOR& out) const;
  void hessian(const VECTOR& x, double t, VectorArray& out) const;
  double value(const VECTOR& x, double t, PolyFieldWorkspace& work) const;
  // out is resized only when its length differs from the basis dimension.
  void gradient(const VECTOR& x, double t, VECTOR& out, PolyFieldWorkspace& work) const;
  void hessian(const VECTOR& x, double t, VectorArray& out, PolyFieldWorkspace& work) const;

  // Element arithmetic the tensor template asks for; fields have none.
  [[noreturn]] polyBasedField operator+(const polyBasedField& o) const;
  [[noreturn]] polyBasedField operator-(const polyBasedField& o) const;
};

// Products with numbers and sign changes of fields do not exist.
[[noreturn]] void polyBasedFieldNotImplemented();

// Terms "c X0^a X1^b T^e " joined by " + " before a coefficient that is not negative; no line end.
std::ostream& operator<<(std::ostream& out, const polyBasedField& field);

extern template class vTensor<polyBasedField>;

// The polynomial basis of one direction of a field: its dimension, BasisType number, order, largest
// order and starting order (-1: none). A description made by growing a list takes these defaults;
// clear() gives the all-zero description of a sub-configuration's own member.
struct PhyBasisOrderDesc {
  int dim = -1;
  int type = 0;
  int maxP = -1;
  int startP = -1;
  int order = 0;

  void clear();
  // startP when it is set and the run starts elements from their starting orders, else order.
  int getStartOrder() const;
};

bool operator==(const PhyBasisOrderDesc& a, const PhyBasisOrderDesc& b);

// Plain words up to "}": "dim", "type", "order", "maxP" and "startP" each take an int; the opening
// "{" is skipped, any other word is skipped with a note on the error stream.
std::istream& operator>>(std::istream& in, PhyBasisOrderDesc& desc);
// "{\tdim\t<n>\ttype\t<n>\torder\t<n>\tmaxP\t<n>\tstartP\t<n>\t}\t".
std::ostream& operator<<(std::ostream& out, const PhyBasisOrderDesc& desc);

// The basis of the spatial base (entry 0, "Base") and, when extruded is 1, of the extrusion
// direction (entry 1, "Extr").
struct PhyBasisOrderDescPair {
  int extruded = 0;
  std::vector<PhyBasisOrderDesc> descriptions = std::vector<PhyBasisOrderDesc>(1);
};

// Plain words up to "}": "Base" and "Extr" each take a description block; "Extr" adds entry 1 and
// sets the flag. The opening "{" is skipped, any other word is skipped with a note.
std::istream& operator>>(std::istream& in, PhyBasisOrderDescPair& pair);
// "{\tBase\t<desc>", then "\tExtr\t<desc>" when extruded, then "\t}\t".
std::ostream& operator<<(std::ostream& out, const PhyBasisOrderDescPair& pair);

// One field value asked of a physics: the field and computation kind, the side of the cell it is
// taken on (e_Index), its kind rT (an onOffT number; partial stands for two values), the
// sub-configuration that answers it (-1 none) and whether it is printed.
struct FieldRequest {
  int rT = oo_off;
  int e_Index = -4;
  PhyFldC pfc{0, 0};
  int subconfigIndex = -1;
  bool printVal = true;

  FieldRequest() = default;
  FieldRequest(int phyFIn, int compTIn, int eIndex, int rTIn, int subconfigIndexIn);

  // 2 values for a partial request, else 1.
  int width() const { return rT == oo_partial ? 2 : 1; }
};

bool operator==(const FieldRequest& a, const FieldRequest& b);

// Resets the request, then reads "{ rT <n> e_Index <n> printVal <0|1> pfc <key> subconfigIndex <n>
// }" in plain words, keys in any order. Only the first character of the opening word must be "{";
// a word beginning with "}" closes; any other word stops.
std::istream& operator>>(std::istream& in, FieldRequest& request);

// Requests in order, with the number of values they give and their combined kind.
struct FieldRequestSet {
  std::vector<FieldRequest> requests;
  int numRequests = 0;
  int numValues = 0;
  // The first request's kind, folded with each further one; the set's frame value.
  onOffT rT = oo_off;

  void add(const FieldRequest& request);
  // Replaces the set: a name word and a count (comments skipped), then per request a label word
  // and its block. A request that names no field (phyF 0) asks for defaultPhyF. With no requests
  // rT keeps its value.
  void read(std::istream& in, int defaultPhyF);
};

// Polynomial tensor fields read from a load file, and per boundary descriptor (keyed by its first
// flag) which components of which field values they prescribe and whether in local coordinates.
class PolyFields {
public:
  int numFields = 0;
  std::vector<vTensor<polyBasedField>> fields;
  std::map<GPDescriptor, std::map<PhyFldC, vTensor<int>>> bc_flags;
  std::map<GPDescriptor, bool> bc_localCrd;
  // The size of every index of every tensor of the record.
  int squareTensorDim = 0;
  int crdSpaceDim = 0;
  int maxOrder = 0;

  explicit PolyFields(int crdSpaceDimIn)
      : squareTensorDim(crdSpaceDimIn), crdSpaceDim(crdSpaceDimIn) {}

  // Evaluations of field `index` at the point x (crdSpaceDim coordinates) and time t, for a
  // spacetime run. Components whose flat numbers are in zeroSet give zeros and are not evaluated.
  // Results are reshaped only when their shape changes; nothing is allocated once they have
  // their shapes. One record is not evaluated from two threads at once (it keeps the scratch).
  //
  // out: the field's shape, each component's value.
  void value(vTensor<double>& out, const VECTOR& x, double t, int index,
             const std::set<int>& zeroSet) const;
  // The spatial gradient (the derivative index last) and the time derivative.
  void firstDerivatives(vTensor<double>& gradient, vTensor<double>& timeDerivative,
                        const VECTOR& x, double t, int index, const std::set<int>& zeroSet) const;
  // As firstDerivatives, and the curl of the vector field whose gradient that is.
  void firstDerivativesAndCurl(vTensor<double>& gradient, vTensor<double>& curl,
                               vTensor<double>& timeDerivative, const VECTOR& x, double t,
                               int index, const std::set<int>& zeroSet) const;
  // Second derivatives of a scalar or vector field: space-space (symmetric in the two derivative
  // indices), space-time and time-time.
  void secondDerivatives(vTensor<double>& spaceSpace, vTensor<double>& spaceTime,
                         vTensor<double>& timeTime, const VECTOR& x, double t, int index,
                         const std::set<int>& zeroSet) const;

private:
  // The field at index; stops when the index or the length of x is not one of the record's.
  const vTensor<polyBasedField>& checkedField(int index, const VECTOR& x) const;

  // Scratch of the evaluations; a copy of the record starts with its own.
  struct Scratch {
    PolyFieldWorkspace poly;
    vTensorDims baseDims;
    vTensorDims ddxDims;

    Scratch() = default;
    Scratch(const Scratch&) {}
    Scratch& operator=(const Scratch&) { return *this; }
  };
  mutable Scratch scratch_;
};

// Reads a load file: label-value pairs in plain words. Entries whose indices fall outside
// squareTensorDim (above or below) are read and dropped.
std::istream& operator>>(std::istream& in, PolyFields& record);

}  // namespace qb

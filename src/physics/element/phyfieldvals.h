// The holders of the field values of an integration point: the value and derivative maps of each
// side (PhySideFields), one frame of them (PhyElementFields), the point's holder with both frames
// and its cell data (PhyFieldVals), the per-cell field lists of an element and the text of the
// PhyFldC-keyed maps.
//
// Elements, patches, cells and the point's geometry are borrowed: a holder never deletes them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include <blitz/array.h>

#include "common/commongp_classes.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "common/smallrecords.h"
#include "common/vectortype.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyfldcmap.h"
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyElementBase;
class PhyGeomInterface;
struct FEMTerm;
class PhyIntCellBASE;
class PhyPatch;
class ptCoords;

// The side of a frame that supplies a value: k >= 0 is facet slot k; eItself stands for the side
// of the element that owns the field and is resolved by the caller before a block is read.
enum e_IndexValue : int { eInteriorI = -1, eJumpI = -2, eAveI = -3, eItself = -4 };

using PhyFldCValueMap = PhyFldCKeyedMap<vTensor<double>>;
using PhyFldCDValueMap = PhyFldCKeyedMap<dTensor>;

// "\nsz\t", the count and a line end; per entry the key, " -> \n\t", the tensor (or "NULLTENSOR"
// when it is empty) and a line end.
std::ostream& operator<<(std::ostream& out, const PhyFldCValueMap& values);
std::ostream& operator<<(std::ostream& out, const PhyFldCDValueMap& values);

// Compares the components of key's tensor in F with those of P under the tolerance (areClose);
// with print, writes "<field> <computation type>\t" and "| f | p |\t" per component (" XX" before
// the closing bar where they differ). A key missing from either map writes both maps to standard
// output and stops; a P tensor with fewer components than F's stops. True when all agree.
bool compareFieldValueMaps(const PhyFldC& key, const PhyFldCValueMap& F, const PhyFldCValueMap& P,
                           double tolerance, std::ostream& out, bool print);

// Writes "<field> <computation type>\t" and each component of key's tensor in F followed by a tab;
// a missing key stops. Values of the boundary curvature keep run-wide extremes and a count; with
// the debug switch on, new extremes and every hundredth summary go to standard output.
void printFieldValueMap(const PhyFldC& key, const PhyFldCValueMap& F, std::ostream& out);

// The run-wide state of printFieldValueMap (reset with every run).
struct FieldValueMapExtremes {
  double minimum = 1e100;
  double maximum = -1e100;
  long long count = 0;
};
const FieldValueMapExtremes& fieldValueMapExtremes();
// Its standard-output lines, off by default: the printer runs per point.
void setFieldValueMapDebugLines(bool on);

// The values of one side of a point and their derivatives with respect to the interior element
// (eDValDeI) and to each facet element k (eDValDeF[k]).
struct PhySideFields {
  PhyFldCValueMap eVals;
  PhyFldCDValueMap eDValDeI;
  std::vector<PhyFldCDValueMap> eDValDeF;
  int numFElements = 0;

  PhySideFields() = default;
  // Copies own their storage: no tensor or derivative row is shared with the source.
  PhySideFields(const PhySideFields& src);
  PhySideFields& operator=(const PhySideFields& src);
  PhySideFields(PhySideFields&&) = default;
  PhySideFields& operator=(PhySideFields&&) = default;

  // numFElements = n; the value and interior-derivative maps emptied; eDValDeF resized to t maps
  // (maps that stay keep their entries).
  void init(int n, int t);

  // Presence tests of one derivative entry: with respect to the interior element (eDValDeI) or to
  // facet element k (eDValDeF[k]; a set that does not exist holds nothing). An entry is present
  // when its state is not 0 or it holds a tensor. found (when given) receives the present entry,
  // or null. None of them inserts an entry.
  bool hasDValueInterior(const PhyFldC& key, const dTensor** found = nullptr) const;
  bool hasDValueInterior(const PhyFldC& key, dTensor** found);
  bool hasDValueFacetDep(const PhyFldC& key, int k, const dTensor** found = nullptr) const;
  bool hasDValueFacetDep(const PhyFldC& key, int k, dTensor** found);
  bool hasDValueInteriorByIds(int phyF, int cT, const dTensor** found = nullptr) const;
  bool hasDValueInteriorByIds(int phyF, int cT, dTensor** found);
  bool hasDValueFacetDepByIds(int phyF, int cT, int k, const dTensor** found = nullptr) const;
  bool hasDValueFacetDepByIds(int phyF, int cT, int k, dTensor** found);

  // Finds key's value (request.first) and its derivative of the set eDeFIndex (request.second;
  // -1 the interior element, k >= 0 facet element k; any other set stops). value and derivative
  // receive the present entries (null otherwise); missing tells which asked part is absent. True
  // when nothing asked for is missing. Nothing is inserted.
  bool lookupValDVal(const PhyFldC& key, int eDeFIndex, const FlagPair& request,
                     vTensor<double>*& value, dTensor*& derivative, FlagPair& missing);
};

// One frame of the values of a point: the interior side, one side per facet slot, the jumps and
// the averages with their derivatives per facet element.
struct PhyElementFields {
  PhySideFields eI;
  std::vector<PhySideFields> eF;
  bool bInterior = false;
  PhyFldCValueMap delValF;                // jumps
  std::vector<PhyFldCDValueMap> DdelValF; // jump derivatives, one map per facet element
  PhyFldCValueMap aveValF;                // averages
  std::vector<PhyFldCDValueMap> DaveValF; // average derivatives, one map per facet element
  int numFTotal = 0;
  int numFElements = 0;

  PhyElementFields() = default;
  // Copies own their storage, as PhySideFields copies do.
  PhyElementFields(const PhyElementFields& src);
  PhyElementFields& operator=(const PhyElementFields& src);
  PhyElementFields(PhyElementFields&&) = default;
  PhyElementFields& operator=(PhyElementFields&&) = default;

  // numFElements = n, numFTotal = t, bInterior = b; eI and t facet slots set up with
  // PhySideFields::init(n, t); with t > 0 both derivative lists get n maps; jumps and averages
  // emptied.
  void init(int n, int t, bool b);

  // The value map of a side: eInteriorI eI, k >= 0 slot k, eJumpI the jumps, eAveI the averages;
  // any other side stops with "invalid e_Index!".
  const PhyFldCValueMap& valueMapAt(int e_Index) const;
  // True when key's value at e_Index is present (held and not an empty tensor).
  bool hasValue(const PhyFldC& key, int e_Index) const;

  // Whether key is present at e_Index for the request (first: the value, second: its
  // derivatives). Derivatives count as present when every dependency set holds them: with
  // onlyFunctionOfPhysics, only the set of the side's own element (the interior element for
  // eInteriorI, facet element k for slot k); otherwise the interior element's set (when the cell
  // has one) and the set of every facet element, and for jumps and averages every facet element's
  // set of the block. A jump or average derivative of a scalar field is present when its row has
  // a range; of any other field when its state is not 0 or it holds a tensor. Inserts nothing.
  bool ComputedValDVal(const PhyFldC& key, int e_Index, const FlagPair& request,
                       bool onlyFunctionOfPhysics) const;

  // The side's lookup (PhySideFields::lookupValDVal) on eI (eInteriorI) or slot k; jumps,
  // averages and any other side stop with "invalid e_Index!".
  bool lookupValDVal(const PhyFldC& key, int e_Index, int eDeFIndex, const FlagPair& request,
                     vTensor<double>*& value, dTensor*& derivative, FlagPair& missing);
};

// The text of a side and of a frame.
std::ostream& operator<<(std::ostream& out, const PhySideFields& side);
// Stops with "(dat.numFTotal != dat.eF.size())!" when the slots do not match their count.
std::ostream& operator<<(std::ostream& out, const PhyElementFields& fields);

// The field values of one point of an integration cell (or of an element interior alone).
class PhyFieldVals {
public:
  std::map<PhyFldC, vTensor<int>> bcFlagVals; // boundary-condition flags of the point
  PhyElementFields cVal;                      // global frame
  PhyElementFields rVal;                      // local (rotated) frame
  blitz::Array<double, 2> localCoordBasis;
  PhyGeomInterface* gProp = nullptr;          // borrowed
  FacetCrdFlags crdFlags;
  BndryFT bndryT = noneBndryT;
  blitz::Array<double, 1> reflectionVals;
  PhyElementBase* peInterior = nullptr;       // borrowed
  std::vector<PhyElementBase*> peFacet;       // borrowed
  PhyPatch* pPatch = nullptr;                 // borrowed: the patch of the first element
  PhyCellType cellT;
  GPDescriptor desc;
  std::vector<PhyFldC> avePfCs;
  bool bcForcesRiemannStar = false;
  bool validAve2Star = false;
  bool validRiemann2Star = false;
  bool simpleRiemann = false;
  bool bStar = false;
  bool bRiemann = false;
  std::vector<blitz::Array<bool, 1>> bPPRiemann;
  // Work lists of the reaction star values (per sub-configuration) and two scratch lists.
  std::vector<std::vector<double>> reactionWork;
  std::vector<double> scratchA;
  std::vector<double> scratchB;

  // No element, empty value sets, cell kind none.
  PhyFieldVals() = default;
  // The holder of an element interior: cell kind interiorT, cVal with no facet slots and bInterior
  // set, a copy of the descriptor, and the run's count of work lists (reactionWork).
  PhyFieldVals(PhyElementBase* element, const GPDescriptor& descriptor);
  // The holder of a point of an integration cell: the defaults, then initForPoint.
  PhyFieldVals(PhyIntCellBASE* cell, ptCoords* point);

  // Copies own their tensors, derivative rows and arrays; borrowed pointers are copied as such.
  PhyFieldVals(const PhyFieldVals& src);
  PhyFieldVals& operator=(const PhyFieldVals& src);
  PhyFieldVals(PhyFieldVals&&) = default;
  // Takes src's arrays by reference (a blitz assignment would not resize them).
  PhyFieldVals& operator=(PhyFieldVals&& src);
  ~PhyFieldVals() = default;

  // Sets the holder up for a point of a cell; not available yet (stops naming it).
  void initForPoint(PhyIntCellBASE* cell, ptCoords* point);

  // PhyElementFields::ComputedValDVal in the frames of the selector (0 cVal, 1 rVal, any other
  // both, cVal first); false as soon as one frame answers false. On an inflow cell slot 1 holds
  // the inflow data, values only: its derivatives are never asked for.
  bool ComputedValDVal(const PhyFldC& key, int e_Index, int frames, const FlagPair& request,
                       bool onlyFunctionOfPhysics) const;
  // Whether key's value at e_Index is present in rVal (frame 1) or cVal (any other frame).
  bool hasFieldValue(const PhyFldC& key, int e_Index, int frame) const;

  // The filtered value (f, F01) from the value (f, c) at e_Index, in the frames of the selector;
  // flags tells whether derivatives follow. Not available yet: stops, naming itself.
  void filterValue(phyF f, compT c, int e_Index, const FlagPair& flags, int frames);
  // Copies (f, c) at e_Index from cVal into rVal, rotating it unless noRotation. Not available
  // yet: stops, naming itself.
  void copyCart2Rotated(phyF f, compT c, int e_Index, const FlagPair& request, bool noRotation);

  // ---- weak-form terms at the point ----
  // Each adds one term into the cell's local residual and, when request.second is set, the
  // derivative of that contribution with respect to the elements' coefficients into the cell's
  // stiffness blocks. f is the term's coefficient, w the point's quadrature weight. The field is
  // read from the block the term's e_IndexField names; the weight's basis values from the side
  // being integrated. Derivative entries reach the stiffness only when full (state 2).
  //
  // Interior terms: c = f w omega2Alpha; into resI, stiffII and stiffIF[k].
  void addTerm_Omega(PhyIntCellBASE& cell, const FEMTerm& term, double f, double w,
                     const FlagPair& request);
  // Inflow and outflow facets (one element, side 0, global frame only): c = f w sdt, or the
  // spatial normal contracted by the term's product; into resF[0] and stiffFF[0][0].
  void addOneSidedTerm_sdt(PhyIntCellBASE& cell, const FEMTerm& term, double f, double w,
                           const FlagPair& request);
  void addOneSidedTerm_sdx(PhyIntCellBASE& cell, const FEMTerm& term, double f, double w,
                           const FlagPair& request);
  // Interior and boundary facets, side a: into resF[a], stiffFI[a] and stiffFF[a][k]. In the
  // rotated frame the normal is sdxn along the first local axis.
  void addTwoSidedTerm_sdt(PhyIntCellBASE& cell, int a, const FEMTerm& term, double f, double w,
                           const FlagPair& request);
  void addTwoSidedTerm_sdx(PhyIntCellBASE& cell, int a, const FEMTerm& term, double f, double w,
                           const FlagPair& request);

private:
  // The residual of an sdx term by its product kind (normal of facet `side`; the rotated form
  // with rotated).
  void updateResidual_sdxProduct(VECTOR& R, const dTensor& weight, const vTensor<double>& v,
                                 const FEMTerm& term, int side, bool rotated, bool oneSided,
                                 double c);
  // One-sided stiffness: facet element 0's derivative of key in sets, into stiffFF[0][0].
  void updateStiffnessFacet_sdt(PhyIntCellBASE& cell, const dTensor& weight,
                                const std::vector<PhyFldCDValueMap>& sets, const PhyFldC& key,
                                double c);
  void updateStiffnessFacet_sdx(PhyIntCellBASE& cell, const dTensor& weight,
                                const std::vector<PhyFldCDValueMap>& sets, const PhyFldC& key,
                                const FEMTerm& term, double c);
  // Two-sided and interior stiffness of key: interiorSet (null when the block has none) and the
  // facet elements' sets; with fieldOnly only the set of the side's own element.
  void updateStiffnessSide_sdt(PhyIntCellBASE& cell, int a, const dTensor& weight,
                               const PhyFldCDValueMap* interiorSet,
                               const std::vector<PhyFldCDValueMap>& sets, const PhyFldC& key,
                               double c, bool fieldOnly);
  void updateStiffnessSide_sdx(PhyIntCellBASE& cell, int a, const dTensor& weight,
                               const PhyFldCDValueMap* interiorSet,
                               const std::vector<PhyFldCDValueMap>& sets, const PhyFldC& key,
                               const FEMTerm& term, bool rotated, double c, bool fieldOnly);
  void updateStiffness_Omega(PhyIntCellBASE& cell, const dTensor& weight,
                             const PhyFldCDValueMap* interiorSet,
                             const std::vector<PhyFldCDValueMap>& sets, const PhyFldC& key,
                             double c, bool fieldOnly);

  // Star (or source) minus field of the current term, and the spatial normal of its facet: kept
  // so that a warm holder adds terms without allocating.
  vTensor<double> termDifference_;
  VECTOR termNormal_;
};

// The elements (with their ids), the cell data, the star switches, the local frame and the
// geometry, then both frames of values. Boundary-condition flags, the patch and the work lists
// are not written.
std::ostream& operator<<(std::ostream& out, const PhyFieldVals& values);

// The fields an element computes on one facet integration cell.
struct facetCellFieldList {
  PhyElementBase* element = nullptr;  // borrowed
  int cellIndex = -1;
  std::vector<PhyFldC> fields;

  facetCellFieldList() = default;
  facetCellFieldList(PhyElementBase* element, int cellIndex, const std::vector<PhyFldC>& fields);
};

// The fields an element computes on one interior integration cell, and per physics of the element
// its (phyF, compT) pairs on that cell followed by (phyF, DT) for each of them.
struct interiorCellFieldLists {
  PhyElementBase* element = nullptr;  // borrowed
  int cellIndex = -1;
  std::vector<PhyFldC> fields;
  std::vector<std::vector<PhyFldC>> physicsFields;

  interiorCellFieldLists() = default;
  // pairsPerPhysics[i]: the pairs of physics i on the cell.
  interiorCellFieldLists(PhyElementBase* element, int cellIndex, const std::vector<PhyFldC>& fields,
                         const std::vector<std::vector<PhyFldC>>& pairsPerPhysics);
};

}  // namespace qb

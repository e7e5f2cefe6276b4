// The holders of the field values of an integration point: the value and derivative maps of each
// side (PhySideFields), one frame of them (PhyElementFields), the point's holder with both frames
// and its cell data (PhyFieldVals), the per-cell field lists of an element and the text of the
// PhyFldC-keyed maps.
//
// Elements, patches, cells and the point's geometry are borrowed: a holder never deletes them.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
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
struct CellBasisValues;
struct PhyFldCComponent;
struct ValDValReq;
class SLInterfaceStarData;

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

  // numFElements = n; eDValDeF resized to t maps; every map emptied (its nodes kept).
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

  // ---- scaled entries ----
  // target := x source (setFieldValueScaled) or f source with f the scalar value of factor
  // (setFieldValueScaledByField) on this side: the value when request.first, the derivatives when
  // request.second. Derivatives go to the interior-element set and every facet-element set below
  // numFElements; with singleDependency only to the set of the side's own element (e_Index -1 the
  // interior set, k >= 0 facet set k). A source or factor without a value stops.
  void setFieldValueScaled(const PhyFldC& target, double x, const PhyFldC& source,
                           const FlagPair& request, int e_Index, bool singleDependency);
  void setFieldValueScaledByField(const PhyFldC& target, const PhyFldC& factor,
                                  const PhyFldC& source, const FlagPair& request, int e_Index,
                                  bool singleDependency);
  // In one dependency set (interior, or facet element k): target := x source's derivative when it
  // is present, else zero (state 1).
  void scaledDValueInterior(const PhyFldC& target, double x, const PhyFldC& source);
  void scaledDValueFacetDep(const PhyFldC& target, double x, const PhyFldC& source, int k);
  // In one dependency set: the derivative of s T for the scalar field `scalar` (value s,
  // derivative S) and the field `tensor` (value T, derivative dT): s dT + T S, where an absent or
  // zero part drops out; both absent leaves the target untouched, both zero makes it zero.
  void productDValueInterior(const PhyFldC& target, const PhyFldC& scalar, const PhyFldC& tensor);
  void productDValueFacetDep(const PhyFldC& target, const PhyFldC& scalar, const PhyFldC& tensor,
                             int k);

  // The regularized copy (f, F01) of the value (f, c): BDM values (field 18) through the unit
  // clamp scaled to 0.95, any other field through row 5 of the run's splice table. With
  // flags.second, every derivative set holding the source gets the source rows times the
  // component's slope, rows of slopes below 1e-10 in magnitude emptied.
  void filterValue(phyF f, compT c, const FlagPair& flags);
};

// Scratch of a frame's electromagnetic auxiliary computations: the unscaled copies of the four
// material blocks and whether the point's factors were applied (cleared by init at every point).
struct PhyAuxTensorHolder {
  std::array<vTensor<double>, 4> tensors;
  bool flag = false;
};

// One block of a frame as the accessors hand it out: its value map and its derivative sets. The
// jump and average blocks have no interior-element set (eDValDeI null).
struct PhyFieldsBlock {
  PhyFldCValueMap* eVals = nullptr;
  PhyFldCDValueMap* eDValDeI = nullptr;
  std::vector<PhyFldCDValueMap>* eDValDeF = nullptr;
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
  // Empty until ensureAuxTensorHolders; copies get holders of their own.
  std::vector<std::unique_ptr<PhyAuxTensorHolder>> auxTensorHolders;

  PhyElementFields();
  // Copies own their storage, as PhySideFields copies do.
  PhyElementFields(const PhyElementFields& src);
  PhyElementFields& operator=(const PhyElementFields& src);
  PhyElementFields(PhyElementFields&&) noexcept;
  PhyElementFields& operator=(PhyElementFields&&) noexcept;
  ~PhyElementFields();

  // numFElements = n, numFTotal = t, bInterior = b; eI and t facet slots set up with
  // PhySideFields::init(n, t); with t > 0 both derivative lists get n maps. Every map of the frame
  // is emptied, the derivative sets included, so that nothing of an earlier point counts as
  // present; the maps keep their nodes for the next point.
  void init(int n, int t, bool b);
  // Two fresh holders unless there are exactly two.
  void ensureAuxTensorHolders();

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

  // ---- access (a missing entry is created empty) ----
  // The block of e_Index: -1 eI, k >= 0 slot k, -2 the jumps, -3 the averages; else "invalid
  // e_Index!".
  PhyFieldsBlock atIndex(int e_Index);
  vTensor<double>& getFieldValue(const PhyFldC& key, int e_Index);
  // The derivative of key at e_Index in the set eDeFIndex (-1 the interior element, j >= 0 facet
  // element j); jumps and averages have only facet sets.
  dTensor& getFieldDValue(const PhyFldC& key, int e_Index, int eDeFIndex);
  PhyFldCDValueMap& getDValueMap(int e_Index, int eDeFIndex);
  // Whether the value map of the block holds key (nothing created); found receives the entry.
  bool findFieldValue(const PhyFldC& key, int e_Index, vTensor<double>*& found);

  // ---- scaled entries on the side e_Index (-1 or a facet slot) ----
  void setFieldValueScaledAt(const PhyFldC& target, double x, const PhyFldC& source,
                             const FlagPair& request, int e_Index, bool singleDependency);
  void setFieldValueScaledByFieldAt(const PhyFldC& target, const PhyFldC& factor,
                                    const PhyFldC& source, const FlagPair& request, int e_Index,
                                    bool singleDependency);

  // ---- derivatives of linear combinations ----
  // The derivative row of target's component := sum of weights[i] times source i's row, all
  // sources on the target's side (their own e_Index is not read); the target's e_Index -4 means
  // eDefault. Only the set of the side's own element is written. A source without a derivative
  // on that side stops; zero sources add nothing, and with none left the target is untouched.
  void setDValueComponentCombination(const PhyFldCComponent& target,
                                     const std::vector<PhyFldCComponent>& sources,
                                     const std::vector<double>& weights, int eDefault);
  // Several targets over one source list, target t weighing source i by
  // weights[t * numSources + i]: each target gets what the call above gives it alone, in the
  // order listed, while the sources' rows on a target's side are found once for the targets of
  // that side (again for each target when a target's field is also a source's).
  void setDValueComponentCombinations(const PhyFldCComponent* targets, int numTargets,
                                      const PhyFldCComponent* sources, const double* weights,
                                      int numSources, int eDefault);
  // The same with each source on its own side (-4: eDefault): every dependency set of the target
  // (the interior element's, each facet element's) becomes the weighted sum of the sources' full
  // rows in that set; a set no source contributes to is untouched. A jump or average target stops
  // on any interior dependency.
  void setDValueComponentCombinationAcrossSides(const PhyFldCComponent& target,
                                                const std::vector<PhyFldCComponent>& sources,
                                                const std::vector<double>& weights,
                                                int eDefault);
  // Several targets over one list of sources, target t weighing source i by
  // weights[t * numSources + i]: each target gets what the call above gives it alone, in the
  // order listed, while the sources' derivative rows are found once for all targets (again for
  // each target when a target's field on its side is also a source's, whose rows it may change).
  void setDValueComponentCombinationsAcrossSides(const PhyFldCComponent* targets, int numTargets,
                                                 const PhyFldCComponent* sources,
                                                 const double* weights, int numSources,
                                                 int eDefault);
  // The whole-tensor form (component indices not read, no -4 replacement).
  void setDValueLinearCombination(const PhyFldCComponent& target,
                                  const std::vector<PhyFldCComponent>& sources,
                                  const std::vector<double>& weights);

  // ---- jumps and averages (a present value is never recomputed) ----
  // Jump: slot 1 minus slot 0, on exactly two slots. Average: every slot weighed 1/numFTotal.
  void computeJumpValue(const PhyFldC& key);
  void computeJumpDValue(const PhyFldC& key);
  void computeAverageValue(const PhyFldC& key);
  void computeAverageDValue(const PhyFldC& key);

  // ---- sums of fields on one side ----
  // For every field f of the list: (f, targetCT) at e_Index := (f, baseCT) + w (f, addedCT).
  // Values only: a derivative request stops.
  void transferSingleScaled(const std::vector<phyF>& fields, int e_Index, const FlagPair& request,
                            double w, compT targetCT, compT baseCT, compT addedCT);

  // The regularized copy of (f, c) on eI (-1) or a facet slot; other sides stop.
  void filterValue(phyF f, compT c, int e_Index, const FlagPair& flags);

  // Lists of the derivative combinations, kept between calls (a copy starts without them).
  struct CombinationScratch;

private:
  std::unique_ptr<CombinationScratch> scratch_;
  CombinationScratch& scratch();

public:
  // ---- transfers between the blocks of this frame (phyfieldvaltransfers.cpp) ----
  // Requests: first moves values, second moves derivatives. Targets are the interior (-1) or a
  // facet slot; bases also the jumps (-2) and averages (-3). Other sides stop.
  //
  // Entry target[i] of block e_IndexTarget shares the entry base[i] of block e_IndexBase: the
  // value's components (a change in place is seen through both) and every present derivative set
  // (the interior element's only when the frame has one and the base is a side).
  void Transfer_FldsC_Base_Target(const std::vector<PhyFldC>& base,
                                  const std::vector<PhyFldC>& target, int e_IndexBase,
                                  int e_IndexTarget, const FlagPair& request);
  // One component: the target value's component at its indices takes the base's number; each
  // present derivative set's target row shares the base row. Both tensors must already exist.
  void Transfer_FldsC_Base_Target_Desc(const PhyFldCComponent& base,
                                       const PhyFldCComponent& target, const FlagPair& request);
  // target[i] = base[i] + sum over lists j of coefficients[j] times the base block's value of
  // addedTerms[j][i] (entries of field 0 add nothing), in new storage; derivatives shared from the
  // base only. e_IndexAddedTerms must be e_IndexBase.
  void Transfer_FldsC_Base_TargetOnlyReferenceShapes(
      const std::vector<PhyFldC>& base, const std::vector<std::vector<PhyFldC>>& addedTerms,
      const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget,
      int e_IndexAddedTerms, const FlagPair& request, const std::vector<double>& coefficients);
  // The same, refusing a derivative request: added terms carry no derivatives.
  void Transfer_FldsC_Base_TargetAddedTerms(
      const std::vector<PhyFldC>& base, const std::vector<std::vector<PhyFldC>>& addedTerms,
      const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget,
      int e_IndexAddedTerms, const FlagPair& request, const std::vector<double>& coefficients);
};

// The text of a side and of a frame.
std::ostream& operator<<(std::ostream& out, const PhySideFields& side);
// Stops with "(dat.numFTotal != dat.eF.size())!" when the slots do not match their count.
std::ostream& operator<<(std::ostream& out, const PhyElementFields& fields);

// A record of the advection-diffusion-reaction route kept by a point holder. The route's library
// defines the records and installs the factory that makes them; this library only keeps them.
class PhyReactionRecord {
public:
  virtual ~PhyReactionRecord() = default;
  // An independent record of the same kind (a copy of the holder gets its own).
  virtual std::unique_ptr<PhyReactionRecord> clone() const = 0;
};

enum class PhyReactionRecordKind { side, pair };
using PhyReactionRecordFactory = std::unique_ptr<PhyReactionRecord> (*)(PhyReactionRecordKind);
// Installed at start-up by the route's library (null removes it; the process reset too).
void setReactionRecordFactory(PhyReactionRecordFactory factory);
PhyReactionRecordFactory reactionRecordFactory();

// Per sub-configuration index: the interior side record, the records of facet sides 0 and 1, and
// the star pair. Empty while no factory is installed.
struct PhyReactionRecordLists {
  std::vector<std::unique_ptr<PhyReactionRecord>> interior, side0, side1, pairs;

  PhyReactionRecordLists() = default;
  PhyReactionRecordLists(const PhyReactionRecordLists& src);
  PhyReactionRecordLists& operator=(const PhyReactionRecordLists& src);
  PhyReactionRecordLists(PhyReactionRecordLists&&) noexcept = default;
  PhyReactionRecordLists& operator=(PhyReactionRecordLists&&) noexcept = default;

  int size() const { return static_cast<int>(pairs.size()); }
  bool empty() const { return pairs.empty(); }
  // count records of each kind; lists of that count already are kept as they are.
  void ensure(int count);
};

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
  PhyIntCellBASE* intCell = nullptr;          // borrowed: the integration cell of the point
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
  // The advection-diffusion-reaction records, one of each kind per sub-configuration of the
  // run's reaction set, reused from point to point; and two scratch lists.
  PhyReactionRecordLists reactionRecords;
  std::vector<double> scratchA;
  std::vector<double> scratchB;

  // No element, empty value sets, cell kind none.
  PhyFieldVals() = default;
  // The holder of an element interior: cell kind interiorT, cVal with no facet slots and bInterior
  // set, a copy of the descriptor, and the run's count of reaction record lists.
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

  // Sets the holder up for a point of a cell: the point's geometry (frame flags, local frame),
  // the cell's kind, descriptor, elements and star settings, and both frames sized for the cell
  // (rVal only on interiorT and boundaryT cells with a local frame). Inflow and boundary cells
  // get one facet slot more than facet elements, for the data no patch element owns. Storage of
  // the previous point is kept. No point stops.
  void initForPoint(PhyIntCellBASE* cell, ptCoords* point);

  // The frames a stage computes in (0 Cartesian, 1 rotated, 2 both), combined over the physics
  // of the cell's elements; a rotated-only choice, and a Cartesian-only one on a reflecting
  // boundary, give both.
  int getRotationMode(int intS) const;
  // The (values, derivatives) request of a stage: the patch's pair, (true, true) in PreAssembly.
  FlagPair getStageComputeFlags(int intS) const;
  // -1 on a vertical facet; else 1 when the time component of side's facet normal is positive,
  // 0 otherwise.
  int getTimeNormalSign(int side) const;

  // ---- access (frame 0 cVal, any other rVal; missing entries are created empty) ----
  PhyFieldsBlock getElementFields(int e_Index, int frame);
  vTensor<double>& getFieldValue(phyF f, compT c, int e_Index, int frame);
  dTensor& getFieldDValue(phyF f, compT c, int e_Index, int eDeFIndex, int frame);

  // ---- scaled entries (frames: 0 cVal, 1 rVal, any other both) ----
  void setFieldValueScaled(int frames, const PhyFldC& target, double x, const PhyFldC& source,
                           const FlagPair& request, int e_Index, bool singleDependency);
  // target := factor source on the side e_Index, the factor first computed by the side's element
  // where it is missing. The _F7 form takes the density (field 7, Val) as the factor.
  void computeIfMissing(ptCoords& crds, CellBasisValues& basisShapes, const PhyFldC& target,
                        const PhyFldC& factor, const PhyFldC& source, const FlagPair& request,
                        int e_Index, int frames, bool singleDependency);
  void computeIfMissing_F7(ptCoords& crds, CellBasisValues& basisShapes, const PhyFldC& target,
                           const PhyFldC& source, const FlagPair& request, int e_Index,
                           int frames, bool singleDependency);

  // ---- algebra on both frames ----
  void transferSingleScaled(int frames, const std::vector<phyF>& fields, int e_Index,
                            const FlagPair& request, double w, compT targetCT, compT baseCT,
                            compT addedCT);
  // The outside value (slot 1) of a reflecting boundary in the local frame: slot 0 mirrored by
  // the reflection values; a present value is kept. The derivative form mirrors slot 0's
  // derivatives where slot 1's are not full.
  void computeReflectionValue(const PhyFldC& key);
  void computeReflectionDValue(const PhyFldC& key);

  // PhyElementFields::ComputedValDVal in the frames of the selector (0 cVal, 1 rVal, any other
  // both, cVal first); false as soon as one frame answers false. On an inflow cell slot 1 holds
  // the inflow data, values only: its derivatives are never asked for.
  bool ComputedValDVal(const PhyFldC& key, int e_Index, int frames, const FlagPair& request,
                       bool onlyFunctionOfPhysics) const;
  // Whether key's value at e_Index is present in rVal (frame 1) or cVal (any other frame).
  bool hasFieldValue(const PhyFldC& key, int e_Index, int frame) const;

  // The filtered value (f, F01) from the value (f, c) at e_Index, in the frames of the selector;
  // flags tells whether derivatives follow.
  void filterValue(phyF f, compT c, int e_Index, const FlagPair& flags, int frames);
  // Copies (f, c) at e_Index from cVal into rVal, rotating it unless noRotation.
  void copyCart2Rotated(phyF f, compT c, int e_Index, const FlagPair& request, bool noRotation);

  // ---- transfers and local-frame copies (phyfieldvaltransfers.cpp) ----
  // frames: 0 cVal, 1 rVal, any other both (cVal first). The frame operations run
  // PhyElementFields' transfers on the selected frames.
  void Transfer_FldsC_Base_Target(const std::vector<PhyFldC>& base,
                                  const std::vector<PhyFldC>& target, int e_IndexBase,
                                  int e_IndexTarget, const FlagPair& request, int frames);
  void Transfer_FldsC_Base_TargetSingle(const PhyFldC& base, const PhyFldC& target,
                                        int e_IndexBase, int e_IndexTarget,
                                        const FlagPair& request, int frames);
  void Transfer_FldsC_Base_TargetSameFields(const std::vector<PhyFldC>& fields, int e_IndexBase,
                                            int e_IndexTarget, const FlagPair& request,
                                            int frames);
  void Transfer_FldsC_Base_TargetOnlyReferenceShapes(
      const std::vector<PhyFldC>& base, const std::vector<std::vector<PhyFldC>>& addedTerms,
      const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget,
      int e_IndexAddedTerms, const FlagPair& request, const std::vector<double>& coefficients,
      int frames);
  // Facet slot s's entries target[i] share the averages source[i] (values, and the derivative
  // set of every facet element, which must be present). Nothing without facet elements.
  void setFacetSlotFromAverage(int s, const std::vector<PhyFldC>& source,
                               const std::vector<PhyFldC>& target, const FlagPair& request,
                               int frames);

  // Copies from cVal into rVal (Cart2Rotated) or back (Rotated2Cart). With the local frame active
  // (gProp set with a local frame) and noRotation false, values and derivatives are rotated with
  // localCoordBasis (back with its transpose); otherwise the target entry shares the source's.
  // Missing source entries are skipped; the target entry is created or overwritten.
  // The whole block e_Index: -1 (only when the source frame has an interior element), a facet
  // slot, the jumps or the averages; any other side copies nothing.
  // (copyCart2Rotated(f, c, e_Index, request, noRotation) is declared above.)
  void copyCart2Rotated_FieldList(const std::vector<PhyFldC>& fields, int e_Index,
                                  const FlagPair& request, bool noRotation);
  void copyCart2Rotated_Facet(phyF f, compT c, int slot, const FlagPair& request, bool noRotation);
  void copyCart2Rotated_Facet(phyF f, compT c, const FlagPair& request, bool noRotation);
  void copyCart2Rotated_FacetValue(const PhyFldC& key, int slot, bool noRotation);
  void copyCart2Rotated_FacetDVal(const PhyFldC& key, int slot, int k, bool noRotation);
  void copyCart2Rotated_InteriorValue(const PhyFldC& key, bool noRotation);
  void copyCart2Rotated_InteriorDVal(const PhyFldC& key, bool noRotation);
  void copyCart2RotatedValue(const vTensor<double>& source, vTensor<double>& target,
                             bool noRotation) const;
  void copyRotated2Cart(phyF f, compT c, int e_Index, const FlagPair& request, bool noRotation);
  void copyRotated2Cart_FieldList(const std::vector<PhyFldC>& fields, int e_Index,
                                  const FlagPair& request, bool noRotation);
  void copyRotated2Cart_Facet(phyF f, compT c, int slot, const FlagPair& request, bool noRotation);
  void copyRotated2Cart_Facet(phyF f, compT c, const FlagPair& request, bool noRotation);
  void copyRotated2Cart_FacetValue(const PhyFldC& key, int slot, bool noRotation);
  void copyRotated2Cart_FacetDVal(const PhyFldC& key, int slot, int k, bool noRotation);
  void copyRotated2Cart_InteriorValue(const PhyFldC& key, bool noRotation);
  void copyRotated2Cart_InteriorDVal(const PhyFldC& key, bool noRotation);
  void copyRotated2CartValue(const vTensor<double>& source, vTensor<double>& target,
                             bool noRotation) const;
  // True when values are rotated between the frames: gProp is set and has a local frame.
  bool localFrameActive() const;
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

  // ---- interface facets (phyfieldvalinterface.cpp, upper element library) ----
  // Fills the interface record S for this facet point: the local frame, facet 0's normal (sdt,
  // sdxn; no local frame stops), the vertical flag, flag, req, the boundary type, the point's
  // space coordinates and time; the primary field (entry 0 of the sub-configuration's field
  // table) on every side, computed by the side's element where the frames of `frames` lack it
  // (on an inflow cell side 1 without derivatives); the side records with their descriptors and
  // the material data of one side (of every side on a vertical facet between two materials);
  // on boundary facets the two flag tensors; on vertical solid facets the interfacial damage of
  // the interior element's ODE or damage physics. Then runs S's star computation; on facets that
  // are not vertical every side's star entry (entry 5) shares the primary value of the upwind
  // side (1 when sdt < 0, else 0); and at the first point of the rule adds S's accumulated
  // quantity times omega2Alpha to the patch's interface sum. basisShapes goes unchanged to the
  // elements' field computations.
  void computeInterfaceFacetValues(SLInterfaceStarData& S, int subConfigIndex, ptCoords& crds,
                                   CellBasisValues& basisShapes, int frames, int flag,
                                   ValDValReq req);
  // ---- integrands of a stage and cell kind (phyfieldvalintegrands.cpp, phyfieldvalstars.cpp) ----
  // Each fills what the weak-form terms of the point read: traces, neighbour and boundary values,
  // sources, jumps, averages, incident corrections and star values, by asking the physics of the
  // cell's elements. True when every value could be computed; a false physics answer ends the
  // entry with false. They are reached through ComputeIntegrand[intS][cellT.ct].
  bool computeIntegrand_InitialGuess_inflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_InitialGuess_outflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_InitialGuess_twoSided(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PreAssembly_inflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PreAssembly_outflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PreAssembly_twoSided(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_Assembly_inflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_Assembly_outflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_Assembly_twoSided(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostSol_inflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostSol_outflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostSol_interiorT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostSol_boundaryT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostProcess_inflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostProcess_outflowT(ptCoords& crds, CellBasisValues& basisShapes);
  bool computeIntegrand_PostProcess_twoSided(ptCoords& crds, CellBasisValues& basisShapes);
  // Interior and boundary facets: point values, traces, boundary values, then (withStars) the
  // interior sources, incident corrections and star values; the jump and average lists when
  // withJumpAverageLists. A rotated stage without a local frame stops.
  bool computeFacetIntegrandValues(intStage intS, bool withStars, ptCoords& crds,
                                   CellBasisValues& basisShapes, const FlagPair& flags,
                                   bool withJumpAverageLists);
  // The interior element's values, then every facet element's trace on its side.
  bool ComputeInteriorTraces(ptCoords& crds, CellBasisValues& basisShapes, int rT, intStage intS);
  // The outside values of a boundary facet by its boundary kind.
  bool computeBoundaryValues(ptCoords& crds, CellBasisValues& basisShapes, int rT, intStage intS);

  // ---- jumps, averages and star values of a two-sided facet (phyfieldvalstars.cpp) ----
  // The jumps (averages) of the fields the sub-configurations list for the facet's normal part,
  // cell kind and stage: the list before star values (useNoStarList) and the one of star values
  // (useStarList); in cVal unless rT is 1 and in rVal unless rT is 0.
  void computeFacetJumps(int rT, const FlagPair& flags, intStage intS,
                         const FacetCrdFlags& facetFlags, bool useNoStarList, bool useStarList);
  void computeFacetAverages(int rT, const FlagPair& flags, intStage intS,
                            const FacetCrdFlags& facetFlags, bool useNoStarList,
                            bool useStarList);
  // The averages of avePfCs, then the facet slots of the physics whose star type is the average.
  void computeAverageStarValues(ptCoords& crds, CellBasisValues& basisShapes, int rT,
                                intStage intS);
  // The star values of the point, once (bStar): one call per sub-configuration, with the other
  // side's physics when the sub-configuration is on both sides. Reads incidentMarkedSides and
  // fills starIncidentIncluded.
  bool computeFacetStarValues(ptCoords& crds, CellBasisValues& basisShapes, int rT, intStage intS);
  // Marks the sides of an interior facet that lie on the run's incident-field interface (not all
  // of them) into incidentMarkedSides and adds the incident field there; true when a side was
  // marked.
  bool applyIncidentFieldsBeforeStar(ptCoords& crds, CellBasisValues& basisShapes,
                                     const FlagPair& flags, int rT, intStage intS);
  // On the marked sides, the incident field added to the star values of the physics whose star
  // computation did not include it.
  void applyIncidentFieldsAfterStar(ptCoords& crds, CellBasisValues& basisShapes, int rT,
                                    intStage intS);
  // The star-computation state of one facet computation: the sides marked for the incident
  // correction, and per sub-configuration index whether its star values already hold the incident
  // field (a physics sets its entry from Compute_StarValues through starIncidentEntry). Both are
  // emptied when a facet computation starts; their storage is kept for the next point.
  std::vector<int> incidentMarkedSides;
  std::vector<std::pair<int, bool>> starIncidentIncluded; // ordered by sub-configuration index
  // The entry of a sub-configuration index, created false when absent.
  bool& starIncidentEntry(int subConfigIndex);

private:
  class SideDescriptors;
  // ComputeInteriorTraces with the sides' descriptors of the point already at hand.
  bool computeTraces(ptCoords& crds, CellBasisValues& basisShapes, int rT, intStage intS,
                     const SideDescriptors& sideDescriptors);

  // Scratch of computeFacetStarValues and of the jump and average walks, kept between points.
  struct StarPair {
    int subConfig;
    int side;
    int physics;
  };
  std::vector<StarPair> starPairs_;
  std::vector<int> subConfigsSeen_;
  std::vector<PhyFldC> fieldsSeen_;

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

// Installs the operations on field values that the run configuration's component combinations
// call (the blocks of a frame and the derivative combinations). Part of the element library's
// start-up.
void installElementFieldsOperations();

// The elements (with their ids), the cell data, the star switches, the local frame and the
// geometry, then both frames of values. Boundary-condition flags, the patch and the work lists
// are not written.
std::ostream& operator<<(std::ostream& out, const PhyFieldVals& values);

// target views source's components (no copy; a change in place is seen through both); target
// first takes source's shape when it has none or another class. An empty source stops.
void shareFieldValue(vTensor<double>& target, const vTensor<double>& source);

// The operation that fills a point's values for a stage and a cell kind before its weak-form
// terms are evaluated; true when every value could be computed.
using ComputeIntegrandOp = bool (PhyFieldVals::*)(ptCoords& crds, CellBasisValues& basisShapes);
// [intS][cellT.ct]: stages InitialGuess .. PostProcess, cell kinds none, inflowT, outflowT,
// interiorT, boundaryT. Column 0 stays null. Filled once at start-up by the library that holds
// the integrand operations (they call the physics); read only afterwards.
extern ComputeIntegrandOp ComputeIntegrand[5][5];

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

// The weak form of a physics sub-configuration as spacetime differential forms, and the tables of
// field values that the weak form asks the elements to compute.
//
// From the outside in: PhySubConfigForms holds the field-request tables (WeakFormTerms), the forms
// of every equation system (STForms), one WeakForm per system and the integrands merged over the
// systems. A WeakForm holds FormIntegrands (interior and facet FormSums); a FormSum is a sum of
// FormWedges, a FormWedge a wedge product of FormUs, a FormU one variant of a form component with
// unary operators. Evaluated, each is a FormSingleTerms: STFormTerms (a basis form times a
// tensorialPart) grouped by basis. Every factor is an exact Rational, and the spatial dimension of
// the form algebra is fixed at 3 (form files are written for it).
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/commongp_classes.h"
#include "common/phyauxfunctions.h"
#include "config/phyauxiliaryclasses.h"
#include "numerics/phyauxiliaryclasses.h"

namespace qb {
namespace DiffForm {

// The spatial dimension of the form algebra.
constexpr int kFormSpaceDimension = 3;

// Number of integration stages (intStage 0..4) and of cell types in the form tables: 0 the element
// interior, then inflowT, outflowT, interiorT, boundaryT.
constexpr int kNumFormStages = 5;
constexpr int kNumFormCellTypes = 5;

struct STForms;
struct WeakFormTerms;

// The operator that joins two factors of a product, or a tensorial part to its basis form.
enum DiffLinkOp : int { dlo_juxtaposition = 0, dlo_wedge = 1, dlo_tensor = 2, dlo_cross = 3 };

// Unary operators of forms.
enum DiffUOp : int {
  duo_d = 0,          // exterior derivative
  duo_star = 1,       // Hodge star
  duo_iTime = 2,      // interior product with the time direction
  duo_LieTime = 3,    // Lie derivative in time
  duo_iSpace = 4,     // interior product with the spatial directions
  duo_LieSpace = 5    // Lie derivative in space
};

// One factor of a tensorial part: a field value of some computation type.
struct TensorFactor {
  PhyFldC field{0, 0};
  bool hasStar = false;     // the factor uses the star (flux or trace) value of the field
  PhyFldC star{0, 0};       // the star value: the field's phyF with the star computation type
  Rational coefficient{0, 1};
  DiffLinkOp linkOp = dlo_juxtaposition;  // joins this factor to the next (the last: to the basis)
  bool fieldOnlyFunctionOfOwningElement = false;
  bool isWeight = false;    // the weight (test) function

  TensorFactor() = default;
  // starCT 0 means no star type given: hasStar false and the star type baseCompT2Star(field.cT);
  // otherwise hasStar true with that star type.
  TensorFactor(PhyFldC fieldIn, Rational coefficientIn, DiffLinkOp linkOpIn, compT starCT,
               bool fieldOnlyFunctionOfOwningElementIn, bool isWeightIn);
};

// Equal fields, star use and star fields, links and flags; the coefficient is not compared.
bool operator==(const TensorFactor& a, const TensorFactor& b);
inline bool operator!=(const TensorFactor& a, const TensorFactor& b) { return !(a == b); }

// A product of tensor factors with an exact factor.
class tensorialPart {
public:
  // Requests every factor at stage and cellType (kind: a term on sdX, sdt or Omega); the last
  // factor is the contracting one.
  void registerFieldRequests(WeakFormTerms& terms, int stage, int cellType, int kind) const;

  std::vector<TensorFactor> tensors;
  int num_tensorFactors = 0;
  Rational factor{1, 1};  // the product of the coefficients times any scalar factor
  DiffLinkOp linkOp = dlo_juxtaposition;  // joins the part to the basis form
  bool hasConstFact = true;  // false when the part carries a named, non-constant factor
  std::string name;          // that factor's name
  // Which element supplies the field values: -4 the element owning the field, -1 the interior of
  // the integration cell, -2 the jump values, -3 the average values, k >= 0 facet k of the cell.
  int e_Index = -4;

  // No factors, factor 0, linkOp 0 and e_Index -4; hasConstFact and name stay.
  void clear();

  // ---- algebra ----
  // Appends the factor (phyFIn, cT) with the coefficient; the part's factor takes the coefficient
  // and its linkOp becomes linkOpIn. starCT Val (0) means no star: the factor's star type is then
  // baseCompT2Star(cT). Any other starCT must be that type, else the read stops ("wrong star
  // value is input to the function!").
  void addTensorFactor(phyF phyFIn, compT cT, DiffLinkOp linkOpIn, const Rational& coefficient,
                       compT starCT, bool fieldOnlyFunctionOfOwningElement, bool isWeight);
  // The receiver becomes a times b: a's factors then b's, a's last factor linked to b's first by
  // between, the last factor and the part linked to the basis by last; hasConstFact, name and
  // e_Index stay the receiver's. A zero product factor changes nothing and answers false. a or b
  // may be the receiver.
  bool product(const tensorialPart& a, const tensorialPart& b, DiffLinkOp between,
               DiffLinkOp last);
  // Time derivative, spatial gradient and divergence of a one-factor part into out: false (out
  // cleared) for a part without factors; more than one factor, or a factor with a star, stops.
  bool getDT(tensorialPart& out) const;
  bool getDX(tensorialPart& out) const;
  bool getDiv(tensorialPart& out) const;

  // ---- weak-form terms ----
  // The FEM term of a two-factor part: one factor the weight, the other the field with its star;
  // crdSys is the term's frame.
  void toFEMTerm(FEMTerm& out, fCrdSys crdSys) const;

  // ---- text ----
  // The factor (negated when negate) through writeSignedRational with signOption when withFactor;
  // the name when withName and the factor is not constant; the factor symbols joined by their
  // links; with withLink the link to the basis. Answers whether the factor is positive.
  bool symbol(std::string& out, int mode, bool withLink, int signOption, bool formFlag,
              bool withName, bool negate, bool withFactor) const;
};

// Equal counts and pairwise equal factors; factor, name and e_Index are not compared.
bool operator==(const tensorialPart& a, const tensorialPart& b);
inline bool operator!=(const tensorialPart& a, const tensorialPart& b) { return !(a == b); }

// One term of a form: a tensorial part times a basis form. The basis is written either as wedge
// products of dx and dt, or from the top: the volume form Omega with interior products applied
// (top side: (0, 0) Omega, (0, 1) sdt, (1, 0) sdX, (1, 1) the interior product of sdX).
class STFormTerm {
public:
  bool topSide = false;
  int spaceOrder = 0;  // number of dx (top side: of spatial interior products)
  int timeOrder = 0;   // number of dt (top side: of time interior products)
  DiffLinkOp linkOp = dlo_juxtaposition;  // 0 when spaceOrder is 0, else the part's linkOp
  tensorialPart part;

  // A basis is valid when timeOrder is 0 or 1, spaceOrder is not negative and a top-side basis has
  // spaceOrder at most 1.
  static bool isValidBasis(int spaceOrderIn, int timeOrderIn, bool topSideIn);
  // Stores the basis and recomputes linkOp; an invalid basis clears the part (factor 0), so that
  // the term adds nothing anywhere. Answers whether the basis is valid.
  bool setBasis(int spaceOrderIn, int timeOrderIn, bool topSideIn);
  // Standard basis of order 0 and a cleared part.
  void clear();
  // The receiver becomes a wedge b (sign from reordering the differentials); false, with the
  // receiver cleared, when the product vanishes. a or b may be the receiver.
  bool wedge(const STFormTerm& a, const STFormTerm& b);

  // ---- text ----
  // The part with its name and factor, the link to the basis (not for a standard 0-form) when
  // withLink, then the basis and a space when withBasis. Answers whether the factor is positive.
  bool symbol(std::string& out, int mode, bool withBasis, bool withLink, int signOption,
              bool negate) const;
  // expanded: the factor symbols with the link, then the basis; symbolText: the factor symbols
  // with the form macros. Neither has the factor; the answer is whether it is positive.
  bool tableTexts(std::string& expanded, std::string& symbolText, int mode, int signOption,
                  bool negate) const;
};

// The key that groups terms by basis (linkOp is not part of it).
struct FormBasisKey {
  bool topSide = false;
  int spaceOrder = 0;
  int timeOrder = 0;
};

// Standard bases first, by increasing spaceOrder + timeOrder and at equal sum by decreasing
// timeOrder; then top-side bases by decreasing spaceOrder + timeOrder and at equal sum by
// decreasing timeOrder.
struct FormBasisKeyLess {
  bool operator()(const FormBasisKey& a, const FormBasisKey& b) const;
};

// Results of FormSingleTerms::addTerm.
enum FormAddResult : int { far_none = 0, far_new = 1, far_merged = 2, far_cancelled = 3 };

// A sum of terms grouped by basis. Within one basis the terms have pairwise different tensorial
// parts, in insertion order; a term whose factor is zero is never stored.
class FormSingleTerms {
public:
  // Sends the terms on sdX to sdx and those on sdt to sdt as FEM terms in the frame crdSys (both
  // lists emptied first); a term on any other basis stops.
  void collectFacetTerms(std::vector<FEMTerm>& sdx, std::vector<FEMTerm>& sdt,
                         int crdSys) const;

  std::string latexName;
  std::string name;
  std::map<FormBasisKey, std::vector<STFormTerm>, FormBasisKeyLess> terms;

  void clear();
  // Adds term times multiplier: a zero factor adds nothing (far_none); a term whose tensorial part
  // equals one under the same basis is merged into it (far_merged), and removed when the sum of
  // the factors is zero (far_cancelled); otherwise the term is appended (far_new).
  FormAddResult addTerm(const STFormTerm& term, const Rational& multiplier);
  // Visits every term in key order, and within a key in stored order.
  template <class Visitor> void forEachTerm(Visitor&& visit) const {
    for (const auto& group : terms)
      for (const STFormTerm& term : group.second) visit(group.first, term);
  }
  int numTerms() const;

  // ---- algebra ----
  // The names, and every term with its factor times scale (keys stay). A zero scale gives no
  // terms, since a zero term is never stored.
  FormSingleTerms scaledCopy(const Rational& scale) const;
  // The receiver becomes a copy of source built by adding its terms in key order (multiplier 1).
  void copyByAddingTerms(const FormSingleTerms& source);
  // The unary operators: each fills the receiver from input (its terms emptied first when
  // emptyFirst is set) and answers whether the receiver holds a term. input may be the receiver.
  bool exteriorDerivative(const FormSingleTerms& input, bool emptyFirst);
  // Hodge star; terms whose new basis is invalid add nothing. Answers whether at least one term of
  // input had a valid new basis.
  bool star(const FormSingleTerms& input, bool emptyFirst);
  bool interiorProductTime(const FormSingleTerms& input, bool emptyFirst);
  bool lieDerivativeTime(const FormSingleTerms& input, bool emptyFirst);
  bool interiorProductSpace(const FormSingleTerms& input, bool emptyFirst);
  bool lieDerivativeSpace(const FormSingleTerms& input, bool emptyFirst);
  // One of the six by number; a number outside 0..5 stops ("could not find the unirary operand
  // type!").
  bool applyOperator(int op, const FormSingleTerms& input, bool emptyFirst);
  // Every term of left wedge every term of right, both in key order, added with multiplier 1.
  bool wedge(const FormSingleTerms& left, const FormSingleTerms& right, bool emptyFirst);

  // ---- text ----
  // The groups of the non-empty bases in key order (the first with signOption, the others with
  // "+"); false and empty text without terms.
  bool symbol(std::string& out, int mode, int signOption) const;
};

// One input form component with its variants: [isWeight 0..1][FSJ 0..2], FSJ selecting the value
// of the field (0), its star value (1) or its jump (2).
struct STFormComponent {
  Rational factor{0, 1};
  std::array<std::array<tensorialPart, 3>, 2> parts;
  std::array<std::array<FormSingleTerms, 3>, 2> variants;
  // The expanded text (the value variant's factor symbols and its basis) and the symbol text,
  // each in LaTeX and plain.
  std::string expandedLatex;
  std::string expandedText;
  std::string symbolLatex;
  std::string symbolText;

  // ---- variants ----
  // Stores the factor, then setTensorialParts (linkOp wedge when order is above 0, else
  // juxtaposition) and buildVariants.
  void set(int order, bool isTimePart, bool topSide, const PhyFldC& field, compT starCT,
           const Rational& factorIn, bool eDependence);
  // The six one-factor parts: [row][0] the field, [row][1] its star value as a plain field,
  // [row][2] the field carrying its star (starCT); row 1 is the weight.
  void setTensorialParts(phyF phyFIn, compT cT, compT starCT, DiffLinkOp linkOp,
                         bool eDependence);
  // Each variant holds its part on the basis (order, isTimePart ? 1 : 0, topSide); an invalid
  // basis leaves the variant empty. Stores the variants' names.
  void buildVariants(int order, bool isTimePart, bool topSide);
  // The variants' names written from the form name.
  void setNames(const std::string& formName);
  // Renames the field fromField to toField in every factor of the parts and variants (star fields
  // included); other fields stay.
  void renameField(phyF fromField, phyF toField);
};

// One spacetime form of an equation system: its space part, time part and the whole form.
struct STForm {
  // Reads one form of the form file for system (fields: the field of each system).
  void read(int system, const std::vector<phyF>& fields, std::istream& in);

  std::string name;
  int formOrder = 0;
  bool topSide = false;
  STFormComponent xPart;
  STFormComponent tPart;
  STFormComponent whole;
  Rational xFactor{0, 1};
  Rational tFactor{0, 1};

  // whole's variants become xPart's scaled by xPart's factor plus tPart's scaled by tPart's
  // factor, named after name.
  static void combineParts(STFormComponent& whole, const STFormComponent& xPart,
                           const STFormComponent& tPart, const std::string& name);
  // Rebuilds the variants of the parts and of the whole form from their tensorial parts, as when
  // the form is read; a top-side form of order above 2 stops.
  void rebuildVariants();
  // The receiver becomes source written for another equation system: fromField becomes toField
  // in every factor, then the variants are rebuilt.
  void copyForSystem(const STForm& source, phyF fromField, phyF toField);

  // The form's line: its name and " := " (" &:= " in LaTeX when aligned), then its parts.
  void symbol(std::string& out, int mode, bool aligned) const;
};

// The forms of every equation system.
struct STForms {
  // Stores the number of systems and their fields and sizes the per-system lists (emptied).
  void setSystems(int n, const std::vector<phyF>& fields);
  // Reads the block of forms of the form file.
  void read(std::istream& in);
  // The systems and their forms.
  void writeLatex(std::ostream& out, int mode) const;

  bool allSystemsSameForm = false;

  std::vector<phyF> systemFields;  // the field of each system
  int numSystems = 0;
  std::vector<std::vector<STForm>> forms;  // [system][form index]
};

// Which component of an STForm a FormU stands for.
enum FormPartSelection : int { fps_xPart = 0, fps_tPart = 1, fps_whole = 2 };

// One factor of a wedge product: a variant of a form component with unary operators.
struct FormU {
  // Reads a FormU after its "{": the variant its signature selects in forms. With computeOutflow
  // outflow becomes the copy for outflow facets (the field value in place of a star value) and
  // the answer is whether it exists; a jump has none. Without it, the answer is whether the
  // FormU is no jump.
  bool readFormU(const STForms& forms, std::istream& in, FormU& outflow, bool computeOutflow);

  FormSingleTerms value;
  std::vector<DiffUOp> ops;  // applied from the first to the last
  int numOps = 0;
  Rational factor{0, 1};
  // The address of the input it stands for.
  int systemIndex = 0;
  int formIndex = 0;
  FormPartSelection part = fps_xPart;
  int weightRow = 0;  // 0..1
  int fsjColumn = 0;  // 0..2
  int e_Index = -4;

  // The value scaled by the factor, then every operator applied in list order.
  FormSingleTerms evaluate() const;
  // The receiver becomes source for system systemIndex: same address, fromField renamed toField
  // in its terms, names from the entry at that address in forms (stops when forms has none).
  void copyForSystem(const FormU& source, int systemIndex, phyF fromField, phyF toField,
                     const STForms& forms);
};

struct FormWedge {
  // Reads a wedge after its "["; with computeOutflow, outflow becomes its copy for outflow
  // facets and the answer is whether the copy exists (no FormU of it is a jump).
  bool readFormWedge(const STForms& forms, std::istream& in, FormWedge& outflow,
                     bool computeOutflow);

  std::vector<FormU> formUs;
  int numFormUs = 0;
  Rational factor{0, 1};
  bool hasConstFact = true;  // false when the wedge carries a named, non-constant factor
  std::string name;

  // The first FormU scaled by the factor, wedged (on its right) with every further one; every
  // term takes the wedge's hasConstFact, and its name when it has one.
  FormSingleTerms evaluate() const;
  void copyForSystem(const FormWedge& source, int systemIndex, phyF fromField, phyF toField,
                     const STForms& forms);
  // The factor (with all FormU factors) through writeSignedRational, the name, and each FormU's
  // operators (last first) and name; false and empty text without FormUs.
  bool symbol(std::string& out, int mode, int signOption) const;
};

// A sum of wedges; a negative sign is a factor -1 inside a wedge.
struct FormSum {
  // Reads "[ [wedge] + [wedge] ... ]". With computeOutflow, outflow receives the outflow copies
  // of the wedges that have one, and the answer is whether there is at least one.
  bool readFormSum(const STForms& forms, std::istream& in, FormSum& outflow,
                   bool computeOutflow);
  void readWithoutOutflow(const STForms& forms, std::istream& in);
  // Registers every term of the evaluated sum (interior terms on Omega, facet terms on sdX or
  // sdt).
  void registerFieldRequests(WeakFormTerms& terms, int stage, int cellType,
                             bool isInterior) const;

  std::vector<FormWedge> wedges;
  int numWedges = 0;

  void clear();
  // The sum of the evaluated wedges.
  FormSingleTerms evaluate() const;
  void copyForSystem(const FormSum& source, int systemIndex, phyF fromField, phyF toField,
                     const STForms& forms);
  // The first wedge with a FormU, then every later non-empty wedge with its sign; answers the
  // number of wedges written.
  int symbol(std::string& out, int mode) const;
};

// The integrands of a weak form: the element interior and the facets by cell type (entry 0 is not
// used), and the FEM terms derived from them.
struct FormIntegrands {
  void read(const STForms& forms, std::istream& in);
  // out becomes the FEM terms of the evaluated interior sum in the frame crdSys; a term on
  // another basis than Omega stops.
  void collectInteriorTerms(std::vector<FEMTerm>& out, int crdSys) const;

  FormSum interior;
  std::array<FormSum, kNumFormCellTypes> facets;
  std::vector<FEMTerm> interiorTerms;
  std::vector<std::vector<FEMTerm>> facetSdxTerms =
      std::vector<std::vector<FEMTerm>>(kNumFormCellTypes);
  std::vector<std::vector<FEMTerm>> facetSdtTerms =
      std::vector<std::vector<FEMTerm>>(kNumFormCellTypes);
  bool hasOutflow = false;
  bool oneFacetInput = false;

  // Empties the interior and the five facet sums and sets hasOutflow false.
  void clear();
  // The receiver becomes source written for system systemIndex (every FormU refers to that
  // system's forms, fromField renamed toField).
  void copyForSystem(const FormIntegrands& source, int systemIndex, phyF fromField, phyF toField,
                     const STForms& forms);
  // The sums as written (showForms), as evaluated terms (showTensorial) and the tables of the FEM
  // terms (showTermTables); closeWithZero ends the sums with "= 0"; showName heads them with name.
  void writeLatex(std::ostream& out, int mode, bool showForms, bool showTensorial,
                  bool showTermTables, bool closeWithZero, const std::string& name,
                  bool showName) const;
};

// The weak form of one system with the integrands of its error measures and post-processed
// quantities.
struct WeakForm {
  void read(const STForms& forms, std::istream& in);
  // The requests of the weak form at stage Assembly, the values behind its star values and the
  // star values needed only by contracting sdX factors.
  void registerFieldRequests(WeakFormTerms& terms) const;
  void registerStageTerms(WeakFormTerms& terms, int stage) const;

  FormIntegrands weakForm;
  int numErrorMeasures = 0;
  std::vector<FormIntegrands> errorMeasures;
  std::vector<std::string> errorMeasureNames;
  int numPostProcess = 0;
  std::vector<FormIntegrands> postProcess;
  std::vector<std::string> postProcessNames;

  // The main, error-measure and post-process integrands of source written for system systemIndex.
  void copyForSystem(const WeakForm& source, int systemIndex, phyF fromField, phyF toField,
                     const STForms& forms);
  // The weak form of system, then its error measures and post-processed quantities.
  void writeLatex(std::ostream& out, int mode, int system, bool showForms, bool showTensorial,
                  bool showTermTables) const;
};

// ---- field requests ----
// Index of the first entry equal to pfc, -1 when absent.
int findPhyFldCIndex(const std::vector<PhyFldC>& list, const PhyFldC& pfc);
// Index of pfc, appended first when absent.
int appendUniquePhyFldC(std::vector<PhyFldC>& list, const PhyFldC& pfc);
// out becomes a copy of the longer of a and b (of a when equally long) followed by the entries of
// the other that it lacks, in order; answers out's size. out may be a or b.
int unionPhyFldCLists(const std::vector<PhyFldC>& a, const std::vector<PhyFldC>& b,
                      std::vector<PhyFldC>& out);

// Where a weak-form term is integrated: a facet term on sdX or on sdt, or an interior term on
// Omega.
enum FormTermKind : int { ftk_sdX = 0, ftk_sdt = 1, ftk_Omega = 2 };

// Raised when a weak form needs the divergence of an electromagnetic current; the element field
// values and the electromagnetic physics read it. A per-run item: only resetRunState() lowers it.
extern bool emCurrentDivergenceNeeded;

// Lists of field-value keys without repetition, in the order of first request.
using PhyFldCList = std::vector<PhyFldC>;
using StageLists = std::vector<PhyFldCList>;                     // [stage]
using StageCellLists = std::vector<std::vector<PhyFldCList>>;    // [stage][cell type]
// Facet tables in two rows: row 0 every facet request, row 1 the requests that stay needed where
// sdt vanishes (sdX terms, and everything on inflowT and outflowT facets).
using PairTable = std::array<StageCellLists, 2>;                 // [row][stage][cell type]
using PairSetTable = std::array<std::vector<std::vector<std::set<PhyFldC>>>, 2>;
using StageSizeTable = std::vector<int>;                         // [stage]
using PairSizeTable = std::array<std::vector<std::vector<int>>, 2>;

// The field-request tables: which values the elements compute, per stage and cell type.
struct WeakFormTerms {
  // "pfcStar2Val-facet" takes the base type of each "pfcStar-facet" entry (57 when it has none),
  // at stages Assembly and PostSol of facet cell types 1..4 (outflowT and row 1 of inflowT
  // skipped).
  void copyStarToValueRequests();
  // The star values of interiorT and boundaryT facets that only contracting sdX factors need.
  void collectContractingStarRequests();

  // Order of the per-stage lists in stageListSizes.
  enum StageListIndex : int {
    sl_interior = 0, sl_interiorTFlux, sl_interiorXFlux, sl_interiorSource, sl_interiorExact,
    sl_inflowNbr, sl_inflowNbrTFlux, sl_inflowNbrXFlux, kNumStageLists
  };
  // Order of the pair tables in pairListSizes.
  enum PairListIndex : int {
    pl_facet = 0, pl_facetTFlux, pl_facetXFlux, pl_facetStar, pl_facetStar2Val, pl_facetExact,
    pl_facetValuesAll, pl_starNotOnlyContracting, pl_jumpNoStar, pl_jumpStar, pl_averageNoStar,
    pl_averageStar, kNumPairLists
  };

  // [stage][cell type]: 1 rotated frame ("r"), else Cartesian ("c").
  std::vector<std::vector<int>> coordSystem;
  // [stage]: 1 when the interior integrands of that stage use the rotated frame.
  std::vector<int> interiorCoordSystem = std::vector<int>(kNumFormStages, 0);

  StageLists pfc_interior;          // "pfc-interior"
  StageLists pfcTFlux_interior;     // "pfcTFlux-interior"
  StageLists pfcXFlux_interior;     // "pfcXFlux-interior"
  StageLists pfcSource_interior;    // "pfcSource-interior"
  StageLists pfc_interiorExact;     // "pfc-interiorExact"
  StageLists pf_facet_inflowT_Nbr;       // "pf-facet-inflowT-Nbr"
  StageLists pf_facetTFlux_inflowT_Nbr;  // "pf-facetTFlux-inflowT-Nbr"
  StageLists pf_facetXFlux_inflowT_Nbr;  // "pf-facetXFlux-inflowT-Nbr"

  PairTable pfc_facet;              // "pfc-facet"
  PairTable pfcTFlux_facet;         // "pfcTFlux-facet"
  PairTable pfcXFlux_facet;         // "pfcXFlux-facet"
  PairTable pfcStar_facet;          // "pfcStar-facet"
  PairTable pfcStar2Val_facet;      // "pfcStar2Val-facet"
  PairTable pfc_facetExact;         // "pfc-facet inflowTExact" and its siblings
  PairTable facetValuesAll;         // union of "pfc-facet" and "pfcStar2Val-facet"
  // Star values of interiorT and boundaryT facets needed by sdt terms or by factors that are not
  // contracting.
  PairTable starNotOnlyContracting;
  // Star values on boundary facets needed only by contracting sdX terms.
  PairSetTable pfcStarBndryTOnlyContracting_sdX;
  // Whether the contracting-star sets above were collected from the terms (star values that
  // read them trust them only then).
  bool b_pfcStarOnlyContracting_sdx = false;
  bool tablesCopied = false;
  PairTable pfc_facetNeed2ComputeJump_NoStarValues;
  PairTable pfc_facetNeed2ComputeJump_StarValues;
  PairTable pfc_facetNeed2ComputeAverage_NoStarValues;
  PairTable pfc_facetNeed2ComputeAverage_StarValues;

  // The sizes of the request lists, one table per list table.
  std::array<StageSizeTable, kNumStageLists> stageListSizes;
  std::array<PairSizeTable, kNumPairLists> pairListSizes;

  WeakFormTerms();

  // Registers the field values that one factor of a term needs at stage and cellType. pfc may be
  // rewritten (an exact type becomes its base type with exact set); contracting tells that the
  // factor is the last one of an sdX term; kind is a FormTermKind.
  void addFieldRequest(PhyFldC& pfc, const PhyFldC& pfcStar, bool hasStar, int stage,
                       int cellType, int kind, bool contracting, int e_Index, bool exact,
                       bool skipEnergyFields);
  // facetValuesAll at stages Assembly and PostSol of facet cell types 1..4 (row 1 of inflowT
  // skipped): the union of the facet values and the values behind the star values.
  void mergeFacetValueRequests();
  // mergeFacetValueRequests, then every size table takes its lists' sizes.
  void countRequests();
  // coordSystem 5 by 5 of zeros, every per-stage list table 5 empty lists, every pair table (the
  // contracting-star sets included) two 5 by 5 tables of empty lists; the size tables zero.
  void sizeTables();
};

// The weak-form part of a physics sub-configuration. Its members are destroyed in reverse order:
// the merged integrands, the weak forms and the forms, then the request tables.
class PhySubConfigForms {
public:
  // Reads a whole form file (after stForms.setSystems): the forms, then the weak form of every
  // system, merged into mergedIntegrands.
  void readFormFile(std::istream& in);
  // Checks of a sub-configuration's own term lists against the tables (none when empty).
  using FormTermListCheck = std::function<void(PhySubConfigForms& forms)>;
  // Reads fileName for numSystemsIn systems of the fields systemFields, collects the FEM terms of
  // the merged integrands (interior frame interiorRotated, facet frames facetRotated[cell type]),
  // runs femTermsCheck, sets the frame flags, registers the field requests of every system and
  // writes the descriptions outName + ".tex" and outName + ".txt".
  // writeOneSystemFirst first runs the same set-up for a single system on a discarded copy
  // (outName + "0" names its outputs).
  void setUpFromFormFile(int numSystemsIn, const std::vector<phyF>& systemFields,
                         const std::string& fileName, int interiorRotated,
                         const std::vector<int>& facetRotated, const std::string& outName,
                         bool writeOneSystemFirst, const FormTermListCheck& femTermsCheck);
  // Frames of the interior at stages Assembly and PostSol, and of the facet cell types 1..4
  // whose facetRotated entry is 1.
  void setCoordSystemFlags(int interiorRotated, const std::vector<int>& facetRotated);

  int numSystems = 0;
  WeakFormTerms weakFormTerms;
  bool allSystemsSameForm = false;
  STForms stForms;
  std::vector<WeakForm> weakForms;  // one per system
  // Every sum the concatenation of the systems' sums; hasOutflow if any system has it,
  // oneFacetInput only if all have it.
  FormIntegrands mergedIntegrands;
  bool mergedOutflowNotEmpty = false;

  // Fills the request tables from FEM terms (stage Assembly): the interior terms, and per facet
  // cell type 1..4 its sdt and sdX terms; then merges the facet values and counts the sizes.
  void setFieldRequestsFromFEMTerms(const FemAsbmlyInst& femTerms);
  // Copies the frame tables and the request lists of stages Assembly and PostSol of source; the
  // other stages keep theirs.
  void assignFieldRequests(const PhySubConfigForms& source);

  // ---- text ----
  // The whole description: the forms, the merged integrands (showForms, showTensorial,
  // showTermTables; only the first system when firstSystemOnly and all systems share a form), each
  // system's integrands (systemShowForms, systemShowTensorial) and the request tables.
  void writeLatex(std::ostream& out, int mode, bool firstSystemOnly, bool showForms,
                  bool showTensorial, bool showTermTables, bool systemShowForms,
                  bool systemShowTensorial) const;
  // The frames and the request lists of stages Assembly and PostSol. A star request on an outflow
  // facet, or a time-flux request where sdt vanishes, stops.
  void writeTermTables(std::ostream& out, int mode) const;
  // outName + ".tex": the preamble, the LaTeX description and the document end; outName +
  // ".txt": the plain description. Both files are replaced, or both texts go to descriptionSink
  // when one is set.
  void writeDescriptions(const std::string& outName) const;
  // Takes the descriptions (file name, text) in place of writing them, so that a run can put
  // them into its own folder once that exists, never beside the form file.
  using DescriptionSink = std::function<void(const std::string& name, const std::string& text)>;
  DescriptionSink descriptionSink;

  PhySubConfigForms() = default;
  PhySubConfigForms(const PhySubConfigForms&) = default;
  PhySubConfigForms(PhySubConfigForms&&) = default;
  PhySubConfigForms& operator=(const PhySubConfigForms&) = default;
  PhySubConfigForms& operator=(PhySubConfigForms&&) = default;
  // A base of the sub-configuration.
  virtual ~PhySubConfigForms() = default;
};

// ---- texts (mode 0 LaTeX, 1 plain text; any other mode stops with "unknown print option!") ----
// Every writer replaces out.

// The factor text of r: nothing for 1, "-" (showMinus) or nothing for -1, another integer as its
// value (its magnitude without showMinus) with a blank when trailingSpace, "0" for zero; a
// fraction as "a/b" (a blank when trailingSpace) or "\frac{ a }{ b } ", "-" first when negative
// and showMinus. Answers whether r is positive.
bool writeRational(std::string& out, const Rational& r, bool plainText, bool showMinus,
                   bool trailingSpace);
// signMode 0: writeRational with a trailing blank. Otherwise "+ " or "- " and the magnitude: "+ "
// when (r positive) equals (signMode 1), so signMode 1 keeps the sign and any other reverses it.
bool writeSignedRational(std::string& out, const Rational& r, bool plainText, bool showMinus,
                         int signMode);
// The tensor-order step of a symbol: LaTeX wraps base in \fms, \fmv, \fmt (formFlag) or \vc,
// \tns by order 0..2; plain text leaves it.
void tensorOrderSymbol(std::string& out, const std::string& base, int tensorOrder, int mode,
                       bool formFlag);
// A field symbol from its base text: tensor order, time derivative, weight, computation type and
// jump (hasStar) steps in this order.
void fieldSymbol(std::string& out, const std::string& base, int tensorOrder, compT cT,
                 bool isWeight, bool hasStar, int mode, bool formFlag);
// The symbol of one factor (its field name from getPhyFName).
void tensorFactorSymbol(std::string& out, const TensorFactor& factor, int mode, bool formFlag);
void diffUOpSymbol(std::string& out, int op, int mode);
// With omit, juxtaposition and wedge write nothing.
void diffLinkOpSymbol(std::string& out, int op, int mode, bool omit);
void basisFormSymbol(std::string& out, bool topSide, int spaceOrder, int timeOrder, int mode);
// Terms on one basis: one term whole; several in braces after a common sign (signOption 0 none,
// 1 "+", 2 "-"; negated when all factors are negative), then their common link and the basis.
void termGroupSymbol(std::string& out, const std::vector<STFormTerm>& terms, int mode,
                     int signOption);
// A field's symbol on out, within "$ " and " $" in LaTeX when inMath.
void writeFieldSymbol(std::ostream& out, int mode, phyF field, compT cT, bool isWeight,
                      bool hasStar, bool inMath);
// The document preamble: the lines of "_LatexFileStart.tex" (or "physics/_LatexFileStart.tex")
// up to and including the first empty line.
void startLatexDocument(std::ostream& out);
// A table of FEM terms, one row per term.
void writeFEMTermTable(std::ostream& out, const std::vector<FEMTerm>& terms, int mode);
void writeFEMTermRow(std::ostream& out, const FEMTerm& term, int mode);

// ---- form-file words ----
// After "<": "a >" or "a / b >", an exact factor.
Rational readFormNumeric(std::istream& in);
// Decodes one signature word of a FormU into the part, weight row, FSJ column and e_Index it
// selects (each word starts again from the whole form's field value).
void signature2STFormType(const std::string& word, FormPartSelection& part, int& weightRow,
                          int& fsjColumn, int& e_Index);
// A computation type as spelled in form files; a number names one by its value.
compT readFormCompT(std::istream& in);
// Reads one component "{ ... }" of a form and sets up its variants; answers its factor.
Rational readSTFormComponent(STFormComponent& component, int system,
                             const std::vector<phyF>& fields, int order, bool isTimePart,
                             bool topSide, std::istream& in);

}  // namespace DiffForm
}  // namespace qb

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
};

// One spacetime form of an equation system: its space part, time part and the whole form.
struct STForm {
  std::string name;
  int formOrder = 0;
  bool topSide = false;
  STFormComponent xPart;
  STFormComponent tPart;
  STFormComponent whole;
  Rational xFactor{0, 1};
  Rational tFactor{0, 1};
};

// The forms of every equation system.
struct STForms {
  int numSystems = 0;
  std::vector<std::vector<STForm>> forms;  // [system][form index]
};

// Which component of an STForm a FormU stands for.
enum FormPartSelection : int { fps_xPart = 0, fps_tPart = 1, fps_whole = 2 };

// One factor of a wedge product: a variant of a form component with unary operators.
struct FormU {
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
};

struct FormWedge {
  std::vector<FormU> formUs;
  int numFormUs = 0;
  Rational factor{0, 1};
  bool hasConstFact = true;  // false when the wedge carries a named, non-constant factor
  std::string name;
};

// A sum of wedges; a negative sign is a factor -1 inside a wedge.
struct FormSum {
  std::vector<FormWedge> wedges;
  int numWedges = 0;

  void clear();
};

// The integrands of a weak form: the element interior and the facets by cell type (entry 0 is not
// used), and the FEM terms derived from them.
struct FormIntegrands {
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
};

// The weak form of one system with the integrands of its error measures and post-processed
// quantities.
struct WeakForm {
  FormIntegrands weakForm;
  int numErrorMeasures = 0;
  std::vector<FormIntegrands> errorMeasures;
  std::vector<std::string> errorMeasureNames;
  int numPostProcess = 0;
  std::vector<FormIntegrands> postProcess;
  std::vector<std::string> postProcessNames;
};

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
  bool tablesCopied = false;
  PairTable pfc_facetNeed2ComputeJump_NoStarValues;
  PairTable pfc_facetNeed2ComputeJump_StarValues;
  PairTable pfc_facetNeed2ComputeAverage_NoStarValues;
  PairTable pfc_facetNeed2ComputeAverage_StarValues;

  // The sizes of the request lists, one table per list table.
  std::array<StageSizeTable, kNumStageLists> stageListSizes;
  std::array<PairSizeTable, kNumPairLists> pairListSizes;

  WeakFormTerms();
  // coordSystem 5 by 5 of zeros, every per-stage list table 5 empty lists, every pair table (the
  // contracting-star sets included) two 5 by 5 tables of empty lists; the size tables zero.
  void sizeTables();
};

// The weak-form part of a physics sub-configuration. Its members are destroyed in reverse order:
// the merged integrands, the weak forms and the forms, then the request tables.
class PhySubConfigForms {
public:
  WeakFormTerms weakFormTerms;
  bool allSystemsSameForm = false;
  STForms stForms;
  std::vector<WeakForm> weakForms;  // one per system
  // Every sum the concatenation of the systems' sums; hasOutflow if any system has it,
  // oneFacetInput only if all have it.
  FormIntegrands mergedIntegrands;
  bool mergedOutflowNotEmpty = false;

  PhySubConfigForms() = default;
  PhySubConfigForms(const PhySubConfigForms&) = default;
  PhySubConfigForms(PhySubConfigForms&&) = default;
  PhySubConfigForms& operator=(const PhySubConfigForms&) = default;
  PhySubConfigForms& operator=(PhySubConfigForms&&) = default;
  // A base of the sub-configuration.
  virtual ~PhySubConfigForms() = default;
};

}  // namespace DiffForm
}  // namespace qb

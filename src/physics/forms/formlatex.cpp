// The description of a weak form as a LaTeX document (mode 0) or plain text (mode 1): the forms of
// every system, the integrands as written and as evaluated, the FEM-term tables and the
// field-request tables.
#include <cstddef>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

// The writers test only one of the two modes and treat anything else as the other, so a wrong
// value has to be stopped here.
void checkMode(int mode) {
  if (mode != 0 && mode != 1) QB_RAISED_ERROR("unknown print option!\n");
}

// Indexed by cell type; entry 0 is the interior of the element, which is no facet, so the loops
// over this table start at 1.
const char* const kFacetNames[kNumFormCellTypes] = {"", "inflow", "outflow", "interior",
                                                     "boundary"};

// ---- request lists ----

template <class Range>
void writeFieldList(std::ostream& out, int mode, const std::string& label, const Range& list) {
  // The size is printed for an empty list as well, so a reader can tell "none requested" from a
  // list left out. No newline closes the list; the next label brings its own.
  out << label << "\tsize\t" << list.size() << "\n\n";
  for (const PhyFldC& pfc : list) {
    writeFieldSymbol(out, mode, pfc.phyF, pfc.cT, false, false, true);
    out << "\t";
  }
}

// The condition that marks row 1 of the request tables; row 0 holds the requests without this
// restriction.
std::string rowCondition(int mode) { return mode == 1 ? "(sdt = 0)" : "($\\sdt = 0$) "; }

// The four jump and average lists of one row.
void writeJumpAverageLists(std::ostream& out, int mode, const WeakFormTerms& t, int row, int stage,
                           int cellType, const std::string& cellName) {
  // Row 1 adds the condition to the cell name, so in text mode interiorT becomes " interiorT (sdt
  // = 0)", while row 0 shows the bare name.
  const std::string suffix = " " + cellName + (row == 1 ? " " + rowCondition(mode) : "");
  const std::size_t r = static_cast<std::size_t>(row);
  writeFieldList(out, mode, "\n\npfc-facetNeed2ComputeJump-NoStarValues" + suffix,
                 t.pfc_facetNeed2ComputeJump_NoStarValues[r][stage][cellType]);
  writeFieldList(out, mode, "\n\npfc-facetNeed2ComputeJump-StarValues" + suffix,
                 t.pfc_facetNeed2ComputeJump_StarValues[r][stage][cellType]);
  writeFieldList(out, mode, "\n\npfc-facetNeed2ComputeAverage-NoStarValues" + suffix,
                 t.pfc_facetNeed2ComputeAverage_NoStarValues[r][stage][cellType]);
  writeFieldList(out, mode, "\n\npfc-facetNeed2ComputeAverage-StarValues" + suffix,
                 t.pfc_facetNeed2ComputeAverage_StarValues[r][stage][cellType]);
}

// The lists of an interiorT or boundaryT facet.
void writeSharedFacetLists(std::ostream& out, int mode, const WeakFormTerms& t, int stage,
                           int cellType, const std::string& cellName) {
  // The two label endings match the first index of the tables: "all" goes with row 0 and the sdt
  // condition with row 1. Keep label and index paired when adding a list.
  const std::string all = " " + cellName + " (all)";
  const std::string sdt0 = " " + cellName + ": " + rowCondition(mode);
  writeFieldList(out, mode, "\n\npfc-facet" + all, t.pfc_facet[0][stage][cellType]);
  writeFieldList(out, mode, "\n\npfc-facet" + sdt0, t.pfc_facet[1][stage][cellType]);
  writeFieldList(out, mode, "\n\npfcStar-facet" + all, t.pfcStar_facet[0][stage][cellType]);
  writeFieldList(out, mode, "\n\n pfcStarBndryTOnlyContracting-sdX" + all,
                 t.pfcStarBndryTOnlyContracting_sdX[0][stage][cellType]);
  writeFieldList(out, mode, "\n\npfc-facetStar" + sdt0, t.pfcStar_facet[1][stage][cellType]);
  writeFieldList(out, mode,
                 "\n\n pfcStarBndryTOnlyContracting-sdX " + cellName + " " + rowCondition(mode),
                 t.pfcStarBndryTOnlyContracting_sdX[1][stage][cellType]);
  writeFieldList(out, mode, "\n\n pfcStar2Val-facet " + all,
                 t.pfcStar2Val_facet[0][stage][cellType]);
  writeFieldList(out, mode, "\n\n pfcStar2Val-facet " + sdt0,
                 t.pfcStar2Val_facet[1][stage][cellType]);
  writeFieldList(out, mode, "\n\npfcTFlux-facet" + all, t.pfcTFlux_facet[0][stage][cellType]);
  // Time-flux terms carry a *dt factor: none can remain where sdt vanishes.
  if (!t.pfcTFlux_facet[1][stage][cellType].empty())
    QB_RAISED_ERROR("pfcTFlux-facet " + cellName +
                    ":  for sdt = 0 has zero size! integrands for this terms have *dt factor, so "
                    "they should not appear in integrands with *dt factor (this assumption is "
                    "definitely correct for weighted residual for conservation laws but it my not "
                    "be correct in general)!\n");
  writeFieldList(out, mode, "\n\npfcXFlux-facet" + all, t.pfcXFlux_facet[0][stage][cellType]);
  writeFieldList(out, mode, "\n\npfcXFlux-facet" + sdt0, t.pfcXFlux_facet[1][stage][cellType]);
  // Both rows are written here, each after its index, whereas inflow and outflow facets show row 0
  // alone.
  for (int row = 0; row < 2; ++row) {
    out << "index\t" << row;
    writeJumpAverageLists(out, mode, t, row, stage, cellType, cellName);
  }
  writeFieldList(out, mode, "\n\npfc-facet " + cellName + "Exact (all)",
                 t.pfc_facetExact[0][stage][cellType]);
  writeFieldList(out, mode, "\n\npfc-facet " + cellName + "Exact: " + rowCondition(mode),
                 t.pfc_facetExact[1][stage][cellType]);
}

// ---- integrands ----

// The prefix of the integral over a cell type (0 the interior); evaluated sums keep the outflow
// prefix when all facets share one input.
std::string integralPrefix(int mode, int cellType, bool oneFacetInput, bool evaluated) {
  // Both tables are indexed by cell type: 0 interior, 1 inflow, 2 outflow, 3 interior facet, 4
  // boundary.
  static const char* const kLatex[] = {"\\int_\\calQ ", "\\int_\\pQinf ", "\\int_\\pQout ",
                                       "\\int_\\pQint ", "\\int_\\pQbndy "};
  static const char* const kText[] = {"intI ", "IntInf ", "IntOut ", "IntImp ", "IntBndry "};
  // With one shared input, cell type 1 stands for all facets and gets the common prefix. For
  // evaluated sums that gives "IntFacet " for type 1 but "IntOut " for type 2 in text mode.
  if (cellType > 0 && oneFacetInput && !(evaluated && cellType == 2))
    return mode == 0 ? "\\int_\\pQ " : "IntFacet ";
  return mode == 0 ? kLatex[cellType] : kText[cellType];
}

// One part (A: the sums as written, B: evaluated) of the integrands.
void writeSums(std::ostream& out, int mode, const FormIntegrands& integrands, bool evaluated,
               bool closeWithZero, const std::string& name, bool showName) {
  if (mode == 0) out << "\\begin{eqnarray}\n";
  // The ampersands fill the columns of the eqnarray: name, sign and right side, or two empty
  // columns when no name is shown.
  out << (showName ? name + " &:=& " : std::string("& &"));
  // The cell types to print, interior first. A shared facet input is printed once, as type 1; its
  // evaluated form adds type 2, because the outflow simplifies differently.
  std::vector<int> cellTypes = {0};
  if (integrands.oneFacetInput) {
    cellTypes.push_back(1);
    if (evaluated) cellTypes.push_back(2);
  } else {
    cellTypes.insert(cellTypes.end(), {1, 2, 3, 4});
  }
  // Counts the sums really printed, not the cell types visited, so that an interior without terms
  // does not leave a leading plus.
  int written = 0;
  for (const int c : cellTypes) {
    const FormSum& sum = c == 0 ? integrands.interior
                                : integrands.facets[static_cast<std::size_t>(c)];
    std::string text;
    bool several = false;
    if (evaluated) {
      const FormSingleTerms terms = sum.evaluate();
      // The sum is evaluated afresh on each call. If symbol reports nothing to show, the cell type
      // is skipped along with its prefix and plus sign.
      if (!terms.symbol(text, mode, 0)) continue;
      several = terms.numTerms() > 1;
    } else {
      // A sum as written is skipped only when it has no wedges; one whose terms cancel still
      // appears in part A and is missing from part B.
      if (sum.wedges.empty()) continue;
      sum.symbol(text, mode);
      several = sum.wedges.size() > 1;
    }
    // In LaTeX each further integral starts a new unnumbered line with its plus sign in the middle
    // column.
    if (written > 0) out << (mode == 0 ? " \\nonumber \\\\ \n  &+& " : " \n + ");
    out << integralPrefix(mode, c, integrands.oneFacetInput, evaluated);
    // Brackets make the integral sign cover the whole sum; a single term needs none.
    if (several)
      out << (mode == 0 ? "\\left[ " : "[ ") << text << (mode == 0 ? "\\right]" : "]");
    else
      out << text;
    ++written;
  }
  // Closes the weighted residual as an equation. Error measures and postprocess values are plain
  // quantities and are written without it.
  if (closeWithZero) out << (mode == 0 ? " = \\mbf{0}. " : " = 0.\n");
  if (mode == 0) out << "\\end{eqnarray}\n";
  out << "\n";
}

// Explains the columns of the term tables. In text mode the item mark is empty and the same
// sentences appear as plain lines.
void writeLegend(std::ostream& out, int mode) {
  const std::string item = mode == 0 ? "\\item " : "";
  if (mode == 0) out << "\\begin{enumerate}\n";
  out << item << " Field: The Field from the physics that is to be weighted by a weight function\n";
  if (mode == 0)
    out << item << " Star: Star value corresponding to Fld, for example in Solid formulation "
                   "Star($S$) = $S^\\star$ and in conservation law Star($f(u)$) = $f^*(u)$ \n";
  else
    out << item << " Star: Star value corresponding to Fld, for example in Solid formulation "
                   "Star(S) = S*$ and in conservation law Star(f(u)) = f*(u) \n";
  out << item << " FSJ:\twhether Field value (0), Field Star (1), or the jump (2) of the value "
      << (mode == 0 ? "$\\jump{u}(1)$" : "[u](1)") << " is used in weighted residual\n";
  out << item << " Weight(L;R): The weight term; L;R in () means whether the tensorial weight "
                 "terms is on the left of right of the field term.\n";
  out << item << " crdSys(C:R): coordinate choice for the integrand, options are 'c' for global "
                 "Cartesian and 'r' for rotated Cartesian system.\n";
  out << item << " eIndex: e-IndexField: value -4 means values are taked from the element owning "
                 "the field (almost always the case) Others are\n";
  // These lines carry no item mark because they continue the eIndex entry with its other values:
  // -1 interior, -2 jump, -3 average, and zero or more for a specific facet.
  out << " eInteriorI = -1 force FIELD to be from Interior of integration cell\n";
  out << " eJumpI = -2\tforce FIELD to come from the Jump values\n";
  out << " eAveI = -3 force FIELD to come from the average values\n";
  out << (mode == 0 ? " $\\geq 0$" : "  >= ")
      << " \t\t\tforce FIELD to come from facet on the integration cell with this specific "
         "index\t\n";
  out << item << " I: phyDepOnly  = fieldOnlyFunctionOfOwningElement: That the ``field'' is a "
                 "function of the element in the integration cell that owns it.\n";
  out << "It does not depend on other elements in integration cell. In Fracture models some fields "
         "may depent on elements that are cofacet to the element\n";
  out << "This option is almost always TRUE.\n";
  out << item << "hasConstFact: Refers to whether the element has a constant factor (boolean - if "
                 "false the integrand term has a varing factor as well).\n";
  out << item << "constFact:  the constant factor for the integrand (whether we have a nonconstant "
                 "factor is given in the previous field)\n";
  if (mode == 0) out << "\\end{enumerate}\n";
}

// Writes the legend once and then nine tables: one for the interior and, for each of the four
// facet types, one for sdX and one for sdt.
void writeTermTablesOf(std::ostream& out, int mode, const FormIntegrands& integrands) {
  out << "weak form integrand terms (pairs of field and weight function)\n"
      << "The First entries are as follows:\n\n";
  writeLegend(out, mode);
  out << "Interior Integrand,  number of terms = " << integrands.interiorTerms.size() << "\n\n";
  out << (mode == 0 ? " $\\bm \\Omega$  " : " Omega ") << " factored terms\n";
  writeFEMTermTable(out, integrands.interiorTerms, mode);
  out << "values for the facets\n";
  static const char* const kNames[] = {"", "Inflow\t", "Outflow\t", "Interior\t", "Boundary\t"};
  for (int c = 1; c < kNumFormCellTypes; ++c) {
    // The facet lists may be shorter than the number of cell types; a type beyond the end gets an
    // empty table, so the layout stays the same. The sdX and sdt lists are checked separately.
    const std::size_t k = static_cast<std::size_t>(c);
    out << kNames[c] << " facet type \n";
    out << (mode == 0 ? " $\\sdX$ " : " sdX ") << " factored terms\n";
    writeFEMTermTable(out, k < integrands.facetSdxTerms.size() ? integrands.facetSdxTerms[k]
                                                                : std::vector<FEMTerm>(),
                      mode);
    out << (mode == 0 ? " $\\sdt$ " : " sdt ") << " factored terms\n";
    writeFEMTermTable(out, k < integrands.facetSdtTerms.size() ? integrands.facetSdtTerms[k]
                                                                : std::vector<FEMTerm>(),
                      mode);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single symbols and rows.

void writeFieldSymbol(std::ostream& out, int mode, phyF field, compT cT, bool isWeight,
                      bool hasStar, bool inMath) {
  checkMode(mode);
  std::string base, text;
  // The bare name of the field comes first; fieldSymbol then decorates it according to tensor
  // order, component type, weight and star.
  getPhyFName(field, base, mode);
  fieldSymbol(text, base, getPhyFTensorOrder(field), cT, isWeight, hasStar, mode, false);
  // Dollar signs are added only on request: a caller that has already opened math mode passes
  // inMath as false, otherwise the signs would close it.
  if (mode == 0 && inMath)
    out << "$ " << text << " $";
  else
    out << text;
}

void writeFEMTermRow(std::ostream& out, const FEMTerm& term, int mode) {
  checkMode(mode);
  const bool jump = term.StarSource_Val;
  // The jump takes precedence over the star: a term with StarSource_Val gets 2 even if its
  // component type is a star type, which alone gives 1. A plain field value gives 0.
  const int fsj = jump ? 2 : (isStarCompT(term.field.cT) ? 1 : 0);
  static const char* const kSides[] = {" (L)", " (R)", " (X)", " (N)"};
  // The product type indexes kSides further down, so its range is checked before anything of the
  // row is written.
  const int side = static_cast<int>(term.wfProductT);
  if (side < 0 || side > 3) QB_FATAL("invalid weight field product type");
  const char* frame = term.crdSys == rotSys ? "r" : "c";
  // The field is printed twice per row, first plain and then in the FS column, where a jump term
  // passes its flag in the star argument of writeFieldSymbol.
  const auto field = [&](bool withJump) {
    writeFieldSymbol(out, mode, term.field.phyF, term.field.cT, false, withJump, true);
  };
  const auto weight = [&] {
    writeFieldSymbol(out, mode, term.weight.phyF, term.weight.cT, true, false, true);
  };
  // Text mode puts the whole term on one line with labels, in the same order as the LaTeX columns.
  if (mode == 1) {
    out << "Fld = ";
    field(false);
    out << "\tFS = ";
    field(jump);
    out << " (" << fsj << ")\tW = ";
    weight();
    out << kSides[side] << "\tcrdSys(C:R) = " << frame << "\teIndex = " << term.e_IndexField
        << "\tphyDepOnly = " << (term.fieldOnlyFunctionOfOwningElement ? 1 : 0)
        << "\thasConstFact = " << (term.hasConstantFactor ? 1 : 0)
        << "\tconstFact = " << term.termConstantFactor << "\n";
    return;
  }
  // The row opens with a separator because writeFEMTermTable has already written the row number as
  // the first of the nine columns. A change here must be matched in the column specification and
  // heading there.
  out << " & ";
  field(false);
  out << " & ";
  field(jump);
  out << " (" << fsj << ") & ";
  weight();
  out << kSides[side] << " & " << frame << " & " << term.e_IndexField << " & "
      << (term.fieldOnlyFunctionOfOwningElement ? 1 : 0) << " & "
      << (term.hasConstantFactor ? 1 : 0) << " & " << term.termConstantFactor
      << "\\\\ \\hline\n";
}

void writeFEMTermTable(std::ostream& out, const std::vector<FEMTerm>& terms, int mode) {
  checkMode(mode);
  // The heading is written even for an empty list, which leaves a table without rows; text mode
  // needs no heading because each value carries its label.
  if (mode == 0)
    out << "\\begin{tabular}{|r||" << " c| r| c| c|  c| c|  c| c| " << "}\n"
        << "\\hline \\hline  \n"
        << "num "
        << "& Field & FSJ & Weight & crdSys(C:R) & eIndex & phyDepOnly & hasConstFact & "
           "constFact "
        << "\\\\ \\hline \\hline\n";
  // Rows are numbered from zero, so the number equals the position of the term in the list.
  for (std::size_t i = 0; i < terms.size(); ++i) {
    out << i << "\t";
    writeFEMTermRow(out, terms[i], mode);
  }
  if (mode == 0) out << " \\hline\n\\end{tabular}\n\n\n";
}

// ---------------------------------------------------------------------------------------------
// The document.

void startLatexDocument(std::ostream& out) {
  // Looks in the working directory first and then under physics/, so the program can start from
  // either level; an error is raised when both fail.
  std::ifstream start("_LatexFileStart.tex");
  if (!start) start.open("physics/_LatexFileStart.tex");
  if (!start) QB_RAISED_ERROR("cannot open the latex file \"(physics/)_LatexFileStart.tex\"!\n");
  // The preamble ends at its first empty line; the end of the file counts as one.
  std::string line;
  while (std::getline(start, line)) {
    // A file with Windows line ends leaves a carriage return on each line; without removing it,
    // the empty line that ends the preamble would not be recognized.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Written before the test below, so the closing empty line itself reaches the output.
    out << line << "\n";
    if (line.empty()) return;
  }
  // Reached only when the file has no empty line; adding one makes the preamble end the same way
  // in both cases.
  out << "\n";
}

void STForms::writeLatex(std::ostream& out, int mode) const {
  checkMode(mode);
  out << "number of systems: " << numSystems << "\n\n";
  if (allSystemsSameForm)
    out << "all systems have the same form (for Spacetime forms as well as integrals; e.g. "
           "conservation laws)\n\n";
  // The loop follows the stored forms, not the printed system count. A system without an entry in
  // systemFields is shown with the field pf_Void.
  for (std::size_t b = 0; b < forms.size(); ++b) {
    out << "system number\t" << b << "\n\n" << "Physics Field:\t\t";
    const phyF field = b < systemFields.size() ? systemFields[b] : pf_Void;
    if (mode == 0) {
      // Math mode is opened here by hand, so writeFieldSymbol is called with inMath false.
      out << "$ ";
      writeFieldSymbol(out, mode, field, Val, false, false, false);
      out << " $.\n";
    } else {
      std::string name;
      getPhyFName(field, name, 1);
      out << name << ".\n";
    }
    out << "\nNumber of Spacetime fields is " << forms[b].size() << ". They are as follows:\n\n";
    if (mode == 0) out << "\\begin{subequations}\n\\begin{align}\n";
    for (std::size_t k = 0; k < forms[b].size(); ++k) {
      std::string text;
      forms[b][k].symbol(text, mode, mode == 0);
      // Every form but the last ends its row with a line break; a break after the last one would
      // open an extra, empty row in the align environment.
      if (mode == 0)
        out << text << (k + 1 < forms[b].size() ? ". \\\\\n" : "\n");
      else
        out << "\t\t" << text << ".\n";
    }
    if (mode == 0) out << "\\end{align}\n\\end{subequations}\n";
  }
}

// The three parts are independent: the integrals as written, their evaluated terms, and the tables
// of FEM terms. Each is produced only when its flag is set.
void FormIntegrands::writeLatex(std::ostream& out, int mode, bool showForms, bool showTensorial,
                                bool showTermTables, bool closeWithZero,
                                const std::string& name, bool showName) const {
  checkMode(mode);
  out << "Integrands: \\\n\n";
  if (oneFacetInput)
    out << "All Facets have same form of integrands (outflow is simplified in tensorial "
           "expansion)\n\n";
  if (showForms) {
    out << "Part A: Form representation of integrals\n\n"
        << "Interior Integrand Followed by Facet Integrands:\n";
    writeSums(out, mode, *this, false, closeWithZero, name, showName);
  }
  if (showTensorial) {
    out << "Part B: Tensorial of integrals\n\n";
    // Only an announcement: writeSums still visits the outflow and leaves it out when it has
    // nothing to show.
    if (!hasOutflow) out << "outflow facet integrand is zero!\n";
    writeSums(out, mode, *this, true, closeWithZero, name, showName);
  }
  if (showTermTables) writeTermTablesOf(out, mode, *this);
}

void WeakForm::writeLatex(std::ostream& out, int mode, int system, bool showForms,
                          bool showTensorial, bool showTermTables) const {
  checkMode(mode);
  out << "WEAK FORM system " << system << "\n";
  // The weak form is a weighted residual, so it closes with zero and has no name on its left side.
  weakForm.writeLatex(out, mode, showForms, showTensorial, showTermTables, true, "", false);
  // The stored count decides whether the section appears, while the loop runs over the vector
  // itself.
  if (numErrorMeasures > 0) {
    out << "Errors system " << system << " : numErrors = " << numErrorMeasures << "\n";
    for (std::size_t f = 0; f < errorMeasures.size(); ++f) {
      out << "Error Number " << f << " of system " << system << "\n";
      // An error measure is printed as a definition: its name is on the left and no "= 0" follows.
      // If the list of names is too short, the left side stays empty. Term tables are left out for
      // it.
      errorMeasures[f].writeLatex(out, mode, showForms, showTensorial, false, false,
                                  f < errorMeasureNames.size() ? errorMeasureNames[f] : "", true);
    }
  }
  if (numPostProcess > 0) {
    out << "PostProcess Values system " << system << " : numPostProcess = " << numPostProcess
        << "\n\n";
    // Same layout as the error measures, with the names taken from postProcessNames.
    for (std::size_t i = 0; i < postProcess.size(); ++i) {
      out << "PostProcess Number " << i << " of system " << system << "\n";
      postProcess[i].writeLatex(out, mode, showForms, showTensorial, false, false,
                                i < postProcessNames.size() ? postProcessNames[i] : "", true);
    }
  }
}

// Writes, in this order, the spacetime forms, the merged weighted residual, the individual systems
// and the field requests. The two system flags govern the individual systems only.
void PhySubConfigForms::writeLatex(std::ostream& out, int mode, bool firstSystemOnly,
                                   bool showForms, bool showTensorial, bool showTermTables,
                                   bool systemShowForms, bool systemShowTensorial) const {
  checkMode(mode);
  int n = numSystems;
  // firstSystemOnly takes effect only if all systems share one form. With three such systems n
  // becomes 1 and the heading below reads "from system = 0 to 0"; systems that differ are all
  // printed.
  const bool firstOnly = allSystemsSameForm && firstSystemOnly;
  if (allSystemsSameForm) {
    out << "all systems have the same form (for Spacetime forms as well as integrals; e.g. "
           "conservation laws)\n\n";
    if (firstOnly) n = 1;
  }
  if (mode == 0) out << "\\noindent ";
  out << "output Physics Spacetime fields: \\\\ \n";
  stForms.writeLatex(out, mode);
  out << "-------------------------------------------------------------------- \\\\  \n"
      << "integrands of the system:  \\\\  \n";
  if (firstOnly)
    out << "integrands are only presented for the first system because all the systems have "
           "similar structure (e.g. Conservation Law).!  \\\\  \n";
  out << "First we output the total weighted residual  \\\\  \n\n";
  // The merged residual is the one place in this report where the FEM term tables can appear; the
  // single systems below are called with them switched off.
  mergedIntegrands.writeLatex(out, mode, showForms, showTensorial, showTermTables, true, "", false);
  out << "\n\nOutput individual systems integral from system = " << 0 << " to " << n - 1 << "\n";
  // Bounded by both the count and the vector, so fewer stored weak forms than systems cause no
  // read past the end.
  for (int i = 0; i < n && i < static_cast<int>(weakForms.size()); ++i) {
    out << "\n\nSYSTEM NUMNBER\t" << i;
    weakForms[static_cast<std::size_t>(i)].writeLatex(out, mode, i, systemShowForms,
                                                      systemShowTensorial, false);
  }
  writeTermTables(out, mode);
}

// The whole report is repeated per stage, assembly first and then postsolution. Facet lists are
// indexed by row, stage and cell type, interior lists by stage alone.
void PhySubConfigForms::writeTermTables(std::ostream& out, int mode) const {
  checkMode(mode);
  const WeakFormTerms& t = weakFormTerms;
  const std::string separator = mode == 0 ? " \\nl" : "\n";
  out << "PhySubConfigForms(fields needed to be computed):\n\n" << "\n\ncoordSystem\n\n";
  const struct {
    int stage;
    const char* name;
  } kStages[] = {{intSAssembly, "assembly"}, {intSPostSol, "PostAssembly"}};
  for (const auto& entry : kStages) {
    const int s = entry.stage;
    const auto frameOf = [&](int c) {
      // Missing entries of coordSystem count as Cartesian: both sizes are checked before the value
      // is read, and only 1 means rotated.
      const bool rotated = static_cast<std::size_t>(s) < t.coordSystem.size() &&
                           static_cast<std::size_t>(c) < t.coordSystem[s].size() &&
                           t.coordSystem[s][c] == 1;
      return rotated ? "r" : "c";
    };
    out << separator << " STAGE:\t" << entry.name << "\n\n";
    if (mode == 1) {
      for (int c = 1; c < kNumFormCellTypes; ++c)
        out << "facet:\t" << kFacetNames[c] << "\tcrdT\t" << frameOf(c) << "\n\n";
    } else {
      out << "\\begin{tabular}{|r||c|}\n" << "\\hline \\hline  \n"
          << "facet & crdT \\\\ \\hline \\hline\n\n";
      for (int c = 1; c < kNumFormCellTypes; ++c)
        out << kFacetNames[c] << " & " << frameOf(c) << "\\\\ \\hline \\hline\n\n";
      out << "\\end{tabular}";
    }

    // The interior lists come first; they have no row for the sdt condition and no star, jump or
    // average lists.
    out << "\n\nInterior of element!" << separator;
    writeFieldList(out, mode, "\n\npfc-interior", t.pfc_interior[s]);
    writeFieldList(out, mode, "\n\npfcSource-interior", t.pfcSource_interior[s]);
    writeFieldList(out, mode, "\n\npfcTFlux-interior", t.pfcTFlux_interior[s]);
    writeFieldList(out, mode, "\n\npfcXFlux-interior", t.pfcXFlux_interior[s]);
    writeFieldList(out, mode, "\n\npfc-interiorExact", t.pfc_interiorExact[s]);
    out << "\\ \\ " << separator << " \\ Facets of the element!" << separator;

    // inflowT
    out << "\n\ninflowT\n\n";
    // Inflow is cell type 1. Besides its own and star values it lists the requests made to the
    // neighbour, whose tables are indexed by stage only.
    writeFieldList(out, mode, "\n\npfc-facet inflowT", t.pfc_facet[0][s][1]);
    writeFieldList(out, mode, "\n\npfcStar-facet inflowT", t.pfcStar_facet[0][s][1]);
    writeFieldList(out, mode, "\n\n pfcStar2Val-facet inflowT", t.pfcStar2Val_facet[0][s][1]);
    writeJumpAverageLists(out, mode, t, 0, s, 1, "inflowT");
    writeFieldList(out, mode, "\n\npf-facet-inflowT-Nbr", t.pf_facet_inflowT_Nbr[s]);
    writeFieldList(out, mode, "\n\npfcTFlux-facet inflowT", t.pfcTFlux_facet[0][s][1]);
    writeFieldList(out, mode, "\n\npf-facetTFlux-inflowT-Nbr", t.pf_facetTFlux_inflowT_Nbr[s]);
    writeFieldList(out, mode, "\n\npfcXFlux-facet inflowT", t.pfcXFlux_facet[0][s][1]);
    writeFieldList(out, mode, "\n\npf-facetXFlux-inflowT-Nbr", t.pf_facetXFlux_inflowT_Nbr[s]);
    writeFieldList(out, mode, "\n\npfc-facet inflowTExact", t.pfc_facetExact[0][s][1]);

    // outflowT: the field's own values suffice, no star value is ever needed.
    out << " outflowT\n\n";
    writeFieldList(out, mode, "\n\npfc-facet outflowT", t.pfc_facet[0][s][2]);
    // The check runs while the report is being written, so the text up to this point has already
    // gone to the stream when the error is raised.
    if (!t.pfcStar_facet[0][s][2].empty())
      QB_RAISED_ERROR("there should be no star value for outflow facet!\n");
    if (!t.pfcStar2Val_facet[0][s][2].empty())
      QB_RAISED_ERROR("sz = pfcStar2Val_facet[index](intS, (int)outflowT).size() > 0; no Star "
                      "value is not needed for outflow facets!\n");
    writeFieldList(out, mode, "\n\npfcTFlux-facet outflowT", t.pfcTFlux_facet[0][s][2]);
    writeFieldList(out, mode, "\n\npfcXFlux-facet outflowT", t.pfcXFlux_facet[0][s][2]);
    writeJumpAverageLists(out, mode, t, 0, s, 2, "outflowT");
    writeFieldList(out, mode, "\n\npfc-facet outflowTExact", t.pfc_facetExact[0][s][2]);

    out << " interiorT\n\n";
    // Interior and boundary facets share one writer, called with cell types 3 and 4, because both
    // need the two rows and the same lists.
    writeSharedFacetLists(out, mode, t, s, 3, "interiorT");
    out << " boundaryT\n\n";
    writeSharedFacetLists(out, mode, t, s, 4, "boundaryT");
  }
}

}  // namespace DiffForm
}  // namespace qb

// The printed forms of a script's cost estimate (the full table, the one-line estimate), the
// costs line of a script and the summary of the generation indices of a batch.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "common/iohelpers.h"
#include "scriptgen/femstatisticsestimates.h"
#include "scriptgen/genindexsummary.h"
#include "scriptgen/phyconfigmaker.h"

namespace qb {

namespace {

constexpr std::streamsize kEstimatePrecision = 35;

void printAssemblyGroup(std::ostream& out, const char* label, const AssemblyCostParts& parts) {
  // The label brings its own leading line breaks and tabs, and the caller ends the last line.
  out << label << "\n\t\ttotal\t" << parts.total << "\tInteior\t" << parts.interior
      << "\tFacetInterior\t" << parts.facetInterior << "\tFacetInflow\t" << parts.facetInflow
      << "\tFacetOutflow\t" << parts.facetOutflow;
}

// label, assembly A, " lu " L, " t " A + L, " %lu " 100 L / (A + L).
void printCostGroup(std::ostream& out, const char* label, double assembly, double lu) {
  // For an assembly cost of 30 and an LU cost of 10 the text ends in "30 lu 10 t 40 %lu 25". If
  // both costs are 0, the share is 0/0 and prints as not-a-number.
  const double total = assembly + lu;
  out << label << assembly << " lu " << lu << " t " << total << " %lu " << 100.0 * lu / total;
}

void printParts(std::ostream& out, const char* label, const AssemblyCostParts& parts) {
  // Leaves out the total and the labels, so the four numbers are told apart by their order alone:
  // interior, facet interior, facet inflow, facet outflow.
  out << label << parts.interior << " " << parts.facetInterior << " " << parts.facetInflow << " "
      << parts.facetOutflow;
}

}  // namespace

void printEstimateTable(std::ostream& out, const femStatisticsEstimates& e) {
  PrecisionScope precision(out, kEstimatePrecision);
  // The whole table prints stored members and does no arithmetic, so the estimate must be complete
  // before the call. Each value comes right after its label and a tab, which lets a reader find it
  // by name even though the rows differ in length.
  out << "\tdimension\t" << e.dimension << "\tp\t" << e.p << "\tresolution\t" << e.resolution
      << "\tmultiCell\t" << e.multiCell << "\n";
  out << "\thSize\t" << e.hSize << "\thSizeConvergence\t" << e.hSizeConvergence
      << "\tresolutionConvergence\t" << e.resolutionConvergence
      << "\thSizeMeasureBasedConvergence\t" << e.hSizeMeasureBasedConvergence
      << "\tresolutionMeasureBasedConvergence\t" << e.resolutionMeasureBasedConvergence << "\n";
  out << "\taError\t" << e.aError << "\tbError\t" << e.bError << "\torderErrorConvergence\t"
      << e.orderErrorConvergence << "\th2PowerConvergenceP\t" << e.h2PowerConvergenceP
      << "\thMeasureBased2PowerConvergenceP\t" << e.hMeasureBased2PowerConvergenceP << "\n";
  out << "\ttimeMax\t" << e.timeMax << "\twaveSpeedMax\t" << e.waveSpeedMax << "\n";
  out << "\tn0\t" << e.n0 << "\tn1\t" << e.n1 << "\tns2\t" << e.ns2 << "\tn2\t" << e.n2
      << "\tnFieldPElement\t" << e.nFieldPElement << "\n";
  out << "\tdofPField\t" << e.dofPField << "\tdofPElement\t" << e.dofPElement << "\tdofPPatch\t"
      << e.dofPPatch << "\n";
  out << "\tnCellsPPatch\t" << e.nCellsPPatch << "\tnElementsPPatch\t" << e.nElementsPPatch
      << "\n";
  out << "\tvol\t" << e.vol << "\tstVol\t" << e.stVol << "\tavePatchVol\t" << e.avePatchVol
      << "\tnumPatches\t" << e.numPatches << "\n";
  out << "\tnInteriorIntCellPPatch\t" << e.nInteriorIntCellPPatch
      << "\tnFacetInteriorIntCellPPatch\t" << e.nFacetInteriorIntCellPPatch
      << "\tnFacetInflowIntCellPPatch\t" << e.nFacetInflowIntCellPPatch
      << "\tnFacetOutflowIntCellPPatch\t" << e.nFacetOutflowIntCellPPatch << "\n";
  out << "\taI\t" << e.aI << "\tbI\t" << e.bI << "\tintOrderInterior\t" << e.intOrderInterior
      << "\tnqpInterior\t" << e.nqpInterior << "\n";
  out << "\taF\t" << e.aF << "\tbF\t" << e.bF << "\tintOrderFacet\t" << e.intOrderFacet
      << "\tnqpFacet\t" << e.nqpFacet << "\n";
  out << "\tnqpInteriorPPatch\t" << e.nqpInteriorPPatch << "\tnqpFacetInteriorPPatch\t"
      << e.nqpFacetInteriorPPatch << "\tnqpFacetInflowPPatch\t" << e.nqpFacetInflowPPatch
      << "\tnqpFacetOutflowPPatch\t" << e.nqpFacetOutflowPPatch << "\n";
  out << "\n\tpowerDofAssembly\t" << e.powerDofAssembly << "\tdofElementAssemblyCost\t"
      << e.dofElementAssemblyCost << "\tscaleInterior\t" << e.scaleInterior << "\tscaleFacetInt\t"
      << e.scaleFacetInt << "\tscaleFacetInf\t" << e.scaleFacetInf << "\tscaleFacetOut\t"
      << e.scaleFacetOut << "\n";
  out << "\tpowerDofSolve\t" << e.powerDofSolve << "\tscaleSolve\t" << e.scaleSolve << "\n";
  out << "\n\tcosts"
      << "\n\tassemblyCosts";
  // Four groups follow, per patch and per simulation, first the NS pair and then the pair without
  // it. Each call leaves its last line open, hence the separate line breaks.
  printAssemblyGroup(out, "\n\tPPatchNS", e.assemblyPPatchNS);
  out << "\n";
  printAssemblyGroup(out, "\n\tPSimulationNS", e.assemblyPSimulationNS);
  out << "\n";
  printAssemblyGroup(out, "\n\tPPatch", e.assemblyPPatch);
  out << "\n";
  printAssemblyGroup(out, "\n\tPSimulation", e.assemblyPSimulation);
  out << "\n";
  out << "\n\tLUCosts"
      << "\n\t\tPPatchNS\t" << e.luPPatchNS << "\tPPatch\t" << e.luPPatch << "\tPSimulationNS\t"
      << e.luPSimulationNS << "\tPSimulation\t" << e.luPSimulation << "\n";
  out << "\n\tTotal"
      << "\n\tcostPSimulation\t" << e.costPSimulation << "\tcostPercLU2TotalSimulation\t"
      << e.costPercLU2TotalSimulation << "\n";
  // These totals are separate members, printed as stored; they are neither summed from the parts
  // beside them nor taken from the costs above.
  out << "\n\tApproximate"
      << "\tnumPatchApprox\t" << e.numPatchApprox << "\n\tPPatch"
      << "\n\ttotal\t" << e.approxPPatch.total << "\tAssembly\t" << e.approxPPatch.assembly
      << "\tLU\t" << e.approxPPatch.lu << "\n";
  out << "\tSimulation"
      << "\n\ttotal\t" << e.approxPSimulation.total << "\tAssembly\t"
      << e.approxPSimulation.assembly << "\tLU\t" << e.approxPSimulation.lu << "\n";
  // The same number leads the costs in printCostsLine, so a table can be matched to its row in the
  // scripts summary.
  out << "\n\tveryRoughCostSorter\t" << e.veryRoughCostSorter << "\n";
}

void printEstimateLine(const femStatisticsEstimates& e, std::ostream& out) {
  PrecisionScope precision(out, kEstimatePrecision);
  // Short labels and single spaces keep the estimate on one line. No line break is written: the
  // caller puts the script's number in front and ends the line.
  out << "d " << e.dimension << " p " << e.p << " r " << e.resolution << " mc " << e.multiCell
      << " nFpE " << e.nFieldPElement << " nEpP " << e.nElementsPPatch << " nP " << e.numPatches;
  // The value after "H" is hSizeConvergence; hSize itself appears only in the full table.
  out << " H " << e.hSizeConvergence << " err " << e.h2PowerConvergenceP;
  out << " dof pF " << e.dofPField << " pE " << e.dofPElement << " pP " << e.dofPPatch;
  out << " IntP I " << e.intOrderInterior << " F " << e.intOrderFacet;
  out << " ngp I " << e.nqpInterior << " F " << e.nqpFacet;
  out << " pIP " << e.nqpInteriorPPatch << " pFIP " << e.nqpFacetInteriorPPatch << " pFiP "
      << e.nqpFacetInflowPPatch << " pFoP " << e.nqpFacetOutflowPPatch;
  // The cast comes after the product, so a fractional number of patches counts in full before the
  // fraction is cut: 5 points on 2.5 patches give 12.5 and print as 12, where casting the patches
  // first would give 10.
  const auto perSimulation = [&e](int perPatch) {
    return static_cast<long long>(perPatch * e.numPatches);
  };
  out << " pIS " << perSimulation(e.nqpInteriorPPatch) << " pFIS "
      << perSimulation(e.nqpFacetInteriorPPatch) << " pFiS "
      << perSimulation(e.nqpFacetInflowPPatch) << " pFoS "
      << perSimulation(e.nqpFacetOutflowPPatch);
  // The simulation groups come first, then the patch groups, each with the NS pair ahead of the
  // other. The total and the LU share are computed from the two arguments, so they need not repeat
  // costPSimulation digit for digit.
  printCostGroup(out, " cst pS NS as ", e.assemblyPSimulationNS.total, e.luPSimulationNS);
  printCostGroup(out, " S as ", e.assemblyPSimulation.total, e.luPSimulation);
  printCostGroup(out, " pP NS as ", e.assemblyPPatchNS.total, e.luPPatchNS);
  printCostGroup(out, " S as ", e.assemblyPPatch.total, e.luPPatch);
  // Here the patch comes before the simulation, the reverse of the cost groups above; a parser
  // that goes by position must allow for that.
  printParts(out, " IFIio ASM NS pP ", e.assemblyPPatchNS);
  printParts(out, " pS ", e.assemblyPSimulationNS);
  printParts(out, " Sc pP ", e.assemblyPPatch);
  printParts(out, " pS ", e.assemblyPSimulation);
}

void PhyConfigMaker::printCostsLine(std::ostream& out) const {
  PrecisionScope precision(out, kEstimatePrecision);
  const femStatisticsEstimates& e = statisticEstimates;
  // The costs come from the stored estimate, which must be filled before this call, while the
  // settings after them are the maker's own members. The line ends here, so successive calls build
  // a table with one row per script.
  out << "num\t" << scriptNumber << "\tcosts\t" << e.veryRoughCostSorter << "\t"
      << e.approxPSimulation.total << "\t" << e.costPSimulation;
  out << "\td\t" << dimension << "\tres\t" << resolution << "\tMC\t" << multicell << "\ttime\t"
      << time;
  for (std::size_t i = 0; i < subConfigMakers.size(); ++i) {
    // Each entry is dereferenced without a test, so none may be null.
    const PhySubConfigMaker& block = *subConfigMakers[i];
    // Blocks may differ in their number of options, so the count is written before the values and
    // tells where "tol" follows: the options 2, 0, 5 print as opt 3 : 2 0 5.
    out << "\tphy\t" << i << "\tp\t" << block.pOrder << "\topt\t" << block.option.size() << "\t:";
    for (int value : block.option) out << "\t" << value;
    out << "\ttol\t" << block.tolBase << "\t";
  }
  out << "\n";
}

// ---- generation-index summary ----

bool haveUniqueGenIndexNames(const std::vector<const std::vector<genIndexEntry>*>& scripts,
                             std::vector<std::string>& names) {
  names.clear();
  // An empty batch has no first script to compare with and counts as having no common names.
  if (scripts.empty()) return false;
  // The first script supplies the reference list, and the others must match it in number, spelling
  // and order, so A B against B A fails. When the result is false, names still holds the first
  // script's names and should not be used as common ones.
  for (const genIndexEntry& entry : *scripts.front()) names.push_back(entry.name);
  for (const std::vector<genIndexEntry>* list : scripts) {
    if (list->size() != names.size()) return false;
    for (std::size_t j = 0; j < names.size(); ++j)
      if ((*list)[j].name != names[j]) return false;
  }
  return true;
}

// The three switch pairs have the same type, so swapping them in a call still compiles. They are
// passed as value, index, name but printed as name, index, value, and the header in
// printGenIndexSummary relies on the printed order. The label switch prints a numbered tag and the
// value switch the content, independently: with j = 2 and index 4, both switches on print giI2 and
// then 4.
void printGenIndexEntry(const genIndexEntry& entry, std::ostream& out, const SwitchPair& val,
                        const SwitchPair& index, const SwitchPair& name, int j) {
  if (name.label) out << "giN" << j << "\t";
  if (name.value) out << entry.name << "\t";
  if (index.label) out << "giI" << j << "\t";
  if (index.value) out << entry.index << "\t";
  if (val.label) out << "giV" << j << "\t";
  if (val.value) out << entry.val << "\t";
}

void printGenIndexRows(const std::vector<const std::vector<genIndexEntry>*>& scripts,
                       const std::vector<int>& positions, std::ostream& out,
                       const GenIndexSwitches& s) {
  for (std::size_t k = 0; k < positions.size(); ++k) {
    // positions both selects and orders the rows. i picks the script and is printed as its
    // position, while k is the row number that appears in the "Val" tag: positions {2, 0} print
    // script 2 first, tagged pos2 and Val0. Indexing is unchecked, so each position must be a
    // valid index of scripts.
    const int i = positions[k];
    const std::vector<genIndexEntry>& list = *scripts[static_cast<std::size_t>(i)];
    if (s.vecPosition.label) out << "pos" << i << "\t";
    if (s.vecPosition.value) out << i << "\t";
    if (s.numGIndices.label) out << "nGInd" << "\t";
    if (s.numGIndices.value) out << list.size() << "\t";
    for (std::size_t j = 0; j < list.size(); ++j)
      printGenIndexEntry(list[j], out, s.giVal, s.giIndex, s.giName, static_cast<int>(j));
    if (s.val.label) out << "Val" << k << "\t";
    if (s.val.value) out << "\t";
    out << "\n";
  }
}

void printGenIndexSummary(bool namesOnceWhenUnique, bool printHeader,
                          const std::vector<const std::vector<genIndexEntry>*>& scripts,
                          const std::vector<int>& positions, std::ostream& out,
                          GenIndexSwitches s) {
  std::vector<std::string> names;
  const bool unique = haveUniqueGenIndexNames(scripts, names);
  // s is a copy, so switching the names off affects this call alone and leaves the caller's
  // switches as they were. Scripts without common names keep theirs in every row, since no header
  // could give them once.
  if (unique && namesOnceWhenUnique) s.giName = SwitchPair{false, false};
  // Also true when the caller had already switched the name values off. The heads of the index and
  // value columns then carry the names: a name "p" gives pI and pV, where otherwise the first
  // entry's heads are giIV0 and giVV0.
  const bool namesInHeader = !s.giName.value && unique;
  // This counts the scripts, while the rows below follow positions; the two agree when each script
  // is listed once.
  out << "numEntry\t" << scripts.size() << "\n";
  out << "printHeader\t" << (printHeader ? 1 : 0) << "\n";
  if (printHeader) {
    out << "hasUniqueGenIndexNames\t" << (unique ? 1 : 0) << "\t";
    if (unique) {
      out << "numUInd\t" << names.size() << "\t";
      for (const std::string& name : names) out << name << "\t";
    }
    out << "\n";
    const auto switchText = [&out](const char* label, const SwitchPair& pair) {
      out << label << (pair.label ? 1 : 0) << " " << (pair.value ? 1 : 0) << "\t";
    };
    // The switches are printed after the change to giName above, so they describe the columns that
    // really follow.
    switchText("printVecPosition\t", s.vecPosition);
    switchText("printNumGIndices\t", s.numGIndices);
    switchText("printGIVal\t", s.giVal);
    switchText("printGIIndex\t", s.giIndex);
    switchText("printGIName\t", s.giName);
    switchText("printVal\t", s.val);
    out << "\n";
    // The heads repeat the tests of printGenIndexRows and printGenIndexEntry in the same order, so
    // that each printed cell stands under its own head. A column added or moved there must be
    // changed here too.
    if (s.vecPosition.label) out << "pos\t";
    if (s.vecPosition.value) out << "posVal" << "\t";
    if (s.numGIndices.label) out << "nGInd\t";
    if (s.numGIndices.value) out << "nGIndVal" << "\t";
    if (unique) {
      for (std::size_t j = 0; j < names.size(); ++j) {
        if (s.giName.label) out << "giN" << j << "\t";
        if (s.giName.value) out << names[j] << "\t";
        if (s.giIndex.label) out << "giI" << j << "\t";
        if (s.giIndex.value) {
          if (namesInHeader) out << names[j] << "I" << "\t";
          else out << "giIV" << j << "\t";
        }
        if (s.giVal.label) out << "giV" << j << "\t";
        if (s.giVal.value) {
          if (namesInHeader) out << names[j] << "V" << "\t";
          else out << "giVV" << j << "\t";
        }
      }
    } else {
      // Without common names the rows may differ in names and length, so a single word covers the
      // whole variable part and the heads after it no longer line up with the cells.
      out << "genIndexInfo\t";
    }
    if (s.val.label) out << "Val\t";
    if (s.val.value) out << "ValV" << "\t";
    out << "\n";
  }
  // Rows are printed with or without the header, using the adjusted switches.
  printGenIndexRows(scripts, positions, out, s);
}

}  // namespace qb

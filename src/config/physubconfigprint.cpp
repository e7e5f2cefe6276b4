// The text dump of a sub-configuration, the two configuration files it goes into, the
// sub-configuration's own output files and the format files of its private energy output.
#include <cmath>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "common/blitzarrayio.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "mesh/runoptions.h"

namespace qb {

namespace {

const char* const kSection = "##########################################";
const char* const kIndex = "**************************************INDEX";

// The short name, which every field kind has; the LaTeX symbols cover only some kinds.
std::string fieldName(phyF field) {
  // Mode 1 asks for the short name; the dump relies on it because it must be able to name whatever
  // field it meets.
  std::string name;
  getPhyFName(field, name, 1);
  return name;
}

// A table of rows as "rows x cols" and the entries row by row; ragged rows are padded with -1.
void writeTable(std::ostream& out, const std::vector<std::vector<int>>& rows) {
  // The widest row sets the column count; with no rows the table is 0 x 0.
  std::size_t cols = 0;
  for (const auto& row : rows) cols = std::max(cols, row.size());
  blitz::Array<int, 2> table(static_cast<int>(rows.size()), static_cast<int>(cols));
  // Filled before the copy so that short rows end in -1: rows {1, 2, 3} and {4} become 1 2 3 and 4
  // -1 -1. A genuine -1 entry looks the same as padding in the dump.
  table = -1;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      table(static_cast<int>(r), static_cast<int>(c)) = rows[r][c];
  writeArray2Text(out, table);
}

void writeIntList(std::ostream& out, const blitz::Array<int, 1>& values) {
  // Counting starts at lbound(0), so a list whose first index is not 0 is written whole as well.
  writeArrayText(out, values.numElements(),
                 [&values](std::ostream& o, int i) { o << values(values.lbound(0) + i); });
}

// Opens name for writing, replacing an old file; a file that cannot be opened takes nothing.
std::ofstream openReplacing(const std::string& name) {
  return std::ofstream(name, std::ios::out | std::ios::trunc);
}

}  // namespace

// Writes the settings section by section, mostly as a label, a tab and the value. The labels are
// literal text, so renaming a member does not change the dump. A derived class may override this;
// writeConfigFiles relies on being able to call both versions.
void PhySubConfig::print(std::ostream& out) const {
  std::string name;
  out << kSection << "PARAMETERS\n";
  out << "subConfigIndex\t" << subConfigIndex << '\t';
  physicsTName(phyFT, name);
  out << "phyFT\t" << name << '\t';
  out << "m_strSubConfigFileName\t" << m_strSubConfigFileName << '\t';
  out << "inputFormFileNameWOExt\t" << inputFormFileNameWOExt << '\t';
  out << "\nphysics_options\t";
  writeIntList(out, physics_options);
  out << "\nis_nonlinear\t" << is_nonlinear << '\t';
  out << "intInterior\t" << intInterior << '\t';
  out << "intFacet\t" << intFacet << '\t';
  out << "interiorCompL\t" << interiorCompL << '\t';
  out << "facetCompL\t" << facetCompL << '\t';
  out << "\nintFacetFlags\n";
  writeTable(out, intFacetFlags);
  out << "\nvs_intSPreAssembly\t" << vs_intSPreAssembly[0] << '\t' << vs_intSPreAssembly[1] << '\t';
  out << "\nstarT\t";
  // writeTable takes nested vectors, so each entry of starT is copied into that shape first;
  // entries of unequal length are padded there.
  std::vector<std::vector<int>> stars(starT.size());
  for (std::size_t i = 0; i < starT.size(); ++i) stars[i].assign(starT[i].begin(), starT[i].end());
  writeTable(out, stars);
  out << "\nelementStepPartialOutput\t" << elementStepPartialOutput << '\t';
  out << "starOptInteriorFacet\t" << starOptInteriorFacet << '\t';
  out << "starOptBoundaryFacet\t" << starOptBoundaryFacet << '\t';
  out << "rotateObtainedReimannValue\t" << rotateObtainedReimannValue << '\t';
  out << "\nallValues4BothCoordinateInteirorFacet\t" << allValues4BothCoordinateInteirorFacet
      << '\t';
  out << "allValues4BothCoordinateBoundaryFacet\t" << allValues4BothCoordinateBoundaryFacet
      << '\n';

  out << kSection << "DESCDATA\n";
  out << "descData\n" << descData << '\n';

  out << kSection << "STATISTICS\n";
  out << "numFlds4Statistics\t" << numFlds4Statistics << '\t';
  out << "numDivBasePhyFldStat\t" << numDivBasePhyFldStat << '\t';
  out << "numDivExtPhyFldStat\t" << numDivExtPhyFldStat << '\t';
  out << "front_energyPPType\t" << front_energyPPType << '\n';
  out << "isASCII_PrivateOutput\t" << isASCII_PrivateOutput << '\n';
  out << "flds4Statistics\n" << "\nsz\t" << flds4Statistics.size() << '\n';
  for (phyF field : flds4Statistics) out << fieldName(field) << '\n';
  out << '\n';

  out << kSection << "EXACTSOLUTION\n";
  out << "b_SChasExactSolution\t" << b_SChasExactSolution << '\t';
  out << "phyExactRefSlnsMode\t" << phyExactRefSlnsMode << '\t';
  out << "\nmax_exactSolutionOrder4Integration\t" << max_exactSolutionOrder4Integration << '\t';
  out << "max_exactSolutionSourceTermOrder\t" << max_exactSolutionSourceTermOrder << '\t';
  out << "\nic_maxOrder\t" << ic_maxOrder << '\t';
  out << "bc_maxOrder\t" << bc_maxOrder << '\t';
  out << "sourceTerm_maxOrder\t" << sourceTerm_maxOrder << '\n';

  out << kSection << "POSTSOLUTIONS\n";
  out << "hasPostSolAnalysis\t" << hasPostSolAnalysis << '\n';
  out << "psOps\n";
  // Without operations only the label appears. With them the writer service is required, and a
  // missing one stops the dump after the sections above have gone out.
  if (psOps != nullptr) {
    const auto write = phySubConfigServices().writePostSolution;
    if (write == nullptr) QB_FATAL("writing the post-solution operations is not available\n");
    write(*psOps, out);
  }
  out << "\n\n";

  out << kSection << "FIELDS\n";
  out << "systemsHaveSimilarPattern\t" << systemsHaveSimilarPattern << '\t';
  out << "numConservationSystems\t" << numConservationSystems << '\n';
  out << "maxPossibleNumInterpolatedFields\t" << maxPossibleNumInterpolatedFields
      << "\tnumberOfAPFields\t" << numberOfAPFields << '\n';
  out << "convervedSystemFlds\n" << "\tsz\t" << convervedSystemFlds.size() << '\t';
  for (phyF field : convervedSystemFlds) out << fieldName(field) << '\t';
  out << "phyVar\t" << phyVar.size() << '\n';
  // The number is the field's position among the conserved fields, counted from 0 as readHead
  // assigns it.
  for (const auto& entry : phyVar)
    out << "phyFld\t" << fieldName(entry.first) << "\tint\t" << entry.second << '\n';
  out << "computablePhyFlds\t" << computablePhyFlds.size() << '\n';
  for (phyF field : computablePhyFlds) out << '\t' << fieldName(field);
  out << '\n';
  out << "computablePhyFldsIncludingInterpolatedFields\t"
      << computablePhyFldsIncludingInterpolatedFields.size() << '\n';
  for (phyF field : computablePhyFldsIncludingInterpolatedFields) out << '\t' << fieldName(field);
  out << '\n';
  out << "pFldMaker\n" << "\nsz\t" << pFldMaker.size() << '\n';
  for (const PhyBasisOrderDescPair& maker : pFldMaker) out << maker << '\n';
  out << '\n';
  out << "phyTenMaker\n" << "\nsz\t" << phyTenMaker.size() << '\n';
  for (const phyTensorFieldMaker& maker : phyTenMaker) out << maker << '\n';
  out << '\n';

  out << kSection << "ASSEMBLY\n";
  out << "femFT4Base\n" << femFT4Base << '\n';
  out << "femAsbmlyInstBase\n" << femAsbmlyInstBase << '\n';

  out << kSection << "ADEs\n";
  out << "femFT4ADEs\n" << femFT4ADEs << '\n';
  out << "SPECIFIC TERMS\n";
  for (const auto& entry : femAsbmlyInstSpecifics) {
    out << kIndex << entry.first << '\n';
    out << "femAsbmlyInstSpecifics" << entry.first << '\n' << entry.second << '\n';
  }
  // A null record still gets its index line and label, so the dump shows that the number is in the
  // map.
  for (const auto& entry : specifics) {
    out << kIndex << entry.first << '\n';
    out << "PhySubConfigSpecific" << entry.first << '\n';
    if (entry.second != nullptr) entry.second->print(out);
    out << '\n';
  }
  // The outer key is the index and the inner key the field component under which
  // addTensorFieldShapeInstruction stored an instruction; the size printed counts the components
  // of one index.
  for (const auto& entry : tensorFieldShapeInstructions) {
    out << kIndex << entry.first << '\n';
    out << "tensorFieldShapeInstructions" << entry.first << "\tsz\t" << entry.second.size()
        << '\n';
    for (const auto& instruction : entry.second)
      out << "#####PhyFldC\t" << instruction.first << "\nTensorShapeInst\n"
          << instruction.second << '\n';
  }
}

std::string PhySubConfig::configFileBase(int index) const {
  std::string name;
  physicsTName(phyFT, name);
  // There is no separator between number and physics name: index 2 gives "/_configN2" followed
  // directly by the name.
  return runConfig().outputDirectory + "/_configN" + std::to_string(index) + name;
}

void PhySubConfig::writeConfigFiles(int index) const {
  const std::string base = configFileBase(index);
  {
    // The inner scope flushes and closes this file before the second one is opened.
    std::ofstream out = openReplacing(base + ".config");
    // The base dump even for physics that write their own: the second file holds theirs.
    PhySubConfig::print(out);
  }
  std::ofstream specific = openReplacing(base + "_specificData.config");
  // This call is unqualified, so an override runs here; for a physics without one both files carry
  // the same text.
  print(specific);
}

// Writes the descriptive files, which are complete when this returns, and opens the solution
// streams, which stay open in members. A service is demanded only when the object it writes
// exists, so a run without an incident wave or energy terms does not need those services
// installed.
void PhySubConfig::openOutputFiles() {
  const PhyConfig& run = runConfig();
  const std::string& dir = run.outputDirectory;
  const std::string& runName = run.runName;
  const std::string index = std::to_string(subConfigIndex);
  // Puts the run's directory and name and the "txt" extension around a suffix; the suffixes below
  // end in the sub-configuration index so that several sub-configurations do not share a file.
  const auto path = [&](const std::string& suffix) {
    return makeFilePath(dir, runName, suffix, "txt", true);
  };
  writeDescriptorMaterials();
  if (incidentWave != nullptr) {
    const auto write = phySubConfigServices().writeIncidentWaveFinalTime;
    if (write == nullptr)
      QB_FATAL("the incident-wave service writeIncidentWaveFinalTime is not installed\n");
    write(*incidentWave);
  }
  if (energyTerms != nullptr) {
    const auto write = phySubConfigServices().writeEnergyTerms;
    if (write == nullptr) QB_FATAL("writing the energy terms is not available\n");
    std::ofstream out = openReplacing(dir + "/_energy_front_pp.txt");
    write(*energyTerms, out);
  }
  // The lookup goes through the run's list of material holders and stops if subConfigIndex lies
  // outside it; without a database no file is created.
  if (run.getMatDatabase(subConfigIndex) != nullptr)
    writeDatabase(path("postSolutiontermsNew_" + runName + index));
  // Both tests are needed: readClosingSections can switch the analysis off and leave psOps
  // allocated.
  if (hasPostSolAnalysis && psOps != nullptr) {
    const auto write = phySubConfigServices().writePostSolution;
    if (write == nullptr) QB_FATAL("writing the post-solution operations is not available\n");
    std::ofstream out = openReplacing(path("postSolutionterms_" + runName + index));
    write(*psOps, out);
  }
  // These streams belong to the object and outlive this call. Calling again replaces them, which
  // closes the old ones and truncates the files.
  if (run.runOptions.flags[0]) {
    fieldSolutionsOut = std::make_unique<std::ofstream>(path("eOut" + index), std::ios::trunc);
    fieldSolutionsChecks =
        std::make_unique<std::ofstream>(path("fieldSolutionsChecks" + index), std::ios::trunc);
  }
  setPrivateOutputFiles();
}

// Turns the configured step into one of at least 1. A positive step is used as it is, and 0
// becomes 1. A negative step is divided into the number of accepted elements: -10 with 200
// elements gives 200 / 10 = 20. With no accepted elements -10 simply becomes 10.
int privateOutputElementStep(int step, int acceptedElements) {
  if (step < 0) {
    step = -step;
    if (acceptedElements > 0) step = acceptedElements / step;
  }
  // Integer division yields 0 when there are fewer elements than asked for, as with -10 and 5
  // elements; that case ends up as 1 too.
  return step == 0 ? 1 : step;
}

// Writes the two description files and then hands the set-up of the private output to a service.
// Each service is checked just before its use, so a missing later one stops the run with the
// earlier files already written. Energy terms must exist before the call.
void PhySubConfig::writePrivateOutputFormat(const std::string& runName,
                                            const std::string& outputDirectory,
                                            const std::string& prefix, int index, int patchLimit,
                                            int elementLimit, int acceptedElements) {
  const int step = privateOutputElementStep(elementStepPartialOutput, acceptedElements);
  const PhySubConfigServices& services = phySubConfigServices();
  if (energyTerms == nullptr) QB_FATAL("the private energy output has no energy terms\n");
  if (services.writeEnergyFrontNames == nullptr)
    QB_FATAL("the energy-front output description is not available\n");
  {
    // The scope closes the names file before the next service is looked at, so it is complete on
    // disk even if the run stops there.
    std::ofstream names = openReplacing(outputDirectory + "/__energiesFrontNumbersNames.txt");
    services.writeEnergyFrontNames(*energyTerms, names);
  }
  if (services.writePrivateDataFormat == nullptr)
    QB_FATAL("the private data format is not available\n");
  {
    std::ofstream format = openReplacing(outputDirectory + "/_privateDataFormat.txt");
    services.writePrivateDataFormat(format);
  }
  if (services.setUpPrivateOutput == nullptr)
    QB_FATAL("the private energy output is not available\n");
  // The service receives the resolved step, not elementStepPartialOutput, which may be zero or
  // negative.
  services.setUpPrivateOutput(*this, runName, outputDirectory, prefix, index, patchLimit,
                              elementLimit, step, hasExactSolution(), isASCII_PrivateOutput,
                              runConfig().maxElementLevel);
}

}  // namespace qb

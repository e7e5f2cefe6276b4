// The "-g" entry: the generation of a batch of configuration scripts and the files it writes.
#include "scriptgen/configscriptgenerator.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// A batch file made anew; one that cannot be made stops, naming it.
std::ofstream createBatchFile(const std::string& name) {
  // A bare file name has an empty parent path and needs no folder. Folders that exist already are
  // no error for create_directories, so repeated runs pass.
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
      QB_SCRIPT_ERROR("cannot create the folder " + parent.string() + " of " + name + "\n");
  }
  std::ofstream out(name, std::ios::trunc);
  if (!out.is_open()) QB_SCRIPT_ERROR("cannot create " + name + "\n");
  return out;
}

void closeBatchFile(std::ofstream& out, const std::string& name) {
  // Closing flushes what is still buffered, so the state is tested only afterwards. Failures of
  // earlier writes show up here too, because a stream keeps its error state.
  out.close();
  if (!out) QB_SCRIPT_ERROR("cannot write " + name + "\n");
}

std::string scriptsSummaryName(int version) {
  const char* const form = "%s_%04d_Summary.txt";
  // The first call has no buffer and only measures the text. The string gets one more character
  // for the terminating zero that the second call writes, and the last resize drops it. Version
  // 101 gives "config/Script_0101_Summary.txt"; a version of more than four digits is not cut.
  const int size = std::snprintf(nullptr, 0, form, "config/Script", version);
  std::string name(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(&name[0], name.size(), form, "config/Script", version);
  name.resize(static_cast<std::size_t>(size));
  return name;
}

}  // namespace

int readVersionFromConsole() {
  console() << "versionNo\t";
  console().flush();
  int v = 0;
  if (!(std::cin >> v)) {
    v = 0;
    // The failed state is cleared so that later reads from standard input can work; a rejected
    // word stays in the input.
    std::cin.clear();
  }
  return v <= 0 ? 101 : v;
}

void writeGeneratedScripts(PhyConfigMakerGenerator& generator) {
  const std::string V = intToString(generator.version, 10);
  std::vector<PhyConfigMakerExt>& sorted = generator.sorted;
  // 1.
  {
    const std::string name = "config/firstFEMrun_" + V + ".txt";
    std::ofstream out = createBatchFile(name);
    out << "num\t" << sorted.size() << "\n";
    // firstEqual is read by the index of sorted, so it must have an entry for each sorted script.
    for (std::size_t i = 0; i < sorted.size(); ++i)
      out << i << "\t" << generator.firstEqual[i] << "\n";
    closeBatchFile(out, name);
  }
  // 2.
  {
    std::ofstream out = createBatchFile(generator.summaryName);
    // The list holds pointers into sorted, which must not be resized before the summary is
    // printed.
    std::vector<const std::vector<genIndexEntry>*> lists;
    std::vector<int> positions;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      lists.push_back(&sorted[i].indices);
      positions.push_back(static_cast<int>(i));
    }
    printGenIndexSummary(generator.namesOnceWhenUnique, generator.printHeader, lists, positions,
                         out, generator.summarySwitches);
    closeBatchFile(out, generator.summaryName);
  }
  // 3.
  for (PhyConfigMakerExt& script : sorted) {
    // The shared physics and the script's own indices go into val now, so that they are in place
    // when val writes its script in step 6.
    script.val.sln_phy = generator.sln_phy;
    script.val.indices4Run = script.indices;
  }
  // 4.-5.
  const auto writeEstimates = [](const std::string& name,
                                 const std::vector<PhyConfigMakerExt>& scripts) {
    std::ofstream out = createBatchFile(name);
    // The leading number is the place in the vector passed in, so one number can mean different
    // scripts in the sorted and the unsorted file.
    for (std::size_t k = 0; k < scripts.size(); ++k) {
      out << k << " ";
      printEstimateLine(scripts[k].val.statisticEstimates, out);
      out << "\n";
    }
    closeBatchFile(out, name);
  };
  writeEstimates("config/estimateSorted_" + V + ".txt", sorted);
  writeEstimates("config/estimate_" + V + ".txt", generator.generated);
  // 6.
  const std::string summaryName = scriptsSummaryName(generator.version);
  std::ofstream summary = createBatchFile(summaryName);
  for (PhyConfigMakerExt& script : sorted) {
    PhyConfigMaker& maker = script.val;
    // The names must be set first, as both files below are created under them.
    maker.setScriptFileNames();
    {
      std::ofstream out = createBatchFile(maker.scriptFileName);
      maker.write(out);
      closeBatchFile(out, maker.scriptFileName);
    }
    {
      std::ofstream out = createBatchFile(maker.derivedScriptFileName);
      printEstimateTable(out, maker.statisticEstimates);
      out << "\n";
      closeBatchFile(out, maker.derivedScriptFileName);
    }
    maker.printCostsLine(summary);
  }
  closeBatchFile(summary, summaryName);
}

void generateConfigScripts(int physicsOpt, int version) {
  if (physicsOpt != 0) QB_SCRIPT_ERROR("physicsOpt not implemented yet\n");
  // 1.
  auto generator = std::make_unique<PhyConfigMakerGeneratorSL>();
  // A negative version names no file and runs on the defaults. Version 0 does read a file, but the
  // generator keeps its own version number.
  std::string fileName;
  if (version >= 0)
    fileName = "config/_configScriptGenerator_v_" + intToString(version, 10) + ".txt";
  if (version > 0) generator->version = version;
  // 2.
  generator->PhyConfigMakerGenerator::setDefaultFileNames();
  generator->setDefaultFileNames();
  // 3.
  if (!fileName.empty()) {
    generator->PhyConfigMakerGenerator::read(fileName);
    generator->read(fileName);
  }
  // 4.
  generator->initScript();
  generator->prepareGeneration();
  // 5.
  generator->setOptionRanges();
  generator->buildValueTree();
  // 6.
  generator->generateScripts();
  // 7.
  generator->writeSummary();
  writeGeneratedScripts(*generator);
}

// The console version is at least 1, so this entry does name a configuration file and set the
// generator's version.
void runConfigMaker() { generateConfigScripts(0, readVersionFromConsole()); }

}  // namespace qb

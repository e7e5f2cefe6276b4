// The run's final output names, its output folder and the files written beside the results: the
// input copies, the mesh names, the element-dump streams and the maximum-time log.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "common/filenames.h"
#include "config/phyconfig.h"
#include "linalg/laindirectmatrixsolve.h"

namespace qb {

namespace {

// The output names that become part of file names are tags, never paths.
void checkScriptTag(const std::string& tag, const char* what) {
  if (tag != "none") checkRunNamePart(tag, what);
}

// name with "_PatchTmp." put before the part after its last '.'; a name without '.' gives the
// whole name, "_PatchTmp." and the whole name again.
std::string patchTemporaryName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "_PatchTmp." + name;
  return name.substr(0, dot) + "_PatchTmp." + name.substr(dot + 1);
}

}  // namespace

std::string makeFilePath(const std::string& dir, const std::string& base, const std::string& suffix,
                         const char* extension, bool underscore) {
  std::string out = dir + "/" + base;
  if (underscore) out += "_";
  out += suffix;
  if (extension != nullptr) {
    out += ".";
    out += extension;
  }
  return out;
}

void checkRunNamePart(const std::string& name, const char* what) {
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    QB_FATAL(std::string(what) + " \"" + name +
             "\" cannot be part of a file name: it must be non-empty and hold no \"/\", \"\\\" "
             "or \"..\"\n");
}

void PhyConfig::setOutputNames() {
  const bool talk = runOptions.rank == 0;

  // 1.-3.
  std::string name = runName;
  for (int i = 0; i < numConfig; ++i) appendSubConfigNamePart(i, name);
  runName = name;
  checkRunNamePart(runName, "run name");
  outputDirectory += runName;
  if (configMakerInstance.found && !runNameTaggedBySolverConfig) {
    checkRunNamePart(configMakerInstance.name, "configuration-maker instance name");
    outputDirectory += configMakerInstance.name;
  }

  // 4.
  if (talk) {
    console() << "Run name :  " << runName << std::endl;
    console() << "Output directory :  " << outputDirectory << std::endl;
  }

  // 5. The folder with its missing parents; a run without its folder would lose every result.
  makeFolder(outputDirectory);
  {
    std::error_code ec;
    if (!std::filesystem::is_directory(outputDirectory, ec))
      QB_FATAL("cannot create the output folder " + outputDirectory + "\n");
  }

  // 6.-7.
  if (hasOutputFile) {
    checkScriptTag(outputFileName, "output file name");
    outputFileName = makeFilePath(outputDirectory, runName, outputFileName, "txt", true);
  } else {
    outputFileName = "none";
  }
  if (runOptions.partitioned) patchTmpFileName = patchTemporaryName(outputFileName);

  // 8. The script, the queued input files, then each sub-configuration's files.
  copyToOutputDirectory(confName);
  copyQueuedInputFiles();
  for (int i = 0; i < numConfig; ++i) copySubConfigInputFiles(i);

  // 9.-10.
  if (talk) console() << "Output File Name :  " << outputFileName << std::endl;
  checkScriptTag(prerenderMetaFileName, "prerender meta file name");
  checkScriptTag(prerenderFileName, "prerender file name");
  checkScriptTag(geomCodeFileName, "geometry code file name");
  prerenderMetaFileName =
      makeFilePath(outputDirectory, runName, prerenderMetaFileName, "txt", true);
  prerenderFileName = makeFilePath(outputDirectory, runName, prerenderFileName, "txt", true);
  geomCodeFileName = makeFilePath(outputDirectory, runName, geomCodeFileName, "txt", true);

  // 11. A partition count below 1 leaves the partition index undivided (and registers nothing).
  // The meta file is written whole again when the run ends: where the prerender file has its
  // name, the patches' output there would be lost, so the cache does not write it.
  outputStreams.rewrittenAtEnd = prerenderMetaFileName;
  {
    std::string base = removeExtension(prerenderFileName);
    const int divisor = runOptions.procsPerDomain;
    if (runOptions.numDomains > 1)
      base += "_" + std::to_string(runOptions.rank / std::max(divisor, 1));
    for (int i = 0; i < divisor; ++i)
      if (i == runOptions.domainIndex) outputStreams.registerOutput(base, "txt", false, -1);
  }

  // 12.
  if (talk) {
    console() << "Prerender Output File Name :  " << prerenderFileName << std::endl;
    console() << "PreRender Meta Output Filename :  " << prerenderMetaFileName << std::endl;
  }

  // 13.
  setUpFieldOutputRequests();

  // 14.
  if (runOptions.flags[1]) {
    std::vector<std::ostream*> logs;
    if (outputStreams.log != nullptr) logs.push_back(outputStreams.log.get());
    if (outputStreams.longLog != nullptr) logs.push_back(outputStreams.longLog.get());
    coordMng.printExtrusions(logs);
  }

  // 15.
  {
    std::string withoutExtension, withoutSize;
    removeSizeTag(m_strInputGeometryFileName, withoutExtension, withoutSize);
    const std::string meshFile = outputDirectory + "/_mesh.txt";
    std::ofstream out(meshFile, std::ios::trunc);
    if (!out.is_open()) QB_FATAL("cannot write " + meshFile + "\n");
    out << "meshnameWOExtWOsize\t" << withoutSize << "\n";
    out << "meshnameWOExt\t" << withoutExtension << "\n";
    out << "meshnameWExt\t" << m_strInputGeometryFileName << "\n";
    meshnameWOExtWOsize = withoutSize;
  }

  // 16.
  printFlds4Cells.setInstructionFileFromMesh(meshnameWOExtWOsize);
  if (!runOptions.flags[3]) printFlds4Cells.setUp(outputDirectory);

  // 17.
  if (elementDump) {
    const std::string nameA = outputDirectory + "/_finalFront.txt";
    const std::string nameB = outputDirectory + "/_finalFront.header";
    elementDumpStreamA.open(nameA, std::ios::trunc);
    if (!elementDumpStreamA.is_open()) QB_FATAL("cannot write " + nameA + "\n");
    elementDumpStreamB.open(nameB, std::ios::trunc);
    if (!elementDumpStreamB.is_open()) QB_FATAL("cannot write " + nameB + "\n");
  }

  // 18.
  writeSubConfigFiles();
}

bool PhyConfig::logMaxTimeReached(double meshTime, std::string& message, bool& flag) {
  if (csdg == nullptr) return false;
  const auto reached = phyConfigSetupSteps().slabMaxTimeReached;
  if (reached == nullptr) QB_FATAL("the slab driver's maximum-time check is not available\n");
  if (!reached(*csdg, meshTime, *this, message, flag)) return false;
  const std::string logName = "_maxTimeLog.txt";
  std::ofstream out(logName, std::ios::trunc);
  if (!out.is_open()) QB_FATAL("cannot write " + logName + "\n");
  out << "maxTimeReached\t" << meshTime << std::endl;
  return true;
}

}  // namespace qb

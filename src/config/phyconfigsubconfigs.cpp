// The sub-configuration list of the configuration script, the companion file names derived from
// the script's name, the physics file of the mesh and the copies of input files into the run's
// output folder.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "config/phyconfig.h"
#include "config/phyconfigreading.h"

namespace qb {

namespace {

// More sub-configurations than any run couples; a larger count is a damaged list.
constexpr int kMaxSubConfigs = 1000;
// More flags than any cell descriptor carries.
constexpr int kMaxDescriptorFlags = 10000;

const char* const kIntegerReadMessage = "invalid file format for reading integer\n";

// One integer of the sub-configuration list; a failed read echoes the last accepted token.
int readListInteger(std::istream& in, const std::string& lastAccepted) {
  int value = 0;
  std::string token;
  // Any result but kTokenConverted is fatal, so callers get a number that was really read and need
  // no check of their own.
  if (readValueSkipComments(in, value, token) != kTokenConverted) {
    console() << "buf\n" << lastAccepted << "\n";
    QB_FATAL(atInputPlace(kIntegerReadMessage, in));
  }
  return value;
}

// A count or flag of a mesh or physics file.
int readIntOrFatal(std::istream& in) {
  const std::int64_t value = readInt64OrFatal(in);
  // The value is read in 64 bits and checked before the cast; 3000000000 is therefore reported
  // instead of being turned into some other int.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    console() << "buf\n" << value << "\n";
    QB_FATAL(atInputPlace(kIntegerReadMessage, in));
  }
  return static_cast<int>(value);
}

// Goes through the next newline, however long the line. After a >> read it drops the rest of the
// current line, not the following one.
void skipLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

// The error_code overload keeps a failed lookup from throwing; such a path simply counts as no
// folder.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::int64_t readInt64OrFatal(std::istream& in) {
  std::string token;
  if (in >> token) {
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    // The whole token must be a decimal integer: "12" passes, "12.5" and "12a" stop before the
    // terminator and are fatal. At end of input the token is empty and the same error follows.
    if (errno == 0 && end != token.c_str() && *end == '\0') return static_cast<std::int64_t>(value);
  }
  console() << "buf\n" << token << "\n";
  QB_FATAL(atInputPlace(kIntegerReadMessage, in));
}

// Accepts both separators: "in/mesh.txt" gives "mesh.txt". A path ending in a separator has no
// last part and comes back whole, so a non-empty path never yields an empty name.
std::string getFileBaseName(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return path;
  std::string base = path.substr(cut + 1);
  return base.empty() ? path : base;
}

// The cut drops the tag and everything after it: "block_esize4_fine.txt" gives "block_esize4_fine"
// and "block". The "_eSize" spelling is looked for only when "_esize" is absent; with neither,
// both results are equal.
void removeSizeTag(const std::string& name, std::string& withoutExtension,
                   std::string& withoutSize) {
  withoutExtension = removeExtension(name);
  std::size_t cut = withoutExtension.find("_esize");
  if (cut == std::string::npos) cut = withoutExtension.find("_eSize");
  withoutSize = cut == std::string::npos ? withoutExtension : withoutExtension.substr(0, cut);
}

// Reads the type and name pairs, lets a slab solver replace them, then settles a file name for
// each entry and has the factory create it. Entries are appended to physicsTypes and subConf, so
// both must be empty on entry for index i to mean the same sub-configuration everywhere.
int PhyConfig::createSubConfigs(std::istream& in) {
  std::string lastAccepted;
  const int listed = readListInteger(in, lastAccepted);
  // Checked before the loop, so a damaged count cannot drive a long run of reads.
  if (listed < 0 || listed > kMaxSubConfigs)
    QB_FATAL("invalid number of sub-configurations " + std::to_string(listed) + "\n");
  lastAccepted = std::to_string(listed);
  std::vector<int> types;
  std::vector<std::string> names;
  for (int i = 0; i < listed; ++i) {
    types.push_back(readListInteger(in, lastAccepted));
    lastAccepted = std::to_string(types.back());
    std::string name, token;
    readValueSkipComments(in, name, token);
    names.push_back(name);
    if (!name.empty()) lastAccepted = name;
  }

  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  // The slab's own physics list replaces the script's, which has still been read to its end so
  // that the stream stands behind it. The "default" names make each file name derive from the
  // script's name.
  if (slabInstant != nullptr) {
    if (steps.slabPhysicsTypes == nullptr)
      QB_FATAL("the physics list of a slab solver is not available\n");
    types.clear();
    steps.slabPhysicsTypes(*slabInstant, types);
    if (static_cast<int>(types.size()) > kMaxSubConfigs)
      QB_FATAL("invalid number of sub-configurations " + std::to_string(types.size()) + "\n");
    names.assign(types.size(), "default");
  }
  numConfig = static_cast<int>(types.size());

  hasRTE = false;
  anySubConfigNonlinear = false;
  for (int i = 0; i < numConfig; ++i) {
    const int type = types[static_cast<std::size_t>(i)];
    physicsTypes.push_back(type);
    // If a type is listed twice, the map keeps the later index.
    physicsType2SubConfig[type] = i;
    if (type == pt_RTE) hasRTE = true;

    std::string typeName;
    physicsTName(static_cast<physicsT>(type), typeName);
    const std::string& name = names[static_cast<std::size_t>(i)];
    std::string fileName = name;
    // A name equal to the type's own name is treated like "default"; any other name is used as
    // written.
    if (name == "default" || name == "Default" || name == typeName)
      deriveConfigFileName(typeName, fileName);

    if (steps.createSubConfig == nullptr)
      QB_FATAL("the sub-configuration factory is not available\n");
    // From version 0 up the maker's file names override those found above; its settings in
    // setPhyConfigFiles apply only above 0.
    if (phyConfMaker.version >= 0) {
      if (phyConfMaker.numConfig != numConfig)
        QB_FATAL("(phyConfMaker.numConfig != numConfig)\n");
      // A maker list shorter than numConfig yields null here, which the next test reports instead
      // of reading past the end.
      const PhySubConfigMaker* maker =
          static_cast<std::size_t>(i) < phyConfMaker.subConfigMakers.size()
              ? phyConfMaker.subConfigMakers[static_cast<std::size_t>(i)].get()
              : nullptr;
      if (maker == nullptr || !maker->isSubConfigFileNameSet())
        QB_FATAL("(phyConfMaker.subConfigMakers[i]->isSubConfigFileNameSet() == false), name of "
                 "subconfig file is not set, make sure conifg/_configScriptGenerator_v_vvvv.txt "
                 "includes subconfig names\n");
      fileName = maker->subConfigName;
    }
    bool nonlinear = false;
    PhySubConfig* created = steps.createSubConfig(type, fileName, nonlinear);
    if (created == nullptr)
      QB_FATAL("no sub-configuration for physics type " + std::to_string(type) + "\n");
    subConf.emplace_back(created);
    // One nonlinear sub-configuration is enough; later linear ones do not clear the flag.
    if (nonlinear) anySubConfigNonlinear = true;
  }
  // Sized to numConfig so that sub-configuration indices are valid here too, with null pointers to
  // start with.
  subConfig4MatDB.assign(static_cast<std::size_t>(numConfig), nullptr);
  ownsSubConfig4MatDB.assign(static_cast<std::size_t>(numConfig), true);
  return numConfig;
}

// Swaps the leading "Phy" of the script's file name for the prefix and keeps its folder:
// "config/PhyTest.txt" with prefix "Abc" gives "config/AbcTest.txt".
void PhyConfig::deriveConfigFileName(const std::string& prefix, std::string& out) const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= confName.size()) {
    std::size_t end = confName.find('/', start);
    if (end == std::string::npos) end = confName.size();
    // Empty parts are dropped, so a doubled slash in the script path becomes a single one.
    if (end > start) parts.push_back(confName.substr(start, end - start));
    start = end + 1;
  }
  // Also catches an empty path and a last part shorter than three characters, which makes the
  // substr(3) below valid.
  if (parts.empty() || parts.back().compare(0, 3, "Phy") != 0)
    QB_FATAL("config file does not start with Phy\n");
  // An absolute script path keeps its root, so the companion lies next to the script.
  std::string result = !confName.empty() && confName.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) result += parts[i] + "/";
  result += prefix + parts.back().substr(3);
  out = result;
}

// The mesh file is read first because each descriptor of the physics file is sorted by the
// dimension the mesh gave its cell.
void PhyConfig::readPhysicsFile() {
  // emplace leaves a speed already stored for the index as it is.
  for (int i = 0; i < numConfig; ++i) subConfigMaxWaveSpeed.emplace(i, 0.0);

  InputFile mesh(m_strInputGeometryFileName);
  if (!mesh.is_open()) QB_FATAL("could not open mesh file " + m_strInputGeometryFileName + "\n");
  int counts[4] = {0, 0, 0, 0};
  // The counts come in the order vertices, edges, triangles, tetrahedra, so from index 1 on the
  // index is the cell dimension.
  for (int& count : counts) {
    count = readIntOrFatal(mesh);
    if (count < 0)
      QB_FATAL("negative cell count in mesh file " + m_strInputGeometryFileName + "\n");
  }
  skipLine(mesh);
  // A record of n tokens takes at least 2 n - 1 characters.
  checkCountFitsInput(mesh, counts[0], 2 * 5 - 1, "vertices", m_strInputGeometryFileName);
  // Vertex records are passed over by line; only the connectivity of the cells is kept.
  for (int i = 0; i < counts[0]; ++i) skipLine(mesh);
  for (int dim = 1; dim <= 3; ++dim) {
    // A cell record holds an id and dim + 1 vertices, thus dim + 2 tokens: 5 for a tetrahedron, or
    // at least 9 characters with separators. The check comes before the loop that stores the
    // cells.
    checkCountFitsInput(mesh, counts[dim], 2 * (dim + 2) - 1,
                        dim == 1 ? "edges" : dim == 2 ? "triangles" : "tetrahedra",
                        m_strInputGeometryFileName);
    for (int c = 0; c < counts[dim]; ++c) {
      const std::int64_t id = readInt64OrFatal(mesh);
      std::vector<std::int64_t> vertices(static_cast<std::size_t>(dim + 1));
      for (std::int64_t& v : vertices) v = readInt64OrFatal(mesh);
      // Both maps are keyed by id alone, so a repeated id, even of another dimension, replaces the
      // earlier cell.
      cellVertices[id] = std::move(vertices);
      cellDimension[id] = dim;
    }
  }

  InputFile phy(m_strInputPhysicsFileName);
  if (!phy.is_open()) {
    console() << "m_strInputPhysicsFileName\t" << m_strInputPhysicsFileName << "\n";
    QB_FATAL("could not open phy file (file " + m_strInputPhysicsFileName + ")\n");
  }
  skipLine(phy);
  const int descriptors = readIntOrFatal(phy);
  if (descriptors < 0)
    QB_FATAL("negative descriptor count in phy file " + m_strInputPhysicsFileName + "\n");
  // The rest of the count line ("cells"), or the heading below a count alone.
  if (!skipCountLineOrHeading(phy))
    QB_FATAL("the count of " + m_strInputPhysicsFileName +
             " stands alone on its line and a record follows it instead of a heading line\n");
  checkCountFitsInput(phy, descriptors, 2 * 3 - 1, "cell descriptors", m_strInputPhysicsFileName);
  for (int i = 0; i < descriptors; ++i) {
    const std::int64_t id = readInt64OrFatal(phy);
    const int k = readIntOrFatal(phy);
    // The limit is applied before the vector is sized from k; zero flags are allowed.
    if (k < 0 || k > kMaxDescriptorFlags)
      QB_FATAL("invalid descriptor size " + std::to_string(k) + " in phy file " +
               m_strInputPhysicsFileName + "\n");
    std::vector<int> flags(static_cast<std::size_t>(k));
    for (int& flag : flags) flag = readIntOrFatal(phy);
    GPDescriptor descriptor;
    descriptor.setFlags(flags);
    // A cell the mesh file does not list counts as dimension 0; the mesh map stays as read.
    const auto found = cellDimension.find(id);
    const int dim = found == cellDimension.end() ? 0 : found->second;
    // Stored twice, for lookup within one dimension and by id alone.
    cellDescriptorsByDim[static_cast<std::size_t>(dim)][id] = descriptor;
    cellDescriptor[id] = descriptor;
  }
}

// Until the folder is ready the name is only queued, once per distinct spelling;
// copyQueuedInputFiles later calls this method again to make the copy.
void PhyConfig::copyToOutputDirectory(const std::string& fileName) {
  if (!outputFolderReady) {
    for (const std::string& queued : pendingInputCopies)
      if (queued == fileName) return;
    pendingInputCopies.push_back(fileName);
    return;
  }
  namespace fs = std::filesystem;
  // Only the base name is kept, so inputs of the same name from different folders share one target
  // and the later copy wins.
  const std::string target = outputDirectory + "/" + getFileBaseName(fileName);
  std::error_code ec;
  if (fs::is_directory(target, ec))
    QB_FATAL("cannot copy " + fileName + " onto the folder " + target + "\n");
  // An input that already lies in the output folder is its own target, and copying a file onto
  // itself would fail.
  if (fs::exists(target, ec) && fs::equivalent(fileName, target, ec)) return;
  ec.clear();
  fs::copy_file(fileName, target, fs::copy_options::overwrite_existing, ec);
  if (ec) QB_FATAL("cannot copy " + fileName + " to " + target + ": " + ec.message() + "\n");
}

void PhyConfig::copyQueuedInputFiles() {
  // Without a folder the queues and the flag stay as they are, so a later call can still deliver
  // them.
  if (!isFolder(outputDirectory)) return;
  // Must be set before the loops; otherwise the two methods called there would queue the entries
  // again.
  outputFolderReady = true;
  std::vector<std::string> queued;
  // Swapping empties the member first, so the loop walks a local list that the calls inside it
  // cannot change.
  queued.swap(pendingInputCopies);
  for (const std::string& name : queued) copyToOutputDirectory(name);
  std::vector<std::pair<std::string, std::string>> files;
  files.swap(pendingOutputFiles);
  for (const auto& file : files) writeToOutputDirectory(file.first, file.second);
}

void PhyConfig::writeToOutputDirectory(const std::string& fileName, const std::string& text) {
  // Checked before queuing, so a bad name is reported at the call that gave it and not when the
  // queue is written.
  checkRunNamePart(fileName, "derived file name");
  if (!outputFolderReady) {
    // A second text for a queued name replaces the first, matching the truncating write used once
    // the folder is ready.
    for (auto& queued : pendingOutputFiles)
      if (queued.first == fileName) {
        queued.second = text;
        return;
      }
    pendingOutputFiles.emplace_back(fileName, text);
    return;
  }
  const std::string target = outputDirectory + "/" + fileName;
  std::ofstream out(target, std::ios::out | std::ios::trunc);
  if (!out) QB_FATAL("cannot open " + target + " for writing\n");
  out << text;
  // Closing flushes the buffer, so a write error such as a full disk may show only now; the stream
  // is tested after it for that reason.
  out.close();
  if (!out) QB_FATAL("cannot write " + target + "\n");
}

}  // namespace qb

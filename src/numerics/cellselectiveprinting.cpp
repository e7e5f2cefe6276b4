/*
 * Reads which cells and field sets to print, lays out the columns of each print instruction and
 * opens its file; separately, it prepares the time windows of selective output. The operators fill
 * the record from keyword blocks, then setUp reads the instruction file if needed, links
 * instructions to field sets and opens the files. Linking comes after reading because instructions
 * point into the record's own vector of sets. Destroying an instruction with an open file writes
 * its extent file next to the data. For selective output, setTimes must run before overlapsTimes,
 * which reads the windows it fills.
 */
#include "numerics/cellselectiveprinting.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <set>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

const char* const kUnknownKey = "unknown key!\n";
const char* const kSetsWithoutSize = "physicsFldSets is not followed by size\n";

// The word after a list key must be the list's size word.
void expectWord(std::istream& in, const char* word, const char* failure) {
  if (readValueOrFatal<std::string>(in) != word) QB_FATAL(failure);
}

// A count of list entries: not negative and within the input bound.
std::size_t readCount(std::istream& in, const std::string& what, const std::string& noun) {
  const int count = readValueOrFatal<int>(in);
  // Checked before the cast to an unsigned size, where -1 would become a huge count; the bound
  // check then runs before the caller allocates anything.
  if (count < 0)
    QB_FATAL(what + ": negative number of " + noun + " " + std::to_string(count) + "\n");
  checkInputCount(count, what, noun);
  return static_cast<std::size_t>(count);
}

// "size <n>", then n instruction blocks into a fresh list.
void readInstructions(std::istream& in, std::vector<cellPrintInst>& out) {
  expectWord(in, "size", kSetsWithoutSize);
  // The blocks go into a local list first, so the old instructions are replaced only once every
  // block has been read.
  std::vector<cellPrintInst> read(readCount(in, "cell print instructions", "instructions"));
  for (cellPrintInst& instruction : read) in >> instruction;
  out = std::move(read);
}

// A block whose words skip comments and whose end of input names it.
KeywordBlock commentedBlock(const std::string& name, const char* wrongOpening) {
  KeywordBlock block(name);
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure(wrongOpening),
               BlockFailure("end of input while reading the opening { of the " + name))
      .unknownWords(BlockFailure(kUnknownKey));
  return block;
}

}  // namespace

// ---- cell selection criterion ----

void FEMCellSelect::getName(std::string& out) const {
  // The name is built from the cell flag and each co-facet flag in order, with two co-facets
  // giving "..._cofacet0_..._cofacet1_...". Criteria with equal flag names therefore get equal
  // file names, which openFiles rejects.
  std::string text;
  cellFlag.getName(text);
  out = "cellPhysics_Interior" + text;
  for (std::size_t i = 0; i < cellCoFacetFlags.size(); ++i) {
    cellCoFacetFlags[i].getName(text);
    out += "_cofacet" + std::to_string(i) + "_" + text;
  }
}

std::istream& operator>>(std::istream& in, FEMCellSelect& criterion) {
  KeywordBlock block =
      commentedBlock("cell selection criterion", "FEMCellSelect does not start with '{'!\n");
  block.streamKey("cellFlag", criterion.cellFlag)
      .key("cellCoFacetFlags", [&criterion](std::istream& s) {
        expectWord(s, "sz", "Before size of cellCoFacetFlags keyword sz must be entered\n");
        std::vector<GPDescriptor> flags(readCount(s, "cell selection criterion", "co-facet flags"));
        for (GPDescriptor& d : flags) s >> d;
        criterion.cellCoFacetFlags = std::move(flags);
      });
  block.read(in);
  // These three are derived from the flags just read and are not keys themselves. Code that
  // changes the flags later must update them too, since linkInstructions sizes columns from
  // numCoFacetFlags.
  criterion.numCoFacetFlags = static_cast<int>(criterion.cellCoFacetFlags.size());
  criterion.hasCellFlag = criterion.cellFlag.hasNonzeroFlag();
  criterion.hasCoFacetFlag =
      std::any_of(criterion.cellCoFacetFlags.begin(), criterion.cellCoFacetFlags.end(),
                  [](const GPDescriptor& d) { return d.hasNonzeroFlag(); });
  return in;
}

// ---- cell print instruction ----

void cellPrintInst::getFileName(std::string& out, const std::string& directory, bool lim) {
  // Remembered because the destructor, which receives no directory, needs it to place the extent
  // file beside the data file.
  outputDirectory = directory;
  std::string name;
  selCriterion.getName(name);
  out = directory;
  if (!directory.empty()) out += "/";
  out += name;
  out += lim ? ".lim" : ".txt";
}

void cellPrintInst::writeExtentFile() {
  std::string name;
  getFileName(name, outputDirectory, true);
  std::ofstream lim(name, std::ios::out | std::ios::trunc);
  if (!lim.is_open()) QB_FATAL("cannot open the cell print extent file " + name + "\n");
  // An extent that nothing widened (maximum below minimum) is written as zeros; a single-valued
  // extent is a real one, also where it is negative.
  const auto extentValue = [this](int i, double value) {
    // Each axis is judged on its own, so one axis can be zeroed while the others keep their
    // extent.
    return crdMax[i] < crdMin[i] ? 0.0 : value;
  };
  for (int i = 0; i < 3; ++i) lim << extentValue(i, crdMin[i]) << '\t';
  lim << '\n';
  for (int i = 0; i < 3; ++i) lim << extentValue(i, crdMax[i]) << '\t';
  lim << '\n';
  lim << "tMin\t" << tMin << "\ttMax\t" << tMax << '\n';
  // Closing flushes the buffered text, so the test that follows also catches a write that fails
  // only at the flush.
  lim.close();
  if (lim.fail()) QB_FATAL("cannot write the cell print extent file " + name + "\n");
}

cellPrintInst::~cellPrintInst() {
  // Without an open data file nothing was printed, so no extent file is written either.
  if (!dataOut) return;
  writeExtentFile();
  dataOut->close();
}

std::istream& operator>>(std::istream& in, cellPrintInst& instruction) {
  KeywordBlock block =
      commentedBlock("cell print instruction", "cellPrintInst does not start with '{'!\n");
  block.values(BlockValues::Plain)
      .key("phyFldSetIndex", instruction.phyFldSetIndex)
      .streamKey("selCriterion", instruction.selCriterion);
  block.read(in);
  return in;
}

// ---- printing record ----

std::istream& operator>>(std::istream& in, PrintFlds4Cells& record) {
  KeywordBlock block =
      commentedBlock("cell field printing", "PrintFlds4Cells does not start with '{'!\n");
  // Starts from the record's present value and is copied back only when it is not negative: an
  // absent key or a value such as -1 keeps the order already set.
  int basisOrder = record.basisOrder;
  bool automatic = false;
  block
      .key("physicsFldSets",
           [&record](std::istream& s) {
             expectWord(s, "size", kSetsWithoutSize);
             std::vector<FieldRequestSet> sets(readCount(s, "cell field printing", "field sets"));
             for (FieldRequestSet& set : sets) set.read(s, 0);
             // Links into the old sets would dangle.
             for (cellPrintInst& instruction : record.cellSelPhysInstructions)
               instruction.fldSet = nullptr;
             record.physicsFldSets = std::move(sets);
           })
      .key("cellSelPhysInstructions",
           [&record](std::istream& s) { readInstructions(s, record.cellSelPhysInstructions); })
      .presence("cellSelPhysInstructions_auto", automatic)
      .streamKey("baseType", record.baseType)
      .streamKey("basisMode", record.basisMode)
      .key("basisOrder", basisOrder);
  block.read(in);
  if (basisOrder >= 0) record.basisOrder = basisOrder;
  return in;
}

void PrintFlds4Cells::setInstructionFileFromMesh(const std::string& meshBase) {
  instructionFile = meshBase + kCellPrintInstructionExtension;
}

void PrintFlds4Cells::setUp(const std::string& outputDirectory) {
  readInstructionFile();
  openFiles(outputDirectory);
}

void PrintFlds4Cells::readInstructionFile() {
  // Instructions already in the record take precedence: the file is read only while the list is
  // empty, and the name "none" turns it off.
  if (instructionFile != "none" && cellSelPhysInstructions.empty()) {
    std::ifstream file(instructionFile);
    if (!file.is_open()) {
      console() << "Cannot open this file\t" << instructionFile << '\n';
      // A file that cannot be opened is reported but does not stop the run. The list is empty
      // here, so there is nothing to link and openFiles opens nothing.
      return;
    }
    // The first word of the file is read and dropped; the "size" word and the count must follow
    // it.
    readValueOrFatal<std::string>(file);
    readInstructions(file, cellSelPhysInstructions);
  }
  linkInstructions();
}

void PrintFlds4Cells::linkInstructions() {
  // Stays at INT_MAX when there are no instructions.
  minNumCoFacetFlags = INT_MAX;
  numCellSelPhysInstructions = static_cast<int>(cellSelPhysInstructions.size());
  for (std::size_t k = 0; k < cellSelPhysInstructions.size(); ++k) {
    cellPrintInst& instruction = cellSelPhysInstructions[k];
    const int index = instruction.phyFldSetIndex;
    if (index < 0 || index >= static_cast<int>(physicsFldSets.size()))
      QB_FATAL("cell print instruction " + std::to_string(k) + ": phyFldSetIndex " +
               std::to_string(index) + " is outside the " + std::to_string(physicsFldSets.size()) +
               " field sets\n");
    const FieldRequestSet& set = physicsFldSets[static_cast<std::size_t>(index)];
    // The pointer is valid only while physicsFldSets keeps its storage, so any change to that
    // vector requires linking again.
    instruction.fldSet = &set;
    const int coFacets = instruction.selCriterion.numCoFacetFlags;
    minNumCoFacetFlags = std::min(minNumCoFacetFlags, coFacets);

    // Entry j is the first column of request j, and the extra last entry is the total. Printed
    // widths 2 and 1, the second with e_Index 1000 and 4 co-facets, with an unprinted request
    // between them, give 0, 2, 2, 6: the unprinted request keeps an entry but takes no column.
    instruction.columnOffsets.assign(set.requests.size() + 1, 0);
    for (std::size_t j = 0; j < set.requests.size(); ++j) {
      const FieldRequest& request = set.requests[j];
      const int width =
          request.printVal ? request.width() * (request.e_Index == 1000 ? coFacets : 1) : 0;
      instruction.columnOffsets[j + 1] = instruction.columnOffsets[j] + width;
    }
    instruction.numColumns = instruction.columnOffsets.back();
  }
}

void PrintFlds4Cells::openFiles(const std::string& outputDirectory) {
  // Counted again here because linkInstructions is skipped when the instruction file cannot be
  // opened.
  numCellSelPhysInstructions = static_cast<int>(cellSelPhysInstructions.size());
  // Two instructions writing one file would write over each other's values.
  std::vector<std::string> names(cellSelPhysInstructions.size());
  std::set<std::string> seen;
  for (std::size_t k = 0; k < cellSelPhysInstructions.size(); ++k) {
    cellSelPhysInstructions[k].getFileName(names[k], outputDirectory, false);
    if (!seen.insert(names[k]).second)
      QB_FATAL("two cell print instructions select the same cells and write one file " +
               names[k] + "\n");
  }
  // Files are opened only after all names have proved distinct, since opening truncates: a clash
  // stops the run before any earlier output is lost.
  for (std::size_t k = 0; k < cellSelPhysInstructions.size(); ++k) {
    auto out = std::make_unique<std::ofstream>(names[k], std::ios::out | std::ios::trunc);
    if (!out->is_open()) {
      console() << "fileName\t" << names[k] << '\n';
      QB_FATAL("Cannot open the file\n");
    }
    cellSelPhysInstructions[k].dataOut = std::move(out);
  }
}

// ---- selective fields output ----

void SelectiveFieldsOutput::setTimes() {
  numFieldLists = static_cast<int>(fieldKeys.size());
  // Closes the stream of an earlier call before the file is opened again; with no field lists the
  // record is left without a stream.
  renderOut.reset();
  if (numFieldLists > 0) {
    auto out = std::make_unique<std::ofstream>(renderFileName, std::ios::out | std::ios::trunc);
    if (!out->is_open()) {
      console() << "fileName\t" << renderFileName << '\n';
      QB_FATAL("Cannot open the file\n");
    }
    renderOut = std::move(out);
  }
  numTimes = static_cast<int>(outputTimes.vals.size());
  if (numTimes == 0) QB_FATAL("Must have provided time values\n");
  // The first and last entries are taken as the ends of the window without sorting, so the times
  // must be given in ascending order.
  firstTime = outputTimes.vals.front();
  lastTime = outputTimes.vals.back();
  // Below 1e7 the tolerance is relative to the larger end: times 1 and 4 with tolerance 0.001 give
  // a half width of 0.004 and a window from 0.996 to 4.004. From 1e7 on it is used as an absolute
  // width.
  halfWidth =
      lastTime < 1e7 ? tolerance * std::max(std::fabs(firstTime), std::fabs(lastTime)) : tolerance;
  windowStart = firstTime - halfWidth;
  windowEnd = lastTime + halfWidth;
  lowerTimes = outputTimes;
  upperTimes = outputTimes;
  for (double& t : lowerTimes.vals) t -= halfWidth;
  for (double& t : upperTimes.vals) t += halfWidth;
}

bool SelectiveFieldsOutput::overlapsTimes(double tStart, double tEnd) const {
  // With allTimes the single listed times do not matter: the interval only has to reach zero,
  // within 1e-10, and start no later than windowEnd.
  if (allTimes) return tEnd >= -1e-10 && tStart <= windowEnd;
  // An interval must touch the band around some listed time; lying inside the whole window is not
  // enough. With bands of 0.004 around 1 and 4, the interval 1.5 to 3.5 gives false and 3 to 3.996
  // gives true, as touching ends count.
  const std::size_t n = std::min(lowerTimes.vals.size(), upperTimes.vals.size());
  for (std::size_t i = 0; i < n; ++i)
    if (upperTimes.vals[i] >= tStart && tEnd >= lowerTimes.vals[i]) return true;
  return false;
}

}  // namespace qb

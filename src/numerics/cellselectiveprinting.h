// Printing of field values on selected cells and of selected fields at selected times.
//
// Cell printing: the run configuration names sets of field requests and instructions, each of
// which picks one set and one cell selection criterion; every instruction owns a ".txt" data file
// that the integration cells print into, and writes the extent of what was printed into a ".lim"
// file when it goes. Selective fields output: the fields of each sub-configuration that go into
// one render file for the cells whose time interval meets the output times.
#pragma once

#include <climits>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/physecondaryclasses.h"

namespace qb {

// Which cells an instruction prints: with hasCellFlag the cell's own descriptor must equal
// cellFlag; with hasCoFacetFlag each co-facet descriptor must equal the descriptor of one of the
// cell's facets. A criterion without either selects every cell.
struct FEMCellSelect {
  int numCoFacetFlags = 0;
  GPDescriptor cellFlag;
  std::vector<GPDescriptor> cellCoFacetFlags;
  bool hasCellFlag = false;
  bool hasCoFacetFlag = false;

  // "cellPhysics_Interior", the cell flag's name, then "_cofacet<i>_" and the name of each
  // co-facet descriptor i ("cellPhysics_Interiorf2_cofacet0_f5").
  void getName(std::string& out) const;
};

// "{ cellFlag <descriptor> cellCoFacetFlags sz <n> <descriptors> }", comments skipped; sets the
// count and the two switches from what was read.
std::istream& operator>>(std::istream& in, FEMCellSelect& criterion);

// The starting extent of an instruction's printed points: half the largest double.
constexpr double kCellPrintExtentStart = 8.988465674311579e307;

// One cell print instruction: the field set it prints, the cells it prints them on, where each
// request's values start in a printed row, the extent of the printed points and its data file.
// It owns its data file and cannot be copied; moving hands the file over.
class cellPrintInst {
public:
  int phyFldSetIndex = 0;
  // The entry of the record's field sets at phyFldSetIndex, set when the instructions are linked.
  const FieldRequestSet* fldSet = nullptr;
  FEMCellSelect selCriterion;
  // First value column of each request of the set, and one more entry: the number of columns.
  std::vector<int> columnOffsets;
  int numColumns = 0;
  double crdMin[3] = {kCellPrintExtentStart, kCellPrintExtentStart, kCellPrintExtentStart};
  double crdMax[3] = {-kCellPrintExtentStart, -kCellPrintExtentStart, -kCellPrintExtentStart};
  double tMin = kCellPrintExtentStart;
  double tMax = -kCellPrintExtentStart;
  // The directory given when the file name was last built.
  std::string outputDirectory;
  // The ".txt" data file; null until the record opens it.
  std::unique_ptr<std::ofstream> dataOut;

  cellPrintInst() = default;
  cellPrintInst(const cellPrintInst&) = delete;
  cellPrintInst& operator=(const cellPrintInst&) = delete;
  cellPrintInst(cellPrintInst&&) = default;
  // Assigning over an instruction would drop its file without its extent.
  cellPrintInst& operator=(cellPrintInst&&) = delete;
  // An instruction whose data file was opened writes its ".lim" file and closes the data file.
  ~cellPrintInst();

  // Stores directory and builds directory + "/" (unless it is empty) + the criterion's name +
  // ".lim" or ".txt".
  void getFileName(std::string& out, const std::string& directory, bool lim);
  bool hasDataFile() const { return dataOut != nullptr; }

private:
  void writeExtentFile();
};

// "{ phyFldSetIndex <n> selCriterion <criterion> }"; words skip comments, the index is a plain
// number.
std::istream& operator>>(std::istream& in, cellPrintInst& instruction);

// What the instruction file of a mesh is called: its base name followed by this.
constexpr const char* kCellPrintInstructionExtension = ".facetCofacetPhy";

// The printing of fields on selected cells: the field sets, the instructions, and the basis in
// which the printed values are projected.
class PrintFlds4Cells {
public:
  BasisType baseType = MONOMIALHIER;
  int basisOrder = 3;
  BasisMode basisMode = naturalM;
  // Where instructions come from when the block gives none; "none": nowhere.
  std::string instructionFile = "none";
  std::vector<FieldRequestSet> physicsFldSets;
  std::vector<cellPrintInst> cellSelPhysInstructions;
  int numCellSelPhysInstructions = 0;
  // Smallest co-facet count over the instructions; INT_MAX without instructions.
  int minNumCoFacetFlags = INT_MAX;

  // instructionFile = meshBase + ".facetCofacetPhy".
  void setInstructionFileFromMesh(const std::string& meshBase);
  // readInstructionFile, then openFiles.
  void setUp(const std::string& outputDirectory);
  // Reads the instruction file when the block gave no instructions (a file that cannot be opened
  // only gives a note and leaves the record without instructions), then links every instruction
  // to its field set and computes its columns.
  void readInstructionFile();
  // Opens (truncating) one data file per instruction in outputDirectory.
  void openFiles(const std::string& outputDirectory);
  bool isActive() const { return numCellSelPhysInstructions > 0; }

private:
  void linkInstructions();
};

// "{ physicsFldSets size <n> <sets> cellSelPhysInstructions size <n> <instructions> baseType <name>
// basisOrder <n> basisMode <name> }", comments skipped; "cellSelPhysInstructions_auto" is accepted
// alone; a negative basisOrder is ignored.
std::istream& operator>>(std::istream& in, PrintFlds4Cells& record);

// The run-wide printing of selected fields, per sub-configuration, into one render file for cells
// whose time interval meets the output times.
class SelectiveFieldsOutput {
public:
  std::string renderFileName = "_SelectiveFields.render";
  // "none": no meta file.
  std::string metaFileName = "_SelectiveFields.meta";
  // The fields to print, one list per sub-configuration.
  std::vector<std::vector<PhyFldC>> fieldKeys;
  ValsBlock outputTimes;
  // true: one window from time 0 to the last time; false: one window around each time.
  bool allTimes = true;
  // Above 0: replaces the order that the post-processing configuration reads.
  int printOrder = -1;
  // Whether the patch output makes its other per-cell prints.
  bool cellPrint = true;
  // Relative half-width of a time window.
  double tolerance = 1e-7;
  std::unique_ptr<std::ofstream> renderOut;
  // Set by setTimes: the half-width, the first and last output time and the window around them.
  double halfWidth = 0.0;
  double firstTime = 0.0;
  double lastTime = 0.0;
  double windowStart = 0.0;
  double windowEnd = 0.0;
  int numFieldLists = 0;
  int numTimes = 0;
  // The output times moved by -halfWidth and by +halfWidth.
  ValsBlock lowerTimes;
  ValsBlock upperTimes;

  SelectiveFieldsOutput() = default;
  SelectiveFieldsOutput(const SelectiveFieldsOutput&) = delete;
  SelectiveFieldsOutput& operator=(const SelectiveFieldsOutput&) = delete;

  // Starts a new render file when there are field keys, then derives the windows from the output
  // times (which must not be empty).
  void setTimes();
  // Whether a cell spanning [tStart, tEnd] meets the output window(s).
  bool overlapsTimes(double tStart, double tEnd) const;
};

}  // namespace qb

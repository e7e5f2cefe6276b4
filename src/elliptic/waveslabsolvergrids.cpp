/*
 * Moves slab data between flat solver vectors, the tensor groups of a point grid, and files. Most
 * functions first build a request, one selection per physics for a group and subgroup, and pass it
 * to the grid, which does the copying, extraction or norm computation. Putting a vector also
 * checks that the group exists and creates it from a layout group if needed. The same A x = b - r
 * difference is formed either on vectors or directly on grid groups.
 */
#include "elliptic/waveslabsolvergrids.h"

#include <iostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "postprocess/tensorextraction.h"

namespace qb {

namespace {

constexpr int kGroupNone = lao_none;
constexpr int kGroupUnspecified = lao_unspecified;

std::string groupName(int group) {
  std::string name;
  getName(static_cast<LAOutputFieldType>(group), name);
  return name;
}

// Gives null for a grid without elements or points, and also when the point data are of another
// type, so callers need only one test.
GenPtData_PPWTens* firstPointData(const PPGrid& grid) {
  if (grid.actualMesh.dat.empty() || grid.actualMesh.dat[0].dat.empty()) return nullptr;
  return dynamic_cast<GenPtData_PPWTens*>(grid.actualMesh.dat[0].dat[0]->gpd.get());
}

}  // namespace

// Appends to the request rather than replacing it, so calls for several groups can be gathered in
// one request. With field counts {3, 1}, physics 0 selects components 0, 1, 2 and physics 1
// selects component 0. The counts are not read when allComponents is set, which is why callers may
// then pass an empty list.
void addSlabGroupRequest(GenPtData_TensorExractionInst& request, int numPhysics, int group,
                         int subgroup, bool allComponents, const std::vector<int>& fieldCounts) {
  for (int i = 0; i < numPhysics; ++i) {
    TensorSelection selection;
    selection.phyi = {i};
    selection.gr = {group};
    selection.sgr = {subgroup < 0 ? kSelectAll : subgroup};
    selection.tenind0 = {0};
    if (allComponents) {
      selection.tenind1 = {kSelectAll};
    } else {
      QB_CHECK(i < static_cast<int>(fieldCounts.size()),
               "no field count for physics " + std::to_string(i) + "\n");
      for (int t = 0; t < fieldCounts[i]; ++t) selection.tenind1.push_back(t);
    }
    request.selections.push_back(selection);
  }
  request.numSelections = static_cast<int>(request.selections.size());
  request.b_expanded = false;
}

// Judges the whole grid by the first point of its first element, so it relies on all points having
// the same groups. A negative subgroup, which means all subgroups in a request, is tested here
// through subgroup 0.
bool gridHoldsGroup(const PPGrid& grid, int numPhysics, int group, int subgroup) {
  const GenPtData_PPWTens* data = firstPointData(grid);
  if (data == nullptr || data->numPhys < numPhysics) return false;
  for (int i = 0; i < numPhysics; ++i) {
    const GroupTensorTable& table = data->physicsTensors[i];
    if (subgroup >= 0) {
      if (!table.hasCell(group, subgroup)) return false;
    } else if (!table.hasCell(group, 0)) {
      return false;
    }
  }
  return true;
}

void putVectorIntoGridGroup(PPGrid& grid, PPGrid& layoutSource, int layoutGroup, int group,
                            int subgroup, int numPhysics, bool allComponents,
                            const std::vector<int>& fieldCounts, const std::vector<double>& values,
                            bool pointMajor) {
  // False means either that the group is missing or that setValues refused the values; both lead
  // to the layout transfer below and one more attempt.
  const auto tryPut = [&]() {
    if (!gridHoldsGroup(grid, numPhysics, group, subgroup)) return false;
    GenPtData_TensorExractionInst request;
    addSlabGroupRequest(request, numPhysics, group, subgroup, allComponents, fieldCounts);
    std::vector<vTensor<int>> numbering;
    return grid.setValues(request, values, numbering, pointMajor);
  };
  if (tryPut()) return;
  // The group has no tensors yet: give it the layout of the solution, then put the values.
  GenPtData_TensorExractionInst layout;
  // The layout is taken with all components from subgroup 0 of the layout group, even when only
  // some components are put afterwards. The transferred values themselves are placeholders for the
  // selected components, which the second attempt overwrites.
  addSlabGroupRequest(layout, numPhysics, layoutGroup, 0, true, fieldCounts);
  layoutSource.transferFields(layout, grid, group, false, nullptr, subgroup, false, true);
  if (tryPut()) return;
  console() << "The field " << groupName(group)
            << " was empty before, tried to put the solution field " << groupName(layoutGroup)
            << " in it before putting the vector of values, but even that is empty\n";
  QB_FATAL("Grid is empty in many places\n");
}

void getVectorFromGridGroup(PPGrid& grid, int group, int subgroup, int numPhysics,
                            bool allComponents, const std::vector<int>& fieldCounts,
                            std::vector<double>& values, std::vector<double>& weights,
                            std::vector<int>& termPositions, bool pointMajor) {
  if (group == kGroupNone || group == kGroupUnspecified) return;
  GenPtData_TensorExractionInst request;
  addSlabGroupRequest(request, numPhysics, group, subgroup, allComponents, fieldCounts);
  std::vector<vTensor<int>> numbering;
  int numPoints = 0, numComponentsPerPoint = 0;
  // An empty weights vector on entry asks for weights and term positions to be computed and
  // returned. If it already has entries, both output vectors stay untouched and scratch vectors
  // are passed instead, so a caller can keep one set over repeated extractions.
  const bool withWeights = weights.empty();
  std::vector<double> scratchWeights;
  std::vector<int> scratchTerms;
  grid.extractValues(request, values, numbering, numPoints, numComponentsPerPoint,
                     withWeights ? weights : scratchWeights,
                     withWeights ? termPositions : scratchTerms, withWeights, pointMajor,
                     withWeights);
}

// Only groups mapped to 0 are extracted. The request is emptied first, so selections from an
// earlier use cannot leak in, and 0 is returned without touching the grid when no group qualifies.
int extractGridGroups(PPGrid& grid, const std::map<int, int>& groupModes, int subgroup,
                      int numPhysics, GenPtData_TensorExractionInst& request) {
  request.clear();
  request.selections.clear();
  request.numSelections = 0;
  for (const auto& entry : groupModes)
    if (entry.second == 0)
      addSlabGroupRequest(request, numPhysics, entry.first, subgroup, true, {});
  if (request.selections.empty()) return 0;
  return grid.extractSimplexFields(request);
}

// Returns cumulative_k if the file opened and -1 otherwise. In blackbox mode it returns before
// touching the stream, so a file opened earlier stays open.
int openGridFileForReading(const std::string& fileName, int cumulative_k, std::ifstream& in,
                           bool& exists, bool blackbox) {
  exists = false;
  if (blackbox) return -1;
  if (in.is_open()) in.close();
  // Drops an end-of-file or failure state left from reading the previous file.
  in.clear();
  in.open(fileName);
  exists = in.is_open();
  return exists ? cumulative_k : -1;
}

bool gridFileExists(const std::string& fileName) {
  std::ifstream in(fileName);
  return in.is_open();
}

// A stream that is already open is written at its current position, and fileName then serves only
// to name the grid. The stream is left open, so the caller can append to it and must close it
// before relying on the file's content.
void writeGridFile(PPGrid& grid, const std::string& fileName, std::ofstream& out, bool rename) {
  if (!out.is_open()) {
    out.open(fileName);
    if (!out.is_open()) {
      console() << "fileName\t" << fileName << '\n';
      QB_FATAL("File cannot be opened for output. " + fileName + "\n");
    }
  }
  out << grid << '\n';
  grid.setName(fileName, rename);
}

// Rearranges r = b - A x: an entry with b = 5 and r = 2 gives 3. Ax may be the same vector as b or
// r, because each entry is read before that index is written.
void subtractZeroResidual(const std::vector<double>& b, const std::vector<double>& r,
                          std::vector<double>& Ax) {
  // Indexing r over the length of b would read past r when the slabs gave vectors of different
  // lengths (different meshes): that is a broken hand-over, not a value.
  if (b.size() != r.size())
    QB_FATAL("the zero-slab residual b has " + std::to_string(b.size()) +
             " entries and the current residual r has " + std::to_string(r.size()) +
             " entries\n");
  Ax.resize(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) Ax[i] = b[i] - r[i];
}

// Grid counterpart of subtractZeroResidual: outGroup of the current grid receives the zero grid's
// residual minus the current one. Point-by-point subtraction needs equal meshes, so a differing
// meshNo takes the transfer route.
void combineZeroSolutionGrids(PPGrid& current, PPGrid& zero, int residualGroup, int outGroup,
                              int numPhysics) {
  GenPtData_TensorExractionInst list;
  if (zero.meshNo != current.meshNo) {
    // The zero residual goes into the result group of the current grid first; the difference is
    // then formed there.
    GenPtData_TensorExractionInst request;
    addSlabGroupRequest(request, numPhysics, residualGroup, 0, true, {});
    zero.transferFields(request, current, outGroup, true, nullptr, 0, false, true);
    current.combineFields(outGroup, residualGroup, outGroup, current, false, list, 1.0, -1.0, -1,
                          -1, -1);
    return;
  }
  // combineFields stores A - B into this grid: the zero grid is A, the current grid receives it.
  zero.combineFields(residualGroup, residualGroup, outGroup, current, true, list, 1.0, -1.0, -1,
                     -1, -1);
}

void writeErrorAndNorms(PPGrid& grid, int errorGroup, int solutionGroup, int exactGroup,
                        int numPhysics, bool norm2, bool norm8, bool norm1,
                        const std::string& logName) {
  GenPtData_TensorExractionInst list;
  // Stores solution minus exact in errorGroup of the same grid. This must precede the loop, since
  // the norms are computed from that group.
  grid.combineFields(solutionGroup, exactGroup, errorGroup, grid, false, list, 1.0, -1.0, -1, -1,
                     -1);
  std::ofstream log(logName);
  if (!log.is_open()) QB_FATAL("cannot open the error log " + logName + "\n");
  struct Block {
    bool wanted;
    const char* title;
    int type;
  };
  const Block blocks[] = {{norm2, "norms2\n", 1}, {norm8, "norms8\n", 2}, {norm1, "norms1\n", 0}};
  for (const Block& block : blocks) {
    if (!block.wanted) continue;
    GenPtData_TensorExractionInst request;
    addSlabGroupRequest(request, numPhysics, errorGroup, -1, true, {});
    GenPtData_PPWTens norms;
    grid.computeNorms(request, block.type, norms);
    log << block.title;
    norms.print(log);
    log << '\n';
  }
  if (!log) QB_FATAL("cannot write the error log " + logName + "\n");
}

// Entries come out in ascending order of group number, as the map keeps them; an empty map prints
// just the size line with 0.
std::ostream& printFieldMap(std::ostream& out, const std::map<int, int>& fields) {
  out << "\nsz\t" << fields.size() << '\n';
  for (const auto& entry : fields) {
    std::string yesNo;
    getName(static_cast<yesNoT>(entry.second), yesNo);
    out << groupName(entry.first) << " -> \n\t" << yesNo << '\n';
  }
  return out;
}

// hint_ and data_ are members, so what one lookup leaves in them is passed to the next.
bool GridPointLookup::locate(PPGrid& grid, const std::vector<double>& x,
                             const PP_CompTypes4FldPos& search) {
  return grid.locateAndEvaluate(x, hint_, data_, search, true, 1e-6);
}

}  // namespace qb

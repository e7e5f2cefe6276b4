// The grid work of a slab instant that needs nothing of the slab configuration: requests for a
// grid group per physics, vectors moved into and out of a group, grid files opened and written,
// the difference of the zero-slab residual and the current residual, the error of a solution and
// its norms, and the point lookup that reads initial values from a grid. The instant
// (waveslabsolverinstant.h) calls these with its own members.
//
// A grid group is an output field type of the Krylov solvers (LAOutputFieldType, kept as int here
// so that this header needs nothing of the linear algebra); every group holds one tensor table per
// physics.
#pragma once

#include <fstream>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "postprocess/simplextensorfield.h"

namespace qb {

class PPGrid;
class GenPtData_TensorExractionInst;
class SpatialElement;
struct PP_CompTypes4FldPos;

// Appends to request, for every physics i, the entry (i, group, subgroup, term 0, tensors): every
// tensor of the cell with allComponents, else the tensors 0 to fieldCounts[i] - 1. A negative
// subgroup stands for every subgroup the grid holds.
void addSlabGroupRequest(GenPtData_TensorExractionInst& request, int numPhysics, int group,
                         int subgroup, bool allComponents, const std::vector<int>& fieldCounts);

// Whether the first point of the grid holds group/subgroup for every physics (with a negative
// subgroup: any subgroup).
bool gridHoldsGroup(const PPGrid& grid, int numPhysics, int group, int subgroup);

// Puts values (point-major when pointMajor) into group/subgroup of grid. When the grid lacks the
// group, the layout group (subgroup 0) of layoutSource is first copied into that place (no
// interpolation; layoutSource may be grid itself) and the values are put again. Still no room
// writes what was tried on standard output and stops ("Grid is empty in many places").
void putVectorIntoGridGroup(PPGrid& grid, PPGrid& layoutSource, int layoutGroup, int group,
                            int subgroup, int numPhysics, bool allComponents,
                            const std::vector<int>& fieldCounts, const std::vector<double>& values,
                            bool pointMajor);

// Reads group/subgroup of grid into values. When weights is empty it is filled in the same pass
// with the weight of each value's point, and termPositions with each value's tensor index.
// Nothing happens for the groups "none" (15) and "unspecified" (-1).
void getVectorFromGridGroup(PPGrid& grid, int group, int subgroup, int numPhysics,
                            bool allComponents, const std::vector<int>& fieldCounts,
                            std::vector<double>& values, std::vector<double>& weights,
                            std::vector<int>& termPositions, bool pointMajor);

// Clears request, adds every physics' tensors of each group whose mode is 0 at subgroup (negative:
// every subgroup), and projects them on the grid's elements; returns the number projected.
int extractGridGroups(PPGrid& grid, const std::map<int, int>& groupModes, int subgroup,
                      int numPhysics, GenPtData_TensorExractionInst& request);

// Opens a grid file for reading: cumulative_k when it opened, else -1 with exists false. With
// blackbox the file is reported missing without looking, so such runs build every grid anew.
int openGridFileForReading(const std::string& fileName, int cumulative_k, std::ifstream& in,
                           bool& exists, bool blackbox);
// Opens fileName for output when out is not open (a file that cannot be opened stops, naming it),
// writes the grid text and a line break, and names the grid fileName (rename as setName takes it).
void writeGridFile(PPGrid& grid, const std::string& fileName, std::ofstream& out, bool rename);
// Whether a file of that name can be opened for reading.
bool gridFileExists(const std::string& fileName);

// A x = b - r entry by entry: b the residual of the zero-initial-data slab, r that of the current
// slab. The two must have one length; otherwise both lengths are named and the run stops.
void subtractZeroResidual(const std::vector<double>& b, const std::vector<double>& r,
                          std::vector<double>& Ax);
// outGroup of current (every subgroup) := zero's residualGroup - current's residualGroup. A zero
// grid of another mesh number is first transferred (interpolated) into current's outGroup.
void combineZeroSolutionGrids(PPGrid& current, PPGrid& zero, int residualGroup, int outGroup,
                              int numPhysics);

// errorGroup := solutionGroup - exactGroup (every subgroup) on the grid, then the selected norms
// of the error of every physics to logName: "norms2\n" and the L2 norms, "norms8\n" and the
// maximum norms, "norms1\n" and the L1 norms, each as a point-data tensor set and a line break. A
// log that cannot be opened stops, naming it.
void writeErrorAndNorms(PPGrid& grid, int errorGroup, int solutionGroup, int exactGroup,
                        int numPhysics, bool norm2, bool norm8, bool norm1,
                        const std::string& logName);

// "\nsz\t", the number of entries, a line end, then per entry the group name, " -> \n\t", the
// yes/no name and a line end.
std::ostream& printFieldMap(std::ostream& out, const std::map<int, int>& fields);

// The location of points in a grid for initial values. The element found last is tried first for
// the next point (neighbouring quadrature points share elements), and the evaluated record keeps
// its storage, so that after the first point a lookup allocates nothing.
class GridPointLookup {
public:
  // Locates x in grid (tolerance 1e-6) and evaluates the element fields search asks for into
  // data(); false when x lies in no element.
  bool locate(PPGrid& grid, const std::vector<double>& x, const PP_CompTypes4FldPos& search);
  const PP_PtData& data() const { return data_; }
  const SpatialElement* hint() const { return hint_; }
  // Forgets the element (the grid it belonged to changed).
  void reset() { hint_ = nullptr; }

private:
  SpatialElement* hint_ = nullptr;
  PP_PtData data_;
};

}  // namespace qb

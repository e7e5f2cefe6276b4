// How the full coordinate vector of a point divides into coordinate parts (space, time and
// extrusion directions), which coordinate derivatives a level of need asks for, and the local
// frame of a facet from its spacetime normal. The run configuration owns one and publishes it for
// the run with setCoordManager.
#pragma once

#include "common/coordinatefacts.h"

#include <array>
#include <iosfwd>
#include <memory>
#include <vector>

#include "common/vectortype.h"
#include "mesh/elementphysicsset.h"

namespace qb {

// One coordinate part: the positions of its entries in the full coordinate vector.
struct CoordPart {
  std::vector<int> indices;
  int count = 0;
  int first = 0; // the range [first, end) the indices were filled from
  int end = 0;
  bool scalar = false; // count is 1
  bool set = false;    // filled from a range
};

struct ExtrusionValueLine;
struct RefinedPointList;
class CoordManager;
class SplitCrd;
class PhyFacetForm;

// One extrusion direction of the run.
struct ExtrusionRecord {
  int kind = 0;       // 1: extrusion of a scalar coordinate part; 5: globally coupled
  int partIndex = -1; // the coordinate part; negative: the record takes no part
  double sizeFactor = 0.0;
  std::vector<double> values;
  double divisions = 0.0; // negative: a multiple of the size factor
  std::vector<double> explicitValues;
  // Owned; the layer points grow while the manager is read-only for the run.
  std::unique_ptr<RefinedPointList> grid;
  std::unique_ptr<ExtrusionValueLine> valueLine;

  ExtrusionRecord();
  ExtrusionRecord(ExtrusionRecord&&) noexcept;
  ExtrusionRecord& operator=(ExtrusionRecord&&) noexcept;
  ~ExtrusionRecord();

  // Builds the point grid from the explicit values, or for a globally coupled direction from the
  // values divided into parts, with the owner's small scale value; the layer points start from the
  // grid when none exist yet and grow by the grid's step.
  void setUpGrid(const CoordManager& owner) const;
  // The grid: "points\t{\t...\t}\nminStep\t<s>\tscaledStep\t<e s>\n".
  void printGrid(std::ostream& out) const;
};

class CoordManager {
public:
  CoordManager();

  // Space part from coordinates 0 .. space - 1 (space < 0: total - hasTime), and with time one
  // time part holding the last coordinate; then the default derivative sets.
  void setUp(bool hasTime, int total, int space);

  // parts[k] = the entries of part k.
  void split(const std::vector<double>& full, std::vector<std::vector<double>>& partsOut) const;
  void getPart(int part, const std::vector<double>& full, std::vector<double>& out) const;
  // out.X = full and out.Xi its parts; stops when full is not fullDim long (extra coordinates
  // left on the vector would be split into the wrong parts).
  void splitChecked(const VECTOR& full, SplitCrd& out) const;
  // Per part the largest entry of full among the part's positions.
  void partMax(const std::vector<double>& full, std::vector<double>& out) const;
  // The first entry of full's time part; 0 when the run has no time coordinate.
  double getTimeOf(const std::vector<double>& full) const;
  // Sum of the counts of every part but the space part.
  int getNonSpaceDim() const;
  bool hasExtrusion() const { return extrusionCount > 0; }

  // Level 0 asks nothing; 1 the value; 2 adds the first derivative along direction (-1: time,
  // 1: the extra part); 3 the space first derivative; 4, 5, 6 the second derivatives time-time,
  // space-time, space-space.
  void setRequiredDerivatives(DerivOrderFlags& flags, int level, int direction) const;

  // frame: the unit spatial normal and an orthonormal completion (rows of three entries).
  // Clears localCoordSameAsGlobal. False, with the identity frame, when the spatial part of the
  // normal vanishes.
  bool computeNormalFrame(const VECTOR& sdx, std::vector<VECTOR>& frame,
                          bool& localCoordSameAsGlobal) const;
  // The facet form of a spacetime normal: sdx copied whole and split into the parts (sized to
  // the part count); magnitudes and local side are left to the caller.
  void splitFacetForm(const VECTOR& sdx, PhyFacetForm& form) const;

  // Layer points of the extrusion directions between two corners; appends to the outputs.
  // perDirection (when given) receives the number of points of each direction taking part, in
  // the order the points were appended.
  bool computeExtrusionPoints(const std::vector<double>& low, const std::vector<double>& high,
                              std::vector<int>& indices, std::vector<double>& normalized,
                              std::vector<double>& positions,
                              std::vector<int>* perDirection = nullptr) const;

  // "[[", one entry per extrusion record, "]]" into every stream.
  void printExtrusions(const std::vector<std::ostream*>& streams) const;

  std::vector<CoordPart> parts;
  int numParts = 0;
  int spaceIndex = -1;
  int timeIndex = -1;
  int extraPartIndex = -1; // its first derivative is what direction 1 asks for
  // The part of the direction angle of a phase-space run (radiative transfer sets it); -1 none.
  int angularPartIndex = -1;
  std::vector<ExtrusionRecord> extrusionRecords;
  int hasExtrusionRecords = 0;
  double tolerance = 1e-6;
  std::array<int, 2> derivedIndices{{-1, -1}};
  int timePartCountBase = 0;
  std::array<int, 2> derivedIndexOffsets{{-1, -1}};
  std::vector<DerivOrderFlags> defaultDerivSets; // by level
  bool hasTime = false;
  int fullDim = 0;
  int spaceDim = -1; // -1 until the run's spatial dimension is known
  // Coordinates of a mesh vertex: the space dimension plus the time (set by setUp).
  int maxCellGeomDim = 0;
  int maxIndex = 0;
  std::array<int, 2> timePartCounts{{0, 0}};
  int extrusionCount = 0;

  // Read by the run configuration.
  int spaceDimMin = -1;
  int spaceDimMax = -1;
  int feDimMin = 0;
  int feDimMax = 0;
  bool useTensorFields = false;
};

// The run's coordinate manager (not owned; null between runs). Setting it also gives the lower
// libraries their coordinate facts.
// The coordinate facts that come from a manager: its parts, time and space indices and sizes.
void setCoordinateFactsOf(const CoordManager& manager, CoordinateFacts& facts);
void setCoordManager(const CoordManager* manager);
const CoordManager* getCoordManager();

}  // namespace qb

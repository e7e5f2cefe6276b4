// The material-domain record of the random fields on a grid: the box of the problem domain that a
// grid's own span stands for. The run configuration fills it; the grids only read it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qb {

class SpatialMesh;

struct StatDomainSettings {
  bool useSharedMeshGrid = false;
  bool secondFlag = true; // read by nothing
  const SpatialMesh* sharedMeshGrid = nullptr; // borrowed
  // The number of leading point coordinates that a grid maps (at most 2).
  int numCoordinateComponents = 2;
  // Entry d: the lower and the upper bound of the material domain along coordinate d.
  std::vector<std::vector<double>> materialDomainBounds;
};

// The one record, made on first use; a script start puts it back to the values above.
StatDomainSettings& getStatDomainSettings();

// The debug log "db.txt" in the working folder: one buffered stream for the whole process, which
// any code may append debugging lines to. Opening empties the file. The run driver opens it at
// start-up; until then the first use opens it. Lines are never flushed one by one: close it
// before a stop so that what was written reaches the disk.
std::ostream& debugStream();
// Opens (and empties) "db.txt" now, unless it is open already. A file that cannot be opened for
// writing stops the process, naming it.
void openDebugStream();
// Writes out what is buffered and closes the file; the next use opens (and empties) it again.
void closeDebugStream();
// "db.txt".
const std::string& debugStreamPath();
bool isDebugStreamOpen();

}  // namespace qb

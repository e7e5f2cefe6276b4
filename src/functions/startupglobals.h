// The material-domain record of the random fields on a grid: the box of the problem domain that a
// grid's own span stands for. The run configuration fills it; the grids only read it.
#pragma once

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

}  // namespace qb

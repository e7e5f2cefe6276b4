// What the lower libraries read of the run's coordinate manager: whether the coordinates have a
// time part, which part is space and how many parts there are. The run configuration installs the
// look-up while it exists; without one the coordinates count as space only. The same look-up
// carries the few further run settings that the lower libraries consult.
#pragma once

namespace qb {

struct CoordinateFacts {
  bool hasTime = false;
  int spaceIndex = -1;
  int numParts = 0;
  // Elements start from their basis descriptions' starting orders (hp options).
  bool useStartOrder = false;
  // The run's first sub-configuration: its dimension setting (2 for two-dimensional) and whether
  // its anti-plane option is on.
  int firstSubConfigDim = 0;
  bool firstSubConfigAntiPlane = false;
  // The adaptivity flag that a new element error record starts from: the run's initial flag when
  // hp-adaptivity is on, else 0.
  int initialAdaptivityFlag = 0;
  // The time part's index, -1 without a time part.
  int timeIndex = -1;
  // How many per-run work lists a field-value holder of an element gets: the run's count when its
  // switch is on, else 0.
  int fieldValueListCount = 0;
  // The run's number of space coordinates, -1 until known.
  int spaceDim = -1;
  // The run's h-adaptivity switch: neighbour facets may then carry vertices a cell lacks.
  bool hAdaptive = false;
  // The number of coordinates of a mesh vertex (space dimension plus the time).
  int maxCellGeomDim = 0;
  // The run couples diffusion to damage (a phase-field run): fracture points are then bulk-damage
  // points.
  bool phaseFieldCoupling = false;
};

using CoordinateFactsLookup = CoordinateFacts (*)();

// Installs (or, with null, removes) the look-up.
void setCoordinateFactsLookup(CoordinateFactsLookup lookup);
// The facts of the run, or the defaults above when no look-up is installed.
CoordinateFacts currentCoordinateFacts();

// Widens the run-wide bounds of the rendered region: direction 0..2 a space direction, 3 the time.
// The run configuration installs the operation while it exists; without one nothing is widened.
using RunBoundsWidener = void (*)(int direction, double value);
void setRunBoundsWidener(RunBoundsWidener widener);
void widenRunBounds(int direction, double value);

}  // namespace qb

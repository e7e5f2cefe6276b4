// What the integration cells ask of the radiative-transfer physics: whether a cell is left out of
// the integration, and the angular weight of a point of its phase space. Registration points that
// the radiative-transfer library fills at start-up; reached unfilled, they stop naming what is
// missing.
#pragma once

namespace qb {

class PhyIntCellBASE;
class CellGeom;
class ptCoords;

// True for a boundary facet whose descriptor is among the run's boundary descriptors without
// integration.
using RTEExclusionQueryFn = bool (*)(const PhyIntCellBASE& cell);
// The angular weight of the phase-space point (1.0 for the base manager).
using RTEAngularWeightFn = double (*)(const CellGeom& geometry, const ptCoords& point);

void setRTEExclusionQuery(RTEExclusionQueryFn fn);
void setRTEAngularWeight(RTEAngularWeightFn fn);

// The installed services; each stops when none is installed.
bool rteExcludesCell(const PhyIntCellBASE& cell);
double rteAngularWeight(const CellGeom& geometry, const ptCoords& point);

}  // namespace qb

// Coordinates of a point at which bases are evaluated: its quadrature record (the rule and the
// point number that produced it) and, per element cell of the point, its basis coordinates and its
// link to the integration cell. The geometry that derives one form from another belongs to the
// physics core; here a block answers only from what was set on it.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "tensor/gcoord.h"

namespace qb {

class IntCellBase;
class SplitCrd;

// Coordinates of a point: the base coordinates, one coordinate per extra (extruded) direction, and
// whether they are valid.
struct CrdAlphaBeta {
  std::vector<double> alphaB;
  std::map<int, double> beta;
  bool isSet = false;
};

// Quadrature coordinate of a point: reference coordinates in the integration cell, the order of
// the rule that produced the point and the point's number in that rule.
class QCoord {
public:
  QCoord() = default;

  // The rule's order along an extrusion direction: the direction's entry; without one, the first
  // entry; -1 when the order record has no extrusion entries.
  int getExtrusionOrder(int direction) const;

  CrdAlphaBeta Alpha;
  PhyAlphaBeta order;
  PhyAlphaBeta int_number;
  SplitCrd* XC = nullptr; // the owning point's Cartesian coordinate (not owned)
};

// Coordinate block of one element cell of a point.
class CellCrd {
public:
  CellCrd() = default;

  // True when the block has a cell link and a quadrature record whose number record holds a base
  // entry or an extrusion entry.
  bool hasIntegrationBasedQuad() const;
  // Makes basisC valid. Without integration-based quadrature it cannot, and stops.
  void computeQuadCrd();

  const IntCellBase* i2ePtr = nullptr; // link of the point's integration cell (not owned)
  CrdAlphaBeta basisC;
  QCoord* quadCPtr = nullptr;          // the owning point's quadC, or null
  SplitCrd* XC = nullptr;              // the owning point's Cartesian coordinate (not owned)
};

// A point: its interior block, one block per facet and its quadrature coordinate. Copies point
// their blocks at their own quadC.
class ptCoords {
public:
  ptCoords() = default;
  ptCoords(const ptCoords& other);
  ptCoords& operator=(const ptCoords& other);

  CellCrd eCrdInterior;
  std::vector<CellCrd> eCrdFacet;
  QCoord quadC;

private:
  void relink(const ptCoords& other);
};

}  // namespace qb

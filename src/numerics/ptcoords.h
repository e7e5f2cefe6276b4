// Coordinates of a point at which bases are evaluated: its quadrature record (the rule and the
// point number that produced it) and, per element cell of the point, its basis coordinates and its
// link to the integration cell. The geometry that derives one form from another belongs to the
// physics core; here a block answers only from what was set on it.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "common/vectortype.h"
#include "tensor/gcoord.h"

namespace qb {

class IntCellBase;
class PhyElementAccess;
class SplitCrd;
class ptCoords;

// Scaling of a point's coordinates by an element's geometry, which the physics core installs:
// X = the scaled space coordinates, tau = the scaled time coordinate (0 without time); returns a
// measure scale.
using PointScalingFunction = double (*)(const ptCoords& point, VECTOR& X, double& tau,
                                        const PhyElementAccess& element);
struct PointScaling {
  PointScalingFunction scaledCoordinates = nullptr; // points of top-dimension cells
  PointScalingFunction computeScaledDim = nullptr;  // any point of the element
};
void setPointScaling(const PointScaling& scaling);
const PointScaling& getPointScaling();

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

  // The point's scaled coordinates in the element (through the installed scaling; stops when
  // none is installed).
  double scaledCoordinates(VECTOR& X, double& tau, const PhyElementAccess& element) const;
  double computeScaledDim(VECTOR& X, double& tau, const PhyElementAccess& element) const;

  CellCrd eCrdInterior;
  std::vector<CellCrd> eCrdFacet;
  QCoord quadC;

private:
  void relink(const ptCoords& other);
};

}  // namespace qb

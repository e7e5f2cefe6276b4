// The geometry of one point or integration cell as the physics reads it: the local frame, the
// spacetime normals of the facets split by coordinate part, and the measure factor. The
// integration cell fills it; field values borrow it.
#pragma once

#include <iosfwd>
#include <vector>

#include "numerics/phybasiselement.h"

namespace qb {

class PhyGeomInterface {
public:
  // No facets, no local frame (the global one stands), measure factor 0, default facet flags.
  PhyGeomInterface() = default;

  // n facets (new matches false, new scale factors 0) and m facet forms (new forms default).
  void resizeFacets(int n, int m);

  bool localCoordSameAsGlobal = true;
  bool hasLocalCoord = false;
  std::vector<std::vector<double>> localCoordBasis;
  std::vector<bool> facet_perfectMatch2IntCell;
  std::vector<double> facet_scaleFromFacet2IntCellsdx;
  std::vector<PhyFacetForm> facet_dForms;
  double omega2Alpha = 0.0;
  FacetCrdFlags picFInfo;
};

// The flags and measure factor on one line, then the facet flags, facet matches, scale factors,
// facet forms and local frame, each after its label and closed by a line end.
std::ostream& operator<<(std::ostream& out, const PhyGeomInterface& geom);

}  // namespace qb

#include "physics/core/phygeominterface.h"

#include <ostream>

#include "common/binaryio.h"
#include "common/fatalerror.h"

namespace qb {

void PhyGeomInterface::resizeFacets(int n, int m) {
  QB_CHECK(n >= 0 && m >= 0, "negative facet count for a geometry interface\n");
  facet_perfectMatch2IntCell.resize(static_cast<std::size_t>(n), false);
  facet_scaleFromFacet2IntCellsdx.resize(static_cast<std::size_t>(n), 0.0);
  facet_dForms.resize(static_cast<std::size_t>(m));
}

std::ostream& operator<<(std::ostream& out, const PhyGeomInterface& geom) {
  out << "localCoordSameAsGlobal\t" << geom.localCoordSameAsGlobal << "\t"
      << "hasLocalCoord\t" << geom.hasLocalCoord << "\t"
      << "omega2Alpha\t" << geom.omega2Alpha << "\n";
  out << "picFInfo\t" << geom.picFInfo.flags << "\n";
  out << "facet_perfectMatch2IntCell\n" << geom.facet_perfectMatch2IntCell << "\n";
  out << "facet_scaleFromFacet2IntCellsdx\n" << geom.facet_scaleFromFacet2IntCellsdx << "\n";
  out << "facet_dForms\n" << "\nsz\t" << geom.facet_dForms.size() << "\n";
  for (const PhyFacetForm& form : geom.facet_dForms) out << form << "\n";
  out << "\n";
  out << "localCoordBasis\n" << geom.localCoordBasis << "\n";
  return out;
}

}  // namespace qb

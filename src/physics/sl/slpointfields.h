// The solid's displacement, velocity and strain at an interior point, read straight from the
// displacement's coefficients and the point's basis records (for the norm tables, which ask for
// these three at every point).
#pragma once

#include <vector>

namespace qb {

class PhyPhysics;
class ptCoords;
struct CellBasisValues;

// Fills u (dim values) and, when asked, v (the displacement's time derivative, dim values) and
// strain (dim rows of dim entries, the symmetric gradient) of side e_Index of the point, with the
// same operations in the same order as the element's field computations, which then need not run.
// Returns false, having left the point to those computations, when the case is not the plain
// one-field solid at the interior: another physics or field owner, the three-field or anti-plane
// form, a rotated field, a component without basis or with too few coefficients, a displacement
// of another length than the space, or basis records without what is read.
bool slPointFields(PhyPhysics& physics, ptCoords& pt, CellBasisValues& basisShapes, int e_Index,
                   bool velocity, bool strain, std::vector<double>& u, std::vector<double>& v,
                   std::vector<std::vector<double>>& strainRows);

// The same at the interior of the point without its basis records: the basis is evaluated at the
// point as those records would get it (numerics/cellbasisvalues.h evaluatePlainInteriorRows), and
// the fields follow with the same operations, so the same bits. Returns false, with nothing
// written, where slPointFields would, where the displacement's components have different bases,
// and where the records would come from another evaluation than the plain one.
bool slPointFieldsAt(PhyPhysics& physics, ptCoords& pt, bool velocity, bool strain,
                     std::vector<double>& u, std::vector<double>& v,
                     std::vector<std::vector<double>>& strainRows);

}  // namespace qb

// What the solid field computations share: the run's space dimension, the descriptor of a side
// and the "compute it when missing" step of every derived cell.
#pragma once

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "physics/core/phyphysics.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyPhysics;
class PhyFieldVals;
class ptCoords;
struct CellBasisValues;

// The run's number of space coordinates (the coordinate facts of the run).
int slSpaceDim();
// The descriptor of side e_Index of the point, the holder's own where the side has none.
const GPDescriptor& slDescriptorAt(ptCoords& crds, const PhyFieldVals& fldVals, int e_Index);
// (pf, cT) at e_Index in the frames of rT, computed by the physics' element unless present.
void slEnsureField(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, int e_Index, compT cT, phyF pf, ValDValReq req,
                   int rT);

}  // namespace qb

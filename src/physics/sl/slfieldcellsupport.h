// What the solid field computations share: the solid sub-configuration of a physics with its
// formulation and anti-plane switch, the run's space dimension, the descriptor of a side, material
// flags and values at a point, and the "compute it when missing" step of every derived cell.
#pragma once

#include <string>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "physics/core/phyphysics.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyPhysics;
class PhyFieldVals;
class ptCoords;
class SLSubConfig;
struct CellBasisValues;

// The solid sub-configuration of the physics (phyConf->subConf[subConfigIndex]).
const SLSubConfig& slSubConfigOf(const PhyPhysics& physics);
// physics_options entry 0 (0 one-field, 1 three-field, 2 action form) and entry 1 (anti-plane).
int slFormulationOf(const PhyPhysics& physics);
bool slAntiPlaneOf(const PhyPhysics& physics);
// The run's number of space coordinates.
int slSpaceDim();
// The descriptor of side e_Index of the point, the holder's own where the side has none.
const GPDescriptor& slDescriptorAt(ptCoords& crds, const PhyFieldVals& fldVals, int e_Index);
std::string slDescriptorName(const GPDescriptor& desc);
// A material flag or scalar value of the descriptor at the point; a missing one stops naming the
// descriptor and the key.
int slMaterialFlag(PhyPhysics& physics, const GPDescriptor& desc, int key);
double slMaterialScalar(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int key);
void slMaterialTensor(PhyPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int key,
                      vTensor<double>& out);
// (pf, cT) at e_Index in the frames of rT, computed by the physics' element unless present.
void slEnsureField(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, int e_Index, compT cT, phyF pf, ValDValReq req,
                   int rT);

}  // namespace qb

// Star values of the solid on a facet point: the single-valued traces of stress, velocity,
// strain, momentum and displacement that the facet terms of the weak form read. Where waves
// cross the facet in both directions they come from the exact one-dimensional elastic Riemann
// solution along each axis of the facet's local frame; where every wave crosses it one way they
// are the upwind side's traces. Everything is written into the local (rotated) frame rVal, whose
// first axis is the spatial facet normal from side 0 to side 1.
#pragma once

#include <vector>

#include "common/phyauxfunctions.h"
#include "numerics/phyauxiliaryclasses.h"

namespace qb {

class SLPhysics;
class PhyFieldVals;
struct PhyElementFields;
class ptCoords;
struct CellBasisValues;
struct FacetCrdFlags;
struct ValDValReq;

// One axis k of the local frame: with t_i the traction component k (stress (k, 0)) and v_i the
// velocity component k of side i, and x = 1 / (Z0 + Z1),
//   t* = x Z1 t_0 + x Z0 t_1 - x Z0 Z1 v_0 + x Z0 Z1 v_1,
//   v* = -x t_0 + x t_1 + x Z0 v_0 + x Z1 v_1,
// the state that satisfies t* - t_0 = Z0 (v* - v_0) and t* - t_1 = -Z1 (v* - v_1). Written on
// side 0 (values when req.value, derivative entries as the same combinations when
// req.derivative), and on side 1 too when twoSided. The star stress and velocity must be shaped.
void slRiemannStarDirection(PhyElementFields& rVal, double Z0, double Z1, int k,
                            const ValDValReq& req, compT starCT, bool twoSided);

// Every axis of the local frame at once: axis 0 with the dilatational impedances (Zd0, Zd1), the
// others with the shear impedances (Zs0, Zs1), then, with tangential, slStarTangentialStresses.
// Gives what those calls give one after the other, while each value and derivative entry of the
// point is found once for all of them.
void slRiemannStarAllAxes(PhyElementFields& rVal, double Zd0, double Zd1, double Zs0, double Zs1,
                          bool tangential, double sdt, double cd0, double cd1, double cs0,
                          double cs1, int spaceDim, const ValDValReq& req, compT starCT,
                          bool twoSided);

// The normal stresses on the facet planes (i, i), i >= 1, that the normal Riemann solution
// leaves open: uniaxial strain along the normal on the reference side l (0 when sdt >= 0, else
// 1), sigma*(i, i) = sigma_l(i, i) + q (sigma*(0, 0) - sigma_l(0, 0)) with
// q = 1 - 2 cs_l^2 / cd_l^2 = lambda / (lambda + 2 mu); in 3-D also sigma*(1, 2) = sigma_l(1, 2).
void slStarTangentialStresses(PhyElementFields& rVal, double sdt, double cd0, double cd1,
                              double cs0, double cs1, int spaceDim, const ValDValReq& req,
                              compT starCT, bool twoSided);

// Star strain = isotropic compliance of each side applied to its star stress (side 1 copies
// side 0's when both sides share the material).
void slStarStrain(PhyElementFields& rVal, double E0, double nu0, int planeMode0, double E1,
                  double nu1, int planeMode1, int spaceDim, const ValDValReq& req, compT starCT,
                  bool twoSided, bool sameMaterial);

// The workers: every star value of the facet point for the anti-plane and the in-plane (vector)
// solid. bothSidesSet receives twoSided; listA and listB receive the star fields written in the
// local frame, for the caller to rotate back. Fatal on every inconsistency; true otherwise.
bool slStarValuesAntiPlane(ptCoords& crds, SLPhysics& physics, PhyFieldVals& fldVals,
                           CellBasisValues& basisShapes, const ValDValReq& req, compT starCT,
                           bool& bothSidesSet, const FacetCrdFlags& crdFlags, bool computeStrain,
                           bool computeLinearMomentum, bool computeU, bool twoSided,
                           std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB);
bool slStarValuesVector(ptCoords& crds, SLPhysics& physics, PhyFieldVals& fldVals,
                        CellBasisValues& basisShapes, const ValDValReq& req, compT starCT,
                        bool& bothSidesSet, const FacetCrdFlags& crdFlags,
                        bool stressNotOnlyContracted, bool computeStrain,
                        bool computeLinearMomentum, bool computeU, bool twoSided,
                        std::vector<PhyFldC>& listA, std::vector<PhyFldC>& listB);

}  // namespace qb

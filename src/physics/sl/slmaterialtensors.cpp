/*
 * Fills a material's property map with stiffness and compliance matrices computed from its
 * strain-to-stress parameters. The builder settles the frame and the reduction flag first, then
 * runs its 3-D, plane-strain, plane-stress and 1-D blocks in that order, because the reduced
 * tensors are read back from the 3-D entries that the first block stores in the same map. A block
 * makes the principal tensor first and gets the Cartesian one by copy, rotation or reduction. For
 * an anisotropic material given in its own axes, the transfer matrix must therefore be in the map
 * before the build starts.
 */
#include "physics/sl/slmaterialtensors.h"

#include <cmath>
#include <sstream>
#include <string>

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "config/voigtrotation.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "tensor/tensorops.h"

namespace qb {

namespace {

const char* const kInvalidE2S = "Invalid material E2S input parameter type.\n";

// The tensor stored under key; a missing or empty one stops naming the key.
const vTensor<double>& required(const SLPropertyMap& properties, SLMaterialPropertyKey key) {
  // Looks up with find, not operator[], so that asking for an absent key does not leave an empty
  // entry behind. The emptiness test matters because operator[] elsewhere in the build creates
  // entries before they are filled.
  const auto it = properties.find(key);
  if (it == properties.end() || it->second.isEmpty()) {
    std::ostringstream name;
    name << key;
    QB_FATAL("buildMaterialTensors: the material has no " + name.str() + "\n");
  }
  return it->second;
}

// The transfer matrix of a material whose principal axes are not the Cartesian axes.
const vTensor<double>& transferMatrixOf(const SLPropertyMap& properties) {
  return required(properties, SLPrinc2CartTMat);
}

using Rotation = void (*)(const vTensor<double>&, vTensor<double>&, const vTensorArray2<double>&);

// The kernels take the rotation as an array of row vectors, so T is unpacked on each call. The
// four public rotations differ just in the kernel they pass here.
void rotateWith(Rotation rotation, const vTensor<double>& principal, vTensor<double>& cartesian,
                const vTensor<double>& T) {
  vTensorArray2<double> rows;
  copyTensor2ToRows(T, rows);
  rotation(principal, cartesian, rows);
}

std::string componentsText(const blitz::Array<double, 1>& a) {
  std::ostringstream text;
  text << "[";
  for (int i = 0; i < a.extent(0); ++i) text << (i ? ", " : "") << a(a.lbound(0) + i);
  text << "]";
  return text.str();
}

// Each array is read from its own lower bound, so differently based arrays can be mixed. The
// length is taken from a, so b must have at least as many components.
double dot(const blitz::Array<double, 1>& a, const blitz::Array<double, 1>& b) {
  double s = 0.0;
  for (int i = 0; i < a.extent(0); ++i) s += a(a.lbound(0) + i) * b(b.lbound(0) + i);
  return s;
}

// The tolerance applies to the length, not to its square: (0.6, 0.8) has length 1 and passes,
// while (0.6, 0.80001) has length of about 1.000008 and fails. A NaN component fails too, since
// its comparison is false.
bool isUnit(const blitz::Array<double, 1>& a) {
  return std::abs(std::sqrt(dot(a, a)) - 1.0) <= 1e-8;
}

// Plane strain (`strain` true) or plane stress tensors, reduced from the 3-D ones.
void reduce2D(SLPropertyMap& p, bool strain, bool cartesian, bool wantOther) {
  // Plane strain keeps the stiffness sub-matrix, plane stress the compliance sub-matrix; the other
  // member is its inverse.
  const int sub = strain ? StfPrinc3D : CmpPrinc3D;
  const int subCrt = strain ? StfCrt3D : CmpCrt3D;
  const int keyPrinc = strain ? StfPrinc2Dn : CmpPrinc2Ds;
  const int keyCrt = strain ? StfCrt2Dn : CmpCrt2Ds;
  const int otherPrinc = strain ? CmpPrinc2Dn : StfPrinc2Ds;
  const int otherCrt = strain ? CmpCrt2Dn : StfCrt2Ds;
  // With no out-of-plane strain the in-plane block of the stiffness is exact, and with no
  // out-of-plane stress the in-plane block of the compliance is; swapping the two would mix up the
  // settings. The reference from required stays valid while p[keyPrinc] inserts, because std::map
  // insertion does not move existing entries.
  reduceVoigt3DTo2D(required(p, static_cast<SLMaterialPropertyKey>(sub)), p[keyPrinc]);
  if (wantOther) invertSymmetricTensor3(p[keyPrinc], p[otherPrinc]);
  if (cartesian) {
    p[keyCrt].assignValues(p[keyPrinc]);
    if (wantOther) p[otherCrt].assignValues(p[otherPrinc]);
  } else {
    // The Cartesian matrix is cut from the already rotated 3-D tensor and not rotated in 2-D, so
    // the 3-D block must have stored its Cartesian entry before this runs.
    reduceVoigt3DTo2D(required(p, static_cast<SLMaterialPropertyKey>(subCrt)), p[keyCrt]);
    if (wantOther) invertSymmetricTensor3(p[keyCrt], p[otherCrt]);
  }
}

// The plane-strain (s = 1) or plane-stress (s = 2) tensors built directly from the parameters.
void direct2D(SLPropertyMap& p, int s, const vTensor<double>& parameters, int e2sKind,
              bool cartesian, int symmetry, int planeMode, bool wantStiffness,
              bool wantCompliance) {
  if (e2sKind != 0 && e2sKind != 1) QB_FATAL(kInvalidE2S);
  static const vTensor<double> kNoTransfer;
  // An empty tensor stands in when nothing will be rotated, so Cartesian and isotropic materials
  // need no transfer matrix in the map.
  const vTensor<double>& T = cartesian || symmetry == 0 ? kNoTransfer : transferMatrixOf(p);
  // Adding s to the 1-D key relies on the 1-D, plane-strain and plane-stress keys being
  // consecutive in each family: s = 1 must give StfCrt2Dn and s = 2 StfCrt2Ds. The four references
  // stay valid together because map insertion does not move entries.
  vTensor<double>& stfCrt = p[StfCrt1D + s];
  vTensor<double>& cmpCrt = p[CmpCrt1D + s];
  vTensor<double>& stfPrinc = p[StfPrinc1D + s];
  vTensor<double>& cmpPrinc = p[CmpPrinc1D + s];
  if (e2sKind == 1)
    setup2DFromStiffnessConstants(parameters, stfPrinc, stfCrt, T, cartesian, symmetry, planeMode,
                                  cmpPrinc, cmpCrt, wantCompliance);
  else
    setup2DFromEngineering(parameters, cmpPrinc, cmpCrt, T, cartesian, symmetry, planeMode,
                           stfPrinc, stfCrt, wantStiffness);
}

}  // namespace

// ---- Rotations ----

// The rotation services of the run configuration turn a tensor given in one frame into the frame
// whose axes are the rows of their matrix (Q = R) or back (Q = R^T). A principal tensor goes to the
// Cartesian frame with Q = T^T, so the wrappers take the "Back" kernels.
void rotateCompliance2DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                   const vTensor<double>& T) {
  rotateWith(rotateVoigtComplianceBack2D, principal, cartesian, T);
}

void rotateStiffness2DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                  const vTensor<double>& T) {
  rotateWith(rotateVoigtStiffnessBack2D, principal, cartesian, T);
}

void rotateCompliance3DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                   const vTensor<double>& T) {
  rotateWith(rotateVoigtComplianceBack3D, principal, cartesian, T);
}

void rotateStiffness3DToCartesian(const vTensor<double>& principal, vTensor<double>& cartesian,
                                  const vTensor<double>& T) {
  rotateWith(rotateVoigtStiffnessBack3D, principal, cartesian, T);
}

// ---- Transfer matrices ----

void transferMatrix2D(const blitz::Array<double, 1>& axis0, vTensor<double>& T) {
  if (axis0.extent(0) != 2 || !isUnit(axis0))
    QB_FATAL("transferMatrix2D: the principal axis " + componentsText(axis0) +
             " is not a unit vector of 2 components\n");
  const double a0 = axis0(axis0.lbound(0)), a1 = axis0(axis0.lbound(0) + 1);
  // The second row is the first turned by a quarter turn, so one unit axis is enough for a
  // rotation: (0.6, 0.8) gives rows (0.6, 0.8) and (-0.8, 0.6), with determinant 0.36 + 0.64 = 1.
  T.setOrderDimType(2, 2, tenFULL);
  T(0, 0) = a0;
  T(0, 1) = a1;
  T(1, 0) = -a1;
  T(1, 1) = a0;
}

void transferMatrix3D(const vTensor<double>& axis0, const vTensor<double>& axis1, vTensor<double>& T) {
  blitz::Array<double, 1> a, b, c;
  axis0.getComponents(a);
  axis1.getComponents(b);
  // The two extent tests must come first: the chain stops at the first false one, so dot never
  // reads past the end of a shorter axis.
  const bool orthonormal = a.extent(0) == 3 && b.extent(0) == 3 && isUnit(a) && isUnit(b) &&
                           std::abs(dot(a, b)) <= 1e-8;
  if (!orthonormal)
    QB_FATAL("transferMatrix3D: the principal axes " + componentsText(a) + " and " +
             componentsText(b) + " are not orthonormal vectors of 3 components\n");
  // The third axis needs no check, as the cross product of two orthonormal vectors is itself a
  // unit vector normal to both. It also makes T right-handed: (1, 0, 0) and (0, 1, 0) give (0, 0,
  // 1).
  ExteriorProduct(a, b, c);
  T.setOrderDimType(2, 3, tenFULL);
  for (int j = 0; j < 3; ++j) {
    T(0, j) = a(j);
    T(1, j) = b(j);
    T(2, j) = c(j);
  }
}

// ---- Direct 2-D builders ----

void setup2DFromEngineering(const vTensor<double>& parameters, vTensor<double>& compliancePrincipal,
                            vTensor<double>& complianceCartesian, const vTensor<double>& T,
                            bool cartesian, int symmetry, int planeMode,
                            vTensor<double>& stiffnessPrincipal,
                            vTensor<double>& stiffnessCartesian, bool wantStiffness) {
  plane2DFromEngineering(parameters, compliancePrincipal, symmetry, planeMode, stiffnessPrincipal,
                         wantStiffness);
  // T is passed on just in this branch, so it may be empty otherwise. Each tensor is rotated by
  // its own kernel, and the stiffness outputs are left alone unless wanted.
  if (!cartesian && symmetry != 0) {
    rotateCompliance2DToCartesian(compliancePrincipal, complianceCartesian, T);
    if (wantStiffness) rotateStiffness2DToCartesian(stiffnessPrincipal, stiffnessCartesian, T);
  } else {
    complianceCartesian.assignValues(compliancePrincipal);
    if (wantStiffness) stiffnessCartesian.assignValues(stiffnessPrincipal);
  }
}

void setup2DFromStiffnessConstants(const vTensor<double>& parameters,
                                   vTensor<double>& stiffnessPrincipal,
                                   vTensor<double>& stiffnessCartesian, const vTensor<double>& T,
                                   bool cartesian, int symmetry, int planeMode,
                                   vTensor<double>& compliancePrincipal,
                                   vTensor<double>& complianceCartesian, bool wantCompliance) {
  plane2DFromStiffnessConstants(parameters, stiffnessPrincipal, symmetry, planeMode,
                                compliancePrincipal, wantCompliance);
  if (!cartesian && symmetry != 0) {
    rotateStiffness2DToCartesian(stiffnessPrincipal, stiffnessCartesian, T);
    if (wantCompliance) rotateCompliance2DToCartesian(compliancePrincipal, complianceCartesian, T);
  } else {
    stiffnessCartesian.assignValues(stiffnessPrincipal);
    if (wantCompliance) complianceCartesian.assignValues(compliancePrincipal);
  }
}

// ---- The builder ----

void buildMaterialTensors(const vTensor<double>& parameters, int e2sKind, SLPropertyMap& properties,
                          bool cartesian, int symmetry, bool wantStiffness, bool wantCompliance,
                          int planeMode, int reduce) {
  SLPropertyMap& p = properties;
  // Forcing the Cartesian frame here keeps the later blocks from asking an isotropic material for
  // a transfer matrix.
  if (symmetry == 0)
    cartesian = true;
  else if (symmetry == 3 && !cartesian)
    QB_FATAL("For general stiffness / compliance mode, there should not be any principle axes "
             "used. Cartesian should be directly used.\n");
  if (reduce == -1) reduce = planeMode == slpm_all ? 0 : 1;
  // Reduction needs both 3-D tensors whatever the caller asked for: plane strain is cut from the
  // stiffness, plane stress and 1-D from the compliance.
  if (reduce == 0 || planeMode == slpm_all) wantStiffness = wantCompliance = true;

  if (planeMode == slpm_3D || planeMode == slpm_all || reduce == 0) {
    if (e2sKind != 0 && e2sKind != 1) QB_FATAL(kInvalidE2S);
    if (wantStiffness) {
      if (e2sKind == 1)
        stiffness3DFromStiffnessConstants(parameters, p[StfPrinc3D], symmetry);
      else
        stiffness3DFromEngineering(parameters, p[StfPrinc3D], symmetry);
      if (cartesian)
        p[StfCrt3D].assignValues(p[StfPrinc3D]);
      else
        rotateStiffness3DToCartesian(p[StfPrinc3D], p[StfCrt3D], transferMatrixOf(p));
    }
    if (wantCompliance) {
      if (e2sKind == 1)
        compliance3DFromStiffnessConstants(parameters, p[CmpPrinc3D], symmetry);
      else
        compliance3DFromEngineering(parameters, p[CmpPrinc3D], symmetry);
      if (cartesian)
        p[CmpCrt3D].assignValues(p[CmpPrinc3D]);
      else
        rotateCompliance3DToCartesian(p[CmpPrinc3D], p[CmpCrt3D], transferMatrixOf(p));
    }
  }

  if (planeMode == slpm_planeStrain || planeMode == slpm_all) {
    if (reduce == 0)
      reduce2D(p, true, cartesian, wantCompliance);
    else
      direct2D(p, 1, parameters, e2sKind, cartesian, symmetry, planeMode, wantStiffness,
               wantCompliance);
  }
  if (planeMode == slpm_planeStress || planeMode == slpm_all) {
    if (reduce == 0)
      reduce2D(p, false, cartesian, wantStiffness);
    else
      direct2D(p, 2, parameters, e2sKind, cartesian, symmetry, planeMode, wantStiffness,
               wantCompliance);
  }
  if (planeMode != slpm_1D && planeMode != slpm_all) return;

  if (reduce == 0) {
    // The principal and Cartesian 1-D values are reduced separately, since the rotated compliance
    // can have a different entry along its first axis.
    reduceCompliance3DTo1D(required(p, CmpPrinc3D), p[CmpPrinc1D], p[StfPrinc1D]);
    reduceCompliance3DTo1D(required(p, CmpCrt3D), p[CmpCrt1D], p[StfCrt1D]);
    return;
  }
  if (e2sKind != 0 && e2sKind != 1) QB_FATAL(kInvalidE2S);
  if (parameters.isEmpty() || parameters.numComponents() < 1)
    QB_FATAL("buildMaterialTensors: the material needs 1 strain-to-stress parameters\n");
  const double E = parameters[0];
  const double compliance = 1.0 / E;
  // Testing the inverse also catches a NaN modulus and one so small that its inverse overflows,
  // such as 1e-310.
  if (E == 0.0 || !std::isfinite(compliance))
    QB_FATAL("buildMaterialTensors: the matrix is singular or not finite, it has no inverse\n");
  // One dimension has nothing to rotate, so both frames get the same value: E = 200 stores 200 as
  // both stiffnesses and 0.005 as both compliances, whatever the want flags say.
  for (const int key : {StfPrinc1D, StfCrt1D, CmpPrinc1D}) {
    vTensor<double>& t = p[key];
    t.setOrderDimType(2, 1, tenSYM);
    t(0, 0) = key == CmpPrinc1D ? compliance : E;
  }
  p[CmpCrt1D].assignValues(p[CmpPrinc1D]);
}

}  // namespace qb

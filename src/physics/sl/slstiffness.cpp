/*
 * Builds the packed symmetric Voigt stiffness and compliance matrices of linear elastic solids and
 * reads isotropic constants back out of such matrices. Parameter vectors enter through the 3-D and
 * plane-2-D builders, which switch on a symmetry code, check the vector length and pass the
 * entries to closed-form writers, or to a checked inversion where only one of the pair is known
 * directly. Rows hold the normal components first and the shear components after them, with
 * engineering shear strain, so an isotropic shear entry is mu in a stiffness and 1/mu in a
 * compliance. A 3-D matrix can then be reduced to 2-D or 1-D, and a general matrix can be
 * condensed to E and nu. The functions share no state, and unsupported modes and singular matrices
 * end in QB_FATAL.
 */
#include "physics/sl/slstiffness.h"

#include <cmath>
#include <string>

#include "common/fatalerror.h"
#include "physics/sl/slmaterialkeys.h"
#include "tensor/tensorops.h"

namespace qb {

namespace {

const char* const kUnknown2DMode = "unknown planeMode for 2D setting!\n";
const char* const kInvalidDim = "invalid crdSpaceDim!\n";
const char* const kInvalidModel = "invalid material model\n";
const char* const kTransverse2D =
    "transverse isotropy in 2D is isotropic in plane so use isotropic option\n";

// A zeroed v x v packed symmetric Voigt matrix.
void voigtShape(vTensor<double>& out, int v) { out.setOrderDimType(2, v, tenSYM); }

// Number of normal strain components of a plane mode: 1 for 1-D, 3 for 3-D, 2 otherwise.
int normalCount(int planeMode) {
  // The anti-plane mode also falls in the group that returns 2, so a caller that needs another
  // size for it must pass its own count, as isotropicVoigtMatrix allows.
  if (planeMode == slpm_1D) return 1;
  if (planeMode == slpm_3D) return 3;
  return 2;
}

// The first `count` entries of a parameter vector; a shorter vector stops naming the function.
void checkParameterCount(const vTensor<double>& parameters, int count, const char* function) {
  // Only a vector that is too short stops; entries beyond count are accepted and ignored.
  if (parameters.isEmpty() || parameters.numComponents() < count)
    QB_FATAL(std::string(function) + ": the material needs " + std::to_string(count) +
             " strain-to-stress parameters\n");
}

bool allFinite(const vTensor<double>& t) {
  // The flat index runs over the stored components, so a packed symmetric matrix has each
  // off-diagonal entry tested once.
  const int n = t.numComponents();
  for (int f = 0; f < n; ++f)
    if (!std::isfinite(t[f])) return false;
  return true;
}

[[noreturn]] void singularStop(const char* function) {
  QB_FATAL(std::string(function) + ": the matrix is singular or not finite, it has no inverse\n");
}

// 1/x, stopping naming the function when x is zero or the result is not finite.
double checkedReciprocal(double x, const char* function) {
  // The finiteness test also catches a NaN and an x so small that its reciprocal overflows: 1e-310
  // is not zero, yet 1/x exceeds the double range.
  const double r = 1.0 / x;
  if (x == 0.0 || !std::isfinite(r)) singularStop(function);
  return r;
}

// Determinant of the leading 3 x 3 block by cofactors.
double determinant3(const vTensor<double>& A) {
  // Entries are read from both triangles, so the same expression serves a packed symmetric matrix
  // and a full 3 x 3 one.
  return A(0, 0) * (A(1, 1) * A(2, 2) - A(1, 2) * A(2, 1)) -
         A(0, 1) * (A(1, 0) * A(2, 2) - A(1, 2) * A(2, 0)) +
         A(0, 2) * (A(1, 0) * A(2, 1) - A(1, 1) * A(2, 0));
}

// E and nu of the Lame constants.
void engineeringOfLame(double lambda, double mu, double& E, double& nu) {
  // With lambda = mu = 1 this gives E = 1 * 5 / 2 = 2.5 and nu = 1 / 4. The sum lambda + mu must
  // not be zero, since both results divide by it.
  E = mu * (2.0 * mu + 3.0 * lambda) / (lambda + mu);
  nu = lambda / (2.0 * (lambda + mu));
}

// The general 2-D Voigt matrix of the upper triangle p0 .. p5, row by row.
void upperTriangle3(const vTensor<double>& p, vTensor<double>& out) {
  voigtShape(out, 3);
  out(0, 0) = p[0];
  out(0, 1) = p[1];
  out(0, 2) = p[2];
  out(1, 1) = p[3];
  out(1, 2) = p[4];
  out(2, 2) = p[5];
}

}  // namespace

// Inverts an order-2 matrix or stops under the caller's name. The result is formed in a local
// tensor and assigned last, so out is written only after every check has passed, and it may be the
// same object as matrix.
void invertVoigtMatrixChecked(const vTensor<double>& matrix, vTensor<double>& out,
                              const char* function) {
  if (matrix.isEmpty() || matrix.getOrder() != 2) singularStop(function);
  // A closed-form determinant catches an exactly singular 3 x 3 matrix before the factorisation.
  if (matrix.numComponents() == 6 || matrix.numComponents() == 9) {
    // Six components are a packed symmetric 3 x 3 matrix and nine a full one. Larger matrices,
    // such as a packed 6 x 6 with 21 components, rely on tensorInverse and the finiteness tests
    // alone.
    const double det = determinant3(matrix);
    if (det == 0.0 || !std::isfinite(det)) singularStop(function);
  }
  if (!allFinite(matrix)) singularStop(function);
  vTensor<double> inverse;
  if (!tensorInverse(matrix, inverse) || !allFinite(inverse)) singularStop(function);
  out = inverse;
}

// ---- Isotropic ----

void isotropicStiffnessEntries(double nu, double E, int planeMode, int dim, double& d, double& o,
                               double& s) {
  // Gives the diagonal d and off-diagonal o of the normal block, and s = d - o, which is 2 mu in
  // 2-D and 3-D. planeMode matters only when dim is 2. For E = 2.5, nu = 0.25 in plane strain, e =
  // 2.5 / (1.25 * 0.5) = 4, so d = 3, o = 1 and s = 2. In 1-D d and o are both E, which makes s
  // zero.
  if (dim == 1) {
    d = E;
    o = E;
  } else if (dim == 2 && planeMode == slpm_planeStress) {
    const double e = E / (1.0 - nu * nu);
    d = e;
    o = nu * e;
  } else if ((dim == 2 && planeMode == slpm_planeStrain) || dim == 3) {
    // Plane strain and 3-D share these entries because a zero out-of-plane strain just removes its
    // column. The factor 1 - 2 nu requires nu to differ from 0.5, the incompressible limit.
    const double e = E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    d = (1.0 - nu) * e;
    o = nu * e;
  } else if (dim == 2) {
    QB_FATAL(kUnknown2DMode);
  } else {
    QB_FATAL(kInvalidDim);
  }
  s = d - o;
}

void isotropicVoigtValues(double nu, double E, int planeMode, bool isStiffness, double& diag,
                          double& off, double& shear) {
  // The stiffness branch takes its dimension from normalCount, so the anti-plane mode arrives as
  // 2-D and is stopped there as an unknown mode. Halving s turns 2 mu into the mu that multiplies
  // engineering shear strain.
  if (isStiffness) {
    double d = 0, o = 0, s = 0;
    isotropicStiffnessEntries(nu, E, planeMode, normalCount(planeMode), d, o, s);
    diag = d;
    off = o;
    shear = s / 2.0;
    return;
  }
  switch (planeMode) {
  case slpm_planeStrain:
    // Plane strain compliance is the inverse of the in-plane stiffness block, not a part of the
    // 3-D compliance. For E = 2.5, nu = 0.25 it gives 0.375 and -0.125, the inverse of the block
    // with 3 on the diagonal and 1 off it.
    diag = (1.0 - nu) * (1.0 + nu) / E;
    off = -nu * (1.0 + nu) / E;
    break;
  // Plane stress shares the 3-D entries because a zero out-of-plane stress removes that column of
  // the compliance and leaves the others unchanged.
  case slpm_planeStress:
  case slpm_3D:
    diag = 1.0 / E;
    off = -nu / E;
    break;
  default:
    // The 1-D and anti-plane compliances are single moduli that their callers form themselves.
    QB_FATAL("isotropicVoigtValues: no isotropic compliance entries for this plane mode\n");
  }
  shear = 2.0 * (1.0 + nu) / E;
}

void isotropicVoigtMatrix(double nu, double E, int planeMode, bool isStiffness, vTensor<double>& out,
                          int n) {
  // A negative n asks for the natural count of the mode. An explicit n sets the matrix size, n = 2
  // giving 3 x 3 and n = 3 giving 6 x 6, while the entry values still follow planeMode, so the two
  // must agree.
  if (n < 0) n = normalCount(planeMode);
  const int v = n * (n + 1) / 2;
  voigtShape(out, v);
  // The 1-D and anti-plane modes must return before isotropicVoigtValues, which has no compliance
  // entries for them.
  if (planeMode == slpm_1D) {
    out(0, 0) = isStiffness ? E : 1.0 / E;
    return;
  }
  if (planeMode == slpm_antiPlane) {
    // A negative nu marks E as being the shear modulus itself; otherwise G is derived from both,
    // so E = 2.5 with nu = 0.25 gives G = 1. Only the first n diagonal entries are filled.
    const double G = nu < 0.0 ? E : E / (2.0 * (1.0 + nu));
    for (int i = 0; i < n; ++i) out(i, i) = isStiffness ? G : 1.0 / G;
    return;
  }
  double diag = 0, off = 0, shear = 0;
  isotropicVoigtValues(nu, E, planeMode, isStiffness, diag, off, shear);
  for (int i = 0; i < n; ++i) {
    out(i, i) = diag;
    for (int j = i + 1; j < n; ++j) out(i, j) = off;
  }
  // Indices n to v - 1 are the shear rows: index 2 alone in 2-D, indices 3 to 5 in 3-D.
  for (int k = n; k < v; ++k) out(k, k) = shear;
}

// The argument order is E, nu here but nu, E in isotropicStiffnessEntries; both are doubles, so
// the compiler does not catch a swap. Modes other than 1-D and 3-D take the last branch, where
// that function stops on anything but plane stress and plane strain.
void isotropicStiffness(vTensor<double>& out, int planeMode, double E, double nu) {
  double d = 0, o = 0, s = 0;
  if (planeMode == slpm_1D) {
    voigtShape(out, 1);
    out(0, 0) = E;
  } else if (planeMode == slpm_3D) {
    isotropicStiffnessEntries(nu, E, slpm_3D, 3, d, o, s);
    voigtShape(out, 6);
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) out(i, j) = (i == j) ? d : o;
    for (int k = 3; k < 6; ++k) out(k, k) = s / 2.0;
  } else {
    isotropicStiffnessEntries(nu, E, planeMode, 2, d, o, s);
    voigtShape(out, 3);
    out(0, 0) = d;
    out(1, 1) = d;
    out(0, 1) = o;
    out(2, 2) = s / 2.0;
  }
}

// Writes each mode in closed form instead of inverting the stiffness, so nu = 0.5 is still
// representable here although the plane strain and 3-D stiffnesses divide by zero there.
void isotropicCompliance(vTensor<double>& out, int planeMode, double E, double nu) {
  switch (planeMode) {
  case slpm_1D:
    voigtShape(out, 1);
    out(0, 0) = 1.0 / E;
    break;
  case slpm_planeStrain:
    voigtShape(out, 3);
    out(0, 0) = out(1, 1) = (1.0 + nu) * (1.0 - nu) / E;
    out(0, 1) = -nu * (1.0 + nu) / E;
    out(2, 2) = 2.0 * (1.0 + nu) / E;
    break;
  case slpm_planeStress:
    voigtShape(out, 3);
    out(0, 0) = out(1, 1) = 1.0 / E;
    out(0, 1) = -nu / E;
    out(2, 2) = 2.0 * (1.0 + nu) / E;
    break;
  case slpm_3D:
    isotropicCompliance3D(out, E, nu);
    break;
  default:
    QB_FATAL("Invalid type\n");
  }
}

// With lambda = mu = 1 the normal block has 3 on the diagonal and 1 elsewhere, and the shear
// diagonal is 1.
void isotropicStiffnessLame3D(double lambda, double mu, vTensor<double>& out) {
  voigtShape(out, 6);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) out(i, j) = lambda + (i == j ? 2.0 * mu : 0.0);
  for (int k = 3; k < 6; ++k) out(k, k) = mu;
}

void isotropicCompliance3D(vTensor<double>& out, double E, double nu) {
  voigtShape(out, 6);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) out(i, j) = (i == j) ? 1.0 / E : -nu / E;
  for (int k = 3; k < 6; ++k) out(k, k) = 2.0 * (1.0 + nu) / E;
}

// ---- Three-dimensional, anisotropic ----

void orthotropicStiffness3D(vTensor<double>& out, double E1, double E2, double E3, double nu12,
                            double nu13, double nu23, double G12, double G13, double G23) {
  // The minor ratios follow from symmetry of the compliance, nu12 / E1 = nu21 / E2. For E1 = 4, E2
  // = 2 and nu12 = 0.2, nu21 is 0.1. delta is the determinant of the normal compliance block times
  // E1 E2 E3.
  const double nu21 = nu12 * E2 / E1, nu32 = nu23 * E3 / E2, nu31 = nu13 * E3 / E1;
  const double delta =
      1.0 - nu12 * nu21 - nu23 * nu32 - nu13 * nu31 - 2.0 * nu12 * nu23 * nu31;
  // The closed form inverts the normal compliance block: a zero delta is a singular material.
  const double r = checkedReciprocal(delta, "orthotropicStiffness3D");
  voigtShape(out, 6);
  out(0, 0) = E1 * (1.0 - nu23 * nu32) * r;
  out(0, 1) = E1 * (nu21 + nu31 * nu23) * r;
  out(0, 2) = E1 * (nu31 + nu21 * nu32) * r;
  out(1, 1) = E2 * (1.0 - nu13 * nu31) * r;
  out(1, 2) = E2 * (nu32 + nu31 * nu12) * r;
  out(2, 2) = E3 * (1.0 - nu12 * nu21) * r;
  // The Voigt shear order is 23, 13, 12, the reverse of the argument order G12, G13, G23.
  // reduceVoigt3DTo2D depends on the 12 entry being at index 5.
  out(3, 3) = G23;
  out(4, 4) = G13;
  out(5, 5) = G12;
}

void orthotropicCompliance3D(vTensor<double>& out, double E1, double E2, double E3, double nu12,
                             double nu13, double nu23, double G12, double G13, double G23) {
  voigtShape(out, 6);
  out(0, 0) = 1.0 / E1;
  out(1, 1) = 1.0 / E2;
  out(2, 2) = 1.0 / E3;
  // Each ratio is divided by the modulus of its first index, the same convention from which
  // orthotropicStiffness3D derives its minor ratios. Changing one without the other would stop the
  // two matrices from being inverses.
  out(0, 1) = -nu12 / E1;
  out(0, 2) = -nu13 / E1;
  out(1, 2) = -nu23 / E2;
  out(3, 3) = 1.0 / G23;
  out(4, 4) = 1.0 / G13;
  out(5, 5) = 1.0 / G12;
}

// The arguments run through the three normal diagonal entries, then the couplings 12, 13, 23, then
// the shear entries; this is also the order of the nine-entry parameter vector.
void stiffnessFromEntries3D(double C11, double C22, double C33, double C12, double C13, double C23,
                            double C44, double C55, double C66, vTensor<double>& out) {
  voigtShape(out, 6);
  out(0, 0) = C11;
  out(1, 1) = C22;
  out(2, 2) = C33;
  out(0, 1) = C12;
  out(0, 2) = C13;
  out(1, 2) = C23;
  out(3, 3) = C44;
  out(4, 4) = C55;
  out(5, 5) = C66;
}

void complianceFromStiffnessEntries3D(double C11, double C22, double C33, double C12, double C13,
                                      double C23, double C44, double C55, double C66,
                                      vTensor<double>& out) {
  const char* const function = "complianceFromStiffnessEntries3D";
  // The normal block is inverted by cofactors and the shear entries one by one, since an
  // orthotropic matrix does not couple them. With C11 = C22 = C33 = 3 and couplings of 1, det =
  // 20, so the diagonal compliance is 8 / 20 = 0.4 and the coupling -2 / 20 = -0.1.
  const double det = C11 * (C22 * C33 - C23 * C23) - C12 * (C12 * C33 - C13 * C23) +
                     C13 * (C12 * C23 - C22 * C13);
  const double r = checkedReciprocal(det, function);
  const double d44 = checkedReciprocal(C44, function);
  const double d55 = checkedReciprocal(C55, function);
  const double d66 = checkedReciprocal(C66, function);
  voigtShape(out, 6);
  out(0, 0) = (C22 * C33 - C23 * C23) * r;
  out(0, 1) = (C13 * C23 - C12 * C33) * r;
  out(0, 2) = (C12 * C23 - C22 * C13) * r;
  out(1, 1) = (C11 * C33 - C13 * C13) * r;
  out(1, 2) = (C12 * C13 - C11 * C23) * r;
  out(2, 2) = (C11 * C22 - C12 * C12) * r;
  out(3, 3) = d44;
  out(4, 4) = d55;
  out(5, 5) = d66;
  // Finite reciprocals do not guarantee finite products: a cofactor can overflow by itself or when
  // multiplied by r.
  if (!allFinite(out)) singularStop(function);
}

void stiffness3DFromEngineering(const vTensor<double>& parameters, vTensor<double>& out,
                                int symmetry) {
  // The symmetry codes are 0 isotropic (E, nu), 1 orthotropic (E1, E2, E3, nu12, nu13, nu23, G12,
  // G13, G23) and 2 transversely isotropic about axis 3 (in-plane E, E3, nu12, nu13, G13).
  const vTensor<double>& p = parameters;
  switch (symmetry) {
  case 0: {
    checkParameterCount(p, 2, "stiffness3DFromEngineering");
    const double nu = p[1];
    // e is the common factor of the 3-D stiffness, from which lambda = nu e and mu = (1 - 2 nu) e
    // / 2. E = 2.5 and nu = 0.25 give e = 4 and lambda = mu = 1.
    const double e = p[0] / ((1.0 + nu) * (1.0 - 2.0 * nu));
    isotropicStiffnessLame3D(nu * e, ((1.0 - nu) * e - nu * e) / 2.0, out);
    break;
  }
  case 1:
    checkParameterCount(p, 9, "stiffness3DFromEngineering");
    orthotropicStiffness3D(out, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    break;
  case 2:
    checkParameterCount(p, 5, "stiffness3DFromEngineering");
    // Isotropy in the 1-2 plane repeats E, nu13 and G13 for axis 2 and fixes G12 = E / (2 (1 +
    // nu12)), so G12 is not a parameter.
    orthotropicStiffness3D(out, p[0], p[0], p[1], p[2], p[3], p[3], p[0] / (2.0 * (1.0 + p[2])),
                           p[4], p[4]);
    break;
  default:
    QB_FATAL(kInvalidModel);
  }
}

void compliance3DFromEngineering(const vTensor<double>& parameters, vTensor<double>& out,
                                 int symmetry) {
  // The parameter layouts must stay identical to those of stiffness3DFromEngineering, so that one
  // vector yields a matrix and its inverse.
  const vTensor<double>& p = parameters;
  switch (symmetry) {
  case 0:
    checkParameterCount(p, 2, "compliance3DFromEngineering");
    isotropicCompliance3D(out, p[0], p[1]);
    break;
  case 1:
    checkParameterCount(p, 9, "compliance3DFromEngineering");
    orthotropicCompliance3D(out, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    break;
  case 2:
    checkParameterCount(p, 5, "compliance3DFromEngineering");
    orthotropicCompliance3D(out, p[0], p[0], p[1], p[2], p[3], p[3], p[0] / (2.0 * (1.0 + p[2])),
                            p[4], p[4]);
    break;
  default:
    QB_FATAL(kInvalidModel);
  }
}

void stiffness3DFromStiffnessConstants(const vTensor<double>& parameters, vTensor<double>& out,
                                       int symmetry) {
  // The layouts hold stiffness constants here: lambda and mu for 0, the nine entries in the order
  // of stiffnessFromEntries3D for 1, and C11, C33, C12, C13, C44 for 2.
  const vTensor<double>& p = parameters;
  switch (symmetry) {
  case 0:
    checkParameterCount(p, 2, "stiffness3DFromStiffnessConstants");
    isotropicStiffnessLame3D(p[0], p[1], out);
    break;
  case 1:
    checkParameterCount(p, 9, "stiffness3DFromStiffnessConstants");
    stiffnessFromEntries3D(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], out);
    break;
  case 2:
    checkParameterCount(p, 5, "stiffness3DFromStiffnessConstants");
    // In-plane isotropy ties C66 to (C11 - C12) / 2; C11 = 3 and C12 = 1 give 1.
    stiffnessFromEntries3D(p[0], p[0], p[1], p[2], p[3], p[3], p[4], p[4], (p[0] - p[2]) / 2.0,
                           out);
    break;
  default:
    QB_FATAL(kInvalidModel);
  }
}

void compliance3DFromStiffnessConstants(const vTensor<double>& parameters, vTensor<double>& out,
                                        int symmetry) {
  const vTensor<double>& p = parameters;
  switch (symmetry) {
  case 0: {
    checkParameterCount(p, 2, "compliance3DFromStiffnessConstants");
    double E = 0, nu = 0;
    // The Lame constants are converted to E and nu so that the closed-form compliance can be used
    // without a matrix inversion.
    engineeringOfLame(p[0], p[1], E, nu);
    isotropicCompliance3D(out, E, nu);
    break;
  }
  case 1:
    checkParameterCount(p, 9, "compliance3DFromStiffnessConstants");
    complianceFromStiffnessEntries3D(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], out);
    break;
  case 2:
    checkParameterCount(p, 5, "compliance3DFromStiffnessConstants");
    complianceFromStiffnessEntries3D(p[0], p[0], p[1], p[2], p[3], p[3], p[4], p[4],
                                     (p[0] - p[2]) / 2.0, out);
    break;
  default:
    QB_FATAL(kInvalidModel);
  }
}

// ---- Two-dimensional, from parameters ----

void orthotropicStiffness2D(double C11, double C22, double C12, double C66, vTensor<double>& out) {
  voigtShape(out, 3);
  out(0, 0) = C11;
  out(1, 1) = C22;
  out(0, 1) = C12;
  out(2, 2) = C66;
}

void orthotropicCompliance2D(vTensor<double>& out, double E1, double E2, double nu12, double G12) {
  voigtShape(out, 3);
  out(0, 0) = 1.0 / E1;
  out(1, 1) = 1.0 / E2;
  out(0, 1) = -nu12 / E1;
  out(2, 2) = 1.0 / G12;
}

void plane2DFromEngineering(const vTensor<double>& parameters, vTensor<double>& compliance,
                            int symmetry, int planeMode, vTensor<double>& stiffness,
                            bool wantStiffness) {
  const char* const function = "plane2DFromEngineering";
  const vTensor<double>& p = parameters;
  switch (symmetry) {
  case 0:
    checkParameterCount(p, 2, function);
    // Both isotropic matrices come from closed forms, so this case needs no inversion, unlike the
    // orthotropic and general ones.
    isotropicCompliance(compliance, planeMode, p[0], p[1]);
    if (wantStiffness) isotropicStiffness(stiffness, planeMode, p[0], p[1]);
    break;
  case 1:
    // Entries built from 1 / E1, 1 / E2 and nu12 are the in-plane part of the 3-D compliance,
    // which describes plane stress. Plane strain also needs the out-of-plane constants, and these
    // four parameters do not hold them.
    if (planeMode != slpm_planeStress)
      QB_FATAL("D (compliance) option for direct entry of 2D compliance, plane strain is not "
               "possible, provide full stiffness 6x6 values for 3D then reduce it to 2D plane "
               "strain\n");
    checkParameterCount(p, 4, function);
    orthotropicCompliance2D(compliance, p[0], p[1], p[2], p[3]);
    if (wantStiffness) invertVoigtMatrixChecked(compliance, stiffness, function);
    break;
  // QB_FATAL does not return, so control cannot fall through into the next case.
  case 2:
    QB_FATAL(kTransverse2D);
  case 3:
    // The six values are the upper triangle of the compliance, row by row. planeMode is not
    // consulted, so they must already belong to the intended plane state.
    checkParameterCount(p, 6, function);
    upperTriangle3(p, compliance);
    if (wantStiffness) invertVoigtMatrixChecked(compliance, stiffness, function);
    break;
  default:
    QB_FATAL(kInvalidModel);
  }
}

void plane2DFromStiffnessConstants(const vTensor<double>& parameters, vTensor<double>& stiffness,
                                   int symmetry, int planeMode, vTensor<double>& compliance,
                                   bool wantCompliance) {
  const char* const function = "plane2DFromStiffnessConstants";
  const vTensor<double>& p = parameters;
  switch (symmetry) {
  case 0: {
    checkParameterCount(p, 2, function);
    double E = 0, nu = 0;
    engineeringOfLame(p[0], p[1], E, nu);
    isotropicStiffness(stiffness, planeMode, E, nu);
    if (wantCompliance) {
      // The compliance is found by numerical inversion, not by isotropicCompliance, so a singular
      // plane stiffness stops here.
      vTensor<double> temporary;
      isotropicStiffness(temporary, planeMode, E, nu);
      invertVoigtMatrixChecked(temporary, compliance, function);
    }
    break;
  }
  case 1:
    // The in-plane entries of a 3-D stiffness are the plane strain stiffness, since the
    // out-of-plane strain is zero. Plane stress would need the out-of-plane constants to condense
    // that direction.
    if (planeMode != slpm_planeStrain)
      QB_FATAL("C option for direct entry of 2D stiffness, plane stress is not possible, provide "
               "full stiffness 6x6 values for 3D then reduce it to 2D plane stress\n");
    checkParameterCount(p, 4, function);
    orthotropicStiffness2D(p[0], p[1], p[2], p[3], stiffness);
    if (wantCompliance) invertVoigtMatrixChecked(stiffness, compliance, function);
    break;
  case 2:
    QB_FATAL(kTransverse2D);
  case 3:
    checkParameterCount(p, 6, function);
    upperTriangle3(p, stiffness);
    if (wantCompliance) invertVoigtMatrixChecked(stiffness, compliance, function);
    break;
  default:
    QB_FATAL(kInvalidModel);
  }
}

// ---- Reductions and derived quantities ----

void reduceVoigt3DTo2D(const vTensor<double>& in, vTensor<double>& out) {
  // The Voigt indices of xx, yy and xy in 3-D, in the 2-D Voigt order.
  const int r[3] = {0, 1, 5};
  // A packed symmetric 6 x 6 matrix stores 21 components. Picking rows and columns gives the plane
  // stress matrix when the input is a compliance and the plane strain matrix when it is a
  // stiffness; the other two combinations need an inversion first.
  QB_CHECK(!in.isEmpty() && in.getOrder() == 2 && in.numComponents() >= 21,
           "reduceVoigt3DTo2D needs a 6 x 6 Voigt matrix\n");
  // The local result lets out be the same object as in, whose entries are still being read in the
  // loop.
  vTensor<double> reduced;
  voigtShape(reduced, 3);
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) reduced(a, b) = in(r[a], r[b]);
  out = reduced;
}

void reduceCompliance3DTo1D(const vTensor<double>& compliance3D, vTensor<double>& compliance1D,
                            vTensor<double>& stiffness1D) {
  // The 1-D state is uniaxial stress, so the modulus is the reciprocal of the compliance entry and
  // not the stiffness entry C11. With lambda = mu = 1 it is 1 / 0.4 = 2.5, whereas C11 is 3. The
  // entry is read before either output is reshaped.
  const double d00 = compliance3D(0, 0);
  const double modulus = checkedReciprocal(d00, "reduceCompliance3DTo1D");
  voigtShape(compliance1D, 1);
  compliance1D(0, 0) = d00;
  voigtShape(stiffness1D, 1);
  stiffness1D(0, 0) = modulus;
}

void isotropicProjection2D(const vTensor<double>& stiffness, int planeMode, double& E, double& nu,
                           vTensor<double>& projected) {
  const double c11 = stiffness(0, 0), c12 = stiffness(0, 1), c22 = stiffness(1, 1),
               c33 = stiffness(2, 2);
  // These are the averages of the rotated stiffness over all in-plane angles, and they satisfy L =
  // lambda + 2 mu. An isotropic input is reproduced: c11 = c22 = 3 and c12 = c33 = 1 give L = 3,
  // lambda = 1, mu = 1. The normal-shear couplings average to zero and are not read.
  const double L = 3.0 * (c11 + c22) / 8.0 + c12 / 4.0 + c33 / 2.0;
  const double lambda = (c11 + c22) / 8.0 + 3.0 * c12 / 4.0 - c33 / 2.0;
  const double mu = (c11 + c22) / 8.0 - c12 / 4.0 + c33 / 2.0;
  // The ratio lambda / L is nu / (1 - nu) in plane strain and nu itself in plane stress, hence the
  // two inversions. For L = 3 and lambda = 1, plane strain gives r = 1/3, nu = 0.25 and E = 2.5.
  const double r = lambda / L;
  if (planeMode == slpm_planeStrain) {
    nu = r / (r + 1.0);
    E = (1.0 - 2.0 * nu) * (1.0 + nu) * L / (1.0 - nu);
  } else if (planeMode == slpm_planeStress) {
    nu = r;
    E = (1.0 - nu * nu) * L;
  } else {
    QB_FATAL(kUnknown2DMode);
  }
  // Starting from the input takes over its shape and storage type before the entries are zeroed.
  // Both (0, 1) and (1, 0) are written so that full storage also ends up symmetric.
  vTensor<double> result = stiffness;
  result = 0.0;
  result(0, 0) = L;
  result(1, 1) = L;
  result(0, 1) = lambda;
  result(1, 0) = lambda;
  result(2, 2) = mu;
  projected = result;
}

void isotropicConstantsOfVoigt(std::vector<double>& out, vTensor<double>& matrix, bool isStiffness,
                               int planeMode, bool useCompliance, bool appendComponents,
                               double scale) {
  const int n = normalCount(planeMode);
  // A 1-D matrix has no shear entry to take the shear modulus from.
  if (n == 1) QB_FATAL("isotropicConstantsOfVoigt: a one-dimensional Voigt matrix has no shear entry\n");
  const int v = n * (n + 1) / 2;
  if (matrix.isEmpty() || matrix.getOrder() != 2) QB_FATAL("Voigt stiffness must be order 2\n");
  const vTensorDims dims = matrix.data->getDimensions();
  const bool square = matrix.tensorType == tenSYM || dims(1) == dims(0);
  if (dims(0) != v || !square) QB_FATAL("tensor does not have the right size\n");
  // A full matrix is replaced in the caller by its packed form, so matrix is an output as well.
  // Only the lower triangle is read, and differing values above the diagonal are dropped.
  if (matrix.tensorType != tenSYM) {
    vTensor<double> packed;
    packed.setOrderDimType(2, v, tenSYM);
    for (int i = 0; i < v; ++i)
      for (int j = 0; j <= i; ++j) packed(i, j) = matrix(i, j);
    matrix = packed;
  }
  // Both matrices are formed whichever one was given. Stiffness is divided by scale and compliance
  // multiplied by it, so they remain inverses; E comes out divided by scale while nu is
  // unaffected.
  vTensor<double> C, S;
  if (isStiffness) {
    C = (1.0 / scale) * matrix;
    if (!tensorInverse(C, S) || !allFinite(S)) QB_FATAL("cannot invert the matrix");
  } else {
    S = scale * matrix;
    if (!tensorInverse(S, C) || !allFinite(C)) QB_FATAL("cannot invert the matrix");
  }
  // k is the bulk modulus, from the response to equal normal stresses (compliance) or equal normal
  // strains (stiffness). For an isotropic matrix both agree: in 3-D with lambda = mu = 1, S sums
  // to 0.6 and C to 15, and 1 / 0.6 = 15 / 9. mu is taken from the first shear entry alone, index
  // n.
  double k = 0, mu = 0;
  if (useCompliance) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) sum += S(i, j);
    k = 1.0 / sum;
    mu = 1.0 / S(n, n);
  } else {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) sum += C(i, j);
    k = sum / (n * n);
    mu = C(n, n);
  }
  // Inverts k = lambda + (2 / n) mu, so 3-D with k = 5/3 and mu = 1 returns lambda = 1.
  const double lambda = k - (2.0 / n) * mu;
  const int extra = appendComponents ? C.numComponents() : 0;
  out.assign(static_cast<std::size_t>(2 + extra), 0.0);
  out[0] = mu * (2.0 * mu + 3.0 * lambda) / (lambda + mu);
  out[1] = lambda * 0.5 / (lambda + mu);
  // The appended components are those of the scaled stiffness in storage order, even when the
  // input was a compliance.
  for (int f = 0; f < extra; ++f) out[static_cast<std::size_t>(2 + f)] = C[f];
}

}  // namespace qb

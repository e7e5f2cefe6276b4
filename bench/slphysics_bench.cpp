// The per-point functions of the linear-elastic law against plain loops on double arrays doing the
// same arithmetic: isotropic stress in 2-D and 3-D, the 3-D Voigt product, stress with energy and
// tangent, and the isotropic stress divergence. Every output tensor already has its shape, as at a
// quadrature point after the first; the repeated calls must allocate nothing. Last, the standing
// plane wave of the reference solutions in 3-D (value, rate and strain at a point) against the
// same sines and cosines in a plain loop.
#include <cmath>
#include <vector>

#include <blitz/array.h>

#include "config/voigtmaps.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slboundaryloads.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slpointlaws.h"
#include "physics/sl/slstiffness.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

// Packed symmetric position of (i, j).
constexpr int P(int i, int j) { return i < j ? j * (j + 1) / 2 + i : i * (i + 1) / 2 + j; }

// The tolerance is absolute for small b and relative for large b: with b = 0 the values may differ
// by 1e-12, with b = 10 by 1.1e-11. A NaN on either side makes the comparison false, so it fails
// the check instead of slipping through.
bool near(double a, double b) { return std::abs(a - b) <= 1e-12 * (1.0 + std::abs(b)); }

}  // namespace

// Each section pairs a closure that calls the library with one that does the same arithmetic on
// plain arrays. Both run once and their results are compared. That first run also shapes the
// library outputs, which the allocation counts rely on. The same closures are timed at the end, so
// what is measured is exactly what was checked.
int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Solid point laws against plain loops", opt);
  // The index maps are set up before the first symmetric tensor is shaped and before the Voigt
  // tables are read into plain arrays below.
  initSymTensorMaps(3);
  initVoigtIndexMaps();

  const double E = 2.5, nu = 0.3;
  vTensor<double> strain2, strain3;
  strain2.setOrderDimType(2, 2, tenSYM);
  strain3.setOrderDimType(2, 3, tenSYM);
  // Packed order is 00, 01, 11, so this gives -0.005, 0.005 and 0.015. The 3-D strain alternates
  // in sign with growing size (0.01, -0.02, 0.03 and so on), so exchanging two components changes
  // the result.
  for (int f = 0; f < 3; ++f) strain2[f] = 0.01 * (f + 1) - 0.015;
  for (int f = 0; f < 6; ++f) strain3[f] = 0.01 * (f + 1) * (f % 2 ? -1 : 1);
  double e2[3], e3[6];
  // The plain arrays are copied from the tensors, not computed again, so both sides start from
  // identical bits.
  for (int f = 0; f < 3; ++f) e2[f] = strain2[f];
  for (int f = 0; f < 6; ++f) e3[f] = strain3[f];

  // An anisotropic 3-D stiffness (all 21 entries set), packed, and the same as a plain 6 x 6 array.
  vTensor<double> C;
  C.setOrderDimType(2, 6, tenSYM);
  for (int I = 0; I < 6; ++I)
    for (int J = I; J < 6; ++J) C(I, J) = (I == J ? 10.0 + I : 1.0 / (1.0 + I + 2.0 * J));
  double M[6][6];
  for (int I = 0; I < 6; ++I)
    for (int J = 0; J < 6; ++J) M[I][J] = C(I, J);
  // Storage position of each Voigt index, and whether it is a shear index, as plain arrays.
  int pos[6];
  bool shear[6];
  for (int I = 0; I < 6; ++I) {
    pos[I] = v2Imapd3[static_cast<std::size_t>(I)];
    shear[I] = !vIsDiagd3[static_cast<std::size_t>(I)];
  }

  // ---- Isotropic stress, plane strain ----
  vTensor<double> stress2, stress3;
  double plain2[3], plain3[6];
  auto ours2 = [&] {
    stressFromStrainIsotropic(strain2, stress2, nu, E, slpm_planeStrain, 2);
    qbbench::keep(stress2[2]);
  };
  auto base2 = [&] {
    // With E = 2.5 and nu = 0.3, d is about 1.923, e about 4.808 and f about 3.365. The first
    // normal stress is then 3.365 * (-0.005) + 1.442 * 0.015, about 0.0048.
    const double d = E / (1.0 + nu), e = d / (1.0 - 2.0 * nu), f = (1.0 - nu) * e;
    const double* x = e2;
    qbbench::keep(x);
    plain2[0] = f * x[0] + nu * e * x[2];
    plain2[2] = nu * e * x[0] + f * x[2];
    // The factor is d, twice the shear modulus, because x[1] is the tensor shear strain and not
    // the doubled engineering one.
    plain2[1] = d * x[1];
    qbbench::keep(plain2[2]);
  };
  // stress2 has no shape until this call, so it must precede the comparison and the allocation
  // count.
  ours2();
  base2();
  bool same = true;
  for (int f = 0; f < 3; ++f) same = same && near(stress2[f], plain2[f]);
  rep.check(same, "plane-strain stress equals the plain loop");

  // ---- Isotropic stress, 3-D ----
  auto ours3 = [&] {
    stressFromStrainIsotropic(strain3, stress3, nu, E, slpm_3D, 3);
    qbbench::keep(stress3[5]);
  };
  auto base3 = [&] {
    const double d = E / (1.0 + nu), e = d / (1.0 - 2.0 * nu), f = (1.0 - nu) * e, g = nu * e;
    const double* x = e3;
    qbbench::keep(x);
    // The diagonal sits at packed positions 0, 2 and 5, not at 0, 1 and 2. Here the normal strains
    // are 0.01, 0.03 and -0.06.
    const double x00 = x[P(0, 0)], x11 = x[P(1, 1)], x22 = x[P(2, 2)];
    plain3[P(0, 0)] = f * x00 + g * (x11 + x22);
    plain3[P(1, 1)] = f * x11 + g * (x00 + x22);
    plain3[P(2, 2)] = f * x22 + g * (x00 + x11);
    plain3[P(0, 1)] = d * x[P(0, 1)];
    plain3[P(0, 2)] = d * x[P(0, 2)];
    plain3[P(1, 2)] = d * x[P(1, 2)];
    qbbench::keep(plain3[5]);
  };
  ours3();
  base3();
  same = true;
  for (int f = 0; f < 6; ++f) same = same && near(stress3[f], plain3[f]);
  rep.check(same, "3-D stress equals the plain loop");

  // ---- applyVoigt3D ----
  vTensor<double> voigtOut;
  double plainVoigt[6];
  auto oursVoigt = [&] {
    applyVoigt3D(strain3, voigtOut, C, 1.0, 1.0, true);
    qbbench::keep(voigtOut[5]);
  };
  auto baseVoigt = [&] {
    const double* x = e3;
    qbbench::keep(x);
    double v[6];
    // Strain is gathered from storage order into Voigt order, with shear doubled because the
    // packed tensor keeps one of two equal entries. The product is scattered back through the same
    // map, and stress needs no factor.
    for (int J = 0; J < 6; ++J) v[J] = x[pos[J]] * (shear[J] ? 2.0 : 1.0);
    for (int I = 0; I < 6; ++I) {
      double s = 0.0;
      for (int J = 0; J < 6; ++J) s += M[I][J] * v[J];
      plainVoigt[pos[I]] = s;
    }
    qbbench::keep(plainVoigt[5]);
  };
  oursVoigt();
  baseVoigt();
  same = true;
  for (int f = 0; f < 6; ++f) same = same && near(voigtOut[f], plainVoigt[f]);
  rep.check(same, "applyVoigt3D equals the plain loop");

  // ---- computeStressAndTangent with energy and tangent ----
  vTensor<double> lawOut;
  double W = 0.0;
  blitz::Array<double, 2> K;
  blitz::Array<double, 1> dW;
  double plainK[6][6], plainLaw[6], plainW = 0.0, plainDW[6];
  // Voigt index of each storage position.
  int voigtOf[6];
  // This is the inverse direction of pos: the law's tangent is compared in storage order, so the
  // stiffness has to be looked up from there.
  for (int f = 0; f < 6; ++f) voigtOf[f] = I2vmapd3[static_cast<std::size_t>(f)];
  bool shearFlat[6];
  for (int f = 0; f < 6; ++f) shearFlat[f] = !IIsDiagd3[static_cast<std::size_t>(f)];
  auto oursLaw = [&] {
    computeStressAndTangent(strain3, false, true, true, false, slpm_3D, C, E, nu, lawOut, W, K, dW);
    qbbench::keep(W);
  };
  auto baseLaw = [&] {
    const double* x = e3;
    qbbench::keep(x);
    // The shear factor goes on the column only, so the tangent multiplies the packed tensor strain
    // directly. As a result plainK is not symmetric, even though M is.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) plainK[i][j] = M[voigtOf[i]][voigtOf[j]] * (shearFlat[j] ? 2.0 : 1.0);
    double w = 0.0;
    for (int i = 0; i < 6; ++i) {
      double s = 0.0;
      for (int j = 0; j < 6; ++j) s += plainK[i][j] * x[j];
      plainLaw[i] = s;
      // Energy is half the full contraction of stress and strain. A shear pair occurs twice in
      // that sum, so its weight is 2 * 0.5 = 1, while a normal component keeps 0.5.
      w += (shearFlat[i] ? 1.0 : 0.5) * s * x[i];
      // This is the derivative by the stored component. Changing one stored shear strain moves
      // both mirrored entries, which doubles the stress there.
      plainDW[i] = (shearFlat[i] ? 2.0 : 1.0) * s;
    }
    plainW = w;
    qbbench::keep(plainW);
    qbbench::keep(plainDW[3]);
  };
  oursLaw();
  baseLaw();
  same = near(W, plainW);
  for (int i = 0; i < 6; ++i) {
    same = same && near(lawOut[i], plainLaw[i]) && near(dW(i), plainDW[i]);
    for (int j = 0; j < 6; ++j) same = same && near(K(i, j), plainK[i][j]);
  }
  rep.check(same, "computeStressAndTangent equals the plain loop (stress, tangent, energy, derivative)");

  // ---- computeIsotropicStressDivergence, 3-D ----
  vTensor<double> H;
  H.setOrderType(3, tenFULL);
  blitz::Array<int, 1> dims(3);
  dims = 3, 3, 3;
  H.setDimensions(dims);
  double h[3][3][3];
  // The data is deliberately not symmetric in the last two indices: h[0][0][1] is sin(2) but
  // h[0][1][0] is sin(1). Contracting the wrong pair therefore gives a different divergence.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) H(i, j, k) = h[i][j][k] = std::sin(1.0 + i + 2.0 * j * k + k);
  vTensor<double> divergence;
  double plainDiv[3];
  auto oursDiv = [&] {
    computeIsotropicStressDivergence(H, divergence, nu, E, slpm_3D, 3);
    qbbench::keep(divergence[2]);
  };
  auto baseDiv = [&] {
    const double e = E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    // b is the shear modulus, about 0.962, and multiplies the Laplacian term h[i][j][j]. a is that
    // modulus plus the first Lamé constant, about 2.404, and multiplies the gradient of the
    // divergence, h[j][j][i].
    const double d = (1.0 - nu) * e, o = nu * e, a = 0.5 * (d + o), b = 0.5 * (d - o);
    const int n = qbbench::opaque(3);
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int j = 0; j < n; ++j) s += b * h[i][j][j] + a * h[j][j][i];
      plainDiv[i] = s;
    }
    qbbench::keep(plainDiv[2]);
  };
  oursDiv();
  baseDiv();
  same = true;
  for (int i = 0; i < 3; ++i) same = same && near(divergence[i], plainDiv[i]);
  rep.check(same, "computeIsotropicStressDivergence equals the plain loop");

  // ---- Boundary values per point: the uniform-stress loading and a ramped test load ----
  // The velocity of a uniform-stress side and its traction kinds, written into shaped boundary
  // tensors as the boundary operation does, against the strain-rate product written out.
  SLUniStress uniform;
  uniform.applyTractionFreeBC = false;
  uniform.t0 = 0.5;
  uniform.dirVal = {{1.0, 0.2, 0.1}};
  // Called once the fields are set and before stnRate is read. The baseline takes stnRate from
  // this object, so the check covers the product with position, not how the rates were derived.
  uniform.setUp();
  vTensor<double> bcV, bcS, bcU;
  vTensor<int> bcFV, bcFS, bcFU;
  bcV.setOrderDimType(1, 2, tenFULL);
  bcU.setOrderDimType(1, 2, tenFULL);
  bcS.setOrderDimType(2, 2, tenFULL);
  bcFV.setOrderDimType(1, 2, tenFULL);
  bcFU.setOrderDimType(1, 2, tenFULL);
  bcFS.setOrderDimType(2, 2, tenFULL);
  std::vector<double> uniformValues;
  std::vector<int> uniformKinds;
  double bcX = 0.3, bcY = -0.2, bcT = 0.4;
  double plainV[2];
  auto oursUniform = [&] {
    qbbench::keep(bcX);
    uniform.getBoundaryValues(bcX, bcY, bcT, uniformValues, uniformKinds, 3, 2);
    for (int i = 0; i < 2; ++i) {
      // Kind 0 marks a prescribed velocity component; any other kind is stored as a traction in
      // column 0 of the stress tensor. The flag is set beside the value in both cases.
      if (uniformKinds[static_cast<std::size_t>(i)] == 0) {
        bcV(i) = uniformValues[static_cast<std::size_t>(i)];
        bcFV(i) = 1;
      } else {
        bcS(i, 0) = uniformValues[static_cast<std::size_t>(i)];
        bcFS(i, 0) = 1;
      }
    }
    qbbench::keep(bcV(1));
  };
  auto baseUniform = [&] {
    qbbench::keep(bcX);
    plainV[0] = uniform.stnRate[0] * bcX + uniform.stnRate[2] * bcY;
    plainV[1] = uniform.stnRate[2] * bcX + uniform.stnRate[1] * bcY;
    qbbench::keep(plainV[1]);
  };
  oursUniform();
  baseUniform();
  // This check comes before the test load runs, because that load is handed the same boundary
  // tensors.
  rep.check(near(bcV(0), plainV[0]) && near(bcV(1), plainV[1]),
            "uniform-stress boundary velocity equals the strain-rate product");

  // Test load 214 on flag 4: a ramped pressure and a free tangential traction.
  SLTestLoadPoint loadPoint;
  loadPoint.icbcNumber = 214;
  loadPoint.boundaryFlag = 4;
  loadPoint.dim = 2;
  loadPoint.nx = 1.0;
  loadPoint.t = 7.5;
  loadPoint.formulation = 2;
  const SLTestLoadRunValues loadRun;
  SLBoundaryTensors loadOut;
  // loadOut holds pointers, so the tensors must outlive it, and whatever the load writes lands
  // directly in them.
  loadOut.V = &bcV;
  loadOut.S = &bcS;
  loadOut.U = &bcU;
  loadOut.fV = &bcFV;
  loadOut.fS = &bcFS;
  loadOut.fU = &bcFU;
  double plainS[4];
  int plainFS[4];
  auto oursLoad = [&] {
    qbbench::keep(loadPoint.t);
    if (applySolidTestLoad(loadPoint, loadRun, loadOut)) bcFU.assignValues(bcFV);
    qbbench::keep(bcS(0, 0));
  };
  auto baseLoad = [&] {
    qbbench::keep(loadPoint.t);
    const double t = loadPoint.t, T = 15.0, A = -0.05;
    const double s = t / T;
    // The ramp is a cubic with zero slope at both ends that reaches A at t = T, so the switch to
    // the constant is continuous. At t = 7.5, s is 0.5 and the value is -0.05 * 2 * 0.25 = -0.025.
    plainS[0] = t >= T ? A : A * (3.0 - 2.0 * s) * s * s;
    // Indices 0 and 2 are the entries (0, 0) and (1, 0) of a row-major 2 x 2 array. The second
    // column is neither set nor compared.
    plainS[2] = 0.0;
    plainFS[0] = plainFS[2] = 1;
    qbbench::keep(plainS[0]);
    qbbench::keep(plainFS[2]);
  };
  oursLoad();
  baseLoad();
  rep.check(near(bcS(0, 0), plainS[0]) && bcS(1, 0) == 0.0 && bcFS(0, 0) == 1 && bcFS(1, 0) == 1,
            "ramped test load 214 equals the ramp written out");

  {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) {
      oursUniform();
      oursLoad();
    }
    // The count is taken before the check is reported, so that building its message is not
    // counted.
    const auto allocations = watch.count();
    rep.check(allocations == 0, "warm boundary values per point allocate nothing");
  }
  // ---- The standing plane wave of the reference solutions, 3-D ----
  SLHarmonicSln wave;
  wave.probN = 8;
  // The baseline reads alpha, the m and the A values from the object after this call. The
  // comparison thus tests the evaluation at a point, not the choice of these constants.
  wave.set(3, {1.0, 2.0, 1.0}, true, 0, {}, E, nu, 1.0, -1, 0.0, 0.0, false);
  const std::vector<double> point = {0.13, 0.57, 0.31};
  double time = 0.21;
  std::vector<double> waveValue, waveRate, waveExtra;
  std::vector<std::vector<double>> waveStrain;
  double plainValue[3], plainRate[3], plainStrain[3][3];
  auto oursWave = [&] {
    wave.computeSolution(point, time, waveValue, waveRate, waveStrain, waveExtra, true, true, true,
                         false);
    qbbench::keep(waveStrain[2][1]);
  };
  auto baseWave = [&] {
    const double* x = point.data();
    qbbench::keep(x);
    const double a = wave.alpha, m0 = wave.m0, m1 = wave.m1, m2 = wave.m2;
    const double A0 = wave.A0, A1 = wave.A1, A2 = wave.A2;
    // c carries the factor a from differentiating sin(a * time), so the rate reuses the spatial
    // part p unchanged.
    const double s = std::sin(a * time), c = a * std::cos(a * time);
    const double S0 = std::sin(m0 * x[0]), C0 = std::cos(m0 * x[0]);
    const double S1 = std::sin(m1 * x[1]), C1 = std::cos(m1 * x[1]);
    const double S2 = std::sin(m2 * x[2]), C2 = std::cos(m2 * x[2]);
    const double p[3] = {A0 * S0 * S1 * S2, A1 * C0 * C1 * S2, A2 * C0 * S1 * C2};
    for (int i = 0; i < 3; ++i) {
      plainValue[i] = p[i] * s;
      plainRate[i] = p[i] * c;
    }
    // All three normal strains share this product. Component 0 differentiates a sine and keeps its
    // sign, while components 1 and 2 differentiate a cosine and turn negative.
    const double G = C0 * S1 * S2 * s;
    plainStrain[0][0] = m0 * A0 * G;
    plainStrain[1][1] = -A1 * m1 * G;
    plainStrain[2][2] = -A2 * m2 * G;
    // Each shear strain is half the sum of two cross derivatives with the same trigonometric
    // product, so only the amplitudes combine. The minus sign comes from differentiating C0; the
    // 1-2 pair has no such term and adds.
    plainStrain[0][1] = plainStrain[1][0] = 0.5 * (m1 * A0 - A1 * m0) * S0 * C1 * S2 * s;
    plainStrain[0][2] = plainStrain[2][0] = 0.5 * (m2 * A0 - A2 * m0) * S0 * S1 * C2 * s;
    plainStrain[1][2] = plainStrain[2][1] = 0.5 * (A2 * m1 + A1 * m2) * C0 * C1 * C2 * s;
    qbbench::keep(plainStrain[2][1]);
  };
  oursWave();
  baseWave();
  same = true;
  for (int i = 0; i < 3; ++i) {
    same = same && near(waveValue[static_cast<std::size_t>(i)], plainValue[i]) &&
           near(waveRate[static_cast<std::size_t>(i)], plainRate[i]);
    for (int j = 0; j < 3; ++j)
      same = same && near(waveStrain[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                          plainStrain[i][j]);
  }
  rep.check(same, "the standing plane wave equals the plain loop");

  {
    const qbtest::AllocationWatch watch;
    // The two boundary closures are left out here because their own loop above already counted
    // them.
    for (int r = 0; r < 10; ++r) {
      ours2();
      ours3();
      oursVoigt();
      oursLaw();
      oursDiv();
      oursWave();
    }
    // Read before the check's text is made: building that string allocates.
    const auto allocations = watch.count();
    rep.check(allocations == 0, "repeated calls into shaped outputs allocate nothing");
  }

  // Timing starts after every check, so the library closures are measured with shaped outputs and
  // not with first-call allocation.
  rep.add(qbbench::comparePair("stressFromStrainIsotropic, plane strain", opt, ours2, base2));
  rep.add(qbbench::comparePair("stressFromStrainIsotropic, 3-D", opt, ours3, base3));
  rep.add(qbbench::comparePair("applyVoigt3D, anisotropic stiffness", opt, oursVoigt, baseVoigt));
  rep.add(qbbench::comparePair("computeStressAndTangent, 3-D, energy and tangent", opt, oursLaw,
                               baseLaw));
  rep.add(qbbench::comparePair("computeIsotropicStressDivergence, 3-D", opt, oursDiv, baseDiv));
  rep.add(qbbench::comparePair("uniform-stress boundary values, one point", opt, oursUniform,
                               baseUniform));
  rep.add(qbbench::comparePair("ramped test load 214, one point", opt, oursLoad, baseLoad));
  rep.add(qbbench::comparePair("standing plane wave, 3-D, value, rate and strain", opt, oursWave,
                               baseWave));
  return rep.finish();
}

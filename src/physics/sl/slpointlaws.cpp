/*
 * Evaluates linear elastic laws at one point: stress from strain and back, with energy and tangent
 * on request, plus strain from a displacement gradient, the divergence of stress and a momentum
 * source. Inputs are tensors in packed, full or other storage; small helpers read them into stack
 * arrays or wrap them in accessors, the arithmetic runs on those, and other helpers shape the
 * output while reusing storage that already fits. Products with a given material matrix in two or
 * three dimensions go through global Voigt index maps, which must be built beforehand. The
 * isotropic routines work from E and nu instead and need no material matrix.
 */
#include "physics/sl/slpointlaws.h"

#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/voigtmaps.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"

namespace qb {

namespace {

const char* const kUnknown2DMode = "unknown planeMode for 2D setting!\n";
const char* const kInvalidDim = "invalid crdSpaceDim!\n";

// Flat storage position of the symmetric pair (i, j), the order of the packed storage.
inline int P(int i, int j) { return packedPairIndex(i, j); }

// ---- Output shapes: a tensor that already has the result's shape keeps its storage ----

double* symmetricOutput(vTensor<double>& t, int n) {
  // A tensor that already fits keeps its old values until they are overwritten, so a caller has to
  // fill all n(n+1)/2 packed entries through the returned pointer.
  vTensorGen<double>* g = t.data.get();
  if (g == nullptr || g->kind() != vTensorKind::symMatrix || t.tensorType != tenSYM ||
      g->dimensionEntries()[0] != n) {
    t.setOrderDimType(2, n, tenSYM);
    // Fetched again because g is either null or refers to the storage of the former shape.
    g = t.data.get();
  }
  return g->components();
}

// Follows the same reuse rule for n independent components. The pointer belongs to the tensor's
// present storage, so it must not be kept across a later reshape.
double* vectorOutput(vTensor<double>& t, int n) {
  vTensorGen<double>* g = t.data.get();
  if (g == nullptr || g->kind() != vTensorKind::vector || t.tensorType != tenFULL ||
      g->dimensionEntries()[0] != n) {
    t.setOrderDimType(1, n, tenFULL);
    g = t.data.get();
  }
  return g->components();
}

double* scalarOutput(vTensor<double>& t) {
  vTensorGen<double>* g = t.data.get();
  // A scalar has no dimension to compare, so the kind alone decides whether the storage stays.
  if (g == nullptr || g->kind() != vTensorKind::scalar) {
    t.setOrderType(0, tenFULL);
    g = t.data.get();
  }
  return g->components();
}

// The output takes the class and dimensions of `like` (kept when it has them already).
double* outputShapedLike(vTensor<double>& t, const vTensor<double>& like) {
  const vTensorGen<double>* l = like.data.get();
  vTensorGen<double>* g = t.data.get();
  // The shape source must not be empty, since its data is read unchecked. When t is that same
  // tensor the comparison holds, so the clear below cannot wipe the shape about to be copied.
  bool same = g != nullptr && g->kind() == l->kind() && t.tensorType == like.tensorType;
  for (int k = 0; same && k < 3; ++k)
    same = g->dimensionEntries()[k] == l->dimensionEntries()[k];
  if (!same) {
    t.clear();
    t.setShapeLike(like);
    g = t.data.get();
  }
  return g->components();
}

// A blitz resize does not preserve contents, while a matching size leaves the old numbers in
// place. Either way the entries are stale or undefined on return, and the caller must write each
// one.
void sizeMatrix(blitz::Array<double, 2>& a, int rows, int columns) {
  if (a.rows() != rows || a.columns() != columns) a.resize(rows, columns);
}

void sizeVector(blitz::Array<double, 1>& a, int n) {
  if (a.extent(0) != n) a.resize(n);
}

// ---- Inputs ----

void requireTensor(const vTensor<double>& t) {
  if (t.isEmpty()) QB_FATAL("tensor size, type, ... should be specified before use!\n");
}

// The packed components of a symmetric order-2 tensor of dimension n, in flat order.
void readSymmetric(const vTensor<double>& t, int n, double* flat) {
  requireTensor(t);
  const vTensorGen<double>* g = t.data.get();
  // Packed storage of the right dimension is already in flat order and is copied directly; the
  // flat array needs room for n(n+1)/2 values.
  if (g->kind() == vTensorKind::symMatrix && g->dimensionEntries()[0] == n) {
    const double* c = g->components();
    for (int f = 0; f < n * (n + 1) / 2; ++f) flat[f] = c[f];
    return;
  }
  // Other storage is read from the lower triangle alone: t(1, 0) is taken and t(0, 1) ignored, so
  // a full matrix has to be symmetric for the result to represent it.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) flat[P(i, j)] = t(i, j);
}

// Calls body with an accessor m(I, J) of the Voigt matrix M, which must be at least v x v. The
// storage class is tested here once, not per entry.
template <class Body>
void withVoigtMatrix(const vTensor<double>& M, int v, Body&& body) {
  requireTensor(M);
  const vTensorGen<double>* g = M.data.get();
  // Without this check a small matrix would be indexed past its end. A larger one is accepted, and
  // callers then use its leading v x v block.
  QB_CHECK(g->dimensionEntries()[0] >= v, "a Voigt matrix is smaller than its setting needs\n");
  if (g->kind() == vTensorKind::symMatrix) {
    const double* p = g->components();
    body([p](int I, int J) { return p[P(I, J)]; });
  } else if (const vTensorView2<double> view = M.fullView2()) {
    body([view](int I, int J) { return view(I, J); });
  } else {
    body([&M](int I, int J) { return M(I, J); });
  }
}

// Calls body with an accessor h(i, j, k) of the third-order tensor H.
template <class Body>
void withThirdOrder(const vTensor<double>& H, Body&& body) {
  requireTensor(H);
  if (const vTensorView3<double> view = H.fullView3())
    body([view](int i, int j, int k) { return view(i, j, k); });
  else
    body([&H](int i, int j, int k) { return H(i, j, k); });
}

// ---- Voigt tables of dimension n (2 or 3) from the index maps ----

struct VoigtTables {
  // Number of independent components: 3 for n = 2 and 6 for n = 3.
  int v = 0;
  const int* flatOfVoigt = nullptr;        // storage position of each Voigt index
  const int* voigtOfFlat = nullptr;        // Voigt index of each storage position
  // Indexed by flat position, whereas voigtIsNormal is indexed by Voigt index. Mixing them up
  // would put the shear weights on the wrong components wherever the two orders differ.
  const std::vector<bool>* flatIsNormal = nullptr;
  const std::vector<bool>* voigtIsNormal = nullptr;
};

// The result only borrows the global maps, so it must not outlive a rebuild of them. The size test
// stops maps that were not filled, and also an n other than 2 or 3: n = 1 gives v = 1, which
// cannot match the three-dimensional map chosen for it.
VoigtTables voigtTables(int n) {
  VoigtTables t;
  t.v = n * (n + 1) / 2;
  const bool two = (n == 2);
  const std::vector<int>& v2I = two ? v2Imapd2 : v2Imapd3;
  const std::vector<int>& I2v = two ? I2vmapd2 : I2vmapd3;
  if (static_cast<int>(v2I.size()) != t.v || static_cast<int>(I2v.size()) != t.v)
    QB_FATAL("the Voigt index maps are not built\n");
  t.flatOfVoigt = v2I.data();
  t.voigtOfFlat = I2v.data();
  t.flatIsNormal = two ? &IIsDiagd2 : &IIsDiagd3;
  t.voigtIsNormal = two ? &vIsDiagd2 : &vIsDiagd3;
  return t;
}

// K(i, j) = M(V(i), V(j)) between flat positions, shear columns doubled for a stiffness, shear
// rows halved for a compliance.
void flatVoigtMatrix(const vTensor<double>& M, int n, bool isStiffness, double K[6][6]) {
  const VoigtTables t = voigtTables(n);
  withVoigtMatrix(M, t.v, [&](const auto& m) {
    for (int i = 0; i < t.v; ++i) {
      const bool normalRow = (*t.flatIsNormal)[static_cast<std::size_t>(i)];
      for (int j = 0; j < t.v; ++j) {
        double k = m(t.voigtOfFlat[i], t.voigtOfFlat[j]);
        if (isStiffness) {
          // A packed strain holds e01 once, but the Voigt stiffness expects the engineering shear
          // 2 e01. Moving the 2 into the column lets K multiply the packed strain directly: with a
          // shear entry of 40 and e01 = 0.01, K holds 80 and the stress is 0.8.
          if (!(*t.flatIsNormal)[static_cast<std::size_t>(j)]) k *= 2.0;
        } else if (!normalRow) {
          // A Voigt compliance yields engineering shear, twice the tensor component, so halving
          // the row makes K return the packed strain itself.
          k *= 0.5;
        }
        K[i][j] = k;
      }
    }
  });
}

void copyToMatrix(const double K[6][6], int v, blitz::Array<double, 2>& out) {
  sizeMatrix(out, v, v);
  for (int i = 0; i < v; ++i)
    for (int j = 0; j < v; ++j) out(i, j) = K[i][j];
}

// The Voigt product of dimension n with factors on the xz and yz shear stresses (3-D only).
template <int N>
void applyVoigt(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M,
                double fXZ, double fYZ, bool isStiffness) {
  constexpr int V = N * (N + 1) / 2;
  const VoigtTables t = voigtTables(N);
  double in[V];
  readSymmetric(input, N, in);
  double v[V];
  for (int I = 0; I < V; ++I) {
    const bool normal = (*t.voigtIsNormal)[static_cast<std::size_t>(I)];
    // For a stiffness the shear strains enter doubled, as engineering shear; stresses entering a
    // compliance are taken as they are.
    v[I] = in[t.flatOfVoigt[I]] * (normal || !isStiffness ? 1.0 : 2.0);
  }
  int xz = 0, yz = 0;
  if constexpr (N == 3) {
    xz = g_voigtM2V(0, 2);
    yz = g_voigtM2V(1, 2);
    // Dividing the incoming stresses here mirrors the multiplication of the outgoing ones on the
    // stiffness side, so the two directions stay inverse to each other when their matrices are.
    // Both factors must be nonzero on this path.
    if (!isStiffness) {
      v[xz] /= fXZ;
      v[yz] /= fYZ;
    }
  }
  double r[V];
  withVoigtMatrix(M, V, [&](const auto& m) {
    for (int I = 0; I < V; ++I) {
      double s = 0.0;
      for (int J = 0; J < V; ++J) s += m(I, J) * v[J];
      r[I] = s;
    }
  });
  if (isStiffness) {
    if constexpr (N == 3) {
      r[xz] *= fXZ;
      r[yz] *= fYZ;
    }
  } else {
    // The product gave engineering shear strains; half of each is the tensor component to be
    // stored.
    for (int I = 0; I < V; ++I)
      if (!(*t.voigtIsNormal)[static_cast<std::size_t>(I)]) r[I] *= 0.5;
  }
  // The output is shaped only after the input and M have been read in full, so input and output
  // may be the same tensor. Writing through flatOfVoigt turns Voigt order back into packed order.
  double* out = symmetricOutput(output, N);
  for (int I = 0; I < V; ++I) out[t.flatOfVoigt[I]] = r[I];
}

// The stress (stiffness side) or strain (compliance side) law with energy and tangent.
void lawAndTangent(bool stiffnessSide, const char* function, const vTensor<double>& input,
                   bool uniform, bool wantEnergy, bool wantTangent, bool useGiven, int planeMode,
                   const vTensor<double>& M, double E, double nu, vTensor<double>& output,
                   double& energy, blitz::Array<double, 2>& tangent,
                   blitz::Array<double, 1>& derivative) {
  // The plane mode picks the branch first, and uniform matters only in the plane and 3-D modes.
  // The derivative of the energy is filled only when both energy and tangent are wanted; otherwise
  // it keeps whatever it held.
  requireTensor(input);
  if (planeMode == slpm_1D) {
    // One dimension takes its modulus from E alone; neither M nor nu is consulted, even when
    // useGiven is set.
    const double modulus = stiffnessSide ? E : 1.0 / E;
    const double x = input[0];
    double* out = symmetricOutput(output, 1);
    out[0] = modulus * x;
    if (wantTangent) {
      sizeMatrix(tangent, 1, 1);
      tangent(0, 0) = modulus;
    }
    if (wantEnergy) {
      energy = x * 0.5 * out[0];
      if (wantTangent) {
        sizeVector(derivative, 1);
        derivative(0) = out[0];
      }
    }
    return;
  }
  if (planeMode == slpm_antiPlane) {
    if (useGiven)
      QB_FATAL(std::string(function) +
               ": anti-plane shear with a given material tensor is not supported\n");
    // A negative nu marks E as being the shear modulus already. Otherwise E = 200 and nu = 0.25
    // give G = 200 / 2.5 = 80, and the compliance side uses 1 / 80.
    const double G = nu < 0.0 ? E : E / (2.0 * (1.0 + nu));
    const double modulus = stiffnessSide ? G : 1.0 / G;
    const int n = input.numComponents();
    double* out = outputShapedLike(output, input);
    const double* in = input.data->components();
    for (int i = 0; i < n; ++i) out[i] = modulus * in[i];
    if (wantTangent) {
      sizeMatrix(tangent, n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) tangent(i, j) = (i == j) ? modulus : 0.0;
    }
    if (wantEnergy) {
      // Each shear component stands on its own here, so all carry the same weight one half, unlike
      // the packed tensors below.
      double w = 0.0;
      for (int i = 0; i < n; ++i) w += in[i] * out[i];
      energy = 0.5 * w;
      if (wantTangent) {
        sizeVector(derivative, n);
        for (int i = 0; i < n; ++i) derivative(i) = out[i];
      }
    }
    return;
  }
  if (planeMode != slpm_planeStrain && planeMode != slpm_planeStress && planeMode != slpm_3D)
    QB_FATAL(kUnknown2DMode);
  // Plane strain and plane stress both work on the three in-plane components; no out-of-plane
  // value is produced and none enters the energy.
  const int nN = planeMode == slpm_3D ? 3 : 2;
  const VoigtTables t = voigtTables(nN);
  const int v = t.v;
  const std::vector<bool>& normal = *t.flatIsNormal;
  double* out = nullptr;
  if (!uniform) {
    // A general input is multiplied by M whatever useGiven says, so M has to be filled here; E and
    // nu play no part.
    double K[6][6];
    flatVoigtMatrix(M, nN, stiffnessSide, K);
    // The tangent is written even when wantTangent is false. Its rows and columns follow the
    // packed order, not the Voigt order.
    copyToMatrix(K, v, tangent);
    double in[6];
    readSymmetric(input, nN, in);
    out = symmetricOutput(output, nN);
    for (int i = 0; i < v; ++i) {
      double s = 0.0;
      for (int j = 0; j < v; ++j) s += K[i][j] * in[j];
      out[i] = s;
    }
    if (wantEnergy) {
      double w = 0.0;
      // Half the full contraction counts a normal pair once and a shear pair twice, hence weights
      // 0.5 and 1. A shear strain of 0.1 with stress 8 adds 0.8, which is half of 2 * 0.1 * 8.
      for (int f = 0; f < v; ++f) w += (normal[static_cast<std::size_t>(f)] ? 0.5 : 1.0) * out[f] * in[f];
      energy = w;
      if (wantTangent) {
        sizeVector(derivative, v);
        // The packed shear component stands for two equal tensor entries, so the energy changes by
        // twice the conjugate value. This is the exact derivative when the material matrix is
        // symmetric.
        for (int f = 0; f < v; ++f)
          derivative(f) = (normal[static_cast<std::size_t>(f)] ? 1.0 : 2.0) * out[f];
      }
    }
    return;
  }
  // A uniform input is e times the identity, so its first component describes it completely and
  // the others are never looked at.
  const double e = input[0];
  if (!useGiven) {
    double diag = 0, off = 0, shear = 0;
    isotropicVoigtValues(nu, E, planeMode, stiffnessSide, diag, off, shear);
    // Each normal row sums one diagonal and nN - 1 off-diagonal entries. In 2-D with diag = 4 and
    // off = 1, A is 5; e = 0.1 then gives normal outputs of 0.5, a derivative of 2 * 5 * 0.1 = 1
    // and an energy of 0.05.
    const double A = (nN - 1) * off + diag;
    out = symmetricOutput(output, nN);
    for (int f = 0; f < v; ++f) out[f] = normal[static_cast<std::size_t>(f)] ? A * e : 0.0;
    if (wantTangent) {
      // With a single unknown e the tangent is one column: the change of each packed output per
      // unit of e.
      sizeMatrix(tangent, v, 1);
      for (int f = 0; f < v; ++f) tangent(f, 0) = normal[static_cast<std::size_t>(f)] ? A : 0.0;
    }
    if (wantEnergy) {
      energy = 0.5 * e * (nN * A * e);
      if (wantTangent) {
        sizeVector(derivative, 1);
        derivative(0) = nN * A * e;
      }
    }
    return;
  }
  double K[6][6];
  flatVoigtMatrix(M, nN, stiffnessSide, K);
  double s[6];
  double sumNormal = 0.0;
  for (int i = 0; i < v; ++i) {
    // Multiplying by the identity adds up the normal columns of row i. The shear rows are kept
    // too, because an anisotropic M can answer a uniform input with shear.
    double sum = 0.0;
    for (int f = 0; f < v; ++f)
      if (normal[static_cast<std::size_t>(f)]) sum += K[i][f];
    s[i] = sum;
  }
  for (int f = 0; f < v; ++f)
    if (normal[static_cast<std::size_t>(f)]) sumNormal += s[f];
  // As in the general branch, this column is filled whether or not the tangent was asked for.
  sizeMatrix(tangent, v, 1);
  out = symmetricOutput(output, nN);
  for (int i = 0; i < v; ++i) {
    tangent(i, 0) = s[i];
    out[i] = s[i] * e;
  }
  if (wantEnergy) {
    // The input has no shear part, so only the normal responses do work, and their sum times e is
    // the full contraction.
    energy = 0.5 * e * e * sumNormal;
    if (wantTangent) {
      sizeVector(derivative, 1);
      derivative(0) = e * sumNormal;
    }
  }
}

// div sigma of dimension N (2 or 3) from H and the Voigt stiffness C.
template <int N>
void stressDivergence(const vTensor<double>& H, vTensor<double>& out, const vTensor<double>& C,
                      double fXZ, double fYZ) {
  constexpr int V = N * (N + 1) / 2;
  voigtTables(N);  // the maps must be built
  const blitz::Array<int, 2>& v2m = N == 2 ? g_voigtV2M2D : g_voigtV2M;
  const blitz::Array<int, 2>& m2v = N == 2 ? g_voigtM2V2D : g_voigtM2V;
  // The index pair behind each Voigt index, needed to assemble strains from H without a packed
  // intermediate.
  int pi[V], pj[V];
  for (int I = 0; I < V; ++I) {
    pi[I] = v2m(I, 0);
    pj[I] = v2m(I, 1);
  }
  double factor[V];
  for (int I = 0; I < V; ++I) factor[I] = 1.0;
  // The factors scale the xz and yz stresses after the product with C, just as the stiffness side
  // of applyVoigt does; the two must agree for the divergence to belong to the same stress.
  if constexpr (N == 3) {
    factor[m2v(0, 2)] = fXZ;
    factor[m2v(1, 2)] = fYZ;
  }
  // dsigma[k][I]: the derivative along x_k of Voigt stress I.
  double dsigma[N][V];
  withThirdOrder(H, [&](const auto& h) {
    withVoigtMatrix(C, V, [&](const auto& c) {
      for (int k = 0; k < N; ++k) {
        // The strain differentiated along x_k, with h(i, j, k) as the x_k derivative of gradient
        // entry (i, j). Shear adds both orders without a half, giving the engineering shear that C
        // expects.
        double eh[V];
        for (int J = 0; J < V; ++J)
          eh[J] = pi[J] == pj[J] ? h(pi[J], pi[J], k) : h(pi[J], pj[J], k) + h(pj[J], pi[J], k);
        for (int I = 0; I < V; ++I) {
          double s = 0.0;
          for (int J = 0; J < V; ++J) s += c(I, J) * eh[J];
          dsigma[k][I] = s;
        }
      }
    });
  });
  double* o = vectorOutput(out, N);
  for (int i = 0; i < N; ++i) {
    double s = 0.0;
    // Row i of the divergence sums the x_k derivative of stress (i, k). In 2-D, component 0 is the
    // x derivative of the xx stress plus the y derivative of the xy stress.
    for (int k = 0; k < N; ++k) {
      const int I = m2v(i, k);
      s += factor[I] * dsigma[k][I];
    }
    o[i] = s;
  }
}

}  // namespace

// ---- Isotropic laws ----

void stressFromStrainIsotropic(const vTensor<double>& strain, vTensor<double>& stress, double nu,
                               double E, int planeMode, int n) {
  requireTensor(strain);
  // The storage kind of the strain, not planeMode, selects the anti-plane law, so an in-plane
  // strain must arrive as a matrix or symmetric matrix.
  const vTensorKind kind = strain.data->kind();
  if (kind != vTensorKind::symMatrix && kind != vTensorKind::matrix) {
    // Anti-plane shear: the two out-of-plane shear components.
    const double G = nu < 0.0 ? E : E / (2.0 * (1.0 + nu));
    double* out = vectorOutput(stress, n);
    for (int i = 0; i < n; ++i) out[i] = G * strain[i];
    return;
  }
  double e[6];
  switch (n) {
  case 1: {
    readSymmetric(strain, 1, e);
    symmetricOutput(stress, 1)[0] = E * e[0];
    return;
  }
  case 2: {
    // d is twice the shear modulus, which suits the undoubled tensor shear strain. For plane
    // strain with E = 100 and nu = 0.25: d = 80, ee = 160, f = 120 and the coupling nu * ee = 40.
    // The division by 1 - 2 nu rules out nu = 0.5 there.
    const double d = E / (1.0 + nu);
    double ee = 0, f = 0;
    if (planeMode == slpm_planeStrain) {
      ee = d / (1.0 - 2.0 * nu);
      f = (1.0 - nu) * ee;
    } else if (planeMode == slpm_planeStress) {
      // Plane stress has the same value on the diagonal and as the base of the coupling term, so
      // nu = 0.5 is no obstacle in this mode.
      ee = f = E / (1.0 - nu * nu);
    } else {
      QB_FATAL(kUnknown2DMode);
    }
    readSymmetric(strain, 2, e);
    double* s = symmetricOutput(stress, 2);
    const double e00 = e[P(0, 0)], e11 = e[P(1, 1)];
    s[P(0, 0)] = f * e00 + nu * ee * e11;
    s[P(1, 1)] = nu * ee * e00 + f * e11;
    s[P(0, 1)] = d * e[P(0, 1)];
    return;
  }
  case 3: {
    // The same constants as in plane strain, now coupling each normal stress to the two other
    // normal strains; nu must again differ from 0.5.
    const double d = E / (1.0 + nu);
    const double ee = d / (1.0 - 2.0 * nu);
    const double f = (1.0 - nu) * ee;
    const double g = nu * ee;
    readSymmetric(strain, 3, e);
    double* s = symmetricOutput(stress, 3);
    const double e00 = e[P(0, 0)], e11 = e[P(1, 1)], e22 = e[P(2, 2)];
    s[P(0, 0)] = f * e00 + g * (e11 + e22);
    s[P(1, 1)] = f * e11 + g * (e00 + e22);
    s[P(2, 2)] = f * e22 + g * (e00 + e11);
    s[P(0, 1)] = d * e[P(0, 1)];
    s[P(0, 2)] = d * e[P(0, 2)];
    s[P(1, 2)] = d * e[P(1, 2)];
    return;
  }
  default:
    QB_FATAL(kInvalidDim);
  }
}

// Inverts stressFromStrainIsotropic for matrix-shaped tensors; there is no branch for anti-plane
// shear vectors. The inverse is written in closed form, so no matrix is solved.
void strainFromStressIsotropic(const vTensor<double>& stress, vTensor<double>& strain, double nu,
                               double E, int planeMode, int n) {
  double s[6];
  switch (n) {
  case 1:
    readSymmetric(stress, 1, s);
    symmetricOutput(strain, 1)[0] = s[0] / E;
    return;
  case 2: {
    const double c = (1.0 + nu) / E;
    double d = 0, e = 0;
    if (planeMode == slpm_planeStrain) {
      // With E = 100 and nu = 0.25, c = 0.0125, d = 0.009375 and e = 0.003125. The stresses 120
      // and 40 caused by a unit e00 come back as 1.125 - 0.125 = 1.
      d = (1.0 - nu) * c;
      e = nu * c;
    } else if (planeMode == slpm_planeStress) {
      d = 1.0 / E;
      e = nu / E;
    } else {
      QB_FATAL(kUnknown2DMode);
    }
    readSymmetric(stress, 2, s);
    double* x = symmetricOutput(strain, 2);
    const double s00 = s[P(0, 0)], s11 = s[P(1, 1)];
    x[P(0, 0)] = d * s00 - e * s11;
    x[P(1, 1)] = d * s11 - e * s00;
    x[P(0, 1)] = c * s[P(0, 1)];
    return;
  }
  case 3: {
    const double d = 1.0 / E, e = nu / E, c = (1.0 + nu) / E;
    readSymmetric(stress, 3, s);
    double* x = symmetricOutput(strain, 3);
    const double s00 = s[P(0, 0)], s11 = s[P(1, 1)], s22 = s[P(2, 2)];
    x[P(0, 0)] = d * s00 - e * (s11 + s22);
    x[P(1, 1)] = d * s11 - e * (s00 + s22);
    x[P(2, 2)] = d * s22 - e * (s00 + s11);
    x[P(0, 1)] = c * s[P(0, 1)];
    x[P(0, 2)] = c * s[P(0, 2)];
    x[P(1, 2)] = c * s[P(1, 2)];
    return;
  }
  default:
    QB_FATAL(kInvalidDim);
  }
}

// ---- Voigt products ----

void applyVoigt1D(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M) {
  requireTensor(input);
  requireTensor(M);
  // Computed before the output is shaped, so the output may be the input tensor.
  const double value = M[0] * input[0];
  symmetricOutput(output, 1)[0] = value;
}

void applyVoigt2D(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M,
                  bool isStiffness) {
  applyVoigt<2>(input, output, M, 1.0, 1.0, isStiffness);
}

void applyVoigt3D(const vTensor<double>& input, vTensor<double>& output, const vTensor<double>& M,
                  double fXZ, double fYZ, bool isStiffness) {
  applyVoigt<3>(input, output, M, fXZ, fYZ, isStiffness);
}

// The result already contains the shear weights, so it multiplies a packed strain or stress
// directly. Applying them again afterwards would count shear twice.
void voigtMatrixOfTensor2D(const vTensor<double>& M, blitz::Array<double, 2>& out,
                           bool isStiffness) {
  double K[6][6];
  flatVoigtMatrix(M, 2, isStiffness, K);
  copyToMatrix(K, 3, out);
}

void voigtMatrixOfTensor3D(const vTensor<double>& M, blitz::Array<double, 2>& out,
                           bool isStiffness) {
  double K[6][6];
  flatVoigtMatrix(M, 3, isStiffness, K);
  copyToMatrix(K, 6, out);
}

void voigtMatrixOfTensor(int planeMode, const vTensor<double>& M, blitz::Array<double, 2>& out,
                         bool isStiffness, int n) {
  // Anti-plane shear is tested before the dimension, so it yields a 1 x 1 matrix even for n = 2.
  // An n outside 1 to 3 in the other modes leaves out untouched.
  if (planeMode == slpm_antiPlane || n == 1) {
    requireTensor(M);
    sizeMatrix(out, 1, 1);
    out(0, 0) = M[0];
  } else if (n == 2) {
    voigtMatrixOfTensor2D(M, out, isStiffness);
  } else if (n == 3) {
    voigtMatrixOfTensor3D(M, out, isStiffness);
  }
}

// ---- Energy and tangent ----

void computeStressAndTangent(const vTensor<double>& strain, bool uniform, bool wantEnergy,
                             bool wantTangent, bool useGiven, int planeMode,
                             const vTensor<double>& C, double E, double nu, vTensor<double>& stress,
                             double& energy, blitz::Array<double, 2>& tangent,
                             blitz::Array<double, 1>& derivative) {
  lawAndTangent(true, "computeStressAndTangent", strain, uniform, wantEnergy, wantTangent, useGiven,
                planeMode, C, E, nu, stress, energy, tangent, derivative);
}

// The roles are exchanged: moduli are inverted, the output is a strain, and the energy derivative
// is taken with respect to the stress.
void computeStrainAndTangent(const vTensor<double>& stress, bool uniform, bool wantEnergy,
                             bool wantTangent, bool useGiven, int planeMode,
                             const vTensor<double>& D, double E, double nu, vTensor<double>& strain,
                             double& energy, blitz::Array<double, 2>& tangent,
                             blitz::Array<double, 1>& derivative) {
  lawAndTangent(false, "computeStrainAndTangent", stress, uniform, wantEnergy, wantTangent, useGiven,
                planeMode, D, E, nu, strain, energy, tangent, derivative);
}

// ---- Strain from displacement ----

void strainFromDisplacementGradient(const vTensor<double>& gradient,
                                    const vTensor<double>& displacement, vTensor<double>& strain,
                                    vTensor<double>& displacementCopy, int n) {
  requireTensor(gradient);
  requireTensor(displacement);
  // A scalar displacement means anti-plane shear. Its strain is the plain gradient without the
  // half, as the anti-plane laws multiply it by G and not by 2G.
  if (displacement.data->kind() == vTensorKind::scalar) {
    double* e = vectorOutput(strain, n);
    for (int i = 0; i < n; ++i) e[i] = gradient[i];
    scalarOutput(displacementCopy)[0] = displacement[0];
    return;
  }
  double* e = symmetricOutput(strain, n);
  // The view is tried once to avoid general element access in the loop; both branches compute the
  // same symmetric part.
  if (const vTensorView2<double> g = gradient.fullView2()) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) e[P(i, j)] = 0.5 * (g(i, j) + g(j, i));
  } else {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) e[P(i, j)] = 0.5 * (gradient(i, j) + gradient(j, i));
  }
  double* u = vectorOutput(displacementCopy, n);
  for (int i = 0; i < n; ++i) u[i] = displacement[i];
}

// ---- Stress divergence ----

void computeStressDivergence1D(const vTensor<double>& H, vTensor<double>& out,
                               const vTensor<double>& C) {
  requireTensor(H);
  requireTensor(C);
  const double value = C[0] * H(0, 0, 0);
  vectorOutput(out, 1)[0] = value;
}

void computeStressDivergence2D(const vTensor<double>& H, vTensor<double>& out,
                               const vTensor<double>& C) {
  stressDivergence<2>(H, out, C, 1.0, 1.0);
}

void computeStressDivergence3D(const vTensor<double>& H, vTensor<double>& out,
                               const vTensor<double>& C, double fXZ, double fYZ) {
  stressDivergence<3>(H, out, C, fXZ, fYZ);
}

void computeIsotropicStressDivergence(const vTensor<double>& H, vTensor<double>& out, double nu,
                                      double E, int planeMode, int n) {
  requireTensor(H);
  // Here H is the second-order tensor of second derivatives of a scalar displacement, and its
  // trace is the Laplacian.
  if (planeMode == slpm_antiPlane) {
    const double G = nu < 0.0 ? E : E / (2.0 * (1.0 + nu));
    double trace = 0.0;
    for (int i = 0; i < n; ++i) trace += H(i, i);
    scalarOutput(out)[0] = G * trace;
    return;
  }
  double d = 0, o = 0, s = 0;
  isotropicStiffnessEntries(nu, E, planeMode, n, d, o, s);
  // Isotropy ties the shear modulus to b = (d - o) / 2, so the shear entry is not needed. With d =
  // 120 and o = 40, b = 40 weighs the Laplacian of u_i and a = 80 the gradient of the divergence;
  // for j = i they add up to d again.
  const double a = 0.5 * (d + o), b = 0.5 * (d - o);
  double result[3] = {0.0, 0.0, 0.0};
  withThirdOrder(H, [&](const auto& h) {
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += b * h(i, j, j) + a * h(j, j, i);
      result[i] = sum;
    }
  });
  double* o3 = vectorOutput(out, n);
  for (int i = 0; i < n; ++i) o3[i] = result[i];
}

// Forms m = rho a and s = (m - b - c) / rho, so rho must be nonzero: rho = 2, a = 3, b = c = 1
// give m = 6 and s = 2. The kind of a alone decides between scalar and vector, and b and c must
// match it.
void computeVelocitySource(const vTensor<double>& a, const vTensor<double>& b, vTensor<double>& m,
                           const vTensor<double>& c, vTensor<double>& s, double rho, int n) {
  requireTensor(a);
  requireTensor(b);
  requireTensor(c);
  if (a.data->kind() == vTensorKind::scalar) {
    const double mi = rho * a[0];
    const double si = (mi - b[0] - c[0]) / rho;
    scalarOutput(m)[0] = mi;
    scalarOutput(s)[0] = si;
    return;
  }
  double* mo = vectorOutput(m, n);
  double* so = vectorOutput(s, n);
  for (int i = 0; i < n; ++i) {
    // m is written before b and c are read, so in the vector case it has to be a different tensor
    // from both.
    mo[i] = rho * a[i];
    so[i] = (mo[i] - b[i] - c[i]) / rho;
  }
}

}  // namespace qb

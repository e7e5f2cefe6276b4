/*
 * Evaluates products of sines and cosines in space and time as load fields, and derives which
 * components vanish on the faces of their box. The stream operator reads and checks the parameters
 * and passes them to set(), which derives the wave numbers, the time frequency and the face signs
 * that the two boundary methods use. The point evaluations first compute the one-dimensional
 * factors into a scratch member and then multiply them. That scratch is written even by const
 * methods, so threads must not evaluate the same object at the same time.
 */
#include "numerics/sinemodefields.h"

#include <cmath>
#include <istream>
#include <string>

#include "common/fatalerror.h"
#include "common/keywordblock.h"
#include "common/phyauxfunctions.h"
#include "numerics/physecondaryclasses.h"

namespace qb {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

const char* const kWordFailure = "invalid file format for reading double\n";

// Keeps the storage of a full tensor that already has the order and dimension n.
void shapeFull(vTensor<double>& t, int order, int n) {
  // The empty test comes first because the later ones read the tensor's data. A kept tensor still
  // holds its old values, so callers have to write every entry.
  const bool shaped = !t.isEmpty() && t.tensorType == tenFULL && t.getOrder() == order &&
                      t.data->dimensionEntries()[0] == n &&
                      (order < 2 || t.data->dimensionEntries()[1] == n);
  if (!shaped) t.setOrderDimType(order, n, tenFULL);
}

// The entry of key in a map of the boundary values; fatal when it is missing or has fewer than n
// rows of the order asked.
template <class T>
vTensor<T>& boundaryEntry(std::map<PhyFldC, vTensor<T>>& entries, const PhyFldC& key, int order,
                          int n, const char* what) {
  // find() is used because operator[] would insert an empty tensor for a missing key.
  const auto it = entries.find(key);
  if (it == entries.end())
    QB_FATAL(std::string("reflection boundary: the ") + what + " entry is missing\n");
  const vTensor<T>& t = it->second;
  const int* d = t.isEmpty() ? nullptr : t.data->dimensionEntries();
  // d is null for an empty tensor and is read only after that test. One column is enough for order
  // 2, since the caller writes column 0 alone.
  if (t.isEmpty() || t.getOrder() != order || d[0] < n || (order == 2 && d[1] < 1))
    QB_FATAL(std::string("reflection boundary: the ") + what + " entry is not a tensor of order " +
             std::to_string(order) + " with " + std::to_string(n) + " rows\n");
  return it->second;
}

}  // namespace

// Lengths and timeLength must not be zero, as both are divisors here; the stream operator checks
// this before it calls. Longer lists are allowed and their tails dropped.
void SineModeFields::set(const std::vector<double>& lengths, const std::vector<int>& modes,
                         const std::vector<double>& amplitudes, double timeLength, int timeMode) {
  const int n = crdSpaceDim;
  const std::size_t un = static_cast<std::size_t>(n);
  // The sign test has to come first: a negative n would turn into a huge un.
  if (n < 0 || lengths.size() < un || modes.size() < un || amplitudes.size() < un)
    QB_FATAL("sine-mode fields of " + std::to_string(n) + " directions given " +
             std::to_string(lengths.size()) + " lengths, " + std::to_string(modes.size()) +
             " mode numbers and " + std::to_string(amplitudes.size()) + " amplitudes\n");
  L.assign(lengths.begin(), lengths.begin() + n);
  N.assign(modes.begin(), modes.begin() + n);
  A.assign(amplitudes.begin(), amplitudes.begin() + n);
  k.resize(un);
  // The mode number counts quarter waves over the length: L = 2 and N = 1 give k = pi/4, so k x
  // reaches pi/2 at x = L.
  for (std::size_t i = 0; i < un; ++i) k[i] = kHalfPi / L[i] * N[i];
  T = timeLength;
  M = timeMode;
  omega = kHalfPi / T * M;

  // Index 0 of each sign list is the component along the face's own direction j, not global axis
  // 0. At x_j = 0 the factor S_j is 0, which removes the displacement along j, while the other
  // components contain C_j and remain.
  reflectionVals.assign(un, {});
  for (std::size_t j = 0; j < un; ++j) {
    // Lower face: the velocity of component 0 vanishes, the stresses of the others.
    std::vector<int> lower(un, 1);
    lower[0] = -1;
    // Upper face: a positive odd mode number turns every sign.
    const int c = (N[j] > 0 && N[j] % 2 == 1) ? -1 : 1;
    // At x_j = L_j an odd mode has cos = 0, so the components across j vanish and the one along j
    // stays: N = 1 in three directions gives (1, -1, -1). An even mode has sin = 0 there and
    // repeats the lower face's (-1, 1, 1).
    std::vector<int> upper(un, c);
    upper[0] = -c;
    reflectionVals[j][0] = std::move(lower);
    reflectionVals[j][1] = std::move(upper);
  }
}

void SineModeFields::registerReflectionBoundaries(std::map<int, std::vector<int>>& faceValues,
                                                  std::map<int, int>& faceKinds) const {
  const int n = static_cast<int>(reflectionVals.size());
  faceValues.clear();
  // With n = 2, flag 5 gives side 3 / 2 = 1 and direction 3 % 2 = 1, the upper face of direction
  // 1. With n = 0 the loop does not run, so nothing is divided by zero.
  for (int b = 2; b <= 2 * n + 1; ++b) {
    const int side = (b - 2) / n, direction = (b - 2) % n;
    faceValues[b] = reflectionVals[static_cast<std::size_t>(direction)][static_cast<std::size_t>(side)];
    faceKinds[b] = reflectionBndryT;
  }
}

// Writes only the entries the signs select and never clears a flag, so entries set for another
// face remain unless the caller resets them.
void SineModeFields::setReflectionBCValues(int b, std::map<PhyFldC, vTensor<double>>& values,
                                           std::map<PhyFldC, vTensor<int>>& prescribed) const {
  const int n = static_cast<int>(reflectionVals.size());
  // Also keeps n = 0 away from the division and remainder below.
  if (n == 0 || b < 2 || b > 2 * n + 1)
    QB_FATAL("reflection boundary flag " + std::to_string(b) + " names no face of the " +
             std::to_string(n) + " directions (flags 2 to " + std::to_string(2 * n + 1) + ")\n");
  const int direction = (b - 2) % n, side = (b - 2) / n;
  const std::vector<int>& signs =
      reflectionVals[static_cast<std::size_t>(direction)][static_cast<std::size_t>(side)];
  const PhyFldC velocity(2, 0), stress(5, 0);
  for (int i = 0; i < n; ++i) {
    const int r = signs[static_cast<std::size_t>(i)];
    if (r == -1) {
      // The entries are looked up per component, so a missing stress tensor is fatal only if some
      // sign is +1, and a missing velocity only if some sign is -1.
      boundaryEntry(prescribed, velocity, 1, n, "prescribed velocity")(i) = 1;
      boundaryEntry(values, velocity, 1, n, "velocity value")(i) = 0.0;
    } else if (r == 1) {
      boundaryEntry(prescribed, stress, 2, n, "prescribed stress")(indexTriple{i, 0, 0}) = 1;
      boundaryEntry(values, stress, 2, n, "stress value")(indexTriple{i, 0, 0}) = 0.0;
    } else {
      QB_FATAL("reflectionVals[crdDir][valMinMax](d) != -1,+1!\n");
    }
  }
}

void SineModeFields::checkPoint(const VECTOR& x) const {
  // k is empty until set() runs, and its length also reveals a crdSpaceDim changed afterwards.
  if (static_cast<int>(k.size()) != crdSpaceDim)
    QB_FATAL("sine-mode fields evaluated before their modes were set\n");
  if (x.extent(0) < crdSpaceDim)
    QB_FATAL("sine-mode fields of " + std::to_string(crdSpaceDim) +
             " directions evaluated at a point of " + std::to_string(x.extent(0)) +
             " coordinates\n");
}

void SineModeFields::modeFactors(std::vector<double>& S, std::vector<double>& C,
                                 double& sinOmegaT, double& omegaCosOmegaT, const VECTOR& x,
                                 double t) const {
  checkPoint(x);
  const std::size_t n = k.size();
  if (S.size() != n) S.resize(n);
  if (C.size() != n) C.resize(n);
  // The point's array may start at any index, so coordinates are counted from its lower bound.
  const int first = x.lbound(0);
  for (std::size_t i = 0; i < n; ++i) {
    const double kx = k[i] * x(first + static_cast<int>(i));
    S[i] = std::sin(kx);
    // C already contains the factor k_i, which makes it the derivative of S_i; the products below
    // must not multiply by k_i again.
    C[i] = k[i] * std::cos(kx);
  }
  sinOmegaT = std::sin(omega * t);
  omegaCosOmegaT = omega * std::cos(omega * t);
}

void SineModeFields::factorsAt(const VECTOR& x, double t) const {
  modeFactors(scratch_.S, scratch_.C, scratch_.sinOmegaT, scratch_.omegaCosOmegaT, x, t);
}

void SineModeFields::displacement(vTensor<double>& u, const VECTOR& x, double t) const {
  factorsAt(x, t);
  const std::vector<double>& S = scratch_.S;
  const std::vector<double>& C = scratch_.C;
  const double sw = scratch_.sinOmegaT;
  const int n = crdSpaceDim;
  shapeFull(u, 1, n);
  for (int b = 0; b < n; ++b) {
    // For n = 3 and b = 1 this becomes C_0 C_2; for n = 1 it stays 1.
    double product = 1.0;
    for (int i = 0; i < n; ++i)
      if (i != b) product *= C[static_cast<std::size_t>(i)];
    u(b) = A[static_cast<std::size_t>(b)] * sw * S[static_cast<std::size_t>(b)] * product;
  }
}

// Differentiates the displacement product factor by factor. Time turns sin(omega t) into omega
// cos(omega t), the component's own direction turns S_i into C_i, and another direction j turns
// C_j into -k_j^2 S_j.
void SineModeFields::velocityAndGradient(vTensor<double>& G, vTensor<double>& v, const VECTOR& x,
                                         double t) const {
  factorsAt(x, t);
  const std::vector<double>& S = scratch_.S;
  const std::vector<double>& C = scratch_.C;
  const double sw = scratch_.sinOmegaT, cw = scratch_.omegaCosOmegaT;
  const int n = crdSpaceDim;
  shapeFull(v, 1, n);
  shapeFull(G, 2, n);
  const auto at = [](const std::vector<double>& a, int i) { return a[static_cast<std::size_t>(i)]; };
  for (int i = 0; i < n; ++i) {
    double others = 1.0;  // prod_{j != i} C_j
    for (int j = 0; j < n; ++j)
      if (j != i) others *= at(C, j);
    v(i) = at(A, i) * cw * at(S, i) * others;
    G(i, i) = at(A, i) * sw * at(C, i) * others;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      // Multiplied afresh instead of dividing others by C_j, which can be zero, as on the upper
      // face of an odd mode.
      double rest = 1.0;  // prod_{l != i, j} C_l
      for (int l = 0; l < n; ++l)
        if (l != i && l != j) rest *= at(C, l);
      G(i, j) = -at(k, j) * at(k, j) * at(A, i) * at(S, i) * at(S, j) * sw * rest;
    }
  }
}

std::istream& operator>>(std::istream& in, SineModeFields& fields) {
  plainWord(in, kWordFailure);
  const int crdSize = plainValue<int>(in);
  // More rows than directions are accepted, and all of them are read so that the stream reaches
  // the time entries.
  if (crdSize < fields.crdSpaceDim) QB_FATAL("(crdSize < dat.crdSpaceDim)!\n");
  // The count is checked before it sizes the vectors.
  checkInputCount(crdSize, "sine-mode load file", "rows");
  for (int w = 0; w < 3; ++w) plainWord(in, kWordFailure);
  const std::size_t rows = static_cast<std::size_t>(crdSize);
  std::vector<double> lengths(rows), amplitudes(rows);
  std::vector<int> modes(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    lengths[i] = plainValue<double>(in);
    modes[i] = plainValue<int>(in);
    amplitudes[i] = plainValue<double>(in);
  }
  plainWord(in, kWordFailure);
  const double timeLength = plainValue<double>(in);
  plainWord(in, kWordFailure);
  const int timeMode = plainValue<int>(in);
  // A zero length would give an infinite wave number.
  for (int i = 0; i < fields.crdSpaceDim; ++i)
    if (lengths[static_cast<std::size_t>(i)] == 0.0)
      QB_FATAL("sine-mode load file: the length of direction " + std::to_string(i) + " is 0\n");
  if (timeLength == 0.0) QB_FATAL("sine-mode load file: the time length is 0\n");
  // The fields change only here, after the whole input has been read and checked.
  fields.set(lengths, modes, amplitudes, timeLength, timeMode);
  return in;
}

}  // namespace qb

// Separable standing-wave load fields: per spatial direction a length, a mode number and an
// amplitude, and for time a length and a mode number. Gives the displacement-like vector field,
// its time derivative and its spatial gradient at a point, and which of velocity or stress
// vanishes, component by component, on each face of the box the modes fit.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <vector>

#include "common/vectortype.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class SineModeFields {
public:
  int crdSpaceDim = 0;
  std::vector<double> L;  // length per direction
  std::vector<int> N;     // mode number per direction
  std::vector<double> A;  // amplitude of each vector component
  std::vector<double> k;  // wave number per direction: (pi/2) N / L
  // Per direction, the sign of each component on its lower (0) and upper (1) face: -1 where the
  // velocity component vanishes, +1 where the matching stress component does.
  std::vector<std::array<std::vector<int>, 2>> reflectionVals;
  double T = 0.0;      // time length
  int M = 0;           // time mode number
  double omega = 0.0;  // (pi/2) M / T

  explicit SineModeFields(int crdSpaceDimIn) : crdSpaceDim(crdSpaceDimIn) {}

  // Stores the first crdSpaceDim entries of each list and derives k, omega and the face signs.
  void set(const std::vector<double>& lengths, const std::vector<int>& modes,
           const std::vector<double>& amplitudes, double timeLength, int timeMode);

  // Boundary flags 2 .. n+1 name the lower faces of the directions, n+2 .. 2n+1 the upper ones.
  // faceValues is replaced by their signs; faceKinds gets the reflection kind for each of them
  // (other entries stay).
  void registerReflectionBoundaries(std::map<int, std::vector<int>>& faceValues,
                                    std::map<int, int>& faceKinds) const;
  // On the face of boundary flag b: each component whose velocity vanishes gets velocity 0
  // prescribed, each other one stress (i, 0) = 0. The plain velocity and stress entries of the maps
  // must exist with at least n rows when used.
  void setReflectionBCValues(int b, std::map<PhyFldC, vTensor<double>>& values,
                             std::map<PhyFldC, vTensor<int>>& prescribed) const;

  // S_i = sin(k_i x_i), C_i = k_i cos(k_i x_i), sinOmegaT = sin(omega t),
  // omegaCosOmegaT = omega cos(omega t). S and C are resized only when their length differs.
  void modeFactors(std::vector<double>& S, std::vector<double>& C, double& sinOmegaT,
                   double& omegaCosOmegaT, const VECTOR& x, double t) const;
  // u_b = A_b sin(omega t) S_b prod_{i != b} C_i.
  void displacement(vTensor<double>& u, const VECTOR& x, double t) const;
  // v = du/dt and G(i, j) = du_i/dx_j. Results are reshaped only when their shape changes.
  void velocityAndGradient(vTensor<double>& G, vTensor<double>& v, const VECTOR& x,
                           double t) const;

private:
  // Fatal unless x has at least crdSpaceDim coordinates and the record was set.
  void checkPoint(const VECTOR& x) const;

  // The mode factors at (x, t) into the scratch.
  void factorsAt(const VECTOR& x, double t) const;

  // Scratch of the point evaluations; a copy starts with its own.
  struct Scratch {
    std::vector<double> S;
    std::vector<double> C;
    double sinOmegaT = 0.0;
    double omegaCosOmegaT = 0.0;

    Scratch() = default;
    Scratch(const Scratch&) {}
    Scratch& operator=(const Scratch&) { return *this; }
  };
  mutable Scratch scratch_;
};

// One word and the number of rows, three heading words, the rows "L N A", then a word and the time
// length and a word and the time mode number; plain words, no comments. Rows beyond crdSpaceDim
// are read and ignored. Too few rows, a length of 0 or a time length of 0 stop.
std::istream& operator>>(std::istream& in, SineModeFields& fields);

}  // namespace qb

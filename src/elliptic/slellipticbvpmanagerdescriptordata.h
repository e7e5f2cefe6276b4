// The load catalogue of the solid elliptic (time-harmonic and steady) problems: per load number,
// which boundary components are prescribed and with what per-frequency value, the per-frequency
// body force and the exact solution. Also the per-instant records of the damped bar (load 20002)
// and the shapes that the harmonic-solution loads (18, 20003, 20010) hand to their time-harmonic
// wave objects.
//
// Most loads are manufactured problems on the unit bar 0 <= x <= 1 (x is the first coordinate):
// their body force f satisfies f = u'' + omega^2 u with the exact solution u. The manager
// multiplies the source by its factor -1, so the physics receives F = -f and the time-domain
// field u(x) cos(omega t) satisfies u_tt = u_xx + F.
//
// Every per-point operation works on plain numbers and fixed-size records: nothing is allocated
// per call, since the manager asks per quadrature point.
#pragma once

#include <vector>

#include "common/gpdescriptor.h"

namespace qb {

// Load numbers that the catalogue or its callers name.
namespace slLoad {
constexpr int planeWave = 8;             // plane wave of the harmonic-solution object
constexpr int sineBar = 18;              // sin(pi x)
constexpr int flagRulesFirst = 10010;    // 10010..10018: (4x(1-x))^2 with nine flag rules
constexpr int flagRulesLast = 10018;
constexpr int parabolaBar = 10020;       // 4x(1-x)
constexpr int pointSource = 10431;       // smooth point source, no exact solution
constexpr int tractionBar = 20000;       // a x + b x (1 - x/2), traction a at x = 1
constexpr int displacedBar = 20001;      // the same, displacement a + b/2 at x = 1
constexpr int dampedBar = 20002;         // damped bar with an impedance or traction end
constexpr int complexParabolas = 20003;  // complex parabolas (one and two dimensions)
constexpr int gaussCosine = 20010;       // exp(-a x^2) cos(b x)
} // namespace slLoad

// How the manager gets a load's exact solution (its exact-solution mode).
enum SLExactSlnMode : int {
  slExactBarInstants = 0, // load 20002: one damped-bar record per instant
  slExactHarmonic = 1,    // loads 8, 18, 20003, 20010: one harmonic-solution object per instant
  slExactCatalogue = 2    // every other load: the catalogue's closed form, where there is one
};
SLExactSlnMode slLoadExactSlnMode(int loadNumber);
// Whether the load has an exact solution (closed form, bar records or harmonic object).
bool slLoadHasExactSolution(int loadNumber);
// Whether the load takes a shape from slLoadHarmonicShape (18, 20003, 20010).
bool slLoadHasHarmonicShape(int loadNumber);

// Material of the damped bar, given by the caller from its material data (a flag says whether
// the property was found).
struct BarMaterialData {
  bool hasYoungs = false;
  double youngs = 0.0;
  bool hasDensity = false;
  double density = 0.0;
  bool hasDamping = false;
  double damping = 0.0;
};

// Load 20002 at one instant: a bar fixed at x = 0 whose end x = 1 carries
// E u' + i w Z u = tau (impedance end) or E u' = tau (traction end), with the exact solution
// u = A x(1-x) + i B x(2-x).
struct BarInstantSln {
  double E = 0.0;   // Young's modulus
  double rho = 0.0; // density
  double c = 0.0;   // damping coefficient
  double p0 = 0.0, p1 = 0.0, p2 = 1.0, p3 = 1.0;
  double impedanceEnd = 1.0;
  double w = 0.0; // frequency of the instant
  double Z = 0.0; // sqrt(rho E)
  double cByRho = 0.0;
  double EByRho = 0.0;
  double A = 0.0, B = 0.0; // amplitudes of the real and imaginary parts
  double tau = 0.0;        // p0 + w p1
  double tauRe = 0.0, tauIm = 0.0;
  bool b_impedanceEnd = false;
  bool b_set = false;

  // loadParameters give p0..p3 (0, 0, 1, 1 when absent), loadFlags[0] the end (1, impedance, when
  // absent). A material without density or Young's modulus, or with one that is not positive,
  // and an impedance end at frequency 0 stop naming the descriptor and what is wrong.
  void set(const BarMaterialData& material, const std::vector<double>& loadParameters,
           const std::vector<int>& loadFlags, double frequency, const GPDescriptor& descriptor);
};

// What the per-point operations read of the problem; the pointers are borrowed from the caller's
// set-up data and a null one counts as empty.
struct SLLoadProblem {
  int loadNumber = slLoad::flagRulesFirst;
  const std::vector<double>* loadParameters = nullptr;
  const std::vector<int>* loadFlags = nullptr;
  int spaceDim = 1;
  const std::vector<BarInstantSln>* barInstants = nullptr; // load 20002, one per instant
};

// One point of one instant.
struct SLLoadPoint {
  const double* x = nullptr; // coordinates, x first
  int numCoords = 0;
  double omega = 0.0;     // frequency of the instant
  int instant = 0;        // WaveHoltz instant index (negative: no harmonic term)
  int descriptorFlag = 0; // first flag of the boundary's descriptor
};

// Boundary answer: a set flag marks every component of the essential field (displacement or
// velocity) or of the stress as prescribed; its value goes to every component. A flag left unset
// leaves those flags as the caller has them (from its material data, or 0). Values of components
// not prescribed are 0.
struct SLLoadBoundary {
  bool essential = false;
  bool stress = false;
  double essentialRe = 0.0, essentialIm = 0.0;
  double stressRe = 0.0, stressIm = 0.0;
};

// Component 0 of the first source tensor (real and imaginary part).
struct SLLoadSource {
  double re = 0.0, im = 0.0;
};

// Component 0 of the first solution tensor.
struct SLLoadExact {
  double re = 0.0, im = 0.0;
};

// The boundary flags and values of the load at a boundary point. Answers true when the catalogue
// decided them. A load without a boundary rule answers false, all flags unset, when the caller
// found boundary data of its own (boundaryDataFound); otherwise it prints the load number and the
// descriptor flag and stops with "Invalid loadNumber for BC of Elliptic problem". Loads 20000 and
// 20001 stop at a point that is neither end of the unit bar. The harmonic-solution loads take
// their boundary values from their objects; asking here stops.
bool slLoadBoundary(const SLLoadProblem& problem, const SLLoadPoint& point, bool boundaryDataFound,
                    SLLoadBoundary& out);
// The body force of the load at a point (out is zeroed first). Answers false when the load has
// none; a load of 20000 or above that the catalogue does not know prints its number and stops.
bool slLoadSource(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadSource& out);
// The exact solution at a point (out is zeroed first); false when the catalogue has none.
bool slLoadExact(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadExact& out);

// A shape of a harmonic-solution load, one part (real or imaginary) at a point.
struct SLShapePart {
  static constexpr int maxComponents = 3;
  int numComponents = 0;                             // 1 for a scalar object, else the dimension
  double value[maxComponents] = {};
  double gradient[maxComponents][maxComponents] = {}; // gradient[i][j] = d value_i / d x_j
  double laplacian[maxComponents] = {};
  double gradDiv[maxComponents] = {};                // gradient of the divergence (vector object)
};

// Writes the shape of load 18, 20003 or 20010 at x into re and, for a complex object, im (zero
// for the real-only shapes 18 and 20010). The value always, the gradient with wantDerivative, the
// Laplacian and the gradient of the divergence with wantSecond; what is not asked is 0. The
// dimension is the problem's space dimension (1..3); loads 18 and 20010 depend on x only, load
// 20003 is defined in one and two dimensions. A load without a shape stops.
void slLoadHarmonicShape(const SLLoadProblem& problem, const double* x, int numCoords,
                         bool scalarObject, bool complexObject, bool wantDerivative,
                         bool wantSecond, SLShapePart& re, SLShapePart& im);

} // namespace qb

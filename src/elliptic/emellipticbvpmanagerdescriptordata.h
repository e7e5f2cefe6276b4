// The exact electromagnetic solution of one WaveHoltz instant of an elliptic problem: the
// manufactured E/H fields (loads 20000 and 20001, in one and two dimensions) with the currents
// that make them solve the time-harmonic Maxwell equations, and the plane wave that load 8 and
// impedance boundaries use.
#pragma once

#include <vector>

#include "common/phyauxfunctions.h"
#include "physics/error/emexact.h"
#include "tensor/phytensor.h"

namespace qb {

class EMHarmonicSln {
public:
  int loadNumber = 0;
  // The load parameters padded to ten: entries 0 to 4 default to 1, 5 to 9 to 0.
  std::vector<double> loadParameters;
  std::vector<int> loadFlags;
  double w = 0.0;
  double epsilon = 1.0;
  double mu = 1.0;
  double sigma = 0.0;
  double sigmaH = 0.0;
  complexModeT complexST = cm_realAll;
  // Polarisation mode + 10 * space dimension.
  int EHoptionsBrief = 21;
  int spaceDim = 2;
  double planarWaveFactor = 1.0;
  bool impedance = false;
  bool noSource = false;
  // The plane wave; its directions give the unit shapes of the manufactured fields too.
  EMPlaneWaveSlnTH planeWave;
  // Unit shapes of E and H as vectors of 3, and their components as lists.
  vTensor<double> EUnit, HUnit;
  std::vector<double> EUnitValues, HUnitValues;

  // Stores the set-up values, pads the parameters and derives the directions. complexSTInOut is
  // the requested mode on entry and the mode the solution takes on return. giveE tells that phi
  // gives the direction of E (else of H). Load 8 and impedance boundaries set up the plane wave.
  void initialize(int load, const std::vector<double>& params, const std::vector<int>& flags,
                  complexModeT& complexSTInOut, int EHoptionsBriefIn, double wIn, double eps,
                  double muIn, double sigmaIn, double sigmaHIn, double planarWaveFactorIn,
                  bool impedanceIn, bool giveE, const std::vector<double>& n,
                  const std::vector<double>& phi);

  // Real and imaginary E and H at x (imaginary parts only for a complex solution, else zero), and
  // with withCurls their curls.
  void evaluate(const std::vector<double>& x, EMEHValues& re, EMEHValues& im,
                bool withCurls) const;

  // The currents JE (sources[0]) and JH (sources[1]) of re and im that make the fields of x solve
  // the equations in the solution's complex mode; false when the solution has none.
  bool computeSources(const std::vector<double>& x, EMEHValues& re, EMEHValues& im) const;

  bool usesPlaneWave() const { return loadNumber == 8 || impedance; }
};

}  // namespace qb

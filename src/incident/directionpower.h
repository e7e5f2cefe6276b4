// Reflected and transmitted power per field direction and spatial mode at one frequency: the
// record of one direction, its accumulation into the total, the per-mode reflectance,
// transmittance and absorbance lists and their sum over the directions.
#pragma once

#include <complex>
#include <iosfwd>
#include <vector>

namespace qb {

struct PowerGroup {
  std::complex<double> pr;   // reflected power
  std::complex<double> pt;   // transmitted power
  std::complex<double> prc;  // pr / incident power
  std::complex<double> ptc;  // pt / incident power

  PowerGroup& operator+=(const PowerGroup& other);
};

// The first and the second coefficient list (one entry per spatial mode) of one interface.
struct InterfaceModeCoefficients {
  std::vector<std::complex<double>> first;
  std::vector<std::complex<double>> second;
};

// Reflectance, transmittance and absorbance lists of one direction: entry 0 the total, entry
// j + 1 mode j.
struct CoefficientLists {
  std::vector<std::complex<double>> R, T, A;
};

class DirectionPowerRecord {
public:
  std::complex<double> incp;         // incident power
  std::complex<double> refSSlabp;    // reflectance of the coefficient
  std::complex<double> transSSlabp;  // transmittance of the coefficient
  std::vector<PowerGroup> compTR;    // one group per spatial mode
  PowerGroup sumTR;                  // sum over the modes

  // One direction: interface0 and interfaceI are the pair's interfaces, s0 and s1 their energy
  // signs; a = 0.5 and b the incident cross-section area give the normalisation a / b.
  void accumulateModes(double incidentPower, double a, double b,
                       const InterfaceModeCoefficients& interface0,
                       const InterfaceModeCoefficients& interfaceI, int directionCode, double s0,
                       double s1, bool withReflection);
  // Adds another direction into this total; mode lists of different lengths stop the process.
  DirectionPowerRecord& operator+=(const DirectionPowerRecord& other);
  // incidentDirection: the incident share 1 sits on the total and on mode 0 of A.
  void coefficientLists(std::vector<std::complex<double>>& R, std::vector<std::complex<double>>& T,
                        std::vector<std::complex<double>>& A, bool incidentDirection) const;
};

// Sums the first count outputs that hold values (a non-empty R list) into sum; returns the list
// length (0 when none is used). Used outputs of different lengths stop the process.
int sumCoefficientLists(const std::vector<CoefficientLists>& outputs, int count,
                        CoefficientLists& sum);

// "pr\t" pr "\tprc\t" prc "\tpt\t" pt "\tptc\t" ptc.
std::ostream& operator<<(std::ostream& out, const PowerGroup& group);
// The record line (no line end).
std::ostream& operator<<(std::ostream& out, const DirectionPowerRecord& record);

}  // namespace qb

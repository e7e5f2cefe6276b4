// Phase space of radiative transfer: the managers that know, for one of six layouts of position and
// direction coordinates, where each named coordinate sits among the coordinate parts of a point,
// and derive from it the direction angles, the streaming velocity, the projection of the direction
// on a normal and a quadrature weight factor; and the scattering phase functions that a manager
// holds per region descriptor.
//
// A point's coordinates reach the managers already split by coordinate part (part 0 the spatial
// coordinates, further parts the angles), as the coordinate manager splits them.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/vectortype.h"

namespace qb {

class ptCoords;
namespace newMesh {
class CellH;
}

// ---------------------------------------------------------------------------------------------
// Scattering phase functions

class RTE_Manager;

// Kinds of phase function, as the material file numbers them.
enum RTEPhaseType : int { rtePhase_none = 0, rtePhase_rayleigh = 1, rtePhase_legendre = 2, rtePhase_exact = 3 };

// Probability density of scattering from one direction into another, in the azimuthally
// integrated form (two direction cosines) and in the full form (two polar and two azimuthal
// angles).
class PhaseFunction {
public:
  explicit PhaseFunction(int type) : phaseType(type) {}
  virtual ~PhaseFunction() = default;
  PhaseFunction(const PhaseFunction&) = delete;
  PhaseFunction& operator=(const PhaseFunction&) = delete;

  virtual double getPhaseAxisym(double mu, double muPrime) const = 0;
  virtual double getPhase(double theta, double thetaPrime, double phi, double phiPrime) const = 0;

  int phaseType = rtePhase_none;
  // The manager that holds the function (borrowed); null until the configuration sets it.
  RTE_Manager* manager = nullptr;
};

// No scattering: 0 everywhere.
class NonePhase : public PhaseFunction {
public:
  NonePhase() : PhaseFunction(rtePhase_none) {}
  double getPhaseAxisym(double mu, double muPrime) const override;
  double getPhase(double theta, double thetaPrime, double phi, double phiPrime) const override;
};

// Rayleigh scattering.
class RayleighPhase : public PhaseFunction {
public:
  RayleighPhase() : PhaseFunction(rtePhase_rayleigh) {}
  double getPhaseAxisym(double mu, double muPrime) const override;
  double getPhase(double theta, double thetaPrime, double phi, double phiPrime) const override;
};

// A Legendre expansion with fixed coefficients: eight terms in the axisymmetric form, two in the
// full form (where the azimuths enter as phi / pi, so they must lie in [-pi, pi]).
class LegendrePoly : public PhaseFunction {
public:
  LegendrePoly() : PhaseFunction(rtePhase_legendre) {}
  double getPhaseAxisym(double mu, double muPrime) const override;
  double getPhase(double theta, double thetaPrime, double phi, double phiPrime) const override;

  static constexpr int kAxisymTerms = 8;
  static constexpr double kAxisymCoefficients[kAxisymTerms] = {
      1.0, 1.98398, 1.50823, 0.70075, 0.23489, 0.05133, 0.0076, 0.00048};
  static constexpr int kFullTerms = 2;
  static constexpr double kFullCoefficients[kFullTerms] = {1.0, 2.0};
};

// Isotropic scattering: 1 everywhere.
class ExactPhase : public PhaseFunction {
public:
  ExactPhase() : PhaseFunction(rtePhase_exact) {}
  double getPhaseAxisym(double mu, double muPrime) const override;
  double getPhase(double theta, double thetaPrime, double phi, double phiPrime) const override;
};

// The phase function of a type (0..3), without a manager; any other type stops with
// "wrong phase type!\n".
std::unique_ptr<PhaseFunction> createPhaseFunction(int type);

// The Legendre polynomial of degree l at x; an argument outside [-1, 1] (or an overflow) stops
// naming the argument.
double legendreValue(int l, double x);

// ---------------------------------------------------------------------------------------------
// Phase-space managers

// Names of the phase-space coordinates; 4 and 5 are mapped by no layout.
enum RTECoordName : int {
  rteCrd_x = 0,
  rteCrd_y = 1,
  rteCrd_z = 2,
  rteCrd_r = 3,
  rteCrd_unused4 = 4,
  rteCrd_unused5 = 5,
  rteCrd_theta = 6,
  rteCrd_mu = 7,
  rteCrd_phi = 8,
  rteCrd_count = 9
};

// The layouts, by their RTEMode code.
enum RTEModeCode : int {
  rteMode_xyzthphi = 0,
  rteMode_xythphi = 1,
  rteMode_rzthphi = 2,
  rteMode_zth = 3,
  rteMode_rzth = 4,
  rteMode_rthphi = 5
};

// A point's coordinates split by coordinate part: entry k is part k.
using PhaseSpaceParts = std::vector<std::vector<double>>;

// One component of the streaming velocity and the coordinate (part, component) that it moves.
struct VelocityEntry {
  double value = 0.0;
  int part = 0;
  int comp = 0;
};

class RTE_Manager {
public:
  RTE_Manager();
  virtual ~RTE_Manager();
  RTE_Manager(const RTE_Manager&) = delete;
  RTE_Manager& operator=(const RTE_Manager&) = delete;

  // Fills coordPart and coordComp for the layout.
  virtual void setCoordinateIndices() = 0;
  // The spatial position as three Cartesian-like entries; the layouts without a defined position
  // stop with "implement this function!\n".
  virtual void getSpatialPosition3D(const std::vector<double>& spatial,
                                    std::vector<double>& out) const;
  // The streaming velocity in phase space at p (componentIndex is not used by any layout).
  virtual void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                                    std::vector<VelocityEntry>& out) const = 0;
  // Projection of the propagation direction on the normal n given in coordinate part k (-1: n is
  // a normal spread over several parts, given whole). The layouts with z (rzthphi, rzth, zth) read
  // n as a spatial normal for k -1 and 0, and answer 0 for a normal in an angular part alone.
  virtual double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const = 0;
  virtual int getPhaseSpaceDim() const = 0;
  // The temperature of a black body that radiates intensity I at wavelength lambda, with dT/dI
  // when wanted; false (nothing written) in every layout without this law.
  virtual bool temperatureFromIntensity(double intensity, double lambda, double& temperature,
                                        double& dTdI, bool wantDerivative) const;
  // No layout answers point queries.
  virtual bool pointQuery() const;
  // Factor on the quadrature weight of a phase-space point.
  virtual double getAngularWeight(const newMesh::CellH& cell, const ptCoords& point) const;

  // The coordinate of a name (RTECoordName); 0 when the layout does not map it. The angles theta
  // and mu are asked through getTheta and getMu; asking them here stops.
  double getCoordinate(const PhaseSpaceParts& p, int nameIndex) const;
  double getMu(const PhaseSpaceParts& p) const;
  // acos(mu); mu outside [-1, 1] by rounding only (at most 1e-12) is clamped, further out stops.
  double getTheta(const PhaseSpaceParts& p) const;
  // The streaming velocity into entries, and into parts the part of every entry outside part 0,
  // in entry order; returns the number of entries.
  int getVelocityParts(const PhaseSpaceParts& p, int componentIndex,
                       std::vector<VelocityEntry>& entries, std::vector<int>& parts) const;

  bool isMapped(int nameIndex) const { return coordPart[nameIndex] >= 0; }

  int coordPart[rteCrd_count];
  int coordComp[rteCrd_count];
  int rteModeCode = -1;
  std::pair<int, int> fluxCounts{-1, 0};
  int angleMode = 0;
  int phiMode = 0;
  bool radialFlag = false;
  // The phase functions per region descriptor, owned here (keyed by the descriptor's first flag,
  // as descriptors order).
  std::map<GPDescriptor, std::unique_ptr<PhaseFunction>> interiorPhaseFunctions;
  std::map<GPDescriptor, std::unique_ptr<PhaseFunction>> boundaryPhaseFunctions;
  std::set<GPDescriptor> flaggedBoundaryDescriptors;
  bool hasInteriorPhase = false;
  bool hasBoundaryPhase = false;

protected:
  // Sets a name's (part, component).
  void mapCoordinate(int nameIndex, int part, int comp);
  // The radial coordinate of the layouts whose velocity divides by it; below 1e-9 it stops.
  double radiusForVelocity(const PhaseSpaceParts& p) const;
};

// (x, y, z, phi, mu)
class RTE_Manager_xyzthphi : public RTE_Manager {
public:
  void setCoordinateIndices() override;
  void getSpatialPosition3D(const std::vector<double>& spatial,
                            std::vector<double>& out) const override;
  void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                            std::vector<VelocityEntry>& out) const override;
  double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const override;
  int getPhaseSpaceDim() const override { return phaseSpaceDim; }
  int phaseSpaceDim = 5;
};

// (x, y, phi, mu)
class RTE_Manager_xythphi : public RTE_Manager {
public:
  void setCoordinateIndices() override;
  void getSpatialPosition3D(const std::vector<double>& spatial,
                            std::vector<double>& out) const override;
  void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                            std::vector<VelocityEntry>& out) const override;
  double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const override;
  int getPhaseSpaceDim() const override { return phaseSpaceDim; }
  int phaseSpaceDim = 4;
};

// (r, z, phi, mu), axisymmetric with the azimuth as a coordinate.
class RTE_Manager_rzthphi : public RTE_Manager {
public:
  void setCoordinateIndices() override;
  void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                            std::vector<VelocityEntry>& out) const override;
  double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const override;
  int getPhaseSpaceDim() const override { return phaseSpaceDim; }
  int phaseSpaceDim = 4;
};

// (z, mu): the slab.
class RTE_Manager_zth : public RTE_Manager {
public:
  void setCoordinateIndices() override;
  void getSpatialPosition3D(const std::vector<double>& spatial,
                            std::vector<double>& out) const override;
  void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                            std::vector<VelocityEntry>& out) const override;
  double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const override;
  int getPhaseSpaceDim() const override { return phaseSpaceDim; }
  int phaseSpaceDim = 2;
};

// (r, z, mu)
class RTE_Manager_rzth : public RTE_Manager {
public:
  void setCoordinateIndices() override;
  void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                            std::vector<VelocityEntry>& out) const override;
  double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const override;
  int getPhaseSpaceDim() const override { return phaseSpaceDim; }
  int phaseSpaceDim = 3;
};

// (r, phi, mu), spherical.
class RTE_Manager_rthphi : public RTE_Manager {
public:
  void setCoordinateIndices() override;
  void getSpatialPosition3D(const std::vector<double>& spatial,
                            std::vector<double>& out) const override;
  void getStreamingVelocity(const PhaseSpaceParts& p, int componentIndex,
                            std::vector<VelocityEntry>& out) const override;
  double directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const override;
  int getPhaseSpaceDim() const override { return phaseSpaceDim; }
  bool temperatureFromIntensity(double intensity, double lambda, double& temperature,
                                double& dTdI, bool wantDerivative) const override;
  // Stops: a factor for this layout is not defined, and 0 would zero every quadrature weight.
  double getAngularWeight(const newMesh::CellH& cell, const ptCoords& point) const override;
  int phaseSpaceDim = 3;
};

// The manager of an RTEMode code (0..5); any other code stops with "Wrong RTE Mode\n".
std::unique_ptr<RTE_Manager> createRTEManager(int code);

// The RTEMode code of a layout name; an unknown name stops.
void readRTEMode(const std::string& name, int& code);
// Reads one RTECrd name (comments skipped) and sets its code; an unreadable token or an unknown
// name stops.
std::istream& readRTECrd(std::istream& in, int& code);
// The RTECrd name of a code (0..2); any other code stops.
void getRTECrdName(int code, std::string& out);

// The scattering step of a patch pass, with the run's manager. Scattering is not assembled: the
// patch system is left as it is and the answer is true. A run whose manager holds a phase function
// other than NonePhase is told so once on the error stream.
bool addPhaseFunctionContribution(const RTE_Manager& manager, bool interior);
// Whether this run has been told; forgetting it (the start of a run).
bool phaseFunctionNoticeGiven();
void resetPhaseFunctionNotice();

}  // namespace qb

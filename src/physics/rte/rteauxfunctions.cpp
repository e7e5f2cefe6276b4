/*
 * Works out the direction angles, streaming velocity and normal projection of a point in
 * radiative-transfer phase space, and evaluates scattering phase functions. createRTEManager
 * builds the manager of one layout, lets it fill its table from coordinate name to (part,
 * component), and only then derives angleMode and phiMode from that table. The layouts' formulas
 * read coordinates through the table, with mu as the stored angle and theta computed from it. Bad
 * input ends in QB_FATAL, which several functions without a closing return rely on not to come
 * back. The scattering step only looks at which phase functions a manager holds and prints a
 * notice, guarded by a static flag.
 */
#include "physics/rte/rteauxfunctions.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <boost/math/special_functions/legendre.hpp>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/processstate.h"

namespace qb {

// ---------------------------------------------------------------------------------------------
// Phase functions

double legendreValue(int l, double x) {
  // The exception that boost throws for a bad argument becomes a fatal stop here, so a caller gets
  // either a value or no return at all.
  try {
    return boost::math::legendre_p(l, x);
  } catch (const std::exception&) {
    // A domain error (x outside [-1, 1]) or an overflow.
    std::ostringstream text;
    // Seventeen digits tell an argument just past the limit from the limit itself:
    // 1.0000000000000002 would print as 1 with the default six digits.
    text.precision(17);
    text << "Legendre polynomial of degree " << l << " cannot be evaluated at " << x << "\n";
    QB_FATAL(text.str());
  }
}

double NonePhase::getPhaseAxisym(double, double) const { return 0.0; }
double NonePhase::getPhase(double, double, double, double) const { return 0.0; }

// This is getPhase averaged over the azimuth difference, where the squared scattering cosine has
// the mean mu2 * mup2 + (1 - mu2) * (1 - mup2) / 2, so the two forms must change together. For mu
// = muPrime = 1 both give 1.5: 0.375 * (3 + 3 - 1 - 1) here and 0.75 * (1 + 1) there.
double RayleighPhase::getPhaseAxisym(double mu, double muPrime) const {
  const double mu2 = mu * mu, mup2 = muPrime * muPrime;
  return 0.375 * (3.0 * mu2 * mup2 + 3.0 - mu2 - mup2);
}

double RayleighPhase::getPhase(double theta, double thetaPrime, double phi, double phiPrime) const {
  // Cosine of the angle between the two directions. Only the difference of the azimuths enters, so
  // neither has to be reduced to a fixed range.
  const double cosScatter = std::sin(theta) * std::sin(thetaPrime) * std::cos(phi - phiPrime) +
                            std::cos(theta) * std::cos(thetaPrime);
  return 0.75 * (1.0 + cosScatter * cosScatter);
}

// Both cosines reach legendreValue unclamped, so even a rounding error past 1 stops. At mu =
// muPrime = 1 each polynomial is 1 and the result is the plain sum of the coefficients, 5.48726.
double LegendrePoly::getPhaseAxisym(double mu, double muPrime) const {
  double sum = 0.0;
  for (int i = 0; i < kAxisymTerms; ++i)
    sum += kAxisymCoefficients[i] * legendreValue(i, mu) * legendreValue(i, muPrime);
  return sum;
}

// With P0 = 1 and P1(x) = x the two terms come to 1 + 2 * mu * muPrime * a * aPrime; both polar
// angles 0 and both azimuths pi give 3. Azimuths counted from 0 to 2 pi do not fit: 1.5 pi makes a
// = 1.5, which legendreValue refuses.
double LegendrePoly::getPhase(double theta, double thetaPrime, double phi, double phiPrime) const {
  const double mu = std::cos(theta), muPrime = std::cos(thetaPrime);
  const double a = phi / M_PI, aPrime = phiPrime / M_PI;
  double sum = 0.0;
  for (int i = 0; i < kFullTerms; ++i)
    sum += kFullCoefficients[i] * legendreValue(i, mu) * legendreValue(i, muPrime) *
           legendreValue(i, a) * legendreValue(i, aPrime);
  return sum;
}

double ExactPhase::getPhaseAxisym(double, double) const { return 1.0; }
double ExactPhase::getPhase(double, double, double, double) const { return 1.0; }

std::unique_ptr<PhaseFunction> createPhaseFunction(int type) {
  switch (type) {
  case rtePhase_none:
    return std::make_unique<NonePhase>();
  case rtePhase_rayleigh:
    return std::make_unique<RayleighPhase>();
  case rtePhase_legendre:
    return std::make_unique<LegendrePoly>();
  case rtePhase_exact:
    return std::make_unique<ExactPhase>();
  default:
    QB_FATAL("wrong phase type!\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Managers: common operations

namespace {

// Rounding of mu beyond [-1, 1] that getTheta still accepts.
constexpr double kMuRoundingTolerance = 1.0e-12;
// Smallest radius by which a velocity is divided.
constexpr double kMinRadius = 1.0e-9;

// The condition tests part before it indexes with it, and relies on short-circuiting for that. An
// unmapped name carries -1, which the cast would turn into a huge index, so callers have to rule
// that case out first.
double coordinateAt(const PhaseSpaceParts& p, int part, int comp) {
  QB_DEBUG_CHECK(part >= 0 && static_cast<std::size_t>(part) < p.size() && comp >= 0 &&
                     static_cast<std::size_t>(comp) < p[static_cast<std::size_t>(part)].size(),
                 "phase-space point lacks a mapped coordinate\n");
  return p[static_cast<std::size_t>(part)][static_cast<std::size_t>(comp)];
}

double normalComponent(const VECTOR& n, int i) {
  QB_DEBUG_CHECK(i < n.extent(0), "normal has fewer components than the projection reads\n");
  return n(i);
}

} // namespace

// The value -1 marks a name as unmapped, which isMapped and getCoordinate test for. The layout's
// own entries cannot be filled in here, because a virtual call from a base constructor does not
// reach the derived class.
RTE_Manager::RTE_Manager() {
  for (int i = 0; i < rteCrd_count; ++i) {
    coordPart[i] = -1;
    coordComp[i] = -1;
  }
}

RTE_Manager::~RTE_Manager() = default;

void RTE_Manager::mapCoordinate(int nameIndex, int part, int comp) {
  coordPart[nameIndex] = part;
  coordComp[nameIndex] = comp;
}

void RTE_Manager::getSpatialPosition3D(const std::vector<double>&, std::vector<double>&) const {
  QB_FATAL("implement this function!\n");
}

bool RTE_Manager::temperatureFromIntensity(double, double, double&, double&, bool) const {
  return false;
}

bool RTE_Manager::pointQuery() const { return false; }

double RTE_Manager::getAngularWeight(const newMesh::CellH&, const ptCoords&) const { return 1.0; }

double RTE_Manager::getCoordinate(const PhaseSpaceParts& p, int nameIndex) const {
  QB_DEBUG_CHECK(nameIndex >= 0 && nameIndex < rteCrd_count, "phase-space coordinate name out of range\n");
  // Refused before the table is read: the six layouts map mu and not theta, so a lookup of theta
  // would otherwise answer 0 without any sign of the mistake.
  if (nameIndex == rteCrd_theta || nameIndex == rteCrd_mu)
    QB_FATAL("Should directly call the functions that compute theta and mu\n");
  if (coordPart[nameIndex] < 0) return 0.0;
  return coordinateAt(p, coordPart[nameIndex], coordComp[nameIndex]);
}

// Depends on angleMode having been set by createRTEManager. While it is 0, mu is 1 and getTheta
// answers 0, which agree with each other. A stored mu is handed out as it is, without the range
// test that getTheta applies.
double RTE_Manager::getMu(const PhaseSpaceParts& p) const {
  if (angleMode == 1) return std::cos(coordinateAt(p, coordPart[rteCrd_theta], coordComp[rteCrd_theta]));
  if (angleMode == 2) return coordinateAt(p, coordPart[rteCrd_mu], coordComp[rteCrd_mu]);
  return 1.0;
}

double RTE_Manager::getTheta(const PhaseSpaceParts& p) const {
  if (angleMode == 1) return coordinateAt(p, coordPart[rteCrd_theta], coordComp[rteCrd_theta]);
  if (angleMode != 2) return 0.0;
  double mu = coordinateAt(p, coordPart[rteCrd_mu], coordComp[rteCrd_mu]);
  // Both comparisons are written negated so that a NaN also enters the branch and stops, instead
  // of passing on into acos.
  if (!(mu >= -1.0 && mu <= 1.0)) {
    if (!(std::fabs(mu) <= 1.0 + kMuRoundingTolerance)) {
      std::ostringstream text;
      text.precision(17);
      text << "direction cosine mu = " << mu << " lies outside [-1, 1]\n";
      QB_FATAL(text.str());
    }
    // acos of a value just past 1 would be NaN. A mu of 1 + 1e-13 becomes 1 here and gives theta
    // 0, while 1 + 1e-9 has already stopped above.
    mu = mu > 0.0 ? 1.0 : -1.0;
  }
  return std::acos(mu);
}

// The returned count and the size of parts differ as soon as a spatial coordinate moves: rzthphi
// fills three entries, two of them in part 0, so the answer is 3 and parts holds the single value
// 1.
int RTE_Manager::getVelocityParts(const PhaseSpaceParts& p, int componentIndex,
                                  std::vector<VelocityEntry>& entries,
                                  std::vector<int>& parts) const {
  getStreamingVelocity(p, componentIndex, entries);
  parts.clear();
  for (const VelocityEntry& e : entries)
    if (e.part != 0) parts.push_back(e.part);
  return static_cast<int>(entries.size());
}

double RTE_Manager::radiusForVelocity(const PhaseSpaceParts& p) const {
  const double r = getCoordinate(p, rteCrd_r);
  // The negated test also stops on NaN, and on a layout that does not map r, since getCoordinate
  // answers 0 there.
  if (!(r >= kMinRadius)) QB_FATAL("r is too small or less then 0!\n");
  return r;
}

// ---------------------------------------------------------------------------------------------
// The six layouts

void RTE_Manager_xyzthphi::setCoordinateIndices() {
  // Mapping mu rather than theta is what makes createRTEManager choose angleMode 2. Space is part
  // 0, phi part 1 and mu part 2; in the layouts without phi, mu moves up to part 1.
  mapCoordinate(rteCrd_x, 0, 0);
  mapCoordinate(rteCrd_y, 0, 1);
  mapCoordinate(rteCrd_z, 0, 2);
  mapCoordinate(rteCrd_phi, 1, 0);
  mapCoordinate(rteCrd_mu, 2, 0);
}

void RTE_Manager_xyzthphi::getSpatialPosition3D(const std::vector<double>& s,
                                                std::vector<double>& out) const {
  QB_CHECK(s.size() >= 3, "spatial position needs three coordinates\n");
  out = {s[0], s[1], s[2]};
}

// The velocity is the unit direction vector, and only spatial coordinates move: in Cartesian axes
// the angles of a straight ray stay constant. theta = pi/2 with phi = 0 gives (1, 0, 0) up to
// rounding.
void RTE_Manager_xyzthphi::getStreamingVelocity(const PhaseSpaceParts& p, int,
                                                std::vector<VelocityEntry>& out) const {
  const double theta = getTheta(p), phi = getCoordinate(p, rteCrd_phi);
  const double st = std::sin(theta);
  out.resize(3);
  out[0] = {st * std::cos(phi), 0, 0};
  out[1] = {st * std::sin(phi), 0, 1};
  out[2] = {std::cos(theta), 0, 2};
}

double RTE_Manager_xyzthphi::directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const {
  // Only k = 0 is projected here, so a normal given whole (k = -1) also answers 0, unlike in
  // rzthphi, rzth and zth.
  if (k != 0) return 0.0;
  const double theta = getTheta(p), phi = getCoordinate(p, rteCrd_phi);
  const double st = std::sin(theta);
  return st * std::cos(phi) * normalComponent(n, 0) + st * std::sin(phi) * normalComponent(n, 1) +
         std::cos(theta) * normalComponent(n, 2);
}

void RTE_Manager_xythphi::setCoordinateIndices() {
  mapCoordinate(rteCrd_x, 0, 0);
  mapCoordinate(rteCrd_y, 0, 1);
  mapCoordinate(rteCrd_phi, 1, 0);
  mapCoordinate(rteCrd_mu, 2, 0);
}

void RTE_Manager_xythphi::getSpatialPosition3D(const std::vector<double>& s,
                                               std::vector<double>& out) const {
  QB_CHECK(s.size() >= 2, "spatial position needs two coordinates\n");
  out = {s[0], s[1], 0.0};
}

// The z component cos(theta) has no coordinate to move and is left out, so the vector has length
// sin(theta): mu = 0.6 and phi = 0 give (0.8, 0).
void RTE_Manager_xythphi::getStreamingVelocity(const PhaseSpaceParts& p, int,
                                               std::vector<VelocityEntry>& out) const {
  const double st = std::sin(getTheta(p)), phi = getCoordinate(p, rteCrd_phi);
  out.resize(2);
  out[0] = {st * std::cos(phi), 0, 0};
  out[1] = {st * std::sin(phi), 0, 1};
}

double RTE_Manager_xythphi::directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const {
  if (k != 0) return 0.0;
  const double st = std::sin(getTheta(p)), phi = getCoordinate(p, rteCrd_phi);
  return st * std::cos(phi) * normalComponent(n, 0) + st * std::sin(phi) * normalComponent(n, 1);
}

void RTE_Manager_rzthphi::setCoordinateIndices() {
  mapCoordinate(rteCrd_r, 0, 0);
  mapCoordinate(rteCrd_z, 0, 1);
  mapCoordinate(rteCrd_phi, 1, 0);
  mapCoordinate(rteCrd_mu, 2, 0);
}

// Besides r and z, the ray changes phi, because the local radial axis turns as the point moves.
// For r = 2, mu = 0 and phi = pi/2 the entries are about 0, 0 and -0.5, the last one in part 1.
void RTE_Manager_rzthphi::getStreamingVelocity(const PhaseSpaceParts& p, int,
                                               std::vector<VelocityEntry>& out) const {
  // Fetched first, so that too small a radius stops before the division in the third entry.
  const double r = radiusForVelocity(p);
  const double st = std::sin(getTheta(p)), phi = getCoordinate(p, rteCrd_phi);
  out.resize(3);
  out[0] = {st * std::cos(phi), 0, 0};
  out[1] = {getMu(p), 0, 1};
  out[2] = {-st * std::sin(phi) / r, 1, 0};
}

// The layouts whose projection reads only a spatial normal (rzthphi, rzth, zth): a normal that lies
// in an angular part alone has no spatial component, so its projection is 0. Reading that part's
// normal as if it were spatial would take an angle's component for r and read past its end.
double RTE_Manager_rzthphi::directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const {
  if (k > 0) return 0.0;
  const double st = std::sin(getTheta(p)), phi = getCoordinate(p, rteCrd_phi);
  return st * std::cos(phi) * normalComponent(n, 0) + getMu(p) * normalComponent(n, 1);
}

void RTE_Manager_zth::setCoordinateIndices() {
  mapCoordinate(rteCrd_z, 0, 0);
  mapCoordinate(rteCrd_mu, 1, 0);
}

void RTE_Manager_zth::getSpatialPosition3D(const std::vector<double>& s,
                                           std::vector<double>& out) const {
  QB_CHECK(!s.empty(), "spatial position needs one coordinate\n");
  out = {s[0], 0.0, 0.0};
}

void RTE_Manager_zth::getStreamingVelocity(const PhaseSpaceParts& p, int,
                                           std::vector<VelocityEntry>& out) const {
  out.resize(1);
  out[0] = {getMu(p), 0, 0};
}

double RTE_Manager_zth::directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const {
  if (k > 0) return 0.0;
  // The spatial part comes first in a normal given whole, so component 0 is the z component for k
  // = -1 as well as for k = 0.
  return getMu(p) * normalComponent(n, 0);
}

void RTE_Manager_rzth::setCoordinateIndices() {
  mapCoordinate(rteCrd_r, 0, 0);
  mapCoordinate(rteCrd_z, 0, 1);
  mapCoordinate(rteCrd_mu, 1, 0);
}

// Without phi as a coordinate the radial entry is the full sin(theta), which is not negative for
// theta in [0, pi]. Nothing is divided by r, so r = 0 is accepted. A mu of 0.6 gives (0.8, 0.6).
void RTE_Manager_rzth::getStreamingVelocity(const PhaseSpaceParts& p, int,
                                            std::vector<VelocityEntry>& out) const {
  out.resize(2);
  out[0] = {std::sin(getTheta(p)), 0, 0};
  out[1] = {getMu(p), 0, 1};
}

double RTE_Manager_rzth::directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const {
  if (k > 0) return 0.0;
  return std::sin(getTheta(p)) * normalComponent(n, 0) + getMu(p) * normalComponent(n, 1);
}

void RTE_Manager_rthphi::setCoordinateIndices() {
  mapCoordinate(rteCrd_r, 0, 0);
  mapCoordinate(rteCrd_phi, 1, 0);
  mapCoordinate(rteCrd_mu, 2, 0);
}

void RTE_Manager_rthphi::getSpatialPosition3D(const std::vector<double>& s,
                                              std::vector<double>& out) const {
  QB_CHECK(!s.empty(), "spatial position needs one coordinate\n");
  out = {s[0], 0.0, 0.0};
}

void RTE_Manager_rthphi::getStreamingVelocity(const PhaseSpaceParts& p, int,
                                              std::vector<VelocityEntry>& out) const {
  const double r = radiusForVelocity(p);
  const double st = std::sin(getTheta(p)), phi = getCoordinate(p, rteCrd_phi);
  out.resize(2);
  out[0] = {st * std::cos(phi), 0, 0};
  out[1] = {-st * std::sin(phi) / r, 1, 0};
}

double RTE_Manager_rthphi::directionDot(const PhaseSpaceParts& p, const VECTOR& n, int k) const {
  // Part 1 is projected too, because phi moves along the ray here. Part 2 (mu) has no velocity
  // entry and gives 0, as does k = -1.
  if (k != 0 && k != 1) return 0.0;
  const double st = std::sin(getTheta(p)), phi = getCoordinate(p, rteCrd_phi);
  if (k == 0) return st * std::cos(phi) * normalComponent(n, 0);
  // For k = 1 the normal is the one within the phi part, so its component 0 belongs to phi and is
  // paired with the phi entry of the velocity.
  return -(st * std::sin(phi) / getCoordinate(p, rteCrd_r)) * normalComponent(n, 0);
}

// Solves Planck's law for the temperature: T = C2 / (lambda * ln(1 + C1 / (lambda^5 * I))).
// Intensity and lambda must both be above 0, which is not tested. With lambda = 1e-6 and intensity
// = 1.19e14, c is 2 and T is about 20775 K.
bool RTE_Manager_rthphi::temperatureFromIntensity(double intensity, double lambda,
                                                  double& temperature, double& dTdI,
                                                  bool wantDerivative) const {
  // Radiation constants of Planck's law in wavelength form (W m^2 / sr and m K).
  constexpr double C1 = 1.19e-16, C2 = 0.0144;
  const double lambda5 = std::pow(lambda, 5);
  const double c = 1.0 + C1 / (lambda5 * intensity);
  const double logc = std::log(c);
  temperature = C2 / (lambda * logc);
  // The factor 1.7136e-18 is C1 * C2 multiplied out, so a change to either constant has to be
  // carried over to it. Without wantDerivative, dTdI keeps its old value.
  if (wantDerivative)
    dTdI = 1.7136e-18 / (logc * logc * lambda5 * lambda * intensity * intensity * c);
  return true;
}

double RTE_Manager_rthphi::getAngularWeight(const newMesh::CellH&, const ptCoords&) const {
  QB_FATAL("angular weight of the rthphi layout is not defined\n");
}

std::unique_ptr<RTE_Manager> createRTEManager(int code) {
  std::unique_ptr<RTE_Manager> m;
  switch (code) {
  case rteMode_xyzthphi:
    m = std::make_unique<RTE_Manager_xyzthphi>();
    break;
  case rteMode_xythphi:
    m = std::make_unique<RTE_Manager_xythphi>();
    break;
  case rteMode_rzthphi:
    m = std::make_unique<RTE_Manager_rzthphi>();
    // Set for the two layouts whose velocity divides by r; rzth has a radius as well but does not
    // divide by it.
    m->radialFlag = true;
    break;
  case rteMode_zth:
    m = std::make_unique<RTE_Manager_zth>();
    break;
  case rteMode_rzth:
    m = std::make_unique<RTE_Manager_rzth>();
    break;
  case rteMode_rthphi:
    m = std::make_unique<RTE_Manager_rthphi>();
    m->radialFlag = true;
    break;
  default:
    QB_FATAL("Wrong RTE Mode\n");
  }
  // Has to come before the isMapped tests, which would otherwise find each name unmapped and leave
  // angleMode at 0.
  m->setCoordinateIndices();
  // The six layouts take the second branch, with phiMode 1 where phi is mapped and 0 for zth and
  // rzth. The first branch serves a layout that maps theta, the last one a layout with no polar
  // angle.
  if (m->isMapped(rteCrd_theta)) {
    m->angleMode = 1;
    m->phiMode = m->isMapped(rteCrd_phi) ? 1 : 0;
  } else if (m->isMapped(rteCrd_mu)) {
    m->angleMode = 2;
    m->phiMode = m->isMapped(rteCrd_phi) ? 1 : 0;
  } else {
    m->angleMode = 0;
    m->phiMode = 2;
  }
  m->rteModeCode = code;
  return m;
}

// Names must match whole and in lower case; a prefix such as "rzth" selects its own layout and not
// rzthphi.
void readRTEMode(const std::string& name, int& code) {
  if (name == "xyzthphi")
    code = rteMode_xyzthphi;
  else if (name == "xythphi")
    code = rteMode_xythphi;
  else if (name == "rzthphi")
    code = rteMode_rzthphi;
  else if (name == "rzth")
    code = rteMode_rzth;
  else if (name == "zth")
    code = rteMode_zth;
  else if (name == "rthphi")
    code = rteMode_rthphi;
  else
    QB_FATAL("Wrong RTE mode input in subconfig file.\n");
}

void getRTECrdName(int code, std::string& out) {
  switch (code) {
  case 0:
    out = "rtex_car";
    return;
  case 1:
    out = "rtex_cyl";
    return;
  case 2:
    out = "rtex_sph";
    return;
  default:
    QB_FATAL("invalid dat\n");
  }
}

std::istream& readRTECrd(std::istream& in, int& code) {
  // The end of the input echoes the buffer and stops as a failed typed read does.
  const std::string token = readValueOrFatal<std::string>(in);
  // The names are taken from getRTECrdName, so reading and writing share one table. A further name
  // needs a case there and a higher bound here, since a code past the last one stops.
  for (int c = 0; c < 3; ++c) {
    std::string name;
    getRTECrdName(c, name);
    if (token == name) {
      code = c;
      return in;
    }
  }
  console() << token << "\n";
  QB_FATAL("invalid input parameter\n");
}

// ---------------------------------------------------------------------------------------------
// The scattering step

namespace {

// Returns a reference, so the scattering step and the reset write the same flag that the query
// reads.
bool& scatteringNoticeGiven() {
  static bool given = false;
  return given;
}

// Entries with a null pointer are skipped. ExactPhase counts as scattering although its value is
// constant; NonePhase is the one type that does not.
bool holdsScattering(const std::map<GPDescriptor, std::unique_ptr<PhaseFunction>>& functions) {
  for (const auto& entry : functions)
    if (entry.second && entry.second->phaseType != rtePhase_none) return true;
  return false;
}

} // namespace

bool addPhaseFunctionContribution(const RTE_Manager& manager, bool) {
  // The flag is tested first, so the maps are no longer searched once the notice is out. Both maps
  // are searched whichever pass is running.
  if (!scatteringNoticeGiven() && (holdsScattering(manager.interiorPhaseFunctions) ||
                                   holdsScattering(manager.boundaryPhaseFunctions))) {
    scatteringNoticeGiven() = true;
    std::cerr << "radiative transfer: scattering phase functions are given, but scattering is not "
                 "assembled\n";
  }
  return true;
}

bool phaseFunctionNoticeGiven() { return scatteringNoticeGiven(); }

// The flag is static and outlives a run; without this reset, a second run in the same process
// would get no notice.
void resetPhaseFunctionNotice() { scatteringNoticeGiven() = false; }

namespace {
// Per run: the notice is given once in every run.
const StateResetRegistrar kPhaseNoticeReset("radiative-transfer scattering notice",
                                            StateScope::PerRun, &resetPhaseFunctionNotice);
} // namespace

}  // namespace qb

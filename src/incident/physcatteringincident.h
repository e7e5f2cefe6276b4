// The incident-wave configuration of a scattering problem: a sample of three regions along the
// direction of propagation (0 left, 1 centre, 2 right), the wave's direction and mode, its
// frequency band, its spatial profile across the propagation and its time signal, the regions'
// materials and descriptors, the domain shape, fracture interfaces and an optional projectile
// load. The block reader, the evaluation, the set-up and the frequency-domain and sampling
// operations live beside this header, one file each.
#pragma once

#include <array>
#include <complex>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "functions/fouriersimple1d.h"
#include "numerics/phyauxiliaryclasses.h"

namespace qb {

class PhyConfig;
class InterfaceFieldExtractor;

// Boundary kind on the sides parallel to the propagation.
enum sideBCT : int { sbc_sym = 0, sbc_periodic = 1, sbc_finiteZeroNeumann = 2, sbc_finiteZeroDirichlet = 3 };
// How the sample transit time enters the final time.
enum waveTimeModeT : int { wtm_ignore = 0, wtm_add2FT = 1, wtm_considerMaxT = 2 };
enum incidentMaterialT : int {
  im_general = 0, im_silicone, im_n_rubber, im_ld_polyethylene, im_nylon, im_u_formaldehyde,
  im_lead, im_torvane_matrix, im_olm_mortar, im_SIZE
};
enum funTypeT : int { fun_const = 0, fun_gauss = 1, fun_cos = 2, fun_sin = 3, fun_SIZE };
enum normalizationT : int {
  nrm_specified = 0, nrm_make_int1 = 1, nrm_make_ave1 = 2, nrm_make_L2norm1 = 3, nrm_SIZE
};

// Names of the enumerations; a value outside the list prints "dat\t<value>" and stops.
std::string sideBCName(sideBCT value);
std::string incidentMaterialName(incidentMaterialT value);
std::string funTypeName(funTypeT value);
std::string normalizationName(normalizationT value);
// The first value whose name equals the word; none stops with "invalid type".
sideBCT parseSideBC(const std::string& word);
incidentMaterialT parseIncidentMaterial(const std::string& word);
funTypeT parseFunType(const std::string& word);
normalizationT parseNormalization(const std::string& word);

std::istream& operator>>(std::istream& in, sideBCT& value);
std::istream& operator>>(std::istream& in, incidentMaterialT& value);
std::istream& operator>>(std::istream& in, funTypeT& value);
std::istream& operator>>(std::istream& in, normalizationT& value);
// "ignore", "add2FT", "considerMaxT"; another word is echoed and stops.
std::istream& operator>>(std::istream& in, waveTimeModeT& value);
std::ostream& operator<<(std::ostream& out, normalizationT value);

// Young's modulus, density and Poisson's ratio of a named material; "general" and other values stop
// with "Invalid material".
void setNamedMaterialProps(incidentMaterialT type, double& youngsModulus, double& density,
                           double& poissonRatio);

// The material of interior cells of one descriptor flag.
struct interiorMatProps {
  incidentMaterialT type = im_general;
  double youngsModulus = 1.0;
  double density = 1.0;
  double poissonRatio = 0.3;
  double damping = 0.0;
};

// The overall shape of the domain: a box of numSegs segments per direction.
struct OverallShape {
  int dimension = 2;
  std::array<int, 3> numSegs{{1, 1, 1}};
  std::array<double, 3> minVs{{-1.0, -1.0, -1.0}};
  std::array<double, 3> maxVs{{-1.0, -1.0, -1.0}};
  std::array<double, 3> delVs{{2.0, 2.0, 2.0}};
  std::array<double, 3> delSegs{{2.0, 2.0, 2.0}};
  int totalSegs = 1;
  // Boundary kind at the low end (0, facet normal n_x < 0) and the high end (1) of the propagation
  // direction.
  std::array<bcTypeT, 2> endSidesBCType{{bc_Transmitting, bc_Transmitting}};
  // The incident wave enters at the low end, at the high end.
  std::array<bool, 2> hasIncidentWave{{false, false}};
  // Per end: the directions other than the propagation one are traction-free (what the layered
  // mesh writer writes and the solid physics assumes).
  std::array<bool, 2> otherDirsAretractionFree{{true, true}};
  bool shapeRead = false;

  // Points and weights of a composite rule on the face normal to normalAxis (its low side when
  // minSide); returns the number of points.
  int faceQuadrature(int normalAxis, bool minSide, int refinement, int order,
                     std::vector<std::array<double, 3>>& points, std::vector<double>& weights) const;
  // Regions (in-plane grid cells) of a face normal to normalAxis, and the region of a point.
  int regionCount(int normalAxis) const;
  int regionIndex(int normalAxis, const std::array<double, 3>& x) const;
  bool isRead() const { return shapeRead; }
};
std::istream& operator>>(std::istream& in, OverallShape& shape);

// The profile of the incident wave along one transverse direction.
struct Spatial1DirVariationFunction {
  funTypeT funType = fun_const;
  normalizationT normalizationType = nrm_specified;
  double B = 1.0;
  double x0 = 0.0;
  double spatialFunctionFactor = 1.0;
  std::vector<double> paras = std::vector<double>(5, 0.0);
  std::vector<int> flags = std::vector<int>(5, 0);
  bool hasB = false, hasParas = false, hasFlags = false;

  // Integral of the shape over its reference width (gauss: sqrt(pi) p0 erf(1/p0), else 1).
  double shapeIntegral() const;
  // Takes the width when it is positive and rescales the factor by the normalisation; returns B.
  double setWidthAndNormalize(double width);
  // The direction's value at the transverse coordinate s.
  double value(double s) const;
};
std::istream& operator>>(std::istream& in, Spatial1DirVariationFunction& f);

// The product of the directional profiles over the transverse directions.
struct SpatialAllDirsVariationFunction {
  int inPlaneDimension = 0;
  bool allDimensionsTheSame = true;
  std::vector<Spatial1DirVariationFunction> directionalFunctions =
      std::vector<Spatial1DirVariationFunction>(1);
  bool inPlaneDimensionRead = false;

  // The spatial factor at the transverse coordinates y.
  double value(const std::vector<double>& y) const;
  // The same at the transverse coordinates space(1), space(2), ... of a point (a slice of any
  // stride); reads them in place.
  double valueAtPoint(const VECTOR& space) const;
  // The profile holds a function for every transverse direction it uses.
  bool hasFunctionsForAllDirections() const {
    return allDimensionsTheSame || static_cast<int>(directionalFunctions.size()) >= inPlaneDimension;
  }
};
std::istream& operator>>(std::istream& in, SpatialAllDirsVariationFunction& f);

// The space-time incident function: spatial profile times time signal.
struct SpaceTimeIndicentFunction {
  SpatialAllDirsVariationFunction spatialFunction;
  Fouriersimple1d timeVariation;
  int general_time_load_number = -1;
  int general_space_load_number = -1;

  double value(const VECTOR& space, double t) const;
  // Every directional function is constant (also when there is none).
  bool isSpatiallyConstant() const;
};
std::istream& operator>>(std::istream& in, SpaceTimeIndicentFunction& f);

class IncidentWaveC {
public:
  explicit IncidentWaveC(PhyConfig* runConfigIn = nullptr);
  IncidentWaveC(const IncidentWaveC&) = delete;
  IncidentWaveC& operator=(const IncidentWaveC&) = delete;
  virtual ~IncidentWaveC() = default;

  // Stores the run configuration and gives the members their defaults; leaves phyConfigName,
  // o_shape, spacetime_incidentFunction, the material map, the fracture and projectile lists and
  // tValsAdditional as they are.
  void setDefaults(PhyConfig* runConfigIn);
  // Reads one block (positioned before its "{") and derives what the block implies.
  void read(std::istream& in);

  // ---- evaluation ----
  // The incident function at a point and time; first and second are the two field quantities that
  // carry it (velocity and stress of a solid, H and E of electromagnetics) and the components they
  // belong to. Reads the coordinates in place and allocates nothing.
  double getIncidentValue(const VECTOR& space, double t, double& first, double& second,
                          int& firstComponent, int& secondComponent) const;
  // The fracture interface of an interface descriptor, or -1.
  int fractureInterfaceIndex(const GPDescriptor& d) const;

  // ---- set-up ----
  // The complete set-up from a stream (the driver passes no run configuration, 0, 1, 0.01, false).
  void setUp(std::istream& in, PhyConfig* runConfigIn, double& wLow, double& wHigh, double& wTol,
             bool withFrequencies);
  // The first part (defaults, read, time window, signal) and the rest (region materials again
  // when they come from the run, the geometry file), as a sub-configuration calls them.
  void setUpForSubConfig(std::istream& in, PhyConfig* runConfigIn, double& wLow, double& wHigh,
                         double& wTol, bool withFrequencies);
  void finishSetUp();
  void computeRegionMaterials();
  void computeTimeWindow();
  void prepareSignal(double& wLow, double& wHigh, double& wTol, bool withFrequencies);
  void writeInitialMeshGeometry();
  void writeFinalTimeCalculation();

  // ---- frequency domain ----
  void regionFrequencyMaterial(std::complex<double>& eps, std::complex<double>& mu,
                               std::complex<double>& z, std::complex<double>& cOut, double omega,
                               int region, int component) const;
  void setRetrievalOutputs(std::complex<double> eps, std::complex<double> mu,
                           std::complex<double>& paraA, std::complex<double>& paraB) const;
  // Reference amplitudes of the load-like and kinematic quantities at omega; frequencyIndex
  // addresses the tabulated spectrum of a sampled signal.
  void incidentAmplitudes(int frequencyIndex, double omega, std::complex<double>& kinematic,
                          std::complex<double>& load) const;
  // intfBulkPP 0: interface, 1: bulk.
  double projectionLength(int intfBulkPP, int index) const;
  double maxRegionWaveSpeed(int intfBulkPP) const;

  // ---- reflection/transmission ----
  // Fills the extractor's value groups for this physics (spaceDim: the interface dimension plus
  // 1), marks the incident direction in incidentDirections and sets o_shape.dimension.
  void selectExtractorComponents(int spaceDim, InterfaceFieldExtractor& extractor);

  std::string phyConfigName;
  std::string outputRootFolder = "none";
  std::string inputMeshName = "none";
  std::string inputMeshNameWOExt = "none";
  std::string meshnameWOExtWOsize = "none";
  OverallShape o_shape;
  SpaceTimeIndicentFunction spacetime_incidentFunction;
  waveDirT waveDir = wd_right;
  int waveDirSign = 1;
  int incidentSide = 0;
  int transmittedSide = 2;
  int impedanceSign = -1;
  double W = -1.0;
  double B0 = 1.0;
  double B1 = 1.0;
  double LleftFactor = 1.0;
  double LrightFactor = 1.0;
  double finalTimeFactor = 1.0;
  int freqRangeInput = 0;
  double wmin = -1.0;
  double wmax = -1.0;
  double sigma = 0.0;
  double w0 = -1.0;
  double n = 0.0;
  double alpha = 0.5;
  double tol_energyFraction = 1e-5;
  int useConfig2SetZcKrho = -1;
  PhyConfig* runConfig = nullptr;  // not owned; may be null
  physicsT ft = pt_no;
  bool sigmaLoad = true;
  int wmode = 0;
  int sideBC = sbc_sym;
  bool makeUnitCellHomog = false;
  // Kind of region input last accepted: 1 Z or c, 2 K or eps, 3 E or nu.
  int matPropsInput = 0;
  // Per region and wave mode.
  using RegionTable = std::array<std::array<double, 3>, 3>;
  RegionTable Z{{{{1.0, 1.0, 1.0}}, {{1.0, 1.0, 1.0}}, {{-1.0, -1.0, -1.0}}}};
  RegionTable c = Z;
  RegionTable K = Z;
  RegionTable rho = Z;
  // Per region.
  std::array<double, 3> E{{-1.0, -1.0, -1.0}};
  std::array<double, 3> nu{{-1.0, -1.0, -1.0}};
  int pm = 1;
  std::vector<double> lossPara = std::vector<double>(3, 0.0);
  std::array<bool, 3> lossActive{{false, false, false}};
  std::map<int, interiorMatProps> interiorMatDesc2Props;
  bool hasInteriorMatDesc2Props = false;
  std::string initialOutputMeshNameBase = "scatteringMesh";
  std::string basePolyName = "none";
  // Interior cells of regions 0, 1, 2 (1001 ... 1003), edges left, left-centre, centre-right,
  // right (2001 ... 2004), bottom (3001 ...) and top (4001 ...).
  std::array<GPDescriptor, 3> interiorFlags;
  std::array<GPDescriptor, 4> inBetweenEdgeFlags;
  std::array<GPDescriptor, 3> bottomFlags;
  std::array<GPDescriptor, 3> topFlags;
  double finalTime = 0.0;
  waveTimeModeT wtm = wtm_add2FT;
  double waveTimeBaseFactor = 1.0;
  double cCenter = -1.0;
  double ZCenter = -1.0;
  std::vector<std::vector<double>> fractureParas;
  std::vector<std::vector<int>> fractureFlags;
  std::vector<GPDescriptorSet> fractureDescriptorSets;
  int numFractureInterfaces = 0;
  bool fractureAllInterfaces = true;
  bool hasInterfaceFracture = false;
  bool useInterfaceFracture = false;
  double delT = 0.0;
  ValsBlock tValsAdditional;
  bool hasProjectile = false;
  bool hasProjectileVel = false;
  bool hasProjectileTracStar = false;
  std::vector<double> projectileVel;
  std::vector<double> projectileTracStar;

  // ---- what the set-up sets ----
  double crossSectionArea = 1.0;
  std::array<double, 3> regionLoadFactor{{1.0, 1.0, 1.0}};
  double lengthLeft = 0.0;
  double lengthRight = 0.0;
  double energyTolerance = -1.0;
  double t0 = 0.0;
  ValsBlock tValsFinal;
  int numT = 0;
  // Kept by computeTimeWindow for the final-time file: reflection coefficient, transit-time
  // factor, centre transit time and added transit time (-1 when the signal is not a Gaussian
  // sine).
  double refCoef = -1.0, twFactor = -1.0, twBase = -1.0, tw = -1.0;
  // The field-component selection of the reflection/transmission evaluation.
  std::array<bool, 3> incidentDirections{{false, false, false}};

  // ---- what a sub-configuration reads (no block key sets them) ----
  // The region descriptors appended to the sub-configuration's descriptors (the interior flags).
  std::vector<GPDescriptor> regionDescriptors;
  // The descriptor that the run's cell-descriptor set receives, and the side code of its mode.
  int selectedDescriptorIndex = 0;
  int sideCode = 0;
  // The post-solution parameter handed to the sub-configuration's operations (negative: none).
  double postSolutionParameter = -1.0;
  // Applied after the material database; marks the sub-configuration nonlinear.
  bool applyLate = false;
  bool nonlinear = false;

  // The facet field values read these: a disabled wave corrects no interface side; kind 4 also
  // corrects the time derivatives (and their star values) in the post-solution stage.
  bool incidentDisabled = false;
  int incidentKind = 0;
};

}  // namespace qb

namespace qb {

// Start-up of the incident-wave library: how the records that sub-configurations own are
// released, and the incident-wave operations the sub-configuration calls.
void registerIncidentWave();

}  // namespace qb

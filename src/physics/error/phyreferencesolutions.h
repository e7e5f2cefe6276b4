// Reference (exact) solution settings of a sub-configuration, with their text blocks, and the
// comparison and norm switches of the post-processing.
//
// The reference-solution blocks are plain whitespace-separated words without comments; each opens
// with "start_<name>" and closes with "end_<name>". An unknown key echoes "flag\t<key>" on the
// console and stops the process.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

class nonEPDEFamily;
class EMPlaneWaveSln;
class PhySubConfigMaker;

// Kind of a model equation.
enum pdeT : int { pde_dh = 0, pde_h = 1, pde_p = 2, pde_e = 3 };

// How the derived value of a coefficient follows from its base value.
enum b2dTransferT : int { b2d_fix = 0, b2d_factor = 1, b2d_flex = 2 };

// Words "dh", "h", "p", "e"; any other word stops the process.
std::istream& operator>>(std::istream& in, pdeT& value);
std::ostream& operator<<(std::ostream& out, pdeT value);
// Words "fix", "factor" (or "fact"), "flex"; any other word stops the process.
std::istream& operator>>(std::istream& in, b2dTransferT& value);

// Marks an argument of b2dCoef::computeGap that takes the record's own value.
constexpr double kB2dUseOwnValue = -123456.0;

// One coefficient of the model equation, from the base equation to the derived one.
class b2dCoef {
public:
  double base = 1.0;
  double derived = 1.0;
  // b2d_factor: derived = factor * base.
  double factor = 1.0;
  // b2d_flex: turns a target error into the gap between derived and base value.
  double f2merrF = 1.0;
  b2dTransferT transfer = b2d_factor;
  bool setDerived2Base4SmallError = true;

  // The gap derived - base for the error target. A flexible coefficient sets `derived` from the
  // target. True when the gap was cut to 0 (the base already meets the target, or the derived
  // value lies below the base). gap may be null when the caller only wants `derived`.
  bool computeGap(double errorTarget, double* gap, double baseIn = kB2dUseOwnValue,
                  double derivedIn = kB2dUseOwnValue);
};

std::istream& operator>>(std::istream& in, b2dCoef& coef);
std::ostream& operator<<(std::ostream& out, const b2dCoef& coef);

// A one-dimensional bar of two materials joined at xInterface.
class twoMediumBar {
public:
  // Number of components of the value vectors filled from the bar solution.
  int dim = -1;
  double ZL = 0.0, ZR = 0.0; // impedances sqrt(E rho)
  double cL = 0.0, cR = 0.0; // wave speeds sqrt(E / rho)
  double xInterface = 0.5;
  double xEnd = 1.0;
  double EL = 0.0, ER = 0.0;
  double rhoL = 0.0, rhoR = 0.0;
  // The coordinate part the bar runs along (the run's secondary part index; -1 none).
  int side = -1;

  // Operations of the error-estimation library (phyreferencesolutionswaves.cpp).
  // The bar loaded at x = 0 from t = 0 by a unit stress step, until a wave reflected a second
  // time would reach x (beyond that it stops, on the right side after three diagnostic lines).
  // With wantDisplacement the displacement, continuous in x and t, whose rate is the velocity and
  // whose slope the strain.
  void fieldValues(double x, double t, double& stress, double& velocity, double& strain,
                   double& momentum, double& displacement, bool wantDisplacement) const;
  // Boundary variant: the four values are 0 and the answer false; with wantVelocity the velocity
  // of fieldValues (with its checks).
  void boundaryValues(double x, double t, double& v0, double& v1, double& v2, double& v3,
                      double& velocity, bool wantVelocity, bool& answer) const;

  // Operations of the error-estimation library (phyreferencesolutionops.cpp).
  // Stores the moduli and densities and derives the impedances and the wave speeds.
  void setSolidMaterials(double EL_, double rhoL_, double ER_, double rhoR_);
  // The electromagnetic analogue: E = 1/eps, rho = mu on each side.
  void setEMMaterials(double epsL, double muL, double epsR, double muR);
};

// A damped plane wave of rho u_tt + d u_t = G lap u.
class dampedWaveExactSln {
public:
  int spaceDim = 2;
  double rho = 1.0;
  double d = 1.0; // damping
  double G = 1.0; // modulus
  double k = -1.0; // wave number
  std::vector<double> n; // propagation direction
  bool useCosSln = true;
  bool useLowerDampedSln = false;

  // Derived by setup(): 0 undamped, 1 under-damped, 2 critical, 3 over-damped.
  int regime = 0;
  double beta = 0.0;
  double omega0 = 0.0;
  double omegaD = 0.0;
  double lambda = 0.0;
  double speed = 0.0;

  // The regime and its decay and frequency from rho, d, G and k.
  void setup();

  // Operation of the error-estimation library (slharmonicsolution.cpp).
  // Value, rate and (with wantGradient) the spaceDim entries of the gradient at (x, t).
  void evaluate(const std::vector<double>& x, double t, double& value, double& rate,
                std::vector<double>& gradient, bool wantGradient) const;
};

// Reads the positional text from the "spaceDim" label on, then runs setup().
std::istream& operator>>(std::istream& in, dampedWaveExactSln& wave);

// The solid plane-wave reference solution.
class SLHarmonicSln {
public:
  int probN = -1;
  int dim = 0;
  double E = 1.0, nu = 0.3, rho = 1.0;
  double damping = 0.0; // not in the text block
  double cd = 0.0, cs = 0.0;
  double alpha = 0.0;
  double sqrtM = 1.0;
  double f0 = 1.0, f1 = 1.0, f2 = 1.0;
  double A0 = 0.0, A1 = 0.0, A2 = 0.0;
  double m0 = 0.0, m1 = 0.0, m2 = 0.0;
  double L0 = 0.0, L1 = 0.0, L2 = 0.0;
  bool b_cdWave = false;
  int csWaveOption = 0;
  bool useDampedWave = false; // not in the text block
  twoMediumBar bar;
  dampedWaveExactSln dampedWave;

  // Operations of the error-estimation library (slharmonicsolution.cpp).
  // Sets the block up for its problem number (8, 11 or 18; any other stops) from the mode numbers
  // f, the box lengths L and the material. planeMode -1 takes the default of the dimension.
  void set(int dimIn, const std::vector<double>& f, bool cdWave, int csOption,
           const std::vector<double>& L, double EIn, double nuIn, double rhoIn, int planeMode,
           double dampingIn, double G, bool dampedWaveIn);
  // Displacement (value), velocity (rate) and symmetric strain (gradient, dim rows) at (x, t), as
  // requested; with sizeExtra the extra list is only sized. In one dimension each requested
  // output gets one entry appended. For problem 18 true when no front has reached the point.
  bool computeSolution(const std::vector<double>& x, double t, std::vector<double>& value,
                       std::vector<double>& rate, std::vector<std::vector<double>>& gradient,
                       std::vector<double>& extra, bool wantValue, bool wantRate,
                       bool wantGradient, bool sizeExtra) const;
  // Boundary values of a point on the boundary of the given flag: prescribed velocity and
  // traction components.
  void computeBC(int boundaryFlag, const std::vector<double>& x, double t,
                 std::vector<double>& velocityValues, std::vector<double>& stressValues,
                 std::vector<int>& velocityIndexList, std::vector<int>& stressIndexList) const;
};

// Positional text: every value follows one label word, which is not checked.
std::istream& operator>>(std::istream& in, SLHarmonicSln& sln);
std::ostream& operator<<(std::ostream& out, const SLHarmonicSln& sln);

// The damped-hyperbolic reference block. The family of comparison solutions is made on first use.
class nonEPDE {
public:
  nonEPDE();
  nonEPDE(const nonEPDE& other);
  nonEPDE& operator=(const nonEPDE& other);
  nonEPDE(nonEPDE&&) noexcept;
  nonEPDE& operator=(nonEPDE&&) noexcept;
  ~nonEPDE();

  std::unique_ptr<nonEPDEFamily> family;
  // Which member of the family the run's derived equation is (0 dh, 1 p, 2 dhp, 3 h).
  int slnIndex = 0;
  std::vector<double> ks; // mode numbers, one per dimension
  int dim = -1;
  double betaAbs = 1.0;
  double epsilon = 0.0;
  double epsilon0 = 0.0;
  double AxxRef = 1.0;
  double errorFrac = 1e-7;
  int maxIt = 10;

  // "start_nonEPDE ... end_nonEPDE"; "ks" needs dim to be set. Without "ks" a set dimension
  // gives dim ones.
  void read(std::istream& in);
  void write(std::ostream& out) const;
  void setKs(const std::vector<double>& values) { ks = values; }

  // Operations of the error-estimation library (dampedhyperbolic.cpp).
  // Makes the family from the block when it has none.
  void buildFamily();
  // u = S f, uDot = S f', uDDot = S f'' and grad = f grad S of member index (-1: slnIndex); the
  // family is made on first use.
  void evaluate(const std::vector<double>& x, double t, double& u, double& uDot, double& uDDot,
                std::vector<double>& grad, int index = -1);
  // The flux of member index into flux; returns u = S f.
  double evaluateFlux(const std::vector<double>& x, double t, std::vector<double>& flux,
                      int index = -1);
  // The constants of a one-dimensional elastic bar (modulus, second constant, density, damping)
  // and of a heat conductor with relaxation that solve the member's equation.
  void getElasticityConstants(double& E, double& second, double& rho, double& damping) const;
  void getThermalConstants(double& capacity, double& relaxation, double& conductivity) const;
  double waveSpeed() const;
  // The norm study of the family at the given times, as text files in the folder path, which is
  // created when missing. A folder or file that cannot be made stops, naming it.
  void writeStudy(const std::string& path, const std::vector<double>& times) const;
};

// The reference-solution settings of one sub-configuration.
class PhyRefSln {
public:
  PhyRefSln();
  PhyRefSln(const PhyRefSln& other);
  PhyRefSln& operator=(const PhyRefSln& other);
  PhyRefSln(PhyRefSln&&) noexcept;
  PhyRefSln& operator=(PhyRefSln&&) noexcept;
  ~PhyRefSln();

  int genState = 0;
  pdeT pdeBase = pde_dh;
  pdeT pdeDerived = pde_dh;
  b2dCoef Att, At, Axx; // second and first time derivative, spatial operator
  double AxxRef = 1.0;
  int dim = -1;
  int probN = -1;
  nonEPDE pde_nonE;
  bool pdeNonElliptic = false;
  SLHarmonicSln harmonic;
  // 0 solid, 1 thermal, 2 electromagnetic, 3 none.
  int exactSlnMode = 3;
  double fTime = -1.0;
  double waveSpeed = -1.0;
  double coefGap = -1.0;
  double errorScale = -1.0;
  int maxPoly = 3;
  int maxPolyS = -1;
  // Never null: made with the record.
  std::unique_ptr<EMPlaneWaveSln> emExact;

  void setDimension(int d);
  // Whether the reference solution is given in the local frame: always for a non-elliptic
  // family, for the harmonic solution only in problem 18, never for the electromagnetic one; any
  // other mode stops.
  bool isLocalCoordinate() const;

  // ---- reference-solution operations ----
  // The script generator links only the settings library: it reaches setDefaultsForOption through
  // a hook that the operations library installs at start-up (installOptionDefaults).
  static bool hasOptionDefaults();
  // setDefaultsForOption through the hook; stops naming the operation when none is installed.
  static void applyOptionDefaults(PhyRefSln& refSln, int dimIn);
  static void setOptionDefaultsHook(void (*hook)(PhyRefSln& refSln, int dimIn));
  static void installOptionDefaults();
  // The derived coefficients of a reference solution marked non-elliptic, for the block of a
  // configuration script that holds it: the script reader reaches setDerivedCoefficients (defined
  // with the script generator) through a hook that the generator installs at start-up.
  static bool hasDerivedCoefficients();
  // setDerivedCoefficients through the hook; stops naming the operation when none is installed.
  static void applyDerivedCoefficients(PhySubConfigMaker& block);
  static void setDerivedCoefficientsHook(void (*hook)(PhySubConfigMaker& block));
  // Checks the derived equation against its base one and solves the flexible coefficient of the
  // block's reference solution for the block's discretization-error target (script generator).
  void setDerivedCoefficients(PhySubConfigMaker& block);
  // Operations of the error-estimation library (phyreferencesolutionops.cpp). A combination of
  // mode, problem number and non-elliptic flag that has no reference stops the process.

  // Set-up.
  void setMaxPoly(int maxPolyIn, int maxPolySIn);
  void setNonElliptic(double fTimeIn, const std::vector<double>& ks, bool setDerived2Base4SmallError,
                      int transfer, int which, double attBase, double atBase, double axxBase,
                      bool nonElliptic);
  // The solid plane wave of problem 8, 18 or 11 with its final time; returns the problem number.
  int setSLHarmonic(int dimIn, const std::vector<double>& f, bool cdWave, int csOption,
                    const std::vector<double>& L, double E, double nu, double rho, int planeMode,
                    double damping, double G, bool useDampedWave);
  void setDefaultsForOption(int dimIn);
  // The plane-wave parameters of an electromagnetic sub-configuration (kGiven: k is the wave
  // number, else the frequency; jump: a step front), then the wave's set-up.
  void setEMPlaneWave(int dispersionCase, int EHoption, double ap, double dp, double w0,
                      double epsilon, double mu, double sigma, bool kGiven, double k, bool jump);

  // Queries.
  bool providesIC() const;
  bool providesBC() const;
  bool providesSource() const;
  void getEMBCFlags(bool& isLocal, int& bcComp, bool& provides) const;
  bool computeEMSource() const;
  // The exact electromagnetic field kinds: none (count 0, null).
  const std::vector<int>* getExactEMSolution(int& count) const;
  double getFinalTime();
  void computeWaveSpeed();
  double getWaveSpeed() const { return waveSpeed; }
  int getMaxPoly() const { return maxPoly; }
  int getMaxPolyS() const { return maxPolyS; }
  void getSolidMaterialConstants(double& E, double& nu, double& rho, double& damping) const;
  bool isSameProblem(const PhyRefSln& other) const;

  // Values. The descriptor flag is passed on unused.
  void computeIC(int descriptorFlag, const std::vector<double>& x, double t,
                 std::vector<double>& value, std::vector<double>& rate,
                 std::vector<std::vector<double>>& gradient);
  void computeBC(int boundaryFlag, const std::vector<double>& x, double t,
                 std::vector<double>& velocityValues, std::vector<double>& stressValues,
                 std::vector<int>& velocityIndexList, std::vector<int>& stressIndexList) const;
  bool computeSource(int descriptorFlag, const std::vector<double>& x, double t,
                     std::vector<double>& source) const;
  bool computeSolidSolution(int descriptorFlag, const std::vector<double>& x, double t,
                            std::vector<double>& value, std::vector<double>& rate,
                            std::vector<std::vector<double>>& gradient, std::vector<double>& extra,
                            bool wantValue, bool wantRate, bool wantGradient, bool sizeExtra);
  // Appends the member's u, u_t and gradient row (member -1: the run's derived equation).
  void computeDerivedSolution(int descriptorFlag, const std::vector<double>& x, double t,
                              std::vector<double>& value, std::vector<double>& rate,
                              std::vector<std::vector<double>>& gradient, int member);

  // Thermal values (the damped-hyperbolic family only).
  void thermalSolutionValue(const std::vector<double>& x, double t, double& T,
                            std::vector<double>& q);
  void thermalICValue(const std::vector<double>& x, double t, double& T, std::vector<double>& q);
  // T and q of the run's member; with references also members first..last into refT and refQ.
  // Returns the number of references.
  int computeThermalValues(const std::vector<double>& x, double t, double& T,
                           std::vector<double>& q, std::vector<double>& refT,
                           std::vector<std::vector<double>>& refQ, bool withReferences, int first,
                           int last);
  void thermalBCValues(int descriptorFlag, const std::vector<double>& x, double t, double& value1,
                       bool& flag1, bool& flag2, double& value2) const;
  void thermalEquationCoefficients(double& capacity, double& relaxation, double& conductivity) const;

  // Electromagnetic values (three components each).
  void computeEMSolution(const std::vector<double>& x, double t, bool withDB,
                         std::vector<double>& E, std::vector<double>& H, std::vector<double>& D,
                         std::vector<double>& B) const;
  void computeEMBCValues(int descriptorFlag, const std::vector<double>& x, double t,
                         std::vector<double>& E, std::vector<double>& H, std::vector<int>& eFlags,
                         std::vector<int>& hFlags, int& count, bool wantRates,
                         std::vector<double>& Et, std::vector<double>& Ht, bool& ratesSet) const;

  // The tolerance of isSameProblem, one value for the process (reset with the run state).
  static double compTol();
  static void setCompTol(double tol);

  // ---- norm integrands ----

};

// The refSln block. The dimension is not part of it: a block with "pde_nonE" needs it set before.
std::istream& operator>>(std::istream& in, PhyRefSln& refSln);
std::ostream& operator<<(std::ostream& out, const PhyRefSln& refSln);

// The exact-solution mode of a physics: CL with first option 2 gives 1 (otherwise it stops), SL 0,
// EM 2; any other physics stops.
int exactSolutionModeFromPhysics(physicsT type, const blitz::Array<int, 1>& options);

// The comparison and norm switches of the post-processing.
class ppComputeFlag {
public:
  // Read as "flg" by the post-processing flag block, where its users take it as an
  // active-computation code (-1 and 1..3 active); as "pType" by the rfOut block, where it is the
  // physics solution type (1 thermal or diffusion, 2 solid, 3 electromagnetic).
  int pType = 1;
  bool computeNorms = true;
  bool computeErrors = true;
  bool computeL1 = true;
  bool computeL2 = true;
  bool computeFEM2Reference = true;
  bool computeExact2Reference = true;
  int computationIndexStart = 0;
  int computationIndexEnd = -1;
  std::vector<std::string> nameReferences;
  bool testIntegrals = true;
  bool computeExact = true;
  // Filled by the comparison set-up: norms, slots and solution counts.
  int numNormsBase = 0;
  int numNormsProcessed = 0;
  std::vector<std::string> nameNormsProcessed;
  bool computeReference = false;
  int numSlnsPhysics = 0;
  int numSlns = 0;
  int numReferenceSlns = 0;
  std::vector<std::string> slotNames;
  std::vector<int> indx0;
  std::vector<int> indx1;
  bool compute_q = true;
  bool computeEnergies = true;
  bool computeVSL_HEM = true;

  // Reads "{ flg <n> }": words that are no key are skipped, each noted on the error stream; a
  // repeated "flg" keeps the last value. The first word must be "{".
  std::istream& readBlock(std::istream& in);
  // "{\nflg\n<n>\n} ".
  std::ostream& writeBlock(std::ostream& out) const;

  // pType when 0 <= pType <= limit, else -1.
  int getFlagUpTo(int limit) const;
  // True for pType -1, 1, 2 and 3.
  bool isActiveFlag() const;

  // The switches as "key\tvalue\t" pairs, then "nameReferences\tsz\t<count>\n" and the names,
  // each followed by a tab. Read back inside "start_rfOut ... end_rfOut".
  void writeOutputFlags(std::ostream& out) const;

  // ---- comparison names, norms and norm output ----
  // One row per comparison slot: the raw (integrated) values of a slot, or its processed norms.
  using SlotValues = std::vector<std::vector<double>>;
  // The comparison slots of a run compared with its reference solution: the mode from the run's
  // first sub-configuration when the reference has none; the four damped-hyperbolic members as
  // references of a non-elliptic reference, none otherwise (mode 0 or 2 only).
  void setFromRefSln(int pType, PhyRefSln& refSln);
  // Appends the slots fem, exct, the references, the differences and test under the switches,
  // with the reference names (generated "ref<i>" when none are given; fewer given names than
  // references stop), and builds the norm names of pType (0 none, 1 thermal, 2 solid, 3 EM).
  void setComparisonNames(int pType, int start, int end, const std::vector<std::string>& names);
  // raw: numSlns rows of at least numNormsBase integrated values. processed: every row sized to
  // the processed names: L2 entries the square roots, L1 entries as integrated, energies with
  // their sum, and in difference slots the differences of the two solutions' energies.
  void processNorms(const SlotValues& raw, SlotValues& processed) const;
  void writeSlotNames(std::ostream& out) const;
  // writeOutputFlags, then writeSlotNames.
  void write(std::ostream& out) const;
  // The processed norms, one row per slot (labels "<norm>-<slot>\t" with withLabels), under title
  // when one is given. With test integrals and a measure (measureIn not -1) the integrated
  // measure is checked (relative 1e-6): "error\t0" when it agrees; otherwise "error\t1\t" with
  // the measures, also on err when given, and the answer false.
  bool writeNormTable(const SlotValues& raw, std::ostream& out, bool withLabels,
                      const std::string& title, double measureIn, const std::string& name,
                      std::ostream* err = nullptr) const;
  // writeNormTable on the integrated values of the first result; true for no results.
  bool writeNormTableOf(const std::vector<const class NormIntegralSource*>& results,
                        std::ostream& out, bool withLabels, const std::string& title,
                        double measureIn, const std::string& name,
                        std::ostream* err = nullptr) const;

  // Norm integrands at a point. slots: numSlns rows of at least numNormsBase entries (an empty
  // array is sized by the thermal and solid integrands, the electromagnetic one stops). Solution
  // index 0 is the FEM solution, 1 the exact one, 2 + j reference j. Without exactGiven and with
  // computeExact the exact (and reference) values are evaluated from refSln into the exact and
  // reference arguments, which are scratch then.
  void computeThermalIntegrands(int pointTag, const std::vector<double>& x, double t, double Tfem,
                                const std::vector<double>& qFem, PhyRefSln* refSln,
                                double& Texact, std::vector<double>& qExact,
                                std::vector<double>& refT, std::vector<std::vector<double>>& refQ,
                                bool exactGiven, vTensorArray2<double>& slots) const;
  // Strain rows: the symmetric strain (dim rows of dim), one row of dim shears when scalar.
  void computeSolidIntegrands(int pointTag, const std::vector<double>& x, double t, bool scalar,
                              const std::vector<double>& uFem, const std::vector<double>& vFem,
                              const std::vector<std::vector<double>>& strainFem,
                              PhyRefSln* refSln, std::vector<double>& uExact,
                              std::vector<double>& vExact,
                              std::vector<std::vector<double>>& strainExact,
                              std::vector<std::vector<double>>& refU,
                              std::vector<std::vector<double>>& refV,
                              std::vector<std::vector<std::vector<double>>>& refStrain,
                              bool exactGiven, vTensorArray2<double>& slots) const;
  void computeEMIntegrands(int pointTag, const std::vector<double>& x, double t,
                           const std::vector<double>& Efem, const std::vector<double>& Hfem,
                           const std::vector<double>& Dfem, const std::vector<double>& Bfem,
                           PhyRefSln* refSln, std::vector<double>& Eexact,
                           std::vector<double>& Hexact, std::vector<double>& Dexact,
                           std::vector<double>& Bexact,
                           const std::vector<std::vector<double>>& refE,
                           const std::vector<std::vector<double>>& refH,
                           const std::vector<std::vector<double>>& refD,
                           const std::vector<std::vector<double>>& refB, bool exactGiven,
                           bool withDB, vTensorArray2<double>& slots) const;
  // 1, t, the coordinates and their squares, cut at numNormsBase entries (the rest 0); an empty
  // slot is sized to numNormsBase first.
  void computeTestIntegrand(const std::vector<double>& x, double t,
                            blitz::Array<double, 1>& slot) const;

  // Norm values at a point of physics (facet index a): the FEM fields of the point, in mode 2
  // also the exact fields the physics gives, through the integrand of pType into the last tensor
  // of out (one zero tensor of numSlns x processed names is appended to an empty list). Mode 0
  // stops. Returns 1.
  int computeNormValues(class PhyPhysics& physics, class ptCoords& pt, int a, PhyRefSln* refSln,
                        class ptCoords* other, class PhyFieldVals& vals,
                        struct CellBasisValues& basisShapes, std::vector<vTensor<double>>& out,
                        int mode) const;
  // The same for the interior of a point of the one-field solid compared with refSln (mode 1),
  // its fields read by the installed direct reader (phynorms.h SolidPointFieldsAt) without the
  // point's basis records or field values. Returns 0, with out unchanged, where that reader is
  // missing or declines, or the case is another (another pType, the anti-plane solid).
  int computeDirectSolidNormValues(class PhyPhysics& physics, class ptCoords& pt,
                                   PhyRefSln* refSln, std::vector<vTensor<double>>& out) const;

  // ---- reference-solution operations ----

};

// The rfOut block: the switches, the index range and the reference names.
void readRfOut(std::istream& in, ppComputeFlag& flag);
// The ppCompFlag block: "start_ppCompFlag ppFlag <rfOut block> end_ppCompFlag".
std::istream& operator>>(std::istream& in, ppComputeFlag& flag);
// "start_ppCompFlag\tppFlag <switches>\tend_ppCompFlag ": a listing for logs, not read back.
std::ostream& operator<<(std::ostream& out, const ppComputeFlag& flag);

}  // namespace qb

// A one-dimensional layered medium: the layers from left to right (the first and the last are
// half-spaces, those between form the slab), its block, the slab's mesh set for the spacetime
// solver, and the two stand-alone modes: the frequency sweep ("-ml"), which computes the exact
// plane-wave response of the slab by transfer matrices and retrieves effective parameters from it,
// and the repeated-cell configuration ("-mlm").
//
// Electromagnetic and solid layers are treated alike: for a solid, eps holds the compliance 1/E,
// mu the density and sigma the damping.
#pragma once

#include <complex>
#include <iosfwd>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"
#include "incident/sparametersretrieval.h"

namespace qb {

using ComplexMatrix = blitz::Array<std::complex<double>, 2>;

// result = left * right; result is resized to left's rows x right's columns and zeroed first.
// left's column count must equal right's row count. result must not be left or right.
void complexMatrixProduct(ComplexMatrix& result, const ComplexMatrix& left,
                          const ComplexMatrix& right);

struct layer1Dmat {
  std::complex<double> eps{1.0, 0.0};    // permittivity, or compliance 1/E of a solid
  std::complex<double> sigma{0.0, 0.0};  // conductivity, or damping of a solid
  std::complex<double> mu{1.0, 0.0};     // permeability, or density of a solid
  double l = -1.0;                       // thickness; <= 0 is a half-space without propagation
  std::complex<double> E{1.0, 0.0};
  std::complex<double> nu{0.0, 0.0};
  double xMin = 0.0;  // set by the mesh writer
  double xMax = 0.0;
  // Target element size; <= 0 gives the element count as its negative. The mesh writer replaces
  // it with the size it used.
  double hSize = -4.0;
  int numElements = 0;
  int interiorFlag = 1;
  // Flag of the vertices inside the layer; -1 means interiorFlag + 100.
  int interiorInterfaceFractureFlag = -1;

  // The layer's entries between "{" and "}" (no line end); ft 4 writes the electromagnetic keys,
  // any other kind the solid ones.
  void write(std::ostream& out, physicsT ft) const;
};
std::istream& operator>>(std::istream& in, layer1Dmat& layer);

struct randMLConfig {
  bool isRandom = false;

  // out = cell repeated n times; a random layering is not available.
  void repeatThicknesses(const std::vector<double>& cell, int n, std::vector<double>& out) const;
};
std::istream& operator>>(std::istream& in, randMLConfig& config);

// One layer at one angular frequency.
struct layer1DFreqState {
  ComplexMatrix propagationMatrix;  // diag(exp(i k l), exp(-i k l)); empty for l <= 0
  const layer1Dmat* material = nullptr;
  std::complex<double> waveNumber, epsEff, muEff, waveSpeed, impedance, phaseFactor;

  layer1DFreqState() = default;
  layer1DFreqState(const layer1DFreqState& other);
  layer1DFreqState& operator=(const layer1DFreqState& other);

  // v = 1 / sqrt(epsEff muEff) with Re v >= 0, Z = v muEff, k = w / v, and for a layer of
  // positive thickness its phase factor and propagation matrix.
  void computeWaveQuantities(double w);
};

// The boundary between two consecutive layers.
struct interface1DFreqState {
  const layer1DFreqState* left = nullptr;
  const layer1DFreqState* right = nullptr;
  std::complex<double> reflCoef, transCoef;
  ComplexMatrix interfaceMatrix;  // (1 / tau) [[1, rho], [rho, 1]]

  interface1DFreqState();
  interface1DFreqState(const interface1DFreqState& other);
  interface1DFreqState& operator=(const interface1DFreqState& other);
};

class multilayer1DConfig;

// The slab at one angular frequency.
class multilayer1DFreqSolution {
public:
  double w = 0.0;
  const multilayer1DConfig* config = nullptr;
  int numInteriorLayers = 0;
  std::vector<layer1DFreqState> layerStates;        // every layer, both half-spaces included
  std::vector<interface1DFreqState> interfaceStates;  // one per boundary between layers
  ComplexMatrix transferMatrix;
  std::complex<double> S11, S21, reflectance, transmittance, absorbance;
  SParaRetrieval retrieval;

  multilayer1DFreqSolution() = default;
  // Deep copies; the copy's interfaces refer to the copy's own layer states.
  multilayer1DFreqSolution(const multilayer1DFreqSolution& other);
  multilayer1DFreqSolution& operator=(const multilayer1DFreqSolution& other);

  // The layer and interface states at w. The lists are sized on the first call for a layer count;
  // later calls with the same count allocate nothing.
  void setUpLayers(double wIn, const multilayer1DConfig& configIn);
  // T = D0 P1 D1 P2 ... PN DN.
  void computeTransferMatrix();
  // S21 = 1 / T(0,0), S11 = T(1,0) S21, reflectance, transmittance and absorbance.
  void computeCoefficients();
  // The configuration's layers that the layer states refer to (after the configuration moved).
  void rebind(const multilayer1DConfig& configIn);

private:
  ComplexMatrix m_product;  // the running product's partner
  void bindInterfaces();
};

class multilayer1DConfig {
public:
  multilayer1DConfig() = default;
  multilayer1DConfig(const multilayer1DConfig& other);
  multilayer1DConfig& operator=(const multilayer1DConfig& other);
  virtual ~multilayer1DConfig() = default;

  // "-ml": the frequency sweep of the configuration file ("none": the shipped sample).
  void runFrequencySweep(const std::string& configName);
  // "-mlm": this record is the source, repeated receives the configuration whose interior layers
  // are the source's n times; baseName is the configuration file without its ".txt".
  void runRepeatedCell(const std::string& baseName, int n, multilayer1DConfig* repeated);

  // The slab's mesh set "inputMesh/Multilayer/<base name of configName>_L0_R0.*"; also sets
  // xMin, xMax, hSize and numElements of every slab layer.
  void writeMeshSet(const std::string& configName);

  // numW and the angular frequencies (wMin <= 0: from the fastest interior layer).
  void computeFrequencies();
  // "<outputFolder><outputFilename>.spara" and ".irtr".
  void writeSParameters() const;
  void writeIrtr() const;

  int wmode = 0;
  physicsT ft = pt_EM;
  std::string outputFolder = "../ouputML";
  std::string outputFilename = "none";
  std::vector<layer1Dmat> layerProps;
  int numLayers = 0;
  bool lastLayerSameAsFirst = true;
  double wMax = 0.0;
  double wMin = -0.01;
  double n = 4.0;
  double wMinIncidentCalc = 0.0;
  double wMaxIncidentCalc = 0.0;
  bool hasWMinIncidentCalc = false;
  bool hasWMaxIncidentCalc = false;
  int numWDiv = 500;
  int numW = 0;
  std::vector<double> wVals;
  double slabThickness = 0.0;
  std::vector<multilayer1DFreqSolution> freqSolutions;
  int psType = 0;
  // Handed to every frequency's retrieval with psType: the branch p and the reference speed (a
  // negative speed asks for no reference); the other two are kept with them.
  int retrievalP = 0;
  double retrievalRefSpeed = -1.0;
  double retrievalBound = 100.0;
  double retrievalTolerance = 0.1;
  randMLConfig randConfig;
};

// Reads one block into an existing record (members the block does not name keep their values);
// also sets process-wide retrieval settings.
std::istream& operator>>(std::istream& in, multilayer1DConfig& config);
std::ostream& operator<<(std::ostream& out, const multilayer1DConfig& config);

// The retrieval over the sweep's frequencies, each from the last successful one.
void retrieveEffectiveParameters(multilayer1DConfig& config);

}  // namespace qb

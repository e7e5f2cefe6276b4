// The records of the reflection/transmission post-processing: the value groups of the interface
// extractor, the one-dimensional Fourier sets of the in-plane directions, frequency ranges and
// entries, the extractor with its basis and quadratures, the interface holders that turn an
// interface data file into Fourier coefficients and statistics, and the per-frequency results of
// an interface pair. The owning record is PhyFreqDomainConfig (phyfreqdomainconfig.h).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "incident/directionpower.h"
#include "incident/sparametersretrieval.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phybasis.h"
#include "stats/extremumstatistics.h"
#include "tensor/phyextrmm_stat.h"

namespace qb {

class PhyFreqDomainConfig;

// Two (field, component) pairs whose values are paired, their positions in the value vector
// (first, second, product) and the sign factor of the product.
struct ValueGroup {
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> positions;
  int factor = -1;

  bool active() const { return pairs.size() == 2 && pairs[0].first >= 0; }
};
// Two pairs (-1, -1), three positions -1, factor -1.
void resetValueGroup(ValueGroup& group);

// One "ws" entry of the frequency-domain block.
struct FrequencyRange {
  bool startGiven = false;
  bool endGiven = false;
  double start = 0.0;
  double end = 0.0;
  int intervals = 1;
};
std::istream& operator>>(std::istream& in, FrequencyRange& range);

// The Fourier set of one in-plane direction: constant, cos(k_i u) and sin(k_i u), k_i = 2 pi i / L,
// normalised to unit L2 norm over one period L.
class PhixBasis1D {
public:
  int onft = 1;
  bool symmetricInXOn = true;
  bool aSymmetricInXOn = false;
  double centerX = 0.0;
  double widthX = -1.0;
  double waveSpeed = -1.0;
  double factor4k = 1.0;
  int indMaxOption = -1;
  int maxIndex = 1000;
  double omega = 0.0;
  std::vector<double> waveNumbers;
  std::vector<double> factors;
  std::vector<int> kinds;  // 0 constant, 1 cosine, 2 sine
  int numFunctions = 0;

  // Builds the functions for the angular frequency w; a width or (with index option -1) a wave
  // speed that is not positive stops, as would any function type other than 1.
  void setUp(double w);
  // values[i] = function i at x; values must hold numFunctions entries.
  void evaluate(double x, double* values) const;
  void evaluate(double x, std::vector<double>& values) const;
  // Functions a frequency entry asks for in this direction at w with the given index option
  // (-1: this set's own option), capped at the functions the set holds.
  int functionCount(double w, int option) const;
};
std::istream& operator>>(std::istream& in, PhixBasis1D& set);

// An analysed frequency (or a slice time) with the function counts of its in-plane directions.
struct FrequencyEntry {
  double value = 0.0;
  std::array<int, 3> indexOptions{{-1, -1, -1}};
  std::array<int, 3> counts{{0, 0, 0}};
  int numModes = 0;

  bool operator<(const FrequencyEntry& other) const { return value < other.value; }
};

class IncidentWaveC;

// Which fields an interface holder forms, the Fourier sets of the in-plane directions, and the
// basis and quadratures of the stored fields.
class InterfaceFieldExtractor {
public:
  bool interFaceComputeNormal = false;
  std::vector<bool> interfaceComputeTangent = std::vector<bool>(2, false);
  bool interfaceIntegrateEnergy = false;
  int dimension = -1;  // in-plane dimension d; -1 until the block's extractor key
  std::vector<int> spaceCoordInd;
  std::vector<int> phiXInds;
  std::vector<PhixBasis1D> directionSets;
  ValueGroup primary;
  std::vector<ValueGroup> further;
  int twiceNumGroups = 0;
  int numValues = 0;
  // Per stored field (0 and 1): component -> position in the value vector.
  std::array<std::map<int, int>, 2> valueMap;
  std::vector<int> productPositions;
  std::vector<int> directionCodes;
  int basisOrder = 3;
  BasisType baseType = MONOMIALHIER;
  BasisMode basisMode = naturalM;
  int intOrder = 6;
  PhyBasis basis;
  int dof = 0;
  int numSpaceTimePoints = 0;
  int numSpacePoints = 0;
  blitz::Array<VECTOR, 1> spaceTimePoints;
  VECTOR spaceTimeWeights;
  std::vector<double> basisValues;  // point q: entries q * dof ... q * dof + dof - 1
  blitz::Array<VECTOR, 1> spacePoints;
  VECTOR spaceWeights;

  // The incident wave's selection fills the groups; then the positions are numbered.
  void setUpValueMap(IncidentWaveC& wave);
  // Basis, quadratures and basis values; returns the number of spatial points.
  int setUp();
  // The active groups in numbering order (primary first, then the further groups by bit).
  std::vector<const ValueGroup*> activeGroups() const;
};
std::istream& operator>>(std::istream& in, InterfaceFieldExtractor& extractor);

// The cell of an interface data file being processed.
struct InterfaceCell {
  std::int64_t id = 0;
  int cellDim = 0;
  std::vector<std::vector<double>> vertices;
  gCellGeomProp geometry;
  // Per stored field, per component: dof coefficients.
  std::vector<std::vector<std::vector<double>>> coefficients;
  int numFields = 0;
  std::vector<int> numComponents;

  // The first in-plane coordinate axis (below d) that is constant over the cell; d = 0 gives 1.
  bool findNormalAxis(int& axis, int d) const;
};

// Per spacetime point: direction function values, mode values and the e^(-i w t) kernels of every
// frequency entry, in buffers sized once.
struct FourierKernel {
  std::vector<double> inPlane;
  std::vector<std::vector<double>> directionValues;
  double t = 0.0;
  std::vector<double> modes;   // frequency f: entries modeOffset[f] ... + K_f
  std::vector<double> re, im;  // the same layout
  std::vector<int> modeOffset;
};
// Per slice point: the same without the time factor.
struct SliceKernel {
  std::vector<double> inPlane;
  std::vector<std::vector<double>> directionValues;
  std::vector<double> modes;
};

// One analysed interface: its data file, its Fourier coefficients and statistics, and its files.
class InterfaceDataHolder {
public:
  std::string rootFolder;
  std::string baseName;
  int interfaceFlag = -1;
  std::vector<int> cofacetFlags;
  // [frequency][value][mode]
  std::vector<std::vector<std::vector<std::complex<double>>>> spatialCoefficients;
  std::unique_ptr<std::istream> dataStream;
  bool spaceTimeStatisticsOn = true;
  ExtrmmStat spaceTimeStatistics{true};
  int interfaceIndex = 0;
  int incidenceTag = 0;
  bool normalKnown = false;
  int normalAxis = 0;
  int normalDir4Energy = 0;
  // [slice][value][mode]
  std::vector<std::vector<std::vector<std::complex<double>>>> timeCoefficients;
  std::vector<ExtrmmStat> sliceStatistics;
  std::vector<vTensor<double>> sliceValueTables;
  std::vector<vTensor<double>> sliceIntegrals;
  int numRegions = 0;
  std::vector<ExtrmmStat> regionStatistics;
  std::vector<vTensor<double>> regionValueTables;
  std::vector<vTensor<double>> regionIntegrals;
  int completeSliceIndex = 0;
  double firstSliceMeasure = 0.0;

  InterfaceDataHolder() = default;
  // Copies are made only before a data stream is open (while the holder list is sized).
  InterfaceDataHolder(const InterfaceDataHolder& other);
  InterfaceDataHolder& operator=(const InterfaceDataHolder& other);
  InterfaceDataHolder(InterfaceDataHolder&&) noexcept = default;
  InterfaceDataHolder& operator=(InterfaceDataHolder&&) noexcept = default;
  ~InterfaceDataHolder() = default;

  // ---- files ----
  // ift 0 data file, 1 coefficients, 2 direction powers (i, j), 3 spacetime statistics, 4 time
  // coefficients, 5 time statistics, 6 time history.
  void fileName(std::string& name, int ift, int i = 0, int j = 0);
  void writeCoefficients(const PhyFreqDomainConfig& config);
  void readCoefficients(const PhyFreqDomainConfig& config);
  void writeTimeStatistics(const PhyFreqDomainConfig& config, int sliceCount);
  void writeTimeTables(const PhyFreqDomainConfig& config, int componentCount,
                       const std::vector<int>& productPositions, int sliceCount);

  // ---- extraction ----
  bool openDataFile();
  // Opens an in-memory data file instead (tests, benchmarks, fuzzing).
  void setDataText(const std::string& text);
  // 0 end of data or a bad record, 1 a cell, 2 a degenerate cell (skipped).
  int readCell(std::istream& in, const PhyFreqDomainConfig& config,
               const InterfaceFieldExtractor& extractor, InterfaceCell& cell);
  void processDataFile(const PhyFreqDomainConfig& config, const InterfaceFieldExtractor& extractor);
  // Cells read and the reason the last read stopped ("" at a clean end of file).
  std::int64_t cellsRead() const { return m_cellsRead; }
  const std::string& stopReason() const { return m_stopReason; }

  // The steps of processDataFile, per spacetime point q, per cell, per slice piece and per slice
  // point.
  void accumulateSpaceTimePoint(const PhyFreqDomainConfig& config,
                                const InterfaceFieldExtractor& extractor, const InterfaceCell& cell,
                                int q);
  void processTimeSlices(const PhyFreqDomainConfig& config,
                         const InterfaceFieldExtractor& extractor, const InterfaceCell& cell);
  void processSlicePiece(const PhyFreqDomainConfig& config,
                         const InterfaceFieldExtractor& extractor, const InterfaceCell& cell,
                         const gCellGeomProp& piece, int slice, int pieceIndex);
  void accumulateSlicePoint(const PhyFreqDomainConfig& config,
                            const InterfaceFieldExtractor& extractor, const InterfaceCell& cell,
                            const std::vector<double>& X, double weight, int slice);

private:
  // Sizes the working buffers for the configuration (once per data file).
  void prepareWork(const PhyFreqDomainConfig& config, const InterfaceFieldExtractor& extractor);
  // The value vector at the basis values phi of one point.
  void formValues(const InterfaceFieldExtractor& extractor, const InterfaceCell& cell,
                  const double* phi);

  std::int64_t m_cellsRead = 0;
  std::string m_stopReason;
  // Working state of one data file: the value vector, the accumulators of the coefficients (real
  // and imaginary parts, [frequency offset + value * K + mode]), the kernels, the statistics
  // sample and its location, and the point buffers.
  std::vector<double> m_values;
  std::vector<double> m_coefRe, m_coefIm;
  std::vector<int> m_coefOffset;
  FourierKernel m_kernel;
  SliceKernel m_sliceKernel;
  vTensor<double> m_sample;
  gLoc m_loc;
  VECTOR m_local, m_global, m_phi;
  std::vector<double> m_X;
  std::vector<gCellGeomProp> m_pieces;
  std::vector<std::vector<double>> m_pieceVertices;
  std::vector<double> m_vertexTimes;
};
std::istream& operator>>(std::istream& in, InterfaceDataHolder& holder);

// "" for an index below 2, else "Intf" and the index.
std::string interfaceTag(int index);
// "" for 0, "L", "R", "B", "T" for 1 to 4; any other code stops with "invalid dat".
std::string sideSuffix(int sideCode);
// "ncoef\t" count, then "\t " and each complex value, then a line end.
void writeCoefficientLine(std::ostream& out, const std::vector<std::complex<double>>& values);
// A complex value "( re , im )" whose parts may be "nan", "-nan", "inf" or "-inf"; false (stream
// failed) when the text is not one.
bool readComplexValue(std::istream& in, std::complex<double>& value);
// One number token, "nan" and "inf" forms included.
bool readNumberToken(std::istream& in, double& value);

// The results of one frequency of an interface pair.
struct IrtFrequencyRecord {
  double w = 0.0;
  std::complex<double> inc, ref, trans, refCoef, transCoef;
  SParaRetrieval retrieval;
  std::vector<DirectionPowerRecord> directions;
  DirectionPowerRecord total;
};

// The pair (interface 0, interface i): record vector s from the extractor value named by entry s of
// the value-index list; the names of its "v" and "s" files.
struct InterfacePairEntry {
  std::array<std::vector<IrtFrequencyRecord>, 2> records;
  std::vector<std::string> fileNames;
};

// The process-wide count of cells read by all holders of the current run.
std::int64_t& interfaceCellCounter();

}  // namespace qb

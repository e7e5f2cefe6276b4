// Interface field extraction: the extractor's value numbering, basis and quadratures, and the
// holder's pass over an interface data file, which projects every stored field value onto the
// spatial Fourier modes and onto e^(-i w t) for every frequency, optionally onto the modes at the
// slice times, and keeps extremum and mean statistics.
//
// The pass runs per quadrature point of every cell for every frequency, so nothing there allocates:
// the direction functions and the kernels of all frequencies are formed once per point into
// buffers sized once per file, the coefficients accumulate in two contiguous arrays, and the data
// file is parsed token by token from a fixed buffer.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "incident/phyfreqdomainconfig.h"
#include "numerics/phygauss.h"

namespace qb {

namespace {

// Counts the usable cells of a run over the interfaces processed in it; the registrar below sets
// it back to zero between runs.
std::int64_t g_cellCounter = 0;
const StateResetRegistrar kCellCounterReset("interface cell counter", StateScope::PerRun,
                                            [] { g_cellCounter = 0; });

constexpr int kTokenCapacity = 96;

// The next whitespace-separated token into buf (at most kTokenCapacity - 1 characters; a longer
// token fails). 1 a token, 0 the end of the input, -1 an overlong token.
int nextToken(std::istream& in, char* buf) {
  std::streambuf* sb = in.rdbuf();
  if (sb == nullptr || !in.good()) return 0;
  int c = sb->sgetc();
  while (c != EOF && std::isspace(c)) c = sb->snextc();
  if (c == EOF) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return 0;
  }
  int n = 0;
  bool overlong = false;
  while (c != EOF && !std::isspace(c)) {
    if (n < kTokenCapacity - 1) buf[n++] = static_cast<char>(c);
    else overlong = true;
    c = sb->snextc();
  }
  buf[n] = '\0';
  // A token that ends at the end of the input is still valid, so eofbit is set without failbit.
  // The next call then finds the stream not good and returns 0.
  if (c == EOF) in.setstate(std::ios::eofbit);
  if (overlong) {
    in.setstate(std::ios::failbit);
    return -1;
  }
  return 1;
}

// The whole token must be a number: "1.5x" stops before the x and is refused. On failure value
// keeps its old content.
bool parseDouble(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return false;
  value = v;
  return true;
}

// Besides the full-token test, ERANGE is checked because strtoll clamps an overflowing number to
// the limits of long long, which would otherwise pass as a plausible value.
bool parseLong(const char* text, long long& value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  value = v;
  return true;
}

// Readers of one data-file token; a failure leaves the stream failed.
bool readDouble(std::istream& in, double& value) {
  char buf[kTokenCapacity];
  if (nextToken(in, buf) != 1 || !parseDouble(buf, value)) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

bool readLong(std::istream& in, long long& value) {
  char buf[kTokenCapacity];
  if (nextToken(in, buf) != 1 || !parseLong(buf, value)) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

// Parses as long long first, so that a number outside the int range is detected before the
// narrowing cast instead of being changed by it.
bool readInt(std::istream& in, int& value) {
  long long v = 0;
  if (!readLong(in, v) || v < INT32_MIN || v > INT32_MAX) {
    in.setstate(std::ios::failbit);
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

bool skipWord(std::istream& in) {
  char buf[kTokenCapacity];
  return nextToken(in, buf) == 1;
}

// Computed in double, so it can divide a measure directly; 0 and 1 both give 1 because the loop
// does not run.
double factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// Mode values of one entry: products of one value per direction, direction 0 varying slowest.
void formModes(int d, const std::array<int, 3>& counts,
               const std::vector<std::vector<double>>& directionValues, double* modes) {
  switch (d) {
  case 0: modes[0] = 1.0; return;
  case 1:
    for (int a = 0; a < counts[0]; ++a) modes[a] = directionValues[0][static_cast<std::size_t>(a)];
    return;
  case 2: {
    int k = 0;
    for (int a = 0; a < counts[0]; ++a)
      for (int b = 0; b < counts[1]; ++b)
        modes[k++] = directionValues[0][static_cast<std::size_t>(a)] *
                     directionValues[1][static_cast<std::size_t>(b)];
    return;
  }
  case 3: {
    int k = 0;
    for (int a = 0; a < counts[0]; ++a)
      for (int b = 0; b < counts[1]; ++b)
        for (int c = 0; c < counts[2]; ++c)
          modes[k++] = directionValues[0][static_cast<std::size_t>(a)] *
                       directionValues[1][static_cast<std::size_t>(b)] *
                       directionValues[2][static_cast<std::size_t>(c)];
    return;
  }
  default: QB_FATAL("Invalid dimension");
  }
}

[[noreturn]] void coordinateSizeMismatch() {
  QB_FATAL("Coordinate size does not match coordinate size entered in config file for "
           "PhyFreqDomainConfig. Check spaceTimeCrdReadSize entry in its operator>>");
}

}  // namespace

std::int64_t& interfaceCellCounter() { return g_cellCounter; }

// ---- the extractor ----

std::vector<const ValueGroup*> InterfaceFieldExtractor::activeGroups() const {
  std::vector<const ValueGroup*> groups;
  if (interFaceComputeNormal && primary.active()) groups.push_back(&primary);
  for (std::size_t j = 0; j < further.size() && j < interfaceComputeTangent.size(); ++j)
    if (interfaceComputeTangent[j] && further[j].active()) groups.push_back(&further[j]);
  return groups;
}

// Gives each active group consecutive positions: its two stored values, then their product if
// energy is integrated. Two active groups with energy take 0, 1, 2 and 3, 4, 5, so
// productPositions is {2, 5}, numValues 6 and twiceNumGroups 4.
void InterfaceFieldExtractor::setUpValueMap(IncidentWaveC& wave) {
  // The wave receives the extractor before the numbering, which reads the groups as they stand
  // after this call.
  wave.selectExtractorComponents(dimension + 1, *this);
  valueMap[0].clear();
  valueMap[1].clear();
  productPositions.clear();
  int position = 0;
  int groups = 0;
  auto number = [&](ValueGroup& g) {
    for (std::size_t i = 0; i < 2; ++i) {
      const std::pair<int, int>& pair = g.pairs[i];
      QB_CHECK(pair.first == 0 || pair.first == 1,
               "a value group names the stored field " + std::to_string(pair.first));
      // The map goes from stored field and component to the value's position; formValues walks it
      // to know which coefficients to sum and where to put the result.
      valueMap[static_cast<std::size_t>(pair.first)][pair.second] = position;
      g.positions[i] = position++;
    }
    if (interfaceIntegrateEnergy) {
      // The product must directly follow its two factors, because formValues finds them at p - 2
      // and p - 1.
      g.positions[2] = position;
      productPositions.push_back(position++);
    }
    ++groups;
  };
  if (interFaceComputeNormal && primary.active()) number(primary);
  for (std::size_t j = 0; j < further.size() && j < interfaceComputeTangent.size(); ++j)
    if (interfaceComputeTangent[j] && further[j].active()) number(further[j]);
  numValues = position;
  twiceNumGroups = 2 * groups;
}

// Prepares the basis and two quadratures: one over the space-time cell, with dimension + 1
// coordinates, and one over the flat pieces cut at a slice time. It must run before a data file is
// processed, since the reader checks records against dof.
int InterfaceFieldExtractor::setUp() {
  QB_CHECK(dimension >= 0 && dimension <= 3,
           "the interface extractor has the in-plane dimension " + std::to_string(dimension));
  basis.set(dimension + 1, baseType, basisOrder, 1, 0);
  dof = basis.dof;
  // The order is at least twice the basis order, the degree of a product of two basis functions.
  // With basisOrder 3 and intOrder 4 it becomes 6.
  const int order = std::max(2 * basisOrder, intOrder);
  numSpaceTimePoints = getQuadPts(dimension + 1, order, spaceTimePoints, spaceTimeWeights);
  basisValues.assign(static_cast<std::size_t>(numSpaceTimePoints) * static_cast<std::size_t>(dof),
                     0.0);
  VECTOR values;
  for (int q = 0; q < numSpaceTimePoints; ++q) {
    basis.computeValues(spaceTimePoints(q), values);
    QB_CHECK(static_cast<int>(values.size()) == dof, "shape->size() != extr->basisdof");
    for (int k = 0; k < dof; ++k)
      basisValues[static_cast<std::size_t>(q * dof + k)] = values(k);
  }
  numSpacePoints = getQuadPts(dimension, order, spacePoints, spaceWeights);
  return numSpacePoints;
}

// ---- cells ----

bool InterfaceCell::findNormalAxis(int& axis, int d) const {
  if (d == 0) {
    axis = 1;
    return true;
  }
  const blitz::Array<double, 2>& J = geometry.grad_dX_dAlpha;
  for (int i = 0; i < d && i < J.rows(); ++i) {
    double sum = 0.0;
    for (int j = 0; j < J.columns(); ++j) sum += std::fabs(J(i, j));
    if (sum < 1e-7) {
      axis = i;
      return true;
    }
  }
  return false;
}

// ---- the holder's data file ----

bool InterfaceDataHolder::openDataFile() {
  std::string name;
  fileName(name, 0);
  auto file = std::make_unique<std::ifstream>(name);
  if (!file->is_open()) {
    console() << " good()=" << file->good() << "\n eof()=" << file->eof()
              << "\n fail()=" << file->fail() << "\n bad()=" << file->bad()
              << "\n rdstate()=" << file->rdstate() << "\n flags()=" << file->flags() << "\n";
    console() << "data fileName\t" << name << "\n";
    QB_FATAL("Cannot open input file name for interface");
  }
  dataStream = std::move(file);
  return true;
}

void InterfaceDataHolder::setDataText(const std::string& text) {
  dataStream = std::make_unique<std::istringstream>(text);
}

// Reads one record into a cell that is reused, so its vectors keep their capacity. Returns 1 for a
// usable cell, 2 for one whose geometry was refused, and 0 when reading must stop; m_stopReason
// stays empty if the data ended between two records.
int InterfaceDataHolder::readCell(std::istream& in, const PhyFreqDomainConfig& config,
                                  const InterfaceFieldExtractor& extractor, InterfaceCell& cell) {
  const int d = extractor.dimension;
  const std::int64_t previousId = cell.id;
  auto failed = [&](bool started) {
    if (started) {
      // The end of the input is tested first because a truncated record sets both eofbit and
      // failbit, and would otherwise be reported as a malformed one.
      if (in.eof()) m_stopReason = "end of file";
      else m_stopReason = "bad record after cell id " + std::to_string(cell.id);
    }
    return 0;
  };
  long long id = 0;
  {
    char buf[kTokenCapacity];
    const int got = nextToken(in, buf);
    if (got == 0) return 0;  // the end of the data
    if (got < 0 || !parseLong(buf, id)) {
      in.setstate(std::ios::failbit);
      // The new id could not be parsed, so the message names the cell read before it.
      m_stopReason = "bad record after cell id " + std::to_string(previousId);
      return 0;
    }
  }
  cell.id = id;
  int cellDim = 0;
  if (!readInt(in, cellDim) || !skipWord(in)) return failed(true);
  if (cellDim != d + 1) {
    m_stopReason = "dimension mismatch (cell dimension " + std::to_string(cellDim) +
                   ", interface cells have " + std::to_string(d + 1) + ")";
    return 0;
  }
  cell.cellDim = cellDim;
  // A space-time cell is a simplex of dimension d + 1 and so has d + 2 vertices. For d = 1 with
  // three coordinates per point this reads 3 * (3 + 1) = 12 tokens, the fourth of each vertex
  // being an integer that is not kept.
  const std::size_t numVertices = static_cast<std::size_t>(d + 2);
  const std::size_t numCrd = static_cast<std::size_t>(config.spaceTimeCrdReadSize);
  cell.vertices.resize(numVertices);
  for (std::vector<double>& v : cell.vertices) {
    v.resize(numCrd);
    for (double& x : v)
      if (!readDouble(in, x)) return failed(true);
    int ignored = 0;
    if (!readInt(in, ignored)) return failed(true);
  }
  if (!in.good() && !in.eof()) return failed(true);
  // A refused geometry does not end the record: the field values must still be read so that the
  // stream stands at the next cell id.
  const bool valid = cell.geometry.setFromVertices(cell.vertices, 2);
  int numFields = 0;
  // The limits on fields and components keep a misaligned or damaged file from turning a stray
  // number into a huge allocation.
  if (!readInt(in, numFields) || numFields < 0 || numFields > 64) return failed(true);
  cell.numFields = numFields;
  // The storage grows but never shrinks, so it may hold leftovers of an earlier cell. numFields
  // and numComponents, not the vector sizes, say what belongs to the current one.
  if (cell.coefficients.size() < static_cast<std::size_t>(numFields))
    cell.coefficients.resize(static_cast<std::size_t>(numFields));
  cell.numComponents.assign(static_cast<std::size_t>(numFields), 0);
  const int dof = extractor.dof;
  for (int f = 0; f < numFields; ++f) {
    int kind = 0, order = 0;
    if (!readInt(in, kind) || !readInt(in, order)) return failed(true);
    // The tabulated basis values fit one basis size, so a field of another order cannot be
    // evaluated.
    const int dofTmp = BasisSizeTable::size(cellDim, order);
    if (dofTmp != dof) {
      console() << "dofTmp\t" << dofTmp << "\ndof\t" << dof << "\n";
      // With more data behind it the mismatch is real and fatal. At the end of the input the order
      // may be a number cut short, such as 1 left from 12, so the record is treated as truncated.
      if (in.good()) QB_FATAL("(dofTmp != dof)");
      return failed(true);
    }
    int components = 1;
    if (kind == 0) {
      int ignored = 0;
      if (!readInt(in, ignored)) return failed(true);
    } else if (kind == 1) {
      if (!readInt(in, components)) return failed(true);
    } else if (kind == 2) {
      int symmetric = 0, e1 = 0, e2 = 0;
      if (!readInt(in, symmetric) || !readInt(in, e1) || !readInt(in, e2)) return failed(true);
      // A symmetric tensor stores one triangle: e1 = 3 gives 3 * 4 / 2 = 6 components, while a
      // full 3 by 3 tensor gives 9. The second extent is present in the file in both cases.
      components = symmetric != 0 ? e1 * (e1 + 1) / 2 : e1 * e2;
    }
    if (components < 0 || components > 1000) return failed(true);
    cell.numComponents[static_cast<std::size_t>(f)] = components;
    std::vector<std::vector<double>>& field = cell.coefficients[static_cast<std::size_t>(f)];
    if (field.size() < static_cast<std::size_t>(components))
      field.resize(static_cast<std::size_t>(components));
    for (int c = 0; c < components; ++c) {
      std::vector<double>& values = field[static_cast<std::size_t>(c)];
      values.resize(static_cast<std::size_t>(dof));
      for (double& x : values)
        if (!readDouble(in, x)) return failed(true);
    }
  }
  if (in.fail()) return failed(true);
  if (!valid) return 2;
  return 1;
}

// Sizes and zeroes the working buffers for one pass, so nothing accumulated by an earlier pass
// remains. The per-point methods write through raw pointers into these buffers and do not check
// their lengths.
void InterfaceDataHolder::prepareWork(const PhyFreqDomainConfig& config,
                                      const InterfaceFieldExtractor& extractor) {
  const int d = extractor.dimension;
  QB_CHECK(d >= 0 && d <= 3, "Invalid dimension");
  QB_CHECK(config.timeCrdInd >= 0 && config.timeCrdInd < config.spaceTimeCrdReadSize,
           "the time coordinate " + std::to_string(config.timeCrdInd) +
               " is not one of the " + std::to_string(config.spaceTimeCrdReadSize) +
               " coordinates of a data-file point");
  for (int i = 0; i < d; ++i) {
    const int s = extractor.spaceCoordInd[static_cast<std::size_t>(i)];
    // The last coordinate of a point is refused as an in-plane direction, because
    // processTimeSlices reads the vertex times from it.
    QB_CHECK(s >= 0 && s < config.spaceTimeCrdReadSize - 1,
             "the in-plane coordinate " + std::to_string(s) + " of direction " +
                 std::to_string(i) + " is not a spatial coordinate of a data-file point");
  }
  const int nv = extractor.numValues;
  m_values.assign(static_cast<std::size_t>(nv), 0.0);
  const std::size_t numF = config.frequencyList.size();
  m_coefOffset.assign(numF + 1, 0);
  m_kernel.modeOffset.assign(numF + 1, 0);
  for (std::size_t f = 0; f < numF; ++f) {
    const int K = config.frequencyList[f].numModes;
    // Running sums place the frequencies one after another, with coefficient k of value v at
    // m_coefOffset[f] + v * K + k. Two values with 3 and 4 modes give offsets 0, 6, 14, so f = 1,
    // v = 1, k = 2 is at 6 + 4 + 2 = 12. The kernel needs no value index, hence offsets 0, 3, 7.
    m_coefOffset[f + 1] = m_coefOffset[f] + nv * K;
    m_kernel.modeOffset[f + 1] = m_kernel.modeOffset[f] + K;
  }
  m_coefRe.assign(static_cast<std::size_t>(m_coefOffset[numF]), 0.0);
  m_coefIm.assign(static_cast<std::size_t>(m_coefOffset[numF]), 0.0);
  const std::size_t totalModes = static_cast<std::size_t>(m_kernel.modeOffset[numF]);
  m_kernel.modes.assign(totalModes, 0.0);
  m_kernel.re.assign(totalModes, 0.0);
  m_kernel.im.assign(totalModes, 0.0);
  m_kernel.inPlane.assign(static_cast<std::size_t>(d), 0.0);
  m_kernel.directionValues.resize(static_cast<std::size_t>(d));
  m_sliceKernel.inPlane.assign(static_cast<std::size_t>(d), 0.0);
  m_sliceKernel.directionValues.resize(static_cast<std::size_t>(d));
  for (int j = 0; j < d; ++j) {
    const std::size_t n = static_cast<std::size_t>(extractor.directionSets[static_cast<std::size_t>(j)].numFunctions);
    m_kernel.directionValues[static_cast<std::size_t>(j)].assign(n, 0.0);
    m_sliceKernel.directionValues[static_cast<std::size_t>(j)].assign(n, 0.0);
  }
  int maxSliceModes = 1;
  // One mode buffer serves the slices in turn, so it takes the largest mode count among them.
  for (const FrequencyEntry& e : config.sliceEntries) maxSliceModes = std::max(maxSliceModes, e.numModes);
  m_sliceKernel.modes.assign(static_cast<std::size_t>(maxSliceModes), 0.0);
  if (nv > 0) m_sample.setOrderDimType(1, nv, tenFULL);
  m_loc.ids.assign(2, 0);
  m_loc.crd.assign(static_cast<std::size_t>(config.spaceTimeCrdReadSize), 0.0);
  m_X.assign(static_cast<std::size_t>(config.spaceTimeCrdReadSize), 0.0);
  m_phi.resize(extractor.dof);
}

// Evaluates the mapped field components at a point from the cell's coefficients and the basis
// values phi, then forms the energy products. The order matters, as the products read the values
// just written to m_values.
void InterfaceDataHolder::formValues(const InterfaceFieldExtractor& extractor,
                                     const InterfaceCell& cell, const double* phi) {
  std::fill(m_values.begin(), m_values.end(), 0.0);
  const int dof = extractor.dof;
  for (std::size_t j = 0; j < 2; ++j) {
    for (const auto& entry : extractor.valueMap[j]) {
      const int c = entry.first;
      // A component the extractor asks for but the cell lacks is fatal, since leaving it at zero
      // would silently distort the integrals. The field count is tested first because it guards
      // the index into numComponents.
      if (static_cast<int>(j) >= cell.numFields || c < 0 ||
          c >= cell.numComponents[j])
        QB_FATAL("cell " + std::to_string(cell.id) + " holds no component " + std::to_string(c) +
                 " of stored field " + std::to_string(j) + ", which the extractor forms");
      const std::vector<double>& coef = cell.coefficients[j][static_cast<std::size_t>(c)];
      if (static_cast<int>(coef.size()) != dof) {
        console() << "tmp->size()\t" << coef.size() << "\nextr->basisdof\t" << dof << "\n";
        QB_FATAL("tmp->size() != extr->basisdof");
      }
      double v = 0.0;
      for (int k = 0; k < dof; ++k) v += coef[static_cast<std::size_t>(k)] * phi[k];
      m_values[static_cast<std::size_t>(entry.second)] = v;
    }
  }
  if (!extractor.interfaceIntegrateEnergy) return;
  auto product = [&](const ValueGroup& g) {
    const int p = g.positions.size() == 3 ? g.positions[2] : -1;
    if (p <= 0) return;
    // For p = 5 the factors are values 3 and 4. If these are 3 and 4 themselves, with a group
    // factor of 2 and normalDir4Energy of -1, the product is -24.
    m_values[static_cast<std::size_t>(p)] = normalDir4Energy * g.factor *
                                            m_values[static_cast<std::size_t>(p - 2)] *
                                            m_values[static_cast<std::size_t>(p - 1)];
  };
  if (extractor.interFaceComputeNormal && extractor.primary.active()) product(extractor.primary);
  for (std::size_t j = 0; j < extractor.further.size() && j < extractor.interfaceComputeTangent.size(); ++j)
    if (extractor.interfaceComputeTangent[j] && extractor.further[j].active())
      product(extractor.further[j]);
}

// Adds one quadrature point of a cell to the coefficients. The point is mapped to global
// coordinates, the kernels of the frequencies are formed from its time and in-plane position, and
// the field values are then multiplied by them and the integration weight.
void InterfaceDataHolder::accumulateSpaceTimePoint(const PhyFreqDomainConfig& config,
                                                   const InterfaceFieldExtractor& extractor,
                                                   const InterfaceCell& cell, int q) {
  const int d = extractor.dimension;
  const gCellGeomProp& g = cell.geometry;
  const int n = static_cast<int>(g.v0.size());
  if (n != config.spaceTimeCrdReadSize) coordinateSizeMismatch();
  const VECTOR& alpha = extractor.spaceTimePoints(q);
  const int cd = g.getCellDim();
  for (int r = 0; r < n; ++r) {
    double x = g.v0[static_cast<std::size_t>(r)];
    for (int j = 0; j < cd; ++j) x += g.grad_dX_dAlpha(r, j) * alpha(j);
    m_X[static_cast<std::size_t>(r)] = x;
  }
  const double t = m_X[static_cast<std::size_t>(config.timeCrdInd)];
  m_kernel.t = t;
  for (int i = 0; i < d; ++i) {
    const double s = m_X[static_cast<std::size_t>(extractor.spaceCoordInd[static_cast<std::size_t>(i)])];
    m_kernel.inPlane[static_cast<std::size_t>(i)] = s;
    extractor.directionSets[static_cast<std::size_t>(i)].evaluate(
        s, m_kernel.directionValues[static_cast<std::size_t>(i)].data());
  }
  static const double kInvSqrt2Pi = 1.0 / std::sqrt(2.0 * M_PI);
  const std::size_t numF = config.frequencyList.size();
  for (std::size_t f = 0; f < numF; ++f) {
    const FrequencyEntry& e = config.frequencyList[f];
    const int off = m_kernel.modeOffset[f];
    // A frequency without modes owns no slot in the buffer. In the zero-dimensional case formModes
    // would still write one value, which would land outside this frequency's range.
    if (e.numModes == 0) continue;
    formModes(d, e.counts, m_kernel.directionValues, &m_kernel.modes[static_cast<std::size_t>(off)]);
    const double c = std::cos(e.value * t) * kInvSqrt2Pi;
    // The minus sign comes from e^(-i w t) = cos(w t) - i sin(w t), and the factor 1/sqrt(2 pi) is
    // that of the symmetric Fourier transform. At w t = pi/2 a mode value of 1 gives about 0 for
    // the real part and -0.399 for the imaginary part.
    const double s = -std::sin(e.value * t) * kInvSqrt2Pi;
    for (int k = 0; k < e.numModes; ++k) {
      const double m = m_kernel.modes[static_cast<std::size_t>(off + k)];
      m_kernel.re[static_cast<std::size_t>(off + k)] = m * c;
      m_kernel.im[static_cast<std::size_t>(off + k)] = m * s;
    }
  }
  if (static_cast<int>(extractor.basisValues.size()) < (q + 1) * extractor.dof) {
    console() << "shape->size()\t" << extractor.basisValues.size() << "\nextr->basisdof\t"
              << extractor.dof << "\n";
    QB_FATAL("shape->size() != extr->basisdof");
  }
  // The normal is determined from the first cell that needs it and kept for the later ones, so the
  // cells of a holder must lie on faces with the same normal axis.
  if (!normalKnown) {
    if (!cell.findNormalAxis(normalAxis, d)) QB_FATAL("Cannot set normal");
    normalKnown = true;
  }
  formValues(extractor, cell, &extractor.basisValues[static_cast<std::size_t>(q * extractor.dof)]);
  // Dividing by the factorial of the cell dimension turns the parallelepiped measure into that of
  // the simplex: for a triangle omega2Alpha is halved, for a tetrahedron divided by 6.
  const double w = extractor.spaceTimeWeights(q) * (g.omega2Alpha / factorial(cell.cellDim));
  const int nv = extractor.numValues;
  for (std::size_t f = 0; f < numF; ++f) {
    const int K = config.frequencyList[f].numModes;
    if (K == 0) continue;
    const double* kre = &m_kernel.re[static_cast<std::size_t>(m_kernel.modeOffset[f])];
    const double* kim = &m_kernel.im[static_cast<std::size_t>(m_kernel.modeOffset[f])];
    for (int v = 0; v < nv; ++v) {
      // Value and weight are multiplied once per value, leaving the inner loop a plain scaled
      // addition over contiguous modes.
      const double vw = m_values[static_cast<std::size_t>(v)] * w;
      double* re = &m_coefRe[static_cast<std::size_t>(m_coefOffset[f] + v * K)];
      double* im = &m_coefIm[static_cast<std::size_t>(m_coefOffset[f] + v * K)];
      for (int k = 0; k < K; ++k) {
        re[k] += vw * kre[k];
        im[k] += vw * kim[k];
      }
    }
  }
  if (spaceTimeStatisticsOn && nv > 0) {
    for (int v = 0; v < nv; ++v) m_sample[v] = m_values[static_cast<std::size_t>(v)];
    // The slice pass leaves four ids in the shared location, so it is cut back to cell and point
    // before the next statistics update.
    m_loc.ids.resize(2);
    m_loc.ids[0] = cell.id;
    m_loc.ids[1] = q;
    m_loc.crd.assign(m_X.begin(), m_X.end());
    spaceTimeStatistics.updateMaxMin(m_sample, m_loc, w);
  }
}

// Finds the slice times within the cell's time span and cuts the cell at each of them. A slice can
// yield several pieces or none, and each piece is integrated separately.
void InterfaceDataHolder::processTimeSlices(const PhyFreqDomainConfig& config,
                                            const InterfaceFieldExtractor& extractor,
                                            const InterfaceCell& cell) {
  const ValsBlock& times = config.sliceTimes();
  if (times.vals.empty()) return;
  const std::size_t last = static_cast<std::size_t>(config.spaceTimeCrdReadSize - 1);
  m_vertexTimes.resize(cell.vertices.size());
  double tmin = 0.0, tmax = 0.0;
  for (std::size_t i = 0; i < cell.vertices.size(); ++i) {
    const double t = cell.vertices[i][last];
    m_vertexTimes[i] = t;
    // The first vertex seeds both bounds, so the zero start values never enter the range.
    tmin = i == 0 ? t : std::min(tmin, t);
    tmax = i == 0 ? t : std::max(tmax, t);
  }
  const double tol = config.finalSliceTime * 1e-11;
  // The tolerance is passed to locate relative to the smallest slice spacing. A final time of 10
  // gives tol 1e-10, and with a spacing of 0.01 the factor is 1e-8. A spacing of zero gives factor
  // 0 and avoids the division.
  const double tolFactor = times.minSpacing > 0.0 ? std::fabs(tol) / times.minSpacing : 0.0;
  int first = 0, lastSlice = -1;
  if (!times.locate(tmin, tmax, first, lastSlice, tolFactor)) return;
  for (int i = first; i <= lastSlice; ++i) {
    m_pieceVertices.clear();
    int numVertices = 0, crdDim = 0;
    const int n = cell.geometry.sliceByLevel(m_vertexTimes, m_pieces, m_pieceVertices, numVertices,
                                             crdDim, times.vals[static_cast<std::size_t>(i)],
                                             std::fabs(tol), 2, true);
    for (int p = 0; p < n; ++p)
      processSlicePiece(config, extractor, cell, m_pieces[static_cast<std::size_t>(p)], i, p);
  }
}

// Integrates over one flat piece, whose dimension is one less than the cell's. A piece of a
// tetrahedron is a triangle, so its measure is omega2Alpha / 2. If the piece is a single point, it
// is evaluated once with weight 1 and the space quadrature is not used.
void InterfaceDataHolder::processSlicePiece(const PhyFreqDomainConfig& config,
                                            const InterfaceFieldExtractor& extractor,
                                            const InterfaceCell& cell, const gCellGeomProp& piece,
                                            int slice, int pieceIndex) {
  const int e = cell.cellDim - 1;
  const double measure = e > 0 ? piece.omega2Alpha / factorial(e) : 1.0;
  // The ids of cell, slice, piece and point are set here because accumulateSlicePoint fills in
  // just the coordinates before it updates the statistics.
  m_loc.ids.assign({cell.id, slice, pieceIndex, 0});
  std::vector<double> X(static_cast<std::size_t>(config.spaceTimeCrdReadSize), 0.0);
  const int points = e > 0 ? extractor.numSpacePoints : 1;
  for (int q = 0; q < points; ++q) {
    double weight = 1.0;
    if (e > 0) {
      weight = extractor.spaceWeights(q) * measure;
      const VECTOR& alpha = extractor.spacePoints(q);
      const int n = static_cast<int>(piece.v0.size());
      X.assign(piece.v0.begin(), piece.v0.end());
      for (int r = 0; r < n; ++r)
        for (int j = 0; j < piece.getCellDim(); ++j)
          X[static_cast<std::size_t>(r)] += piece.grad_dX_dAlpha(r, j) * alpha(j);
    } else {
      X.assign(piece.v0.begin(), piece.v0.end());
    }
    m_loc.ids[3] = q;
    accumulateSlicePoint(config, extractor, cell, X, weight, slice);
  }
}

// Adds one point of a slice piece to the mode coefficients and statistics of that slice. These
// integrals are over space at a fixed time, so no frequency kernel enters.
void InterfaceDataHolder::accumulateSlicePoint(const PhyFreqDomainConfig& config,
                                               const InterfaceFieldExtractor& extractor,
                                               const InterfaceCell& cell,
                                               const std::vector<double>& X, double weight,
                                               int slice) {
  const int n = static_cast<int>(X.size());
  if (n != config.spaceTimeCrdReadSize) coordinateSizeMismatch();
  m_global.resize(n);
  for (int r = 0; r < n; ++r) m_global(r) = X[static_cast<std::size_t>(r)];
  // The basis belongs to the whole cell while the point was placed on a piece of it. Its
  // cell-local coordinates must therefore be recovered, and the table made for the space-time
  // points cannot be used.
  cell.geometry.globalToLocalCrd(m_global, m_local);
  const int d = extractor.dimension;
  for (int i = 0; i < d; ++i)
    m_sliceKernel.inPlane[static_cast<std::size_t>(i)] =
        X[static_cast<std::size_t>(extractor.spaceCoordInd[static_cast<std::size_t>(i)])];
  // Without the projection onto modes the entry stays null, but the field values are still formed
  // because the slice statistics need them.
  const FrequencyEntry* entry =
      config.b_doTimePhix && slice < static_cast<int>(config.sliceEntries.size())
          ? &config.sliceEntries[static_cast<std::size_t>(slice)]
          : nullptr;
  if (entry != nullptr) {
    for (int i = 0; i < d; ++i)
      extractor.directionSets[static_cast<std::size_t>(i)].evaluate(
          m_sliceKernel.inPlane[static_cast<std::size_t>(i)],
          m_sliceKernel.directionValues[static_cast<std::size_t>(i)].data());
    if (entry->numModes > 0)
      formModes(d, entry->counts, m_sliceKernel.directionValues, m_sliceKernel.modes.data());
  }
  extractor.basis.computeValues(m_local, m_phi);
  if (static_cast<int>(m_phi.size()) != extractor.dof) {
    console() << "shape->size()\t" << m_phi.size() << "\nextr->basisdof\t" << extractor.dof << "\n";
    QB_FATAL("shape->size() != extr->basisdof");
  }
  formValues(extractor, cell, m_phi.data());
  const int nv = extractor.numValues;
  if (entry != nullptr && slice < static_cast<int>(timeCoefficients.size())) {
    auto& coef = timeCoefficients[static_cast<std::size_t>(slice)];
    for (int v = 0; v < nv && v < static_cast<int>(coef.size()); ++v) {
      auto& modes = coef[static_cast<std::size_t>(v)];
      // The kernel is real here, so the sum goes into the real part and the imaginary part is set
      // to zero. A value of 2 with weight 0.25 and mode value 3 adds 1.5.
      for (int k = 0; k < entry->numModes && k < static_cast<int>(modes.size()); ++k)
        modes[static_cast<std::size_t>(k)] = std::complex<double>(
            modes[static_cast<std::size_t>(k)].real() +
                m_values[static_cast<std::size_t>(v)] * weight *
                    m_sliceKernel.modes[static_cast<std::size_t>(k)],
            0.0);
    }
  }
  if (slice < static_cast<int>(sliceStatistics.size()) && nv > 0) {
    for (int v = 0; v < nv; ++v) m_sample[v] = m_values[static_cast<std::size_t>(v)];
    m_loc.crd.assign(X.begin(), X.end());
    sliceStatistics[static_cast<std::size_t>(slice)].updateMaxMin(m_sample, m_loc, weight);
  }
}

// Runs the whole pass: sizes the buffers, reads and integrates cell after cell, then transfers the
// sums and writes them. It consumes the stream, so another pass needs openDataFile or setDataText
// first.
void InterfaceDataHolder::processDataFile(const PhyFreqDomainConfig& config,
                                          const InterfaceFieldExtractor& extractor) {
  QB_CHECK(dataStream != nullptr, "the interface data file of interface " +
                                      std::to_string(interfaceIndex) + " is not open");
  prepareWork(config, extractor);
  m_cellsRead = 0;
  m_stopReason.clear();
  InterfaceCell cell;
  std::istream& in = *dataStream;
  while (true) {
    const int got = readCell(in, config, extractor, cell);
    if (got == 0) break;
    // A cell with refused geometry has been read completely, so the loop moves on without
    // integrating or counting it.
    if (got == 2) continue;
    ++m_cellsRead;
    for (int q = 0; q < extractor.numSpaceTimePoints; ++q)
      accumulateSpaceTimePoint(config, extractor, cell, q);
    if (config.b_doTimeSlice) processTimeSlices(config, extractor, cell);
    std::int64_t& counter = interfaceCellCounter();
    // The progress line appears at 0, 1000, 2000 and so on, counted over the interfaces of the run
    // rather than within this file.
    if (counter % 1000 == 0) console() << "simplex \t" << counter << "\n";
    ++counter;
  }
  // A reason is set when reading stopped inside or at a faulty record. The cells before it were
  // fully integrated, so their results are kept and the user is told how many there were.
  if (!m_stopReason.empty()) {
    std::string name;
    fileName(name, 0);
    std::cerr << "interface data file " << name << ": reading stopped after " << m_cellsRead
              << " cells: " << m_stopReason << "; the results so far are written\n";
  }
  // The accumulators into the coefficient lists.
  const std::size_t numF = config.frequencyList.size();
  spatialCoefficients.resize(numF);
  const int nv = extractor.numValues;
  for (std::size_t f = 0; f < numF; ++f) {
    const int K = config.frequencyList[f].numModes;
    spatialCoefficients[f].resize(static_cast<std::size_t>(nv));
    for (int v = 0; v < nv; ++v) {
      auto& modes = spatialCoefficients[f][static_cast<std::size_t>(v)];
      modes.resize(static_cast<std::size_t>(K));
      for (int k = 0; k < K; ++k) {
        const std::size_t at = static_cast<std::size_t>(m_coefOffset[f] + v * K + k);
        // The sums are added to the lists rather than assigned, so coefficients already held there
        // stay in the result. The index follows the layout laid down in prepareWork.
        modes[static_cast<std::size_t>(k)] += std::complex<double>(m_coefRe[at], m_coefIm[at]);
      }
    }
  }
  writeCoefficients(config);
}

}  // namespace qb

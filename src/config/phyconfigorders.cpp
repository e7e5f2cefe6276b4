// The numbers the set-up derives once the script and the sub-configurations are read: node
// coordinates and the mesh box, the data of a uniform mesh, the coordinate scale, the domain size,
// the material box, and the polynomial orders with the precomputation they bound.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/binaryio.h"
#include "common/commonfunctions.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/phyconfigreading.h"
#include "config/physubconfig.h"
#include "functions/startupglobals.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "numerics/phyprecompute.h"

namespace qb {

namespace {

// A corner coordinate above this was never set by a node.
constexpr double kUnsetCorner = 8.988465674311579e307;
// computeXScale takes over a scale only above this bound, so a zero or denormal one leaves xScale
// as it was.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// The coordinate scale is printed once per process.
bool& xScalePrinted() {
  // A function-local static is initialised at its first use, so the order in which static objects
  // of different files are built does not matter.
  static bool printed = false;
  return printed;
}
void resetXScalePrinted() { xScalePrinted() = false; }
const StateResetRegistrar kXScalePrintedReset("coordinate scale printed", StateScope::PerProcess,
                                              &resetXScalePrinted);

// The decimal integer that token is, in full; false otherwise.
bool parseWholeInt(const std::string& token, int& value) {
  // Without this test an empty token would pass as 0, because strtol then stops at the terminating
  // null at once.
  if (token.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(token.c_str(), &end, 10);
  // Text after the digits, as in "12a", fails, and so does a number that fits a long but not an
  // int. value is written only on success.
  if (errno != 0 || *end != '\0' || parsed < std::numeric_limits<int>::min() ||
      parsed > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

// Starts from the first value and not from -1, so {-5, -3} gives -3. The -1 is returned for an
// empty list, but a list can also have it as its largest value.
int getMaxIndex(const std::vector<int>& values) {
  int largest = -1;
  for (std::size_t i = 0; i < values.size(); ++i)
    largest = i == 0 ? values[i] : std::max(largest, values[i]);
  return largest;
}

// Compares the mapped values, not the keys, with the same result for an empty map as the vector
// form.
int getMaxIndex(const std::map<int, int>& values) {
  int largest = -1;
  bool first = true;
  for (const auto& entry : values) {
    largest = first ? entry.second : std::max(largest, entry.second);
    first = false;
  }
  return largest;
}

// Reads the node count, three integers that are passed over, then an id and four numbers per node.
// The box only widens from the corners it has on entry. A repeated id replaces the stored
// coordinates, while the box still covers both positions.
void PhyConfig::readNodeCoordinates() {
  // A mesh that cannot be read gives no nodes; the box keeps its defaults.
  std::ifstream in(m_strInputGeometryFileName);
  if (!in.is_open()) return;
  const int numNodes = readValueOrFatal<int>(in);
  for (int i = 0; i < 3; ++i) readValueOrFatal<int>(in);
  if (numNodes < 0)
    QB_FATAL("negative node count " + std::to_string(numNodes) + " in mesh file " +
             m_strInputGeometryFileName + "\n");
  for (int i = 0; i < numNodes; ++i) {
    const std::int64_t id = readInt64OrFatal(in);
    std::array<double, 4> node{};
    for (double& value : node) value = readValueOrFatal<double>(in);
    nodeCoordinates[id] = node;
    // The fourth number is stored with the node but does not enter the box, which has three
    // directions.
    for (std::size_t k = 0; k < 3; ++k) {
      meshMaxCorner[k] = std::max(meshMaxCorner[k], node[k]);
      meshMinCorner[k] = std::min(meshMinCorner[k], node[k]);
    }
  }
}

// Gives -1 for an h or p that cannot be found. The element size comes from the mesh file's name: a
// base name starting with C whose last part is 8 gives h = 1/8 = 0.125.
void PhyConfig::getUniformMeshData(int& dimension, double& h, int& p) const {
  h = -1.0;
  p = -1;
  // Also in an adaptive run, so that the pseudo-time block's own h and p meet a dimension.
  dimension = coordMng.spaceDim;
  // Past this point the mesh counts as uniform; an adaptive run keeps h and p at -1.
  if (adaptive) return;

  std::string folder, base, extension, separator;
  splitFileName(m_strInputGeometryFileName, folder, base, extension, separator);
  if (base.size() > 3 && base[0] == 'C' && base[1] != '/') {
    std::vector<std::string> parts;
    tokenize(base, parts, "_");
    if (parts.size() >= 2) {
      std::size_t pick = parts.size() - 1;
      // A closing part "N" is stepped over if at least three parts exist, so Cab_16_N takes 16 and
      // gives h = 0.0625.
      if (parts[pick] == "N" && parts.size() > 2) --pick;
      int k = 0;
      // A size count that is not positive gives no element size.
      if (parseWholeInt(parts[pick], k) && k > 0) h = 1.0 / k;
    }
  }

  // The order has three sources, tried in turn: the first sub-configuration maker, the "pOrder"
  // value of the config maker instance, then the sub-configurations themselves. A positive maker
  // version rules out the other two, so p stays -1 if that maker has no sub-configuration.
  int instanceOrder = 0;
  if (phyConfMaker.version > 0) {
    const PhySubConfigMaker* first =
        phyConfMaker.subConfigMakers.empty() ? nullptr : phyConfMaker.subConfigMakers[0].get();
    // The order the sub-configuration reader gives that sub-configuration.
    if (first != nullptr) p = first->getPolyOrder(false);
  } else if (configMakerInstance.getValue("pOrder", instanceOrder) >= 0) {
    p = instanceOrder;
  } else {
    p = firstSubConfigMaxOrder();
  }
}

// Collects the largest wave speed per sub-configuration, turns relative scale factors into
// absolute scales, scales the mesh box and derives the domain sizes from it. The box corners are
// multiplied in place, so a second call would scale them again.
void PhyConfig::computeXScale() {
  // 1.
  const auto cellSpeeds = phyConfigSetupSteps().cellWaveSpeeds;
  if (!cellDimension.empty() && cellSpeeds == nullptr)
    QB_FATAL("the wave speeds of the mesh cells are not available\n");
  std::vector<std::pair<int, double>> speeds;
  for (const auto& cell : cellDimension) {
    const auto found = cellDescriptor.find(cell.first);
    const GPDescriptor descriptor = found == cellDescriptor.end() ? GPDescriptor() : found->second;
    speeds.clear();
    if (!cellSpeeds(*this, cell.first, descriptor, cell.second + 1, speeds)) continue;
    for (const auto& speed : speeds) {
      // emplace leaves an existing entry alone, so the maximum builds up over the cells. It starts
      // at 0.0, which makes that the smallest speed stored.
      auto entry = subConfigMaxWaveSpeed.emplace(speed.first, 0.0).first;
      entry->second = std::max(entry->second, speed.second);
    }
  }

  // 2.-3.
  if (!cellDimension.empty()) {
    std::array<double, 4> widest{};
    maxWaveSpeed = 0.0;
    bool anySpecification = false;
    // Only sub-configurations with a recorded speed are visited; a scale specification without one
    // has no influence on xScale.
    for (const auto& entry : subConfigMaxWaveSpeed) {
      const int s = entry.first;
      const double c = entry.second;
      maxWaveSpeed = std::max(maxWaveSpeed, c);
      const auto spec = subConfigXScaleSpecs.find(s);
      if (spec == subConfigXScaleSpecs.end()) continue;
      anySpecification = true;
      std::array<double, 4>& r = spec->second;
      for (std::size_t k = 0; k < 3; ++k) {
        // A negative entry is a factor on the distance the wave covers in the final time, relative
        // to the mesh extent. With factor -2, final time 3, speed 4 and extent 12 the scale is 2 *
        // 3 * 4 / 12 = 2. It replaces the factor in the specification.
        if (r[k] < 0.0) {
          // A factor needs the mesh's extent along its direction.
          const double extent = meshMaxCorner[k] - meshMinCorner[k];
          // The negated comparison also catches a NaN extent, which a plain test for extent <= 0
          // would let through to the division.
          if (!(extent > 0.0) || !std::isfinite(extent))
            QB_FATAL("the coordinate scale factor of direction " + std::to_string(k) +
                     " of sub-configuration " + std::to_string(s) +
                     " needs a mesh that extends along that direction\n");
          r[k] = -r[k] * finalTime * c / extent;
        }
        // The run has one scale per direction, so the largest of the sub-configurations wins.
        widest[k] = std::max(widest[k], r[k]);
      }
    }
    if (anySpecification)
      for (std::size_t k = 0; k < 3; ++k)
        if (widest[k] > kSmallestNormal) xScale[k] = widest[k];
  }

  // 4.
  for (std::size_t k = 0; k < 3; ++k) {
    // The extents used for the factors above are unscaled, so the corners may change only after
    // that loop. The stored node coordinates are not scaled here.
    meshMinCorner[k] *= xScale[k];
    meshMaxCorner[k] *= xScale[k];
  }

  // 5.
  if (!xScalePrinted() && runOptions.rank == 0) {
    console() << "xScale\t" << xScale << std::endl;
    xScalePrinted() = true;
  }

  // 6.
  computeDomainSize();
  // Has to follow computeDomainSize, which sets the corners of directions without nodes to zero;
  // the transformation below would otherwise work on their huge starting values.
  setMaterialDomainBounds();
}

// Derives the extents and the length that normalises element sizes from the scaled box. Extents 3,
// 4 and 0 give the diagonal 5 if hp_sizeOpt is 0, otherwise the largest extent 4. The fourth entry
// of meshExtent stays 0.
void PhyConfig::computeDomainSize() {
  meshExtent.assign(4, 0.0);
  maxMeshExtent = 0.0;
  minMeshExtent = std::numeric_limits<double>::max();
  double sumOfSquares = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    // An unset direction collapses to zero, so it adds nothing to the diagonal. It is also kept
    // out of minMeshExtent, which stays at the largest double if no direction was set.
    if (meshMinCorner[k] > kUnsetCorner) {
      meshMinCorner[k] = 0.0;
      meshMaxCorner[k] = 0.0;
      meshExtent[k] = 0.0;
    } else {
      meshExtent[k] = meshMaxCorner[k] - meshMinCorner[k];
      minMeshExtent = std::min(minMeshExtent, meshExtent[k]);
    }
    maxMeshExtent = std::max(maxMeshExtent, meshExtent[k]);
    sumOfSquares += meshExtent[k] * meshExtent[k];
  }
  const double domainSize = phy_hp_flags.hp_sizeOpt == 0 ? std::sqrt(sumOfSquares) : maxMeshExtent;
  hp_hNormalizer = phy_hp_flags.hp_hNormalizerFactor * domainSize;
}

void PhyConfig::setMaterialDomainBounds() {
  if (nodeCoordinates.empty()) return;
  const int n = coordMng.spaceDim >= 1 && coordMng.spaceDim <= 3 ? coordMng.spaceDim : 3;
  const std::size_t dims = static_cast<std::size_t>(n);
  x2X* transform = x2XTransform.get();
  // The transformation as read is set up before its first use.
  if (transform != nullptr && transform->x2XMatrix.size() == 0) transform->setUp();

  materialMinCorner.assign(dims, std::numeric_limits<double>::max());
  materialMaxCorner.assign(dims, std::numeric_limits<double>::lowest());
  std::vector<double> corner(dims), mapped;
  // Bit k of pick chooses the upper corner along direction k. In two dimensions pick = 2 is the
  // point with the smallest first and the largest second coordinate, and the four values 0 to 3
  // cover the square.
  for (unsigned pick = 0; pick < (1u << n); ++pick) {
    for (std::size_t k = 0; k < dims; ++k)
      corner[k] = (pick >> k) & 1u ? meshMaxCorner[k] : meshMinCorner[k];
    // Starting from the untransformed corner keeps a value in each direction that the
    // transformation does not return.
    std::vector<double> image = corner;
    if (transform != nullptr) {
      transform->transformPoint(corner, mapped);
      for (std::size_t k = 0; k < mapped.size() && k < dims; ++k) image[k] = mapped[k];
    }
    for (std::size_t k = 0; k < dims; ++k) {
      materialMinCorner[k] = std::min(materialMinCorner[k], image[k]);
      materialMaxCorner[k] = std::max(materialMaxCorner[k], image[k]);
    }
  }

  // The statistics read the box from these shared settings. The component count is capped at 2,
  // while the bounds hold one pair for each of the n directions.
  StatDomainSettings& domain = getStatDomainSettings();
  domain.numCoordinateComponents = std::min(2, n);
  domain.materialDomainBounds.assign(dims, std::vector<double>(2, 0.0));
  for (std::size_t k = 0; k < dims; ++k) {
    domain.materialDomainBounds[k][0] = materialMinCorner[k];
    domain.materialDomainBounds[k][1] = materialMaxCorner[k];
  }
}

// maxPossible is indexed by spacetime dimension and must reach index 4. The run stops at the first
// basis order above its limit, naming the sub-configuration file and the basis, before tables are
// built for it.
void PhyConfig::checkSubConfigBasisOrders(const std::vector<int>& maxPossible) const {
  for (const auto& sub : subConf) {
    if (sub == nullptr) continue;
    for (std::size_t b = 0; b < sub->pFldMaker.size(); ++b) {
      const PhyBasisOrderDescPair& pair = sub->pFldMaker[b];
      // Without extrusion only the first description counts; the others are not checked. The
      // loop's second bound covers an empty list.
      const std::size_t used = pair.extruded != 0 ? pair.descriptions.size() : 1;
      for (std::size_t k = 0; k < used && k < pair.descriptions.size(); ++k) {
        const PhyBasisOrderDesc& desc = pair.descriptions[k];
        if (desc.dim < 1 || desc.dim > 4) continue;
        const int limit = maxPossible[static_cast<std::size_t>(desc.dim)];
        if (desc.order > limit)
          QB_INPUT_ERROR("sub-configuration file " + sub->m_strSubConfigFileName +
                         ", field basis " + std::to_string(b) + ": the basis order " +
                         std::to_string(desc.order) + " is above the supported maximum " +
                         std::to_string(limit) + " for spacetime dimension " +
                         std::to_string(desc.dim));
      }
    }
  }
}

// Raises the orders to their minimum, asks the quadrature rules for their limits, refuses or
// lowers what exceeds them, and only then sets up the transfers and tables. The steps build on
// each other through geomBaseEDimOrderMax and feOrderMax, so their order must stay.
void PhyConfig::setUpOrders() {
  // 1.
  precomputeOrders[0] = std::max(precomputeOrders[0], 2);
  precomputeOrders[2] = std::max(precomputeOrders[2], 2);
  precomputeOrders[1] = std::max(precomputeOrders[1], 0);
  precomputeOrders[3] = std::max(precomputeOrders[3], 0);
  const int feDimMin = coordMng.feDimMin;
  const int feDimMax = coordMng.feDimMax;
  // The arrays below have five entries, indexed 0 to 4 by element dimension; this check keeps the
  // loops inside them.
  if (feDimMin < 0 || feDimMax > 4 || feDimMin > feDimMax)
    QB_FATAL("element dimensions " + std::to_string(feDimMin) + " to " +
             std::to_string(feDimMax) + " are outside 0 to 4\n");
  // What the script asked for, before the clamp below raises it.
  const std::array<int, 5> askedOrderMax = geomBaseEDimOrderMax;
  for (int d = feDimMin; d <= feDimMax; ++d)
    geomBaseEDimOrderMax[static_cast<std::size_t>(d)] =
        std::max(geomBaseEDimOrderMax[static_cast<std::size_t>(d)], 3);

  // 2.
  std::vector<int> maxPossible;
  getMaxQuadOrders(maxPossible, precomputeOrders[0], precomputeOrders[1], precomputeOrders[2],
                   precomputeOrders[3]);

  // 3.
  if (runOptions.rank == 0)
    for (std::size_t d = 1; d <= 4; ++d)
      console() << "max polyOrder for stDim = " << d << " maxNow " << geomBaseEDimOrderMax[d]
                << std::endl;

  // 4. An order the script asks above what the rules support stops: the tables of such an order
  // would take memory without bound. Only a value the clamp above made is lowered, and so is an
  // order of a dimension above the run's spacetime cells (a 2-D run's four-dimensional entry).
  const std::size_t highestDim =
      coordMng.spaceDimMax >= 0 ? static_cast<std::size_t>(std::min(coordMng.spaceDimMax + 1, 4))
                                : 4;
  for (std::size_t d = 1; d <= highestDim; ++d) {
    if (askedOrderMax[d] > maxPossible[d])
      QB_INPUT_ERROR("script entry 17 (maximum element orders): the order " +
                     std::to_string(askedOrderMax[d]) + " of spacetime dimension " +
                     std::to_string(d) + " is above the supported maximum " +
                     std::to_string(maxPossible[d]) + " of the precompute orders");
  }
  // Runs before the lowering below, so a basis order that is too high is reported to the user and
  // not hidden by a reduced maximum.
  checkSubConfigBasisOrders(maxPossible);
  for (std::size_t d = 1; d <= 4; ++d) {
    // For example, an asked order of 1 was raised to 3; if the rules support only 2, it comes down
    // to 2 with a message and the run goes on.
    if (maxPossible[d] >= geomBaseEDimOrderMax[d]) continue;
    std::ostringstream text;
    text << "max polyOrder for stDim = " << d << " maxPossible " << maxPossible[d] << " maxNow "
         << geomBaseEDimOrderMax[d] << '\n';
    text << "coordMng.geomBaseEDimOrderMax\n"
         << std::vector<int>(geomBaseEDimOrderMax.begin(), geomBaseEDimOrderMax.end()) << '\n';
    text << "maxGeomBaseEPolyOrder\n" << maxPossible << '\n';
    waitForKeys(text.str(), 1);
    geomBaseEDimOrderMax[d] = maxPossible[d];
  }

  // 5.
  const bool extruded = coordMng.hasExtrusion();
  // Dimensions below feDimMin keep order 0, except that an extruded run also takes over the entry
  // for dimension 0.
  feOrderMax.assign(static_cast<std::size_t>(feDimMax) + 1, 0);
  for (int d = feDimMin; d <= feDimMax; ++d)
    feOrderMax[static_cast<std::size_t>(d)] = geomBaseEDimOrderMax[static_cast<std::size_t>(d)];
  if (extruded) feOrderMax[0] = geomBaseEDimOrderMax[0];

  // 6.
  std::vector<int> allowedBasisTypes(7, 1);
  // Type 2 starts out disallowed; step 8 turns it on if the cell printing asks for it.
  allowedBasisTypes[2] = 0;
  basisTypeUsed = {0, 0, 0};
  markFieldMakerBasisTypes();
  // Type 0 counts as used whatever the field makers say. It is set after the reset above, which
  // would otherwise clear it.
  basisTypeUsed[0] = 1;

  // 7.
  if (basisTransfer == nullptr) QB_FATAL("the run has no basis transfers\n");
  // The transfers get the orders before printing raises one of them; only the precomputed tables
  // below see the raised value.
  basisTransfer->setUp(feDimMin, feDimMax, feOrderMax, extruded);

  // 8.
  int precomputeDimMin = feDimMin;
  if (printFlds4Cells.isActive() && !runOptions.flags[3]) {
    const int printType = static_cast<int>(printFlds4Cells.baseType);
    if (printType < 0 || printType > 2)
      QB_FATAL("the printing basis type " + std::to_string(printType) + " is outside 0 to 2\n");
    if (feDimMax >= 1) {
      // Printing raises the order one dimension below the largest element. With feDimMax = 3 and a
      // printing order of 5, entry 2 becomes at least 5 and entry 3 stays.
      int& order = feOrderMax[static_cast<std::size_t>(feDimMax) - 1];
      order = std::max(order, printFlds4Cells.basisOrder);
    }
    // The tables start one dimension lower so that they include the printing dimension even if
    // feDimMin equals feDimMax: 3 to 3 becomes 2 to 3. The maximum keeps the start from going
    // below 0.
    precomputeDimMin = std::max(feDimMin - 1, 0);
    allowedBasisTypes[static_cast<std::size_t>(printType)] = 1;
    basisTypeUsed[static_cast<std::size_t>(printType)] = 1;
  }

  // 9.
  if (preCompute == nullptr) QB_FATAL("the run has no precomputed tables\n");
  // Comes last because it takes the final basis types, dimension range and orders, including what
  // the printing step added.
  preCompute->setPreCompute(std::vector<int>(basisTypeUsed.begin(), basisTypeUsed.end()),
                            allowedBasisTypes, precomputeDimMin, feDimMax, feOrderMax, extruded,
                            precomputeOrders[0], precomputeOrders[1], precomputeOrders[2],
                            precomputeOrders[3]);
}

bool PhyConfig::getDomainMeasure(double& out) const {
  if (phyConfMaker.version < 0) return false;
  const double length = phyConfMaker.getDomainLength();
  const int dimension = phyConfMaker.dimension;
  out = dimension == 2 ? length * length : std::pow(length, dimension);
  return true;
}

}  // namespace qb

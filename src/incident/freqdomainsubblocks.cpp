// The sub-blocks of the frequency-domain block (Fourier sets, interface holders, the extractor,
// frequency ranges) with their defaults and copies, the field-component selection that the incident
// wave makes for the extractor, and the small name helpers of the holder files.
#include <cmath>
#include <istream>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "incident/phypostprocessreflectiontransmission.h"
#include "incident/physcatteringincident.h"
#include "tensor/phytensor.h"

namespace qb {

namespace {

// Shared by the four block readers below, so the message names IncidentWaveC whichever of those
// blocks opens wrongly.
constexpr const char* kWrongOpening = "IncidentWaveC does not start with '{'!";
// Holders, cofacet flags and directions a block may ask for before anything is sized.
constexpr long long kMaxCofacets = 1000;

// Gives the sub-block readers one policy for tokens, the opening brace and unknown keys. It
// returns a block reference so that each reader can chain its own keys onto it before calling
// read.
KeywordBlock& configureSubBlock(KeywordBlock& block) {
  return block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, BlockFailure(kWrongOpening))
      .unknownWords(BlockFailure("unknown key!"));
}

// d values into target, then 3 - d values read and dropped.
void readDirectionInts(std::istream& in, int d, std::vector<int>& target) {
  // A negative d counts as 0, which leaves target empty while three values are still consumed.
  // With d = 2, two values are stored and the third is read away, so the stream then stands behind
  // all three.
  target.assign(static_cast<std::size_t>(std::max(d, 0)), 0);
  for (int i = 0; i < d; ++i) target[static_cast<std::size_t>(i)] = readValueOrFatal<int>(in);
  for (int i = std::max(d, 0); i < 3; ++i) (void)readValueOrFatal<int>(in);
}

}  // namespace

// Puts a group back to its blank form. selectExtractorComponents fills pairs and factor only for
// directions that are switched on, so pairs that still hold -1 after it belong to an unused
// direction.
void resetValueGroup(ValueGroup& group) {
  group.pairs.assign(2, {-1, -1});
  group.positions.assign(3, -1);
  group.factor = -1;
}

// ---- field-component selection ----

void IncidentWaveC::selectExtractorComponents(int spaceDim, InterfaceFieldExtractor& extractor) {
  // Everything the selection produces is cleared first, so a second call with another wave or
  // dimension leaves nothing of the earlier choice. The tangent switches are input as well as
  // output: they come from the extractor's block, and directions that cannot be used are turned
  // off here.
  incidentDirections = {{false, false, false}};
  o_shape.dimension = spaceDim;
  resetValueGroup(extractor.primary);
  extractor.further.resize(2);
  for (ValueGroup& g : extractor.further) resetValueGroup(g);
  // Gets one entry per active direction, in the order normal, first tangent, second tangent, each
  // equal to the factor of its value group.
  extractor.directionCodes.clear();
  std::vector<bool>& tangent = extractor.interfaceComputeTangent;
  // An acoustic wave keeps only the normal direction, so the tangent loop further down finds
  // nothing to do for it.
  if (ft == pt_ACOUSTIC) std::fill(tangent.begin(), tangent.end(), false);
  if (ft == pt_SL || ft == pt_ACOUSTIC) {
    // wmode indexes the three-entry incidentDirections array in the next step, so it has to be in
    // range before that.
    QB_CHECK(wmode >= 0 && wmode < 3, "the incident wave's mode " + std::to_string(wmode) +
                                          " is not 0, 1 or 2");
    incidentDirections[static_cast<std::size_t>(wmode)] = true;
    // With pm equal to 4 the normal direction is used even if the extractor's block switched it
    // off.
    if (pm == 4) extractor.interFaceComputeNormal = true;
    if (extractor.interFaceComputeNormal) {
      // Component 0 of both field quantities is paired for the normal direction. The sign, -1 for
      // pt_SL and 1 for acoustics, is the same one that IncidentWaveC::read gives impedanceSign
      // for a right-going wave.
      extractor.primary.pairs = {{0, 0}, {1, 0}};
      extractor.primary.factor = ft == pt_SL ? -1 : 1;
      extractor.directionCodes.push_back(extractor.primary.factor);
    }
    // This case ends with the normal direction alone: the tangent switches are cleared, so later
    // users of the extractor see them off too.
    if (pm == 4) {
      std::fill(tangent.begin(), tangent.end(), false);
      return;
    }
    vTensor<double> layout;
    // The layout holds no field data of interest; it only answers where a component of a symmetric
    // second-order tensor sits in flat storage for this spaceDim.
    layout.setOrderDimType(2, spaceDim, tenSYM);
    for (std::size_t j = 0; j < tangent.size(); ++j) {
      // A space of dimension spaceDim has spaceDim - 1 tangents: 2 keeps only j = 0, 3 keeps j = 0
      // and 1, and 1 keeps none.
      if (static_cast<int>(j) >= spaceDim - 1) tangent[j] = false;
      if (!tangent[j]) continue;
      const int jj = static_cast<int>(j);
      ValueGroup& g = extractor.further[j];
      // Tangent j is axis j + 1. The first quantity is a vector and takes that axis directly,
      // while the second is a symmetric tensor and takes the flat position of its component (j +
      // 1, 0).
      g.pairs = {{0, jj + 1}, {1, layout.data->flatIndexOf({jj + 1, 0, 0})}};
      g.factor = -1;
      extractor.directionCodes.push_back(-1);
    }
    return;
  }
  if (ft == pt_EM) {
    incidentDirections[0] = true;
    // The electromagnetic case works on tangential components only, so a normal switch set by the
    // block is overruled.
    extractor.interFaceComputeNormal = false;
    for (std::size_t j = 0; j < 2 && j < tangent.size(); ++j) {
      if (!tangent[j]) continue;
      // The first tangent follows wmode and the second takes the other in-plane axis. For wmode =
      // 1 this gives d = 1 with pairs (0, 2) and (1, 1) and factor 1, then d = 2 with pairs (0, 1)
      // and (1, 2) and factor -1.
      const int d = j == 0 ? wmode : 3 - wmode;
      ValueGroup& g = extractor.further[j];
      g.pairs = {{0, 3 - d}, {1, d}};
      // The signs match the impedance sign that IncidentWaveC::read assigns to wmode 1 and wmode 2
      // for a right-going wave; changing one side alone would make the two disagree.
      if (d == 1) g.factor = 1;
      else if (d == 2) g.factor = -1;
      extractor.directionCodes.push_back(g.factor);
    }
    return;
  }
  // Reached for a field type other than pt_SL, pt_ACOUSTIC and pt_EM, since those branches return
  // above.
  QB_FATAL("Invalid ft (Acoustic is not implemented yet)\n");
}

// ---- frequency ranges ----

std::istream& operator>>(std::istream& in, FrequencyRange& range) {
  KeywordBlock block("FrequencyRange");
  configureSubBlock(block)
      .key("ws",
           [&range](std::istream& is) {
             // Flag and value are both read before the flag is looked at, so an inactive entry is
             // still consumed in full. Flag 0 marks the start as not given and leaves the stored
             // number alone.
             const int flag = readValueOrFatal<int>(is);
             const double value = readValueOrFatal<double>(is);
             range.startGiven = flag != 0;
             if (range.startGiven) range.start = value;
           })
      .key("we",
           [&range](std::istream& is) {
             const int flag = readValueOrFatal<int>(is);
             const double value = readValueOrFatal<double>(is);
             range.endGiven = flag != 0;
             if (range.endGiven) range.end = value;
           })
      .key("num", range.intervals);
  block.read(in);
  return in;
}

// ---- Fourier sets ----

std::istream& operator>>(std::istream& in, PhixBasis1D& set) {
  KeywordBlock block("PhixBasis1D");
  configureSubBlock(block)
      .key("onft",
           [&set](std::istream& is) {
             // In this block a negative number means "keep the present setting", here and for the
             // two symmetry switches, widthX, factor4k and maxIndex. An input can thus list every
             // key and change only some.
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) set.onft = v;
           })
      .key("symmetricInXOn",
           [&set](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) set.symmetricInXOn = v != 0;
           })
      .key("aSymmetricInXOn",
           [&set](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) set.aSymmetricInXOn = v != 0;
           })
      .key("centerX", set.centerX)
      .key("widthX",
           [&set](std::istream& is) {
             const double v = readValueOrFatal<double>(is);
             if (v >= 0) set.widthX = v;
           })
      .key("waveSpeed",
           [&set](std::istream& is) {
             const double v = readValueOrFatal<double>(is);
             // Zero is refused along with negative values because setUp and functionCount divide
             // by the wave speed.
             if (v > 0) set.waveSpeed = v;
           })
      .key("factor4k",
           [&set](std::istream& is) {
             const double v = readValueOrFatal<double>(is);
             if (v >= 0) set.factor4k = v;
           })
      .key("maxIndex",
           [&set](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) set.maxIndex = v;
           })
      .key("indMaxOption", [&set](std::istream& is) {
        const int v = readValueOrFatal<int>(is);
        // Here only -1 means "keep the present setting": -2 is a real choice that makes setUp use
        // maxIndex, so a plain test for negative values would lose it.
        if (v != -1) set.indMaxOption = v;
      });
  block.read(in);
  return in;
}

// Builds the function tables for the angular frequency w. It has to run before evaluate and
// functionCount, which rely on numFunctions and, for evaluate, on the three tables filled here.
void PhixBasis1D::setUp(double w) {
  omega = w;
  int n = maxIndex;
  if (indMaxOption != -2) {
    // The width is checked in both branches because the normalisation and the base wave number
    // below divide by it whatever way n is chosen.
    QB_CHECK(widthX > 0.0, "the Fourier set of an in-plane direction has the width " +
                               std::to_string(widthX) + ", which is not positive");
    if (indMaxOption == -1) {
      QB_CHECK(waveSpeed > 0.0, "the Fourier set of an in-plane direction has the wave speed " +
                                    std::to_string(waveSpeed) + ", which is not positive");
      const int cycles = static_cast<int>(std::fabs(w) * widthX / waveSpeed * 0.5 / M_PI);
      n = static_cast<int>(std::ceil(static_cast<double>(static_cast<int>(cycles * factor4k))));
    } else {
      n = indMaxOption;
    }
    // maxIndex is the upper limit for a count that comes from the frequency or from the option;
    // the -2 branch starts from maxIndex itself.
    n = std::min(n, maxIndex);
  } else {
    QB_CHECK(widthX > 0.0, "the Fourier set of an in-plane direction has the width " +
                               std::to_string(widthX) + ", which is not positive");
  }
  // Keeps the table sizes from going negative when maxIndex or the option is negative; n = 0
  // leaves at most the constant function.
  n = std::max(n, 0);
  // The symmetric family has the constant plus n cosines, the antisymmetric one n sines. For n = 2
  // that is 3 and 2, so 5 functions with both switches on.
  numFunctions = (symmetricInXOn ? n + 1 : 0) + (aSymmetricInXOn ? n : 0);
  if (onft != 1) QB_FATAL("Function not implemented");
  waveNumbers.assign(static_cast<std::size_t>(numFunctions), 0.0);
  factors.assign(static_cast<std::size_t>(numFunctions), 0.0);
  kinds.assign(static_cast<std::size_t>(numFunctions), 0);
  // Makes the functions orthonormal over one width. For widthX = 4 the constant is 0.5, whose
  // square integrates to 0.25 * 4 = 1; cosines and sines get the extra sqrt(2) because their
  // squares average one half.
  const double f = 1.0 / std::sqrt(widthX);
  const double k0 = 2.0 * M_PI / widthX;
  const bool both = symmetricInXOn && aSymmetricInXOn;
  if (symmetricInXOn) {
    // evaluate returns the bare factor for kind 0, so this wave number does not enter the value of
    // the constant function.
    waveNumbers[0] = 1.0;
    factors[0] = f;
    kinds[0] = 0;
    for (int i = 1; i <= n; ++i) {
      // With both families the order is constant, cos 1, sin 1, cos 2, sin 2 and so on, so cosine
      // i sits at 2i - 1 and sine i at 2i. Alone, cosines sit at i and sines at i - 1. Because of
      // this order a shorter prefix of the list is again a set of the lowest functions.
      const std::size_t pos = static_cast<std::size_t>(both ? 2 * i - 1 : i);
      waveNumbers[pos] = k0 * i;
      factors[pos] = std::sqrt(2.0) * f;
      kinds[pos] = 1;
    }
  }
  if (aSymmetricInXOn) {
    for (int i = 1; i <= n; ++i) {
      const std::size_t pos = static_cast<std::size_t>(both ? 2 * i : i - 1);
      waveNumbers[pos] = k0 * i;
      factors[pos] = std::sqrt(2.0) * f;
      kinds[pos] = 2;
    }
  }
}

// Fills numFunctions entries, so values must have room for that many. The phase is measured from
// centerX, which makes the cosines symmetric and the sines antisymmetric about that point.
void PhixBasis1D::evaluate(double x, double* values) const {
  if (onft != 1) QB_FATAL("Function not implemented");
  const double u = x - centerX;
  for (int i = 0; i < numFunctions; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    const int kind = kinds[s];
    values[i] = kind == 0 ? factors[s]
                          : factors[s] * (kind == 1 ? std::cos(waveNumbers[s] * u)
                                                    : std::sin(waveNumbers[s] * u));
  }
}

void PhixBasis1D::evaluate(double x, std::vector<double>& values) const {
  values.resize(static_cast<std::size_t>(numFunctions));
  evaluate(x, values.data());
}

// Tells how many leading functions to use at another frequency without rebuilding the tables.
// Option -1 falls back on indMaxOption, -2 takes maxIndex, and any other value is itself the
// highest index.
int PhixBasis1D::functionCount(double w, int option) const {
  if (option == -1) option = indMaxOption;
  int n = 0;
  if (option == -2) {
    n = maxIndex;
  } else {
    if (option == -1)
      n = static_cast<int>(std::ceil(std::fabs(w) * widthX / waveSpeed * 0.5 / M_PI * factor4k));
    else
      n = option;
    n = std::min(n, maxIndex);
  }
  n = std::max(n, 0);
  const int count = (symmetricInXOn ? n + 1 : 0) + (aSymmetricInXOn ? n : 0);
  // The tables hold only what the last setUp made, so the answer is capped there and a caller
  // cannot be told to use functions that do not exist.
  return std::min(count, numFunctions);
}

// ---- interface holders ----

InterfaceDataHolder::InterfaceDataHolder(const InterfaceDataHolder& other) { *this = other; }

// Copies member by member because the open data file cannot be shared. The copy constructor goes
// through here as well, so a new member has to be added to this list or both kinds of copy will
// miss it.
InterfaceDataHolder& InterfaceDataHolder::operator=(const InterfaceDataHolder& other) {
  if (this == &other) return *this;
  // Both sides must be without an open file: the stream is not copied, and overwriting a holder in
  // use would separate its stream from the names it belongs to.
  QB_CHECK(other.dataStream == nullptr && dataStream == nullptr,
           "an interface holder whose data file is open cannot be copied");
  rootFolder = other.rootFolder;
  baseName = other.baseName;
  interfaceFlag = other.interfaceFlag;
  cofacetFlags = other.cofacetFlags;
  spatialCoefficients = other.spatialCoefficients;
  spaceTimeStatisticsOn = other.spaceTimeStatisticsOn;
  spaceTimeStatistics = other.spaceTimeStatistics;
  interfaceIndex = other.interfaceIndex;
  incidenceTag = other.incidenceTag;
  normalKnown = other.normalKnown;
  normalAxis = other.normalAxis;
  normalDir4Energy = other.normalDir4Energy;
  timeCoefficients = other.timeCoefficients;
  sliceStatistics = other.sliceStatistics;
  sliceValueTables = other.sliceValueTables;
  sliceIntegrals = other.sliceIntegrals;
  numRegions = other.numRegions;
  regionStatistics = other.regionStatistics;
  regionValueTables = other.regionValueTables;
  regionIntegrals = other.regionIntegrals;
  completeSliceIndex = other.completeSliceIndex;
  firstSliceMeasure = other.firstSliceMeasure;
  return *this;
}

std::istream& operator>>(std::istream& in, InterfaceDataHolder& holder) {
  KeywordBlock block("InterfaceDataHolder");
  configureSubBlock(block)
      .key("interfaceFlag",
           [&holder](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) holder.interfaceFlag = v;
           })
      .key("cofacetFlags",
           [&holder](std::istream& is) {
             const int c = readValueOrFatal<int>(is);
             // The sign and the upper limit are tested before assign, so a bad count stops the
             // read instead of reaching the conversion to an unsigned size.
             if (c < 0)
               QB_FATAL("an interface holder has the cofacet flag count " + std::to_string(c) +
                        ", which is negative");
             checkInputCount(c, "an interface holder", "cofacet flags", kMaxCofacets);
             holder.cofacetFlags.assign(static_cast<std::size_t>(c), 0);
             for (int& f : holder.cofacetFlags) f = readValueOrFatal<int>(is);
           })
      .key("normalAxis",
           [&holder](std::istream& is) {
             holder.normalAxis = readValueOrFatal<int>(is);
             holder.normalKnown = true;
           })
      .key("normalDir4Energy", holder.normalDir4Energy);
  // The normal is known only when this block names it.
  holder.normalKnown = false;
  block.read(in);
  return in;
}

// ---- the extractor ----

std::istream& operator>>(std::istream& in, InterfaceFieldExtractor& e) {
  // The dimension is taken before the block is read, so the owner has to set it first; it decides
  // how many of the three direction values are kept.
  const int d = e.dimension;
  KeywordBlock block("InterfaceFieldExtractor");
  configureSubBlock(block)
      .key("spaceCoordInd", [&e, d](std::istream& is) { readDirectionInts(is, d, e.spaceCoordInd); })
      .key("basisOrder",
           [&e](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) e.basisOrder = v;
           })
      .key("basisMode",
           [&e](std::istream& is) {
             is >> e.basisMode;
             // The extractor computes values with the natural basis only, so any other mode ends
             // the read here and not later during evaluation.
             if (e.basisMode != naturalM)
               QB_FATAL("Right now the implementation for computation of values is based on "
                        "natural basis");
           })
      .streamKey("baseType", e.baseType)
      .key("intOrder",
           [&e](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) e.intOrder = v;
           })
      .key("phiXInds", [&e, d](std::istream& is) { readDirectionInts(is, d, e.phiXInds); })
      .key("interFaceComputeNormal",
           [&e](std::istream& is) { readYesNoWord(is, e.interFaceComputeNormal); })
      .key("interfaceComputeTangent",
           [&e](std::istream& is) {
             const int m = readValueOrFatal<int>(is);
             if (m < 0 || m > 2)
               QB_FATAL("interfaceComputeTangent has the count " + std::to_string(m) +
                        "; the extractor holds two tangent directions");
             for (int i = 0; i < m; ++i) {
               // The element is read through a local because std::vector<bool> cannot hand out a
               // bool reference. Starting from the stored switch lets the helper see the present
               // value.
               bool v = e.interfaceComputeTangent[static_cast<std::size_t>(i)];
               readYesNoWord(is, v);
               e.interfaceComputeTangent[static_cast<std::size_t>(i)] = v;
             }
           })
      .key("interfaceIntegrateEnergy",
           [&e](std::istream& is) { readYesNoWord(is, e.interfaceIntegrateEnergy); });
  block.read(in);
  return in;
}

// ---- names ----

std::string interfaceTag(int index) { return index < 2 ? std::string() : "Intf" + std::to_string(index); }

std::string sideSuffix(int sideCode) {
  // The range is checked before the cast, since the name lookup is given an enumerator and not a
  // raw number.
  if (sideCode < 0 || sideCode > 4) QB_FATAL("invalid dat");
  return getShortNameOrEmpty(static_cast<waveDirT>(sideCode));
}

}  // namespace qb

// The records of the reflection/transmission post-processing: the field-component selection of
// each physics, the sub-blocks with their defaults and fatal texts, the Fourier sets of the
// in-plane directions (order, counts, orthonormality) and the holder names.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "incident/phyfreqdomainconfig.h"
#include "numerics/phybasis.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Reads one braced block through operator>> into a copy of the start value and returns it. Passing
// a filled start shows which members a partial block leaves untouched; without one the type's own
// defaults show through.
template <class T>
T readSub(const std::string& text, T start = T()) {
  std::istringstream in(text);
  in >> start;
  return start;
}

// One row of the selection table. Rows are filled by position, so a member added or moved here
// shifts the meaning of every initialiser in the table below.
struct SelectionCase {
  const char* name;
  physicsT ft;
  int pm;
  int wmode;
  int spaceDim;
  // The direction flags appear twice because the selection overwrites the request: the In members
  // are set before the call, the Out members are what it must leave behind.
  bool normalIn;
  std::vector<bool> tangentIn;
  bool normalOut;
  std::vector<bool> tangentOut;
  // Pairs of the primary and the two further groups ((-1, -1) when reset), their factors.
  std::vector<std::pair<int, int>> primary;
  int primaryFactor;
  std::vector<std::pair<int, int>> further0, further1;
  int factor0, factor1;
  // In each row these are the factors of the selected groups, primary first, with reset groups
  // left out. EM wmode 1 has no primary group and further factors 1 and -1, which gives {1, -1}.
  std::vector<int> codes;
  std::array<bool, 3> incident;
};

// A reset group still holds two pairs. Its factor is -1, which selected groups can have too, so
// the pairs tell the two states apart and the factor does not.
const std::vector<std::pair<int, int>> kReset = {{-1, -1}, {-1, -1}};

}  // namespace

TEST(FieldComponentSelection, TableOfPhysicsCases) {
  // A pair is a field index and a component of that field: {1, 3} is field 1, packed component 3.
  // The rows also cover requests that get changed: pm 4 turns the normal on and both tangents off,
  // two dimensions drop the second tangent, and EM drops the normal.
  const std::vector<SelectionCase> cases = {
      {"solid pm 4: normal only", pt_SL, 4, 1, 3, false, {true, true}, true, {false, false},
       {{0, 0}, {1, 0}}, -1, kReset, kReset, -1, -1, {-1}, {{false, true, false}}},
      // Packed symmetric storage, row by row of the lower triangle: (0,0) 0, (1,0) 1, (1,1) 2,
      // (2,0) 3.
      {"two-dimensional solid, both tangents asked", pt_SL, 1, 0, 2, false, {true, true}, false,
       {true, false}, kReset, -1, {{0, 1}, {1, 1}}, kReset, -1, -1, {-1},
       {{true, false, false}}},
      {"three-dimensional solid with the normal", pt_SL, 1, 0, 3, true, {true, true}, true,
       {true, true}, {{0, 0}, {1, 0}}, -1, {{0, 1}, {1, 1}}, {{0, 2}, {1, 3}}, -1, -1,
       {-1, -1, -1}, {{true, false, false}}},
      {"acoustic", pt_ACOUSTIC, 1, 0, 2, true, {true, true}, true, {false, false},
       {{0, 0}, {1, 0}}, 1, kReset, kReset, -1, -1, {1}, {{true, false, false}}},
      {"EM wmode 1", pt_EM, 1, 1, 3, true, {true, true}, false, {true, true}, kReset, -1,
       {{0, 2}, {1, 1}}, {{0, 1}, {1, 2}}, 1, -1, {1, -1}, {{true, false, false}}},
      {"EM wmode 2", pt_EM, 1, 2, 3, false, {true, true}, false, {true, true}, kReset, -1,
       {{0, 1}, {1, 2}}, {{0, 2}, {1, 1}}, -1, 1, {-1, 1}, {{true, false, false}}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    IncidentWaveC wave;
    wave.ft = c.ft;
    wave.pm = c.pm;
    wave.wmode = c.wmode;
    InterfaceFieldExtractor e;
    e.interFaceComputeNormal = c.normalIn;
    e.interfaceComputeTangent = c.tangentIn;
    // Besides the groups and flags of the extractor, this call fills the incident directions and
    // the shape dimension of the wave, so both objects are checked afterwards.
    wave.selectExtractorComponents(c.spaceDim, e);
    EXPECT_EQ(e.interFaceComputeNormal, c.normalOut);
    EXPECT_EQ(e.interfaceComputeTangent, c.tangentOut);
    EXPECT_EQ(e.primary.pairs, c.primary);
    EXPECT_EQ(e.primary.factor, c.primaryFactor);
    // An assertion that ends the test, since the lines below index both entries and would read
    // past the end of a shorter vector.
    ASSERT_EQ(e.further.size(), 2u);
    EXPECT_EQ(e.further[0].pairs, c.further0);
    EXPECT_EQ(e.further[1].pairs, c.further1);
    EXPECT_EQ(e.further[0].factor, c.factor0);
    EXPECT_EQ(e.further[1].factor, c.factor1);
    EXPECT_EQ(e.directionCodes, c.codes);
    EXPECT_EQ(wave.incidentDirections, c.incident);
    EXPECT_EQ(wave.o_shape.dimension, c.spaceDim);
  }
}

// Normal and second tangent are requested, the first tangent is not. The second tangent's values
// must follow the normal's directly, with no gap for the group left out.
TEST(FieldComponentSelection, ValueNumberingWithAndWithoutProducts) {
  for (bool products : {false, true}) {
    SCOPED_TRACE(products ? "products" : "no products");
    IncidentWaveC wave;
    wave.ft = pt_SL;
    wave.wmode = 0;
    InterfaceFieldExtractor e;
    e.dimension = 2;  // spaceDim 3
    e.interFaceComputeNormal = true;
    e.interfaceComputeTangent = {false, true};
    e.interfaceIntegrateEnergy = products;
    e.setUpValueMap(wave);
    // Each group takes one slot per field, plus one for the product when the energy is integrated.
    // Two groups thus need 4 values, or 6 with products.
    const int step = products ? 3 : 2;
    EXPECT_EQ(e.numValues, 2 * step);
    // Stays 4 in both passes: it counts two fields for each of the two groups and leaves the
    // product slots out.
    EXPECT_EQ(e.twiceNumGroups, 4);
    EXPECT_EQ(e.primary.positions[0], 0);
    EXPECT_EQ(e.primary.positions[1], 1);
    EXPECT_EQ(e.further[1].positions[0], step);
    EXPECT_EQ(e.further[1].positions[1], step + 1);
    // field 0: components 0 and 2; field 1: components 0 and the packed (2, 0).
    EXPECT_EQ(e.valueMap[0].at(0), 0);
    EXPECT_EQ(e.valueMap[0].at(2), step);
    EXPECT_EQ(e.valueMap[1].at(0), 1);
    EXPECT_EQ(e.valueMap[1].at(3), step + 1);
    // The product is the last slot of its group: 0 and 1 are fields and 2 the product, then 3 and
    // 4 are fields and 5 the product.
    EXPECT_EQ(e.productPositions, products ? std::vector<int>({2, 5}) : std::vector<int>());
  }
}

// GoogleTest runs suites whose name ends in DeathTest ahead of the others, so keep that ending
// when renaming.
TEST(FieldComponentSelectionDeathTest, OtherPhysicsStops) {
  IncidentWaveC wave;
  wave.ft = pt_DM;
  InterfaceFieldExtractor e;
  QB_EXPECT_FATAL(wave.selectExtractorComponents(2, e),
                  "Invalid ft (Acoustic is not implemented yet)\n");
}

// A default group and a reset group are different states: the first has empty vectors, the second
// has vectors filled with -1. Code that indexes the pairs can do so only after a reset or a
// selection.
TEST(FreqDomainSubBlocks, DefaultsAndReset) {
  ValueGroup g;
  EXPECT_TRUE(g.pairs.empty());
  EXPECT_TRUE(g.positions.empty());
  EXPECT_EQ(g.factor, -1);
  resetValueGroup(g);
  EXPECT_EQ(g.pairs, kReset);
  EXPECT_EQ(g.positions, std::vector<int>({-1, -1, -1}));
  const InterfaceFieldExtractor e;
  EXPECT_FALSE(e.interfaceIntegrateEnergy);
  EXPECT_EQ(e.interfaceComputeTangent, std::vector<bool>({false, false}));
  EXPECT_EQ(e.dimension, -1);
  EXPECT_EQ(e.basisOrder, 3);
  EXPECT_EQ(e.intOrder, 6);
  EXPECT_EQ(e.baseType, MONOMIALHIER);
  EXPECT_EQ(e.basisMode, naturalM);
  const InterfaceDataHolder h;
  EXPECT_EQ(h.interfaceFlag, -1);
  EXPECT_TRUE(h.spaceTimeStatistics.useMeasure);
  EXPECT_TRUE(h.spaceTimeStatisticsOn);
  EXPECT_EQ(h.dataStream, nullptr);
  const FrequencyEntry f;
  EXPECT_EQ(f.indexOptions, (std::array<int, 3>{{-1, -1, -1}}));
  EXPECT_EQ(f.counts, (std::array<int, 3>{{0, 0, 0}}));
}

TEST(FreqDomainSubBlocks, FourierSetKeysWithTheirThresholds) {
  // Width, factor and wave speed given as zero or negative end at -1, 1 and -1, while centerX may
  // be negative and is kept as read.
  const PhixBasis1D d = readSub<PhixBasis1D>("{ widthX -2 factor4k -1 waveSpeed 0 centerX -5 "
                                             "indMaxOption -1 }");
  EXPECT_EQ(d.widthX, -1.0);
  EXPECT_EQ(d.factor4k, 1.0);
  EXPECT_EQ(d.waveSpeed, -1.0);
  EXPECT_EQ(d.centerX, -5.0);
  EXPECT_EQ(d.indMaxOption, -1);
  const PhixBasis1D e = readSub<PhixBasis1D>(
      "{ onft 1 symmetricInXOn 0 aSymmetricInXOn 3 widthX 2 waveSpeed 4 factor4k 0.5 maxIndex 7 "
      "indMaxOption -2 }");
  EXPECT_FALSE(e.symmetricInXOn);
  EXPECT_TRUE(e.aSymmetricInXOn);
  EXPECT_EQ(e.widthX, 2.0);
  EXPECT_EQ(e.waveSpeed, 4.0);
  EXPECT_EQ(e.factor4k, 0.5);
  EXPECT_EQ(e.maxIndex, 7);
  EXPECT_EQ(e.indMaxOption, -2);
  // -1 values leave what was there.
  const PhixBasis1D f = readSub<PhixBasis1D>("{ symmetricInXOn -1 maxIndex -1 }", e);
  EXPECT_FALSE(f.symmetricInXOn);
  EXPECT_EQ(f.maxIndex, 7);
}

TEST(FreqDomainSubBlocks, RangeHolderAndExtractorKeys) {
  FrequencyRange r = readSub<FrequencyRange>("{ ws 1 2.5 we 1 4 num 3 }");
  EXPECT_TRUE(r.startGiven && r.endGiven);
  EXPECT_EQ(r.start, 2.5);
  EXPECT_EQ(r.end, 4.0);
  EXPECT_EQ(r.intervals, 3);
  // With the flag 0 the start counts as not given, and the 9 is not stored: the earlier 2.5
  // remains. Readers must therefore check startGiven and not the number.
  r = readSub<FrequencyRange>("{ ws 0 9 }", r);
  EXPECT_FALSE(r.startGiven);
  EXPECT_EQ(r.start, 2.5);

  InterfaceDataHolder h;
  // Set beforehand so that the check after the read proves the block cleared it, which a default
  // of false could not show.
  h.normalKnown = true;
  // The cofacet list begins with its count: 2, then the flags 7 and 9.
  std::istringstream in("{ interfaceFlag 4 cofacetFlags 2 7 9 normalDir4Energy -1 }");
  in >> h;
  EXPECT_EQ(h.interfaceFlag, 4);
  EXPECT_EQ(h.cofacetFlags, std::vector<int>({7, 9}));
  EXPECT_EQ(h.normalDir4Energy, -1);
  EXPECT_FALSE(h.normalKnown);
  std::istringstream in2("{ interfaceFlag -3 normalAxis 2 }");
  in2 >> h;
  // A negative flag in a later block does not replace the 4 read before.
  EXPECT_EQ(h.interfaceFlag, 4);
  EXPECT_TRUE(h.normalKnown);
  EXPECT_EQ(h.normalAxis, 2);
  // Copies are deep (made before any stream opens).
  const InterfaceDataHolder copy(h);
  EXPECT_EQ(copy.cofacetFlags, h.cofacetFlags);
  EXPECT_EQ(copy.normalAxis, 2);

  for (int d : {1, 2}) {
    InterfaceFieldExtractor e;
    // Must be set before the block is read, because it decides how many of the three listed
    // indices are kept: 4 for d = 1, and 4 and 5 for d = 2. The surplus numbers do not disturb the
    // keys after them.
    e.dimension = d;
    // The second entry starts true, so the final check can tell an untouched entry from one that
    // was cleared.
    e.interfaceComputeTangent = {false, true};
    std::istringstream ein("{ phiXInds 4 5 6 spaceCoordInd 1 2 0 basisOrder 2 intOrder 9 "
                           "baseType NATURALPOLY interFaceComputeNormal y "
                           "interfaceComputeTangent 1 1 interfaceIntegrateEnergy yes }");
    ein >> e;
    EXPECT_EQ(e.phiXInds, d == 1 ? std::vector<int>({4}) : std::vector<int>({4, 5}));
    EXPECT_EQ(e.spaceCoordInd, d == 1 ? std::vector<int>({1}) : std::vector<int>({1, 2}));
    EXPECT_EQ(e.basisOrder, 2);
    EXPECT_EQ(e.intOrder, 9);
    EXPECT_EQ(e.baseType, NATURALPOLY);
    EXPECT_TRUE(e.interFaceComputeNormal);
    EXPECT_TRUE(e.interfaceIntegrateEnergy);
    // m = 1 changes entry 0 only.
    EXPECT_EQ(e.interfaceComputeTangent, std::vector<bool>({true, true}));
  }
}

TEST(FreqDomainSubBlocksDeathTest, FatalTexts) {
  QB_EXPECT_FATAL(readSub<PhixBasis1D>("onft 1 }"), "IncidentWaveC does not start with '{'!");
  QB_EXPECT_FATAL(readSub<FrequencyRange>("{ wx 1 }"), "unknown key!");
  QB_EXPECT_FATAL(readSub<FrequencyRange>("{ ws 1 x }"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readSub<PhixBasis1D>("{ maxIndex x }"),
                  "invalid file format for reading integer\n");
  // A list count is checked before use, so a negative one stops with its value in the text.
  QB_EXPECT_FATAL(readSub<InterfaceDataHolder>("{ cofacetFlags -1 }"),
                  "an interface holder has the cofacet flag count -1, which is negative");
  QB_EXPECT_FATAL(readSub<InterfaceFieldExtractor>("{ interfaceComputeTangent 3 y y y }"),
                  "interfaceComputeTangent has the count 3; the extractor holds two tangent "
                  "directions");
  QB_EXPECT_FATAL(readSub<InterfaceFieldExtractor>("{ basisMode scaledCartM }"),
                  "Right now the implementation for computation of values is based on natural "
                  "basis");
  // The input ends right after the key, so this covers a missing value as opposed to a malformed
  // one.
  QB_EXPECT_FATAL(readSub<InterfaceFieldExtractor>("{ interFaceComputeNormal"),
                  "invalid file format for reading boolean\n");
  QB_EXPECT_FATAL(sideSuffix(5), "invalid dat");
}

TEST(FourierSets, OrderAndCountsOfBothRules) {
  PhixBasis1D s;
  s.symmetricInXOn = s.aSymmetricInXOn = true;
  s.widthX = 2.0;
  s.waveSpeed = 1.0;
  // A non-negative option fixes the highest index itself, whatever frequency setUp gets. Index 2
  // with both families gives the constant plus two pairs, 1 + 2 * 2 = 5.
  s.indMaxOption = 2;
  s.setUp(10.0);
  ASSERT_EQ(s.numFunctions, 5);
  EXPECT_EQ(s.kinds, std::vector<int>({0, 1, 2, 1, 2}));
  // Function 3 opens the pair of index 2, hence the factor 2 in its wave number.
  EXPECT_DOUBLE_EQ(s.waveNumbers[3], 2.0 * M_PI * 2 / 2.0);
  // |w| L / (2 pi c) = 2.5 with factor 2: the set truncates first (n = 4), an entry does not (5).
  PhixBasis1D t;
  // The ratio is 5 pi / (2 pi) = 2.5. The set takes 2 * 2 = 4, so 5 functions with the constant;
  // an entry takes 2.5 * 2 = 5, so 6.
  t.widthX = 5.0 * M_PI;
  t.waveSpeed = 1.0;
  t.factor4k = 2.0;
  t.maxIndex = 100;
  t.setUp(1.0);
  EXPECT_EQ(t.numFunctions, 5);
  // With the limit at 100, the 5 expected from functionCount below can only come from the size of
  // the built set.
  t.maxIndex = 100;
  PhixBasis1D wide = t;
  // Option -2 takes maxIndex as it stands: 8 gives 9 cosines including the constant.
  wide.indMaxOption = -2;
  wide.maxIndex = 8;
  wide.setUp(1.0);
  EXPECT_EQ(wide.numFunctions, 9);
  // Changing the option after setUp does not rebuild the set; it still has 9 functions, enough for
  // the count of 6 to be seen uncapped.
  wide.indMaxOption = -1;
  EXPECT_EQ(wide.functionCount(1.0, -1), 6);  // n = 5, cosines only
  EXPECT_EQ(t.functionCount(1.0, -1), 5);     // capped at the set's 5 functions
  EXPECT_EQ(wide.functionCount(1.0, 3), 4);
  EXPECT_EQ(wide.functionCount(1.0, 100), 9);  // min(100, maxIndex 8) + 1
  // Sine only with n = 0: no function.
  PhixBasis1D sine;
  sine.symmetricInXOn = false;
  sine.aSymmetricInXOn = true;
  sine.widthX = 1.0;
  sine.indMaxOption = 0;
  sine.setUp(3.0);
  // An empty set is a valid result and not a fatal stop, so callers have to cope with zero
  // functions.
  EXPECT_EQ(sine.numFunctions, 0);
}

TEST(FourierSets, OrthonormalOverTheWidth) {
  PhixBasis1D s;
  s.symmetricInXOn = s.aSymmetricInXOn = true;
  s.widthX = 1.7;
  s.centerX = -0.3;
  s.indMaxOption = 3;
  // The frequency 0 has no effect here, since option 3 fixes the indices: 1 + 2 * 3 = 7 functions.
  s.setUp(0.0);
  ASSERT_EQ(s.numFunctions, 7);
  for (int i = 0; i < s.numFunctions; ++i)
    for (int j = 0; j < s.numFunctions; ++j) {
      // The width is one full period of index 1, so integrating over it makes different functions
      // cancel. A unit integral on the diagonal means the constant has the size 1 / sqrt(1.7).
      const double integral = qbtest::simpson(
          [&](double x) {
            std::vector<double> v;
            s.evaluate(x, v);
            return v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(j)];
          },
          s.centerX, s.centerX + s.widthX, 400);
      EXPECT_NEAR(integral, i == j ? 1.0 : 0.0, 1e-10) << i << " " << j;
    }
}

TEST(FourierSetsDeathTest, UnbuiltTypeAndMissingWidth) {
  PhixBasis1D s;
  s.widthX = 1.0;
  s.indMaxOption = 1;
  // Width and index are valid here, so the stop can only come from the function type.
  s.onft = 2;
  QB_EXPECT_FATAL(s.setUp(1.0), "Function not implemented");
  PhixBasis1D w;
  QB_EXPECT_FATAL(w.setUp(1.0),
                  "the Fourier set of an in-plane direction has the width -1.000000, which is not "
                  "positive");
}

TEST(HolderNames, ThePartsExamples) {
  InterfaceDataHolder h;
  // The folder carries its own trailing slash; the name is joined as "../", folder, file.
  h.rootFolder = "out/";
  h.interfaceFlag = 3;
  h.cofacetFlags = {7, 9};
  std::string name;
  h.fileName(name, 1);
  EXPECT_EQ(name, "../out/cellPhysics_Interiorf3_cofacet0_f7_cofacet1_f9.coef");
  h.fileName(name, 6);
  EXPECT_EQ(name, "../out/cellPhysics_Interiorf3_cofacet0_f7_cofacet1_f9.time_history");
  // Without cofacets their parts vanish from the name, and the interface flag alone identifies the
  // file.
  h.cofacetFlags.clear();
  h.fileName(name, 0);
  EXPECT_EQ(name, "../out/cellPhysics_Interiorf3.txt");
  // File type 2 leaves the interface and cofacet flags out and tells interfaces apart by index.
  // Index 1 adds no tag, so the first tagged file is that of index 2.
  h.interfaceIndex = 2;
  h.fileName(name, 2, 1, 1);
  EXPECT_EQ(name, "../out/field_energy_Spara_parameterRetrieval1Intf2.poynting");
  h.interfaceIndex = 1;
  h.fileName(name, 2, 0, 3);
  EXPECT_EQ(name, "../out/field_energy_Spara_parameterRetrievals.poynting");
  EXPECT_EQ(interfaceTag(0), "");
  EXPECT_EQ(interfaceTag(1), "");
  EXPECT_EQ(interfaceTag(2), "Intf2");
  EXPECT_EQ(sideSuffix(0), "");
  EXPECT_EQ(sideSuffix(1), "L");
  EXPECT_EQ(sideSuffix(4), "T");
  QB_EXPECT_FATAL(h.fileName(name, 7), "Invalid ift");
}

TEST(BasisSizes, CompletePolynomialSpaces) {
  // Compares the table with the size the basis class itself arrives at, so the two cannot drift
  // apart unnoticed. The size is the binomial of order + dim over dim: 5 over 2 = 10 for a cubic
  // in two dimensions.
  for (int dim = 1; dim <= 4; ++dim)
    for (int order = 0; order <= 5; ++order) {
      PhyBasis b(dim, MONOMIALHIER, order, 1, 0);
      EXPECT_EQ(BasisSizeTable::size(dim, order), b.dof) << dim << " " << order;
    }
  EXPECT_EQ(BasisSizeTable::size(2, 3), 10);
  EXPECT_EQ(BasisSizeTable::size(3, -1), 0);
  // An order read from a damaged file does not overflow.
  EXPECT_EQ(BasisSizeTable::size(4, 2000000000), std::numeric_limits<int>::max());
}

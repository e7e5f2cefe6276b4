// The incident-wave block, its sub-blocks and enumerations, and what a read derives from them.
#include <cmath>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>

#include "common/commonfunctions.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "incident/physcatteringincident.h"

namespace qb {

namespace {

// In these four tables the position of a word is the numeric value of its enumerator, in both
// directions. Their order has to follow the enumerations; a word put in the middle would silently
// shift the ones after it.
const char* const kSideBCNames[] = {"sym", "periodic", "finiteZeroNeumann", "finiteZeroDirichlet"};
const char* const kMaterialNames[] = {"general", "silicone", "n_rubber", "ld_polyethylene", "nylon",
                                      "u_formaldehyde", "lead", "torvane_matrix", "olm_mortar"};
const char* const kFunTypeNames[] = {"const", "gauss", "cos", "sin"};
const char* const kNormalizationNames[] = {"specified", "make_int1", "make_ave1", "make_L2norm1"};

// N comes from the table itself, so the range check follows when a name is added.
template <std::size_t N>
std::string nameOf(const char* const (&names)[N], int value) {
  if (value < 0 || value >= static_cast<int>(N)) {
    console() << "dat\t" << value << "\n";
    QB_FATAL("invalid type");
  }
  return names[value];
}

// Compares whole words with their case, so an abbreviation or another spelling stops the read.
template <std::size_t N>
int parseName(const char* const (&names)[N], const std::string& word) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == names[i]) return static_cast<int>(i);
  QB_FATAL("invalid type");
}

// Input that ends early stops the run here, so the parsers below do not have to test for an empty
// word.
std::string nextToken(std::istream& in) { return readValueOrFatal<std::string>(in); }

// "y..."/"1..." true, "n..."/"0..." false; any other word leaves the switch as it is.
void readYesNo(std::istream& in, bool& value) {
  const std::string word = nextToken(in);
  if (word[0] == 'y' || word[0] == '1') value = true;
  else if (word[0] == 'n' || word[0] == '0') value = false;
}

// Plain extraction of a 0/1 switch (the shape block's pairs).
bool readPlainBool(std::istream& in) {
  // A failed extraction leaves the word empty and ends in the fatal message below. Unlike
  // readYesNo, this accepts no "yes" or "no".
  std::string word;
  in >> word;
  if (word == "1") return true;
  if (word == "0") return false;
  console() << "buf\n" << word << "\n";
  QB_FATAL("invalid file format for reading boolean\n");
}

// The region indexes the three-row tables and arrays, so the rules below call this before they
// store anything.
void checkRegion(int region) {
  if (region < 0 || region > 2) QB_FATAL("region index must be 0, 1 or 2");
}

}  // namespace

std::string sideBCName(sideBCT value) { return nameOf(kSideBCNames, value); }
std::string incidentMaterialName(incidentMaterialT value) { return nameOf(kMaterialNames, value); }
std::string funTypeName(funTypeT value) { return nameOf(kFunTypeNames, value); }
std::string normalizationName(normalizationT value) { return nameOf(kNormalizationNames, value); }
sideBCT parseSideBC(const std::string& w) { return static_cast<sideBCT>(parseName(kSideBCNames, w)); }
incidentMaterialT parseIncidentMaterial(const std::string& w) {
  return static_cast<incidentMaterialT>(parseName(kMaterialNames, w));
}
funTypeT parseFunType(const std::string& w) { return static_cast<funTypeT>(parseName(kFunTypeNames, w)); }
normalizationT parseNormalization(const std::string& w) {
  return static_cast<normalizationT>(parseName(kNormalizationNames, w));
}

std::istream& operator>>(std::istream& in, sideBCT& v) { v = parseSideBC(nextToken(in)); return in; }
std::istream& operator>>(std::istream& in, incidentMaterialT& v) {
  v = parseIncidentMaterial(nextToken(in));
  return in;
}
std::istream& operator>>(std::istream& in, funTypeT& v) { v = parseFunType(nextToken(in)); return in; }
std::istream& operator>>(std::istream& in, normalizationT& v) {
  v = parseNormalization(nextToken(in));
  return in;
}
// Unlike the enumerations above, this one is matched word by word, so it does not depend on the
// order of a name table.
std::istream& operator>>(std::istream& in, waveTimeModeT& v) {
  const std::string word = nextToken(in);
  if (word == "ignore") v = wtm_ignore;
  else if (word == "add2FT") v = wtm_add2FT;
  else if (word == "considerMaxT") v = wtm_considerMaxT;
  else {
    console() << word << "\n";
    QB_FATAL("Invalid option for reading");
  }
  return in;
}
std::ostream& operator<<(std::ostream& out, normalizationT value) {
  return out << normalizationName(value);
}

// Replaces all three properties with the table row of a named material. The general type has no
// row of its own values and is refused, because its numbers come from the input.
void setNamedMaterialProps(incidentMaterialT type, double& youngsModulus, double& density,
                           double& poissonRatio) {
  struct Row { double E, rho, nu; };
  // The row index is the same enumerator value that indexes kMaterialNames, so both tables must
  // keep the same order. For example "lead" is entry 6 and gets 16.0, 11.4 and 0.44.
  static const Row kRows[] = {{0.0, 0.0, 0.0},   {0.001, 1.1, 0.47}, {0.01, 0.9, 0.49},
                              {0.1, 1.1, 0.45},  {1.0, 1.15, 0.4},   {10.0, 1.5, 0.4},
                              {16.0, 11.4, 0.44}, {2.762, 1.161, 0.35}, {30.0, 2.5, 0.2}};
  if (type <= im_general || type >= im_SIZE) QB_FATAL("Invalid material");
  const Row& row = kRows[type];
  youngsModulus = row.E;
  density = row.rho;
  poissonRatio = row.nu;
}

// ---- sub-blocks ----

std::istream& operator>>(std::istream& in, OverallShape& s) {
  // These record which keys appeared, because the derived extents are computed after the whole
  // block and the keys may come in any order.
  bool segsGiven = false, minGiven = false, delSegsGiven = false;
  // Builds a reader for three numbers. All three are expected whatever the dimension is, which
  // keeps the token count of a key fixed.
  auto three = [](std::array<double, 3>& a) {
    return [&a](std::istream& is) { for (double& v : a) v = readValueOrFatal<double>(is); };
  };
  KeywordBlock block("OverallShape");
  block.opening(BlockOpen::Read, BlockFailure("OverallShape '{'!"))
      .unknownWords(BlockFailure("unknown key!", BlockStop::Fatal, "buf\t"))
      .key("dimension", s.dimension)
      .key("numSegs", [&](std::istream& is) {
        for (int& v : s.numSegs) v = readValueOrFatal<int>(is);
        segsGiven = true;
      })
      .key("minVs", [&](std::istream& is) { three(s.minVs)(is); minGiven = true; })
      .key("maxVs", three(s.maxVs))
      .key("delVs", three(s.delVs))
      .key("delSegs", [&](std::istream& is) { three(s.delSegs)(is); delSegsGiven = true; })
      .key("endSidesBCType", [&](std::istream& is) { is >> s.endSidesBCType[0] >> s.endSidesBCType[1]; })
      .key("hasIncidentWave", [&](std::istream& is) {
        for (bool& b : s.hasIncidentWave) b = readPlainBool(is);
      })
      .key("otherDirsAretractionFree", [&](std::istream& is) {
        for (bool& b : s.otherDirsAretractionFree) b = readPlainBool(is);
      });
  block.read(in);
  // The loops below index arrays of three by the dimension, so it is checked before they run.
  if (s.dimension < 1 || s.dimension > 3)
    QB_FATAL("the dimension of an overall shape must be 1, 2 or 3: " + std::to_string(s.dimension));
  // Stays 1 when no segment counts were given, and is otherwise their product over the active
  // dimensions: 4 and 3 segments in two dimensions give 12.
  s.totalSegs = 1;
  if (segsGiven) {
    for (int i = 0; i < s.dimension; ++i) {
      // A count of 0 is stored as 1, so it neither wipes out the product nor makes the extent
      // below zero.
      if (s.numSegs[i] == 0) s.numSegs[i] = 1;
      s.totalSegs *= s.numSegs[i];
    }
  }
  // With start, segment size and segment count all known, the extents are derived and replace any
  // maxVs and delVs from the block. A start of 1, size 0.5 and 4 segments give an extent of 2 and
  // an end of 3.
  if (segsGiven && minGiven && delSegsGiven) {
    for (int i = 0; i < s.dimension; ++i) {
      s.delVs[i] = s.delSegs[i] * s.numSegs[i];
      s.maxVs[i] = s.minVs[i] + s.delVs[i];
    }
  }
  s.shapeRead = true;
  return in;
}

std::istream& operator>>(std::istream& in, Spatial1DirVariationFunction& f) {
  KeywordBlock block("Spatial1DirVariationFunction");
  block.opening(BlockOpen::Read, BlockFailure("Spatial1DirVariationFunction '{'!"))
      .unknownWords(BlockFailure("unknown key!", BlockStop::Fatal, "buf\t"))
      .streamKey("funType", f.funType)
      .streamKey("normalizationType", f.normalizationType)
      .key("spatialFunctionFactor", f.spatialFunctionFactor)
      .key("paras", [&](std::istream& is) { readVectorDouble(is, f.paras); f.hasParas = true; })
      .key("flags", [&](std::istream& is) { readVectorInt(is, f.flags); f.hasFlags = true; })
      .key("x0", f.x0)
      .key("B", f.B)
      .marks(f.hasB);
  block.read(in);
  return in;
}

namespace {

// Reads "index i" followed by that function's own block, repeated until the closing brace.
void readDirectionalFunctions(std::istream& in, SpatialAllDirsVariationFunction& f) {
  if (nextToken(in) != "{") QB_FATAL("directionalFunctions starts with '{'!");
  for (;;) {
    const std::string word = nextToken(in);
    if (word == "}") return;
    if (word != "index") QB_FATAL("The entry should start with index");
    const int i = readValueOrFatal<int>(in);
    if (i < 0 || i > 2)
      QB_FATAL("the index of a directional function must be 0, 1 or 2: " + std::to_string(i));
    // The list grows to the highest index seen, and indices that were left out keep default
    // functions. The in-plane dimension is raised with it when it was smaller, so a block may omit
    // inPlaneDimension.
    if (i >= static_cast<int>(f.directionalFunctions.size())) {
      f.directionalFunctions.resize(static_cast<std::size_t>(i) + 1);
      if (f.inPlaneDimension < i + 1) f.inPlaneDimension = i + 1;
    }
    in >> f.directionalFunctions[static_cast<std::size_t>(i)];
  }
}

}  // namespace

std::istream& operator>>(std::istream& in, SpatialAllDirsVariationFunction& f) {
  KeywordBlock block("SpatialAllDirsVariationFunction");
  block.opening(BlockOpen::Read, BlockFailure("SpatialAllDirsVariationFunction starts with '{'!"))
      .warnUnknownWords("SpatialAllDirsVariationFunction: skipping ")
      .key("inPlaneDimension", [&](std::istream& is) {
        f.inPlaneDimension = readValueOrFatal<int>(is);
        // The range is checked at once because the evaluation loops over this many directional
        // functions.
        if (f.inPlaneDimension < 0 || f.inPlaneDimension > 2)
          QB_FATAL("inPlaneDimension must be 0, 1 or 2: " + std::to_string(f.inPlaneDimension));
        f.inPlaneDimensionRead = true;
      })
      .key("allDimensionsTheSame", [&](std::istream& is) { readYesNo(is, f.allDimensionsTheSame); })
      .key("directionalFunctions", [&](std::istream& is) { readDirectionalFunctions(is, f); });
  // Reset before the read, so the mark tells about this block and not about an earlier one read
  // into the same object.
  f.inPlaneDimensionRead = false;
  block.read(in);
  return in;
}

std::istream& operator>>(std::istream& in, SpaceTimeIndicentFunction& f) {
  KeywordBlock block("SpaceTimeIndicentFunction");
  block.opening(BlockOpen::Read, BlockFailure("SpaceTimeIndicentFunction starts with '{'!"))
      .warnUnknownWords("SpaceTimeIndicentFunction: skipping ")
      .streamKey("spatialFunction", f.spatialFunction)
      .streamKey("timeVariation", f.timeVariation)
      .key("general_time_load_number", f.general_time_load_number)
      .key("general_space_load_number", f.general_space_load_number);
  block.read(in);
  return in;
}

// ---- the record ----

IncidentWaveC::IncidentWaveC(PhyConfig* runConfigIn) { setDefaults(runConfigIn); }

// Sets the state that a block then changes key by key. Many keys keep the present value when the
// input is negative, so what is set here is what such an entry falls back on.
void IncidentWaveC::setDefaults(PhyConfig* runConfigIn) {
  runConfig = runConfigIn;
  outputRootFolder = inputMeshName = inputMeshNameWOExt = meshnameWOExtWOsize = "none";
  // Direction, sides and signs form one consistent set for a right-going wave; read derives them
  // again from waveDir once the block is known.
  waveDir = wd_right;
  waveDirSign = 1;
  incidentSide = 0;
  transmittedSide = 2;
  impedanceSign = -1;
  W = -1.0;
  B0 = B1 = 1.0;
  LleftFactor = LrightFactor = finalTimeFactor = 1.0;
  freqRangeInput = 0;
  wmin = wmax = w0 = -1.0;
  sigma = 0.0;
  n = 0.0;
  alpha = 0.5;
  tol_energyFraction = 1e-5;
  useConfig2SetZcKrho = -1;
  ft = pt_no;
  sigmaLoad = true;
  wmode = 0;
  sideBC = sbc_sym;
  makeUnitCellHomog = false;
  matPropsInput = 0;
  // Regions 0 and 1 start with unit properties, while region 2 starts at -1 until the block or the
  // mesh marking supplies its values.
  for (RegionTable* q : {&Z, &c, &K, &rho})
    *q = RegionTable{{{{1.0, 1.0, 1.0}}, {{1.0, 1.0, 1.0}}, {{-1.0, -1.0, -1.0}}}};
  E = {{-1.0, -1.0, -1.0}};
  nu = {{-1.0, -1.0, -1.0}};
  pm = 1;
  lossPara.assign(3, 0.0);
  lossActive = {{false, false, false}};
  hasInteriorMatDesc2Props = false;
  initialOutputMeshNameBase = "scatteringMesh";
  basePolyName = "none";
  interiorFlags = {};
  inBetweenEdgeFlags = {};
  bottomFlags = {};
  topFlags = {};
  finalTime = 0.0;
  wtm = wtm_add2FT;
  waveTimeBaseFactor = 1.0;
  cCenter = ZCenter = -1.0;
  numFractureInterfaces = 0;
  fractureAllInterfaces = true;
  hasInterfaceFracture = useInterfaceFracture = false;
  delT = 0.0;
  hasProjectile = hasProjectileVel = hasProjectileTracStar = false;
  regionDescriptors.clear();
  selectedDescriptorIndex = 0;
  sideCode = 0;
  postSolutionParameter = -1.0;
  applyLate = nonlinear = false;
}

namespace {

// Per-read state of the block.
struct ReadState {
  // antiShear comes from a separate file and changes what the wmode and pm keys store. The two
  // counters and the flags below serve the checks after the block, which need to know what the
  // input really contained.
  bool antiShear = false;
  int freqCount = 0;
  int region0Count = 0;
  bool meshNameKnown = false, outputRootKnown = false, shapeGiven = false, waveDirGiven = false;
};

}  // namespace

void IncidentWaveC::read(std::istream& in) {
  ReadState st;
  {
    // The file is optional: if it is absent or does not start with a number, the switch stays off.
    std::ifstream anti("antiShearOut.txt");
    int forcing = 0;
    if (anti && (anti >> forcing)) st.antiShear = forcing != 0;
  }
  // These are cleared because they are derived from or checked against this block alone; other
  // members keep their values when the block does not name them.
  freqRangeInput = 0;
  matPropsInput = 0;
  B0 = B1 = 1.0;

  // Region rule: active, region, three values into q.
  auto regionRule = [&](std::istream& is, RegionTable& q, bool reciprocal, int kind,
                        bool override) {
    // All five tokens are read before the active flag is tested. An inactive line is therefore
    // consumed in full and the next key is found where it should be.
    const int active = readValueOrFatal<int>(is);
    const int r = readValueOrFatal<int>(is);
    double v[3];
    for (double& x : v) {
      x = readValueOrFatal<double>(is);
      // The Eps keys store into K, so the value is inverted on the way in: 4 becomes 0.25.
      // Negative numbers are left alone because they mean "not given" below.
      if (reciprocal && x >= 0.0) x = 1.0 / x;
    }
    if (active < 1) return;
    checkRegion(r);
    // Only the rho key asks for this override. It comes after the active test, so the config maker
    // cannot bring an inactive entry to life.
    if (override && configMakerInstance.found) {
      double value = 0.0;
      if (r == 0 && configMakerInstance.getValue("wrhol", value) >= 0) v[0] = value;
      if (r == 1 && configMakerInstance.getValue("wrhoc", value) >= 0) v[1] = value;
    }
    std::array<double, 3>& row = q[static_cast<std::size_t>(r)];
    // A negative first value keeps the stored one, and negative others copy the first, so it has
    // to be settled before them. The input "1 0 5 -1 -1" gives region 0 the row 5, 5, 5.
    if (v[0] >= 0.0) row[0] = v[0];
    row[1] = v[1] < 0.0 ? row[0] : v[1];
    row[2] = v[2] < 0.0 ? row[0] : v[2];
    // Counts active entries for region 0 whatever the quantity is. A pair such as Z and c, or K
    // and rho, brings it to the 2 that the material check wants.
    if (r == 0) ++st.region0Count;
    // Density passes kind 0 because it goes with K as well as with E and so does not tell which
    // input form is used.
    if (kind > 0) matPropsInput = kind;
  };
  auto frequencyEntry = [&](std::istream& is, double& target, int range) {
    // As with the region rule, the value is consumed before an inactive entry is left, and only
    // active ones count towards the two that the band needs.
    const int active = readValueOrFatal<int>(is);
    const double value = readValueOrFatal<double>(is);
    if (active < 1) return;
    target = value;
    ++st.freqCount;
    // Records which form was used: 1 for wmin and wmax, 2 for sigma and w0. The missing pair is
    // derived from it after the block.
    freqRangeInput = range;
  };

  KeywordBlock block("IncidentWaveC");
  block.opening(BlockOpen::Read, BlockFailure("IncidentWaveC does not start with '{'!"))
      .unknownWords(BlockFailure("unknown key (buf)!", BlockStop::Fatal, "buf\t"))
      .key("waveDir", [&](std::istream& is) { is >> waveDir; st.waveDirGiven = true; })
      .key("phyConfigName", [&](std::istream& is) {
        phyConfigName = nextToken(is);
        std::ifstream file(phyConfigName);
        if (!file) {
          console() << "phyConfigName\t" << phyConfigName << "\n";
          QB_FATAL("Cannot open the file phyConfigName");
        }
        inputMeshName = nextToken(file);
        // Splits the size tag off the mesh name, which gives the base name that o_shape_auto and
        // the mesh marking use to find their files.
        removeSizeTag(inputMeshName, inputMeshNameWOExt, meshnameWOExtWOsize);
        st.meshNameKnown = true;
        // This word and the four numbers after it are not used; they are read only to reach the
        // two words that make up the output folder.
        nextToken(file);
        for (int k = 0; k < 4; ++k) readValueOrFatal<double>(file);
        std::string a = nextToken(file);
        const std::string b = nextToken(file);
        // The direction suffix is added only if waveDir came earlier in the block, so the order of
        // these two keys changes the folder name.
        if (st.waveDirGiven) a += getShortNameOrEmpty(waveDir);
        outputRootFolder = b + a;
        // A path relative to the parent folder is taken from there; any other name stays whole.
        if (outputRootFolder.rfind("../", 0) == 0) outputRootFolder.erase(0, 3);
        st.outputRootKnown = true;
      })
      .key("outputRootFolder", [&](std::istream& is) {
        const std::string folder = nextToken(is);
        // The folder from phyConfigName wins in either order: it overwrites what this key stored,
        // and this key does not replace a known root.
        if (!st.outputRootKnown) outputRootFolder = folder;
        st.outputRootKnown = true;
      })
      .key("meshnameWOExtWOsize", [&](std::istream& is) {
        meshnameWOExtWOsize = nextToken(is);
        st.meshNameKnown = true;
      })
      .key("o_shape_auto", [&](std::istream&) {
        // The file name is built from the mesh name, so phyConfigName or meshnameWOExtWOsize has
        // to come before this key.
        if (!st.meshNameKnown) QB_FATAL("meshnameWOExtWOsize should have been read before");
        const std::string name = meshnameWOExtWOsize + ".o_shape";
        std::ifstream file(name);
        if (!file) {
          console() << "o_meshFileName\t" << name << "\t cannot be opened.\n"
                    << "maybe is not read under outputRootFolder option\n"
                    << "outputRootFolder\t" << outputRootFolder << "\n";
          QB_FATAL("Cannot open the file for o_shape instructions");
        }
        file >> o_shape;
        st.shapeGiven = true;
      })
      .key("o_shape", [&](std::istream& is) { is >> o_shape; st.shapeGiven = true; })
      .streamKey("spacetime_incidentFunction", spacetime_incidentFunction)
      .key("W", W)
      .key("B", B0)
      .alias("B0")
      .key("B1", B1)
      .key("Bs", [&](std::istream& is) {
        B0 = readValueOrFatal<double>(is);
        B1 = readValueOrFatal<double>(is);
      })
      .streamKey("wtm", wtm)
      .key("waveTimeBaseFactor", waveTimeBaseFactor)
      .key("cCenter", cCenter)
      .key("ZCenter", ZCenter)
      .key("finalTimeFactor", finalTimeFactor)
      .key("LleftFactor", LleftFactor)
      .key("LrightFactor", LrightFactor)
      .key("n", n)
      .key("alpha", alpha)
      .key("tol_energyFraction", tol_energyFraction)
      .streamKey("ft", ft)
      .key("wmode", [&](std::istream& is) {
        const int v = readValueOrFatal<int>(is);
        if (v > 2) QB_FATAL("wmode must be 0, 1 or 2");
        // A negative mode keeps the present one. The anti-shear case then forces 0, but only when
        // the block contains this key.
        if (v >= 0) wmode = v;
        if (st.antiShear) wmode = 0;
      })
      .key("sideBC", [&](std::istream& is) {
        sideBCT v = sbc_sym;
        is >> v;
        sideBC = v;
      })
      .key("makeUnitCellHomog", [&](std::istream& is) { readYesNo(is, makeUnitCellHomog); })
      .key("useConfig2SetZcKrho", [&](std::istream& is) {
        const int v = readValueOrFatal<int>(is);
        if (v >= 0) useConfig2SetZcKrho = v;
      })
      .key("sigmaLoad", [&](std::istream& is) {
        const int v = readValueOrFatal<int>(is);
        if (v >= 0) sigmaLoad = v != 0;
      })
      .key("wmin", [&](std::istream& is) { frequencyEntry(is, wmin, 1); })
      .key("wmax", [&](std::istream& is) { frequencyEntry(is, wmax, 1); })
      .key("sigma", [&](std::istream& is) { frequencyEntry(is, sigma, 2); })
      .key("w0", [&](std::istream& is) { frequencyEntry(is, w0, 2); })
      .key("lossPara", [&](std::istream& is) {
        readVectorDouble(is, lossPara);
        // Short lists are filled with zeros so that all three regions can be indexed. A negative
        // third value then takes the first: 0.2, 0, -1 becomes 0.2, 0, 0.2.
        if (lossPara.size() < 3) lossPara.resize(3, 0.0);
        if (lossPara[2] < 0.0) lossPara[2] = lossPara[0];
      })
      .key("interiorMatDesc2Props", [&](std::istream& is) {
        if (nextToken(is) != "{") QB_FATAL("interiorMatDesc2Propsdoes not start with '{'!");
        hasInteriorMatDesc2Props = true;
        for (;;) {
          const std::string word = nextToken(is);
          if (word == "}") break;
          // The number before the parenthesis is the key of the entry, and a repeated number
          // replaces the earlier entry. A complete entry reads like "7 ( type lead damping 0.1 )".
          const int key = valueOfTokenOrFatal<int>(word);
          interiorMatProps entry;
          if (nextToken(is) != "(") QB_FATAL("Each entry starts with (");
          if (nextToken(is) != "type") QB_FATAL("Type should be provided first");
          is >> entry.type;
          // A general material lists its three numbers in its own parentheses, each after a label.
          // The labels are read but not compared, so the order must be modulus, density, Poisson
          // ratio.
          if (entry.type == im_general) {
            if (nextToken(is) != "(") QB_FATAL("Each entry starts with (");
            for (double* v : {&entry.youngsModulus, &entry.density, &entry.poissonRatio}) {
              nextToken(is);
              *v = readValueOrFatal<double>(is);
            }
            if (nextToken(is) != ")") QB_FATAL("Each entry ends with )");
          }
          if (nextToken(is) != "damping") QB_FATAL("Next should be damping");
          entry.damping = readValueOrFatal<double>(is);
          if (entry.type != im_general)
            setNamedMaterialProps(entry.type, entry.youngsModulus, entry.density, entry.poissonRatio);
          if (nextToken(is) != ")") QB_FATAL("Each entry ends with )");
          interiorMatDesc2Props[key] = entry;
        }
      })
      .key("interface_fracture", [&](std::istream& is) {
        const int count = readValueOrFatal<int>(is);
        if (count < 0)
          QB_FATAL("the interface_fracture count must not be negative: " + std::to_string(count));
        // The count is limited before the loop, so a wrong number is caught before any entry is
        // stored.
        checkInputCount(count, "interface_fracture", "entries");
        for (int k = 0; k < count; ++k) {
          GPDescriptorSet set;
          std::vector<double> paras;
          std::vector<int> flags;
          // The word in front of each part is a label that is skipped. The three lists grow
          // together, so one index addresses the descriptor set, parameters and flags of the same
          // entry.
          nextToken(is);
          is >> set;
          nextToken(is);
          readVectorDouble(is, paras);
          nextToken(is);
          readVectorInt(is, flags);
          fractureDescriptorSets.push_back(set);
          fractureParas.push_back(paras);
          fractureFlags.push_back(flags);
          hasInterfaceFracture = useInterfaceFracture = true;
        }
        numFractureInterfaces = count;
        GPDescriptor zero;
        zero.setFlag(0);
        // One single entry whose set contains flag 0 stands for all interfaces, and
        // fractureInterfaceIndex then answers 0 without a search. The count is tested first, so
        // front is not called on an empty list.
        fractureAllInterfaces = count == 1 && fractureDescriptorSets.front().contains(zero);
      })
      .key("Z", [&](std::istream& is) { regionRule(is, Z, false, 1, false); })
      .key("c", [&](std::istream& is) { regionRule(is, c, false, 1, false); })
      .key("K", [&](std::istream& is) { regionRule(is, K, false, 2, false); })
      .alias("k")
      .key("Eps", [&](std::istream& is) { regionRule(is, K, true, 2, false); })
      .alias("eps")
      .alias("EPS")
      .key("rho", [&](std::istream& is) { regionRule(is, rho, false, 0, true); })
      .alias("mu")
      .key("nu", [&](std::istream& is) {
        const int active = readValueOrFatal<int>(is);
        const int r = readValueOrFatal<int>(is);
        const double v = readValueOrFatal<double>(is);
        if (active < 1) return;
        checkRegion(r);
        // The small tolerance accepts a zero that rounding made slightly negative, while a clearly
        // negative ratio leaves the stored value and the input form untouched.
        if (v >= -1e-16) {
          nu[static_cast<std::size_t>(r)] = v;
          matPropsInput = 3;
        }
      })
      .key("E", [&](std::istream& is) {
        const int active = readValueOrFatal<int>(is);
        const int r = readValueOrFatal<int>(is);
        double v = readValueOrFatal<double>(is);
        if (active < 1) return;
        checkRegion(r);
        if (v > 0.0) {
          // The config maker can replace the modulus of region 0, but only where the block gives
          // an active positive value.
          if (r == 0 && configMakerInstance.found) configMakerInstance.getValue("wEl", v);
          E[static_cast<std::size_t>(r)] = v;
          // The modulus counts like Z, c, K or rho, so E together with rho satisfies the material
          // check; nu is not counted.
          if (r == 0) ++st.region0Count;
          matPropsInput = 3;
        }
      })
      .key("initialOutputMeshNameBase", initialOutputMeshNameBase)
      .key("pm", [&](std::istream& is) {
        pm = readValueOrFatal<int>(is);
        // Forced in the anti-shear case whatever number was read. In selectExtractorComponents, 4
        // limits a pt_SL or acoustic wave to the normal direction.
        if (st.antiShear) pm = 4;
      })
      .key("basePolyName", basePolyName)
      .key("delT", delT)
      .key("tValsAdditional", [&](std::istream& is) { readValsBlock(is, tValsAdditional); })
      .key("finalTime", finalTime)
      .key("projectileVel", [&](std::istream& is) {
        readVectorDouble(is, projectileVel);
        hasProjectile = hasProjectileVel = true;
      })
      .key("projectileTracStar", [&](std::istream& is) {
        readVectorDouble(is, projectileTracStar);
        hasProjectile = hasProjectileTracStar = true;
      });
  block.read(in);

  // 1. Output root.
  if (!st.outputRootKnown) {
    console() << "outputRootFolder\t" << outputRootFolder << "\n";
    QB_FATAL("The output folder root not read");
  }
  // One trailing slash is removed so that the config maker's name joins the folder name itself:
  // "out/" with the name "_a" becomes "out_a/". The slash is put back afterwards, so users can
  // append file names directly.
  if (!outputRootFolder.empty() && outputRootFolder.back() == '/') outputRootFolder.pop_back();
  if (configMakerInstance.found) outputRootFolder += configMakerInstance.name;
  outputRootFolder += "/";

  // 2. Regions that the layered mesh marks as made of the centre material.
  std::array<bool, 3> marked{{false, false, false}};
  {
    // The file is optional, and without it no region is marked.
    std::ifstream file(meshnameWOExtWOsize + ".facetCofacetPhy");
    for (std::size_t region : {std::size_t{0}, std::size_t{2}}) {
      if (!file) break;
      std::string word;
      // The first occurrence of the word belongs to region 0 and the next one to region 2, as the
      // stream carries on where the last search ended. After the word one token is skipped, and
      // the number behind it marks the region if it is 1.
      while (file >> word && word != "cellCoFacetFlags") {}
      int value = 0;
      if (file && (file >> word) && (file >> value) && value == 1) marked[region] = true;
    }
  }

  // 3. Sides.
  if (waveDir == wd_left) {
    // Every direction other than wd_left is handled as right-going. The sides are derived here and
    // not in the waveDir key, so they are also right when the block omits it.
    waveDirSign = -1;
    incidentSide = 2;
    transmittedSide = 0;
  } else {
    waveDirSign = 1;
    incidentSide = 0;
    transmittedSide = 2;
  }

  // 4. Impedance sign.
  int sign = 0;
  // Runs after the block because it needs the final ft and wmode, whose keys may come in either
  // order.
  if (ft == pt_SL) sign = -1;
  else if (ft == pt_ACOUSTIC) sign = 1;
  else if (ft == pt_EM && wmode == 2) sign = -1;
  else if (ft == pt_EM && wmode == 1) sign = 1;
  // No sign means that ft was not given, is unsupported, or is pt_EM with mode 0, which has no
  // tangential field. Stopping here keeps a zero impedance out of getIncidentValue, which divides
  // by it.
  if (sign == 0) {
    std::string name;
    physicsTName(ft, name);
    console() << "ft\t" << name << "\n";
    QB_FATAL("option not implemented");
  }
  // Needs the direction from step 3. A pt_SL wave has -1 going right and (-1) * (-1) = 1 going
  // left.
  impedanceSign = sign * waveDirSign;

  // 5. Descriptor lists.
  for (int k = 0; k < 3; ++k) {
    interiorFlags[k].setFlag(1001 + k);
    bottomFlags[k].setFlag(3001 + k);
    topFlags[k].setFlag(4001 + k);
  }
  for (int k = 0; k < 4; ++k) inBetweenEdgeFlags[k].setFlag(2001 + k);
  // Copied after the loop has set the flags, since the list holds its own copies of the interior
  // descriptors.
  regionDescriptors.assign(interiorFlags.begin(), interiorFlags.end());

  // 6. Marked regions take the centre material.
  for (std::size_t r : {std::size_t{0}, std::size_t{2}}) {
    // Runs after the whole block, so the centre values are complete wherever their keys stood. The
    // copy replaces anything the block gave for a marked region.
    if (!marked[r]) continue;
    for (RegionTable* q : {&Z, &c, &K, &rho}) (*q)[r] = (*q)[1];
    E[r] = E[1];
    nu[r] = nu[1];
  }

  // 7. Geometry or frequency band.
  if (st.shapeGiven) {
    // A given shape overrides W and the B keys, but only for the dimensions it has; in one
    // dimension B0 and B1 keep their values. The frequency band is then neither checked nor
    // completed.
    W = o_shape.delVs[0];
    if (o_shape.dimension > 1) B0 = o_shape.delVs[1];
    if (o_shape.dimension > 2) B1 = o_shape.delVs[2];
  } else {
    if (configMakerInstance.found) {
      double v = 0.0;
      if (configMakerInstance.getValue("wmax", v) >= 0) wmax = v;
      // The lower limit is a fraction of wmax, so wmax has to be updated first: 20 with a fraction
      // of 0.1 gives wmin = 2.
      if (configMakerInstance.getValue("wAlpha", v) >= 0) wmin = wmax * v;
      if (configMakerInstance.getValue("wftf", v) >= 0) finalTimeFactor = v;
      if (configMakerInstance.getValue("wn", v) >= 0) n = v;
    }
    // Counts only the block's active entries, so config maker values cannot stand in for missing
    // ones.
    if (st.freqCount != 2) QB_FATAL("Exactly 2 members of (w0, sigma) OR (wmin, wmax) must be active");
    if (freqRangeInput == 2) {
      // Each form is turned into the other, so both are available afterwards. w0 = 10 and sigma =
      // 0.5 give the band 8 to 12, and that band gives back 10 and 2 / 4 = 0.5.
      wmin = w0 - 1.0 / sigma;
      wmax = w0 + 1.0 / sigma;
    } else if (freqRangeInput == 1) {
      w0 = 0.5 * (wmin + wmax);
      sigma = 2.0 / (wmax - wmin);
    }
  }

  // 8. Material check.
  if (st.region0Count != 2 && useConfig2SetZcKrho != 1) {
    console() << "zckr_cnt\t" << st.region0Count << "\n"
              << "useConfig2SetZcKrho\t" << useConfig2SetZcKrho << "\n";
    QB_FATAL("Exactly 2 members of (Z, c) OR (K, rho) must be active");
  }

  // 9, 10.
  if (B0 < 0.0) B0 = 1.0;
  // A negative width, whether from the block or the shape, becomes the unit width, so later code
  // does not meet a negative length.
  if (B1 < 0.0) B1 = 1.0;
  // The magnitude is compared with a tiny limit, so a zero parameter leaves the region lossless
  // and a negative one still counts. regionFrequencyMaterial reads these flags to choose between
  // real and complex properties.
  for (std::size_t k = 0; k < 3; ++k) lossActive[k] = std::fabs(lossPara[k]) > 2.2250738585072014e-306;
}

}  // namespace qb

// The layered-medium record: its block reader and writer, its layer and random-layering blocks,
// and copying.
#include "incident/multilayer1dconfig.h"

#include <istream>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

using cplx = std::complex<double>;

// The most layers a block may give (the count is checked before the list is sized).
constexpr long long kMaxLayers = 100000;

[[noreturn]] void failedRead(const std::string& token, const char* what) {
  console() << "buf\n" << token << "\n";
  QB_FATAL(std::string("invalid file format for reading ") + what + "\n");
}

// The stream is tested right after the read, so a malformed number stops the program here instead
// of leaving a half-read value in the record. Reaching the end of the input just after a valid
// number is no failure.
void readComplexOrFatal(std::istream& in, cplx& value) {
  readComplexText(in, value);
  if (!in) failedRead("", "double");
}

// The settings shared by the three block readers below; only the message for a wrong opening
// differs. It returns the block it was given, so the caller can go on chaining its keys.
KeywordBlock& configureBlock(KeywordBlock& block, const char* wrongOpening) {
  return block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, BlockFailure(wrongOpening))
      .unknownWords(BlockFailure("unknown key!", BlockStop::Fatal, "buf\t"));
}

// Lets a complex number take part in a chain of << in the writeComplexText form instead of the
// standard library's "(re,im)". It holds only a reference, so it is meant to live within one
// output expression.
struct C {
  const cplx& z;
};
std::ostream& operator<<(std::ostream& out, C c) {
  writeComplexText(out, c.z);
  return out;
}

}  // namespace

// ---- layers ----

std::istream& operator>>(std::istream& in, layer1Dmat& m) {
  auto complexInto = [](cplx& target) {
    // The handler keeps a reference to the member, which stays valid because the block is read
    // before this function returns.
    return KeywordBlock::Handler([&target](std::istream& is) { readComplexOrFatal(is, target); });
  };
  // Both naming styles fill the same members: "rho" goes to mu, and "damp" or "damping" to sigma.
  // That is why either form produced by layer1Dmat::write can be read back.
  KeywordBlock block("layer1Dmat");
  configureBlock(block, "layer1Dmat does not start with '{'!")
      .key("eps", complexInto(m.eps))
      .key("mu", complexInto(m.mu))
      .alias("rho")
      .key("sig", complexInto(m.sigma))
      .alias("sigma")
      .alias("damp")
      .alias("damping")
      .key("E",
           [&m](std::istream& is) {
             readComplexOrFatal(is, m.E);
             // The wave computation uses eps and not E, so the compliance has to follow: E = 4
             // gives eps = 0.25. If a block names both keys, the later one decides eps, while
             // "eps" leaves E alone.
             m.eps = cplx(1.0, 0.0) / m.E;
           })
      .key("nu", complexInto(m.nu))
      .key("l", m.l)
      .key("xMin", m.xMin)
      .key("xMax", m.xMax)
      .key("hSize", m.hSize)
      .key("numElements", m.numElements)
      .key("interiorFlag", m.interiorFlag)
      .key("interiorInterfaceFractureFlag", m.interiorInterfaceFractureFlag);
  block.read(in);
  return in;
}

// The solid form writes E in place of eps, because reading E sets eps again. xMin, xMax and
// numElements are left out of both forms.
void layer1Dmat::write(std::ostream& out, physicsT ft) const {
  out << "{\t";
  if (ft == pt_EM)
    out << "eps\t" << C{eps} << "\tmu\t" << C{mu} << "\tsigma\t" << C{sigma} << "\t";
  else
    out << "E\t" << C{E} << "\trho\t" << C{mu} << "\tdamping\t" << C{sigma} << "\tnu\t" << C{nu}
        << "\t";
  out << "l\t" << l << "\thSize\t" << hSize << "\tinteriorFlag\t" << interiorFlag
      << "\tinteriorInterfaceFractureFlag\t" << interiorInterfaceFractureFlag << "\t}";
}

// ---- random layering ----

std::istream& operator>>(std::istream& in, randMLConfig& r) {
  KeywordBlock block("randMLConfig");
  configureBlock(block, "multilayer1DConfig does not start with '{'!")
      .key("isRandom", [&r](std::istream& is) { readYesNoWord(is, r.isRandom); });
  block.read(in);
  return in;
}

// A cell {1, 2} with n = 3 gives {1, 2, 1, 2, 1, 2}, and n <= 0 gives an empty list. out must not
// be the same vector as cell, since it is cleared before cell is read.
void randMLConfig::repeatThicknesses(const std::vector<double>& cell, int n,
                                     std::vector<double>& out) const {
  if (isRandom) QB_FATAL("Update the function");
  out.clear();
  for (int i = 0; i < n; ++i) out.insert(out.end(), cell.begin(), cell.end());
}

// ---- the configuration block ----

std::istream& operator>>(std::istream& in, multilayer1DConfig& c) {
  // This is the shared settings object and not a part of c: the retrieval keys below write through
  // it, so reading one record's block changes the settings for other records too.
  SParaRetrievalSettings& s = retrievalSettings();
  KeywordBlock block("multilayer1DConfig");
  configureBlock(block, "multilayer1DConfig does not start with '{'!")
      .streamKey("ft", c.ft)
      .key("wmode", c.wmode)
      .key("layerProps",
           [&c](std::istream& is) {
             const int count = readValueOrFatal<int>(is);
             // Tested before the conversion to an unsigned size, where a negative count would turn
             // into a huge one.
             if (count < 0)
               QB_FATAL("multilayer1DConfig has a negative layer count " + std::to_string(count) +
                        "\n");
             checkInputCount(count, "multilayer1DConfig", "layers", kMaxLayers);
             c.numLayers = count;
             // resize keeps layers that already exist, so on a second read a layer's unnamed keys
             // keep their earlier values; only added layers start from the defaults.
             c.layerProps.resize(static_cast<std::size_t>(count));
             for (layer1Dmat& layer : c.layerProps) is >> layer;
           })
      .key("outputFolder", c.outputFolder)
      .key("outputFilename", c.outputFilename)
      .key("lastLayerSameAsFirst",
           [&c](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             // Any other number is consumed but leaves the flag as it was.
             if (v == 0 || v == 1) c.lastLayerSameAsFirst = v == 1;
           })
      .key("wMax", c.wMax)
      .key("wMin", c.wMin)
      .key("wMinIncidentCalc",
           [&c](std::istream& is) {
             // Flag and value are both read whatever the flag says, so the next key is found in
             // the right place. "1 2.5" sets the bound to 2.5; "0 2.5" drops the value and lets
             // the bound fall back to wMin after the block.
             const int flag = readValueOrFatal<int>(is);
             const double value = readValueOrFatal<double>(is);
             c.hasWMinIncidentCalc = flag == 1;
             if (flag == 1) c.wMinIncidentCalc = value;
           })
      .key("wMaxIncidentCalc",
           [&c](std::istream& is) {
             const int flag = readValueOrFatal<int>(is);
             const double value = readValueOrFatal<double>(is);
             c.hasWMaxIncidentCalc = flag == 1;
             if (flag == 1) c.wMaxIncidentCalc = value;
           })
      .key("numWDiv", c.numWDiv)
      .key("n", c.n)
      .key("psType",
           [&c](std::istream& is) {
             const int active = readValueOrFatal<int>(is);
             const int value = readValueOrFatal<int>(is);
             // The pair is always consumed, but the value counts only behind a positive flag; the
             // writer puts 1 there.
             if (active > 0) c.psType = value;
           })
      .key("SPECIFIED_P",
           [&s](std::istream& is) {
             // Naming the key is enough to switch this on, and nothing in this reader switches it
             // off again, so it also holds for blocks read later.
             s.hasSpecifiedP = true;
             s.specifiedP = readValueOrFatal<int>(is);
           })
      .alias("specified_p")
      .key("TOL_INVERSION", s.TOL_INVERSION)
      .key("NEW_zZCALC", [&s](std::istream& is) { readYesNoWord(is, s.NEW_zZCALC); })
      .key("FLIP_ETA_SIGN", [&s](std::istream& is) { readYesNoWord(is, s.FLIP_ETA_SIGN); })
      .alias("flip_eta_sign")
      .streamKey("randMLConfig", c.randConfig);
  block.read(in);
  // The fallbacks wait until the whole block is read, because wMax and wMin may stand after the
  // other keys.
  if (!c.hasWMaxIncidentCalc) c.wMaxIncidentCalc = c.wMax;
  if (!c.hasWMinIncidentCalc) c.wMinIncidentCalc = c.wMin;
  // A specified p brings its own four tolerances, which no key of this block can set.
  if (s.hasSpecifiedP) {
    s.tolArgDeg = 0.001;
    s.tolEtaDeg = 0.002;
    s.tolPhaseDeg = 0.007;
    s.tolKImDeg = 0.003;
  }
  return in;
}

// Writes the keys in forms the reader above accepts. The random-layering block and computed
// members such as wVals and freqSolutions are not written.
std::ostream& operator<<(std::ostream& out, const multilayer1DConfig& c) {
  const SParaRetrievalSettings& s = retrievalSettings();
  out << "{\n";
  out << "ft\t" << c.ft << "\n";
  out << "wmode\t" << c.wmode << "\n";
  out << "outputFolder\t" << c.outputFolder << "\n";
  out << "outputFilename\t" << c.outputFilename << "\n";
  out << "n\t" << c.n << "\n";
  out << "wMin\t" << c.wMin << "\n";
  out << "wMax\t" << c.wMax << "\n";
  out << "numWDiv\t" << c.numWDiv << "\n";
  out << "lastLayerSameAsFirst\t" << (c.lastLayerSameAsFirst ? 1 : 0) << "\n";
  // The count sits after a comment closed by "\#", so that it reads back after the keyword.
  out << "layerProps\n#sz \\#\t" << c.layerProps.size() << "\n";
  for (const layer1Dmat& layer : c.layerProps) {
    layer.write(out, c.ft);
    out << "\n";
  }
  // The calculation bounds are written only if they were given explicitly; otherwise the reader
  // derives them again from wMin and wMax.
  if (c.hasWMinIncidentCalc) out << "wMinIncidentCalc\t1\t" << c.wMinIncidentCalc << "\n";
  if (c.hasWMaxIncidentCalc) out << "wMaxIncidentCalc\t1\t" << c.wMaxIncidentCalc << "\n";
  // Flag, then value: the reader's form.
  out << "psType\t1\t" << c.psType << "\n";
  if (s.hasSpecifiedP) out << "SPECIFIED_P\t" << s.specifiedP << "\n";
  out << "TOL_INVERSION\t" << s.TOL_INVERSION << "\n";
  out << "NEW_zZCALC\t" << (s.NEW_zZCALC ? 1 : 0) << "\n";
  out << "FLIP_ETA_SIGN\t" << (s.FLIP_ETA_SIGN ? 1 : 0) << "\n";
  out << "TOL_INVERSION\t" << s.TOL_INVERSION << "\n";
  out << "FLIP_ETA_SIGN\t" << (s.FLIP_ETA_SIGN ? 1 : 0) << "\n";
  out << "}\n";
  return out;
}

// ---- copying ----

multilayer1DConfig::multilayer1DConfig(const multilayer1DConfig& other) { *this = other; }

// Each member is copied by hand because the solutions hold pointers that need rebinding. The copy
// constructor also goes through here, so a new member has to be added to this list or copies will
// silently lack it.
multilayer1DConfig& multilayer1DConfig::operator=(const multilayer1DConfig& o) {
  if (this == &o) return *this;
  wmode = o.wmode;
  ft = o.ft;
  outputFolder = o.outputFolder;
  outputFilename = o.outputFilename;
  // The layers must be in place before the rebinding below, which stores the addresses of these
  // elements. Resizing layerProps afterwards can leave those addresses dangling until rebind runs
  // again.
  layerProps = o.layerProps;
  numLayers = o.numLayers;
  lastLayerSameAsFirst = o.lastLayerSameAsFirst;
  wMax = o.wMax;
  wMin = o.wMin;
  n = o.n;
  wMinIncidentCalc = o.wMinIncidentCalc;
  wMaxIncidentCalc = o.wMaxIncidentCalc;
  hasWMinIncidentCalc = o.hasWMinIncidentCalc;
  hasWMaxIncidentCalc = o.hasWMaxIncidentCalc;
  numWDiv = o.numWDiv;
  numW = o.numW;
  wVals = o.wVals;
  slabThickness = o.slabThickness;
  freqSolutions = o.freqSolutions;
  // The copied solutions refer to this record and its layers, not to the source's.
  for (multilayer1DFreqSolution& solution : freqSolutions) solution.rebind(*this);
  psType = o.psType;
  retrievalP = o.retrievalP;
  retrievalRefSpeed = o.retrievalRefSpeed;
  retrievalBound = o.retrievalBound;
  retrievalTolerance = o.retrievalTolerance;
  randConfig = o.randConfig;
  return *this;
}

}  // namespace qb

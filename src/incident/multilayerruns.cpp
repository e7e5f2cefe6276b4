// The two modes of the layered medium: the frequency sweep with its retrieval and ".spara" file,
// and the repeated-cell configuration.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "config/phyconfig.h"
#include "incident/multilayer1dconfig.h"
#include "incident/physcatteringincident.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

using cplx = std::complex<double>;

// Taken by runFrequencySweep when the caller passes "none" as the configuration name.
const char* const kSampleConfig = "config/Multilayer/MLSingleLayerNonDispersiveTest.txt";

void readConfigFile(const std::string& name, multilayer1DConfig& config) {
  std::ifstream in(name);
  if (!in.is_open()) {
    console() << "configName\t" << name;
    console().flush();
    QB_FATAL("Cannot open config file name for multilayer runs.");
  }
  in >> config;
}

// Creates the result folder (one level); an existing folder is kept.
void makeOutputFolder(const std::string& folder) {
  // Only one level is created, so a missing parent folder is an error. The path is tested again
  // afterwards because it may still not be a folder even when no error code was set; the message
  // then carries no system text.
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  ec.clear();
  std::filesystem::create_directory(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    QB_FATAL("cannot create the multilayer output folder " + folder +
             (ec ? ": " + ec.message() : std::string()) + "\n");
}

// Wraps a complex value so that the operator below writes it with writeComplexText instead of the
// standard library's "(re,im)" form. It holds a reference and is meant to live within one output
// expression.
struct C {
  const cplx& z;
};
std::ostream& operator<<(std::ostream& out, C c) {
  writeComplexText(out, c.z);
  return out;
}

}  // namespace

// Fills wVals with evenly spaced frequencies. slabThickness must already be summed and the closing
// half-space must be in layerProps, because the loop leaves out the first and last entries as
// half-spaces.
void multilayer1DConfig::computeFrequencies() {
  if (numWDiv < 1) QB_FATAL("numWDiv must be positive\n");
  if (wMin <= 0.0) {
    if (!(slabThickness > 0.0)) QB_FATAL("automatic wMin needs a slab of positive thickness\n");
    double vmax = 0.0;
    for (int i = 1; i + 1 < static_cast<int>(layerProps.size()); ++i) {
      const layer1Dmat& m = layerProps[static_cast<std::size_t>(i)];
      // The wave speed in the layer is the real part of 1/sqrt(eps mu); eps = 4 and mu = 1 give
      // 0.5.
      const double v = (1.0 / std::sqrt(m.eps * m.mu)).real();
      if (v > vmax) vmax = v;
    }
    // A wMin of zero or less asks for this automatic value: the fastest layer's speed over the
    // slab thickness, for example 0.5 / 2 = 0.25. The member is overwritten, so a later call keeps
    // it.
    wMin = vmax / slabThickness;
  }
  // Divisions are intervals, so there is one more sample than numWDiv. With wMin = 1, wMax = 3 and
  // 4 divisions the values are 1, 1.5, 2, 2.5 and 3.
  numW = numWDiv + 1;
  wVals.resize(static_cast<std::size_t>(numW));
  for (int i = 0; i <= numWDiv; ++i)
    wVals[static_cast<std::size_t>(i)] = ((numWDiv - i) * wMin + i * wMax) / numWDiv;
}

// Writes one line per frequency. The folder is joined to the name directly, so it must be empty or
// end in a slash, as runFrequencySweep leaves it.
void multilayer1DConfig::writeSParameters() const {
  const std::string name = outputFolder + outputFilename + ".spara";
  std::ofstream out(name);
  if (!out.is_open()) QB_FATAL("cannot open the S-parameter file " + name + " for writing\n");
  for (const multilayer1DFreqSolution& s : freqSolutions) {
    out << "w\t" << s.w << "\tR\t" << C{s.S11} << "\tT\t" << C{s.S21} << "\tr\t" << C{s.reflectance}
        << "\tt\t" << C{s.transmittance} << "\ta\t" << C{s.absorbance} << "\tpMat";
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) out << "\t" << C{s.transferMatrix(r, c)};
    out << "\n";
  }
  if (!out) QB_FATAL("cannot write the S-parameter file " + name + "\n");
}

// Computes effective material values from S11 and S21 at each frequency, with the first layer as
// the surrounding medium. Frequencies are taken in order because each retrieval receives the last
// successful one as its reference.
void retrieveEffectiveParameters(multilayer1DConfig& config) {
  QB_CHECK(!config.layerProps.empty(), "the retrieval needs the layers of the configuration\n");
  const cplx eps0 = config.layerProps[0].eps;
  const cplx mu0 = config.layerProps[0].mu;
  // This is a message and not a stop: the retrieval goes on with the complex value.
  if (eps0.imag() > 1e-90)
    console() << "layerProps[0].eps\t" << C{eps0} << "\n" << "impag part nonzero\n";
  if (mu0.imag() > 1e-90)
    console() << "layerProps[0].mu\t" << C{mu0} << "\n" << "impag part nonzero\n";
  // The output parameters follow the physics kind as they do for an incident wave.
  IncidentWaveC kind;
  kind.ft = config.ft;
  const SParaRetrieval* prev = nullptr;
  // prev points into this vector, so its size must not change during the loop.
  for (multilayer1DFreqSolution& s : config.freqSolutions) {
    SParaRetrieval& r = s.retrieval;
    r.S11 = s.S11;
    r.S21 = s.S21;
    r.eps0 = eps0;
    r.mu0 = mu0;
    r.slabThickness = config.slabThickness;
    r.w = s.w;
    const bool ok = r.retrieve(config.psType, config.retrievalP, config.retrievalRefSpeed, prev);
    kind.setRetrievalOutputs(r.eps, r.mu, r.paraA, r.paraB);
    // A failed frequency never becomes the reference of the next.
    if (ok) prev = &r;
  }
}

// The order of the steps matters: the mesh set needs the layers as read, the frequencies need the
// complete layer list and its thickness, and the retrieval needs the coefficients of the solved
// frequencies.
void multilayer1DConfig::runFrequencySweep(const std::string& configNameIn) {
  const std::string configName = configNameIn == "none" ? kSampleConfig : configNameIn;
  readConfigFile(configName, *this);
  writeMeshSet(configName);
  if (outputFilename == "none") {
    std::string folder, base, extension, separator;
    splitFileName(configName, folder, base, extension, separator);
    outputFilename = base;
  }
  // Checked after the default is filled in, so a name derived from the configuration file passes
  // the same test as a given one.
  checkRunNamePart(outputFilename, "the multilayer output file name");
  if (outputFolder == "none" || outputFolder.empty()) {
    outputFolder.clear();
  } else {
    makeOutputFolder(outputFolder);
    outputFolder += "/";
  }
  if (lastLayerSameAsFirst && !layerProps.empty()) {
    // Makes the closing half-space explicit, so that the loops below can treat the first and last
    // entries alike. It follows writeMeshSet, which expects the list without this copy.
    layerProps.push_back(layerProps.front());
    numLayers = static_cast<int>(layerProps.size());
  }
  if (layerProps.size() < 2) QB_FATAL("multilayer configuration needs two half-spaces\n");
  slabThickness = 0.0;
  for (std::size_t i = 1; i + 1 < layerProps.size(); ++i) slabThickness += layerProps[i].l;
  computeFrequencies();
  freqSolutions.clear();
  // Cleared first so that the entries are newly built and a second run carries no results over.
  freqSolutions.resize(static_cast<std::size_t>(numW));
  for (int j = 0; j < numW; ++j) {
    multilayer1DFreqSolution& s = freqSolutions[static_cast<std::size_t>(j)];
    s.setUpLayers(wVals[static_cast<std::size_t>(j)], *this);
    s.computeTransferMatrix();
    s.computeCoefficients();
  }
  retrieveEffectiveParameters(*this);
  writeSParameters();
  writeIrtr();
}

// Builds a slab in which the interior layers are repeated count times, stores it in repeated, and
// writes it as a new configuration with its mesh set. The configuration file is read only when the
// record holds no layers yet; otherwise the layers in memory are used.
void multilayer1DConfig::runRepeatedCell(const std::string& baseName, int count,
                                         multilayer1DConfig* repeated) {
  QB_CHECK(repeated != nullptr, "the repeated-cell configuration needs a record to fill\n");
  if (count < 1) QB_FATAL("the repeated-cell configuration needs a positive repeat count\n");
  const std::string configName = baseName + ".txt";
  if (layerProps.empty()) readConfigFile(configName, *this);
  *repeated = *this;

  // Number of interior layers: five entries with both half-spaces give 3, and so do four entries
  // when the last half-space is implied by the first. The test below also catches a numLayers that
  // does not fit layerProps, before it is used as an index.
  const int f = numLayers - 2 + (lastLayerSameAsFirst ? 1 : 0);
  if (f < 1 || f + 1 > static_cast<int>(layerProps.size()) ||
      (!lastLayerSameAsFirst && static_cast<int>(layerProps.size()) < f + 2))
    QB_FATAL("the repeated-cell configuration " + configName +
             " needs interior layers between its half-spaces\n");
  std::vector<double> cell;
  for (int i = 1; i <= f; ++i) cell.push_back(layerProps[static_cast<std::size_t>(i)].l);
  std::vector<double> out;
  randConfig.repeatThicknesses(cell, count, out);

  std::vector<layer1Dmat> layers;
  layers.push_back(layerProps.front());
  double thickness = 0.0;
  std::size_t next = 0;
  for (int r = 0; r < count; ++r)
    for (int i = 1; i <= f; ++i) {
      // Material, flags and hSize are copied with the layer and only the thickness is replaced.
      // Thicknesses are taken one after another, first through the cell, then through the repeats.
      layer1Dmat layer = layerProps[static_cast<std::size_t>(i)];
      layer.l = out[next++];
      thickness += layer.l;
      layers.push_back(layer);
    }
  // With lastLayerSameAsFirst the copied record keeps that flag, so the closing half-space stays
  // implied and must not be added here.
  if (!lastLayerSameAsFirst) layers.push_back(layerProps[static_cast<std::size_t>(numLayers - 1)]);
  repeated->layerProps = layers;
  repeated->numLayers = static_cast<int>(layers.size());
  repeated->slabThickness = thickness;

  const std::string newName = baseName + "x_" + std::to_string(count) + ".txt";
  std::ofstream file(newName);
  if (!file.is_open())
    QB_FATAL("cannot open the repeated-cell configuration " + newName + " for writing\n");
  // Read back as data: every digit of a double.
  file.precision(17);
  file << *repeated;
  file.close();
  if (!file) QB_FATAL("cannot write the repeated-cell configuration " + newName + "\n");
  // Comes after the file is written, because writeMeshSet replaces hSize in the record with the
  // actual element sizes.
  repeated->writeMeshSet(newName);
}

}  // namespace qb

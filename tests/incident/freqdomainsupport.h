// Inputs of the frequency-domain tests: an incident-wave file of a homogeneous two-dimensional
// sample, a base configuration block, and the interface data files of a plane wave written at two
// interfaces (the scattered field, zero, at interface 0 and the transmitted wave at interface 1).
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "incident/physcatteringincident.h"
#include <vector>
#include "interfacedatasupport.h"
#include "support/testsupport.h"

namespace qbtest {

constexpr double kSampleWidth = 1.5;  // B0 of the sample

// A homogeneous (Z = c = 1) sample of width 1.5 hit by a Gaussian-modulated sine; physics ft,
// mode wmode, direction dir ("right" or "left").
inline std::string waveText(const std::string& ft = "SL", int wmode = 0,
                            const std::string& dir = "right") {
  std::ostringstream w;
  w << "{ ft " << ft << " waveDir " << dir << " outputRootFolder fdout/ initialOutputMeshNameBase fdMesh\n"
    << "  o_shape { dimension 2 numSegs 4 1 1 minVs 0 0 0 delSegs 0.25 1.5 1 }\n"
    << "  spacetime_incidentFunction { spatialFunction { directionalFunctions { index 0 { funType const } } }\n"
    << "    timeVariation { signalType sine_TD_Gaussian } }\n"
    << "  wmode " << wmode << " n 3 w0 1 8.0 sigma 1 0.25\n"
    << "  Z 1 0 1.0 -1 -1 c 1 0 1.0 -1 -1 Z 1 1 1.0 -1 -1 c 1 1 1.0 -1 -1\n"
    << "  Z 1 2 1.0 -1 -1 c 1 2 1.0 -1 -1 delT 0.5 }\n";
  return w.str();
}

// The base block: two holders (interface flags 2002 and 2003), a cosine set of index 0, the
// normal group, frequencies 6 ... 10 in 4 intervals.
inline std::string baseBlock(const std::string& extra = "", const std::string& extractorExtra = "") {
  return "{\n  waveConfName wave.txt\n  intfBulkPP 0\n"
         "  phixOpts 1 { symmetricInXOn 1 aSymmetricInXOn 0 indMaxOption 0 }\n"
         "  extractor { spaceCoordInd 1 0 0 interFaceComputeNormal 1 " + extractorExtra + " }\n"
         "  dataHolder { interfaceFlag 2002 cofacetFlags 2 1001 1002 }\n"
         "             { interfaceFlag 2003 cofacetFlags 2 1002 1003 }\n"
         "  ws 1 { ws 1 6 we 1 10 num 4 }\n" + extra + "\n}\n";
}

// Writes wave.txt and fd.txt into the working folder and makes the folders the wave and the
// results need.
inline void writeInputs(const std::string& block, const std::string& wave = waveText()) {
  std::filesystem::create_directories("../initialMesh");
  std::filesystem::create_directories("../fdout");
  writeFile("wave.txt", wave);
  writeFile("fd.txt", block);
}

// The plane wave of the sample's signal, delayed by tau, written at interface 1 (x = 0.75) with
// the fields of the physics; interface 0 holds the scattered field, zero.
struct PlaneWave {
  std::string ft = "SL";
  int wmode = 0;
  double tau = 0.3;
  // A third interface (flag 2004) at x = 1, reached later by the same wave.
  bool thirdInterface = false;

  void writeDataFiles() const {
    qb::IncidentWaveC wave;
    std::istringstream in(qbtest::waveText(ft, wmode));
    double lo = 1.0, hi = 0.0, tol = 0.01;
    std::filesystem::create_directories("../initialMesh");
    wave.setUp(in, nullptr, lo, hi, tol, false);
    const qb::Fouriersimple1d signal = wave.spacetime_incidentFunction.timeVariation;
    const double p1 = signal.modelParas[1], p3 = signal.modelParas[3];
    const double t0 = std::min(0.0, p1 - 8 * p3), t1 = p1 + 8 * p3 + tau;
    const int nt = static_cast<int>((t1 - t0) / 0.01);
    auto s = [signal, this](double t) {
      double slope = 0.0;
      return signal.timeSignal(t - tau, slope, false);
    };
    std::vector<StoredField> transmitted, zero;
    if (ft == "SL") {
      // Right-going longitudinal wave: sigma_xx = s, v_x = -sigma_xx / Z.
      transmitted = {{1, 2, [s](const Point& X, int c) { return c == 0 ? -s(X[3]) : 0.0; }},
                     {2, 2, [s](const Point& X, int c) { return c == 0 ? s(X[3]) : 0.0; }}};
    } else {
      // E along wmode, H from the Poynting vector along +x: H_z = E_y, H_y = -E_z (Z = 1).
      const int e = wmode, h = 3 - wmode;
      const double sign = wmode == 1 ? 1.0 : -1.0;
      transmitted = {{1, 3, [=](const Point& X, int c) { return c == h ? sign * s(X[3]) : 0.0; }},
                     {1, 3, [=](const Point& X, int c) { return c == e ? s(X[3]) : 0.0; }}};
    }
    for (const StoredField& f : transmitted)
      zero.push_back({f.kind, f.components, [](const Point&, int) { return 0.0; }});
    std::filesystem::create_directories("../fdout");
    qbtest::writeFile("../fdout/cellPhysics_Interiorf2002_cofacet0_f1001_cofacet1_f1002.txt",
                      qbtest::dataFile(qbtest::stripTriangles(0.25, qbtest::kSampleWidth, t0, t1, 1, nt), 3, zero));
    if (thirdInterface)
      qbtest::writeFile("../fdout/cellPhysics_Interiorf2004_cofacet0_f1003.txt",
                        qbtest::dataFile(qbtest::stripTriangles(1.0, qbtest::kSampleWidth, t0, t1, 1, nt), 3,
                                         transmitted));
    qbtest::writeFile("../fdout/cellPhysics_Interiorf2003_cofacet0_f1002_cofacet1_f1003.txt",
                      qbtest::dataFile(qbtest::stripTriangles(0.75, qbtest::kSampleWidth, t0, t1, 1, nt), 3,
                                       transmitted));
  }
};

}  // namespace qbtest

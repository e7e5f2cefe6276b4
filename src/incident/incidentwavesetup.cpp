// The scattering set-up: what a read incident wave leaves open (region materials, final time,
// domain lengths, energy tolerance, output times, the prepared signal) and its two files.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/phyauxiliaryclasses.h"
#include "incident/physcatteringincident.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

// The output stream of a file the set-up writes; a folder that is missing or cannot be written
// stops naming the path.
void openForWriting(std::ofstream& out, const std::string& path) {
  out.open(path, std::ios::out | std::ios::trunc);
  if (!out) QB_FATAL("cannot open the file " + path + " for writing\n");
}

// The leading newline ends the caller's label line, as after rhol, or leaves an empty line when
// the label has already ended its own, as after lossPara. An empty list still writes its size, 0.
void writeList(std::ostream& out, const std::vector<double>& values) {
  out << "\nsz\t" << values.size() << "\n";
  for (double v : values) out << v << "\n";
}

}  // namespace

// Leaves out the plane dimension check, the second material pass and the mesh file, which
// finishSetUp adds. A null run configuration is accepted.
void IncidentWaveC::setUpForSubConfig(std::istream& in, PhyConfig* runConfigIn, double& wLow,
                                      double& wHigh, double& wTol, bool withFrequencies) {
  setDefaults(runConfigIn);
  if (runConfig != nullptr) {
    // Here -1 means undecided and becomes 1, while another value is kept. Without a run
    // configuration the flag is forced to 0, since there is no sub-configuration to take materials
    // from.
    if (useConfig2SetZcKrho == -1) useConfig2SetZcKrho = 1;
    if (!runConfig->physicsTypes.empty()) ft = static_cast<physicsT>(runConfig->physicsTypes.front());
  } else {
    useConfig2SetZcKrho = 0;
  }
  read(in);
  // Must come before prepareSignal, which hands on the model parameters that this call may write
  // into the signal.
  computeTimeWindow();
  // An inverted range, such as 1 and -1, says that the caller has none. The signal's own bounds
  // then replace it, and the caller sees them through the references.
  if (wLow > wHigh) {
    wLow = spacetime_incidentFunction.timeVariation.wmin;
    wHigh = spacetime_incidentFunction.timeVariation.wmax;
  }
  prepareSignal(wLow, wHigh, wTol, withFrequencies);
}

void IncidentWaveC::finishSetUp() {
  if (runConfig != nullptr) {
    const int transverse = runConfig->coordMng.spaceDim - 1;
    const int inPlane = spacetime_incidentFunction.spatialFunction.inPlaneDimension;
    // A run in 3 space dimensions has 2 transverse directions, so an inPlaneDimension of 2 passes
    // and 3 stops the run.
    if (inPlane > transverse)
      QB_FATAL("inPlaneDimension exceeds the transverse directions: " + std::to_string(inPlane) +
               " > " + std::to_string(transverse) + "\n");
  }
  // Takes the materials from the sub-configuration again. The final time and domain lengths from
  // computeTimeWindow are not recomputed here.
  if (useConfig2SetZcKrho == 1) computeRegionMaterials();
  writeInitialMeshGeometry();
}

void IncidentWaveC::setUp(std::istream& in, PhyConfig* runConfigIn, double& wLow, double& wHigh,
                          double& wTol, bool withFrequencies) {
  setUpForSubConfig(in, runConfigIn, wLow, wHigh, wTol, withFrequencies);
  finishSetUp();
}

// Rows are the left, centre and right regions; columns are directions. Either the
// sub-configuration fills the tables, or the tables are completed from the given pair of
// properties and handed to the sub-configuration. A negative entry counts as not given, so the
// defaults must be filled in before anything is derived from them.
void IncidentWaveC::computeRegionMaterials() {
  PhySubConfig* sub = nullptr;
  if (runConfig != nullptr && !runConfig->subConf.empty()) sub = runConfig->subConf.front().get();
  if (useConfig2SetZcKrho == 1 && sub != nullptr) {
    std::vector<double> speeds(3), impedances(3), moduli(3), densities(3);
    for (std::size_t r = 0; r < 3; ++r) {
      sub->getMaterialForExactSolution(interiorFlags[r], speeds, impedances, moduli, densities);
      for (std::size_t d = 0; d < 3; ++d) {
        c[r][d] = speeds[d];
        Z[r][d] = impedances[d];
        K[r][d] = moduli[d];
        rho[r][d] = densities[d];
      }
    }
  } else {
    switch (matPropsInput) {
      // Impedance and speed are given. Only the right region inherits from the left; a negative
      // centre impedance stays, and computeTimeWindow then uses ZCenter.
      case 1:
        for (std::size_t d = 0; d < 3; ++d) {
          if (Z[2][d] < 0.0) Z[2][d] = Z[0][d];
          if (c[2][d] < 0.0) c[2][d] = c[0][d];
        }
        for (std::size_t r = 0; r < 3; ++r)
          for (std::size_t d = 0; d < 3; ++d) {
            // With Z = 6 and c = 2 this gives K = 12 and rho = 3.
            K[r][d] = Z[r][d] * c[r][d];
            rho[r][d] = Z[r][d] / c[r][d];
          }
        break;
      // Modulus and density are given, and both the centre and right regions inherit from the
      // left. K = 12 and rho = 3 lead back to Z = 6 and c = 2.
      case 2:
        for (std::size_t r = 1; r < 3; ++r)
          for (std::size_t d = 0; d < 3; ++d) {
            if (K[r][d] < 0.0) K[r][d] = K[0][d];
            if (rho[r][d] < 0.0) rho[r][d] = rho[0][d];
          }
        for (std::size_t r = 0; r < 3; ++r)
          for (std::size_t d = 0; d < 3; ++d) {
            Z[r][d] = std::sqrt(K[r][d] * rho[r][d]);
            c[r][d] = std::sqrt(K[r][d] / rho[r][d]);
          }
        break;
      case 3:
        for (std::size_t r = 1; r < 3; ++r) {
          for (std::size_t d = 0; d < 3; ++d)
            if (rho[r][d] < 0.0) rho[r][d] = rho[0][d];
          if (E[r] < 0.0) E[r] = E[0];
          if (nu[r] < 0.0) nu[r] = nu[0];
        }
        for (std::size_t r = 0; r < 3; ++r) {
          // The speeds use the density of direction 0 only. Direction 0 carries the dilatational
          // speed and the other two the shear speed, and K then equals rho times c squared per
          // direction.
          const double cd = computeDilatationalWaveSpeed(rho[r][0], nu[r], E[r], pm, -1);
          const double cs = computeShearWaveSpeed(rho[r][0], nu[r], E[r], pm, -1);
          c[r] = {{cd, cs, cs}};
          for (std::size_t d = 0; d < 3; ++d) {
            Z[r][d] = c[r][d] * rho[r][d];
            K[r][d] = Z[r][d] * c[r][d];
          }
        }
        break;
      default: break;
    }
    // Reached only when the tables were not read from the sub-configuration, so that it works with
    // the same materials as the incident wave.
    if (sub != nullptr) {
      for (std::size_t r = 0; r < 3; ++r) {
        const std::vector<double> densities(rho[r].begin(), rho[r].end());
        const std::vector<double> moduli(K[r].begin(), K[r].end());
        sub->setRegionMaterial(interiorFlags[r], densities, moduli, lossPara[r], lossActive[r]);
      }
    }
  }
  if (hasProjectile) {
    if (projectileVel.size() < 3) projectileVel.resize(3, 0.0);
    if (projectileTracStar.size() < 3) projectileTracStar.resize(3, 0.0);
    for (std::size_t d = 0; d < 3; ++d) {
      const double zL = Z[0][d], zC = Z[1][d];
      // Converts between velocity and traction with the left and centre impedances in series. For
      // zL = 6 and zC = 3, u is -2, so a velocity of 5 gives a traction of -10, and that traction
      // gives back 5.
      const double u = -(zC * zL) / (zC + zL);
      if (hasProjectileVel) projectileTracStar[d] = projectileVel[d] * u;
      else projectileVel[d] = projectileTracStar[d] / u;
    }
  }
}

void IncidentWaveC::computeTimeWindow() {
  // Everything below reads c and Z, so the materials have to be complete first.
  computeRegionMaterials();
  const std::size_t m = static_cast<std::size_t>(wmode);
  const std::size_t in = static_cast<std::size_t>(incidentSide);
  // A positive cCenter overrides the table, whereas ZCenter is only a fallback for a negative
  // table entry.
  const double cC = cCenter > 0.0 ? cCenter : c[1][m];
  const double zIn = Z[in][m];
  const double zC = Z[1][m] < 0.0 ? ZCenter : Z[1][m];
  // Time to cross the centre once: W = 2 and cC = 4 give 0.5.
  const double tC = W / cC;
  const double R = (zIn - zC) / (zC + zIn);
  for (std::size_t r = 0; r < 3; ++r) regionLoadFactor[r] = sigmaLoad ? 1.0 / Z[r][m] : Z[r][m];
  crossSectionArea = B0 * B1;

  Fouriersimple1d& signal = spacetime_incidentFunction.timeVariation;
  // The value -1 marks these as not computed; it stays for signals other than the sine Gaussian
  // and is written as such by writeFinalTimeCalculation.
  refCoef = twFactor = twBase = tw = -1.0;
  if (signal.signalType == Fouriersimple1d::sine_TD_Gaussian) {
    if (signal.modelParasGiven) {
      // The list holds n, t0, w0 and sigma in this order; a shorter one is padded with zeros so
      // that the reads stay in range.
      if (signal.modelParas.size() < 4) signal.modelParas.resize(4, 0.0);
      n = signal.modelParas[0];
      t0 = signal.modelParas[1];
      w0 = signal.modelParas[2];
      sigma = signal.modelParas[3];
      wmin = signal.wmin;
      wmax = signal.wmax;
      t0 = 2.0 * n * sigma;
    } else {
      // The delay first, so that the signal receives the pulse time it is centred on.
      t0 = 2.0 * n * sigma;
      if (signal.modelParas.size() < 4) signal.modelParas.resize(4, 0.0);
      signal.modelParas[0] = n;
      signal.modelParas[1] = t0;
      signal.modelParas[2] = w0;
      signal.modelParas[3] = sigma;
    }
    double f = waveTimeBaseFactor;
    // A negative factor is a tolerance for what is left after repeated reflections: f is solved
    // from |R|^(2f) = tolerance. With -0.01 and |R| = 0.1, f is 1, since 0.1 squared is 0.01. A
    // zero R makes the logarithm infinite and, for a tolerance below 1, f zero.
    if (f < 0.0) f = -0.5 * std::log(-f) / std::log(1.0 / std::fabs(R));
    const double tA = f * tC;
    // The pulse is centred on t0, so 2 t0 spans it from time zero to its mirrored end.
    const double tB = 2.0 * t0 * finalTimeFactor;
    switch (wtm) {
      case wtm_ignore: finalTime = tB; break;
      case wtm_add2FT: finalTime = tA + tB; break;
      case wtm_considerMaxT: finalTime = std::max(tB, tA); break;
      default: break;
    }
    // With alpha = 1 and t0 = 3, a is 1.5. For speeds of 2, tC = 0.5 and both factors 1, the right
    // length is 3 and the left, which adds half a centre crossing, is 3.5.
    const double a = (1.0 - alpha / 2.0) * t0;
    lengthRight = LrightFactor * c[2][m] * a;
    lengthLeft = LleftFactor * c[in][m] * (tC / 2.0 + a);
    energyTolerance = tol_energyFraction * regionLoadFactor[in] * sigma * crossSectionArea;
    refCoef = R;
    twFactor = f;
    twBase = tC;
    tw = tA;
  } else {
    // Other signals bring their own end time, and the domain lengths are left as they were.
    finalTime = signal.tmax;
    energyTolerance = -1.0;
  }
  if (signal.wminGiven) wmin = signal.wmin;
  if (signal.wmaxGiven) wmax = signal.wmax;

  // Starting from an empty block keeps a repeated call from piling up times. A delT of practically
  // zero leaves it empty, with numT 0.
  tValsFinal = ValsBlock();
  if (std::fabs(delT) > 1e-15) {
    PointSequence uniform;
    uniform.makeUniform(0.0, finalTime, delT);
    tValsFinal.vals = uniform.points;
    tValsFinal.insertValues(tValsAdditional.vals);
    numT = static_cast<int>(tValsFinal.vals.size());
    // Shifts the first time by a millionth of the step, so that 0 becomes 1e-7 for delT = 0.1. It
    // precedes the spacing update and the order check, so both see the final values.
    if (numT > 0) tValsFinal.vals.front() += 1e-6 * delT;
    tValsFinal.updateMinSpacing();
    tValsFinal.requireAscending("the output times of the incident wave");
  } else {
    numT = 0;
  }
}

void IncidentWaveC::prepareSignal(double& wLow, double& wHigh, double& wTol, bool withFrequencies) {
  SpatialAllDirsVariationFunction& profile = spacetime_incidentFunction.spatialFunction;
  // A shape dimension of 3 gives 2 transverse directions and overrides the profile. A dimension of
  // 0 gives -1, and the profile's own value is used instead.
  int transverse = o_shape.dimension - 1;
  if (transverse < 0) transverse = profile.inPlaneDimension;
  else profile.inPlaneDimension = transverse;
  if (!profile.allDimensionsTheSame &&
      static_cast<int>(profile.directionalFunctions.size()) < profile.inPlaneDimension)
    QB_FATAL("not enough directional functions: " +
             std::to_string(profile.directionalFunctions.size()) + " for " +
             std::to_string(profile.inPlaneDimension) + " transverse directions\n");
  std::vector<double> widths{B0, B1};
  // One transverse direction keeps B0 alone, none leaves the list empty, and directions beyond the
  // second would get -1.
  widths.resize(static_cast<std::size_t>(std::max(transverse, 0)), -1.0);
  for (std::size_t j = 0; j < widths.size() && j < profile.directionalFunctions.size(); ++j)
    profile.directionalFunctions[j].setWidthAndNormalize(widths[j]);

  Fouriersimple1d& signal = spacetime_incidentFunction.timeVariation;
  // Copies are passed on, so the call does not work directly on the signal's parameters or on
  // tValsAdditional.
  std::vector<double> paras = signal.modelParas;
  std::vector<double> times = tValsAdditional.vals;
  int uniform = times.empty() ? -1 : 0;
  signal.exchangeSettings(paras, times, uniform, wLow, wHigh, wTol, withFrequencies);
  signal.computeSignals(withFrequencies);
}

// Needs the lengths from computeTimeWindow. The path is relative to the working directory, and the
// folder must already exist because it is not created here.
void IncidentWaveC::writeInitialMeshGeometry() {
  const std::string path = "../initialMesh/" + initialOutputMeshNameBase + ".txt";
  if (!std::filesystem::is_directory("../initialMesh"))
    QB_FATAL("the folder ../initialMesh/ for the file " + path + " does not exist\n");
  std::ofstream out;
  openForWriting(out, path);
  auto flagsLine = [&out](const char* label, const auto& list) {
    out << label;
    for (const GPDescriptor& d : list) out << "\t" << d.getFlag();
    out << "\n";
  };
  out << "hasMidsection\t1\n"
      << "midSectionFullSquare\t0\n"
      << "midSectionEndVerticesIfFullCircle\t1\t2\t3\t4\n"
      << "midSectionWidth\t" << W << "\n"
      << "midSectionHeight" << "\t" << B0 << "\n" << "\t" << B1 << "\n"
      << "lengthLeft\t" << lengthLeft << "\n"
      << "lengthRight\t" << lengthRight << "\n";
  flagsLine("InteriorFlags(L,C,R)", interiorFlags);
  flagsLine("InBetweenEdges(L-LC-CR-R)", inBetweenEdgeFlags);
  flagsLine("BottomFlags(L,C,R)", bottomFlags);
  flagsLine("TopFlags(L,C,R)", topFlags);
  out << "BasePolyName\n" << basePolyName << "\n";
}

// Without phyConf nothing is written and no error is raised. The values are those left by
// computeTimeWindow, which must have run before.
void IncidentWaveC::writeFinalTimeCalculation() {
  if (phyConf == nullptr) return;
  const std::string path = phyConf->outputDirectory + "/_FinalTimeCalculation.txt";
  std::ofstream out;
  openForWriting(out, path);
  out << "dim\t" << phyConf->coordMng.spaceDim << "\n"
      << "hRef\t" << cCenter / wmax << "\n"
      << "wmin\t" << wmin << "\n"
      << "wmax\t" << wmax << "\n"
      << "n\t" << n << "\n"
      << "sigma\t" << sigma << "\n"
      << "t0\t" << t0 << "\n"
      << "tt0\t" << 0 << "\n\n"
      << "cCent\t" << 0 << "\n"
      << "ZCent\t" << 0 << "\n"
      << "Zl\t" << 0 << "\n"
      << "El\t" << E[0] << "\n"
      << "rhol\t";
  writeList(out, std::vector<double>(rho[0].begin(), rho[0].end()));
  out << "\n"
      << "refCoef\t" << refCoef << "\n"
      << "twFactor\t" << twFactor << "\n"
      << "twBase\t" << twBase << "\n"
      << "tw\t" << tw << "\n\n"
      << "wtm\t" << static_cast<int>(wtm) << "\n\n"
      << "tFreqMax\t" << 1.0 / wmax << "\n\n"
      << "finalTime\t" << finalTime << "\n"
      << "has_lossPara\n"
      << "\nsz\t" << 3 << "\n";
  // Written by hand in the layout of writeList, with the flags as 1 or 0, because that function
  // takes doubles.
  for (bool active : lossActive) out << (active ? 1 : 0) << "\n";
  out << "\n" << "lossPara\n";
  writeList(out, lossPara);
  out << "\n"
      << "numT\n" << numT << "\n"
      << "delT\n" << delT << "\n"
      << "tValsFinal\n";
  writeList(out, tValsFinal.vals);
  out << "\n";
}

}  // namespace qb

// The incident-wave configuration of a scattering problem: a sample of three regions along the
// direction of propagation (0 left, 1 centre, 2 right), the wave's mode, the regions' materials and
// descriptors, the boundary kinds at both ends and an optional projectile load. This holds what
// the physics read of it; the block reader and the scattering set-up fill it.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"

namespace qb {

class PhyConfig;

// The material of interior cells of one descriptor flag.
struct interiorMatProps {
  double E = 0.0;
  double rho = 0.0;
  double nu = 0.0;
  double damping = 0.0;
};

// The overall shape of the domain: what the boundary values read of it.
struct OverallShape {
  // Boundary kind at the low end (0, facet normal n_x < 0) and the high end (1) of the propagation
  // direction.
  std::array<bcTypeT, 2> endSidesBCType{{bc_Transmitting, bc_Transmitting}};
  // The incident wave enters at the low end, at the high end.
  std::array<bool, 2> hasIncidentWave{{false, false}};
  // Per end: the directions other than the propagation one are traction-free.
  std::array<bool, 2> otherDirsAretractionFree{{true, true}};
};

class IncidentWaveC {
public:
  explicit IncidentWaveC(PhyConfig* runConfigIn = nullptr) : runConfig(runConfigIn) {}
  IncidentWaveC(const IncidentWaveC&) = delete;
  IncidentWaveC& operator=(const IncidentWaveC&) = delete;
  virtual ~IncidentWaveC() = default;

  // The incident function's value at the point; also the velocity component and the stress row
  // that carry it.
  double getIncidentValue(const std::vector<double>& spacePart, double t, int& velocityComponent,
                          int& stressRow) const;

  // The complete set-up from a stream (the driver passes no run configuration, 0, 1, 0.01 and
  // false), and the file of the layered set-up it writes.
  void setUp(std::istream& in, PhyConfig* runConfig, double& wLow, double& wHigh, double& wTol,
             bool withFrequencies);
  void writeInitialMeshGeometry();

  OverallShape o_shape;
  PhyConfig* runConfig = nullptr;  // not owned; may be null
  physicsT ft = pt_no;
  int wmode = 0;    // wave mode: the displacement component of a solid wave
  int sideBC = 0;   // boundary kind on the sides parallel to the propagation (0 symmetric)
  bool makeUnitCellHomog = false;
  // Kind of region input last accepted: 1 Z or c, 2 K or eps, 3 E or nu.
  int matPropsInput = 0;
  // Per region and wave mode.
  std::array<std::array<double, 3>, 3> Z{{{{1.0, 1.0, 1.0}}, {{1.0, 1.0, 1.0}}, {{-1.0, -1.0, -1.0}}}};
  std::array<std::array<double, 3>, 3> c = Z;
  std::array<std::array<double, 3>, 3> K = Z;
  std::array<std::array<double, 3>, 3> rho = Z;
  // Per region.
  std::array<double, 3> E{{-1.0, -1.0, -1.0}};
  std::array<double, 3> nu{{-1.0, -1.0, -1.0}};
  int pm = 1;  // plane mode of the wave speeds (4: anti-plane shear)
  // Loss parameter per region; lossActive[k]: lossPara[k] was given non-zero.
  std::vector<double> lossPara = std::vector<double>(3, 0.0);
  std::array<bool, 3> lossActive{{false, false, false}};
  std::map<int, interiorMatProps> interiorMatDesc2Props;
  bool hasInteriorMatDesc2Props = false;
  // Interior cells of regions 0, 1, 2: flags 1001, 1002, 1003.
  std::array<GPDescriptor, 3> interiorFlags;
  bool hasProjectile = false;
  bool hasProjectileVel = false;
  std::vector<double> projectileVel;
  // The facet field values read these: a disabled wave corrects no interface side; kind 4 also
  // corrects the time derivatives (and their star values) in the post-solution stage.
  bool incidentDisabled = false;
  int incidentKind = 0;
};

}  // namespace qb

namespace qb {

// Start-up of the incident-wave library: how the records that sub-configurations own are released.
void registerIncidentWave();

}  // namespace qb

// The instant of a time-harmonic slab solve that a run configuration may hold: what the physics
// of a run ask of it. The slab solver derives the instant it drives from this record. What the
// script reader and the set-up ask of it (mesh name, final time, adaptivity, run name, output
// folder and output, basis option, velocity reduction, physics list) the slab library installs
// in PhyConfigSetupSteps.
#pragma once

#include <map>
#include <vector>

#include "common/gpdescriptor.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class PhySubConfig4MatDB;

class WaveSlabSolverOneInstantBase {
public:
  WaveSlabSolverOneInstantBase() = default;
  WaveSlabSolverOneInstantBase(const WaveSlabSolverOneInstantBase&) = delete;
  WaveSlabSolverOneInstantBase& operator=(const WaveSlabSolverOneInstantBase&) = delete;
  virtual ~WaveSlabSolverOneInstantBase() = default;

  // The material holder of the first essential set-up record of the physics type in the
  // instant's problem list; null when there is none.
  virtual const PhySubConfig4MatDB* essentialSetupMaterials(int physicsType) const = 0;
  // Boundary values and flags of a point on a facet, from the physics' elliptic manager.
  virtual void getEssentialBCValues(int physicsIndex, const GPDescriptor& facetDesc,
                                    const GPDescriptor& elementDesc,
                                    const std::vector<double>& spacePart, double t,
                                    std::map<PhyFldC, vTensor<int>>& flags,
                                    std::map<PhyFldC, vTensor<double>>& values,
                                    bool& exactAtDescriptor, int facetKind,
                                    const std::vector<double>& normal) = 0;
  // Initial values of a point from the instant's stored solution.
  virtual void getInitialConditionValues(int physicsIndex, const std::vector<double>& spacePart,
                                         std::map<PhyFldC, vTensor<double>>& values) = 0;
  // Source tensors of a point; false when no value came back.
  virtual bool getSourceValues(int physicsIndex, const GPDescriptor& desc,
                               const std::vector<double>& spacePart, double t,
                               std::vector<vTensor<double>>& sources) = 0;
};

}  // namespace qb

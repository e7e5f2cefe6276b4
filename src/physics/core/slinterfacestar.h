// The work record of an interface star evaluation on a facet where an interface (fracture,
// contact, cohesive or damage law) is active, and the record of one side of it: what a facet
// point hands the interface law (frame, normal, coordinates, the values of both sides, their
// material data, boundary flags and the damage limits), and the quantity the law accumulates.
// The interface laws derive from SLInterfaceStarData and give it its star computation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "physics/core/phyphysics.h"
#include "tensor/phytensor.h"

namespace qb {

class SLInterfaceStarData;
struct PhyElementFields;
struct PhyFldCTable;
class PhyMatPtDataScalar;

struct SLInterfaceSideData {
  // The side's stiffness (order 2, Voigt form), owned; null until a physics fills it.
  std::unique_ptr<vTensor<double>> stiffness;
  // The material descriptor of the side.
  GPDescriptor materialDescriptor;
  // The full coordinates of the point the record was filled at (the interface laws read them).
  std::vector<double> pointCoordinates;
  // The record the side belongs to (borrowed), null until a facet point fills the record.
  SLInterfaceStarData* owner = nullptr;
};

class SLInterfaceStarData {
public:
  SLInterfaceStarData() = default;
  SLInterfaceStarData(const SLInterfaceStarData&) = delete;
  SLInterfaceStarData& operator=(const SLInterfaceStarData&) = delete;
  virtual ~SLInterfaceStarData() = default;

  // The interface law's star values from the filled record; it may add to
  // accumulatedInterfaceQuantity. The base has no law and stops, naming itself.
  virtual void computeStarValues() {
    QB_FATAL(std::string("SLInterfaceStarData::computeStarValues is not available\n"));
  }

  // The point's local frame, one row per axis.
  std::vector<std::vector<double>> rotation;
  // Time component of facet 0's normal, and the length of its spatial part.
  double sdt = 0.0;
  double sdxn = 0.0;
  // The facet's normal has a negligible time part.
  bool vertical = false;
  // Stored for the law as the caller gives it.
  int callerFlag = 0;
  ValDValReq request;
  BndryFT bndryT = noneBndryT;
  VECTOR spaceCoordinates;
  double time = 0.0;
  // The point's values in the local frame (borrowed).
  PhyElementFields* values = nullptr;
  // One record per facet element of the point.
  std::vector<SLInterfaceSideData> sides;
  // Set on boundary facets, with the two flag tensors of the boundary conditions.
  bool onBoundary = false;
  vTensor<int> boundaryFlags;
  vTensor<int> boundaryFlags2;
  // The interfacial-damage material entry of the point's cell (borrowed), null when none.
  PhyMatPtDataScalar* materialEntry = nullptr;
  // Limits of the interfacial damage, from the first tensor field of the damage physics.
  double maxVal = 0.0;
  double mxV4SrcZero = 0.0;
  bool srcZeroFldGtmxV = false;
  // The keys of the calling physics' sub-configuration (borrowed).
  const PhyFldCTable* fieldTable = nullptr;
  // What the law accumulates at the point; the patch sums it.
  double accumulatedInterfaceQuantity = 0.0;
};

}  // namespace qb

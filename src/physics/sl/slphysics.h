// The solid-mechanics physics object as the factory builds it, with the member block it shares with
// the diffusion physics. Its computations are the base's until the solid physics fills them.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "physics/core/phyphysicsbase.h"

namespace qb {

// What the projection data of a solid element is sized from: the number of its entries.
struct SLProjectionSettings {
  int count = 0;
};

// The projection data that the solid and diffusion physics set up before assembly.
class SLPhysicsData {
public:
  int mode = 1;
  std::array<std::pair<int, bool>, 5> entries{
      {{-1, true}, {-1, true}, {-1, true}, {-1, true}, {-1, true}}};
  bool flag = false;
  const SLProjectionSettings* settings = nullptr; // borrowed
  const std::vector<int>* list = nullptr;         // borrowed
  int listFirst = 0;  // the list's first entry, when given
  int listThird = 0;  // the list's third entry, when given
  blitz::Array<double, 1> values;
  blitz::Array<double, 2> matrixA;
  blitz::Array<double, 2> matrixB;
  blitz::Array<double, 2> matrixC;
  blitz::Array<int, 2> indices;
  int order = 3;
  // False when settings with no entries are given, and whenever a list is given.
  bool valid = true;

  // Both inputs are optional and borrowed. A list shorter than three entries leaves the entries
  // it lacks at 0.
  explicit SLPhysicsData(const std::vector<int>* listIn = nullptr,
                         const SLProjectionSettings* settingsIn = nullptr);
  SLPhysicsData(const SLPhysicsData&) = delete;
  SLPhysicsData& operator=(const SLPhysicsData&) = delete;
  // The arrays drop their references: storage that another array shares survives.
  ~SLPhysicsData() = default;
};

// The members the solid and diffusion physics hold after the PhyPhysics part. Destroyed in reverse
// order: the two-dimensional array, the list, then the data block.
struct SLSolidMembers {
  SLPhysicsData data;
  std::pair<int, int> pair{0, 0};
  std::vector<int> list;
  blitz::Array<double, 2> array;
  int flag = 0;
};

class SLPhysics : public PhyPhysics {
public:
  SLSolidMembers solid;

  SLPhysics() = default;
  ~SLPhysics() override;

  // ---- object, orders, field lists and material values ----

  // ---- field kernels, field computations, rigid-body projection, stress with damage ----

  // ---- star values ----
  // Every star value of a facet point (side e_Index 0) in the local frame, for the anti-plane
  // and the in-plane solid: the stage's star requests are checked against the facet kind, the
  // worker runs on both sides, and the point notes this physics' stars as computed. listA and
  // listB receive the star fields written (to be rotated back by the caller); bothSidesSet
  // whether side 1 received its own. True; every inconsistency stops.
  bool computeStarValuesAntiPlane(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, intStage intS,
                                  ValDValReq req, bool& bothSidesSet, std::vector<PhyFldC>& listA,
                                  std::vector<PhyFldC>& listB, const FacetCrdFlags& crdFlags);
  bool computeStarValuesVector(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, intStage intS,
                               ValDValReq req, bool& bothSidesSet, std::vector<PhyFldC>& listA,
                               std::vector<PhyFldC>& listB, const FacetCrdFlags& crdFlags);

};

// Start-up of the solid-mechanics library: registers its physics maker (type SL).
void registerSLPhysics();

}  // namespace qb
